// Cell tags of the second-generation tables: what a cell holds (empty, text, a label that
// leaves room for data), the part of it free for data, and the header cells above and to the
// left of every cell that is not a text cell.
#include <string.h>

#include <algorithm>

#include "cells.h"
#include "cells_alloc.h"
#include "recognition/clabel.h"

namespace {

constexpr int kTextCell = 3;
// A table with this many cells or more is refused with 14. The header searches compare every cell
// with the others, so the cost climbs steeply with the count.
constexpr int kMaxCells = 6000;
// Headers kept per cell and direction; add_link drops further ones.
constexpr int kMaxLinks = 5;
// Pixels taken off each side of a cell before its ink is looked at, so that marks right at the
// edge are not counted as content.
constexpr int kInset = 3;
// A component is ignored only when both its width and its height are at most this; a stroke 3 wide
// and 10 high still counts.
constexpr int kSpeck = 3;

constexpr int kBadArgument = 2;

// The built-in cut-out: the rectangle's bits from bit 0 of rows padded to 4 bytes. A
// rectangle that does not lie in the image is a bad argument, not a lack of memory.
int cut_out(const BYTE* bits, int bytes_per_row, int height, int x1, int y1, int x2, int y2, BYTE** out,
            int* out_bytes_per_row, int* out_rows) {
    *out = nullptr;
    *out_bytes_per_row = 0;
    *out_rows = 0;
    // The corners are inclusive, so x2 and y2 must be real pixel positions of the image.
    if (!bits || x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || y2 >= height || x2 >= bytes_per_row * 8)
        return kBadArgument;
    // Width rounded up to whole 32-bit words, in bytes: 32 pixels give 63 / 32 * 4 = 4, and 33
    // pixels give 64 / 32 * 4 = 8.
    const int stride = (x2 - x1 + 32) / 32 * 4;
    const int rows = y2 - y1 + 1;
    BYTE* to = cells_alloc<BYTE>(size_t(stride) * size_t(rows));
    if (!to) return 1;
    const int width = x2 - x1 + 1;
    // Each output byte joins two source bytes. For x1 = 10 the copy starts at byte 1 with shift 2:
    // the low six bits of byte 1, then the top two bits of byte 2.
    const int shift = x1 & 7;
    for (int r = 0; r < rows; ++r) {
        const BYTE* from = bits + size_t(y1 + r) * size_t(bytes_per_row) + size_t(x1 >> 3);
        const int available = bytes_per_row - (x1 >> 3);
        BYTE* row = to + size_t(r) * size_t(stride);
        const int n = (width + 7) / 8;
        for (int b = 0; b < n; ++b) {
            const unsigned hi = from[b];
            // Past the end of the source row zero bits are taken instead of the next row's first
            // byte.
            const unsigned lo = b + 1 < available ? from[b + 1] : 0;
            row[b] = BYTE((hi << shift | lo >> (8 - shift)) & 0xFF);
        }
        // Clears the bits right of the rectangle, which would otherwise show up as ink. For a
        // width of 10 the last byte keeps its top two bits (mask 0xC0).
        if (width & 7) row[n - 1] &= BYTE(0xFF << (8 - (width & 7)));
    }
    *out = to;
    *out_bytes_per_row = stride;
    *out_rows = rows;
    return 0;
}

// One setting for the whole process. A replacement must return its bits in a block that cells_free
// can release, because look_into frees it that way.
celltagging_cut_out_fn cut_out_entry = cut_out;

struct cell_ref {
    tbl_cell4* cell;
    int32_t number;  // cell number of the region
};

// Line number 0 means no line, so two cells that both lack a line must not count as neighbours.
bool shared(int32_t a, int32_t b) { return a != 0 && a == b; }

// Attribute 0 empty, 1 label with room, 3 text; the free box where data can go.
int look_into(const BYTE* image, int width, int height, tbl_cell4& c) {
    const int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    // A cell from 100 to 200 is examined from 103 to 197.
    const int left = std::min(x1 + kInset, x2), right = std::max(x2 - kInset, x1);
    const int top = std::min(y1 + kInset, y2), bottom = std::max(y2 - kInset, y1);
    BYTE* bits = nullptr;
    int stride = 0, rows = 0;
    int rc = cut_out_entry(image, (width + 7) / 8, height, left, top, right, bottom, &bits, &stride, &rows);
    if (rc) return rc;
    ocr_cc_rect* parts = nullptr;
    int count = 0, bands = 0;
    int32_t* bandTable = nullptr;
    rc = clabel_label_components(&parts, &count, bits, uint16_t(right - left + 1), uint16_t(rows), uint16_t(stride),
                                 &bands, &bandTable, nullptr);
    cells_free(bits);
    // Code 8 from the labelling is treated like a count of zero: nothing found, so the cell is
    // empty.
    if (rc == 8 || (rc == 0 && count == 0)) {
        c.attribute = 0;
        return 0;
    }
    if (rc) return 1;
    int cx1 = 0x7FFFFFFF, cy1 = 0x7FFFFFFF, cx2 = -1, cy2 = -1;
    for (int i = 0; i < count; ++i) {
        const ocr_cc_rect& p = parts[i];
        if (p.x2 - p.x1 + 1 <= kSpeck && p.y2 - p.y1 + 1 <= kSpeck) continue;
        // Component boxes are relative to the cut-out, so its corner is added to get back to image
        // coordinates.
        cx1 = std::min(cx1, left + p.x1);
        cy1 = std::min(cy1, top + p.y1);
        cx2 = std::max(cx2, left + p.x2);
        cy2 = std::max(cy2, top + p.y2);
    }
    cells_free(parts);
    cells_free(bandTable);
    if (cx2 < 0) return 0;  // only specks: not empty, still text
    const int W = x2 - x1 + 1, H = y2 - y1 + 1;
    // Room for data means the ink keeps within a third of the cell at one side. In a cell from 100
    // to 189 (W = 90), ink from 105 to 125 passes, as 3 * 25 < 90; ink reaching 135 does not, as 3
    // * 35 = 105.
    if (!(3 * (x2 - cx1) < W || 3 * (cx2 - x1) < W || 3 * (y2 - cy1) < H || 3 * (cy2 - y1) < H)) return 0;
    c.attribute = 1;
    const int gapLeft = cx1 - x1 + 1, gapRight = x2 - cx2 + 1, gapTop = cy1 - y1 + 1, gapBottom = y2 - cy2 + 1;
    uint16_t* f = c.tags.free_box;
    f[0] = uint16_t(x1);
    f[1] = uint16_t(y1);
    f[2] = uint16_t(x2);
    f[3] = uint16_t(y2);
    // Compares the areas of the widest free strip beside the ink and the tallest one above or
    // below it. With W = 90, H = 30, gapRight = 65 and gapBottom = 12 it is 1950 against 1080, so
    // the strip beside wins, here 126 to 189. The products can exceed 32 bits.
    if (int64_t(std::max(gapLeft, gapRight)) * H > int64_t(std::max(gapTop, gapBottom)) * W) {
        if (gapLeft > gapRight)
            f[2] = uint16_t(cx1 - 1);
        else
            f[0] = uint16_t(cx2 + 1);
    } else {
        if (gapTop > gapBottom)
            f[3] = uint16_t(cy1 - 1);
        else
            f[1] = uint16_t(cy2 + 1);
    }
    return 0;
}

// The cells of all tables of the run in one list. Searches are linear and the first match in list
// order wins. A cell is told apart from itself by address, so self must point into this array.
struct region_cells {
    cell_ref* cells;
    int count;
    bool text(const cell_ref& r) const { return r.cell->attribute == kTextCell; }
    // The first cell that passes the test, else null.
    template <class Test>
    const cell_ref* find(const cell_ref* self, Test&& test) const {
        for (int i = 0; i < count; ++i)
            if (&cells[i] != self && test(*cells[i].cell)) return &cells[i];
        return nullptr;
    }
    template <class Test>
    bool any(Test&& test) const {
        return find(nullptr, test) != nullptr;
    }
};

void add_link(int32_t* links, int* n, int32_t number) {
    if (*n < kMaxLinks) links[(*n)++] = number;
}

// Climbs from a cell to its headers, nearest first. The first loop follows cells between the same
// left and right lines; the second goes on to wider headers above. Both are bounded by the cell
// count, so line numbers that form a circle cannot hang them.
void link_upward(const region_cells& all, const cell_ref* c) {
    int32_t* links = c->cell->tags.upper_headers;
    int n = 0;
    const cell_ref* cur = c;
    bool linked = false;
    for (int step = 0; step < all.count; ++step) {
        const tbl_cell4& k = *cur->cell;
        const cell_ref* above = all.find(cur, [&](const tbl_cell4& a) {
            return shared(a.bottom_line, k.top_line) && shared(a.left_line, k.left_line) &&
                   shared(a.right_line, k.right_line);
        });
        if (!above) break;
        if (all.text(*above)) {
            add_link(links, &n, above->number);
            linked = true;
        } else if (linked) {
            cur = above;
            break;
        }
        cur = above;
    }
    // Stopped at data above the headers: anything higher belongs to that data. If the climb simply
    // ran out of cells, wider headers are still looked for.
    if (linked && !all.text(*cur)) return;
    // Headers wider than the column, held only by the lines of the cells below them.
    for (int step = 0; step < all.count; ++step) {
        const tbl_cell4& k = *cur->cell;
        const cell_ref* next = nullptr;
        bool stop = false;
        for (int i = 0; i < all.count && !next && !stop; ++i) {
            const cell_ref& w = all.cells[i];
            const tbl_cell4& h = *w.cell;
            // The candidate must sit on the current top line and cover the current cell's width,
            // give or take 10 pixels.
            if (&w == cur || !shared(h.bottom_line, k.top_line) || !(int(h.x2) >= int(k.x2) - 10) ||
                !(int(h.x1) <= int(k.x1) + 10))
                continue;
            // The first covering cell without text ends the whole search, even if a later one
            // would fit.
            if (!all.text(w)) {
                stop = true;
                break;
            }
            // Some cell right below must share the header's left line and some cell its right
            // line, which shows that it spans whole columns.
            const bool leftHeld = all.any([&](const tbl_cell4& b) {
                return shared(b.top_line, h.bottom_line) && shared(b.left_line, h.left_line);
            });
            const bool rightHeld = all.any([&](const tbl_cell4& b) {
                return shared(b.top_line, h.bottom_line) && shared(b.right_line, h.right_line);
            });
            if (leftHeld && rightHeld) next = &w;
        }
        if (!next) break;
        add_link(links, &n, next->number);
        cur = next;
    }
}

// Mirrors link_upward along the row, except that data beyond the headers only closes linking: the
// walk still goes on to the row's left end, where the search for taller headers starts.
void link_leftward(const region_cells& all, const cell_ref* c) {
    int32_t* links = c->cell->tags.left_headers;
    int n = 0;
    const cell_ref* cur = c;
    bool linked = false, closed = false;
    for (int step = 0; step < all.count; ++step) {
        const tbl_cell4& k = *cur->cell;
        const cell_ref* left = all.find(cur, [&](const tbl_cell4& a) {
            return shared(a.right_line, k.left_line) && shared(a.top_line, k.top_line) &&
                   shared(a.bottom_line, k.bottom_line);
        });
        if (!left) break;
        if (all.text(*left)) {
            if (!closed) {
                add_link(links, &n, left->number);
                linked = true;
            }
        } else if (linked) {
            closed = true;
        }
        cur = left;
    }
    // Headers taller than the row.
    for (int step = 0; step < all.count; ++step) {
        const tbl_cell4& k = *cur->cell;
        // At least 20 pixels taller, so neighbours of about the same height are not taken: a cell
        // with y2 - y1 = 30 needs one of 50.
        const cell_ref* next = all.find(cur, [&](const tbl_cell4& h) {
            return shared(h.right_line, k.left_line) && int(h.y2) >= int(k.y2) - 10 && int(h.y1) <= int(k.y1) + 10 &&
                   int(h.y2) - int(h.y1) >= int(k.y2) - int(k.y1) + 20;
        });
        if (!next) break;
        cur = next;
        const tbl_cell4& h = *next->cell;
        // A tall cell is stepped over even when it is not linked, so headers further left can
        // still be found.
        if (!all.text(*next)) continue;
        const bool topHeld = all.any([&](const tbl_cell4& b) {
            return shared(b.left_line, h.right_line) && shared(b.top_line, h.top_line);
        });
        const bool bottomHeld = all.any([&](const tbl_cell4& b) {
            return shared(b.left_line, h.right_line) && shared(b.bottom_line, h.bottom_line);
        });
        if (topHeld && bottomHeld) add_link(links, &n, next->number);
    }
}

}  // namespace

// Returns the function in use before, so a caller can put it back; null restores the built-in one.
celltagging_cut_out_fn celltagging_set_cut_out(celltagging_cut_out_fn fn) {
    celltagging_cut_out_fn previous = cut_out_entry;
    cut_out_entry = fn ? fn : cut_out;
    return previous;
}

// Runs in passes over all tables: check, reset, look at the ink, link. Linking needs the final
// attributes of every cell, since headers are recognised by being text. An error while looking at
// the ink leaves the tables partly tagged.
int celltagging(const BYTE* image, int width, int height, int count, tbl_region_table4* tables) {
    if (count <= 0 || !tables) return 0;
    int total = 0;
    for (int t = 0; t < count; ++t) {
        const tbl_region_table4& table = tables[t];
        // A table marked as excluded may have no cells; any other empty table is refused with 14
        // before anything is changed.
        const bool excluded = table.frames && table.frame_count > 0 && table.frames[0].excluded != 0;
        if (table.cell_count >= kMaxCells || (!excluded && table.cell_count <= 0)) return 14;
        total += std::max(0, table.cell_count);
    }
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < tables[t].cell_count; ++i) {
            tbl_cell4& c = tables[t].cells[i];
            if (c.row == -1) continue;
            c.tags = tbl_cell_tags{};
            c.tags.free_box[0] = c.x1;
            c.tags.free_box[1] = c.y1;
            c.tags.free_box[2] = c.x2;
            c.tags.free_box[3] = c.y2;
            // Incoming 1 becomes empty, and incoming 0 becomes text until look_into decides
            // otherwise. Other values stay as they are.
            if (c.attribute == 1)
                c.attribute = 0;
            else if (c.attribute == 0)
                c.attribute = kTextCell;
        }
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < tables[t].cell_count; ++i) {
            tbl_cell4& c = tables[t].cells[i];
            if (c.row == -1 || c.attribute != kTextCell) continue;
            const int rc = look_into(image, width, height, c);
            if (rc) return rc;
        }
    if (!total) return 0;
    cell_ref* refs = cells_alloc<cell_ref>(size_t(total));
    if (!refs) return 1;
    int n = 0, number = 1;
    for (int t = 0; t < count; ++t) {
        // Numbers run on across tables: after a table of three cells (1 to 3) the next one starts
        // at 5. Cells with row -1 take a number too.
        for (int i = 0; i < tables[t].cell_count; ++i) refs[n++] = cell_ref{&tables[t].cells[i], number++};
        ++number;  // the end record after each table's cells
    }
    const region_cells all{refs, n};
    for (int i = 0; i < n; ++i) {
        const tbl_cell4& c = *refs[i].cell;
        if (c.row == -1 || c.attribute == kTextCell || c.attribute == 2) continue;
        link_upward(all, &refs[i]);
        link_leftward(all, &refs[i]);
    }
    cells_free(refs);
    return 0;
}
