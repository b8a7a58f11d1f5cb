// create_window: the blocking window loop.
// Teardown runs in reverse order of creation: renderer, window, SDL.
// NOTE: SDL is left as the call found it. When something else in the process
// already runs SDL (a PySDL2 program, say), the call hands back only its own
// share of it, with that user's events, event filter and GL context;
// otherwise it shuts SDL down.
#include "render/window.hpp"

#include "render/display_probe.hpp"
#include "render/display_watch.hpp"
#include "render/error_stream.hpp"
#include "render/sdl_signals.hpp"
#include "render/ui_thread.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Console messages, stored as Windows-1250 bytes.
constexpr const char* kInitFailed = "Nie mo\xBFna zainicjowa\xE6 SDL: ";
constexpr const char* kWindowFailed = "Nie mo\xBFna stworzy\xE6 okna: ";
constexpr const char* kRendererFailed = "Nie mo\xBFna stworzy\xE6 renderera: ";

// Reasons of kadrix's own, after the first message, Windows-1250 as well.
// "Ten proces powstał przez fork(), gdy jego rodzic używał SDL, i połączenie
// SDL z ekranem należy do rodzica; uruchamiaj go metodą "spawn" modułu
// multiprocessing zamiast "fork""
constexpr const char* kForkedFromSdlUser =
    "Ten proces powsta\xB3 przez fork(), gdy jego rodzic u\xBFywa\xB3 SDL, i po\xB3\xB9" "czenie "
    "SDL z ekranem nale\xBFy do rodzica; uruchamiaj go metod\xB9 \"spawn\" modu\xB3u "
    "multiprocessing zamiast \"fork\"";
// "Inna część programu już używa grafiki SDL, a okna SDL działają tylko w
// jednym wątku; obok niej wywołuj create_window z głównego wątku"
constexpr const char* kOtherThreadsVideo =
    "Inna cz\xEA\x9C\xE6 programu ju\xBF u\xBFywa grafiki SDL, a okna SDL dzia\xB3" "aj\xB9 tylko w "
    "jednym w\xB9tku; obok niej wywo\xB3uj create_window z g\xB3\xF3wnego w\xB9tku";
// "Na macOS okna i zdarzenia SDL działają tylko w głównym wątku procesu;
// wywołuj create_window z głównego wątku"
constexpr const char* kNotUiThread =
    "Na macOS okna i zdarzenia SDL dzia\xB3" "aj\xB9 tylko w g\xB3\xF3wnym w\xB9tku procesu; "
    "wywo\xB3uj create_window z g\xB3\xF3wnego w\xB9tku";
// "create_window wywołano w funkcji, którą uruchamia samo SDL (w obserwatorze
// lub filtrze zdarzeń), gdy w innym wątku czeka okno: SDL wstrzymuje je do
// końca tej funkcji, więc nowe okno nie może czekać na swoją kolej; wywołuj
// create_window poza taką funkcją"
constexpr const char* kInsideSdl =
    "create_window wywo\xB3" "ano w funkcji, kt\xF3r\xB9 uruchamia samo SDL (w obserwatorze lub "
    "filtrze zdarze\xF1), gdy w innym w\xB9tku czeka okno: SDL wstrzymuje je do ko\xF1" "ca tej "
    "funkcji, wi\xEA" "c nowe okno nie mo\xBF" "e czeka\xE6 na swoj\xB9 kolej; wywo\xB3uj "
    "create_window poza tak\xB9 funkcj\xB9";
// "Python kończy już pracę skryptu i sprząta jego obiekty; okno można
// otworzyć najpóźniej w funkcji zarejestrowanej przez atexit"
constexpr const char* kInterpreterFinalizing =
    "Python ko\xF1" "czy ju\xBF prac\xEA skryptu i sprz\xB9ta jego obiekty; okno mo\xBFna "
    "otworzy\xE6 najp\xF3\x9Fniej w funkcji zarejestrowanej przez atexit";
// "Inny wątek programu odczytuje zdarzenia SDL (SDL_PollEvent), a okna SDL
// działają tylko w jednym wątku; wstrzymaj tamten wątek na czas okna kadrix
// albo odczytuj zdarzenia w wątku, który wywołuje create_window"
constexpr const char* kOtherThreadPolls =
    "Inny w\xB9tek programu odczytuje zdarzenia SDL (SDL_PollEvent), a okna SDL dzia\xB3" "aj\xB9 "
    "tylko w jednym w\xB9tku; wstrzymaj tamten w\xB9tek na czas okna kadrix albo odczytuj "
    "zdarzenia w w\xB9tku, kt\xF3ry wywo\xB3uje create_window";
// "Połączenie wcześniejszego okna z serwerem X zostało zerwane"
constexpr const char* kConnectionLost =
    "Po\xB3\xB9" "czenie wcze\x9Cniejszego okna z serwerem X zosta\xB3o zerwane";

constexpr Uint32 kFrameDelayMs = 16;

// How many frames the call looks for another thread that polls SDL's events.
constexpr int kPollerFrames = 3;

// Starts SDL's video for the call and shuts down what the call started,
// whichever way it leaves. Beside another user of the same SDL (anything of
// SDL's running when the call began), only video is started and stopped;
// SDL_Quit is for a call that found SDL idle.
class VideoSession {
public:
    VideoSession() noexcept
        : nothing_was_running(SDL_WasInit(0) == 0),
          video_was_running(SDL_WasInit(SDL_INIT_VIDEO) != 0),
          events_were_running(SDL_WasInit(SDL_INIT_EVENTS) != 0),
          had_filter(SDL_GetEventFilter(&filter, &filter_data) == SDL_TRUE)
    {
    }
    VideoSession(const VideoSession&) = delete;
    VideoSession& operator=(const VideoSession&) = delete;
    ~VideoSession()
    {
        if (!started || abandoned) return;
        if (nothing_was_running) {
            SDL_Quit();
        } else {
            // NOTE: stopping the events subsystem that our video started
            // would drop the other user's event watches, and SDL cannot list
            // them to put them back. So it stays running, theirs to stop.
            if (!events_were_running) SDL_InitSubSystem(SDL_INIT_EVENTS);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        put_back_filter();
    }

    bool start() noexcept
    {
        sdl_signals::note_before_start();
        started = SDL_Init(SDL_INIT_VIDEO) >= 0;
        sdl_signals::note_after_start();
        return started;
    }

    // True when something else in the process already used SDL: its events
    // share the queue with ours.
    bool shared() const noexcept { return !nothing_was_running; }

    // True when someone else's video was already running: their windows
    // and GL context share this SDL with ours.
    bool video_shared() const noexcept { return video_was_running; }

    // Leaves SDL as it is.
    void abandon() noexcept { abandoned = true; }

private:
    // An event filter set before SDL started goes with SDL_Quit. Setting
    // it again empties the queue, so only a filter that is gone is set.
    void put_back_filter() const noexcept
    {
        SDL_EventFilter now = nullptr;
        void* now_data = nullptr;
        const bool has_filter = SDL_GetEventFilter(&now, &now_data) == SDL_TRUE;
        if (had_filter && (!has_filter || now != filter || now_data != filter_data)) {
            SDL_SetEventFilter(filter, filter_data);
        }
    }

    bool nothing_was_running;
    bool video_was_running;
    bool events_were_running;
    SDL_EventFilter filter = nullptr;  // the other user's, borrowed
    void* filter_data = nullptr;       // the other user's, borrowed
    bool had_filter;
    bool started = false;
    bool abandoned = false;
};

// True when `list` (SDL's comma-separated driver hint) names `driver`.
bool names_driver(const char* list, const char* driver)
{
    const std::size_t length = std::strlen(driver);
    for (const char* item = list; item; item = std::strchr(item, ',')) {
        if (*item == ',') ++item;
        const bool whole = item[length] == '\0' || item[length] == ',';
        if (SDL_strncasecmp(item, driver, length) == 0 && whole) return true;
    }
    return false;
}

// With no display to be found, SDL falls back to a driver that shows
// nothing, where a window could never be seen or closed. True, with the
// reason (Windows-1250) in `reason`, when SDL did so unasked: with no
// display named, or one that SDL's driver could not reach.
bool no_display_found(char* reason, std::size_t size)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    if (SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0) {
        return false;
    }
    if (names_driver(SDL_GetHint(SDL_HINT_VIDEODRIVER), driver)) return false;
    if (!explain_unreachable_display(driver, reason, size)) {
        // "Nie znaleziono ekranu (SDL uruchomił tylko swój sterownik obrazu
        // "%s", który niczego nie pokazuje)"
        std::snprintf(reason, size,
                      "Nie znaleziono ekranu (SDL uruchomi\xB3 tylko sw\xF3j sterownik obrazu "
                      "\"%s\", kt\xF3ry niczego nie pokazuje)",
                      driver);
    }
    return true;
}

// Our renderer makes its own GL context current; another user's current
// window and context are made current again when the call ends.
class GlCurrent {
public:
    explicit GlCurrent(bool shared) noexcept
        : window(shared ? SDL_GL_GetCurrentWindow() : nullptr),
          context(shared ? SDL_GL_GetCurrentContext() : nullptr)
    {
    }
    GlCurrent(const GlCurrent&) = delete;
    GlCurrent& operator=(const GlCurrent&) = delete;
    ~GlCurrent()
    {
        if (context && !DisplayWatch::server_gone()) SDL_GL_MakeCurrent(window, context);
    }

    // Leaves the current context as it is.
    void abandon() noexcept { context = nullptr; }

private:
    SDL_Window* window;       // borrowed from the other user
    SDL_GLContext context;    // borrowed from the other user
};

// The window an event is about, or 0 for events of no window.
Uint32 window_of(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTEDITING: return event.edit.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE: return event.drop.windowID;
    default: return 0;
    }
}

// The wait takes its own events out of SDL's queue each pass and notices
// its close. Beside another user, the events that are not about our window,
// a quit request among them, are theirs: they stay in SDL's queue, in their
// place, which SDL bounds (65,535 events, and past that SDL_PushEvent fails
// for whoever pushes); nothing is kept aside, so nothing is lost when the
// call ends. Alone, every event is dropped.
// NOTE: another thread may fill the queue as fast as it can: a pass looks at
// each queued event once, so it always ends, and an event watch of ours
// sees the close even when a full queue refuses it.
class EventQueue {
public:
    // With `reserve` (beside another user's video), one place in SDL's queue
    // is held from the start (or as soon as the queue has room) for the quit
    // request that a lost display owes that user.
    EventQueue(bool shared, bool reserve) noexcept : shared(shared), wants_place(shared && reserve)
    {
        hold_a_place();
    }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    ~EventQueue()
    {
        if (abandoned) {
            // SDL is touched no more: the watch stays, reading a state
            // that is never freed.
            if (watching) (void)watched.release();
            return;
        }
        if (watching) SDL_DelEventWatch(&note_event, watched.get());
        if (!shared) return;
        if (window_id != 0) {
            // Closing our window queued its last events (hidden, focus
            // lost); they go, the other user's stay in their place.
            Pass pass{*this};
            SDL_FilterEvents(&sort_event, &pass);
        }
        if (pass_on_quit_at_end) {
            pass_on_quit();
        } else if (place_held) {
            // Unused: the place goes back to the queue.
            SDL_FilterEvents(&drop_place, this);
        }
    }

    void watch(SDL_Window* window) noexcept
    {
        window_id = SDL_GetWindowID(window);
        watched->window_id.store(window_id);
        SDL_AddEventWatch(&note_event, watched.get());
        watching = true;
    }

    // Leaves SDL's queue as it is.
    void abandon() noexcept { abandoned = true; }

    // One pass: pumps SDL's events and takes ours out of the queue; true
    // once there was a quit request or a request to close our window.
    bool drain()
    {
        // A queue that was full as the call began may have room by now.
        hold_a_place();
        SDL_PumpEvents();
        Pass pass{*this};
        SDL_FilterEvents(&sort_event, &pass);
        return pass.quit || watched->quit.load();
    }

    // Tells the other user, as the call ends, that its display is gone:
    // they would otherwise poll a dead connection forever.
    void pass_on_quit_when_done() noexcept { pass_on_quit_at_end = true; }

private:
    // What our event watch saw. It is called on whichever thread pushes,
    // SDL's queue full or not.
    struct Watched {
        std::atomic<Uint32> window_id{0};
        std::atomic<bool> quit{false};
    };

    struct Pass {
        EventQueue& queue;
        bool quit = false;
    };

    static bool closes(const SDL_Event& event, Uint32 window) noexcept
    {
        return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
               event.window.windowID == window;
    }

    static int SDLCALL note_event(void* data, SDL_Event* event)
    {
        Watched& watched = *static_cast<Watched*>(data);
        if (event->type == SDL_QUIT || closes(*event, watched.window_id.load())) {
            watched.quit.store(true);
        }
        return 0;
    }

    // Called under SDL's queue lock for each queued event, in order: 0 takes
    // the event out.
    static int SDLCALL sort_event(void* data, SDL_Event* event)
    {
        Pass& pass = *static_cast<Pass*>(data);
        EventQueue& queue = pass.queue;
        const bool our_close = closes(*event, queue.window_id);
        if (event->type == SDL_QUIT || our_close) pass.quit = true;
        if (!queue.shared) return 0;
        if (queue.place_held && is_place(*event)) return 1;
        // SDL follows the close of its last window with a quit request:
        // that one came from our window, not from the other user.
        if (event->type == SDL_QUIT && queue.after_our_close) {
            queue.after_our_close = false;
            return 0;
        }
        if (our_close) queue.after_our_close = true;
        return queue.window_id != 0 && window_of(*event) == queue.window_id ? 0 : 1;
    }

    // The event type that holds the place: one of SDL's user event types,
    // registered once for the process, that nobody else reads.
    static Uint32 place_type() noexcept
    {
        static const Uint32 type = SDL_RegisterEvents(1);
        return type;
    }

    static bool is_place(const SDL_Event& event) noexcept
    {
        return place_type() != static_cast<Uint32>(-1) && event.type == place_type() &&
               event.user.code == kPlaceCode;
    }

    void hold_a_place() noexcept
    {
        if (!wants_place || place_held || place_type() == static_cast<Uint32>(-1)) return;
        SDL_Event place{};
        place.type = place_type();
        place.user.code = kPlaceCode;
        place_held = SDL_PeepEvents(&place, 1, SDL_ADDEVENT, 0, 0) == 1;
    }

    static int SDLCALL drop_place(void*, SDL_Event* event) { return is_place(*event) ? 0 : 1; }

    // The quit request goes last in the queue, after every event of the
    // other user's: from the place held, each event moves up one and the
    // quit request down one, so that it ends last, wherever the pass ends.
    static int SDLCALL move_place_to_the_end(void* data, SDL_Event* event)
    {
        SDL_Event*& quit_at = *static_cast<SDL_Event**>(data);
        if (quit_at == nullptr) {
            if (!is_place(*event)) return 1;
        } else {
            *quit_at = *event;
        }
        quit_at = event;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        *quit_at = quit;
        return 1;
    }

    void pass_on_quit()
    {
        if (place_held) {
            SDL_Event* quit_at = nullptr;
            SDL_FilterEvents(&move_place_to_the_end, &quit_at);
            if (quit_at != nullptr) return;
        }
        // No place was held, or someone took it out: a quit request where
        // there is room.
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PeepEvents(&quit, 1, SDL_ADDEVENT, 0, 0);
    }

    static constexpr Sint32 kPlaceCode = 0x6b616472;  // "kadr"

    bool shared;
    bool wants_place;
    bool abandoned = false;
    bool watching = false;
    bool place_held = false;
    bool pass_on_quit_at_end = false;
    bool after_our_close = false;
    Uint32 window_id = 0;
    std::unique_ptr<Watched> watched = std::make_unique<Watched>();
};

// Whether this thread may open a window here: nullptr when it may, else
// the reason it may not. Every platform's rule is here: macOS serves windows
// on the process's main thread alone (SDL over Cocoa crashes or hangs
// elsewhere); and beside another user of SDL's video, only Python's main
// thread may, since that user's event loop takes the X events that SDL
// waits for while it makes a window on another thread, and SDL waits forever.
const char* thread_refusal(const Caller& caller, bool video_shared) noexcept
{
    if (!ui_works_on_this_thread()) return kNotUiThread;
    if (video_shared && !caller.main_thread) return kOtherThreadsVideo;
    return nullptr;
}

// True when another thread polls SDL's events: its pump would read our
// window's X connection while SDL sets it up and takes it down (libX11
// crashes, or SDL waits for good for an event that thread took). SDL_PollEvent
// and SDL_WaitEvent end each pass over the queue with an event of SDL's own
// (its poll sentinel) that goes through the event watches, on the polling
// thread: a watch of ours looks for one for a few frames. A thread that
// polls more seldom, or only pumps (SDL_PumpEvents), is not seen.
bool another_thread_polls() noexcept
{
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
    struct Probe {
        SDL_threadID ours;
        std::atomic<bool> seen{false};
    } probe{SDL_ThreadID()};
    const auto note = [](void* data, SDL_Event* event) -> int {
        Probe& probe = *static_cast<Probe*>(data);
        if (event->type == SDL_POLLSENTINEL && SDL_ThreadID() != probe.ours) probe.seen.store(true);
        return 0;
    };
    const SDL_EventFilter watch = note;
    SDL_AddEventWatch(watch, &probe);
    for (int frame = 0; frame < kPollerFrames && !probe.seen.load(); ++frame) {
        SDL_Delay(kFrameDelayMs);
    }
    // Once it returns, the watch runs no more: SDL removes it under the
    // lock it calls the watches under.
    SDL_DelEventWatch(watch, &probe);
    return probe.seen.load();
}

struct DestroyWindow {
    void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
};
struct DestroyRenderer {
    void operator()(SDL_Renderer* renderer) const noexcept { SDL_DestroyRenderer(renderer); }
};

Uint8 low_byte(int channel)
{
    return static_cast<Uint8>(channel & 0xFF);
}

}  // namespace

std::string window_title(const std::string& title)
{
    const std::size_t length = std::strlen(title.c_str());
    if (length <= kMaxTitleBytes) return std::string(title.c_str(), length);
    std::size_t cut = kMaxTitleBytes;
    // Step back over at most three continuation bytes to a character's start.
    const auto continues = [&title](std::size_t at) {
        return (static_cast<unsigned char>(title[at]) & 0xC0) == 0x80;
    };
    for (int step = 0; step < 3 && continues(cut); ++step) --cut;
    return title.substr(0, cut);
}

std::shared_ptr<RendererWrapper> create_window(int width, int height, int r, int g, int b,
                                               const std::string& title, const Caller& caller,
                                               const WaitCheck& next, ConsoleMessage* failure)
{
    const ErrorStream errors(failure);
    if (caller.interpreter_finalizing) {
        errors.report(kInitFailed, kInterpreterFinalizing);
        return nullptr;
    }
    if (caller.forked_from_sdl_user) {
        // Even a look at SDL could wait for a lock of the parent's threads.
        errors.report(kInitFailed, kForkedFromSdlUser);
        return nullptr;
    }
    if (caller.inside_sdl) {
        // SDL holds its lock over every thread's events until the caller
        // returns, and the window that has the turn may be waiting for it.
        errors.report(kInitFailed, kInsideSdl);
        return nullptr;
    }
    VideoSession session;
    // First of all, before another thread can fill SDL's queue meanwhile,
    // the place for the quit request; the queue goes back to the other user
    // as the call ends.
    EventQueue queue(session.shared(), session.video_shared());
    if (DisplayWatch::server_gone() && session.video_shared()) {
        errors.report(kInitFailed, kConnectionLost);
        return nullptr;
    }
    if (const char* refusal = thread_refusal(caller, session.video_shared())) {
        errors.report(kInitFailed, refusal);
        return nullptr;
    }
    if (session.shared() && another_thread_polls()) {
        errors.report(kInitFailed, kOtherThreadPolls);
        return nullptr;
    }
    StartupGuard guard;
    if (!session.start()) {
        errors.report(kInitFailed);
        return nullptr;
    }
    char reason[512] = "";
    if (no_display_found(reason, sizeof reason)) {
        errors.report(kInitFailed, reason);
        return nullptr;
    }
    // Torn down in reverse: the watch lets go of Xlib before SDL shuts
    // down, the GL context goes back to the other user.
    GlCurrent others_gl(session.video_shared());
    DisplayWatch display;

    std::unique_ptr<SDL_Window, DestroyWindow> window(
        SDL_CreateWindow(window_title(title).c_str(), SDL_WINDOWPOS_CENTERED,
                         SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN));
    if (!window) {
        errors.report(kWindowFailed);
        return nullptr;
    }
    queue.watch(window.get());
    guard.watch(window.get());

    std::unique_ptr<SDL_Renderer, DestroyRenderer> renderer(
        SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_ACCELERATED));
    if (!renderer) {
        char note[256] = "";
        explain_renderer_failure(note, sizeof note);
        errors.report_with_note(kRendererFailed, note);
        return nullptr;
    }
    SDL_SetRenderDrawColor(renderer.get(), low_byte(r), low_byte(g), low_byte(b), 255);
    SDL_RenderClear(renderer.get());
    SDL_RenderPresent(renderer.get());
    guard.end();

    display.arm(window.get());
    struct Pass {
        EventQueue& queue;
        bool quit;
    } pass{queue, false};
    const auto drain = [](void* context) {
        Pass& pass = *static_cast<Pass*>(context);
        pass.quit = pass.queue.drain();
    };
    bool running = true;
    Wait wait = Wait::go_on;
    while (running && wait == Wait::go_on) {
        display.pump(drain, &pass);
        running = !pass.quit && !display.lost();
        SDL_Delay(kFrameDelayMs);
        if (next) wait = next();
    }
    // NOTE: the handles are let go, not destroyed, when SDL is touched no
    // more (whoever would be called from SDL's teardown, another program's
    // event watches, may be gone, or the connection may be another
    // process's now), and after SDL crashed over a lost connection: its
    // window is as the crash left it.
    if (wait == Wait::leave || display.crashed_in_sdl()) {
        (void)renderer.release();
        (void)window.release();
        others_gl.abandon();
    } else {
        renderer.reset();
        window.reset();
    }
    if (wait == Wait::leave) {
        queue.abandon();
        session.abandon();
        return nullptr;
    }
    // NOTE: SDL cannot be shut down without its second connection to a dead
    // server, and Xlib ends the process over that one. After a loss SDL's
    // video stays, and later calls say so.
    if (display.lost()) {
        session.abandon();
        // SDL's quit handlers stay with it; no pass reads them any more.
        sdl_signals::give_back();
        if (session.video_shared()) queue.pass_on_quit_when_done();
    }
    if (wait == Wait::close) return nullptr;
    return std::make_shared<RendererWrapper>();
}
