"""Prosta biblioteka C++ dla Pythona"""

from typing import SupportsFloat, SupportsIndex, SupportsInt, final

def dodaj(arg0: SupportsInt | SupportsIndex, arg1: SupportsInt | SupportsIndex, /) -> int:
    """Funkcja dodająca dwie liczby"""

@final
class Renderer:
    def clear(self) -> None: ...
    def present(self) -> None: ...

@final
class Rect:
    def __init__(
        self,
        arg0: Renderer,
        arg1: SupportsInt | SupportsIndex,
        arg2: SupportsInt | SupportsIndex,
        arg3: SupportsInt | SupportsIndex,
        arg4: SupportsInt | SupportsIndex,
        arg5: tuple[int, int, int] | tuple[int, int, int, int] | list[int],
        /,
    ) -> None:
        """Tworzy nowy prostokąt"""
    def Set_Angle(self, arg0: SupportsFloat | SupportsIndex, /) -> None:
        """Ustawia kąt obrotu"""
    def Draw(self) -> None:
        """Rysuje prostokąt"""
    def Rotate(self) -> None:
        """Obraca prostokąt"""

@final
class Input:
    def __init__(self) -> None: ...
    def update(self) -> None:
        """Aktualizuje stan wejścia"""
    def is_key_pressed(self, key: SupportsInt | SupportsIndex) -> bool:
        """Sprawdza, czy klawisz jest wciśnięty"""
    def get_mouse_x(self) -> int:
        """Zwraca pozycję X myszy"""
    def get_mouse_y(self) -> int:
        """Zwraca pozycję Y myszy"""

def create_window(
    width: SupportsInt | SupportsIndex,
    height: SupportsInt | SupportsIndex,
    r: SupportsInt | SupportsIndex,
    g: SupportsInt | SupportsIndex,
    b: SupportsInt | SupportsIndex,
    title: str | bytes | bytearray,
) -> Renderer | None:
    """Funkcja tworząca okno"""
