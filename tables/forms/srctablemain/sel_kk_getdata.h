// Table data preparation: dotted-line candidates and specks removed, the label table
// built, and one of the two form-table pipelines run on the labelled working image.
#pragma once

#include <stdint.h>

#include "formrecords.h"

// Returns 0 with the accepted tables in *tables (released with s_freehyou), 10 out of
// memory, 20 too many labels, or another failure code; on failure nothing is handed over.
// *labels may be replaced by a shorter copy (the caller releases what it then holds).
int32_t sel_kk_getdata(uint8_t* imageA, uint8_t* imageB, uint8_t* work, int32_t width, int32_t height, int32_t dpi,
                       XYLABEL** labels, int32_t labelCount, SELHYOU** tables, int32_t* tableCount, int32_t zero,
                       uint8_t* grey, int32_t greyWidth, int32_t greyHeight, int32_t* labelMap, int32_t linesOnly,
                       int32_t threePass);
