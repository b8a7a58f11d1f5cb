"""The README's steps on Windows, as a user types them there: a virtual
environment, pip with the wheel, and the one-line window."""

import os
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


# Full paths: the steps run in another folder, on another drive under Wine.
def given_path(variable: str, default: str = "") -> str:
    value = os.environ.get(variable, default)
    return os.path.abspath(value) if value else ""


WHEEL = given_path("KADRIX_WINDOWS_WHEEL")
WHEELS = given_path("KADRIX_WINDOWS_WHEELS")
# The Python that stands for `py`: under Wine, one with the harness's
# stand-in for what Wine lacks, which python -m venv's own pip run needs.
VENV_PYTHON = given_path("KADRIX_VENV_PYTHON", sys.executable)


def run(command: list[str], folder: Path) -> None:
    done = subprocess.run(command, cwd=folder, capture_output=True)
    assert done.returncode == 0, done.stdout + done.stderr


def readme_windows_steps() -> list[list[str]]:
    """The commands of the README's Windows block, each as its words."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    block = text.split("```bat\n", 1)[1].split("```", 1)[0]
    return [[word[1:-1] if word[:1] == word[-1:] == '"' else word
             for word in shlex.split(line, posix=False)] for line in block.splitlines()]


@pytest.mark.skipif(os.name != "nt" or not (WHEEL and WHEELS),
                    reason="the Windows wheel under a Windows Python: make check runs this "
                           "under Wine")
def test_the_readmes_windows_steps(tmp_path, spawn, find_window):
    venv_step, pip_step, window_step = readme_windows_steps()
    # A user's folder, Polish letters and a space in it.
    folder = tmp_path / "Łukasz Żółć" / "projekt"
    folder.mkdir(parents=True)
    # No py launcher here.
    assert venv_step[:1] == ["py"]
    run([VENV_PYTHON, *venv_step[1:]], folder)
    # pip finds kadrix, the wheel made here, and pysdl2-dll among the wheels
    # gathered here, offline, as it would find them on PyPI.
    assert pip_step[1:] == ["-m", "pip", "install", "kadrix"]
    run([str(folder / pip_step[0]), *pip_step[1:], "--no-index", "--find-links", WHEELS,
         "--find-links", str(Path(WHEEL).parent)], folder)
    python, *code = window_step
    child = spawn(code, python=str(folder / python))
    window = find_window(child, shows=(320, 240, (30, 30, 60)))
    assert window.title == b"Okno"
    window.request_close()
    assert child.finish() == (0, b"", b"")
