"""What a Windows DLL or module exports and imports, read with pefile.

    python tools/pe.py def DLL      prints a .def file of DLL's exports
    python tools/pe.py forward DLL NAME OWN...
                                    prints a .def file of a stand-in for DLL whose
                                    exports go on to DLL renamed NAME, except OWN
    python tools/pe.py renamed DLL NAME
                                    prints a .def file of a stand-in named NAME whose
                                    every export goes on to DLL
    python tools/pe.py imports PE   prints the DLLs that PE imports, one a line
    python tools/pe.py delayimports PE
                                    prints the DLLs that PE delay-loads, one a line
    python tools/pe.py symbols PE DLL
                                    prints the names that PE imports from DLL, one a line
    python tools/pe.py python INCLUDE
                                    prints a .def file of python3XX.dll (the version
                                    that INCLUDE/patchlevel.h names): what CPython's
                                    headers in INCLUDE declare it exports
"""

import re
import sys
from pathlib import Path

import pefile


def exports(path: str) -> list[str]:
    image = pefile.PE(path, fast_load=True)
    image.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    return [symbol.name.decode() for symbol in image.DIRECTORY_ENTRY_EXPORT.symbols
            if symbol.name]


def imports(path: str, table: str = "IMPORT") -> list[str]:
    """The DLLs of one import table: IMPORT (at load time) or DELAY_IMPORT."""
    image = pefile.PE(path, fast_load=True)
    image.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY[f"IMAGE_DIRECTORY_ENTRY_{table}"]])
    return [entry.dll.decode() for entry in getattr(image, f"DIRECTORY_ENTRY_{table}", [])]


def imported_names(path: str, dll: str) -> list[str]:
    """The names that PE imports from DLL (at load time), as written there."""
    image = pefile.PE(path, fast_load=True)
    image.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    return [symbol.name.decode() for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])
            if entry.dll.decode().lower() == dll.lower() for symbol in entry.imports
            if symbol.name]


def python_dll(include: str) -> str:
    """python3XX.dll, for the version that CPython's patchlevel.h names."""
    text = (Path(include) / "patchlevel.h").read_text()
    major, minor = (re.search(rf"#define PY_{part}_VERSION\s+(\d+)", text).group(1)
                    for part in ("MAJOR", "MINOR"))
    return f"python{major}{minor}.dll"


def python_exports(include: str) -> tuple[set[str], set[str]]:
    """The functions and the data that CPython's headers mark as exported."""
    text = "\n".join(path.read_text(errors="replace") for path in Path(include).rglob("*.h"))
    functions = set(re.findall(r"PyAPI_FUNC\(.*?\)\s*(\w+)\s*\(", text))
    data = set(re.findall(r"PyAPI_DATA\(.*?\)\s*(\w+)\s*[;\[]", text))
    return functions - data, data


def file_name(path: str) -> str:
    return path.replace("\\", "/").rsplit("/", 1)[-1]


def main(command: str, path: str, *rest: str) -> None:
    if command == "def":
        print(f"LIBRARY {file_name(path)}\nEXPORTS")
        print("\n".join(f"    {symbol}" for symbol in exports(path)))
    elif command == "forward":
        target, own = rest[0].removesuffix(".dll"), set(rest[1:])
        print(f"LIBRARY {file_name(path)}\nEXPORTS")
        print("\n".join(f"    {symbol}" if symbol in own else f"    {symbol}={target}.{symbol}"
                        for symbol in exports(path)))
    elif command == "renamed":
        target = file_name(path).removesuffix(".dll")
        print(f"LIBRARY {rest[0]}\nEXPORTS")
        print("\n".join(f"    {symbol}={target}.{symbol}" for symbol in exports(path)))
    elif command == "python":
        functions, data = python_exports(path)
        print(f"LIBRARY {python_dll(path)}\nEXPORTS")
        print("\n".join([f"    {name}" for name in sorted(functions)] +
                        [f"    {name} DATA" for name in sorted(data)]))
    elif command == "imports":
        print("\n".join(imports(path)))
    elif command == "symbols":
        print("\n".join(imported_names(path, rest[0])))
    elif command == "delayimports":
        print("\n".join(imports(path, "DELAY_IMPORT")))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(*sys.argv[1:])
