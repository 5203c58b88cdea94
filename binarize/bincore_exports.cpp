// The contract's own exports: FreeBinImg and Otsu, and the exact Niblack delta-G export.
#include "bincore.h"
#include "memcorewrapper.h"
#include "niblackutil.h"
#include "otsu.h"

// The block goes back through ocr_mem_free, so image must come from that same engine allocator;
// the result is 0 whatever happens.
BINCORE_EXPORT int WINAPI FreeBinImg(void* image) {
    ocr_mem_free(image, "bincore", __LINE__);
    return 0;
}

// One global threshold: it is computed over the whole grey image first, then the same rectangle is
// filled into call.image with it.
BINCORE_EXPORT int WINAPI Otsu(const BITMAPINFOHEADER* header, const BYTE* pixels, int x0, int y0, int x1, int y1,
                               char** out, int* outPitch) {
    BinCall call;
    const int rc = call.start(header, pixels, out, outPitch, x0, y0, x1, y1, BIN_GREY_COMMON, false);
    if (rc != BINCORE_OK) return rc;
    const BinGrey& g = call.grey;
    // Corners are inclusive and count from the grey image's own origin, not from the caller's x0
    // and y0: a 100 by 50 grey image gives 0, 0, 99, 49.
    const int t = otsu_rect_threshold(g.pixels, g.stride, 0, 0, g.width - 1, g.height - 1);
    otsu_fill_rect(g.pixels, g.stride, 0, 0, g.width - 1, g.height - 1, t, call.image.bits, call.image.pitch);
    return call.finish(out, outPitch);
}

BINCORE_EXPORT int WINAPI NiblackDeltaG(const BITMAPINFOHEADER* header, const BYTE* pixels, int window, float k,
                                        float ratioMin, float deltaMin, char** out, int* outPitch, int x0, int y0,
                                        int x1, int y1) {
    BinCall call;
    int rc = call.start(header, pixels, out, outPitch, x0, y0, x1, y1, BIN_GREY_COMMON, false);
    if (rc != BINCORE_OK) return rc;
    const BinGrey& g = call.grey;
    rc = niblack_deltag_window(g.pixels, g.width, g.height, g.stride, window, k, ratioMin, deltaMin, call.image.bits,
                               call.image.pitch, 0, 0, g.width - 1, g.height - 1);
    // Whatever code the window stage fails with, the caller sees BINCORE_NO_MEMORY, and finish is
    // not reached.
    if (rc != BINCORE_OK) return BINCORE_NO_MEMORY;
    return call.finish(out, outPitch);
}
