// Stand-ins of outside engines for segmentation tests; the table library and the binarization
// engine are the real ones where a test binds them.
#pragma once

#include <vector>

#include "O9ipocrcore_table.h"
#include "segment_areas.h"

namespace segdouble {

// Binds the real table library (loaded by name from beside the program) for this test; the
// test program's listener unbinds it when the test ends.
void bind_table_library();

// Binds (or unbinds) the delivered binarization engine, loaded once from beside the program
// with its folder in the name, into the engine globals as the engine's start binds it.
void bind_binarization_engine(bool on);

// A thresholding stand-in of the binarization engine, kept for the layout-analysis benchmark
// whose colour path has always measured with it (black where a 24-bit pixel's green byte is
// below 128, rows as the header orders them; released with free_bits).
int WINAPI binarize_green(const BITMAPINFOHEADER* h, const BYTE* pixels, int, float, float, float, int, char** out,
                          int* pitch, int, int, int, int);
int WINAPI free_bits(void* p);

}  // namespace segdouble
