// Character normalisation into a 52 x 52 grid, the 288-byte directional contour feature and
// its projection to 16 values.
#pragma once

#include <stdint.h>

struct ocr_dictionary_set;

struct ocr_char_grid {
    uint8_t cells[52][52];  // 0 white, 1 black, 2 contour (marked by the feature step)
    int32_t width;          // the character occupies columns 2 .. width + 1
    int32_t height;         // and rows 2 .. height + 1
};

struct ocr_feature_vector {
    uint16_t dimension;  // 288 or 16
    int8_t* values;
};

// A 1-bit image (rows top first, most significant bit leftmost, 1 black).
struct ocr_bit_image {
    const uint8_t* bits;
    int32_t bytes_per_line;
};

// Size classes of normalisation.
#define OCR_SIZE_NORMAL 3
#define OCR_SIZE_LARGE 4
#define OCR_SIZE_SMALL 5

// 0, or -1 when x2 < x1 or y2 < y1 (or no working memory). Mode 1 normalises again with the
// size class of an earlier call; any other mode chooses the method and writes the class.
int feat2_normalize(const ocr_bit_image* image, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                    ocr_char_grid* grid, int reference, int mode, int* sizeClass);
// The three methods (exposed for tests): uniform or per-axis; `a` is the working size.
void feat2_normalize_copy(const ocr_bit_image* image, int x1, int y1, int w, int h, ocr_char_grid* grid);
void feat2_normalize_scale(const ocr_bit_image* image, int x1, int y1, int w, int h, int a, bool perAxis,
                           ocr_char_grid* grid);
int feat2_normalize_enlarge(const ocr_bit_image* image, int x1, int y1, int w, int h, int a, bool perAxis,
                            ocr_char_grid* grid, int* factor, int* window);

// Statistics of the contour step, for tests.
struct ocr_feature_stats {
    int32_t black;    // B
    int32_t contour;  // X
    int32_t stroke;   // w
};

// 0, -2 (no black pixel), -3 (no contour pixel). Marks the contour in the grid;
// `out->values` holds 288 bytes.
int feat2_extract(ocr_char_grid* grid, ocr_feature_vector* out, ocr_feature_stats* stats = nullptr);
// One output byte from a cell value v and the contour count X (diagonal: directions C, D).
uint8_t feat2_cell_byte(uint32_t v, uint32_t contour, bool diagonal);

// Reduced value i = (sum over d of feature[d] x weight(i, d), wrapping in 16 bits) / 256.
void reduction_project(const ocr_feature_vector* feature, ocr_feature_vector* reduced, const ocr_dictionary_set* set);
