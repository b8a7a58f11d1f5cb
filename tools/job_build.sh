#!/usr/bin/env bash
# The release workflow's build job, in a Debian 13 container: what a bare
# Debian 13 lacks for `make`, then `make wheel` (tools/wheel.sh, which
# `make check` runs too) and the Linux test jobs' helper
# (tools/test_helpers.sh).
# Usage: tools/job_build.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh --debs make python3.13 python3.13-venv
make wheel
bash tools/test_helpers.sh
