"""Runs the cases where a crash hides in timing many times over and counts
how each run ended: the script's end beside a daemon thread's window (plain,
and beside a PySDL2 event callback), and a display lost while a window
waits. A stress check, not a test: it takes minutes, and what it prints is
a table of endings per case. Each run's child is the one the tests use.

Usage: python tools/stress.py [--runs N] [--jobs J] [CASE...]
Cases: script-end, callback, lost-display (default: all three).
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
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "tools"), str(ROOT / "tests")]

import xwin  # noqa: E402
from test_threads import CALLBACK_CHILD, DAEMON_CHILD  # noqa: E402
from test_window import LOST_DISPLAY_CHILD, XLIB_GAVE_UP  # noqa: E402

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


def run_lost_display(_display: str, _turn: int) -> str:
    with tempfile.TemporaryDirectory() as folder, xwin.xvfb_server() as server:
        saved = Path(folder) / "zapis.txt"
        child = subprocess.Popen([sys.executable, "-c", LOST_DISPLAY_CHILD, str(saved)],
                                 env={**os.environ, "DISPLAY": server.name},
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        try:
            xwin.find_shown_window(server.name, child.pid, 100, 75, (10, 200, 30),
                                   alive=lambda: child.poll() is None).conn.close()
        except TimeoutError:
            child.kill()
            child.communicate()
            return "no first frame"
        server.proc.kill()
        out, err = child.communicate(timeout=xwin.patient(60))
        if child.returncode == 1 and err.startswith(XLIB_GAVE_UP):
            # The server went while the first frame was still on its way:
            # start-up ends the process as Xlib does, by design.
            return "exit 1 by Xlib, still starting up"
        ok = out == b"Renderer\nNone\n" and saved.read_text() == "przed oknem\nfinally\n"
        return ending(child.returncode, ok)


CASES = {"script-end": run_script_end, "callback": run_callback,
         "lost-display": run_lost_display}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("cases", nargs="*", metavar="CASE", help=", ".join(CASES))
    options = parser.parse_args()
    unknown = [name for name in options.cases if name not in CASES]
    if unknown:
        parser.error(f"unknown case(s): {', '.join(unknown)}")
    crashed = 0
    with xwin.xvfb() as display:
        for name in options.cases or list(CASES):
            counts: collections.Counter[str] = collections.Counter()
            with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
                for result in pool.map(CASES[name], itertools.repeat(display),
                                       range(options.runs)):
                    counts[result] += 1
            crashed += sum(n for what, n in counts.items() if what.startswith("signal"))
            print(f"{name}: {options.runs} runs: "
                  + ", ".join(f"{n} {what}" for what, n in counts.most_common()), flush=True)
    return 1 if crashed else 0


if __name__ == "__main__":
    sys.exit(main())
