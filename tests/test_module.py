"""The Python surface: names, docstrings, keyword names and the binding
layer's refusals, plus dodaj."""

import re
import subprocess
import sys
from pathlib import Path

import kadrix
import pytest

DOCSTRINGS = {
    "dodaj": "Funkcja dodająca dwie liczby",
    "Rect.__init__": "Tworzy nowy prostokąt",
    "Rect.Set_Angle": "Ustawia kąt obrotu",
    "Rect.Draw": "Rysuje prostokąt",
    "Rect.Rotate": "Obraca prostokąt",
    "Input.update": "Aktualizuje stan wejścia",
    "Input.is_key_pressed": "Sprawdza, czy klawisz jest wciśnięty",
    "Input.get_mouse_x": "Zwraca pozycję X myszy",
    "Input.get_mouse_y": "Zwraca pozycję Y myszy",
    "create_window": "Funkcja tworząca okno",
}
SIGNATURE_ONLY = ["Renderer.clear", "Renderer.present", "Input.__init__"]
PARAMETERS = {
    "dodaj": ["arg0", "arg1"],
    "Rect.__init__": ["self", "arg0", "arg1", "arg2", "arg3", "arg4", "arg5"],
    "Rect.Set_Angle": ["self", "arg0"],
    "Rect.Draw": ["self"],
    "Input.is_key_pressed": ["self", "key"],
    "Input.update": ["self"],
    "create_window": ["width", "height", "r", "g", "b", "title"],
}


def entry(path: str):
    obj = kadrix
    for part in path.split("."):
        obj = getattr(obj, part)
    return obj


def signature_line(path: str) -> str:
    return entry(path).__doc__.splitlines()[0]


def test_module_docstring():
    assert kadrix.__doc__ == "Prosta biblioteka C++ dla Pythona"


def test_public_names_in_registration_order():
    names = [name for name in vars(kadrix) if not name.startswith("_")]
    assert names == ["dodaj", "Renderer", "Rect", "Input", "create_window"]


@pytest.mark.parametrize(("path", "doc"), DOCSTRINGS.items())
def test_docstring_follows_generated_signature(path, doc):
    lines = entry(path).__doc__.splitlines()
    assert lines[0].startswith(path.rsplit(".", 1)[-1] + "(")
    assert lines[1:] == ["", doc]


@pytest.mark.parametrize("path", SIGNATURE_ONLY)
def test_undocumented_entries_carry_only_their_signature(path):
    assert entry(path).__doc__.splitlines() == [signature_line(path)]


@pytest.mark.parametrize("cls", ["Renderer", "Rect", "Input"])
def test_classes_have_no_docstring(cls):
    assert getattr(kadrix, cls).__doc__ is None


@pytest.mark.parametrize(("path", "names"), PARAMETERS.items())
def test_parameter_names(path, names):
    params = re.findall(r"[(,] ?(\w+):", signature_line(path))
    assert params == names


def test_dodaj_takes_no_keywords():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        kadrix.dodaj(arg0=1, arg1=2)


@pytest.mark.parametrize(
    ("a", "b", "total"),
    [(2, 3, 5), (-7, 7, 0), (2147483647, 1, -2147483648), (-2147483648, -1, 2147483647),
     (-2147483648, -2147483648, 0)],
)
def test_dodaj_wraps_in_32_bits(a, b, total):
    assert kadrix.dodaj(a, b) == total


@pytest.mark.parametrize(
    "args", [(2**31, 0), (0, -(2**31) - 1), (1.5, 2), ("2", 3), (None, 1), (1,), (1, 2, 3)])
def test_dodaj_refuses_what_does_not_convert(args):
    with pytest.raises(TypeError, match=r"dodaj\(\): incompatible function arguments"):
        kadrix.dodaj(*args)


def test_renderer_cannot_be_constructed():
    with pytest.raises(TypeError, match=r": No constructor defined!$"):
        kadrix.Renderer()


@pytest.mark.parametrize(
    "kwargs",
    [
        {"width": 2**31, "height": 1, "r": 0, "g": 0, "b": 0, "title": "t"},
        {"width": 1, "height": 1, "r": 0.5, "g": 0, "b": 0, "title": "t"},
        {"width": 1, "height": 1, "r": 0, "g": 0, "b": 0, "title": None},
        {"width": 1, "height": 1, "r": 0, "g": 0, "b": 0, "name": "t"},
    ],
)
def test_create_window_refuses_before_touching_sdl(kwargs):
    with pytest.raises(TypeError, match=r"create_window\(\): incompatible function arguments"):
        kadrix.create_window(**kwargs)


def test_import_does_not_start_sdl():
    code = ("import ctypes, kadrix; "
            "sdl = ctypes.CDLL('libSDL2-2.0.so.0'); print(sdl.SDL_WasInit(0))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout == "0\n"


def test_stub_matches_module():
    allowlist = Path(__file__).with_name("stubtest_allowlist.txt")
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "kadrix", "--allowlist", str(allowlist)],
        capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
