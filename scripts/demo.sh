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
# The road of one page: the drawn test form scanned, then cropped, cleaned, binarized and read
# for its table and text by the image, table and OCR libraries, checked against its ground truth.
if [ -x "$BUILD_DIR/bin/page_demo" ]; then "$BUILD_DIR/bin/page_demo"; fi
