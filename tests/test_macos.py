"""The macOS wheels, one per version, checked file by file: nothing here runs
Mach-O, so each module is read with LLVM's tools and by hand. `make check`
builds the wheels (tools/wheel.sh) and names their folder in
KADRIX_MACOS_DIST, and the CPython headers each was built against in
KADRIX_MACOS_PYTHONS (X.Y=FOLDER, one a line)."""

import base64
import csv
import hashlib
import io
import os
import re
import struct
import subprocess
import zipfile
from email.parser import Parser
from pathlib import Path

import cpython_build
import pytest
from conftest import ROOT, VERSION
from pythons import PYTHONS, requires_python

DIST = os.environ.get("KADRIX_MACOS_DIST")
HEADERS = dict(line.split("=", 1) for line in os.environ.get("KADRIX_MACOS_PYTHONS", "").split())
pytestmark = pytest.mark.skipif(
    not DIST, reason="checks the macOS wheels; `make check` builds them and names their folder")

FRAMEWORK = ROOT / "build/macos-sdk/pysdl2-dll/sdl2dll/dll/SDL2.framework/Versions/A/SDL2"
# The module's way to SDL in a native test program of its own.
NATIVE_TEST = ROOT / "build/macos/kadrix_sdl_framework_test"
SDL_NAME = "@rpath/SDL2.framework/Versions/A/SDL2"
ARCHS = {"arm64": 0x0100000C, "x86_64": 0x01000007}
SYSTEM = {"/usr/lib/libSystem.B.dylib", "/usr/lib/libiconv.2.dylib"}


def llvm(tool: str, *args: str) -> str:
    return subprocess.run([f"llvm-{tool}-19", *args], capture_output=True, text=True,
                          check=True).stdout


def tag(python: str) -> str:
    return f"cp{python.replace('.', '')}-cp{python.replace('.', '')}-macosx_11_0_universal2"


def module_name(python: str) -> str:
    return f"kadrix.cpython-{python.replace('.', '')}-darwin.so"


@pytest.fixture(scope="module", params=list(PYTHONS))
def python(request) -> str:
    """Each version kadrix is built for, "3.13" and the like."""
    return request.param


@pytest.fixture(scope="module")
def wheel(python) -> zipfile.ZipFile:
    with zipfile.ZipFile(Path(DIST) / f"kadrix-{VERSION}-{tag(python)}.whl") as archive:
        yield archive


@pytest.fixture(scope="module")
def module(wheel, python, tmp_path_factory) -> Path:
    path = tmp_path_factory.mktemp("macos") / module_name(python)
    path.write_bytes(wheel.read(path.name))
    return path


@pytest.fixture(scope="module")
def headers(python) -> Path:
    """The CPython headers that the module was built against."""
    return Path(HEADERS[python]) / f"include/python{python}"


def load_commands(path: Path, arch: str) -> list[dict[str, str]]:
    """Each load command of one architecture, as its fields."""
    commands: list[dict[str, str]] = []
    for line in llvm("objdump", "--macho", "--private-headers", f"--arch={arch}",
                     str(path)).splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == "cmd":
            commands.append({"cmd": words[1]})
        elif commands and len(words) >= 2 and words[0] in {"name", "path", "minos", "platform",
                                                             "version"}:
            commands[-1][words[0]] = words[1]
    return commands


def undefined(path: Path, arch: str) -> list[tuple[str, str | None, bool]]:
    """(symbol, library or None for a flat lookup, weak) for each import."""
    found = []
    for line in llvm("nm", "-m", "-u", f"--arch={arch}", str(path)).splitlines():
        match = re.search(r"\(undefined\) (weak )?external (\S+)(?: \(from (\S+)\))?", line)
        assert match, line
        found.append((match.group(2), match.group(3), bool(match.group(1))))
    return found


def slice_of(data: bytes, arch: str) -> bytes:
    magic, count = struct.unpack_from(">II", data)
    assert magic == 0xCAFEBABE, "not a universal binary"
    for index in range(count):
        cputype, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * index)
        if cputype == ARCHS[arch]:
            return data[offset:offset + size]
    raise AssertionError(f"no {arch} slice")


def test_wheel_is_tagged_for_macos_11_universal2_and_needs_pysdl2_dll(wheel, python):
    name = Path(wheel.filename).name
    assert name == f"kadrix-{VERSION}-{tag(python)}.whl"
    info = f"kadrix-{VERSION}.dist-info"
    tags = Parser().parsestr(wheel.read(f"{info}/WHEEL").decode())
    assert tags.get_all("Tag") == [tag(python)] and tags["Root-Is-Purelib"] == "false"
    metadata = Parser().parsestr(wheel.read(f"{info}/METADATA").decode())
    assert set(metadata["Requires-Python"].split(",")) == requires_python()
    assert "pysdl2-dll<3,>=2.32" in metadata.get_all("Requires-Dist")
    files = set(wheel.namelist())
    assert {module_name(python), "kadrix.pyi", "kadrix-stubs/__init__.pyi",
            f"{info}/RECORD"} <= files
    # SDL is pysdl2-dll's alone.
    assert not [name for name in files if "SDL" in name or name.endswith(".dylib")]


def test_record_lists_every_file_with_its_hash_and_size(wheel):
    record = f"kadrix-{VERSION}.dist-info/RECORD"
    rows = list(csv.reader(io.StringIO(wheel.read(record).decode())))
    assert {row[0] for row in rows} == set(wheel.namelist())
    for name, digest, size in rows:
        if name == record:
            assert digest == size == ""
            continue
        data = wheel.read(name)
        expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
        assert (digest, int(size)) == (f"sha256={expected.decode()}", len(data)), name


def test_module_holds_arm64_and_x86_64_for_the_macos_of_its_tag(module):
    assert set(llvm("lipo", "-archs", str(module)).split()) == set(ARCHS)
    for arch in ARCHS:
        versions = [(c["platform"], c["minos"]) for c in load_commands(module, arch)
                    if c["cmd"] in {"LC_BUILD_VERSION", "LC_VERSION_MIN_MACOSX"}]
        assert versions == [("macos", "11.0")]
    # pysdl2-dll's framework asks for no newer macOS than the tag says
    # (its x86_64 half says so in the older command).
    for arch in ARCHS:
        sdl = [c.get("minos") or c["version"] for c in load_commands(FRAMEWORK, arch)
               if c["cmd"] in {"LC_BUILD_VERSION", "LC_VERSION_MIN_MACOSX"}]
        assert [tuple(map(int, version.split("."))) <= (11, 0) for version in sdl] == [True]


@pytest.mark.parametrize("arch", sorted(ARCHS))
def test_module_links_sdl_weakly_through_pysdl2_dlls_folder_and_only_the_system(module, arch):
    commands = load_commands(module, arch)
    libraries = {(c["cmd"], c["name"]) for c in commands
                 if c["cmd"] in {"LC_LOAD_DYLIB", "LC_LOAD_WEAK_DYLIB", "LC_REEXPORT_DYLIB",
                                 "LC_LOAD_UPWARD_DYLIB", "LC_LAZY_LOAD_DYLIB"}}
    assert libraries == {("LC_LOAD_WEAK_DYLIB", SDL_NAME)} | {("LC_LOAD_DYLIB", name)
                                                             for name in SYSTEM}
    assert [c["path"] for c in commands if c["cmd"] == "LC_RPATH"] == ["@loader_path/sdl2dll/dll"]
    # The rpath, from site-packages, reaches the file pysdl2-dll installs
    # there, by the very name that file gives itself.
    assert llvm("otool", "-D", str(FRAMEWORK)).splitlines()[-1] == SDL_NAME
    assert SDL_NAME.replace("@rpath", "sdl2dll/dll") == str(
        FRAMEWORK.relative_to(ROOT / "build/macos-sdk/pysdl2-dll"))


@pytest.mark.parametrize("arch", sorted(ARCHS))
def test_native_test_reaches_sdl_as_the_module_does(arch):
    commands = load_commands(NATIVE_TEST, arch)
    assert [c["name"] for c in commands if c["cmd"] == "LC_LOAD_WEAK_DYLIB"] == [SDL_NAME]
    assert [c["path"] for c in commands if c["cmd"] == "LC_RPATH"] == [
        "@executable_path/../sdl2dll/dll"]
    assert all(weak for _, library, weak in undefined(NATIVE_TEST, arch) if library == "SDL2")


@pytest.mark.parametrize("arch", sorted(ARCHS))
def test_every_import_is_pythons_sdls_or_the_systems(module, arch, python, headers):
    imports = undefined(module, arch)
    sdl_exports = set(llvm("nm", "-g", "--defined-only", "-j", f"--arch={arch}",
                           str(FRAMEWORK)).split())
    # What the module looks up in the interpreter: declared in the headers
    # it was built against, and exported by that version's libpython, as
    # Debian builds it.
    declared = "\n".join(path.read_text(errors="replace") for path in headers.rglob("*.h"))
    python_exports = cpython_build.exports(python)
    by_library: dict[str | None, set[str]] = {}
    for symbol, library, weak in imports:
        by_library.setdefault(library, set()).add(symbol)
        if library == "SDL2":
            # Weak: without the framework, each is at address zero, which
            # import checks before anything calls one.
            assert weak and symbol in sdl_exports, symbol
        elif library is None:
            # Looked up at load in the interpreter that imports the module.
            assert re.match(r"_?_Py", symbol) and re.search(rf"\b{symbol[1:]}\b", declared), symbol
            assert symbol[1:] in python_exports, symbol
    assert set(by_library) == {"SDL2", None, "libSystem", "libiconv"}
    assert {"_SDL_Init", "_SDL_CreateWindow", "_SDL_PollEvent"} <= by_library["SDL2"]
    assert by_library["libiconv"] == {"_iconv", "_iconv_open", "_iconv_close"}


@pytest.mark.parametrize("arch", sorted(ARCHS))
def test_module_carries_its_version_for_the_check_at_import(module, arch, python):
    assert cpython_build.compiled_for(slice_of(module.read_bytes(), arch)) == [python]


@pytest.mark.parametrize("arch", sorted(ARCHS))
def test_import_looks_for_every_sdl_function_the_module_calls(module, arch):
    """An older SDL2.framework leaves each function it lacks at address zero,
    where a call would crash: import looks at every one the module imports
    first, by its name among the module's C strings, and names the first
    missing one."""
    imported = {symbol.removeprefix("_") for symbol, library, _ in undefined(module, arch)
                if library == "SDL2"}
    strings = set()
    for line in llvm("objdump", "--macho", "--section=__TEXT,__cstring", f"--arch={arch}",
                     str(module)).splitlines():
        words = line.split(None, 1)
        if len(words) == 2 and re.fullmatch(r"[0-9a-f]{16}", words[0]):
            strings.add(words[1])
    assert imported and imported <= strings, sorted(imported - strings)
    assert "brak w niej funkcji " in "".join(strings)


@pytest.mark.parametrize("which", ["module", "native test"])
def test_arm64_half_carries_a_valid_ad_hoc_signature(module, which):
    """Apple Silicon kills a process that loads unsigned code: the arm64
    half holds a code directory, ad hoc, whose page hashes match the code
    it covers, so no later step (joining the halves) has changed it."""
    code = slice_of((module if which == "module" else NATIVE_TEST).read_bytes(), "arm64")
    ncmds = struct.unpack_from("<I", code, 16)[0]
    offset, signature = 32, None
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", code, offset)
        if cmd == 0x1D:  # LC_CODE_SIGNATURE
            signature = struct.unpack_from("<II", code, offset + 8)
        offset += size
    assert signature, "no LC_CODE_SIGNATURE"
    start, _ = signature
    magic, _, count = struct.unpack_from(">III", code, start)
    assert magic == 0xFADE0CC0
    blobs = dict(struct.unpack_from(">II", code, start + 12 + 8 * i) for i in range(count))
    directory = start + blobs[0]
    (magic, _, _, flags, hash_offset, _, _, slots, limit, hash_size, hash_type, _,
     page_log) = struct.unpack_from(">IIIIIIIIIBBBB", code, directory)
    assert magic == 0xFADE0C02 and flags & 0x2, "not an ad-hoc code directory"
    assert (hash_type, hash_size, limit) == (2, 32, start)
    page = 1 << page_log
    assert slots == -(-limit // page)
    for slot in range(slots):
        stored = code[directory + hash_offset + 32 * slot:directory + hash_offset + 32 * (slot + 1)]
        assert stored == hashlib.sha256(code[slot * page:min((slot + 1) * page, limit)]).digest()


# What Python.h needs of pyconfig.h on a 64-bit Mac; pymacconfig.h, which
# Python.h includes after it, sets the sizes that differ between arm64 and
# x86_64 (long double's, for one) from the compiler's own macros.
PYCONFIG = {
    "SIZEOF_INT": "4", "SIZEOF_LONG": "8", "SIZEOF_LONG_LONG": "8", "SIZEOF_VOID_P": "8",
    "SIZEOF_SIZE_T": "8", "SIZEOF_WCHAR_T": "4", "SIZEOF_PID_T": "4", "SIZEOF_TIME_T": "8",
    "SIZEOF_OFF_T": "8", "SIZEOF_PTHREAD_T": "8", "ALIGNOF_SIZE_T": "8",
    "WITH_DYLD": "1", "HAVE_DYNAMIC_LOADING": "1", "HAVE_PTHREAD_H": "1",
    "_DARWIN_C_SOURCE": "1", "HAVE_STD_ATOMIC": "1", "PY_SUPPORT_TIER": "1",
}


def test_derived_pyconfig_is_a_64_bit_macs(python, headers):
    text = (headers / "pyconfig.h").read_text()
    defined = dict(re.findall(r"^#define (\w+) (\S+)", text, re.M))
    assert {name: defined.get(name) for name in PYCONFIG} == PYCONFIG
    for absent in ("_XOPEN_SOURCE", "Py_GIL_DISABLED", "Py_DEBUG", "MS_WINDOWS", "__linux__"):
        assert absent not in defined
    # Big-endian only where the compiler says so, as in every Mac build.
    assert "WORDS_BIGENDIAN" not in defined
    assert re.search(r"# if defined __BIG_ENDIAN__\n#  define WORDS_BIGENDIAN 1", text)
    configured = dict(line.split("=", 1)
                      for line in (headers.parent.parent / "configure.txt").read_text().split())
    assert configured["EXT_SUFFIX"] == module_name(python).removeprefix("kadrix")
