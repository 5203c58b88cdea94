// Release and merge routines of the engine's result records. Every routine accepts null
// members and null records.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_line_record;
struct ocr_cc_rect;

void memfree_free_result(ocr_result* result, ocr_text_info* info);
void memfree_free_groups(ocr_segment_group* groups, int count);
// A deep copy of count groups with their rectangle arrays into dest; false on memory failure
// (nothing of the failed copy is left allocated).
bool memfree_copy_groups(ocr_segment_group* dest, const ocr_segment_group* source, int count);
void memfree_free_segment_result(ocr_segment_result* result);
// Merges count pairs of per-part results (a[i], b[i]) into out; 1, or 0 on memory failure
// (out released).
int memfree_merge_segment_results(ocr_segment_result* out, const ocr_segment_result* a,
                                  const ocr_segment_result* b, int count);
// A component array: every record's release hook, then the array.
void memfree_free_components(ocr_cc_rect* components, int count);
void memfree_free_node_list(ocr_line_record* block);
void memfree_free_line_records(ocr_line_record* block);
// The per-part results collected before a merge (count of each) and the table bridge's result.
void memfree_free_segment_parts(ocr_segment_result* a, ocr_segment_result* b, int count, ocr_segment_result* table);
