/*
 * Keeps fixed-size elements contiguous in one heap block and edits them by raw byte copies.
 * Inserting goes through the reserve step, which may replace the block, while removing, searching
 * and sorting work in place within the first count elements. collections_create must run first,
 * because the other functions read the fields it sets; a destroyed collection keeps its element
 * size and can be filled again.
 */
#include "collections.h"

#include <stdlib.h>
#include <string.h>

#include "memcorewrapper.h"
#include "win32/types.h"

namespace {
constexpr int64_t kGrowth = 20;
BYTE* element(const ocr_collection* c, int64_t index) {
    return static_cast<BYTE*>(c->buffer) + index * c->element_size;
}
}  // namespace

void collections_create(ocr_collection* c, int32_t elementSize) {
    c->buffer = nullptr;
    c->element_size = elementSize;
    c->count = 0;
    c->capacity = 0;
}

void collections_destroy(ocr_collection* c) {
    ocr_mem_free(c->buffer, OCR_MEM_HERE);
    c->buffer = nullptr;
    c->count = 0;
    c->capacity = 0;
}

int collections_reserve(ocr_collection* c, int32_t n) {
    if (n < 0 || c->element_size <= 0) return 0;
    if (static_cast<int64_t>(c->capacity) >= static_cast<int64_t>(c->count) + n) return 1;
    // n is rounded up to a multiple of 20 and added to the capacity, not the count: with count 18,
    // capacity 20 and n 5, rounded is 24 / 20 * 20 = 20 and the new capacity 40.
    int64_t rounded = (n + kGrowth - 1) / kGrowth * kGrowth;
    int64_t capacity = c->capacity + rounded;
    int64_t bytes = capacity * c->element_size;
    if (capacity > INT32_MAX || bytes > UINT32_MAX) return 0;
    void* grown = ocr_mem_calloc(static_cast<size_t>(capacity), static_cast<size_t>(c->element_size), OCR_MEM_HERE);
    if (!grown) return 0;
    if (c->count) memcpy(grown, c->buffer, static_cast<size_t>(c->count) * c->element_size);
    // Pointers got earlier from collections_at point into this old block and are dead from here
    // on.
    ocr_mem_free(c->buffer, OCR_MEM_HERE);
    c->buffer = grown;
    c->capacity = static_cast<int32_t>(capacity);
    return 1;
}

int collections_insert(ocr_collection* c, int32_t position, const void* value) {
    if (!collections_reserve(c, 1)) return 0;
    if (position >= 0 && position < c->count)
        memmove(element(c, position + 1), element(c, position),
                static_cast<size_t>(c->count - position) * c->element_size);
    else
        position = c->count;
    memcpy(element(c, position), value, static_cast<size_t>(c->element_size));
    ++c->count;
    return 1;
}

void* collections_at(const ocr_collection* c, int32_t index) {
    if (index < 0 || index >= c->count) return nullptr;
    return element(c, index);
}

void collections_remove_at(ocr_collection* c, int32_t index) {
    if (index < 0 || index >= c->count) return;
    if (index < c->count - 1)
        memmove(element(c, index), element(c, index + 1), static_cast<size_t>(c->count - index - 1) * c->element_size);
    --c->count;
}

// Equality is by bytes, padding included, and the first match alone goes; later duplicates stay.
void collections_remove_value(ocr_collection* c, const void* value) {
    for (int32_t i = 0; i < c->count; ++i)
        if (memcmp(element(c, i), value, static_cast<size_t>(c->element_size)) == 0) {
            collections_remove_at(c, i);
            return;
        }
}

void collections_reset(ocr_collection* c) { c->count = 0; }

int collections_contains(const ocr_collection* c, const void* value) {
    for (int32_t i = 0; i < c->count; ++i)
        if (memcmp(element(c, i), value, static_cast<size_t>(c->element_size)) == 0) return 1;
    return 0;
}

void collections_sort(ocr_collection* c, int (*compare)(const void*, const void*)) {
    // The check also keeps the null buffer of an empty collection away from qsort.
    if (c->count > 1) qsort(c->buffer, static_cast<size_t>(c->count), static_cast<size_t>(c->element_size), compare);
}
