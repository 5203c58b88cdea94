// Form definitions to keyword sets: a version-1 keyword definition or a meta logical
// structure becomes one keyword set per definition node (in node order; a node that is
// neither an item nor a data node gives an empty set) followed by one per class (data
// entries only). The plain sets are released with ext_freekeyword; the extended ones, whose
// entries carry the attribute values and verification words of the meta structure, by their
// caller.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "extraction_helpers.h"
#include "logical/word_extract.h"

// As ext_set_zuvoocr_keyword_v1 (in extraction_helpers.h, with the meta conversion), from a
// meta logical structure.
ocr_status ext_set_zuvoocr_keyword_v2(const ls_meta_logical_structure* meta, ext_keyword_set** sets,
                                      int32_t* node_count, int32_t* class_count);

// One data entry from a data group: deep copies of its labels (first token of each text,
// codes in full width except '*'), in_cell and take_all from the flag byte, the merge
// distance (100 for a value below 1) when a label has a text, 500 per mille, the node id.
// 0 or 0x10001 (the copies made so far stay in the entry).
ocr_status ext_fill_data_entry(ext_data_entry* entry, const ls_meta_string_set* group, uint32_t flags, int32_t merge,
                               int32_t node_id);
