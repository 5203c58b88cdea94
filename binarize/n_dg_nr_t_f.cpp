// Niblack delta-G by the grid method for ruled-line work: components go by their mean
// scaled Sobel strength along the outline, their area and a box size the caller chooses.
#include "bincore.h"
#include "clabel.h"
#include "components.h"
#include "niblackutil.h"
#include "sobel.h"

// Binarizes the whole rectangle by the grid method first, then labels the finished bitmap in
// overlapping bands and erases the components that fail a test. Area and box size are tested first
// because they need no grey values; only components that pass have their outline followed and its
// Sobel strength averaged. Erasing happens in the shared output bitmap, so a later band labels
// what earlier ones left.
BINCORE_EXPORT int WINAPI Niblack_DeltaG_NoizeRemove_Tensen_fast(const BITMAPINFOHEADER* header, const BYTE* pixels,
                                                                 int window, float k, float deltaMin, float edgeMin,
                                                                 int areaMin, int sizeMin, char** out,
                                                                 int* outPitch, int x0, int y0, int x1, int y1) {
    BinCall call;
    int rc = call.start(header, pixels, out, outPitch, x0, y0, x1, y1, BIN_GREY_COMMON, true);
    if (rc != BINCORE_OK) return rc;
    const BinGrey& g = call.grey;
    BinOutput& image = call.image;
    if (niblack_deltag_grid(g.pixels, g.width, g.height, g.stride, window, k, 0, deltaMin, image.bits, image.pitch) != 0)
        return BINCORE_NO_MEMORY;

    const int w = g.width, h = g.height;
    const auto judge = [&](const CLABELCOMP& c, int top) {
        if (component_area(c) < areaMin || component_box_sum(c) <= sizeMin) {
            component_erase(c, image.bits, image.pitch, 0, top);
            return;
        }
        const bool large = component_is_large(c, areaMin);
        int64_t sum = 0;
        int64_t count = 0;
        for (int i = 0; i < c.runCount; ++i) {
            const CLABELRUN& r = c.runs[i];
            const int y = top + r.row;
            const BYTE* row = image.bits + static_cast<ptrdiff_t>(y) * image.pitch;
            const BYTE* up = y > 0 ? row - image.pitch : nullptr;
            const BYTE* down = y + 1 < h ? row + image.pitch : nullptr;
            // The Sobel operator needs a neighbour on each side, which the outermost rows and
            // columns lack.
            const bool borderRow = y == 0 || y >= h - 1;
            for (int x = r.xs; x <= r.xe; ++x) {
                const bool outline = (x >= 1 && !bincore_bit(row, x - 1)) || (x + 1 < w && !bincore_bit(row, x + 1)) ||
                                     (up && !bincore_bit(up, x)) || (down && !bincore_bit(down, x));
                if (!outline) continue;
                // Counted before the border test, so border pixels pull the mean down: six pixels
                // of strength 50 and four on the border average 300 / 10 = 30.
                ++count;
                if (borderRow || x == 0 || x >= w - 1) continue;  // strength 0 on the border
                BYTE e = 0;
                sobel_edge_at(g.pixels, x, y, g.stride, &e);
                // In a large component a pixel at or below half the minimum gets a second
                // measurement, and the stronger one counts; with edgeMin 30 that applies to
                // strengths up to 15.
                if (large && edgeMin * 0.5f >= static_cast<float>(e)) {
                    BYTE half = 0;
                    sobel_edge_half_at(g.pixels, x, y, g.stride, &half);
                    if (half > e) e = half;
                }
                sum += e;
            }
        }
        // A component without outline pixels stays, and the count test also guards the division.
        if (count && edgeMin > static_cast<float>(sum) / static_cast<float>(count))
            component_erase(c, image.bits, image.pitch, 0, top);
    };
    if (judge_components_by_band(image.bits, w, h, image.pitch, judge) != 0) return BINCORE_NO_MEMORY;
    return call.finish(out, outPitch);
}
