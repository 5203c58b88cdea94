// Test inputs of the recognition steps: 1-bit regions drawn as rows of '#' (black) and '.'
// (white), and component arrays from box lists.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "ocr_cc.h"

namespace ocrtest {

struct region {
    std::vector<uint8_t> bytes;
    uint16_t width = 0, height = 0, stride = 0;
    const uint8_t* data() const { return bytes.data(); }
    bool black(int x, int y) const { return bytes[size_t(y) * stride + x / 8] & (0x80u >> (x % 8)); }
    void set(int x, int y) { bytes[size_t(y) * stride + x / 8] |= uint8_t(0x80u >> (x % 8)); }
};

// A white region; row_distance 0 means (width + 7) / 8.
inline region blank_region(int width, int height, int row_distance = 0) {
    region r;
    r.width = uint16_t(width);
    r.height = uint16_t(height);
    r.stride = uint16_t(row_distance ? row_distance : (width + 7) / 8);
    r.bytes.assign(size_t(r.stride) * height + 1, 0);
    return r;
}

// Rows of '#' and '.' (all as long as the first); the width is the row length.
inline region region_from_rows(const std::vector<std::string>& rows, int row_distance = 0) {
    const int width = rows.empty() ? 0 : int(rows[0].size());
    region r = blank_region(width, int(rows.size()), row_distance);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') r.set(int(x), int(y));
    return r;
}

struct box {
    int x1, y1, x2, y2;
};

// Components numbered 1, 2, ... in list order, attribute and work 0.
inline std::vector<ocr_cc_rect> rects_from_boxes(const std::vector<box>& boxes) {
    std::vector<ocr_cc_rect> out;
    for (size_t i = 0; i < boxes.size(); ++i)
        out.push_back({uint16_t(i + 1), uint16_t(boxes[i].x1), uint16_t(boxes[i].y1), uint16_t(boxes[i].x2),
                       uint16_t(boxes[i].y2), 0, 0});
    return out;
}

inline box box_of(const ocr_cc_rect& c) { return {c.x1, c.y1, c.x2, c.y2}; }
inline bool operator==(const box& a, const box& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

}  // namespace ocrtest
