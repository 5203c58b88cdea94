// Form definitions to keyword sets: a version-1 keyword definition or a meta logical
// structure becomes one keyword set per definition node (in node order; a node that is
// neither an item nor a data node gives an empty set) followed by one per class (data
// entries only). The plain sets are released with ext_freekeyword; the extended ones, whose
// entries carry the attribute values and verification words of the meta structure, by their
// caller.
#pragma once

#include <stdint.h>

#include "ext_core_services.h"
#include "logical/word_extract.h"

// 0, 0x10000 for a null definition or output, 0x10001 when memory runs out. After a
// refusal what was built stays in *sets with the counts already stored, for the usual
// release.
ocr_status ext_set_zuvoocr_keyword_v1(const zuvoocr_keyword* definition, ext_keyword_set** sets, int32_t* node_count,
                                      int32_t* class_count);
ocr_status ext_set_zuvoocr_keyword_v2(const ls_meta_logical_structure* meta, ext_keyword_set** sets,
                                      int32_t* node_count, int32_t* class_count);
// The mode word of the pipeline is not read.
ocr_status ext_set_zuvoocr_keyword_from_meta(const ls_meta_logical_structure* meta, ext_ex_keyword_set** sets,
                                             int32_t* node_count, int32_t* class_count, int32_t mode);

// One data entry from a data group: deep copies of its labels (first token of each text,
// codes in full width except '*'), in_cell and take_all from the flag byte, the merge
// distance (100 for a value below 1) when a label has a text, 500 per mille, the node id.
// 0 or 0x10001 (the copies made so far stay in the entry).
ocr_status ext_fill_data_entry(ext_data_entry* entry, const ls_meta_string_set* group, uint32_t flags, int32_t merge,
                               int32_t node_id);
