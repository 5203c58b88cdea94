#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of
# its own (build-sanitize, or $SANITIZE_BUILD_DIR) and runs every test there with leak
# detection on. Exits non-zero on a failed build, a failed test, or any sanitizer report,
# also one written by a child process whose exit code nobody checks.
# Not part of .ci/run (it takes several times as long as scripts/test.sh); run it before a
# change that touches buffers, records, pointers or threads is resolved.
#
# The vptr check is off: it gives false reports on COM-style interfaces called across
# modules that are loaded with local symbols (each module has its own type information for
# the same interface), and on cpprest, whose type information is duplicated between the
# library and its callers.
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${SANITIZE_BUILD_DIR:-$ROOT_DIR/build-sanitize}"
JOBS="${JOBS:-$(nproc)}"
[ "$JOBS" -gt 8 ] && JOBS=8

# The Debian packages of scripts/packages.txt, installed only when absent.
source "$ROOT_DIR/scripts/common.sh"
install_missing_packages

REPORTS="$BUILD_DIR/sanitizer-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
# A report fails its process. Address and leak reports also go to a file of their own
# (asan.<pid>), so that those of child processes are seen; undefined-behaviour reports go
# to standard error, and the test log is searched for them below. The allocator returns
# null (new throws) for sizes it cannot serve, as the system allocator does: the
# out-of-memory paths are tested on purpose. Blocks above 4 GiB (twice the image library's
# page limit) are refused: the sanitizer would map their shadow memory, which takes minutes
# on a loaded machine for what a test only means to see refused.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:allocator_may_return_null=1:max_allocation_size_mb=4096:log_path=$REPORTS/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

FLAGS="-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer"
cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
status=0
cmake --build "$BUILD_DIR" -j "$JOBS" || status=1
TEST_LOG="$BUILD_DIR/Testing/Temporary/LastTest.log"
FIRST_LOG="$REPORTS/first-run.log"
rm -f "$TEST_LOG"
if [ $status -eq 0 ]; then
  # Timed waits on the virtual clock give a worker thread a few milliseconds of real time
  # before they run out; an instrumented build on a loaded machine can miss that. Tests
  # that failed run once more, and fail the run only when they fail again. A sanitizer
  # report in either run fails it all the same.
  if ! ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600; then
    cp "$TEST_LOG" "$FIRST_LOG"
    echo "Running the failed tests once more:"
    ctest --test-dir "$BUILD_DIR" --output-on-failure --rerun-failed --timeout 600 || status=1
  fi
fi
pattern="runtime error:|ERROR: (Address|Leak)Sanitizer|SUMMARY: [A-Za-z]+Sanitizer"
for log in "$FIRST_LOG" "$TEST_LOG"; do
  if [ -f "$log" ] && grep -qE "$pattern" "$log"; then
    echo "Sanitizer reports in the test output ($(basename "$log")):"
    grep -E "$pattern" "$log" | sort | uniq -c
    status=1
  fi
done

# A refused allocation leaves only a warning in its file; any error is a report.
shopt -s nullglob
reports=()
for f in "$REPORTS"/asan.*; do
  grep -qE "ERROR: |runtime error:" "$f" && reports+=("$f")
done
if [ ${#reports[@]} -gt 0 ]; then
  echo "Sanitizer reports (${#reports[@]}):"
  for f in "${reports[@]}"; do
    echo "==== $(basename "$f")"
    cat "$f"
  done
  status=1
fi
[ $status -eq 0 ] && echo "Sanitizer run clean."
exit $status
