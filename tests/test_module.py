"""The Python surface: names, docstrings, keyword names and the binding
layer's refusals, plus dodaj."""

import importlib.metadata
import importlib.util
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import kadrix
import pytest
from conftest import WINDOWS, child_environ, text_mode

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
COLOUR = "tuple[int, int, int] | tuple[int, int, int, int] | list[int]"
# Every generated signature line, with the types as help() shows them.
SIGNATURES = {
    "dodaj": "dodaj(arg0: int, arg1: int) -> int",
    "Renderer.clear": "clear(self: kadrix.Renderer) -> None",
    "Renderer.present": "present(self: kadrix.Renderer) -> None",
    "Rect.__init__": ("__init__(self: kadrix.Rect, arg0: kadrix.Renderer, arg1: int, arg2: int, "
                      f"arg3: int, arg4: int, arg5: {COLOUR}) -> None"),
    "Rect.Set_Angle": "Set_Angle(self: kadrix.Rect, arg0: float) -> None",
    "Rect.Draw": "Draw(self: kadrix.Rect) -> None",
    "Rect.Rotate": "Rotate(self: kadrix.Rect) -> None",
    "Input.__init__": "__init__(self: kadrix.Input) -> None",
    "Input.update": "update(self: kadrix.Input) -> None",
    "Input.is_key_pressed": "is_key_pressed(self: kadrix.Input, key: int) -> bool",
    "Input.get_mouse_x": "get_mouse_x(self: kadrix.Input) -> int",
    "Input.get_mouse_y": "get_mouse_y(self: kadrix.Input) -> int",
    "create_window": ("create_window(width: int, height: int, r: int, g: int, b: int, "
                      "title: str) -> kadrix.Renderer"),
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


@pytest.mark.parametrize(("path", "line"), SIGNATURES.items())
def test_generated_signature_lines(path, line):
    assert signature_line(path) == line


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


def test_type_error_lists_the_signature_with_plain_types():
    with pytest.raises(TypeError) as err:
        kadrix.dodaj(1.5, 2)
    assert str(err.value).splitlines()[1] == "    1. (arg0: int, arg1: int) -> int"


class Index:
    """An integer-like object that is not an int."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize(("a", "b", "total"), [(Index(2), 3, 5), (True, Index(-1), 0)])
def test_dodaj_takes_integer_like_objects(a, b, total):
    assert kadrix.dodaj(a, b) == total


# Instances made with __new__ alone hold no native object.
UNINITIALISED = {
    "Rect.Draw": lambda: kadrix.Rect.__new__(kadrix.Rect).Draw(),
    "Rect.Rotate": lambda: kadrix.Rect.__new__(kadrix.Rect).Rotate(),
    "Rect.Set_Angle": lambda: kadrix.Rect.__new__(kadrix.Rect).Set_Angle(1.0),
    "Renderer.clear": lambda: kadrix.Renderer.__new__(kadrix.Renderer).clear(),
    "Renderer.present": lambda: kadrix.Renderer.__new__(kadrix.Renderer).present(),
    "Rect-on-such-a-Renderer": lambda: kadrix.Rect(
        kadrix.Renderer.__new__(kadrix.Renderer), 1, 2, 3, 4, (1, 2, 3)),
    "Input.update": lambda: kadrix.Input.__new__(kadrix.Input).update(),
    "Input.is_key_pressed": lambda: kadrix.Input.__new__(kadrix.Input).is_key_pressed(3),
    "Input.get_mouse_x": lambda: kadrix.Input.__new__(kadrix.Input).get_mouse_x(),
    "Input.get_mouse_y": lambda: kadrix.Input.__new__(kadrix.Input).get_mouse_y(),
}


@pytest.mark.parametrize("use", UNINITIALISED.values(), ids=UNINITIALISED.keys())
def test_instances_without_init_are_refused(use):
    with pytest.raises(TypeError, match=r"^Obiekt kadrix\.\w+ nie został zainicjowany"):
        use()


def test_init_after_new_gives_a_working_instance():
    state = kadrix.Input.__new__(kadrix.Input)
    state.__init__()
    assert (state.is_key_pressed(3), state.get_mouse_x()) == (False, 0)


def test_renderer_cannot_be_constructed():
    with pytest.raises(TypeError, match=r": No constructor defined!$"):
        kadrix.Renderer()


@pytest.mark.parametrize(
    "kwargs",
    [
        {"width": 2**31, "height": 1, "r": 0, "g": 0, "b": 0, "title": "t"},
        # A colour channel keeps its low 8 bits, of a 32-bit number only.
        {"width": 1, "height": 1, "r": 2**40, "g": 0, "b": 0, "title": "t"},
        {"width": 1, "height": 1, "r": 0, "g": 0, "b": -(2**31) - 1, "title": "t"},
        {"width": 1, "height": 1, "r": 0.5, "g": 0, "b": 0, "title": "t"},
        {"width": 1, "height": 1, "r": 0, "g": 0, "b": 0, "title": None},
        {"width": 1, "height": 1, "r": 0, "g": 0, "b": 0, "name": "t"},
    ],
)
def test_create_window_refuses_before_touching_sdl(kwargs):
    with pytest.raises(TypeError, match=r"create_window\(\): incompatible function arguments"):
        kadrix.create_window(**kwargs)


def test_import_does_not_start_sdl():
    code = "import sdl; print(sdl.lib.SDL_WasInit(0))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         cwd=Path(__file__).parent)
    assert out.stdout == "0\n"


# Prints the full path of every loaded SDL2.dll.
SDL_LISTING = """
import ctypes, os, sys
psapi, kernel32 = ctypes.WinDLL("psapi"), ctypes.WinDLL("kernel32")
kernel32.GetCurrentProcess.restype = ctypes.c_void_p
modules = (ctypes.c_void_p * 1024)()
needed = ctypes.c_ulong()
psapi.EnumProcessModules(ctypes.c_void_p(kernel32.GetCurrentProcess()), modules,
                         ctypes.sizeof(modules), ctypes.byref(needed))
path = ctypes.create_unicode_buffer(1024)
for module in modules[:needed.value // ctypes.sizeof(ctypes.c_void_p)]:
    psapi.GetModuleFileNameExW(ctypes.c_void_p(kernel32.GetCurrentProcess()),
                               ctypes.c_void_p(module), path, 1024)
    if os.path.basename(path.value).lower() == "sdl2.dll":
        print(path.value)
"""



# pysdl2-dll 2.0.16's SDL2.dll, which lacks a function kadrix calls.
OLD_SDL2_DLL = os.environ.get("KADRIX_OLD_SDL2_DLL", "")
OLD_SDL = pytest.mark.skipif(not OLD_SDL2_DLL, reason="needs an SDL2.dll older than kadrix "
                             "accepts: make check names one in KADRIX_OLD_SDL2_DLL")


# Where pysdl2-dll brings the SDL that kadrix loads (Windows' SDL2.dll, which
# kadrix loads itself; macOS' SDL2.framework, reached through the module's
# rpath, @loader_path/sdl2dll/dll): a program that prints every loaded copy's
# full path, and the file pysdl2-dll holds, per system. The macOS side runs on
# a real Mac only: the GitHub Actions workflow runs it.
MAC_SDL_LISTING = """
import ctypes
dyld = ctypes.CDLL(None)
dyld._dyld_get_image_name.restype = ctypes.c_char_p
for index in range(dyld._dyld_image_count()):
    image = dyld._dyld_get_image_name(index).decode()
    if "SDL2.framework" in image and "SDL2_" not in image:
        print(image)
"""
PYSDL2_DLL_SDL = {
    "win32": (SDL_LISTING, ("SDL2.dll",), os.path.normcase),
    "darwin": (MAC_SDL_LISTING, ("SDL2.framework", "Versions", "A", "SDL2"), os.path.realpath),
}


@pytest.mark.skipif(sys.platform not in PYSDL2_DLL_SDL,
                    reason="pysdl2-dll brings kadrix's SDL on Windows and macOS alone")
@pytest.mark.parametrize("imports", [["kadrix"], ["kadrix", "sdl2"], ["sdl2", "kadrix"]],
                         ids="-then-".join)
def test_one_sdl_from_pysdl2_dll_whatever_is_imported_first(imports):
    import sdl2dll

    listing, inside, same = PYSDL2_DLL_SDL[sys.platform]
    code = "import sys\nfor name in sys.argv[1:]:\n    __import__(name)\n" + listing
    out = subprocess.run([sys.executable, "-c", code, *imports], capture_output=True,
                         text=True, check=True, env=child_environ()).stdout
    assert [same(line) for line in out.splitlines()] == [
        same(os.path.join(sdl2dll.get_dllpath(), *inside))]


@pytest.mark.skipif(sys.platform != "win32", reason="SDL2.dll and pysdl2-dll are Windows'")
@pytest.mark.parametrize(
    ("package", "message"),
    [(None, "kadrix potrzebuje biblioteki SDL2 z pakietu pysdl2-dll. Zainstaluj go: "
            "pip install pysdl2-dll"),
     ("empty", "Nie można załadować biblioteki SDL2: "),
     ("zero-bytes", "Nie można załadować biblioteki SDL2: "),
     pytest.param("too-old", "Nie można załadować biblioteki SDL2: ", marks=OLD_SDL)],
    ids=["no-pysdl2-dll", "no-dll-in-it", "a-0-byte-dll", "too-old"])
def test_import_without_sdl2_dll_says_what_is_missing(tmp_path, package, message):
    if package is None:
        code = "import sys; sys.modules['sdl2dll'] = None; import kadrix"
    else:  # an sdl2dll package found first, with no SDL2.dll in it, or a broken one
        (tmp_path / "sdl2dll" / "dll").mkdir(parents=True)
        (tmp_path / "sdl2dll" / "__init__.py").write_text("")
        if package == "zero-bytes":
            (tmp_path / "sdl2dll" / "dll" / "SDL2.dll").write_bytes(b"")
        elif package == "too-old":
            shutil.copy(OLD_SDL2_DLL, tmp_path / "sdl2dll" / "dll")
        code = f"import sys; sys.path.insert(0, {str(tmp_path)!r}); import kadrix"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, encoding="utf-8",
                            env=child_environ(PYTHONIOENCODING="utf-8"))
    assert result.returncode == 1
    last = result.stderr.splitlines()[-1]
    assert last.startswith(f"ImportError: {message}")
    if package is not None:
        assert str(tmp_path / "sdl2dll" / "dll" / "SDL2.dll") in last
        assert "%1" not in last, last  # Windows' insert, filled or left out
    if package == "too-old":
        assert last.endswith(": brak w niej funkcji SDL_RenderGeometry, ta wersja SDL jest za "
                             "stara dla kadrix"), last


# PySDL2 and kadrix, imported in the order the first argument says; PySDL2
# pushes a key and kadrix's Input reads the queue. Prints the SDL files the
# process holds, one a line, then the one PySDL2 took, whether Input saw the
# key, and kadrix's warnings.
ONE_SDL_CHILD = """
import sys, warnings
warnings.simplefilter("always")
with warnings.catch_warnings(record=True) as caught:
    if sys.argv[1] == "sdl2-first":
        import sdl2, kadrix
    else:
        import kadrix, sdl2
    assert sdl2.SDL_Init(sdl2.SDL_INIT_EVENTS) == 0
    event = sdl2.SDL_Event()
    event.type, event.key.keysym.sym = sdl2.SDL_KEYDOWN, ord("a")
    sdl2.SDL_PushEvent(event)
    state = kadrix.Input()
    state.update()
""" + (SDL_LISTING if os.name == "nt" else """
with open("/proc/self/maps") as maps:
    print("\\n".join(sorted({line.split()[-1] for line in maps if "libSDL2-2.0.so" in line})))
""") + """
print("PySDL2", sdl2.dll.get_dll_file())
print("Input widzi PySDL2:", state.is_key_pressed(ord("a")))
for warning in caught:
    if "kadrix" in str(warning.message):
        print(warning.category.__name__, warning.message)
"""


def one_sdl_report(out: str):
    """What ONE_SDL_CHILD printed: the SDL files, PySDL2's, whether Input
    saw PySDL2's key, and the files and variable that kadrix's warning named
    (None without one)."""
    lines = out.splitlines()
    pysdl2_line = next(at for at, line in enumerate(lines) if line.startswith("PySDL2 "))
    sees = lines[pysdl2_line + 1] == "Input widzi PySDL2: True"
    told = re.fullmatch(
        "UserWarning kadrix i PySDL2 używają dwóch osobnych bibliotek SDL: kadrix pliku (.+), "
        "a PySDL2 pliku (.+) \\(PYSDL2_DLL_PATH: (.+)\\)\\. Dlatego kadrix.Input nie zobaczy "
        "zdarzeń PySDL2\\.", "\n".join(lines[pysdl2_line + 2:]))
    assert told or pysdl2_line + 2 == len(lines), lines
    return (lines[:pysdl2_line], lines[pysdl2_line].removeprefix("PySDL2 "), sees,
            told.groups() if told else None)


@pytest.mark.skipif(sys.platform != "win32", reason="kadrix loads SDL2.dll itself on Windows alone")
@pytest.mark.parametrize("order", ["sdl2-first", "kadrix-first"])
@pytest.mark.parametrize("variable", [
    "unset", "a-copy", "broken-then-a-copy", pytest.param("older", marks=OLD_SDL)])
def test_kadrix_takes_the_sdl2_dll_that_pysdl2_takes_where_it_can(tmp_path, order, variable):
    """With PYSDL2_DLL_PATH naming a copy, both use that copy, past a broken
    one in an earlier folder as PySDL2 goes past it; naming an SDL too old
    for kadrix, PySDL2 takes it, kadrix pysdl2-dll's, and says so."""
    import sdl2dll

    own = os.path.join(sdl2dll.get_dllpath(), "SDL2.dll")
    env = child_environ(PYTHONIOENCODING="utf-8")
    theirs = own
    if variable != "unset":
        shutil.copy(own if variable != "older" else OLD_SDL2_DLL, tmp_path)
        env["PYSDL2_DLL_PATH"] = str(tmp_path)
        theirs = str(tmp_path / "SDL2.dll")
    if variable == "broken-then-a-copy":
        broken = tmp_path / "zepsuta"
        broken.mkdir()
        (broken / "SDL2.dll").write_bytes(b"to nie jest biblioteka")
        env["PYSDL2_DLL_PATH"] = os.pathsep.join([str(broken), str(tmp_path)])
    out = subprocess.run([sys.executable, "-c", ONE_SDL_CHILD, order], capture_output=True,
                         encoding="utf-8", env=env, check=True)
    loaded, pysdl2_file, sees, told = one_sdl_report(out.stdout)
    same = os.path.normcase
    assert pysdl2_file == theirs
    if variable != "older":
        assert ([same(file) for file in loaded], sees, told) == ([same(theirs)], True, None)
        return
    assert sorted(map(same, loaded)) == sorted([same(own), same(theirs)]) and not sees
    assert told and [same(path) for path in told] == [same(own), same(theirs), same(str(tmp_path))]


@pytest.mark.skipif(sys.platform != "linux",
                    reason="Linux links the module to its SDL; reads /proc/self/maps")
@pytest.mark.parametrize("order", ["sdl2-first", "kadrix-first"])
@pytest.mark.parametrize("variable", ["unset", "a-copy"])
def test_pysdl2_dll_path_naming_another_sdl_is_told(spawn, tmp_path, order, variable):
    """kadrix is linked to its SDL as it loads: before PySDL2, to its own,
    and PySDL2 then loads another file; after it, to the SDL of that name
    already loaded, where the names match. Two SDLs are told once, naming
    both, as soon as kadrix sees them."""
    code, out, err = spawn(["-c", ONE_SDL_CHILD, "kadrix-first"], PYSDL2_DLL_PATH=None).finish()
    assert code == 0, err
    (kadrix_sdl,), _, sees, told = one_sdl_report(out.decode())
    assert (sees, told) == (True, None)
    if variable == "unset":
        code, out, err = spawn(["-c", ONE_SDL_CHILD, order], PYSDL2_DLL_PATH=None).finish()
        assert code == 0 and one_sdl_report(out.decode())[2:] == (True, None), err
        return
    theirs = str(tmp_path / "libSDL2-2.0.so.0")
    shutil.copy(kadrix_sdl, theirs)
    code, out, err = spawn(["-c", ONE_SDL_CHILD, order], PYSDL2_DLL_PATH=str(tmp_path)).finish()
    assert code == 0, err
    loaded, pysdl2_file, sees, told = one_sdl_report(out.decode())
    assert pysdl2_file == theirs
    if order == "sdl2-first" and (loaded, sees, told) == ([theirs], True, None):
        return
    assert (sorted(loaded), sees) == (sorted([kadrix_sdl, theirs]), False)
    assert told and os.path.samefile(told[0], kadrix_sdl) and told[1:] == (theirs, str(tmp_path))

@pytest.fixture
def another_sdl(tmp_path) -> str:
    """A folder for PYSDL2_DLL_PATH where PySDL2 loads a second SDL, which
    kadrix never takes for its own, whichever comes first. On Linux a copy of
    the libSDL2 that kadrix uses, under another soname, as another build's;
    on Windows an SDL2.dll too old for kadrix."""
    if WINDOWS:
        if not OLD_SDL2_DLL:
            pytest.skip("needs an SDL2.dll older than kadrix allows (KADRIX_OLD_SDL2_DLL)")
        shutil.copy(OLD_SDL2_DLL, tmp_path)
        return str(tmp_path)
    with open("/proc/self/maps") as maps:
        ours = next(line.split()[-1] for line in maps if "libSDL2-2.0.so" in line)
    library = Path(ours).read_bytes()
    assert b"\0libSDL2-2.0.so.0\0" in library
    (tmp_path / "libSDL2-2.0.so.0").write_bytes(
        library.replace(b"\0libSDL2-2.0.so.0\0", b"\0libSDL2-2.0.so.7\0"))
    return str(tmp_path)


WARNED_LINE_CHILD = """
import sys, warnings
warnings.simplefilter("always")
with warnings.catch_warnings(record=True) as caught:
    if sys.argv[1] == "import":
        import sdl2
        import kadrix
    elif sys.argv[1] == "update":
        import kadrix
        import sdl2
        kadrix.Input().update()
    else:  # PySDL2 comes between two updates: the second one sees it
        import kadrix
        state = kadrix.Input()
        state.update()
        import sdl2
        state.update()
print(*[(w.filename, w.lineno) for w in caught if "kadrix" in str(w.message)])
"""


@pytest.mark.skipif(sys.platform != "linux", reason="a second SDL from a copy of the file: Linux's")
# The line the warning must name: its text, and which of the lines so written.
@pytest.mark.parametrize(("when", "line", "which"), [("import", "        import kadrix", 0),
                                                     ("update", "        kadrix.Input().update()", 0),
                                                     ("later-update", "        state.update()", 1)])
def test_the_two_sdl_warning_names_the_scripts_line(spawn, another_sdl, when, line, which):
    code, out, err = spawn(["-c", WARNED_LINE_CHILD, when], PYSDL2_DLL_PATH=another_sdl).finish()
    assert code == 0, err
    numbers = [n for n, text in enumerate(WARNED_LINE_CHILD.splitlines(), 1) if text == line]
    assert out.decode() == f"('<string>', {numbers[which]})\n"


REIMPORT_CHILD = """
import sdl2
try:
    import kadrix
except ImportError as error:  # pybind11's "initialization failed", from the warning
    print(type(error.__cause__).__name__, str(error.__cause__).split(":")[0], flush=True)
import kadrix
print(kadrix.dodaj(2, 3), type(kadrix.Input()).__name__, flush=True)
"""


@pytest.mark.skipif(sys.platform == "darwin",
                    reason="a second SDL beside the module's: Linux's copy or Windows' older DLL")
def test_the_two_sdl_warning_as_an_error_leaves_the_next_import_working(spawn, another_sdl):
    """-W error for the script's own warnings catches kadrix's at the import
    line; the import tried again then works, with nothing left of the first
    (on Windows, the SDL2.dll it chose is kept, not loaded twice)."""
    child = spawn(["-W", "error::UserWarning:__main__", "-c", REIMPORT_CHILD],
                  PYSDL2_DLL_PATH=another_sdl)
    assert child.finish() == (0, "UserWarning kadrix i PySDL2 używają dwóch osobnych bibliotek "
                                 "SDL\n5 Input\n".encode(), b"")


FINAL_COLLECTION_CHILD = """
import sys, kadrix

class Late:
    # Bound now: by the last collection the script's globals are cleared.
    def __del__(self, Input=kadrix.Input, create_window=kadrix.create_window):
        state = Input()
        state.update()
        create_window(10, 10, 0, 0, 0, "za późno")

sys.late = Late()
sys.late.cycle = sys.late  # left to the interpreter's last collection
"""


def test_calls_during_the_interpreters_last_collection_do_not_crash(spawn):
    assert spawn(["-c", FINAL_COLLECTION_CHILD]).finish() == (0, b"", b"")


# A window asked for as the script ends, on the thread that ended it: from
# an exit handler (registered before the import, so it runs after kadrix's)
# one opens; from a __del__ as Python finalizes and clears the script's
# globals, none does, and the message says why.
LATE_WINDOW_CHILD = """
import atexit, sys
where = sys.argv[1]
def window(create_window, print=print):
    print(type(create_window(200, 150, 10, 200, 30, "na koniec")).__name__, flush=True)
if where == "atexit":
    atexit.register(lambda: window(kadrix.create_window))
import kadrix
class Late:
    # Bound now: by then the script's globals are being cleared.
    def __del__(self, window=window, create_window=kadrix.create_window):
        window(create_window)
if where == "__del__":
    late = Late()
"""


@pytest.mark.parametrize("where", ["atexit", "__del__"])
def test_a_window_as_the_script_ends_opens_or_says_why_not(spawn, find_window, where):
    child = spawn(["-c", LATE_WINDOW_CHILD, where])
    if where == "atexit":
        window = find_window(child, shows=(100, 75, (10, 200, 30)))
        window.request_close()
        assert child.finish() == (0, b"Renderer\n", b"")
    else:
        reason = ("Python kończy już pracę skryptu i sprząta jego obiekty; okno można "
                  "otworzyć najpóźniej w funkcji zarejestrowanej przez atexit")
        assert child.finish() == (0, b"NoneType\n",
                                  f"Nie można zainicjować SDL: {reason}\n".encode("cp1250"))


# A subinterpreter, on a thread of the script, tries kadrix and is
# destroyed; the script's own kadrix then carries on.
SUBINTERPRETER_CHILD = """
import _interpreters, threading, kadrix
def visit(config):
    guest = _interpreters.create(config)
    try:
        _interpreters.run_string(guest, "try:\\n import kadrix\\nexcept ImportError as error:\\n"
                                        "    print(type(error).__name__, error, flush=True)")
    finally:
        _interpreters.destroy(guest)
for config in ("isolated", "legacy"):
    visitor = threading.Thread(target=visit, args=(config,))
    visitor.start()
    visitor.join()
print(kadrix.create_window(200, 150, 1, 2, 3, "okno"), flush=True)
"""


def test_a_subinterpreter_is_refused_and_leaves_the_scripts_kadrix_as_it_was(spawn):
    child = spawn(["-c", SUBINTERPRETER_CHILD], SDL_VIDEODRIVER="nosuchdriver")
    refusal = b"ImportError module kadrix does not support loading in subinterpreters\n"
    code, out, err = child.finish(timeout=30)
    assert (code, text_mode(out)) == (0, refusal * 2 + b"None\n")
    assert err == "Nie można zainicjować SDL: nosuchdriver not available\n".encode("cp1250")


# The same through the public module that Python 3.14 added: the guest's
# ImportError comes back in the failure that exec raises.
PUBLIC_SUBINTERPRETER_CHILD = """
from concurrent import interpreters
import kadrix
guest = interpreters.create()
try:
    guest.exec("import kadrix")
except interpreters.ExecutionFailed as failed:
    print(failed.excinfo.type.__name__, failed.excinfo.msg, flush=True)
finally:
    guest.close()
print(kadrix.create_window(200, 150, 1, 2, 3, "okno"), flush=True)
"""


@pytest.mark.skipif(sys.version_info < (3, 14), reason="concurrent.interpreters came in 3.14")
def test_concurrent_interpreters_refuse_kadrix_and_leave_the_scripts_as_it_was(spawn):
    child = spawn(["-c", PUBLIC_SUBINTERPRETER_CHILD], SDL_VIDEODRIVER="nosuchdriver")
    code, out, err = child.finish(timeout=30)
    assert (code, text_mode(out)) == (
        0, b"ImportError module kadrix does not support loading in subinterpreters\nNone\n")
    assert err == "Nie można zainicjować SDL: nosuchdriver not available\n".encode("cp1250")


@pytest.mark.skipif(importlib.util.find_spec("_sqlite3") is None,
                    reason="mypy needs sqlite3, which this Python lacks (the Windows build)")
def test_stub_matches_module():
    allowlist = Path(__file__).with_name("stubtest_allowlist.txt")
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "kadrix", "--allowlist", str(allowlist)],
        capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.skipif(importlib.util.find_spec("_sqlite3") is None,
                    reason="mypy needs sqlite3, which this Python lacks (the Windows build)")
def test_the_stub_lets_subclass_what_the_module_lets_subclass(tmp_path):
    """stubtest compares what each name is, not whether a class may be
    subclassed: mypy (and the editors that run it, Thonny's Assistant
    among them) would flag a script's own subclass that runs."""
    kinds = ["Renderer", "Rect", "Input"]
    runs = []
    for name in kinds:
        try:
            type("Moja", (getattr(kadrix, name),), {})
            runs.append(name)
        except TypeError:
            pass
    script = tmp_path / "podklasy.py"
    script.write_text("import kadrix\n" + "".join(
        f"class Moja{name}(kadrix.{name}):\n    pass\n" for name in kinds), encoding="utf-8")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", os.devnull, "--no-error-summary",
         str(script)], capture_output=True, text=True, cwd=tmp_path)
    flagged = re.findall(r'Cannot inherit from final class "(\w+)"', result.stdout)
    assert (runs, flagged) == (kinds, []), result.stdout + result.stderr


def test_help_shows_the_modules_functions_plainly():
    """help(kadrix) in a beginner's shell: each function as a function of
    kadrix, its signature line and its Polish docstring under it, and no
    "method of pybind11_builtins.… instance" after its name."""
    import pydoc

    shown = pydoc.render_doc(kadrix, renderer=pydoc.plaintext)
    functions = shown.split("\nFUNCTIONS\n", 1)[1].split("\nFILE\n", 1)[0]
    assert functions.rstrip("\n") == "\n\n".join(
        f"    {name}(...)\n        {SIGNATURES[name]}\n\n        {DOCSTRINGS[name]}"
        for name in ("create_window", "dodaj"))


def test_kadrix_provides_no_extra():
    """What the tests and tools need is the project's own (its dependency
    groups), not a feature of the package a user installs."""
    metadata = importlib.metadata.metadata("kadrix")
    needs = metadata.get_all("Requires-Dist") or []
    assert (metadata.get_all("Provides-Extra"), [r for r in needs if "extra" in r]) == (None, [])


# A script's own subclasses: with an instance dict, and with none at all.
class Gracz(kadrix.Rect):
    pass


class Stan(kadrix.Input):
    pass


class GraczBezSlownika(kadrix.Rect):
    __slots__ = ()


class StanBezSlownika(kadrix.Input):
    __slots__ = ()


@pytest.fixture
def make_instance(closed_renderer):
    """Builds a working instance of a kadrix class or of a subclass."""
    renderer = closed_renderer()

    def make(cls):
        if cls is kadrix.Renderer:
            return renderer
        if issubclass(cls, kadrix.Rect):
            return cls(renderer, 10, 10, 4, 4, (1, 2, 3))
        return cls()

    return make


KINDS = [kadrix.Renderer, kadrix.Rect, kadrix.Input]
CLASS_SWAPS = [(old, new) for old in KINDS for new in KINDS if old is not new] + [
    (Gracz, Stan), (GraczBezSlownika, StanBezSlownika), (StanBezSlownika, GraczBezSlownika),
    (kadrix.Rect, Gracz), (Gracz, kadrix.Input)]


@pytest.mark.parametrize(("old", "new"), CLASS_SWAPS,
                         ids=[f"{o.__name__}-to-{n.__name__}" for o, n in CLASS_SWAPS])
def test_class_assignment_is_refused(make_instance, old, new):
    obj = make_instance(old)
    with pytest.raises(TypeError, match="__class__ assignment"):
        obj.__class__ = new
    assert type(obj) is old
    # The object still works as what it is.
    {kadrix.Renderer: lambda: obj.clear(), kadrix.Rect: lambda: obj.Draw(),
     kadrix.Input: lambda: obj.update()}[old.__mro__[-3]]()


class Napastnik(Gracz):
    pass


class InnyStan(kadrix.Input):
    pass


@pytest.mark.parametrize(("old", "new", "method"), [
    (Gracz, Napastnik, "Draw"), (Napastnik, Gracz, "Draw"), (Stan, InnyStan, "update")],
    ids=["to-a-subclass", "to-its-base", "between-siblings"])
def test_class_assignment_within_one_kadrix_class_works(make_instance, old, new, method):
    """A script may still move an instance between its own subclasses of the
    same kadrix class, whose native object is the same."""
    obj = make_instance(old)
    obj.__class__ = new
    assert type(obj) is new
    getattr(obj, method)()


def test_class_attributes_are_read_only():
    with pytest.raises(TypeError, match="immutable type"):
        kadrix.Rect.Draw = lambda self: None


@pytest.mark.skipif(sys.platform != "darwin", reason="SDL2.framework is macOS'")
def test_import_without_pysdl2_dll_beside_it_says_what_is_missing_on_macos(tmp_path):
    shutil.copy(kadrix.__file__, tmp_path)
    code = f"import sys; sys.path.insert(0, {str(tmp_path)!r}); import kadrix"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, encoding="utf-8",
                            env=child_environ(PYTHONIOENCODING="utf-8"))
    assert result.returncode == 1
    assert result.stderr.splitlines()[-1] == (
        "ImportError: kadrix potrzebuje biblioteki SDL2 z pakietu pysdl2-dll. Zainstaluj go: "
        "pip install pysdl2-dll")
