"""The GitHub Actions workflow that runs the wheels on real machines and
publishes a release cannot run here; it is checked instead: against
GitHub's schema for workflows (check-jsonschema's copy), by zizmor's
offline audits (expressions expanded into shell code, triggers that run a
fork's code with the repository's secrets, credentials left in the
checkout, broad permissions, actions not pinned by commit, and the rest),
for runners GitHub has retired, for actions on a runtime the runners no
longer serve, for an upload action whose twine refuses the package's
metadata, and for the release's own rule: the jobs that may ask GitHub for
a token run only on a tag or by hand, after every test. Each check must also
catch a fault of its kind, so that a silent tool cannot pass the file."""

import importlib.metadata
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from conftest import ROOT
from pythons import PYTHONS

WORKFLOW = ROOT / ".github" / "workflows" / "wheels.yml"
DEPENDABOT = ROOT / ".github" / "dependabot.yml"
TOOLS = Path(sys.executable).parent

# Runner labels that GitHub has retired: a job asking for one never gets a
# machine, and the release waits on it for good. Each with its date and
# GitHub's announcement (github.com/actions/runner-images/issues/N).
RETIRED_RUNNERS = {
    "macos-12": ("2024-12-03", 10721),
    "macos-13": ("2025-12-04", 13046),
    "macos-13-large": ("2025-12-04", 13046),
    "macos-13-xlarge": ("2025-12-04", 13046),
    "macos-14": ("2026-11-02", 13518),
    "macos-14-large": ("2026-11-02", 13518),
    "macos-14-xlarge": ("2026-11-02", 13518),
    "ubuntu-20.04": ("2025-04-15", 11101),
    "windows-2019": ("2025-06-30", 12045),
}

# Each action's release, by the commit a workflow pins, and the runtime its
# action.yml names at that commit (read from the action's own repository).
# GitHub's runners run JavaScript actions on Node 24; one on an older Node
# warns now and stops once GitHub drops that Node. A new pin goes in here
# with its action.yml's `runs.using`.
ACTIONS = {
    ("actions/checkout", "3d3c42e5aac5ba805825da76410c181273ba90b1"): ("v7.0.1", "node24"),
    ("actions/setup-python", "5fda3b95a4ea91299a34e894583c3862153e4b97"): ("v7.0.0", "node24"),
    ("actions/upload-artifact", "bbbca2ddaa5d8feaa63e36b76fdaad77386f024f"): ("v7.0.0", "node24"),
    ("actions/download-artifact", "3e5f45b2cfb9172054b4087a40e8e0b5a5461e7c"):
        ("v8.0.1", "node24"),
    ("actions/attest", "1e69f48acb82d1966a394da916b4c1698aa569d6"): ("v4.2.2", "node24"),
    # A composite action that runs its own container image.
    ("pypa/gh-action-pypi-publish", "7245906fb61fa33a13554f9d5fb856fe61758086"):
        ("v1.14.3", "composite"),
    # Earlier pins, for the checks' own test below.
    ("actions/checkout", "11bd71901bbe5b1630ceea73d27597364c9af683"): ("v4.2.2", "node20"),
    ("pypa/gh-action-pypi-publish", "81e9d935c883d0b210363ab89cf05f3894778450"):
        ("v1.8.14", "docker"),
}
CURRENT_RUNTIMES = {"node24", "composite", "docker"}

# The upload action runs its own twine on the files first, and that twine
# refuses core metadata newer than it knows: twine before 6.1 refuses
# Metadata-Version 2.4 ("Metadata is missing required fields: Name,
# Version"), which the action bundles from v1.12.3 (the action's issue 354).
# The newest Metadata-Version each release's twine takes:
PUBLISH_METADATA = {"v1.8.14": "2.3", "v1.14.3": "2.4"}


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


CHECKOUT = "actions/checkout@3d3c42e5aac5ba805825da76410c181273ba90b1  # v7.0.1\n"
USES = re.compile(r"^\s*(?:-\s+)?uses:\s*([\w.-]+/[\w.-]+)@(\S+)(?:\s+#\s*(\S+))?", re.M)


def load(path: Path):
    yaml = pytest.importorskip("ruamel.yaml", reason="ruamel.yaml is not installed; "
                               "`make test` installs it")
    return yaml.YAML(typ="safe").load(path.read_text())


def runner_labels(workflow: dict) -> set[str]:
    """Every label a job may run on, its matrix's values included."""
    labels = set()
    for job in workflow["jobs"].values():
        runs_on = job["runs-on"]
        named = re.fullmatch(r"\$\{\{\s*matrix\.(\w+)\s*\}\}", runs_on)
        if not named:
            labels.add(runs_on)
            continue
        labels.update(row[named.group(1)] for row in combinations(job["strategy"]["matrix"]))
    return labels


def combinations(matrix: dict) -> list[dict]:
    """The jobs a matrix makes, as GitHub makes them: every combination of
    its lists, then each `include` row added to the combinations whose
    values it does not change (or made a job of its own if it fits none)."""
    axes = {key: values for key, values in matrix.items() if key not in ("include", "exclude")}
    combos = [{}]
    for key, values in axes.items():
        combos = [{**combo, key: value} for combo in combos for value in values]
    excluded = matrix.get("exclude", [])
    combos = [c for c in combos if not any(e.items() <= c.items() for e in excluded)]
    for row in matrix.get("include", []):
        fitting = [c for c in combos if all(c[k] == v for k, v in row.items() if k in axes)]
        for combo in fitting:
            combo.update(row)
        if not fitting:
            combos.append(dict(row))
    return [c for c in combos if c]


def retired_runners(path: Path) -> list[str]:
    return [f"{label}: retired on {RETIRED_RUNNERS[label][0]} "
            f"(actions/runner-images#{RETIRED_RUNNERS[label][1]})"
            for label in sorted(runner_labels(load(path))) if label in RETIRED_RUNNERS]


def stale_actions(path: Path) -> list[str]:
    """Actions pinned to an unknown commit, a version other than the
    commit's, or a release on a runtime the runners no longer serve."""
    faults = []
    for action, commit, version in USES.findall(path.read_text()):
        known = ACTIONS.get((action, commit))
        if known is None:
            faults.append(f"{action}@{commit}: add its release and runtime to ACTIONS")
        elif known[0] != version:
            faults.append(f"{action}@{commit} is {known[0]}, not {version}")
        elif known[1] not in CURRENT_RUNTIMES:
            faults.append(f"{action} {version} runs on {known[1]}")
    return faults


def refused_metadata(path: Path) -> list[str]:
    """The upload action's releases whose twine refuses kadrix's metadata."""
    ours = importlib.metadata.metadata("kadrix")["Metadata-Version"]
    faults = []
    for action, _, version in USES.findall(path.read_text()):
        if action != "pypa/gh-action-pypi-publish":
            continue
        taken = PUBLISH_METADATA.get(version)
        if taken is None:
            faults.append(f"the upload action {version}: add its twine's newest Metadata-Version")
        elif tuple(map(int, taken.split("."))) < tuple(map(int, ours.split("."))):
            faults.append(f"the upload action {version} takes Metadata-Version up to {taken}; "
                          f"kadrix's is {ours}")
    return faults


def unpinned_images(path: Path) -> list[str]:
    """Container images named by tag alone: the tag moves, the digest
    (@sha256:...) does not (zizmor's pedantic audit unpinned-images)."""
    workflow = load(path)
    images = []
    for name, job in workflow["jobs"].items():
        if isinstance(job.get("container"), str) and "${{" not in job["container"]:
            images.append((name, job["container"]))
        for row in job.get("strategy", {}).get("matrix", {}).get("include", []):
            if row.get("container"):
                images.append((f"{name} ({row.get('os') or row.get('python')})", row["container"]))
    return [f"{name}: {image} is not pinned by digest" for name, image in images
            if not re.fullmatch(r"[\w./-]+:[\w.-]+@sha256:[0-9a-f]{64}", image)]


@pytest.mark.parametrize("check", [retired_runners, stale_actions, refused_metadata,
                                   unpinned_images])
def test_the_runners_the_actions_and_the_upload_are_current(check):
    assert check(WORKFLOW) == []


def test_dependabot_keeps_the_actions_current():
    checked = subprocess.run([tool("check-jsonschema"), "--builtin-schema", "vendor.dependabot",
                              str(DEPENDABOT)], capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    audited = audit(DEPENDABOT)
    assert audited.returncode == 0, audited.stdout + audited.stderr
    updates = load(DEPENDABOT)["updates"]
    assert {(u["package-ecosystem"], u["directory"]) for u in updates} >= {
        ("github-actions", "/")}


@pytest.mark.parametrize("check, before, after", [
    (schema, "    runs-on: ${{ matrix.os }}", "    run-on: ${{ matrix.os }}"),
    (audit, "run: bash tools/job_build.sh\n",
     "run: bash tools/job_build.sh '${{ github.event.pull_request.title }}'\n"),
    (audit, '        run: python3 tools/release.py check "$TAG" "$REPOSITORY"\n',
     '        run: python3 tools/release.py check "${{ github.ref_name }}" "$REPOSITORY"\n'),
    (audit, "  pull_request:\n", "  pull_request_target:\n"),
    (audit, CHECKOUT + "        with:\n          persist-credentials: false\n", CHECKOUT),
    (audit, "    timeout-minutes: 60\n    permissions:\n      contents: read\n",
     "    timeout-minutes: 60\n    permissions: write-all\n"),
    (audit, "pypa/gh-action-pypi-publish@7245906fb61fa33a13554f9d5fb856fe61758086  # v1.14.3",
     "pypa/gh-action-pypi-publish@release/v1"),
    (retired_runners, "            os: macos-15  #", "            os: macos-14  #"),
    (stale_actions, CHECKOUT, "actions/checkout@11bd71901bbe5b1630ceea73d27597364c9af683  # v4.2.2\n"),
    (stale_actions, CHECKOUT, "actions/checkout@3d3c42e5aac5ba805825da76410c181273ba90b1  # v7.0.0\n"),
    (refused_metadata, "pypa/gh-action-pypi-publish@7245906fb61fa33a13554f9d5fb856fe61758086  # v1.14.3",
     "pypa/gh-action-pypi-publish@81e9d935c883d0b210363ab89cf05f3894778450  # v1.8.14"),
    (unpinned_images, "container: debian:13@sha256:", "container: debian:13\n#"),
    (unpinned_images, "container: debian:13-slim@sha256:", "container: debian:13-slim\n#"),
], ids=["schema", "title-in-shell", "tag-in-shell", "fork-with-secrets", "kept-credentials",
        "write-all", "unpinned-action", "retired-runner", "node20-action", "wrong-version",
        "old-twine", "unpinned-image", "unpinned-matrix-image"])
def test_each_check_catches_a_fault_of_its_kind(tmp_path, check, before, after):
    text = WORKFLOW.read_text()
    assert before in text
    broken = tmp_path / ".github" / "workflows" / "wheels.yml"
    broken.parent.mkdir(parents=True)
    broken.write_text(text.replace(before, after, 1))
    found = check(broken)
    assert found if isinstance(found, list) else found.returncode != 0


def test_only_the_publishing_jobs_may_ask_for_a_token_and_only_after_every_test():
    workflow = load(WORKFLOW)
    assert workflow["permissions"] == {}
    jobs = workflow["jobs"]
    for name, job in jobs.items():
        assert isinstance(job.get("permissions"), dict), f"{name} names no permissions of its own"
    asking = {name for name, job in jobs.items() if job["permissions"].get("id-token") == "write"}
    assert asking == {"publish", "rehearse"}
    for name, environment in [("publish", "pypi"), ("rehearse", "testpypi")]:
        assert set(jobs[name]["needs"]) == {"build", "test"}
        assert jobs[name]["environment"]["name"] == environment
    assert jobs["release"]["needs"] == "publish"
    assert jobs["test"]["strategy"]["fail-fast"] is False


def expression(text: str, event: str, ref: str):
    """The value of a workflow expression (the few operators this workflow
    uses) for a run of that event on that ref."""
    inner = re.fullmatch(r"\$\{\{(.*)\}\}", text.strip())
    code = inner.group(1) if inner else text
    code = code.replace("&&", " and ").replace("||", " or ")
    code = re.sub(r"!(?!=)", " not ", code)
    code = code.replace("startsWith(", "starts_with(")
    code = re.sub(r"\bgithub\.(\w+)", r"github['\1']", code)
    github = {"event_name": event, "ref": ref, "ref_name": ref.rpartition("/")[2]}
    return eval(code, {"starts_with": str.startswith, "github": github})  # noqa: S307


def group(text: str, event: str, ref: str) -> str:
    return re.sub(r"\$\{\{(.*?)\}\}", lambda m: str(expression(m.group(0), event, ref)), text)


# Each kind of run: what it publishes, and whether a newer run of its group
# cuts it short.
RUNS = [
    # event, ref, publish (and release), rehearse, cut short by a newer run
    ("push", "refs/heads/main", False, False, True),
    ("pull_request", "refs/pull/7/merge", False, False, True),
    ("push", "refs/tags/v0.1.0", True, False, False),
    ("workflow_dispatch", "refs/heads/main", False, True, False),
    ("workflow_dispatch", "refs/tags/v0.1.0", False, True, False),
]


@pytest.mark.parametrize(("event", "ref", "publishes", "rehearses", "cancellable"), RUNS,
                         ids=["push-main", "pull-request", "pushed-tag", "rehearsal",
                              "dispatch-on-tag"])
def test_only_a_pushed_tag_publishes_and_a_rehearsal_runs_apart(event, ref, publishes,
                                                                rehearses, cancellable):
    workflow = load(WORKFLOW)
    jobs = workflow["jobs"]
    assert expression(jobs["publish"]["if"], event, ref) is publishes
    assert expression(jobs["release"]["if"], event, ref) is publishes
    assert expression(jobs["rehearse"]["if"], event, ref) is rehearses
    concurrency = workflow["concurrency"]
    assert expression(concurrency["cancel-in-progress"], event, ref) is cancellable
    # A rehearsal on main never shares the group of the pushes to main.
    if event == "workflow_dispatch":
        assert group(concurrency["group"], event, ref) != group(concurrency["group"], "push", ref)


def test_every_job_runs_a_script_that_make_check_runs_too():
    """What a job builds or tests is a script of tools/, not shell written
    into the workflow, and `make check` runs that script as well."""
    workflow = load(WORKFLOW)
    # The build runs where `make check` proves it: GitHub's Ubuntu lacks
    # Debian's archive keyring, which the cross builds' Debian packages need.
    assert workflow["jobs"]["build"]["container"].startswith("debian:13@sha256:")
    scripts = set()
    for job in workflow["jobs"].values():
        for step in job["steps"]:
            scripts.update(re.findall(r"tools/[\w/]+\.(?:sh|py)", step.get("run", "")))
    assert {"tools/job_build.sh", "tools/job_test.sh"} <= scripts
    # The build job's script installs what Debian 13 lacks, then runs
    # `make wheel` and the scripts it names.
    build = (ROOT / "tools" / "job_build.sh").read_text()
    assert "make wheel\n" in build
    scripts = (scripts - {"tools/release.py"}) | (
        set(re.findall(r"^bash (tools/\w+\.sh)", build, re.M)) - {"tools/setup.sh"})
    check = (ROOT / "tools" / "check.py").read_text()
    run_by_check = check + "".join(
        (ROOT / path).read_text() for path in re.findall(r"tools/\w+\.sh", check))
    for script in scripts:
        assert script in run_by_check, f"{script} is not run by make check"


def test_each_system_tests_each_listed_python_in_its_own_job():
    """The test job's matrix: every system with every version of
    tools/pythons.txt, and the bare Debian of each version's own suite."""
    matrix = load(WORKFLOW)["jobs"]["test"]["strategy"]["matrix"]
    assert matrix["python"] == list(PYTHONS)
    jobs = combinations(matrix)
    assert len(jobs) == len(matrix["system"]) * len(PYTHONS)
    for job in jobs:
        assert {"os", "wheel", "python", "system"} <= job.keys(), job
    # Each image by its name; its digest pins it (unpinned_images).
    containers = {job["python"]: job["container"].partition("@")[0] for job in jobs
                  if "container" in job}
    assert containers == {v: "debian:13-slim" if suite == "trixie" else f"debian:{suite}-slim"
                          for v, suite in PYTHONS.items()}


def test_the_matrix_expands_as_github_expands_it():
    matrix = {"python": ["3.13", "3.14"], "system": ["a", "b"],
              "include": [{"system": "a", "os": "A"}, {"system": "b", "os": "B"},
                          {"system": "b", "python": "3.14", "container": "c"},
                          {"system": "c", "os": "C"}]}
    assert combinations(matrix) == [
        {"python": "3.13", "system": "a", "os": "A"},
        {"python": "3.13", "system": "b", "os": "B"},
        {"python": "3.14", "system": "a", "os": "A"},
        {"python": "3.14", "system": "b", "os": "B", "container": "c"},
        {"system": "c", "os": "C"}]


def test_a_rerun_of_publish_uploads_the_same_files_and_skips_none_that_differ():
    """A re-run of a failed publish takes the run's own `dist` artifact
    again; PyPI answers OK for a file it has with the same name and hashes,
    so the re-run uploads what is missing. Without `skip-existing`, a file
    of the same name with other contents fails the job rather than being
    skipped unseen; the rehearsal, which builds a version's files anew each
    time, skips those on TestPyPI."""
    jobs = load(WORKFLOW)["jobs"]

    def steps(job: str, action: str) -> list[dict]:
        return [step for step in jobs[job]["steps"] if step.get("uses", "").startswith(action)]

    for job in ("publish", "rehearse"):
        assert [step["with"]["name"] for step in steps(job, "actions/download-artifact")] == ["dist"]
    assert not steps("publish", "pypa/gh-action-pypi-publish")[0].get("with", {}).get(
        "skip-existing")
    assert steps("rehearse", "pypa/gh-action-pypi-publish")[0]["with"]["skip-existing"] is True
