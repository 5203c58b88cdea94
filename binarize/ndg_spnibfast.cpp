// The whole rectangle up-sampled and thresholded by the grid Niblack delta-G. The coarse map
// the other members of the family start with would not change a pixel of this result, so it
// is not made.
#include "postprocess.h"
#include "subpixel.h"

BINCORE_EXPORT int WINAPI NDG_SPNibFast(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                        float deltaMin, int reserved, int window2, int s, float k2, float deltaMin2,
                                        int reserved2, char** out, int* outW, int* outH, int* outPitch, int x0,
                                        int y0, int x1, int y1) {
    (void)window;
    (void)k;
    (void)deltaMin;
    (void)reserved;
    SubPixelCall call;
    int rc = call.start(header, pixels, out, outW, outH, outPitch, x0, y0, x1, y1, s, 0);
    if (rc != BINCORE_OK) return rc;
    if (call.alloc_output() != BINCORE_OK) return BINCORE_NO_MEMORY;
    const BinGrey& g = call.grey;
    int W, H, pitch;
    rc = stage_result(subpixel_niblack_fast(g.pixels, g.stride, g.width, g.height, window2, k2, deltaMin2, reserved2, s,
                                            call.image.bits, &W, &H, &pitch));
    if (rc != BINCORE_OK) return rc;
    return call.finish(out, outW, outH, outPitch, BINCORE_OK);
}
