// Tables of page regions on the engine-1 call: region tables in page pixels with their
// filter, the second-generation tables with tags and numbers, the table list of the table
// export, and the image patches of a run.
#include <string.h>

#include <algorithm>

#include "cells_grid.h"
#include "kkcallsub_impl.h"

namespace {

using kkcallsub_detail::free_cells;

// Releases all that a region table owns and zeroes the record, so freeing it again does nothing.
template <class Cell>
void free_region(tbl_region_table_of<Cell>& t) {
    free_cells(t.cells, t.cell_count);
    cells_free(t.lines);
    cells_free(t.frames);
    t = tbl_region_table_of<Cell>{};
}

template <class Cell>
void free_regions(int count, tbl_region_table_of<Cell>* tables) {
    for (int i = 0; tables && i < count; ++i) free_region(tables[i]);
    cells_free(tables);
}

// A deep copy of cells, items included.
template <class Cell>
bool copy_cells(const Cell* from, int n, Cell** to, int32_t* count) {
    // Nothing is written for an empty source, so the caller must have zeroed the pointer and the
    // count.
    if (n <= 0) return true;
    *to = cells_alloc<Cell>(size_t(n));
    if (!*to) return false;
    for (int i = 0; i < n; ++i) {
        (*to)[i] = from[i];
        (*to)[i].items = nullptr;
        (*to)[i].item_count = 0;
        // The copied pointer was cleared just above; until the copy has items of its own, it must
        // not point at the source's, or both would free them. The count covers finished cells
        // only, which lets the caller release a partial copy.
        if (from[i].items && from[i].item_count > 0) {
            (*to)[i].items = cells_alloc<tbl_item>(size_t(from[i].item_count));
            if (!(*to)[i].items) return false;
            memcpy((*to)[i].items, from[i].items, sizeof(tbl_item) * size_t(from[i].item_count));
            (*to)[i].item_count = from[i].item_count;
        }
        *count = i + 1;
    }
    return true;
}

// Corner differences without adding one, so a box a single pixel wide has area 0. 64 bits hold the
// product of two full 16-bit sides.
int64_t area(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) { return int64_t(int(y2) - int(y1)) * (int(x2) - int(x1)); }

// Borders may touch, so two equal boxes contain each other.
template <class Cell>
bool contains(const Cell& outer, const Cell& inner) {
    return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2;
}

// Big single tables over most of the region are no tables (kind 0, state 15, kept in place);
// tables over little of it are small ones (kind 2); tables without cells go.
template <class Cell>
void filter(tbl_region_table_of<Cell>* tables, int* count, int64_t region) {
    // Advances only when the entry stays; after a removal the next table has moved into slot i.
    for (int i = 0; i < *count;) {
        tbl_region_table_of<Cell>& t = tables[i];
        if (t.cell_count <= 0 || !t.cells) {
            free_region(t);
            // The slot behind the shortened list keeps a stale copy of the last record, so from
            // here on only the first *count entries may be freed.
            memmove(&tables[i], &tables[i + 1], sizeof(t) * size_t(*count - i - 1));
            --*count;
            continue;
        }
        int largest = 0;
        int64_t largestArea = area(t.cells[0].x1, t.cells[0].y1, t.cells[0].x2, t.cells[0].y2);
        for (int c = 1; c < t.cell_count; ++c) {
            const int64_t a = area(t.cells[c].x1, t.cells[c].y1, t.cells[c].x2, t.cells[c].y2);
            if (a > largestArea) {
                largest = c;
                largestArea = a;
            }
        }
        bool allInside = true;
        for (int c = 0; c < t.cell_count && allInside; ++c)
            if (c != largest && !contains(t.cells[largest], t.cells[c])) allInside = false;
        // A whole percentage, rounded down, and region must not be 0. In a region of 1000 by 1000,
        // a lone cell of 900 by 800 gives 72 and is dropped as a table; with further cells inside
        // it, the share would have to reach 86.
        const int64_t share = 100 * largestArea / region;
        if (allInside && share > (t.cell_count == 1 ? 70 : 85)) {
            // Freeing zeroes the record, including kind and box, so the state has to be set
            // afterwards.
            free_region(t);
            t.state = 15;
            ++i;
            continue;
        }
        // The extent is taken over all entries with the same table number, so the parts of one
        // table are judged together. The current table has at least one cell, so the reversed
        // start values never reach the area below.
        uint16_t x1 = 0xFFFF, y1 = 0xFFFF, x2 = 0, y2 = 0;
        for (int k = 0; k < *count; ++k) {
            if (k != i && tables[k].table_number != t.table_number) continue;
            for (int c = 0; c < tables[k].cell_count; ++c) {
                const Cell& cell = tables[k].cells[c];
                x1 = std::min(x1, cell.x1);
                y1 = std::min(y1, cell.y1);
                x2 = std::max(x2, cell.x2);
                y2 = std::max(y2, cell.y2);
            }
        }
        if (100 * area(x1, y1, x2, y2) / region < 65) t.kind = 2;
        ++i;
    }
}

// Second-generation line numbers: each list position becomes the number of the first
// equal line of the region tables (first line 1, one number skipped after each table).
int32_t region_line_number(const tbl_table_list4& list, int32_t position, const tbl_region_table4* tables,
                           int count) {
    // Positions are 1-based and run through each entry's horizontal lines, then its vertical ones;
    // 0 means no line. With 3 horizontal and 2 vertical lines in the first entry, position 7 is
    // the second horizontal line of the second entry.
    if (position <= 0) return 0;
    const tbl_line* wanted = nullptr;
    int32_t base = 0;
    for (int e = 0; e < list.table_count && !wanted; ++e) {
        const tbl_table_entry4& t = list.tables[e];
        const int32_t at = position - 1 - base;
        if (at < t.hline_count) wanted = &t.hlines[at];
        else if (at < t.hline_count + t.vline_count) wanted = &t.vlines[at - t.hline_count];
        base += t.hline_count + t.vline_count;
    }
    if (!wanted) return 0;
    // Lines are matched by content because the filter may have removed or emptied tables. This has
    // to happen before to_page, which shifts the copies but not the list.
    int32_t number = 1;
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < tables[k].line_count; ++i)
            if (!memcmp(&tables[k].lines[i], wanted, sizeof(tbl_line))) return number + i;
        // A table of five lines uses 1 to 5 and the next starts at 7, so the second line there
        // gets number 8. Equal lines in different tables share the first one's number.
        number += tables[k].line_count + 1;
    }
    return 0;
}

// Copies a table list into region tables that own all their memory; the list stays unchanged and
// with the caller. The corners serve only to measure the region for the filter: boxes are not
// moved here.
template <class Cell>
int make_region_tables(const tbl_table_list_of<Cell>* list, int x1, int y1, int x2, int y2, int filter_on, int* count,
                       tbl_region_table_of<Cell>** out) {
    *count = 0;
    *out = nullptr;
    if (!list || !list->tables || list->table_count <= 0) return 0;
    const int n = list->table_count;
    auto* tables = cells_alloc<tbl_region_table_of<Cell>>(size_t(n));
    if (!tables) return 1;
    for (int i = 0; i < n; ++i) {
        const tbl_table_entry_of<Cell>& e = list->tables[i];
        tbl_region_table_of<Cell>& t = tables[i];
        // The normal kind; the filter may change it to 0 or 2.
        t.kind = 1;
        t.table_number = e.table_number;
        t.x1 = e.x1;
        t.y1 = e.y1;
        t.x2 = e.x2;
        t.y2 = e.y2;
        bool ok = copy_cells(e.cells, e.cell_count, &t.cells, &t.cell_count);
        const int lines = std::max(0, e.hline_count) + std::max(0, e.vline_count);
        if (ok && lines) {
            t.lines = cells_alloc<tbl_line>(size_t(lines));
            ok = t.lines != nullptr;
            if (ok) {
                // Horizontal lines come first, vertical ones follow. Negative counts are treated
                // as none.
                if (e.hline_count > 0) memcpy(t.lines, e.hlines, sizeof(tbl_line) * size_t(e.hline_count));
                if (e.vline_count > 0)
                    memcpy(t.lines + std::max(0, e.hline_count), e.vlines, sizeof(tbl_line) * size_t(e.vline_count));
                t.line_count = lines;
            }
        }
        if (ok && e.frame_count > 0) {
            t.frames = cells_alloc<tbl_frame>(size_t(e.frame_count));
            ok = t.frames != nullptr;
            if (ok) {
                memcpy(t.frames, e.frames, sizeof(tbl_frame) * size_t(e.frame_count));
                t.frame_count = e.frame_count;
            }
        }
        if (!ok) {
            // Entries not reached yet are still zeroed, so the whole array can be released.
            free_regions(n, tables);
            return 1;
        }
    }
    int kept = n;
    // A region of no area is not filtered: its share of any table is undefined.
    const int64_t region = int64_t(y2 - y1) * (x2 - x1);
    if (filter_on && region > 0) {
        filter(tables, &kept, region);
        // Every table was released by the filter, so only the array itself is left to free.
        if (!kept) {
            cells_free(tables);
            return 0;
        }
    }
    // Only the second-generation cell has line fields. They are rewritten in the copies, while the
    // list still holds the lines the old positions refer to.
    if constexpr (std::is_same<Cell, tbl_cell4>::value) {
        for (int k = 0; k < kept; ++k)
            for (int c = 0; c < tables[k].cell_count; ++c) {
                tbl_cell4& cell = tables[k].cells[c];
                for (int32_t* side : {&cell.left_line, &cell.top_line, &cell.right_line, &cell.bottom_line})
                    *side = region_line_number(*list, *side, tables, kept);
            }
    }
    *count = kept;
    *out = tables;
    return 0;
}

// An all-zero box counts as unset.
bool empty_box(const uint16_t* b) { return !b[0] && !b[1] && !b[2] && !b[3]; }
void move_box(uint16_t* b, int dx, int dy) {
    b[0] = uint16_t(b[0] + dx);
    b[1] = uint16_t(b[1] + dy);
    b[2] = uint16_t(b[2] + dx);
    b[3] = uint16_t(b[3] + dy);
}
// Moving an unset box would turn it into a real-looking one at the offset.
void move_box_nonempty(uint16_t* b, int dx, int dy) {
    if (!empty_box(b)) move_box(b, dx, dy);
}

// Adds the region's origin to every coordinate. Passing the address of x1 as a box relies on x1,
// y1, x2, y2 lying next to each other in that order in all these records.
template <class Cell>
void to_page(tbl_region_table_of<Cell>* tables, int count, int dx, int dy) {
    for (int k = 0; k < count; ++k) {
        tbl_region_table_of<Cell>& t = tables[k];
        move_box_nonempty(&t.x1, dx, dy);
        for (int c = 0; c < t.cell_count; ++c) {
            move_box_nonempty(&t.cells[c].x1, dx, dy);
            for (int i = 0; i < t.cells[c].item_count; ++i) move_box_nonempty(&t.cells[c].items[i].x1, dx, dy);
        }
        // Lines and frame sides move even when all their coordinates are zero, unlike the boxes.
        for (int i = 0; i < t.line_count; ++i) move_box(&t.lines[i].x1, dx, dy);
        for (int i = 0; i < t.frame_count; ++i) {
            tbl_frame& f = t.frames[i];
            move_box_nonempty(&f.x1, dx, dy);
            move_box(f.top, dx, dy);
            move_box(f.right, dx, dy);
            move_box(f.bottom, dx, dy);
            move_box(f.left, dx, dy);
        }
    }
}

// The work region of a page rectangle: whole bytes, the bottom-right corner pulled into the
// page. False (8) when the rectangle is empty after that.
struct work_region {
    // Inclusive corners in page pixels; first points into the page and is not owned.
    int x1, y1, x2, y2;
    int width, rows;
    const BYTE* first;
};
int page_region(const BYTE* page, int page_width, int page_height, ocr_point top_left, ocr_point bottom_right,
                work_region* w) {
    if (!page || page_width < 1 || page_height < 1) return 2;
    w->x1 = OCR_POINT_X(top_left);
    w->y1 = OCR_POINT_Y(top_left);
    w->x2 = std::min<int>(OCR_POINT_X(bottom_right), page_width - 1);
    w->y2 = std::min<int>(OCR_POINT_Y(bottom_right), page_height - 1);
    if (w->x1 > w->x2 || w->y1 > w->y2) return 8;
    // Counts every byte the region touches: x from 13 to 50 covers bytes 1 to 6, so the width is
    // 48 pixels and starts at pixel 8.
    w->width = (w->x2 / 8 - w->x1 / 8 + 1) * 8;
    w->rows = w->y2 - w->y1 + 1;
    // Page rows are packed to whole bytes, with no further padding.
    w->first = page + size_t(w->y1) * size_t((page_width + 7) / 8) + size_t(w->x1 / 8);
    return 0;
}

// The shared path of both generations: clip the region, extract, keep the image as a patch if
// wanted, build the region tables, move them to page pixels. The outputs stay empty until the last
// step has succeeded.
template <class Cell, class Extract>
int extract_region(const BYTE* page, int page_width, int page_height, ocr_point top_left,
                   ocr_point bottom_right, int* count, tbl_region_table_of<Cell>** tables, int filter_on, int x_offset,
                   int y_offset, tbl_patch_list* patches, Extract&& extract) {
    if (!count || !tables) return 2;
    *count = 0;
    *tables = nullptr;
    work_region w{};
    int rc = page_region(page, page_width, page_height, top_left, bottom_right, &w);
    if (rc) return rc;
    tbl_table_list_of<Cell> list{};
    tbl_image image{};
    rc = extract(w, &list, &image);
    // Nothing is freed here, so a failing extract must not leave memory in the list or the image.
    if (rc) return rc;
    // Patches are placed by byte column and row, so x_offset counts in whole bytes. The offsets
    // apply to patches only; the tables stay in pixels of the given page.
    if (patches &&
        !kkcall_add_patch(patches, image.pixels, image.row_bytes, image.rows, (x_offset >> 3) + w.x1 / 8,
                          y_offset + w.y1)) {
        cells_free(image.pixels);
        kkcallsub_detail::free_list(&list);
        return 1;
    }
    // The patch list took its own copy, so the image can go.
    cells_free(image.pixels);
    int n = 0;
    tbl_region_table_of<Cell>* made = nullptr;
    rc = make_region_tables(&list, w.x1, w.y1, w.x2, w.y2, filter_on, &n, &made);
    kkcallsub_detail::free_list(&list);
    if (rc) return 1;
    // The work region starts at a byte border, so boxes are relative to that and not to x1: for x1
    // = 13 they move by 8.
    to_page(made, n, w.x1 & ~7, w.y1);
    *count = n;
    *tables = made;
    return 0;
}

// Entry i goes into k: k's records followed by i's (the cells keep their items).
template <class T>
bool joined(T* a, int na, const T* b, int nb, T** out) {
    *out = nullptr;
    if (na + nb <= 0) return true;
    *out = cells_alloc<T>(size_t(na) + size_t(nb));
    if (!*out) return false;
    if (na > 0) memcpy(*out, a, sizeof(T) * size_t(na));
    if (nb > 0) memcpy(*out + std::max(0, na), b, sizeof(T) * size_t(nb));
    return true;
}

// Takes over everything i owns; k's box is not widened, which is right only when i lies inside it.
// All four arrays are allocated before either entry changes, so a failure leaves both as they
// were.
bool merge_into(tbl_table_entry& k, tbl_table_entry& i) {
    tbl_cell* cells = nullptr;
    tbl_line *h = nullptr, *v = nullptr;
    tbl_frame* f = nullptr;
    if (!joined(k.cells, k.cell_count, i.cells, i.cell_count, &cells) ||
        !joined(k.hlines, k.hline_count, i.hlines, i.hline_count, &h) ||
        !joined(k.vlines, k.vline_count, i.vlines, i.vline_count, &v) ||
        !joined(k.frames, k.frame_count, i.frames, i.frame_count, &f)) {
        cells_free(cells);
        cells_free(h);
        cells_free(v);
        cells_free(f);
        return false;
    }
    // Only the arrays are freed, not the items: the joined cells now point to them.
    cells_free(k.cells);
    cells_free(k.hlines);
    cells_free(k.vlines);
    cells_free(k.frames);
    k.cells = cells;
    k.cell_count += i.cell_count;
    k.hlines = h;
    k.hline_count += i.hline_count;
    k.vlines = v;
    k.vline_count += i.vline_count;
    k.frames = f;
    k.frame_count += i.frame_count;
    cells_free(i.cells);
    cells_free(i.hlines);
    cells_free(i.vlines);
    cells_free(i.frames);
    // Cleared so that the arrays just freed cannot be reached through this entry again.
    i = tbl_table_entry{};
    return true;
}

// A line position for the grid of kkcall_sort_cells. The sort key is x for a line whose x1 equals
// x2 and y for any other, so vertical lines must be exactly upright to sort by column.
struct guide {
    uint16_t x1, y1, x2, y2;
    int key() const { return x1 == x2 ? x1 : y1; }
};

}  // namespace

int kkcall_make_region_tables(const tbl_table_list* list, int x1, int y1, int x2, int y2, int filter_on, int* count,
                              tbl_region_table** tables) {
    return make_region_tables(list, x1, y1, x2, y2, filter_on, count, tables);
}
int kkcall_make_region_tables4(const tbl_table_list4* list, int x1, int y1, int x2, int y2, int filter_on, int* count,
                               tbl_region_table4** tables) {
    return make_region_tables(list, x1, y1, x2, y2, filter_on, count, tables);
}

int kkcall_extract_table(const BYTE* page, int page_width, int page_height, int resolution, ocr_point top_left,
                         ocr_point bottom_right, int* count, tbl_region_table** tables, int filter_on, int x_offset,
                         int y_offset, tbl_patch_list* patches, int keep_all, int mode) {
    return extract_region<tbl_cell>(
        page, page_width, page_height, top_left, bottom_right, count, tables, filter_on, x_offset, y_offset,
        patches, [&](const work_region& w, tbl_table_list* list, tbl_image* image) {
            // Rows go before width here, and mode is passed twice: as a flag that is set for mode
            // 1 alone, and as it is.
            return kkcallsub_extract(w.first, page_width, w.rows, w.width, resolution, list, mode == 1 ? 1 : 0, image,
                                     keep_all, mode);
        });
}

int kkcall_extract_table4(const BYTE* page, int page_width, int page_height, int resolution, ocr_point top_left,
                          ocr_point bottom_right, int* count, tbl_region_table4** tables, int filter_on, int x_offset,
                          int y_offset, tbl_patch_list* patches) {
    int rc = extract_region<tbl_cell4>(
        page, page_width, page_height, top_left, bottom_right, count, tables, filter_on, x_offset, y_offset,
        patches, [&](const work_region& w, tbl_table_list4* list, tbl_image* image) {
            return kkcallsub4_extract(w.first, page_width, w.rows, w.width, resolution, list, 1, image);
        });
    if (rc) return rc;
    // Tagging reads the page image through the cell boxes, so it has to follow the move to page
    // pixels.
    rc = celltagging(page, page_width, page_height, *count, *tables);
    // When tagging or numbering fails, *count and *tables are already set, and the tables remain
    // the caller's to free.
    if (rc) return rc;
    return rowcolumn_number_all(*count, *tables) ? 0 : 1;
}

// Extracts without an image, merges nested tables, then sorts. Merging comes first because sorting
// builds its grid from the lines of the joined table. On failure the list has been freed; 8 means
// that no cells were left.
int kkcall_extract_table_cells(const BYTE* bits, int source_width, int rows, int width, int resolution,
                               tbl_table_list* out) {
    int rc = kkcallsub_extract(bits, source_width, rows, width, resolution, out, 0, nullptr, 1, 1);
    if (rc) return rc;
    bool ok = kkcall_merge_nested_tables(out) != 0;
    for (int i = 0; ok && i < out->table_count; ++i) ok = kkcall_sort_cells(&out->tables[i]) != 0;
    if (!ok) {
        kkcallsub_free_list(out);
        return 1;
    }
    // Sorting can drop cells, so the total is counted afresh.
    out->cell_total = 0;
    for (int i = 0; i < out->table_count; ++i) out->cell_total += out->tables[i].cell_count;
    if (!out->cell_total) {
        kkcallsub_free_list(out);
        return 8;
    }
    return 0;
}

// Returns 0 only when memory runs out. The first part joins each table to the first other one
// whose box contains it; the second removes cells that contain another cell, such as the outer
// cell around a nested table.
int kkcall_merge_nested_tables(tbl_table_list* list) {
    if (!list || !list->tables) return 1;
    const int before = list->table_count;
    for (int i = 0; i < list->table_count;) {
        tbl_table_entry& e = list->tables[i];
        int into = -1;
        for (int k = 0; k < list->table_count && into < 0; ++k) {
            // Two tables with equal boxes contain each other; the earlier one joins the later, and
            // one remains.
            const tbl_table_entry& o = list->tables[k];
            if (k != i && o.x1 <= e.x1 && o.y1 <= e.y1 && e.x2 <= o.x2 && e.y2 <= o.y2) into = k;
        }
        if (into < 0) {
            ++i;
            continue;
        }
        // Has to come before the records slide down, which would make the index of the target
        // wrong.
        if (!merge_into(list->tables[into], e)) return 0;
        memmove(&list->tables[i], &list->tables[i + 1], sizeof(tbl_table_entry) * size_t(list->table_count - i - 1));
        --list->table_count;
    }
    if (list->table_count != before && list->table_count > 0) {
        auto* shrunk = static_cast<tbl_table_entry*>(
            ocr_mem_realloc(list->tables, sizeof(tbl_table_entry) * size_t(list->table_count), OCR_MEM_HERE));
        if (!shrunk) return 0;
        list->tables = shrunk;
    }
    for (int t = 0; t < list->table_count; ++t) {
        tbl_table_entry& e = list->tables[t];
        const int cellsBefore = e.cell_count;
        for (int c = 0; c < e.cell_count;) {
            bool holds = false;
            // Of two cells with equal boxes the first is dropped; the second then has nothing left
            // to contain.
            for (int d = 0; d < e.cell_count && !holds; ++d) holds = d != c && contains(e.cells[c], e.cells[d]);
            if (!holds) {
                ++c;
                continue;
            }
            // The cell owns its items, and its record is overwritten by the move below.
            cells_free(e.cells[c].items);
            memmove(&e.cells[c], &e.cells[c + 1], sizeof(tbl_cell) * size_t(e.cell_count - c - 1));
            --e.cell_count;
            --list->cell_total;
        }
        if (e.cell_count != cellsBefore) {
            if (!e.cell_count) {
                cells_free(e.cells);
                e.cells = nullptr;
            } else {
                auto* shrunk = static_cast<tbl_cell*>(
                    ocr_mem_realloc(e.cells, sizeof(tbl_cell) * size_t(e.cell_count), OCR_MEM_HERE));
                if (!shrunk) return 0;
                e.cells = shrunk;
            }
        }
    }
    return 1;
}

// Rebuilds the cell array in reading order with 1-based rows and columns. The table's lines and
// borders form a grid, each square is given to a cell, and the cells are numbered at their first
// square. On lack of memory the result is 0 and the entry is unchanged.
int kkcall_sort_cells(tbl_table_entry* entry) {
    if (!entry || entry->cell_count <= 0 || !entry->cells) return 1;
    // Two more than the lines, for the table's own borders. Three horizontal lines give five
    // positions and so four rows of squares.
    const int nh = std::max(0, entry->hline_count) + 2, nv = std::max(0, entry->vline_count) + 2;
    guide* h = cells_alloc<guide>(size_t(nh));
    guide* v = cells_alloc<guide>(size_t(nv));
    const size_t squares = size_t(nh - 1) * size_t(nv - 1);
    int32_t* owner = cells_alloc<int32_t>(squares);
    tbl_cell* placed = cells_alloc<tbl_cell>(size_t(entry->cell_count));
    uint8_t* used = cells_alloc<uint8_t>(size_t(entry->cell_count));
    if (!h || !v || !owner || !placed || !used) {
        for (void* p : {(void*)h, (void*)v, (void*)owner, (void*)placed, (void*)used}) cells_free(p);
        return 0;
    }
    for (int i = 0; i < entry->hline_count; ++i) {
        const tbl_line& l = entry->hlines[i];
        h[i] = {l.x1, l.y1, l.x2, l.y2};
    }
    h[nh - 2] = {entry->x1, entry->y1, entry->x2, entry->y1};
    h[nh - 1] = {entry->x1, entry->y2, entry->x2, entry->y2};
    for (int i = 0; i < entry->vline_count; ++i) {
        const tbl_line& l = entry->vlines[i];
        v[i] = {l.x1, l.y1, l.x2, l.y2};
    }
    v[nv - 2] = {entry->x1, entry->y1, entry->x1, entry->y2};
    v[nv - 1] = {entry->x2, entry->y1, entry->x2, entry->y2};
    auto byKey = [](const guide& a, const guide& b) { return a.key() < b.key(); };
    // The grid needs ascending positions, and the borders were added at the end. A ruled line
    // lying on a border leaves two equal positions and a square of no extent.
    std::sort(h, h + nh, byKey);
    std::sort(v, v + nv, byKey);
    const int rows = nh - 1, cols = nv - 1;
    cells_grid_owners(
        entry->cells, entry->cell_count, rows, cols, [&](int c) { return int(v[c].x1); },
        [&](int r) { return int(h[r].y1); }, owner);
    int n = 0;
    // Called once per owning cell, so placed cannot overflow. The item pointer moves along with
    // the record, and who is 1-based.
    cells_number_owners(owner, rows, cols, [&](int32_t who, int row, int column) {
        placed[n] = entry->cells[who - 1];
        placed[n].row = int16_t(row);
        placed[n].column = int16_t(column);
        ++n;
        used[who - 1] = 1;
    });
    // A cell that owns no square, for instance one covered by later cells, is left out of the
    // result, so its items are freed here.
    for (int k = 0; k < entry->cell_count; ++k)
        if (!used[k]) cells_free(entry->cells[k].items);
    cells_free(entry->cells);
    entry->cells = placed;
    entry->cell_count = n;
    // No cell owned a square: the entry ends up with no array instead of an empty one.
    if (!n) {
        cells_free(placed);
        entry->cells = nullptr;
    }
    for (void* p : {(void*)h, (void*)v, (void*)owner, (void*)used}) cells_free(p);
    return 1;
}

// The list comes by value; the caller's copy still holds the freed pointers and must be dropped.
void kkcall_free_table_list(tbl_table_list list) { kkcallsub_free_list(&list); }
void kkcall_free_frame_array(int count, tbl_region_table* tables) { free_regions(count, tables); }
void kkcall_free_frame_array4(int count, tbl_region_table4* tables) { free_regions(count, tables); }

// Appends a copy of the image, so the caller keeps its bits. Returns 1, or 0 when the list is null
// or memory runs out, and then the list is unchanged.
int kkcall_add_patch(tbl_patch_list* list, const BYTE* bits, int row_bytes, int rows, int x_byte, int y_row,
                     size_t readable) {
    if (!list) return 0;
    const size_t size = size_t(std::max(0, row_bytes)) * size_t(std::max(0, rows));
    BYTE* copy = cells_alloc_raw<BYTE>(size);
    if (size && !copy) return 0;
    if (size && bits) {
        // readable limits how much of the source is touched. For 5 rows of 10 bytes with 42
        // readable, 42 are copied and the last 8 become zero.
        const size_t copied = std::min(size, readable);
        memcpy(copy, bits, copied);
        if (copied < size) memset(copy + copied, 0, size - copied);
    }
    tbl_patch* grown = cells_alloc<tbl_patch>(size_t(list->count) + 1);
    if (!grown) {
        cells_free(copy);
        return 0;
    }
    if (list->count > 0) memcpy(grown, list->items, sizeof(tbl_patch) * size_t(list->count));
    grown[list->count] = tbl_patch{copy, row_bytes, rows, x_byte, y_row};
    // Only the old array goes; the pixel blocks now belong to the new one.
    cells_free(list->items);
    list->items = grown;
    list->count += 1;
    list->capacity = list->count;
    return 1;
}

// Returns a new page with the patches written over it in list order, so a later patch wins where
// two overlap. The page itself is not changed, and the caller owns both the record and its bits.
// Null means nothing to paste, unusable sizes or no memory.
ocr_image_args* kkcall_paste_patches(const tbl_patch_list* list, const ocr_image_args* page) {
    if (!list || list->count <= 0 || !page || !page->bits) return nullptr;
    // The row length is the signed upper half of the packed field, so 32768 and above reads as
    // negative and is refused.
    const int stride = int16_t(page->resolution_and_stride >> 16);
    const int height = int16_t(page->height);
    if (stride <= 0 || height <= 0) return nullptr;
    auto* copy = cells_alloc<ocr_image_args>(1);
    BYTE* bits = cells_alloc_raw<BYTE>(size_t(stride) * size_t(height));
    if (!copy || !bits) {
        cells_free(copy);
        cells_free(bits);
        return nullptr;
    }
    memcpy(bits, page->bits, size_t(stride) * size_t(height));
    // Clipped to the page: a patch never writes outside the copy.
    for (int i = 0; i < list->count; ++i) {
        const tbl_patch& p = list->items[i];
        if (!p.pixels || p.bytes_per_row <= 0 || p.x_byte < 0 || p.x_byte >= stride || p.y < 0) continue;
        // With a stride of 100, a patch of 20 bytes per row at byte 90 has 10 bytes copied. Source
        // rows still advance by the full 20.
        const int n = std::min(p.bytes_per_row, stride - p.x_byte);
        for (int r = 0; r < p.rows && p.y + r < height; ++r)
            memcpy(bits + size_t(p.y + r) * size_t(stride) + size_t(p.x_byte),
                   p.pixels + size_t(r) * size_t(p.bytes_per_row), size_t(n));
    }
    copy->resolution_and_stride = page->resolution_and_stride;
    copy->height = page->height;
    copy->bits = bits;
    return copy;
}

// Frees the pixel copies, then the array, and leaves an empty list that can be filled again.
void kkcall_free_patches(tbl_patch_list* list) {
    if (!list) return;
    for (int i = 0; list->items && i < list->count; ++i) cells_free(list->items[i].pixels);
    cells_free(list->items);
    *list = tbl_patch_list{};
}
// Forgets the entries without freeing anything, so the array and the pixels must have another
// owner by then.
void kkcall_clear_patches(tbl_patch_list* list) {
    if (list) *list = tbl_patch_list{};
}

// Zeroed memory; a size of 0 gives null, which is then no sign of failure. Blocks go back through
// kkcall_free.
void* kkcall_alloc(size_t n) { return n ? ocr_mem_calloc(1, n, OCR_MEM_HERE) : nullptr; }
void kkcall_free(void* block) { ocr_mem_free(block, OCR_MEM_HERE); }
