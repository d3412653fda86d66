# Shared by the scripts: where things live.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${KOVLIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kovlin}
lzma_sdk="$cache/lzma-sdk"

# configure BUILD_DIR [cmake options...]
configure() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DKOVLIN_LZMA_SDK_DIR="$lzma_sdk" "$@" >/dev/null
}
