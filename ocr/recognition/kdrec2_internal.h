// What the lattice readers share: the per-call buffers, the per-line lattice build, the
// category handling and the passes after the lines are read.
#pragma once

#include <stdint.h>

#include "checkchar2.h"
#include "lattice.h"
#include "line_readers.h"

struct ocr_thread_data;

namespace kdrec2_detail {

struct reader_state {
    const kdrec2_read_call* call = nullptr;
    bool vertical = false;
    int line_count = 0;
    int16_t* groups = nullptr;
    int16_t* widths = nullptr;
    int16_t* heights = nullptr;
    ocr_line_fit* fits[2] = {nullptr, nullptr};
    ocr_cand_node* lattice = nullptr;
    int capacity = 0;
    ocr_cand_entry* lists = nullptr;  // the current line's, elementary then combined

    reader_state() = default;
    reader_state(const reader_state&) = delete;
    reader_state& operator=(const reader_state&) = delete;
    ~reader_state();
    // Sizes (given unless `estimate`), groups, check records and the lattice; 0 or 1.
    int prepare(const kdrec2_read_call& c, bool estimate);
    bool grow(int nodes);
    // Division (when asked), sorting, merging, nodes and classification of line `index`.
    // `strictLimit`: the node limit fails the line (8) instead of leaving the elementary
    // nodes. 0 or a status.
    int build_line(ocr_line_record* line, int index, bool divide, bool strictLimit, int* nodeCount, int* elementary);
    // Path marks 5 / 4, packed lists, and the lattice appended to the page lattice; 0 or 1.
    int mark_page_lattice(ocr_cand_node* path, int nodeCount);
};

bool shift_jis_post(const ocr_work_area* work);

// Adds and removes the thread's extra categories; removes them when it goes.
struct category_guard {
    ocr_thread_data* t;
    uint32_t saved;
    explicit category_guard(ocr_thread_data* th);
    category_guard(const category_guard&) = delete;
    category_guard& operator=(const category_guard&) = delete;
    ~category_guard();
    void add();
    void remove();
};

// The line's records to the callback: 0, -1 when it asked to stop, 1 on memory.
int send_line(const kdrec2_read_call& c, const ocr_line_record* line);
int post_pass(const kdrec2_read_call& c, bool skipCorrection, bool koreanGaps);
void map_symbols(ocr_cand_entry* list, int ncand);
int line_checks(const kdrec2_read_call& c, ocr_line_fit* const fits[2], bool kanaAlways);
int final_checks(const kdrec2_read_call& c, ocr_line_fit* const fits[2]);

}  // namespace kdrec2_detail
