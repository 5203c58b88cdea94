// Hand-made pipeline output for the first engine's tests: accepted tables built with the
// engine allocator, as the pipelines hand them over.
#pragma once

#include <string.h>

#include <vector>

#include "formrecords.h"
#include "memcorewrapper.h"

namespace formtables {

// Turns short literal descriptions of cells, ruled lines and frames into the record list that
// table assembly takes as input. A test fills Table values, make_tables copies them into blocks
// from the engine allocator, calling make_lines once for each line direction, and the finished
// list goes on to tablemain1_assemble. The blocks start zero-filled, so a field that is not set
// here stays zero or null. frame_at supplies frame records whose leading words can be told apart
// by value.
struct Cell {
    int left, top, right, bottom;
    int attribute;
    std::vector<SELITEM> items;
};

struct Line {
    int x1, y1, x2, y2, kind;
    float thickness;
    int segments;  // entries of its segment list
};

struct Table {
    std::vector<Cell> cells;
    std::vector<Line> hlines;
    std::vector<Line> vlines;
    std::vector<HYOUFRAME> frames;
    bool noCellArray = false;
};

// No constructor runs on the block, so T must be a plain record for which zero bytes are a valid
// state.
template <class T>
T* engine_array(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

// An empty list gives null instead of a zero-length array; the caller stores the count of 0
// itself.
inline SELKEISEN* make_lines(const std::vector<Line>& lines) {
    if (lines.empty()) return nullptr;
    SELKEISEN* out = engine_array<SELKEISEN>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        out[i].x1 = l.x1;
        out[i].y1 = l.y1;
        out[i].x2 = l.x2;
        out[i].y2 = l.y2;
        out[i].kind = l.kind;
        out[i].thickness = l.thickness;
        out[i].one = 1;
        out[i].line = static_cast<int32_t>(i);
        // The entries of a segment list stay zero, as its count and its memory are what the tests
        // need. With 0 segments the pointer stays null.
        if (l.segments > 0) {
            out[i].segments = engine_array<SELSEGMENT>(l.segments);
            out[i].segmentCount = l.segments;
        }
    }
    return out;
}

// The list as a pipeline returns it; the first record carries the frame total.
inline SELHYOU* make_tables(const std::vector<Table>& tables) {
    SELHYOU* list = engine_array<SELHYOU>(tables.size());
    int32_t frames = 0;
    for (size_t t = 0; t < tables.size(); ++t) {
        const Table& in = tables[t];
        SELHYOU& out = list[t];
        // noCellArray leaves cells null and cellCount 0 even if cells were given. An empty cell
        // list still requests an array of length zero.
        if (!in.noCellArray) {
            out.cells = engine_array<SELCELL>(in.cells.size());
            out.cellCount = static_cast<int32_t>(in.cells.size());
            for (size_t c = 0; c < in.cells.size(); ++c) {
                const Cell& cell = in.cells[c];
                SELCELL& s = out.cells[c];
                s.left = cell.left;
                s.top = cell.top;
                s.right = cell.right;
                s.bottom = cell.bottom;
                s.attribute = cell.attribute;
                // The numbers encode cell and side, so a check can tell where a value came from:
                // cell 0 gets 1 to 4, cell 1 gets 11 to 14.
                s.leftLine = static_cast<int32_t>(10 * c + 1);
                s.topLine = static_cast<int32_t>(10 * c + 2);
                s.rightLine = static_cast<int32_t>(10 * c + 3);
                s.bottomLine = static_cast<int32_t>(10 * c + 4);
                if (!cell.items.empty()) {
                    s.items = engine_array<SELITEM>(cell.items.size());
                    memcpy(s.items, cell.items.data(), cell.items.size() * sizeof(SELITEM));
                    s.itemCount = static_cast<int16_t>(cell.items.size());
                }
            }
        }
        out.hlines = make_lines(in.hlines);
        out.hlineCount = static_cast<int32_t>(in.hlines.size());
        out.vlines = make_lines(in.vlines);
        out.vlineCount = static_cast<int32_t>(in.vlines.size());
        out.frames = engine_array<HYOUFRAME>(in.frames.size());
        for (size_t f = 0; f < in.frames.size(); ++f) out.frames[f] = in.frames[f];
        out.frameCount = static_cast<int32_t>(in.frames.size());
        frames += out.frameCount;
        out.frameTotal = t == 0 ? 0 : -99;  // read from the first record only
    }
    if (!tables.empty()) list[0].frameTotal = frames;
    return list;
}

// Word i holds base + i, so a swapped or unscaled field shows up: frame_at(100) starts with 100 to
// 119. base must not exceed 32748, or the last word no longer fits 16 bits.
inline HYOUFRAME frame_at(int16_t base) {
    HYOUFRAME f{};
    int16_t words[20];
    for (int i = 0; i < 20; ++i) words[i] = static_cast<int16_t>(base + i);
    memcpy(&f, words, sizeof words);  // the box and the four border lines, offsets 0 to 38
    f.topLine = 1;
    f.bottomLine = 2;
    f.leftLine = 3;
    f.rightLine = 4;
    f.roundedCorners = 0x80;
    f.cornerExtent = 7;
    f.origin = 1;
    f.thickness = 2.5f;
    return f;
}

}  // namespace formtables
