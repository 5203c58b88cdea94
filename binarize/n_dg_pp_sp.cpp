// Niblack delta-G in tiles with weak specks removed, the TSub stage at s times the
// resolution, and the up-scaled result cleaned of specks over the whole image and tile by
// tile.
#include "memcorewrapper.h"
#include "postprocess.h"
#include "subpixel.h"

BINCORE_EXPORT int WINAPI Niblack_DeltaG_PostProcess_SubPixel(const BITMAPINFOHEADER* header, const BYTE* pixels,
                                                              int window, float k, float deltaMin, float edgeMin,
                                                              int s, float k2, char** out, int* outW, int* outH,
                                                              int* outPitch, int x0, int y0, int x1, int y1) {
    SubPixelCall call;
    int rc = call.start(header, pixels, out, outW, outH, outPitch, x0, y0, x1, y1, s,
                        kSubPixelCoarse | kSubPixelLabelCoarse | kSubPixelLabelOutput);
    if (rc != BINCORE_OK) return rc;
    const BinGrey& g = call.grey;
    if (niblack_coarse_map(&call, window, k, deltaMin, edgeMin) != BINCORE_OK) return BINCORE_NO_MEMORY;
    if (call.alloc_output() != BINCORE_OK) return BINCORE_NO_MEMORY;
    int W, H, pitch;
    rc = stage_result(subpixel_tsub_niblack(g.pixels, g.stride, call.coarse.bits, g.width, g.height, call.coarse.pitch,
                                            window, static_cast<double>(k2), s, call.image.bits, &W, &H, &pitch));
    if (rc != BINCORE_OK) return rc;
    int result = BINCORE_OK;
    if (s > 1) {
        ClabelWorkspace workspace;
        result = upscaled_result(upscaled_cleanup_whole(workspace, &call.image));
        upscaled_cleanup_tiles(workspace, &call.image);
    }
    return call.finish(out, outW, outH, outPitch, result);
}
