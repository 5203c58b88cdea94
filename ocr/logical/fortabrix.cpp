// The logical tree of a list form whose characters and ruled lines the caller holds: a
// document structure is built from them (cells from the table library's CellMain), read by
// the version-2 pipeline and released again.
#include <algorithm>
#include <type_traits>
#include <vector>

#include "O9iptablecore.h"
#include "cells_color.h"
#include "globaldata.h"
#include "logical_alloc.h"
#include "logical_pipeline.h"
#include "recognizedocument.h"

namespace {

// Stands for any failure while the structure is built, a failed allocation included.
constexpr ocr_status kNotBuilt = 0x10001u;

// Nothing checks that Fn fits the named entry, so the type and the name must be changed together.
// Callers test the result for null.
template <class Fn>
Fn table_entry(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(globaldata_table_entry(name)));
}

// Tells which of the caller's characters get no copy: line-break codes, the codes from 0xFFFD up,
// and characters whose box is all zero. One non-zero edge is enough to keep a character.
bool left_out(const ocr_doc_char* c) {
    const uint16_t code = c->candidates[0].code;
    if (code == 10 || code == 11 || code == 12 || code >= 0xFFFD) return true;
    return !c->rect.left && !c->rect.top && !c->rect.right && !c->rect.bottom;
}

// Grows the array by exactly one entry, copying the rest. On failure the array and its count are
// unchanged, so the owner can still free them.
template <class T>
bool append(T*& array, uint32_t& count, T item) {
    T* grown = LS_ALLOC(T, size_t(count) + 1);
    if (!grown) return false;
    for (uint32_t i = 0; i < count; ++i) grown[i] = array[i];
    grown[count++] = item;
    LS_FREE(array);
    array = grown;
    return true;
}

// Compares pointers, not contents: two equal records at different addresses are different here.
template <class T>
bool contains(T* const* array, uint32_t count, const T* item) {
    for (uint32_t i = 0; array && i < count; ++i)
        if (array[i] == item) return true;
    return false;
}

// Every record built, each listed once; freed with the arrays it holds unless handed over.
struct build {
    // Freed last by the destructor, together with its block list; the blocks themselves are owned
    // by the lists below.
    ocr_doc_area* page = nullptr;
    std::vector<ocr_doc_char*> chars;  // working list: copies not placed yet
    // Characters already in a text block. Each character is in chars or placed, not in both, or it
    // would be freed twice.
    std::vector<ocr_doc_char*> placed;
    std::vector<ocr_doc_line*> lines;
    std::vector<ocr_doc_rule*> rules;
    std::vector<ocr_doc_area*> areas;
    std::vector<ocr_doc_cell*> cells;
    std::vector<ocr_doc_block*> text_blocks, table_blocks;  // of the page area
    std::vector<ocr_doc_block*> area_blocks;                // of the cell areas

    // Makes each early return of the builders clean up. For each record it frees the arrays of
    // pointers but not what they point to, since those records are in lists of their own.
    ~build() {
        for (ocr_doc_char* c : chars) LS_FREE(c);
        for (ocr_doc_char* c : placed) LS_FREE(c);
        for (ocr_doc_line* l : lines) {
            if (l) LS_FREE(l->chars);
            LS_FREE(l);
        }
        for (ocr_doc_rule* r : rules) {
            if (r) LS_FREE(r->cells), LS_FREE(r->areas);
            LS_FREE(r);
        }
        for (ocr_doc_area* a : areas) {
            if (a) LS_FREE(a->blocks), LS_FREE(a->hints);
            LS_FREE(a);
        }
        for (ocr_doc_cell* c : cells) {
            if (c) LS_FREE(c->areas), LS_FREE(c->rules);
            LS_FREE(c);
        }
        for (auto* list : {&text_blocks, &table_blocks, &area_blocks})
            for (ocr_doc_block* b : *list) {
                if (b) {
                    LS_FREE(b->lines), LS_FREE(b->chars), LS_FREE(b->areas);
                    LS_FREE(b->rules), LS_FREE(b->cells);
                }
                LS_FREE(b);
            }
        if (page) LS_FREE(page->blocks);
        LS_FREE(page);
    }
    // Everything now belongs to the page's tree.
    void hand_over() {
        // Forgetting the pointers is enough, as the destructor then finds nothing to free.
        page = nullptr;
        chars.clear(), placed.clear(), lines.clear(), rules.clear(), areas.clear(), cells.clear();
        text_blocks.clear(), table_blocks.clear(), area_blocks.clear();
    }

    // One text block of kind 0 with one line holding the characters (listed as the page's or
    // a cell area's); null on no memory.
    ocr_doc_block* text_block(const std::vector<ocr_doc_char*>& group, std::vector<ocr_doc_block*>& list) {
        // The group must not be empty. Each record enters a list as soon as it exists, so a null
        // return leaks nothing.
        ocr_doc_block* b = LS_ALLOC(ocr_doc_block, 1);
        if (!b) return nullptr;
        list.push_back(b);
        ocr_doc_line* l = LS_ALLOC(ocr_doc_line, 1);
        if (!l) return nullptr;
        lines.push_back(l);
        const uint32_t n = uint32_t(group.size());
        b->lines = LS_ALLOC(ocr_doc_line*, 1);
        // Block and line hold separate arrays of the same characters.
        b->chars = LS_ALLOC(ocr_doc_char*, n);
        l->chars = LS_ALLOC(ocr_doc_char*, n);
        if (!b->lines || !b->chars || !l->chars) return nullptr;
        b->lines[0] = l;
        b->line_count = 1;
        l->block = b;
        for (uint32_t i = 0; i < n; ++i) {
            ocr_doc_char* c = group[i];
            b->chars[i] = l->chars[i] = c;
            c->block = b;
            c->line = l;
            // The line's extent comes from rect2, while the test for lying in a cell area uses
            // rect.
            const ocr_rect& r = c->rect2;
            if (i == 0) {
                l->x1 = int16_t(r.left), l->y1 = int16_t(r.top), l->x2 = int16_t(r.right), l->y2 = int16_t(r.bottom);
            } else {
                l->x1 = std::min<int16_t>(l->x1, int16_t(r.left));
                l->y1 = std::min<int16_t>(l->y1, int16_t(r.top));
                l->x2 = std::max<int16_t>(l->x2, int16_t(r.right));
                l->y2 = std::max<int16_t>(l->y2, int16_t(r.bottom));
            }
        }
        b->char_count = l->char_count = n;
        // Done last, so after a failure none of the group is in placed and the caller can put the
        // characters back into chars.
        placed.insert(placed.end(), group.begin(), group.end());
        return b;
    }
};

// Both edges belong to the box: 10 to 19 is 10 wide.
int width_of(const ocr_rect& r) { return int(r.right) - int(r.left) + 1; }

// Two characters of one text block: their rows overlap and their columns overlap or lie
// closer than twice the width of either.
bool joins(const ocr_rect& a, const ocr_rect& b) {
    // Rows that share a single pixel line still overlap.
    if (a.top > b.bottom || b.top > a.bottom) return false;
    if (a.left <= b.right && b.left <= a.right) return true;
    // Counts the free columns between the boxes: right edge 19 and left edge 30 leave 10. Between
    // two characters 10 wide, a gap of 19 joins and 20 does not.
    const int gap = a.right < b.left ? int(b.left) - int(a.right) - 1 : int(a.left) - int(b.right) - 1;
    return gap < 2 * width_of(a) || gap < 2 * width_of(b);
}

// Edges that coincide still count as inside.
bool inside(const ocr_rect& c, const ocr_rect& a) {
    return c.left >= a.left && c.top >= a.top && c.right <= a.right && c.bottom <= a.bottom;
}

// The caller's line copy that the grid line is, by orientation and exact end points.
ocr_doc_rule* line_of(const build& b, const GRIDINFO& g, const GRIDLINE* lines, int32_t nlines, int32_t index,
                      uint32_t orientation) {
    // An index outside the list yields null, which leaves that frame side empty.
    if (!lines || index < 0 || index >= nlines) return nullptr;
    const GRIDLINE& l = lines[index];
    // A grid line holds row and column indexes; this turns them into coordinates, with -1 for an
    // index out of range.
    auto at = [](const int32_t* v, int32_t n, int32_t i) { return v && i >= 0 && i < n ? v[i] : -1; };
    const int32_t x1 = at(g.cols, g.ncols, l.startColumn), y1 = at(g.rows, g.nrows, l.startRow);
    const int32_t x2 = at(g.cols, g.ncols, l.endColumn), y2 = at(g.rows, g.nrows, l.endRow);
    if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return nullptr;
    // Orientation and all four coordinates must be equal, with no tolerance. The result is the
    // build's own copy, so the links made from it stay valid in the finished structure.
    for (ocr_doc_rule* r : b.rules)
        if (r->orientation == orientation && r->x1 == x1 && r->y1 == y1 && r->x2 == x2 && r->y2 == y2) return r;
    return nullptr;
}

// Cells, cell areas, their frame lines and text from the table library; kNotBuilt on any
// failure (the library's records released).
ocr_status make_cells(build& b) {
    auto cellMain = table_entry<CellMainFn>("CellMain");
    auto freeGrid = table_entry<FreeGridFn>("FreeGrid");
    auto freeAll = table_entry<FreeHYOUALLFn>("FreeHYOUALL");
    // The two release functions are required as well, so that nothing is created that could not be
    // freed.
    if (!cellMain || !freeGrid || !freeAll) return kNotBuilt;
    std::vector<KEISEN> h, v;
    for (const ocr_doc_rule* r : b.rules) {
        const KEISEN k{int16_t(r->x1), int16_t(r->y1), int16_t(r->x2), int16_t(r->y2), 0, 1.0f};
        // Lines whose orientation is neither 1 nor 2 are not given to the table library.
        if (r->orientation == 1) h.push_back(k);
        else if (r->orientation == 2) v.push_back(k);
    }
    // These start empty so that release below can run after any step, however far the work got.
    HYOUALL all{};
    GRIDINFO grid{};
    ocr_cell_table table{};
    ocr_cell** areas = nullptr;
    ocr_table** cells = nullptr;
    // Single exit for success and failure. Areas and cells already listed in the build are spared,
    // because its destructor frees them; the pointer arrays and the library's records go in either
    // case.
    auto release = [&](ocr_status st) {
        for (int32_t i = 0; areas && i < grid.ncells; ++i)
            if (areas[i] && std::find(b.areas.begin(), b.areas.end(), areas[i]) == b.areas.end())
                callnewtableextract_free_cell(areas[i]);
        for (int32_t i = 0; cells && i < grid.nblocks; ++i)
            if (cells[i] && std::find(b.cells.begin(), b.cells.end(), cells[i]) == b.cells.end())
                callnewtableextract_free_table(cells[i]);
        LS_FREE(areas);
        LS_FREE(cells);
        kkcall_color_free_cell_table(&table);
        freeAll(all);
        freeGrid(&grid);
        return st;
    };
    if (cellMain(h.empty() ? nullptr : h.data(), int(h.size()), v.empty() ? nullptr : v.data(), int(v.size()), &all,
                 &grid) != 0)
        return release(kNotBuilt);
    // A grid without cells is a failure here, not an empty table.
    if (kkcall_color_make_cell_table(&table, all) != 0 || grid.ncells <= 0 || !grid.cells) return release(kNotBuilt);
    // The list of areas is required, while the list of cells may be null and is tested before each
    // use.
    if (!callnewtableextract_make_cells(&areas, grid.ncells, &table, 0, 0) ||
        !callnewtableextract_make_tables(&cells, grid.nblocks, &table, 0, 0) || !areas)
        return release(kNotBuilt);
    // The records go over to the build before anything else can fail.
    for (int32_t i = 0; i < grid.ncells; ++i) b.areas.push_back(areas[i]);
    for (int32_t i = 0; cells && i < grid.nblocks; ++i) b.cells.push_back(cells[i]);
    for (int32_t i = 0; i < grid.ncells; ++i) {
        ocr_doc_area* a = areas[i];
        const GRIDCELL& g = grid.cells[i];
        // Its cell, by the grid's index.
        if (cells && g.block >= 0 && g.block < grid.nblocks && cells[g.block]) {
            ocr_doc_cell* c = cells[g.block];
            if (!append(c->areas, c->area_count, a)) return release(kNotBuilt);
        }
        // The order of frames is left, top, right, bottom, with orientation 2 for vertical and 1
        // for horizontal lines.
        a->frames[0] = line_of(b, grid, grid.vlines, grid.nvlines, g.leftLine, 2);
        a->frames[1] = line_of(b, grid, grid.hlines, grid.nhlines, g.topLine, 1);
        a->frames[2] = line_of(b, grid, grid.vlines, grid.nvlines, g.rightLine, 2);
        a->frames[3] = line_of(b, grid, grid.hlines, grid.nhlines, g.bottomLine, 1);
    }
    // Borders and ruled-line lists of the cells from their areas' frame lines.
    for (ocr_doc_cell* c : b.cells) {
        ocr_doc_rule *left = nullptr, *top = nullptr, *right = nullptr, *bottom = nullptr;
        for (uint32_t k = 0; k < c->area_count; ++k) {
            ocr_doc_area* a = c->areas[k];
            // The outermost line on each side wins: with left lines at x1 = 40 and 90, the one at
            // 40 becomes the border. Of equal ones the first stays.
            if (ocr_doc_rule* r = a->frames[0]; r && (!left || r->x1 < left->x1)) left = r;
            if (ocr_doc_rule* r = a->frames[1]; r && (!top || r->y1 < top->y1)) top = r;
            if (ocr_doc_rule* r = a->frames[2]; r && (!right || r->x2 > right->x2)) right = r;
            if (ocr_doc_rule* r = a->frames[3]; r && (!bottom || r->y2 > bottom->y2)) bottom = r;
            for (ocr_doc_rule* r : a->frames) {
                if (!r || contains(c->rules, c->rule_count, r)) continue;
                if (!append(c->rules, c->rule_count, r)) return release(kNotBuilt);
                // Links line and cell both ways. A line between two neighbours ends up in the
                // rules of both, which is how make_tables finds that they belong together.
                if (!contains(r->cells, r->cell_count, c) && !append(r->cells, r->cell_count, c))
                    return release(kNotBuilt);
            }
        }
        // This order, top, bottom, left, right, differs from that of frames; frame_page depends on
        // it.
        c->borders[0] = top, c->borders[1] = bottom, c->borders[2] = left, c->borders[3] = right;
    }
    // The characters lying inside each cell area become its text block.
    for (ocr_doc_area* a : b.areas) {
        std::vector<ocr_doc_char*> in;
        // A character goes to the first area that contains it and leaves chars at once. What
        // remains afterwards is the input of make_text_blocks.
        for (auto it = b.chars.begin(); it != b.chars.end();) {
            if (inside((*it)->rect, a->rect)) {
                in.push_back(*it);
                it = b.chars.erase(it);
            } else {
                ++it;
            }
        }
        // An area without characters gets no text block.
        if (in.empty()) continue;
        ocr_doc_block* block = b.text_block(in, b.area_blocks);
        if (!block) {
            // The characters are the build's again, wherever the failure left them.
            for (ocr_doc_char* c : in)
                if (std::find(b.placed.begin(), b.placed.end(), c) == b.placed.end()) b.chars.push_back(c);
            return release(kNotBuilt);
        }
        block->area = a;
        if (!append(a->blocks, a->block_count, block)) return release(kNotBuilt);
    }
    return release(0);
}

// Cells sharing a ruled line form one table block of the page area.
bool make_tables(build& b) {
    // Collects groups through chains: if A and B share a line and B and C share another, all three
    // form one table although A and C share none.
    std::vector<ocr_doc_cell*> left(b.cells.begin(), b.cells.end());
    while (!left.empty()) {
        std::vector<ocr_doc_cell*> group{left.front()};
        left.erase(left.begin());
        // Repeated until a pass adds nothing, because a cell taken late can connect one that was
        // skipped earlier in the pass.
        for (bool added = true; added;) {
            added = false;
            for (auto it = left.begin(); it != left.end();) {
                bool shares = false;
                for (ocr_doc_cell* g : group)
                    for (uint32_t k = 0; !shares && k < (*it)->rule_count; ++k)
                        shares = contains(g->rules, g->rule_count, (*it)->rules[k]);
                if (shares) {
                    group.push_back(*it);
                    it = left.erase(it);
                    added = true;
                } else {
                    ++it;
                }
            }
        }
        ocr_doc_block* t = LS_ALLOC(ocr_doc_block, 1);
        if (!t) return false;
        b.table_blocks.push_back(t);
        // Marks a table; text blocks keep kind 0.
        t->kind = 1;
        t->direction = 2;
        t->area = b.page;
        for (size_t i = 0; i < group.size(); ++i) {
            ocr_doc_cell* c = group[i];
            if (!append(t->cells, t->cell_count, c)) return false;
            c->block = t;
            // The table's rectangle is the union of its cells' rectangles, started from the first
            // one.
            const ocr_rect r{c->x1, uint16_t(c->y1), uint16_t(c->x2), uint16_t(c->y2)};
            if (i == 0) {
                t->rect = r;
            } else {
                t->rect.left = std::min(t->rect.left, r.left);
                t->rect.top = std::min(t->rect.top, r.top);
                t->rect.right = std::max(t->rect.right, r.right);
                t->rect.bottom = std::max(t->rect.bottom, r.bottom);
            }
            for (uint32_t k = 0; k < c->area_count; ++k) {
                c->areas[k]->owner = t;
                if (!append(t->areas, t->area_count, c->areas[k])) return false;
            }
            for (uint32_t k = 0; k < c->rule_count; ++k) {
                ocr_doc_rule* r = c->rules[k];
                // A line shared by two cells of the group is listed once.
                if (contains(t->rules, t->rule_count, r)) continue;
                if (!append(t->rules, t->rule_count, r)) return false;
                // Also marks the line as used: build_structure treats lines without a block as
                // loose.
                r->block = t;
            }
        }
    }
    return true;
}

// The characters outside the cells, grouped into text blocks of the page area.
bool make_text_blocks(build& b) {
    // Each round takes the first remaining character and gathers whatever joins the group directly
    // or through other members, so a row of text grows into one block character by character.
    while (!b.chars.empty()) {
        std::vector<ocr_doc_char*> group{b.chars.front()};
        b.chars.erase(b.chars.begin());
        for (bool added = true; added;) {
            added = false;
            for (auto it = b.chars.begin(); it != b.chars.end(); ++it) {
                bool near = false;
                for (const ocr_doc_char* g : group) near = near || joins(g->rect2, (*it)->rect2);
                if (near) {
                    group.push_back(*it);
                    // The erase invalidates the iterator, so the loop cannot simply go on from
                    // here.
                    b.chars.erase(it);
                    added = true;
                    break;  // the scan starts again from the first character
                }
            }
        }
        ocr_doc_block* block = b.text_block(group, b.text_blocks);
        if (!block) {
            // Returned to chars so that the destructor still frees them.
            for (ocr_doc_char* c : group)
                if (std::find(b.placed.begin(), b.placed.end(), c) == b.placed.end()) b.chars.push_back(c);
            return false;
        }
        block->area = b.page;
    }
    return true;
}

// The page area's frame lines from the first cell of each table block.
void frame_page(build& b) {
    // Page frames are ordered left, top, right, bottom but borders top, bottom, left, right, hence
    // the crossed indexes 2, 0, 3, 1 below.
    ocr_doc_rule** f = b.page->frames;
    for (ocr_doc_block* t : b.table_blocks) {
        if (!t->cells || t->cell_count == 0) continue;
        ocr_doc_cell* c = t->cells[0];
        // Across several tables the outermost line wins on each side.
        if (ocr_doc_rule* r = c->borders[2]; r && (!f[0] || r->x1 < f[0]->x1)) f[0] = r;
        if (ocr_doc_rule* r = c->borders[0]; r && (!f[1] || r->y1 < f[1]->y1)) f[1] = r;
        if (ocr_doc_rule* r = c->borders[3]; r && (!f[2] || r->x2 > f[2]->x2)) f[2] = r;
        if (ocr_doc_rule* r = c->borders[1]; r && (!f[3] || r->y2 > f[3]->y2)) f[3] = r;
    }
}

// The whole structure, or null with kNotBuilt.
ocr_document_structure* build_structure(const ocr_document_input* input, ocr_doc_rule** rules, uint32_t rule_count,
                                        ocr_doc_char** chars, uint32_t char_count) {
    // Owns each record until hand_over, so the returns of null below need no cleanup for them.
    build b;
    b.page = LS_ALLOC(ocr_doc_area, 1);
    if (!b.page) return nullptr;
    // The exported function has already checked input and input->image.
    const ocr_bitmap_image& image = *input->image;
    b.page->rect = ocr_rect{image.start_x, image.start_y, image.end_x, image.end_y};
    for (uint32_t i = 0; chars && i < char_count; ++i) {
        if (!chars[i] || left_out(chars[i])) continue;
        ocr_doc_char* c = LS_ALLOC(ocr_doc_char, 1);
        if (!c) return nullptr;
        *c = *chars[i];
        // The copied links point to the caller's records and are set anew when the character is
        // placed.
        c->block = nullptr;
        c->line = nullptr;
        b.chars.push_back(c);
    }
    for (uint32_t i = 0; rules && i < rule_count; ++i) {
        if (!rules[i]) continue;
        ocr_doc_rule* r = LS_ALLOC(ocr_doc_rule, 1);
        if (!r) return nullptr;
        *r = *rules[i];
        r->block = nullptr;
        // The copy must not keep the caller's arrays: append would free them when it grows the
        // list, and so would the destructor.
        r->cells = nullptr, r->cell_count = 0;
        r->areas = nullptr, r->area_count = 0;
        // Derives a missing orientation from the longer side: 300 wide and 2 high gives 1. Equal
        // sides leave 0, and make_cells then passes the line over.
        if (r->orientation == 0) {
            const int w = int(r->x2) - int(r->x1), h = int(r->y2) - int(r->y1);
            r->orientation = w > h ? 1 : h > w ? 2 : 0;
        }
        b.rules.push_back(r);
    }
    // Without ruled lines the table library is not called, and the page gets text blocks alone.
    if (!b.rules.empty() && make_cells(b) != 0) return nullptr;
    if (!make_tables(b) || !make_text_blocks(b)) return nullptr;
    frame_page(b);
    // Text blocks come before table blocks in the page's list.
    for (auto* list : {&b.text_blocks, &b.table_blocks})
        for (ocr_doc_block* t : *list)
            if (!append(b.page->blocks, b.page->block_count, t)) return nullptr;
    // The lines that frame no cell belong to no block: they go with the build.
    std::vector<ocr_doc_rule*> loose;
    // Gathered before hand_over, which clears the list of lines.
    for (ocr_doc_rule* r : b.rules)
        if (!r->block) loose.push_back(r);

    ocr_document_structure* s = LS_ALLOC(ocr_document_structure, 1);
    if (!s) return nullptr;
    // The counts taken here give the array sizes below.
    recognizedocument_count_structure(s, b.page);
    bool ok = true;
    // After the first failure nothing more is allocated, and a count of 0 leaves the pointer null.
    auto make = [&ok](auto** array, uint32_t n) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(*array)>>;
        if (n && ok) ok = (*array = LS_ALLOC(T, n)) != nullptr;
    };
    make(&s->areas, s->area_count);
    make(&s->blocks, s->block_count);
    make(&s->rules, s->rule_count);
    make(&s->cells, s->cell_count);
    make(&s->lines, s->line_count);
    make(&s->chars, s->char_count);
    s->attachment = LS_ALLOC(ocr_doc_extra, 1);
    if (!ok || !s->attachment) {
        // The new structure is not part of the build, so it is freed by hand; the records it would
        // have listed are still the build's.
        for (void* p : {(void*)s->areas, (void*)s->blocks, (void*)s->rules, (void*)s->cells, (void*)s->lines,
                        (void*)s->chars, (void*)s->attachment})
            LS_FREE(p);
        LS_FREE(s);
        return nullptr;
    }
    s->attachment->word0 = 1;
    // Back to 0 before the same page is walked again to fill the arrays.
    s->area_count = s->block_count = s->rule_count = s->cell_count = s->line_count = s->char_count = 0;
    recognizedocument_fill_structure(s, b.page, 1);
    s->root = b.page;
    s->reduction = 1;
    // The order matters: hand_over empties rules, so the loose lines are put back after it. The
    // other way round they would be forgotten and not freed.
    b.hand_over();
    b.rules = loose;  // freed with the build
    return s;
}

}  // namespace

// Builds the structure, lets the version-2 pipeline read it and frees it again. Trees and count
// are passed straight to the pipeline; the early returns here leave them untouched.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_logical_tree_for_tabrix(
    const ocr_document_input* input, const void* param, ocr_doc_rule** rules, uint32_t rule_count,
    ocr_doc_char** chars, uint32_t char_count, void* keyword_result, uint32_t flag, ls_logical_tree*** trees,
    uint32_t* count, const ocr_extended_param* ext, int32_t mode) try {
    // Only a version-2 record with a definition is read.
    if (!ext || ext->version != 2 || !ext->definition_v2) return 0x10000u;
    // build_structure reads the image's region without testing the pointers, so this has to come
    // first.
    if (!input || !input->image) return 0x10000u;
    ocr_document_structure* s = build_structure(input, rules, rule_count, chars, char_count);
    if (!s) return kNotBuilt;
    const ocr_status st = ls_main2_recognize(input, param, s, ext, trees, count, keyword_result, flag, mode);
    // Released whatever the pipeline returned; its status is passed on unchanged.
    recognizedocument_free_layout_structure(s, nullptr);
    return st;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
