"""The pytest plugin under which the Python blocks of README.md and
README.pl.md run (pytest-markdown-docs runs each block as a test, in this
process): a virtual screen for the whole run, and a hand that closes each
window of the block as soon as its first frame shows, as its user would.

    python -m pytest -p tests.docs_harness --markdown-docs README.md README.pl.md
"""

import os
import sys
import threading
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))

import xwin  # noqa: E402


@pytest.fixture(scope="session")
def docs_display():
    with xwin.xvfb() as name, pytest.MonkeyPatch.context() as patch:
        patch.setenv("DISPLAY", name)
        yield name


def close_windows(display: str, done: threading.Event) -> None:
    """Closes every window of this process once something is drawn in it."""
    drawn = lambda window: window.image().getbbox() is not None  # noqa: E731
    waiting = lambda: not done.is_set()  # noqa: E731
    while waiting():
        try:
            window = xwin.follow_window(display, os.getpid(), drawn, timeout=5, alive=waiting)
        except TimeoutError:
            continue
        try:
            window.request_close()
            window.vanishes()
        except xwin.VANISHED:
            pass
        finally:
            window.conn.close()


@pytest.fixture(autouse=True)
def user_closes_windows(docs_display):
    done = threading.Event()
    closer = threading.Thread(target=close_windows, args=(docs_display, done), daemon=True)
    closer.start()
    yield
    done.set()
    closer.join(timeout=30)
