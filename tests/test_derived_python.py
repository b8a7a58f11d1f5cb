"""The builds for Windows and macOS of a version newer than 3.13 take 3.13's
pyconfig.h for that system (tools/derived_python/README.md). That holds
while the newer version's public headers ask of pyconfig.h nothing that
3.13's did not, and configure answers them as it did for 3.13: checked here
on Debian's builds of each version for x86_64 Linux, the one system where
every version's own configure ran, and on what the newer headers test that
they do not define themselves. `make check` runs it (tools/test_macos.sh)."""

import os
import re
from pathlib import Path

import cpython_build
import pytest
from conftest import ROOT
from pythons import PYTHONS

pytestmark = pytest.mark.skipif(
    not os.environ.get("KADRIX_MACOS_DIST"),
    reason="reads Debian's builds of each version; `make check` runs it beside the macOS wheels")

NEWER = [python for python in PYTHONS if python != "3.13"]

# Names that configure writes and newer headers read, which 3.13's did not.
NEW_CONFIG = {
    # pyport.h: "Assume the stack grows down unless specified otherwise",
    # as it does on x86_64 and arm64, Windows and macOS alike.
    "_Py_STACK_GROWS_DOWN",
}
# Read by both, with another value on Linux: the feature-test macros that
# configure sets for Linux, not for Windows or macOS (checked below).
CHANGED_CONFIG = {"_POSIX_C_SOURCE", "_XOPEN_SOURCE"}
# What newer public headers test in their #if lines that 3.13's did not,
# and that no header defines: none of it comes from pyconfig.h.
NEW_CONDITIONS = {
    # the compiler's own, or a feature that __has_attribute and
    # __has_feature are asked about
    "_MSVC_LANG", "__apple_build_version__", "__clang_major__", "__has_attribute",
    "fallthrough", "undefined_behavior_sanitizer", "__builtin_nanf", "__sun", "__sun__",
    # a module's own choice: the curses modules', CPython's C API tests', and
    # one that turns off GCC's poisoning of old names
    "CURSES_PANEL_MODULE", "_Py_IS_TESTCEXT", "_Py_NO_GCC_POISON",
}


def linux_config(python: str) -> dict[str, str]:
    """What configure set for x86_64 Linux, name to value ("" when left unset)."""
    pyconfig = cpython_build.linux_pyconfig(python)
    values = dict.fromkeys(cpython_build.config_names(pyconfig), "")
    values.update(re.findall(r"^#define (\w+) ?(.*)$", pyconfig.read_text(), re.M))
    return values


def read(python: str) -> set[str]:
    return cpython_build.read_by_headers(cpython_build.include(python), set(linux_config(python)))


def conditions(python: str) -> set[str]:
    """What the public headers test in #if lines and define nowhere."""
    tested: set[str] = set()
    defined: set[str] = set()
    root = cpython_build.include(python)
    for path in root.rglob("*.h"):
        if "internal" in path.relative_to(root).parts or path.name == "pyconfig.h":
            continue
        text = re.sub(r"/\*.*?\*/", "", path.read_text(errors="replace"), flags=re.S)
        text = text.replace("\\\n", " ")
        for line in re.findall(r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b(.*)$", text, re.M):
            tested |= set(re.findall(r"\b[A-Za-z_]\w*\b", line.split("//")[0]))
        defined |= set(re.findall(r"^\s*#\s*define\s+(\w+)", text, re.M))
    return tested - defined - {"defined"}


@pytest.mark.parametrize("python", NEWER)
def test_newer_headers_read_from_pyconfig_what_3_13s_read(python):
    assert read(python) - read("3.13") <= NEW_CONFIG
    old, new = linux_config("3.13"), linux_config(python)
    changed = {name for name in read(python) & read("3.13") if old[name] != new[name]}
    assert changed <= CHANGED_CONFIG, {name: (old[name], new[name]) for name in changed}


@pytest.mark.parametrize("python", NEWER)
def test_newer_headers_test_nothing_else_that_pyconfig_could_set(python):
    assert sorted(conditions(python) - conditions("3.13") - NEW_CONDITIONS) == []


def derived_pyconfigs(python: str) -> dict[str, Path]:
    macos = dict(line.split("=", 1) for line in os.environ["KADRIX_MACOS_PYTHONS"].split())
    return {system: Path(folder) / f"include/python{python}/pyconfig.h" for system, folder in
            (("windows", ROOT / "build/windows-sdk"), ("macos", macos[python]))}


@pytest.mark.parametrize("python", NEWER)
def test_derived_pyconfigs_are_3_13s_with_the_versions_own_library_names(python):
    derived, old = derived_pyconfigs(python), derived_pyconfigs("3.13")
    assert derived["macos"].read_text() == old["macos"].read_text()
    new_lines, old_lines = (derived["windows"].read_text().splitlines(),
                            old["windows"].read_text().splitlines())
    assert len(new_lines) == len(old_lines)
    nodot = python.replace(".", "")
    assert [(a, b) for a, b in zip(old_lines, new_lines) if a != b] == [
        (a, a.replace('"python313', f'"python{nodot}')) for a in old_lines
        if 'pragma comment(lib,"python313' in a]


@pytest.mark.parametrize("python", NEWER)
def test_derived_pyconfigs_leave_the_new_and_changed_names_to_the_headers(python):
    """3.13's pyconfig.h for Windows and for macOS sets none of the names
    that a newer version added or changed, so pyport.h's default and the
    system's own headers decide them, as in that version's own build."""
    for pyconfig in derived_pyconfigs(python).values():
        defined = set(re.findall(r"^\s*#\s*define\s+(\w+)", pyconfig.read_text(), re.M))
        assert defined & (NEW_CONFIG | CHANGED_CONFIG) == set(), pyconfig


def test_debians_headers_are_cpythons_but_for_the_alignment_of_objects():
    """Checked on 3.13, whose source is here (tools/windows_sdk.sh unpacks
    its Include/): Debian's headers differ from CPython's only where Debian
    gives PyObject and PyGC_Head an explicit alignment of 4 bytes, which
    their pointers give them on every 64-bit system already."""
    source = ROOT / "build/windows-sdk/include/python3.13"
    debian = cpython_build.include("3.13")
    files = {path.relative_to(source).as_posix() for path in source.rglob("*") if path.is_file()}
    ours = {path.relative_to(debian).as_posix() for path in debian.rglob("*") if path.is_file()}
    assert files ^ ours == {"README.rst", "pydtrace.d"}
    differ = sorted(name for name in files & ours
                    if (source / name).read_bytes() != (debian / name).read_bytes())
    assert differ == ["internal/pycore_gc.h", "object.h", "pyconfig.h"]
    for name in ("internal/pycore_gc.h", "object.h"):
        ours_only = set((debian / name).read_text().splitlines()) - set(
            (source / name).read_text().splitlines())
        assert all("_PyObject_ALIGNMENT_SHIFT" in line or line.strip().startswith(("/*", "*", "//"))
                   or not line.strip() for line in ours_only), ours_only
