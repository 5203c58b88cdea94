#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
# Then runs each test program once as a whole (scripts/whole_programs.sh).
# BUILD_TYPE=CI by default (optimised, no debug information); BUILD_TYPE=RelWithDebInfo for a
# build to debug in. BUILD_DIR (default build/) and BUILD_JOBS (default: every core) as well.
BUILD_TYPE="${BUILD_TYPE:-CI}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
configure_and_build
status=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "${BUILD_JOBS:-$(nproc)}" --timeout 300) || status=$?
# Each test program once as a whole as well: its tests must not lean on one process each.
"$ROOT_DIR/scripts/whole_programs.sh" || status=$?
print_ccache_stats
exit $status
