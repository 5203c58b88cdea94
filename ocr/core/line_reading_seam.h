// The engine's reach into the line-reading half of its recognition subsystem: rule and
// direction tools, line building and cleaning, the line recognisers, the single-character
// classifier, candidate post-correction, the bigram models, the outside character cutter,
// the MQDF loader and the lattice evaluation. Text and character recognition call them only
// through this table (as initialisation calls the dictionary loader through
// recognition_seam.h), so that each can be wired in where it is built and tests can stand in
// for it. Labelling, histograms, neighbour tables and box merging are called directly.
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

// The line recognisers of the reading table.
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

struct ocr_line_reading_services {
    // Rules: thin rule-like components leave the set; *components is replaced by the kept
    // ones (null when none) and *rules gets the rest (engine allocator, the caller frees
    // both). The group table (groupCount + 1 entries, may be null) is rewritten for the kept
    // components and a group left empty disappears from *groupCount. 0 or a detail.
    int (*split_thin_components_grouped)(ocr_cc_rect** components, int* count, int charHeight, ocr_cc_rect** rules,
                                         int* ruleCount, int* groupCount, int32_t* groupTable);
    void (*prune_neighbour_links)(ocr_cc_neighbour* table, const ocr_cc_rect* components, int count, int charHeight);
    // 1 horizontal or 2 vertical; *status a detail on failure.
    int (*detect_direction)(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count, int charSize,
                            int* status);
    // 1, 2, or -1 when undecided.
    int (*detect_direction_by_neighbours)(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count,
                                          int charSize, int* status);
    // A line id per component (the table's labels are used as marks); 0, 8 when the 1500th
    // line is reached (the lines built so far are whole), or a detail.
    int (*build_lines)(ocr_cc_neighbour* table, int count, int direction, uint16_t* lineIds, int* lineCount);
    // One record per line into the caller's array of lineCount records, chained; 0 or a detail.
    int (*make_line_records)(const ocr_cc_neighbour* table, const ocr_cc_rect* components, int count,
                             const uint16_t* lineIds, int lineCount, ocr_line_record* lines, int direction);
    // One line of all components; *lines gets a one-record block. 0 or a detail.
    int (*make_one_line)(const ocr_cc_rect* components, int count, ocr_line_record** lines, int direction);
    // Drop small (a quarter of size) or tiny (a tenth) lines; 8 when none remain.
    int (*remove_small_lines)(ocr_line_record** lines, int* count, int size, int direction);
    int (*remove_tiny_lines)(ocr_line_record** lines, int* count, int size, int direction);
    int (*sort_lines_reading_order)(ocr_line_record** lines, int count, int direction);
    void (*sort_line_chars)(ocr_line_record* line);
    int (*merge_small_strings)(ocr_line_record** lines, int* count, int charHeight, int charWidth, int direction,
                               const ocr_image_args* image, const ocr_recog_options* options);
    // Underlines touching characters leave the writable region; their boxes are appended to
    // the box list (capacity 100). 0 or a detail.
    int (*remove_underlines)(ocr_line_record* lines, int count, BYTE* region, int stride, int height, int charHeight,
                             int one, ocr_rect* boxes, int* boxCount);
    // The same without boxes; width is that of a whole row in pixels (stride x 8).
    int (*remove_underlines2)(ocr_line_record** lines, int count, BYTE* region, int width, int height, int charSize,
                              int one);
    double (*estimate_slant)(const ocr_line_record* lines, int count, int charHeight, int direction, int* status);
    int (*regroup_lines_by_angle)(ocr_line_record** lines, int* count, double angle, int charHeight, int direction);
    int (*regroup_lines_small_angle)(ocr_line_record** lines, int* count, double angle, int charHeight,
                                     int direction);

    // The line recognisers: fill every node's ten candidates and second rectangle. The answer
    // is the reader's (see ocr_line_reader); *status 0 or a detail.
    int (*read_lines)(ocr_line_reader reader, const ocr_line_read_args* args, int* status);
    // The pitch of an equal-pitch line, 0 when it is not one.
    int (*estimate_pitch)(const ocr_line_record* line);
    void (*save_line_codes)(ocr_line_record* lines, ocr_candidate** saved);
    void (*restore_line_codes)(ocr_line_record* lines, ocr_candidate* saved);

    // Readiness of the tables classifier A (which 0) and classifier B (which 1) need.
    int (*classifier_ready)(int which, const ocr_dictionary_set* set);
    // One character: candidates into pairs (room for `wanted`); 0 or a detail (the status).
    int (*recognize_char)(const ocr_rect* box, ocr_candidate* pairs, int direction, const BYTE* page,
                          int32_t pageWidth, int32_t pageHeight, int wanted, int sizeHint1, int sizeHint2,
                          const ocr_code_restriction* restriction, int flags, ocr_matching_info* info,
                          ocr_work_area* work);
    uint16_t (*map_symbol_code)(uint16_t code);

    // Post-correction.
    void (*set_class_flags)(int direction, ocr_work_area* work);
    // One isolated character: its black box and cell in page coordinates, *count entries
    // (the list may grow up to *count), the reference size and the page (1 bit, width in
    // pixels a multiple of 8) for the stroke test.
    void (*correct_candidates)(const ocr_rect* box, const int16_t region[4], ocr_candidate* pairs, int* count,
                               int direction, int size, const BYTE* page, int32_t pageWidth, ocr_work_area* work);
    // Packs a list of count pairs, the placeholder 0xFFFE removed; the new count.
    int (*pack_codes)(ocr_candidate* pairs, int count);
    // A corrected code for the record, or 0xFFFF.
    uint16_t (*correct_by_shape)(const ocr_rect* first, const ocr_rect* second, const ocr_result_char* record,
                                 int direction, int candidates, int lineHeight, const BYTE* region, int32_t stride,
                                 ocr_work_area* work);

    // Bigram models.
    int (*bigram_loaded)();
    void (*bigram_score_string)(ocr_result* result);
    // Reads the region both ways through nested text recognition; 1 horizontal wins, 2
    // vertical wins, -1 with *status.
    int (*bigram_choose_reading)(const ocr_image_args* image, const ocr_recog_options* options, int widthHint,
                                 int heightHint, const uint16_t* codes, int codeCount, const void* cutRequest,
                                 void* cutSlot, ocr_bigram_reading* horizontal, ocr_bigram_reading* vertical,
                                 ocr_status* status, ocr_work_area* work);

    // Outside character cutter: non-zero when cuts were produced; the release clears the slot.
    int (*cut_characters)(const ocr_image_args* image, const ocr_recog_options* options, ocr_line_record* lines,
                          int direction, const BYTE* region, int32_t width, int32_t height, int32_t stride,
                          const void* request, void* slot);
    void (*free_cut_result)(void* slot);

    // The MQDF loader: 0, 0x20004, 0x20005, 0x20006 or 0x20001.
    ocr_status (*mqdf_load_dictionary)(const char* path, ocr_dictionary_set* set);

    // Lattice evaluation of the lines into the result's line records; *status 0 or a detail.
    void (*eval_text)(ocr_eval_result* result, ocr_line_record* lines, int direction, const BYTE* region,
                      int32_t pageWidth, int32_t height, int candidates, uint16_t* buffer, int* status, int16_t originX,
                      int16_t originY, ocr_work_area* work);
};

// The built-in table is the recognition subsystem's line tools, classifier,
// post-correction, bigram models, MQDF loader, line readers, pitch test, outside cutter
// and lattice evaluation.
const ocr_line_reading_services* ocr_builtin_line_reading();
// The services in use; never null.
const ocr_line_reading_services* ocr_line_reading();
// Replaces them (null restores the built-in table).
void ocr_set_line_reading(const ocr_line_reading_services* services);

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
