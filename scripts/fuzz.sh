#!/usr/bin/env bash
# Runs every fuzz target of tests/fuzz (libFuzzer, with AddressSanitizer and UBSan) for a
# bounded time each: FUZZ_SECONDS (default 120). `scripts/fuzz.sh NAME...` runs only those.
# Not part of scripts/test.sh. Builds its own clang tree in build-fuzz/. Exits non-zero when
# a target finds a crash or a sanitizer report.
BUILD_DIR="${BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-fuzz}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_missing_packages clang
setup_ccache
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFUZZ=ON -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_SHARED_LINKER_FLAGS="-shared-libsan -fsanitize=address,undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-shared-libsan" >/dev/null
cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-$(nproc)}" --target fuzz_all

if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < <(grep -v '^$' "$BUILD_DIR/fuzz-targets.txt"); fi
export SCANSUITE_ROOT="$BUILD_DIR/fuzz-root"
mkdir -p "$SCANSUITE_ROOT"
# The sanitizer runtime is shared (the libraries are instrumented too).
ASAN_RT="$(clang -print-file-name=libclang_rt.asan-x86_64.so)"
status=0
for t in "${targets[@]}"; do
  echo "== $t"
  corpus="$BUILD_DIR/fuzz-corpus/$t"
  artifacts="$BUILD_DIR/fuzz-artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  # Pages up to the image library's 2 GiB limit are legitimate, hence the memory limits.
  LD_PRELOAD="$ASAN_RT" FUZZ_SEEDS="$corpus" ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$BUILD_DIR/bin/$t" -max_total_time="${FUZZ_SECONDS:-120}" -timeout=30 \
    -rss_limit_mb=6144 -malloc_limit_mb=6144 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" || status=1
done
exit $status
