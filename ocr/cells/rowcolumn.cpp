// Row and column numbers of the second-generation tables on a grid that every ruled line of
// the region spans, so that tables side by side number their rows alike.
#include <algorithm>

#include "cells.h"
#include "cells_alloc.h"
#include "cells_grid.h"

namespace {

// Two cells that both have 0 here are not neighbours: without the zero test, all cells lacking a
// border line would match each other.
bool shared(int32_t a, int32_t b) { return a != 0 && a == b; }

struct number_pair {
    int16_t row, column;
};

}  // namespace

// Numbers one table on the grid of all count tables. Every grid square gets an owning cell, and a
// cell's numbers come from the squares it owns. Cells that own none copy a twin with the same box,
// or follow a neighbour. Returns 0 only when memory runs out; a table without cells counts as
// done.
int rowcolumn(tbl_region_table4* table, const tbl_region_table4* all, int count) {
    if (!table || table->cell_count <= 0 || !table->cells) return 1;
    // The 2 reserves room for the region's own borders, added after the lines. This count must use
    // the same tests as the filling loop below, or ys and xs overflow.
    int nh = 2, nv = 2;
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < all[t].line_count; ++i) {
            const tbl_line& l = all[t].lines[i];
            if (l.y1 == l.y2) ++nh;
            else if (l.x1 == l.x2) ++nv;
        }
    int32_t* ys = cells_alloc<int32_t>(size_t(nh));
    int32_t* xs = cells_alloc<int32_t>(size_t(nv));
    // Three horizontal and two vertical lines give nh = 5 and nv = 4, so 4 * 3 = 12 squares.
    const size_t squares = size_t(nh - 1) * size_t(nv - 1);
    int32_t* owner = cells_alloc<int32_t>(squares);
    number_pair* numbers = cells_alloc<number_pair>(size_t(table->cell_count));
    auto release = [&] {
        cells_free(ys);
        cells_free(xs);
        cells_free(owner);
        cells_free(numbers);
    };
    if (!ys || !xs || !owner || !numbers) {
        release();
        return 0;
    }
    int h = 0, v = 0;
    int bx1 = 0xFFFF, by1 = 0xFFFF, bx2 = 0, by2 = 0;
    for (int t = 0; t < count; ++t) {
        bx1 = std::min<int>(bx1, all[t].x1);
        by1 = std::min<int>(by1, all[t].y1);
        bx2 = std::max<int>(bx2, all[t].x2);
        by2 = std::max<int>(by2, all[t].y2);
        for (int i = 0; i < all[t].line_count; ++i) {
            const tbl_line& l = all[t].lines[i];
            if (l.y1 == l.y2) ys[h++] = l.y1;
            else if (l.x1 == l.x2) xs[v++] = l.x1;
        }
    }
    ys[h++] = by1;
    ys[h++] = by2;
    xs[v++] = bx1;
    xs[v++] = bx2;
    std::sort(ys, ys + nh);
    std::sort(xs, xs + nv);
    const int rows = nh - 1, cols = nv - 1;
    cells_grid_owners(
        table->cells, table->cell_count, rows, cols, [&](int c) { return int(xs[c]); },
        [&](int r) { return int(ys[r]); }, owner);
    // Owners are 1-based: owner 1 is cells[0]. Row 0 in numbers is read below as not numbered.
    cells_number_owners(owner, rows, cols, [&](int32_t who, int row, int column) {
        numbers[who - 1] = number_pair{int16_t(row), int16_t(column)};
    });
    // A cell takes the numbers of the first numbered cell with its box.
    for (int k = 0; k < table->cell_count; ++k) {
        tbl_cell4& cell = table->cells[k];
        cell.row = 0;
        cell.column = 0;
        for (int j = 0; j < table->cell_count; ++j) {
            const tbl_cell4& o = table->cells[j];
            if (numbers[j].row && o.x1 == cell.x1 && o.y1 == cell.y1 && o.x2 == cell.x2 && o.y2 == cell.y2) {
                cell.row = numbers[j].row;
                cell.column = numbers[j].column;
                break;
            }
        }
    }
    // The rest follow the cell above them and the cell to their left.
    for (int k = 0; k < table->cell_count; ++k) {
        tbl_cell4& cell = table->cells[k];
        // A neighbour above in row 3 gives row 4; with no shared line the cell stays in row 1. The
        // first match in array order wins.
        if (!cell.row) {
            cell.row = 1;
            for (int j = 0; j < table->cell_count; ++j)
                if (shared(table->cells[j].bottom_line, cell.top_line)) {
                    cell.row = int16_t(table->cells[j].row + 1);
                    break;
                }
        }
        if (!cell.column) {
            cell.column = 1;
            for (int j = 0; j < table->cell_count; ++j)
                if (shared(table->cells[j].right_line, cell.left_line)) {
                    cell.column = int16_t(table->cells[j].column + 1);
                    break;
                }
        }
    }
    release();
    return 1;
}

// Each call gets the whole array, so every table is numbered on the same grid. A failure leaves
// the earlier tables numbered.
int rowcolumn_number_all(int count, tbl_region_table4* tables) {
    for (int t = 0; t < count; ++t)
        if (!rowcolumn(&tables[t], tables, count)) return 0;
    return 1;
}
