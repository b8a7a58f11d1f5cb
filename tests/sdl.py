"""ctypes access to the SDL2 library that kadrix itself loaded, so that a
test can start SDL's event subsystem and push events into the very queue
that kadrix reads."""

import ctypes
import os
import sys

import kadrix  # noqa: F401  (load the module, and with it its SDL, first)


def library_name() -> str:
    """The name that reaches the libSDL2 kadrix loaded: on Windows and macOS,
    pysdl2-dll's copy, by the full path kadrix loads it from."""
    if os.name == "nt":
        import sdl2dll

        return os.path.join(sdl2dll.get_dllpath(), "SDL2.dll")
    if sys.platform == "darwin":
        import sdl2dll

        return os.path.join(sdl2dll.get_dllpath(), "SDL2.framework", "Versions", "A", "SDL2")
    return "libSDL2-2.0.so.0"


lib = ctypes.CDLL(library_name())

SDL_INIT_EVENTS = 0x4000
SDL_QUIT = 0x100
SDL_KEYDOWN = 0x300
SDL_KEYUP = 0x301
SDL_MOUSEMOTION = 0x400
SDL_MOUSEBUTTONDOWN = 0x401
SDL_MOUSEWHEEL = 0x403
SDLK_LEFT = 0x40000050
SDLK_F1 = 0x4000003A


class Keysym(ctypes.Structure):
    _fields_ = [("scancode", ctypes.c_int32), ("sym", ctypes.c_int32),
                ("mod", ctypes.c_uint16), ("unused", ctypes.c_uint32)]


class KeyboardEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint32), ("timestamp", ctypes.c_uint32),
                ("windowID", ctypes.c_uint32), ("state", ctypes.c_uint8),
                ("repeat", ctypes.c_uint8), ("padding2", ctypes.c_uint8),
                ("padding3", ctypes.c_uint8), ("keysym", Keysym)]


class MouseMotionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint32), ("timestamp", ctypes.c_uint32),
                ("windowID", ctypes.c_uint32), ("which", ctypes.c_uint32),
                ("state", ctypes.c_uint32), ("x", ctypes.c_int32), ("y", ctypes.c_int32),
                ("xrel", ctypes.c_int32), ("yrel", ctypes.c_int32)]


class MouseButtonEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint32), ("timestamp", ctypes.c_uint32),
                ("windowID", ctypes.c_uint32), ("which", ctypes.c_uint32),
                ("button", ctypes.c_uint8), ("state", ctypes.c_uint8),
                ("clicks", ctypes.c_uint8), ("padding1", ctypes.c_uint8),
                ("x", ctypes.c_int32), ("y", ctypes.c_int32)]


class MouseWheelEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint32), ("timestamp", ctypes.c_uint32),
                ("windowID", ctypes.c_uint32), ("which", ctypes.c_uint32),
                ("x", ctypes.c_int32), ("y", ctypes.c_int32), ("direction", ctypes.c_uint32),
                ("preciseX", ctypes.c_float), ("preciseY", ctypes.c_float),
                ("mouseX", ctypes.c_int32), ("mouseY", ctypes.c_int32)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_uint32), ("key", KeyboardEvent),
                ("motion", MouseMotionEvent), ("button", MouseButtonEvent),
                ("wheel", MouseWheelEvent), ("padding", ctypes.c_uint8 * 56)]


lib.SDL_Init.argtypes = [ctypes.c_uint32]
lib.SDL_WasInit.argtypes = [ctypes.c_uint32]
lib.SDL_WasInit.restype = ctypes.c_uint32
lib.SDL_PushEvent.argtypes = [ctypes.POINTER(Event)]
lib.SDL_PeepEvents.argtypes = [ctypes.POINTER(Event), ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint32, ctypes.c_uint32]


def push(event: Event) -> None:
    if lib.SDL_PushEvent(ctypes.byref(event)) != 1:
        raise RuntimeError("SDL_PushEvent refused the event")


def key(kind: int, sym: int, repeat: int = 0) -> Event:
    event = Event()
    event.key.type = kind
    event.key.state = 1 if kind == SDL_KEYDOWN else 0
    event.key.repeat = repeat
    event.key.keysym.sym = sym
    return event


def motion(x: int, y: int) -> Event:
    event = Event()
    event.motion.type = SDL_MOUSEMOTION
    event.motion.x, event.motion.y = x, y
    return event


def button(x: int, y: int) -> Event:
    event = Event()
    event.button.type = SDL_MOUSEBUTTONDOWN
    event.button.button, event.button.state = 1, 1
    event.button.x, event.button.y = x, y
    return event


def wheel(x: int, y: int) -> Event:
    event = Event()
    event.wheel.type = SDL_MOUSEWHEEL
    event.wheel.x, event.wheel.y = 0, 1
    event.wheel.mouseX, event.wheel.mouseY = x, y
    return event


def quit_request() -> Event:
    event = Event()
    event.type = SDL_QUIT
    return event


def pending() -> int:
    """How many events wait in the queue (without taking them)."""
    return lib.SDL_PeepEvents(None, 0, 1, 0, 0xFFFFFFFF)  # SDL_PEEKEVENT, all types
