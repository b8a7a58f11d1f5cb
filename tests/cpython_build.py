"""What the modules built for Windows and macOS are checked against, per
version: Debian's build of that CPython for x86_64, its headers and
pyconfig.h (tools/python_headers.sh) and the names its libpythonX.Y.so
exports (tools/derived_python/exports.sh); and what a version's public
headers read from pyconfig.h, the one header that a build for another
system takes from 3.13 (tools/derived_python/README.md)."""

import re
import subprocess
from functools import cache
from pathlib import Path

from conftest import ROOT


def folder(*command: str) -> Path:
    """The folder that a script of tools/ prints (kept in the build cache)."""
    out = subprocess.run(["bash", str(ROOT / "tools" / command[0]), *command[1:]],
                         capture_output=True, text=True, check=True).stdout
    return Path(out.strip())


@cache
def include(version: str) -> Path:
    """Debian's CPython headers of `version`, those that every system shares."""
    return folder("python_headers.sh", version, "amd64") / f"usr/include/python{version}"


@cache
def linux_pyconfig(version: str) -> Path:
    """The pyconfig.h that `version`'s configure wrote for x86_64 Linux."""
    return (folder("python_headers.sh", version, "amd64")
            / f"usr/include/x86_64-linux-gnu/python{version}/pyconfig.h")


@cache
def exports(version: str) -> frozenset[str]:
    """Every function and datum that Debian's libpythonX.Y.so exports."""
    return frozenset((folder("derived_python/exports.sh", version) / "exports.txt")
                     .read_text().split())


def config_names(pyconfig: Path) -> set[str]:
    """Every name that configure writes in a pyconfig.h, set or left unset."""
    return set(re.findall(r"^(?:#define|/\* #undef) (\w+)", pyconfig.read_text(), re.M))


def read_by_headers(include: Path, names: set[str]) -> set[str]:
    """The names of `names` that CPython's public headers in `include` test or
    use: those under internal/ are for CPython's own build, and pyconfig.h is
    what is being judged."""
    text = "\n".join(path.read_text(errors="replace") for path in include.rglob("*.h")
                     if "internal" not in path.relative_to(include).parts
                     and path.name != "pyconfig.h")
    used = set(re.findall(r"\b\w+\b", text))
    return names & used


def compiled_for(data: bytes) -> list[str]:
    """The versions that a module's constant strings name alone, "3.13" and
    the like: pybind11's check of the interpreter at import compares one of
    them, PY_MAJOR_VERSION.PY_MINOR_VERSION of the headers it was built
    with, with the running interpreter's."""
    return sorted({match.decode() for match in re.findall(rb"(?<=\0)3\.\d\d(?=\0)", data)})
