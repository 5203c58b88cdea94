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
// A band is labelled once its rows and the row below it are final (judge reads the bits
// and levels of the rows next to its runs, nothing further down), so that a producer of
// the rows can have each band judged while its rows are still in the cache: advance(last)
// after rows 0 .. last are final judges the bands they complete and returns the row whose
// completion the next band waits for (height when none is left).
template <class Judge>
class BandJudging {
public:
    static constexpr int kBand = 128;
    static constexpr int kOverlap = 8;

    BandJudging(BYTE* bits, int width, int height, int pitch, Judge& judge)
        : bits_(bits), width_(width), height_(height), pitch_(pitch), judge_(judge) {}
    BandJudging(const BandJudging&) = delete;
    BandJudging& operator=(const BandJudging&) = delete;

    int advance(int last) {
        for (; !failed_ && next_ <= height_ - 1; next_ += kBand) {
            const int bottom = next_ + kBand - 1 < height_ - 1 ? static_cast<int>(next_ + kBand - 1) : height_ - 1;
            if (needed(bottom) > last) return needed(bottom);
            const int top = next_ == 0 ? 0 : static_cast<int>(next_ - kOverlap);
            CLABELCOMP* comps = nullptr;
            WORD count = 0;
            int bands = 0;
            int* starts = nullptr;
            const int rc = workspace_.label4(&comps, &count, bits_ + static_cast<ptrdiff_t>(top) * pitch_, width_,
                                             bottom - top + 1, pitch_, &bands, &starts);
            if (rc == CLABEL_NONE) continue;
            if (rc != CLABEL_OK) {
                failed_ = true;
                break;
            }
            for (int i = 0; i < count; ++i) judge_(comps[i], top);
            clabel_free(comps, count, starts);
        }
        return height_;
    }
    // 0 (also when nothing was found), or 4 when the labelling ran out of memory.
    int result() const { return failed_ ? 4 : 0; }

private:
    int needed(int bottom) const { return bottom + 1 < height_ ? bottom + 1 : bottom; }

    BYTE* bits_;
    int width_, height_, pitch_;
    Judge& judge_;
    ClabelWorkspace workspace_;
    int64_t next_ = 0;  // the first row of the next band before its overlap
    bool failed_ = false;
};

// All bands of a finished output.
template <class Judge>
int judge_components_by_band(BYTE* bits, int width, int height, int pitch, Judge judge) {
    BandJudging<Judge> bands(bits, width, height, pitch, judge);
    bands.advance(height - 1);
    return bands.result();
}
