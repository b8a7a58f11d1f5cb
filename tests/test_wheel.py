"""The binary wheels: their tags, and a module that needs nothing outside
glibc but the libSDL2 that pysdl2-dll installs beside it. `make check`
builds the wheels and names the one for this machine's architecture in
KADRIX_WHEEL for the run against the installed wheel; every Python
version's wheel beside it, for the same architecture, is checked too."""

import os
import re
import subprocess
import zipfile
from pathlib import Path

import pytest
from conftest import VERSION
from pythons import PYTHONS, tag

WHEEL = os.environ.get("KADRIX_WHEEL")
pytestmark = pytest.mark.skipif(
    not WHEEL, reason="checks the binary wheel; `make check` runs it against the wheel it builds")

# What each architecture's wheel promises: its tags, the oldest glibc it
# runs on, and the dynamic loader that glibc names.
PLATFORMS = {
    "x86_64": (["manylinux2014_x86_64", "manylinux_2_17_x86_64"], (2, 17), "ld-linux-x86-64.so.2"),
    "aarch64": (["manylinux_2_28_aarch64"], (2, 28), "ld-linux-aarch64.so.1"),
}
GLIBC = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1"}
SDL = "libSDL2-2.0.so"
# The unwinder that glibc itself ends threads with (pthread_exit), on every
# glibc system; the module asks for nothing newer of it than GCC 3.3's.
UNWINDER = "libgcc_s.so.1"
UNWINDER_VERSION = (3, 3)


@pytest.fixture(scope="module", params=[tag(v) for v in PYTHONS])
def python_tag(request) -> str:
    """Each version's wheel (cp313, ...) beside the one named."""
    if not Path(beside(request.param)).exists():
        pytest.skip(f"dist/ holds no {request.param} wheel beside {Path(WHEEL).name}")
    return request.param


def beside(python_tag: str) -> str:
    """The path of that version's wheel for the architecture of the one named."""
    return re.sub(r"-cp3\d+-cp3\d+-([^/]+)$", rf"-{python_tag}-{python_tag}-\1", WHEEL)


@pytest.fixture(scope="module")
def wheel_path(python_tag) -> str:
    return beside(python_tag)


@pytest.fixture(scope="module")
def wheel(wheel_path):
    with zipfile.ZipFile(wheel_path) as archive:
        yield archive


@pytest.fixture(scope="module")
def platform(wheel_path):
    """The wheel's architecture, from its own platform tag."""
    arch = re.search(r"_(x86_64|aarch64)\.whl$", wheel_path).group(1)
    return PLATFORMS[arch]


@pytest.fixture(scope="module")
def module(wheel, python_tag, tmp_path_factory) -> Path:
    """The extension module, unpacked from the wheel."""
    name = next(n for n in wheel.namelist()
                if re.fullmatch(rf"kadrix\.cpython-{python_tag[2:]}-.*\.so", n))
    return Path(wheel.extract(name, tmp_path_factory.mktemp("wheel")))


def readelf(*args) -> str:
    return subprocess.run(["readelf", "--wide", *args], capture_output=True, text=True,
                          check=True).stdout


def test_tags(wheel, wheel_path, python_tag, platform):
    tags = [f"{python_tag}-{python_tag}-{plat}" for plat in platform[0]]
    assert Path(wheel_path).name == (
        f"kadrix-{VERSION}-{python_tag}-{python_tag}-{'.'.join(platform[0])}.whl")
    info = next(n for n in wheel.namelist() if n.endswith(".dist-info/WHEEL"))
    found = [line.split(": ")[1] for line in wheel.read(info).decode().splitlines()
             if line.startswith("Tag: ")]
    assert sorted(found) == sorted(tags)


def test_depends_on_pysdl2_dll_alone_and_provides_no_extra(wheel):
    """The tests' and tools' dependency groups stay the project's own."""
    metadata = next(n for n in wheel.namelist() if n.endswith(".dist-info/METADATA"))
    lines = wheel.read(metadata).decode().splitlines()
    assert [line for line in lines if line.startswith(("Requires-Dist", "Provides-Extra"))] == [
        "Requires-Dist: pysdl2-dll<3,>=2.32"]


def test_module_needs_glibc_and_pysdl2_dlls_sdl_only(module, platform):
    dynamic = readelf("--dynamic", str(module))
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic))
    assert SDL in needed and needed - {SDL} <= GLIBC | {UNWINDER, platform[2]}
    # Unwinding with libc++'s own unwinder instead, a thread that glibc ends
    # inside kadrix's call would crash the process.
    assert UNWINDER in needed
    assert re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library runpath: \[(.+?)\]", dynamic) == [
        "$ORIGIN/sdl2dll/dll"]


def test_module_asks_for_no_newer_glibc_than_its_tag(module, platform):
    versions = set(re.findall(r"Name: (\w+?)_([\d.]+)", readelf("--version-info", str(module))))
    assert {name for name, _ in versions} == {"GLIBC", "GCC"}, "no C++ runtime of the system"
    newest = {name: max(tuple(map(int, v.split("."))) for n, v in versions if n == name)
              for name in ("GLIBC", "GCC")}
    assert newest["GLIBC"] <= platform[1]
    assert newest["GCC"] <= UNWINDER_VERSION
