"""What the wheel needs from a Debian system, as the README lists it: in a
bare Debian 13 system the window does not open, and the call names what is
missing; with exactly the listed packages added, it opens. The systems come
from tools/test_system_packages.sh."""

import os
import subprocess

import pytest
import xwin
from conftest import Child

ROOTS = dict(item.split("=", 1) for item in os.environ.get("KADRIX_SYSTEM_ROOTS", "").split())
pytestmark = pytest.mark.skipif(
    not ROOTS, reason="needs the bare systems that tools/test_system_packages.sh unpacks")

CHILD = "import kadrix; print(type(kadrix.create_window(200, 150, 10, 200, 30, 'system')).__name__)"


def in_system(kind: str, display: str) -> subprocess.Popen:
    """Python 3.13 of that system, with the wheel, on the test's X server."""
    as_root = [] if os.getuid() == 0 else ["--map-root-user"]
    enter = """
root="$1"
mkdir -p "$root/tmp/.X11-unix" "$root/dev" "$root/proc"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
exec env -i PATH=/usr/sbin:/usr/bin HOME=/root LANG=C.UTF-8 DISPLAY="$KADRIX_DISPLAY" \
  KADRIX_CHILD="$KADRIX_CHILD" chroot "$root" /opt/venv/bin/python -c "$KADRIX_CHILD"
"""
    return subprocess.Popen(
        ["unshare", *as_root, "--mount", "--propagation", "private", "bash", "-c", enter, "_",
         ROOTS[kind]],
        env={**xwin.tool_env(), "KADRIX_DISPLAY": display, "KADRIX_CHILD": CHILD},
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def test_without_the_packages_the_call_names_what_to_install(x_display):
    child = in_system("bare", x_display)
    out, err = child.communicate(timeout=60)
    assert (child.returncode, out) == (0, b"NoneType\n"), err
    assert err == (
        f"Nie można zainicjować SDL: DISPLAY={x_display} jest ustawione, ale sterownik X11 "
        "biblioteki SDL nie mógł wystartować: brakuje libX11 (w Debianie lub Ubuntu: apt install "
        "libx11-6; w Fedorze: dnf install libX11)\n").encode("cp1250")


def test_with_the_listed_packages_the_window_opens(x_display):
    child = in_system("listed", x_display)
    try:
        window = xwin.find_shown_window(x_display, child.pid, 100, 75, (10, 200, 30),
                                        alive=lambda: child.poll() is None, timeout=60)
    except TimeoutError:
        child.kill()
        pytest.fail(f"no window with {os.environ['KADRIX_SYSTEM_PACKAGES']}: "
                    f"{child.communicate()[1]!r}")
    assert window.title == b"system"
    window.request_close()
    window.conn.close()
    # unshare and chroot exec the system's Python: the child is the script.
    assert Child(child).finish(timeout=30) == (0, b"Renderer\n", b"")
