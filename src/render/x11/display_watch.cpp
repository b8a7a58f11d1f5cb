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
using UnlockDisplay = void (*)(Display*);

struct Watched {
    Display* display;    // borrowed from SDL
    std::string server;  // its name, as Xlib reports it
    Uint32 window_id;    // the SDL window it watches for
    bool confirmed;      // its windows read as hidden since the loss
};

// Xlib's hooks carry no state of their own, so it lives here.
struct Hooks {
    SetErrorHandler set_error_handler = nullptr;
    SetExitHandler set_exit_handler = nullptr;
    PutBackEvent put_back = nullptr;
    UnlockDisplay unlock_display = nullptr;
    XIOErrorHandler previous = nullptr;
    std::vector<Watched> watched;  // one entry per armed watch, nested ones too
    std::string lost_server;       // empty until a watched server goes away
};

Hooks hooks;

// Xlib's exit over a lost connection, on a watched display: the process
// runs on. Xlib took the display's lock for the exit it expected and never
// gives it back; it goes back here, so that the calls of other threads on
// that display return (the display is marked broken: they do nothing)
// instead of waiting for it for good.
void keep_running(Display* display, void*)
{
    hooks.unlock_display(display);
}

bool x11_info(SDL_Window* window, SDL_SysWMinfo& info)
{
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

// How far past the newest watched window's id SDL's windows are looked for:
// ids are given out in order, and a program makes few windows while ours waits.
constexpr Uint32 kIdsPastNewest = 1024;

// Tells Xlib that each of SDL's windows on `display` is unmapped, as it is
// now that the server has gone. SDL hides a window before destroying it and
// waits for the server to confirm, which a dead server never does: whoever
// destroys one (kadrix, another user of the same SDL, SDL_Quit) finds the
// confirmation queued instead, or SDL's pump reads the window as hidden.
// NOTE: runs inside Xlib's I/O error handler, which may call Xlib again.
void confirm_all_hidden(Display* display)
{
    Uint32 newest = 0;
    for (const Watched& w : hooks.watched) newest = std::max(newest, w.window_id);
    for (Uint32 id = 1; id <= newest + kIdsPastNewest; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        SDL_SysWMinfo info;
        if (!window || !x11_info(window, info) || info.info.x11.display != display) continue;
        XEvent unmapped{};
        unmapped.xunmap.type = UnmapNotify;
        unmapped.xunmap.display = display;
        unmapped.xunmap.event = info.info.x11.window;
        unmapped.xunmap.window = info.info.x11.window;
        hooks.put_back(display, &unmapped);
    }
}

// Ends the process with the status exit() was given, before the libraries'
// own teardown: libGLX's closes its displays at exit, and waits for good on
// Xlib's lock over a dead connection, or over one whose lock a thread of the
// parent held as it forked. Python has finalized by then; the exit handlers
// registered after this one have run.
void end_before_teardown(int status, void*)
{
    std::fflush(nullptr);
    _exit(status);
}

// From now on the process ends before the libraries' teardown.
void end_early_at_exit()
{
#if defined(__GLIBC__)  // on_exit() is glibc's; elsewhere the teardown runs
    static bool ending_early = false;
    if (!ending_early) ending_early = on_exit(&end_before_teardown, nullptr) == 0;
#endif
}

// Notes that a watched server is gone.
void remember_loss(const std::string& server)
{
    hooks.lost_server = server;
    end_early_at_exit();
}

// SDL and the GL driver may hold several connections to one server; they
// break together, so each of them counts.
int on_io_error(Display* display)
{
    const std::string server = DisplayString(display);
    const bool watched = std::any_of(hooks.watched.begin(), hooks.watched.end(),
                                     [&server](const Watched& w) { return w.server == server; });
    if (watched) {
        remember_loss(server);
        // Once for each connection that SDL's windows use, as it fails.
        bool confirm = false;
        for (Watched& w : hooks.watched) {
            if (w.display != display || w.confirmed) continue;
            w.confirmed = true;
            confirm = true;
        }
        if (confirm) confirm_all_hidden(display);
    }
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
    hooks.unlock_display = reinterpret_cast<UnlockDisplay>(dlsym(x11, "XUnlockDisplay"));
    // SDL keeps its libX11 loaded while its video runs, and so while we watch.
    dlclose(x11);
    return hooks.set_error_handler && hooks.set_exit_handler && hooks.put_back &&
           hooks.unlock_display;
}

// The one crash handler, for SDL's start-up and for each pass of its event
// pump. Each guarded stretch is a frame on a small stack: the thread it runs
// on, the window's connection once known, and, for a pass of the pump, where
// a crash over a lost connection returns to. Frames nest (a window opened
// from a callback inside another window's pass). The handler goes in as the
// first frame opens and out as the last one closes, unless someone put in a
// handler of their own meanwhile: that one stays. A signal that no frame
// claims goes on to the handler that was there before the first frame, as
// if kadrix's were not there: sent by kill(), a fault on another thread, or
// one that the server's loss does not explain.
// A window's wait holds a frame of its own for its whole length, so that
// its passes open and close theirs without a system call.
// NOTE: frames are opened and closed by the thread that holds SDL's turn,
// innermost first; the handler only reads them.
struct Frame {
    enum Kind { hold, start_up, pump } kind;  // hold: keeps the handler in, claims nothing
    pthread_t thread;
    int fd;                             // the window's connection's socket, or -1
    sigjmp_buf* back;                   // a pass's way back
    volatile sig_atomic_t armed;        // a pass: `back` is set
    const void* python_frame;           // the thread's Python frame as it opened
};

struct Guard {
    static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGABRT};
    static constexpr int kMaxFrames = 16;
    Frame frames[kMaxFrames] = {};
    volatile sig_atomic_t depth = 0;
    // A fork's child drops its parent's frames; their owners then close nothing.
    unsigned generation = 0;
    struct sigaction previous[std::size(kSignals)] = {};
    // The server's local sockets, for a start-up: Linux's abstract one, then the file.
    sockaddr_un sockets[2] = {};
    socklen_t socket_lengths[2] = {};
    int socket_count = 0;
    char message[160] = {};
    std::size_t length = 0;
    // A signal being passed on, on this thread: a handler that passes it
    // back to ours ends in the default action instead of going round.
    volatile sig_atomic_t passing[std::size(Guard::kSignals)] = {};
    // Where a thread is in Python, or null (no interpreter).
    DisplayWatch::PythonPlace (*python_place)() noexcept = nullptr;
};

Guard guard;

void on_crash(int signal, siginfo_t* info, void* context);

int signal_index(int signal)
{
    for (std::size_t i = 0; i < std::size(Guard::kSignals); ++i) {
        if (Guard::kSignals[i] == signal) return static_cast<int>(i);
    }
    return -1;
}

bool is_ours(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &on_crash;
}

// True when the server closed the connection: its socket hangs up or reads
// as ended. Safe in a signal handler.
bool connection_broken(int fd)
{
    if (fd < 0) return false;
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
    for (int i = 0; i < guard.socket_count; ++i) {
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) return false;
        const int connected = connect(probe, reinterpret_cast<const sockaddr*>(&guard.sockets[i]),
                                      guard.socket_lengths[i]);
        const int error = errno;
        close(probe);
        if (connected == 0 || (error != ECONNREFUSED && error != ENOENT)) return false;
    }
    return guard.socket_count > 0;
}

// The local sockets of the server that `name` names (":0", ":0.1",
// "unix:0"); none for a server on another host.
void find_local_sockets(const char* name)
{
    guard.socket_count = 0;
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
        sockaddr_un& address = guard.sockets[guard.socket_count];
        address = {};
        address.sun_family = AF_UNIX;
        const std::size_t start = abstract ? 1 : 0;  // abstract names start with a NUL
        if (start + path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path + start, path.data(), path.size());
        guard.socket_lengths[guard.socket_count] =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + path.size());
        ++guard.socket_count;
    }
}

void set_message(const char* server)
{
    const int length = std::snprintf(guard.message, sizeof guard.message,
                                     "X connection to %s broken (explicit kill or server "
                                     "shutdown).\r\n",
                                     server ? server : "");
    guard.length = length < 0 ? 0 : std::min<std::size_t>(length, sizeof guard.message - 1);
}

// Hands the signal to the handler that was there before the first frame,
// as the kernel would have without ours. Safe in a signal handler.
void pass_on(int signal, siginfo_t* info, void* context)
{
    const int index = signal_index(signal);
    const struct sigaction before = guard.previous[index];
    // A genuine fault repeats once the handler returns; a signal sent or
    // raised does not, and is raised again.
    const bool fault = info != nullptr && info->si_code > 0 && signal != SIGABRT;
    const bool back_again = guard.passing[index] != 0;
    if (!back_again && (before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr &&
        !is_ours(before)) {
        guard.passing[index] = 1;
        before.sa_sigaction(signal, info, context);
        guard.passing[index] = 0;
        return;
    }
    const auto handler = (before.sa_flags & SA_SIGINFO) != 0 ? SIG_DFL : before.sa_handler;
    if (!back_again && handler != SIG_DFL && handler != SIG_IGN) {
        guard.passing[index] = 1;
        handler(signal);
        guard.passing[index] = 0;
        return;
    }
    if (!back_again && handler == SIG_IGN && !fault) return;
    // The default action: ours goes, and the signal comes again.
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    if (!fault) raise(signal);
}

void on_crash(int signal, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    // kill() from another process: never SDL's doing. Nor is a crash in
    // Python code that SDL called back (another program's event watch), or
    // in C code that such Python code called: a jump back from there would
    // leave the interpreter in the middle of it. Such code has a frame of
    // its own, or holds the interpreter lock.
    const bool sent = info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
    const DisplayWatch::PythonPlace place =
        guard.python_place != nullptr ? guard.python_place() : DisplayWatch::PythonPlace{};
    for (int i = sent || place.attached ? -1 : guard.depth - 1; i >= 0; --i) {
        const Frame& frame = guard.frames[i];
        if (pthread_equal(pthread_self(), frame.thread) == 0) continue;
        if (place.frame != frame.python_frame) continue;
        if (frame.kind == Frame::pump) {
            if (signal != SIGABRT && frame.armed && connection_broken(frame.fd)) {
                siglongjmp(*frame.back, 1);
            }
        } else if (frame.kind == Frame::start_up && (connection_broken(frame.fd) || server_gone())) {
            const ssize_t ignored = write(STDERR_FILENO, guard.message, guard.length);
            (void)ignored;
            _exit(1);
        }
    }
    pass_on(signal, info, context);
    errno = saved_errno;
}

// Opens a frame; the handler goes in with the first one.
int open_frame(Frame::Kind kind, int fd, sigjmp_buf* back)
{
    if (guard.depth >= Guard::kMaxFrames) return -1;
    if (guard.depth == 0) {
        struct sigaction action{};
        action.sa_sigaction = &on_crash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        for (std::size_t i = 0; i < std::size(Guard::kSignals); ++i) {
            struct sigaction before{};
            sigaction(Guard::kSignals[i], &action, &before);
            // Ours still in place from an earlier frame (someone who put
            // theirs in over it gave ours back): what it passed on to stays.
            if (!is_ours(before)) guard.previous[i] = before;
        }
    }
    Frame& frame = guard.frames[guard.depth];
    frame.kind = kind;
    frame.thread = pthread_self();
    frame.fd = fd;
    frame.back = back;
    frame.armed = 0;
    frame.python_frame = guard.python_place != nullptr ? guard.python_place().frame : nullptr;
    guard.depth = guard.depth + 1;
    return guard.depth - 1;
}

// Closes the innermost frame; with the last, the handler goes, unless
// someone put in their own meanwhile.
void close_frame()
{
    if (guard.depth == 0) return;
    guard.depth = guard.depth - 1;
    if (guard.depth > 0) return;
    for (std::size_t i = 0; i < std::size(Guard::kSignals); ++i) {
        struct sigaction now{};
        sigaction(Guard::kSignals[i], nullptr, &now);
        if (is_ours(now)) sigaction(Guard::kSignals[i], &guard.previous[i], nullptr);
    }
}

// One pass of the pump, guarded.
class PumpFrame {
public:
    PumpFrame(int fd, sigjmp_buf* back) noexcept
        : index(open_frame(Frame::pump, fd, back)), generation(guard.generation)
    {
    }
    PumpFrame(const PumpFrame&) = delete;
    PumpFrame& operator=(const PumpFrame&) = delete;
    ~PumpFrame()
    {
        if (index >= 0 && generation == guard.generation) close_frame();
    }

    // From now on a crash over the lost connection comes back to `back`.
    void arm() noexcept
    {
        if (index >= 0) guard.frames[index].armed = 1;
    }

private:
    int index;
    unsigned generation;
};

}  // namespace

void DisplayWatch::pump(void (*pass)(void*), void* context)
{
    if (!display) {
        pass(context);
        return;
    }
    sigjmp_buf back;
    PumpFrame frame(ConnectionNumber(static_cast<Display*>(display)), &back);
    // NOTE: sigsetjmp's second return comes from the crash handler, out of
    // SDL's C frames and `pass`, which hold nothing to release.
    if (sigsetjmp(back, 1) != 0) {
        Display* const x_display = static_cast<Display*>(display);
        if (hooks.lost_server.empty()) remember_loss(DisplayString(x_display));
        crashed = true;
        return;
    }
    frame.arm();
    pass(context);
}

void DisplayWatch::tell_how_to_see_python(PythonPlace (*where)() noexcept) noexcept
{
    guard.python_place = where;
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
    display = x_display;
    hooks.watched.push_back(
        {x_display, DisplayString(x_display), SDL_GetWindowID(sdl_window), false});
    hooks.set_exit_handler(x_display, &keep_running, nullptr);
    held_frame = open_frame(Frame::hold, -1, nullptr);
    held_generation = guard.generation;
}

DisplayWatch::~DisplayWatch()
{
    if (!display) return;
    if (held_frame >= 0 && held_generation == guard.generation) close_frame();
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

bool DisplayWatch::server_gone() noexcept
{
    return !hooks.lost_server.empty();
}

void DisplayWatch::end_child_before_teardown() noexcept
{
    end_early_at_exit();
}

StartupGuard::StartupGuard() noexcept
{
    // A start-up of this thread's already guarded (a window opened from a
    // signal handler during another window's start-up) keeps that guard.
    for (int i = 0; i < guard.depth; ++i) {
        const Frame& frame = guard.frames[i];
        if (frame.kind == Frame::start_up && pthread_equal(pthread_self(), frame.thread) != 0) {
            return;
        }
    }
    const char* name = std::getenv("DISPLAY");
    find_local_sockets(name);
    set_message(name);
    frame = open_frame(Frame::start_up, -1, nullptr);
    generation = guard.generation;
}

void StartupGuard::watch(SDL_Window* window) noexcept
{
    SDL_SysWMinfo info;
    if (frame < 0 || generation != guard.generation || !x11_info(window, info)) return;
    Display* display = info.info.x11.display;
    set_message(DisplayString(display));
    guard.frames[frame].fd = ConnectionNumber(display);
}

StartupGuard::~StartupGuard()
{
    end();
}

void StartupGuard::forget_after_fork() noexcept
{
    // The frames were the parent's threads', or this thread's own, which
    // the child's kadrix leaves as they are (the wait it is in leaves SDL
    // alone); their handler goes as a last frame's would.
    if (guard.depth == 0) return;
    guard.depth = 1;
    close_frame();
    ++guard.generation;
}

void StartupGuard::end() noexcept
{
    if (frame < 0) return;
    if (generation == guard.generation) close_frame();
    frame = -1;
}
