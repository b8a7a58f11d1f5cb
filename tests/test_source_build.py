"""A build from the source archive in a bare Debian 13, as pip runs it where
no wheel fits: with the packages that the README names for it but the
Python headers, the build stops at once with a message that names them;
with them too, it builds, and kadrix imports, linked to the system's SDL.
Each case runs on a fresh overlay of the system that
tools/test_source_build.sh made (`make check` runs it, as root)."""

import os
import subprocess
from pathlib import Path

import pytest
from conftest import VERSION

SYSTEM = os.environ.get("KADRIX_SOURCE_ROOT")
pytestmark = pytest.mark.skipif(
    not SYSTEM, reason="needs the bare Debian 13 that tools/test_source_build.sh makes")
HEADERS = os.environ.get("KADRIX_SOURCE_HEADERS", "")
PYTHON = os.environ.get("KADRIX_SOURCE_PYTHON", "")

# In the system: a fresh overlay of it, dist/ at /dist, this machine's way
# to the network (its resolver, and the certificate authority of its proxy).
ENTER = r"""
set -euo pipefail
system="$1" run="$2" dist="$3"
shift 3
root="$run/root"
mkdir -p "$run/upper" "$run/work" "$root"
mount -t overlay overlay -o "lowerdir=$system,upperdir=$run/upper,workdir=$run/work" "$root"
mkdir -p "$root/dist"
mount --bind -o ro "$dist" "$root/dist"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  PIP_CERT=/etc/ssl/certs/ca-certificates.crt chroot "$root" bash -c "$1"
"""


def in_system(tmp_path: Path, script: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        ["unshare", "--mount", "--pid", "--fork", "--kill-child", "--propagation", "private",
         "bash", "-c", ENTER, "_", SYSTEM, str(tmp_path / "system"), os.environ["KADRIX_DIST"],
         f"set -e\n{script}"], capture_output=True, text=True)


INSTALL = f"""
{PYTHON} -m venv /venv
/venv/bin/pip install -q --no-binary kadrix /dist/kadrix-{VERSION}.tar.gz
"""


def test_without_the_python_headers_the_build_names_their_package(tmp_path):
    built = in_system(tmp_path, INSTALL)
    assert built.returncode != 0
    said = " ".join((built.stdout + built.stderr).split())
    assert ("Building kadrix from source (pip does so where no ready wheel fits this system) "
            "needs the headers of the Python that builds it (Python.h), which were not found "
            f"(Debian, Ubuntu, Raspberry Pi OS: sudo apt install g++ cmake libsdl2-dev {HEADERS};"
            ) in said, said[-3000:]


def test_with_the_python_headers_it_builds_and_imports_against_the_systems_sdl(tmp_path):
    probe = ("import pathlib, kadrix; print(kadrix.dodaj(2, 3)); "
             "print(pathlib.Path(kadrix.__file__).resolve())")
    built = in_system(tmp_path, f"""
apt-get -qq update
DEBIAN_FRONTEND=noninteractive apt-get install -qq -y --no-install-recommends {HEADERS} >/dev/null
{INSTALL}
cd /tmp
/venv/bin/python -c '{probe}'
ldd "$(/venv/bin/python -c 'import kadrix; print(kadrix.__file__)')"
""")
    assert built.returncode == 0, built.stdout[-3000:] + built.stderr[-3000:]
    lines = built.stdout.splitlines()
    answer = lines.index("5")
    assert lines[answer + 1].startswith("/venv/lib/"), lines
    sdl = [line for line in lines if "libSDL2-2.0.so.0 =>" in line]
    assert sdl and sdl[0].split()[2].startswith(("/usr/lib/", "/lib/")), lines
