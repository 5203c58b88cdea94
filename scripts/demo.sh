#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on built-in defaults.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages
configure_and_build
export SCANSUITE_ROOT="${SCANSUITE_ROOT:-$BUILD_DIR/demo-root}"
mkdir -p "$SCANSUITE_ROOT"
if [ -x "$BUILD_DIR/bin/scan_demo" ]; then
  "$BUILD_DIR/bin/scan_demo" "$@"
else
  echo "The demo program is not built yet."
fi
# The network road: a loopback network scanner in the demo's own process, scanned over HTTP.
if [ -x "$BUILD_DIR/bin/net_scan_demo" ]; then "$BUILD_DIR/bin/net_scan_demo"; fi
