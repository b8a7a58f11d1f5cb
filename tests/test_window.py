"""create_window seen from the X server: place, size, title, pixels, and the
ways a window ends; plus the three start-up failures read from fd 2."""

import contextlib
import ctypes
import functools
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest
import xwin
import kadrix
from conftest import ROOT, WINDOWS, Child, _default_sigint, text_mode
from PIL import Image
from Xlib import XK

def posix_only(reason: str):
    return pytest.mark.skipif(WINDOWS, reason=reason)


NO_SIGTERM = posix_only("Windows has no SIGTERM to send: Popen.terminate() ends the process "
                        "outright")
LINUX_TOOLS = posix_only("`make demo` is Linux's: it starts Xvfb itself")
X11_WATCH = posix_only("the watch over a lost display is Xlib's, on Linux; under Wine, Wine's "
                       "own X11 driver owns the connection")
LINUX_LIBRARIES = posix_only("asks which Linux libraries and display servers SDL could reach")
CONNECTION_LOST = "Połączenie wcześniejszego okna z serwerem X zostało zerwane\n".encode("cp1250")
SDL_FAILURES = {
    "init": b"Nie mo\xbfna zainicjowa\xe6 SDL: ",
    "window": b"Nie mo\xbfna stworzy\xe6 okna: ",
    "renderer": b"Nie mo\xbfna stworzy\xe6 renderera: ",
}


def sdl_calls(log) -> list[str]:
    """The SDL calls that the preloaded shim saw, in order, without their times."""
    return [line.split()[0] for line in log.read_text().splitlines()] if log.exists() else []


@pytest.fixture
def open_one(open_windows, find_window):
    """Opens one window in a child; returns the child and the window once its
    first frame fills it (its colour must not be black, as a new window is)."""

    def start(args, **env):
        width, height, *rgb = args[:5]
        rgb = tuple(channel & 0xFF for channel in rgb)
        assert rgb != (0, 0, 0)
        child = open_windows([args], **env)
        return child, find_window(child, shows=(width // 2, height // 2, rgb), whole=True)

    return start


@pytest.mark.parametrize(
    ("args", "title", "rgb"),
    [
        ((640, 480, 30, 30, 60, "Zażółć gęślą jaźń"), "Zażółć gęślą jaźń".encode(), (30, 30, 60)),
        ((300, 200, 256, -1, 300, b"bajty \xc5\xbc"), b"bajty \xc5\xbc", (0, 255, 44)),
        ((123, 77, 1, 2, 3, "przed\0po"), b"przed", (1, 2, 3)),
    ],
    ids=["polish-title", "bytes-title-wrapped-channels", "nul-ends-title"],
)
def test_window_shows_size_place_title_and_colour(open_one, args, title, rgb):
    child, window = open_one(args)
    width, height = args[0], args[1]
    assert window.geometry == (
        (xwin.SCREEN_W - width) // 2, (xwin.SCREEN_H - height) // 2, width, height)
    assert window.title == title
    image = window.image()
    assert [colour for _, colour in image.getcolors()] == [rgb], "one colour fills the window"

    window.request_close()
    assert child.finish() == (0, b"Renderer None None\n", b"")


@pytest.mark.parametrize(("width", "height"), [(0, 480), (-5, 480), (640, 0)])
def test_a_size_below_one_pixel_opens_a_window_one_pixel_across(open_one, width, height):
    """No message: SDL makes such a side one pixel long, and the call waits
    and returns a Renderer as for any window."""
    child, window = open_one((width, height, 30, 30, 60, "wąskie"))
    assert window.geometry[2:] == (max(width, 1), max(height, 1))
    window.request_close()
    assert child.finish() == (0, b"Renderer None None\n", b"")


def test_keys_and_clicks_do_not_close_the_window(open_one):
    child, window = open_one((200, 150, 9, 9, 9, "klawisze"))
    for keysym in (XK.XK_Escape, XK.XK_q, XK.XK_space):
        window.press_key(keysym)
    window.click(10, 10)
    window.click(100, 75, button=3)
    time.sleep(0.5)
    assert child.alive() and window.exists()

    window.request_close()
    assert child.finish()[0] == 0
    assert not window.exists()


@NO_SIGTERM
def test_sigterm_ends_the_loop_with_a_normal_return(open_one):
    child, _ = open_one((200, 150, 1, 2, 3, "sigterm"))
    child.proc.send_signal(signal.SIGTERM)
    assert child.finish() == (0, b"Renderer None None\n", b"")


def test_ctrl_c_releases_everything_and_raises_keyboard_interrupt(
        open_one, sdl_shim, tmp_path):
    log = tmp_path / "calls.log"
    child, window = open_one((200, 150, 1, 2, 3, "sigint"),
                             LD_PRELOAD=str(sdl_shim), KADRIX_SHIM_LOG=str(log))
    child.proc.send_signal(signal.SIGINT)
    assert child.finish() == (130, b"KeyboardInterrupt\n", b"")
    assert not window.exists()
    assert sdl_calls(log) == [
        "SDL_CreateWindow", "SDL_DestroyRenderer", "SDL_DestroyWindow", "SDL_Quit"]


@pytest.mark.skipif(not WINDOWS, reason="the Windows form of the test above")
def test_ctrl_c_on_windows_closes_the_window_and_raises_keyboard_interrupt(open_one):
    child, window = open_one((200, 150, 1, 2, 3, "ctrl+c"))
    child.interrupt()
    assert child.finish() == (130, b"KeyboardInterrupt\n", b"")
    assert not window.exists()


@pytest.mark.skipif(not WINDOWS, reason="a console window of the script's own is Windows'")
def test_closing_the_console_on_windows_ends_the_script_with_its_window(open_one):
    """Windows first tells the script (CTRL_CLOSE_EVENT, which Python leaves
    to the default: the process exits); Wine ends it without telling. The
    window goes with the process, once its connection to the server does."""
    child, window = open_one((200, 150, 1, 2, 3, "konsola"), console_window=True)
    child.close_console()
    _, out, err = child.finish()
    assert (out, err) == (b"", b"")
    assert window.vanishes()


def test_teardown_releases_renderer_then_window_then_sdl(
        open_one, sdl_shim, tmp_path):
    log = tmp_path / "calls.log"
    child, window = open_one((200, 150, 1, 2, 3, "kolejność"),
                             LD_PRELOAD=str(sdl_shim), KADRIX_SHIM_LOG=str(log))
    window.request_close()
    # The printout also calls clear and present on the returned Renderer:
    # nothing may reach SDL after SDL_Quit.
    assert child.finish() == (0, b"Renderer None None\n", b"")
    assert sdl_calls(log) == [
        "SDL_CreateWindow", "SDL_DestroyRenderer", "SDL_DestroyWindow", "SDL_Quit"]


def test_three_windows_one_after_another(open_windows, find_window):
    child = open_windows([(160, 120, 200, 0, 0, "pierwsze"),
                          (160, 120, 0, 200, 0, "drugie"),
                          (160, 120, 0, 0, 200, "trzecie")])
    for title, rgb in [("pierwsze", (200, 0, 0)), ("drugie", (0, 200, 0)),
                       ("trzecie", (0, 0, 200))]:
        window = find_window(child, shows=(80, 60, rgb))
        assert window.title == title.encode()
        window.request_close()
        window.vanishes()
    assert child.finish() == (0, b"Renderer None None\n" * 3, b"")


@pytest.mark.parametrize(
    ("failure", "env"),
    [
        ("init", {"SDL_VIDEODRIVER": "nosuchdriver"}),
        ("window", {"KADRIX_SHIM_FAIL_WINDOW": "1"}),
        ("renderer", {"SDL_VIDEODRIVER": "dummy"}),
    ],
)
def test_start_up_failure_writes_message_to_fd2_and_returns_none(
        open_windows, sdl_shim, tmp_path, failure, env):
    log = tmp_path / "calls.log"
    calls = [{"width": 100, "height": 100, "r": 0, "g": 0, "b": 0, "title": "błąd"}]
    child = open_windows(calls, LD_PRELOAD=str(sdl_shim), KADRIX_SHIM_LOG=str(log), **env)
    code, out, err = child.finish()
    assert (code, out) == (0, b"None\n")
    prefix = SDL_FAILURES[failure]
    assert err.startswith(prefix) and err.endswith(b"\n") and err.count(b"\n") == 1
    sdl_text = err[len(prefix):-1]
    assert sdl_text, "SDL's own error text follows the message"
    if failure == "window":
        assert sdl_text == "okno zablokowane przez test".encode()
    released = sdl_calls(log)
    assert released == {
        "init": [],
        "window": ["SDL_Quit"],
        "renderer": ["SDL_CreateWindow", "SDL_DestroyWindow", "SDL_Quit"],
    }[failure]


@pytest.fixture
def refusing_sdl(tmp_path) -> dict[str, str]:
    """On Windows, the environment of a child whose SDL refuses windows: an
    sdl2dll package found first on PYTHONPATH, whose SDL2.dll is the build's
    stand-in, with the real one beside it as SDL2_real.dll. kadrix loads
    whichever sdl2dll Python finds first. The stand-in's exports forward to
    SDL2_real.dll, which Windows looks for on PATH, not beside the stand-in."""
    import sdl2dll

    build = os.environ.get("KADRIX_WINDOWS_BUILD")
    if not build:
        pytest.skip("needs the stand-in SDL2.dll of the Windows build (KADRIX_WINDOWS_BUILD)")
    package = tmp_path / "shim" / "sdl2dll"
    (package / "dll").mkdir(parents=True)
    (package / "__init__.py").write_text("")
    shutil.copy(os.path.join(build, "shim", "SDL2.dll"), package / "dll" / "SDL2.dll")
    shutil.copy(os.path.join(sdl2dll.get_dllpath(), "SDL2.dll"), package / "dll" / "SDL2_real.dll")
    return {"PYTHONPATH": os.pathsep.join([str(package.parent), os.environ.get("PYTHONPATH", "")]),
            "PATH": os.pathsep.join([str(package / "dll"), os.environ["PATH"]])}


@pytest.mark.skipif(not WINDOWS, reason="the Windows form of the test above")
@pytest.mark.parametrize(
    ("failure", "env"),
    [
        ("init", {"SDL_VIDEODRIVER": "nosuchdriver"}),
        ("window", {}),
        # The run turns Direct3D 12 off (Wine's needs a GPU, and the child's
        # Wine reads WINEDLLOVERRIDES only from the run's own environment):
        # then the dummy driver has no renderer.
        ("renderer", {"SDL_VIDEODRIVER": "dummy"}),
    ],
)
def test_start_up_failure_on_windows_writes_exact_bytes_to_a_pipe(
        open_windows, refusing_sdl, failure, env):
    if failure == "window":
        env = refusing_sdl
    calls = [{"width": 100, "height": 100, "r": 0, "g": 0, "b": 0, "title": "błąd"}]
    code, out, err = open_windows(calls, **env).finish(timeout=60)
    assert (code, out) == (0, b"None\n")
    prefix = SDL_FAILURES[failure]
    assert err.startswith(prefix) and err.endswith(b"\n") and err.count(b"\n") == 1
    assert err[len(prefix):-1], "SDL's own error text follows the message"
    if failure == "window":
        assert err == prefix + "okno zablokowane przez test\n".encode()


def read_terminal(master: int) -> bytes:
    """All that was written to a pseudo-terminal, once its other end is closed."""
    out = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: no writer is left
            return out
        if not chunk:
            return out
        out += chunk


@posix_only("a pseudo-terminal is POSIX's")
@pytest.mark.parametrize(
    ("locale", "shown"),
    [
        ({"LC_ALL": "C.UTF-8"}, "Nie można zainicjować SDL: ".encode()),
        ({"LC_ALL": "pl_PL.UTF-8"}, "Nie można zainicjować SDL: ".encode()),
        # The C and POSIX locales put Python in its UTF-8 mode: its own
        # output is UTF-8 there, and so is kadrix's.
        ({"LC_ALL": "C"}, "Nie można zainicjować SDL: ".encode()),
        ({"LC_ALL": "POSIX"}, "Nie można zainicjować SDL: ".encode()),
        # Python told to write another encoding: kadrix follows it.
        ({"LC_ALL": "C.UTF-8", "PYTHONIOENCODING": "iso8859-2"},
         "Nie można zainicjować SDL: ".encode("iso8859-2")),
        # An encoding without Polish letters cannot show them: the bytes stay.
        ({"LC_ALL": "C", "PYTHONUTF8": "0"}, SDL_FAILURES["init"]),
        # A locale the system lacks: Python writes UTF-8 then, and so does kadrix.
        ({"LC_ALL": "pl_PL.ISO-8859-2"}, "Nie można zainicjować SDL: ".encode()),
        ({"LANG": "pl_PL.ISO-8859-2"}, "Nie można zainicjować SDL: ".encode()),
    ],
    ids=["C.UTF-8", "pl_PL.UTF-8", "C", "POSIX", "PYTHONIOENCODING", "C-without-UTF-8-mode",
         "LC_ALL-not-installed", "LANG-not-installed"],
)
def test_a_terminal_reads_the_message_in_its_own_encoding(x_display, locale, shown):
    master, terminal = os.openpty()
    env = {name: value for name, value in os.environ.items()
           if name not in ("LC_ALL", "LC_CTYPE", "LANG", "PYTHONUTF8", "PYTHONIOENCODING")}
    env.update(DISPLAY=x_display, SDL_VIDEODRIVER="nosuchdriver", **locale)
    with subprocess.Popen([sys.executable, "-c", START_UP_CHILD], env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=terminal) as child:
        os.close(terminal)
        out = child.communicate(timeout=xwin.patient(20))[0]
        seen = read_terminal(master)
    os.close(master)
    assert (child.returncode, out) == (0, b"NoneType\n")
    assert seen == shown + b"nosuchdriver not available\r\n"


# A failing call whose message meets a stream that takes none of it: a
# pipe whose reader stalls, or a terminal whose output the user stopped
# (Ctrl+S). Another thread ticks on meanwhile; Ctrl+C ends the call, or
# the message is lost after its bound and the call returns.
STALLED_STREAM_CHILD = """
import threading, time, kadrix
def tick():
    while True:
        print("tyk", flush=True)
        time.sleep(0.05)
print("start", flush=True)
threading.Thread(target=tick, daemon=True).start()
try:
    print(type(kadrix.create_window(200, 150, 1, 2, 3, "r")).__name__, flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
"""


@contextlib.contextmanager
def stalled_stream(kind: str):
    """A writing end that takes nothing, and a function that reads what was
    written to it once the child is gone: a full pipe, or a pseudo-terminal
    with its output stopped."""
    if kind == "pipe":
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        filler = b""
        with contextlib.suppress(BlockingIOError):
            while True:
                filler += b"x" * os.write(writer, b"x" * 4096)
        os.set_blocking(writer, True)

        def written() -> bytes:
            os.set_blocking(reader, False)
            out = b""
            with contextlib.suppress(BlockingIOError):
                while chunk := os.read(reader, 65536):
                    out += chunk
            assert out.startswith(filler)
            return out[len(filler):]
        try:
            yield writer, written
        finally:
            os.close(reader)
            os.close(writer)
    else:
        import termios
        master, terminal = os.openpty()
        termios.tcflow(terminal, termios.TCOOFF)

        def written() -> bytes:
            termios.tcflow(terminal, termios.TCOON)
            os.set_blocking(master, False)
            out = b""
            with contextlib.suppress(BlockingIOError):
                while chunk := os.read(master, 65536):
                    out += chunk
            return out
        try:
            yield terminal, written
        finally:
            os.close(master)
            os.close(terminal)


def last_line_but_ticks(child, timeout: float) -> bytes:
    """The child's next line that is not a tick, or a failure in time."""
    deadline = time.monotonic() + xwin.patient(timeout)
    while (left := deadline - time.monotonic()) > 0:
        line = child.next_line(left)
        if line is None:
            break
        if line != b"tyk\n":
            return line
    pytest.fail("the call did not come back in time")


@posix_only("a pseudo-terminal and a pipe's room are POSIX's")
@pytest.mark.parametrize("ending", ["ctrl-c", pytest.param("bound", marks=pytest.mark.long)])
@pytest.mark.parametrize("kind", ["pipe", "terminal"])
def test_a_message_into_a_stalled_stream_lets_the_script_run(x_display, kind, ending):
    with stalled_stream(kind) as (stream, written):
        proc = subprocess.Popen(
            [sys.executable, "-c", STALLED_STREAM_CHILD], stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=stream, bufsize=0, preexec_fn=_default_sigint,
            env={**os.environ, "DISPLAY": x_display, "SDL_VIDEODRIVER": "nosuchdriver"})
        child = Child(proc)
        try:
            assert child.read_line() == b"start\n"
            started = time.monotonic()
            # The call waits on its message: the other thread still runs.
            ticks = 0
            deadline = time.monotonic() + xwin.patient(10)
            while ticks < 20 and time.monotonic() < deadline:
                line = child.next_line(deadline - time.monotonic())
                assert line in (b"tyk\n", None), line
                ticks += line is not None
            assert ticks == 20, "the other thread stopped while the message waited"
            if ending == "ctrl-c":
                child.interrupt()
                assert last_line_but_ticks(child, 5) == b"KeyboardInterrupt\n"
            else:
                assert last_line_but_ticks(child, 20) == b"NoneType\n"
                assert time.monotonic() - started >= 9.5, "the message was given up early"
            proc.communicate(timeout=xwin.patient(10))
            assert proc.returncode == 0
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        assert written() == b""


# A failing call whose message goes wherever the script's error output goes.
# `setup` runs after the import, `after` after the call, with the
# interpreter's own stream back; the child prints the type of what the call
# gave (or raised) last.
ROUTED_CHILD = """
import io, sys, kadrix
class Shell(io.StringIO):
    "A shell's stream, as IDLE's, Thonny's or a notebook's: it says when it is flushed."
    def flush(self):
        self.write("|flush|")
{setup}
try:
    result = kadrix.create_window(200, 150, 1, 2, 3, "r")
except BaseException as error:
    result = error
sys.stderr = sys.__stderr__
{after}
print(type(result).__name__)
"""
ROUTED_LINE = "Nie można zainicjować SDL: nosuchdriver not available\n"
SHOWN_SINK = "print(repr(sink.getvalue()))"


@pytest.mark.parametrize(
    ("options", "env", "setup", "after", "err", "out"),
    [
        # The interpreter's own stream on a pipe: the bytes, unless an
        # encoding was asked for; then Python's own, as its writes there.
        ([], {}, "", "", ROUTED_LINE.encode("cp1250"), "NoneType\n"),
        ([], {"PYTHONIOENCODING": "utf-8"}, "", "", ROUTED_LINE.encode(), "NoneType\n"),
        ([], {"PYTHONIOENCODING": "iso8859-2"}, "", "", ROUTED_LINE.encode("iso8859-2"),
         "NoneType\n"),
        ([], {"PYTHONIOENCODING": ":replace"}, "", "", ROUTED_LINE.encode("cp1250"),
         "NoneType\n"),
        ([], {"PYTHONUTF8": "1"}, "", "", ROUTED_LINE.encode(), "NoneType\n"),
        (["-X", "utf8"], {}, "", "", ROUTED_LINE.encode(), "NoneType\n"),
        pytest.param(["-E"], {"PYTHONIOENCODING": "utf-8"}, "", "",
                     ROUTED_LINE.encode("cp1250"), "NoneType\n",
                     marks=posix_only("-E drops PYTHONPATH, which the suite's packages "
                                      "come from under Wine")),
        # The C locale turns UTF-8 mode on unasked.
        pytest.param([], {"LC_ALL": "C"}, "", "", ROUTED_LINE.encode("cp1250"),
                     "NoneType\n", marks=posix_only("locales are POSIX's")),
        # Another stream: the text goes there, between the script's own lines,
        # then the stream is flushed.
        ([], {}, "sink = sys.stderr = Shell(); print('przed', file=sys.stderr)",
         f"print('po', file=sink); {SHOWN_SINK}", b"",
         repr(f"przed\n{ROUTED_LINE}|flush|po\n") + "\nNoneType\n"),
        ([], {"PYTHONIOENCODING": "utf-8"},
         "import contextlib; sink = Shell(); contextlib.redirect_stderr(sink).__enter__()",
         SHOWN_SINK, b"", repr(f"{ROUTED_LINE}|flush|") + "\nNoneType\n"),
        # Streams that fail or are none: the message is lost, the call's None is not.
        ([], {}, "sys.stderr = None", "", b"", "NoneType\n"),
        ([], {}, "sys.stderr = 5", "", b"", "NoneType\n"),
        ([], {}, "class Broken:\n    def write(self, text): raise OSError('zepsuty')\n"
                 "sys.stderr = Broken()", "", b"", "NoneType\n"),
        ([], {}, "class Odd:\n    def write(self, text): sink.append(text); return object()\n"
                 "sink = []; sys.stderr = Odd()",
         "print(len(sink))", b"", "1\nNoneType\n"),
        # Ctrl+C during a write that waits is the script's to see.
        ([], {}, "class Waiting:\n    def write(self, text): raise KeyboardInterrupt\n"
                 "sys.stderr = Waiting()", "", b"", "KeyboardInterrupt\n"),
    ],
    ids=["pipe", "PYTHONIOENCODING", "PYTHONIOENCODING-iso8859-2", "PYTHONIOENCODING-errors",
         "PYTHONUTF8", "X-utf8", "E-ignores-environment", "C-locale", "replaced-stream",
         "redirect_stderr", "None", "not-a-stream", "write-raises", "write-returns-garbage",
         "interrupted"],
)
def test_the_message_goes_where_the_scripts_error_output_goes(
        spawn, options, env, setup, after, err, out):
    clean = {name: None for name in ("LC_ALL", "LC_CTYPE", "LANG", "PYTHONUTF8",
                                     "PYTHONIOENCODING")}
    child = spawn([*options, "-c", ROUTED_CHILD.format(setup=setup, after=after)],
                  SDL_VIDEODRIVER="nosuchdriver", **{**clean, **env})
    code, seen_out, seen_err = child.finish()
    assert (code, text_mode(seen_out).decode("utf-8"), text_mode(seen_err)) == (0, out, err)


def test_pytests_capture_shows_the_message(monkeypatch, capsys):
    monkeypatch.setenv("SDL_VIDEODRIVER", "nosuchdriver")
    assert kadrix.create_window(200, 150, 1, 2, 3, "r") is None
    assert capsys.readouterr().err == ROUTED_LINE


def test_a_threading_py_beside_the_script_changes_nothing(spawn, find_window, tmp_path):
    """Python puts the script's folder first on sys.path: a file there named
    like a standard module must not reach kadrix."""
    (tmp_path / "threading.py").write_text("print('nie ten threading')\n")
    script = tmp_path / "skrypt.py"
    script.write_text("import kadrix\n"
                      "print(type(kadrix.create_window(200, 150, 10, 200, 30, 'okno')).__name__)\n")
    child = spawn([str(script)])
    find_window(child, shows=(100, 75, (10, 200, 30))).request_close()
    assert child.finish() == (0, b"Renderer\n", b"")


# Each example, its window's size, and what it prints first.
EXAMPLES = {
    "hello": ((640, 480), "Okno zamknięte"),
    "rect": ((640, 480), "Okno zamknięte. Prostokąty powstały"),
    "input": ((320, 240), "Naciskaj klawisze"),
}


@LINUX_TOOLS
@pytest.mark.parametrize("example", EXAMPLES)
def test_each_example_without_a_display_leaves_a_screenshot_of_its_window(example):
    """The screenshot shows the window as its first frame left it (an
    undrawn window stays black)."""
    size, printed = EXAMPLES[example]
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    result = subprocess.run([sys.executable, str(ROOT / "tools" / "run_example.py"),
                             str(ROOT / "examples" / f"{example}.py")],
                            env=env, capture_output=True, text=True, timeout=xwin.patient(60))
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(printed), result.stdout
    png = ROOT / "out" / f"{example}.png"
    assert str(png) in result.stdout
    with Image.open(png) as image:
        assert image.size == size
        assert [colour for _, colour in image.convert("RGB").getcolors()] == [(30, 30, 60)]


REPLACED_WINDOW_SCRIPT = """
# Does what SDL does on a slow machine: shows a first X window, then
# replaces it (for a GL renderer) before the first frame.
import time, sdl2
sdl2.SDL_Init(sdl2.SDL_INIT_VIDEO)
first = sdl2.SDL_CreateWindow(b"pierwsze", 0, 0, 200, 150, sdl2.SDL_WINDOW_SHOWN)
time.sleep(1.0)
sdl2.SDL_DestroyWindow(first)
window = sdl2.SDL_CreateWindow(b"drugie", 0, 0, 200, 150, sdl2.SDL_WINDOW_SHOWN)
renderer = sdl2.SDL_CreateRenderer(window, -1, 0)
sdl2.SDL_SetRenderDrawColor(renderer, 30, 30, 60, 255)
event = sdl2.SDL_Event()
while not (sdl2.SDL_PollEvent(event) and event.type == sdl2.SDL_QUIT):
    sdl2.SDL_RenderClear(renderer)
    sdl2.SDL_RenderPresent(renderer)
    sdl2.SDL_Delay(16)
"""


@LINUX_TOOLS
def test_run_example_follows_a_window_that_sdl_replaces(tmp_path):
    script = tmp_path / "zastapione_okno.py"
    script.write_text(REPLACED_WINDOW_SCRIPT)
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    result = subprocess.run([sys.executable, str(ROOT / "tools" / "run_example.py"), str(script)],
                            env=env, capture_output=True, text=True, timeout=xwin.patient(60))
    assert result.returncode == 0, result.stderr
    with Image.open(ROOT / "out" / "zastapione_okno.png") as image:
        assert image.size == (200, 150)
        assert [colour for _, colour in image.convert("RGB").getcolors()] == [(30, 30, 60)]


# ---- what a hostile script or a failing machine does ------------------------

LOST_DISPLAY_CHILD = """
import sys, kadrix
saved = open(sys.argv[1], "w")  # buffered: lost if the process ends abruptly
saved.write("przed oknem\\n")
try:
    print(type(kadrix.create_window(200, 150, 10, 200, 30, "bez ekranu")).__name__, flush=True)
    print(kadrix.create_window(200, 150, 0, 0, 0, "znowu"), flush=True)
finally:
    saved.write("finally\\n")
"""


@X11_WATCH
def test_losing_the_display_returns_to_the_script(spawn, tmp_path):
    saved = tmp_path / "zapis.txt"
    with xwin.xvfb_server() as server:
        child = spawn(["-c", LOST_DISPLAY_CHILD, str(saved)], DISPLAY=server.name)
        # Only once the window answers is the call surely waiting.
        xwin.find_waiting_window(server.name, child.pid, 100, 75, (10, 200, 30),
                                 alive=child.alive).conn.close()
        server.kill()
        code, out, err = child.finish()
    assert (code, out) == (0, b"Renderer\nNone\n"), err
    assert saved.read_text() == "przed oknem\nfinally\n"
    # The second call says why it cannot start.
    assert err.endswith(SDL_FAILURES["init"] + CONNECTION_LOST)


# SDL puts in its own SIGTERM handler as it starts and takes it back only in
# SDL_Quit. Once no window of the process can act on it (a child forked
# while a window waits, or a script whose display was lost), SIGTERM must
# end the process again, as the script's own handler (the default) does.
SIGTERM_CHILD = """
import multiprocessing, os, signal, sys, threading, time, warnings, kadrix
warnings.simplefilter("ignore", DeprecationWarning)  # fork() beside threads: meant here
scenario, go = sys.argv[1], sys.argv[2]
def wait_for_the_test():
    while not os.path.exists(go):
        time.sleep(0.02)
if scenario == "forked-child":
    threading.Thread(target=kadrix.create_window, args=(200, 150, 10, 200, 30, "okno"),
                     daemon=True).start()
    wait_for_the_test()
    child = multiprocessing.get_context("fork").Process(target=time.sleep, args=(60,))
    child.start()
    time.sleep(0.2)
    child.terminate()
    child.join(30)
    print(child.exitcode, flush=True)
else:
    print(type(kadrix.create_window(200, 150, 10, 200, 30, "okno")).__name__, flush=True)
    os.kill(os.getpid(), signal.SIGTERM)
    time.sleep(10)
    print("SIGTERM przepadł", flush=True)
"""


@X11_WATCH
@pytest.mark.parametrize(("scenario", "code", "out"), [
    ("forked-child", 0, f"{-signal.SIGTERM}\n".encode()),
    ("display-lost", -signal.SIGTERM, b"Renderer\n"),
])
def test_sigterm_ends_a_process_where_no_window_acts_on_it(spawn, tmp_path, scenario, code, out):
    go = tmp_path / "go"
    with xwin.xvfb_server() as server:
        child = spawn(["-c", SIGTERM_CHILD, scenario, str(go)], DISPLAY=server.name)
        xwin.find_waiting_window(server.name, child.pid, 100, 75, (10, 200, 30),
                                 alive=child.alive).conn.close()
        if scenario == "display-lost":
            server.kill()
        go.touch()
        seen_code, seen_out, err = child.finish(timeout=40)
    assert (seen_code, seen_out) == (code, out), err


# A window loses its display on one thread; Input.update then runs on the
# other. SDL's pump over the dead connection would wait on Xlib's lock for
# good; the update comes back empty instead.
LOST_THEN_UPDATE_CHILD = """
import os, sys, threading, kadrix
def window():
    print(type(kadrix.create_window(200, 150, 10, 200, 30, "okno")).__name__, flush=True)
def update():
    state = kadrix.Input()
    state.update()
    print("update", state.is_key_pressed(97), state.get_mouse_x(), flush=True)
on_main, on_a_worker = (window, update) if sys.argv[1] == "window-on-main" else (update, window)
if on_main is window:
    on_main()
worker = threading.Thread(target=on_a_worker)
worker.start()
worker.join(10)
if on_main is update:
    on_main()
os._exit(0)  # how the script ends after a loss is not this test's
"""


# A window of a worker thread loses its display, and then the script ends,
# with a status of its own.
LOST_THEN_END_CHILD = """
import sys, threading, kadrix
def window():
    print(type(kadrix.create_window(200, 150, 10, 200, 30, "okno")).__name__, flush=True)
worker = threading.Thread(target=window, daemon=sys.argv[1] == "daemon")
worker.start()
worker.join()
print("koniec", flush=True)
sys.exit(3)
"""


@X11_WATCH
@pytest.mark.parametrize(("child_code", "arg", "code", "out"), [
    (LOST_THEN_UPDATE_CHILD, "window-on-main", 0, b"Renderer\nupdate False 0\n"),
    (LOST_THEN_UPDATE_CHILD, "window-on-a-worker", 0, b"Renderer\nupdate False 0\n"),
    (LOST_THEN_END_CHILD, "worker", 3, b"Renderer\nkoniec\n"),
    (LOST_THEN_END_CHILD, "daemon", 3, b"Renderer\nkoniec\n"),
], ids=["update-after-the-main-threads-window", "update-after-a-workers-window",
        "end-after-a-workers-window", "end-after-a-daemon-threads-window"])
def test_after_a_lost_display_calls_return_and_the_script_ends(spawn, child_code, arg, code,
                                                                out):
    with xwin.xvfb_server() as server:
        child = spawn(["-c", child_code, arg], DISPLAY=server.name)
        xwin.find_waiting_window(server.name, child.pid, 100, 75, (10, 200, 30),
                                 alive=child.alive).conn.close()
        server.kill()
        seen_code, seen_out, err = child.finish(timeout=30)
    assert (seen_code, seen_out) == (code, out), err


TITLE_CHILD = """
import sys, kadrix
piece, count = sys.argv[1], int(sys.argv[2])
print(type(kadrix.create_window(300, 100, 3, 30, 90, piece * count)).__name__, flush=True)
"""


@pytest.mark.parametrize(
    ("piece", "count", "shown"),
    [
        ("x", 16 * 2**20, b"x" * 4096),
        ("ż", 2048, "ż".encode() * 2048),
        ("a€", 2000, ("a€" * 1024).encode()),
    ],
    ids=["16-MiB-cut", "at-the-limit-kept", "cut-before-a-split-character"],
)
def test_long_titles_are_cut_at_a_character(spawn, find_window, piece, count, shown):
    child = spawn(["-c", TITLE_CHILD, piece, str(count)])
    window = find_window(child, shows=(150, 50, (3, 30, 90)))
    assert window.title == shown
    window.request_close()
    assert child.finish() == (0, b"Renderer\n", b"")


CLOSED_FD2_CHILD = """
import os, kadrix
os.close(2)
print(kadrix.create_window(100, 100, 0, 0, 0, "bez stderr"), flush=True)
"""


def test_failure_with_fd2_closed_returns_at_once(spawn, sdl_shim):
    # The window fails after SDL has connected to X, whose socket may now be
    # descriptor 2; the message must not go into it.
    child = spawn(["-c", CLOSED_FD2_CHILD], LD_PRELOAD=str(sdl_shim),
                  KADRIX_SHIM_FAIL_WINDOW="1")
    assert child.finish(timeout=20) == (0, b"None\n", b"")


# An X connection of the script's own takes descriptor 2 once it is closed,
# after the import or before the interpreter started (then the script runs
# again, exec'd with descriptor 2 closed).
FD2_TAKEN_CHILD = """
import os, sys
if sys.argv[1] == "closed-at-start" and sys.stderr is not None:
    os.close(2)
    os.execv(sys.executable, [sys.executable, *sys.orig_argv[1:]])
import kadrix
from Xlib import display
if sys.argv[1] == "closed-after-import":
    os.close(2)
connection = display.Display()
assert connection.fileno() == 2
print(kadrix.create_window(100, 100, 0, 0, 0, "bez stderr"), flush=True)
print(connection.screen().root.get_geometry().width, flush=True)
"""


@posix_only("descriptors of an X connection: POSIX's")
@pytest.mark.parametrize("when", ["closed-after-import", "closed-at-start"])
def test_a_connection_that_took_fd2_gets_no_message(spawn, when):
    child = spawn(["-c", FD2_TAKEN_CHILD, when], SDL_VIDEODRIVER="nosuchdriver")
    assert child.finish() == (0, f"None\n{xwin.SCREEN_W}\n".encode(), b"")


@X11_WATCH
def test_losing_only_our_connection_says_the_connection_was_lost(spawn, find_window, x_display):
    child = spawn(["-c", LOST_DISPLAY_CHILD, "/dev/null"])
    window = xwin.find_shown_window(x_display, child.pid, 100, 75, (10, 200, 30),
                                    alive=child.alive)
    subprocess.run(["xdotool", "windowkill", str(window.win.id)], check=True,
                   env=xwin.tool_env(DISPLAY=x_display))
    window.conn.close()
    code, out, err = child.finish()
    assert (code, out) == (0, b"Renderer\nNone\n"), err
    assert err.endswith(SDL_FAILURES["init"] + CONNECTION_LOST)


def wait_for_file(path, child, failure: str) -> None:
    """Waits until the SDL stand-in makes `path`, as long as a slow start under
    emulation needs."""
    deadline = time.monotonic() + 60
    while not path.exists() and child.alive() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert path.exists(), failure


START_UP_CHILD = "import kadrix; print(type(kadrix.create_window(200, 150, 1, 2, 3, 'r')).__name__)"
XLIB_GAVE_UP = (b"X connection to ", b"XIO:  fatal IO error")


@X11_WATCH
@pytest.mark.parametrize(("server_killed", "code"), [(True, 1), (False, -signal.SIGABRT)],
                         ids=["server-gone", "server-alive"])
def test_an_abort_inside_sdls_start_up_ends_as_xlib_when_the_server_is_gone(
        spawn, sdl_shim, tmp_path, server_killed, code):
    """libX11 fails an assertion now and then when the server goes away in
    the middle of a reply: that ends the process as a lost server does. Any
    other crash is left alone."""
    go = tmp_path / "go"
    ready = tmp_path / "go.ready"
    with xwin.xvfb_server() as server:
        child = spawn(["-c", START_UP_CHILD], DISPLAY=server.name, LD_PRELOAD=str(sdl_shim),
                      KADRIX_SHIM_ABORT_WINDOW=str(go))
        wait_for_file(ready, child, "SDL never came to make the window")
        if server_killed:
            server.kill()
        go.touch()
        code_seen, out, err = child.finish(timeout=30)
    # qemu's user-mode emulation reports the signal a guest process died of.
    err = b"".join(line for line in err.splitlines(keepends=True)
                   if not line.startswith(b"qemu: "))
    broken = f"X connection to {server.name} broken (explicit kill or server shutdown).\r\n"
    assert (code_seen, out, err) == (code, b"", broken.encode() if server_killed else b"")


@X11_WATCH
@pytest.mark.parametrize("server_killed", [True, False], ids=["server-gone", "server-alive"])
def test_a_crash_in_sdls_pump_over_a_lost_display_returns_to_the_script(
        spawn, sdl_shim, tmp_path, server_killed):
    """SDL's X11 code reads a reply that never came when the server goes
    between two requests of one pass of its pump (1 run in a few hundred, as
    SDL settles a new window's focus): a crash there with the connection
    broken is a lost display like any other. Any other crash is left alone."""
    saved = tmp_path / "zapis.txt"
    crash = tmp_path / "crash"
    with xwin.xvfb_server() as server:
        child = spawn(["-c", LOST_DISPLAY_CHILD, str(saved)], DISPLAY=server.name,
                      LD_PRELOAD=str(sdl_shim), KADRIX_SHIM_CRASH_PUMP=str(crash))
        wait_for_file(tmp_path / "crash.ready", child, "the window's wait never began")
        if server_killed:
            server.kill()
        crash.touch()
        code, out, err = child.finish(timeout=xwin.patient(30))
    if server_killed:
        assert (code, out) == (0, b"Renderer\nNone\n"), err
        assert saved.read_text() == "przed oknem\nfinally\n"
        assert err.endswith(SDL_FAILURES["init"] + CONNECTION_LOST)
    else:
        # Killed by the signal, or by the sanitizer's abort after its report.
        assert code in (-signal.SIGSEGV, -signal.SIGABRT), err
        assert out == b"" and saved.read_text() == ""


# A fault of the script's own in a PySDL2 event watch that kadrix's pump
# runs once the server is gone, in Python code or in C code that it calls
# without the interpreter lock: it is no crash of SDL's over the lost
# connection, and ends the process as it would without kadrix, in
# faulthandler's report.
FAULTS = {
    "lock-held": "ctypes.string_at(0)",
    "lock-released": "ctypes.memset(0, 0, 1)",  # ctypes lets the lock go for C
}
FAULTING_WATCH_CHILD = """
import ctypes, faulthandler, socket, sys, warnings
warnings.simplefilter("ignore")  # PySDL2's note on which SDL it found
import sdl2, kadrix
faulthandler.enable()
server_socket = sys.argv[1]
def server_gone():
    with socket.socket(socket.AF_UNIX) as probe:
        try:
            probe.connect(server_socket)
        except OSError:
            return True
    return False
def watch(data, event):
    if server_gone():
        print("obserwator", flush=True)
        eval(sys.argv[2])  # a real fault
    return 1
callback = sdl2.SDL_EventFilter(watch)
assert sdl2.SDL_Init(sdl2.SDL_INIT_EVENTS) == 0
sdl2.SDL_AddEventWatch(callback, None)
print(type(kadrix.create_window(200, 150, 10, 200, 30, "okno")).__name__, flush=True)
"""


@X11_WATCH
@pytest.mark.parametrize("fault", FAULTS.values(), ids=FAULTS.keys())
def test_a_fault_in_a_python_watch_after_a_lost_display_is_not_taken_for_sdls(spawn, fault):
    with xwin.xvfb_server() as server:
        child = spawn(["-c", FAULTING_WATCH_CHILD, f"/tmp/.X11-unix/X{server.name[1:]}", fault],
                      DISPLAY=server.name)
        xwin.find_waiting_window(server.name, child.pid, 100, 75, (10, 200, 30),
                                 alive=child.alive).conn.close()
        server.kill()
        code, out, err = child.finish(timeout=30)
    # Under AddressSanitizer, whose SIGSEGV handler faulthandler passes the
    # fault on to, the process ends by its report instead.
    sanitized = "libasan" in os.environ.get("LD_PRELOAD", "")
    assert code in ((-signal.SIGSEGV, -signal.SIGABRT, 1) if sanitized else (-signal.SIGSEGV,))
    assert out == b"obserwator\n", err
    assert err.startswith(b"Fatal Python error: Segmentation fault\n"), err


@X11_WATCH
@pytest.mark.parametrize("delay_ms", range(0, 300, 10))
def test_a_server_dying_during_start_up_never_crashes_or_hangs(spawn, delay_ms):
    """Whenever the server dies, the call returns, or the process ends as
    Xlib ends it when the server goes away (exit status 1), never by a
    signal and never in a hang."""
    with xwin.xvfb_server() as server:
        child = spawn(["-c", START_UP_CHILD], DISPLAY=server.name)
        time.sleep(delay_ms / 1000)
        server.kill()
        code, out, err = child.finish(timeout=30)
    assert code in (0, 1), (f"ended by signal {-code}: ".encode() if code < 0 else b"") + err
    if code == 1:
        assert out == b"" and any(text in err for text in XLIB_GAVE_UP), err
    else:
        assert out in (b"Renderer\n", b"NoneType\n"), err


@LINUX_LIBRARIES
def test_without_opengl_the_renderer_fails_with_a_message(x_display, tmp_path):
    libraries = system_libraries("libGL.so", "libEGL.so", "libGLX", "libGLES", "libOpenGL.so")
    assert libraries, "Mesa's GL libraries are installed for the window tests"
    code, out, err = run_without(libraries, x_display, str(tmp_path))
    assert (code, out) == (0, b"NoneType\n"), err
    assert err.startswith(SDL_FAILURES["renderer"]) and err.count(b"\n") == 1
    assert err.endswith(b" (nie znaleziono biblioteki OpenGL: w Debianie lub Ubuntu: apt install "
                        b"libgl1 libgl1-mesa-dri; w Fedorze: dnf install mesa-libGL "
                        b"mesa-dri-drivers)\n")


NO_DISPLAY = ("Nie znaleziono ekranu (SDL uruchomił tylko swój sterownik obrazu \"offscreen\", "
              "który niczego nie pokazuje)\n").encode("cp1250")
NO_SERVER = ("jest ustawione, ale sterownik X11 biblioteki SDL nie mógł wystartować: żaden "
             "serwer X nie przyjął tam połączenia\n").encode("cp1250")


@LINUX_LIBRARIES
@pytest.mark.parametrize(
    ("display", "reason"),
    [
        (None, NO_DISPLAY),
        ("", NO_DISPLAY),
        (":9999", b"DISPLAY=:9999 " + NO_SERVER),
        ("garbage", b"DISPLAY=garbage " + NO_SERVER),
        ("\x1b[2Jx" * 20, b"DISPLAY=" + b"?[2Jx" * 12 + b"?[2J~ " + NO_SERVER),
    ],
    ids=["unset", "empty", "no-server", "garbage", "escapes-not-shown"])
def test_without_a_display_the_call_says_so_at_once(spawn, tmp_path, display, reason):
    child = spawn(["-c", START_UP_CHILD], DISPLAY=display, WAYLAND_DISPLAY=None,
                  XDG_RUNTIME_DIR=str(tmp_path))
    code, out, err = child.finish(timeout=10)
    assert (code, out) == (0, b"NoneType\n"), err
    assert err.endswith(SDL_FAILURES["init"] + reason)


WAYLAND_LIBRARIES = {"libwayland-client.so.0": b"libwayland-client0",
                     "libwayland-egl.so.1": b"libwayland-egl1",
                     "libwayland-cursor.so.0": b"libwayland-cursor0",
                     "libxkbcommon.so.0": b"libxkbcommon0"}


@LINUX_LIBRARIES
def test_without_a_compositor_the_call_names_wayland(spawn, tmp_path):
    child = spawn(["-c", START_UP_CHILD], DISPLAY=None, WAYLAND_DISPLAY="wayland-9",
                  XDG_RUNTIME_DIR=str(tmp_path))
    code, out, err = child.finish(timeout=10)
    assert (code, out) == (0, b"NoneType\n"), err
    reason = "żaden kompozytor Waylanda nie przyjął tam połączenia\n".encode("cp1250")
    for library, package in WAYLAND_LIBRARIES.items():
        try:
            ctypes.CDLL(library)
        except OSError:  # a system without it: the call names it instead
            reason = b"brakuje " + library.split(".")[0].encode() + \
                b" (w Debianie lub Ubuntu: apt install " + package
            break
    prefix = SDL_FAILURES["init"] + ("WAYLAND_DISPLAY=wayland-9 jest ustawione, ale sterownik "
                                     "Wayland biblioteki SDL nie mógł wystartować: ").encode("cp1250")
    assert err.startswith(prefix + reason), err


def system_libraries(*names: str) -> list[str]:
    """Every copy of these libraries that a loader would find."""
    found = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    return sorted({line.split(" => ")[-1] for line in found.splitlines()
                   if " => " in line and line.strip().startswith(names)})


@functools.cache
def mount_namespace_refused() -> str:
    """Why this machine makes no mount namespace for a child (an unprivileged
    container, as a CI runner's), or "" where it does."""
    as_root = [] if os.getuid() == 0 else ["--map-root-user"]
    if not shutil.which("unshare"):
        return "unshare (util-linux) is not installed"
    probe = subprocess.run(["unshare", *as_root, "--mount", "true"], capture_output=True,
                           text=True)
    return "" if probe.returncode == 0 else probe.stderr.strip() or "unshare failed"


def run_without(libraries: list[str], display: str, runtime_dir: str,
                child_code: str = START_UP_CHILD):
    """Runs a child in a mount namespace where these libraries are empty files.
    Its XDG_RUNTIME_DIR is empty, so a Wayland library that SDL tries says nothing."""
    if refused := mount_namespace_refused():
        pytest.skip(f"hides libraries in a mount namespace of the child's own: {refused}")
    as_root = [] if os.getuid() == 0 else ["--map-root-user"]
    hide = 'for f in "$@"; do mount --bind /dev/null "$f"; done; exec "$0" -c "$KADRIX_CHILD"'
    child = subprocess.Popen(
        ["unshare", *as_root, "--mount", "--propagation", "private", "bash", "-c", hide,
         sys.executable, *libraries],
        env={**os.environ, "DISPLAY": display, "KADRIX_CHILD": child_code,
             "XDG_RUNTIME_DIR": runtime_dir},
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = child.communicate(timeout=xwin.patient(30))
    return child.returncode, out, err


SDL_LINKS_X11 = """
import kadrix
print(any("libX11.so" in line for line in open("/proc/self/maps")))
"""


@LINUX_LIBRARIES
def test_a_missing_libx11_is_named_with_what_to_install(x_display, tmp_path):
    code, out, err = run_without([], x_display, str(tmp_path), SDL_LINKS_X11)
    assert code == 0, err
    if out == b"True\n":
        pytest.skip("this SDL links libX11 itself: without it, SDL does not load at all")
    code, out, err = run_without(system_libraries("libX11.so.6"), x_display, str(tmp_path))
    assert (code, out) == (0, b"NoneType\n"), err
    assert err == SDL_FAILURES["init"] + (
        f"DISPLAY={x_display} jest ustawione, ale sterownik X11 biblioteki SDL nie mógł "
        "wystartować: brakuje libX11 (w Debianie lub Ubuntu: apt install libx11-6; w Fedorze: "
        "dnf install libX11)\n").encode("cp1250")


# Says "gotowe" once SDL has taken SIGTERM over (its quit request): a
# SIGTERM sent before that would end the process outright.
READY_FOR_SIGTERM_CHILD = """
import ctypes, signal, threading, time, kadrix

libc = ctypes.CDLL(None)

def sigterm_taken():
    action = ctypes.create_string_buffer(256)  # struct sigaction; its handler first
    libc.sigaction(signal.SIGTERM, None, action)
    return bool(ctypes.c_void_p.from_buffer(action).value)  # SIG_DFL is 0

def say_when_ready():
    while not sigterm_taken():
        time.sleep(0.01)
    print("gotowe", flush=True)

threading.Thread(target=say_when_ready, daemon=True).start()
print(type(kadrix.create_window(200, 150, 1, 2, 3, 'r')).__name__, flush=True)
"""


@NO_SIGTERM
@pytest.mark.parametrize("asked", ["offscreen", "OFFSCREEN"])
def test_a_screenless_driver_the_user_asked_for_still_opens(spawn, asked):
    if sys.platform == "linux" and not system_libraries("libEGL.so.1"):
        pytest.skip("SDL's offscreen driver renders through EGL (Debian's libegl1), which this "
                    "system lacks; the README's packages are for a window on a screen")
    child = spawn(["-c", READY_FOR_SIGTERM_CHILD], DISPLAY=None, SDL_VIDEODRIVER=asked)
    assert child.read_line() == b"gotowe\n"
    assert child.alive(), child.finish()
    # The window waits, invisible, until a quit request ends it.
    child.proc.send_signal(signal.SIGTERM)
    assert child.finish() == (0, b"Renderer\n", b"")


# A signal the crash guard did not cause goes on as if it were not there:
# to a handler put in while a window started (faulthandler's), or, sent by
# another process during the start-up, to the default action.
GUARDED_START_UP_CHILD = """
import ctypes, faulthandler, os, sys, threading, time, kadrix
scenario, held = sys.argv[1], sys.argv[2]
def window():
    print(type(kadrix.create_window(200, 150, 10, 200, 30, "okno")).__name__, flush=True)
opened = threading.Thread(target=window)
opened.start()
while not os.path.exists(held + ".ready"):  # SDL_Init is held: the guard is up
    time.sleep(0.01)
if scenario == "faulthandler":
    faulthandler.enable()
else:
    print("w trakcie", flush=True)
    time.sleep(1)  # the test's signal comes now
open(held, "w").close()
opened.join()
ctypes.string_at(0)  # a real fault, long after the start-up
"""


@X11_WATCH
@pytest.mark.parametrize(("scenario", "code"), [
    ("faulthandler", -signal.SIGSEGV),
    ("kill-ABRT", -signal.SIGABRT),
    ("kill-SEGV", -signal.SIGSEGV),
])
def test_signals_the_start_up_guard_did_not_cause_go_on(spawn, sdl_shim, tmp_path, scenario,
                                                         code):
    held = tmp_path / "start-up"
    with xwin.xvfb_server() as server:
        child = spawn(["-c", GUARDED_START_UP_CHILD, scenario, str(held)], DISPLAY=server.name,
                      LD_PRELOAD=str(sdl_shim), KADRIX_SHIM_HOLD_INIT=str(held))
        if scenario != "faulthandler":
            assert child.read_line() == b"w trakcie\n"
            child.proc.send_signal(getattr(signal, "SIG" + scenario.split("-")[1]))
        else:
            window = xwin.find_shown_window(server.name, child.pid, 100, 75, (10, 200, 30),
                                            alive=child.alive)
            window.request_close()
            window.conn.close()
        seen_code, out, err = child.finish(timeout=30)
    # Ended by the signal, or, under AddressSanitizer (whose SIGSEGV handler
    # was there before), by its abort after its report.
    assert seen_code in (code, -signal.SIGABRT), (out, err)
    if scenario == "faulthandler":
        assert out == b"Renderer\n"
        assert b"Fatal Python error: Segmentation fault" in err
    else:
        assert out == b"", err  # ended there: the window never came up


# A watch of the script's opens a second window during the first one's wait
# (inside a pass of its pump), and both close; a real fault afterwards must
# end the process, as it would without kadrix.
NESTED_IN_A_PASS_CHILD = """
import ctypes, sys
sys.path.insert(0, sys.argv[1])
import kadrix, sdl
sdl.lib.SDL_Init(sdl.SDL_INIT_EVENTS)
WATCH = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
sdl.lib.SDL_AddEventWatch.argtypes = [WATCH, ctypes.c_void_p]
opened = []
def watch(data, event):
    # A key pressed in the first window: SDL's pump, in that window's pass, sees it.
    if not opened and ctypes.cast(event, ctypes.POINTER(ctypes.c_uint32))[0] == sdl.SDL_KEYDOWN:
        opened.append(1)
        print("wewnętrzne", type(kadrix.create_window(120, 90, 0, 0, 200, "wewnętrzne")).__name__,
              flush=True)
    return 0
kept = WATCH(watch)
sdl.lib.SDL_AddEventWatch(kept, None)
print("zewnętrzne", type(kadrix.create_window(200, 150, 10, 200, 30, "zewnętrzne")).__name__,
      flush=True)
ctypes.string_at(0)
"""


@X11_WATCH
def test_a_fault_after_nested_windows_ends_the_process(spawn):
    with xwin.xvfb_server() as server:
        child = spawn(["-c", NESTED_IN_A_PASS_CHILD, str(ROOT / "tests")], DISPLAY=server.name)
        outer = xwin.find_shown_window(server.name, child.pid, 100, 75, (10, 200, 30),
                                       alive=child.alive, title="zewnętrzne".encode())
        outer.press_key(XK.XK_a)
        inner = xwin.find_shown_window(server.name, child.pid, 60, 45, (0, 0, 200),
                                       alive=child.alive, title="wewnętrzne".encode())
        for window in (inner, outer):
            window.request_close()
            window.conn.close()
        code, out, err = child.finish(timeout=30)
    # Under AddressSanitizer, its abort after its report.
    assert code in (-signal.SIGSEGV, -signal.SIGABRT), err
    assert out.decode() == "wewnętrzne Renderer\nzewnętrzne Renderer\n", err


NESTED_CHILD = """
import signal, kadrix
def inner(signum, frame):
    inner = kadrix.create_window(120, 90, 0, 0, 200, "wewnętrzne")
    print("inner", type(inner).__name__, flush=True)
signal.signal(signal.SIGUSR1, inner)
print("outer", type(kadrix.create_window(200, 150, 10, 200, 30, "zewnętrzne")).__name__, flush=True)
print("dalej", flush=True)
"""


@posix_only("SIGUSR1 is POSIX's; Windows' signal() takes no handler for it")
def test_a_window_opened_from_a_signal_handler_keeps_the_outer_one_watched(spawn):
    with xwin.xvfb_server() as server:
        child = spawn(["-c", NESTED_CHILD], DISPLAY=server.name)
        xwin.find_shown_window(server.name, child.pid, 100, 75, (10, 200, 30),
                               alive=child.alive).conn.close()
        child.proc.send_signal(signal.SIGUSR1)
        inner = xwin.find_shown_window(server.name, child.pid, 60, 45, (0, 0, 200),
                                       alive=child.alive, title="wewnętrzne".encode())
        inner.request_close()
        assert child.read_line() == b"inner Renderer\n"
        inner.conn.close()
        server.kill()
        code, out, err = child.finish()
    assert (code, out) == (0, b"outer Renderer\ndalej\n"), err
