/*
 * Prints a cell matrix from the outside in: bounds, edges, corner links, then the owner of each
 * sub-cell. It only reads the matrix, and null arrays are passed over, so one that is partly built
 * can be dumped as well.
 */
#include "matrix_dump.h"

#include <sstream>

#include "cells/cell_matrix.h"

namespace colortest {

std::string dump_matrix(const ls_cell_matrix& m) {
    std::ostringstream out;
    out << "bounds " << m.start_x << ' ' << m.start_y << ' ' << m.end_x << ' ' << m.end_y << '\n';
    out << "x_edges " << m.x_edge_count << ':';
    for (int i = 0; m.x_edges && i < m.x_edge_count; ++i) out << ' ' << m.x_edges[i];
    out << "\ny_edges " << m.y_edge_count << ':';
    for (int i = 0; m.y_edges && i < m.y_edge_count; ++i) out << ' ' << m.y_edges[i];
    out << '\n';
    for (int r = 0; m.corners && r < m.y_edge_count; ++r) {
        out << "links " << r << ':';
        for (int c = 0; c < m.x_edge_count; ++c) {
            out << ' ';
            // The highest bit is printed first, so links 10 reads 1010.
            for (int bit = 3; bit >= 0; --bit) out << ((m.corners[r][c].links >> bit) & 1);
        }
        out << '\n';
    }
    out << "cell_count " << m.cell_count << " added_cell_count " << m.added_cell_count << '\n';
    // Rows and columns keep the matrix's own indices, with the end bounds excluded.
    for (int r = m.start_y; m.subcell_grid && r < m.end_y; ++r) {
        out << "row " << r << ':';
        for (int c = m.start_x; c < m.end_x; ++c) {
            // A cell over several sub-cells is printed at each of them; a null sub-cell and one
            // without an owner both print [-].
            const ls_matrix_cell* o = m.subcell_grid[r][c] ? m.subcell_grid[r][c]->cell : nullptr;
            if (o)
                out << " [" << o->cell_no << ' ' << o->item_set_count << ' ' << o->data_set_count << ' ' << o->placed
                    << ']';
            else
                out << " [-]";
        }
        out << '\n';
    }
    return out.str();
}

}  // namespace colortest
