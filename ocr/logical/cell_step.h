// Cell step distances of a cell matrix: how many cell boundaries lie between two cells
// along a row or a column; 0x7FFF stands for no path.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ls_cell_matrix;
struct ls_matrix_cell;

// Steps from a to b along the rows a spans, to the right of a; 0 when a is b.
ocr_status ls_cell_step_distance_x(const ls_cell_matrix* matrix, const ls_matrix_cell* a, const ls_matrix_cell* b,
                                   int16_t* distance);
// Steps from a to b along the columns a spans, below a.
ocr_status ls_cell_step_distance_y(const ls_cell_matrix* matrix, const ls_matrix_cell* a, const ls_matrix_cell* b,
                                   int16_t* distance);
// As along rows, but leaving a cell counts only when its document cell is wider than
// min_width pixels (narrow separator cells are stepped over).
ocr_status ls_cell_step_distance_x_wide(const ls_cell_matrix* matrix, const ls_matrix_cell* a,
                                        const ls_matrix_cell* b, int16_t* distance, int32_t min_width);
