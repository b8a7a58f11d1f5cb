"""kadrix where beginners run their scripts, each program driven for real on
the test display: IDLE's shell, Thonny's, a Jupyter notebook's kernel and
the 3.13 REPL in a terminal. A failing create_window's message shows there,
readable, once, in order with the script's own output; a window opens,
closes and is interrupted as in a plain run. make check's programs stage
installs the programs (tools/test_programs.sh)."""

import os
import re
import subprocess
import sys
import termios
import threading
import time
from pathlib import Path

import pytest
import xwin
from conftest import VERSION

pytest.importorskip("thonny", reason="make check's programs stage installs Thonny and "
                                     "Jupyter (tools/test_programs.sh)")
pytestmark = pytest.mark.skipif(sys.platform != "linux", reason="driven on Linux's Xvfb")

MESSAGE = "Nie można zainicjować SDL: nosuchdriver not available\n"
FAILING = {"SDL_VIDEODRIVER": "nosuchdriver"}
# What each script prints around its failing calls.
SCRIPT = """\
import kadrix
print("przed")
for _ in range({calls}):
    wynik = kadrix.create_window(200, 150, 1, 2, 3, "okno")
print("koniec", wynik)
"""


def run_driver(driver: str, args: list[str], env: dict[str, str], timeout: float = 120):
    """Runs a program's driver (Python code that starts the program in this
    Python and writes its shell's text to a file) and returns what the
    program itself wrote to its own descriptor 2."""
    result = subprocess.run([sys.executable, "-c", driver, *args], env={**os.environ, **env},
                            stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=xwin.patient(timeout))
    assert result.returncode == 0, result.stderr
    return result.stderr


# IDLE's own main, with a look at its shell every 100 ms: once the script
# has printed its last line (or the last of IDLE_DONE's, |-separated) and
# the shell waits at its prompt, the text goes to the file named first and
# IDLE closes.
IDLE_DRIVER = """
import os, sys, time
from idlelib import pyshell
out_path = sys.argv[1]
last_lines = os.environ.get("IDLE_DONE", "koniec").split("|")
begin = pyshell.PyShell.begin
def watched_begin(self):
    started = begin(self)
    def look():
        text = self.text.get("1.0", "end-1c")
        if any(line in text for line in last_lines) and not self.executing:
            with open(out_path, "w", encoding="utf-8") as out:
                out.write(text)
            self.close()
        else:
            self.text.after(100, look)
    self.text.after(100, look)
    return started
pyshell.PyShell.begin = watched_begin
# IDLE gives the process that runs the script 10 s to connect back, then
# gives up behind a dialog; on a busy machine of two cores that start can
# take longer, which says nothing of the script or of kadrix.
accept = pyshell.MyRPCClient.accept
def patient_accept(self):
    self.listening_sock.settimeout(120)
    return accept(self)
pyshell.MyRPCClient.accept = patient_accept
sys.argv = ["idle", *sys.argv[2:]]
pyshell.main()
"""


def test_idles_shell_shows_the_message_in_order(x_display, tmp_path):
    """IDLE runs the script (F5, or -r) in a process of its own whose
    sys.stderr is the shell window; descriptor 2 is IDLE's terminal."""
    script = tmp_path / "skrypt.py"
    script.write_text(SCRIPT.format(calls=1), encoding="utf-8")
    (tmp_path / "home").mkdir()
    shown = tmp_path / "shell.txt"
    idles_own = run_driver(IDLE_DRIVER, [str(shown), "-r", str(script)],
                           {"DISPLAY": x_display, "HOME": str(tmp_path / "home"), **FAILING})
    assert f"przed\n{MESSAGE}koniec None\n" in shown.read_text(encoding="utf-8")
    assert "SDL".encode() not in idles_own


# Thonny with a configuration of its own (no first-run dialog, no single
# instance to hand over to): once its workbench is up, it runs the script
# as F5 does; once the script has printed its last line and the shell waits
# for a command, the shell's text goes to the file and Thonny closes.
THONNY_DRIVER = """
import os, sys
out_path, script = sys.argv[1:3]
with open(os.path.join(os.environ["THONNY_USER_DIR"], "configuration.ini"), "w") as config:
    config.write("[general]\\nsingle_instance = False\\nlanguage = en_US\\n")
import thonny
from thonny import get_runner, get_shell, workbench
def start(bench):
    if not get_runner().is_waiting_toplevel_command():
        bench.after(100, start, bench)
        return
    get_runner().execute_script(script, [], os.path.dirname(script))
    bench.after(200, look, bench)
def look(bench):
    text = get_shell().text.get("1.0", "end-1c")
    if "koniec" in text and get_runner().is_waiting_toplevel_command():
        with open(out_path, "w", encoding="utf-8") as out:
            out.write(text)
        bench.destroy()
    else:
        bench.after(200, look, bench)
mainloop = workbench.Workbench.mainloop
def watched_mainloop(bench, *args):
    bench.after(100, start, bench)
    return mainloop(bench, *args)
workbench.Workbench.mainloop = watched_mainloop
sys.argv = ["thonny"]
sys.exit(thonny.launch())
"""


def test_thonnys_shell_shows_every_message_and_its_log_no_error(x_display, tmp_path):
    """Thonny reads the script's descriptor 2 as UTF-8, and its reader
    stops at the first byte that is not: 600 failures in a loop all show,
    and the loop ends (with descriptor 2 unread, it would block once its
    pipe is full)."""
    script = tmp_path / "skrypt.py"
    script.write_text(SCRIPT.format(calls=600), encoding="utf-8")
    user_dir = tmp_path / "thonny"
    user_dir.mkdir()
    shown = tmp_path / "shell.txt"
    run_driver(THONNY_DRIVER, [str(shown), str(script)],
               {"DISPLAY": x_display, "THONNY_USER_DIR": str(user_dir), **FAILING})
    text = shown.read_text(encoding="utf-8")
    assert f"przed\n{MESSAGE * 600}koniec None\n" in text
    for log in user_dir.glob("*.log"):
        logged = log.read_text(encoding="utf-8", errors="replace")
        assert not re.search(r"\b(ERROR|CRITICAL)\b|Traceback|Error:", logged), (log, logged)


@pytest.fixture
def kernel(x_display):
    """A Jupyter kernel (ipykernel) on the test display, with its client."""
    from jupyter_client.manager import start_new_kernel

    def start(**env):
        manager, client = start_new_kernel(kernel_name="python3",
                                           env={**os.environ, "DISPLAY": x_display, **env})
        started.append((manager, client))
        return manager, client

    started = []
    yield start
    for manager, client in started:
        client.stop_channels()
        manager.shutdown_kernel(now=True)


def reply_to(client, sent: str, timeout: float = 60) -> dict:
    """The kernel's reply to the request `sent`, past any earlier one
    (start_new_kernel's own request may still be answered first)."""
    while True:
        reply = client.get_shell_msg(timeout=xwin.patient(timeout))
        if reply["parent_header"].get("msg_id") == sent:
            return reply


def outputs_of(client, sent: str, timeout: float = 60) -> list[tuple[str, str]]:
    """The output streams of the request `sent`, in order, once the kernel
    has published that it is done with it (idle)."""
    streams = []
    while True:
        message = client.get_iopub_msg(timeout=xwin.patient(timeout))
        if message["parent_header"].get("msg_id") != sent:
            continue
        if message["msg_type"] == "stream":
            streams.append((message["content"]["name"], message["content"]["text"]))
        elif message["msg_type"] == "status" and message["content"]["execution_state"] == "idle":
            return streams


def run_cell(client, code: str, timeout: float = 60):
    """Runs a cell; returns its reply and its output streams, in order."""
    sent = client.execute(code)
    streams = outputs_of(client, sent, timeout)
    return reply_to(client, sent, timeout)["content"], streams


def test_a_notebook_cell_shows_the_message_after_its_print(kernel):
    _, client = kernel(**FAILING)
    reply, streams = run_cell(client, SCRIPT.format(calls=1))
    assert reply["status"] == "ok"
    assert streams == [("stdout", "przed\n"), ("stderr", MESSAGE), ("stdout", "koniec None\n")]


def test_interrupting_the_kernel_ends_a_waiting_window(kernel, x_display):
    """The notebook's stop button: the window closes, the cell ends in
    KeyboardInterrupt, and the kernel runs the next cell."""
    manager, client = kernel()
    sent = client.execute("import kadrix\nkadrix.create_window(200, 150, 10, 200, 30, 'okno')")
    window = xwin.find_shown_window(x_display, manager.provisioner.pid, 100, 75, (10, 200, 30),
                                    alive=manager.is_alive)
    try:
        manager.interrupt_kernel()
        reply = reply_to(client, sent, 30)
        assert (reply["content"]["status"], reply["content"]["ename"]) == (
            "error", "KeyboardInterrupt")
        assert window.vanishes()
    finally:
        window.conn.close()
    # The kernel answers the failed cell first, then aborts what came during
    # it, and only then is idle: a cell sent before that would be aborted
    # too, as Jupyter shows it.
    outputs_of(client, sent, 30)
    reply, streams = run_cell(client, "print(kadrix.dodaj(2, 3))")
    assert (reply["status"], streams) == ("ok", [("stdout", "5\n")])


class Terminal:
    """The 3.13 REPL (or the command `argv`) in a pseudo-terminal of its
    own, as a terminal emulator starts it: its session, its controlling
    terminal."""

    ESCAPES = re.compile(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-B]|[=>78])|\r")

    def __init__(self, env: dict[str, str], argv: list[str] | None = None,
                 cwd: Path | None = None):
        import pty

        self.master, terminal = pty.openpty()
        self.settings = termios.tcgetattr(terminal)
        self.proc = subprocess.Popen(
            argv or [sys.executable], stdin=terminal, stdout=terminal, stderr=terminal, cwd=cwd,
            env={**os.environ, "TERM": "xterm", "NO_COLOR": "1", **env},
            start_new_session=True, preexec_fn=self._take_terminal)
        self.terminal = terminal
        self.seen = b""
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    @staticmethod
    def _take_terminal():
        import fcntl

        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.seen += chunk

    def text(self) -> str:
        """What the terminal showed, without its escapes and carriage returns."""
        with self.lock:
            return self.ESCAPES.sub(b"", self.seen).decode("utf-8", "replace")

    def type(self, line: str) -> None:
        os.write(self.master, line.encode() + b"\r")

    def wait_for(self, pattern: str, timeout: float = 30) -> None:
        deadline = time.monotonic() + xwin.patient(timeout)
        while not re.search(pattern, self.text()):
            assert time.monotonic() < deadline, f"{pattern!r} not shown:\n{self.text()}"
            time.sleep(0.05)

    def prompts(self) -> int:
        return self.text().count(">>> ")

    def wait_for_prompt(self, count: int, timeout: float = 30) -> None:
        """Waits until the REPL has shown its prompt `count` times."""
        deadline = time.monotonic() + xwin.patient(timeout)
        while self.prompts() < count:
            assert time.monotonic() < deadline, f"prompt {count} not shown:\n{self.text()}"
            time.sleep(0.05)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        os.close(self.terminal)
        os.close(self.master)


def test_the_repl_opens_closes_and_interrupts_a_window_and_shows_the_message(x_display):
    repl = Terminal({"DISPLAY": x_display})
    try:
        repl.wait_for_prompt(1)
        repl.type("import kadrix, os")
        repl.wait_for_prompt(2)
        for ends in ("close", "Ctrl+C"):
            prompts = repl.prompts()
            repl.type("kadrix.create_window(200, 150, 10, 200, 30, 'okno')")
            window = xwin.find_shown_window(x_display, repl.proc.pid, 100, 75, (10, 200, 30),
                                            alive=lambda: repl.proc.poll() is None)
            try:
                if ends == "close":
                    window.request_close()
                else:
                    os.write(repl.master, b"\x03")
                assert window.vanishes()
            finally:
                window.conn.close()
            shown = "<kadrix.Renderer object at" if ends == "close" else "KeyboardInterrupt"
            repl.wait_for(re.escape(shown))
            repl.wait_for_prompt(prompts + 1)
        repl.type("os.environ['SDL_VIDEODRIVER'] = 'nosuchdriver'")
        repl.type("print(kadrix.create_window(200, 150, 1, 2, 3, 'okno'))")
        repl.wait_for(re.escape(f"{MESSAGE}None\n"))
        repl.type("exit()")
        assert repl.proc.wait(timeout=xwin.patient(30)) == 0
        assert termios.tcgetattr(repl.terminal) == repl.settings
    finally:
        repl.close()


# ---- the guide's first hour, step by step, in each program ----------------

ROOT = Path(__file__).resolve().parent.parent
GUIDE_PATH = ROOT / "README.pl.md"


def guide_section(title: str) -> str:
    text = GUIDE_PATH.read_text(encoding="utf-8")
    return text.split(f"\n## {title}\n", 1)[1].split("\n## ", 1)[0]


def first_example() -> tuple[str, dict]:
    """The guide's first example, and what the guide says its window shows."""
    section = guide_section("Pierwsze okno")
    code = re.search(r"^```python\n(.*?)^```", section, re.S | re.M).group(1)
    said = re.search(r"\((ciemnoniebieskie), (\d+) na (\d+) pikseli, na środku\s+ekranu, "
                     r"z tytułem\s+„([^”]+)”\)", section)
    assert said, "the guide no longer says what its first window shows"
    colours = {"ciemnoniebieskie": (30, 30, 60)}
    width, height = int(said.group(2)), int(said.group(3))
    return code, {"size": (width, height), "colour": colours[said.group(1)],
                  "title": said.group(4), "closed": "Okno zamknięte"}


def check_first_window(display: str, pid: int, shows: dict, alive, shots: Path | None,
                       name: str) -> None:
    """Finds the first example's window, compares it with what the guide says
    and closes it, as its user would with the window's close button."""
    width, height = shows["size"]
    window = xwin.find_shown_window(display, pid, width // 2, height // 2, shows["colour"],
                                    timeout=60, alive=alive, whole=True)
    try:
        image = window.image()
        if shots:
            image.save(shots / f"{name}.png")
        assert window.geometry == ((xwin.SCREEN_W - width) // 2, (xwin.SCREEN_H - height) // 2,
                                   width, height)
        assert window.title == shows["title"].encode()
        assert [colour for _, colour in image.getcolors()] == [shows["colour"]]
        window.request_close()
        assert window.vanishes()
    finally:
        window.conn.close()


@pytest.fixture(scope="module")
def local_wheel() -> Path:
    """The kadrix wheel that tools/test_programs.sh builds for these steps,
    as a beginner would have one on disk."""
    wheel = os.environ.get("KADRIX_PROGRAMS_WHEEL")
    if not wheel:
        pytest.skip("tools/test_programs.sh builds the wheel these steps install")
    return Path(wheel)


def make_venv(folder: Path) -> Path:
    """A project folder's .venv, as `python3.13 -m venv .venv` makes it."""
    subprocess.run([sys._base_executable, "-m", "venv", str(folder / ".venv")], check=True,
                   timeout=xwin.patient(120))
    return folder / ".venv" / "bin" / "python"


@pytest.fixture(scope="module")
def project(tmp_path_factory, local_wheel) -> Path:
    """A project folder whose .venv has kadrix, installed from the wheel by
    the venv's own pip, and the guide's first example saved in it."""
    folder = tmp_path_factory.mktemp("projekt")
    python = make_venv(folder)
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--no-index", str(local_wheel)],
                   check=True, timeout=xwin.patient(120))
    (folder / "okno.py").write_text(first_example()[0], encoding="utf-8")
    return folder


def screenshots() -> Path | None:
    """Where the screenshots go when KADRIX_SCREENSHOTS names a folder."""
    folder = os.environ.get("KADRIX_SCREENSHOTS")
    if folder:
        Path(folder).mkdir(parents=True, exist_ok=True)
        return Path(folder)
    return None


def test_the_guides_first_hour_in_a_terminal(x_display, project):
    """`.venv/bin/python okno.py` in the project folder, in a terminal."""
    _, shows = first_example()
    terminal = Terminal({"DISPLAY": x_display}, [".venv/bin/python", "okno.py"], cwd=project)
    try:
        check_first_window(x_display, terminal.proc.pid, shows,
                           lambda: terminal.proc.poll() is None, screenshots(), "terminal")
        assert terminal.proc.wait(timeout=xwin.patient(30)) == 0
        terminal.wait_for(re.escape(shows["closed"]))
    finally:
        terminal.close()


@pytest.mark.parametrize("started_from", ["venv", "another-python"])
def test_the_guides_first_hour_in_idle(x_display, project, tmp_path, started_from):
    """IDLE started by the guide's command, `.venv/bin/python -m idlelib`,
    runs the saved example (F5, here IDLE's -r) and shows its output in the
    shell; started from a Python without kadrix, it shows the
    ModuleNotFoundError that the guide names."""
    _, shows = first_example()
    section = guide_section("Pierwsza godzina w IDLE")
    command = re.search(r"^```sh\n(.*?)\n```", section, re.S | re.M).group(1).split()
    assert command[1:] == ["-m", "idlelib"]
    missing = "ModuleNotFoundError: No module named 'kadrix'"
    assert missing in " ".join(section.replace("`", "").split())
    python = project / command[0] if started_from == "venv" else Path(sys._base_executable)
    (tmp_path / "home").mkdir()
    shell = tmp_path / "shell.txt"
    # IDLE's own main, as `-m idlelib` runs it, watched by the driver.
    idle = subprocess.Popen(
        [str(python), "-c", IDLE_DRIVER, str(shell), "-r", str(project / "okno.py")],
        env={**os.environ, "DISPLAY": x_display, "HOME": str(tmp_path / "home"),
             "IDLE_DONE": f"{shows['closed']}|{missing}"},
        cwd=project, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        if started_from == "venv":
            # IDLE runs the script in a process of its own, its child.
            check_first_window(x_display, idle_child(idle.pid), shows,
                               lambda: idle.poll() is None, screenshots(), "idle")
        _, err = idle.communicate(timeout=xwin.patient(120))
        assert idle.returncode == 0, err
    finally:
        if idle.poll() is None:
            idle.kill()
            idle.wait()
    text = shell.read_text(encoding="utf-8")
    assert (shows["closed"] if started_from == "venv" else missing) in text, text


def idle_child(pid: int, timeout: float = 60) -> int:
    """The process in which IDLE runs the user's code: its one child."""
    deadline = time.monotonic() + xwin.patient(timeout)
    while time.monotonic() < deadline:
        try:
            children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
        except FileNotFoundError:
            children = []
        if children:
            return int(children[0])
        time.sleep(0.05)
    raise TimeoutError(f"IDLE ({pid}) started no process for the script")


# Thonny 5 in Polish, with a project's .venv as its interpreter (the path
# typed into Uruchom → Skonfiguruj interpreter... is this option): its
# package manager (Narzędzia → Zarządzaj pakietami...) installs the wheel
# as its "Zainstaluj z pliku lokalnego" does, once its file dialog has
# returned the file; F5 runs the guide's first example; F5 again without a
# display shows kadrix's message in the shell, which is photographed; last,
# the Assistant's analyzers look at each Python block of the guide. What
# it saw goes to thonny.json in the folder named first.
THONNY_FIRST_HOUR_DRIVER = """
import json, os, sys
out, wheel, script, *guide_blocks = sys.argv[1:]
with open(os.path.join(os.environ["THONNY_USER_DIR"], "configuration.ini"), "w") as config:
    config.write("[general]\\nsingle_instance = False\\nlanguage = pl_PL\\n"
                 "[run]\\nbackend_name = LocalCPython\\n"
                 "[LocalCPython]\\nexecutable = " + os.environ["PROJECT_PYTHON"] + "\\n")
import thonny
from thonny import assistance, get_runner, get_shell, get_workbench, ui_utils, workbench
from thonny.languages import tr
from thonny.running import InlineCommandDialog

LABELS = ("Tools", "Manage packages...", "Install from local file", "Search on PyPI", "Install",
          "Run", "Configure interpreter...", "Local Python 3", "Python executable", "File",
          "New", "Run current script", "Shell", "View", "Assistant")
report = {}

def when(ready, then, *args):
    def look():
        if ready():
            then(*args)
        else:
            get_workbench().after(100, look)
    get_workbench().after(100, look)

def waiting():
    return get_runner().is_waiting_toplevel_command()

def shell_text():
    return get_shell().text.get("1.0", "end-1c")

def manage_packages():
    report["labels"] = {name: tr(name) for name in LABELS}  # as the workbench shows them
    report["interpreter"] = get_runner().get_backend_proxy().get_target_executable()
    dialog = get_runner().get_backend_proxy().get_pip_gui_class()(get_workbench())
    report["dialog_title"] = dialog.title()
    when(lambda: dialog._get_state() == "idle", install_local_file, dialog)
    ui_utils.show_dialog(dialog)
    when(waiting, run_first)

def install_local_file(dialog):
    # Returns once the install's own dialog has closed (see installed).
    dialog._install_file(wheel, False)
    when(lambda: dialog._get_state() == "idle", listed, dialog)

# The install's dialog as it ends: Thonny closes it itself after a quick
# success, and leaves it open, for its OK, once it shows its log.
on_done = InlineCommandDialog.on_done
def installed(work, success):
    report["install"] = {"returncode": work.returncode,
                         "log": work.log_text.text.get("1.0", "end-1c")}
    on_done(work, success)
    if work.winfo_exists():
        work.close()
InlineCommandDialog.on_done = installed

def listed(dialog):
    report["listed_version"] = dialog._get_active_version("kadrix")
    dialog._on_close()

def run_first():
    get_runner().execute_script(script, [], os.path.dirname(script))
    when(lambda: "Okno zamknięte" in shell_text() and waiting(), run_without_display)
    when(lambda: "Error" in shell_text(), lambda: sys.stderr.write(shell_text()))

def run_without_display():
    report["first_run"] = shell_text()
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        os.environ.pop(name, None)  # Thonny's own window keeps its connection
    get_runner().restart_backend(clean=True)
    when(waiting, run_failing)

def run_failing():
    get_shell().clear_shell()
    get_runner().execute_script(script, [], os.path.dirname(script))
    when(lambda: "Nie udało się" in shell_text() and waiting(), photograph)

def photograph():
    from PIL import ImageGrab
    report["failing_run"] = shell_text()
    shell = get_shell().home_widget.master  # the notebook: the shell with its tab
    shell.update_idletasks()
    left, top = shell.winfo_rootx(), shell.winfo_rooty()
    image = ImageGrab.grab((left, top, left + shell.winfo_width(), top + shell.winfo_height()),
                           xdisplay=DISPLAY)
    image.save(os.path.join(out, "thonny-shell.png"))
    analyse(list(guide_blocks), {})

def analyse(blocks, found):
    if not blocks:
        report["assistant"] = found
        with open(os.path.join(out, "thonny.json"), "w", encoding="utf-8") as saved:
            json.dump(report, saved, ensure_ascii=False)
        get_workbench().destroy()
        return
    block, results = blocks[0], []
    analyzers = [cls(lambda analyzer, warnings: results.append(warnings))
                 for cls in assistance._program_analyzer_classes]
    analyzers = [analyzer for analyzer in analyzers if analyzer.is_enabled()]
    report["analyzers"] = sorted(type(analyzer).__name__ for analyzer in analyzers)
    for analyzer in analyzers:
        analyzer.start_analysis(block, [])
    def done():
        found[os.path.basename(block)] = [
            [w.get("lineno"), w.get("symbol"), w.get("msg")] for ws in results for w in ws]
        analyse(blocks[1:], found)
    when(lambda: len(results) == len(analyzers), done)

DISPLAY = os.environ["DISPLAY"]
mainloop = workbench.Workbench.mainloop
def watched_mainloop(bench, *args):
    when(waiting, manage_packages)
    return mainloop(bench, *args)
workbench.Workbench.mainloop = watched_mainloop
sys.argv = ["thonny"]
sys.exit(thonny.launch())
"""


def test_the_guides_first_hour_in_thonny(x_display, local_wheel, tmp_path):
    from test_guide import MISTAKES, blocks

    code, shows = first_example()
    labels_said = " ".join((guide_section("Pierwsza godzina w Thonnym")
                            + guide_section("Częste błędy")).split())
    folder = tmp_path / "projekt"
    folder.mkdir()
    python = make_venv(folder)
    script = folder / "okno.py"
    script.write_text(code, encoding="utf-8")
    guide_blocks = []
    for number, block in enumerate(blocks(GUIDE_PATH.read_text(encoding="utf-8"), "python")):
        guide_blocks.append(folder / f"blok{number}.py")
        guide_blocks[-1].write_text(block, encoding="utf-8")
    user_dir = tmp_path / "thonny"
    user_dir.mkdir()
    runtime = tmp_path / "runtime"  # as a desktop session has it
    runtime.mkdir(mode=0o700)
    out = tmp_path / "out"
    out.mkdir()
    thonny = subprocess.Popen(
        [sys.executable, "-c", THONNY_FIRST_HOUR_DRIVER, str(out), str(local_wheel), str(script),
         *map(str, guide_blocks)],
        # mypy's cache, in Thonny's folder by default, would report an
        # unchanged file's errors under the path it had in an earlier run.
        env={**os.environ, "DISPLAY": x_display, "THONNY_USER_DIR": str(user_dir),
             "PROJECT_PYTHON": str(python), "MYPY_CACHE_DIR": str(tmp_path / "mypy"),
             "XDG_RUNTIME_DIR": str(runtime)},
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        # Thonny may start a new backend process for the run.
        pid = pid_of_window(x_display, shows["title"], lambda: thonny.poll() is None)
        check_first_window(x_display, pid, shows, lambda: thonny.poll() is None, screenshots(),
                           "thonny")
        _, err = thonny.communicate(timeout=xwin.patient(180))
        assert thonny.returncode == 0, err
    finally:
        if thonny.poll() is None:
            thonny.kill()
            thonny.wait()
    import json

    report = json.loads((out / "thonny.json").read_text(encoding="utf-8"))
    labels = report["labels"]
    # The guide names Thonny's menus and buttons as its Polish interface shows them.
    for said in (f"*{labels['Tools']} → {labels['Manage packages...']}*",
                 f"*{labels['Search on PyPI']}*", f"*{labels['Install']}*",
                 f"*{labels['Install from local file']}*",
                 f"*{labels['Run']} → {labels['Configure interpreter...']}*",
                 f"*{labels['Local Python 3']}*", f"*{labels['Python executable']}*",
                 f"*{labels['File']} → {labels['New']}*", f"*{labels['Run current script']}*",
                 f"*{labels['View']} → {labels['Assistant']}*"):
        assert said in labels_said, said
    assert labels["Tools"] == "Narzędzia"
    assert report["interpreter"] == str(python)
    assert report["install"]["returncode"] == 0, report["install"]["log"]
    assert report["listed_version"] == VERSION
    assert shows["closed"] in report["first_run"]
    message = next(row for row in guide_rows() if row.startswith(
        "Nie można zainicjować SDL: Nie znaleziono ekranu"))
    assert f"{message}\nNie udało się otworzyć okna (powód jest wypisany wyżej)." in \
        report["failing_run"], report["failing_run"]
    shots = screenshots()
    if shots:
        (shots / "thonny-komunikat.png").write_bytes((out / "thonny-shell.png").read_bytes())
    # The Assistant finds nothing in the guide's code but its two mistakes.
    flagged = {guide_blocks[int(name[4:-3])].read_text(encoding="utf-8").splitlines()[
        line - 1].strip() for name, warnings in report["assistant"].items()
        for line, _, _ in warnings}
    assert flagged == MISTAKES, (report["analyzers"], report["assistant"])


def pid_of_window(display: str, title: str, alive, timeout: float = 120) -> int:
    """The process of the mapped window with this title, once it is there."""
    from Xlib import display as xdisplay

    conn = xdisplay.Display(display)
    deadline = time.monotonic() + xwin.patient(timeout)
    try:
        while time.monotonic() < deadline and alive():
            for child in conn.screen().root.query_tree().children:
                pid = xwin._window_pid(conn, child)
                try:
                    if pid is not None and xwin.Window(conn, child).title == title.encode():
                        return pid
                except xwin.VANISHED:
                    continue
            time.sleep(0.05)
    finally:
        conn.close()
    raise TimeoutError(f"no window titled {title!r} on {display}")


def guide_rows() -> list[str]:
    return re.findall(r"^\| `([^`]+)` \|", GUIDE_PATH.read_text(encoding="utf-8"), re.M)
