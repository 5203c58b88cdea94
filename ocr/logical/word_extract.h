// The records of word extraction, shared by the extraction itself, the logical-structure
// steps and the card matching: the extract-word keyword sets with their item and data
// entries, a found place of a text alternative (its extract) and one extraction character.
// Every pointer is owned by the record holding it; ext_freekeyword releases a set array.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

// One found place of an item keyword or a datum; expected characters are the integer part
// of num x rate + 0.01.
struct ext_word_extract {
    ocr_rect area;
    ocr_rect e_area;       // the bounding box of its characters
    ocr_doc_char** chars;  // num entries; null where a position has no character
    int32_t* char_values;  // per position
    int32_t num;
    int32_t w_num;
    int32_t* marks_a;
    int32_t mark_a_count;
    int32_t* marks_b;
    int32_t mark_b_count;
    float rate;
    int32_t lineage;
    int32_t cell_no;
    int32_t tate;
    float density;  // matched characters over the span of matched positions
};

// The same record under the extraction's name. Its fields, in that naming: keyword box
// (area), area box (e_area), chars, char ranks (char_values), char count (num), merged count
// (w_num), position flags and count (marks_a), char flags and count (marks_b), match ratio
// (rate), part count (lineage), area count (cell_no), direction (tate), density.
typedef ext_word_extract ext_extract_info;

// A data label: a pattern text whose "*" stands for a run of characters of its kinds or
// extra characters, with the run's length bounds. The label record of the form definitions.
typedef ls_meta_char_string ext_data_label;

// Character-kind codes of a label.
enum ext_char_kind : uint8_t {
    EXT_KIND_NUM = 1,
    EXT_KIND_ALP = 2,
    EXT_KIND_PER = 3,
    EXT_KIND_HYP = 4,
    EXT_KIND_HRG = 5,
    EXT_KIND_KTK = 6,
    EXT_KIND_KJI = 7,
    EXT_KIND_ALL = 8,
};

struct ext_item_entry {
    char* keyword;  // Shift-JIS, NUL-terminated
    int32_t vertical;  // 1: also searched in vertical writing
    int32_t multiple;  // 1: judged by the multi-line estimation
    int32_t consistency_permille;
    int32_t min_match_permille;
    ext_extract_info* extract_infos;
    int32_t extract_info_count;
    int32_t node_id;
    int32_t carried1;
    int32_t carried2;
    int32_t search_mode;  // 0 plain; 4 also third candidates and the relaxed pitch ratio
    int32_t neighbour_check;
};
// The item record under the name the card matching and the logical steps use.
typedef ext_item_entry ext_keyword_item;
typedef ext_extract_info ext_item_match;

struct ext_data_entry {
    ext_data_label* labels;
    int32_t label_count;
    int32_t in_cell;
    ext_extract_info* extract_infos;
    int32_t extract_info_count;
    int32_t merge_distance;  // 0 stands for 100
    int32_t min_match_permille;
    int32_t take_all;  // 0 after the labels, 1 the whole region, 2 the whole cell
    int32_t node_id;
    int32_t carried1;
    int32_t carried2;
};

struct ext_keyword_set {
    ext_item_entry* items;
    int32_t item_count;
    ext_data_entry* data;
    int32_t data_count;
};

// Releases every set's entries with their extracts, then the array; null parts are
// skipped. Always 0.
ocr_status ext_freekeyword(ext_keyword_set* sets, int32_t count);

// One character of an extended (version-2) extract: a whole copy of the page's character
// record, so that the extract stays usable after the page's character list has changed.
struct ext_ex_char {
    int32_t missing;        // 1: no character at this position (the rest stays zero)
    ocr_doc_char record;    // the copy
    int32_t rank;           // the per-position value
    int32_t unowned;        // 1: the copied record had no owner block
    ocr_doc_char* source_record;  // the page's own record; null when missing or unowned
};

// An extract of the extended sets: the fields of ext_word_extract with whole character
// copies in place of the character pointers and their values.
struct ext_ex_extract_info {
    ocr_rect area;
    ocr_rect e_area;
    ext_ex_char* chars;  // num entries, owned
    int32_t num;
    int32_t w_num;
    int32_t* marks_a;
    int32_t mark_a_count;
    int32_t* marks_b;
    int32_t mark_b_count;
    float rate;
    int32_t lineage;
    int32_t cell_no;
    int32_t tate;
    float density;
};

// The extended sets of the version-2 keyword pass: the entries of ext_keyword_set with
// extended extracts and an area-verification word.
struct ext_ex_item_entry {
    char* keyword;
    int32_t vertical;
    int32_t multiple;
    int32_t consistency_permille;
    int32_t min_match_permille;
    ext_ex_extract_info* extract_infos;
    int32_t extract_info_count;
    int32_t node_id;
    int32_t carried1;
    int32_t carried2;
    int32_t verify_area;
};

struct ext_ex_data_entry {
    ext_data_label* labels;
    int32_t label_count;
    int32_t in_cell;
    ext_ex_extract_info* extract_infos;
    int32_t extract_info_count;
    int32_t merge_distance;
    int32_t min_match_permille;
    int32_t take_all;
    int32_t node_id;
    int32_t carried1;
    int32_t carried2;
    int32_t verify_area;
};

struct ext_ex_keyword_set {
    ext_ex_item_entry* items;
    int32_t item_count;
    ext_ex_data_entry* data;
    int32_t data_count;
};

// Expected characters of an extract.
inline int32_t ext_expected_chars(const ext_word_extract* e) {
    return e ? int32_t(float(e->num) * e->rate + 0.01f) : 0;
}
