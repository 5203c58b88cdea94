#include "clabel_scan.h"

int clabel8_label(CLABELCOMP** records, WORD* count, const BYTE* image, int width, int height, int pitch,
                  int* bandCount, int** bandStarts) {
    return clabel_label(true, records, count, image, width, height, pitch, bandCount, bandStarts);
}
