# Shared by the scripts: install missing Debian packages, configure and build.
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT_DIR/build}"

# Debian packages the build and the tests need (scripts/packages.txt).
mapfile -t REQUIRED_PACKAGES < <(grep -v '^\s*#' "$ROOT_DIR/scripts/packages.txt" | sed 's/\s//g' | grep -v '^$')

install_missing_packages() {
  local missing=()
  for p in "${REQUIRED_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# ccache (when installed) is set up by the build itself (the top CMakeLists.txt); the
# scripts only count what this build got from it.
setup_ccache() {
  command -v ccache >/dev/null 2>&1 || return 0
  mkdir -p "$BUILD_DIR"
  rm -f "$BUILD_DIR/ccache-stats.log"
}

print_ccache_stats() {
  command -v ccache >/dev/null 2>&1 || return 0
  export CCACHE_STATSLOG="$BUILD_DIR/ccache-stats.log"
  if [ ! -s "$CCACHE_STATSLOG" ]; then
    echo "ccache: nothing was compiled in this build"
    return 0
  fi
  echo "ccache, this build:"
  ccache --show-log-stats 2>/dev/null | grep -E 'Cacheable|Hits|Misses|Direct|Preprocessed' | sed 's/^/  /' || true
}

# BUILD_TYPE: CI (the default of scripts/test.sh: -O2 without debug information, tests at
# -O1), RelWithDebInfo (-O2 -g everywhere, for debugging), Release (benchmarks).
configure_and_build() {
  setup_ccache
  cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-$(nproc)}"
}
