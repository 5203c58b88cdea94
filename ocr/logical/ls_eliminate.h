// Link elimination of the second pipeline: links between a node's set and an ancestor's set
// whose geometry contradicts the form lose their booked mark.
#pragma once

#include "O9ipocrcore.h"

struct ls_conversion;
struct ls_keyword;
struct ls_matrix_cell;

// The four checks in order, stopping at the first non-zero status: merged data pieces, links
// across layout areas, past a nearer set, past a nearer anchor.
ocr_status ls_eliminate_run(ocr_document_structure* document, ls_conversion* conversion);
// A data keyword followed, in the cells of its row, by a piece of the same data (a keyword
// made from a caller area, origin 1): the keyword takes over the cells of both when they form
// a box along cell borders, and the piece loses its link. 0x10001 when memory runs out.
ocr_status ls_eliminate_merge_split_data(ocr_document_structure* document, ls_conversion* conversion);
// The distinct cells of the box of x's and y's cells in y's first matrix, ordered by start
// column (row-major first appearance among equals); none when y is not a piece (origin 1)
// or a box border cuts a cell. *cells is engine-allocated (null when none).
ocr_status ls_eliminate_collect_cells(ls_conversion* conversion, const ls_keyword* x, const ls_keyword* y,
                                      ls_matrix_cell*** cells, int32_t* count);
// Gives the keyword those cells as its areas (their document cells), its area their box.
// 0x10001 when memory runs out (the keyword is left as it was).
ocr_status ls_eliminate_set_cells(ls_keyword* keyword, ls_matrix_cell* const* cells, int32_t count);

// Links of keywords outside every table whose union box reaches into a layout area of the
// page (only when the page has layout areas). Always 0.
ocr_status ls_eliminate_across_areas(ocr_document_structure* document, ls_conversion* conversion);
// A link from an ancestor set to a set that another linked set of the pair lies between.
// Always 0.
ocr_status ls_eliminate_nearer_own(ocr_document_structure* document, ls_conversion* conversion);
// A link from an ancestor set to a set when another ancestor set of the level, linked to the
// same set, lies between them. Always 0.
ocr_status ls_eliminate_nearer_anchor(ocr_document_structure* document, ls_conversion* conversion);
// After a decision: a link from a decided node's chosen set to a set of an open node that a
// further decided node's keyword separates, unless that node descends from the ancestor's
// node. Always 0.
ocr_status ls_eliminate_cut_links(ls_conversion* conversion);
