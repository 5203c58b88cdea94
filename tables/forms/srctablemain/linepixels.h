// Pixel reads of the line steps, clipped so that nothing outside an image is touched.
#pragma once

#include <stdint.h>

#include "formrecords.h"
#include "srccmn/segments.h"
#include "tablesettings.h"

namespace linepix {

// The working image as the steps see it: work_width x work_height, limited to its rows.
struct Work {
    const uint8_t* image;
    int32_t rowBytes;
    int32_t width, height;
    Work(const uint8_t* im, int32_t rb) : image(im), rowBytes(rb) {
        width = work_width < rb * 8 ? work_width : rb * 8;
        if (width < 0 || !im) width = 0;
        height = work_height < 0 || !im ? 0 : work_height;
    }
    bool black(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        return (image[static_cast<int64_t>(y) * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    // Black pixels of row y over columns x1..x2.
    int32_t row(int32_t y, int32_t x1, int32_t x2) const {
        if (y < 0 || y >= height) return 0;
        if (x1 < 0) x1 = 0;
        if (x2 > width - 1) x2 = width - 1;
        if (x2 < x1) return 0;
        return count_row_bits(image + static_cast<int64_t>(y) * rowBytes, x1, x2);
    }
    // Black pixels of column x over rows y1..y2.
    int32_t column(int32_t x, int32_t y1, int32_t y2) const {
        if (x < 0 || x >= width) return 0;
        if (y1 < 0) y1 = 0;
        if (y2 > height - 1) y2 = height - 1;
        const uint8_t* p = image + (x >> 3);
        const int32_t shift = 7 - (x & 7);
        int32_t n = 0;
        for (int32_t y = y1; y <= y2; ++y) n += (p[static_cast<int64_t>(y) * rowBytes] >> shift) & 1;
        return n;
    }
};

// The page image at full resolution: page_width x page_height, rows of (page_width + 7) / 8.
inline Work page(const uint8_t* im, int32_t pageWidth = page_width) {
    Work w(im, (pageWidth + 7) / 8);
    w.width = im && pageWidth > 0 ? pageWidth : 0;
    w.height = im && page_height > 0 ? page_height : 0;
    return w;
}

}  // namespace linepix
