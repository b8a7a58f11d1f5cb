"""The README's steps on Windows, as a user types them there: a virtual
environment, pip with the wheel, and the one-line window."""

import os
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
WHEEL = os.environ.get("KADRIX_WINDOWS_WHEEL", "")
WHEELS = os.environ.get("KADRIX_WINDOWS_WHEELS", "")


def readme_windows_steps() -> list[list[str]]:
    """The commands of the README's Windows block, each as its words."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    block = text.split("```bat\n", 1)[1].split("```", 1)[0]
    return [[word[1:-1] if word[:1] == word[-1:] == '"' else word
             for word in shlex.split(line, posix=False)] for line in block.splitlines()]


@pytest.mark.skipif(os.name != "nt" or not (WHEEL and WHEELS),
                    reason="the Windows wheel under a Windows Python: make test runs this "
                           "under Wine")
def test_the_readmes_windows_steps(tmp_path, spawn, find_window):
    venv_step, pip_step, window_step = readme_windows_steps()
    # A user's folder, Polish letters and a space in it.
    folder = tmp_path / "Łukasz Żółć" / "projekt"
    folder.mkdir(parents=True)
    # No py launcher here: the Python it would pick runs these tests.
    assert venv_step[:2] == ["py", "-3.13"]
    subprocess.run([sys.executable, *venv_step[2:]], cwd=folder, check=True,
                   capture_output=True)
    # pip takes the wheel and pysdl2-dll from the wheels gathered here, offline.
    assert Path(pip_step[-1]).name == Path(WHEEL).name
    subprocess.run([str(folder / pip_step[0]), *pip_step[1:-1], "--no-index", "--find-links",
                    WHEELS, WHEEL], cwd=folder, check=True, capture_output=True)
    python, *code = window_step
    child = spawn(code, python=str(folder / python))
    window = find_window(child, shows=(320, 240, (30, 30, 60)))
    assert window.title == b"Okno"
    window.request_close()
    assert child.finish() == (0, b"", b"")
