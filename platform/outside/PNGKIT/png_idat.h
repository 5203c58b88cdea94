// The pixel data of a PNG file: rows filtered here, compressed into one zlib stream, written
// as IDAT chunks, then the end chunk. The header chunks come before it, from libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace pngkit {

// The page as it goes into the file.
struct PageRows {
    const uint8_t* base = nullptr;
    size_t stride = 0;    // bytes from row to row
    size_t rowBytes = 0;  // bytes of a PNG row, without its filter byte
    uint32_t rows = 0;
    int bpp = 8;          // 1, 8 or 24
};

// Writes the IDAT chunks and the end chunk of a page of 1, 8 or 24 bits per pixel (1-bit
// rows are stored inverted: PNG's 0 is black). False on a write error or when memory runs
// out; what was written stays.
bool write_image_data(FILE* fp, const PageRows& page);

}  // namespace pngkit
