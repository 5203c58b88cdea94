// Test inputs of the recognition steps: 1-bit regions drawn as rows of '#' (black) and '.'
// (white), component arrays from box lists, and line lists grown from lists of node boxes.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "line_records.h"
#include "memcorewrapper.h"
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

// A line list as the recognition steps hold it: one engine-allocated array of records linked
// in array order, each owning an engine-allocated node array. Steps may replace the array
// (through &lines); the list releases whatever it holds at the end.
struct line_list {
    ocr_line_record* lines = nullptr;
    int count = 0;
    line_list() = default;
    line_list(const line_list&) = delete;
    line_list& operator=(const line_list&) = delete;
    ~line_list() { release(); }
    void release() {
        for (int i = 0; lines && i < count; ++i) ocr_mem_free(lines[i].nodes, OCR_MEM_HERE);
        ocr_mem_free(lines, OCR_MEM_HERE);
        lines = nullptr;
        count = 0;
    }
    ocr_line_record& operator[](int i) { return lines[i]; }
};

// Fills a line's nodes (chained forward, prev null) and its box, the union of the nodes.
inline void set_line_nodes(ocr_line_record& l, const std::vector<box>& nodes) {
    ocr_mem_free(l.nodes, OCR_MEM_HERE);
    l.nodes = nullptr;
    l.count = int16_t(nodes.size());
    if (nodes.empty()) return;
    l.nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(nodes.size(), sizeof(ocr_char_node), OCR_MEM_HERE));
    for (size_t k = 0; k < nodes.size(); ++k) {
        ocr_char_node& n = l.nodes[k];
        n.next = k + 1 < nodes.size() ? &l.nodes[k + 1] : nullptr;
        n.x = int16_t(nodes[k].x1);
        n.y = int16_t(nodes[k].y1);
        n.width = int16_t(nodes[k].x2 - nodes[k].x1 + 1);
        n.height = int16_t(nodes[k].y2 - nodes[k].y1 + 1);
        const box b = k ? box{std::min<int>(l.x1, nodes[k].x1), std::min<int>(l.y1, nodes[k].y1),
                              std::max<int>(l.x2, nodes[k].x2), std::max<int>(l.y2, nodes[k].y2)}
                        : nodes[k];
        l.x1 = int16_t(b.x1);
        l.y1 = int16_t(b.y1);
        l.x2 = int16_t(b.x2);
        l.y2 = int16_t(b.y2);
    }
}

// One line per list of node boxes (line id = its index); a line without nodes keeps box 0.
inline void lines_from_boxes(line_list& out, const std::vector<std::vector<box>>& lines, int direction = 1) {
    out.release();
    out.count = int(lines.size());
    out.lines = static_cast<ocr_line_record*>(
        ocr_mem_calloc(lines.empty() ? 1 : lines.size(), sizeof(ocr_line_record), OCR_MEM_HERE));
    for (size_t i = 0; i < lines.size(); ++i) {
        ocr_line_record& l = out.lines[i];
        l.next = i + 1 < lines.size() ? &out.lines[i + 1] : nullptr;
        l.direction = int16_t(direction);
        l.line_id = int32_t(i);
        set_line_nodes(l, lines[i]);
    }
}

// A line's nodes as inclusive boxes, in chain order.
inline std::vector<box> node_boxes(const ocr_line_record& l) {
    std::vector<box> out;
    const ocr_char_node* n = l.nodes;
    for (int k = 0; n && k < l.count; ++k, n = n->next) out.push_back({n->x, n->y, n->x + n->width - 1, n->y + n->height - 1});
    return out;
}
inline box line_box(const ocr_line_record& l) { return {l.x1, l.y1, l.x2, l.y2}; }

}  // namespace ocrtest
