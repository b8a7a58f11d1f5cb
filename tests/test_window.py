"""create_window seen from the X server: place, size, title, pixels, and the
ways a window ends; plus the three start-up failures read from fd 2."""

import os
import signal
import subprocess
import sys
import time

import pytest
import xwin
from conftest import ROOT
from PIL import Image
from Xlib import XK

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
    """Opens one window in a child; returns the child and the window."""

    def start(args, **env):
        child = open_windows([args], **env)
        return child, find_window(child)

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
    assert xwin.wait_for_pixel(window, width // 2, height // 2, rgb) == rgb
    image = window.image()
    assert [colour for _, colour in image.getcolors()] == [rgb], "one colour fills the window"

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


def test_sigterm_ends_the_loop_with_a_normal_return(open_one):
    child, _ = open_one((200, 150, 0, 0, 0, "sigterm"))
    child.proc.send_signal(signal.SIGTERM)
    assert child.finish() == (0, b"Renderer None None\n", b"")


def test_ctrl_c_releases_everything_and_raises_keyboard_interrupt(
        open_one, sdl_shim, tmp_path):
    log = tmp_path / "calls.log"
    child, window = open_one((200, 150, 0, 0, 0, "sigint"),
                             LD_PRELOAD=str(sdl_shim), KADRIX_SHIM_LOG=str(log))
    child.proc.send_signal(signal.SIGINT)
    assert child.finish() == (130, b"KeyboardInterrupt\n", b"")
    assert not window.exists()
    assert sdl_calls(log) == [
        "SDL_CreateWindow", "SDL_DestroyRenderer", "SDL_DestroyWindow", "SDL_Quit"]


def test_teardown_releases_renderer_then_window_then_sdl(
        open_one, sdl_shim, tmp_path):
    log = tmp_path / "calls.log"
    child, window = open_one((200, 150, 0, 0, 0, "kolejność"),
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
        window = find_window(child)
        assert window.title == title.encode()
        assert xwin.wait_for_pixel(window, 80, 60, rgb) == rgb
        window.request_close()
        deadline = time.monotonic() + 10
        while window.exists() and time.monotonic() < deadline:
            time.sleep(0.02)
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


def test_hello_example_without_a_display_leaves_a_screenshot(tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    result = subprocess.run([sys.executable, str(ROOT / "tools" / "run_example.py"),
                             str(ROOT / "examples" / "hello.py")],
                            env=env, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    png = ROOT / "out" / "hello.png"
    assert str(png) in result.stdout
    with Image.open(png) as image:
        assert image.size == (640, 480)
        assert [colour for _, colour in image.convert("RGB").getcolors()] == [(30, 30, 60)]
