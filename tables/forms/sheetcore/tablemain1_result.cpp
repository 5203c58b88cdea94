// The table result: built from the pipelines' accepted tables, scaled by the grey factor,
// and released by FreeHYOUALL.
#include <string.h>

#include <utility>

#include "O9iptablecore.h"
#include "memcorewrapper.h"
#include "sheetcore/tablemain1.h"
#include "srcselkkcall/s_freehyou.h"

namespace {

// Keeps the low 16 bits, so 40000 would become -25536. TableMain1 refuses pages whose working size
// times f and t exceeds 32767 before it gets here.
inline int16_t s16(int32_t v) { return static_cast<int16_t>(v); }

// Integer middles of a cell's inner edges, for the row numbering.
inline int32_t middle(int32_t a, int32_t b) { return a + (b - a) / 2; }

// The frame's coordinates are taken over without f, unlike those of cells and lines; scale_hyouall
// later multiplies the box and the four border arrays by t.
void copy_frame(const HYOUFRAME& from, HYOUFRAME& to) {
    to.x1 = from.x1;
    to.y1 = from.y1;
    to.x2 = from.x2;
    to.y2 = from.y2;
    for (int i = 0; i < 4; ++i) {
        to.top[i] = from.top[i];
        to.right[i] = from.right[i];
        to.bottom[i] = from.bottom[i];
        to.left[i] = from.left[i];
    }
    // From here on the fields are not positions to be scaled: they reach the caller with the
    // values the pipeline gave them.
    to.topLine = from.topLine;
    to.bottomLine = from.bottomLine;
    to.leftLine = from.leftLine;
    to.rightLine = from.rightLine;
    to.roundedCorners = from.roundedCorners;
    to.cornerExtent = from.cornerExtent;
    to.origin = from.origin;
    to.thickness = from.thickness;
}

// The lines of one direction, x f. Returns false when out of memory.
bool convert_lines(const SELKEISEN* from, int32_t count, int32_t f, KEISEN** to, int32_t* toCount, int32_t* total) {
    *toCount = count;
    // No lines is a success: the pointer stays null from the zeroed table and the count is 0.
    if (count <= 0 || !from) {
        *toCount = 0;
        return true;
    }
    *total += count;
    KEISEN* lines = static_cast<KEISEN*>(ocr_mem_calloc(count, sizeof(KEISEN), OCR_MEM_HERE));
    if (!lines) {
        *toCount = 0;
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const SELKEISEN& s = from[i];
        lines[i].x1 = s16(s.x1 * f);
        lines[i].y1 = s16(s.y1 * f);
        lines[i].x2 = s16(s.x2 * f);
        lines[i].y2 = s16(s.y2 * f);
        lines[i].kind = s.kind;
        // Thickness is copied as it is, neither f nor t is applied to it.
        lines[i].thickness = s.thickness;
    }
    *to = lines;
    return true;
}

// The cells of one table. Returns false when out of memory.
bool convert_cells(const SELHYOU& from, int32_t f, bool keepEmpty, HYOU& to, HYOUALL& all) {
    if (from.cellCount <= 0 || !from.cells) return true;
    int32_t kept = 0;
    // Counting first gives the array its exact size; the test must stay the same as the skip in
    // the loop below, or k would run past the end.
    for (int32_t i = 0; i < from.cellCount; ++i) kept += (keepEmpty || from.cells[i].attribute != 1) ? 1 : 0;
    HYOUCELL* cells = static_cast<HYOUCELL*>(ocr_mem_calloc(kept, sizeof(HYOUCELL), OCR_MEM_HERE));
    if (!cells) return false;
    // Attached before the cells are filled, so that if an item allocation fails, FreeHYOUALL finds
    // the array. Cells not reached yet are zero and have no items to free.
    to.cells = cells;
    to.cellCount = kept;
    all.cellTotal += kept;
    int32_t row = 1;
    int32_t k = 0;
    for (int32_t i = 0; i < from.cellCount; ++i) {
        const SELCELL& c = from.cells[i];
        if (!keepEmpty && c.attribute == 1) continue;
        HYOUCELL& out = cells[k++];
        // The edges move inward before scaling. With f = 2, a cell of left 10, top 20, right 50,
        // bottom 40 becomes x1 = 11 * 2 = 22, y1 = 21 * 2 - 1 = 41, x2 = 49 * 2 = 98 and y2 = 80.
        int16_t left = s16((c.left + 1) * f);
        int16_t top = s16((c.top + 1) * f - 1);
        // A right edge of 1 or less gives 0 instead of a negative number, which the unsigned
        // comparison below would take for a very large one.
        int16_t right = c.right > 1 ? s16((c.right - 1) * f) : 0;
        int16_t bottom = s16(c.bottom * f);
        // Very small cells can come out reversed: top and bottom both 20 with f = 2 give 41 and
        // 40, which are swapped to 40 and 41. Comparing as unsigned orders the values as 0 to
        // 65535.
        if (static_cast<uint16_t>(top) > static_cast<uint16_t>(bottom)) std::swap(top, bottom);
        if (static_cast<uint16_t>(left) > static_cast<uint16_t>(right)) std::swap(left, right);
        out.x1 = left;
        out.y1 = top;
        out.x2 = right;
        out.y2 = bottom;
        if (c.itemCount > 0 && c.items) {
            HYOUITEM* items = static_cast<HYOUITEM*>(ocr_mem_calloc(c.itemCount, sizeof(HYOUITEM), OCR_MEM_HERE));
            if (!items) return false;
            for (int16_t j = 0; j < c.itemCount; ++j) {
                // Item boxes are not multiplied by f, only cut to 16 bits; scale_hyouall applies t
                // to them later.
                items[j].x1 = static_cast<int16_t>(c.items[j].x1);
                items[j].y1 = static_cast<int16_t>(c.items[j].y1);
                items[j].x2 = static_cast<int16_t>(c.items[j].x2);
                items[j].y2 = static_cast<int16_t>(c.items[j].y2);
            }
            // Pointer and count are set together, since FreeHYOUALL releases items only where the
            // count is not 0.
            out.items = items;
            out.itemCount = c.itemCount;
            all.itemTotal += c.itemCount;
        }
        out.kind = static_cast<int16_t>(c.attribute);
        out.leftLine = c.leftLine;
        out.topLine = c.topLine;
        out.rightLine = c.rightLine;
        out.bottomLine = c.bottomLine;
        // Stored before the check below, so the cell that ends a row still carries that row's
        // number.
        out.row = row;
        out.number = 1;
        // A cell whose successor lies lower and further left ends its row.
        if (i + 1 < from.cellCount) {
            const SELCELL& n = from.cells[i + 1];
            // Middles of 250 across and 30 down followed by 50 across and 80 down start a new row,
            // as 30 < 80 and 250 > 50. A next cell that is lower but further right, as beside a
            // tall cell, stays in the row. Both comparisons are strict and use the source edges,
            // before f.
            if (middle(c.top, c.bottom) < middle(n.top, n.bottom) && middle(c.left, c.right) > middle(n.left, n.right))
                ++row;
        }
    }
    return true;
}

// On failure the parts already built stay attached to the output table; the caller releases them
// through FreeHYOUALL.
bool convert_table(const SELHYOU& from, int32_t f, bool keepEmpty, HYOU& to, HYOUALL& all) {
    // A null array or a negative count is treated as no frames.
    const int32_t frames = from.frames ? (from.frameCount > 0 ? from.frameCount : 0) : 0;
    to.frames = static_cast<HYOUFRAME*>(ocr_mem_calloc(frames, sizeof(HYOUFRAME), OCR_MEM_HERE));
    if (!to.frames) return false;
    to.frameCount = frames;
    for (int32_t i = 0; i < frames; ++i) copy_frame(from.frames[i], to.frames[i]);
    if (!convert_cells(from, f, keepEmpty, to, all)) return false;
    if (!convert_lines(from.hlines, from.hlineCount, f, &to.hlines, &to.hlineCount, &all.hlineTotal)) return false;
    return convert_lines(from.vlines, from.vlineCount, f, &to.vlines, &to.vlineCount, &all.vlineTotal);
}

}  // namespace

// Takes over the source tables: each way out passes them to s_freehyou, so the caller must not
// touch them afterwards. The result is built in a local and copied out only when complete, which
// leaves the caller's structure zero on failure.
int32_t tablemain1_assemble(SELHYOU* tables, int32_t count, int32_t f, int32_t keepEmpty, int32_t t,
                            HYOUALL* result) {
    *result = HYOUALL{};
    if (count <= 0 || !tables) {
        s_freehyou(tables, count);
        return 0;
    }
    HYOUALL all{};
    // The zeroed array matters for cleanup: tables not yet converted hold null pointers, so
    // FreeHYOUALL can walk the full count at any point of the loop.
    all.tables = static_cast<HYOU*>(ocr_mem_calloc(count, sizeof(HYOU), OCR_MEM_HERE));
    if (!all.tables) {
        s_freehyou(tables, count);
        return 1;
    }
    all.tableCount = count;
    // The frame total is taken from the first table, whereas the totals of cells, items and lines
    // are added up during conversion.
    all.frameTotal = tables[0].frameTotal;
    for (int32_t i = 0; i < count; ++i) {
        if (!convert_table(tables[i], f, keepEmpty != 0, all.tables[i], all)) {
            s_freehyou(tables, count);
            FreeHYOUALL(all);
            return 1;
        }
    }
    s_freehyou(tables, count);
    // Applied after f, on values already cut to 16 bits: a source line at x1 = 10 with f = 2 and t
    // = 2 goes to 20 and then 40.
    scale_hyouall(&all, t);
    *result = all;
    return 0;
}

// Works in place, so a second call would multiply again. It returns t even when there is nothing
// to scale.
int32_t scale_hyouall(HYOUALL* result, int32_t t) {
    if (t == 1 || !result || !result->tables || result->tableCount <= 0) return t;
    for (int32_t i = 0; i < result->tableCount; ++i) {
        HYOU& table = result->tables[i];
        if (table.cells)
            for (int32_t c = 0; c < table.cellCount; ++c) {
                HYOUCELL& cell = table.cells[c];
                cell.x1 = s16(cell.x1 * t);
                cell.y1 = s16(cell.y1 * t);
                cell.x2 = s16(cell.x2 * t);
                cell.y2 = s16(cell.y2 * t);
                if (cell.items)
                    for (int16_t j = 0; j < cell.itemCount; ++j) {
                        HYOUITEM& item = cell.items[j];
                        item.x1 = s16(item.x1 * t);
                        item.y1 = s16(item.y1 * t);
                        item.x2 = s16(item.x2 * t);
                        item.y2 = s16(item.y2 * t);
                    }
            }
        if (table.frames)
            for (int32_t k = 0; k < table.frameCount; ++k) {
                HYOUFRAME& frame = table.frames[k];
                frame.x1 = s16(frame.x1 * t);
                frame.y1 = s16(frame.y1 * t);
                frame.x2 = s16(frame.x2 * t);
                frame.y2 = s16(frame.y2 * t);
                for (int j = 0; j < 4; ++j) {
                    // The border positions must follow the box, or they would no longer lie on the
                    // scaled frame.
                    frame.top[j] = s16(frame.top[j] * t);
                    frame.right[j] = s16(frame.right[j] * t);
                    frame.bottom[j] = s16(frame.bottom[j] * t);
                    frame.left[j] = s16(frame.left[j] * t);
                }
            }
        // Horizontal and vertical lines have the same record type, so one loop serves both.
        KEISEN* sides[2] = {table.hlines, table.vlines};
        const int32_t counts[2] = {table.hlineCount, table.vlineCount};
        for (int s = 0; s < 2; ++s)
            if (sides[s])
                for (int32_t k = 0; k < counts[s]; ++k) {
                    KEISEN& line = sides[s][k];
                    line.x1 = s16(line.x1 * t);
                    line.y1 = s16(line.y1 * t);
                    line.x2 = s16(line.x2 * t);
                    line.y2 = s16(line.y2 * t);
                }
    }
    return t;
}

// The structure comes by value, so the caller's copy still holds the old pointers afterwards and
// must not be used or freed again.
TABLECORE_EXPORT void WINAPI FreeHYOUALL(HYOUALL all) {
    if (all.tables) {
        for (int32_t t = 0; t < all.tableCount; ++t) {
            HYOU& table = all.tables[t];
            if (table.cells) {
                for (int32_t c = 0; c < table.cellCount; ++c) {
                    HYOUCELL& cell = table.cells[c];
                    if (cell.itemCount != 0 && cell.items) ocr_mem_free(cell.items, OCR_MEM_HERE);
                }
                // The items go first because their pointers are stored inside this array.
                ocr_mem_free(table.cells, OCR_MEM_HERE);
            }
            if (table.hlines) ocr_mem_free(table.hlines, OCR_MEM_HERE);
            if (table.vlines) ocr_mem_free(table.vlines, OCR_MEM_HERE);
            if (table.frames) ocr_mem_free(table.frames, OCR_MEM_HERE);
        }
    }
    // The array of tables goes last, since the walk above reads the other pointers from it.
    ocr_mem_free(all.tables, OCR_MEM_HERE);
}
