// Niblack delta-G by the exact method in 128 x 128 tiles, each tile's components judged as
// soon as it is binarized: by their mean Sobel strength along the outline, their area and
// their box.
#include "bincore.h"
#include "clabel.h"
#include "components.h"
#include "niblackutil.h"
#include "sobel.h"

// Binarizes the grey image tile by tile and erases weak or small components from a tile before the
// next one is made. The Sobel map is computed once, and all tiles share it, the output bitmap and
// one labelling workspace. Tiles run left to right, then down, so an outline test at a tile's
// border sees finished output to the left and above, but output not yet binarized to the right and
// below.
constexpr int kTile = 128;

BINCORE_EXPORT int WINAPI Niblack_DeltaG_NoizeRemove(const BITMAPINFOHEADER* header, const BYTE* pixels, int window,
                                                     float k, float deltaMin, float edgeMin, int areaMin, char** out,
                                                     int* outPitch, int x0, int y0, int x1, int y1) {
    BinCall call;
    int rc = call.start(header, pixels, out, outPitch, x0, y0, x1, y1, BIN_GREY_COMMON, true);
    if (rc != BINCORE_OK) return rc;
    const BinGrey& g = call.grey;
    BinOutput& image = call.image;
    BYTE* edgeMap = nullptr;
    if (sobel_edge_map(g.pixels, g.width, g.height, g.stride, &edgeMap) != BINCORE_OK) return BINCORE_NO_MEMORY;
    BinBlock edgeHold(edgeMap);
    ClabelWorkspace workspace;

    for (int ty = 0; ty < g.height; ty += kTile) {
        const int ty1 = ty + kTile - 1 < g.height ? ty + kTile - 1 : g.height - 1;
        for (int tx = 0; tx < g.width; tx += kTile) {
            // At width 300 the tiles start at 0, 128 and 256, and the last is cut to 44 columns.
            const int tx1 = tx + kTile - 1 < g.width ? tx + kTile - 1 : g.width - 1;
            rc = niblack_deltag_window(g.pixels, g.width, g.height, g.stride, window, k, 0.0f, deltaMin, image.bits,
                                       image.pitch, tx, ty, tx1, ty1);
            if (rc != BINCORE_OK) return BINCORE_NO_MEMORY;
            CLABELCOMP* comps = nullptr;
            WORD count = 0;
            int bands = 0;
            int* starts = nullptr;
            // tx is a multiple of 128, so tx / 8 lands on a whole byte; a tile size not divisible
            // by 8 would break this.
            rc = workspace.label4(&comps, &count, image.bits + static_cast<ptrdiff_t>(ty) * image.pitch + tx / 8,
                                  tx1 - tx + 1, ty1 - ty + 1, image.pitch, &bands, &starts);
            if (rc == CLABEL_NONE) continue;
            if (rc != CLABEL_OK) return BINCORE_NO_MEMORY;
            for (int i = 0; i < count; ++i) {
                const CLABELCOMP& c = comps[i];
                float mean = 0.0f;
                const auto edge = [&](int x, int y) { return edgeMap[static_cast<ptrdiff_t>(y) * g.stride + x]; };
                const bool weak =
                    component_outline_mean(c, image.bits, image.pitch, image.width, image.height, tx, ty, edge, &mean) &&
                    edgeMin > mean;
                // A 3 x 3 box sums to 6 and goes whatever its strength; 3 x 4 sums to 7 and
                // passes.
                if (weak || component_area(c) < areaMin || component_box_sum(c) <= 6)
                    component_erase(c, image.bits, image.pitch, tx, ty);
            }
            clabel_free(comps, count, starts);
        }
    }
    return call.finish(out, outPitch);
}
