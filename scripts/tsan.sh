#!/usr/bin/env bash
# Builds the program that runs page roads side by side on threads of their own, with the
# libraries each road loads, under ThreadSanitizer in a folder of its own (build-tsan, or
# $TSAN_BUILD_DIR), and runs it. Exits non-zero on a failed build, a failed test or any
# ThreadSanitizer report. Not part of .ci/run: the instrumented roads take minutes.
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TSAN_BUILD_DIR:-$ROOT_DIR/build-tsan}"
JOBS="${JOBS:-$(nproc)}"
[ "$JOBS" -gt 8 ] && JOBS=8

# The Debian packages of scripts/packages.txt, installed only when absent.
source "$ROOT_DIR/scripts/common.sh"
install_missing_packages

FLAGS="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target page_road_threads_tests

REPORTS="$BUILD_DIR/tsan-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
# Every report goes to a file of its own (tsan.<pid>) and fails the run. The suppressions
# file names what an outside library reports and why it is not ours.
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:history_size=4:log_path=$REPORTS/tsan:suppressions=$ROOT_DIR/scripts/tsan.supp"
status=0
(cd "$BUILD_DIR/bin" && ./page_road_threads_tests) || status=1

shopt -s nullglob
reports=("$REPORTS"/tsan.*)
if [ ${#reports[@]} -gt 0 ]; then
  echo "ThreadSanitizer reports (${#reports[@]} files):"
  for f in "${reports[@]}"; do
    echo "==== $(basename "$f")"
    cat "$f"
  done
  status=1
fi
[ $status -eq 0 ] && echo "ThreadSanitizer run clean."
exit $status
