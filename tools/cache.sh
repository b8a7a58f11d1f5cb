# Sourced. What a build keeps outside the clone, in ~/.cache/kadrix/NAME/KEY,
# where KEY names its inputs (a source's version, a hash of the recipe): a
# fresh clone finds it made, and a changed recipe makes it anew. One build
# of NAME at a time; other keys of NAME are removed once a new one is kept.
# cache_lookup NAME KEY   sets cache (the folder for KEY) and cache_work (an
#                         empty folder to build in); true when cache is complete
# cache_store DIR         moves DIR to cache and marks it complete
# The process holds NAME's lock (descriptor 7) until it ends: shared while it
# uses what is kept, so that any number use it at once, and alone while it
# builds, so that no key is removed from under one in use.
# recipe_hash FILE...     prints a short hash of the files' contents

cache_lookup() {
  if [ -z "$1" ] || [ -z "$2" ]; then  # the folder to empty would be a whole NAME's, or all
    echo "cache_lookup: no name or no key given (\"$1\" \"$2\")" >&2
    exit 1
  fi
  cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/kadrix/$1"
  cache="$cache_root/$2"
  cache_work="$cache_root/work"
  mkdir -p "$cache_root"
  exec 7> "$cache_root/.lock"
  flock -s 7
  [ -f "$cache/.complete" ] && return 0
  flock 7
  if [ -f "$cache/.complete" ]; then  # made meanwhile
    flock -s 7
    return 0
  fi
  rm -rf "$cache_work" "$cache"
  mkdir -p "$cache_work"
  return 1
}

cache_store() {
  mv "$1" "$cache"
  rm -rf "$cache_work"
  find "$cache_root" -mindepth 1 -maxdepth 1 ! -name "$(basename "$cache")" \
    ! -name .apt ! -name .lock -exec rm -rf {} +
  touch "$cache/.complete"
  flock -s 7
}

recipe_hash() {
  cat "$@" | sha256sum | cut -c1-12
}
