// Text-line extraction: characters from component boxes, neighbour links, seed lines, line
// growth and joining, text blocks with their joining, splitting and reading order, block
// merging, the layout objects made from area lists, and the four drivers.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "color/makegroup.h"
#include "recognition/ocr_cc.h"
#include "segline.h"

// ---- What the text lines take from other subsystems.
// A component box: the labeller's component record.
using segline_cc_rect = ocr_cc_rect;
// A group of items: ascending indices, engine allocator.
using segline_group = makegroup_group;

// The block-joining rule switch: the last value set on the calling thread (0 at its start).
void segline_set_join_blocks_flag(int32_t value);
int32_t segline_join_blocks_flag();

// ---- Characters, neighbour links and seed lines.
int segline_wrap_components(ocr_object_list* input, ocr_object_list* characters);
int segline_wrap_components_merged(ocr_object_list* input, ocr_object_list* characters, int32_t resolution);
int segline_is_nearer_partner(const ocr_layout_object* object, const ocr_layout_object* candidate);
int segline_link_unit_neighbours(ocr_object_list* characters);
int segline_link_unit_neighbours_aligned(ocr_object_list* characters);
int segline_seed_lines(ocr_object_list* characters, ocr_object_list* lines);
int segline_seed_lines_dir(ocr_object_list* characters, ocr_object_list* lines, int32_t mode);
int segline_validate_seed_lines(ocr_object_list* characters, ocr_object_list* lines, int32_t resolution);
int segline_revalidate_seed_lines(ocr_object_list* characters, ocr_object_list* lines, int32_t resolution);
int segline_make_single_lines(ocr_object_list* characters, ocr_object_list* lines);
int segline_make_single_lines_typed(ocr_object_list* characters, ocr_object_list* lines, int fallback);

// ---- Line growth and joining.
int segline_find_extensions(ocr_object_list* characters, ocr_object_list* lines);
int segline_find_extensions_aligned(ocr_object_list* characters, ocr_object_list* lines);
int segline_claim_extensions(ocr_object_list* characters, ocr_object_list* lines, int* status);
int segline_pair_lines_near(ocr_object_list* lines);
int segline_pair_lines_near_aligned(ocr_object_list* lines);
int segline_pair_lines_far(ocr_object_list* lines);
int segline_pair_lines_loose(ocr_object_list* lines);
int segline_merge_chains(ocr_object_list* list, int* status);
int segline_count_chain_heads(ocr_object_list* list, int* status);

// ---- Text blocks.
int segline_make_blocks(ocr_object_list* lines, ocr_object_list* blocks);
int segline_pair_blocks(ocr_object_list* blocks);
int segline_pair_blocks_aligned(ocr_object_list* blocks);
int segline_pair_blocks_wide(ocr_object_list* blocks);
int segline_pair_blocks_wide_aligned(ocr_object_list* blocks);
int segline_pair_blocks_tight(ocr_object_list* blocks);
int segline_pair_blocks_tight_aligned(ocr_object_list* blocks);
int segline_pair_blocks_by_lines(ocr_object_list* blocks);
int segline_pair_blocks_by_lines_aligned(ocr_object_list* blocks);
int segline_pair_blocks_by_lines_close(ocr_object_list* blocks);
int segline_pair_blocks_by_lines_close_aligned(ocr_object_list* blocks);
int segline_clear_links(ocr_object_list* list);
int segline_split_blocks_at_separators(ocr_object_list* blocks, const ocr_object_list* separators);
int segline_check_unique_lines(const ocr_object_list* blocks);
void segline_order_blocks(ocr_object_list* blocks);
int segline_compare_order(const void* a, const void* b);
int segline_merge_blocks(ocr_object_list* blocks, const ocr_object_list* separators);

// ---- Layout objects from area lists, nest boxes and drawn characters.
struct segline_area_box {
    uint16_t x1, y1, x2, y2;
    uint16_t area_index;
    uint16_t sides;
};
struct segline_area_pair {
    uint16_t kind;
    uint16_t count;
    const segline_area_box* boxes;
};
struct segline_area_lists {
    segline_area_pair pairs[5];  // 0 tables, 2 figures, 3 framed areas are read
};
struct segline_rule_segment {
    uint16_t x1, y1, x2, y2;
    uint16_t orientation;  // 4 horizontal, otherwise vertical
};
struct segline_rule_list {
    uint16_t count;
    const segline_rule_segment* rules;
};
int segline_make_objects_from_areas(const segline_area_lists* areas, const segline_rule_list* rules,
                                    const segline_cc_rect* thin, int thin_count, ocr_object_list* all,
                                    ocr_object_list* figures, ocr_object_list* tables, ocr_object_list* rule_objects,
                                    ocr_object_list* framed, ocr_object_list* thin_lines, int w, int h);
int segline_make_text_area_objects(const segline_cc_rect* nest, int count, int w, int h, const ocr_object_list* all,
                                   ocr_object_list* text_areas);
int segline_make_char_objects(const ocr_result_char* chars, int count, int w, int h, const ocr_image_args* region,
                              const ocr_object_list* separators, ocr_object_list* out);

// ---- Drivers.
struct segline_extract_args {
    ocr_object_list* input;
    ocr_object_list* characters;
    ocr_object_list* lines;
    ocr_object_list* blocks;
    ocr_object_list* separators;
    int32_t resolution;
    int32_t seeding_mode;
};
int segline_extract_text_lines(segline_extract_args* args);
int segline_extract_text_lines_layout(segline_extract_args* args);
int segline_extract_text_lines_strict(segline_extract_args* args);
int segline_extract_text_lines_hinted(segline_extract_args* args);
// The page-wide writing direction of the aligned drivers: every free character becomes a
// line (horizontal where no line is near), then all lines are set to direction 2 when the
// vertical pairing leaves clearly fewer chains, else to 1. 0, or 1 when memory ran out.
int segline_decide_page_direction(ocr_object_list* characters, ocr_object_list* lines);
