// The labeller's one module, shared by the 4- and the 8-connected entry points.
#pragma once

#include "clabel.h"

int clabel_label(bool eightConnected, CLABELCOMP** records, WORD* count, const BYTE* image, int width, int height,
                 int pitch, int* bandCount, int** bandStarts);
