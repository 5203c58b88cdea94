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
#define BINCORE_UNSUPPORTED 1  // depth other than 8 or 24, missing pointer, rectangle outside the image,
                               // scale below 1, up-scaled size beyond what the engine holds
#define BINCORE_NO_MEMORY 4
// Two results of the exports that clean their up-scaled result (scale above 1) are not
// failures of the image: the output IS handed over with them, and the caller releases it
// with FreeBinImg as after 0.
#define BINCORE_LABELLING_NO_MEMORY 1  // Niblack_DeltaG_PostProcess_SubPixel*: the cleanup's labelling ran
                                       // out of memory, so the image was not cleaned
#define BINCORE_EMPTY 8        // Niblack_DeltaG_PostProcess_SubPixel and _Fast: the up-scaled result
                               // has no black pixel (or more components than the labeller holds)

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

// ---- Niblack delta-G with a sub-pixel stage. Each builds a coarse Niblack delta-G map of the
// rectangle (w x h), refines it at s times the resolution and hands over an image of
// W x H = (s (w - 1) + 1) x (s (h - 1) + 1) pixels (w x h for s = 1), rows of
// ((W + 31) / 32) * 4 bytes, with W, H and the row pitch in outW, outH and outPitch. A
// refined cell's sample lands one pixel right of and below its place, so with s = 1 the
// decision for pixel (x, y) stands at (x + 1, y + 1) and row 0 and column 0 are white.
//
// The exact coarse map in tiles with weak small specks removed, then the TSub stage (corner
// thresholds from the up-sampled window, window and k2), then for s > 1 small specks removed
// from the result. 0; for s > 1 also BINCORE_EMPTY or BINCORE_LABELLING_NO_MEMORY, WITH the
// output handed over. A window below 2 s leaves the output white.
BINCORE_EXPORT int WINAPI Niblack_DeltaG_PostProcess_SubPixel(const BITMAPINFOHEADER* header, const BYTE* pixels,
                                                              int window, float k, float deltaMin, float edgeMin,
                                                              int s, float k2, char** out, int* outW, int* outH,
                                                              int* outPitch, int x0, int y0, int x1, int y1);
// The same with the grid coarse map; the result's specks are removed twice. Results as above.
BINCORE_EXPORT int WINAPI Niblack_DeltaG_PostProcess_SubPixel_Fast(const BITMAPINFOHEADER* header,
                                                                   const BYTE* pixels, int window, float k,
                                                                   float deltaMin, float edgeMin, int s, float k2,
                                                                   char** out, int* outW, int* outH, int* outPitch,
                                                                   int x0, int y0, int x1, int y1);
// As Niblack_DeltaG_PostProcess_SubPixel, with the dark pixels smoothed before the TSub stage
// when s > 1. 0, or BINCORE_LABELLING_NO_MEMORY with the output handed over.
BINCORE_EXPORT int WINAPI Niblack_DeltaG_PostProcess_SubPixel_Smooth2(const BITMAPINFOHEADER* header,
                                                                      const BYTE* pixels, int window, float k,
                                                                      float deltaMin, float edgeMin, int s, float k2,
                                                                      char** out, int* outW, int* outH,
                                                                      int* outPitch, int x0, int y0, int x1, int y1);
// The whole rectangle up-sampled and thresholded by the grid Niblack delta-G (window2 in
// up-sampled pixels, k2, deltaMin2). The first-stage parameters do not change the result.
BINCORE_EXPORT int WINAPI NDG_SPNibFast(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                        float deltaMin, int reserved, int window2, int s, float k2, float deltaMin2,
                                        int reserved2, char** out, int* outW, int* outH, int* outPitch, int x0,
                                        int y0, int x1, int y1);
// The grid coarse map, then the sub-pixel Otsu stage (local Otsu threshold + k2 deviations).
BINCORE_EXPORT int WINAPI NDG_SPOtsu(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                     float deltaMin, int reserved, int window2, int s, float k2, char** out,
                                     int* outW, int* outH, int* outPitch, int x0, int y0, int x1, int y1);
// The grid coarse map, then the TSub stage.
BINCORE_EXPORT int WINAPI NDG_TSubNibFast(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                          float deltaMin, int reserved, int window2, int s, float k2, char** out,
                                          int* outW, int* outH, int* outPitch, int x0, int y0, int x1, int y1);
// As NDG_SPNibFast (the edge minimum does not change the result either).
BINCORE_EXPORT int WINAPI EdgeNib_SPNibFast(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                            float deltaMin, float edgeMin, int window2, int s, float k2,
                                            float deltaMin2, int reserved2, char** out, int* outW, int* outH,
                                            int* outPitch, int x0, int y0, int x1, int y1);
// The grid coarse map with weak small specks removed, then the sub-pixel Otsu stage.
BINCORE_EXPORT int WINAPI EdgeNib_SPOtsu(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                         float deltaMin, float edgeMin, int window2, int s, float k2, char** out,
                                         int* outW, int* outH, int* outPitch, int x0, int y0, int x1, int y1);

// ---- Block Otsu. The coarse map comes from whole blockSize x blockSize blocks, each
// thresholded by its own Otsu level when its grey deviation exceeds stdMin; columns and rows
// beyond the last whole block, and flat blocks, stay white. Output as above; 0 on success.
//
// Not available: always returns 1 and writes nothing.
BINCORE_EXPORT int WINAPI BlkOtsu_SubPixel_Niblack(...);
// The sub-pixel stage of NDG_SPNibFast (the blocks do not change the result).
BINCORE_EXPORT int WINAPI BlkOtsu_SubPixel_NiblackF(const BITMAPINFOHEADER* header, const BYTE* pixels, int blockSize,
                                                    int stdMin, int window2, float k2, float deltaMin2, int reserved2,
                                                    int s, char** out, int* outW, int* outH, int* outPitch, int x0,
                                                    int y0, int x1, int y1);
// Then the sub-pixel Otsu stage.
BINCORE_EXPORT int WINAPI BlkOtsu_SubPixel_Otsu(const BITMAPINFOHEADER* header, const BYTE* pixels, int blockSize,
                                                int stdMin, int window2, int s, float k2, char** out, int* outW,
                                                int* outH, int* outPitch, int x0, int y0, int x1, int y1);
// Then the TSub stage.
BINCORE_EXPORT int WINAPI BlkOtsu_TSubNibFast(const BITMAPINFOHEADER* header, const BYTE* pixels, int blockSize,
                                              int stdMin, int window2, int s, float k2, char** out, int* outW,
                                              int* outH, int* outPitch, int x0, int y0, int x1, int y1);
// The whole image with 32-pixel blocks and deviation minimum 10; then with s = 1 the TSub
// stage (window, Niblack factor k), otherwise the sub-pixel Otsu stage (window, k deviations
// added to the local Otsu level). The three unused ints are accepted and not read.
BINCORE_EXPORT int WINAPI BinarizeMobile(const BITMAPINFOHEADER* header, const BYTE* pixels, int window,
                                         int unused1, int unused2, int unused3, int s, float k, char** out,
                                         int* outW, int* outH, int* outPitch);

// ---- Character fields. Cleans a 1-bit image in place (rows of `pitch` bytes, most
// significant bit first, 1 = black): keeps the components of the text line around the
// image's horizontal centre and erases specks, strokes 843 columns wide or more, components
// off the line and those beyond wide blank gaps. 0 (also when there is nothing to erase);
// 4 when memory runs out (nothing erased); 1 for a null image, a side below 1 or above 65535
// or a pitch below (width + 7) / 8 (untouched). Pad bits after the last column are not
// pixels: they are neither read as such nor changed.
BINCORE_EXPORT int WINAPI GetCharImg(char* image, int width, int height, int pitch);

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
typedef int(WINAPI* Niblack_DeltaG_PostProcess_SubPixelFn)(const BITMAPINFOHEADER* header, const BYTE* pixels,
                                                           int window, float k, float deltaMin, float edgeMin, int s,
                                                           float k2, char** out, int* outW, int* outH,
                                                           int* outPitch, int x0, int y0, int x1, int y1);
typedef Niblack_DeltaG_PostProcess_SubPixelFn Niblack_DeltaG_PostProcess_SubPixel_FastFn;
typedef Niblack_DeltaG_PostProcess_SubPixelFn Niblack_DeltaG_PostProcess_SubPixel_Smooth2Fn;
typedef int(WINAPI* NDG_SPNibFastFn)(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                     float deltaMin, int reserved, int window2, int s, float k2, float deltaMin2,
                                     int reserved2, char** out, int* outW, int* outH, int* outPitch, int x0, int y0,
                                     int x1, int y1);
typedef int(WINAPI* NDG_SPOtsuFn)(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                  float deltaMin, int reserved, int window2, int s, float k2, char** out, int* outW,
                                  int* outH, int* outPitch, int x0, int y0, int x1, int y1);
typedef NDG_SPOtsuFn NDG_TSubNibFastFn;
typedef int(WINAPI* EdgeNib_SPNibFastFn)(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                         float deltaMin, float edgeMin, int window2, int s, float k2,
                                         float deltaMin2, int reserved2, char** out, int* outW, int* outH,
                                         int* outPitch, int x0, int y0, int x1, int y1);
typedef int(WINAPI* EdgeNib_SPOtsuFn)(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                      float deltaMin, float edgeMin, int window2, int s, float k2, char** out,
                                      int* outW, int* outH, int* outPitch, int x0, int y0, int x1, int y1);
typedef int(WINAPI* BlkOtsu_SubPixel_NiblackFn)(...);
typedef int(WINAPI* BlkOtsu_SubPixel_NiblackFFn)(const BITMAPINFOHEADER* header, const BYTE* pixels, int blockSize,
                                                 int stdMin, int window2, float k2, float deltaMin2, int reserved2,
                                                 int s, char** out, int* outW, int* outH, int* outPitch, int x0,
                                                 int y0, int x1, int y1);
typedef int(WINAPI* BlkOtsu_SubPixel_OtsuFn)(const BITMAPINFOHEADER* header, const BYTE* pixels, int blockSize,
                                             int stdMin, int window2, int s, float k2, char** out, int* outW,
                                             int* outH, int* outPitch, int x0, int y0, int x1, int y1);
typedef BlkOtsu_SubPixel_OtsuFn BlkOtsu_TSubNibFastFn;
typedef int(WINAPI* BinarizeMobileFn)(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, int unused1,
                                      int unused2, int unused3, int s, float k, char** out, int* outW, int* outH,
                                      int* outPitch);
typedef int(WINAPI* GetCharImgFn)(char* image, int width, int height, int pitch);
