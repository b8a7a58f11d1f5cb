"""Builds CPython for 64-bit Windows with zig (clang, MinGW-w64's headers,
the UCRT), from the source lists of CPython's own Visual Studio projects.

    build.py --zig ZIG --source PYTHON_SRC --frozen NATIVE_BUILD
             --zlib ZLIB_SRC --libffi LIBFFI_SRC --build DIR --out INSTALL

PYTHON_SRC is CPython's source with patches/*.patch applied;
NATIVE_BUILD a native build of the same release that has made the frozen
modules (Python/frozen_modules/*.h). INSTALL gets the layout of an installed
Python: python.exe, python313.dll, DLLs/*.pyd and Lib/, venv's launchers
included. Objects stay in DIR,
so a second run compiles only what changed.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

TARGET = ["-target", "x86_64-windows-gnu"]
MSBUILD = {"m": "http://schemas.microsoft.com/developer/msbuild/2003"}

# What the projects' property sheets give every file (PCbuild/pyproject.props),
# less _M_X64: that one tells CPython's headers the compiler is MSVC.
COMMON_DEFINES = ["WIN32", "_WIN32", "_WIN64", "NDEBUG", 'PY3_DLLNAME=L"python3"']
# MSBuild properties that the projects' settings use, as a release build
# outside a git checkout has them.
PROPERTIES = {"$(SysWinVer)": "3.13", "$(PyVPath)": r"..\\..", "$(PyDebugExt)": "", "$(GitVersion)": "",
              "$(GitTag)": "", "$(GitBranch)": "", "$(PyExeName)": "python",
              "$(PyWExeName)": "pythonw"}
# The extension modules built, each a .pyd of its own as in python.org's
# installer. Left out: those over libraries this build has no source for
# (_ssl, _hashlib, _sqlite3, _bz2, _lzma, _tkinter); _decimal, whose
# libmpdec has an io.h that hides the C library's from MinGW-w64's own
# headers (decimal then runs on _pydecimal); _wmi, whose queries Wine's
# WMI answers by ending the process (platform then asks the registry); and
# the test helpers.
EXTENSIONS = ["_asyncio", "_ctypes", "_elementtree", "_multiprocessing",
              "_overlapped", "_queue", "_socket", "_uuid", "_zoneinfo", "pyexpat",
              "select", "unicodedata", "winsound"]
# mmap's guard against a page fault on a vanished file is MSVC's __try,
# which clang has on Windows only in its MSVC mode.
PER_FILE_DEFINES = {"mmapmodule.c": ["DONT_USE_SEH"]}
# What PCbuild/pyproject.props links every project with.
WINDOWS_LIBS = ["advapi32", "shell32", "ole32", "oleaut32", "user32"]


def settings(element, defines: list[str], includes: list[str], libs: list[str]) -> None:
    """Adds the defines, include folders and libraries an MSBuild item or
    item definition names; settings under a condition (platform,
    configuration) are left to this build."""
    for setting in element:
        if setting.get("Condition"):
            continue
        values = [v.strip() for v in (setting.text or "").split(";")]
        values = [v for v in values if v and not v.startswith("%(")]
        for name, value in PROPERTIES.items():
            values = [v.replace(name, value) for v in values]
        tag = setting.tag.split("}")[1]
        if tag == "PreprocessorDefinitions":
            defines += values
        elif tag == "AdditionalIncludeDirectories":
            includes += values
        elif tag == "AdditionalDependencies":
            libs += [v.lower().removesuffix(".lib") for v in values]


def read_project(project: Path):
    """The project's own defines, include folders and libraries, and its
    sources, each with its own extra defines and include folders."""
    root = ET.parse(project).getroot()
    defines, includes, libs = [], [], []
    for group in root.iterfind("m:ItemDefinitionGroup", MSBUILD):
        if not group.get("Condition"):
            for kind in ("m:ClCompile", "m:Link"):
                for element in group.iterfind(kind, MSBUILD):
                    settings(element, defines, includes, libs)
    sources = []
    for item in root.iterfind("m:ItemGroup/m:ClCompile", MSBUILD):
        item_defines, item_includes = [], []
        settings(item, item_defines, item_includes, [])
        sources.append((item.get("Include"), item_defines, item_includes))
    return defines, includes, libs, sources


class Build:
    def __init__(self, args: argparse.Namespace):
        self.zig = str(args.zig)
        self.src = args.source.resolve()
        self.frozen = args.frozen.resolve()
        self.dir = args.build.resolve()
        self.out = args.out.resolve()
        self.zlib = args.zlib.resolve()
        self.ffi_src = args.libffi.resolve()
        self.include = self.dir / "include"
        self.jobs = os.cpu_count() or 2

    def local(self, windows_path: str, project_dir: Path) -> Path:
        path = windows_path.replace("$(zlibDir)", str(self.zlib))
        path = path.replace("$(GeneratedFrozenModulesDir)", str(self.dir / "frozen") + "/")
        path = path.replace("$(PySourcePath)", str(self.src) + "/")
        # The libmpdec that CPython's source carries.
        path = path.replace("$(mpdecimalDir)", str(self.src / "Modules/_decimal") + "/")
        return (project_dir / path.replace("\\", "/")).resolve()

    def compile(self, jobs: list[tuple[Path, Path, list[str]]]) -> None:
        """Compiles (source, object, flags) jobs on every core; a job whose
        object is newer than its source, made by the same command, is done."""

        def one(job):
            source, obj, flags = job
            # No debug information (-g0): nothing debugs this interpreter,
            # and writing it is a good part of each compile's time.
            cmd = [self.zig, "cc", *TARGET, "-c", "-O2", "-g0", "-w", "-fno-strict-aliasing",
                   # MSVC takes an int* for a DWORD* (_winapi.c), as both are 32-bit.
                   "-Wno-error=incompatible-pointer-types", *flags,
                   str(source), "-o", str(obj)]
            record = obj.with_suffix(".cmd")
            if (obj.exists() and obj.stat().st_mtime >= source.stat().st_mtime
                    and record.exists() and record.read_text() == repr(cmd)):
                return None
            obj.parent.mkdir(parents=True, exist_ok=True)
            done = subprocess.run(cmd, capture_output=True, text=True)
            if done.returncode:
                return f"{source}:\n{done.stderr}"
            record.write_text(repr(cmd))
            return None

        with ThreadPoolExecutor(self.jobs) as pool:
            failures = [f for f in pool.map(one, jobs) if f]
        if failures:
            sys.exit("\n".join(failures[:5]) + f"\n{len(failures)} file(s) failed to compile")

    def flags(self, defines: list[str], includes: list[Path]) -> list[str]:
        base = [self.src / "Include", self.src / "Include/internal",
                self.src / "Include/internal/mimalloc", self.include, self.src / "PC"]
        return [*(f"-D{d}" for d in COMMON_DEFINES + defines),
                *(f"-I{i}" for i in includes + base)]

    def project_jobs(self, name: str, defines: list[str], includes: list[Path]):
        """The compile jobs of one project, and the libraries it links."""
        project = self.src / "PCbuild" / f"{name}.vcxproj"
        own_defines, own_includes, libs, sources = read_project(project)
        defines = own_defines + defines
        includes = [self.local(i, project.parent) for i in own_includes] + includes
        jobs = []
        for source, more_defines, more_includes in sources:
            path = self.local(source, project.parent)
            base = self.zlib if path.is_relative_to(self.zlib) else self.src
            obj = self.dir / "obj" / name / (path.relative_to(base).as_posix().replace("/", "_") + ".o")
            extra = [self.local(i, project.parent) for i in more_includes]
            more_defines += PER_FILE_DEFINES.get(path.name, [])
            jobs.append((path, obj, self.flags(defines + more_defines, extra + includes)))
        return jobs, libs

    def pyconfig(self) -> None:
        # The frozen modules alone: the native build's own pyconfig.h must
        # stay out of the include path.
        frozen = self.dir / "frozen/Python/frozen_modules"
        if frozen.exists():
            shutil.rmtree(frozen)
        shutil.copytree(self.frozen / "Python/frozen_modules", frozen)
        self.include.mkdir(parents=True, exist_ok=True)
        # Windows' own file names ignore case; MinGW-w64 spells these in
        # lower case.
        for header in ("ProcessSnapshot.h", "Rpc.h", "Unknwn.h", "Wbemidl.h", "Windows.h"):
            (self.include / header).write_text(f"#include <{header.lower()}>\n")
        text = (self.src / "PC/pyconfig.h.in").read_text()
        target = self.include / "pyconfig.h"
        if not target.exists() or target.read_text() != text:
            target.write_text(text)

    def libffi(self) -> Path:
        """libffi as a static library: the x86-64 Windows sources, with the
        two headers its configure script would make written here."""
        inc = self.dir / "libffi"
        inc.mkdir(parents=True, exist_ok=True)
        version = re.search(r"AC_INIT\(\[libffi\],\s*\[([^]]+)\]",
                            (self.ffi_src / "configure.ac").read_text()).group(1)
        header = (self.ffi_src / "include/ffi.h.in").read_text()
        for name, value in {"VERSION": version, "TARGET": "X86_WIN64",
                            # clang's long double on MinGW is the 80-bit x87 type.
                            "HAVE_LONG_DOUBLE": "1", "FFI_EXEC_TRAMPOLINE_TABLE": "0"}.items():
            header = header.replace(f"@{name}@", value)
        (inc / "ffi.h").write_text(header)
        shutil.copy(self.ffi_src / "src/x86/ffitarget.h", inc / "ffitarget.h")
        (inc / "fficonfig.h").write_text(
            "#define HAVE_LONG_DOUBLE 1\n#define HAVE_MEMCPY 1\n#define STDC_HEADERS 1\n"
            "#define HAVE_STDINT_H 1\n#define HAVE_INTTYPES_H 1\n#define HAVE_STRING_H 1\n"
            "#define HAVE_AS_X86_PCREL 1\n#define SIZEOF_DOUBLE 8\n#define SIZEOF_LONG_DOUBLE 16\n"
            "#define SIZEOF_SIZE_T 8\n#define EH_FRAME_FLAGS \"a\"\n"
            "#ifdef LIBFFI_ASM\n#define FFI_HIDDEN(name)\n#else\n#define FFI_HIDDEN\n#endif\n")
        flags = [f"-I{inc}", f"-I{self.ffi_src / 'include'}", f"-I{self.ffi_src / 'src/x86'}",
                 "-DFFI_STATIC_BUILD"]
        sources = ["src/prep_cif.c", "src/types.c", "src/raw_api.c", "src/java_raw_api.c",
                   "src/closures.c", "src/x86/ffiw64.c", "src/x86/win64.S"]
        jobs = [(self.ffi_src / s, self.dir / "obj/libffi" / (Path(s).name + ".o"), flags)
                for s in sources]
        self.compile(jobs)
        lib = self.dir / "libffi.a"
        lib.unlink(missing_ok=True)
        subprocess.run([self.zig, "ar", "rcs", str(lib), *(str(j[1]) for j in jobs)], check=True)
        return lib

    def pathcch(self) -> Path:
        """An import library for PathCch*, which MinGW-w64 lacks, from the
        API set definition zig carries: the DLL Windows' own pathcch.lib names."""
        definition = Path(self.zig).parent / "lib/libc/mingw/lib-common/api-ms-win-core-path-l1-1-0.def"
        lib = self.dir / "libpathcch.a"
        subprocess.run([self.zig, "dlltool", "-m", "i386:x86-64", "-d", str(definition), "-l", str(lib)],
                       check=True)
        return lib

    def link(self, output: Path, objects: list[Path], flags: list[str]) -> None:
        output.parent.mkdir(parents=True, exist_ok=True)
        # Linked as kadrix's own Windows builds link (-O2, not stripped):
        # zig builds MinGW-w64's runtime and its own for each set of link
        # settings, minutes of work, and so builds them once for all.
        done = subprocess.run([self.zig, "cc", *TARGET, "-O2", "-g0", *map(str, objects), *flags,
                               "-o", str(output)], capture_output=True, text=True)
        if done.returncode:
            sys.exit(f"linking {output.name} failed:\n{done.stderr}")

    def run(self) -> None:
        self.pyconfig()
        core, core_libs = self.project_jobs("pythoncore", ["_Py_HAVE_ZLIB"], [self.zlib])
        self.compile(core)
        ffi = self.libffi()
        python = self.out / "python313.dll"
        implib = self.dir / "libpython313.dll.a"
        self.link(python, [j[1] for j in core],
                  ["-shared", f"-Wl,--out-implib,{implib}", str(self.pathcch()),
                   *(f"-l{lib}" for lib in core_libs + WINDOWS_LIBS if lib != "pathcch")])

        exe, _ = self.project_jobs("python", [], [])
        self.compile(exe)
        self.link(self.out / "python.exe", [j[1] for j in exe] + [implib], ["-municode"])

        for name in EXTENSIONS:
            extra = {"_ctypes": [self.dir / "libffi"]}
            defines = ["FFI_STATIC_BUILD"] if name == "_ctypes" else []
            jobs, libs = self.project_jobs(name, defines, extra.get(name, []))
            self.compile(jobs)
            objects = [j[1] for j in jobs] + ([ffi] if name == "_ctypes" else [])
            self.link(self.out / "DLLs" / f"{name}.pyd", objects + [implib],
                      ["-shared", f"-Wl,--out-implib,{self.dir / 'obj' / name / 'implib.a'}",
                       *(f"-l{lib}" for lib in libs + WINDOWS_LIBS)])

        lib = self.out / "Lib"
        if lib.exists():
            shutil.rmtree(lib)
        shutil.copytree(self.src / "Lib", lib,
                        ignore=shutil.ignore_patterns("__pycache__", "test", "idlelib", "tkinter",
                                                      "turtledemo"))

        # The launchers that `python -m venv` copies into an environment as
        # its python.exe and pythonw.exe, where python.org's installer has them.
        for name, subsystem in (("venvlauncher", "-mconsole"), ("venvwlauncher", "-mwindows")):
            jobs, libs = self.project_jobs(name, [], [])
            self.compile(jobs)
            self.link(lib / "venv" / "scripts" / "nt" / f"{name}.exe", [j[1] for j in jobs],
                      ["-municode", subsystem, str(self.pathcch()),
                       *(f"-l{library}" for library in libs + WINDOWS_LIBS
                         if library != "pathcch")])


def main() -> None:
    parser = argparse.ArgumentParser()
    for name in ("zig", "source", "frozen", "zlib", "libffi", "build", "out"):
        parser.add_argument(f"--{name}", type=Path, required=True)
    Build(parser.parse_args()).run()


if __name__ == "__main__":
    main()
