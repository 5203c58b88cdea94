// Link elimination of the second pipeline: links between a node's set and an ancestor's set
// whose geometry contradicts the form lose their booked mark.
#pragma once

#include "O9ipocrcore.h"

struct ls_conversion;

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
