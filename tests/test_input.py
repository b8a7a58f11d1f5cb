"""Input fed through SDL's own queue: the test pushes events into the same
SDL library that kadrix uses, then reads what Input reports after each
update."""

import subprocess

import kadrix
import pytest
import xwin
from conftest import ROOT, WINDOWS
import sdl
from sdl import SDL_KEYDOWN, SDL_KEYUP, SDLK_F1, SDLK_LEFT, button, key, motion, quit_request, wheel


def down(code, repeat=0):
    return key(SDL_KEYDOWN, code, repeat)


def up(code):
    return key(SDL_KEYUP, code)


def pressed(state: kadrix.Input) -> set[int]:
    return {code for code in range(512) if state.is_key_pressed(code)}


# Each case: the events pushed before each update, and what Input reports
# after that update (pressed keys, mouse position).
CASES = {
    "down-then-next-update": ([[down(97)], []], [({97}, (0, 0)), (set(), (0, 0))]),
    "down-and-up-in-one-update": ([[down(97), up(97)]], [(set(), (0, 0))]),
    "up-then-down-in-one-update": ([[up(97), down(97)]], [({97}, (0, 0))]),
    "held-with-auto-repeat": (
        [[down(97)], [down(97, repeat=1)], [], [down(97, repeat=1)]],
        [({97}, (0, 0)), ({97}, (0, 0)), (set(), (0, 0)), ({97}, (0, 0))]),
    "edges-of-the-table": ([[down(0), down(511), down(32)]], [({0, 32, 511}, (0, 0))]),
    # A mask instead of a range test would light 0, 0x50 or 0x3a here.
    "codes-outside-the-table": (
        [[down(512), down(SDLK_LEFT), down(SDLK_F1), down(-1), down(-512), down(-(2**31))]],
        [(set(), (0, 0))]),
    "key-up-outside-the-table-is-skipped": ([[down(0), up(512)]], [({0}, (0, 0))]),
    "motion-moves-the-mouse": (
        [[motion(10, 20)], [motion(-5, 70000), motion(7, 8)]],
        [(set(), (10, 20)), (set(), (7, 8))]),
    "buttons-and-wheel-leave-the-mouse": (
        [[motion(10, 20)], [button(99, 98), wheel(77, 76)]],
        [(set(), (10, 20)), (set(), (10, 20))]),
    "quit-is-consumed-with-the-rest": ([[quit_request(), down(98)]], [({98}, (0, 0))]),
    "empty-queue": ([[]], [(set(), (0, 0))]),
}


@pytest.mark.parametrize(("batches", "expected"), CASES.values(), ids=CASES.keys())
def test_update_reads_the_queue(sdl_events, batches, expected):
    state = kadrix.Input()
    for batch, (keys, mouse) in zip(batches, expected, strict=True):
        for event in batch:
            sdl.push(event)
        assert state.update() is None
        assert sdl.pending() == 0, "update empties the whole queue"
        assert pressed(state) == keys
        assert (state.get_mouse_x(), state.get_mouse_y()) == mouse


def test_new_input_is_blank():
    state = kadrix.Input()
    assert pressed(state) == set()
    assert (state.get_mouse_x(), state.get_mouse_y()) == (0, 0)


def test_reads_do_not_change_the_state(sdl_events):
    state = kadrix.Input()
    sdl.push(down(120))
    sdl.push(motion(3, 4))
    state.update()
    for _ in range(3):
        assert state.is_key_pressed(key=120)
        assert (state.get_mouse_x(), state.get_mouse_y()) == (3, 4)


def test_update_without_sdl_clears_keys_and_keeps_the_mouse(sdl_events):
    state = kadrix.Input()
    sdl.push(down(1))
    sdl.push(motion(5, 6))
    state.update()
    sdl_events.lib.SDL_Quit()
    assert sdl_events.lib.SDL_WasInit(0) == 0
    state.update()
    assert pressed(state) == set()
    assert (state.get_mouse_x(), state.get_mouse_y()) == (5, 6)


@pytest.mark.parametrize("code", [-1, 512, 2**31 - 1, -(2**31)])
def test_codes_outside_the_table_read_false(code):
    assert kadrix.Input().is_key_pressed(code) is False


@pytest.mark.parametrize("code", [2**31, 1.0, "a", None])
def test_is_key_pressed_refuses_what_does_not_convert(code):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        kadrix.Input().is_key_pressed(code)


@pytest.mark.parametrize("args", [(1,), ((),)])
def test_input_takes_no_arguments(args):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        kadrix.Input(*args)


def xdotool(display: str, *args: str) -> None:
    subprocess.run(["xdotool", *args], env=xwin.tool_env(DISPLAY=display), check=True)


@pytest.mark.skipif(WINDOWS, reason="xdotool is a Linux program, out of reach of Windows' Python")
def test_input_example_under_xdotool(spawn, find_window, x_display):
    child = spawn([str(ROOT / "examples" / "input.py")])
    window = find_window(child)
    left, top, _, _ = window.geometry
    xdotool(x_display, "windowfocus", "--sync", str(window.win.id))
    xdotool(x_display, "mousemove", "--sync", str(left + 50), str(top + 60))
    for name in ("a", "space"):
        # Held across a whole pass of the example's loop, so one update sees it down.
        xdotool(x_display, "keydown", name, "sleep", "0.1", "keyup", name)
    xdotool(x_display, "key", "Left")
    xdotool(x_display, "keydown", "Escape", "sleep", "0.1", "keyup", "Escape")
    code, out, err = child.finish()
    assert code == 0, err
    lines = out.decode().splitlines()
    assert lines[0].startswith("Naciskaj klawisze")
    assert "mysz: 50, 60" in lines
    assert [line for line in lines if line.startswith("klawisz:")] == [
        "klawisz: A", "klawisz: Space", "klawisz: Escape"]


def test_input_example_ends_when_its_window_closes(spawn, find_window):
    child = spawn([str(ROOT / "examples" / "input.py")])
    find_window(child).request_close()
    code, out, err = child.finish()
    assert code == 0, err
    assert out.decode().startswith("Naciskaj klawisze")


# A watch of the script's (a Python function) sees each event SDL takes;
# SDL calls it holding its watch lock, and it waits there for the
# interpreter lock. The events come from another thread that pushes them
# (Input.update on the main thread), or from a PySDL2 window whose loop
# runs on the main thread (Input.update on a worker).
WATCHED_QUEUE_CHILD = """
import ctypes, os, sys, threading, time
sys.path.insert(0, sys.argv[1])
import kadrix, sdl
source, seconds = sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
WATCH = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
sdl.lib.SDL_AddEventWatch.argtypes = [WATCH, ctypes.c_void_p]
sdl.lib.SDL_PushEvent.argtypes = [ctypes.c_void_p]
seen = []
watch = WATCH(lambda data, event: seen.append(1) or 0)
def updates():
    # Long enough for the two threads to meet in SDL many times over.
    state, deadline = kadrix.Input(), time.monotonic() + seconds
    while time.monotonic() < deadline:
        state.update()
if source == "pushing-thread":
    sdl.lib.SDL_Init(sdl.SDL_INIT_EVENTS)
    sdl.lib.SDL_AddEventWatch(watch, None)
    def push():
        event = sdl.Event()
        event.type = 0x8000  # SDL_USEREVENT
        while True:
            sdl.lib.SDL_PushEvent(ctypes.byref(event))
    threading.Thread(target=push, daemon=True).start()
    updates()
else:
    import sdl2
    assert sdl2.SDL_Init(sdl2.SDL_INIT_VIDEO) == 0, sdl2.SDL_GetError()
    window = sdl2.SDL_CreateWindow(b"PySDL2", 0, 0, 120, 90, sdl2.SDL_WINDOW_SHOWN)
    sdl.lib.SDL_AddEventWatch(watch, None)
    worker = threading.Thread(target=updates)
    worker.start()
    event = sdl2.SDL_Event()
    while worker.is_alive():  # PySDL2's own loop, as a game's would run
        while sdl2.SDL_PollEvent(event):
            pass
        user = sdl2.SDL_Event()
        user.type = sdl2.SDL_USEREVENT
        sdl2.SDL_PushEvent(user)
print("gotowe", len(seen) > 0, flush=True)
os._exit(0)  # the pushing thread is still inside SDL
"""


@pytest.mark.parametrize("source", ["pushing-thread", "pysdl2-loop-on-main"])
def test_update_beside_a_python_event_watch_does_not_deadlock(spawn, source):
    child = spawn(["-c", WATCHED_QUEUE_CHILD, str(ROOT / "tests"), source])
    assert child.finish(timeout=60)[:2] == (0, b"gotowe True\n")


# PySDL2's window on the main thread, kadrix's Input on a worker. An update
# there that pumped SDL's events would read PySDL2's X connection beside
# PySDL2's own loop (libX11 then may wait on it for good, with its lock
# held) and take that window's first events from it; it reads only what the
# queue already holds, and the window's exposure stays for PySDL2's loop.
OTHER_THREADS_WINDOW_CHILD = """
import threading, sdl2, kadrix
assert sdl2.SDL_Init(sdl2.SDL_INIT_VIDEO) == 0, sdl2.SDL_GetError()
window = sdl2.SDL_CreateWindow(b"PySDL2", 0, 0, 120, 90, sdl2.SDL_WINDOW_SHOWN)
assert window, sdl2.SDL_GetError()
def updates():
    state = kadrix.Input()
    for _ in range(20):
        state.update()
        sdl2.SDL_Delay(10)
worker = threading.Thread(target=updates)
worker.start()
worker.join()
seen, event = set(), sdl2.SDL_Event()
deadline = sdl2.SDL_GetTicks() + 2000
while sdl2.SDL_WINDOWEVENT_EXPOSED not in seen and sdl2.SDL_GetTicks() < deadline:
    while sdl2.SDL_PollEvent(event):
        if event.type == sdl2.SDL_WINDOWEVENT:
            seen.add(event.window.event)
    sdl2.SDL_Delay(10)
print("odsloniete", sdl2.SDL_WINDOWEVENT_EXPOSED in seen, flush=True)
"""


def test_update_on_a_worker_leaves_the_other_programs_window_to_its_own_loop(spawn):
    child = spawn(["-c", OTHER_THREADS_WINDOW_CHILD])
    assert child.finish(timeout=30)[:2] == (0, b"odsloniete True\n")


# Another thread fills SDL's queue faster than any loop can empty it, a
# thousand events a call: each update reads what the queue held as it
# began, and returns.
FLOODED_QUEUE_CHILD = """
import os, sys, threading
sys.path.insert(0, sys.argv[1])
import kadrix, sdl
sdl.lib.SDL_Init(sdl.SDL_INIT_EVENTS)
events = (sdl.Event * 1000)()
for event in events:
    event.type = 0x8000  # SDL_USEREVENT
def flood():
    while True:
        sdl.lib.SDL_PeepEvents(events, len(events), 0, 0, 0xFFFFFFFF)  # SDL_ADDEVENT
threading.Thread(target=flood, daemon=True).start()
state = kadrix.Input()
for _ in range(20):
    state.update()
print("gotowe", flush=True)
os._exit(0)  # the flooding thread is still inside SDL
"""


@pytest.mark.skipif(WINDOWS, reason="SDL's lock over the queue is Windows' own there, which "
                    "may never pass to the update beside a thread that takes it without pause")
def test_update_ends_while_another_thread_floods_the_queue(spawn):
    child = spawn(["-c", FLOODED_QUEUE_CHILD, str(ROOT / "tests")])
    assert child.finish(timeout=30)[:2] == (0, b"gotowe\n")


MAPPED_SDL_CHILD = """
import os, sys
for name in sys.argv[1:]:
    __import__(name)
files = set()
for line in open("/proc/self/maps"):
    path = line.split()[-1]
    if os.path.basename(path).startswith("libSDL2"):
        files.add(os.path.realpath(path))
print(len(files))
"""


@pytest.mark.skipif(WINDOWS, reason="reads /proc/self/maps; on Windows, "
                    "test_one_sdl_from_pysdl2_dll_whatever_is_imported_first asks Windows")
@pytest.mark.parametrize("order", [["kadrix", "sdl2"], ["sdl2", "kadrix"]], ids="-then-".join)
def test_kadrix_and_pysdl2_share_one_sdl(spawn, order):
    # Input sees PySDL2's events only if both load the very same libSDL2.
    code, out, err = spawn(["-c", MAPPED_SDL_CHILD, *order]).finish()
    assert (code, out) == (0, b"1\n"), err
