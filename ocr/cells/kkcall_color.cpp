// Tables of colour-page regions: the library call on either engine and the conversion of
// its result into cell tables of document records.
#include <string.h>

#include "O9iptablecore.h"
#include "cells_alloc.h"
#include "cells_color.h"
#include "cells_color_impl.h"
#include "cutoutselection.h"
#include "dibutil.h"
#include "engineparam.h"
#include "globaldata.h"
#include "ocr_pthread.h"
#include "win32/rects.h"

using namespace cells_color_detail;

namespace {

// Margin in pixels put on each side of the region before the library sees it; return_boxes and the
// grid step at the end of kkcall_color_extract_table take it off again.
constexpr int kMargin = 64;
// The same margin in bytes at one bit per pixel: 64 / 8 = 8. The two constants must change
// together, and the margin must stay a multiple of 8 so that rows can be copied by whole bytes.
constexpr int kMarginBytes = 8;

// The colour page's selection with its margins: a header block of its own (the header and
// the word after it) and the pixels, both the caller's to release.
int cut_out_color(const BITMAPINFOHEADER* dib, const BYTE* bits, BITMAPINFOHEADER** header, BYTE** pixels, int x1,
                  int y1, int x2, int y2, int top, int left, int right, int flag) {
    *header = nullptr;
    *pixels = nullptr;
    if (!dib || !bits || dib->biBitCount != 24 || x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || top < 0 || left < 0 ||
        right < 0)
        return 1;
    // The caller gets only the address of the block's header and later passes it to cells_free, so
    // the header has to stay at the very start of the block.
    cutout_header_block* block = cells_alloc<cutout_header_block>(1);
    if (!block) return 1;
    if (cutoutcolorimginselectionarea2_cut_out(dib, bits, block, pixels, uint32_t(x1), uint32_t(y1), uint32_t(x2),
                                               uint32_t(y2), top, left, right, flag) != 0) {
        cells_free(block);
        return 1;
    }
    *header = &block->header;
    return 0;
}

int cut_out_bin(const BYTE* bits, int width, int height, BYTE** out, int* out_width, int* out_height, int x1, int y1,
                int x2, int y2, int top, int left, int right) {
    *out = nullptr;
    if (!bits || x1 < 0 || y1 < 0 || x2 < x1 || y2 < y1 || top < 0 || left < 0 || right < 0) return 1;
    return cutoutbinimginselectionarea_cut_out(bits, width, height, out, out_width, out_height, uint32_t(x1),
                                               uint32_t(y1), uint32_t(x2), uint32_t(y2), top, left, right);
}

int clip_cells(HYOUALL all, int left, int top, int width, int height) {
    return cutoutbinimginselectionarea_clip_cells(all.tables, all.tableCount, left, top, width, height);
}


// Library arrays come as a pointer and a count; a null pointer or a negative count is treated as
// an empty array, so loops and allocations can use the result directly.
int valid_count(const void* array, int32_t count) { return array && count > 0 ? count : 0; }

// Translates the library's line kind into the record's code. Kinds without a case become 0.
// Library kind 3 becomes 5, the code make_line tests for when it sets the orientation.
uint32_t line_code(int32_t kind) {
    switch (kind) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 5;
    case 8: return 6;
    case 9: return 7;
    case 10: return 8;
    default: return 0;
    }
}

// Releases the line and its two lists, not the tables the cells list points to; those are released
// through their own entry.
void free_line(ocr_ruled_line* l) {
    if (!l) return;
    cells_free(l->cells);
    cells_free(l->areas);
    cells_free(l);
}
void free_cell(ocr_cell* c) {
    if (!c) return;
    cells_free(c->hints);
    cells_free(c->blocks);
    cells_free(c);
}
void free_table(ocr_table* t) {
    if (!t) return;
    cells_free(t->areas);
    cells_free(t->rules);
    cells_free(t);
}

// Coordinates are copied unordered, as unsigned 16-bit values. Orientation is 1 for a horizontal
// line and 2 for a vertical one, but 0 for code 5 whichever list the line came from.
ocr_ruled_line* make_line(const KEISEN& k, bool horizontal) {
    ocr_ruled_line* l = cells_alloc<ocr_ruled_line>(1);
    if (!l) return nullptr;
    l->x1 = uint16_t(k.x1);
    l->y1 = uint16_t(k.y1);
    l->x2 = uint16_t(k.x2);
    l->y2 = uint16_t(k.y2);
    l->kind = line_code(k.kind);
    l->thickness = k.thickness;
    l->orientation = l->kind == 5 ? 0 : horizontal ? 1 : 2;
    return l;
}

// Cells and frames name their lines by index. An index outside the list, such as a negative one,
// yields null, which callers take as no line on that side.
ocr_ruled_line* line_at(ocr_ruled_line** lines, int count, int32_t index) {
    return index >= 0 && index < count ? lines[index] : nullptr;
}

// Needs the entry's line lists already built, since frames are resolved through them. The cell is
// stored in *out before anything else can fail, so on false the caller may still hold a half-made
// cell that it must register for release.
bool make_cell(const HYOUCELL& h, ocr_cell_table_entry& e, ocr_cell** out) {
    ocr_cell* c = *out = cells_alloc<ocr_cell>(1);
    if (!c) return false;
    c->rect = ocr_rect{uint16_t(h.x1), uint16_t(h.y1), uint16_t(h.x2), uint16_t(h.y2)};
    c->attribute = h.kind;
    if (h.items && h.itemCount > 0) {
        c->hints = cells_alloc<ocr_rect>(size_t(h.itemCount));
        if (!c->hints) return false;
        // The items are copied as raw bytes, so an item of the library must keep the same layout
        // as ocr_rect.
        memcpy(c->hints, h.items, sizeof(ocr_rect) * size_t(h.itemCount));
        c->hint_count = h.itemCount;
    }
    ocr_ruled_line* left = line_at(e.vlines, e.vline_count, h.leftLine);
    ocr_ruled_line* top = line_at(e.hlines, e.hline_count, h.topLine);
    ocr_ruled_line* right = line_at(e.vlines, e.vline_count, h.rightLine);
    ocr_ruled_line* bottom = line_at(e.hlines, e.hline_count, h.bottomLine);
    // Puts the pair in ascending order by x1, so frames[0] is not to the right of frames[2]; the
    // next test does the same for top and bottom by y1. A missing side leaves the pair as it is.
    if (left && right && left->x1 > right->x1) {
        ocr_ruled_line* s = left;
        left = right;
        right = s;
    }
    if (top && bottom && top->y1 > bottom->y1) {
        ocr_ruled_line* s = top;
        top = bottom;
        bottom = s;
    }
    // The order here is left, top, right, bottom, unlike ocr_table::borders, which convert_frame
    // fills as top, bottom, left, right.
    c->frames[0] = left;
    c->frames[1] = top;
    c->frames[2] = right;
    c->frames[3] = bottom;
    return true;
}

// Corners may come in either order and are sorted first. Edges are inclusive, so boxes that only
// touch do meet: 10..20 and 20..30 share column 20.
bool boxes_meet(int ax1, int ay1, int ax2, int ay2, int bx1, int by1, int bx2, int by2) {
    auto order = [](int& a, int& b) {
        if (a > b) {
            const int s = a;
            a = b;
            b = s;
        }
    };
    order(ax1, ax2);
    order(ay1, ay2);
    order(bx1, bx2);
    order(by1, by2);
    return ax1 <= bx2 && bx1 <= ax2 && ay1 <= by2 && by1 <= ay2;
}

int min3(int a, int b, int c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
int max3(int a, int b, int c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }

// Builds the table's rule list from its borders first, then from the horizontal and vertical lines
// that touch its box, and finally enters the table as a user of each rule. The box and the borders
// must be set beforehand.
bool collect_frame_lines(ocr_table* t, ocr_cell_table_entry& e) {
    for (int s = 0; s < 4; ++s)
        if (t->borders[s] && !add_unique(&t->rules, &t->rule_count, t->borders[s])) return false;
    for (int pass = 0; pass < 2; ++pass) {
        ocr_ruled_line** lines = pass ? e.vlines : e.hlines;
        const int n = pass ? e.vline_count : e.hline_count;
        for (int i = 0; i < n; ++i) {
            ocr_ruled_line* l = lines[i];
            // Three of the table's coordinates are stored as signed 16-bit values. The casts
            // restore the unsigned value: 40000 is held as -25536 and reads back as 40000.
            if (boxes_meet(l->x1, l->y1, l->x2, l->y2, t->x1, uint16_t(t->y1), uint16_t(t->x2), uint16_t(t->y2)) &&
                !add_unique(&t->rules, &t->rule_count, l))
                return false;
        }
    }
    for (uint32_t i = 0; i < t->rule_count; ++i)
        if (!kkcall_color_add_unique_user(t->rules[i], t)) return false;
    return true;
}

// Turns one library frame into a table record: it resolves the side lines, widens the box to cover
// them, claims the cells inside and collects the rules. The record goes to *out at once, so the
// caller can release it after a later failure.
bool convert_frame(const HYOUFRAME& f, ocr_cell_table_entry& e, ocr_table** out) {
    ocr_table* t = *out = cells_alloc<ocr_table>(1);
    if (!t) return false;
    int x1 = uint16_t(f.x1), y1 = uint16_t(f.y1), x2 = uint16_t(f.x2), y2 = uint16_t(f.y2);
    t->corner_flags = f.roundedCorners;
    t->corner_high = uint32_t(int32_t(f.cornerExtent));
    t->flags = f.origin == 1 ? OCR_CELL_FLAG_ENGINE : 0;
    t->thickness = f.thickness;
    ocr_ruled_line* left = line_at(e.vlines, e.vline_count, f.leftLine);
    ocr_ruled_line* top = line_at(e.hlines, e.hline_count, f.topLine);
    ocr_ruled_line* right = line_at(e.vlines, e.vline_count, f.rightLine);
    ocr_ruled_line* bottom = line_at(e.hlines, e.hline_count, f.bottomLine);
    ocr_ruled_line* sides[4] = {left, top, right, bottom};
    const int16_t* segments[4] = {f.left, f.top, f.right, f.bottom};
    for (int s = 0; s < 4; ++s) {
        ocr_ruled_line* l = sides[s];
        if (!l) continue;
        // The line record takes over the frame's own segment for this side. Cells point to the
        // same record, so they see the new coordinates too, and when two frames name one line the
        // later frame's segment stays.
        l->x1 = uint16_t(segments[s][0]);
        l->y1 = uint16_t(segments[s][1]);
        l->x2 = uint16_t(segments[s][2]);
        l->y2 = uint16_t(segments[s][3]);
        if (!kkcall_color_add_unique_user(l, t)) return false;
        // The box only ever grows. With a frame x1 of 100 and a left line running from x 97 to 98,
        // x1 becomes 97; a line at 103 would leave it at 100.
        switch (s) {
        case 0: x1 = min3(x1, l->x1, l->x2); break;
        case 1: y1 = min3(y1, l->y1, l->y2); break;
        case 2: x2 = max3(x2, l->x1, l->x2); break;
        default: y2 = max3(y2, l->y1, l->y2); break;
        }
    }
    t->x1 = uint16_t(x1);
    t->y1 = int16_t(y1);
    t->x2 = int16_t(x2);
    t->y2 = int16_t(y2);
    t->borders[0] = top;
    t->borders[1] = bottom;
    t->borders[2] = left;
    t->borders[3] = right;
    // The last cell is the end marker and is left out. A cell goes to the first table that fully
    // contains it, so the order of the frames decides when boxes overlap.
    for (int i = 0; i + 1 < e.cell_count; ++i) {
        ocr_cell* c = e.cells[i];
        if (e.cell_tables[i]) continue;
        if (c->rect.left >= x1 && c->rect.top >= y1 && c->rect.right <= x2 && c->rect.bottom <= y2) {
            if (!add_unique(&t->areas, &t->area_count, c)) return false;
            e.cell_tables[i] = t;
        }
    }
    return collect_frame_lines(t, e);
}

// An empty list succeeds and leaves *out null. The count rises after each finished line, so after
// a failure it covers exactly the lines that need releasing.
bool make_lines(const KEISEN* k, int n, bool horizontal, ocr_ruled_line*** out, int32_t* count) {
    if (!n) return true;
    *out = cells_alloc<ocr_ruled_line*>(size_t(n));
    if (!*out) return false;
    for (int i = 0; i < n; ++i) {
        if (!((*out)[i] = make_line(k[i], horizontal))) return false;
        *count = i + 1;
    }
    return true;
}

// The order matters: cells look up lines by index, and frames need both the lines and the finished
// cell list with its marker. On false the entry is partly filled, and kkcall_color_make_cell_table
// releases it.
bool convert_table(const HYOU& h, int number, ocr_cell_table_entry& e) {
    e.number = number;
    if (!make_lines(h.hlines, valid_count(h.hlines, h.hlineCount), true, &e.hlines, &e.hline_count)) return false;
    if (!make_lines(h.vlines, valid_count(h.vlines, h.vlineCount), false, &e.vlines, &e.vline_count)) return false;
    const int nc = valid_count(h.cells, h.cellCount);
    // One slot more than the cells, for the end marker: 3 cells give 4 slots and a cell_count of
    // 4. Both arrays are allocated even when the table has no cells.
    e.cells = cells_alloc<ocr_cell*>(size_t(nc) + 1);
    e.cell_tables = cells_alloc<ocr_table*>(size_t(nc) + 1);
    if (!e.cells || !e.cell_tables) return false;
    for (int i = 0; i < nc; ++i) {
        const bool ok = make_cell(h.cells[i], e, &e.cells[i]);
        // A cell whose hints could not be allocated is counted as well, otherwise the release
        // would miss it.
        if (e.cells[i]) e.cell_count = i + 1;
        if (!ok) return false;
    }
    if (!(e.cells[nc] = cells_alloc<ocr_cell>(1))) return false;
    e.cells[nc]->attribute = OCR_CELL_END_MARKER;
    e.cell_count = nc + 1;
    const int nf = valid_count(h.frames, h.frameCount);
    if (nf) {
        e.tables = cells_alloc<ocr_table*>(size_t(nf));
        if (!e.tables) return false;
        for (int i = 0; i < nf; ++i) {
            const bool ok = convert_frame(h.frames[i], e, &e.tables[i]);
            if (e.tables[i]) e.table_count = i + 1;
            if (!ok) return false;
        }
        // The entry's box comes from the library's frames, not from the widened table boxes.
        // Without frames it is not set here.
        const RECT box = cells_frame_union(h.frames, nf);
        e.x1 = uint16_t(box.left);
        e.y1 = uint16_t(box.top);
        e.x2 = uint16_t(box.right);
        e.y2 = uint16_t(box.bottom);
    }
    return true;
}

// Treats box as four consecutive 16-bit values, so the fields passed by the address of the first
// one must stay adjacent and in order. With unless_zero set, an all-zero box counts as unset and
// is not moved.
void shift(uint16_t* box, bool unless_zero) {
    if (unless_zero && !box[0] && !box[1] && !box[2] && !box[3]) return;
    for (int i = 0; i < 4; ++i) box[i] = moved(box[i], -kMargin);
}

// Moves coordinates from the image with margins back to the image without them. Each record is
// moved once, through the entry's own lists; cell frames, borders, rules and areas point to the
// same records and must not be moved again.
void return_boxes(ocr_cell_table* t) {
    for (int k = 0; k < t->entry_count; ++k) {
        ocr_cell_table_entry& e = t->entries[k];
        shift(&e.x1, true);
        for (int i = 0; i < e.cell_count; ++i) {
            ocr_cell* c = e.cells[i];
            shift(&c->rect.left, true);
            for (int j = 0; j < c->hint_count; ++j) shift(&c->hints[j].left, true);
        }
        for (int i = 0; i < e.hline_count; ++i) shift(&e.hlines[i]->x1, false);
        for (int i = 0; i < e.vline_count; ++i) shift(&e.vlines[i]->x1, false);
        for (int i = 0; i < e.table_count; ++i) {
            ocr_table* tb = e.tables[i];
            // The table mixes signed and unsigned fields, so its box goes through an unsigned copy
            // that shift can handle.
            uint16_t b[4] = {tb->x1, uint16_t(tb->y1), uint16_t(tb->x2), uint16_t(tb->y2)};
            shift(b, true);
            tb->x1 = b[0];
            tb->y1 = int16_t(b[1]);
            tb->x2 = int16_t(b[2]);
            tb->y2 = int16_t(b[3]);
        }
    }
}

template <class Fn>
Fn table_entry(const char* name) {
    // The entry is found by name at run time and may be null; the caller tests it before use. Fn
    // must match the library's real signature, as the cast checks nothing.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(globaldata_table_entry(name)));
}

}  // namespace


// Returns 1 for success and 0 for failure, the reverse of the status codes used elsewhere here. A
// null line counts as success.
int kkcall_color_add_unique_user(ocr_ruled_line* line, ocr_table* table) {
    if (!line) return 1;
    return add_unique(&line->cells, &line->cell_count, table) ? 1 : 0;
}

int kkcall_color_add_unique_table(ocr_table*** list, uint32_t* count, ocr_table* table) {
    return add_unique(list, count, table) ? 1 : 0;
}

// Gives 2 only when threads are wanted, available and no worker is running: (1, 1, 0) gives 2,
// while (1, 1, 1) gives 0.
int kkcall_color_thread_choice(int use_thread, int threads_bound, int running_workers) {
    return use_thread && threads_bound && running_workers == 0 ? 2 : 0;
}

// Also handles a table whose building stopped halfway, hence the null tests on arrays and records.
// Clearing the structure at the end leaves no pointers to released memory in it.
void kkcall_color_free_cell_table(ocr_cell_table* t) {
    if (!t) return;
    for (int k = 0; t->entries && k < t->entry_count; ++k) {
        ocr_cell_table_entry& e = t->entries[k];
        // Records with an owner, or with a block in the lists below, are not released one by one
        // here; only the entry's pointer to them goes.
        for (int i = 0; e.cells && i < e.cell_count; ++i)
            if (e.cells[i] && !e.cells[i]->owner) free_cell(e.cells[i]);
        for (int i = 0; e.hlines && i < e.hline_count; ++i)
            if (e.hlines[i] && !e.hlines[i]->block) free_line(e.hlines[i]);
        for (int i = 0; e.vlines && i < e.vline_count; ++i)
            if (e.vlines[i] && !e.vlines[i]->block) free_line(e.vlines[i]);
        for (int i = 0; e.tables && i < e.table_count; ++i)
            if (e.tables[i] && !e.tables[i]->block) free_table(e.tables[i]);
        cells_free(e.cells);
        cells_free(e.cell_tables);
        cells_free(e.hlines);
        cells_free(e.vlines);
        cells_free(e.tables);
    }
    cells_free(t->entries);
    *t = ocr_cell_table{};
}

// Clears out without releasing what it held, so the caller must free an earlier table first.
// Returns 8 when the library's tables hold no cells, and 1 when out is null or memory runs out;
// out is then empty, if given.
int kkcall_color_make_cell_table(ocr_cell_table* out, HYOUALL all) {
    if (!out) return 1;
    *out = ocr_cell_table{};
    const int n = valid_count(all.tables, all.tableCount);
    int cells = 0;
    for (int i = 0; i < n; ++i) cells += valid_count(all.tables[i].cells, all.tables[i].cellCount);
    if (!cells) return 8;
    out->entries = cells_alloc<ocr_cell_table_entry>(size_t(n));
    if (!out->entries) return 1;
    // Set before the conversion, so that a failure at any table lets the release walk all entries,
    // including those not yet reached.
    out->entry_count = n;
    out->cell_total = all.cellTotal;
    out->hline_total = all.hlineTotal;
    out->vline_total = all.vlineTotal;
    out->frame_total = all.frameTotal;
    out->item_total = all.itemTotal;
    for (int i = 0; i < n; ++i)
        if (!convert_table(all.tables[i], i, out->entries[i])) {
            kkcall_color_free_cell_table(out);
            return 1;
        }
    return 0;
}

// Copies the region into a one-bit image with margins, cuts matching pieces from the colour page
// and the second image, calls the library, and converts its result into out. Rows are read from
// the start of bits with no x1 / 8 added, so bits must already point to the byte that holds x1 in
// the first row.
int kkcall_color_extract_table(const BITMAPINFOHEADER* page_dib, const BYTE* bits, int page_width, int rows,
                               int /*region_width*/, int resolution, const BYTE* second, int second_width,
                               int second_height, int /*unused*/, int second_resolution, ocr_cell_table* out,
                               tbl_image* out_image, int /*unused2*/, ocr_point top_left, ocr_point bottom_right,
                               int x_offset, int y_offset, GRIDINFO* grid, const uint32_t* option) {
    if (out) *out = ocr_cell_table{};
    if (out_image) *out_image = tbl_image{};
    // A point packs x in the low 16 bits and y in the high 16: 0x00200010 is x 16, y 32.
    const int x1 = int(top_left & 0xFFFF), y1 = int(top_left >> 16);
    const int x2 = int(bottom_right & 0xFFFF), y2 = int(bottom_right >> 16);
    // Whole-number scale from the region to the second image: 600 over 200 gives 3. It stays 1
    // when the second image is not finer.
    const int R = second_resolution > resolution && resolution > 0 ? second_resolution / resolution : 1;
    if (!bits || !out || rows < 1 || page_width < 1 || x2 < x1 || x2 >= page_width) return 2;
    // Width of all bytes that x1..x2 touch, in pixels. For x1 = 10 and x2 = 29 it is (3 - 1 + 1) *
    // 8 = 24.
    const int W = (x2 / 8 - x1 / 8 + 1) * 8;
    // Keeps the size with both margins within 32767, the largest signed 16-bit value.
    if (W > 0x7FFF - 2 * kMargin || rows > 0x7FFF - 2 * kMargin) return 2;
    const size_t B = size_t(W) / 8;
    const size_t sourceBytes = size_t(page_width + 7) / 8;
    // For W = 24 this is 3 + 16 = 19 bytes, which matches the width of 24 + 128 = 152 pixels given
    // to the library.
    const size_t stride = B + 2 * kMarginBytes;
    const size_t size = stride * size_t(rows + 2 * kMargin);
    BYTE* first = cells_alloc_raw<BYTE>(size);
    BYTE* work2 = first ? cells_alloc_raw<BYTE>(size) : nullptr;
    if (!work2) {
        cells_free(first);
        return 1;
    }
    // Only x1..x2 of each row reach the library.
    const BYTE firstMask = BYTE(0xFFu >> (x1 % 8));
    // For x1 = 10 and x2 = 29 the masks are 0x3F and 0xFC. When the region lies in a single byte
    // both apply to it: x1 = 10 and x2 = 13 leave 0x3C.
    const BYTE lastMask = BYTE(0xFFu << (7 - x2 % 8));
    memset(first, 0, size);
    for (int r = 0; r < rows; ++r) {
        BYTE* row = first + size_t(kMargin + r) * stride + kMarginBytes;
        memcpy(row, bits + size_t(r) * sourceBytes, B);
        row[0] &= firstMask;
        row[B - 1] &= lastMask;
    }
    // The library gets this second copy as well, and out_image is later taken from it, as the call
    // left it.
    memcpy(work2, first, size);

    BITMAPINFOHEADER* cutHeader = nullptr;
    BYTE* cutPixels = nullptr;
    BYTE* cut2 = nullptr;
    int cut2w = 0, cut2h = 0;
    auto release_work = [&] {
        cells_free(first);
        cells_free(work2);
        cells_free(cutHeader);
        cells_free(cutPixels);
        cells_free(cut2);
        first = work2 = cutPixels = cut2 = nullptr;
        cutHeader = nullptr;
    };
    const bool twoColour = dibutil_get_color_count(page_dib) == 2;
    if (!twoColour) {
        // The extra pixels make up for the rounding to bytes, so the colour piece lines up with
        // the one-bit image. For 10..29 both margins are 66, and 66 + 20 + 66 = 152 = W + 128.
        const int left = 64 + x1 % 8, right = 71 - x2 % 8;
        if (cut_out_color(page_dib, page_dib ? dibutil_get_bits(page_dib) : nullptr, &cutHeader, &cutPixels,
                                x1 + x_offset, y1 + y_offset, x2 + x_offset, y2 + y_offset, kMargin, left, right,
                                1) != 0) {
            release_work();
            return 1;
        }
        // The cut-out's rows run top down; the table library reads a bitmap as its header
        // says, so the header says so.
        if (cutHeader && cutHeader->biHeight > 0) cutHeader->biHeight = -cutHeader->biHeight;
        if (second) {
            // Last pixel covered by x2 at the finer scale, held inside the image: with R = 2, x2 =
            // 29 gives 59, and the start 10 * 2 = 20 makes 40 pixels for 20.
            const int sx2 = (x2 + 1) * R - 1 < second_width ? (x2 + 1) * R - 1 : second_width - 1;
            const int sy2 = (y2 + 1) * R - 1 < second_height ? (y2 + 1) * R - 1 : second_height - 1;
            if (cut_out_bin(second, second_width, second_height, &cut2, &cut2w, &cut2h, x1 * R, y1 * R, sx2,
                                  sy2, kMargin * R, left * R, right * R) != 0) {
                release_work();
                return 1;
            }
        }
    }
    auto tableMain = table_entry<TableMainFn>("TableMain");
    auto tableMain2 = table_entry<TableMain2Fn>("TableMain2");
    auto freeAll = table_entry<FreeHYOUALLFn>("FreeHYOUALL");
    auto enableThread = table_entry<SetTableEnableThreadFn>("SetTableEnableThread");
    auto maxLabel = table_entry<SetTableMaxLabelFn>("SetTableMaxLabel");
    // TableMain2 is needed only with a grid. The two setters are optional and are skipped when
    // null.
    if (!tableMain || !freeAll || (grid && !tableMain2)) {
        release_work();
        return 0x20010;
    }
    const int mode = option && (option[8] & 0x80u) ? 3 : 1;
    // The second image's address has no 32-bit word of its own: the library does not read
    // it, so only its size and resolution travel.
    BITMAPINFOHEADER* colourHeader = twoColour ? nullptr : cutHeader;
    BYTE* colourPixels = twoColour ? nullptr : cutPixels;
    const int c2w = twoColour ? 0 : cut2w, c2h = twoColour ? 0 : cut2h;
    const int c2r = twoColour ? 0 : second_resolution;
    HYOUALL all{};
    int rc;
    // Without a grid the thread and label settings are not touched. With one, TableMain2 also gets
    // the page, the packed corners and the offsets, and the lock is given back before that call.
    if (!grid) {
        rc = tableMain(first, work2, W + 2 * kMargin, rows + 2 * kMargin, W + 2 * kMargin, resolution, &all, 1,
                       colourHeader, colourPixels, 0, c2w, c2h, c2r, mode);
    } else {
        // Both values are taken once, under the lock, and given to the library from this
        // thread: the library keeps a calling thread's own settings for that thread's calls,
        // so another thread's settings cannot reach this call.
        int lockStatus = globaldata_lock_thread();
        if (lockStatus) {
            release_work();
            return lockStatus;
        }
        const int threadChoice =
            kkcall_color_thread_choice(get_engine_param_UseThread(), ocr_pthread_available(), ocr_worker_thread_count);
        const int labelLimit = get_engine_param_TblMaxLabel();
        if (enableThread) enableThread(threadChoice);
        if (maxLabel) maxLabel(labelLimit);
        lockStatus = globaldata_unlock_thread();
        if (lockStatus) {
            release_work();
            return lockStatus;
        }
        rc = tableMain2(first, work2, W + 2 * kMargin, rows + 2 * kMargin, W + 2 * kMargin, resolution, &all, 1,
                        colourHeader, colourPixels, 0, c2w, c2h, c2r, mode, grid,
                        reinterpret_cast<const BITMAPINFO*>(page_dib), int(top_left), int(bottom_right), x_offset,
                        y_offset);
    }
    // Has to come before release_work, which frees work2. The margins are dropped, leaving B bytes
    // per row, and the caller owns the pixels on success.
    if (out_image) {
        BYTE* pixels = cells_alloc_raw<BYTE>(B * size_t(rows));
        if (!pixels) {
            release_work();
            freeAll(all);
            return 1;
        }
        for (int r = 0; r < rows; ++r)
            memcpy(pixels + size_t(r) * B, work2 + size_t(kMargin + r) * stride + kMarginBytes, B);
        *out_image = tbl_image{pixels, int32_t(B), rows};
    }
    release_work();
    // From here on a failure must drop the image copy and the library's result; the work buffers
    // are already gone.
    auto fail = [&](int status) {
        if (out_image) {
            cells_free(out_image->pixels);
            *out_image = tbl_image{};
        }
        freeAll(all);
        return status;
    };
    int status;
    // Only the low 16 bits of the result count. The listed codes pass through unchanged and others
    // become 3.
    switch (uint16_t(rc)) {
    case 0: status = 0; break;
    case 1: case 2: case 8: case 9: case 14: status = uint16_t(rc); break;
    default: status = 3; break;
    }
    if (status) return fail(status);
    int cells = 0;
    for (int t = 0; all.tables && t < all.tableCount; ++t) cells += valid_count(all.tables[t].cells, all.tables[t].cellCount);
    if (!all.tables || all.tableCount <= 0 || !cells) return fail(8);
    // Clipping works on the library's cells while their coordinates still include the margin, so
    // it has to precede the conversion and return_boxes.
    if ((status = clip_cells(all, kMargin, kMargin, W + 2 * kMargin, rows + 2 * kMargin)) != 0) return fail(status);
    if ((status = kkcall_color_make_cell_table(out, all)) != 0) return fail(status);
    // The conversion has copied what it needs into records of its own, so the library's memory can
    // go before the boxes are moved.
    freeAll(all);
    // Afterwards x counts from the byte boundary at or before x1, not from x1 itself: with x1 =
    // 10, that pixel sat at 66 and becomes 2.
    return_boxes(out);
    if (grid) {
        // The grid positions are moved in place by the same margin, on success only; after a
        // failed call they are left as the library set them.
        for (int i = 0; grid->rows && i < grid->nrows; ++i) grid->rows[i] -= kMargin;
        for (int i = 0; grid->cols && i < grid->ncols; ++i) grid->cols[i] -= kMargin;
    }
    return 0;
}
