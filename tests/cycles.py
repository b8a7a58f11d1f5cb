"""Opens and closes kadrix windows N times (argv[1]), using Rect and Input in
between: the workload that the memory checks run under valgrind.

Mesa's GLX library and the software driver that it loads for Xvfb are
held loaded for the whole run, as in a program that keeps GL loaded: SDL
would otherwise unload the driver with every window, and valgrind would
spend most of the run loading it again (about 2 s a cycle, against well
under 1 s for all the rest). Every cycle still makes the same calls of ours."""

import ctypes
import os
import sys

import kadrix
import sdl


def hold_gl_driver() -> list[ctypes.CDLL]:
    """Loads Mesa's GLX library and, from the dri/ folder beside it, its
    software driver; nothing where this system has neither."""
    try:
        glx = ctypes.CDLL("libGLX_mesa.so.0")
    except OSError:
        return []
    with open("/proc/self/maps") as maps:
        paths = [line.split(maxsplit=5)[-1].strip() for line in maps if "libGLX_mesa.so" in line]
    driver = os.path.join(os.path.dirname(paths[0]), "dri", "swrast_dri.so") if paths else ""
    return [glx, ctypes.CDLL(driver)] if os.path.exists(driver) else [glx]


cycles = int(sys.argv[1])
state = kadrix.Input()
held = hold_gl_driver()
for cycle in range(cycles):
    # A quit request already waiting closes the window after its first pass.
    sdl.lib.SDL_Init(sdl.SDL_INIT_EVENTS)
    sdl.push(sdl.quit_request())
    renderer = kadrix.create_window(96, 64, cycle, 2 * cycle, 3 * cycle, f"cykl {cycle}")
    assert renderer is not None
    rect = kadrix.Rect(renderer, 48, 32, 20, 10, (cycle % 256, 0, 0, 128))
    rect.Set_Angle(float(cycle))
    rect.Draw()
    rect.Rotate()
    renderer.clear()
    renderer.present()
    sdl.lib.SDL_Init(sdl.SDL_INIT_EVENTS)
    for code in (cycle, 600, -1):
        sdl.push(sdl.key(sdl.SDL_KEYDOWN, code))
    sdl.push(sdl.motion(cycle, -cycle))
    state.update()
    assert state.is_key_pressed(cycle) and state.get_mouse_x() == cycle
    sdl.lib.SDL_Quit()
    del rect, renderer
print("ok", cycles)
