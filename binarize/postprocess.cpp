/*
 * Does the work around a sub-pixel stage: checks a call and sets up its buffers, builds a coarse
 * 1-bit map by Niblack or block Otsu, and removes noise before and after the up-scaling. start
 * must run first, because both map builders read the grey image and fill the coarse map that it
 * leaves in the SubPixelCall. The cleanups label components, test them and clear bits in place,
 * over the whole image or tile by tile.
 */
#include "postprocess.h"

#include "components.h"
#include "memcorewrapper.h"
#include "niblackutil.h"
#include "sobel.h"
#include "subpixel.h"

namespace {

// A multiple of 8, so every tile starts on a byte boundary and tx / 8 addresses its first pixel
// exactly.
constexpr int kTile = 128;
constexpr int kCoarseAreaMax = 12;  // weak components up to this many pixels go
constexpr int kSpeckSpan = 4;       // (xmax - xmin) + (ymax - ymin) of an up-scaled speck

// A component without a measured outline stays, and so does one whose mean equals edgeMin, since
// the comparison is strict.
bool weak_and_small(const CLABELCOMP& c, float edgeMin, bool hasOutline, float mean) {
    return hasOutline && edgeMin > mean && component_area(c) <= kCoarseAreaMax;
}

// Component boxes are relative to the labelled area, so (ox, oy) shifts them to the image. The
// whole box is cleared, including black pixels in it that belong to another component.
void clear_specks(const CLABELCOMP* comps, int count, BinOutput* image, int ox, int oy) {
    for (int i = 0; i < count; ++i) {
        const CLABELCOMP& c = comps[i];
        if ((c.xmax - c.xmin) + (c.ymax - c.ymin) <= kSpeckSpan)
            bincore_clear_box(image->bits, image->pitch, ox + c.xmin, oy + c.ymin, ox + c.xmax, oy + c.ymax);
    }
}

}  // namespace

int SubPixelCall::start(const BITMAPINFOHEADER* header, const BYTE* pixels, char** out, const int* outW,
                        const int* outH, const int* outPitch, int x0, int y0, int x1, int y1, int scale,
                        unsigned parts) {
    if (!outW || !outH) return BINCORE_UNSUPPORTED;
    int rc = bincore_check_input(header, pixels, out, outPitch, x0, y0, x1, y1, (parts & kSubPixelLabelCoarse) != 0);
    if (rc != BINCORE_OK) return rc;
    int64_t W64, H64;
    // A 100 x 50 rectangle at scale 4 becomes 397 x 197, because 4 * 99 + 1 = 397 and 4 * 49 + 1 =
    // 197.
    if (!subpixel_size(x1 - x0 + 1, y1 - y0 + 1, scale, &W64, &H64)) return BINCORE_UNSUPPORTED;
    // Both sides fit in an int by now, so the 64-bit product cannot overflow; 65536 x 65536 is the
    // first square size refused.
    if (W64 * H64 > static_cast<int64_t>(UINT32_MAX)) return BINCORE_UNSUPPORTED;
    if ((parts & kSubPixelLabelOutput) && scale > 1 && (W64 > kBinLabelMaxSide || H64 > kBinLabelMaxSide))
        return BINCORE_UNSUPPORTED;
    s = scale;
    W = static_cast<int>(W64);
    H = static_cast<int>(H64);
    // Buffers are made only after the size checks have passed. If a later step fails, the
    // destructor releases what is already held.
    rc = bincore_make_grey(header, pixels, x0, y0, x1, y1, BIN_GREY_COMMON, &grey);
    if (rc != BINCORE_OK) return rc;
    if (parts & kSubPixelCoarse) return bincore_alloc_output(grey.width, grey.height, &coarse);
    return BINCORE_OK;
}

// Each tile is thresholded and cleaned before the next one starts. A component crossing a tile
// edge is judged in pieces, so a weak piece of 12 pixels or fewer can go although the whole is
// larger.
int coarse_niblack_tiles(const BinGrey& g, const BYTE* edgeMap, int window, float k, float deltaMin, float edgeMin,
                         BinOutput* coarse) {
    ClabelWorkspace workspace;
    const auto edge = [&](int x, int y) { return edgeMap[static_cast<ptrdiff_t>(y) * g.stride + x]; };
    for (int ty = 0; ty < g.height; ty += kTile) {
        const int ty1 = ty + kTile - 1 < g.height ? ty + kTile - 1 : g.height - 1;
        for (int tx = 0; tx < g.width; tx += kTile) {
            const int tx1 = tx + kTile - 1 < g.width ? tx + kTile - 1 : g.width - 1;
            if (niblack_deltag_window(g.pixels, g.width, g.height, g.stride, window, k, 0.0f, deltaMin, coarse->bits,
                                      coarse->pitch, tx, ty, tx1, ty1) != BINCORE_OK)
                return BINCORE_NO_MEMORY;
            CLABELCOMP* comps = nullptr;
            WORD count = 0;
            int bands = 0;
            int* starts = nullptr;
            if (workspace.label4(&comps, &count, coarse->bits + static_cast<ptrdiff_t>(ty) * coarse->pitch + tx / 8,
                                 tx1 - tx + 1, ty1 - ty + 1, coarse->pitch, &bands, &starts) != CLABEL_OK)
                continue;
            for (int i = 0; i < count; ++i) {
                if (component_area(comps[i]) > kCoarseAreaMax) continue;
                float mean = 0.0f;
                const bool outline = component_outline_mean(comps[i], coarse->bits, coarse->pitch, coarse->width,
                                                            coarse->height, tx, ty, edge, &mean);
                if (weak_and_small(comps[i], edgeMin, outline, mean))
                    component_erase(comps[i], coarse->bits, coarse->pitch, tx, ty);
            }
            clabel_free(comps, count, starts);
        }
    }
    return BINCORE_OK;
}

// A single labelling keeps a component whole where coarse_niblack_tiles would split it at tile
// edges. Gradients are computed on demand, so no edge map is needed.
void coarse_cleanup_whole(const BinGrey& g, float edgeMin, BinOutput* coarse) {
    ClabelWorkspace workspace;
    CLABELCOMP* comps = nullptr;
    WORD count = 0;
    int bands = 0;
    int* starts = nullptr;
    if (workspace.label4(&comps, &count, coarse->bits, coarse->width, coarse->height, coarse->pitch, &bands, &starts) !=
        CLABEL_OK)
        return;
    const int w = g.width, h = g.height;
    const auto strength = [&](int x, int y) -> int {
        // sobel_edge_at reads all eight neighbours, so border pixels must be answered here. Zero
        // is also what sobel_edge_map holds there, so both cleanups use the same strengths.
        if (x == 0 || x >= w - 1 || y == 0 || y >= h - 1) return 0;
        BYTE e = 0;
        sobel_edge_at(g.pixels, x, y, g.stride, &e);
        return e;
    };
    for (int i = 0; i < count; ++i) {
        // The size rule first: most components are larger and need no gradient.
        if (component_area(comps[i]) > kCoarseAreaMax) continue;
        float mean = 0.0f;
        const bool outline =
            component_outline_mean(comps[i], coarse->bits, coarse->pitch, w, h, 0, 0, strength, &mean);
        if (weak_and_small(comps[i], edgeMin, outline, mean)) component_erase(comps[i], coarse->bits, coarse->pitch, 0, 0);
    }
    clabel_free(comps, count, starts);
}

int upscaled_cleanup_whole(ClabelWorkspace& workspace, BinOutput* image) {
    CLABELCOMP* comps = nullptr;
    WORD count = 0;
    int bands = 0;
    int* starts = nullptr;
    const int rc = workspace.label4(&comps, &count, image->bits, image->width, image->height, image->pitch, &bands, &starts);
    if (rc != CLABEL_OK) return rc;
    clear_specks(comps, count, image, 0, 0);
    clabel_free(comps, count, starts);
    return CLABEL_OK;
}

// Specks are judged per tile, so the end of a longer stroke can be cleared: a stroke 2 rows high
// that reaches 3 columns into the next tile has a span of 2 + 1 = 3 there.
void upscaled_cleanup_tiles(ClabelWorkspace& workspace, BinOutput* image) {
    for (int ty = 0; ty < image->height; ty += kTile) {
        const int ty1 = ty + kTile - 1 < image->height ? ty + kTile - 1 : image->height - 1;
        for (int tx = 0; tx < image->width; tx += kTile) {
            const int tx1 = tx + kTile - 1 < image->width ? tx + kTile - 1 : image->width - 1;
            CLABELCOMP* comps = nullptr;
            WORD count = 0;
            int bands = 0;
            int* starts = nullptr;
            if (workspace.label4(&comps, &count, image->bits + static_cast<ptrdiff_t>(ty) * image->pitch + tx / 8,
                                 tx1 - tx + 1, ty1 - ty + 1, image->pitch, &bands, &starts) != CLABEL_OK)
                continue;
            clear_specks(comps, count, image, tx, ty);
            clabel_free(comps, count, starts);
        }
    }
}

int upscaled_result(int clabelResult) {
    if (clabelResult == CLABEL_OK) return BINCORE_OK;
    if (clabelResult == CLABEL_NO_MEMORY) return BINCORE_LABELLING_NO_MEMORY;
    return BINCORE_EMPTY;
}

int stage_result(int stageResult) { return stageResult == SUBPIXEL_NO_MEMORY ? BINCORE_NO_MEMORY : BINCORE_OK; }

// The call must have been started with kSubPixelCoarse, or call->coarse has no buffer to write
// into.
int niblack_coarse_map(SubPixelCall* call, int window, float k, float deltaMin, float edgeMin) {
    const BinGrey& g = call->grey;
    BYTE* edgeMap = nullptr;
    if (sobel_edge_map(g.pixels, g.width, g.height, g.stride, &edgeMap) != BINCORE_OK) return BINCORE_NO_MEMORY;
    BinBlock edgeHold(edgeMap);
    return coarse_niblack_tiles(g, edgeMap, window, k, deltaMin, edgeMin, &call->coarse) != BINCORE_OK
               ? BINCORE_NO_MEMORY
               : BINCORE_OK;
}

int block_coarse_map(SubPixelCall* call, int blockSize, int stdMin) {
    const BinGrey& g = call->grey;
    int across, down;
    blkotsu_block_counts(g.width, g.height, blockSize, &across, &down);
    // One entry at least, so that an image without whole blocks is not taken for a failure.
    const size_t blocks = static_cast<size_t>(across) * static_cast<size_t>(down) + 1;
    // One allocation holds both tables: thresholds first, deviations from index blocks. A 100 x 60
    // image with blockSize 16 has 6 x 3 = 18 whole blocks, so blocks is 19 and 38 ints are
    // allocated.
    BinBlock tables(ocr_mem_calloc(2 * blocks, sizeof(int), OCR_MEM_HERE));
    if (!tables.get()) return BINCORE_NO_MEMORY;
    blkotsu_coarse_map(g.pixels, g.width, g.height, g.stride, blockSize, stdMin, tables.as<int>(),
                       tables.as<int>() + blocks, call->coarse.bits, call->coarse.pitch);
    return BINCORE_OK;
}
