// Bridges to the optional outside recognisers: the stamp and text-pattern extractor, the
// handwriting recogniser, the alphanumeric recogniser with its online lexicon and the
// half-width character engine. Each is loaded by its bare file name; a missing library or
// entry makes its bridge answer a fixed code. Arguments of the forwarding bridges are
// passed through unchanged as pointer-sized words.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "O9ipocrcore.h"

typedef uintptr_t ocr_word;

// StampPatternKit: loaded at initialisation, each entry looked up at every call; 4 when
// the library or the entry is missing.
int extengine_load_stamp_dll();
void extengine_unload_stamp_dll();
int extengine_ExtractStamp(ocr_word a1, ocr_word a2, ocr_word a3, ocr_word a4, ocr_word a5);
int extengine_ExtractTextPattern(ocr_word a1, ocr_word a2, ocr_word a3, ocr_word a4);
int extengine_FreeEstimatedOutput(ocr_word result);

// Glyphcore.
void extengine_load_handwriting();
void extengine_end_handwriting();
int extengine_handwriting_loaded();

// AlphaNumericRecogEngine with OnlineLexicon, under "ASCII" only (0 elsewhere): the answer
// of its initialisation, -1 when a library or entry is missing.
int extengine_load_alnum();
void extengine_end_alnum();
int extengine_AlphaNumericCharStringNN(const ocr_word args[12]);
void extengine_FreeMemInDLL(ocr_word block);
int extengine_nProcessLineCPP(const ocr_word args[10]);

// ANKSEngine: 0 when loaded, 4 when the library or an entry is missing, or the code its
// initialisation answered.
int extengine_load_anks();
int extengine_end_anks();
int extengine_anks_loaded();
int extengine_recog_anks(const ocr_word args[10]);
void extengine_free_anks_result(ocr_word result, ocr_word word);

// The field the handwriting bridge reads.
struct ocr_field_image {
    int16_t resolution;
    int16_t bytes_per_line;
    int16_t height;
    const BYTE* bits;
    ocr_point start;  // (x1, y1)
    ocr_point end;    // (x2, y2)
};

// Reads the field with the handwriting recogniser: 1 with the records (entries plus the
// end record, allocated with ocr_mem_calloc, the caller's), or 0 without a result.
int handwriterecogwrapper_recognize(const ocr_field_image* field, int32_t* count, ocr_result_char** records);

// The recogniser's answer record (exact layout).
#define OCR_HANDWRITING_MAX_ENTRIES 137
#pragma pack(push, 1)
struct ocr_handwriting_entry {
    uint16_t kind;  // 1 ends (at its second occurrence), 2 skipped
    uint16_t unused;
    uint16_t left, top, right, bottom;
    ocr_candidate candidates[10];
};
struct ocr_handwriting_answer {
    uint32_t size;  // 7156
    BYTE reserved4[16];
    uint32_t count;
    BYTE reserved24[8];
    ocr_handwriting_entry entries[OCR_HANDWRITING_MAX_ENTRIES];
};
#pragma pack(pop)
static_assert(sizeof(ocr_handwriting_entry) == 52, "an answer entry is 52 bytes");
static_assert(sizeof(ocr_handwriting_answer) == 7156, "the answer record is 7156 bytes");

// The request handed to the recogniser, with its image list and descriptor: the field's
// layout with pointer-sized addresses.
struct ocr_handwriting_image {
    const BYTE* bits;
    uint16_t width;  // bytes per line x 8
    uint16_t height;
    uint16_t bytes_per_line;
    BYTE reserved[22];
};
struct ocr_handwriting_image_list {
    int32_t images;  // 1
    int32_t reserved0;
    ocr_handwriting_image* image;
    BYTE reserved[20];
};
struct ocr_handwriting_request {
    uint16_t w0;  // 2
    uint16_t w2;
    uint16_t w4;  // 1
    uint16_t w6;  // 136
    uint16_t w8;  // 136
    uint16_t w10; // 1
    uint16_t w12; // 1
    BYTE reserved14[18];
    uint16_t corners[8];  // (x1, y1), (x1, y2), (x2, y2), (x2, y1)
    BYTE reserved48[96];
    ocr_handwriting_image_list* images;
    ocr_handwriting_answer* answer;
    BYTE reserved[52];
};
static_assert(offsetof(ocr_handwriting_request, corners) == 32, "corners at 32");
static_assert(offsetof(ocr_handwriting_request, images) == 144, "image list at 144");

typedef int(WINAPI* Q7cuFcrInit_fn)(void** handle, int32_t zero);
typedef int(WINAPI* Q7cuFcrRecog_fn)(void* handle, ocr_handwriting_request* request);
typedef int(WINAPI* Q7cuFcrTerm_fn)(void* handle);

// Turns an answer into records (entries + 1, the last the end record); 1, or 0 when
// memory runs out. At most the 137 entries the record holds are read.
int handwriterecogwrapper_convert(const ocr_handwriting_answer* answer, int32_t* count, ocr_result_char** records);
