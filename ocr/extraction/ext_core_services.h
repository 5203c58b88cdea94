// What keyword and data extraction use of the engine core: the allocator (every block with
// its source file and line), status composition, the recognition exports and their result
// records, the bitmap utilities, the section timer and the bound outside entry points.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore.h"
#include "O9ipocrcore_recog.h"
#include "bitmapinfoutil.h"
#include "memcorewrapper.h"

// Statuses of the extraction steps.
constexpr ocr_status kExtOk = 0;
constexpr ocr_status kExtFailed = 0x10000u;      // unreadable file, or an inner step failed
constexpr ocr_status kExtNoMemory = 0x10001u;
constexpr ocr_status kExtCliqueNoMemory = 0x3D03E9u;  // the clique search's own code

// A zeroed block of n records of type T from the engine allocator, or null.
#define EXT_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t(n), sizeof(T), OCR_MEM_HERE))
#define EXT_MALLOC(T, n) static_cast<T*>(ocr_mem_malloc(size_t(n) * sizeof(T), OCR_MEM_HERE))
// A count of at least one, so that an empty list still gets a block of its own.
inline size_t ext_at_least_one(size_t n) { return n ? n : 1; }
#define EXT_FREE(p) ocr_mem_free((void*)(p), OCR_MEM_HERE)
