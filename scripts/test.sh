#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
# A new build folder is configured as the CI type (optimised, no debug information); an existing
# one keeps its type, and BUILD_TYPE=RelWithDebInfo (say) changes it on purpose. BUILD_DIR
# (default build/) and BUILD_JOBS (default: every core) as well.
# Then runs each test program once as a whole (scripts/whole_programs.sh).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
configure CI
build
# The demo's build command must find this build complete: scripts/demo.sh after this one
# compiles nothing.
demo_build_is_current
status=0
(cd "$BUILD_DIR" && ctest --output-on-failure -j "${BUILD_JOBS:-$(nproc)}" --timeout 300) || status=$?
# Each test program once as a whole as well: its tests must not lean on one process each.
"$ROOT_DIR/scripts/whole_programs.sh" || status=$?
print_ccache_stats
exit $status
