// Exports of the binarization engine O9ipbincore, as its callers bind them by name.
//
// Every producing export turns an inclusive rectangle x0..x1, y0..y1 of an 8-bit or 24-bit
// device-independent bitmap (a 40-byte header and a separate pointer to the first pixel row;
// rows in memory order, each padded to 4 bytes) into a new 1-bit image of the rectangle:
// rows of ((w + 31) / 32) * 4 bytes, most significant bit first, 1 = black. The image
// belongs to the caller from a successful return on and goes back through FreeBinImg, never
// to the caller's own heap. On any other return nothing is handed over.
#pragma once

#include "win32/types.h"

#ifdef O9IPBINCORE_BUILD
#define BINCORE_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define BINCORE_EXPORT extern "C"
#endif

#define BINCORE_LIBRARY_NAME "O9ipbincore.dll"

// Results of the producing exports.
#define BINCORE_OK 0
#define BINCORE_UNSUPPORTED 1  // depth other than 8 or 24, missing pointer, rectangle outside the image
#define BINCORE_NO_MEMORY 4
#define BINCORE_EMPTY 8        // an up-scaled result without any black pixel

// One Otsu threshold for the whole rectangle: black where grey < threshold.
BINCORE_EXPORT int WINAPI Otsu(const BITMAPINFOHEADER* header, const BYTE* pixels, int x0, int y0, int x1, int y1,
                               char** out, int* outPitch);
// Releases an image returned by any export; null is accepted.
BINCORE_EXPORT int WINAPI FreeBinImg(void* image);
// Windowed Niblack threshold with the delta-G contrast test, evaluated at every pixel.
BINCORE_EXPORT int WINAPI NiblackDeltaG(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                        float ratioMin, float deltaMin, char** out, int* outPitch, int x0, int y0,
                                        int x1, int y1);
// Niblack delta-G followed by the removal of noise components (small, thin or on weak edges).
BINCORE_EXPORT int WINAPI Niblack_DeltaG_NoizeRemove(const BITMAPINFOHEADER* header, const BYTE* pixels, int window,
                                                     float k, float deltaMin, float edgeMin, int areaMin, char** out,
                                                     int* outPitch, int x0, int y0, int x1, int y1);
BINCORE_EXPORT int WINAPI Niblack_DeltaG_NoizeRemove_fast(const BITMAPINFOHEADER* header, const BYTE* pixels,
                                                          int window, float k, float deltaMin, float edgeMin,
                                                          int areaMin, char** out, int* outPitch, int x0, int y0,
                                                          int x1, int y1);
BINCORE_EXPORT int WINAPI Niblack_DeltaG_NoizeRemove_Tensen_fast(const BITMAPINFOHEADER* header, const BYTE* pixels,
                                                                 int window, float k, float deltaMin, float edgeMin,
                                                                 int areaMin, int sizeMin, char** out,
                                                                 int* outPitch, int x0, int y0, int x1, int y1);

// The entries as callers bind them.
typedef int(WINAPI* OtsuFn)(const BITMAPINFOHEADER* header, const BYTE* pixels, int x0, int y0, int x1, int y1,
                            char** out, int* outPitch);
typedef int(WINAPI* FreeBinImgFn)(void* image);
typedef int(WINAPI* NiblackDeltaGFn)(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                     float ratioMin, float deltaMin, char** out, int* outPitch, int x0, int y0,
                                     int x1, int y1);
typedef int(WINAPI* Niblack_DeltaG_NoizeRemoveFn)(const BITMAPINFOHEADER* header, const BYTE* pixels, int window,
                                                  float k, float deltaMin, float edgeMin, int areaMin, char** out,
                                                  int* outPitch, int x0, int y0, int x1, int y1);
typedef int(WINAPI* Niblack_DeltaG_NoizeRemove_fastFn)(const BITMAPINFOHEADER* header, const BYTE* pixels,
                                                       int window, float k, float deltaMin, float edgeMin,
                                                       int areaMin, char** out, int* outPitch, int x0, int y0,
                                                       int x1, int y1);
typedef int(WINAPI* Niblack_DeltaG_NoizeRemove_Tensen_fastFn)(const BITMAPINFOHEADER* header, const BYTE* pixels,
                                                              int window, float k, float deltaMin, float edgeMin,
                                                              int areaMin, int sizeMin, char** out, int* outPitch,
                                                              int x0, int y0, int x1, int y1);
