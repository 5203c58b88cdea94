// The engine's process-wide state, the per-thread record, the per-call work area and the
// engine's locks.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include "O9ipbincore.h"
#include "O9ipocrcore.h"
#include "win32/sync.h"
#include "win32/types.h"

// Encoding modes (ocr_encoding_mode bits).
#define OCR_ENCODING_SHIFT_JIS 1u
#define OCR_ENCODING_GBK 2u
#define OCR_ENCODING_BIG5 4u
#define OCR_ENCODING_EUC_KR 8u
#define OCR_ENCODING_ASCII 16u

#define OCR_CATEGORY_RANGES 26

struct ocr_bayes_dictionary;
struct ocr_mqdf_dic;
struct ocr_cand_node;

// One of the three dictionary parts (basic, user 1, user 2).
struct ocr_dictionary_part {
    uint16_t class_count;
    // First class index (low 16 bits) and end index, exclusive (high 16 bits), relative to
    // the part's first class, in the order of the management files' category keys.
    uint32_t category_ranges[OCR_CATEGORY_RANGES];
};

// Everything the dictionary loaders fill; one per process.
struct ocr_dictionary_set {
    ocr_bayes_dictionary* bayes;   // the Bayes part, kept over zuvo_ocr_end
    int32_t sizing_word;           // length of the work area's last buffer
    uint16_t* class_codes;         // one character code per classifier class, parts in order
    ocr_dictionary_part parts[3];
    void* loader_tables;           // the recognition dictionary loader's own tables
    ocr_mqdf_dic* mqdf;
    int32_t language_module;       // 1 while the language module is loaded
    int32_t initialised;           // 1 from a successful dictionary load until zuvo_ocr_end
    int32_t sse2;                  // 0: the loader builds the packed fast matching table
};

// One per thread, created on first use.
struct ocr_thread_data {
    uint16_t option_flags;      // upper half of option word 1 (bits 0-2: dictionary parts)
    BYTE direction;             // of the running call
    uint32_t category_mask;
    // Post-correction: the class bits whose other width member alone is allowed (horizontal
    // lines only), and the category word as it stood when they were derived.
    uint32_t restriction_word;
    uint32_t class_mask_copy;
    int32_t pending_type;       // 0 none; 2, 4, 5, 6 select the linking step of the result export
    ocr_result pending;         // owned
    ocr_text_info pending_info;
    char* search_text;          // owned
    uint16_t search_limit;
    int32_t classifier_a;       // option bit 29 clear
    int32_t classifier_b;       // option bit 28 clear
    int32_t no_classifier;
    uint32_t extra_categories;
    uint32_t saved_categories;
    BYTE last_direction;        // 0 horizontal, 1 vertical
    uint16_t next_object_id;
    uint16_t page_tag;
    int32_t page_number;
    void* texture_head;
    void* texture_tail;
    uint32_t code_filter;       // enables the classifier's code filter (0 from every writer)
    int32_t no_reduction;       // non-zero: characters are read without the reduced vector
};

// One per recognition call; 16-byte aligned and zeroed.
struct ocr_work_area {
    ocr_dictionary_set* dictionaries;
    ocr_thread_data* thread;
    // Post-correction context: the previous corrected code, a copy written with it and the
    // previous code's score; the GBK rules keep their own code and copy.
    uint16_t charpost_prev_code;
    uint16_t charpost_prev_copy;
    uint16_t charpost_prev_score;
    uint16_t charpost_gbk_prev_code;
    uint16_t charpost_gbk_prev_copy;
    int32_t* class_scores_a;   // one entry per class
    int32_t* class_scores_b;
    BYTE* class_words4;        // 4 bytes per class
    BYTE* class_words8;        // 8 bytes per class
    BYTE* buffer280;
    BYTE* buffer16388;
    int32_t* sized_buffer;     // sizing_word entries
    int32_t counters[3];
    // The page lattice of the call (nodes and their candidate lists, page_lattice_count of
    // each), handed to the language module; the call's own, so concurrent calls keep apart.
    ocr_cand_node* page_lattice;
    ocr_candidate* page_lattice_lists;
    int32_t page_lattice_count;
};

// The bound binarization entries; all null when not bound.
struct ocr_bincore_entries {
    Niblack_DeltaG_NoizeRemove_fastFn noize_remove_fast;
    Niblack_DeltaG_NoizeRemove_Tensen_fastFn noize_remove_tensen_fast;
    NDG_SPNibFastFn spnibfast;
    FreeBinImgFn free_bin_img;
};

// Process-wide state; zero at load.
struct ocr_engine_globals {
    char engine_folder[260];  // with its trailing backslash
    CRITICAL_SECTION engine_lock;
    bool engine_lock_made;
    HMODULE auxcore;
    int32_t auxcore_present;
    HMODULE engine_module;
    pthread_key_t thread_key;
    bool thread_key_made;
    pthread_mutex_t recog_lock;
    pthread_mutex_t area_lock;
    pthread_mutex_t thread_lock;
    bool locks_made;
    int32_t worker_thread_count;  // changed under the thread-count lock
    uint32_t encoding_mode;
    ocr_dictionary_set dictionaries;
    HMODULE bincore;
    ocr_bincore_entries bincore_entries;
    HMODULE tablecore;
};

extern ocr_engine_globals ocr_globals;

#define ocr_encoding_mode (ocr_globals.encoding_mode)
#define ocr_dictionary_set_global (ocr_globals.dictionaries)
#define ocr_worker_thread_count (ocr_globals.worker_thread_count)

// Process attach and detach (run when the engine library is loaded and unloaded). Attach
// answers 1, or 0 when not even the single-thread form came up.
int ocr_process_attach();
void ocr_process_detach();

ocr_thread_data* globaldata_get();
ocr_work_area* globaldata_create_work_area();
void globaldata_free_work_area(ocr_work_area* area);
void globaldata_free_thread_data(void* record);
// 0, 1 (out of memory) or 14.
int globaldata_end_thread();

int globaldata_lock_recog();
int globaldata_unlock_recog();
int globaldata_lock_area();
int globaldata_unlock_area();
int globaldata_lock_thread();
int globaldata_unlock_thread();

// The binarization entries when bound, else null: its callers then answer 0x20010.
const ocr_bincore_entries* globaldata_bincore();
// An entry of the table-extraction library, or null when the library is not loaded or has
// no such entry: its callers then answer 0x20010.
FARPROC globaldata_table_entry(const char* name);
// Test seam: points the table-library handle at another module (null: none) and answers the
// previous one (zuvo_ocr_end frees whichever handle is set then).
HMODULE globaldata_set_table_module(HMODULE module);
