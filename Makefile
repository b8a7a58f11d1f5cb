# The README's commands. Each installs what a fresh Debian machine lacks
# before it runs.
.PHONY: demo test check bench wheel

# Every C and C++ compile goes through ccache (tools/setup.sh installs it),
# whose cache lies outside the clone: a fresh clone compiles only what
# differs from a build made before. Paths inside the clone are hashed
# relative to the build's folder, so clones in different places share it.
export CCACHE_DIR ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/kadrix/ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# The cross compilers are small scripts that each clone writes anew.
export CCACHE_COMPILERCHECK := content
export CMAKE_C_COMPILER_LAUNCHER := ccache
export CMAKE_CXX_COMPILER_LAUNCHER := ccache

demo:
	bash tools/setup.sh examples
	.venv/bin/python tools/run_example.py examples/hello.py

# Most tests wait on a child or the X server for much of their time: on a
# small machine, two workers a core keep it busy.
TEST_WORKERS = $(shell n=$$(nproc); echo $$(( n < 4 ? 2 * n : n )))

# The quick check after a change: the build from source, the native tests,
# the Python suite on that build (in parallel workers, one private Xvfb
# each), and the Python blocks of the README and of the Polish guide.
# NOTE: a suite runs holding .venv's lock shared, and tools/setup.sh
# reinstalls kadrix there holding it alone: other stages of `make check`
# install into .venv too, and a reinstall leaves no kadrix there for a
# moment, which a child importing it then would not find.
test:
	bash tools/setup.sh test -C cmake.define.KADRIX_WERROR=ON
	bash tools/setup.sh --group workflow
	cmake -S . -B build/native -DKADRIX_NATIVE_TESTS=ON -DKADRIX_WERROR=ON > /dev/null
	cmake --build build/native -j2
	ctest --test-dir build/native --output-on-failure
	flock -s .venv.lock .venv/bin/python -m pytest -n $(TEST_WORKERS) --durations=15
	flock -s .venv.lock .venv/bin/python -m pytest -p tests.docs_harness -p no:cacheprovider \
	  --markdown-docs README.md README.pl.md

# Everything, every stage, the independent ones side by side (tools/check.py
# lists them and prints a table of their times and counts at the end):
# `make test`; the suite again against a build with AddressSanitizer and
# UBSan; the programs beginners run scripts in (IDLE, Thonny, a Jupyter
# kernel, the REPL in a terminal), driven on Xvfb; the wheels (`make
# wheel`); the x86_64 wheel where the system has no SDL (the tests that
# show the platform, and valgrind's), and that wheel in bare Debian 13
# systems with and without the packages the README lists; the release workflow's Linux test job, by its own
# script, in a bare Debian 13 with that job's packages; the macOS wheel,
# checked file by file (nothing here runs Mach-O); the files of dist/ as a
# release publishes them (twine, PyPI metadata, the sdist built alone, the
# release workflow's runners); the Windows build's native tests under Wine,
# and the suite under a CPython for Windows built here from source, in
# Wine, against the win_amd64 wheel; and the suite against the aarch64
# wheel on an emulated arm64 Debian.
check:
	bash tools/setup.sh --bare
	.venv/bin/python tools/check.py

# The binary wheels (x86_64 manylinux2014, aarch64 manylinux_2_28, win_amd64,
# macosx_11_0_universal2; SDL from pysdl2-dll) and the sdist, in dist/.
wheel:
	bash tools/wheel.sh

# kadrix against pygame-ce and the raw SDL floor; see docs/performance.md.
bench:
	bash tools/setup.sh bench
	.venv/bin/python bench/run.py
