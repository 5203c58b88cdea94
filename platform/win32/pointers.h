// Pointer probes and the processor-feature query.
//
// The probes never touch the memory they judge. Readability is asked of the kernel: the
// mapping's read permission by its query of one address, then one byte of every page written
// into a pipe of the probe's own, which fails instead of faulting (neither takes the
// process's memory-map lock); where the kernel has neither, one byte of every page is copied
// out of the own process (process_vm_readv). Write access is looked up in the mapping table
// (by the kernel's query where it has one, else in the table's text). A range
// of zero bytes is always good; a null pointer with a non-zero range is always bad.
#pragma once

#include "win32/types.h"

BOOL IsBadReadPtr(const void* p, UINT_PTR bytes);
BOOL IsBadWritePtr(LPVOID p, UINT_PTR bytes);
// Bad when any character up to the terminating zero, or up to max characters, is unreadable.
BOOL IsBadStringPtrA(LPCSTR s, UINT_PTR max);

#define PF_FLOATING_POINT_PRECISION_ERRATA 0
#define PF_FLOATING_POINT_EMULATED 1
#define PF_COMPARE_EXCHANGE_DOUBLE 2
#define PF_MMX_INSTRUCTIONS_AVAILABLE 3
#define PF_XMMI_INSTRUCTIONS_AVAILABLE 6
#define PF_3DNOW_INSTRUCTIONS_AVAILABLE 7
#define PF_RDTSC_INSTRUCTION_AVAILABLE 8
#define PF_PAE_ENABLED 9
#define PF_XMMI64_INSTRUCTIONS_AVAILABLE 10
#define PF_NX_ENABLED 12
#define PF_SSE3_INSTRUCTIONS_AVAILABLE 13
#define PF_COMPARE_EXCHANGE128 14
#define PF_XSAVE_ENABLED 17
#define PF_SSSE3_INSTRUCTIONS_AVAILABLE 36
#define PF_SSE4_1_INSTRUCTIONS_AVAILABLE 37
#define PF_SSE4_2_INSTRUCTIONS_AVAILABLE 38
#define PF_AVX_INSTRUCTIONS_AVAILABLE 39
#define PF_AVX2_INSTRUCTIONS_AVAILABLE 40

// The processor's answer for the features above; FALSE for any other number.
BOOL IsProcessorFeaturePresent(DWORD feature);

namespace plat {
// Test switch, process-wide: answer `present` for the feature until cleared, so that code
// paths for processors without a feature can run here.
void processor_feature_override(DWORD feature, bool present);
void processor_feature_clear_overrides();
// Test switch, process-wide: the probes that look up the mapping table read its text even
// where the kernel answers the query of one address.
void pointer_probes_read_text_table(bool on);
}  // namespace plat
