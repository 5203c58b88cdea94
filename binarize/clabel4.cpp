#include "clabel_scan.h"

int clabel4_label(CLABELCOMP** records, WORD* count, const BYTE* image, int width, int height, int pitch,
                  int* bandCount, int** bandStarts) {
    return clabel_label(false, records, count, image, width, height, pitch, bandCount, bandStarts);
}
