// The grid Niblack delta-G with weak specks removed, the TSub stage, and the up-scaled
// result cleaned of specks twice over the whole image.
#include "niblackutil.h"
#include "postprocess.h"
#include "subpixel.h"

BINCORE_EXPORT int WINAPI Niblack_DeltaG_PostProcess_SubPixel_Fast(const BITMAPINFOHEADER* header,
                                                                   const BYTE* pixels, int window, float k,
                                                                   float deltaMin, float edgeMin, int s, float k2,
                                                                   char** out, int* outW, int* outH, int* outPitch,
                                                                   int x0, int y0, int x1, int y1) {
    SubPixelCall call;
    int rc = call.start(header, pixels, out, outW, outH, outPitch, x0, y0, x1, y1, s,
                        kSubPixelCoarse | kSubPixelLabelCoarse | kSubPixelLabelOutput);
    if (rc != BINCORE_OK) return rc;
    const BinGrey& g = call.grey;
    if (niblack_deltag_grid(g.pixels, g.width, g.height, g.stride, window, k, 0, deltaMin, call.coarse.bits,
                            call.coarse.pitch) != 0)
        return BINCORE_NO_MEMORY;
    coarse_cleanup_whole(g, edgeMin, &call.coarse);
    if (call.alloc_output() != BINCORE_OK) return BINCORE_NO_MEMORY;
    int W, H, pitch;
    rc = stage_result(subpixel_tsub_niblack(g.pixels, g.stride, call.coarse.bits, g.width, g.height, call.coarse.pitch,
                                            window, static_cast<double>(k2), s, call.image.bits, &W, &H, &pitch));
    if (rc != BINCORE_OK) return rc;
    int result = BINCORE_OK;
    if (s > 1) {
        // The second pass sees what the first left; its result describes the image handed over.
        ClabelWorkspace workspace;
        const int first = upscaled_cleanup_whole(workspace, &call.image);
        const int second = upscaled_cleanup_whole(workspace, &call.image);
        result = upscaled_result(first == CLABEL_NO_MEMORY ? first : second);
    }
    return call.finish(out, outW, outH, outPitch, result);
}
