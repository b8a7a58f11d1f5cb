"""Prosta biblioteka C++ dla Pythona"""

def dodaj(arg0: int, arg1: int, /) -> int:
    """Funkcja dodająca dwie liczby"""

class Renderer:
    def clear(self) -> None: ...
    def present(self) -> None: ...

class Rect:
    def __init__(
        self,
        arg0: Renderer,
        arg1: int,
        arg2: int,
        arg3: int,
        arg4: int,
        arg5: tuple[int, int, int] | tuple[int, int, int, int] | list[int],
        /,
    ) -> None:
        """Tworzy nowy prostokąt"""
    def Set_Angle(self, arg0: float, /) -> None:
        """Ustawia kąt obrotu"""
    def Draw(self) -> None:
        """Rysuje prostokąt"""
    def Rotate(self) -> None:
        """Obraca prostokąt"""

class Input:
    def __init__(self) -> None: ...
    def update(self) -> None:
        """Aktualizuje stan wejścia"""
    def is_key_pressed(self, key: int) -> bool:
        """Sprawdza, czy klawisz jest wciśnięty"""
    def get_mouse_x(self) -> int:
        """Zwraca pozycję X myszy"""
    def get_mouse_y(self) -> int:
        """Zwraca pozycję Y myszy"""

def create_window(
    width: int,
    height: int,
    r: int,
    g: int,
    b: int,
    title: str | bytes | bytearray,
) -> Renderer | None:
    """Funkcja tworząca okno"""
