"""The native core built for Windows, run under Wine on pysdl2-dll's own
SDL2.dll: a real window, seen from the X server that Wine draws on, and the
three start-up failures as the bytes written to descriptor 2. `make test`
builds it (tools/cross_build.sh) and names the build in KADRIX_WINDOWS_BUILD."""

import os
import subprocess
from pathlib import Path

import pytest
import xwin
from conftest import ROOT
from test_window import SDL_FAILURES

BUILD = os.environ.get("KADRIX_WINDOWS_BUILD")
pytestmark = pytest.mark.skipif(
    not BUILD, reason="runs the Windows build; `make test` builds it and runs this under Wine")


@pytest.fixture
def probe(x_display):
    """Starts the Windows window probe under Wine; kills any left running."""
    started: list[subprocess.Popen] = []

    def start(*args, folder: str = "tests/native", **env: str) -> subprocess.Popen:
        exe = Path(BUILD) / folder / "kadrix_window_probe.exe"
        proc = subprocess.Popen(
            ["bash", str(ROOT / "tools" / "wine.sh"), str(exe), *map(str, args)],
            env={**os.environ, "DISPLAY": x_display, **env}, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        started.append(proc)
        return proc

    yield start
    for proc in started:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()


def test_window_shows_size_place_title_and_colour(probe, x_display):
    proc = probe(300, 200, 10, 200, 30, "Okno kadrix")
    window = xwin.find_shown_window(x_display, proc.pid, 150, 100, (10, 200, 30),
                                    alive=lambda: proc.poll() is None)
    try:
        assert window.geometry == ((xwin.SCREEN_W - 300) // 2, (xwin.SCREEN_H - 200) // 2, 300, 200)
        assert window.title == b"Okno kadrix"
        assert [colour for _, colour in window.image().getcolors()] == [(10, 200, 30)]
        window.request_close()
        out, err = proc.communicate(timeout=30)
    finally:
        window.conn.close()
    assert (proc.returncode, out, err) == (0, b"Renderer\r\n", b"")


@pytest.mark.parametrize(
    ("failure", "folder", "env", "reason"),
    [
        ("init", "tests/native", {"SDL_VIDEODRIVER": "nosuchdriver"},
         b"nosuchdriver not available"),
        ("window", "shim", {}, "okno zablokowane przez test".encode()),
        # Without Direct3D 12 (Wine's needs a GPU), the dummy driver has no renderer.
        ("renderer", "tests/native", {"SDL_VIDEODRIVER": "dummy", "WINEDLLOVERRIDES": "d3d12="},
         b"Couldn't find matching render driver"),
    ],
)
def test_start_up_failure_writes_message_to_fd2(probe, failure, folder, env, reason):
    proc = probe(100, 100, 0, 0, 0, "blad", folder=folder, **env)
    out, err = proc.communicate(timeout=60)
    # Descriptor 2 is in text mode on Windows: the line ends in "\r\n".
    assert (proc.returncode, out, err) == (0, b"None\r\n", SDL_FAILURES[failure] + reason + b"\r\n")
