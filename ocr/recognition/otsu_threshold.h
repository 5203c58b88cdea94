// One-dimensional Otsu split of a histogram, and the release of a set of five layout lists.
#pragma once

#include <stdint.h>

struct ocr_object_list;

// The bin (0..last_bin) that maximises the between-class variance of counts[0..last_bin];
// -1 for an empty histogram or when memory runs out. `unused` is not read.
int otsu_threshold_compute(const int32_t* counts, int last_bin, int unused);
// Frees the objects and arrays of five consecutive lists, then clears the five records.
void segline_free_list_set(ocr_object_list* lists);
