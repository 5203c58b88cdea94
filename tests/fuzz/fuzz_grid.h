// A ruled grid read from the fuzzer's input: the column and row counts, the gaps between
// the edges (1 to 256 pixels) and one letter per square (squares of one letter make a cell;
// the value past the letters gives '.', no cell).
#pragma once

#include "fuzz_bytes.h"
#include "grid_doc.h"

inline colortest::grid_literal fuzz_grid(fuzz_bytes& r, int max_columns, int max_rows, int letters, int x0 = 0,
                                         int y0 = 0) {
    colortest::grid_literal g;
    const int columns = 1 + r.byte() % max_columns, rows = 1 + r.byte() % max_rows;
    g.xs.push_back(x0);
    g.ys.push_back(y0);
    for (int c = 0; c < columns; ++c) g.xs.push_back(g.xs.back() + 1 + r.byte());
    for (int w = 0; w < rows; ++w) g.ys.push_back(g.ys.back() + 1 + r.byte());
    for (int w = 0; w < rows; ++w) {
        if (w) g.cells += '/';
        for (int c = 0; c < columns; ++c) {
            const int b = r.byte() % (letters + 1);
            g.cells += b == letters ? '.' : char('A' + b);
        }
    }
    return g;
}
