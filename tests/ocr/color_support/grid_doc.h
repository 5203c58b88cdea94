// Documents of table areas as the table hierarchy builds them, from grid literals: a table
// area (block of kind 1) lists its tables, owns its cell areas and ruled lines; a table lists
// its cells and lines; a cell has its four frame lines and, for characters, a text block of
// its own; a nested table area hangs in a cell. Everything comes from the engine allocator,
// so recognizedocument_free_area_tree(page) releases it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "O9ipocrcore.h"

namespace colortest {

// The page area of a document and the document over it (its root).
struct grid_doc {
    ocr_document_structure doc{};
    ocr_doc_area* page = nullptr;
};
grid_doc make_grid_doc(int width = 2000, int height = 3000);

// Single records. The area hangs in parent (the page area or a cell).
ocr_doc_block* add_table_area(ocr_doc_area* parent, ocr_rect rect);
ocr_doc_cell* add_area_table(ocr_doc_block* area, bool excluded = false);
// A ruled line owned by the table's area and listed by the table.
ocr_doc_rule* add_table_line(ocr_doc_cell* table, int x1, int y1, int x2, int y2);
// A cell with its frame lines (left, top, right, bottom; null allowed), listed by the table.
ocr_doc_area* add_table_cell(ocr_doc_cell* table, ocr_doc_rule* left, ocr_doc_rule* top, ocr_doc_rule* right,
                             ocr_doc_rule* bottom);
// count characters in a text block of the cell.
void add_cell_chars(ocr_doc_area* cell, int count = 1);

// A grid literal: x and y edges in page pixels and one letter per square, rows separated by
// '/': squares with the same letter are one cell (a rectangle), '.' is a square no cell
// covers. Every edge gives a line across the whole grid. Cells named in with_chars hold a
// character (null: every cell).
struct grid_literal {
    std::vector<int> xs, ys;
    std::string cells;
    const char* with_chars = nullptr;
    bool excluded = false;
};
struct grid_table {
    ocr_doc_cell* table = nullptr;
    std::vector<ocr_doc_rule*> vertical, horizontal;  // by edge
    std::string names;                                // cell letters in table order
    std::vector<ocr_doc_area*> cells;                 // same order
    ocr_doc_area* cell(char name) const;
};
grid_table add_grid_table(ocr_doc_block* area, const grid_literal& grid);
// A table area over the grid's box holding that one table.
grid_table add_grid_area(ocr_doc_area* parent, const grid_literal& grid, ocr_doc_block** area = nullptr);

}  // namespace colortest
