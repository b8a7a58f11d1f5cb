"""kadrix's window on Windows' and macOS' own desktops, seen through each
system's own window list rather than an X server: its size, its place on
its monitor, on Windows its Polish title and its colour, and its close.
Each is marked with its platform: on that platform's own test job in the
release workflow (tools/job_test.sh) a skip fails instead. The Windows ones
run here under Wine; nothing here runs macOS, so the Mac's run on GitHub
alone, and a Mac without a window session fails them in a line that says
so (`mac_window_session`)."""

import signal
import subprocess
import sys
import uuid

import pytest
import xwin
from conftest import ROOT, WINDOWS, text_mode


@pytest.mark.desktop("win32")
@pytest.mark.skipif(not WINDOWS, reason="Win32's own view of a window: Windows'")
@pytest.mark.parametrize(
    ("args", "rgb"),
    [((640, 480, 30, 30, 60), (30, 30, 60)), ((300, 200, 256, -1, 300), (0, 255, 44))],
    ids=["640x480", "300x200-channels-wrap"])
def test_windows_shows_the_window_its_size_place_title_and_colour(open_windows, args, rgb):
    """Found by its Polish title, its client area the size asked for,
    centred on its monitor, filled with the colour; WM_CLOSE, as its close
    button sends it, ends the call with its Renderer."""
    import win32win

    width, height = args[:2]
    title = f"Zażółć gęślą jaźń {uuid.uuid4().hex[:8]}"
    child = open_windows([(*args, title)])
    window = win32win.find_shown_window(title, width // 2, height // 2, rgb,
                                        timeout=xwin.patient(30), alive=child.alive)
    assert window.title == title
    left, top, client_width, client_height = window.client
    assert (client_width, client_height) == (width, height)
    screen_left, screen_top, screen_width, screen_height = window.monitor
    assert (left, top) == (screen_left + (screen_width - width) // 2,
                           screen_top + (screen_height - height) // 2)
    window.close()
    assert window.vanishes()
    code, out, err = child.finish()
    assert (code, text_mode(out), err) == (0, b"Renderer None None\n", b"")


@pytest.mark.desktop("darwin")
@pytest.mark.skipif(sys.platform != "darwin", reason="Quartz's own view of a window: macOS'")
@pytest.mark.parametrize("size", [(640, 480), (300, 200)], ids=["640x480", "300x200"])
def test_macos_shows_the_window_its_size_and_place(size, mac_window_session):
    """The child's one window, its content the size asked for (the frame adds
    the title bar above it), centred on the main display; SIGTERM, which
    SDL turns into a quit request, ends the call with its Renderer."""
    import cgwin

    width, height = size
    child = subprocess.Popen(
        [sys.executable, str(ROOT / "tests" / "window_child.py"),
         repr([(width, height, 30, 30, 60, "Zażółć gęślą jaźń")])],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        x, y, frame_width, frame_height = cgwin.find_window(
            child.pid, timeout=xwin.patient(30), alive=lambda: child.poll() is None)
        assert frame_width == width and frame_height >= height
        screen_x, screen_y, screen_width, screen_height = cgwin.main_display()
        content_top = y + frame_height - height
        assert abs(x - (screen_x + (screen_width - width) / 2)) <= 1
        assert abs(content_top - (screen_y + (screen_height - height) / 2)) <= 1
        child.send_signal(signal.SIGTERM)
        out, err = child.communicate(timeout=xwin.patient(30))
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert (child.returncode, out, err) == (0, b"Renderer None None\n", b"")
