// The engine's connected-component labeller: boxes of the 8-connected black components of
// a 1-bit region (rows of (width + 7) / 8 bytes, most significant bit first, 1 black), with
// the band table (index of the first component of every band of inked rows, then the count)
// and optionally a 16-bit label map. Results come from the engine allocator and belong to
// the caller. Every entry answers 0, 1 (memory) or 8 (no component / capacity reached);
// on failure nothing is returned and the out pointers are null.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ocr_cc.h"

// Runs of set bits of one byte: count (0..4), whether bit 7 / bit 0 is set, and the first
// and last bit position (0 = most significant) of each run.
struct clabel_byte_run_entry {
    uint8_t count;
    uint8_t starts_set;
    uint8_t ends_set;
    uint8_t first[4];
    uint8_t last[4];
};
extern const clabel_byte_run_entry clabel_byte_runs[256];

// Single pixels dropped, at most 32767 components (the largest boxes).
int clabel_label_components(ocr_cc_rect** components, int* count, const uint8_t* region, uint16_t width,
                            uint16_t height, uint16_t row_distance, int* band_count, int32_t** band_table,
                            const ocr_rect* clip);
// keep 0: as above; keep 1: single pixels kept, at most 65535. A map, when asked for, holds
// every black pixel's final label (0 for dropped components and white).
int clabel_label_components_ex(ocr_cc_rect** components, int* count, const uint8_t* region, uint16_t width,
                               uint16_t height, uint16_t row_distance, int* band_count, int32_t** band_table,
                               const ocr_rect* clip, uint16_t** label_map, int keep);
// As _ex, but the map gives every black pixel inside a component's box that component's
// label, higher labels painted last.
int clabel_label_components_with_map(ocr_cc_rect** components, int* count, const uint8_t* region, uint16_t width,
                                     uint16_t height, uint16_t row_distance, int* band_count, int32_t** band_table,
                                     const ocr_rect* clip, uint16_t** label_map, int keep);
// Fixed-capacity labeller into a table of 0x60000 records, shrunk to the count found;
// every flushed band keeps its entry. Labels are the low 16 bits of the 1-based index.
int clabel_label_components_fixed(ocr_cc_rect** components, int* count, const uint8_t* region, uint16_t width,
                                  uint16_t height, uint16_t row_distance, int* band_count, int32_t** band_table,
                                  const ocr_rect* clip);
// Into the caller's array: *count is the capacity on entry and the count on success (0 for
// a region without components); 8 when the capacity is exceeded.
int clabel_label_components_simple(const uint8_t* region, uint16_t width, uint16_t height, uint16_t row_distance,
                                   int* count, ocr_cc_rect* components, int* band_count, int32_t** band_table,
                                   const ocr_rect* clip);
