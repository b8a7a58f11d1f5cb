// DisplayWatch: Xlib's I/O error hooks, looked up in the libX11 that SDL
// loaded, so that kadrix itself links nothing but SDL.
#include "render/display_watch.hpp"

#include <SDL_syswm.h>

#include <dlfcn.h>

#include <string>

namespace {

using SetErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using SetExitHandler = void (*)(Display*, XIOErrorExitHandler, void*);
using PutBackEvent = int (*)(Display*, XEvent*);

// Xlib's hooks carry no state of their own, so it lives here.
struct Hooks {
    SetErrorHandler set_error_handler = nullptr;
    SetExitHandler set_exit_handler = nullptr;
    PutBackEvent put_back = nullptr;
    XIOErrorHandler previous = nullptr;
    std::string server;  // the watched display's name; empty while no hook is set
    bool lost = false;
};

Hooks hooks;

void keep_running(Display*, void*) {}

// SDL and the GL driver may hold several connections to one server; they
// break together, so each of them counts.
int on_io_error(Display* display)
{
    if (!hooks.server.empty() && hooks.server == DisplayString(display)) {
        hooks.lost = true;
        return 0;
    }
    return hooks.previous ? hooks.previous(display) : 0;
}

bool load_hooks()
{
    if (hooks.set_error_handler) return true;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return false;
    hooks.set_error_handler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    hooks.set_exit_handler =
        reinterpret_cast<SetExitHandler>(dlsym(x11, "XSetIOErrorExitHandler"));
    hooks.put_back = reinterpret_cast<PutBackEvent>(dlsym(x11, "XPutBackEvent"));
    // SDL keeps its libX11 loaded while its video runs, and so while we watch.
    dlclose(x11);
    if (!hooks.set_error_handler || !hooks.set_exit_handler || !hooks.put_back) {
        hooks = Hooks{};
        return false;
    }
    return true;
}

bool x11_info(SDL_Window* window, SDL_SysWMinfo& info)
{
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

void DisplayWatch::arm(SDL_Window* sdl_window) noexcept
{
    SDL_SysWMinfo info;
    if (!x11_info(sdl_window, info) || !load_hooks()) return;
    window = sdl_window;
    display = info.info.x11.display;
    if (hooks.server.empty()) hooks.previous = hooks.set_error_handler(&on_io_error);
    hooks.server = DisplayString(info.info.x11.display);
    hooks.lost = false;
    hooks.set_exit_handler(info.info.x11.display, &keep_running, nullptr);
}

DisplayWatch::~DisplayWatch()
{
    if (!display || hooks.lost) return;
    hooks.server.clear();
    hooks.set_error_handler(hooks.previous);
    // The display is still open only when SDL's video still runs for
    // someone else; then it gets its default exit handler back.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        hooks.set_exit_handler(static_cast<Display*>(display), nullptr, nullptr);
    }
}

bool DisplayWatch::lost() const noexcept
{
    return display && hooks.lost;
}

void DisplayWatch::confirm_hidden() const noexcept
{
    // SDL may have replaced the X window since (a GL renderer needs its own),
    // so it is looked up now; SDL answers from its own records.
    SDL_SysWMinfo info;
    if (!display || !x11_info(window, info)) return;
    XEvent unmapped{};
    unmapped.xunmap.type = UnmapNotify;
    unmapped.xunmap.display = static_cast<Display*>(display);
    unmapped.xunmap.event = info.info.x11.window;
    unmapped.xunmap.window = info.info.x11.window;
    hooks.put_back(static_cast<Display*>(display), &unmapped);
}

bool DisplayWatch::server_gone() noexcept
{
    return hooks.lost;
}
