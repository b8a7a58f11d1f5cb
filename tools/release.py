"""What the release workflow asks of the repository before it builds: the
version is pyproject.toml's alone, and everything else reads it from there.

    python tools/release.py version          prints the version
    python tools/release.py check TAG URL    fails unless TAG is "v" + the
                                             version, its commit is on main,
                                             and the package's Source address
                                             is URL (the repository); an empty
                                             TAG (the rehearsal) skips the
                                             tag's own checks
    python tools/release.py notes            prints CHANGELOG.md's entry for
                                             the version

Standard library only: the workflow runs it before anything is installed."""

import re
import subprocess
import sys
import tomllib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def project() -> dict:
    with open(ROOT / "pyproject.toml", "rb") as file:
        return tomllib.load(file)["project"]


def notes(version: str) -> str:
    """The CHANGELOG.md section headed "## VERSION ...", without its heading."""
    section: list[str] = []
    inside = False
    for line in (ROOT / "CHANGELOG.md").read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            if inside:
                break
            inside = line[3:].split()[0] == version
            continue
        if inside:
            section.append(line)
    return "\n".join(section).strip()


def on_main() -> str | None:
    """Whether the checked-out commit is on main (origin's, as fetched):
    None when it is, else what is wrong. The checkout is trusted for this
    command alone: in the build job's container it belongs to the runner's
    user, not to root, and git refuses another user's repository."""
    found = subprocess.run(["git", "-c", f"safe.directory={ROOT}", "merge-base",
                            "--is-ancestor", "HEAD", "origin/main"],
                           cwd=ROOT, capture_output=True, text=True)
    if found.returncode == 0:
        return None
    if found.returncode == 1:
        return "is on a commit that is not on main; tag a commit of main, once its workflow " \
               "run has passed"
    return f"could not be checked against main: git says {found.stderr.strip()!r}"


def check(tag: str, url: str) -> list[str]:
    meta = project()
    version = meta["version"]
    faults = []
    if tag and tag != f"v{version}":
        faults.append(f"the tag {tag} does not name the package's version {version} "
                      f"(pyproject.toml); the tag for it is v{version}")
    if tag and (fault := on_main()):
        faults.append(f"the tag {tag} {fault}")
    urls = meta.get("urls", {})
    source = urls.get("Source")
    if source != url:
        faults.append(f"pyproject.toml's [project.urls] Source is {source!r}, "
                      f"not this repository's address {url!r}")
    # PyPI's page lists these links; one to PyPI itself leads back to the page.
    for name, link in urls.items():
        if re.match(r"https?://(?:test\.)?pypi\.org(?:/|$)", link):
            faults.append(f"pyproject.toml's [project.urls] {name} is PyPI's own page ({link}); "
                          "link the repository instead")
    if not notes(version):
        faults.append(f"CHANGELOG.md has no entry headed '## {version}'")
    return faults


def main(argv: list[str]) -> int:
    match argv:
        case ["version"]:
            print(project()["version"])
        case ["notes"]:
            print(notes(project()["version"]))
        case ["check", tag, url]:
            faults = check(tag, url)
            for fault in faults:
                print(f"release: {fault}", file=sys.stderr)
            return 1 if faults else 0
        case _:
            print(__doc__, file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
