"""kadrix beside another user of the same SDL in the process (a PySDL2
program): its window closes on its own, and the other user's subsystems,
events, quit requests, GL context and main loop come through unharmed."""

import contextlib
import signal
import time

import pytest
import xwin

# Each child opens what the case needs with PySDL2, then a kadrix window,
# then reports what PySDL2 finds afterwards.
PRELUDE = """
import ctypes, sys, sdl2, kadrix

def other_window(title=b"PySDL2", flags=sdl2.SDL_WINDOW_SHOWN):
    window = sdl2.SDL_CreateWindow(title, 0, 0, 120, 90, flags)
    assert window, sdl2.SDL_GetError()
    return window

def events_for(seconds):
    '''What PySDL2's own loop sees in that time.'''
    seen, event = [], sdl2.SDL_Event()
    deadline = sdl2.SDL_GetTicks() + int(seconds * 1000)
    while sdl2.SDL_GetTicks() < deadline:
        while sdl2.SDL_PollEvent(event):
            window_event = event.type == sdl2.SDL_WINDOWEVENT
            seen.append((event.type, event.window.event if window_event else 0,
                         event.window.windowID if window_event else 0,
                         event.user.code if event.type == sdl2.SDL_USEREVENT else 0))
        sdl2.SDL_Delay(10)
    return seen

def report(*values):
    print(*values, flush=True)
"""

KADRIX_TITLE = "kadrix obok PySDL2".encode()
FIRST_FRAME = (100, 75, (10, 200, 30))  # where kadrix's window shows its colour


def run_beside(spawn, body: str, **env):
    return spawn(["-c", PRELUDE + body], **env)


SUBSYSTEMS_CHILD = """
flags = int(sys.argv[1])
assert sdl2.SDL_Init(flags) == 0, sdl2.SDL_GetError()
if flags & sdl2.SDL_INIT_VIDEO:
    other_window()
before = sdl2.SDL_WasInit(0)
kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")
report(hex(before), hex(sdl2.SDL_WasInit(0)))
"""


@pytest.mark.parametrize(
    ("flags", "left_running"),
    [
        (0x4211, 0),
        (0x4231, 0),
        # Stopping the events that our window started would drop the other
        # user's event watches: they stay running.
        (0x0001, 0x4000),
    ],
    ids=["timer-audio-joystick-events", "with-video", "timer-only"])
def test_subsystems_of_the_other_user_stay_running(spawn, find_window, flags, left_running):
    child = spawn(["-c", PRELUDE + SUBSYSTEMS_CHILD, str(flags)], SDL_AUDIODRIVER="dummy")
    find_window(child, title=KADRIX_TITLE, shows=FIRST_FRAME).request_close()
    code, out, err = child.finish()
    before, after = out.split()
    assert code == 0 and int(before, 16) & flags == flags, err
    assert int(after, 16) == int(before, 16) | left_running


EVENTS_CHILD = """
other = other_window()
other_id = sdl2.SDL_GetWindowID(other)
for code in (1, 2, 3):
    event = sdl2.SDL_Event()
    event.type, event.user.code = sdl2.SDL_USEREVENT, code
    sdl2.SDL_PushEvent(event)
report("kadrix", type(kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")).__name__)
seen = events_for(0.5)
report("user events", [code for kind, _, _, code in seen if kind == sdl2.SDL_USEREVENT])
report("close of PySDL2", (sdl2.SDL_WINDOWEVENT, sdl2.SDL_WINDOWEVENT_CLOSE, other_id, 0) in seen)
report("quit", any(kind == sdl2.SDL_QUIT for kind, *_ in seen))
"""


def test_events_for_the_other_users_windows_come_back_in_order(spawn, find_window):
    child = run_beside(spawn, EVENTS_CHILD)
    other = find_window(child, title=b"PySDL2")
    ours = find_window(child, title=KADRIX_TITLE, shows=FIRST_FRAME)
    other.request_close()
    # Only once kadrix's wait has taken the close in may its own window go.
    assert child.alive()
    ours.request_close()
    code, out, err = child.finish()
    assert (code, out.decode().splitlines()) == (0, [
        "kadrix Renderer", "user events [1, 2, 3]", "close of PySDL2 True", "quit False"]), err


EVENTS_ONLY_CHILD = """
assert sdl2.SDL_Init(sdl2.SDL_INIT_EVENTS) == 0, sdl2.SDL_GetError()
for code in (1, 2, 3):
    event = sdl2.SDL_Event()
    event.type, event.user.code = sdl2.SDL_USEREVENT, code
    sdl2.SDL_PushEvent(event)
report("kadrix", type(kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")).__name__)
report("user events", [code for kind, _, _, code in events_for(0.2) if kind == sdl2.SDL_USEREVENT])
"""


def test_events_of_a_user_without_video_come_back(spawn, find_window):
    child = run_beside(spawn, EVENTS_ONLY_CHILD)
    find_window(child, title=KADRIX_TITLE, shows=FIRST_FRAME).request_close()
    code, out, err = child.finish()
    assert (code, out.decode().splitlines()) == (0, ["kadrix Renderer", "user events [1, 2, 3]"]), err


FILTER_CHILD = """
seen = {"filter": 0, "watch": 0}
during = {"filter": 0, "watch": 0}

def counting(name):
    # SDL calls these from kadrix's wait too, with the interpreter lock
    # given up: ctypes takes it back for them.
    def callback(data, event):
        during[name] += 1
        seen[name] += event.contents.type == sdl2.SDL_USEREVENT
        return 1
    return sdl2.SDL_EventFilter(callback)

if sys.argv[1] == "timer":
    assert sdl2.SDL_Init(sdl2.SDL_INIT_TIMER) == 0, sdl2.SDL_GetError()
event_filter, watch = counting("filter"), counting("watch")
sdl2.SDL_SetEventFilter(event_filter, None)
if sys.argv[1] == "timer":
    sdl2.SDL_AddEventWatch(watch, None)
report("kadrix", type(kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")).__name__)
report("called during the wait", {name: count > 0 for name, count in during.items()})
sdl2.SDL_Init(sdl2.SDL_INIT_EVENTS)
event = sdl2.SDL_Event()
event.type = sdl2.SDL_USEREVENT
sdl2.SDL_PushEvent(event)
report("after", seen)
"""


@pytest.mark.parametrize(
    ("running", "after"),
    [
        ("timer", {"filter": 1, "watch": 1}),
        # A filter set before anything of SDL's ran outlives the SDL_Quit too.
        ("nothing", {"filter": 1, "watch": 0}),
    ])
def test_the_other_users_event_filter_and_watch_stay(spawn, find_window, running, after):
    child = spawn(["-c", PRELUDE + FILTER_CHILD, running])
    find_window(child, title=KADRIX_TITLE, shows=FIRST_FRAME).request_close()
    code, out, err = child.finish()
    called = {name: count > 0 for name, count in after.items()}
    assert (code, out.decode().splitlines()) == (0, [
        "kadrix Renderer", f"called during the wait {called}", f"after {after}"]), err


NO_DISPLAY_CHILD = """
assert sdl2.SDL_Init(sdl2.SDL_INIT_VIDEO) == 0, sdl2.SDL_GetError()
driver = sdl2.SDL_GetCurrentVideoDriver()
result = kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")
report(type(result).__name__, driver.decode(),
       sdl2.SDL_WasInit(sdl2.SDL_INIT_VIDEO) != 0 and sdl2.SDL_GetCurrentVideoDriver() == driver)
"""


@pytest.mark.parametrize(
    "env",
    [
        {"DISPLAY": None},
        {"DISPLAY": ":9999"},
        {"DISPLAY": "garbage"},
        {"DISPLAY": ""},
        {"DISPLAY": None, "WAYLAND_DISPLAY": "garbage"},
    ],
    ids=["unset", "no-server", "garbage", "empty", "wayland-garbage"])
def test_without_a_display_the_call_says_so_beside_another_user_too(spawn, tmp_path, env):
    """The other user's video fell back to a driver that shows nothing; a
    window there could never be seen or closed."""
    child = run_beside(spawn, NO_DISPLAY_CHILD, **{"WAYLAND_DISPLAY": None,
                                                   "XDG_RUNTIME_DIR": str(tmp_path), **env})
    code, out, err = child.finish(timeout=15)
    assert (code, out) == (0, b"NoneType offscreen True\n"), err
    # The last line: PySDL2 may say which SDL it took before that.
    failure = b"Nie mo\xbfna zainicjowa\xe6 SDL: "
    assert err.splitlines()[-1].startswith(failure) and err.count(failure) == 1, err


QUIT_CHILD = """
if sys.argv[1] == "window":
    other_window()
else:
    sdl2.SDL_Init(sdl2.SDL_INIT_VIDEO)
report("kadrix", type(kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")).__name__)
report("quit", any(kind == sdl2.SDL_QUIT for kind, *_ in events_for(0.5)))
"""


@pytest.mark.parametrize(
    ("other", "end", "quit_reaches_pysdl2"),
    [
        ("window", "sigterm", True),
        ("window", "close", False),
        ("no-window", "close", False),  # SDL's own quit for its last window closing
    ],
)
def test_a_quit_request_reaches_the_other_user_but_not_our_close(
        spawn, find_window, other, end, quit_reaches_pysdl2):
    child = spawn(["-c", PRELUDE + QUIT_CHILD, other])
    ours = find_window(child, title=KADRIX_TITLE, shows=FIRST_FRAME)
    if end == "sigterm":
        child.proc.send_signal(signal.SIGTERM)
    else:
        ours.request_close()
    code, out, err = child.finish()
    assert (code, out.decode().splitlines()) == (
        0, ["kadrix Renderer", f"quit {quit_reaches_pysdl2}"]), err


GL_CHILD = """
window = other_window(flags=sdl2.SDL_WINDOW_SHOWN | sdl2.SDL_WINDOW_OPENGL)
context = sdl2.SDL_GL_CreateContext(window)
assert context and sdl2.SDL_GL_MakeCurrent(window, context) == 0, sdl2.SDL_GetError()
gl_get_string = ctypes.CFUNCTYPE(ctypes.c_char_p, ctypes.c_uint)(
    sdl2.SDL_GL_GetProcAddress(b"glGetString"))
GL_VERSION = 0x1F02
report("before", gl_get_string(GL_VERSION) is not None)
kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")
current = (sdl2.SDL_GL_GetCurrentWindow(), sdl2.SDL_GL_GetCurrentContext())
report("same context", ctypes.addressof(current[0].contents) == ctypes.addressof(window.contents)
       and current[1] == context)
report("after", gl_get_string(GL_VERSION) is not None)
"""


def test_the_other_users_gl_context_stays_current(spawn, find_window):
    child = run_beside(spawn, GL_CHILD)
    find_window(child, title=KADRIX_TITLE, shows=FIRST_FRAME).request_close()
    code, out, err = child.finish()
    assert (code, out.decode().splitlines()) == (
        0, ["before True", "same context True", "after True"]), err


LOST_CHILD = """
other_window()
report("kadrix", type(kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")).__name__)
# PySDL2's own main loop: it ends on a quit request.
event, polls = sdl2.SDL_Event(), 0
while not (sdl2.SDL_PollEvent(event) and event.type == sdl2.SDL_QUIT) and polls < 500:
    sdl2.SDL_Delay(10)
    polls += 1
report("loop ended by quit", polls < 500)
"""


def test_a_lost_display_ends_the_other_users_loop(spawn):
    with xwin.xvfb_server() as server:
        child = run_beside(spawn, LOST_CHILD, DISPLAY=server.name)
        xwin.find_waiting_window(server.name, child.pid, *FIRST_FRAME, alive=child.alive,
                                 title=KADRIX_TITLE).conn.close()
        server.kill()
        code, out, err = child.finish()
    assert (code, out.decode().splitlines()) == (0, ["kadrix Renderer", "loop ended by quit True"]), err


# Another thread of the PySDL2 program pushes events as fast as it can for
# as long as kadrix's window waits, beyond what SDL's queue holds.
FLOOD_CHILD = """
import threading
if sys.argv[1] == "window":
    other_window()
else:
    assert sdl2.SDL_Init(sdl2.SDL_INIT_EVENTS) == 0, sdl2.SDL_GetError()
accepted, stop = [], threading.Event()

def push():
    event = sdl2.SDL_Event()
    event.type, code = sdl2.SDL_USEREVENT, 0
    while not stop.is_set():
        event.user.code = code
        if sdl2.SDL_PushEvent(event) == 1:
            accepted.append(code)
        code += 1

pusher = threading.Thread(target=push)
pusher.start()
report("kadrix", type(kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")).__name__)
stop.set()
pusher.join()
codes, quits, event = [], 0, sdl2.SDL_Event()
while sdl2.SDL_PeepEvents(event, 1, sdl2.SDL_GETEVENT, sdl2.SDL_FIRSTEVENT, sdl2.SDL_LASTEVENT) == 1:
    if event.type == sdl2.SDL_USEREVENT:
        codes.append(event.user.code)
    quits += event.type == sdl2.SDL_QUIT
report("all back in order", codes == accepted, "quit requests", quits)
"""


@pytest.mark.parametrize(("other", "end", "quits"), [
    ("events", "close", 0),
    ("window", "close", 0),
    # The other user's windows went with the server: it is told to quit.
    ("window", "lost", 1),
])
def test_events_pushed_during_the_wait_all_come_back_or_are_refused(
        spawn, find_window, other, end, quits):
    """SDL's queue holds 65,535 events: past that, SDL_PushEvent fails for
    the pusher, and what it accepted comes back, in order, with the quit
    request a lost display owes. The call returns promptly once its window
    closes, however fast the other thread pushes."""
    # A display of its own only where the test kills it.
    with xwin.xvfb_server() if end == "lost" else contextlib.nullcontext() as server:
        child = spawn(["-c", PRELUDE + FLOOD_CHILD, other],
                      **({"DISPLAY": server.name} if server else {}))
        if server:
            window = xwin.find_shown_window(server.name, child.pid, *FIRST_FRAME,
                                            alive=child.alive, title=KADRIX_TITLE)
        else:
            window = find_window(child, title=KADRIX_TITLE, shows=FIRST_FRAME)
        time.sleep(1)  # the pusher fills SDL's queue many times over meanwhile
        if server:
            window.conn.close()
            server.kill()
        else:
            window.request_close()
        assert child.read_line(timeout=5) == b"kadrix Renderer\n"
        code, out, err = child.finish(timeout=30)
    assert (code, out) == (0, f"all back in order True quit requests {quits}\n".encode()), err


# A PySDL2 program that runs only SDL's events polls them on a worker
# thread, beside kadrix's window on the main thread.
POLLER_CHILD = """
import threading
assert sdl2.SDL_Init(sdl2.SDL_INIT_EVENTS) == 0, sdl2.SDL_GetError()
stop, polling = threading.Event(), threading.Event()

def poll():
    event = sdl2.SDL_Event()
    while not stop.is_set():
        while sdl2.SDL_PollEvent(event):
            pass
        polling.set()
        sdl2.SDL_Delay(int(sys.argv[1]))

poller = threading.Thread(target=poll)
poller.start()
polling.wait()
result = kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")
stop.set()
poller.join()
report("kadrix", type(result).__name__)
"""

POLLER_MESSAGE = (
    "Nie można zainicjować SDL: Inny wątek programu odczytuje zdarzenia SDL (SDL_PollEvent), a "
    "okna SDL działają tylko w jednym wątku; wstrzymaj tamten wątek na czas okna kadrix albo "
    "odczytuj zdarzenia w wątku, który wywołuje create_window\n").encode("cp1250")


@pytest.mark.parametrize("delay_ms", [0, 1, 16])
def test_a_window_beside_a_thread_that_polls_sdls_events_is_refused(spawn, delay_ms):
    """That thread's pump would read the window's X connection while SDL
    sets it up and takes it down: libX11 crashes there, or SDL waits for
    good for an event the poller took."""
    code, out, err = spawn(["-c", PRELUDE + POLLER_CHILD, str(delay_ms)]).finish(timeout=15)
    # The last line: PySDL2 may say which SDL it took before that.
    assert (code, out) == (0, b"kadrix NoneType\n") and err.endswith(POLLER_MESSAGE), err


# The X server goes while kadrix's window waits, on the main thread beside
# a PySDL2 window with a renderer, or on a worker while PySDL2 only reads
# events; then the PySDL2 program carries on with what its SDL still lets
# it do, and ends with its own status, or, in SDL_Quit, with Xlib's.
AFTER_A_LOSS_CHILD = """
import threading
where, then = sys.argv[1], sys.argv[2]
if where == "main":
    window = other_window()
    renderer = sdl2.SDL_CreateRenderer(window, -1, 0)
def ours():
    report("kadrix", type(kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")).__name__)
if where == "main":
    ours()
else:
    worker = threading.Thread(target=ours)
    worker.start()
    worker.join()
if then == "poll":
    event = sdl2.SDL_Event()
    while sdl2.SDL_PollEvent(event):
        pass
elif then == "destroy":
    sdl2.SDL_DestroyRenderer(renderer)
    sdl2.SDL_DestroyWindow(window)
else:
    sdl2.SDL_Quit()
report(then, "wróciło")
sys.exit(4)
"""


@pytest.mark.parametrize(("where", "then", "code", "last"), [
    ("main", "poll", 4, "poll wróciło"),
    ("main", "destroy", 4, "destroy wróciło"),
    ("a-worker", "poll", 4, "poll wróciło"),
    # SDL's shutdown closes its second connection to the dead server, and
    # Xlib ends the process over that one.
    ("main", "quit", 1, None),
], ids=["poll", "destroy", "poll-after-a-workers-window", "quit"])
def test_after_a_lost_display_the_other_users_calls_return(spawn, where, then, code, last):
    with xwin.xvfb_server() as server:
        child = spawn(["-c", PRELUDE + AFTER_A_LOSS_CHILD, where, then], DISPLAY=server.name)
        xwin.find_waiting_window(server.name, child.pid, *FIRST_FRAME, alive=child.alive,
                                 title=KADRIX_TITLE).conn.close()
        server.kill()
        seen_code, out, err = child.finish(timeout=30)
    assert (seen_code, out.decode().splitlines()) == (
        code, ["kadrix Renderer", *([last] if last else [])]), err


BESIDE_PYSDL2_CHILD = """
other = other_window()
other_id = sdl2.SDL_GetWindowID(other)
result = kadrix.create_window(200, 150, 10, 200, 30, "kadrix obok PySDL2")
report(type(result).__name__, bool(sdl2.SDL_GetWindowFromID(other_id)),
       sdl2.SDL_WasInit(sdl2.SDL_INIT_VIDEO) != 0)
# The PySDL2 window still works: closing it, now the last one, quits.
event = sdl2.SDL_Event()
while not (sdl2.SDL_PollEvent(event) and event.type == sdl2.SDL_QUIT):
    sdl2.SDL_Delay(16)
report("PySDL2 zamknięte")
"""


def test_window_beside_a_pysdl2_window_closes_and_leaves_it_alone(spawn, find_window):
    child = run_beside(spawn, BESIDE_PYSDL2_CHILD)
    other = find_window(child, title=b"PySDL2")
    ours = find_window(child, title=KADRIX_TITLE, shows=FIRST_FRAME)
    ours.request_close()
    assert child.read_line() == b"Renderer True True\n"
    assert other.exists() and not ours.exists()
    other.request_close()
    code, out, err = child.finish()
    assert (code, out) == (0, "PySDL2 zamknięte\n".encode()), err


POLLING_CHILD = """
import threading
window = other_window()
outcome = []
worker = threading.Thread(target=lambda: outcome.append(
    kadrix.create_window(200, 150, 10, 200, 30, "kadrix w wątku")))
worker.start()
event = sdl2.SDL_Event()
while worker.is_alive():  # PySDL2's own loop, as a game's would run
    while sdl2.SDL_PollEvent(event):
        pass
    sdl2.SDL_Delay(1)
sdl2.SDL_DestroyWindow(window)
sdl2.SDL_Quit()
report("kadrix", outcome)
"""


def test_a_window_from_a_worker_beside_another_users_running_video_is_refused(spawn):
    """SDL's video belongs to one thread: the other user's loop would take
    the events that SDL waits for while it makes a window elsewhere."""
    child = run_beside(spawn, "assert sdl2.SDL_Init(sdl2.SDL_INIT_VIDEO) == 0\n" + POLLING_CHILD)
    code, out, err = child.finish(timeout=15)
    assert (code, out) == (0, b"kadrix [None]\n"), err
    assert err.endswith(("Nie można zainicjować SDL: Inna część programu już używa grafiki SDL, "
                         "a okna SDL działają tylko w jednym wątku; obok niej wywołuj "
                         "create_window z głównego wątku\n").encode("cp1250")), err

