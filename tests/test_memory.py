"""Memory checks under valgrind: window cycles with Rect and Input in
between read and write no memory they do not own, and what our module's calls
lose does not grow with the number of cycles.

Only the script's own process counts: SDL's D-Bus start-up forks a helper
whose report would otherwise land in the same stream. Loss records made while
a module was being imported are left out too: they are the interpreter's own
strings and tables, kept until the process ends, and whether valgrind calls a
few of them "definitely" lost shifts from run to run with the memory layout."""

import os
import re
import shutil
import subprocess
import sys

import pytest
from conftest import ROOT

pytestmark = [
    pytest.mark.skipif(bool(os.environ.get("KADRIX_EMULATED")),
                       reason="valgrind cannot run under qemu's user-mode emulation"),
    pytest.mark.skipif(shutil.which("valgrind") is None, reason="valgrind is not installed"),
    pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                       reason="valgrind cannot run a process that carries AddressSanitizer"),
]

LOST = re.compile(r"==\d+== ([\d,]+) bytes in [\d,]+ blocks are definitely lost.*?\n==\d+== \n",
                  re.S)
IMPORTING = ("dl_open_worker", "_imp_create_dynamic", "_imp_exec_dynamic",
             "import_find_and_load")


def start_under_valgrind(cycles: int, display: str) -> subprocess.Popen:
    cmd = ["valgrind", f"--suppressions={ROOT / 'tests' / 'valgrind.supp'}",
           "--error-exitcode=99", "--errors-for-leak-kinds=none", "--undef-value-errors=no",
           "--leak-check=full", "--show-leak-kinds=definite", "--num-callers=40",
           "--child-silent-after-fork=yes",
           sys.executable, str(ROOT / "tests" / "cycles.py"), str(cycles)]
    env = {**os.environ, "DISPLAY": display, "PYTHONMALLOC": "malloc"}
    return subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, cwd=ROOT / "tests")


def report_of(child: subprocess.Popen, cycles: int) -> str:
    out, err = child.communicate(timeout=900)
    assert child.returncode == 0, err[-8000:]
    assert out == f"ok {cycles}\n"
    return err


def lost_in_our_calls(report: str) -> int:
    return sum(int(match.group(1).replace(",", "")) for match in LOST.finditer(report)
               if "kadrix" in match.group(0)
               and not any(frame in match.group(0) for frame in IMPORTING))


@pytest.mark.long
def test_window_cycles_are_clean_and_do_not_leak(x_display):
    # The two runs side by side: valgrind runs each on one thread.
    children = {cycles: start_under_valgrind(cycles, x_display) for cycles in (2, 20)}
    try:
        few, many = (report_of(child, cycles) for cycles, child in children.items())
    finally:
        for child in children.values():
            child.kill()
            child.communicate()
    assert lost_in_our_calls(many) == lost_in_our_calls(few)
