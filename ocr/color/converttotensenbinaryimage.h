// The binary image that ruled-line and dotted-line extraction works on.
#pragma once

#include "O9ipocrcore.h"
#include "win32/types.h"

// The two size parameters of the dotted-line binarization for a resolution.
void converttotensenbinaryimage_sizes(int resolution, int* p, int* q);
// The region of the request binarized into a page-sized 1-bit record (a two-colour page as
// it is). 0; 1 on memory failure; 8 when the binarization fails.
int converttotensenbinaryimage_make(const ocr_image_args* request, const BITMAPINFOHEADER* color,
                                    ocr_image_args* out);
