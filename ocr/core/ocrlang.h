// The bridge to the language-processing library O9iplangcore: loads and binds it, keeps
// the process-wide context every call receives, turns engine calls into its requests and
// copies its answers into engine-owned character arrays.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"

#define OCRLANG_LIBRARY_NAME "O9iplangcore.dll"

// What passes across (addresses pointer-sized, fields in order).
struct ocrlang_context {
    uint32_t library_word;   // the library's own; cleared before loading
    uint16_t reading_mode;   // low byte of option word 0
    uint16_t category_mask;  // low 16 bits of option word 1
    BYTE language_mode;      // option word 2 AND 3
    BYTE reserved[3];
    char* data_path;
    char* second_path;       // or null
};

struct ocrlang_request {
    ocr_result_char* chars;
    uintptr_t language[3];   // the caller's language record
    uint16_t count;
    BYTE language_byte;
    BYTE reserved;
    uint32_t zero;
};

struct ocrlang_answer {
    ocr_result_char* chars;  // the library's
    uint16_t reserved;
    uint16_t count;
    int32_t value;           // zuvo_ocr_lang_evaluate: the evaluation value, lower is better
};

struct ocrlang_text_block {
    char* buffer;
    uint16_t capacity;
    uint16_t length;  // written by the library
};

// The caller's language record: three words and a byte.
struct ocrlang_language {
    uintptr_t words[3];
    BYTE byte;
};

// The caller's text slot: its buffer and capacity; the capacity field receives the length.
struct ocrlang_text_slot {
    char* buffer;
    uint16_t capacity;
};

typedef int(WINAPI* zuvo_ocr_lang_init_fn)(ocrlang_context* context, ocrlang_answer* answer);
typedef int(WINAPI* zuvo_ocr_lang_process_fn)(ocrlang_context context, ocrlang_request request,
                                              ocrlang_answer* answer);
typedef int(WINAPI* zuvo_ocr_lang_process2_fn)(ocrlang_context context, ocrlang_request request,
                                               const void* segments, ocrlang_text_block* text,
                                               ocrlang_answer* answer);
typedef int(WINAPI* zuvo_ocr_lang_evaluate_fn)(ocrlang_context context, ocrlang_request request,
                                               const char* candidate, ocrlang_answer* answer);
typedef int(WINAPI* zuvo_ocr_lang_destroy_fn)(ocrlang_context context, ocrlang_answer* answer);

// 0; 7 library or entry missing; 1 out of memory; 0x2000d its initialisation failed.
int ocrlang_init(const char* engineFolder, const char* dataPath, const char* secondPath);
int ocrlang_end();
// 0; 13 the library failed; 1 an empty answer or out of memory (the caller keeps its records).
int ocrlang_process(const ocr_recog_options* options, ocr_result* result, const ocrlang_language* language);
// As ocrlang_process, with the text; 0 without a call when the slot holds no room.
int ocrlang_process2(const ocr_recog_options* options, ocr_result* result, ocrlang_text_slot* text,
                     const void* segments, const ocrlang_language* language);
int ocrlang_process_line(const ocr_recog_options* options, ocr_result* result, ocrlang_text_slot* text,
                         const void* segments, const ocrlang_language* language);
// As ocrlang_process, through the evaluation entry; *value (when given) receives the
// evaluation value the answer carries (0 when the library leaves it).
int ocrlang_evaluate(const char* candidate, const ocr_recog_options* options, ocr_result* result,
                     const ocrlang_language* language, int32_t* value);
