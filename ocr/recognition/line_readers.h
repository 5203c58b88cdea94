// The line readers: the lattice reader and its evaluation form, the outside-engine readers,
// equal-pitch reading, the language-path reader with its k-best paths, and the outside
// character cutter. The outside engines are reached through a table the engine installs;
// without it the readers behave as if the outside library were missing.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "ocr_recog.h"

struct ocr_line_record;
struct ocr_char_node;
struct ocr_cand_node;
struct ocr_work_area;
struct ocr_code_restriction;
struct ocr_eval_result;
struct ocr_eval_char;

// Everything a lattice reader is given.
struct kdrec2_read_call {
    ocr_line_record* lines;
    int direction;          // 1 horizontal, 2 vertical
    const uint8_t* image;   // 1 bit, rows of width / 8 bytes
    int width;              // pixels, a multiple of 8
    int height;
    int ncand;              // candidates per character in a line's array (10)
    uint16_t* profile;      // 2 x max(width, height) entries
    ocr_cancel_callback callback;
    int16_t origin_x, origin_y;
    int given_height, given_width;
    const ocr_code_restriction* restriction;
    ocr_work_area* work;
};

// Line groups: group[i] per line, heights and widths per group (one entry per line).
int kdrec2_line_groups(const ocr_line_record* lines, int vertical, int16_t* groups);
int kdrec2_group_char_sizes(const ocr_line_record* lines, int vertical, int16_t* widths, int16_t* heights,
                            int16_t* groups);
int kdrec2_given_char_sizes(const ocr_line_record* lines, int vertical, int16_t* widths, int16_t* heights,
                            int16_t* groups, int height, int width);

// The readers: the number of characters written; *status 0, 1 memory, -1 cancelled, or a
// status of a step.
int kdrec2_recognize_line(const kdrec2_read_call& call, int* status);
int kdrec2_recognize_line_with_cuts(const kdrec2_read_call& call, int* status);
int kdrec2_eval_text(ocr_eval_result* result, const kdrec2_read_call& call, int* status);

// The path (linked through next) written as the line's characters; 0 or 1 on memory (the
// line unchanged).
int kdrec2_write_path(ocr_line_record* line, const ocr_cand_node* path, int ncand);
// Every character (0xFFFF, 0xFFFF) followed by zero entries; 0 or 1 on memory.
int kdrec2_set_unrecognised_codes(ocr_line_record* line, int ncand);

// Outside engines.
struct kdrec2_outside_engines {
    int (*alnum_string)(const uintptr_t args[12]);
    void (*free_mem)(uintptr_t block);
    int (*process_line)(const uintptr_t args[10]);
    int (*recog_anks)(const uintptr_t args[10]);
    void (*free_anks_result)(uintptr_t records, uintptr_t count);
};
// Null: every engine missing.
void kdrec2_set_outside_engines(const kdrec2_outside_engines* engines);

// Alphanumeric result record.
struct kdrec2_alnum_record {
    uint8_t code;
    uint8_t pad[3];
    float confidence;
    uint8_t passed[12];
    int32_t x1, y1, x2, y2;
};
static_assert(sizeof(kdrec2_alnum_record) == 36, "an alphanumeric record is 36 bytes");
struct kdrec2_anks_record {
    int16_t e[30];
};
static_assert(sizeof(kdrec2_anks_record) == 60, "a half-width record is 60 bytes");

int kdrec2_recognize_lines_alnum_engine(ocr_line_record* lines, const uint8_t* image, int width, int height,
                                        int ncand, int* status);
int kdrec2_alnum_engine_line(ocr_line_record* line, int ncand, const uint8_t* image, int width, int height);
// 1 on success with *records / *count replaced, 0 on failure (the caller keeps its records).
int kdrec2_online_lexicon_correct(kdrec2_alnum_record** records, int* count, int engineAllocated);
int kdrec2_online_lexicon_line(ocr_line_record* line, int ncand);
int kdrec2_recognize_lines_halfwidth_engine(ocr_line_record* lines, const uint8_t* image, int width, int height,
                                            int ncand, int* status, ocr_work_area* work);

// Equal pitch.
struct eqpitch_pitch {
    float score;
    float pitch;
    int32_t offset;
    int32_t cells;
};
int eqpitch_estimate_pitch(ocr_line_record* lines);
float eqpitch_cut_score(const uint16_t* profile, int W, float pitch, int offset, int* cells);
// Sorted by score; *count entries; null with *error 1 on memory.
eqpitch_pitch* eqpitch_find_pitches(const ocr_line_record* line, const uint16_t* profile, int H, int* count,
                                    int* error);
void eqpitch_refine_pitch(const ocr_line_record* line, const uint16_t* profile, eqpitch_pitch* p);
int eqpitch_recognize_line(const kdrec2_read_call& call, int* status);
int eqpitch_recognize_line_auto(const kdrec2_read_call& call, int* status);

// Language path.
struct ocr_langpath_params {
    ocr_image_args image;
    ocr_recog_options options;
    double reserved;
    uint16_t reference[2];
    const uint8_t* page;
    uint16_t page_width, page_height;
    int32_t evaluate;
};

struct ocr_langpath_path {
    int32_t cost;
    int32_t count;
    ocr_cand_node** nodes;
};
int kdrec_langpath_candidate_cost(const ocr_cand_node* node, int k, const ocr_line_record* line, ocr_work_area* work);
// 0, -1 memory, -2 a path of more than 200 nodes. nodes sorted by (first, last).
int kdrec_langpath_best_paths(ocr_cand_node* nodes, int count, const ocr_line_record* line, ocr_langpath_path* paths,
                              int size, ocr_work_area* work);
void kdrec_langpath_free_paths(ocr_langpath_path* paths, int size);
// The reader itself is built with the engine core, whose recognition lock, language library
// and space insertion it calls (kdrec2_langpath.cpp).
int kdrec2_langpath_recognize_line(const kdrec2_read_call& call, ocr_langpath_params* params, int* status);

// Outside character cutting. Records in the cutter's field order; its address slots are
// pointer-sized here.
struct ocr_char_cut_line {
    int16_t corners[8];  // top-left, top-right, bottom-left, bottom-right (x, y)
    uint8_t* image;      // as large as the region, only the line's character boxes inked
    uint16_t width, height, bytes_per_row, zero;
    uint8_t resolution[4];
    uint8_t reserved[16];
    uint8_t tail[8];
};
static_assert(sizeof(void*) != 4 || sizeof(ocr_char_cut_line) == 56, "a cut line is 56 bytes");
// The holder the text export owns.
struct ocr_char_cut_result {
    ocr_char_cut_line* entries;
    uint16_t count;
    uint16_t direction;  // 2 horizontal, 3 vertical, 1 other
};
struct lcut_request {
    int16_t corners[8];
    uint16_t cut1, cut2, zero, cut3, cut4, cut5, cut6, direction;
    uint8_t** image;  // the line entry's image slot
    const uint16_t* codes;
    uint16_t code_count;
};
struct lcut_answer_char {
    uint16_t x, y;
    const void* bits;
    uint16_t width, height, bytes_per_row, swapped;
    uint8_t other[20];
    uint16_t cell_left, cell_top, cell_right, cell_bottom;
    uint8_t rest[24];
};
struct lcut_answer {
    lcut_answer_char* chars;
    uint16_t count;
};
typedef int(WINAPI* lcut_cut_fn)(const lcut_request* request, lcut_answer* answer);
typedef void(WINAPI* lcut_free_fn)(lcut_answer* answer);
// What the cutter is told besides the lines: six cut words, the image template's resolution
// words and reserved bytes, and the code list.
struct lcut_params {
    uint16_t cut[6];
    uint8_t resolution[4];
    uint8_t reserved[16];
    const uint16_t* codes;
    int32_t code_count;
};
// 1 when every line was cut and read (the lines then hold the cut characters), else 0 with
// *status 0x3FFFF (no cutter, or not horizontal), 0x30003 (no lines), 0x30001 (memory),
// 0x30008 (a cut outside its cell) or the cutter's or the character export's status.
int lcut_cut_characters(const ocr_image_args* image, const ocr_recog_options* options, ocr_line_record* lines,
                        int direction, const uint8_t* region, int width, int height, int stride,
                        const lcut_params* params, ocr_char_cut_result* holder, int* status);
int lcut_free_cut_result(ocr_char_cut_result* holder);
// How the cutter's entries are looked up in its module (tests stand in for the loader).
typedef FARPROC (*lcut_lookup_fn)(HMODULE module, const char* name);
void lcut_set_lookup(lcut_lookup_fn fn);
