"""Runs every stage of `make check`, the independent ones side by side, and
prints a table: each stage, when it started, its time, the processor time
it took, its passed, failed and skipped counts.

A stage starts once the stages it needs have passed; one that fails does not
stop the others, only those that need it (they are shown as not run). A need
written STAGE:PART is met earlier, as soon as that stage has written PART
(it then touches a file of that name, STAGE:PART, in the folder that
KADRIX_CHECK_MARKS names). The exit status is non-zero if any stage failed
or did not run.

Each stage runs in a process group of its own, its output in
build/check/STAGE.log. When the run is stopped (Ctrl+C, a time limit's
SIGTERM, or make above it killed outright), every stage's group is ended
with it; a watchdog process, which learns each group as it starts, ends them
even if this process itself is killed with SIGKILL.

Usage: python tools/check.py [STAGE...]   (default: every stage)
KADRIX_CHECK_JOBS sets how many stages may run at once (default 4), besides
the two that mostly wait on Wine; the suite under emulation, the longest,
starts as soon as its wheel is written, even with that many running.

The stages on the longest chain (the wheels, then the suite under
emulation) run at the normal priority; the Windows chain, whose suite waits
on Wine for most of its time, a little below; the rest below both, in the
processor time those leave."""

from __future__ import annotations

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

from pythons import PYTHONS

ROOT = Path(__file__).resolve().parent.parent
# What the aarch64 wheels of the newer Python versions run under emulation,
# beside the whole suite of the oldest: the tests that show the platform
# (the import, each version's refusal of the others' modules, a window's
# size, place and pixels, the Polish message, Input's reads of SDL's
# events and its one SDL with PySDL2).
PLATFORM_TESTS = [
    "tests/test_module.py::test_module_docstring", "tests/test_versions.py",
    "tests/test_window.py::test_window_shows_size_place_title_and_colour",
    "tests/test_window.py::test_start_up_failure_writes_message_to_fd2_and_returns_none",
    *(f"tests/test_input.py::{name}" for name in (
        "test_update_reads_the_queue", "test_new_input_is_blank",
        "test_reads_do_not_change_the_state",
        "test_update_without_sdl_clears_keys_and_keeps_the_mouse",
        "test_kadrix_and_pysdl2_share_one_sdl"))]
# The Python that Thonny 5's Windows and macOS bundles carry.
THONNY_PYTHON = "3.14"
# The Windows build's Wine prefix (tools/wine.sh) and the two of the suite
# under Wine (tools/test_windows_python.sh).
WINE_PREFIXES = ("build/wine", "build/wine-python", "build/wine-python-2")
LOGS = ROOT / "build" / "check"
MARKS = LOGS / "marks"


@dataclass
class Stage:
    name: str
    command: list[str]
    needs: tuple[str, ...] = ()
    nice: int = 10  # the rest: below the chains
    waits: bool = False  # mostly waits (on Wine): not counted among those running
    leads: bool = False  # the longest chain: starts once its needs are met, a place free or not
    # The nice of the stage's session as a whole (see raise_share), when not 0.
    session_nice: int = 0
    # filled in as it runs
    state: str = "waiting"  # waiting, running, passed, failed, not run
    started: float = 0.0
    offset: float = 0.0  # when it started, from the run's start
    seconds: float = 0.0
    cpu: float = 0.0  # user and system time of the stage and what it waited for
    counts: tuple[int, int, int] = (0, 0, 0)
    proc: subprocess.Popen | None = None


def stages() -> list[Stage]:
    return [
        # A stage whose needs have passed starts in this order as a place is
        # free. The wheels come from the release workflow's build job, run as
        # GitHub runs it, in a bare Debian 13 (tools/test_job_build.sh): the
        # later stages test the files that a release would upload. The
        # emulated suite is the longest stage: it starts as soon as its own
        # wheel is written.
        Stage("wheels", ["bash", "tools/test_job_build.sh"], nice=0),
        Stage("aarch64-system", ["bash", "tools/test_wheel_aarch64.sh", "--prepare"], nice=0),
        # Two workers: the stages beside it end long before it does, and
        # emulation keeps a core busy per worker. It starts as soon as its
        # wheel is written, without waiting for a place among those that
        # began meanwhile: every minute it waits is a minute more of the run.
        # For the same reason its session weighs more than another stage's,
        # about two and a half times (nice -4), while six or so run beside it.
        Stage("aarch64-wheel", ["bash", "tools/test_wheel_aarch64.sh", "-n", "2",
                                "--durations=15"],
              needs=("wheels:aarch64", "aarch64-system"), nice=0, leads=True,
              session_nice=-4),
        # The newer versions' aarch64 wheels, as soon as they are written, in
        # one process each: a worker's own start, emulated, costs more than
        # these few tests would gain beside each other.
        *(Stage(f"aarch64-wheel-{version}", ["bash", "tools/test_wheel_aarch64.sh", "--python",
                                             version, "-p", "no:xdist", *PLATFORM_TESTS],
                needs=("wheels:aarch64-all",), nice=0) for version in list(PYTHONS)[1:]),
        Stage("windows-python", ["bash", "tools/windows_python/build.sh"], nice=5),
        # The Windows stages start as soon as the Windows wheel is built,
        # before the macOS one: the suite under Wine takes minutes, but
        # waits on Wine for most of them, so the stages beside it still have
        # the processor.
        Stage("windows-build", ["bash", "tools/test_windows_build.sh"],
              needs=("wheels:windows",), nice=5, waits=True),
        # Beside the Windows build's tests, once that build has written the
        # stand-in SDL2.dll that some tests load; in a Wine prefix of its
        # own, since Wine's desktop process belongs to the first program's X
        # server. Neither takes a place of the stages that may run at once.
        # The suite under Wine is the other long chain: its time goes in
        # waiting for each child that Wine starts, one after another, and so
        # it runs in two halves side by side (a larger share of the
        # processor did not shorten it).
        Stage("windows-wheel", ["bash", "tools/test_windows_python.sh"],
              needs=("wheels:windows", "windows-python", "windows-build:shim"), nice=5,
              waits=True),
        Stage("test", ["make", "--no-print-directory", "test"]),
        Stage("asan", ["bash", "tools/sanitize.sh"]),
        # IDLE, Thonny, a Jupyter kernel and the REPL, driven for real. The
        # programs wait for their windows within a time, and use little of
        # the processor between: their sessions weigh as much as the
        # emulated suite's, which would otherwise starve them.
        Stage("programs", ["bash", "tools/test_programs.sh"], session_nice=-4),
        # The x86_64 wheel on this machine's older system and a Python
        # built by pyenv, not Debian, with the system's SDL hidden: the
        # tests that show the platform, the wheel's own, and valgrind's
        # over the module that zig built. The whole suite runs on the same
        # wheel in linux-job-3.13.
        Stage("x86_64-wheel", ["bash", "tools/test_wheel.sh", *PLATFORM_TESTS,
                               "tests/test_wheel.py", "tests/test_memory.py"],
              needs=("wheels",)),
        Stage("debian-systems", ["bash", "tools/test_system_packages.sh"], needs=("wheels",)),
        # The workflow's Linux test job, by its own script, for each Python
        # version: in a bare Debian whose own Python it is.
        *(Stage(f"linux-job-{version}", ["bash", "tools/test_job_linux.sh", "--python", version],
                needs=("wheels",)) for version in PYTHONS),
        # Thonny run by the Python that Thonny 5's own bundles carry, with
        # that version's wheel: its shell, and the guide's first hour.
        Stage(f"programs-{THONNY_PYTHON}",
              ["bash", "tools/test_programs.sh", "--python", THONNY_PYTHON], needs=("wheels",),
              session_nice=-4),
        Stage("macos", ["bash", "tools/test_macos.sh"], needs=("wheels",)),
        # The sdist where no wheel fits, in a bare Debian 13 without the Python
        # headers and with them.
        Stage("source-build", ["bash", "tools/test_source_build.sh"], needs=("wheels",)),
        # Every wheel and the sdist, as a release publishes them.
        Stage("release", ["bash", "tools/test_release.sh"], needs=("wheels",)),
    ]


# pytest's closing line, ctest's, and GoogleTest's own.
PYTEST = re.compile(r"^=+ (.*?) in [\d.]+s(?: \([\d:]+\))? =+$", re.M)
CTEST = re.compile(r"^\d+% tests passed, (\d+) tests failed out of (\d+)$", re.M)
GTEST_PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.$", re.M)
GTEST_FAILED = re.compile(r"^\[  FAILED  \] (\d+) tests?, listed below:$", re.M)


def count(log: str) -> tuple[int, int, int]:
    """Passed, failed and skipped, summed over every runner's closing line."""
    passed = failed = skipped = 0
    for line in PYTEST.findall(log):
        for number, word in re.findall(r"(\d+) (\w+)", line):
            if word == "passed":
                passed += int(number)
            elif word in ("failed", "error", "errors"):
                failed += int(number)
            elif word == "skipped":
                skipped += int(number)
    for bad, total in CTEST.findall(log):
        passed += int(total) - int(bad)
        failed += int(bad)
    passed += sum(int(n) for n in GTEST_PASSED.findall(log))
    failed += sum(int(n) for n in GTEST_FAILED.findall(log))
    return passed, failed, skipped


class Watchdog:
    """A child that ends every stage's process group once this process is
    gone, however it went: it reads the groups from a pipe, and the pipe's
    end tells it."""

    def __init__(self) -> None:
        read, self.write = os.pipe()
        pid = os.fork()
        if pid == 0:  # the watchdog
            os.setsid()  # out of the terminal's group: a Ctrl+C is not for it
            os.close(self.write)
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            groups: list[int] = []
            with os.fdopen(read, "rb") as pipe:
                for line in pipe:
                    groups.append(int(line))
            end_groups(groups)
            os._exit(0)
        os.close(read)

    def watch(self, group: int) -> None:
        os.write(self.write, f"{group}\n".encode())


def end_groups(groups: list[int]) -> None:
    """SIGTERM to each group, then SIGKILL to whatever is left a moment later."""
    alive = []
    for group in groups:
        try:
            os.killpg(group, signal.SIGTERM)
            alive.append(group)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 5
    while alive and time.monotonic() < deadline:
        time.sleep(0.1)
        alive = [g for g in alive if group_exists(g)]
    for group in alive:
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass


def group_exists(group: int) -> bool:
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


def die_with_parent() -> None:
    """make's own end ends this run too (Linux's parent-death signal)."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def minutes(seconds: float) -> str:
    return f"{int(seconds // 60)}:{int(seconds % 60):02d}"


def met(need: str, by_name: dict[str, Stage]) -> str | None:
    """Whether a need is met: "yes", "never" (its stage failed or did not
    run without writing the part), or None while it may still be."""
    name, _, part = need.partition(":")
    stage = by_name[name]
    # The marks are emptied as the run starts: only a stage of this run wrote one.
    if stage.state == "passed" or (part and (MARKS / need).exists()):
        return "yes"
    return "never" if stage.state in ("failed", "not run") else None


def run(selected: list[Stage], jobs: int) -> int:
    LOGS.mkdir(parents=True, exist_ok=True)
    # Marks of an earlier run say nothing of this one.
    shutil.rmtree(MARKS, ignore_errors=True)
    MARKS.mkdir()
    os.environ["KADRIX_CHECK_MARKS"] = str(MARKS)
    watchdog = Watchdog()
    by_name = {s.name: s for s in selected}
    began = time.monotonic()

    def stop(signum, _frame):
        running = [s for s in selected if s.state == "running" and s.proc]
        print(f"\nmake check: stopped by signal {signum}; ending "
              f"{', '.join(s.name for s in running) or 'nothing'}", flush=True)
        end_groups([s.proc.pid for s in running])
        # Wine's server outlives its programs by a few seconds of its own.
        for prefix in WINE_PREFIXES:
            subprocess.run(["bash", "-c", "command -v wineserver >/dev/null && "
                            f"WINEPREFIX={prefix} wineserver -k"], cwd=ROOT,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os._exit(128 + signum)

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, stop)
    die_with_parent()
    if os.getppid() == 1:  # make already gone
        stop(signal.SIGTERM, None)

    while any(s.state in ("waiting", "running") for s in selected):
        for stage in selected:
            if stage.state == "running" and reaped(stage):
                finish(stage)
        for stage in selected:
            if stage.state != "waiting":
                continue
            needs = {n: met(n, by_name) for n in stage.needs if n.partition(":")[0] in by_name}
            if "never" in needs.values():
                stage.state = "not run"
                print(f"make check: {stage.name}: not run, since "
                      f"{', '.join(n for n, m in needs.items() if m != 'yes')} did not pass",
                      flush=True)
            elif (all(m == "yes" for m in needs.values())
                  and (stage.waits or stage.leads
                       or sum(s.state == "running" and not s.waits for s in selected) < jobs)):
                start(stage, watchdog, began)
        time.sleep(0.2)

    print(table(selected, time.monotonic() - began), flush=True)
    return 0 if all(s.state == "passed" for s in selected) else 1


def start(stage: Stage, watchdog: Watchdog, began: float) -> None:
    log = open(LOGS / f"{stage.name}.log", "wb")
    stage.started = time.monotonic()
    stage.offset = stage.started - began
    command = ["nice", "-n", str(stage.nice), *stage.command] if stage.nice else stage.command
    stage.proc = subprocess.Popen(command, cwd=ROOT, stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=subprocess.STDOUT,
                                  start_new_session=True)
    log.close()
    if stage.session_nice:
        raise_share(stage.proc.pid, stage.session_nice)
    watchdog.watch(stage.proc.pid)
    stage.state = "running"
    print(f"make check: {stage.name}: started ({' '.join(command)}; "
          f"log in {(LOGS / stage.name).relative_to(ROOT)}.log)", flush=True)


def raise_share(session: int, nice: int) -> None:
    """Linux shares the processor between sessions (autogroups) as wholes,
    whatever the nice of the processes inside, and each stage is a session of
    its own: the session's own nice changes its share."""
    try:
        Path(f"/proc/{session}/autogroup").write_text(f"{nice}\n")
    except OSError:  # no autogroups here, or no right to raise one: an even share
        pass


def reaped(stage: Stage) -> bool:
    """Whether the stage's process has ended; wait4 also gives the processor
    time that it and the processes it waited for took."""
    pid, status, usage = os.wait4(stage.proc.pid, os.WNOHANG)
    if pid == 0:
        return False
    stage.proc.returncode = os.waitstatus_to_exitcode(status)
    stage.cpu = usage.ru_utime + usage.ru_stime
    return True


def finish(stage: Stage) -> None:
    stage.seconds = time.monotonic() - stage.started
    text = (LOGS / f"{stage.name}.log").read_text(errors="replace")
    stage.counts = count(text)
    code = stage.proc.returncode
    # Anything the stage left behind in its group goes with it.
    end_groups([stage.proc.pid])
    stage.state = "passed" if code == 0 else "failed"
    passed, failed, skipped = stage.counts
    print(f"make check: {stage.name}: {stage.state} in {minutes(stage.seconds)}, "
          f"processor {minutes(stage.cpu)} ({passed} passed, {failed} failed, "
          f"{skipped} skipped)", flush=True)
    if code != 0:
        tail = text.splitlines()[-80:]
        print(f"---- the end of {stage.name}'s log (exit {code}) ----", flush=True)
        print("\n".join(tail), flush=True)
        print(f"---- end of {stage.name}'s log ----", flush=True)


def table(selected: list[Stage], total: float) -> str:
    rows = [("stage", "result", "start", "time", "processor", "passed", "failed", "skipped")]
    for s in selected:
        rows.append((s.name, s.state, minutes(s.offset) if s.seconds else "-",
                     minutes(s.seconds) if s.seconds else "-",
                     minutes(s.cpu) if s.seconds else "-", *(str(n) for n in s.counts)))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    lines = ["", f"make check: {minutes(total)} in all, processor "
             f"{minutes(sum(s.cpu for s in selected))}"]
    for i, row in enumerate(rows):
        lines.append("  ".join(cell.ljust(w) if j < 2 else cell.rjust(w)
                               for j, (cell, w) in enumerate(zip(row, widths))))
        if i == 0:
            lines.append("  ".join("-" * w for w in widths))
    passed, failed, skipped = (sum(s.counts[i] for s in selected) for i in range(3))
    failed += sum(s.state != "passed" for s in selected if s.counts[1] == 0)
    lines.append("")
    lines.append(f"check: {passed} passed, {failed} failed, {skipped} skipped")
    return "\n".join(lines)


def main() -> int:
    everything = stages()
    names = sys.argv[1:]
    unknown = [n for n in names if n not in {s.name for s in everything}]
    if unknown:
        print(f"unknown stage(s): {', '.join(unknown)}; stages: "
              f"{', '.join(s.name for s in everything)}", file=sys.stderr)
        return 2
    selected = [s for s in everything if not names or s.name in names]
    return run(selected, int(os.environ.get("KADRIX_CHECK_JOBS", "4")))


if __name__ == "__main__":
    sys.exit(main())
