// Generic numeric tools of the table groups: an in-place heap sort of (pointer, key) pairs
// and a least-squares slope over one end of a sorted coordinate list.
#pragma once

#include <stdint.h>

struct ls_sort_element {
    void* item;
    uint32_t key;  // compared unsigned
};

// Sorts elements first..last (inclusive) by ascending key; not stable.
void ls_group_table_heap_sort(int first, int last, ls_sort_element* elements);
void ls_group_table_sift_down(ls_sort_element* elements, int index, int last);

// Slope of keys over values in per mille (integer means and division); 2147483647 when the
// values are all equal, 0 for no pair. The second word is the intercept-free mean key.
void ls_group_table_fit_slope(int n, const uint16_t* values, const uint16_t* keys, int32_t* slope, int32_t* second);
// As the fit, over the leading pairs whose keys lie below low + margin, or the trailing
// ones above high - margin, whichever are more (the leading ones on a tie).
void ls_group_table_end_slope(int n, const uint16_t* values, const uint16_t* keys, int margin, int low, int high,
                              int32_t* slope, int32_t* second);
