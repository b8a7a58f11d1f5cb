"""The notices of other projects' code that a wheel's module carries
compiled in, and the check that every wheel carries them.

    python tools/notices.py add TREE SYSTEM   puts the notices that a module
                                              linked for SYSTEM (linux,
                                              windows, macos) needs into the
                                              unpacked wheel TREE's
                                              .dist-info/licenses/third-party/,
                                              each named in its METADATA
                                              (License-File)
    python tools/notices.py check WHEEL...    lists what each wheel's module
                                              holds of other projects', read
                                              from the module itself, and
                                              fails when the wheel lacks a
                                              notice for it

Each text is the project's own, from the copy that the build used:
pybind11's from its installed package, the rest from zig's lib folder.
`add` runs in .venv-wheel (pybind11 and zig installed); `check` needs the
standard library alone."""

from __future__ import annotations

import re
import shutil
import sys
import zipfile
from dataclasses import dataclass
from pathlib import Path

FOLDER = "third-party"


@dataclass(frozen=True)
class Part:
    name: str
    notice: str  # its file in licenses/third-party/
    systems: tuple[str, ...]  # where the build links it in
    marker: re.Pattern[bytes]  # what it leaves in the module's bytes


PARTS = [
    # Header-only, compiled into every module; its BSD licence asks that
    # binary copies carry the notice.
    Part("pybind11", "pybind11.txt", ("linux", "windows", "macos"),
         re.compile(rb"pybind11_object")),
    # zig links its own LLVM C++ runtime statically into every module: the
    # library (its std::__1 types), the ABI library (its terminate handler's
    # messages) and, on Windows, libunwind. Linux modules unwind with the
    # system's libgcc_s (tools/wheel.sh), macOS ones with libSystem's.
    Part("libc++", "libc++.txt", ("linux", "windows", "macos"), re.compile(rb"NSt3__1\d")),
    Part("libc++abi", "libc++abi.txt", ("linux", "windows", "macos"),
         re.compile(rb"terminate_handler unexpectedly returned")),
    Part("libunwind", "libunwind.txt", ("windows",), re.compile(rb"libunwind: ")),
    # zig's compiler_rt (zig's own code, under zig's licence) goes into
    # every binary that zig links with its C++ runtime.
    Part("zig's compiler_rt", "zig.txt", ("linux", "windows", "macos"), re.compile(rb"NSt3__1\d")),
    # mingw-w64's runtime: the DLL's start-up code and its helpers.
    Part("the mingw-w64 runtime", "mingw-w64.txt", ("windows",),
         re.compile(rb"Mingw-w64 runtime failure")),
]


def sources() -> dict[str, Path]:
    """Each notice's text, in the build's own copies of the projects."""
    import importlib.metadata

    import ziglang

    zig = Path(ziglang.__file__).parent
    pybind11 = importlib.metadata.distribution("pybind11")
    licence = next(Path(pybind11.locate_file(f)) for f in pybind11.files or []
                   if f.name == "LICENSE" and ".dist-info" in str(f))
    return {
        "pybind11.txt": licence,
        "libc++.txt": zig / "lib" / "libcxx" / "LICENSE.TXT",
        "libc++abi.txt": zig / "lib" / "libcxxabi" / "LICENSE.TXT",
        "libunwind.txt": zig / "lib" / "libunwind" / "LICENSE.TXT",
        "zig.txt": zig / "LICENSE",
        "mingw-w64.txt": zig / "lib" / "libc" / "mingw" / "COPYING",
    }


def add(tree: Path, system: str) -> None:
    info = next(tree.glob("*.dist-info"))
    folder = info / "licenses" / FOLDER
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    texts = sources()
    names = []
    for part in PARTS:
        if system in part.systems:
            shutil.copyfile(texts[part.notice], folder / part.notice)
            names.append(f"{FOLDER}/{part.notice}")
    metadata = info / "METADATA"
    head, sep, body = metadata.read_text(encoding="utf-8").partition("\n\n")
    lines = [line for line in head.splitlines() if not line.startswith(f"License-File: {FOLDER}/")]
    at = max((i for i, line in enumerate(lines) if line.startswith("License-File:")),
             default=len(lines) - 1) + 1
    lines[at:at] = [f"License-File: {name}" for name in names]
    metadata.write_text("\n".join(lines) + sep + body, encoding="utf-8")


def modules(archive: zipfile.ZipFile) -> list[str]:
    return [n for n in archive.namelist() if "/" not in n and n.endswith((".so", ".pyd"))]


def missing(wheel: Path) -> tuple[list[str], list[str]]:
    """What the wheel's module holds of other projects', and what of it the
    wheel carries no notice for (nor kadrix's own licence)."""
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        info = next(n.split("/")[0] for n in names if n.endswith(".dist-info/METADATA"))
        metadata = archive.read(f"{info}/METADATA").decode()
        listed = re.findall(r"^License-File: (.+)$", metadata.partition("\n\n")[0], re.M)
        carried = {name for name in listed if f"{info}/licenses/{name}" in names}
        binary = b"".join(archive.read(n) for n in modules(archive))
    found = [part for part in PARTS if part.marker.search(binary)]
    lacking = [part.name for part in found if f"{FOLDER}/{part.notice}" not in carried]
    if "LICENSE" not in carried:
        lacking.append("kadrix")
    return [part.name for part in found], lacking


def main(argv: list[str]) -> int:
    match argv:
        case ["add", tree, system]:
            add(Path(tree), system)
        case ["check", *wheels] if wheels:
            faults = 0
            for wheel in map(Path, wheels):
                found, lacking = missing(wheel)
                print(f"{wheel.name}: {', '.join(found) or 'nothing of other projects'}")
                for name in lacking:
                    print(f"  no notice for {name}", file=sys.stderr)
                faults += len(lacking)
            return 1 if faults else 0
        case _:
            print(__doc__, file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
