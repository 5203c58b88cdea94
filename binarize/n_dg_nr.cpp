// Niblack delta-G by the exact method in 128 x 128 tiles, each tile's components judged as
// soon as it is binarized: by their mean Sobel strength along the outline, their area and
// their box.
#include "bincore.h"
#include "clabel.h"
#include "components.h"
#include "niblackutil.h"
#include "sobel.h"

namespace {

constexpr int kTile = 128;

// Mean edge-map value over the component's pixels that have a white 4-neighbour in the
// output as it stands; false when there is none.
bool mean_outline_edge(const CLABELCOMP& c, const BinOutput& image, const BYTE* edge, int edgeStride, int ox, int oy,
                       float* mean) {
    int64_t sum = 0;
    int64_t count = 0;
    const int w = image.width, h = image.height;
    for (int i = 0; i < c.runCount; ++i) {
        const CLABELRUN& r = c.runs[i];
        const int y = oy + r.row;
        const BYTE* row = image.bits + static_cast<ptrdiff_t>(y) * image.pitch;
        const BYTE* up = y > 0 ? row - image.pitch : nullptr;
        const BYTE* down = y + 1 < h ? row + image.pitch : nullptr;
        const BYTE* e = edge + static_cast<ptrdiff_t>(y) * edgeStride;
        for (int x = ox + r.xs; x <= ox + r.xe; ++x) {
            const bool outline = (x >= 1 && !bincore_bit(row, x - 1)) || (x + 1 < w && !bincore_bit(row, x + 1)) ||
                                 (up && !bincore_bit(up, x)) || (down && !bincore_bit(down, x));
            if (!outline) continue;
            sum += e[x];
            ++count;
        }
    }
    if (count == 0) return false;
    *mean = static_cast<float>(sum) / static_cast<float>(count);
    return true;
}

}  // namespace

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
            const int tx1 = tx + kTile - 1 < g.width ? tx + kTile - 1 : g.width - 1;
            rc = niblack_deltag_window(g.pixels, g.width, g.height, g.stride, window, k, 0.0f, deltaMin, image.bits,
                                       image.pitch, tx, ty, tx1, ty1);
            if (rc != BINCORE_OK) return BINCORE_NO_MEMORY;
            CLABELCOMP* comps = nullptr;
            WORD count = 0;
            int bands = 0;
            int* starts = nullptr;
            rc = workspace.label4(&comps, &count, image.bits + static_cast<ptrdiff_t>(ty) * image.pitch + tx / 8,
                                  tx1 - tx + 1, ty1 - ty + 1, image.pitch, &bands, &starts);
            if (rc == CLABEL_NONE) continue;
            if (rc != CLABEL_OK) return BINCORE_NO_MEMORY;
            for (int i = 0; i < count; ++i) {
                const CLABELCOMP& c = comps[i];
                float mean = 0.0f;
                const bool weak = mean_outline_edge(c, image, edgeMap, g.stride, tx, ty, &mean) && edgeMin > mean;
                if (weak || component_area(c) < areaMin || component_box_sum(c) <= 6)
                    component_erase(c, image.bits, image.pitch, tx, ty);
            }
            clabel_free(comps, count, starts);
        }
    }
    return call.finish(out, outPitch);
}
