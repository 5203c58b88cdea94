// A 1-bit page of the colour tests (1 black, most significant bit leftmost) and the progress
// events of the colour document steps as a test's callback records them.
#pragma once

#include <stddef.h>

#include <vector>

#include "document_params.h"
#include "recognizedocument.h"

namespace colortest {

struct packed_page {
    int width, height, stride;
    std::vector<BYTE> bits;
    packed_page(int w, int h) : width(w), height(h), stride((w + 7) / 8), bits(size_t(stride) * h, 0) {}
    void fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * stride + x / 8] |= BYTE(0x80u >> (x % 8));
    }
    ocr_image_args args(int dpi, int x1, int y1, int x2, int y2) const {
        ocr_image_args a{};
        a.resolution_and_stride = OCR_IMAGE_WORD(dpi, stride);
        a.height = height;
        a.bits = bits.data();
        a.start = OCR_POINT(x1, y1);
        a.end = OCR_POINT(x2, y2);
        return a;
    }
};

// What the recording callback saw, and what it answers (1 goes on).
inline std::vector<colour_progress_event> g_events;
inline int g_answer = 1;
inline int record_event(void* event) {
    g_events.push_back(*static_cast<colour_progress_event*>(event));
    return g_answer;
}

inline ocr_document_params params_with(ocr_document_progress_fn cb, BYTE mode = 0, uint32_t steps = 7) {
    ocr_document_params p{};
    p.size = 40;
    p.categories = 0x10001;
    p.reading_mode = mode;
    p.steps = steps;
    p.progress = cb;
    return p;
}

}  // namespace colortest
