// The OCR engine O9ipocrcore: its status words, the argument records of the classic exports
// and the exports of the engine's life cycle and parameters.
//
// Every export uses the standard calling convention and answers an ocr_status: 0 for
// success, otherwise the stage in the high and the detail in the low 16 bits (1 memory,
// 2 arguments and initialisation, 3 recognition, 4 segmentation, 6 image conversion).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "win32/types.h"

// No exception crosses an export: a heap that runs out inside a container where no stage
// catches it ends the call with OCR_STATUS_NO_MEMORY.
#ifdef O9IPOCRCORE_BUILD
#define OCRCORE_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define OCRCORE_EXPORT extern "C"
#endif

#define OCRCORE_LIBRARY_NAME "O9ipocrcore.dll"

typedef uint32_t ocr_status;

// Stages.
#define OCR_STAGE_MEMORY 0x10000u
#define OCR_STAGE_API 0x20000u
#define OCR_STAGE_RECOGNITION 0x30000u
#define OCR_STAGE_SEGMENTATION 0x40000u
#define OCR_STAGE_CONVERSION 0x60000u

// Details.
#define OCR_DETAIL_MEMORY 1
#define OCR_DETAIL_NULL_POINTER 2
#define OCR_DETAIL_EMPTY 3
#define OCR_DETAIL_OPEN 4
#define OCR_DETAIL_READ 5
#define OCR_DETAIL_FORMAT 6
#define OCR_DETAIL_NO_LANGUAGE_MODULE 7
#define OCR_DETAIL_UNSUPPORTED 8
#define OCR_DETAIL_RANGE 9
#define OCR_DETAIL_MODE 10
#define OCR_DETAIL_NO_DICTIONARY_PART 11
#define OCR_DETAIL_CATEGORY 12  // also: already initialised
#define OCR_DETAIL_LANGUAGE_INIT 13
#define OCR_DETAIL_BAD_POINTER 14  // also: a lock failure
#define OCR_DETAIL_MISSING_LIBRARY 16
#define OCR_DETAIL_ENCODING 20
#define OCR_DETAIL_NOT_IN_ENCODING 21

// The complete codes of initialisation and the API layer.
#define OCR_STATUS_NO_MEMORY 0x10001u
#define OCR_STATUS_NULL_POINTER 0x20002u
#define OCR_STATUS_NO_LANGUAGE_MODULE 0x20007u
#define OCR_STATUS_LANGUAGE_INIT 0x2000du
#define OCR_STATUS_BAD_POINTER 0x2000eu
#define OCR_STATUS_MISSING_LIBRARY 0x20010u
#define OCR_STATUS_ALREADY_INITIALISED 0x20012u
#define OCR_STATUS_ENCODING 0x20014u

// x in the low, y in the high 16 bits.
typedef uint32_t ocr_point;
#define OCR_POINT(x, y) ((ocr_point)(((uint32_t)(uint16_t)(y) << 16) | (uint16_t)(x)))
#define OCR_POINT_X(p) ((uint16_t)((p)&0xffffu))
#define OCR_POINT_Y(p) ((uint16_t)((p) >> 16))

// Inclusive pixel box; all four 0 is the empty box.
typedef struct ocr_rect {
    uint16_t left;
    uint16_t top;
    uint16_t right;
    uint16_t bottom;
} ocr_rect;

// A 1-bit image region (most significant bit leftmost, 1 black, top row first). The image
// is bytes_per_line x 8 pixels wide.
typedef struct ocr_image_args {
    uint32_t resolution_and_stride;  // resolution (dpi) low, bytes per line high, both signed 16
    int32_t height;                  // lines, signed 16
    const BYTE* bits;
    ocr_point start;
    ocr_point end;                   // inclusive
    ocr_rect* rects;                 // hint or exclusion boxes, meaning per export
    int32_t rect_count;              // signed 16
} ocr_image_args;
#define OCR_IMAGE_WORD(resolution, bytesPerLine) \
    ((uint32_t)(((uint32_t)(uint16_t)(bytesPerLine) << 16) | (uint16_t)(resolution)))

// The cancel callback of option word 3: called with (0, 0); 0 asks to stop.
typedef int(WINAPI* ocr_cancel_callback)(int32_t, int32_t);
// The progress callback of the hierarchical segmentation exports: no arguments; 0 stops.
typedef int(WINAPI* ocr_progress_callback)(void);

// The four option words that follow ocr_image_args.
typedef struct ocr_recog_options {
    uint32_t mode;        // reading mode in the low byte: 0 horizontal, 1 vertical, 2 automatic
    uint32_t categories;  // category bits 0-15 and 19, dictionary parts 16-18, flags
    uint32_t language;    // language flags in the low byte
    ocr_cancel_callback cancel;
} ocr_recog_options;

#define OCR_OPTION_BASIC_DICTIONARY 0x10000u
#define OCR_OPTION_USER_DICTIONARY1 0x20000u
#define OCR_OPTION_USER_DICTIONARY2 0x40000u
#define OCR_OPTION_DICTIONARY_PARTS 0x70000u
#define OCR_OPTION_ANY_COMBINATION 0x2000000u

// One character record: ten candidates best first (empty places code 0, distance 0xffff),
// the certainty and the box as found and as cut. A first code of 10, 11, 12 or 0xfffe is a
// separator, an end of line, an end of area or the end of the text.
typedef struct ocr_candidate {
    uint16_t code;
    uint16_t distance;
} ocr_candidate;

typedef struct ocr_result_char {
    ocr_candidate candidates[10];
    int32_t certainty;
    ocr_rect box;
    ocr_rect cut_box;
} ocr_result_char;

struct ocr_result_area;
struct ocr_result_line;
struct ocr_result_box;

// A result: four arrays with their counts (capacities on the way in).
typedef struct ocr_result {
    struct ocr_result_area* areas;
    uint32_t area_count;  // u16 in a 32-bit word
    ocr_result_char* chars;
    uint32_t char_count;
    struct ocr_result_line* lines;
    uint32_t line_count;
    struct ocr_result_box* boxes;
    uint32_t box_count;
} ocr_result;

// The 12-byte summary of a pending result.
typedef struct ocr_text_info {
    uint16_t text_lines;
    BYTE direction;  // 0 horizontal, 1 vertical
    BYTE reserved;
    uint16_t char_count;
    uint16_t line_count;
    uint16_t box_count;
    uint16_t area_count;
} ocr_text_info;

// One line: its box, two words of the producer (both -1 in an end record), a byte (3 in
// table results and end records), and its first character and box. Before linking the
// character word holds -1 (none) and the box word -1 or the index of the line's first box.
typedef struct ocr_result_line {
    ocr_rect box;
    int16_t word1;
    int16_t word2;
    BYTE kind;
    BYTE reserved;
    int16_t reserved2;
    ocr_result_char* chars;
    struct ocr_result_box* boxes;
} ocr_result_line;

// One area: kind (0 characters, 1 lines, further kinds per producer), box, two attribute
// bytes and its first character, line and box. Before linking a non-zero word means the
// area has such records.
typedef struct ocr_result_area {
    int16_t kind;
    ocr_rect box;
    BYTE attributes[2];
    ocr_result_char* chars;
    ocr_result_line* lines;
    struct ocr_result_box* boxes;
} ocr_result_area;

// A box; kind 12 ends a group, 11 a cell's own boxes in a table group, -2 the list.
typedef struct ocr_result_box {
    ocr_rect box;
    int16_t kind;
} ocr_result_box;

// The caller's buffer of zuvo_ocr_result_search.
typedef struct ocr_search_buffer {
    char* text;
    uint16_t size;  // in: bytes of the buffer; out: bytes copied
} ocr_search_buffer;

// Four arrays with their counts, from the character export with matching information.
typedef struct ocr_matching_info {
    void* array1;
    uint32_t count1;
    void* array2;
    uint32_t count2;
    void* array3;
    uint32_t count3;
    void* array4;
    uint32_t count4;
} ocr_matching_info;

// Segmentation results of the exports that handle tables. The record is the caller's; the
// arrays are the engine's and are released with zuvo_ocr_free_segment_result.
struct ocr_segment_group;
struct ocr_segment_rule;
struct ocr_segment_cell;

typedef struct ocr_segment_area {
    int16_t kind;  // 0 text, 1 table, 2 figure, 3 framed, 4 horizontal rule, 5 vertical rule, 6 excluded
    int16_t x1, y1, x2, y2;
    BYTE direction;  // 0 horizontal, 1 vertical, 2 undetermined, 3 from the table step
    BYTE attribute;
    ocr_result_char* chars;  // in text blocks of recognised characters only
    struct ocr_segment_group* first_group;
    struct ocr_segment_rule* first_rule;
    struct ocr_segment_cell* first_cell;
} ocr_segment_area;

typedef struct ocr_segment_group {
    int16_t x1, y1, x2, y2;
    int16_t mark1, mark2;  // (-1, -1) ends a table's run
    ocr_rect* rects;       // to be blanked inside the sub-region
    int16_t rect_count;
    BYTE extra[14];
} ocr_segment_group;

typedef struct ocr_segment_rule {
    ocr_rect box;
    int16_t kind;  // 12 ends a table's run
    BYTE extra[6];
} ocr_segment_rule;

typedef struct ocr_segment_cell {
    ocr_rect box;
    ocr_rect borders[4];
    int16_t flag;  // 0 no text expected, -1 ends a table's run
    uint32_t word;
    uint32_t extra;
} ocr_segment_cell;

typedef struct ocr_segment_result {
    ocr_segment_area* areas;
    int16_t area_count;
    ocr_segment_group* groups;
    int16_t group_count;
    ocr_segment_rule* rules;
    int16_t rule_count;
    ocr_segment_cell* cells;
    int16_t cell_count;
    ocr_image_args* page_copy;  // null, or the caller's page with the table step's patches
} ocr_segment_result;

// A page as a device-independent bitmap of any common depth (the newer exports).
typedef struct ocr_bitmap_image {
    uint32_t first_word;     // not read by the engine
    const BYTE* bitmap;      // BITMAPINFOHEADER, palette, rows (4-byte padded)
    int32_t resolution;      // dpi, positive
    uint16_t start_x, start_y;
    uint16_t end_x, end_y;   // inclusive
    ocr_rect* rects;         // hint boxes inside the region, null when the count is 0
    int16_t rect_count;
} ocr_bitmap_image;

struct ocr_doc_char;
typedef struct ocr_document_input {
    const ocr_bitmap_image* image;
    union {
        uintptr_t word1;                          // must be 0 where checked
        struct ocr_doc_char* const* given_chars;  // characters the caller knows (vector text), or null
    };
    uint32_t word2;  // number of given characters
} ocr_document_input;

// The parameter record of the document exports is at least this long; its eighth word
// (at most 100) and its ninth (15) are checked.
#define OCR_DOCUMENT_PARAM_MIN_SIZE 40

// The option block of zuvo_ocr_init_globalization.
typedef struct ocr_init_options {
    uint32_t size;         // at least 8
    uint32_t option_word;  // bit 0: load the language module (Shift-JIS only)
} ocr_init_options;
#define OCR_DEFAULT_INIT_OPTION_WORD 0x11u

#ifdef __cplusplus
static_assert(sizeof(ocr_rect) == 8, "ocr_rect is four u16");
static_assert(sizeof(ocr_result_char) == 60, "a character record is 60 bytes");
static_assert(sizeof(ocr_text_info) == 12, "the summary is 12 bytes");
static_assert(sizeof(ocr_init_options) == 8, "the option block is two words");
static_assert(sizeof(ocr_result_box) == 10, "a box record is 10 bytes");
static_assert(sizeof(ocr_segment_rule) == 16, "a rule record is 16 bytes");
static_assert(offsetof(ocr_result_line, chars) == 16, "line pointers follow 16 bytes");
static_assert(offsetof(ocr_result_area, chars) % sizeof(void*) == 0, "area pointers are aligned");
static_assert(sizeof(void*) != 4 || (sizeof(ocr_result) == 32 && sizeof(ocr_result_line) == 24 &&
                                     sizeof(ocr_result_area) == 24 && sizeof(ocr_matching_info) == 32 &&
                                     sizeof(ocr_segment_area) == 28 && sizeof(ocr_segment_group) == 32 &&
                                     sizeof(ocr_segment_cell) == 52),
              "the 32-bit sizes of the records");
#endif

// ---- Document structures: the page's area tree and flat lists of every record, the result
// of the layout-structure, colour-segmentation and layout-analysis exports. Every record is
// the engine's (allocated zeroed), released with zuvo_ocr_free_document_structure.
// Coordinates are pixels of the caller's page, inclusive.

// A colour of the result's colour table.
typedef struct ocr_palette_color {
    BYTE red, green, blue;
    BYTE reserved;  // 0
    float hue, chroma, luma;
    uint32_t extra;
} ocr_palette_color;

// The options of the layout-structure and colour-segmentation calls. The size word counts
// the record as 40 bytes (its 32-bit length) whatever the build.
typedef int (*ocr_document_progress_fn)(void* event);
typedef struct ocr_document_params {
    uint32_t size;                // 1 to 40
    uint32_t categories;          // recogniser categories: some of bits 16-18 and some of 0-15, 19
    BYTE recogniser_option;
    BYTE reading_mode;            // 0, 1, 2, 4 or 5
    int32_t table_budget;         // 0 no limit; tables whose cells are read, plus one
    uint32_t max_colors;          // at least reserved_count
    uint32_t reserved_count;
    const ocr_palette_color* reserved_colors;
    int32_t signed_option;        // not negative
    uint32_t steps;               // OCR_DOC_STEP_* bits
    ocr_document_progress_fn progress;  // optional; 0 stops the run
} ocr_document_params;
#define OCR_DOCUMENT_PARAMS_SIZE 40
#define OCR_DOC_STEP_TABLES 0x001u
#define OCR_DOC_STEP_TEXT_BLOCKS 0x002u
#define OCR_DOC_STEP_READ 0x004u
#define OCR_DOC_STEP_MONOCHROME 0x008u
#define OCR_DOC_STEP_TEXT_FLAG 0x010u
#define OCR_DOC_STEP_STAMPS 0x020u
#define OCR_DOC_STEP_NEW_TABLES 0x040u
#define OCR_DOC_STEP_NO_IMAGES 0x100u
#define OCR_DOC_STEP_SUBPIXEL_TEXT 0x200u
#define OCR_DOC_STEP_FULL 0x2C7u

// Step timings of the last layout-structure run (milliseconds, counts).
typedef struct ocr_layout_time_record {
    uint32_t area_recognition;
    uint32_t table_time, table_count;
    uint32_t textblock_time, textblock_count;
    uint32_t reading_time, reading_count;
    uint32_t colour_time;
    uint32_t total;
} ocr_layout_time_record;
#ifdef __cplusplus
static_assert(sizeof(ocr_layout_time_record) == 36, "the time record is nine words");
#endif
// Copies the timings into the record (null: nothing); 0.
OCRCORE_EXPORT int WINAPI zuvo_ocr_debug_get_layout_structure_process_time(ocr_layout_time_record* record);

// The colour reference every colourable record holds.
typedef struct ocr_color_slot {
    ocr_palette_color* color;  // null when none was registered
    int32_t index;             // entry of the palette, then of the result's colour table
    BYTE given_red, given_green, given_blue;
    int32_t valid;             // 1 measured or placed in the result table, 0 a default
} ocr_color_slot;

struct ocr_doc_area;
struct ocr_doc_block;
struct ocr_doc_line;
struct ocr_doc_char;
struct ocr_doc_rule;
struct ocr_doc_cell;
struct ocr_cell_tag;
struct ocr_text_image_param;

// A producer's record of two owned buffers (the structure's attachment, a block's frame).
typedef struct ocr_doc_extra {
    uint32_t word0, word1;
    void* buffer1;
    uint32_t word3, word4;
    void* buffer2;
} ocr_doc_extra;

// Ruled-line kinds: 0, 1 and 4 drawn; 6, 7 and 8 the same not drawn (a cell boundary
// without a visible line); 5 has no orientation.
#define OCR_RULE_HIDDEN_OFFSET 6

// A container of blocks: the page, or one area of a table cell.
typedef struct ocr_doc_area {
    void* owner;  // null for the page area
    ocr_rect rect;
    ocr_rect* hints;  // excluded from text extraction
    int32_t hint_count;
    int32_t attribute;  // negative: the extra area after a table's cell areas; bit 2 joinable
    struct ocr_doc_block** blocks;
    uint32_t block_count;
    ocr_color_slot background;
    struct ocr_cell_tag* extra;  // cell tag; its name and value arrays are owned
    // Left, top, right, bottom frame line (not owned). Once the colour method has split the
    // frame lines each is an ocr_doc_frame_pieces instead.
    struct ocr_doc_rule* frames[4];
} ocr_doc_area;

typedef struct ocr_doc_frame_pieces {
    int32_t count;
    struct ocr_doc_rule** pieces;  // the piece lines, in order along the line
} ocr_doc_frame_pieces;

typedef struct ocr_doc_block {
    ocr_doc_area* area;  // the area that lists it
    int32_t kind;        // 0 text, 1 table, 2 figure, 6 text read like 0; others of layout analysis
    ocr_rect rect;
    BYTE direction;      // 0 horizontal, 1 vertical
    struct ocr_doc_line** lines;  // owned
    uint32_t line_count;
    struct ocr_doc_char** chars;  // owned
    uint32_t char_count;
    ocr_doc_area** areas;  // owned: the cell areas of a table
    uint32_t area_count;
    struct ocr_doc_rule** rules;  // owned: the lines of a table
    uint32_t rule_count;
    struct ocr_doc_cell** cells;  // owned
    uint32_t cell_count;
    ocr_doc_extra* frame;  // table frame data, owned
    ocr_color_slot color;
    ocr_color_slot color2;
    struct ocr_doc_rule** linked_frames;  // at most 4 area frame lines next to the block's edges
    int32_t linked_frame_count;
    double char_size;
} ocr_doc_block;

typedef struct ocr_doc_line {
    ocr_doc_block* block;
    BYTE direction;
    int16_t x1, y1, x2, y2;
    struct ocr_doc_char** chars;  // not owned: the block's
    uint32_t char_count;
    ocr_color_slot color;
    ocr_color_slot color2;
    double char_size;
} ocr_doc_line;

typedef struct ocr_doc_char {
    ocr_doc_block* block;
    ocr_doc_line* line;  // or null
    BYTE direction;      // that of its line
    ocr_candidate candidates[10];  // best first; code 0xfffe ends the text
    uint32_t certainty;
    ocr_rect rect;
    ocr_rect rect2;  // the box in the text image
    ocr_color_slot color;
    ocr_color_slot color2;
    uint32_t word;
    double size;
} ocr_doc_char;

typedef struct ocr_doc_rule {
    ocr_doc_block* block;
    struct ocr_doc_cell** cells;  // owned: the cells the line borders
    uint32_t cell_count;
    uint16_t x1, y1, x2, y2;
    uint32_t kind;
    float thickness;
    uint32_t id;
    ocr_color_slot color;  // its colour pointer gives the line's colour
    ocr_doc_area** areas;  // owned: the areas that use the line as a frame
    int32_t area_count;
    uint32_t orientation;  // 1 horizontal, 2 vertical, 0 for kind 5
} ocr_doc_rule;

// Cell flags: bit 0 from the table engine, bit 2 cell of areas of one colour and shape,
// bit 3 cell of a colour-corner class (hidden borders, no areas).
#define OCR_CELL_FLAG_ENGINE 0x1u
#define OCR_CELL_FLAG_SAME_COLOUR 0x4u
#define OCR_CELL_FLAG_CORNER_CLASS 0x8u

typedef struct ocr_doc_cell {
    ocr_doc_block* block;  // the table block
    uint16_t x1;
    int16_t y1, x2, y2;
    ocr_doc_rule* borders[4];  // top, bottom, left, right
    uint32_t corner_flags;     // 0x80 top-left, 0x40 top-right, 0x20 bottom-right, 0x10 bottom-left
    uint32_t corner_high;
    uint32_t flags;
    float thickness;  // largest border thickness; 0 without a background colour
    ocr_doc_area** areas;  // not owned
    uint32_t area_count;
    ocr_doc_rule** rules;  // not owned
    uint32_t rule_count;
    ocr_color_slot background;
    BYTE reserved[28];
    int32_t word;
    ocr_color_slot color2;
} ocr_doc_cell;

typedef struct ocr_document_structure {
    ocr_doc_area* root;  // the page area, also the first entry of areas
    ocr_doc_block** blocks;
    uint32_t block_count;
    ocr_doc_area** areas;
    uint32_t area_count;
    ocr_doc_rule** rules;
    uint32_t rule_count;
    ocr_doc_cell** cells;
    uint32_t cell_count;
    ocr_doc_line** lines;
    uint32_t line_count;
    ocr_doc_char** chars;
    uint32_t char_count;
    ocr_doc_extra* attachment;
    ocr_image_args* page_image;
    ocr_image_args* subpixel_image;
    struct ocr_text_image_param* text_params;
    uint32_t color_count;
    ocr_palette_color** color_table;
    int32_t reduction;     // 1 when the run did not reduce the page
    double subpixel_ratio;  // sub-pixel image pixels per page pixel
    BITMAPINFOHEADER* page_dib;  // the working page, top row first, or null
} ocr_document_structure;

// The logical structure of a colour form: item names and values of its table cells. The
// caller owns it and releases it with zuvo_ocr_free_document_structure.
typedef struct ocr_item_name {
    void* buffer1;
    void* buffer2;
    ocr_doc_area* cell;
    char* text;  // 257 bytes
    ocr_rect box;
} ocr_item_name;

typedef struct ocr_item_value {
    int32_t kind;
    ocr_doc_area* cell;
    char* text;  // 257 bytes
    ocr_rect box;
} ocr_item_value;

// A logical-object group; none are made by this engine.
typedef struct ocr_logical_group {
    uint32_t word0;
    void* buffer1;
    uint32_t word2;
    void* buffer3;
    uint32_t word4;
    void* buffer5;
} ocr_logical_group;

typedef struct ocr_logical_structure {
    ocr_logical_group* first_group;
    ocr_item_name** names;
    uint32_t name_count;
    ocr_item_value** values;
    uint32_t value_count;
    ocr_logical_group** groups;
    uint32_t group_count;
} ocr_logical_structure;

// The tag of a table cell (a cell area's extra record).
typedef struct ocr_cell_tag {
    int32_t kind;  // 3 item cell, 1 cell with content, 0 without
    int32_t word1, word2;
    ocr_doc_area* row_headers[6];
    ocr_doc_area* column_headers[6];
    int32_t word15, word16;
    ocr_item_name** names;  // owned array; the records are the logical structure's
    int32_t name_count;
    ocr_item_value** values;  // owned array
    int32_t value_count;
} ocr_cell_tag;

// Options of form tagging (zuvo_ocr_tag, zuvo_ocr_recognize_logical_structure). Codes are
// one byte below 256, else a Shift-JIS pair with the lead byte high; 0 = none.
typedef struct ocr_tag_options {
    uint16_t column_separator;  // between the texts of two column-header cells
    uint16_t joiner;            // between the row part and the column part
    uint16_t row_separator;     // between the texts of two row-header cells
    uint16_t order;             // 0 row part first, 1 column part first
    int32_t column_depth;       // column headers used; -1 all
    int32_t row_depth;          // row headers used; -1 all
    uint32_t depth_origin;      // 0 the nearest headers, 1 the farthest
} ocr_tag_options;
#ifdef __cplusplus
static_assert(sizeof(ocr_tag_options) == 20, "the tag options are 20 bytes");
#endif

// Paths: 1 feature-reduction table and 2 second classifier table (both optional), 3 and 4
// basic dictionary and its management file, 5 and 6 user dictionary 1, 7 and 8 user
// dictionary 2, 9 and 10 the language module's data paths. Encodings: "SHIFT_JIS",
// "EUC_KR", "GBK", "BIG5", "ASCII" (exact). A null option block means option word 0x11.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init_globalization(const char* path1, const char* path2, const char* path3,
                                                             const char* path4, const char* path5, const char* path6,
                                                             const char* path7, const char* path8, const char* path9,
                                                             const char* path10, const char* encoding,
                                                             const ocr_init_options* options);
// As zuvo_ocr_init_globalization under "SHIFT_JIS" with the option word.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init(const char* path1, const char* path2, const char* path3,
                                               const char* path4, const char* path5, const char* path6,
                                               const char* path7, const char* path8, const char* path9,
                                               const char* path10, uint32_t optionWord);
// Releases what initialisation loaded and the calling thread's record; 0 when not
// initialised.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end(void);
// 0 when stored (or ignored for a value over 10 characters); non-zero for an unknown name,
// an unreadable string, or a null or empty value, which resets the parameter.
OCRCORE_EXPORT int WINAPI zuvo_ocr_set_engine_param(const char* name, const char* value);
// Debug hooks without effect; 0.
OCRCORE_EXPORT int WINAPI zuvo_ocr_debug_getlangout(int32_t word);
OCRCORE_EXPORT int WINAPI zuvo_ocr_debug_gettime(int32_t word);
OCRCORE_EXPORT int WINAPI zuvo_ocr_debug_set(int32_t word);

typedef ocr_status(WINAPI* zuvo_ocr_init_globalization_fn)(const char*, const char*, const char*, const char*,
                                                           const char*, const char*, const char*, const char*,
                                                           const char*, const char*, const char*,
                                                           const ocr_init_options*);
typedef ocr_status(WINAPI* zuvo_ocr_init_fn)(const char*, const char*, const char*, const char*, const char*,
                                             const char*, const char*, const char*, const char*, const char*,
                                             uint32_t);
typedef ocr_status(WINAPI* zuvo_ocr_end_fn)(void);
typedef int(WINAPI* zuvo_ocr_set_engine_param_fn)(const char*, const char*);
typedef int(WINAPI* zuvo_ocr_debug_fn)(int32_t);

// Results. A recognition export leaves its result pending on the calling thread; this
// fetches it once into the caller's arrays (counts in: capacities; out: records written):
// 0, 0x10001 no thread record, 0x20002 null record, 0x20003 nothing pending.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_result(ocr_result* result);
// As zuvo_ocr_result, and the pending search text into the buffer (whole lines that fit).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_result_search(ocr_result* result, ocr_search_buffer* search);
// Length of the pending search text; 0 when there is none.
OCRCORE_EXPORT uint16_t WINAPI zuvo_ocr_get_searchword_size(void);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_segment_result(ocr_segment_result* result);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_mathcing_info(ocr_matching_info* info);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_cc(uint32_t word1, uint32_t word2);
// Logical trees: one per form page read against a form definition. The caller reads them
// directly and gives the array back with zuvo_ocr_free_logical_tree.
struct ls_logical_node;
struct ls_char_info;

typedef struct ls_candidate {
    struct ls_char_info** chars;  // owned array; the records are the tree's
    int32_t char_count;
} ls_candidate;

typedef struct ls_logical_node {
    uint32_t attribute;  // 0xFFFF on creation
    uint32_t Node_TYPE;  // 0 ITEM, 1 DATA; 0xFFFF on creation
    struct ls_logical_node* parent;
    struct ls_logical_node** children;  // owned array; the nodes are the tree's
    int32_t child_count;
    ls_candidate** candidates;  // owned, newest first
    int32_t candidate_count;
    struct ls_char_info** connected;  // one candidate's array, not owned
    uint32_t connected_count;
    int32_t Node_ID;  // index in the tree's node array
    int32_t Meta_Node_ID;
    char* Meta_Node_char;  // owned, may be null
    int32_t class_number;  // -1 none
    char* class_name;      // owned, may be null
    uint32_t rerecognize;
} ls_logical_node;

typedef struct ls_char_info {
    uint32_t Area_flag;  // 0 character-based, 1 cell-based
    uint16_t left, top, right, bottom;
    char* KWD;  // owned
    ocr_doc_char** chars;  // owned copies, entries may be null
    uint32_t char_count;
    ocr_doc_line** lines;  // owned copies
    int32_t line_count;
    char* text;  // owned
    int32_t text_length;  // characters
    intptr_t* cells;  // owned: document cells (version 1) or layout areas (version 2), pointer-sized
    uint32_t cell_count;
    ls_logical_node** parents;  // owned array
    uint32_t parent_count;
    uint16_t word;
    int32_t meta_st_no;  // -1 on creation
    int32_t meta_id_no;  // -1 on creation
    int32_t keyword_flags;
} ls_char_info;

typedef struct ls_logical_tree {
    ls_logical_node* root;
    uint32_t word;
    ls_logical_node** nodes;  // creation order
    uint32_t node_count;
    ls_char_info** records;
    uint32_t record_count;
} ls_logical_tree;

// Releases every tree of the array (null slots skipped) and the array; null does nothing.
OCRCORE_EXPORT void WINAPI zuvo_ocr_free_logical_tree(ls_logical_tree** trees, uint32_t count);
typedef void(WINAPI* zuvo_ocr_free_logical_tree_fn)(ls_logical_tree**, uint32_t);

// Form definitions of the version-2 logical-structure pipeline, built with the
// zuvo_ocr_meta_logical_structure_* exports. Fields count from 1 as the pipeline steps name
// them; every count is signed 32-bit, every list an array of pointers.
struct ls_meta_node;
typedef struct ls_attr_text_group {
    char** texts;  // owned
    int32_t count;
} ls_attr_text_group;

// Character lists hold 3-byte entries: a Shift-JIS character and a NUL.
typedef struct ls_attr_general {
    int32_t resolution;
    int32_t char_count;
    char** chars;
    float f4;
    int32_t f5;
    int32_t f6;
    int32_t f7;
    int32_t f8;
    int32_t f9;
    int32_t f10;
    int32_t f11;
    int32_t f12;
    int32_t f13;
    int32_t f14;
    int32_t f15;
    int32_t f16;
} ls_attr_general;

// Four switches; field 2 set to 1 selects mode 1 of the driver.
typedef struct ls_attr_mode {
    int32_t f1;
    int32_t f2;
    int32_t f3;
    int32_t f4;
} ls_attr_mode;

// Per-text attributes.
typedef struct ls_attr_string {
    int32_t max_char_no;
    int32_t min_char_no;
    int32_t fix_char_no;
    int32_t data_merge_param;
    int32_t f5;
    int32_t f6;
    int32_t prior;
    ls_attr_text_group** prohibit;
    int32_t prohibit_count;
    ls_attr_text_group** essential;
    int32_t essential_count;
    float f12;
    int32_t min_char_height;
    int32_t histogram_size;
    float f15;
    float f16;
    int32_t f17;
    int32_t certainty_threshold;
    int32_t f19;
    int32_t f20;
    int32_t f21;
    int32_t f22;
    float f23;
    float f24;
    float f25;
    int32_t f26;
    int32_t f27;
    int32_t separator_count;
    char** separators;
    int32_t unit_count;
    char** units;
    int32_t f32;
    int32_t f33;
    int32_t f34;
    int32_t f35;
    int32_t f36;
    int32_t f37;
    int32_t f38;
    int32_t f39;
    int32_t f40;
    int32_t f41;
    int32_t f42;
    int32_t f43;
    int32_t f44;
} ls_attr_string;

// Cell attributes.
typedef struct ls_attr_cell {
    int32_t f1;
    int32_t f2;
    int32_t f3;
    int32_t f4;
    int32_t f5;
    int32_t f6;
    int32_t f7;
    int32_t f8;
    int32_t f9;
    int32_t f10;
    int32_t f11;
    int32_t f12;
    int32_t f13;
    int32_t f14;
    int32_t f15;
} ls_attr_cell;

// Relations and position limits: fields 24 to 27 data against item area in pixels, 28 to 31 cell steps.
typedef struct ls_attr_position {
    int32_t forward_no;
    struct ls_meta_node** forward;
    int32_t backward_no;
    struct ls_meta_node** backward;
    int32_t eliminate_no;
    struct ls_meta_node** eliminate;
    int32_t fourth_no;
    struct ls_meta_node** fourth;
    struct ls_meta_node* upper_node;
    int32_t clique_flag;
    int32_t matrix_flag;
    int32_t upper_item;
    int32_t position_flag;
    int32_t independent_flag;
    int32_t f15;
    int32_t f16;
    int32_t f17;
    int32_t f18;
    int32_t f19;
    int32_t f20;
    int32_t f21;
    int32_t f22;
    int32_t f23;
    int32_t min_dx;
    int32_t min_dy;
    int32_t max_dx;
    int32_t max_dy;
    int32_t min_column_step;
    int32_t min_row_step;
    int32_t max_column_step;
    int32_t max_row_step;
    int32_t f32;
    int32_t f33;
    int32_t f34;
    int32_t f35;
    int32_t f36;
    int32_t f37;
    int32_t f38;
    int32_t f39;
} ls_attr_position;

// Node attributes.
typedef struct ls_attr_node {
    int32_t max_str_no;
    int32_t f2;
    int32_t f3;
    int32_t f4;
    float f5;
    int32_t f6;
    int32_t f7;
    int32_t f8;
    int32_t f9;
    int32_t f10;
    int32_t f11;
} ls_attr_node;

// Copied unchanged.
typedef struct ls_attr_extra {
    int32_t f1;
    int32_t f2;
    int32_t f3;
    int32_t f4;
    int32_t f5;
} ls_attr_extra;

#ifdef __cplusplus
static_assert(sizeof(ls_attr_mode) == 16 && sizeof(ls_attr_cell) == 60 && sizeof(ls_attr_node) == 44 &&
                  sizeof(ls_attr_extra) == 20,
              "attribute sub-blocks without addresses have fixed sizes");
#endif

// An attribute block: seven owned sub-blocks, all null when empty.
typedef struct ls_attribute {
    ls_attr_general* general;
    ls_attr_mode* mode;
    ls_attr_string* string;
    ls_attr_cell* cell;
    ls_attr_position* position;
    ls_attr_node* node;
    ls_attr_extra* extra;
} ls_attribute;

typedef struct ls_meta_char_string {
    char* text;  // owned; "*" the wildcard
    BYTE* categories;  // owned
    int32_t category_count;
    uint16_t* codes;  // owned
    int32_t code_count;
    int32_t min_length;  // at least 1
    int32_t max_length;  // -1: no limit
} ls_meta_char_string;

typedef struct ls_meta_string_set {
    ls_meta_char_string* strings;  // owned records
    int32_t count;
} ls_meta_string_set;

struct ls_meta_string;
typedef struct ls_meta_logical_item {
    struct ls_meta_string* owner;
    char* text;  // owned, Shift-JIS
    ls_attribute attributes;
} ls_meta_logical_item;

typedef struct ls_meta_logical_data {
    struct ls_meta_string* owner;  // null in class entries
    ls_meta_string_set* candidates;  // owned
    ls_attribute attributes;
} ls_meta_logical_data;

typedef struct ls_meta_string {
    uint32_t flags;
    struct ls_meta_node* owner;
    ls_meta_logical_data* data;  // owned records
    int32_t data_count;
    ls_meta_logical_item* items;  // owned records
    int32_t item_count;
    ls_attribute attributes;
} ls_meta_string;

typedef struct ls_meta_node {
    int32_t kind;  // 0 ordinary; others are not numbered nor searched
    int32_t type;  // 0 ITEMS, 1 DATA
    int32_t Meta_Node_ID;
    char* Meta_Node_char;  // owned
    void* word5;
    struct ls_meta_node* parent;
    struct ls_meta_node** children;  // owned list
    int32_t child_count;
    ls_meta_string** strings;  // owned list
    int32_t string_count;
    ls_attribute attributes;
} ls_meta_node;

typedef struct ls_meta_class {
    int32_t number;
    char* name;  // owned
    uint32_t flags;
    uint32_t word4;
    int32_t entry_count;
    ls_meta_logical_data* entries;  // owned records
} ls_meta_class;

typedef struct ls_meta_logical_structure {
    ls_meta_node* root;
    ls_meta_string** strings;
    int32_t string_count;
    ls_meta_node** nodes;  // the root first
    int32_t node_count;
    ls_meta_class** classes;
    int32_t class_count;
    ls_attribute defaults;
} ls_meta_logical_structure;

// The version-1 form definition, given through the interface; the caller owns every record.
// Texts are Shift-JIS and NUL-terminated.
struct zuvoocr_keyword_entry;
typedef struct zuvoocr_keyword_class_ref {
    int32_t number;
    char* name;
} zuvoocr_keyword_class_ref;

// A group of extra strings: its strings and their count.
typedef struct zuvoocr_keyword_text_group {
    char** texts;
    int32_t count;
} zuvoocr_keyword_text_group;

typedef struct zuvoocr_keyword_extra {
    zuvoocr_keyword_text_group* prohibit;
    int32_t prohibit_count;
    zuvoocr_keyword_text_group* essential;
    int32_t essential_count;
} zuvoocr_keyword_extra;

// Flag bits of a string entry: 0x01 a cell booking needs more than 800 per mille coverage
// (of a data string: in cell), 0x02 vertical item, 0x04 whole region, 0x08 whole cell, 0x10
// interpolate only single-line items (multiple), 0x20 the data may be extended at wildcards.
typedef struct zuvoocr_keyword_string {
    uint32_t flags;
    int32_t data_count;  // data text alternatives (groups of labels)
    int32_t item_count;  // item text alternatives
    uint16_t max_char_no;
    uint16_t min_char_no;
    uint16_t fixed_char_no;
    int32_t ratio;   // per mille
    int32_t weight;  // per mille
    char** items;    // item_count texts
    ls_meta_string_set* data;  // data_count groups, each an array of labels
    int32_t merge_distance;
} zuvoocr_keyword_string;

typedef struct zuvoocr_keyword_entry {
    uint32_t node_flag;
    int32_t node_type;  // 0 ITEM, 1 DATA
    uint16_t meta_node_id;
    char* name;
    zuvoocr_keyword_class_ref* class_ref;  // or null
    struct zuvoocr_keyword_entry* parent;
    struct zuvoocr_keyword_entry** children;
    int32_t child_count;
    zuvoocr_keyword_string** strings;
    int32_t string_count;
    zuvoocr_keyword_extra* extras;
    int32_t extra_count;
    uint16_t max_str_no;
    uint16_t clique_flag;
    uint16_t matrix_flag;
    int16_t upper_item;
    int32_t position_flag;
    int32_t independent_flag;
    uint16_t foreside_count;
    struct zuvoocr_keyword_entry** foreside;
    uint16_t backside_count;
    struct zuvoocr_keyword_entry** backside;
    uint16_t elimination_count;
    struct zuvoocr_keyword_entry** elimination;
    uint16_t neighbour_count;
    struct zuvoocr_keyword_entry** neighbour;
} zuvoocr_keyword_entry;

typedef struct zuvoocr_keyword_class {
    uint32_t flags;
    int32_t merge_distance;
    ls_meta_string_set* data;  // data groups
    int32_t data_count;
} zuvoocr_keyword_class;

typedef struct zuvoocr_keyword {
    int32_t string_total;  // strings of all nodes
    zuvoocr_keyword_entry** nodes;  // entry 0 is the root
    int32_t node_count;
    zuvoocr_keyword_class* classes;  // the class keyword sets follow the node keyword sets
    int32_t class_count;
} zuvoocr_keyword;

// The form definition of the versioned logical-structure exports: version 1 or 2 picks the
// pipeline and which of the two definitions it reads.
struct zuvoocr_keyword;
typedef struct ocr_extended_param {
    uint32_t version;
    uint32_t reserved;
    struct zuvoocr_keyword* definition_v1;
    ls_meta_logical_structure* definition_v2;
} ocr_extended_param;

// 0, 0x10001 out of memory, 0x10000 a missing record, a null argument or an unknown node.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_make_root_node(ls_meta_logical_structure** out,
                                                                              const ls_attribute* attrs);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_add_subtree(ls_meta_logical_structure* meta,
                                                                           ls_meta_logical_structure* sub,
                                                                           int32_t parent_id);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_add_string(ls_meta_logical_structure* meta,
                                                                          ls_meta_node* node, ls_meta_string* string);
// Releases the string through the engine allocator; a string the node lacks changes nothing.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_delete_string(ls_meta_logical_structure* meta,
                                                                             ls_meta_node* node,
                                                                             ls_meta_string* string);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_add_logical_item(ls_meta_string* string,
                                                                                const char* text);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_add_logical_data(ls_meta_string* string,
                                                                                const ls_meta_string_set* set);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_edit_default_attribute(
    ls_meta_logical_structure* meta, const ls_attribute* attrs);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_edit_node_attribute(ls_meta_node* node,
                                                                                   const ls_attribute* attrs);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_edit_string_attribute(ls_meta_string* string,
                                                                                     const ls_attribute* attrs);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_edit_logical_item_attribute(
    ls_meta_logical_item* item, const ls_attribute* attrs);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_edit_logical_data_attribute(
    ls_meta_logical_data* data, const ls_attribute* attrs);
// Teaches an item node and its data node under parent_id from two nodes of a page's logical
// tree, widening the data node's position limits; 0 without adding for a null meta, item or data.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_partial_adding_tuple(
    ocr_document_structure* document, ls_meta_logical_structure* meta, ls_logical_node* item, ls_logical_node* data,
    int32_t parent_id);
// Removes the node and everything below it; an unknown identifier changes nothing and gives 0.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_meta_logical_structure_partial_delete_node(ls_meta_logical_structure* meta,
                                                                                   int32_t node_id);

struct ocr_document_structure;
struct ocr_logical_structure;
// Releases a document structure and a logical structure of it, either or both null; 0.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_document_structure(struct ocr_document_structure* structure,
                                                                  struct ocr_logical_structure* logical);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_segment4_result(void* result);
// Colour comparison; colours are three bytes (blue, green, red). The mode does not change
// the distance; the type chooses the nearness class (2 and 3 treat pure white and black apart).
OCRCORE_EXPORT float WINAPI zuvo_ocr_get_color_distance(const BYTE* a, const BYTE* b, int mode);
OCRCORE_EXPORT int WINAPI zuvo_ocr_get_color_is_near(const BYTE* a, const BYTE* b, int type);
// Areas of a 24-bit page (0x40008 for any other depth), text areas divided into text blocks,
// in page coordinates; pending as the thread's result (type 1).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment_color(const ocr_bitmap_image* image, uint32_t mode,
                                                        ocr_text_info* info);
// Blocks of the page (areas, text blocks by white base, white-on-black text) in page
// pixels, sorted by top then left; version byte (tenth byte of the parameter record) 4.
// The structure is released with zuvo_ocr_free_document_structure.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_layout_analysis(const ocr_document_input* input, const void* param,
                                                          struct ocr_document_structure** out);
// The blocks of the layout analysis pending as areas (type 1); white-on-black text blocks of
// 1-bit pages as kind 6.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment_color2(const ocr_bitmap_image* image, BYTE version,
                                                         ocr_text_info* info);
// Colour-document recognition and layout structure of a page given as a bitmap; the
// structure is released with zuvo_ocr_free_document_structure.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment_color_recognition(const ocr_document_input* input,
                                                                    const void* param,
                                                                    struct ocr_document_structure** out);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_layout_structure(const ocr_document_input* input,
                                                                     const void* param,
                                                                     struct ocr_document_structure** out);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_layout_structure2(const ocr_document_input* input,
                                                                      const void* param,
                                                                      struct ocr_document_structure** out);
// Gives colours to the structure *structure points to (made without them, its rectangles in
// page pixels): text, figure and line colours and area backgrounds into the given bytes of
// their slots. The options are those of the layout structure; the third word is not read.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_add_color(const ocr_document_input* input, const void* param,
                                                   uint32_t reserved, struct ocr_document_structure** structure);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_free_segment4_emf_result(void* result);
// Expands category bits into the codes the loaded dictionaries hold for them, appends the
// caller's codes and reports their categories. A call with a list in *list releases it.
// 1, or 0 when memory runs out.
OCRCORE_EXPORT int WINAPI zuvo_ocr_merge_category(uint32_t bits, const uint16_t* codes, int32_t count,
                                                  uint32_t* outBits, uint16_t** list, int32_t* length);

typedef ocr_status(WINAPI* zuvo_ocr_result_fn)(ocr_result*);
typedef ocr_status(WINAPI* zuvo_ocr_result_search_fn)(ocr_result*, ocr_search_buffer*);
typedef uint16_t(WINAPI* zuvo_ocr_get_searchword_size_fn)(void);
typedef int(WINAPI* zuvo_ocr_merge_category_fn)(uint32_t, const uint16_t*, int32_t, uint32_t*, uint16_t**,
                                                int32_t*);

// Segmentation. Areas of the region (text, tables, figures, rules) are left pending as area
// records (type 3) in page coordinates; mode 4 and 5 the full segmentation (5 with the second
// block-joining rule), 0 to 2 the simple one (horizontal, vertical, automatic). 0x20008 for a
// region without black pixels, 0x40008 when its components form no area. The seven image
// words are passed by value.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment(ocr_image_args image, uint32_t mode, ocr_text_info* info);
// As zuvo_ocr_segment, giving text blocks.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_textblock(ocr_image_args image, uint32_t mode, ocr_text_info* info);
// Text blocks of known characters (at most 60000; mode 4) into the caller's record, each area
// with its characters in reading order closed by a code-12 record; one 32-bit flag per
// character (1 once used). Released with zuvo_ocr_free_segment4_emf_result.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_textblock_emf(ocr_image_args image, const ocr_result_char* chars,
                                                        uint16_t count, BYTE mode, uint32_t* flags,
                                                        ocr_segment_result* out);
typedef ocr_status(WINAPI* zuvo_ocr_segment_fn)(ocr_image_args, uint32_t, ocr_text_info*);
typedef ocr_status(WINAPI* zuvo_ocr_textblock_emf_fn)(ocr_image_args, const ocr_result_char*, uint16_t, BYTE,
                                                      uint32_t*, ocr_segment_result*);

// ---- Text images: grey and colour pages turned into a magnified 1-bit image in which only
// the areas that look like text are binarised, each with its own threshold.

// The conversion parameters, passed by value (six 32-bit words).
typedef struct ocr_text_image_param {
    int32_t magnification;  // enlargement of the text image: 3, 2 or 1
    int32_t reserved;       // 0; keeps the reals on 8-byte boundaries on every target
    double window_scale;    // local window side per magnified stroke width
    double niblack_k;       // k of the local threshold mean + k x deviation
} ocr_text_image_param;
#ifdef __cplusplus
static_assert(sizeof(ocr_text_image_param) == 24, "the text-image parameters are six words");
#endif

// A 1, 4, 8 or 24-bit bitmap (header, then its colour table) to 8-bit grey rows padded to 4
// bytes, in the source's row order. Always 0; other depths and heights below 1 write nothing.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_BitmapToGrayImg(const BITMAPINFOHEADER* header, const BYTE* bits,
                                                          BYTE* grey);
// Parameters for a page of the resolution, the text image's width and height and its size
// in bytes (rows of ((W + 31) / 32) x 4 bytes). Always 0; null outputs are skipped.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_ExtractTextPara(uint32_t resolution, int32_t width, int32_t height,
                                                          ocr_text_image_param* param, int32_t* text_width,
                                                          int32_t* text_height, int32_t* text_size);
// The text image of a grey page (rows padded to 4 bytes) into the caller's buffer of the
// size zuvo_ocr_ExtractTextPara gives. 0, 0x60002 for a null grey image, 0x6xxxx failures.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_GrayToTextImg(const BYTE* grey, int32_t width, int32_t height,
                                                        uint32_t flags, ocr_text_image_param param,
                                                        BYTE* text_image);
// The text image of a 1, 4, 8 or 24-bit bitmap (flag 0x02: through its grey image).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_BitmapToTextImg(const BITMAPINFOHEADER* header, const BYTE* bits,
                                                          uint32_t flags, ocr_text_image_param param,
                                                          BYTE* text_image);
// ---- Whole-page binary images: every cell holding a pixel at or below a global threshold is
// enlarged by the magnification and decided by sub-pixel Niblack thresholds.

// Passed by value (six 32-bit words).
typedef struct ocr_bin_image_param {
    double global_k;        // k0 of the global threshold mean + k0 x deviation
    int32_t magnification;  // enlargement m
    int32_t window;         // odd window side of the local threshold, in magnified pixels
    double niblack_k;       // k of the local threshold
} ocr_bin_image_param;
#ifdef __cplusplus
static_assert(sizeof(ocr_bin_image_param) == 24, "the binary-image parameters are six words");
#endif

// Parameters for the resolution, the output's width W = (width - 1) x m + 1, height
// H = (height - 1) x m + 1 and size ((W + 31) >> 5) x H x 4. Always 0; null outputs are skipped.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_GrayToBinImgPara(uint32_t resolution, int32_t width, int32_t height,
                                                           ocr_bin_image_param* param, int32_t* bin_width,
                                                           int32_t* bin_height, int32_t* bin_size);
// The binary image of a grey page (rows padded to 4 bytes) into the caller's buffer of the
// size zuvo_ocr_GrayToBinImgPara gives. 0x60002 null pointer, 0x6000E zero or unusable
// parameters and sizes, 0x60001 no memory.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_GrayToBinImg(const BYTE* grey, int32_t width, int32_t height,
                                                       ocr_bin_image_param param, BYTE* bin_image);
// As zuvo_ocr_GrayToBinImg for a 1, 4, 8 or 24-bit bitmap; 0x60008 for other depths and rows
// counted from the top, 1 when its grey image cannot be allocated.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_BitmapToBinImg(const BITMAPINFOHEADER* header, const BYTE* bits,
                                                         ocr_bin_image_param param, BYTE* bin_image);
// 24-bit pixels (blue, green, red; rows of (width + 3) & ~3 pixels, no further padding) to
// grey rows of as many bytes. 0x60002 null pointer, 0x6000E zero size.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_ColorToGrayImg(const BYTE* bgr, int32_t width, int32_t height, BYTE* grey);

// Slide areas of a printed handout on an 8-bit grey page (rows of (width + 3) & ~3 bytes when
// padded is 1, else width bytes): rectangles of 4:3 proportions, and per rectangle the lean of
// its left and right borders (pixels per row) and of its top border (pixels per column). The
// arrays are released with zuvo_ocr_end_CalcPptArea; with a count of 0 they are all null.
// 0, 1 no memory, 8 labelling, 2 a null pointer, 14 a width or height outside 1..65535.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_CalcPptArea(const BYTE* grey, int32_t width, int32_t height, int32_t padded,
                                                      ocr_rect** areas, float** left_slopes, float** right_slopes,
                                                      float** top_slopes, uint16_t* count);
// Frees the arrays of zuvo_ocr_CalcPptArea when the count is not 0. Always 0.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end_CalcPptArea(ocr_rect* areas, float* left_slopes, float* right_slopes,
                                                          float* top_slopes, uint16_t count);

// Reads the page region as one text block and sizes its characters and lines. The structure
// (one page area holding that block) is handed back also when the reading fails and is
// released with zuvo_ocr_free_document_structure. 1 when it cannot be made (*out null),
// 0x20002 for a null argument, else the reading's status.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_charsize_estimation(const ocr_document_input* input, const void* param,
                                                              struct ocr_document_structure** out);

// Logical trees of a form page. The version-1 definition runs the first pipeline: *trees is
// set to null and *count to 0 first, and afterwards they hold what was built (one tree),
// which the caller releases with zuvo_ocr_free_logical_tree also after a failure. The
// pipeline may add recognised keyword characters to the document structure.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_logical_tree(const ocr_document_input* input, const void* param,
                                                                struct ocr_document_structure* doc,
                                                                ls_logical_tree*** trees, uint32_t* count,
                                                                zuvoocr_keyword* definition);
// The logical tree of a list form whose characters and ruled lines the caller holds: a
// document structure is built from them for the call (cells from the table library's
// CellMain) and read by the version-2 pipeline with ext's definition. 0x10000 when ext is
// not version 2 with a definition; 0x10001 when the structure cannot be built (memory, the
// table library or an entry missing, no cell); else the pipeline's status. trees and count
// as the version-2 pipeline handles them (a null *trees gets a new array of one tree).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_logical_tree_for_tabrix(
    const ocr_document_input* input, const void* param, ocr_doc_rule** rules, uint32_t rule_count,
    ocr_doc_char** chars, uint32_t char_count, void* keyword_result, uint32_t flag, ls_logical_tree*** trees,
    uint32_t* count, const ocr_extended_param* ext, int32_t mode);
// Reads every data area of the trees again, restricted to the characters its definition
// allows, and replaces its text, characters and lines. 0, or 1 when a new text cannot be
// allocated (the later areas are not read).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_data_area(const ocr_document_input* input, const void* param,
                                                             struct ocr_document_structure* doc,
                                                             ls_logical_tree** trees, uint32_t count,
                                                             const zuvoocr_keyword* definition);

// Form discrimination: one candidate per reference form, the caller's.
typedef struct ls_form_candidate {
    ls_logical_tree* tree;  // the reference tree of a sample page of the form
    uint32_t word2, word3;  // not read
    int32_t matched;        // written: the size of the consistent node set
    uint16_t* flags;        // one per reference node, written: 1 in the consistent set, else 0
} ls_form_candidate;
// Chooses the reference form whose nodes are displaced most consistently against those of
// page_trees[0] (mode 0 area centres, 1 corners) and sets *result to a copy of its tree moved
// onto the page, snapped to the cells or characters of holder's document when holder (whose
// first word points to the page's ocr_document_structure) is given, its data areas read
// again from the page image. node_ids (count in the low 16 bits, 0 every node) selects the
// nodes that take part. 0 also when no form scores above 0.66 (*result null); 0x20001 when
// memory runs out. The caller releases the tree's contents, then the record.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_form_discrimination_by_logical_structure(
    const ocr_document_input* input, const void* param, struct ocr_document_structure* const* holder, uint32_t unused,
    ls_logical_tree* const* page_trees, ls_form_candidate* const* forms, uint32_t form_count,
    const uint16_t* node_ids, uint32_t node_count, uint32_t mode, ls_logical_tree** result);

// Form-type identification: the caller's form types with keywords in numbered levels.
// A keyword needs n of a string's characters found in order; n is the seventh word of the
// record that the fourth word of its match record points to.
typedef struct ls_formtype_count {
    int32_t word1, word2, word3, word4, word5, word6;
    int32_t n;
} ls_formtype_count;
typedef struct ls_formtype_match {
    uint32_t word1, word2, word3;
    const ls_formtype_count* count;
} ls_formtype_match;
typedef struct ls_formtype_keyword {
    int32_t string_count;
    char** strings;  // NUL-terminated Shift-JIS alternatives
    const ls_formtype_match* match;
} ls_formtype_keyword;
typedef struct ls_formtype_entry {
    int32_t level;  // 0 upward
    int32_t keyword_count;
    ls_formtype_keyword** keywords;
} ls_formtype_entry;
typedef struct ls_formtype {
    uint32_t word1, word2, word3, word4;  // not read
    int32_t entry_count;
    ls_formtype_entry** entries;
    uint32_t word7;  // not read
    uint32_t* scores;  // written: cumulative per-mille score per level (engine block)
    int32_t scored_levels;  // written; 0 on entry
} ls_formtype;
typedef struct ls_formtype_list {
    int32_t count;
    ls_formtype** types;
    ls_formtype** sorted;  // written: the same pointers, best first (engine block)
} ls_formtype_list;
// Scores every form type on the page's text and sorts them best first: 0, or 0x10001.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_identify_formtype(uint32_t word1, uint32_t word2,
                                                            const struct ocr_document_structure* page,
                                                            ls_formtype_list* forms);
// Releases the score arrays and the sorted list (the pointers are left as they were); 0.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_identify_formtype_free_data(ls_formtype_list* forms);

// Extended logical-structure and extraction exports: each takes an ocr_extended_param and
// runs the version-1 form (word 2) or the version-2 form (word 3); any other version, or a
// null word for the chosen one, gives 0 and does nothing.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extended_recognize_logical_tree(
    const ocr_document_input* input, const void* param, struct ocr_document_structure* doc,
    ls_logical_tree*** trees, uint32_t* count, const ocr_extended_param* ext);
// Version 1 has no partial form: 0x10000.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extended_partial_recognize_logical_tree(
    const ocr_document_input* input, const void* param, struct ocr_document_structure* doc, ls_logical_tree* tree,
    const ocr_extended_param* ext);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extended_recognize_data_area(uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                                                      uintptr_t a4, uintptr_t a5,
                                                                      const ocr_extended_param* ext);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extended_verify_data_area(uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                                                   const ocr_extended_param* ext, uintptr_t a5,
                                                                   uintptr_t a6, uintptr_t a7);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_verify_data_area(uintptr_t a1, uintptr_t a2, uintptr_t a3, void* definition,
                                                          uintptr_t a5, uintptr_t a6, uintptr_t a7);
// The evaluation parameters of the word-evaluation exports (their second argument).
typedef struct ocr_evaluate_param {
    const void* recognition;  // the options record of the document exports, handed to the searches
    int32_t mode;             // 0 items and data, 1 items only, 2 data only; any other: neither
    uint32_t word3, word4;    // not read
} ocr_evaluate_param;
// What the form's item keywords and the data of the answer tree's DATA nodes (searched around
// each node's areas) are found as on the recognised page: one node per occurrence. param is
// an ocr_evaluate_param, answer the answer ls_logical_tree. On success *trees is a new array
// of one tree, whose last node is a common root over all the others; released with
// zuvo_ocr_free_logical_tree (count 1).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_word_evaluate(const ocr_document_input* input, const void* param,
                                                               struct ocr_document_structure* doc,
                                                               struct zuvoocr_keyword* definition, void* answer,
                                                               ls_logical_tree*** trees);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extended_extract_word_evaluate(
    const ocr_document_input* input, const void* param, struct ocr_document_structure* doc,
    const ocr_extended_param* ext, void* answer, ls_logical_tree*** trees);
// One data entry (an ext_data_entry of a keyword set; its occurrences are replaced) or one
// item (an ext_item_entry; occurrences appended) among the characters of the region (start
// and end inclusive) of a recognised document, leaving out those touching a hint rectangle.
// The hint rectangles, the document and the entry are passed as addresses.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_data(uint32_t resolution, ocr_point start, ocr_point end,
                                                      const ocr_rect* rects, uint32_t rect_count,
                                                      struct ocr_document_structure* doc, void* entry);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_item(uint32_t resolution, ocr_point start, ocr_point end,
                                                      const ocr_rect* rects, uint32_t rect_count,
                                                      struct ocr_document_structure* doc, void* item);
// The same over the page of the input, recognised into a document of the call's own.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recog_extract_data(const ocr_document_input* input, const void* param,
                                                            void* entry);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recog_extract_item(const ocr_document_input* input, const void* param,
                                                            void* item);
// Does nothing: 0xFFFFFFFF.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extract_word_light(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4);

// Articles of a newspaper-like page: the areas of the segmentation (in its order and kinds)
// and the articles pointing into them, released with zuvo_ocr_segment_article_free. Each
// call writes its trace to "trace.txt" in the current directory.
typedef struct ocr_article {
    uint32_t title_count;
    ocr_result_area** titles;
    uint32_t text_count;
    ocr_result_area** texts;
    uint32_t figure_count;
    ocr_result_area** figures;
    uint32_t table_count;
    ocr_result_area** tables;
} ocr_article;

typedef struct ocr_article_result {
    uint32_t article_count;
    ocr_article* articles;
} ocr_article_result;

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment_article(ocr_image_args image, ocr_result_area** areas,
                                                         uint32_t* area_count, ocr_article_result* articles);
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment_article_free(ocr_result_area* areas, ocr_article_result* articles);

// Business cards: the page is recognised into *doc (the caller's, released with
// zuvo_ocr_free_document_structure) and ranked against the cards of "meishi_db.txt" in the
// current directory, best first. *count: in the most wanted, out the number delivered; the
// array is released with zuvo_ocr_free_match_result. 0x10000 without a database.
typedef struct mis_match_entry {
    uint32_t number;
    uint32_t score;  // thousandths
} mis_match_entry;

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_document_matching(const ocr_document_input* input, const void* param,
                                                           struct ocr_document_structure** doc,
                                                           mis_match_entry** matches, uint32_t* count);
OCRCORE_EXPORT void WINAPI zuvo_ocr_free_match_result(mis_match_entry* matches);
