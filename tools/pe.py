"""What a Windows DLL or module exports and imports, read with pefile.

    python tools/pe.py def DLL      prints a .def file of DLL's exports
    python tools/pe.py imports PE   prints the DLLs that PE imports, one a line
"""

import sys

import pefile


def exports(path: str) -> list[str]:
    image = pefile.PE(path, fast_load=True)
    image.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
    return [symbol.name.decode() for symbol in image.DIRECTORY_ENTRY_EXPORT.symbols
            if symbol.name]


def imports(path: str) -> list[str]:
    image = pefile.PE(path, fast_load=True)
    image.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    return [entry.dll.decode() for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])]


def main(command: str, path: str) -> None:
    if command == "def":
        name = path.replace("\\", "/").rsplit("/", 1)[-1]
        print(f"LIBRARY {name}\nEXPORTS")
        print("\n".join(f"    {symbol}" for symbol in exports(path)))
    elif command == "imports":
        print("\n".join(imports(path)))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(*sys.argv[1:])
