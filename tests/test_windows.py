"""The native core built for Windows, run under Wine on pysdl2-dll's own
SDL2.dll: a real window, seen from the X server that Wine draws on, the
three start-up failures as the bytes written to descriptor 2, and the loader
that finds SDL2.dll for the module; and each version's Windows wheel and
module, read file by file. `make check` builds it (tools/cross_build.sh) and
names the build in KADRIX_WINDOWS_BUILD, and the folder of the Windows
wheels in KADRIX_WINDOWS_DIST."""

import base64
import csv
import hashlib
import io
import os
import subprocess
import zipfile
from pathlib import Path

import cpython_build
import pytest
import xwin
from conftest import ROOT, VERSION
from pythons import PYTHONS
from test_window import SDL_FAILURES

BUILD = os.environ.get("KADRIX_WINDOWS_BUILD")
DIST = os.environ.get("KADRIX_WINDOWS_DIST")
pytestmark = pytest.mark.skipif(
    not BUILD, reason="runs the Windows build; `make check` builds it and runs this under Wine")


@pytest.fixture
def probe(x_display):
    """Starts the Windows window probe under Wine; kills any left running."""
    started: list[subprocess.Popen] = []

    def start(*args, folder: str = "tests/native", **env: str) -> subprocess.Popen:
        exe = Path(BUILD) / folder / "kadrix_window_probe.exe"
        proc = subprocess.Popen(
            ["bash", str(ROOT / "tools" / "wine.sh"), str(exe), *map(str, args)],
            env={**os.environ, "DISPLAY": x_display, **env}, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        started.append(proc)
        return proc

    yield start
    for proc in started:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()


def test_window_shows_size_place_title_and_colour(probe, x_display):
    proc = probe(300, 200, 10, 200, 30, "Okno kadrix")
    window = xwin.find_shown_window(x_display, proc.pid, 150, 100, (10, 200, 30),
                                    alive=lambda: proc.poll() is None)
    try:
        assert window.geometry == ((xwin.SCREEN_W - 300) // 2, (xwin.SCREEN_H - 200) // 2, 300, 200)
        assert window.title == b"Okno kadrix"
        assert [colour for _, colour in window.image().getcolors()] == [(10, 200, 30)]
        window.request_close()
        out, err = proc.communicate(timeout=30)
    finally:
        window.conn.close()
    assert (proc.returncode, out, err) == (0, b"Renderer\r\n", b"")


@pytest.mark.parametrize(
    ("failure", "folder", "env", "reason"),
    [
        ("init", "tests/native", {"SDL_VIDEODRIVER": "nosuchdriver"},
         b"nosuchdriver not available"),
        ("window", "shim", {}, "okno zablokowane przez test".encode()),
        # Without Direct3D 12 (Wine's needs a GPU), the dummy driver has no renderer.
        ("renderer", "tests/native", {"SDL_VIDEODRIVER": "dummy", "WINEDLLOVERRIDES": "d3d12="},
         b"Couldn't find matching render driver"),
    ],
)
def test_start_up_failure_writes_message_to_fd2(probe, failure, folder, env, reason):
    proc = probe(100, 100, 0, 0, 0, "blad", folder=folder, **env)
    out, err = proc.communicate(timeout=60)
    # Wine itself may report a fault of one of its own threads on the same
    # stream, rarely ("wine: Unhandled page fault ..."); the rest is ours.
    ours = b"".join(line for line in err.splitlines(keepends=True) if not line.startswith(b"wine: "))
    # Descriptor 2 is in text mode on Windows: the line ends in "\r\n".
    assert (proc.returncode, out, ours) == (0, b"None\r\n", SDL_FAILURES[failure] + reason + b"\r\n")


def test_the_loader_takes_sdl_from_its_own_folder():
    """SDL2.dll lies in sdl2dll\\dll beside the program's folder, as pysdl2-dll
    installs it, neither beside the program nor on PATH."""
    folder = Path(BUILD) / "loader" / "bin"
    proc = subprocess.run(
        ["bash", str(ROOT / "tools" / "wine.sh"), "kadrix_sdl_loader_test.exe", r"..\sdl2dll\dll"],
        cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    lines = proc.stdout.decode().splitlines()
    assert [line for line in lines if not line.startswith("SDL ")] == [
        "ok SDL2.dll is not loaded before the loader runs",
        "ok a folder without SDL2.dll fails with a reason that names the file",
        "ok a broken SDL2.dll fails with a reason whose insert is filled",
        "ok an SDL without a function the program imports is refused, naming it",
        "ok nothing refused stays loaded",
        "ok another SDL2.dll is loaded first",
        "ok SDL2.dll loads from its folder",
        "ok a second load is refused",
        "ok the delay-loaded call reaches SDL",
        "ok the calls go to the loaded copy, not to the other of the same name",
        "ok the two copies are loaded",
        "ok it is the one from the folder given",
    ], proc.stderr
    assert proc.returncode == 0


def pe(*args: str) -> list[str]:
    """tools/pe.py's answer, a line each, with pefile from the wheels' environment."""
    return subprocess.run([str(ROOT / ".venv-wheel/bin/python"), str(ROOT / "tools/pe.py"),
                           *args], capture_output=True, text=True, check=True).stdout.split()


def nodot(python: str) -> str:
    return python.replace(".", "")


@pytest.fixture(scope="module", params=list(PYTHONS))
def python(request) -> str:
    """Each version kadrix is built for, "3.13" and the like."""
    return request.param


@pytest.fixture(scope="module")
def wheel(python):
    if not DIST:
        pytest.skip("checks the Windows wheels; `make check` names their folder in "
                    "KADRIX_WINDOWS_DIST")
    with zipfile.ZipFile(Path(DIST) / f"kadrix-{VERSION}-cp{nodot(python)}-cp{nodot(python)}"
                         "-win_amd64.whl") as archive:
        yield archive


@pytest.fixture(scope="module")
def module(wheel, python, tmp_path_factory) -> Path:
    path = tmp_path_factory.mktemp("windows") / f"kadrix.cp{nodot(python)}-win_amd64.pyd"
    path.write_bytes(wheel.read(path.name))
    return path


def test_wheel_tags_and_files(wheel, python):
    tag = f"cp{nodot(python)}-cp{nodot(python)}-win_amd64"
    assert Path(wheel.filename).name == f"kadrix-{VERSION}-{tag}.whl"
    info = wheel.read(f"kadrix-{VERSION}.dist-info/WHEEL").decode().splitlines()
    assert [line for line in info if line.startswith(("Tag:", "Root-Is-Purelib:"))] == [
        "Root-Is-Purelib: false", f"Tag: {tag}"]
    # kadrix's licence, and the notices of what the module holds of other
    # projects (tools/notices.py).
    licences = [f"kadrix-{VERSION}.dist-info/licenses/{name}" for name in (
        "LICENSE", "third-party/libc++.txt", "third-party/libc++abi.txt",
        "third-party/libunwind.txt", "third-party/mingw-w64.txt", "third-party/pybind11.txt",
        "third-party/zig.txt")]
    assert sorted(wheel.namelist()) == sorted([
        f"kadrix-{VERSION}.dist-info/METADATA", f"kadrix-{VERSION}.dist-info/RECORD",
        f"kadrix-{VERSION}.dist-info/WHEEL", *licences, "kadrix-stubs/__init__.pyi",
        f"kadrix.cp{nodot(python)}-win_amd64.pyd", "kadrix.pyi"])


def test_module_is_built_for_its_version_and_imports_only_what_that_python_exports(
        module, python):
    """The import library of a version newer than 3.13 is made from its
    headers, beside a pyconfig.h taken from 3.13 (tools/derived_python):
    the module must name that version's DLL, carry that version for the
    check at import, and import from it only names that the same CPython,
    as Debian builds it, exports."""
    dll = f"python{nodot(python)}.dll"
    assert dll in pe("imports", str(module))
    assert cpython_build.compiled_for(module.read_bytes()) == [python]
    imported = set(pe("symbols", str(module), dll))
    assert "PyErr_SetString" in imported
    assert sorted(imported - cpython_build.exports(python)) == []


def test_wheel_brings_no_sdl_and_depends_on_pysdl2_dll(wheel):
    assert not [name for name in wheel.namelist() if name.lower().endswith((".dll", ".so"))]
    metadata = wheel.read(f"kadrix-{VERSION}.dist-info/METADATA").decode().splitlines()
    assert "Requires-Dist: pysdl2-dll<3,>=2.32" in metadata


def test_wheel_record_lists_every_file_with_its_hash(wheel):
    record_text = wheel.read(f"kadrix-{VERSION}.dist-info/RECORD").decode()
    record = list(csv.reader(io.StringIO(record_text)))
    assert sorted(row[0] for row in record) == sorted(wheel.namelist())
    for name, digest, size in record:
        if name.endswith("RECORD"):
            assert (digest, size) == ("", "")
            continue
        data = wheel.read(name)
        expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert (digest, int(size)) == (f"sha256={expected}", len(data)), name
