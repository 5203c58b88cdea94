// The grid of a table's ruled-line positions: which cell owns each square, and the row and
// column numbers that follow from it in reading order.
#pragma once

#include <stddef.h>
#include <stdint.h>

// owner[r * cols + c] becomes the 1-based index of the last cell whose box holds the centre
// of square (r, c), 0 when none does. x(c) and y(r) give the grid positions (cols + 1 and
// rows + 1 of them).
template <class Cell, class X, class Y>
void cells_grid_owners(const Cell* cells, int count, int rows, int cols, X x, Y y, int32_t* owner) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int x1 = x(c), x2 = x(c + 1), y1 = y(r), y2 = y(r + 1);
            const int cx = x1 + (x2 - x1) / 2, cy = y1 + (y2 - y1) / 2;
            int32_t who = 0;
            for (int k = 0; k < count; ++k) {
                const Cell& cell = cells[k];
                if (cell.x1 <= cx && cx <= cell.x2 && cell.y1 <= cy && cy <= cell.y2) who = k + 1;
            }
            owner[size_t(r) * size_t(cols) + size_t(c)] = who;
        }
}

// Numbers the owners row by row, skipping rows without any: visit(who, row, column) once per
// owning cell, at its first square in reading order; the cell's later squares are cleared.
template <class Visit>
void cells_number_owners(int32_t* owner, int rows, int cols, Visit visit) {
    const size_t squares = size_t(rows) * size_t(cols);
    int row = 0;
    for (int r = 0; r < rows; ++r) {
        bool any = false;
        for (int c = 0; c < cols && !any; ++c) any = owner[size_t(r) * size_t(cols) + size_t(c)] != 0;
        if (!any) continue;
        ++row;
        int column = 0;
        for (int c = 0; c < cols; ++c) {
            const int32_t who = owner[size_t(r) * size_t(cols) + size_t(c)];
            if (!who) continue;
            visit(who, row, ++column);
            for (size_t s = size_t(r) * size_t(cols) + size_t(c); s < squares; ++s)
                if (owner[s] == who) owner[s] = 0;
        }
    }
}
