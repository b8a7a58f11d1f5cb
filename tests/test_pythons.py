"""The Python versions kadrix is built for are named in tools/pythons.txt
alone; what else names them must agree with it: the package's metadata,
the build from source, `make check`'s stages, the workflow's matrix and
the docs."""

import re
import shutil
import subprocess
import tomllib

import pytest
from conftest import ROOT
from pythons import PYTHONS, requires_python, tag

PYPROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]


def test_the_list_is_oldest_first_without_gaps_each_in_a_debian_suite():
    minors = [int(v.split(".")[1]) for v in PYTHONS]
    assert [v.split(".")[0] for v in PYTHONS] == ["3"] * len(minors)
    assert minors == list(range(minors[0], minors[0] + len(minors)))
    assert set(PYTHONS.values()) <= {"trixie", "forky", "testing", "unstable"}


def test_requires_python_and_the_classifiers_name_the_listed_versions():
    assert set(PYPROJECT["requires-python"].split(",")) == requires_python()
    named = {c.rsplit(" :: ", 1)[1] for c in PYPROJECT["classifiers"]
             if re.fullmatch(r"Programming Language :: Python :: 3\.\d+", c)}
    assert named == set(PYTHONS)


@pytest.fixture(scope="module")
def configure(tmp_path_factory):
    """CMake's configure step of a build from source, as pip runs it, for a
    Python of the version and ABI given: its headers are only what
    CMake reads to find them, and the run ends at the first refusal."""
    cmake = shutil.which("cmake")
    if not cmake or not any(shutil.which(c) for c in ("c++", "g++", "clang++")):
        pytest.skip("needs CMake and a C++ compiler, which `make test` installs")

    def run(version: str, soabi: str) -> str:
        base = tmp_path_factory.mktemp("configure")
        headers = base / "include"
        headers.mkdir()
        major, minor = version.split(".")
        (headers / "patchlevel.h").write_text(
            f"#define PY_MAJOR_VERSION {major}\n#define PY_MINOR_VERSION {minor}\n"
            f'#define PY_VERSION "{version}.0"\n')
        (headers / "Python.h").write_text("")
        (headers / "pyconfig.h").write_text("")
        done = subprocess.run(
            [cmake, "-S", str(ROOT), "-B", str(base / "build"), "-DSKBUILD=ON",
             "-DSKBUILD_PROJECT_NAME=kadrix", "-DSKBUILD_PROJECT_VERSION=0.1.0",
             f"-DSKBUILD_SOABI={soabi}", f"-DPython_INCLUDE_DIR={headers}",
             f"-DPython_ROOT_DIR={base}", "-DPython_FIND_REGISTRY=NEVER"],
            capture_output=True, text=True)
        assert done.returncode != 0, done.stdout
        return " ".join(done.stderr.split())
    return run


# What a build from source says before anything else, for a Python it does
# not serve: a free-threaded one of each listed version (3.13t's line as it
# always was), and the versions beside the list.
REFUSED = [(v, f"cpython-{tag(v)[2:]}t-x86_64-linux-gnu",
            f"kadrix works with the standard Python {v}, not the free-threaded {v}t: "
            f"make the venv with python{v} instead of python{v}t") for v in PYTHONS]
_first, _last = int(list(PYTHONS)[0][2:]), int(list(PYTHONS)[-1][2:])
_listed = ", ".join(list(PYTHONS)[:-1]) + f" or {list(PYTHONS)[-1]}"
REFUSED += [(f"3.{minor}", f"cpython-3{minor}-x86_64-linux-gnu",
             f"kadrix works with Python {_listed}, not with Python 3.{minor}: "
             "make the venv with one of those") for minor in (_first - 1, _last + 1)]


@pytest.mark.parametrize("version, soabi, line", REFUSED, ids=[r[1].split("-")[1] for r in REFUSED])
def test_a_build_from_source_refuses_a_python_it_does_not_serve(configure, version, soabi, line):
    said = configure(version, soabi)
    assert "CMake Error at CMakeLists.txt" in said and line in said, said



def test_make_check_runs_each_versions_linux_job():
    import check

    assert {f"linux-job-{v}" for v in PYTHONS} <= {stage.name for stage in check.stages()}


def test_the_readme_and_the_guide_name_the_listed_versions():
    *older, newest = PYTHONS
    readme = " ".join((ROOT / "README.md").read_text(encoding="utf-8").split())
    guide = " ".join((ROOT / "README.pl.md").read_text(encoding="utf-8").split())
    assert f"module for Python {', '.join(older)} and {newest} that" in readme
    assert f"binary wheels for Python {', '.join(older)} and {newest} on" in readme
    assert f"Pythona **{', '.join(older)} i {newest}**" in guide
