// DisplayWatch: Xlib's I/O error hooks, looked up in the libX11 that SDL
// loaded, so that kadrix itself links nothing but SDL.
#include "render/display_watch.hpp"

#include <SDL_syswm.h>

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using SetErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using SetExitHandler = void (*)(Display*, XIOErrorExitHandler, void*);
using PutBackEvent = int (*)(Display*, XEvent*);

struct Watched {
    Display* display;    // borrowed from SDL
    std::string server;  // its name, as Xlib reports it
};

// Xlib's hooks carry no state of their own, so it lives here.
struct Hooks {
    SetErrorHandler set_error_handler = nullptr;
    SetExitHandler set_exit_handler = nullptr;
    PutBackEvent put_back = nullptr;
    XIOErrorHandler previous = nullptr;
    std::vector<Watched> watched;  // one entry per armed watch, nested ones too
    std::string lost_server;       // empty until a watched server goes away
};

Hooks hooks;

void keep_running(Display*, void*) {}

// SDL and the GL driver may hold several connections to one server; they
// break together, so each of them counts.
int on_io_error(Display* display)
{
    const std::string server = DisplayString(display);
    const bool watched = std::any_of(hooks.watched.begin(), hooks.watched.end(),
                                     [&server](const Watched& w) { return w.server == server; });
    if (watched) hooks.lost_server = server;
    if (watched || server == hooks.lost_server) return 0;
    return hooks.previous ? hooks.previous(display) : 0;
}

// Looked up afresh for a first watch: SDL may have unloaded and loaded
// libX11 again since the last one.
bool load_hooks()
{
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return false;
    hooks.set_error_handler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    hooks.set_exit_handler =
        reinterpret_cast<SetExitHandler>(dlsym(x11, "XSetIOErrorExitHandler"));
    hooks.put_back = reinterpret_cast<PutBackEvent>(dlsym(x11, "XPutBackEvent"));
    // SDL keeps its libX11 loaded while its video runs, and so while we watch.
    dlclose(x11);
    return hooks.set_error_handler && hooks.set_exit_handler && hooks.put_back;
}

bool x11_info(SDL_Window* window, SDL_SysWMinfo& info)
{
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

// Puts `handler` in place for each of `signals`, keeping the ones that
// were there in `previous`.
template <std::size_t N>
void install_handlers(const int (&signals)[N], void (*handler)(int), int flags,
                      struct sigaction (&previous)[N])
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    for (std::size_t i = 0; i < N; ++i) sigaction(signals[i], &action, &previous[i]);
}

// Puts back the handlers that install_handlers() kept. Safe in a signal handler.
template <std::size_t N>
void restore_handlers(const int (&signals)[N], const struct sigaction (&previous)[N])
{
    for (std::size_t i = 0; i < N; ++i) sigaction(signals[i], &previous[i], nullptr);
}

// What a crash handler may touch: set up beforehand, read only in the handler.
struct Guarded {
    static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
    bool active = false;
    int fd = -1;  // the window's connection's socket, once there is a window
    // The server's local sockets: Linux's abstract one, then the file.
    sockaddr_un sockets[2] = {};
    socklen_t socket_lengths[2] = {};
    int socket_count = 0;
    char message[160] = {};
    std::size_t length = 0;
    struct sigaction previous[std::size(kSignals)] = {};
};

Guarded guarded;

// True when the server closed the connection: its socket hangs up or reads
// as ended. Safe in a signal handler.
bool connection_broken(int fd)
{
    pollfd polled{fd, POLLIN, 0};
    if (poll(&polled, 1, 0) == 1 && (polled.revents & (POLLHUP | POLLERR)) != 0) return true;
    char byte = 0;
    const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// True when no server listens on any of its local sockets any more. Safe
// in a signal handler.
bool server_gone()
{
    for (int i = 0; i < guarded.socket_count; ++i) {
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) return false;
        const int connected = connect(probe, reinterpret_cast<const sockaddr*>(&guarded.sockets[i]),
                                      guarded.socket_lengths[i]);
        const int error = errno;
        close(probe);
        if (connected == 0 || (error != ECONNREFUSED && error != ENOENT)) return false;
    }
    return guarded.socket_count > 0;
}

// The local sockets of the server that `name` names (":0", ":0.1",
// "unix:0"); none for a server on another host.
void find_local_sockets(const char* name)
{
    guarded.socket_count = 0;
    const char* colon = name ? std::strrchr(name, ':') : nullptr;
    if (!colon) return;
    const std::string host(name, colon);
    const std::string number(colon + 1, std::strcspn(colon + 1, "."));
    if ((!host.empty() && host != "unix") || number.empty() ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        return;
    }
    const std::string path = "/tmp/.X11-unix/X" + number;
    for (const bool abstract : {true, false}) {
        sockaddr_un& address = guarded.sockets[guarded.socket_count];
        address = {};
        address.sun_family = AF_UNIX;
        const std::size_t start = abstract ? 1 : 0;  // abstract names start with a NUL
        if (start + path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path + start, path.data(), path.size());
        guarded.socket_lengths[guarded.socket_count] =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + path.size());
        ++guarded.socket_count;
    }
}

void set_message(const char* server)
{
    const int length = std::snprintf(guarded.message, sizeof guarded.message,
                                     "X connection to %s broken (explicit kill or server "
                                     "shutdown).\r\n",
                                     server ? server : "");
    guarded.length = length < 0 ? 0 : std::min<std::size_t>(length, sizeof guarded.message - 1);
}

void restore_crash_handlers()
{
    restore_handlers(Guarded::kSignals, guarded.previous);
}

void on_crash(int)
{
    const int saved_errno = errno;
    if ((guarded.fd >= 0 && connection_broken(guarded.fd)) || server_gone()) {
        const ssize_t ignored = write(STDERR_FILENO, guarded.message, guarded.length);
        (void)ignored;
        _exit(1);
    }
    // Not ours: the faulting instruction runs again under the old handler.
    restore_crash_handlers();
    errno = saved_errno;
}

// What the wait's crash guard needs in its handler, set before each pass
// of SDL's event pump; one thread pumps at a time (SDL's turn).
struct Pumping {
    static constexpr int kSignals[] = {SIGSEGV, SIGBUS};
    bool active = false;
    int fd = -1;  // the window's connection's socket
    pthread_t thread{};
    sigjmp_buf back{};
    struct sigaction previous[std::size(kSignals)] = {};
};

Pumping pumping;

void restore_pump_handlers()
{
    restore_handlers(Pumping::kSignals, pumping.previous);
}

void on_pump_crash(int)
{
    const int saved_errno = errno;
    if (pumping.active && pthread_equal(pthread_self(), pumping.thread) != 0 &&
        connection_broken(pumping.fd)) {
        siglongjmp(pumping.back, 1);
    }
    // Not ours: the faulting instruction runs again under the old handler.
    restore_pump_handlers();
    errno = saved_errno;
}

// The crash guard around one pass of the pump: its handlers in place while
// the guard lives, those that were there before again afterwards.
class PumpGuard {
public:
    explicit PumpGuard(int fd) noexcept
    {
        pumping.fd = fd;
        pumping.thread = pthread_self();
        install_handlers(Pumping::kSignals, &on_pump_crash, 0, pumping.previous);
        pumping.active = true;
    }
    PumpGuard(const PumpGuard&) = delete;
    PumpGuard& operator=(const PumpGuard&) = delete;
    ~PumpGuard()
    {
        pumping.active = false;
        restore_pump_handlers();
    }
};

}  // namespace

void DisplayWatch::pump(void (*pass)(void*), void* context)
{
    if (!display) {
        pass(context);
        return;
    }
    const PumpGuard guard(ConnectionNumber(static_cast<Display*>(display)));
    // NOTE: sigsetjmp's second return comes from the crash handler, out of
    // SDL's C frames and `pass`, which hold nothing to release.
    if (sigsetjmp(pumping.back, 1) != 0) {
        Display* const x_display = static_cast<Display*>(display);
        if (hooks.lost_server.empty()) hooks.lost_server = DisplayString(x_display);
        crashed = true;
        return;
    }
    pass(context);
}

void DisplayWatch::arm(SDL_Window* sdl_window) noexcept
{
    SDL_SysWMinfo info;
    if (!x11_info(sdl_window, info)) return;
    Display* x_display = info.info.x11.display;
    if (hooks.watched.empty()) {
        if (!load_hooks()) return;
        // Still ours when a lost server kept it installed.
        const XIOErrorHandler before = hooks.set_error_handler(&on_io_error);
        if (before != &on_io_error) hooks.previous = before;
        hooks.lost_server.clear();
    }
    window = sdl_window;
    display = x_display;
    hooks.watched.push_back({x_display, DisplayString(x_display)});
    hooks.set_exit_handler(x_display, &keep_running, nullptr);
}

DisplayWatch::~DisplayWatch()
{
    if (!display) return;
    const auto mine = std::find_if(hooks.watched.rbegin(), hooks.watched.rend(),
                                   [this](const Watched& w) { return w.display == display; });
    hooks.watched.erase(std::next(mine).base());
    if (!hooks.lost_server.empty()) return;
    const bool still_watched =
        std::any_of(hooks.watched.begin(), hooks.watched.end(),
                    [this](const Watched& w) { return w.display == display; });
    if (!still_watched) hooks.set_exit_handler(static_cast<Display*>(display), nullptr, nullptr);
    if (hooks.watched.empty()) hooks.set_error_handler(hooks.previous);
}

bool DisplayWatch::lost() const noexcept
{
    return display && !hooks.lost_server.empty();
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
    return !hooks.lost_server.empty();
}

StartupGuard::StartupGuard() noexcept
{
    // A guard is already up when a signal handler opens a window during
    // another window's start-up.
    if (guarded.active) return;
    const char* name = std::getenv("DISPLAY");
    find_local_sockets(name);
    set_message(name);
    guarded.fd = -1;
    install_handlers(Guarded::kSignals, &on_crash, SA_NODEFER, guarded.previous);
    guarded.active = true;
    installed = true;
}

void StartupGuard::watch(SDL_Window* window) noexcept
{
    SDL_SysWMinfo info;
    if (!installed || !x11_info(window, info)) return;
    Display* display = info.info.x11.display;
    set_message(DisplayString(display));
    guarded.fd = ConnectionNumber(display);
}

StartupGuard::~StartupGuard()
{
    end();
}

void StartupGuard::forget_after_fork() noexcept
{
    if (!guarded.active) return;
    restore_crash_handlers();
    guarded.fd = -1;
    guarded.active = false;
}

void StartupGuard::end() noexcept
{
    if (!installed) return;
    restore_crash_handlers();
    guarded.fd = -1;
    guarded.active = false;
    installed = false;
}
