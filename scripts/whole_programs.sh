#!/usr/bin/env bash
# Runs every test program of the build once as a whole (all its tests in one process, as a
# developer runs one to debug it), from the programs' own folder and without the library
# path CTest sets, and fails when any of them fails or runs past its time.
#
# BUILD_DIR (default build/), BUILD_JOBS (programs at once; default every core),
# WHOLE_TIMEOUT (seconds a program may take; default 300), WHOLE_SHUFFLE=1 to run the tests
# of each program in a random order (gtest's seed is printed in the log).
set -uo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$(cd "${BUILD_DIR:-$ROOT_DIR/build}" 2>/dev/null && pwd || echo "${BUILD_DIR:-$ROOT_DIR/build}")"
BIN_DIR="$BUILD_DIR/bin"
JOBS="${BUILD_JOBS:-$(nproc)}"
TIMEOUT="${WHOLE_TIMEOUT:-300}"

# Programs whose tests still hand process-wide state from one test to the next; they run
# one test per process under CTest only, until their state gets a reset.
NOT_YET_WHOLE=()

if [ ! -d "$BIN_DIR" ]; then
  echo "whole_programs: no $BIN_DIR (build first)" >&2
  exit 2
fi

LOG_DIR="$BUILD_DIR/whole_programs"
rm -rf "$LOG_DIR"
mkdir -p "$LOG_DIR"

programs=()
for p in "$BIN_DIR"/*_tests; do
  [ -x "$p" ] || continue
  name="$(basename "$p")"
  skip=0
  for s in "${NOT_YET_WHOLE[@]+"${NOT_YET_WHOLE[@]}"}"; do [ "$name" = "$s" ] && skip=1; done
  if [ $skip -eq 1 ]; then
    echo "whole_programs: $name left out (not yet whole)"
    continue
  fi
  programs+=("$name")
done

extra=""
if [ "${WHOLE_SHUFFLE:-0}" = "1" ]; then extra="--gtest_shuffle"; fi

run_one() {
  local name="$1"
  local start=$SECONDS
  (cd "$BIN_DIR" && env -u LD_LIBRARY_PATH timeout --kill-after=10 "$TIMEOUT" "./$name" $extra \
      >"$LOG_DIR/$name.log" 2>&1)
  local rc=$?
  local took=$((SECONDS - start))
  if [ $rc -eq 0 ]; then
    echo "whole_programs: $name passed (${took} s)"
  else
    [ $rc -eq 124 ] && echo "whole_programs: $name ran past ${TIMEOUT} s" >>"$LOG_DIR/$name.log"
    echo "whole_programs: $name FAILED (exit $rc, ${took} s); log $LOG_DIR/$name.log"
    grep -E '^\[  FAILED  \]' "$LOG_DIR/$name.log" | sort -u | head -20
    touch "$LOG_DIR/$name.failed"
  fi
}
export -f run_one
export BIN_DIR LOG_DIR TIMEOUT extra

printf '%s\n' "${programs[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {}

failed=$(ls "$LOG_DIR"/*.failed 2>/dev/null | wc -l)
echo "whole_programs: ${#programs[@]} programs run whole, $failed failed"
[ "$failed" -eq 0 ]
