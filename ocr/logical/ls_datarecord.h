// Data records of the second pipeline: forms whose items repeat row after row. Repeated
// item places are paired with their data by the offset of the best pair, and the record rows
// of a table decide the record items found in them.
#pragma once

#include "O9ipocrcore.h"

struct ls_conversion;
struct ls_cell_matrix;
struct ls_logical_tree;

// For every record node (node flag 1, the meta node's first word) and every child of one:
// places of one item string stacked in a column are paired with the data sets of the node's
// only DATA child (decided 8). The matrix is not read. 1 when more than 200 places repeat,
// 0x10001 when memory runs out.
ocr_status ls_datarecord_pair_repeats(ocr_document_structure* document, ls_conversion* conversion,
                                      ls_cell_matrix* matrix);
// The rows of the matrix where the children of a record parent stand at least the parent's
// record-row threshold deep: DATA sets inside them are dropped, and the record items found in
// them decided (16). 1 when more than 200 record parents or sets of one parent are listed,
// 0x10001 when memory runs out.
ocr_status ls_datarecord_find_records(ocr_document_structure* document, ls_conversion* conversion,
                                      ls_cell_matrix* matrix);
// A DATA node whose character record stands alone in its layout areas takes those areas as
// its area (cell based) when few enough characters of them lie outside it. 1 when 2000 such
// characters are met, 0x10001 when memory runs out.
ocr_status ls_datarecord_widen_to_cells(ls_logical_tree* tree, ls_conversion* conversion,
                                        ocr_document_structure* document);
