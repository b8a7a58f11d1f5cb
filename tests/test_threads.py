"""Threads while a window waits: the rest of the script keeps running, and
kadrix's own SDL calls from other threads wait for the window to close."""

import contextlib
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest
import xwin

WORKER_CHILD = """
import os, sys, threading, time, kadrix

def work():
    while not os.path.exists(sys.argv[1]):  # the test's go, once the window waits
        time.sleep(0.01)
    steps = 0
    for _ in range(3_000_000):  # pure Python: it needs the interpreter lock
        steps += 1
    print("policzone", steps, flush=True)

threading.Thread(target=work, daemon=True).start()
print(type(kadrix.create_window(200, 150, 10, 200, 30, "wątek")).__name__, flush=True)
"""


def test_a_worker_thread_runs_while_the_window_waits(spawn, find_window, tmp_path):
    go = tmp_path / "go"
    child = spawn(["-c", WORKER_CHILD, str(go)])
    window = find_window(child, shows=(100, 75, (10, 200, 30)))
    go.touch()
    # Holding the interpreter lock through the wait would leave the worker
    # a few hundred steps a second: far too few for this in time (natively it
    # takes a fraction of a second).
    assert child.read_line(timeout=20) == b"policzone 3000000\n"
    assert window.exists()
    window.request_close()
    assert child.finish() == (0, b"Renderer\n", b"")


THREAD_WINDOW_CHILD = """
import threading, kadrix
thread = threading.Thread(target=lambda: print(
    "okno", type(kadrix.create_window(200, 150, 10, 200, 30, "w wątku")).__name__, flush=True))
thread.start()
print("start wrócił", flush=True)
thread.join()
"""


def test_start_returns_while_the_threads_window_waits(spawn, find_window):
    child = spawn(["-c", THREAD_WINDOW_CHILD])
    window = find_window(child, shows=(100, 75, (10, 200, 30)))
    assert child.read_line() == "start wrócił\n".encode()
    assert window.exists()
    window.request_close()
    assert child.finish() == (0, b"okno Renderer\n", b"")


INPUT_CHILD = """
import sys, threading, kadrix
state = kadrix.Input()

def say(line):
    # One write per line: print writes its pieces one by one, and the two
    # threads' lines could interleave.
    sys.stdout.write(line + "\\n")
    sys.stdout.flush()

def read():
    # Reading the state touches no SDL and answers at once.
    say(f"stan {state.is_key_pressed(97)} {state.get_mouse_x()} {state.get_mouse_y()}")
    state.update()
    say("update wrócił")

reader = threading.Thread(target=read)
threading.Timer(0.5, reader.start).start()
say(f"okno {type(kadrix.create_window(200, 150, 10, 200, 30, 'wejście')).__name__}")
reader.join()
"""


def test_input_from_another_thread_waits_for_the_window(spawn, find_window):
    child = spawn(["-c", INPUT_CHILD])
    window = find_window(child, shows=(100, 75, (10, 200, 30)))
    assert child.read_line() == b"stan False 0 0\n"
    # The window's events are its own: update waits until it closes.
    assert child.lines_within(1.0) == b""
    window.request_close()
    code, out, err = child.finish()
    assert code == 0, err
    assert sorted(out.decode().splitlines()) == ["okno Renderer", "update wrócił"]


TWO_WINDOWS_CHILD = """
import threading, kadrix
def open_one(title, rgb):
    print(title, type(kadrix.create_window(160, 120, *rgb, title)).__name__, flush=True)
threads = [threading.Thread(target=open_one, args=args)
           for args in (("pierwsze", (200, 0, 0)), ("drugie", (0, 200, 0)))]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
"""


def test_a_second_window_from_another_thread_waits_its_turn(spawn, find_window):
    child = spawn(["-c", TWO_WINDOWS_CHILD])
    first = find_window(child, shows=(80, 60, (200, 0, 0)))
    time.sleep(0.5)
    # Still the only window of the process: the other thread waits.
    assert first.title == b"pierwsze"
    assert find_window(child).title == b"pierwsze"
    first.request_close()
    second = find_window(child, title=b"drugie", shows=(80, 60, (0, 200, 0)))
    second.request_close()
    assert child.finish() == (0, b"pierwsze Renderer\ndrugie Renderer\n", b"")


WAITING_MAIN_CHILD = """
import os, sys, threading, time, kadrix
opened = threading.Thread(target=kadrix.create_window, args=(200, 150, 10, 200, 30, "w wątku"),
                          daemon=True)
opened.start()
while not os.path.exists(sys.argv[1]):  # the test's go, once the window waits
    time.sleep(0.01)
try:
    {call}
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
os._exit(0)
"""


@pytest.mark.parametrize("call", [
    "kadrix.Input().update()",
    "kadrix.create_window(100, 100, 0, 0, 0, 'drugie')",
])
def test_ctrl_c_ends_the_main_threads_wait_for_its_turn(spawn, find_window, tmp_path, call):
    go = tmp_path / "go"
    child = spawn(["-c", WAITING_MAIN_CHILD.format(call=call), str(go)])
    find_window(child, shows=(100, 75, (10, 200, 30)))
    go.touch()  # the call comes once the thread's window holds the turn, however slow its start
    time.sleep(0.3)  # the main thread now waits for the window's turn
    child.interrupt()
    assert child.finish() == (0, b"KeyboardInterrupt\n", b"")


DAEMON_CHILD = """
import sys, threading, time, kadrix
seconds, ending = float(sys.argv[1]), sys.argv[2]
threading.Thread(target=kadrix.create_window, args=(200, 150, 10, 200, 30, "demon"),
                 daemon=True).start()
time.sleep(seconds)
if ending == "turn-waiter":  # a second daemon thread waits for the window's turn
    threading.Thread(target=kadrix.Input().update, daemon=True).start()
    time.sleep(0.2)
print("koniec skryptu", flush=True)
if ending != "plain":
    # The script keeps the interpreter lock to its last moment: the threads'
    # next look at Python is still waiting for it as the interpreter ends.
    sys.setswitchinterval(1000)
    end = time.perf_counter() + 0.3
    while time.perf_counter() < end:
        pass
"""


@pytest.mark.parametrize(("seconds", "ending"), [
    (0.0, "plain"), (0.05, "plain"), (1.0, "plain"), (1.0, "lock-held"), (1.0, "turn-waiter"),
])
def test_the_script_ends_while_a_daemon_threads_window_is_open(spawn, seconds, ending):
    """The window goes with the process, which ends normally: whether the
    call was still starting up or already waiting, and whether it waited for
    the interpreter lock or for its turn as the interpreter ended."""
    child = spawn(["-c", DAEMON_CHILD, str(seconds), ending])
    assert child.finish() == (0, "koniec skryptu\n".encode(), b"")


POSIX_FORK = pytest.mark.skipif(os.name == "nt", reason="Windows makes no process by forking")

FORK_CHILD = """
import os, shutil, subprocess, sys, threading, time, warnings, kadrix
warnings.simplefilter("ignore", DeprecationWarning)  # fork() beside threads

def work():
    while not os.path.exists(sys.argv[1]):  # the test's go, once the window waits
        time.sleep(0.01)
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        {child}
        sys.exit(0)  # in a thread: it ends, and with it the child
    while not os.waitpid(pid, os.WNOHANG)[0]:
        if time.monotonic() - start > 10:
            # Where each of the child's threads hangs, for the test to show.
            if shutil.which("gdb"):
                with open(sys.argv[1] + ".stack", "wb") as stack:
                    subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                                   stdout=stack, stderr=subprocess.STDOUT, timeout=60)
            os.kill(pid, 9)
            print("dziecko wisi", flush=True)
            return
        time.sleep(0.02)
    print("dziecko skończyło", round(time.monotonic() - start) < 3, flush=True)

threading.Thread(target=work, daemon=True).start()
print(type(kadrix.create_window(200, 150, 10, 200, 30, "rodzic")).__name__, flush=True)
"""


FORKED_MESSAGE = (
    "Nie można zainicjować SDL: Ten proces powstał przez fork(), gdy jego rodzic używał SDL, "
    "i połączenie SDL z ekranem należy do rodzica; uruchamiaj go metodą \"spawn\" modułu "
    "multiprocessing zamiast \"fork\"\n").encode("cp1250")


@POSIX_FORK
@pytest.mark.parametrize(("child", "printed", "message"), [
    ("kadrix.Input().update(); print('update wrócił', flush=True)", b"update wr\xc3\xb3ci\xc5\x82\n",
     b""),
    ("print(kadrix.create_window(100, 100, 0, 0, 0, 'dziecko'), flush=True)", b"None\n",
     FORKED_MESSAGE),
    ("pass", b"", b""),
], ids=["update", "create_window", "exit"])
def test_a_child_forked_while_a_window_waits_leaves_the_parents_sdl_alone(
        spawn, find_window, tmp_path, child, printed, message):
    """The child never waits for the parent's turn or window, and never
    talks to the parent's display; the parent's window carries on."""
    go = tmp_path / "go"
    parent = spawn(["-c", FORK_CHILD.replace("{child}", child), str(go)])
    window = find_window(parent, shows=(100, 75, (10, 200, 30)))
    go.touch()
    expected = printed + "dziecko skończyło True\n".encode()
    # A hung child is killed after 10 s, once gdb (where there is one) has
    # read its threads' stacks.
    lines = b"".join(parent.read_line(timeout=90) for _ in range(expected.count(b"\n")))
    stack = tmp_path / "go.stack"
    assert lines == expected, stack.read_text(errors="replace") if stack.exists() else ""
    assert window.pixel(100, 75) == (10, 200, 30)
    window.request_close()
    assert parent.finish() == (0, b"Renderer\n", message)


# A thread of the parent is inside Xlib (holding its display lock, as SDL's
# pump does in each pass) as another thread forks. The child's exit must not
# wait for that lock, which no thread of the child will ever give back: the
# C libraries' teardown (libGLX's closes its displays) does not run there.
LOCK_AT_FORK_CHILD = """
import ctypes, os, sys, threading, time, warnings
import kadrix, sdl2
from sdl2 import syswm
warnings.simplefilter("ignore", DeprecationWarning)  # fork() beside threads: meant here
window = sdl2.SDL_CreateWindow(b"PySDL2", 0, 0, 120, 90, sdl2.SDL_WINDOW_SHOWN)
renderer = sdl2.SDL_CreateRenderer(window, -1, sdl2.SDL_RENDERER_ACCELERATED)
sdl2.SDL_RenderPresent(renderer)
info = syswm.SDL_SysWMinfo()
sdl2.SDL_VERSION(info.version)
assert syswm.SDL_GetWindowWMInfo(window, ctypes.byref(info)), sdl2.SDL_GetError()
x11 = ctypes.CDLL("libX11.so.6")
x11.XLockDisplay.argtypes = x11.XUnlockDisplay.argtypes = [ctypes.c_void_p]
held, release = threading.Event(), threading.Event()
def inside_xlib():
    x11.XLockDisplay(info.info.x11.display)
    held.set()
    release.wait()
    x11.XUnlockDisplay(info.info.x11.display)
threading.Thread(target=inside_xlib).start()
held.wait()
start = time.monotonic()
pid = os.fork()
if pid == 0:
    sys.exit(0)
while not os.waitpid(pid, os.WNOHANG)[0] and time.monotonic() - start < 20:
    time.sleep(0.02)
ended = time.monotonic() - start < 20
if not ended:
    os.kill(pid, 9)
release.set()
print("dziecko skończyło", ended, flush=True)
"""


@POSIX_FORK
@pytest.mark.skipif(sys.platform != "linux", reason="Xlib's display lock: X11's, on Linux")
def test_a_forked_childs_exit_does_not_wait_for_the_parents_display_lock(spawn):
    child = spawn(["-c", LOCK_AT_FORK_CHILD])
    assert child.finish(timeout=60)[:2] == (0, "dziecko skończyło True\n".encode())


MULTIPROCESSING_CHILD = """
import multiprocessing, os, sys, threading, time, warnings, kadrix
warnings.simplefilter("ignore", DeprecationWarning)  # fork() beside threads

def work():
    while not os.path.exists(sys.argv[1]):
        time.sleep(0.01)
    process = multiprocessing.get_context("fork").Process(
        target=kadrix.create_window, args=(100, 100, 0, 0, 0, "proces"))
    process.start()
    process.join(10)
    print("proces", process.exitcode, flush=True)
    if process.exitcode is None:
        process.kill()

threading.Thread(target=work, daemon=True).start()
print(type(kadrix.create_window(200, 150, 10, 200, 30, "rodzic")).__name__, flush=True)
"""


GENERATIONS_CHILD = """
import os, sys, threading, time, warnings, kadrix
warnings.simplefilter("ignore", DeprecationWarning)  # fork() beside threads

held = sys.argv[1]
threading.Thread(target=kadrix.create_window, args=(100, 100, 0, 0, 0, "rodzic"),
                 daemon=True).start()
while not os.path.exists(held + ".ready"):  # the thread is in SDL's start-up now
    time.sleep(0.01)
if os.fork() == 0:
    if os.fork() == 0:
        print("wnuk", type(kadrix.create_window(100, 100, 0, 0, 0, "wnuk")).__name__, flush=True)
        os._exit(0)
    os.wait()
    os._exit(0)
os.wait()
open(held, "w").close()
"""


@POSIX_FORK
def test_a_grandchild_of_a_start_up_leaves_the_parents_sdl_alone(spawn, sdl_shim, tmp_path):
    """The parent forks while a thread of its own is starting SDL, before SDL
    has started anything; that child forks again. The grandchild's SDL is
    still the copy made mid-start-up: it is told, as the child would be."""
    held = tmp_path / "start-up"
    child = spawn(["-c", GENERATIONS_CHILD, str(held)], LD_PRELOAD=str(sdl_shim),
                  KADRIX_SHIM_HOLD_INIT=str(held))
    code, out, err = child.finish()
    assert (code, out) == (0, b"wnuk NoneType\n"), err
    assert err == FORKED_MESSAGE


@POSIX_FORK
def test_a_multiprocessing_fork_child_is_told_to_use_spawn(spawn, find_window, tmp_path):
    go = tmp_path / "go"
    parent = spawn(["-c", MULTIPROCESSING_CHILD, str(go)])
    window = find_window(parent, shows=(100, 75, (10, 200, 30)))
    go.touch()
    assert parent.read_line() == b"proces 0\n"
    window.request_close()
    code, out, err = parent.finish()
    assert (code, out) == (0, b"Renderer\n")
    assert err == FORKED_MESSAGE


AFTER_CLOSE_CHILD = """
import os, kadrix
print("rodzic", type(kadrix.create_window(200, 150, 10, 200, 30, "rodzic")).__name__, flush=True)
pid = os.fork()
if pid == 0:
    print(os.getpid(), flush=True)
    print("dziecko", type(kadrix.create_window(200, 150, 200, 10, 30, "dziecko")).__name__,
          flush=True)
    os._exit(0)
print("status", os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), flush=True)
"""


@POSIX_FORK
def test_a_child_forked_after_the_window_closed_opens_its_own(spawn, find_window, x_display):
    """Once SDL has quit, nothing of the parent's is left to keep away from."""
    parent = spawn(["-c", AFTER_CLOSE_CHILD])
    find_window(parent, shows=(100, 75, (10, 200, 30))).request_close()
    assert parent.read_line() == b"rodzic Renderer\n"
    child_pid = int(parent.read_line())
    try:
        window = xwin.find_shown_window(x_display, child_pid, 100, 75, (200, 10, 30))
        title = window.title
        window.conn.close()
        assert title == b"dziecko"
        # SDL turns SIGTERM into a quit request, as it does a click on close.
        os.kill(child_pid, signal.SIGTERM)
        assert parent.finish() == (0, b"dziecko Renderer\nstatus 0\n", b"")
    finally:
        # A child left running would hold the parent's pipes open.
        with contextlib.suppress(ProcessLookupError):
            os.kill(child_pid, signal.SIGKILL)


EXIT_HANDLER_CHILD = """
import atexit, os, sys, threading, time

done = threading.Event()
window = None

def wait_for_the_window():
    {wait}
    print("handler doczekał", flush=True)

if sys.argv[1] == "before-import":
    atexit.register(wait_for_the_window)
import kadrix
if sys.argv[1] == "after-import":
    atexit.register(wait_for_the_window)

def show():
    print(type(kadrix.create_window(200, 150, 10, 200, 30, "demon")).__name__, flush=True)
    done.set()

window = threading.Thread(target=show, daemon=True)
window.start()
while not os.path.exists(sys.argv[2]):  # the test's go, once the window waits
    time.sleep(0.01)
sys.exit(3)
"""


@pytest.mark.parametrize("wait", ["window.join()", "done.wait()"])
@pytest.mark.parametrize(("registered", "printed"), [
    # kadrix's own exit handler has closed the window by then.
    ("before-import", b"NoneType\n"),
    # The window stays until its user closes it.
    ("after-import", b"Renderer\n"),
], ids=["before-import", "after-import"])
def test_an_exit_handler_waiting_for_a_daemon_threads_window_ends(
        spawn, find_window, tmp_path, wait, registered, printed):
    go = tmp_path / "go"
    child = spawn(["-c", EXIT_HANDLER_CHILD.replace("{wait}", wait), registered, str(go)])
    window = find_window(child, shows=(100, 75, (10, 200, 30)))
    go.touch()  # the script ends while its window waits, however slow its start
    if registered == "after-import":
        assert child.lines_within(1.5) == b""
        window.request_close()
    else:
        assert window.vanishes()
    assert child.finish() == (3, printed + "handler doczekał\n".encode(), b"")


AFTER_THE_END_CHILD = """
import atexit, os, sys, threading, time

done = threading.Event()
atexit.register(lambda: (done.wait(), print("handler doczekał", flush=True)))
import kadrix

def show():
    first = kadrix.create_window(200, 150, 10, 200, 30, "demon")
    time.sleep(0.5)  # the script's end holds SDL's turn by now
    if sys.argv[1] == "window":
        again = type(kadrix.create_window(200, 150, 10, 200, 30, "znowu")).__name__
    else:
        state = kadrix.Input()
        state.update()
        again = state.is_key_pressed(ord("a"))
    print(type(first).__name__, again, flush=True)
    done.set()

threading.Thread(target=show, daemon=True).start()
while not os.path.exists(sys.argv[2]):  # the test's go, once the window shows
    time.sleep(0.01)
"""


@pytest.mark.parametrize(("again", "printed"), [
    ("window", b"NoneType NoneType\n"),
    ("input", b"NoneType False\n"),
])
def test_a_call_after_the_scripts_end_returns_at_once(
        spawn, find_window, tmp_path, again, printed):
    """A daemon thread whose window the script's end closed calls kadrix
    again, while an exit handler registered before the import waits for it:
    the call returns at once instead of waiting for SDL's turn for good."""
    go = tmp_path / "go"
    child = spawn(["-c", AFTER_THE_END_CHILD, again, str(go)])
    window = find_window(child, shows=(100, 75, (10, 200, 30)))
    go.touch()
    assert window.vanishes()
    assert child.finish() == (0, printed + "handler doczekał\n".encode(), b"")


CALLBACK_CHILD = """
import sys, threading, time, warnings
warnings.simplefilter("ignore")  # PySDL2's note on which SDL it found
import sdl2, kadrix

seconds, kind = float(sys.argv[1]), sys.argv[2]
calls = []
callback = sdl2.SDL_EventFilter(lambda data, event: calls.append(1) or 1)
assert sdl2.SDL_Init(sdl2.SDL_INIT_EVENTS) == 0
if kind == "watch":
    sdl2.SDL_AddEventWatch(callback, None)
else:
    sdl2.SDL_SetEventFilter(callback, None)
threading.Thread(target=kadrix.create_window, args=(200, 150, 10, 200, 30, "demon"),
                 daemon=True).start()
time.sleep(seconds)
print("koniec skryptu", flush=True)
"""


# A thread ended by the C library while it is inside kadrix's call: a
# daemon thread's failing create_window writes its message through the
# script's stream, whose write ends the thread (pthread_exit, a
# cancellation), or lets the interpreter lock go as the script ends, so
# that Python 3.13 ends the thread with pthread_exit once it finalizes.
# Each is a forced unwind through kadrix's frames; the thread then stays
# inside the call until the process is gone.
FORCED_UNWIND_CHILD = """
import ctypes, sys, threading, time, kadrix
how = sys.argv[1]
libc = ctypes.CDLL(None)  # lets the interpreter lock go around each call
libc.pthread_self.restype = ctypes.c_ulong
libc.pthread_cancel.argtypes = [ctypes.c_ulong]
PTHREAD_CANCEL_ASYNCHRONOUS = 1  # glibc's
entered = threading.Event()

class Stream:
    def write(self, text):
        entered.set()
        if how == "exit":
            libc.pthread_exit(None)
        elif how == "cancel":
            # Acted upon at once, inside pthread_cancel: no later point of
            # the interpreter's own (its lock's wait) can take it instead.
            libc.pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, None)
            libc.pthread_cancel(libc.pthread_self())
        else:
            time.sleep(1)
    def flush(self):
        pass

class Late:
    # Bound now: by then the modules are cleared. The thread's frames keep
    # this module's globals, but not sys's.
    def __del__(self, sleep=time.sleep, how=how):
        if how == "finalizing":
            sleep(2)  # the interpreter finalizes; the daemon thread wakes meanwhile

sys.late = Late()
sys.stderr = Stream()
thread = threading.Thread(target=kadrix.create_window, args=(200, 150, 1, 2, 3, "w"),
                          daemon=True)
thread.start()
entered.wait()
if how != "finalizing":
    time.sleep(1)  # the unwind is done in a moment: a crash comes before this
print("koniec", flush=True)
sys.exit(5)
"""


@pytest.mark.skipif(sys.platform != "linux", reason="glibc's pthread_exit and cancellation")
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer's runtime fails its own stack check on a forced "
                           "unwind through instrumented frames")
@pytest.mark.parametrize("how", ["exit", "cancel", "finalizing"])
def test_a_thread_ended_inside_kadrixs_call_unwinds_cleanly(spawn, how):
    child = spawn(["-c", FORCED_UNWIND_CHILD, how], SDL_VIDEODRIVER="nosuchdriver")
    assert child.finish(timeout=30) == (5, b"koniec\n", b"")


@pytest.mark.parametrize("kind", ["watch", "filter"])
@pytest.mark.parametrize("seconds", [0.05, 0.3, 1.0])
def test_a_python_event_callback_beside_a_daemon_window_at_the_scripts_end(
        spawn, kind, seconds):
    """The window's teardown calls the other program's Python callback,
    before the interpreter finalizes and never after."""
    child = spawn(["-c", CALLBACK_CHILD, str(seconds), kind])
    assert child.finish() == (0, "koniec skryptu\n".encode(), b"")


SDL_CALLS_KADRIX_CHILD = """
import sys, threading, time, warnings
warnings.simplefilter("ignore")  # PySDL2's note on which SDL it found
import sdl2, kadrix

call, kind, ending = sys.argv[1], sys.argv[2], sys.argv[3]
main, answered, stop = threading.get_ident(), threading.Event(), threading.Event()

def callback(data, event):
    # SDL runs it on the pushing thread, holding its lock over every push.
    if threading.get_ident() != main and not answered.is_set():
        answered.set()
        if call == "update":
            kadrix.Input().update()
            print("w funkcji SDL update", flush=True)
        else:
            print("w funkcji SDL", kadrix.create_window(60, 40, 0, 0, 0, "w SDL"), flush=True)
    return 1

callback = sdl2.SDL_EventFilter(callback)
assert sdl2.SDL_Init(sdl2.SDL_INIT_EVENTS) == 0
(sdl2.SDL_AddEventWatch if kind == "watch" else sdl2.SDL_SetEventFilter)(callback, None)

def push():
    global ending
    time.sleep(0.2)  # the window's wait holds its turn by now
    event, quit_request = sdl2.SDL_Event(), sdl2.SDL_Event()
    event.type, quit_request.type = sdl2.SDL_USEREVENT, sdl2.SDL_QUIT
    while not stop.is_set():
        sdl2.SDL_PushEvent(event)
        if ending == "quit" and answered.is_set():
            sdl2.SDL_PushEvent(quit_request)  # the window closes on it
            ending = "sent"
        time.sleep(0.001)

pusher = threading.Thread(target=push)
pusher.start()
result = kadrix.create_window(200, 150, 10, 200, 30, "okno")
stop.set()
pusher.join()
print(type(result).__name__, flush=True)
"""

INSIDE_SDL_MESSAGE = (
    "Nie można zainicjować SDL: create_window wywołano w funkcji, którą uruchamia samo SDL "
    "(w obserwatorze lub filtrze zdarzeń), gdy w innym wątku czeka okno: SDL wstrzymuje je do "
    "końca tej funkcji, więc nowe okno nie może czekać na swoją kolej; wywołuj create_window "
    "poza taką funkcją\n").encode("cp1250")


@pytest.mark.parametrize("kind", ["watch", "filter"])
@pytest.mark.parametrize(("call", "answer", "message"), [
    ("update", b"update", b""),
    ("create_window", b"None", INSIDE_SDL_MESSAGE),
], ids=["update", "create_window"])
def test_kadrix_called_by_sdl_on_a_pushing_thread_returns_at_once(
        spawn, find_window, kind, call, answer, message):
    """SDL runs a PySDL2 event watch or filter while it holds its lock over
    every push; the window's pump waits for that lock. A call from there
    neither waits for the window's turn nor touches SDL."""
    child = spawn(["-c", SDL_CALLS_KADRIX_CHILD, call, kind, "close"])
    window = find_window(child, title=b"okno", shows=(100, 75, (10, 200, 30)))
    assert child.read_line() == b"w funkcji SDL " + answer + b"\n"
    window.request_close()
    assert child.finish() == (0, b"Renderer\n", message)


MAC_WORKER = """
import threading, kadrix, sdl
state = kadrix.Input()
sdl.lib.SDL_Init(sdl.SDL_INIT_EVENTS)
sdl.push(sdl.key(sdl.SDL_KEYDOWN, ord("a")))
seen = []
def worker():
    seen.append(kadrix.create_window(64, 48, 0, 0, 0, "okno"))
    state.update()
    seen.append(state.is_key_pressed(ord("a")))
thread = threading.Thread(target=worker)
thread.start()
thread.join()
state.update()
print(seen, state.is_key_pressed(ord("a")), flush=True)
"""


@pytest.mark.desktop("darwin")
@pytest.mark.skipif(sys.platform != "darwin", reason="Cocoa's rule: macOS' own")
def test_on_macos_windows_and_events_stay_on_the_main_thread(mac_window_session):
    result = subprocess.run([sys.executable, "-c", MAC_WORKER], capture_output=True,
                            cwd=Path(__file__).parent, timeout=60)
    assert result.returncode == 0, result.stderr
    # The worker gets None and reads nothing; the key waits for the main thread.
    assert result.stdout == b"[None, False] True\n"
    assert result.stderr.endswith(
        " SDL: Na macOS okna i zdarzenia SDL działają tylko w głównym wątku procesu; wywołuj "
        "create_window z głównego wątku\n".encode("cp1250"))
