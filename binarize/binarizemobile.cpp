// Binarization of whole camera images: block Otsu with fixed blocks, then the TSub stage at
// the input resolution or the sub-pixel Otsu stage when up-scaling.
#include "postprocess.h"
#include "subpixel.h"

namespace {
constexpr int kMobileBlock = 32;
constexpr int kMobileDeviationMin = 10;
}  // namespace

BINCORE_EXPORT int WINAPI BinarizeMobile(const BITMAPINFOHEADER* header, const BYTE* pixels, int window,
                                         int unused1, int unused2, int unused3, int s, float k, char** out,
                                         int* outW, int* outH, int* outPitch) {
    (void)unused1;
    (void)unused2;
    (void)unused3;
    if (!header) return BINCORE_UNSUPPORTED;
    // The whole image, whichever way its rows are stored.
    const int64_t w = header->biWidth;
    const int64_t h = header->biHeight < 0 ? -static_cast<int64_t>(header->biHeight) : header->biHeight;
    if (w < 1 || h < 1 || h > INT32_MAX) return BINCORE_UNSUPPORTED;
    SubPixelCall call;
    int rc = call.start(header, pixels, out, outW, outH, outPitch, 0, 0, static_cast<int>(w - 1), static_cast<int>(h - 1), s, kSubPixelCoarse);
    if (rc != BINCORE_OK) return rc;
    if (block_coarse_map(&call, kMobileBlock, kMobileDeviationMin) != BINCORE_OK) return BINCORE_NO_MEMORY;
    if (call.alloc_output() != BINCORE_OK) return BINCORE_NO_MEMORY;
    const BinGrey& g = call.grey;
    int W, H, pitch;
    if (s == 1)
        rc = subpixel_tsub_niblack(g.pixels, g.stride, call.coarse.bits, g.width, g.height, call.coarse.pitch, window,
                                   static_cast<double>(k), 1, call.image.bits, &W, &H, &pitch);
    else
        rc = subpixel_otsu(g.pixels, g.stride, call.coarse.bits, g.width, g.height, call.coarse.pitch, window,
                           static_cast<double>(k), s, call.image.bits, &W, &H, &pitch);
    rc = stage_result(rc);
    if (rc != BINCORE_OK) return rc;
    return call.finish(out, outW, outH, outPitch, BINCORE_OK);
}
