"""Opens and closes kadrix windows N times (argv[1]), using Rect and Input in
between: the workload that the memory checks run under valgrind."""

import sys

import kadrix
import sdl

cycles = int(sys.argv[1])
state = kadrix.Input()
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
