"""The Polish guide (README.pl.md) says what kadrix really does: its
install steps are the README's, which the wheel tests follow, and its
table of messages shows what the module prints."""

import importlib.util
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
GUIDE = (ROOT / "README.pl.md").read_text(encoding="utf-8")
README = (ROOT / "README.md").read_text(encoding="utf-8")


def blocks(text: str, language: str) -> list[str]:
    return re.findall(rf"^```{language}\n(.*?)^```", text, re.S | re.M)


def test_the_install_steps_are_the_readmes():
    for language in ("bat", "sh"):
        venv_steps = [block for block in blocks(GUIDE, language) if "-m venv" in block]
        assert venv_steps == [block for block in blocks(README, language) if "-m venv" in block]


# The two mistakes that the guide's "Częste błędy" shows on purpose: mypy,
# and the editors that run it (Thonny's Assistant), flag them before the
# script runs.
MISTAKES = {
    "kadrix.Rect(renderer, 100, 50, 40, 20, (255, 0.5, 0))",
    'kadrix.create_window(640, 480, "Moje okno")  # brakuje koloru',
}


@pytest.mark.skipif(importlib.util.find_spec("_sqlite3") is None,
                    reason="mypy needs sqlite3, which this Python lacks (the Windows build)")
@pytest.mark.skipif(bool(os.environ.get("KADRIX_EMULATED")),
                    reason="reads the docs and the stub alone, the same files on every "
                           "architecture: the native runs check them")
def test_mypy_finds_in_the_docs_code_only_its_mistakes(tmp_path):
    """The Python blocks of both READMEs type-check against the stub, but
    for the mistakes shown on purpose."""
    lines = {}
    for doc, text in (("README", README), ("README_pl", GUIDE)):
        for number, block in enumerate(blocks(text, "python")):
            path = tmp_path / f"{doc}_{number}.py"
            path.write_text(block, encoding="utf-8")
            lines[path.name] = block.splitlines()
    # With the options Thonny's Assistant runs mypy with.
    assistant = ["--check-untyped-defs", "--warn-redundant-casts", "--warn-unused-ignores",
                 "--no-implicit-optional", "--warn-unreachable", "--allow-redefinition",
                 "--strict-equality"]
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", os.devnull, "--no-error-summary",
         *assistant, *sorted(lines)], capture_output=True, text=True, cwd=tmp_path)
    flagged = {lines[name][int(line) - 1].strip()
               for name, line in re.findall(r"^(\w+\.py):(\d+): error:", result.stdout, re.M)}
    assert lines
    assert flagged == MISTAKES, result.stdout + result.stderr


def guide_message(start: str) -> str:
    """The message of the guide's table that starts so, as its row shows it."""
    rows = re.findall(r"^\| `([^`]+)` \|", GUIDE, re.M)
    found = [row for row in rows if row.startswith(start)]
    assert len(found) == 1, rows
    return found[0]


VIDEO_BESIDE = """
import os, sys, threading, warnings
warnings.simplefilter("ignore")  # PySDL2's note on which SDL it found
import sdl2, kadrix
assert sdl2.SDL_Init(sdl2.SDL_INIT_VIDEO) == 0
"""

SCENARIOS = {
    "no-display": ("import kadrix; kadrix.create_window(100, 100, 0, 0, 0, 'x')",
                   {"DISPLAY": None, "WAYLAND_DISPLAY": None}),
    "forked": (VIDEO_BESIDE + """
pid = os.fork()
if pid == 0:
    kadrix.create_window(100, 100, 0, 0, 0, "x")
    os._exit(0)
os.waitpid(pid, 0)
""", {}),
    "another-thread": (VIDEO_BESIDE + """
worker = threading.Thread(target=kadrix.create_window, args=(100, 100, 0, 0, 0, "x"))
worker.start()
worker.join()
""", {}),
}


@pytest.mark.skipif(not hasattr(__import__("os"), "fork"), reason="forks and X11 are POSIX's")
@pytest.mark.parametrize(("start", "scenario"), [
    ("Nie można zainicjować SDL: Nie znaleziono ekranu", "no-display"),
    ("Nie można zainicjować SDL: Ten proces powstał przez fork()", "forked"),
    ("Nie można zainicjować SDL: Inna część programu", "another-thread"),
], ids=SCENARIOS)
def test_the_guides_messages_are_the_modules(spawn, start, scenario):
    code, env = SCENARIOS[scenario]
    status, _, err = spawn(["-c", code], **env).finish()
    # Before it, SDL's Wayland driver may note what it lacks.
    printed = err.decode("cp1250").splitlines()[-1]
    shown = guide_message(start)
    assert status == 0, err
    if shown.endswith("…"):
        assert printed.startswith(shown.removesuffix("…").rstrip()), (printed, shown)
    else:
        assert printed == shown
