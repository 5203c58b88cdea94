#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (and the libraries they load, not the tests)
# in release mode in a folder of their own, and runs every benchmark program. Arguments go to
# each program (for example --benchmark_filter=Png --benchmark_repetitions=5).
BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-bench}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages libtesseract-dev
BUILD_TYPE="${BUILD_TYPE:-Release}" configure Release
build benchmarks
status=0
for b in "$BUILD_DIR"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 "$@" || status=1
done
exit $status
