// Completing a cell matrix: every square without an owner gets a cell of its own.
#include "cell_matrix.h"
#include "cells_alloc.h"

namespace {
// cell_count is 16-bit and signed.
constexpr int32_t kMaxCells = 32767;
}  // namespace

// Returns 0x10000 for a null matrix, 1 when a cell counter is full and 0x10001 when memory runs
// out. On those last two, cells already added stay in place and the link clearing below is not
// reached.
ocr_status ls_cell_fill(ls_cell_matrix* m) {
    if (!m) return 0x10000u;
    if (m->end_x <= m->start_x || m->end_y <= m->start_y || !m->subcell_grid) return 0;
    ls_subcell*** grid = m->subcell_grid;
    for (uint16_t r = m->start_y; r < m->end_y; ++r)
        for (uint16_t c = m->start_x; c < m->end_x; ++c) {
            ls_subcell* square = grid[r][c];
            if (square->cell) continue;
            // Checked before anything is allocated; one more added cell at 0xFFFF would wrap the
            // 16-bit count to 0.
            if (m->cell_count >= kMaxCells || m->added_cell_count == 0xFFFF) return 1;
            ls_matrix_cell* cell = cells_alloc<ls_matrix_cell>(1);
            if (!cell) return 0x10001u;
            // The result is kept apart from added_cells so that a failed realloc leaves the old
            // array reachable.
            void* grown = m->added_cells
                              ? ocr_mem_realloc(m->added_cells, sizeof(ls_matrix_cell*) * (m->added_cell_count + 1u),
                                                OCR_MEM_HERE)
                              : cells_alloc<ls_matrix_cell*>(1);
            if (!grown) {
                cells_free(cell);
                return 0x10001u;
            }
            m->added_cells = static_cast<ls_matrix_cell**>(grown);
            m->added_cells[m->added_cell_count++] = cell;
            cell->table_no = cell->cell_no_in_table = -1;
            cell->start_x = c, cell->start_y = r;
            // Ends are exclusive: the square at r = 2, c = 3 gets x 3 to 4 and y 2 to 3.
            cell->end_x = uint16_t(c + 1), cell->end_y = uint16_t(r + 1);
            cell->cell_no = m->cell_count++;
            square->cell = cell;
        }
    // No boundary between two cells that no table gave.
    ls_corner** k = m->corners;
    // Reads cell without a null test, which holds only because the loop above gave each square in
    // range an owner.
    const auto unplaced = [&](uint16_t r, uint16_t c) { return !grid[r][c]->cell->placed; };
    for (uint16_t r = m->start_y; r < m->end_y; ++r)
        for (uint16_t c = m->start_x; c + 1 < m->end_x; ++c)
            if (unplaced(r, c) && unplaced(r, uint16_t(c + 1))) {
                // The edge between columns c and c + 1 is recorded at both its corners, so both
                // links go together.
                k[r][c + 1].links &= uint16_t(~LS_LINK_DOWN);
                k[r + 1][c + 1].links &= uint16_t(~LS_LINK_UP);
            }
    for (uint16_t r = m->start_y; r + 1 < m->end_y; ++r)
        for (uint16_t c = m->start_x; c < m->end_x; ++c)
            if (unplaced(r, c) && unplaced(uint16_t(r + 1), c)) {
                // Likewise for the horizontal edge under row r, from corner c to c + 1.
                k[r + 1][c].links &= uint16_t(~LS_LINK_RIGHT);
                k[r + 1][c + 1].links &= uint16_t(~LS_LINK_LEFT);
            }
    return 0;
}
