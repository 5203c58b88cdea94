#!/usr/bin/env bash
# The long form of the network link's teardown test: driver host processes that each scan
# one duplex sheet over HTTPS through VQ415T and LANSCANLINK from a loopback network
# scanner, terminate, free both libraries and exit; ROUNDS of them per road (default 300;
# the HTTPS road and the scheme retry from HTTP to HTTPS). Every host must deliver the
# sheet and exit by itself with code 0; the test prints the rounds, crashes and hangs.
# .ci/run runs the same test with a few rounds only.
#
# BUILD_DIR (default build/) is configured when it is not yet (CI type). For the sanitizer
# build, point it at the tree scripts/sanitize.sh configures (build-sanitize); address and
# leak reports of the hosts are then collected and fail the run.
# The scanner binds port 443 on 127.0.64.x and 127.0.65.x, which needs root or
# CAP_NET_BIND_SERVICE; without it the test is skipped.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ROUNDS="${ROUNDS:-300}"
install_missing_packages
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-CI}" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-4}" --target stilink_e2e_tests network_host VQ415T LANSCANLINK

REPORTS="$BUILD_DIR/teardown-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:log_path=$REPORTS/asan}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
status=0
set +e
# The link's own status lines on standard output are left out.
LANSCANLINK_TEARDOWN_ROUNDS="$ROUNDS" "$BUILD_DIR/bin/stilink_e2e_tests" \
  --gtest_filter='Roads/HostTeardownTest.*' 2>&1 | grep -vE '^(200 OK|error)\.$'
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
set -e

shopt -s nullglob
for f in "$REPORTS"/asan.*; do
  if grep -qE "ERROR: |runtime error:" "$f"; then
    echo "==== sanitizer report $(basename "$f")"
    cat "$f"
    status=1
  fi
done
exit $status
