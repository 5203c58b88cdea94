// Blocks of the cells-and-tables bridge, all from the engine allocator.
#pragma once

#include <stddef.h>

#include "memcorewrapper.h"

// n zeroed records of T, or null; n = 0 gives null.
template <class T>
T* cells_alloc(size_t n) {
    return n ? static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE)) : nullptr;
}
// n records of T left as they are, or null.
template <class T>
T* cells_alloc_raw(size_t n) {
    if (!n || n > size_t(-1) / sizeof(T)) return nullptr;
    return static_cast<T*>(ocr_mem_malloc(n * sizeof(T), OCR_MEM_HERE));
}
inline void cells_free(const void* block) { ocr_mem_free(const_cast<void*>(block), OCR_MEM_HERE); }
