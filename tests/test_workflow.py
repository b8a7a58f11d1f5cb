"""The GitHub Actions workflow that runs the wheels on real macOS and Windows
machines cannot run here; it is checked instead: against GitHub's schema for
workflows (check-jsonschema's copy), and by zizmor's offline audits
(expressions expanded into shell code, triggers that run a fork's code
with the repository's secrets, credentials left in the checkout, and the
rest). Each check must also catch a fault of its
kind, so that a silent tool cannot pass the file."""

import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import ROOT

WORKFLOW = ROOT / ".github" / "workflows" / "wheels.yml"
TOOLS = Path(sys.executable).parent


def tool(name: str) -> str:
    found = shutil.which(name, path=str(TOOLS)) or shutil.which(name)
    if not found:
        pytest.skip(f"{name} is not installed; `make test` installs it")
    return found


def schema(path: Path) -> subprocess.CompletedProcess:
    return subprocess.run([tool("check-jsonschema"), "--builtin-schema", "vendor.github-workflows",
                           str(path)], capture_output=True, text=True)


def audit(path: Path) -> subprocess.CompletedProcess:
    return subprocess.run([tool("zizmor"), "--offline", "--no-progress", str(path)],
                          capture_output=True, text=True)


def test_workflow_passes_the_schema_and_the_audits():
    checked = schema(WORKFLOW)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    audited = audit(WORKFLOW)
    assert audited.returncode == 0, audited.stdout + audited.stderr


@pytest.mark.parametrize("check, before, after", [
    (schema, "    runs-on: ${{ matrix.os }}", "    run-on: ${{ matrix.os }}"),
    (audit, 'run: sudo env "PATH=$PATH" make wheel\n',
     'run: sudo env "PATH=$PATH" make wheel \'${{ github.event.pull_request.title }}\'\n'),
    (audit, "  pull_request:\n", "  pull_request_target:\n"),
])
def test_each_check_catches_a_fault_of_its_kind(tmp_path, check, before, after):
    text = WORKFLOW.read_text()
    assert before in text
    broken = tmp_path / ".github" / "workflows" / "wheels.yml"
    broken.parent.mkdir(parents=True)
    broken.write_text(text.replace(before, after, 1))
    assert check(broken).returncode != 0


def test_runners_take_the_wheels_that_make_wheel_writes():
    text = WORKFLOW.read_text()
    written = (ROOT / "tools" / "wheel.sh").read_text()
    for runner, tag in [("macos-14", "macosx_11_0_universal2"), ("windows-2022", "win_amd64")]:
        assert f"- os: {runner}\n            wheel: {tag}\n" in text
        assert f"cp313-cp313-{tag}" in written
