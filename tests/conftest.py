import os
import select
import signal
import subprocess
import sys
import threading
from dataclasses import dataclass
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))

import xwin  # noqa: E402


WINDOWS = os.name == "nt"


@pytest.fixture(scope="session")
def x_display():
    """A private Xvfb for the whole run. Under Wine, the run's own: the Linux
    side started it and names it in KADRIX_X_DISPLAY."""
    if os.environ.get("KADRIX_X_DISPLAY"):
        yield os.environ["KADRIX_X_DISPLAY"]
        return
    with xwin.xvfb() as name:
        yield name


def _default_sigint():
    # A child of a background job inherits SIGINT as ignored; Python then
    # installs no handler of its own and Ctrl+C could not be tested.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def text_mode(out: bytes) -> bytes:
    """A child's standard output as print meant it: Windows' text mode turns
    each line end into CR LF on the way. Standard error, which kadrix writes
    itself, is compared as it comes."""
    return out.replace(b"\r\n", b"\n") if WINDOWS else out


@dataclass
class Child:
    proc: subprocess.Popen

    @property
    def pid(self) -> int:
        return self.proc.pid

    def alive(self) -> bool:
        return self.proc.poll() is None

    def read_line(self, timeout: float = 20.0) -> bytes:
        """The child's next line on stdout, or a failure if none comes in time."""
        if WINDOWS:
            # Windows' select takes sockets only: a thread waits for the line.
            line: list[bytes] = []
            reader = threading.Thread(target=lambda: line.append(self.proc.stdout.readline()),
                                      daemon=True)
            reader.start()
            reader.join(timeout)
            if not line:
                pytest.fail("child printed nothing in time")
            return text_mode(line[0])
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            pytest.fail("child printed nothing in time")
        return self.proc.stdout.readline()

    def finish(self, timeout: float = 20.0) -> tuple[int, bytes, bytes]:
        """Waits for the child; returns (exit code, stdout bytes, fd 2 bytes)."""
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            pytest.fail(f"child did not finish; stderr: {err!r}")
        return self.proc.returncode, text_mode(out), err


@pytest.fixture
def spawn(x_display):
    """Starts Python children on the test display and kills any left running."""
    children: list[Child] = []

    def start(argv: list[str], **env: str | None) -> Child:
        """`env` adds to the environment; a value of None removes the name."""
        child_env = {**os.environ, "DISPLAY": x_display, **env}
        child_env = {name: value for name, value in child_env.items() if value is not None}
        if "LD_PRELOAD" in env and os.environ.get("LD_PRELOAD"):
            # A sanitizer runtime preloaded for the whole run must stay first.
            child_env["LD_PRELOAD"] = f"{os.environ['LD_PRELOAD']} {env['LD_PRELOAD']}"
        proc = subprocess.Popen(
            [sys.executable, *argv], env=child_env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            **({} if WINDOWS else {"preexec_fn": _default_sigint}),
        )
        child = Child(proc)
        children.append(child)
        return child

    yield start
    for child in children:
        if child.alive():
            child.proc.kill()
            child.proc.communicate()


@pytest.fixture
def open_windows(spawn):
    """Starts the window child with a list of create_window argument tuples."""

    def start(calls: list, **env: str) -> Child:
        return spawn([str(ROOT / "tests" / "window_child.py"), repr(calls)], **env)

    return start


@pytest.fixture(scope="session")
def sdl_shim(tmp_path_factory) -> Path:
    """The preload library that traces SDL teardown and can refuse windows.
    KADRIX_SDL_SHIM names one built beforehand, for runs without a compiler."""
    if WINDOWS:
        pytest.skip("the SDL stand-in is preloaded, which Linux alone has; Windows "
                    "swaps SDL2.dll instead, in the tests that name refusing_sdl")
    if os.environ.get("KADRIX_SDL_SHIM"):
        return Path(os.environ["KADRIX_SDL_SHIM"])
    out = tmp_path_factory.mktemp("shim") / "libsdl_shim.so"
    cflags = subprocess.run(["pkg-config", "--cflags", "sdl2"], capture_output=True,
                            text=True, check=True, env=xwin.tool_env()).stdout.split()
    subprocess.run(["gcc", "-shared", "-fPIC", "-o", str(out), str(ROOT / "tests" / "sdl_shim.c"),
                    *cflags, "-ldl"], check=True, env=xwin.tool_env())
    return out


@pytest.fixture
def find_window(x_display):
    """Waits for a child's window; closes the X connections afterwards. With
    `shows` = (x, y, rgb), waits for its first frame too: until then SDL may
    still replace the X window for its GL renderer."""
    found: list[xwin.Window] = []

    def find(child: Child, title: bytes | None = None, shows=None) -> xwin.Window:
        if shows is None:
            window = xwin.find_window(x_display, child.pid, alive=child.alive, title=title)
        else:
            window = xwin.find_shown_window(x_display, child.pid, *shows, alive=child.alive,
                                            title=title)
        found.append(window)
        return window

    yield find
    for window in found:
        window.conn.close()


@pytest.fixture
def sdl_events():
    """SDL's event subsystem, started through the same library kadrix uses."""
    import sdl

    assert sdl.lib.SDL_Init(sdl.SDL_INIT_EVENTS) == 0
    yield sdl
    sdl.lib.SDL_Quit()


def open_and_close(display: str):
    """A Renderer as a script receives it: its window has been closed.
    A quit request waiting in the queue closes the window at once."""
    import kadrix
    import sdl

    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("DISPLAY", display)
        sdl.lib.SDL_Init(sdl.SDL_INIT_EVENTS)
        sdl.push(sdl.quit_request())
        renderer = kadrix.create_window(64, 48, 0, 0, 0, "zamknięte")
    assert isinstance(renderer, kadrix.Renderer)
    return renderer


@pytest.fixture
def closed_renderer(x_display):
    """Makes Renderers whose window has been closed."""
    return lambda: open_and_close(x_display)
