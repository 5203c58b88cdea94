// As Niblack_DeltaG_PostProcess_SubPixel, with the dark pixels smoothed before the TSub
// stage when it up-scales; an up-scaled result without black pixels is no failure here.
#include "memcorewrapper.h"
#include "postprocess.h"
#include "subpixel.h"

// Makes a cleaned coarse map at the input's resolution, then lets the TSub stage use it with the
// grey image to fill an output s times as large, which is cleaned of specks in turn. The coarse
// map comes from the unsmoothed grey image and must exist before the smoothing, which reads it.
// With s = 1 both the smoothing and the final cleanup are skipped.
BINCORE_EXPORT int WINAPI Niblack_DeltaG_PostProcess_SubPixel_Smooth2(const BITMAPINFOHEADER* header,
                                                                      const BYTE* pixels, int window, float k,
                                                                      float deltaMin, float edgeMin, int s, float k2,
                                                                      char** out, int* outW, int* outH,
                                                                      int* outPitch, int x0, int y0, int x1, int y1) {
    SubPixelCall call;
    int rc = call.start(header, pixels, out, outW, outH, outPitch, x0, y0, x1, y1, s,
                        kSubPixelCoarse | kSubPixelLabelCoarse | kSubPixelLabelOutput);
    if (rc != BINCORE_OK) return rc;
    const BinGrey& g = call.grey;
    if (niblack_coarse_map(&call, window, k, deltaMin, edgeMin) != BINCORE_OK) return BINCORE_NO_MEMORY;
    // With s = 1 the stage thresholds the working image as it is.
    const BYTE* stageGrey = g.pixels;
    // Declared outside the block because stageGrey still points into the smoothed image when the
    // stage runs.
    BinBlock smoothHold;
    if (s > 1) {
        BYTE* smoothed = nullptr;
        if (smooth_dark_pixels(g.pixels, call.coarse.bits, g.width, g.height, g.stride, call.coarse.pitch, &smoothed) !=
            BINCORE_OK)
            return BINCORE_NO_MEMORY;
        smoothHold.reset(smoothed);
        stageGrey = smoothed;
    }
    if (call.alloc_output() != BINCORE_OK) return BINCORE_NO_MEMORY;
    int W, H, pitch;
    // Either grey image is read with g.stride, so the smoothed one must keep the working image's
    // row layout.
    rc = stage_result(subpixel_tsub_niblack(stageGrey, g.stride, call.coarse.bits, g.width, g.height, call.coarse.pitch,
                                            window, static_cast<double>(k2), s, call.image.bits, &W, &H, &pitch));
    if (rc != BINCORE_OK) return rc;
    int result = BINCORE_OK;
    if (s > 1) {
        ClabelWorkspace workspace;
        result = upscaled_result(upscaled_cleanup_whole(workspace, &call.image));
        upscaled_cleanup_tiles(workspace, &call.image);
        // Only the empty result is turned into success; another failure of the whole-image pass
        // still reaches finish.
        if (result == BINCORE_EMPTY) result = BINCORE_OK;
    }
    return call.finish(out, outW, outH, outPitch, result);
}
