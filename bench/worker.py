"""One side of one comparison, run in a process of its own so that the two
libraries never share SDL or interpreter state. Prints its figures as JSON."""

import json
import os
import sys
import threading
import time
import timeit

LOOPS = 200_000


def ns_per_call(statements, env, number=LOOPS, repeat=15):
    """{name: [ns per call, one per round]}; every round times each statement
    once, so that a burst of noise on the machine hits all of them alike."""
    timers = {name: timeit.Timer(stmt, globals=env) for name, stmt in statements.items()}
    out = {name: [] for name in statements}
    for _ in range(repeat):
        for name, timer in timers.items():
            out[name].append(timer.timeit(number) / number * 1e9)
    return out


def start_sdl_events():
    """SDL's event queue, started through the tests' ctypes binding of the
    SDL that kadrix uses; returns that binding."""
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
    import sdl

    sdl.lib.SDL_Init(sdl.SDL_INIT_EVENTS)
    return sdl


def calls_kadrix(drain_lib):
    import ctypes
    import operator

    import kadrix

    def pyadd(a, b):
        return a + b

    start_sdl_events()  # as a script's window would have them, but none come
    state = kadrix.Input()
    c_loop = ctypes.CDLL(drain_lib)
    env = {"kadrix": kadrix, "operator": operator, "pyadd": pyadd, "state": state,
           "c_loop": c_loop}
    return ns_per_call({
        "dodaj": "kadrix.dodaj(2, 3)",
        "operator.add": "operator.add(2, 3)",
        "python def": "pyadd(2, 3)",
        "is_key_pressed": "state.is_key_pressed(97)",
        "get_mouse_x": "state.get_mouse_x()",
        "update, no events": "state.update()",
        "C SDL_PollEvent loop, no events": "c_loop.drain()",
    }, env)


def start_pygame(window=False):
    os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
    import pygame

    pygame.display.init()
    if window:
        pygame.display.set_mode((64, 48))
    return pygame


def calls_pygame():
    pygame = start_pygame(window=True)
    env = {"pygame": pygame}
    return ns_per_call({
        "key.get_pressed()[k]": "pygame.key.get_pressed()[pygame.K_a]",
        "mouse.get_pos()[0]": "pygame.mouse.get_pos()[0]",
        "event.get(), empty": "pygame.event.get()",
    }, env)


def drain_kadrix(sizes, reps, drain_lib):
    import ctypes

    import kadrix

    sdl = start_sdl_events()
    c_loop = ctypes.CDLL(drain_lib)
    state = kadrix.Input()
    event = sdl.key(sdl.SDL_KEYDOWN, 97)
    out = {}
    for n in sizes:
        ours, floor = [], []
        sides = [(state.update, ours), (c_loop.drain, floor)]
        for _ in range(reps):
            # Whichever side drains second finds SDL's queue warm: take turns.
            sides.reverse()
            for runner, sink in sides:
                for _ in range(n):
                    sdl.push(event)
                start = time.perf_counter()
                runner()
                sink.append(n / (time.perf_counter() - start))
                assert sdl.pending() == 0
        out[str(n)] = {"kadrix": ours, "c loop": floor}
    sdl.lib.SDL_Quit()
    return out


def drain_pygame(sizes, reps):
    pygame = start_pygame()
    out = {}
    for n in sizes:
        rates = []
        for _ in range(reps):
            for _ in range(n):
                pygame.event.post(pygame.event.Event(pygame.KEYDOWN, key=pygame.K_a))
            start = time.perf_counter()
            got = pygame.event.get()
            rates.append(n / (time.perf_counter() - start))
            assert len(got) >= n
        out[str(n)] = rates
    return out


class Worker:
    """A thread of the script's own beside the window. "busy" counts pure
    Python steps and notes (time, steps so far) every 10,000 of them;
    "sleepy" wakes every 10 ms, as a script's background poll would."""

    def __init__(self, mode):
        self.mode = mode
        self.samples = []
        threading.Thread(target=getattr(self, mode), daemon=True).start()

    def busy(self):
        steps = 0
        while True:
            for _ in range(10_000):
                steps += 1
            self.samples.append((time.monotonic(), steps))

    def sleepy(self):
        while True:
            time.sleep(0.01)


def start_worker(mode):
    """The worker, and for a busy one a second of running alone first."""
    if not mode:
        return None
    worker = Worker(mode)
    if mode == "busy":
        time.sleep(1.0)
    return worker


def finish_worker(worker, done):
    """A busy worker runs alone for another second after the window, so
    that its speed alone is taken on both sides of the window's."""
    if worker is None:
        return
    if worker.mode == "busy":
        time.sleep(1.0)
    done["samples"] = worker.samples[::20]


def window_kadrix(mode=None):
    import kadrix

    worker = start_worker(mode)
    print(json.dumps({"call": time.monotonic()}), flush=True)
    renderer = kadrix.create_window(640, 480, 30, 30, 60, "bench")
    done = {"return": time.monotonic(), "ok": renderer is not None}
    finish_worker(worker, done)
    print(json.dumps(done), flush=True)


def window_pygame(mode=None):
    import pygame

    worker = start_worker(mode)
    print(json.dumps({"call": time.monotonic()}), flush=True)
    pygame.display.init()
    screen = pygame.display.set_mode((640, 480))
    pygame.display.set_caption("bench")
    screen.fill((30, 30, 60))
    pygame.display.flip()
    clock = pygame.time.Clock()
    while not any(e.type == pygame.QUIT for e in pygame.event.get()):
        clock.tick(60)
    before_quit = time.monotonic()
    pygame.quit()
    done = {"return": time.monotonic(), "quit_call": before_quit, "ok": True}
    finish_worker(worker, done)
    print(json.dumps(done), flush=True)


def import_rss(module):
    """Peak resident memory in KiB after importing `module`. Read from VmHWM:
    getrusage's maxrss survives exec and would report the parent's peak."""
    __import__(module)
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))


def main():
    case, *args = sys.argv[1:]
    if case == "window-kadrix":
        return window_kadrix(*args)
    if case == "window-pygame":
        return window_pygame(*args)
    result = {
        "calls-kadrix": lambda: calls_kadrix(args[0]),
        "calls-pygame": calls_pygame,
        "drain-kadrix": lambda: drain_kadrix(json.loads(args[0]), int(args[1]), args[2]),
        "drain-pygame": lambda: drain_pygame(json.loads(args[0]), int(args[1])),
        "rss-import": lambda: import_rss(args[0]),
    }[case]()
    print(json.dumps(result))


if __name__ == "__main__":
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    main()
