# Shared by the scripts: where things live.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${KOVLIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kovlin}
lzma_sdk="$cache/lzma-sdk"

# configure BUILD_DIR [cmake options...]
configure() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DKOVLIN_LZMA_SDK_DIR="$lzma_sdk" "$@" >/dev/null
}

# The compiler cache: the test programs share a precompiled header, which the cache accepts only
# with these allowances, and a fresh clone in another folder should still find what an earlier
# clone compiled (paths below the clone are hashed relative to it, not with the clone's folder).
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
