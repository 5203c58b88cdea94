// The engine's recognition exports: text of a region (pending result, fetched with
// zuvo_ocr_result), single characters, the text evaluation with every segment candidate,
// and the Bayes and MQDF dictionaries that the classifiers use.
#pragma once

#include "O9ipocrcore.h"

// The first argument of zuvo_ocr_text2. The size word says how many bytes of the block are
// read (at most sizeof; 28 in the 32-bit form).
typedef struct ocr_text_image_block {
    uint32_t size;
    const BYTE* image;     // BITMAPINFOHEADER, two RGBQUAD, rows (4-byte padded)
    uint32_t resolution;   // u16 in a 32-bit slot
    ocr_point start;
    ocr_point end;         // inclusive
    ocr_rect* rects;       // hint rectangles inside the region, or null
    uint32_t rect_count;   // u16 in a 32-bit slot
} ocr_text_image_block;

// The second argument of zuvo_ocr_text2.
typedef struct ocr_text_option_block {
    uint32_t size;
    uint32_t mode;        // reading mode in the low byte
    uint32_t categories;  // option word 1
    uint32_t language;    // language flags in the low byte
    ocr_cancel_callback cancel;
    int32_t width_hint;   // 0 or less: estimated
    int32_t height_hint;
} ocr_text_option_block;

// The out record of the character exports.
typedef struct ocr_char_result {
    int16_t count;               // in: candidates wanted (room in the array); out: returned
    ocr_candidate* candidates;   // the caller's array, best first
    int32_t certainty;           // 0..1000
    ocr_rect box;                // the box used
    int16_t region[4];
} ocr_char_result;

// One segment candidate of the text evaluation.
typedef struct ocr_eval_char {
    ocr_candidate candidates[10];
    int32_t certainty;
    ocr_rect box;
    ocr_rect box2;
    int32_t lattice[3];
} ocr_eval_char;

typedef struct ocr_eval_line {
    int16_t x1, y1, x2, y2;
    int32_t segment_count;  // segment candidates of the line's first lattice
    int32_t char_count;     // records of the array
    int32_t chosen_count;   // characters of the chosen reading (the first records)
    ocr_eval_char* chars;   // the engine's
} ocr_eval_line;

typedef struct ocr_eval_result {
    int16_t x1;   // region start x rounded down to a multiple of 8
    int16_t y1;
    int16_t x2;   // region end x minus (start x modulo 8)
    int16_t y2;
    int16_t direction;  // 1 horizontal, 2 vertical
    int32_t line_count;
    ocr_eval_line* lines;  // the engine's; released with zuvo_ocr_eval_text_end
} ocr_eval_result;

#ifdef __cplusplus
static_assert(sizeof(ocr_eval_char) == 72, "an evaluation character is 72 bytes");
static_assert(sizeof(void*) != 4 || (sizeof(ocr_text_image_block) == 28 && sizeof(ocr_text_option_block) == 28 &&
                                     sizeof(ocr_eval_line) == 24 && sizeof(ocr_char_result) == 28),
              "the 32-bit sizes of the records");
#endif

// Text of a region: the result is left pending; info receives the
// counts to allocate.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text(const ocr_image_args image, const ocr_recog_options options,
                                               ocr_text_info* info);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text3(const ocr_image_args image, const ocr_recog_options options,
                                                ocr_text_info* info, const uint16_t* codes, int32_t codeCount);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text3_auto_orientation(const ocr_image_args image,
                                                                 const ocr_recog_options options, ocr_text_info* info,
                                                                 const uint16_t* codes, int32_t codeCount);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text2(const ocr_text_image_block* image,
                                                const ocr_text_option_block* options, ocr_text_info* info);
// The region as one run of characters in position order.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_line(const ocr_image_args image, const ocr_recog_options options,
                                               ocr_text_info* info);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_line3(const ocr_image_args image, const ocr_recog_options options,
                                                ocr_text_info* info, const uint16_t* codes, int32_t codeCount);

// One character in the box (or the region without one).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char(const ocr_image_args image, const ocr_recog_options options,
                                               const ocr_rect* box, ocr_char_result* out);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char_1(const ocr_image_args image, const ocr_recog_options options,
                                                 const ocr_rect* box, ocr_char_result* out);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char3(const ocr_image_args image, const ocr_recog_options options,
                                                const ocr_rect* box, ocr_char_result* out, const uint16_t* codes,
                                                int32_t codeCount);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char3_1(const ocr_image_args image, const ocr_recog_options options,
                                                  const ocr_rect* box, ocr_char_result* out, const uint16_t* codes,
                                                  int32_t codeCount);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char4(const ocr_image_args image, const ocr_recog_options options,
                                                const ocr_rect* box, ocr_char_result* out, const uint16_t* codes,
                                                int32_t codeCount);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char_with_matching_info(const ocr_image_args image,
                                                                  const ocr_recog_options options, const ocr_rect* box,
                                                                  ocr_char_result* out, const uint16_t* codes,
                                                                  int32_t codeCount, ocr_matching_info* info);
// The Bayes parameter pair (re-rank when the first is above 0, at most the second many).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_bayes_paramset(const int32_t* pair);

// Dictionaries of the Bayes and MQDF classifiers. The Bayes results are bare details: 0, 1
// memory, 4 open, 5 short file, 9 a block count outside 0..20.
OCRCORE_EXPORT int WINAPI zuvo_ocr_init_bayes(const char* path, int32_t blocks);
OCRCORE_EXPORT int WINAPI zuvo_ocr_end_bayes(void);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init_mqdf(const char* path);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end_mqdf(void);

// Every segment candidate of every line; the arrays are released with zuvo_ocr_eval_text_end.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_eval_text(const ocr_image_args image, const ocr_recog_options options,
                                                    ocr_eval_result* out);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_eval_text_end(ocr_eval_result* result);

// The extended exports: a page given twice, as the 1-bit image and as a grey or colour
// bitmap smaller by a whole reduction factor. Low-certainty kanji are re-ranked by the outside
// grey-scale recogniser, which zuvo_ocr_init_ex loads and zuvo_ocr_end_ex unloads.
typedef struct ocr_recog_options_ex {
    ocr_recog_options options;
    ocr_bitmap_image* gray;  // null: no grey re-examination
    uint16_t reduction;      // binary coordinates / reduction = grey coordinates (0 counts as 1)
    uint16_t unused;
} ocr_recog_options_ex;

// 0 loaded; 0x10016 or 0x10017 a library not loadable; 0x10000 an entry missing or the
// recogniser refused. The three words go to its initialisation; the last two are ignored.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init_ex(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);
// Always 0.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end_ex(void);
// Re-ranks the candidates of one region with the grey recogniser alone: 0, 8 when it failed
// (candidates kept), 0x10001 without a work area, 0x10003 while it is not loaded.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_char_ex(const ocr_image_args* image, const ocr_recog_options_ex* options,
                                                  ocr_result_char* ch);
// Text recognition as zuvo_ocr_text, then the grey re-examination when a grey page is given
// and the recogniser is loaded; the characters are pending (zuvo_ocr_result).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_text_ex(const ocr_image_args image, const ocr_recog_options_ex options,
                                                  ocr_text_info* info);
