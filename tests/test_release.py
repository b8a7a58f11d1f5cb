"""What a release publishes, checked here since nothing here can publish:
the files in dist/ as PyPI would take them (twine's strict check, a PyPI
page's metadata, the licence and the notices), and the workflow's runners
taking exactly the wheels that `make wheel` wrote (the source archive
builds in a bare Debian 13: tests/test_source_build.py). `make check`
builds dist/ and names it in KADRIX_DIST."""

import email.message
import email.parser
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tarfile
import zipfile
from pathlib import Path

import pytest
from conftest import ROOT, VERSION
from pythons import PYTHONS, requires_python
from pythons import tag as tag_of

DIST = os.environ.get("KADRIX_DIST")
needs_dist = pytest.mark.skipif(
    not DIST, reason="checks the files of dist/; `make check` builds them and names the folder")
WORKFLOW = ROOT / ".github" / "workflows" / "wheels.yml"


def dist_files() -> list[Path]:
    return sorted(Path(DIST).glob("kadrix-*")) if DIST else []


def metadata(path: Path) -> email.message.Message:
    """The core metadata that PyPI shows: a wheel's METADATA, an sdist's PKG-INFO."""
    if path.suffix == ".whl":
        with zipfile.ZipFile(path) as archive:
            name = next(n for n in archive.namelist() if n.endswith(".dist-info/METADATA"))
            text = archive.read(name).decode()
    else:
        with tarfile.open(path) as archive:
            text = archive.extractfile(f"kadrix-{VERSION}/PKG-INFO").read().decode()
    return email.parser.Parser().parsestr(text)


def test_the_docs_name_the_packages_version():
    named = {}
    for doc in [ROOT / "README.md", ROOT / "README.pl.md", *sorted((ROOT / "docs").glob("*.md"))]:
        for version in re.findall(r"kadrix-(\d+\.\d+\.\d+\w*)-", doc.read_text(encoding="utf-8")):
            named.setdefault(version, []).append(doc.name)
    assert set(named) <= {VERSION}, named


def test_the_readme_works_as_pypis_page():
    """README.md becomes the project's page on PyPI for good, as each
    release's long description: every link must work there, where a link
    relative to the repository leads nowhere."""
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    relative = [target for target in re.findall(r"\]\(([^)\s]*)", text)
                if not target.startswith(("https://", "#"))]
    assert relative == []


# Claims that a release itself makes false: that nothing is published, or
# that a system has not run kadrix yet, where the release's own jobs run it
# before anything is published. Each: a pattern, and what it claims.
DATED_CLAIMS = [
    (r"\bnot\s+(?:yet\s+)?(?:been\s+)?(?:published|on PyPI)\b|\bunpublished\b",
     "not published"),
    (r"\b(?:not\s+yet|until\s+then|once\s+it\s+is\s+out|for\s+now)\b", "not yet"),
    (r"\bno\s+(?:real\s+)?(?:Mac|Windows|machine|runner)\w*\s+(?:has|have)\s+(?:yet\s+)?"
     r"(?:run|loaded|tested|opened)", "no machine of that system has run it"),
    (r"\b(?:has|have)\s+(?:not|never)\s+(?:yet\s+)?(?:been\s+)?run\b"
     r"|\bnothing\b[^.]{0,40}\bhas\s+run\b", "it has not run"),
    (r"\bnot\s+on\s+(?:real\s+)?(?:Windows|macOS|a\s+Mac)\s+itself\b",
     "not tested on that system itself"),
    (r"\bfor\s+the\s+first\s+time\b|\bthe\s+first\s+(?:load|run)\s+of\b",
     "the release's jobs are the first to run it"),
    # Polish: without a real Mac; nothing has run / been published yet.
    (r"\bbez\s+prawdziwego\s+(?:Maca|Windowsa|komputera)\b", "nie na prawdziwym systemie"),
    (r"\b(?:jeszcze\s+nie|nie\s+został\w*(?:\s+jeszcze)?)\s+(?:opublikowan|uruchomi|sprawdz)\w*",
     "jeszcze nie opublikowano/uruchomiono"),
    (r"\bżaden\s+(?:Mac|komputer)\w*\s+(?:nie\s+)?(?:uruchomił|sprawdził)", "żaden Mac"),
]
PAGES = [ROOT / "README.md", ROOT / "README.pl.md", ROOT / "CHANGELOG.md",
         *sorted((ROOT / "docs").glob("*.md")), WORKFLOW]


def dated_claims(text: str) -> list[str]:
    """Each sentence of text that makes one of the claims, with the claim."""
    flat = " ".join(text.replace("#", " ").split())
    found = []
    for pattern, claim in DATED_CLAIMS:
        for match in re.finditer(pattern, flat, re.I):
            start = max(flat.rfind(". ", 0, match.start()) + 2, match.start() - 80)
            found.append(f"{claim}: ...{flat[start:match.end() + 40]}...")
    return found


@pytest.mark.parametrize("page", PAGES, ids=lambda p: p.name)
def test_no_page_says_what_the_release_makes_false(page):
    """PyPI's page, the guide, the changelog and the docs are true before
    the release and after it: they say what the release's jobs test before
    anything is published, and what is checked here."""
    assert dated_claims(page.read_text(encoding="utf-8")) == []


@pytest.mark.parametrize("sentence", [
    "The Windows wheel is built and tested here under Wine, not on Windows itself.",
    "The macOS wheel is checked file by file, but no Mac has run it.",
    "Nothing of this has run on GitHub yet.",
    "## 0.1.0 (the first release; not published yet)",
    "That is the first load of the macOS module by a real dyld.",
    "Uwaga: plik dla macOS jest zbudowany i sprawdzony bez prawdziwego Maca.",
    "Ta wersja nie została jeszcze opublikowana.",
])
def test_the_claims_table_catches_each_kind(sentence):
    assert dated_claims(sentence)


def release_tool():
    spec = importlib.util.spec_from_file_location("release", ROOT / "tools" / "release.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


REPOSITORY = "https://github.com/OWNER/kadrix"


@pytest.mark.parametrize(("urls", "faults"), [
    ({}, ["Source is None"]),
    ({"Homepage": "https://pypi.org/project/kadrix/"}, ["Source is None", "PyPI's own page"]),
    ({"Source": "https://pypi.org/project/kadrix/"}, ["Source is 'https://pypi.org", "PyPI's own"]),
    ({"Source": REPOSITORY, "Homepage": "https://test.pypi.org/project/kadrix/"},
     ["PyPI's own page"]),
    ({"Source": "https://github.com/someone-else/kadrix"}, ["not this repository's address"]),
    ({"Source": REPOSITORY}, []),
], ids=["none", "pypi-homepage", "pypi-source", "testpypi", "another-repository", "the-repository"])
def test_the_release_refuses_a_page_that_does_not_link_its_repository(monkeypatch, urls, faults):
    """PyPI's page links what [project.urls] names: the release goes out only
    when that is the repository that runs it, and no link leads back to
    PyPI itself."""
    release = release_tool()
    meta = release.project()
    monkeypatch.setattr(release, "project", lambda: {**meta, "urls": urls})
    found = release.check("", REPOSITORY)
    assert len(found) == len(faults), found
    for fault, expected in zip(found, faults):
        assert expected in fault, found


def test_the_package_links_no_pypi_page():
    urls = release_tool().project().get("urls", {})
    assert not [link for link in urls.values() if "pypi.org" in link], urls


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() != 0 or not shutil.which("git"),
                    reason="makes a git checkout that belongs to another user, as root")
def test_the_tags_check_reads_a_checkout_that_belongs_to_another_user(tmp_path):
    """In the build job's container the job runs as root, and the checkout's
    top folder is the runner's user's (uid 1001): git refuses such a
    repository unless told to trust it, and then every tag would read as
    "not on main"."""
    checkout = tmp_path / "kadrix"
    (checkout / "tools").mkdir(parents=True)
    for name in ("pyproject.toml", "CHANGELOG.md", "tools/release.py"):
        shutil.copy(ROOT / name, checkout / name)
    git = ["git", "-C", str(checkout), "-c", "user.name=k", "-c", "user.email=k@example.org"]
    subprocess.run([*git, "init", "-q"], check=True)
    subprocess.run([*git, "add", "."], check=True)
    subprocess.run([*git, "commit", "-q", "-m", "v"], check=True)
    subprocess.run([*git, "update-ref", "refs/remotes/origin/main", "HEAD"], check=True)
    os.chown(checkout, 1001, 1001)
    checked = subprocess.run([sys.executable, "tools/release.py", "check", f"v{VERSION}",
                              REPOSITORY], cwd=checkout, capture_output=True, text=True,
                             env={**os.environ, "HOME": str(tmp_path)})
    assert "main" not in checked.stderr, checked.stderr
    # What it still refuses here is the address alone.
    assert checked.stderr.count("release: ") == 1 and "Source" in checked.stderr, checked.stderr


@needs_dist
def test_dist_holds_each_systems_wheel_for_each_python_and_the_sdist():
    names = [p.name for p in dist_files()]
    assert f"kadrix-{VERSION}.tar.gz" in names
    assert sorted(n.split("-", 2)[2] for n in names if n.endswith(".whl")) == sorted(
        f"{tag_of(v)}-{tag_of(v)}-{platform}.whl" for v in PYTHONS for platform in [
            "macosx_11_0_universal2", "manylinux2014_x86_64.manylinux_2_17_x86_64",
            "manylinux_2_28_aarch64", "win_amd64"])


@needs_dist
def test_twine_passes_every_file_strictly():
    files = [str(p) for p in dist_files()]
    checked = subprocess.run([sys.executable, "-m", "twine", "check", "--strict", *files],
                             capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert checked.stdout.count("PASSED") == len(files), checked.stdout


def notices(*wheels: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(ROOT / "tools" / "notices.py"), "check",
                           *map(str, wheels)], capture_output=True, text=True)


@needs_dist
def test_every_file_carries_the_licence_and_each_wheel_the_notices_of_what_it_holds():
    """MIT asks that every copy carry kadrix's notice; the module in each
    wheel holds other projects' code too (pybind11, zig's C++ runtime, on
    Windows mingw-w64's start-up code), found by what each leaves in the
    binary, and each of those licences asks for its notice beside it."""
    licence = (ROOT / "LICENSE").read_text()
    assert licence.startswith("MIT License\n") and "the kadrix developers" in licence
    with tarfile.open(Path(DIST) / f"kadrix-{VERSION}.tar.gz") as archive:
        assert archive.extractfile(f"kadrix-{VERSION}/LICENSE").read().decode() == licence
    assert metadata(Path(DIST) / f"kadrix-{VERSION}.tar.gz").get_all("License-File") == ["LICENSE"]
    wheels = [p for p in dist_files() if p.suffix == ".whl"]
    checked = notices(*wheels)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    for wheel in wheels:
        found = next(line for line in checked.stdout.splitlines()
                     if line.startswith(wheel.name + ":"))
        assert "pybind11, libc++, libc++abi" in found, found
        assert ("the mingw-w64 runtime" in found) == wheel.name.endswith("win_amd64.whl"), found
        with zipfile.ZipFile(wheel) as archive:
            assert archive.read(f"kadrix-{VERSION}.dist-info/licenses/LICENSE").decode() == licence


@needs_dist
@pytest.mark.parametrize("dropped", ["licenses/third-party/pybind11.txt",
                                     "licenses/third-party/libunwind.txt",
                                     "licenses/third-party/mingw-w64.txt", "licenses/LICENSE"])
def test_the_notice_check_fails_on_a_wheel_without_one(tmp_path, dropped):
    wheel = next(p for p in dist_files() if p.name.endswith("win_amd64.whl"))
    broken = tmp_path / wheel.name
    with zipfile.ZipFile(wheel) as source, zipfile.ZipFile(broken, "w") as copy:
        for item in source.infolist():
            if item.filename != f"kadrix-{VERSION}.dist-info/{dropped}":
                copy.writestr(item, source.read(item))
    checked = notices(broken)
    assert checked.returncode == 1
    assert "no notice for" in checked.stderr, checked.stderr


@needs_dist
def test_each_file_makes_a_proper_pypi_page():
    from trove_classifiers import classifiers as known

    pages = {}
    for path in dist_files():
        meta = metadata(path)
        assert meta["Name"] == "kadrix" and meta["Version"] == VERSION, path.name
        assert set(meta["Requires-Python"].split(",")) == requires_python(), path.name
        assert meta["Description-Content-Type"] == "text/markdown", path.name
        assert meta.get_payload().startswith("# kadrix\n"), path.name
        # Until the repository's address goes in, no link at all; never PyPI's own page.
        urls = meta.get_all("Project-URL") or []
        assert all(u.split(", ", 1)[1].startswith("https://") for u in urls), urls
        assert not [u for u in urls if "pypi.org" in u], urls
        classifiers = meta.get_all("Classifier")
        assert classifiers and set(classifiers) <= known, set(classifiers) - known
        assert {f"Programming Language :: Python :: {v}" for v in PYTHONS} <= set(classifiers)
        # The wheels bring pysdl2-dll's SDL; the sdist builds on the system's.
        needs = meta.get_all("Requires-Dist") or []
        assert any(r.startswith("pysdl2-dll") for r in needs) == (path.suffix == ".whl"), needs
        # The project's own dependency groups are not features of kadrix.
        assert meta.get_all("Provides-Extra") is None, path.name
        assert not [r for r in needs if "extra ==" in r], needs
        pages[path.name] = (meta.get_payload(), sorted(urls), classifiers)
    # One page, whichever file PyPI reads it from.
    assert len({repr(page) for page in pages.values()}) == 1


@needs_dist
def test_the_runners_take_the_wheels_that_make_wheel_wrote():
    from ruamel.yaml import YAML
    from test_workflow import combinations

    matrix = YAML(typ="safe").load(WORKFLOW.read_text())["jobs"]["test"]["strategy"]["matrix"]
    wheels = [p.name for p in dist_files() if p.suffix == ".whl"]
    taken = set()
    for runner in combinations(matrix):
        # The pattern of the workflow's job: dist/kadrix-*-TAG-TAG-*PLATFORM*.whl
        tag = tag_of(runner["python"])
        pattern = re.compile(rf"kadrix-.*-{tag}-{tag}-.*{re.escape(runner['wheel'])}.*\.whl")
        matched = [w for w in wheels if pattern.fullmatch(w)]
        assert len(matched) == 1, (runner, wheels)
        taken.update(matched)
    assert taken == set(wheels)


# CMake's own program, not a wrapper script: it runs with nothing else on PATH.
CMAKE = shutil.which("cmake", path="/usr/bin:/usr/local/bin")


@pytest.mark.skipif(not CMAKE or sys.platform == "win32",
                    reason="needs the system's CMake, which `make test` installs; Windows finds "
                           "its compiler through the generator")
@pytest.mark.parametrize(("options", "compilers", "needs"), [
    ([], False, "a C++17 compiler, and none was found"),
    (["-DCMAKE_DISABLE_FIND_PACKAGE_SDL2=TRUE"], True, "SDL2's development files, which were "
                                                       "not found"),
    (["-DCMAKE_DISABLE_FIND_PACKAGE_Python=TRUE"], True, "the headers of the Python that builds "
                                                         "it (Python.h), which were not found"),
], ids=["no-compiler", "no-sdl", "no-python-headers"])
def test_a_build_where_no_wheel_fits_says_what_it_needs(tmp_path, options, compilers, needs):
    """pip falls back to the source archive on a system with no wheel (a 32-bit
    Raspberry Pi OS, Windows on ARM): its failure starts by saying what a
    build there takes, and how to get it."""
    if compilers and not shutil.which("c++"):
        pytest.skip("needs a C++ compiler to get as far as SDL; this run hides them")
    env = {name: value for name, value in os.environ.items() if name not in ("CC", "CXX")}
    if not compilers:
        # A PATH with CMake alone on it.
        alone = tmp_path / "bin"
        alone.mkdir()
        (alone / "cmake").symlink_to(CMAKE)
        env["PATH"] = str(alone)
    configured = subprocess.run(
        # As pip's build runs it: scikit-build-core names the Python.
        [CMAKE, "-S", str(ROOT), "-B", str(tmp_path / "build"), "-DSKBUILD=ON",
         "-DSKBUILD_PROJECT_NAME=kadrix", f"-DSKBUILD_PROJECT_VERSION={VERSION}",
         f"-DPython_EXECUTABLE={sys.executable}", *options],
        capture_output=True, text=True, env=env)
    assert configured.returncode != 0
    said = " ".join(configured.stderr.split())
    python = "python%d.%d" % sys.version_info[:2]
    assert (f"Building kadrix from source (pip does so where no ready wheel fits this system) "
            f"needs {needs} (Debian, Ubuntu, Raspberry Pi OS: sudo apt install g++ cmake "
            f"libsdl2-dev {python}-dev; Fedora: sudo dnf install gcc-c++ cmake SDL2-devel "
            f"{python}-devel)") in said, said
