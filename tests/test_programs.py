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

import pytest
import xwin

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
# has printed its last line and the shell waits at its prompt, the text
# goes to the file named first and IDLE closes.
IDLE_DRIVER = """
import sys, time
from idlelib import pyshell
out_path = sys.argv[1]
begin = pyshell.PyShell.begin
def watched_begin(self):
    started = begin(self)
    def look():
        text = self.text.get("1.0", "end-1c")
        if "koniec" in text and not self.executing:
            with open(out_path, "w", encoding="utf-8") as out:
                out.write(text)
            self.close()
        else:
            self.text.after(100, look)
    self.text.after(100, look)
    return started
pyshell.PyShell.begin = watched_begin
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


def run_cell(client, code: str, timeout: float = 60):
    """Runs a cell; returns its reply and its output streams, in order."""
    sent = client.execute(code)
    streams = []
    while True:
        message = client.get_iopub_msg(timeout=xwin.patient(timeout))
        if message["parent_header"].get("msg_id") != sent:
            continue
        if message["msg_type"] == "stream":
            streams.append((message["content"]["name"], message["content"]["text"]))
        elif message["msg_type"] == "status" and message["content"]["execution_state"] == "idle":
            break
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
    reply, streams = run_cell(client, "print(kadrix.dodaj(2, 3))")
    assert (reply["status"], streams) == ("ok", [("stdout", "5\n")])


class Terminal:
    """The 3.13 REPL in a pseudo-terminal of its own, as a terminal
    emulator starts it: its session, its controlling terminal."""

    ESCAPES = re.compile(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-B]|[=>78])|\r")

    def __init__(self, env: dict[str, str]):
        import pty

        self.master, terminal = pty.openpty()
        self.settings = termios.tcgetattr(terminal)
        self.proc = subprocess.Popen(
            [sys.executable], stdin=terminal, stdout=terminal, stderr=terminal,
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
