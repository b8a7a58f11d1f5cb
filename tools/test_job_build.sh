#!/usr/bin/env bash
# The release workflow's build job (tools/job_build.sh), run as GitHub runs
# it in the job's debian:13 container: as root, in a bare Debian 13 system
# (Debian's minbase, as that image is, with the packages of the job's first
# step and, installed by the job's own script, its own), with nothing of
# this machine's; in a checkout whose top folder belongs to another user
# (uid 1001, the runner's user, who owns the workspace on GitHub).
# The system is made once (tools/cache.sh) and each run starts from it
# afresh, on an overlay that is thrown away: whatever a run installs does
# not stay for the next. The checkout is a clone of this repository at its
# commit, with the files as git lists them (tracked, and untracked but not
# ignored); its dist/ and build/ are the clone's own, so the wheels that the
# job builds are the ones that the later stages of `make check` test. The
# caches outside the clone (tools/cache.sh, the compiler cache, pip's) are
# this machine's, at the same path.
# Usage: tools/test_job_build.sh   (as root: `sudo make check`)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "The build job runs as root, in a Debian 13 system of its own: run make check as root" \
    "(sudo make check)." >&2
  exit 1
fi
# The workflow's own list for the job's first step, so the two cannot drift.
step="$(sed -n '/^  build:$/,/^  [a-z]/p' .github/workflows/wheels.yml |
  sed -n '/apt-get install/,/^ *- /p' | sed -n '2p' | xargs)"
[ -n "$step" ] || { echo "the workflow's build job installs nothing first" >&2; exit 1; }
# shellcheck source=tools/cache.sh
source tools/cache.sh
# What the job installs: its own list, and the list of tools/setup.sh, which
# `make wheel` installs too; the system is made with both.
setup_debs="$(sed -n 's/^debs=(\(.*\))$/\1/p' tools/setup.sh)"
key="$( (echo "$step"; sed -n '/^debs=(/,/^)/p' tools/job_build.sh; echo "$setup_debs"
          cat tools/test_job_build.sh) |
  sha256sum | cut -c1-12)"
cache_dir="${XDG_CACHE_HOME:-$HOME/.cache}"
# The checkout's path is the clone's own, so that the build folders the job
# configures serve the later stages (the runner's is /__w/REPOSITORY/REPOSITORY).
workspace="$PWD"

# Usage: in_system ROOT CACHE WORKSPACE MARKS COMMAND...   runs COMMAND in
# ROOT as the job's container runs it, in WORKSPACE: a copy of this clone
# whose top folder is uid 1001's, with the clone's dist/ and build/ in it.
in_system() {
  unshare --mount --pid --fork --kill-child --propagation private bash -c '
    set -euo pipefail
    root="$1" cache_dir="$2" workspace="$3" marks="$4"
    shift 4
    ws="$root$workspace"
    mkdir -p "$ws"
    # A clone of the repository at this commit (a worktree'"'"'s too), then the
    # files as they are now.
    git clone -q --no-checkout --no-hardlinks "$PWD" "$ws"
    git -C "$ws" reset -q "$(git rev-parse HEAD)"
    git ls-files -z --cached --others --exclude-standard |
      tar --null --ignore-failed-read -T - -cf - | tar -xf - -C "$ws"
    chown 1001:1001 "$ws"
    mkdir -p dist build "$ws/dist" "$ws/build" "$root$cache_dir"
    mount --bind "$PWD/dist" "$ws/dist"
    mount --bind "$PWD/build" "$ws/build"
    mount --bind "$cache_dir" "$root$cache_dir"
    # This machine reaches the network (apt, PyPI) through a proxy that its
    # own certificate authority vouches for; a runner reaches them directly.
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LANG=C.UTF-8 CI=true GITHUB_ACTIONS=true GITHUB_WORKSPACE="$workspace" \
      XDG_CACHE_HOME="$cache_dir" PIP_CERT=/etc/ssl/certs/ca-certificates.crt ${marks:+KADRIX_CHECK_MARKS="$marks"} \
      chroot "$root" bash -c "cd \"\$GITHUB_WORKSPACE\" && exec \"\$@\"" _ "$@"
  ' _ "$@"
}

export -f in_system
# The system is made with the job's own install step. Its checkout's empty
# mount points go first as it is cleaned: rmdir fails, and nothing is
# removed, if one were still mounted.
if ! cache_lookup root-job-build "$key"; then
  log="$cache_work/made.log"
  if ! { bash tools/setup.sh --debs mmdebstrap &&
         mmdebstrap --quiet --mode=root --variant=minbase --include="${step// /,}" \
           trixie "$cache_work/root" http://deb.debian.org/debian &&
         in_system "$cache_work/root" "$cache_dir" "$workspace" "" bash -c \
           "bash tools/job_build.sh --debs && bash tools/setup.sh --debs $setup_debs" &&
         rmdir "$cache_work/root$workspace/dist" "$cache_work/root$workspace/build" \
           "$cache_work/root$cache_dir" &&
         rm -rf "${cache_work:?}/root$workspace"; } > "$log" 2>&1; then
    cat "$log"
    echo "The job's Debian 13 system could not be made." >&2
    exit 1
  fi
  cache_store "$cache_work/root"
fi

run="$PWD/build/job-build"
rm -rf "$run"
mkdir -p "$run/upper" "$run/work" "$run/root"
marks=""
case "${KADRIX_CHECK_MARKS:-}" in
  "$PWD"/build/*) marks="$workspace/${KADRIX_CHECK_MARKS#"$PWD"/}" ;;
esac
unshare --mount --propagation private bash -c '
  set -euo pipefail
  base="$1" root="$2/root" run="$2"
  shift 2
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$root"
  echo "system: $(. "$root/etc/os-release" && echo "$PRETTY_NAME")"
  in_system "$root" "$@" bash -c "echo \"checkout: \$PWD, its top folder owned by uid \$(stat -c %u .), the job run by uid \$(id -u)\" && exec bash tools/job_build.sh"
' _ "$cache" "$run" "$cache_dir" "$workspace" "$marks"
