// The engine's reach into the line-reading half of its recognition subsystem: rule tools,
// line cleaning, the line recognisers, the single-character classifier, candidate
// post-correction, the bigram models, the outside character cutter, the MQDF loader and the
// lattice evaluation, in the argument shapes of text and character recognition.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

struct ocr_cc_rect;
struct ocr_cc_neighbour;
struct ocr_line_record;
struct ocr_work_area;
struct ocr_dictionary_set;
struct ocr_code_restriction;

// What every line recogniser gets: the lines, the region image with its line stride (pixels)
// and height, the candidates per character (10), the projection buffer, the cancel callback,
// the region rectangle (x1, y1, x2, y2), the size estimates (0 and 0 without a height hint),
// the code restriction or null, and the work area.
struct ocr_line_read_args {
    ocr_line_record* lines;
    int direction;
    const BYTE* region;
    int32_t stride_pixels;
    int32_t height;
    int candidates;
    uint16_t* projection;
    ocr_cancel_callback cancel;
    int16_t rect[4];
    int32_t char_height;
    int32_t char_width;
    const ocr_code_restriction* restriction;
    ocr_work_area* work;
    // The language-path reader only: the caller's image arguments and options.
    const ocr_image_args* image;
    const ocr_recog_options* options;
};

// The line recognisers.
enum ocr_line_reader {
    OCR_READ_LINE,            // the default reader; answers the characters read (low 16 bits)
    OCR_READ_LINE_WITH_CUTS,  // on the outside cutter's cuts
    OCR_READ_LANGPATH,        // along the language path
    OCR_READ_ALNUM_ENGINE,
    OCR_READ_HALFWIDTH_ENGINE,
    OCR_READ_EQPITCH,
    OCR_READ_EQPITCH_AUTO,    // non-zero low 16 bits when it succeeded
};

// One record of the process-wide language-segment list that the language-path reader builds.
struct ocr_lang_segment {
    ocr_lang_segment* next;
    ocr_candidate* candidates;  // 70 (code, value) pairs
    int16_t points[8];          // four corners (x, y)
    int32_t confidence;         // x 1000
};

// One bigram reading: its summary and its result.
struct ocr_bigram_reading {
    ocr_text_info info;
    ocr_result result;
};

struct ocr_eval_result;

// The line tools, readers, classifier, post-correction and bigram models as text and
// character recognition call them: the recognition subsystem's own functions with the
// engine's argument shapes. Tools taken as they are (direction detection, line building,
// line records, small and tiny lines, reading order, the one-line maker and symbol mapping)
// are called from their own headers.

// Rules: thin rule-like components leave the set; *components is replaced by the kept ones
// (null when none) and *rules gets the rest (engine allocator, the caller frees both). The
// group table (groupCount + 1 entries, may be null) is rewritten for the kept components and
// a group left empty disappears from *groupCount. 0 or a detail.
int ocr_split_thin_components_grouped(ocr_cc_rect** components, int* count, int charHeight, ocr_cc_rect** rules,
                                      int* ruleCount, int* groupCount, int32_t* groupTable);
void ocr_prune_neighbour_links(ocr_cc_neighbour* table, const ocr_cc_rect* components, int count, int charHeight);
void ocr_sort_line_chars(ocr_line_record* line);
int ocr_merge_small_strings(ocr_line_record** lines, int* count, int charHeight, int charWidth, int direction,
                            const ocr_image_args* image, const ocr_recog_options* options);
// Underlines touching characters leave the writable region; their boxes are appended to the
// box list (capacity 100). 0 or a detail.
int ocr_remove_underlines(ocr_line_record* lines, int count, BYTE* region, int stride, int height, int charHeight,
                          int one, ocr_rect* boxes, int* boxCount);
// The same without boxes; width is that of a whole row in pixels (stride x 8).
int ocr_remove_underlines2(ocr_line_record** lines, int count, BYTE* region, int width, int height, int charSize,
                           int one);
double ocr_estimate_slant(const ocr_line_record* lines, int count, int charHeight, int direction, int* status);
int ocr_regroup_lines_by_angle(ocr_line_record** lines, int* count, double angle, int charHeight, int direction);
int ocr_regroup_lines_small_angle(ocr_line_record** lines, int* count, double angle, int charHeight, int direction);

// The line recognisers: fill every node's ten candidates and second rectangle. The answer is
// the reader's (see ocr_line_reader); *status 0 or a detail.
int ocr_read_lines(ocr_line_reader reader, const ocr_line_read_args* args, int* status);
// Tests fail a reader on purpose through this hook: it is told every reader asked, in
// order, after the reader ran, and may replace its answer and *status. Null by default.
typedef void (*ocr_line_reader_hook)(ocr_line_reader reader, int* answer, int* status);
void ocr_set_line_reader_hook(ocr_line_reader_hook hook);
// The pitch of an equal-pitch line, 0 when it is not one.
int ocr_estimate_pitch(const ocr_line_record* line);
void ocr_save_line_codes(ocr_line_record* lines, ocr_candidate** saved);
void ocr_restore_line_codes(ocr_line_record* lines, ocr_candidate* saved);

// Readiness of the tables classifier A (which 0) and classifier B (which 1) need.
int ocr_classifier_ready(int which, const ocr_dictionary_set* set);
// One character: candidates into pairs (room for `wanted`); 0 or a detail (the status).
int ocr_recognize_char(const ocr_rect* box, ocr_candidate* pairs, int direction, const BYTE* page, int32_t pageWidth,
                       int32_t pageHeight, int wanted, int sizeHint1, int sizeHint2,
                       const ocr_code_restriction* restriction, int flags, ocr_matching_info* info,
                       ocr_work_area* work);

// Post-correction.
void ocr_set_class_flags(int direction, ocr_work_area* work);
// One isolated character: its black box and cell in page coordinates, *count entries (the
// list may grow up to *count), the reference size and the page (1 bit, width in pixels a
// multiple of 8) for the stroke test.
void ocr_correct_candidates(const ocr_rect* box, const int16_t region[4], ocr_candidate* pairs, int* count,
                            int direction, int size, const BYTE* page, int32_t pageWidth, ocr_work_area* work);
// Packs a list of count pairs, the placeholder 0xFFFE removed; the new count.
int ocr_pack_codes(ocr_candidate* pairs, int count);
// A corrected code for the record, or 0xFFFF.
uint16_t ocr_correct_by_shape(const ocr_rect* first, const ocr_rect* second, const ocr_result_char* record,
                              int direction, int candidates, int lineHeight, const BYTE* region, int32_t stride,
                              ocr_work_area* work);

// Bigram models.
int ocr_bigram_loaded();
void ocr_bigram_score_string(ocr_result* result);
// Reads the region both ways through nested text recognition; 1 horizontal wins, 2 vertical
// wins, -1 with *status.
int ocr_bigram_choose_reading(const ocr_image_args* image, const ocr_recog_options* options, int widthHint,
                              int heightHint, const uint16_t* codes, int codeCount, const void* cutRequest,
                              void* cutSlot, ocr_bigram_reading* horizontal, ocr_bigram_reading* vertical,
                              ocr_status* status, ocr_work_area* work);

// Outside character cutter: non-zero when cuts were produced; the release clears the slot.
int ocr_cut_characters(const ocr_image_args* image, const ocr_recog_options* options, ocr_line_record* lines,
                       int direction, const BYTE* region, int32_t width, int32_t height, int32_t stride,
                       const void* request, void* slot);
void ocr_free_cut_result(void* slot);

// The MQDF loader: 0, 0x20004, 0x20005, 0x20006 or 0x20001.
ocr_status ocr_mqdf_load_dictionary(const char* path, ocr_dictionary_set* set);

// Lattice evaluation of the lines into the result's line records; *status 0 or a detail.
void ocr_eval_text(ocr_eval_result* result, ocr_line_record* lines, int direction, const BYTE* region,
                   int32_t pageWidth, int32_t height, int candidates, uint16_t* buffer, int* status, int16_t originX,
                   int16_t originY, ocr_work_area* work);

// The process-wide language-segment list and its release.
extern ocr_lang_segment* ocr_lang_segments;
void ocr_free_lang_segments();
// Replaces the list by the page lattice of the call's work area: one record per lattice node,
// in lattice order, with its 70 candidates, the corners of its box moved by (dx, dy) (top
// left, top right, bottom left, bottom right) and its confidence x 1000. 0, or 1 when memory
// runs out (the list is then empty). Callers hold the recognition lock.
int ocr_make_lang_segments(const ocr_work_area* work, int dx, int dy);

// What the outside character cutter is asked by the text exports (the region and options of
// the call, and the cut words and image-template words of the line request built from them),
// and the slot its result is kept in; the text body takes them untyped.
struct ocr_cut_request {
    ocr_image_args image;
    ocr_recog_options options;
    const uint16_t* codes;
    int32_t code_count;
    uint16_t cut[6];        // cut words 1 to 6
    uint8_t resolution[4];  // the template's two resolution words
    uint8_t reserved[16];   // the template's bytes the export does not fill
};
struct ocr_cut_slot {
    void* entries;
    int32_t count;
};
// The request of the text exports with cut support for their call.
ocr_cut_request ocr_make_cut_request(const ocr_image_args& image, const ocr_recog_options& options,
                                     const uint16_t* codes, int32_t codeCount);

// Reading mode, the pending-text body and its auto-orientation variant (not exported).
ocr_status ocrapi_recognize_text(const ocr_image_args* image, const ocr_recog_options* options, ocr_text_info* info,
                                 int32_t widthHint, int32_t heightHint, const uint16_t* codes, int32_t codeCount,
                                 const void* cutRequest, void* cutSlot, int topLevel);
ocr_status ocrapi_recognize_text_auto_orientation(const ocr_image_args* image, const ocr_recog_options* options,
                                                  ocr_text_info* info, int32_t widthHint, int32_t heightHint,
                                                  const uint16_t* codes, int32_t codeCount, const void* cutRequest,
                                                  void* cutSlot, int topLevel);
// Merges overlapping component boxes (per group when there are two or more) into a new array
// *merged, numbered from 1, and sets *count to its length: 0, the merge's code, or -1 when the
// array cannot be allocated (*merged is then null; the caller frees it otherwise).
int ocrapi_merge_components(const ocr_cc_rect* components, int* count, int* groupCount, int32_t* groups,
                            ocr_cc_rect** merged);
// The passes after text recognition (exposed for tests).
int ocrapi_remove_halfwidth_symbols(int count, ocr_result_char* records);
void ocrapi_recover_language_misses(int count, ocr_result_char* records, int direction, int candidates,
                                    const BYTE* region, int32_t stride, int originX, int originY, ocr_work_area* work);
