# input.py: opens a dark-blue window with PySDL2 and prints the keys that
# kadrix.Input reports and where the mouse is. Escape or closing the window ends it.
# Needs PySDL2: pip install pysdl2
import sdl2

import kadrix

ESCAPE = 27

# The window's surface in plain memory rather than through OpenGL: SDL then
# keeps the window it showed, and showing the surface costs next to nothing.
sdl2.SDL_SetHint(sdl2.SDL_HINT_FRAMEBUFFER_ACCELERATION, b"0")
sdl2.SDL_Init(sdl2.SDL_INIT_VIDEO)
okno = sdl2.SDL_CreateWindow(b"kadrix.Input", sdl2.SDL_WINDOWPOS_CENTERED,
                             sdl2.SDL_WINDOWPOS_CENTERED, 320, 240, sdl2.SDL_WINDOW_SHOWN)
# A new window is black until something is drawn into it.
powierzchnia = sdl2.SDL_GetWindowSurface(okno)
sdl2.SDL_FillRect(powierzchnia, None, sdl2.SDL_MapRGB(powierzchnia.contents.format, 30, 30, 60))
wejscie = kadrix.Input()
mysz = (0, 0)
zamknieto = False


# Input drops quit requests, so a watch notes one as SDL queues it.
@sdl2.SDL_EventFilter
def pilnuj_zamkniecia(_dane, zdarzenie):
    global zamknieto
    zamknieto = zamknieto or zdarzenie.contents.type == sdl2.SDL_QUIT
    return 0


sdl2.SDL_AddEventWatch(pilnuj_zamkniecia, None)
print("Naciskaj klawisze i ruszaj myszą nad oknem; Escape albo zamknięcie okna kończy.",
      flush=True)
try:
    while not (wejscie.is_key_pressed(ESCAPE) or zamknieto):
        sdl2.SDL_UpdateWindowSurface(okno)
        sdl2.SDL_Delay(16)
        wejscie.update()
        for kod in range(512):
            if wejscie.is_key_pressed(kod):
                print(f"klawisz: {sdl2.SDL_GetKeyName(kod).decode()}", flush=True)
        if (wejscie.get_mouse_x(), wejscie.get_mouse_y()) != mysz:
            mysz = (wejscie.get_mouse_x(), wejscie.get_mouse_y())
            print(f"mysz: {mysz[0]}, {mysz[1]}", flush=True)
finally:
    sdl2.SDL_DestroyWindow(okno)
    sdl2.SDL_Quit()
