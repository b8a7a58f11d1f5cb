"""The Python versions that kadrix is built for, from tools/pythons.txt:
PYTHONS maps each version ("3.13"), oldest first, to the Debian suite whose
own Python it is."""

from pathlib import Path

LIST = Path(__file__).resolve().parent / "pythons.txt"
PYTHONS = dict(line.split() for line in LIST.read_text().splitlines()
               if line.strip() and not line.startswith("#"))


def tag(version: str) -> str:
    """The wheel's tag of a version: cp313 for 3.13."""
    return "cp" + version.replace(".", "")


def requires_python() -> set[str]:
    """requires-python's two bounds: from the oldest version, and below the
    one after the newest (the list has no gaps)."""
    versions = list(PYTHONS)
    major, minor = versions[-1].split(".")
    return {f">={versions[0]}", f"<{major}.{int(minor) + 1}"}
