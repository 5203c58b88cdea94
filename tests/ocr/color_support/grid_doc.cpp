/*
 * Builds pages with ruled tables from a small text picture in which each letter names a cell.
 * add_grid_area makes the table's block, and add_grid_table then adds the table record, its lines
 * and finally the cells, which need the lines as frames. A table is itself an ocr_doc_cell, with
 * its cells as areas listed by both the table and its block. Failed allocations in the local
 * helpers and literals that do not fit their edges end in exceptions.
 */
#include "grid_doc.h"

#include <string.h>

#include <stdexcept>

#include "doc_trees.h"
#include "memcorewrapper.h"

namespace colortest {
namespace {
template <class T>
T* zeroed() {
    T* p = static_cast<T*>(ocr_mem_calloc(1, sizeof(T), OCR_MEM_HERE));
    if (!p) throw std::bad_alloc();
    return p;
}
template <class T, class N>
void append(T**& array, N& count, T* item) {
    // The new array is obtained before the old one is freed, so a throw leaves the list as it was.
    T** grown = static_cast<T**>(ocr_mem_calloc(size_t(count) + 1, sizeof(T*), OCR_MEM_HERE));
    if (!grown) throw std::bad_alloc();
    if (count) memcpy(grown, array, sizeof(T*) * size_t(count));
    ocr_mem_free(array, OCR_MEM_HERE);
    array = grown;
    array[count++] = item;
}
}  // namespace

grid_doc make_grid_doc(int width, int height) {
    grid_doc d;
    // Corners are inclusive, hence the minus one. The page and the document's root are the same
    // area.
    d.page = make_area(box(0, 0, width - 1, height - 1));
    d.doc.root = d.page;
    return d;
}

ocr_doc_block* add_table_area(ocr_doc_area* parent, ocr_rect rect) { return add_block(parent, 1, rect); }

// The table covers the whole rectangle of its block.
ocr_doc_cell* add_area_table(ocr_doc_block* area, bool excluded) {
    ocr_doc_cell* t = zeroed<ocr_doc_cell>();
    t->block = area;
    t->x1 = area->rect.left, t->y1 = int16_t(area->rect.top);
    t->x2 = int16_t(area->rect.right), t->y2 = int16_t(area->rect.bottom);
    t->flags = excluded ? OCR_CELL_FLAG_ENGINE : 0;
    append(area->cells, area->cell_count, t);
    return t;
}

// Equal x values make the line vertical (orientation 2), anything else horizontal (1). add_rule
// already enters it in the block's list; here the table and the line are linked to each other.
ocr_doc_rule* add_table_line(ocr_doc_cell* table, int x1, int y1, int x2, int y2) {
    ocr_doc_rule* r = add_rule(table->block, x1, y1, x2, y2, 1, x1 == x2 ? 2 : 1);
    append(table->rules, table->rule_count, r);
    append(r->cells, r->cell_count, table);
    return r;
}

// The rectangle runs along the frame lines themselves, from x1 of the vertical and y1 of the
// horizontal ones. A null line leaves its frame empty and its coordinate 0.
ocr_doc_area* add_table_cell(ocr_doc_cell* table, ocr_doc_rule* left, ocr_doc_rule* top, ocr_doc_rule* right,
                             ocr_doc_rule* bottom) {
    const auto pos = [](ocr_doc_rule* r, bool x, int fallback) { return r ? (x ? r->x1 : r->y1) : fallback; };
    ocr_doc_area* a = make_area(box(pos(left, true, 0), pos(top, false, 0), pos(right, true, 0), pos(bottom, false, 0)),
                                table->block);
    a->frames[0] = left, a->frames[1] = top, a->frames[2] = right, a->frames[3] = bottom;
    for (ocr_doc_rule* r : a->frames)
        if (r) use_as_frame(r, a);
    append(table->block->areas, table->block->area_count, a);
    append(table->areas, table->area_count, a);
    return a;
}

// Puts one-pixel characters side by side just inside the top left corner: a cell at (10, 20) gets
// them at (11, 21), (12, 21) and so on. The codes run from A to Z and start over after 26. A count
// of 0 still adds the empty text block.
void add_cell_chars(ocr_doc_area* cell, int count) {
    ocr_doc_block* text = add_block(cell, 0, cell->rect);
    for (int i = 0; i < count; ++i) {
        const int x = cell->rect.left + 1 + i;
        add_char(text, uint16_t('A' + i % 26), box(x, cell->rect.top + 1, x, cell->rect.top + 1));
    }
}

// names and cells run in parallel, so a letter's position in the string is the index of its area.
// A letter not in the picture gives null.
ocr_doc_area* grid_table::cell(char name) const {
    const size_t at = names.find(name);
    return at == std::string::npos ? nullptr : cells[at];
}

// Both edge lists must be non-empty and ascending, with one more edge than there are columns or
// rows. Each line spans the full grid, even where a merged cell lies across it.
grid_table add_grid_table(ocr_doc_block* area, const grid_literal& g) {
    grid_table t;
    t.table = add_area_table(area, g.excluded);
    const int x0 = g.xs.front(), x1 = g.xs.back(), y0 = g.ys.front(), y1 = g.ys.back();
    for (int y : g.ys) t.horizontal.push_back(add_table_line(t.table, x0, y, x1, y));
    for (int x : g.xs) t.vertical.push_back(add_table_line(t.table, x, y0, x, y1));
    // Rows of the literal, then each letter's rectangle of squares.
    std::vector<std::string> rows(1);
    for (char ch : g.cells) {
        if (ch == '/')
            rows.emplace_back();
        else
            rows.back() += ch;
    }
    if (rows.size() + 1 != g.ys.size()) throw std::invalid_argument("grid rows and y edges disagree");
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].size() + 1 != g.xs.size()) throw std::invalid_argument("grid columns and x edges disagree");
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const char name = rows[r][c];
            // A dot leaves its square without a cell. A letter already seen is skipped, as its
            // first square in reading order has created the whole cell.
            if (name == '.' || t.names.find(name) != std::string::npos) continue;
            size_t c2 = c, r2 = r;
            while (c2 + 1 < rows[r].size() && rows[r][c2 + 1] == name) ++c2;
            while (r2 + 1 < rows.size() && rows[r2 + 1][c] == name) ++r2;
            ocr_doc_area* cell =
                add_table_cell(t.table, t.vertical[c], t.horizontal[r], t.vertical[c2 + 1], t.horizontal[r2 + 1]);
            // Without a with_chars list each cell gets characters; with one, only the letters it
            // contains.
            if (!g.with_chars || strchr(g.with_chars, name)) add_cell_chars(cell);
            t.names += name;
            t.cells.push_back(cell);
        }
    }
    return t;
}

grid_table add_grid_area(ocr_doc_area* parent, const grid_literal& g, ocr_doc_block** area) {
    ocr_doc_block* a = add_table_area(parent, box(g.xs.front(), g.ys.front(), g.xs.back(), g.ys.back()));
    if (area) *area = a;
    return add_grid_table(a, g);
}

}  // namespace colortest
