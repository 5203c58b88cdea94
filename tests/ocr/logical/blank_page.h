// A white drawn page for the version-1 keyword pass: the pass reads the page before its
// search, and on a page with nothing drawn the reading adds no character, so the search runs
// over the characters a test put in the document as layout analysis would have found them.
#pragma once

#include "O9ipocrcore.h"
#include "dib_paint.h"

namespace logicaltest {

struct blank_page {
    // 1 bit per pixel, white; the image record covers it whole.
    blank_page(int width, int height, int resolution = 400)
        : dib(colortest::small_page(width, height, 1, 0)),
          image{28, reinterpret_cast<const BYTE*>(dib.header()), resolution, 0, 0, uint16_t(width - 1),
                uint16_t(height - 1), nullptr, 0} {}
    blank_page(const blank_page&) = delete;
    blank_page& operator=(const blank_page&) = delete;

    testdib::dib dib;
    ocr_bitmap_image image;
    ocr_document_input input{&image, {0}, 0};
    ocr_document_params options{40, 0x10001u, 0, 0, 0, 0, 0, nullptr, 0, 7, nullptr};
};

}  // namespace logicaltest
