"""Runs the cases where a crash or a hang hides in timing many times over and
counts how each run ended: the script's end beside a daemon thread's window
(plain, and beside a PySDL2 event callback); a display lost while a window
waits; after such a loss, Input.update or PySDL2's event loop on the other
thread, and the script's end; and Input.update beside a Python event watch
that another thread's events pass through; Input.update and create_window
called by a PySDL2 event watch or filter on a thread that pushes events,
while the main thread's window waits; another thread of a PySDL2 program
pushing events as fast as it can while the window waits, then closes or
loses its display; a failure's message into a stream that takes none of
it (a full pipe, a stopped terminal), ended by Ctrl+C. A stress check, not
a test: it
takes minutes, and what it prints is a table of endings per case. Each
run's child is the one the tests use.

Usage: python tools/stress.py [--runs N] [--jobs J] [CASE...]
Cases: script-end, callback, lost-display, update-after-loss, end-after-loss,
watched-queue, sdl-calls-kadrix, flood, stalled-message (default: all).
It starts its own Xvfb. On the emulated arm64 system, run it there:
  bash tools/in_emulated_root.sh build/aarch64-root \\
    /src/build/aarch64-venv/bin/python /src/tools/stress.py --runs 200
(after tools/test_wheel_aarch64.sh has made that environment)."""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import itertools
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "tools"), str(ROOT / "tests")]

import xwin  # noqa: E402
from test_input import WATCHED_QUEUE_CHILD  # noqa: E402
from test_neighbour import (AFTER_A_LOSS_CHILD, FIRST_FRAME, FLOOD_CHILD,  # noqa: E402
                            KADRIX_TITLE, PRELUDE)
from test_threads import (CALLBACK_CHILD, DAEMON_CHILD, INSIDE_SDL_MESSAGE,  # noqa: E402
                          SDL_CALLS_KADRIX_CHILD)
from test_window import (LOST_DISPLAY_CHILD, LOST_THEN_END_CHILD,  # noqa: E402
                         STALLED_STREAM_CHILD, stalled_stream,
                         LOST_THEN_UPDATE_CHILD, XLIB_GAVE_UP)

# The moments the script ends at, from still starting up to long open.
SECONDS = ["0.0", "0.05", "0.3", "1.0"]


def ending(code: int, ok: bool) -> str:
    if code < 0:
        return f"signal {-code}"
    return "as expected" if ok else f"exit {code}, unexpected output"


def run_script_end(display: str, turn: int) -> str:
    seconds = SECONDS[turn % len(SECONDS)]
    child = subprocess.run([sys.executable, "-c", DAEMON_CHILD, seconds, "plain"],
                           env={**os.environ, "DISPLAY": display}, capture_output=True,
                           timeout=xwin.patient(120))
    return ending(child.returncode, (child.returncode, child.stdout, child.stderr) ==
                  (0, "koniec skryptu\n".encode(), b""))


def run_callback(display: str, turn: int) -> str:
    seconds = SECONDS[turn % len(SECONDS)]
    kind = ("watch", "filter")[turn // len(SECONDS) % 2]
    child = subprocess.run([sys.executable, "-c", CALLBACK_CHILD, seconds, kind],
                           env={**os.environ, "DISPLAY": display}, capture_output=True,
                           timeout=xwin.patient(120))
    return ending(child.returncode, (child.returncode, child.stdout, child.stderr) ==
                  (0, "koniec skryptu\n".encode(), b""))


# A hang is a run that has not ended this long after its server went.
HANG_SECONDS = 60


def lose_the_display(argv: list[str]) -> str | tuple[int, bytes, bytes]:
    """Runs a child on a server of its own and kills the server once the
    child's window shows. Returns the child's status, output and error
    output, or what else became of the run ("no first frame", "hung")."""
    with xwin.xvfb_server() as server:
        child = subprocess.Popen([sys.executable, *argv], env={**os.environ, "DISPLAY": server.name},
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        try:
            xwin.find_shown_window(server.name, child.pid, 100, 75, (10, 200, 30),
                                   alive=lambda: child.poll() is None).conn.close()
        except TimeoutError:
            child.kill()
            child.communicate()
            return "no first frame"
        server.kill()
        try:
            out, err = child.communicate(timeout=xwin.patient(HANG_SECONDS))
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            return "hung"
    return child.returncode, out, err


def run_lost_display(_display: str, _turn: int) -> str:
    with tempfile.TemporaryDirectory() as folder:
        saved = Path(folder) / "zapis.txt"
        ended = lose_the_display(["-c", LOST_DISPLAY_CHILD, str(saved)])
        if isinstance(ended, str):
            return ended
        code, out, err = ended
        if code == 1 and err.startswith(XLIB_GAVE_UP):
            # The server went while the first frame was still on its way:
            # start-up ends the process as Xlib does, by design.
            return "exit 1 by Xlib, still starting up"
        return ending(code, out == b"Renderer\nNone\n"
                      and saved.read_text() == "przed oknem\nfinally\n")


def run_after_a_loss(argv: list[str], expected: tuple[int, bytes]) -> str:
    ended = lose_the_display(argv)
    return ended if isinstance(ended, str) else ending(ended[0], ended[:2] == expected)


def run_update_after_loss(_display: str, turn: int) -> str:
    if turn % 3 == 2:  # PySDL2's own loop, on the main thread
        return run_after_a_loss(["-c", PRELUDE + AFTER_A_LOSS_CHILD, "a-worker", "poll"],
                                (4, "kadrix Renderer\npoll wróciło\n".encode()))
    where = ("window-on-main", "window-on-a-worker")[turn % 3]
    return run_after_a_loss(["-c", LOST_THEN_UPDATE_CHILD, where],
                            (0, b"Renderer\nupdate False 0\n"))


def run_end_after_loss(_display: str, turn: int) -> str:
    return run_after_a_loss(["-c", LOST_THEN_END_CHILD, ("worker", "daemon")[turn % 2]],
                            (3, b"Renderer\nkoniec\n"))


def run_watched_queue(display: str, turn: int) -> str:
    source = ("pushing-thread", "pysdl2-loop-on-main")[turn % 2]
    try:
        child = subprocess.run([sys.executable, "-c", WATCHED_QUEUE_CHILD,
                                str(ROOT / "tests"), source, "0.3"],
                               env={**os.environ, "DISPLAY": display}, capture_output=True,
                               timeout=xwin.patient(HANG_SECONDS))
    except subprocess.TimeoutExpired:
        return "hung"
    return ending(child.returncode, (child.returncode, child.stdout) == (0, b"gotowe True\n"))


def run_sdl_calls_kadrix(display: str, turn: int) -> str:
    call = ("update", "create_window")[turn % 2]
    kind = ("watch", "filter")[turn // 2 % 2]
    try:
        child = subprocess.run([sys.executable, "-c", SDL_CALLS_KADRIX_CHILD, call, kind, "quit"],
                               env={**os.environ, "DISPLAY": display}, capture_output=True,
                               timeout=xwin.patient(HANG_SECONDS))
    except subprocess.TimeoutExpired:
        return "hung"
    answer = b"update" if call == "update" else b"None"
    message = b"" if call == "update" else INSIDE_SDL_MESSAGE
    return ending(child.returncode, (child.returncode, child.stdout, child.stderr) ==
                  (0, b"w funkcji SDL " + answer + b"\nRenderer\n", message))


def run_flood(_display: str, turn: int) -> str:
    other, end = (("events", "close"), ("window", "close"), ("window", "lost"))[turn % 3]
    with xwin.xvfb_server() as server:
        child = subprocess.Popen([sys.executable, "-c", PRELUDE + FLOOD_CHILD, other],
                                 env={**os.environ, "DISPLAY": server.name},
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        try:
            window = xwin.find_shown_window(server.name, child.pid, *FIRST_FRAME,
                                            alive=lambda: child.poll() is None,
                                            title=KADRIX_TITLE)
        except TimeoutError:
            child.kill()
            child.communicate()
            return "no first frame"
        # From at once to long enough for the pusher to fill SDL's queue.
        time.sleep(turn // 3 % 5 * 0.15)
        if end == "lost":
            window.conn.close()
            server.kill()
        else:
            window.request_close()
            window.conn.close()
        try:
            out, _err = child.communicate(timeout=xwin.patient(HANG_SECONDS))
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            return "hung"
    quits = 1 if end == "lost" else 0
    return ending(child.returncode, out == f"kadrix Renderer\nall back in order True "
                  f"quit requests {quits}\n".encode())


def run_stalled_message(display: str, turn: int) -> str:
    kind = ("pipe", "terminal")[turn % 2]
    with stalled_stream(kind) as (stream, written):
        child = subprocess.Popen(
            [sys.executable, "-c", STALLED_STREAM_CHILD], stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=stream, bufsize=0,
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
            env={**os.environ, "DISPLAY": display, "SDL_VIDEODRIVER": "nosuchdriver"})
        try:
            # Ctrl+C once the other thread has ticked on beside the waiting call.
            seen = b""
            deadline = time.monotonic() + xwin.patient(HANG_SECONDS)
            while seen.count(b"tyk\n") < 3:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([child.stdout], [], [], left)[0]:
                    raise subprocess.TimeoutExpired(child.args, HANG_SECONDS)
                seen += os.read(child.stdout.fileno(), 4096)
            child.send_signal(signal.SIGINT)
            out = seen + child.communicate(timeout=xwin.patient(HANG_SECONDS))[0]
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            return "hung"
        try:
            nothing_written = written() == b""
        except AssertionError:
            nothing_written = False
    lines = [line for line in out.splitlines() if line != b"tyk"]
    return ending(child.returncode, (child.returncode, lines, nothing_written) ==
                  (0, [b"start", b"KeyboardInterrupt"], True))


CASES = {"script-end": run_script_end, "callback": run_callback,
         "lost-display": run_lost_display, "update-after-loss": run_update_after_loss,
         "end-after-loss": run_end_after_loss, "watched-queue": run_watched_queue,
         "sdl-calls-kadrix": run_sdl_calls_kadrix, "flood": run_flood,
         "stalled-message": run_stalled_message}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("cases", nargs="*", metavar="CASE", help=", ".join(CASES))
    options = parser.parse_args()
    unknown = [name for name in options.cases if name not in CASES]
    if unknown:
        parser.error(f"unknown case(s): {', '.join(unknown)}")
    failed = 0
    with xwin.xvfb() as display:
        for name in options.cases or list(CASES):
            counts: collections.Counter[str] = collections.Counter()
            with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
                for result in pool.map(CASES[name], itertools.repeat(display),
                                       range(options.runs)):
                    counts[result] += 1
            failed += sum(n for what, n in counts.items()
                          if what.startswith("signal") or what == "hung")
            print(f"{name}: {options.runs} runs: "
                  + ", ".join(f"{n} {what}" for what, n in counts.most_common()), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
