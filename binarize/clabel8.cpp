/*
 * The eight-neighbour counterpart, also with a workspace per call; callers labelling repeatedly
 * save allocations by keeping their own.
 */
#include "clabel.h"

int clabel8_label(CLABELCOMP** records, WORD* count, const BYTE* image, int width, int height, int pitch,
                  int* bandCount, int** bandStarts) {
    ClabelWorkspace workspace;
    return workspace.label8(records, count, image, width, height, pitch, bandCount, bandStarts);
}
