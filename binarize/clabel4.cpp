/*
 * Labels through a workspace local to the call, so the work arrays are freed on return while the
 * records handed over live on.
 */
#include "clabel.h"

int clabel4_label(CLABELCOMP** records, WORD* count, const BYTE* image, int width, int height, int pitch,
                  int* bandCount, int** bandStarts) {
    ClabelWorkspace workspace;
    return workspace.label4(records, count, image, width, height, pitch, bandCount, bandStarts);
}
