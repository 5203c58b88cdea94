// A text dump of a cell matrix in the form of the engine's debug print: bounds, edges, the
// links of every corner as four digits (right, left, down, up), the cell counts and per
// sub-cell its owner's number, set counts and placed mark. Golden files keep them.
#pragma once

#include <string>

struct ls_cell_matrix;

namespace colortest {

std::string dump_matrix(const ls_cell_matrix& matrix);

}  // namespace colortest
