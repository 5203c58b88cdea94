// The engine's reach into the cells-and-tables bridge, the texture steps of figure text, and
// the form-tagging, logical-structure and keyword-extraction bodies that its table, figure
// and forwarding exports call. One replaceable table, so that each can be wired in where it
// is built and tests can stand in for it. The patch-list entries have built-in bodies; the
// others answer as stated when unset.
#pragma once

#include <stdint.h>

#include "O9ipocrcore_table.h"

// Entries of the bridge's table list.
struct ocr_table_cell_entry {
    ocr_rect box;
    int16_t word1, word2;
    BYTE attribute;
};
struct ocr_table_rule_entry {
    ocr_rect box;
    int16_t kind;
};
struct ocr_table_entry {
    ocr_table_cell_entry* cells;
    int32_t cell_count;
    ocr_table_rule_entry* rules1;
    int32_t rule1_count;
    ocr_table_rule_entry* rules2;
    int32_t rule2_count;
};
struct ocr_table_list {
    ocr_table_entry* tables;
    int32_t count;
};

// What the texture steps get: the page, the region (inclusive, page pixels), the resolution
// and the output image (rows of out_stride bytes, zeroed) they draw the chosen components into.
struct ocr_texture_args {
    const BYTE* page;
    int32_t width;  // pixels, a multiple of 8
    int32_t height;
    int32_t x1, y1, x2, y2;
    int32_t resolution;
    BYTE* out;
    int32_t out_stride;
    int32_t out_height;
};

struct ocr_tablefigure_services {
    // Cells of the tables in the region of the request (its first byte, the page width in
    // pixels, the region's width and height): 0, 8 when no cell was found, other codes as
    // they come. Unset: 8.
    int (*extract_table_cells)(const ocr_image_args* request, const BYTE* first, int image_width, int region_width,
                               int region_height, ocr_table_list* out);
    void (*free_table_list)(ocr_table_list list);
    // Patch list of one call (built in).
    void (*clear_patches)(ocr_segment_patch_list* list);
    void (*free_patches)(ocr_segment_patch_list* list);
    // A copy of the page with every patch pasted; null when the list is empty or memory fails.
    ocr_image_args* (*paste_patches)(const ocr_segment_patch_list* list, const ocr_image_args* page);
    // The second-generation segmentation bodies. Unset: 0x20008.
    ocr_status (*segment4)(const ocr_image_args* image, uint32_t mode, int32_t levels, int32_t textFlag,
                           ocr_segment_result* out, int32_t margin);
    ocr_status (*segment4_emf)(const ocr_image_args* image, const ocr_result_char* chars, int32_t count,
                               uint32_t mode, int32_t levels, int32_t textFlag, ocr_segment_result* out);
    // The texture steps of figure text: 0 with the chosen components drawn and their weight,
    // 0x3D03E9 when the pool cannot allocate, 1 memory, 8 too many components. Unset: the
    // texture detector's own steps.
    int (*texture_high_res)(const ocr_texture_args* args, int32_t* weight);
    int (*texture_low_res)(const ocr_texture_args* args, int32_t* weight);
    // Form tagging and logical structure. Unset: 0x20008.
    ocr_status (*tag_cells)(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e);
    ocr_status (*tag_recognize_logical_structure)(uintptr_t a, uintptr_t b, uintptr_t flag, uintptr_t c, uintptr_t d,
                                                  uintptr_t e);
    // Keyword extraction. Unset: 0x20008.
    ocr_status (*extract_keyword)(void* a, void* b, void* c);
    ocr_status (*ext_extract_keyword)(void* a, void* b, void* c);
};
const ocr_tablefigure_services* ocr_tablefigure_services_get();
// Replaces the table (null restores the built-in one). Unset patch entries take the built-in ones.
const ocr_tablefigure_services* ocr_set_tablefigure_services(const ocr_tablefigure_services* services);
// The second-generation segmentation bodies live with the segmentation objects, which put
// them into the built-in table when they are linked.
typedef ocr_status (*segment4_body)(const ocr_image_args*, uint32_t, int32_t, int32_t, ocr_segment_result*, int32_t);
typedef ocr_status (*segment4_emf_body)(const ocr_image_args*, const ocr_result_char*, int32_t, uint32_t, int32_t,
                                        int32_t, ocr_segment_result*);
void ocr_tablefigure_register_segment4(segment4_body body, segment4_emf_body emf_body);
// The form-tagging and logical-structure bodies, put into the built-in table the same way.
typedef ocr_status (*tag_cells_body)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
typedef ocr_status (*tag_logical_body)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
void ocr_tablefigure_register_tagging(tag_cells_body tag, tag_logical_body logical);
// The keyword-extraction and extract-word bodies, put into the built-in table the same way.
typedef ocr_status (*extract_keyword_body)(void*, void*, void*);
void ocr_tablefigure_register_keyword(extract_keyword_body body);
void ocr_tablefigure_register_ext_keyword(extract_keyword_body body);
