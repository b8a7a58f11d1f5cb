# Shared by the scripts that build kadrix for other systems with zig; sourced,
# from the repository's root, after .venv-wheel exists.
# zig_path                      prints zig's own binary
# zig_tools TARGET              prints a folder of cc, c++, ar, ranlib for TARGET
# configure DIR TARGET SYSTEM [cmake option...]
#                               configures a CMake build of kadrix for TARGET
# unity FILE SOURCE...          writes FILE, one unit that includes each
#                               source under src/ (as CMakeLists.txt does
#                               for the module), when its text changes
# compile_each TARGET DIR FLAG... -- SOURCE...
#                               compiles each C++ source for TARGET into DIR,
#                               two at a time, and sets objects to their paths
# link_delayed DLL ZIG_ARGS...  runs `zig ZIG_ARGS...` (a link), then links the
#                               same again with DLL delay-loaded

# zig keeps what it builds for a target (libc++, the C library's stubs) in
# its own cache, keyed by the folder zig is installed in, so a zig inside
# the clone would build all of that again in every fresh clone. Its copy
# outside the clone (tools/cache.sh), one per ziglang version, finds that
# work done. Called as $(zig_path): the cache's lock and names stay in
# that subshell.
zig_path() {
  local version installed
  read -r version installed < <(.venv-wheel/bin/python -c 'import importlib.metadata, pathlib, ziglang
print(importlib.metadata.version("ziglang"), pathlib.Path(ziglang.__file__).parent)')
  # shellcheck source=tools/cache.sh
  source tools/cache.sh
  if ! cache_lookup zig "$version"; then
    cp -a "$installed" "$cache_work/zig"
    cache_store "$cache_work/zig"
  fi
  echo "$cache/zig"
}

# CMake wants one program per tool; zig is one program for all of them.
# The compilers write no debug information (-g0): nothing here is debugged
# on its target, and it is a good part of each compile's time. (zig builds
# its own libraries for a target the same with or without it.)
# Several builds for a target run at once, each asking for its tools: a
# tool is written beside its place and moved there whole, since a program
# that is being written cannot be run (ETXTBSY).
zig_tools() {
  local dir="$PWD/build/zig-$1" tool zig
  zig="$(zig_path)"
  mkdir -p "$dir"
  for tool in cc c++ ar ranlib; do
    printf '#!/bin/sh\nexec "%s" %s %s "$@"\n' "$zig" "$tool" \
      "$([ "$tool" = cc ] || [ "$tool" = c++ ] && echo "-target $1 -g0")" > "$dir/.$tool.$BASHPID"
    chmod +x "$dir/.$tool.$BASHPID"
    if cmp -s "$dir/.$tool.$BASHPID" "$dir/$tool"; then
      rm "$dir/.$tool.$BASHPID"
    else
      mv -f "$dir/.$tool.$BASHPID" "$dir/$tool"
    fi
  done
  echo "$dir"
}

configure() {
  local build="$1" tools
  tools="$(zig_tools "$2")"
  cmake -S . -B "$build" -DCMAKE_SYSTEM_NAME="$3" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$tools/cc" -DCMAKE_CXX_COMPILER="$tools/c++" \
    -DCMAKE_AR="$tools/ar" -DCMAKE_RANLIB="$tools/ranlib" \
    -DKADRIX_NATIVE_TESTS=ON -DKADRIX_WERROR=ON -DKADRIX_GTEST_SOURCE=/usr/src/googletest \
    -DSDL2_DIR="$PWD/build/windows-sdk/cmake" "${@:4}" > /dev/null
}

unity() {
  local file="$1" source
  shift
  mkdir -p "$(dirname "$file")"
  for source in "$@"; do
    printf '#include "%s"\n' "${source#src/}"
  done > "$file.new"
  if cmp -s "$file.new" "$file"; then rm "$file.new"; else mv "$file.new" "$file"; fi
}

# One compile per source, so that ccache (CMAKE_CXX_COMPILER_LAUNCHER, which
# the Makefile sets) keeps each one: a fresh clone compiles only what changed.
compile_each() {
  local target="$1" dir="$2" compiler flags=() source launcher=() i
  shift 2
  while [ "$1" != -- ]; do
    flags+=("$1")
    shift
  done
  shift
  compiler="$(zig_tools "$target")/c++"
  [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] || launcher=("$CMAKE_CXX_COMPILER_LAUNCHER")
  mkdir -p "$dir"
  objects=()
  for source in "$@"; do
    objects+=("$dir/$(echo "${source%.*}" | tr / _).o")
  done
  for i in "${!objects[@]}"; do
    printf '%s\0%s\0' "${@:i+1:1}" "${objects[$i]}"
  done | xargs -0 -n 2 -P 2 bash -c 'exec "${@:1:$#-2}" -c "${@: -2:1}" -o "${@: -1}"' _ \
    "${launcher[@]}" "$compiler" "${flags[@]}"
}

# NOTE: zig passes no delay-load option on to its linker (LLVM's lld), so
# the link line that zig prints is run again through lld itself, with
# /DELAYLOAD added. MinGW's runtime in that line brings the delay-load helper.
link_delayed() {
  local dll="$1" zig line
  shift
  zig="$(zig_path)"
  local output
  if ! output="$(ZIG_VERBOSE_LINK=1 "$zig" "$@" 2>&1 >/dev/null)"; then
    printf '%s\n' "$output" >&2
    return 1
  fi
  line="$(printf '%s\n' "$output" | grep '^lld-link ' || true)"
  [ -n "$line" ] || { echo "zig printed no link line for: $*" >&2; return 1; }
  # shellcheck disable=SC2086  # zig prints the line as words, none with spaces
  "$zig" $line "/DELAYLOAD:$dll"
}
