// Measuring and erasing labelled components in the output bitmap. Run coordinates are
// relative to the labelled region, whose first pixel is (originX, originY) of the bitmap.
#pragma once

#include <stdint.h>

#include "clabel.h"

// Number of pixels.
int64_t component_area(const CLABELCOMP& component);
// Box width plus box height.
inline int64_t component_box_sum(const CLABELCOMP& c) {
    return static_cast<int64_t>(c.xmax) - c.xmin + 1 + static_cast<int64_t>(c.ymax) - c.ymin + 1;
}
// The box is more than 8 x areaMin pixels wide or high.
inline bool component_is_large(const CLABELCOMP& c, int areaMin) {
    const int64_t limit = 8 * static_cast<int64_t>(areaMin);
    return static_cast<int64_t>(c.xmax) - c.xmin > limit || static_cast<int64_t>(c.ymax) - c.ymin > limit;
}
// Clears every run of the component.
void component_erase(const CLABELCOMP& component, BYTE* bits, int pitch, int originX, int originY);
// Clears every pixel of the inclusive box x0..x1, y0..y1.
void bincore_clear_box(BYTE* bits, int pitch, int x0, int y0, int x1, int y1);

// The mean of strength(x, y) over the component's outline: its pixels with a white left,
// right, upper or lower neighbour inside the width x height bitmap, read as it stands.
// Coordinates passed to strength are the bitmap's. False when there is no outline pixel.
template <class Strength>
bool component_outline_mean(const CLABELCOMP& c, const BYTE* bits, int pitch, int width, int height, int originX,
                            int originY, Strength strength, float* mean) {
    int64_t sum = 0;
    int64_t count = 0;
    for (int i = 0; i < c.runCount; ++i) {
        const CLABELRUN& r = c.runs[i];
        const int y = originY + r.row;
        const BYTE* row = bits + static_cast<ptrdiff_t>(y) * pitch;
        const BYTE* up = y > 0 ? row - pitch : nullptr;
        const BYTE* down = y + 1 < height ? row + pitch : nullptr;
        for (int x = originX + r.xs; x <= originX + r.xe; ++x) {
            const auto isWhite = [](const BYTE* rw, int px) { return !((rw[px >> 3] >> (7 - (px & 7))) & 1); };
            const bool outline = (x >= 1 && isWhite(row, x - 1)) || (x + 1 < width && isWhite(row, x + 1)) ||
                                 (up && isWhite(up, x)) || (down && isWhite(down, x));
            if (!outline) continue;
            sum += strength(x, y);
            ++count;
        }
    }
    if (count == 0) return false;
    *mean = static_cast<float>(sum) / static_cast<float>(count);
    return true;
}

// Labels the output in bands of 128 rows over the full width, each band after the first
// reaching 8 rows back into the one before, and hands every component with its band's top
// row to judge(component, top) in order; what judge erases is visible to later bands.
// 0 (also when nothing was found), or 4 when the labelling ran out of memory.
template <class Judge>
int judge_components_by_band(BYTE* bits, int width, int height, int pitch, Judge judge) {
    constexpr int kBand = 128;
    constexpr int kOverlap = 8;
    ClabelWorkspace workspace;
    for (int64_t top128 = 0; top128 <= height - 1; top128 += kBand) {
        const int top = top128 == 0 ? 0 : static_cast<int>(top128 - kOverlap);
        const int bottom = top128 + kBand - 1 < height - 1 ? static_cast<int>(top128 + kBand - 1) : height - 1;
        CLABELCOMP* comps = nullptr;
        WORD count = 0;
        int bands = 0;
        int* starts = nullptr;
        const int rc = workspace.label4(&comps, &count, bits + static_cast<ptrdiff_t>(top) * pitch, width,
                                        bottom - top + 1, pitch, &bands, &starts);
        if (rc == CLABEL_NONE) continue;
        if (rc != CLABEL_OK) return 4;
        for (int i = 0; i < count; ++i) judge(comps[i], top);
        clabel_free(comps, count, starts);
    }
    return 0;
}
