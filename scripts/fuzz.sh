#!/usr/bin/env bash
# Fuzzes the image file readers (BMP, TIFF, JPEG, PNG, JPEG in memory, packed DIBs) with
# libFuzzer for a bounded time: FUZZ_SECONDS (default 120). Not part of scripts/test.sh.
# Builds its own clang tree with the sanitizers in build-fuzz/. FUZZ_TARGET picks another
# target (twain_text_fuzz: the log texts of the TWAIN mode data sources).
BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-fuzz}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages clang
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPICTKIT_FUZZ=ON -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_SHARED_LINKER_FLAGS="-shared-libsan -fsanitize=address,undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-shared-libsan" >/dev/null
FUZZ_TARGET="${FUZZ_TARGET:-pictkit_read_fuzz}"
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "$FUZZ_TARGET" PNGKIT
CORPUS="$BUILD_DIR/fuzz-corpus"
if [ "$FUZZ_TARGET" != pictkit_read_fuzz ]; then CORPUS="$BUILD_DIR/fuzz-corpus-$FUZZ_TARGET"; fi
ARTIFACTS="$BUILD_DIR/fuzz-artifacts"
mkdir -p "$CORPUS" "$ARTIFACTS"
export SCANSUITE_ROOT="$BUILD_DIR/fuzz-root"
mkdir -p "$SCANSUITE_ROOT"
# The sanitizer runtime is shared (the libraries are instrumented too).
ASAN_RT="$(clang -print-file-name=libclang_rt.asan-x86_64.so)"
# Pages up to the library's 2 GiB limit are legitimate, hence the memory limits.
LD_PRELOAD="$ASAN_RT" PICTKIT_FUZZ_SEEDS="$CORPUS" ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  "$BUILD_DIR/bin/$FUZZ_TARGET" -max_total_time="${FUZZ_SECONDS:-120}" -timeout=30 \
  -rss_limit_mb=6144 -malloc_limit_mb=6144 -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$ARTIFACTS/" "$CORPUS"
