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

// A group of cell matrices handled together (version-1 table procedures).
struct ls_table_group {
    int32_t* members;  // matrix indexes
    int32_t member_count;
};
struct ls_cell_matrix;
struct ls_params_v1;
struct ls_state;

// One group holding matrix 0. 0x10001 when memory runs out (list null, count 0).
uint32_t ls_group_table_single(ls_table_group** groups, int32_t* count);
// The groups of the matrices following the order list (matrix indexes, count entries): every
// matrix carries its own label, so each forms a group of its own, in list order. 0x10001
// when memory runs out (list null, count 0).
uint32_t ls_group_table_groups(const ls_params_v1* params, ls_state* state, ls_cell_matrix* matrices, int32_t count,
                               const int32_t* order, ls_table_group** groups, int32_t* group_count, int32_t unused);
// Releases a group list of count groups.
void ls_group_table_free_groups(ls_table_group* groups, int32_t count);
// A node flagged in two members of the group stays flagged in the earlier one only: the
// later one's node and its item and data sets get flags 0. Always 0.
uint32_t ls_group_table_unspot_duplicates(ls_cell_matrix* matrices, const ls_table_group* group);
