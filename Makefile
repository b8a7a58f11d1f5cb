# The two commands of the README, plus the benchmarks. Each installs what a
# fresh Debian machine lacks before it runs.
.PHONY: demo test bench wheel

demo:
	bash tools/setup.sh examples
	.venv/bin/python tools/run_example.py examples/hello.py

# Native tests, the Python suite (with the valgrind and fuzzing checks), the
# Python blocks of the README and of the Polish guide, the suite again
# against a build with AddressSanitizer and UBSan, once more against the
# x86_64 wheel, installed where the system has no SDL, and the
# wheel in bare Debian 13 systems, with and without the packages the README
# lists; the macOS wheel, checked file by file (nothing here runs Mach-O),
# and the GitHub Actions workflow that would run it on a Mac; then the
# Windows build under Wine, the suite
# under a CPython for Windows built here from source, in Wine, against the
# win_amd64 wheel, and last the suite against the aarch64 wheel on an
# emulated arm64 Debian.
test:
	bash tools/setup.sh test -C cmake.define.KADRIX_WERROR=ON
	bash tools/setup.sh --group workflow
	cmake -S . -B build/native -DKADRIX_NATIVE_TESTS=ON -DKADRIX_WERROR=ON
	cmake --build build/native -j2
	ctest --test-dir build/native --output-on-failure
	.venv/bin/python -m pytest
	.venv/bin/python -m pytest -p tests.docs_harness -p no:cacheprovider --markdown-docs \
	  README.md README.pl.md
	bash tools/sanitize.sh
	bash tools/wheel.sh
	bash tools/test_wheel.sh
	bash tools/test_system_packages.sh
	KADRIX_MACOS_WHEEL=$(CURDIR)/dist/kadrix-0.1.0-cp313-cp313-macosx_11_0_universal2.whl \
	  KADRIX_MACOS_PYTHON="$$(bash tools/macos_python/build.sh)" \
	  .venv/bin/python -m pytest -p no:cacheprovider tests/test_macos.py
	bash tools/cross_build.sh
	KADRIX_WINDOWS_BUILD=$(CURDIR)/build/windows \
	  KADRIX_WINDOWS_WHEEL=$(CURDIR)/dist/kadrix-0.1.0-cp313-cp313-win_amd64.whl \
	  .venv/bin/python -m pytest -p no:cacheprovider tests/test_windows.py
	bash tools/test_windows_python.sh
	bash tools/test_wheel_aarch64.sh

# The binary wheels (x86_64 manylinux2014, aarch64 manylinux_2_28, win_amd64,
# macosx_11_0_universal2; SDL from pysdl2-dll) and the sdist, in dist/.
wheel:
	bash tools/wheel.sh

# kadrix against pygame-ce and the raw SDL floor; see docs/performance.md.
bench:
	bash tools/setup.sh bench
	.venv/bin/python bench/run.py
