"""Helpers for driving kadrix windows on an X server: start Xvfb, find a
process's window, read back its title, place, size and pixels, and ask it to
close as a window manager would. Used by the tests and by `make demo`."""

from __future__ import annotations

import contextlib
import os
import random
import socket
import subprocess
import sys
import time
from collections.abc import Iterator
from contextlib import contextmanager
from dataclasses import dataclass

from Xlib import X, Xatom, display as xdisplay, error as xerror, protocol
from Xlib.ext import xtest

SCREEN_W, SCREEN_H = 1024, 768

# How much longer than natively a wait for an event may last: on an emulated
# system (KADRIX_EMULATED) everything runs many times slower. A wait still
# ends as soon as its event comes; this only widens its limit.
PATIENCE = 6.0 if os.environ.get("KADRIX_EMULATED") else 1.0


def patient(seconds: float) -> float:
    """A limit of `seconds` on this machine, as long as this machine needs."""
    return seconds * PATIENCE


def tool_env(**extra: str) -> dict[str, str]:
    """The environment for helper programs (Xvfb, xdotool, the compiler): the
    caller's, minus a preloaded sanitizer runtime meant for Python alone."""
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return {**env, **extra}


@dataclass
class XServer:
    name: str  # the display name, ":N"
    proc: subprocess.Popen
    held: socket.socket | None = None

    def kill(self) -> None:
        """Kills the server at once, as a crash would, and keeps its display
        number taken until the `with` ends, so that a client still on its way
        finds no server there rather than another one. The number was drawn
        from a range no lowest-free pick (`-displayfd` alone) reaches, so no
        server started meanwhile takes it first."""
        self.proc.kill()
        self.proc.wait()
        if sys.platform == "linux":
            # Xvfb passes over a number whose abstract socket is taken; one
            # bound but not listening refuses connections at once.
            self.held = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.held.bind(f"\0/tmp/.X11-unix/X{self.name[1:]}")


@contextmanager
def xvfb(width: int = SCREEN_W, height: int = SCREEN_H) -> Iterator[str]:
    """Runs a private Xvfb and yields its display name (":N")."""
    with xvfb_server(width, height) as server:
        yield server.name


# Display numbers for the tests' servers, each drawn at random: Xvfb
# started with `-displayfd` alone takes the lowest free one, and so would
# take a killed server's number the moment it is free.
DRAWN_NUMBERS = range(1000, 30000)


def start_xvfb(width: int, height: int) -> tuple[str, subprocess.Popen]:
    """Starts Xvfb on a drawn display number, another one while the drawn
    one is taken, and returns its name once it accepts clients."""
    for _ in range(50):
        number = random.choice(DRAWN_NUMBERS)
        read_fd, write_fd = os.pipe()
        proc = subprocess.Popen(
            ["Xvfb", f":{number}", "-displayfd", str(write_fd), "-screen", "0",
             f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=tool_env(),
        )
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            ready = pipe.readline().strip()  # empty: it ended, the number was taken
        if ready:
            return f":{ready}", proc
        proc.wait()
    raise RuntimeError("Xvfb did not start")


@contextmanager
def xvfb_server(width: int = SCREEN_W, height: int = SCREEN_H) -> Iterator[XServer]:
    """Runs a private Xvfb and yields it, for tests that kill it."""
    name, proc = start_xvfb(width, height)
    server = XServer(name, proc)
    try:
        yield server
    finally:
        proc.terminate()
        proc.wait(timeout=10)
        if server.held:
            server.held.close()
            # A killed server leaves its lock and socket files behind.
            for leftover in (f"/tmp/.X{name[1:]}-lock", f"/tmp/.X11-unix/X{name[1:]}"):
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(leftover)


@dataclass
class Window:
    """A top-level window of another process, seen from the X server."""

    conn: xdisplay.Display
    win: object

    def _atom(self, name: str) -> int:
        return self.conn.intern_atom(name)

    @property
    def title(self) -> bytes:
        prop = self.win.get_full_property(self._atom("_NET_WM_NAME"), self._atom("UTF8_STRING"))
        return bytes(prop.value) if prop else b""

    @property
    def geometry(self) -> tuple[int, int, int, int]:
        """(x, y, width, height), with x and y relative to the screen."""
        geo = self.win.get_geometry()
        pos = self.win.translate_coords(self.conn.screen().root, 0, 0)
        return -pos.x, -pos.y, geo.width, geo.height

    def image(self):
        """The window's contents as a Pillow RGB image."""
        from PIL import Image

        geo = self.win.get_geometry()
        raw = self.win.get_image(0, 0, geo.width, geo.height, X.ZPixmap, 0xFFFFFFFF)
        return Image.frombytes("RGB", (geo.width, geo.height), raw.data, "raw", "BGRX")

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        raw = self.win.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
        b, g, r = raw.data[:3]
        return r, g, b

    def request_close(self) -> None:
        """Sends WM_DELETE_WINDOW, as a window manager does for the close button,
        and waits until the server has handled it: a request only flushed
        may be dropped when the connection closes right after it."""
        event = protocol.event.ClientMessage(
            window=self.win,
            client_type=self._atom("WM_PROTOCOLS"),
            data=(32, [self._atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]),
        )
        self.win.send_event(event, event_mask=X.NoEventMask)
        self.conn.sync()

    def answers_ping(self, timeout: float = 10.0) -> bool:
        """Whether the window's process reads its events within `timeout`
        seconds: sends _NET_WM_PING, as a window manager does to see that a
        program responds, and waits for SDL's answer on the root window."""
        root = self.conn.screen().root
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        ping = self._atom("_NET_WM_PING")
        stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF
        event = protocol.event.ClientMessage(
            window=self.win,
            client_type=self._atom("WM_PROTOCOLS"),
            data=(32, [ping, stamp, self.win.id, 0, 0]),
        )
        self.win.send_event(event, event_mask=X.NoEventMask)
        self.conn.flush()
        deadline = time.monotonic() + patient(timeout)
        while time.monotonic() < deadline:
            while self.conn.pending_events():
                got = self.conn.next_event()
                if got.type == X.ClientMessage and list(got.data[1][:2]) == [ping, stamp]:
                    return True
            time.sleep(0.02)
        return False

    def press_key(self, keysym: int) -> None:
        self.win.set_input_focus(X.RevertToParent, X.CurrentTime)
        code = self.conn.keysym_to_keycode(keysym)
        xtest.fake_input(self.conn, X.KeyPress, code)
        xtest.fake_input(self.conn, X.KeyRelease, code)
        self.conn.sync()

    def click(self, x: int, y: int, button: int = 1) -> None:
        sx, sy, _, _ = self.geometry
        xtest.fake_input(self.conn, X.MotionNotify, x=sx + x, y=sy + y)
        xtest.fake_input(self.conn, X.ButtonPress, button)
        xtest.fake_input(self.conn, X.ButtonRelease, button)
        self.conn.sync()

    def exists(self) -> bool:
        try:
            self.win.get_geometry()
        except xerror.BadDrawable:
            return False
        return True

    def vanishes(self, timeout: float = 10.0) -> bool:
        """Whether the window is gone within `timeout` seconds."""
        deadline = time.monotonic() + patient(timeout)
        while self.exists():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True


def _window_pid(conn: xdisplay.Display, win) -> int | None:
    try:
        prop = win.get_full_property(conn.intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
        attrs = win.get_attributes()
    except (xerror.BadWindow, xerror.BadDrawable):
        return None
    if prop is None or attrs.map_state != X.IsViewable:
        return None
    return int(prop.value[0])


def find_window(display: str, pid: int, timeout: float = 20.0, alive=lambda: True,
                interval: float = 0.05, title: bytes | None = None) -> Window:
    """Waits for the mapped top-level window of process `pid` (with this
    title, if given), looking every `interval` seconds."""
    conn = xdisplay.Display(display)
    deadline = time.monotonic() + patient(timeout)
    while time.monotonic() < deadline and alive():
        for child in conn.screen().root.query_tree().children:
            if _window_pid(conn, child) == pid:
                window = Window(conn, child)
                try:
                    if title is None or window.title == title:
                        return window
                except VANISHED:  # gone since it was listed
                    continue
        time.sleep(interval)
    conn.close()
    if not alive():
        raise TimeoutError(f"process {pid} ended with no window on {display}")
    raise TimeoutError(f"no window of process {pid} on {display}")


def follow_window(display: str, pid: int, ready, timeout: float = 20.0,
                  alive=lambda: True, interval: float = 0.05,
                  title: bytes | None = None) -> Window:
    """The window of `pid` once `ready(window)` says so. SDL may replace its
    first X window by another one for a GL renderer, so a window that
    vanishes is looked up again. After `timeout`, the window as it is."""
    deadline = time.monotonic() + patient(timeout)
    window = find_window(display, pid, timeout, alive, interval, title)
    while time.monotonic() < deadline and alive():
        try:
            if ready(window):
                return window
        except VANISHED:
            window.conn.close()
            window = find_window(display, pid,
                                 max(deadline - time.monotonic(), 0.1) / PATIENCE, alive,
                                 interval, title)
            continue
        time.sleep(interval)
    return window


def find_waiting_window(display: str, pid: int, x: int, y: int, expected,
                        timeout: float = 20.0, alive=lambda: True,
                        title: bytes | None = None) -> Window:
    """The window of `pid` once its first frame is up and its process reads
    the window's events: only then is the call past its start-up and in its
    wait. (The first frame may show while the process is still inside the
    call that presents it.)"""
    window = find_shown_window(display, pid, x, y, expected, timeout, alive, title=title)
    if not window.answers_ping(timeout):
        window.conn.close()
        raise TimeoutError(f"the window of process {pid} on {display} answers no ping")
    return window


# What X answers about a window that is gone.
VANISHED = (xerror.BadDrawable, xerror.BadWindow, xerror.BadMatch)


def find_shown_window(display: str, pid: int, x: int, y: int, expected, timeout: float = 20.0,
                      alive=lambda: True, interval: float = 0.05,
                      title: bytes | None = None, whole: bool = False) -> Window:
    """The window of `pid` once pixel (x, y) shows `expected`: its first frame
    is up, so the call is waiting. With `whole`, once every pixel shows it:
    under Wine a frame may reach the X window in parts."""
    if whole:
        def shows(window: Window) -> bool:
            return [c for _, c in window.image().getcolors() or []] == [tuple(expected)]
    else:
        def shows(window: Window) -> bool:
            return window.pixel(x, y) == tuple(expected)
    window = follow_window(display, pid, shows, timeout, alive, interval, title)
    try:
        if shows(window):
            return window
    except VANISHED:
        pass
    window.conn.close()
    raise TimeoutError(f"no first frame of process {pid} on {display}")
