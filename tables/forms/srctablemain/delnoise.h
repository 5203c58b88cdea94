// Cleaning of the full-resolution page before the table candidates are examined: specks
// everywhere and small components inside the band of a dotted-line candidate are erased,
// then the working image is made from the cleaned page.
#pragma once

#include <stdint.h>

#include "formrecords.h"

// The page is page_width x page_height pixels, rows of (page_width + 7) / 8 bytes; the
// candidates are in working pixels (page_reduction times smaller). `work` is the labelling
// work area. Returns 10 (out of memory) or -1 (labelling failed) with the page unchanged,
// else the stretch step's result, which sets work_width and work_height and *workImage.
int32_t delnoise(uint8_t* page, int32_t tateCount, int32_t yokoCount, const VLINE* tate, const HLINE* yoko,
                 uint8_t** workImage, int32_t dpi, void* work, void* unused);
