// Row kernels of the clean-up filters that are built twice, for AVX2 and for the baseline
// instruction set, the better one chosen when the library is loaded: byte loops over
// interleaved channels vectorise only with AVX2's shuffles, and plain byte loops take twice
// the pixels per instruction there.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FILTER_ROW_KERNEL __attribute__((target_clones("avx2", "default"), noinline))
#else
#define FILTER_ROW_KERNEL
#endif
