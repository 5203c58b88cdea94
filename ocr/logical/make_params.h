// The pipeline state and the built-in parameter record of the version-1 pipeline.
#pragma once

#include "O9ipocrcore.h"

// The head of a state's step block: the excluded areas that the exclusion steps collect
// (grown one rectangle at a time, released with the state).
struct ls_state_header {
    uint32_t word0, word1;
    int32_t excluded_area_count;
    ocr_rect* excluded_areas;
};

// The state of one pipeline run; the driver owns it.
struct ls_state {
    void* steps;            // zeroed block for the steps
    uint32_t* char_height;  // standard character height in pixels
};

// Sub-blocks of the version-1 record; fields count from 1 as the pipeline steps name them.
// Character lists hold separately allocated 3-byte Shift-JIS strings.
struct ls_v1_general {
    int32_t resolution;  // field 1
    int32_t list_count;  // field 2
    char** list;  // field 3
    float f4;  // field 4
    int32_t f5;  // field 5
};
struct ls_v1_switches {
    int32_t f1;  // field 1
    int32_t f2;  // field 2
    int32_t f3;  // field 3
    int32_t f4;  // field 4
};
struct ls_v1_characters {
    int32_t f1;  // field 1
    int32_t f2;  // field 2
    int32_t f3;  // field 3
    int32_t f4;  // field 4
    int32_t f5;  // field 5
    int32_t f6;  // field 6
    int32_t f7;  // field 7
    int32_t group_count1;  // field 8
    char*** groups1;  // field 9
    int32_t group_count2;  // field 10
    char*** groups2;  // field 11
    float f12;  // field 12
    int32_t min_char_height;  // field 13
    int32_t histogram_size;  // field 14
    float f15;  // field 15
    float f16;  // field 16
    int32_t f17;  // field 17
    int32_t f18;  // field 18
    int32_t certainty_threshold;  // field 19
    int32_t f20;  // field 20
    int32_t f21;  // field 21
    int32_t f22;  // field 22
    int32_t f23;  // field 23
    float f24;  // field 24
    float f25;  // field 25
    float f26;  // field 26
    int32_t f27;  // field 27
    int32_t f28;  // field 28
    int32_t f29;  // field 29
    int32_t separator_count;  // field 30
    char** separators;  // field 31
    int32_t unit_count;  // field 32
    char** units;  // field 33
    int32_t f34;  // field 34
    int32_t f35;  // field 35
    int32_t f36;  // field 36
    int32_t f37;  // field 37
    int32_t f38;  // field 38
    int32_t f39;  // field 39
    int32_t f40;  // field 40
    int32_t f41;  // field 41
    int32_t f42;  // field 42
    int32_t f43;  // field 43
};
struct ls_v1_block4 {
    int32_t f1;  // field 1
    int32_t f2;  // field 2
    int32_t f3;  // field 3
    int32_t f4;  // field 4
    int32_t f5;  // field 5
    int32_t f6;  // field 6
    int32_t f7;  // field 7
    int32_t f8;  // field 8
    int32_t f9;  // field 9
    int32_t f10;  // field 10
    int32_t f11;  // field 11
    int32_t f12;  // field 12
    int32_t f13;  // field 13
    int32_t f14;  // field 14
    int32_t f15;  // field 15
    int32_t f16;  // field 16
    int32_t f17;  // field 17
};
struct ls_v1_block5 {
    int32_t f1;  // field 1
    int32_t f2;  // field 2
    int32_t f3;  // field 3
    int32_t f4;  // field 4
    int32_t f5;  // field 5
    int32_t f6;  // field 6
    int32_t f7;  // field 7
    int32_t f8;  // field 8
    int32_t f9;  // field 9
    int32_t f10;  // field 10
    int32_t f11;  // field 11
    int32_t f12;  // field 12
    int32_t f13;  // field 13
    int32_t f14;  // field 14
    int32_t f15;  // field 15
    int32_t f16;  // field 16
    int32_t f17;  // field 17
    int32_t f18;  // field 18
    int32_t f19;  // field 19
    int32_t f20;  // field 20
    int32_t f21;  // field 21
    int32_t f22;  // field 22
    int32_t f23;  // field 23
    int32_t f24;  // field 24
    int32_t f25;  // field 25
    int32_t f26;  // field 26
    int32_t f27;  // field 27
    int32_t f28;  // field 28
    int32_t f29;  // field 29
    int32_t f30;  // field 30
    int32_t f31;  // field 31
    int32_t f32;  // field 32
    int32_t f33;  // field 33
    int32_t f34;  // field 34
    int32_t f35;  // field 35
    int32_t f36;  // field 36
    int32_t f37;  // field 37
    int32_t f38;  // field 38
    int32_t f39;  // field 39
    int32_t f40;  // field 40
    int32_t f41;  // field 41
    int32_t f42;  // field 42
    int32_t f43;  // field 43
    int32_t f44;  // field 44
    int32_t f45;  // field 45
};
struct ls_v1_block6 {
    int32_t f1;  // field 1
    int32_t f2;  // field 2
    int32_t f3;  // field 3
    int32_t f4;  // field 4
    int32_t f5;  // field 5
    float f6;  // field 6
};
struct ls_v1_block7 {
    float f1;  // field 1
    int32_t f2;  // field 2
};

struct ls_params_v1 {
    ls_v1_general* general;
    ls_v1_switches* switches;
    ls_v1_characters* characters;
    ls_v1_block4* block4;
    ls_v1_block5* block5;
    ls_v1_block6* block6;
    ls_v1_block7* block7;
};

// Allocates the state, its height word and its step block; 0x10001 when memory runs out
// (what was made is released).
ocr_status ls_make_params_init(ls_state** state);
void ls_free_params_state(ls_state* state);
// The step block's head (null without a block); appends one excluded area (0x10001 when
// memory runs out, the list unchanged).
ls_state_header* ls_state_head(ls_state* state);
ocr_status ls_state_add_excluded(ls_state* state, const ocr_rect& area);
// Zeroes the record and fills it with the built-in values; 0x10001 when memory runs out
// (release what was made with ls_free_params_v1).
ocr_status ls_make_params_v1(ls_params_v1* record);
// Releases the sub-blocks and their lists and zeroes the record; null allowed.
void ls_free_params_v1(ls_params_v1* record);

struct ls_node_keywords;
struct ls_cell_matrix;
// For every definition node (keyword list i belongs to node i) and every keyword of its list:
// each layout area of the keyword gets the cell matrix and matrix cell of the document cell
// that holds it; an area in no matrix is removed (the later ones move down). no_area becomes
// 1 when no area is left, else 0. The first non-zero code of the search is returned; 0x10000
// without a definition or without lists.
ocr_status ls_make_params_locate_item_chars(ocr_document_structure* document,
                                            const ls_meta_logical_structure* definition, ls_state* state,
                                            ls_node_keywords* sets, ls_cell_matrix* matrices, uint16_t matrix_count);
