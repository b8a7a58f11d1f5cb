"""Each Python version's module refuses an interpreter of another version,
with an ImportError that names the version it was built for: the module
of every other version that dist/ holds for this machine, loaded into this
Python. Each version's run of the suite against its wheel covers the
modules of the others."""

import os
import platform
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest
from conftest import ROOT
from pythons import PYTHONS, tag

DIST = Path(os.environ.get("KADRIX_DIST") or ROOT / "dist")
OURS = f"{sys.version_info.major}.{sys.version_info.minor}"
OTHERS = [v for v in PYTHONS if v != OURS]

# What the child prints: the error's text, or that the import went through.
PROBE = """
import sys
sys.path.insert(0, sys.argv[1])
try:
    import kadrix
except ImportError as error:
    print(error, end="")
else:
    print("imported", kadrix.__file__, end="")
"""


@pytest.mark.skipif(sys.platform != "linux", reason="the Linux wheels' modules")
@pytest.mark.parametrize("version", OTHERS, ids=[tag(v) for v in OTHERS])
def test_the_module_of_another_version_refuses_this_interpreter(version, tmp_path):
    wheels = sorted(DIST.glob(f"kadrix-*-{tag(version)}-{tag(version)}-manylinux*_"
                              f"{platform.machine()}.whl"))
    if not wheels:
        pytest.skip(f"dist/ holds no {tag(version)} wheel for {platform.machine()}; "
                    "`make check` builds them")
    with zipfile.ZipFile(wheels[0]) as wheel:
        name = next(n for n in wheel.namelist() if n.startswith("kadrix.cpython-"))
        module = tmp_path / "kadrix.so"  # a name that every version's import takes
        module.write_bytes(wheel.read(name))
    # The module finds pysdl2-dll's SDL beside it, as in site-packages.
    try:
        import sdl2dll
        (tmp_path / "sdl2dll").symlink_to(Path(sdl2dll.__file__).parent)
    except ImportError:
        pass  # a build from source: the system's SDL
    said = subprocess.run([sys.executable, "-c", PROBE, str(tmp_path)], capture_output=True,
                          text=True, timeout=60)
    assert said.returncode == 0 and said.stderr == "", said.stderr
    assert said.stdout == (f"Python version mismatch: module was compiled for Python {version}, "
                           f"but the interpreter version is incompatible: {sys.version}.")


# Windows' CPython refuses another version's module before its code runs:
# the module names its own python3XX.dll, which Windows' loader finds or
# not. Under Wine, "found" is a stand-in of that name that forwards to this
# Python's DLL (tools/test_windows_python.sh builds it).
STAND_INS = os.environ.get("KADRIX_PYTHON_STAND_INS")


@pytest.mark.skipif(sys.platform != "win32", reason="the Windows wheels' modules")
@pytest.mark.parametrize("dll", ["absent", "found"])
@pytest.mark.parametrize("version", OTHERS, ids=[tag(v) for v in OTHERS])
def test_windows_refuses_the_module_of_another_version(version, dll, tmp_path):
    if dll == "found" and not STAND_INS:
        pytest.skip("needs a stand-in python3XX.dll; tools/test_windows_python.sh builds them")
    wheels = sorted(DIST.glob(f"kadrix-*-{tag(version)}-{tag(version)}-win_amd64.whl"))
    if not wheels:
        pytest.skip(f"dist/ holds no {tag(version)} Windows wheel; `make check` builds them")
    name = f"kadrix.{tag(version)}-win_amd64.pyd"
    with zipfile.ZipFile(wheels[0]) as wheel:
        (tmp_path / "kadrix.pyd").write_bytes(wheel.read(name))  # a name every version takes
    own = f"python{tag(version)[2:]}.dll"
    if dll == "found":
        (tmp_path / own).write_bytes((Path(STAND_INS) / own).read_bytes())
    said = subprocess.run([sys.executable, "-c", PROBE, str(tmp_path)], capture_output=True,
                          text=True, timeout=60)
    assert said.returncode == 0 and said.stderr == "", said.stderr
    if dll == "found":
        assert said.stdout == f"Module use of {own} conflicts with this version of Python."
    else:
        assert said.stdout.startswith("DLL load failed while importing kadrix: "), said.stdout
