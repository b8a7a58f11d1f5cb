"""The GitHub Actions workflow that runs the wheels on real machines and
publishes a release cannot run here; it is checked instead: against
GitHub's schema for workflows (check-jsonschema's copy), by zizmor's
offline audits (expressions expanded into shell code, triggers that run a
fork's code with the repository's secrets, credentials left in the
checkout, broad permissions, actions not pinned by commit, and the rest),
and for the release's own rule: the one job that may ask GitHub for a
token runs only on a tag, after every test. Each check must also catch a
fault of its kind, so that a silent tool cannot pass the file."""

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


@pytest.mark.parametrize("workflow", sorted(WORKFLOW.parent.glob("*.yml")), ids=lambda p: p.name)
def test_workflow_passes_the_schema_and_the_audits(workflow):
    checked = schema(workflow)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    audited = audit(workflow)
    assert audited.returncode == 0, audited.stdout + audited.stderr


CHECKOUT = "actions/checkout@11bd71901bbe5b1630ceea73d27597364c9af683  # v4.2.2\n"


@pytest.mark.parametrize("check, before, after", [
    (schema, "    runs-on: ${{ matrix.os }}", "    run-on: ${{ matrix.os }}"),
    (audit, 'run: sudo env "PATH=$PATH" make wheel\n',
     'run: sudo env "PATH=$PATH" make wheel \'${{ github.event.pull_request.title }}\'\n'),
    (audit, '        run: python tools/release.py check "$TAG" "$REPOSITORY"\n',
     '        run: python tools/release.py check "${{ github.ref_name }}" "$REPOSITORY"\n'),
    (audit, "  pull_request:\n", "  pull_request_target:\n"),
    (audit, CHECKOUT + "        with:\n          persist-credentials: false\n", CHECKOUT),
    (audit, "    timeout-minutes: 60\n    permissions:\n      contents: read\n",
     "    timeout-minutes: 60\n    permissions: write-all\n"),
    (audit, "pypa/gh-action-pypi-publish@81e9d935c883d0b210363ab89cf05f3894778450  # v1.8.14",
     "pypa/gh-action-pypi-publish@release/v1"),
], ids=["schema", "title-in-shell", "tag-in-shell", "fork-with-secrets", "kept-credentials",
        "write-all", "unpinned-action"])
def test_each_check_catches_a_fault_of_its_kind(tmp_path, check, before, after):
    text = WORKFLOW.read_text()
    assert before in text
    broken = tmp_path / ".github" / "workflows" / "wheels.yml"
    broken.parent.mkdir(parents=True)
    broken.write_text(text.replace(before, after, 1))
    assert check(broken).returncode != 0


def test_only_the_publishing_job_may_ask_for_a_token_and_only_after_every_test():
    yaml = pytest.importorskip("ruamel.yaml", reason="ruamel.yaml is not installed; "
                               "`make test` installs it")
    workflow = yaml.YAML(typ="safe").load(WORKFLOW.read_text())
    assert workflow["permissions"] == {}
    jobs = workflow["jobs"]
    for name, job in jobs.items():
        assert isinstance(job.get("permissions"), dict), f"{name} names no permissions of its own"
    asking = {name for name, job in jobs.items() if job["permissions"].get("id-token") == "write"}
    assert asking == {"publish"}
    publish = jobs["publish"]
    assert set(publish["needs"]) == {"build", "test"}
    assert publish["if"] == "startsWith(github.ref, 'refs/tags/v')"
    assert publish["environment"]["name"] == "pypi"
    assert jobs["release"]["needs"] == "publish"
    assert jobs["test"]["strategy"]["fail-fast"] is False
