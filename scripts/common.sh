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

# The build type a folder was configured with, or nothing for a folder not configured yet.
configured_build_type() {
  local cache="$BUILD_DIR/CMakeCache.txt"
  [ -f "$cache" ] || return 0
  sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache"
}

# Configures the build folder. A folder keeps the type it was configured with, so that the
# README's commands share one build: BUILD_TYPE changes it on purpose, and a new folder gets
# the type given here ($1). Types: CI (the default of scripts/test.sh: -O2 without debug
# information, tests at -O1), RelWithDebInfo (-O2 -g everywhere, for debugging), Release
# (benchmarks).
configure() {
  local type="${BUILD_TYPE:-}"
  if [ -z "$type" ]; then type="$(configured_build_type)"; fi
  if [ -z "$type" ]; then type="$1"; fi
  setup_ccache
  cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
}

# Builds the given targets (every target when none is given).
build() {
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-$(nproc)}" "${targets[@]}"
}

# Builds the given targets with one progress line per tenth of the work instead of the
# compiler's lines, which go to a log file ($2); VERBOSE=1 shows them as they come.
# $1 names the work on screen.
build_with_progress() {
  local label="$1" log="$2"
  shift 2
  if [ "${VERBOSE:-0}" = "1" ]; then
    build "$@" 2>&1 | tee "$log"
    return "${PIPESTATUS[0]}"
  fi
  echo "  building $label (compiler output in $log; VERBOSE=1 shows it)"
  local status=0
  NINJA_STATUS="[%f/%t] " build "$@" >"$log" 2>&1 &
  local pid=$! last=-1
  while kill -0 "$pid" 2>/dev/null; do
    sleep 2
    local line done total
    line="$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" 2>/dev/null | tail -n 1 || true)"
    [ -n "$line" ] || continue
    done="${line#[}"; done="${done%%/*}"
    total="${line#*/}"; total="${total%]}"
    [ "$done" -gt 0 ] && [ "$total" -gt 0 ] || continue
    local tenth=$((done * 10 / total))
    if [ "$tenth" -gt "$last" ]; then
      last=$tenth
      echo "  built $done of $total steps ($((tenth * 10)) %)"
    fi
  done
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "  the build failed; the end of $log:"
    tail -n 30 "$log"
    return "$status"
  fi
  if grep -q 'no work to do' "$log"; then echo "  nothing to build: the folder is up to date"; fi
  return 0
}

# Everything (scripts/test.sh, scripts/fuzz.sh): configure, then build every target.
configure_and_build() {
  configure "${1:-RelWithDebInfo}"
  build
}

# True when the demo's build command, run on this folder right after a full build, finds
# nothing to compile or link: the README's two commands share their objects.
demo_build_is_current() {
  local out
  out="$(cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-$(nproc)}" --target demo 2>&1)"
  if printf '%s\n' "$out" | grep -Eq 'Building|Linking'; then
    echo "The demo's build recompiled what the full build made:"
    printf '%s\n' "$out" | grep -E 'Building|Linking' | head -n 20
    return 1
  fi
  return 0
}
