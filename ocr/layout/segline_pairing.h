// The successor-link skeleton shared by line joining and block joining: every object looks
// for its nearest successor and predecessor in a window; a successor link is kept when the
// two name each other.
#pragma once

#include "segline.h"

struct segline_pairing {
    bool (*key_x)(const ocr_layout_object* a);      // choice by x1/x2 (else y1/y2)
    bool (*window_x)(const ocr_layout_object* a);   // the reach runs along x (else y)
    // Reach towards candidate b; negative: b is not considered.
    int (*reach)(const ocr_layout_object* a, const ocr_layout_object* b, const ocr_object_list* list);
    int (*max_reach)(const ocr_layout_object* a, const ocr_object_list* list);  // the grid window
    int (*across)(const ocr_layout_object* a);  // null: 0
    bool (*size_rule)(const ocr_layout_object* a, const ocr_layout_object* b);
    bool (*test)(const ocr_layout_object* a, const ocr_layout_object* b, const ocr_object_list* list);
    bool (*keep)(const ocr_layout_object* a, const ocr_layout_object* b);  // extra rule on a mutual link
};

// 0, or 1 when memory ran out; leaves next_h (mutual successors) and clears next_v.
int segline_pair_objects(ocr_object_list* list, const segline_pairing& pairing);
