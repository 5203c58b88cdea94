// Row kernels that are built twice, for AVX2 and for the baseline instruction set, the
// better one chosen when the library is loaded: twice the pixels per instruction where the
// processor has it.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define IMP_ROW_KERNEL __attribute__((target_clones("avx2", "default"), noinline))
#else
#define IMP_ROW_KERNEL
#endif
