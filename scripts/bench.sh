#!/usr/bin/env bash
# Installs what is missing, builds, and runs every benchmark program. Arguments go to each
# program (for example --benchmark_filter=Png --benchmark_repetitions=5).
BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-bench}"
BUILD_TYPE=Release
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages libtesseract-dev
configure_and_build
status=0
for b in "$BUILD_DIR"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 "$@" || status=1
done
exit $status
