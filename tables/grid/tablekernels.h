// Row kernels built twice, for AVX2 and for the baseline instruction set, the better one
// chosen when the library is loaded. Only integer kernels and exact float divisions go
// through it, so both builds give the same values.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TABLE_ROW_KERNEL __attribute__((target_clones("avx2", "default"), noinline))
#else
#define TABLE_ROW_KERNEL
#endif
