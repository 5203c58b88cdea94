// The TIFF library build: libtiff itself (tiffio.h) and two functions that let a caller
// ask whether the library reported an error since a point it chose.
#pragma once

#include <tiffio.h>

#define TIFFKIT_API __attribute__((visibility("default")))

extern "C" {
// Forgets the errors recorded so far on the calling thread.
TIFFKIT_API void TIFFinitLastError(void);
// Nonzero when the library reported an error on the calling thread since the last
// TIFFinitLastError. With a buffer, its message is copied there (cut to size - 1 bytes).
TIFFKIT_API int TIFFgetLastError(char* message, int size);
}
