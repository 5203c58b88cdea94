// As NDG_SPNibFast: the sub-pixel stage does not consult a coarse map, so neither the coarse
// map nor its cleanup by edge strength is made.
#include "postprocess.h"
#include "subpixel.h"

BINCORE_EXPORT int WINAPI EdgeNib_SPNibFast(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                            float deltaMin, float edgeMin, int window2, int s, float k2,
                                            float deltaMin2, int reserved2, char** out, int* outW, int* outH,
                                            int* outPitch, int x0, int y0, int x1, int y1) {
    (void)window;
    (void)k;
    (void)deltaMin;
    (void)edgeMin;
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
