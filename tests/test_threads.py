"""Threads while a window waits: the rest of the script keeps running, and
kadrix's own SDL calls from other threads wait for the window to close."""

import os
import time

import pytest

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
    # a few hundred steps a second: far too few for this in time.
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
import os, threading, kadrix
opened = threading.Thread(target=kadrix.create_window, args=(200, 150, 10, 200, 30, "w wątku"),
                          daemon=True)
opened.start()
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
def test_ctrl_c_ends_the_main_threads_wait_for_its_turn(spawn, find_window, call):
    child = spawn(["-c", WAITING_MAIN_CHILD.format(call=call)])
    find_window(child, shows=(100, 75, (10, 200, 30)))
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


STILL_STARTING = pytest.mark.skipif(
    bool(os.environ.get("KADRIX_EMULATED")),
    reason="under qemu's user-mode emulation the process has crashed at its exit "
           "(SIGSEGV) when the window was still starting up, and the cause is not yet known")


@pytest.mark.parametrize(("seconds", "ending"), [
    pytest.param(0.0, "plain", marks=STILL_STARTING),
    pytest.param(0.05, "plain", marks=STILL_STARTING),
    (1.0, "plain"), (1.0, "lock-held"), (1.0, "turn-waiter"),
])
def test_the_script_ends_while_a_daemon_threads_window_is_open(spawn, seconds, ending):
    """The window goes with the process, which ends normally: whether the
    call was still starting up or already waiting, and whether it waited for
    the interpreter lock or for its turn as the interpreter ended."""
    child = spawn(["-c", DAEMON_CHILD, str(seconds), ending])
    assert child.finish() == (0, "koniec skryptu\n".encode(), b"")
