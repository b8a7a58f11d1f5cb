#!/usr/bin/env bash
# Runs the Python suite under CPython 3.13 for Windows (tools/windows_python/),
# in Wine: the cp313 win_amd64 wheel and pysdl2-dll's installed by that Python's
# own pip, beside the test dependencies' Windows wheels, with no SDL2.dll
# anywhere else. Windows draws through Wine on an Xvfb started here, which
# also listens on TCP: this Python has no AF_UNIX for python-xlib.
# The suite's time goes in waiting for Wine to start each child, one after
# another: it runs in two halves side by side, each in a Wine prefix and on
# an Xvfb of its own. Wine's desktop process, which every program of a
# prefix shares, keeps to the X server of the program that started it, and
# each half's windows are read back on its own server, undisturbed.
# The prefixes are not the Windows build's (tools/test_windows_build.sh),
# whose tests run beside these.
# Usage: tools/test_windows_python.sh [pytest argument...]   (with arguments,
#        one run of the whole suite)
set -euo pipefail
cd "$(dirname "$0")/.."
# The first half's prefix, which also serves the Python's own build below
# when that is not made yet (tools/windows_python/build.sh).
export KADRIX_WINEPREFIX="$PWD/build/wine-python"
# shellcheck source=tools/pythons.sh
source tools/pythons.sh
# shellcheck source=tools/zig_cross.sh
source tools/zig_cross.sh

python_dir="$(bash tools/windows_python/build.sh)"
python="$python_dir/python.exe"
wheel="$(ls "$PWD"/dist/kadrix-*-cp313-cp313-win_amd64.whl 2>/dev/null || true)"
[ -f "$wheel" ] || { echo "No Windows wheel: run tools/wheel.sh first." >&2; exit 1; }
bash tools/setup.sh --debs xvfb >&2

work=build/windows-python
rm -rf "$work"
mkdir -p "$work/wheels"
# The tests' dependency group, less two, whose tests say why they skip: mypy, whose stub
# check needs sqlite3, which this Python lacks; numpy, whose Windows wheel
# calls ucrtbase's crealf on import, which Wine 8 lacks.
mapfile -t requirements < <(.venv-wheel/bin/python -c '
import tomllib
group = tomllib.load(open("pyproject.toml", "rb"))["dependency-groups"]["test"]
print("\n".join(r for r in group if not r.startswith(("mypy", "numpy"))))')
# pip download weighs markers for this machine, not for Windows: pytest's
# colorama, needed on Windows alone, is named here. The install below
# fails if anything else is missing.
.venv-wheel/bin/python -m pip download -q --only-binary=:all: --platform win_amd64 \
  --python-version 3.13 --implementation cp -d "$work/wheels" "${requirements[@]}" \
  colorama "$wheel"
# Windows' pip, from the wheel CPython bundles; --isolated keeps this
# machine's pip settings, meant for its own pip, out.
pip_wheel="$(echo "$python_dir"/Lib/ensurepip/_bundled/pip-*.whl)"
bash tools/wine.sh "$python" "$pip_wheel/pip" install -q --isolated --no-index \
  --find-links "$work/wheels" --target "$work/site" "${requirements[@]}" "$wheel"

# The README's venv steps run with a copy of this Python whose Lib holds the
# harness's sitecustomize (tools/wine_site): python -m venv runs ensurepip
# without PYTHONPATH, and ensurepip copies files too.
cp -r "$python_dir" "$work/python-for-venv"
cp tools/wine_site/sitecustomize.py "$work/python-for-venv/Lib/"

# Stand-ins for the other versions' python3XX.dll, each forwarding every
# export to this Python's python313.dll: with one found beside it, another
# version's module gets past Windows' loader to CPython's own check of the
# DLL it names (tests/test_versions.py).
stand_ins="$work/stand-ins"
mkdir -p "$stand_ins"
: > "$stand_ins/empty.c"
for version in "${pythons[@]}"; do
  [ "$version" = 3.13 ] && continue
  dll="python${version/./}"
  .venv-wheel/bin/python tools/pe.py renamed "$python_dir/python313.dll" "$dll.dll" \
    > "$stand_ins/$dll.def"
  "$(zig_path)" cc -target x86_64-windows-gnu -shared -o "$stand_ins/$dll.dll" \
    "$stand_ins/empty.c" "$stand_ins/$dll.def"
done

# Usage: suite NAME PYTEST-ARGUMENT...   the suite's files or part of them,
# in the Wine prefix build/NAME, on an Xvfb of its own, which picks its own
# display number; the output goes to build/windows-python/NAME.log.
suite() {
  local name="$1" display_log="$work/xvfb-$1"
  shift
  Xvfb -displayfd 3 -screen 0 1024x768x24 -listen tcp -noreset 3> "$display_log" \
    > /dev/null 2>&1 &
  # shellcheck disable=SC2064  # this Xvfb's own number, now
  trap "kill $! 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    [ -s "$display_log" ] && break
    sleep 0.1
  done
  local display
  display="127.0.0.1:$(head -n1 "$display_log")"
  # A crash ends the process at once instead of waiting in Wine's debugger.
  # Without Direct3D 12, which Wine runs only on a GPU, SDL's dummy driver has
  # no renderer (a start-up failure test); windows draw through Direct3D 9.
  KADRIX_WINEPREFIX="$PWD/build/$name" \
  KADRIX_X_DISPLAY="$display" DISPLAY="$display" PYTHONPATH="$PWD/$work/site" KADRIX_REQUIRE_DESKTOP=1 \
    KADRIX_WINDOWS_BUILD="$PWD/build/windows" KADRIX_WINDOWS_WHEEL="$wheel" \
    KADRIX_WINDOWS_WHEELS="$PWD/$work/wheels" KADRIX_VENV_PYTHON="$PWD/$work/python-for-venv/python.exe" \
    KADRIX_OLD_SDL2_DLL="$PWD/build/windows-sdk/old/SDL2.dll" KADRIX_PYTHON_STAND_INS="$PWD/$stand_ins" \
    WINEDLLOVERRIDES="winedbg.exe=d;d3d12=" \
    bash tools/wine.sh "$python" -m pytest -p no:cacheprovider "$@" > "$work/$name.log" 2>&1
}

# The halves, of about the same length under Wine (some three minutes each
# on an idle machine). Each prefix is made on its first use (tools/wine.sh).
first=(tests/test_threads.py tests/test_module.py tests/test_input.py)
second=(tests/test_rect.py tests/test_window.py tests/test_readme_windows.py tests/test_desktop.py
        tests/test_versions.py)
if [ $# -gt 0 ]; then
  status=0
  suite wine-python "${first[@]}" "${second[@]}" "$@" || status=$?
  cat "$work/wine-python.log"
  exit "$status"
fi
suite wine-python "${first[@]}" &
one=$!
suite wine-python-2 "${second[@]}" &
two=$!
status=0
wait "$one" || status=$?
wait "$two" || status=$?
cat "$work/wine-python.log" "$work/wine-python-2.log"
exit "$status"
