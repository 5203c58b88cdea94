/*
 * Copies a box out of a 1-bit image by whole bytes, then blanks the bits outside the box in the
 * edge bytes.
 */
#include "x.h"

#include <string.h>

#include "memcorewrapper.h"

int x_crop_box(const uint8_t* image, int image_width, int image_height, int x1, int y1, int x2, int y2,
               uint8_t** crop, int* crop_width, int* crop_height) {
    *crop = nullptr;
    *crop_width = *crop_height = 0;
    // The right column and the bottom row are inclusive: x2 = width would read past every row.
    if (!image || x1 < 0 || y1 < 0 || x1 > x2 || y1 > y2 || x2 >= image_width || y2 >= image_height) return 8;
    const size_t stride = size_t(image_width + 7) / 8;
    const int first = x1 / 8, last = x2 / 8;
    const size_t bytes = size_t(last - first + 1);
    const int rows = y2 - y1 + 1;
    auto* out = static_cast<uint8_t*>(ocr_mem_malloc(bytes * rows, OCR_MEM_HERE));
    if (!out) return 1;
    // For columns 10 to 20 the copy takes bytes 1 and 2 and is 16 pixels wide, with column 10
    // landing at crop column 2. When the box fits in one byte, both masks act on that same byte.
    const uint8_t left_mask = uint8_t(0xFFu >> (x1 % 8));
    const uint8_t right_mask = uint8_t(0xFFu << (7 - x2 % 8));
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = out + size_t(y) * bytes;
        memcpy(row, image + size_t(y1 + y) * stride + first, bytes);
        row[0] &= left_mask;
        row[bytes - 1] &= right_mask;
    }
    *crop = out;
    *crop_width = int(bytes) * 8;
    *crop_height = rows;
    return 0;
}
