// Page orientation: which of four quarter turns a 1-bit page lies in, decided by reading a few
// small text windows in all four turns and voting for the turn that reads best.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// The inclusive rectangle of a 1-bit image (rows of bytesPerRow bytes) into a new buffer of
// the engine allocator, rows ((x2 - x1 + 1) + 31) / 32 x 4 bytes: 0, or 1 when memory fails
// or the rectangle leaves the image.
int doc_direction_crop_region(const BYTE* bits, int bytesPerRow, int height, int x1, int y1, int x2, int y2,
                              BYTE** out, int* outBytesPerRow, int* outRows);
// The image (rows a multiple of 4 bytes) turned by `turn` quarter turns clockwise into a new
// buffer, rows padded to 32 bits: 0, or 1 when memory fails.
int doc_direction_rotate(const BYTE* bits, int bytesPerRow, int height, int turn, BYTE** out, int* outBytesPerRow,
                         int* outRows);
// Black runs per pixel of the inclusive rectangle.
float doc_direction_run_density(const BYTE* bits, int bytesPerRow, int x1, int y1, int x2, int y2);

// The sizes the decision works with at a resolution (0 reads as 400 dpi): size floor F,
// neighbour window U and small limit S.
struct doc_direction_sizes {
    int floor, window, small;
};
doc_direction_sizes doc_direction_sizes_for(int resolution);
// The winning turn of four vote counters (the lowest on ties) mapped to the orientation code.
int doc_direction_code_of_votes(const int votes[4]);
// The turn of a sample's four scores that reads best (the earlier on ties).
int doc_direction_best_turn(const int64_t scores[4]);

// Frees the four arrays of a result and clears it, and frees a second buffer, clearing its
// (pointer, word) pair.
void doc_direction_free_result(ocr_result* result, void** buffer, int32_t* word);

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_doc_direction(const ocr_image_args image, int32_t* code);
