"""Prosta biblioteka C++ dla Pythona"""

from typing import SupportsIndex, SupportsInt, final

def dodaj(arg0: SupportsInt | SupportsIndex, arg1: SupportsInt | SupportsIndex, /) -> int:
    """Funkcja dodająca dwie liczby"""

@final
class Renderer:
    def clear(self) -> None: ...
    def present(self) -> None: ...

def create_window(
    width: SupportsInt | SupportsIndex,
    height: SupportsInt | SupportsIndex,
    r: SupportsInt | SupportsIndex,
    g: SupportsInt | SupportsIndex,
    b: SupportsInt | SupportsIndex,
    title: str | bytes | bytearray,
) -> Renderer | None:
    """Funkcja tworząca okno"""
