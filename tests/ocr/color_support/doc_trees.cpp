/*
 * Builds document trees record by record from zeroed engine memory. Each add function creates a
 * record, sets its pointer back to the parent and appends it to the parent's list, so both
 * directions agree. Parents must therefore exist first, and characters must be in a block before a
 * line can refer to them. add_table combines these steps into a full table whose neighbouring
 * cells share their ruled lines.
 */
#include "doc_trees.h"

#include <string.h>

#include "memcorewrapper.h"

namespace colortest {
namespace {
template <class T>
T* zeroed(size_t n = 1) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}
// Appends to an engine-allocated pointer array.
template <class T, class N>
void append(T**& array, N& count, T* item) {
    T** grown = zeroed<T*>(size_t(count) + 1);
    if (count) memcpy(grown, array, sizeof(T*) * size_t(count));
    ocr_mem_free(array, OCR_MEM_HERE);
    array = grown;
    array[count++] = item;
}
}  // namespace

// Coordinates are cut to 16 bits without sign, so they must lie in 0 to 65535.
ocr_rect box(int x1, int y1, int x2, int y2) { return {uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)}; }

// The area is not entered in any list; the caller links it where it belongs.
ocr_doc_area* make_area(ocr_rect rect, void* owner) {
    ocr_doc_area* a = zeroed<ocr_doc_area>();
    a->rect = rect;
    a->owner = owner;
    return a;
}

ocr_doc_block* add_block(ocr_doc_area* area, int32_t kind, ocr_rect rect) {
    ocr_doc_block* b = zeroed<ocr_doc_block>();
    b->area = area;
    b->kind = kind;
    b->rect = rect;
    append(area->blocks, area->block_count, b);
    return b;
}

// The character's index for add_line is the block's char_count before this call.
ocr_doc_char* add_char(ocr_doc_block* block, uint16_t code, ocr_rect rect, double size) {
    ocr_doc_char* c = zeroed<ocr_doc_char>();
    c->block = block;
    c->candidates[0].code = code;
    c->rect = c->rect2 = rect;
    c->size = size;
    append(block->chars, block->char_count, c);
    return c;
}

// The indexes must be below the block's char_count; they are not checked. The line lists the
// block's own characters rather than copies, and a character put in a second line points to that
// later one.
ocr_doc_line* add_line(ocr_doc_block* block, std::initializer_list<int> chars) {
    ocr_doc_line* l = zeroed<ocr_doc_line>();
    l->block = block;
    bool first = true;
    for (int i : chars) {
        ocr_doc_char* c = block->chars[i];
        c->line = l;
        append(l->chars, l->char_count, c);
        // The first character sets the bounds, as the zeros of a new record would otherwise win
        // every minimum. Characters at (10, 20)-(30, 40) and (35, 18)-(50, 42) give (10, 18)-(50,
        // 42); an empty list leaves zeros.
        if (first) {
            l->x1 = int16_t(c->rect.left), l->y1 = int16_t(c->rect.top);
            l->x2 = int16_t(c->rect.right), l->y2 = int16_t(c->rect.bottom);
            first = false;
        }
        if (c->rect.left < l->x1) l->x1 = int16_t(c->rect.left);
        if (c->rect.top < l->y1) l->y1 = int16_t(c->rect.top);
        if (c->rect.right > l->x2) l->x2 = int16_t(c->rect.right);
        if (c->rect.bottom > l->y2) l->y2 = int16_t(c->rect.bottom);
    }
    append(block->lines, block->line_count, l);
    return l;
}

ocr_doc_rule* add_rule(ocr_doc_block* block, int x1, int y1, int x2, int y2, uint32_t kind, uint32_t orientation) {
    ocr_doc_rule* r = zeroed<ocr_doc_rule>();
    r->block = block;
    r->x1 = uint16_t(x1), r->y1 = uint16_t(y1), r->x2 = uint16_t(x2), r->y2 = uint16_t(y2);
    r->kind = kind;
    r->orientation = orientation;
    r->thickness = 1.0f;
    append(block->rules, block->rule_count, r);
    return r;
}

ocr_palette_color* make_colour(uint8_t red, uint8_t green, uint8_t blue) {
    ocr_palette_color* c = zeroed<ocr_palette_color>();
    c->red = red, c->green = green, c->blue = blue;
    return c;
}
void free_colour(ocr_palette_color* colour) { ocr_mem_free(colour, OCR_MEM_HERE); }

// Fills only the line's side of the link; the caller sets the area's frames entry.
void use_as_frame(ocr_doc_rule* rule, ocr_doc_area* area) { append(rule->areas, rule->area_count, area); }

// For example, x = 100, y = 50 with 2 columns of 40 and 1 row of 20 gives horizontal lines at y =
// 50 and 70 and vertical ones at x = 100, 140 and 180. The second cell is (140, 50)-(180, 70), and
// its area is (141, 51)-(179, 69).
table_parts add_table(ocr_doc_area* area, int x, int y, int cols, int rows, int cw, int ch) {
    table_parts t;
    t.block = add_block(area, 1, box(x, y, x + cols * cw, y + rows * ch));
    for (int r = 0; r <= rows; ++r) t.horizontal.push_back(add_rule(t.block, x, y + r * ch, x + cols * cw, y + r * ch, 1, 1));
    for (int c = 0; c <= cols; ++c) t.vertical.push_back(add_rule(t.block, x + c * cw, y, x + c * cw, y + rows * ch, 1, 2));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            ocr_doc_cell* cell = zeroed<ocr_doc_cell>();
            cell->block = t.block;
            cell->x1 = uint16_t(x + c * cw), cell->y1 = int16_t(y + r * ch);
            cell->x2 = int16_t(x + (c + 1) * cw), cell->y2 = int16_t(y + (r + 1) * ch);
            // Lines r and r + 1 enclose row r, and likewise for columns, so an inner line serves
            // the cells on both sides and collects both in its lists.
            ocr_doc_rule* top = t.horizontal[size_t(r)];
            ocr_doc_rule* bottom = t.horizontal[size_t(r) + 1];
            ocr_doc_rule* left = t.vertical[size_t(c)];
            ocr_doc_rule* right = t.vertical[size_t(c) + 1];
            // Borders run top, bottom, left, right, while the frames of an area below run left,
            // top, right, bottom.
            cell->borders[0] = top, cell->borders[1] = bottom, cell->borders[2] = left, cell->borders[3] = right;
            append(t.block->cells, t.block->cell_count, cell);
            for (ocr_doc_rule* b : cell->borders) append(b->cells, b->cell_count, cell);
            // One pixel inside the borders on each side, so a cell must be at least 2 pixels wide
            // and high for the corners to stay in order.
            ocr_doc_area* a = make_area(box(cell->x1 + 1, cell->y1 + 1, cell->x2 - 1, cell->y2 - 1), t.block);
            a->frames[0] = left, a->frames[1] = top, a->frames[2] = right, a->frames[3] = bottom;
            for (ocr_doc_rule* b : cell->borders) use_as_frame(b, a);
            // The same area goes into two lists, the block's and the cell's; its owner is the
            // block.
            append(t.block->areas, t.block->area_count, a);
            append(cell->areas, cell->area_count, a);
            append(cell->rules, cell->rule_count, top);
            t.cells.push_back(cell);
            t.cell_areas.push_back(a);
        }
    return t;
}

}  // namespace colortest
