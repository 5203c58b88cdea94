// Post-correction of a character's candidate list: shape rules settle the first code from
// the black box inside its cell, the stroke count of its columns, the previous character
// and the allowed classes; the list is then restricted to allowed classes (converting
// between half-width and full-width forms), cleared of rejected codes and packed.
// Shift-JIS rules, with GB2312 twins (chosen by the GBK bit of the encoding mode, which the
// Shift-JIS entry points follow by themselves) and a Korean line interface.
//
// Boxes are four int16 (x1, y1, x2, y2), inclusive, in bitmap coordinates. A node gives its
// black box as x, y, width, height and its cell as its reference box. Bitmaps hold one bit
// per pixel, 1 black, most significant bit leftmost, rows of (width + 7) / 8 bytes. The
// stroke test reads the black box's rows, which must lie within the bitmap (columns outside
// it and rows above its first row are skipped); a null bitmap skips the test.
// Directions: 1 horizontal, 2 vertical. Line lists hold 10 entries per character, stored
// one after another, so a node's successor has its list right after the node's.
#pragma once

#include <stdint.h>

#include "ocr_recog.h"

struct ocr_work_area;
struct ocr_char_node;
struct ocr_line_record;

// Class bits of the category word.
#define CHARPOST_KANJI 0x0001u
#define CHARPOST_NUM_F 0x0002u
#define CHARPOST_UP_F 0x0004u
#define CHARPOST_LOW_F 0x0008u
#define CHARPOST_KANA_F 0x0010u
#define CHARPOST_HIRA 0x0020u
#define CHARPOST_SYM_F 0x0040u
#define CHARPOST_NUM_H 0x0080u
#define CHARPOST_UP_H 0x0100u
#define CHARPOST_LOW_H 0x0200u
#define CHARPOST_KANA_H 0x0400u
#define CHARPOST_HIRA_H 0x0800u
#define CHARPOST_SYM_H 0x1000u

// Option-word bits: no post-correction, and 0xFFFF (not 0xFFFD) at the head of a list
// left empty.
#define CHARPOST_OPTION_SKIP 0x8000u
#define CHARPOST_OPTION_EMPTY_FFFF 0x4000u

// The category word, option word and restriction word come from the work area's thread
// record (the calling thread's record when the work area has none); without a record the
// category, option and restriction words count as 0.

// Derives the calling thread's restriction word from its class-mask copy: for a horizontal
// line, the member of each full/half-width pair that is not allowed when only one is; 0
// for other directions. 0 when the thread record is unavailable (left as it was), else 1.
int charpost_set_class_flags(int direction);

// Corrects `list` (`count` entries) in place: shape step, context, head insertion, removal
// of an unrecognised head, class restriction. Returns the index of the first entry whose
// code is neither 0 nor 0xFFFE, or, when there is none, the code written into the first
// entry (0xFFFD, or 0xFFFF with option bit 14).
int charpost_correct_candidates(const int16_t* black, const int16_t* cell, ocr_cand_entry* list, int direction,
                                int count, int size, const uint8_t* bitmap, int bitmapWidth, ocr_work_area* work);
// The line interface: `list` holds 10 entries; `count` bounds only the growth of the list.
int charpost_correct_node_candidates(const ocr_char_node* node, ocr_cand_entry* list, int direction, int count,
                                     int size, const uint8_t* bitmap, int bitmapWidth, ocr_work_area* work);
// Korean line interface: Korean shape rules, no removal of an unrecognised head, and the
// context turns into a space (0x20, score 1000) across a gap wider than `gapThreshold` and
// into 0xFFFF at the end of the line.
int charpost_kr_correct_node_candidates(const ocr_char_node* node, ocr_cand_entry* list, int direction, int count,
                                        int size, const uint8_t* bitmap, int bitmapWidth, int gapThreshold,
                                        ocr_work_area* work);

// Shape step: the code that should head the list; the list is only read.
uint16_t charpost_correct_by_shape(const int16_t* black, const int16_t* cell, const ocr_cand_entry* list,
                                   int direction, int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                   const ocr_work_area* work);
uint16_t charpost_correct_node_by_shape(const ocr_char_node* node, const ocr_cand_entry* list, int direction,
                                        int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                        const ocr_work_area* work);
uint16_t charpost_kr_correct_by_shape(const ocr_char_node* node, const ocr_cand_entry* list, int direction,
                                      int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                      const ocr_work_area* work);

// Drops entries from the first code 0 on, repeated codes and placeholders 0xFFFE, moves
// the rest to the front and fills the places after them up to `count` (at most 70) with
// (0, 0xFFFF). Returns the number kept. The two entry points behave alike.
int charpost_pack_codes(ocr_cand_entry* list, int count);
int charpost_pack_candidates(ocr_cand_entry* list, int count);

// The greatest height among the line's `count` nodes from its first; 0 without any.
int charpost_line_max_height(const ocr_line_record* line);
// Direction 0: both height and width ratio of the black box to its cell at most
// `threshold`; 1: the width ratio; 2: the height ratio; 0 for any other direction.
int charpost_is_small_box(const int16_t* black, const int16_t* cell, int direction, int unused, float threshold);
// 10, 11, 12, 0xFFFD, 0xFFFE and 0xFFFF.
bool charpost_is_control_code(uint16_t code);
// 0xFFFF for a code with no half-width form while only the half-width member of its class
// is allowed in `category`, else 0.
uint16_t charpost_reject_code(uint32_t category, uint16_t code);

// Conversions under `category`; 0 when there is none. Widen: symbols, digits, letters,
// katakana by their full-width bit. Narrow: rejection first (0xFFFF), then by half-width
// bit. The restricting forms try a class only when the other member is not allowed.
uint16_t charpost_widen_code(uint16_t code, uint32_t category);
uint16_t charpost_narrow_code(uint16_t code, uint32_t category);
uint16_t charpost_restrict_single(uint16_t code, uint32_t category);
uint16_t charpost_restrict_double(uint16_t code, uint32_t category);

// Rule steps of the shape step (ratios as named; see charpost_shape.cpp).
uint16_t charpost_case_by_height(uint16_t code, float h, const ocr_work_area* work);
uint16_t charpost_small_hw_kana(uint16_t code, float h, const ocr_work_area* work);
uint16_t charpost_small_kana_by_size(uint16_t code, float ratio, int direction, const ocr_work_area* work);
uint16_t charpost_small_kana_by_position(uint16_t code, float ratio, int direction, const ocr_work_area* work);
uint16_t charpost_hor_symbol_rules(uint16_t code, float h, float w, float y, float s, const ocr_work_area* work);
uint16_t charpost_ver_symbol_rules(uint16_t code, float h, float w, float y, float x, float t,
                                   const ocr_work_area* work);
uint16_t charpost_kr_symbol_rules(uint16_t code, float h, float y, const ocr_work_area* work);
uint16_t charpost_context_fix(uint16_t code, const ocr_work_area* work);

// GB2312 twins (same arguments and results unless stated).
int charpost_gbk_set_class_flags(int direction);
// Examines the first min(3 x count, 70) entries in the class restriction: the list must
// hold that many (lattice lists hold 70). Nothing is removed; a list left without a valid
// code heads 0xFFFF, which is then returned.
int charpost_gbk_correct_candidates(const int16_t* black, const int16_t* cell, ocr_cand_entry* list,
                                    int direction, int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                    ocr_work_area* work);
int charpost_gbk_correct_node_candidates(const ocr_char_node* node, ocr_cand_entry* list, int direction, int count,
                                         int size, const uint8_t* bitmap, int bitmapWidth, ocr_work_area* work);
uint16_t charpost_gbk_correct_by_shape(const int16_t* black, const int16_t* cell, const ocr_cand_entry* list,
                                       int direction, int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                       const ocr_work_area* work);
uint16_t charpost_gbk_correct_node_by_shape(const ocr_char_node* node, const ocr_cand_entry* list, int direction,
                                            int count, int size, const uint8_t* bitmap, int bitmapWidth,
                                            const ocr_work_area* work);
// As charpost_pack_codes, but the freed places get (0, 3000).
int charpost_gbk_pack_codes(ocr_cand_entry* list, int count);
int charpost_gbk_line_max_height(const ocr_line_record* line);
int charpost_gbk_is_small_box(const int16_t* black, const int16_t* cell, int direction, int unused,
                              float threshold);
uint16_t charpost_gbk_reject_code(uint32_t category, uint16_t code);
uint16_t charpost_gbk_widen_code(uint16_t code, uint32_t category);
uint16_t charpost_gbk_narrow_code(uint16_t code, uint32_t category);
uint16_t charpost_gbk_restrict_single(uint16_t code, uint32_t category);
uint16_t charpost_gbk_restrict_double(uint16_t code, uint32_t category);
uint16_t charpost_gbk_case_by_height(uint16_t code, float h, const ocr_work_area* work);
uint16_t charpost_gbk_hor_symbol_rules(uint16_t code, float h, float w, float y, float s,
                                       const ocr_work_area* work);
uint16_t charpost_gbk_ver_symbol_rules(uint16_t code, float h, float w, float x, const ocr_work_area* work);
uint16_t charpost_gbk_plus_fix(uint16_t code, const ocr_work_area* work);
