/*
 * Measures how many cells lie on the way from one matrix cell to another, looking only to the
 * right (x) or only downwards (y). The three entry points differ in direction and width limit and
 * share answer() for null arguments and walk() for the count. The walk follows each grid lane the
 * first cell covers and keeps the smallest count.
 */
#include "cell_step.h"

#include "cells/cell_matrix.h"

namespace {

// Also the starting value of the minimum, so a walk that never meets the target returns it
// unchanged.
constexpr int16_t kNoPath = 0x7FFF;

const ls_matrix_cell* at(const ls_cell_matrix* m, uint32_t row, uint32_t column) {
    const ls_subcell* s = m->subcell_grid[row][column];
    return s ? s->cell : nullptr;
}

bool wide(const ls_matrix_cell* c, int32_t min_width) {
    return c && c->source_cell && int32_t(c->source_cell->rect.right) - int32_t(c->source_cell->rect.left) > min_width;
}

// One walk: along rows (across columns) when rows is true, else down the columns.
// min_width < 0 counts every change of cell.
int16_t walk(const ls_cell_matrix* m, const ls_matrix_cell* a, const ls_matrix_cell* b, bool rows,
             int32_t min_width) {
    if (a == b) return 0;
    int32_t best = kNoPath;
    if (!m->subcell_grid) return kNoPath;
    const uint32_t lanes_from = rows ? a->start_y : a->start_x;
    const uint32_t lanes_to = rows ? a->end_y : a->end_x;
    const uint32_t lane_end = rows ? m->end_y : m->end_x;
    // The end coordinates are exclusive: the walk begins on the first grid position after a, and a
    // target left of or above it is not found.
    const uint32_t step_from = rows ? a->end_x : a->end_y;
    const uint32_t step_end = rows ? m->end_x : m->end_y;
    for (uint32_t lane = lanes_from; lane < lanes_to && lane < lane_end; ++lane) {
        int32_t count = 0;
        for (uint32_t s = step_from; s < step_end; ++s) {
            const ls_matrix_cell* here = rows ? at(m, lane, s) : at(m, s, lane);
            if (s == step_from) {
                count = 1;
            } else {
                const ls_matrix_cell* before = rows ? at(m, lane, s - 1) : at(m, s - 1, lane);
                // With a width limit, a step counts only when the cell being left is wide enough.
                // For a, X, b in a row the distance is 2, or 1 when X is too narrow; a direct
                // neighbour is at 1.
                if (here != before && (min_width < 0 || wide(before, min_width))) ++count;
            }
            if (here == b) {
                if (count < best) best = count;
                break;
            }
        }
    }
    return int16_t(best);
}

ocr_status answer(const ls_cell_matrix* m, const ls_matrix_cell* a, const ls_matrix_cell* b, int16_t* d, bool rows,
                  int32_t min_width) {
    if (!d) return 0x10000u;
    *d = m && a && b ? walk(m, a, b, rows, min_width) : (a && a == b ? 0 : kNoPath);
    return 0;
}

}  // namespace

ocr_status ls_cell_step_distance_x(const ls_cell_matrix* m, const ls_matrix_cell* a, const ls_matrix_cell* b,
                                   int16_t* distance) {
    return answer(m, a, b, distance, true, -1);
}

ocr_status ls_cell_step_distance_y(const ls_cell_matrix* m, const ls_matrix_cell* a, const ls_matrix_cell* b,
                                   int16_t* distance) {
    return answer(m, a, b, distance, false, -1);
}

ocr_status ls_cell_step_distance_x_wide(const ls_cell_matrix* m, const ls_matrix_cell* a, const ls_matrix_cell* b,
                                        int16_t* distance, int32_t min_width) {
    // A negative limit would mean "count every change" to walk(), so it is raised to 0 here.
    return answer(m, a, b, distance, true, min_width < 0 ? 0 : min_width);
}
