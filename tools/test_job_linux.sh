#!/usr/bin/env bash
# The release workflow's Linux test job (tools/job_test.sh) for one Python
# version's x86_64 wheel, run as that job runs it in its container: inside a
# bare Debian system of the suite whose own Python it is (tools/pythons.txt:
# Debian 13 for 3.13, testing for the newer ones), with the packages the
# job installs and nothing else, so no compiler, no pkg-config and no SDL.
# The clone is mounted at /src; the job's venv goes to .venv-job-cpXY there;
# pip reaches PyPI as on the runner. The suite's preload library comes
# built (tools/test_helpers.sh).
# Usage: tools/test_job_linux.sh [--python VERSION] [pytest option...]
#        (after tools/wheel.sh; by default the oldest version listed)
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=tools/pythons.sh
source tools/pythons.sh
version="${pythons[0]}"
if [ "${1:-}" = --python ]; then
  version="$2"
  shift 2
fi
suite="$(python_suite "$version")"
[ -n "$suite" ] || { echo "tools/pythons.txt lists no Python $version" >&2; exit 1; }
bash tools/test_helpers.sh
# The workflow's own list for that job, so the two cannot drift apart.
packages="$(.venv-wheel/bin/python - <<'PY'
import re
workflow = open(".github/workflows/wheels.yml").read()
job = re.search(r"system: linux-x86_64\n(?:.*\n)*?( +)packages: >-\n((?:\1  .*\n)+)", workflow)
print(" ".join(job.group(2).split()))
PY
)"
[ -n "$packages" ] || { echo "the workflow's linux-x86_64 jobs list no packages" >&2; exit 1; }
# The job installs its container's own Python besides.
packages="python$version python$version-venv $packages"
tag="$(python_tag "$version")"
root="$PWD/build/system-job-$tag"
# What the debian:*-slim images have besides: their essential packages that
# the job and the suite use (bash, the core utilities, util-linux's unshare,
# mount).
# shellcheck disable=SC2086  # the workflow's list is words
KADRIX_ROOT_ARCH=amd64 KADRIX_ROOT_SUITE="$suite" bash tools/emulated_root.sh "$root" base-files \
  bash coreutils dash libc-bin mount util-linux $packages
bash tools/in_root.sh "$root" CI=true KADRIX_WHEEL_TAG=manylinux2014_x86_64 \
  KADRIX_PYTHON="python$version" KADRIX_VENV=".venv-job-$tag" \
  KADRIX_SDL_SHIM=build/test-helpers/linux-x86_64/libsdl_shim.so \
  bash /src/tools/job_test.sh "$@"
