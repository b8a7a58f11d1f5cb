// DisplayWatch: keeps a broken connection to the X server from ending the
// process while a window loop waits.
// NOTE: Xlib's default answer to a lost connection is exit(1): finally
// blocks, atexit handlers and buffered output are all lost. While a watch is
// armed, Xlib notes the loss and returns instead, and lost() tells; every
// SDL window on that display then reads as hidden, so that destroying one,
// ours or another SDL user's, no longer waits for the server to confirm it.
// Only the wait is watched: SDL and the GL driver cannot carry on over a
// connection that broke while they set up, so there Xlib's own answer
// stands, and StartupGuard gives the same answer where libX11 or the GL
// driver would crash first.
#pragma once

#include <SDL.h>

class DisplayWatch {
public:
    DisplayWatch() = default;
    DisplayWatch(const DisplayWatch&) = delete;
    DisplayWatch& operator=(const DisplayWatch&) = delete;

    // Gives Xlib its default handling back once the last watch goes, unless
    // the connection was lost: then whatever still holds it must keep
    // meeting the same answer. Must run while SDL's video still runs.
    ~DisplayWatch();

    // Starts watching the connection of `window`'s display. Does nothing off
    // X11, or with a libX11 older than 1.7, which cannot do this. Watches
    // nest: a window opened while another one waits adds a second watch.
    void arm(SDL_Window* window) noexcept;

    bool lost() const noexcept;

    // Runs `pass(context)`, one pass of SDL's event pump. When SDL crashes
    // in it over the broken connection, the pass ends there, and the
    // connection counts as lost.
    // NOTE: SDL's X11 code does not check every reply: a server that goes
    // between two requests of one pass (as SDL settles the focus of a new
    // window, say) makes it read a reply that never came. A crash on the
    // pumping thread with the connection broken comes back here; any other
    // crash goes to the handler that was there before. SDL's window and
    // renderer are as the crash left them: let go of, never used again.
    void pump(void (*pass)(void*), void* context);

    // Where a thread is in Python: its innermost Python frame (whether or
    // not it holds the interpreter lock now), and whether it holds the lock.
    struct PythonPlace {
        const void* frame = nullptr;
        bool attached = false;
    };

    // Tells the crash handler how to see that the crashing thread runs
    // Python code, or C code that Python code called, since the guarded
    // stretch began (a callback that SDL called, such as another program's
    // event watch, and what it calls through ctypes): that crash is the
    // script's own and never SDL's, and it goes on as if the handler were
    // not there. Set once, at import; `where` must be safe in a signal
    // handler.
    static void tell_how_to_see_python(PythonPlace (*where)() noexcept) noexcept;

    // True once SDL crashed in pump(); lost() is then true as well.
    bool crashed_in_sdl() const noexcept { return crashed; }

    // True once a watched server has gone away under SDL's video subsystem,
    // which cannot be shut down any more: closing SDL's other connection to
    // that server would end the process.
    static bool server_gone() noexcept;

    // In a child that fork() made while the parent's SDL video ran: the
    // connection to the server is the parent's, and so are its locks, which
    // a thread of the parent may have held as it forked. The child ends
    // before the C libraries' teardown, which would take them (libGLX closes
    // its displays), as a process past a lost display does.
    static void end_child_before_teardown() noexcept;

private:
    // Unused where there is no X11 to watch.
    [[maybe_unused]] void* display = nullptr;  // borrowed from SDL: Display*
    bool crashed = false;
    // The crash guard's frame held for the wait, or -1, and its fork generation.
    [[maybe_unused]] int held_frame = -1;
    [[maybe_unused]] unsigned held_generation = 0;
};

// While SDL connects to the server and makes a window, and SDL and the GL
// driver set up its renderer and first frame, a server that goes away
// leaves libX11 or the GL driver reading replies that never came: they
// crash, or libX11 fails one of its assertions. While a guard lives, such a
// crash on its thread with the window's connection broken, or with the
// server gone, ends the process with Xlib's message and exit status 1, as
// Xlib ends it when it notices first; any other crash, and any such signal
// sent by another process, or on a thread that runs Python then (see
// DisplayWatch::tell_how_to_see_python), goes to the handler that was there
// before, as if the guard were not there. The same handler guards the pump
// (pump()), and guards nest.
// NOTE: until there is a window, the server is asked whether it is still
// there on its local socket; a server elsewhere is not guarded then.
class StartupGuard {
public:
    StartupGuard() noexcept;
    StartupGuard(const StartupGuard&) = delete;
    StartupGuard& operator=(const StartupGuard&) = delete;
    ~StartupGuard();

    // Watches `window`'s own connection from now on as well.
    void watch(SDL_Window* window) noexcept;

    // Ends the guard before the scope does.
    void end() noexcept;

    // In a child that fork() made while another thread of the parent was
    // starting a window: that start-up is not the child's, and the crash
    // handlers it put in place go back to those that were there before.
    static void forget_after_fork() noexcept;

private:
    // Where there is X11: the guard's frame, or -1 when it opened none, and
    // the fork generation it was opened in.
    [[maybe_unused]] int frame = -1;
    [[maybe_unused]] unsigned generation = 0;
};
