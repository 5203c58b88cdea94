// Block Otsu coarse map, then the TSub stage on the cells it marks.
#include "postprocess.h"
#include "subpixel.h"

// The order matters: start prepares the grey image, the coarse map is built from it, and only then
// can the TSub stage read both and write into the output allocated just before it.
BINCORE_EXPORT int WINAPI BlkOtsu_TSubNibFast(const BITMAPINFOHEADER* header, const BYTE* pixels, int blockSize,
                                              int stdMin, int window2, int s, float k2, char** out, int* outW,
                                              int* outH, int* outPitch, int x0, int y0, int x1, int y1) {
    SubPixelCall call;
    int rc = call.start(header, pixels, out, outW, outH, outPitch, x0, y0, x1, y1, s, kSubPixelCoarse);
    if (rc != BINCORE_OK) return rc;
    // Any failure of the map is reported as BINCORE_NO_MEMORY, unlike a failure of start, whose
    // own code is passed on.
    if (block_coarse_map(&call, blockSize, stdMin) != BINCORE_OK) return BINCORE_NO_MEMORY;
    if (call.alloc_output() != BINCORE_OK) return BINCORE_NO_MEMORY;
    const BinGrey& g = call.grey;
    int W, H, pitch;
    rc = stage_result(subpixel_tsub_niblack(g.pixels, g.stride, call.coarse.bits, g.width, g.height, call.coarse.pitch,
                                            window2, static_cast<double>(k2), s, call.image.bits, &W, &H, &pitch));
    if (rc != BINCORE_OK) return rc;
    return call.finish(out, outW, outH, outPitch, BINCORE_OK);
}
