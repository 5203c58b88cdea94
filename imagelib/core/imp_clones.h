// Row kernels that are built twice, for AVX2 and for the baseline instruction set, the
// better one chosen when the library is loaded: twice the pixels per instruction where the
// processor has it.
#pragma once

// Not under ThreadSanitizer: the clone is chosen while the library is relocated, before the
// sanitizer's run time has started, and the instrumented chooser would call into it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define IMP_ROW_KERNEL __attribute__((target_clones("avx2", "default"), noinline))
#else
#define IMP_ROW_KERNEL
#endif
