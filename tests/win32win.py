"""A window seen through Win32, as Windows' own desktop shows it: found by
its title, its client area measured and placed on its monitor, a pixel of
the screen read back, and closed as its close button closes it (WM_CLOSE).
Windows only; under Wine, Wine's Win32 answers."""

import ctypes
import time
from ctypes import wintypes

user32 = ctypes.WinDLL("user32", use_last_error=True)
gdi32 = ctypes.WinDLL("gdi32", use_last_error=True)

user32.FindWindowW.restype = wintypes.HWND
user32.FindWindowW.argtypes = [wintypes.LPCWSTR, wintypes.LPCWSTR]
user32.IsWindow.argtypes = [wintypes.HWND]
user32.IsWindowVisible.argtypes = [wintypes.HWND]
user32.GetWindowTextLengthW.argtypes = [wintypes.HWND]
user32.GetWindowTextW.argtypes = [wintypes.HWND, wintypes.LPWSTR, ctypes.c_int]
user32.GetClientRect.argtypes = [wintypes.HWND, ctypes.POINTER(wintypes.RECT)]
user32.ClientToScreen.argtypes = [wintypes.HWND, ctypes.POINTER(wintypes.POINT)]
user32.MonitorFromWindow.restype = wintypes.HMONITOR
user32.MonitorFromWindow.argtypes = [wintypes.HWND, wintypes.DWORD]
user32.GetDC.restype = wintypes.HDC
user32.GetDC.argtypes = [wintypes.HWND]
user32.ReleaseDC.argtypes = [wintypes.HWND, wintypes.HDC]
user32.PostMessageW.argtypes = [wintypes.HWND, wintypes.UINT, wintypes.WPARAM, wintypes.LPARAM]
gdi32.GetPixel.restype = wintypes.DWORD
gdi32.GetPixel.argtypes = [wintypes.HDC, ctypes.c_int, ctypes.c_int]

MONITOR_DEFAULTTONEAREST = 2
WM_CLOSE = 0x0010
CLR_INVALID = 0xFFFFFFFF


class MONITORINFO(ctypes.Structure):
    _fields_ = [("cbSize", wintypes.DWORD), ("rcMonitor", wintypes.RECT),
                ("rcWork", wintypes.RECT), ("dwFlags", wintypes.DWORD)]


user32.GetMonitorInfoW.argtypes = [wintypes.HMONITOR, ctypes.POINTER(MONITORINFO)]


class Window:
    """A top-level window of another process, by its handle."""

    def __init__(self, hwnd: int):
        self.hwnd = hwnd

    @property
    def title(self) -> str:
        length = user32.GetWindowTextLengthW(self.hwnd)
        buffer = ctypes.create_unicode_buffer(length + 1)
        user32.GetWindowTextW(self.hwnd, buffer, length + 1)
        return buffer.value

    @property
    def client(self) -> tuple[int, int, int, int]:
        """The client area: (x, y, width, height), x and y on the screen."""
        rect = wintypes.RECT()
        user32.GetClientRect(self.hwnd, ctypes.byref(rect))
        origin = wintypes.POINT(0, 0)
        user32.ClientToScreen(self.hwnd, ctypes.byref(origin))
        return origin.x, origin.y, rect.right - rect.left, rect.bottom - rect.top

    @property
    def monitor(self) -> tuple[int, int, int, int]:
        """The monitor the window is on: (x, y, width, height)."""
        info = MONITORINFO(cbSize=ctypes.sizeof(MONITORINFO))
        monitor = user32.MonitorFromWindow(self.hwnd, MONITOR_DEFAULTTONEAREST)
        if not user32.GetMonitorInfoW(monitor, ctypes.byref(info)):
            raise ctypes.WinError(ctypes.get_last_error())
        area = info.rcMonitor
        return area.left, area.top, area.right - area.left, area.bottom - area.top

    def pixel(self, x: int, y: int) -> tuple[int, int, int] | None:
        """The screen's colour at (x, y) of the client area, or None where
        the screen cannot be read."""
        left, top, _, _ = self.client
        screen = user32.GetDC(None)
        try:
            colour = gdi32.GetPixel(screen, left + x, top + y)
        finally:
            user32.ReleaseDC(None, screen)
        if colour == CLR_INVALID:
            return None
        return colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF

    def close(self) -> None:
        """WM_CLOSE, as the window's close button sends it."""
        if not user32.PostMessageW(self.hwnd, WM_CLOSE, 0, 0):
            raise ctypes.WinError(ctypes.get_last_error())

    def exists(self) -> bool:
        return bool(user32.IsWindow(self.hwnd))

    def vanishes(self, timeout: float = 10.0) -> bool:
        deadline = time.monotonic() + timeout
        while self.exists():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True


def find_window(title: str, timeout: float = 20.0, alive=lambda: True) -> Window:
    """The visible top-level window with exactly this title."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and alive():
        hwnd = user32.FindWindowW(None, title)
        if hwnd and user32.IsWindowVisible(hwnd):
            return Window(hwnd)
        time.sleep(0.05)
    raise TimeoutError(f"no window titled {title!r}")


def find_shown_window(title: str, x: int, y: int, expected, timeout: float = 20.0,
                      alive=lambda: True) -> Window:
    """The window titled `title` once pixel (x, y) of its client area shows
    `expected`: its first frame is up, so the call is waiting."""
    window = find_window(title, timeout, alive)
    deadline = time.monotonic() + timeout
    while window.pixel(x, y) != tuple(expected):
        if time.monotonic() > deadline or not alive():
            raise TimeoutError(f"{title!r} shows {window.pixel(x, y)} at {x}, {y}, "
                               f"not {tuple(expected)}")
        time.sleep(0.05)
    return window
