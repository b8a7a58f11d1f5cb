"""A window seen through macOS' window list (Quartz Window Services), as the
Mac's own desktop shows it: the on-screen windows of a process, with their
bounds, and the main display's; and whether the Mac has a window session
at all. A window's bounds need no screen-recording permission (its title
would). macOS only."""

import ctypes
import ctypes.util
import time

CG = ctypes.CDLL(ctypes.util.find_library("CoreGraphics")
                 or "/System/Library/Frameworks/CoreGraphics.framework/CoreGraphics")
CF = ctypes.CDLL(ctypes.util.find_library("CoreFoundation")
                 or "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation")


class CGPoint(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double)]


class CGSize(ctypes.Structure):
    _fields_ = [("width", ctypes.c_double), ("height", ctypes.c_double)]


class CGRect(ctypes.Structure):
    _fields_ = [("origin", CGPoint), ("size", CGSize)]


CG.CGWindowListCopyWindowInfo.restype = ctypes.c_void_p
CG.CGWindowListCopyWindowInfo.argtypes = [ctypes.c_uint32, ctypes.c_uint32]
CG.CGRectMakeWithDictionaryRepresentation.restype = ctypes.c_bool
CG.CGRectMakeWithDictionaryRepresentation.argtypes = [ctypes.c_void_p, ctypes.POINTER(CGRect)]
CG.CGMainDisplayID.restype = ctypes.c_uint32
CG.CGDisplayBounds.restype = CGRect
CG.CGDisplayBounds.argtypes = [ctypes.c_uint32]
CF.CFArrayGetCount.restype = ctypes.c_long
CF.CFArrayGetCount.argtypes = [ctypes.c_void_p]
CF.CFArrayGetValueAtIndex.restype = ctypes.c_void_p
CF.CFArrayGetValueAtIndex.argtypes = [ctypes.c_void_p, ctypes.c_long]
CF.CFDictionaryGetValue.restype = ctypes.c_void_p
CF.CFDictionaryGetValue.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
CF.CFNumberGetValue.restype = ctypes.c_bool
CF.CFNumberGetValue.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
CF.CFRelease.argtypes = [ctypes.c_void_p]

ON_SCREEN_ONLY = 1 << 0
EXCLUDE_DESKTOP_ELEMENTS = 1 << 4
CF_NUMBER_SINT64 = 4
OWNER_PID = ctypes.c_void_p.in_dll(CG, "kCGWindowOwnerPID")
BOUNDS = ctypes.c_void_p.in_dll(CG, "kCGWindowBounds")
LAYER = ctypes.c_void_p.in_dll(CG, "kCGWindowLayer")


def _number(dictionary, key) -> int | None:
    value = CF.CFDictionaryGetValue(dictionary, key)
    if not value:
        return None
    out = ctypes.c_int64()
    return out.value if CF.CFNumberGetValue(value, CF_NUMBER_SINT64, ctypes.byref(out)) else None


def windows_of(pid: int) -> list[tuple[float, float, float, float]]:
    """The on-screen, normal-layer windows of `pid`: (x, y, width, height) of
    each frame in points, y down from the main display's top."""
    listed = CG.CGWindowListCopyWindowInfo(ON_SCREEN_ONLY | EXCLUDE_DESKTOP_ELEMENTS, 0)
    if not listed:
        return []
    found = []
    try:
        for index in range(CF.CFArrayGetCount(listed)):
            window = CF.CFArrayGetValueAtIndex(listed, index)
            if _number(window, OWNER_PID) != pid or _number(window, LAYER) != 0:
                continue
            rect = CGRect()
            if CG.CGRectMakeWithDictionaryRepresentation(CF.CFDictionaryGetValue(window, BOUNDS),
                                                         ctypes.byref(rect)):
                found.append((rect.origin.x, rect.origin.y, rect.size.width, rect.size.height))
    finally:
        CF.CFRelease(listed)
    return found


CG.CGSessionCopyCurrentDictionary.restype = ctypes.c_void_p


def session_problem() -> str | None:
    """Why this Mac cannot show anyone's window, in a few words, or None when
    its window session works: a logged-in user's session with a display,
    where Quartz lists the windows of the system's own programs (the menu
    bar, the Dock). A CI runner's image may start none."""
    session = CG.CGSessionCopyCurrentDictionary()
    if not session:
        return "no window server session (CGSessionCopyCurrentDictionary gives none)"
    CF.CFRelease(session)
    _, _, width, height = main_display()
    listed = CG.CGWindowListCopyWindowInfo(ON_SCREEN_ONLY, 0)
    count = CF.CFArrayGetCount(listed) if listed else 0
    if listed:
        CF.CFRelease(listed)
    if width * height == 0:
        return "the main display has no size"
    if count == 0:
        return "Quartz lists no window on screen at all, not even the menu bar's or the Dock's"
    return None


def main_display() -> tuple[float, float, float, float]:
    """The main display's bounds in points: (x, y, width, height)."""
    rect = CG.CGDisplayBounds(CG.CGMainDisplayID())
    return rect.origin.x, rect.origin.y, rect.size.width, rect.size.height


def find_window(pid: int, timeout: float = 20.0, alive=lambda: True):
    """The one on-screen window of `pid`, once it shows."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and alive():
        shown = windows_of(pid)
        if shown:
            return shown[0]
        time.sleep(0.05)
    # The session is asked again: it may have gone while the window was awaited.
    problem = session_problem()
    if problem:
        raise TimeoutError(f"no window of process {pid} on screen: {problem}")
    raise TimeoutError(f"no window of process {pid} on screen, though this Mac's window "
                       "session shows the other programs' windows: a fault of kadrix's")
