#!/usr/bin/env bash
# The release workflow's build job, in a Debian 13 container: what a bare
# Debian 13 lacks for `make wheel`, then `make wheel` (tools/wheel.sh, which
# `make check` runs too) and the Linux test jobs' helper
# (tools/test_helpers.sh). `make check` runs this script as the job does, as
# root in a bare Debian 13 system, in a checkout that belongs to another
# user (tools/test_job_build.sh).
# Usage: tools/job_build.sh [--debs]   (--debs: only the packages)
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian 13's packages that the build takes, one a line. A package of
# another suite is written NAME/SUITE (apt's own way to ask for one), once
# that suite is in the container's sources.
debs=(
  make
  ccache
  cmake
  patch
  xz-utils
  googletest
  libsdl2-dev
  llvm-19
  mmdebstrap
  python3.13
  python3.13-venv
  python3.13-dev
)
bash tools/setup.sh --debs "${debs[@]}"
[ "${1:-}" = --debs ] && exit 0
# The runner's workspace belongs to its own user, not to the container's
# root, and git refuses a repository of another user's ("detected dubious
# ownership"): actions/checkout trusts it only while its own step runs.
git config --global --add safe.directory "$PWD"
make wheel
bash tools/test_helpers.sh
