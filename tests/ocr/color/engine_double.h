// The engine core as the colour conversions and the block reading see it, for the programs
// that script a reading the engine's own recognition never gives: the engine globals and
// thread-count lock, SameCharSizeTh, and a scripted binary recogniser (zuvo_ocr_text, _table,
// _figure, then zuvo_ocr_result) that records its calls.
#pragma once

#include <stdint.h>

#include <vector>

#include "O9ipocrcore.h"
#include "O9ipocrcore_recog.h"

namespace enginedouble {

struct call {
    int kind;  // 0 text, 1 table, 2 figure, 3 text with allowed codes
    ocr_image_args args;
    ocr_recog_options options;
    std::vector<uint8_t> bits;  // bytes per line x height, copied at the call
    std::vector<uint16_t> codes;  // the allowed codes of kind 3
};

struct script {
    ocr_status status = 0;         // of the recognition call
    ocr_status result_status = 0;  // of zuvo_ocr_result
    std::vector<ocr_result_char> chars;
    BYTE direction = 0;  // the last direction afterwards
};

extern script next;
extern std::vector<call> calls;
extern double same_char_size_th;
// RecognizeDataAreaNoLimitCategory.
extern int no_limit_category;
// ForceRowExtractWhenTB and TextColorByTB.
extern int force_row_extract, text_color_by_tb;
// The handwriting recogniser: calls, and the characters it answers (none: no result).
extern int handwriting_calls;
extern std::vector<ocr_result_char> handwriting;
// UseContrastFreeWithNewTB (default true) and UseThread (default false).
extern int contrast_free_with_new_tb;
extern int use_thread;
// Readers that answer text3, char4 and result instead of the script while set (the keyword
// tests read through the fake recogniser's table); char4 without them answers 0x10000.
struct readers {
    ocr_status (*text3)(const ocr_image_args, const ocr_recog_options, ocr_text_info*, const uint16_t*, int32_t);
    ocr_status (*char4)(const ocr_image_args, const ocr_recog_options, const ocr_rect*, ocr_char_result*,
                        const uint16_t*, int32_t);
    ocr_status (*result)(ocr_result*);
};
extern const readers* answering;
void reset();

ocr_result_char result_char(uint16_t code, ocr_rect box);

}  // namespace enginedouble
