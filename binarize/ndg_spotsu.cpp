// The grid Niblack delta-G coarse map, then the sub-pixel Otsu stage on the cells it marks.
#include "niblackutil.h"
#include "postprocess.h"
#include "subpixel.h"

// Runs two stages over one SubPixelCall: the grid method fills the coarse bitmap from the grey
// pixels, then the Otsu stage reads both and writes the output image, each failure returning
// before finish.
BINCORE_EXPORT int WINAPI NDG_SPOtsu(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                     float deltaMin, int reserved, int window2, int s, float k2, char** out,
                                     int* outW, int* outH, int* outPitch, int x0, int y0, int x1, int y1) {
    SubPixelCall call;
    int rc = call.start(header, pixels, out, outW, outH, outPitch, x0, y0, x1, y1, s, kSubPixelCoarse);
    if (rc != BINCORE_OK) return rc;
    const BinGrey& g = call.grey;
    // A nonzero result here means only that the grid's work buffers could not be allocated; a
    // window below 1 or a NaN k gives an all-white map and 0, so the Otsu stage still runs.
    if (niblack_deltag_grid(g.pixels, g.width, g.height, g.stride, window, k, reserved, deltaMin, call.coarse.bits,
                            call.coarse.pitch) != 0)
        return BINCORE_NO_MEMORY;
    if (call.alloc_output() != BINCORE_OK) return BINCORE_NO_MEMORY;
    int W, H, pitch;
    rc = stage_result(subpixel_otsu(g.pixels, g.stride, call.coarse.bits, g.width, g.height, call.coarse.pitch, window2,
                                    static_cast<double>(k2), s, call.image.bits, &W, &H, &pitch));
    if (rc != BINCORE_OK) return rc;
    return call.finish(out, outW, outH, outPitch, BINCORE_OK);
}
