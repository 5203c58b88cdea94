// A growable array of fixed-size elements, copied in and out by value. The collection owns
// only its element buffer; capacity grows in whole multiples of 20 elements.
#pragma once

#include <stdint.h>

struct ocr_collection {
    void* buffer;
    int32_t element_size;
    int32_t count;
    int32_t capacity;
};

void collections_create(ocr_collection* c, int32_t elementSize);
void collections_destroy(ocr_collection* c);
// 1 when n more elements fit; 0 on memory failure or when the buffer would pass 32 bits
// (the collection unchanged).
int collections_reserve(ocr_collection* c, int32_t n);
// Inserts at the position (a position at or past the count appends); 1, or 0 on failure.
int collections_insert(ocr_collection* c, int32_t position, const void* element);
void* collections_at(const ocr_collection* c, int32_t index);
void collections_remove_at(ocr_collection* c, int32_t index);
void collections_remove_value(ocr_collection* c, const void* element);
void collections_reset(ocr_collection* c);
int collections_contains(const ocr_collection* c, const void* element);
void collections_sort(ocr_collection* c, int (*compare)(const void*, const void*));
