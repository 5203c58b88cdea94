// The engine allocator as the logical-structure code uses it.
#pragma once

#include <cstring>

#include "memcorewrapper.h"

#define LS_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t(n), sizeof(T), OCR_MEM_HERE))
#define LS_FREE(p) ocr_mem_free((void*)(p), OCR_MEM_HERE)

// An engine-allocated copy of a NUL-terminated string; null for null or when memory runs out.
inline char* ls_strdup(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* d = LS_ALLOC(char, n);
    if (d) std::memcpy(d, s, n);
    return d;
}
