import ctypes
import os
import queue
import select
import shutil
import signal
import subprocess
import sys
import threading
import time
import tomllib
import uuid
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
# The package's version: pyproject.toml holds it, and only there.
with open(ROOT / "pyproject.toml", "rb") as _pyproject:
    VERSION = tomllib.load(_pyproject)["project"]["version"]

import xwin  # noqa: E402


WINDOWS = os.name == "nt"

def pytest_collection_modifyitems(items):
    """The tests marked long go first: each worker takes its next test as it
    ends one, so the others fill the time beside them instead of waiting
    for them at the end."""
    items.sort(key=lambda item: item.get_closest_marker("long") is None)


@pytest.hookimpl(wrapper=True)
def pytest_runtest_makereport(item, call):
    """On a platform's own test job (KADRIX_REQUIRE_DESKTOP), its window
    tests must run: a skip of one fails, with the skip's reason."""
    report = yield
    marker = item.get_closest_marker("desktop")
    if (report.skipped and marker and marker.args[0] == sys.platform
            and os.environ.get("KADRIX_REQUIRE_DESKTOP")):
        report.outcome = "failed"
        report.longrepr = f"a window test skipped on its platform's own job: {report.longrepr}"
    return report


@pytest.fixture(scope="session")
def x_display():
    """A private Xvfb for the whole run. Under Wine, the run's own: the Linux
    side started it and names it in KADRIX_X_DISPLAY."""
    if os.environ.get("KADRIX_X_DISPLAY"):
        if WINDOWS:
            # Wine starts its desktop process for the first program that
            # needs the desktop window. Started by a child, it would inherit
            # the child's pipes and hold them open after the child ends.
            ctypes.windll.user32.GetDesktopWindow()
        yield os.environ["KADRIX_X_DISPLAY"]
        return
    if sys.platform in ("darwin", "win32"):
        # A real Mac's or Windows' own desktop: nothing reads it back here.
        pytest.skip("reads windows back from an X server (Xvfb), which this system lacks")
    with xwin.xvfb() as name:
        yield name


@pytest.fixture(scope="session")
def desktop(request):
    """Where the children's windows open: the test's X server (Xvfb, or the
    one Wine draws on), or on Windows itself, its own desktop (None), which
    tests read through Win32 (win32win.py)."""
    if WINDOWS and not os.environ.get("KADRIX_X_DISPLAY"):
        return None
    return request.getfixturevalue("x_display")


@pytest.fixture
def mac_window_session():
    """A Mac's window tests need a logged-in window session, which a CI
    runner's image may lack: then the test fails in one line that says the
    runner has none, apart from any fault of kadrix's (docs/releasing.md
    says what to do then)."""
    import cgwin

    problem = cgwin.session_problem()
    if problem:
        pytest.fail(f"this Mac (the runner) has no window session, not a fault of kadrix's: "
                    f"{problem}", pytrace=False)


def child_environ(**extra: str) -> dict[str, str]:
    """This process's environment for a child, less PYSDL2_DLL_PATH: importing
    pysdl2-dll here sets it to that package's folder, and kadrix in a child
    would follow it there, past the stand-ins and missing packages a test
    sets up."""
    env = {name: value for name, value in os.environ.items() if name != "PYSDL2_DLL_PATH"}
    return {**env, **extra}


def _default_sigint():
    # A child of a background job inherits SIGINT as ignored; Python then
    # installs no handler of its own and Ctrl+C could not be tested.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def text_mode(out: bytes) -> bytes:
    """A child's standard output as print meant it: Windows' text mode turns
    each line end into CR LF on the way. Standard error, which kadrix writes
    itself, is compared as it comes."""
    return out.replace(b"\r\n", b"\n") if WINDOWS else out


# Windows sends Ctrl+C to every process of a console: each child has a
# console of its own (spawn), and this helper joins it to send one there,
# or to close the console's window, as its close button does.
CONSOLE_HELPER = """
import ctypes, sys
kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
user32 = ctypes.WinDLL("user32", use_last_error=True)
kernel32.FreeConsole()
if not kernel32.AttachConsole(int(sys.argv[1])):
    sys.exit(f"AttachConsole: {ctypes.get_last_error()}")
kernel32.SetConsoleCtrlHandler(None, True)  # not for the helper itself
if sys.argv[2] == "ctrl+c":
    if not kernel32.GenerateConsoleCtrlEvent(0, 0):  # CTRL_C_EVENT
        sys.exit(f"GenerateConsoleCtrlEvent: {ctypes.get_last_error()}")
else:
    console = kernel32.GetConsoleWindow()
    if not console:
        sys.exit("the console has no window")
    if not user32.PostMessageW(console, 0x0112, 0xF060, 0):  # WM_SYSCOMMAND, SC_CLOSE
        sys.exit(f"PostMessageW: {ctypes.get_last_error()}")
"""


def where_it_waits(pid: int) -> str:
    """Where a hung process's threads wait, for a failure to show: each
    thread's state, kernel wait and system call (under qemu, the emulator's
    own), and their stacks where gdb is installed and can read them."""
    lines = []
    for task in sorted(Path(f"/proc/{pid}/task").glob("*"), key=lambda t: int(t.name)):
        try:
            comm = (task / "comm").read_text().strip()
            state = (task / "stat").read_text().rsplit(")", 1)[1].split()[0]
            wchan = (task / "wchan").read_text() or "-"
            call = (task / "syscall").read_text().split()[0]
        except (OSError, IndexError):
            continue
        lines.append(f"thread {task.name} ({comm}): state {state}, waits in {wchan}, "
                     f"system call {call}")
    if shutil.which("gdb") and not os.environ.get("KADRIX_EMULATED"):
        try:
            # A process in a chroot has its program and libraries under its root.
            root = os.readlink(f"/proc/{pid}/root")
            gdb = subprocess.run(["gdb", "-batch", "-ex", f"set sysroot {root}",
                                  "-ex", f"file {os.readlink(f'/proc/{pid}/exe')}",
                                  "-ex", f"attach {pid}", "-ex", "thread apply all bt"],
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=60)
            lines.append(gdb.stdout[-8000:])
        except subprocess.TimeoutExpired:
            lines.append("(gdb did not answer)")
        except OSError:  # the process is gone
            pass
    return "\n".join(lines)


class Child:
    """A child process whose standard output is read a line at a time.
    Windows' select takes sockets only, so there a thread reads the lines
    as they come, and the reads below wait on what it has gathered."""

    def __init__(self, proc: subprocess.Popen, mark: str = "", marked_processes: int = 1):
        self.proc = proc
        self.mark = mark
        # A venv's python.exe is a launcher that starts the base Python with
        # the same command line: the windows are the later process's.
        self.marked_processes = marked_processes
        self.unix_pid: int | None = None
        self.lines: queue.Queue[bytes] = queue.Queue()
        self.err: list[bytes] = []
        if WINDOWS:
            self.readers = [threading.Thread(target=self._gather_lines, daemon=True),
                            threading.Thread(target=lambda: self.err.append(proc.stderr.read()),
                                             daemon=True)]
            for reader in self.readers:
                reader.start()

    def _gather_lines(self) -> None:
        for line in iter(self.proc.stdout.readline, b""):
            self.lines.put(line)

    @property
    def pid(self) -> int:
        """The process id its windows carry (_NET_WM_PID). Under Wine that is
        the Unix process's, not Windows' own: it is found by the mark that
        spawn put on the child's command line, which Wine shows in /proc."""
        if not WINDOWS:
            return self.proc.pid
        if self.unix_pid is None:
            mark = f"\0kadrix_child={self.mark}\0".encode()
            deadline = time.monotonic() + 20
            while self.unix_pid is None and time.monotonic() < deadline:
                marked = []  # (start time, pid)
                for entry in os.scandir("Z:/proc"):
                    try:
                        with open(os.path.join(entry.path, "cmdline"), "rb") as cmdline:
                            if mark in cmdline.read():
                                with open(os.path.join(entry.path, "stat"), "rb") as stat:
                                    started = int(stat.read().rsplit(b")", 1)[1].split()[19])
                                marked.append((started, int(entry.name)))
                    except (OSError, ValueError, IndexError):
                        continue
                if len(marked) >= self.marked_processes:
                    self.unix_pid = max(marked)[1]
                else:
                    time.sleep(0.05)
            if self.unix_pid is None:
                pytest.fail("the child's Unix process was not found")
        return self.unix_pid

    def alive(self) -> bool:
        return self.proc.poll() is None

    def next_line(self, timeout: float) -> bytes | None:
        """The child's next line on stdout, or None if none comes in time."""
        if WINDOWS:
            try:
                return text_mode(self.lines.get(timeout=timeout))
            except queue.Empty:
                return None
        if not select.select([self.proc.stdout], [], [], timeout)[0]:
            return None
        return self.proc.stdout.readline()

    def read_line(self, timeout: float = 20.0) -> bytes:
        """The child's next line on stdout, or a failure if none comes in time
        (as long as this machine needs: xwin.patient)."""
        line = self.next_line(xwin.patient(timeout))
        if line is None:
            pytest.fail("child printed nothing in time")
        return line

    def lines_within(self, seconds: float) -> bytes:
        """Whatever the child prints within `seconds`."""
        out = b""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            line = self.next_line(left)
            if line is None:
                break
            out += line
        return out

    def interrupt(self) -> None:
        """Ctrl+C, as from the child's terminal."""
        if WINDOWS:
            self._console("ctrl+c")
        else:
            self.proc.send_signal(signal.SIGINT)

    def close_console(self) -> None:
        """Windows: closes the child's console window (spawn's console_window)."""
        self._console("close")

    def _console(self, action: str) -> None:
        subprocess.run([sys.executable, "-c", CONSOLE_HELPER, str(self.proc.pid), action],
                       stdin=subprocess.DEVNULL, capture_output=True, check=True)

    def finish(self, timeout: float = 20.0) -> tuple[int, bytes, bytes]:
        """Waits for the child, as long as this machine needs (xwin.patient);
        returns (exit code, stdout bytes, fd 2 bytes)."""
        timeout = xwin.patient(timeout)
        if WINDOWS:
            return self._finish_read_by_threads(timeout)
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            where = where_it_waits(self.proc.pid)
            _, err = self._kill_and_collect()
            pytest.fail(f"child did not finish; stderr: {err!r}\n{where}")
        return self.proc.returncode, out, err

    def _kill_and_collect(self) -> tuple[bytes, bytes]:
        """Kills the child and returns what it wrote. A process it forked may
        hold its pipes open for good: they are waited for 5 s at most."""
        self.proc.kill()
        try:
            return self.proc.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.wait()
            self.proc.stdout.close()
            self.proc.stderr.close()
            return b"", b"(its pipes are held by a process it started)"

    def _finish_read_by_threads(self, timeout: float) -> tuple[int, bytes, bytes]:
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            pytest.fail(f"child did not finish; stderr: {b''.join(self.err)!r}")
        self._join_readers()
        out = b""
        while not self.lines.empty():
            out += self.lines.get_nowait()
        return self.proc.returncode, text_mode(out), b"".join(self.err)

    def _join_readers(self) -> None:
        for reader in self.readers:
            reader.join(timeout=20)
            if reader.is_alive():
                pytest.fail("the child ended, but another process holds its pipes open")
        self.proc.stdout.close()
        self.proc.stderr.close()

    def kill(self) -> None:
        """Ends the child if it still runs, and closes its pipes."""
        if WINDOWS:
            if self.alive():
                self.proc.kill()
            self.proc.wait()
            if not self.proc.stdout.closed:
                self._join_readers()
        elif self.alive():
            self._kill_and_collect()
        else:  # ended by itself, unread: its pipes go with it
            self.proc.stdout.close()
            self.proc.stderr.close()


@pytest.fixture
def spawn(desktop):
    """Starts Python children on the test display and kills any left running."""
    children: list[Child] = []

    def start(argv: list[str], console_window: bool = False, python: str = sys.executable,
              **env: str | None) -> Child:
        """`env` adds to the environment; a value of None removes the name.
        On Windows each child has a console of its own, with a window if
        `console_window` asks for one. `python` runs it, this one unless named."""
        child_env = {**child_environ(**({"DISPLAY": desktop} if desktop else {})), **env}
        child_env = {name: value for name, value in child_env.items() if value is not None}
        mark = uuid.uuid4().hex
        if "LD_PRELOAD" in env and os.environ.get("LD_PRELOAD"):
            # A sanitizer runtime preloaded for the whole run must stay first.
            child_env["LD_PRELOAD"] = f"{os.environ['LD_PRELOAD']} {env['LD_PRELOAD']}"
        options = []
        if WINDOWS:
            options = ["-X", f"kadrix_child={mark}"]
            # Standard output in UTF-8 (child_site/sitecustomize.py says why).
            child_env["PYTHONPATH"] = os.pathsep.join(
                [str(ROOT / "tests" / "child_site"), child_env.get("PYTHONPATH", "")])
        for attempt in range(3):
            try:
                proc = subprocess.Popen(
                    [python, *options, *argv], env=child_env, stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    **({"creationflags": subprocess.CREATE_NEW_CONSOLE if console_window
                        else subprocess.CREATE_NO_WINDOW} if WINDOWS
                       # Unbuffered: a line is read byte by byte up to its end, so a
                       # line that follows it in the pipe stays there for select to
                       # see, instead of waiting unseen in a reader's buffer.
                       else {"preexec_fn": _default_sigint, "bufsize": 0}),
                )
                break
            except OSError as error:
                # Wine, on a busy machine, may fail to start a process at
                # all ("Internal error"): no child ran, so it is started again.
                if getattr(error, "winerror", None) != 1359 or attempt == 2:
                    raise
                time.sleep(1)
        child = Child(proc, mark, marked_processes=1 if python == sys.executable else 2)
        children.append(child)
        return child

    yield start
    for child in children:
        child.kill()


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
    subprocess.run(["cc", "-shared", "-fPIC", "-o", str(out), str(ROOT / "tests" / "sdl_shim.c"),
                    "-ldl"], check=True, env=xwin.tool_env())
    return out


@pytest.fixture
def find_window(x_display):
    """Waits for a child's window; closes the X connections afterwards. With
    `shows` = (x, y, rgb), waits for its first frame too: until then SDL may
    still replace the X window for its GL renderer; with `whole`, until the
    frame fills the window."""
    found: list[xwin.Window] = []

    def find(child: Child, title: bytes | None = None, shows=None,
             whole: bool = False) -> xwin.Window:
        if shows is None:
            window = xwin.find_window(x_display, child.pid, alive=child.alive, title=title)
        else:
            window = xwin.find_shown_window(x_display, child.pid, *shows, alive=child.alive,
                                            title=title, whole=whole)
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
