#!/usr/bin/env bash
# Installs what is missing, builds what the demo runs, and runs the main job on built-in
# defaults. The build folder is the one scripts/test.sh uses, in the type it already has (CI
# for a new one), so that neither command rebuilds what the other built.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
echo "[1/5] Debian packages"
install_missing_packages
echo "[2/5] configuring $BUILD_DIR"
configure CI
echo "[3/5] building the demo's programs and the libraries they load"
build_with_progress "the demo" "$BUILD_DIR/demo-build.log" demo
# The full Japanese set, made once per build folder (some minutes the first time; the tool
# prints how far it got), so that the Japanese page of the road is read with it.
echo "  the Japanese recognition dictionaries (made once, some minutes the first time)"
if build ocr_japanese_dictionaries 2>&1 | { grep --line-buffered -E '^ocr_dictionaries|FAILED|error' || true; } |
   sed -u 's/^/    /'; then
  echo "  the Japanese set is in $BUILD_DIR/bin/ocr_japanese_dictionaries"
else
  echo "  the Japanese set was not made: the road reads its Japanese page with the small set"
fi
export SCANSUITE_ROOT="${SCANSUITE_ROOT:-$BUILD_DIR/demo-root}"
mkdir -p "$SCANSUITE_ROOT"
echo "[4/5] the scanner roads: the emulated scanner through the TWAIN driver, then a loopback network scanner"
"$BUILD_DIR/bin/scan_demo" "$@"
# The network road: a loopback network scanner in the demo's own process, scanned over HTTP.
"$BUILD_DIR/bin/net_scan_demo"
# The road of one page: the drawn test form scanned, then cropped, cleaned, binarized and read
# for its table and text by the image, table and OCR libraries, checked against its ground truth.
echo "[5/5] the road of one page"
"$BUILD_DIR/bin/page_demo"
