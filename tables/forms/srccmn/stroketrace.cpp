/*
 * Follows a stroke from its start towards a limit and reports where it ends. Axes turns the packed
 * image so that one routine, trace, serves both directions; the public functions only swap
 * coordinates and, for the counting pair, unpack StrokeCounts. trace goes straight on through
 * black, sidesteps diagonally at a white pixel, then spends the gap allowance, and as a last
 * resort replays the lower or right branch of the latest fork. The image size is taken from
 * work_width and work_height at each call.
 */
#include "srccmn/stroketrace.h"

#include "formrecords.h"

namespace {

// The image seen along the trace: a = position along the stroke, b = across it. Pixels
// outside the working image read white.
struct Axes {
    const uint8_t* image;
    int32_t rowBytes;
    bool vertical;
    int32_t alongSize, acrossSize;

    bool black(int32_t a, int32_t b) const {
        if (a < 0 || b < 0 || a >= alongSize || b >= acrossSize) return false;
        const int32_t x = vertical ? b : a;
        const int32_t y = vertical ? a : b;
        // Eight pixels to a byte, high bit first: x = 10 is byte 1, bit 5. The 64-bit product
        // keeps the offset of a large image from overflowing.
        return (image[static_cast<int64_t>(y) * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
};

Axes axes(const uint8_t* image, int32_t rowBytes, bool vertical) {
    // The width is capped at the pixels one row can hold, so a larger work_width never makes
    // black() read into the next row.
    int32_t width = work_width < rowBytes * 8 ? work_width : rowBytes * 8;
    if (width < 0) width = 0;
    const int32_t height = work_height < 0 ? 0 : work_height;
    return Axes{image, rowBytes, vertical, vertical ? height : width, vertical ? width : height};
}

// One trace; counts is null for the plain traces. `crossLimit` is the last cross position
// of the image (work_height - 1 or work_width - 1).
void trace(const Axes& img, int32_t a, int32_t b, int32_t limit, int32_t low, int32_t high, int32_t dir,
           int32_t gap, int32_t* endA, int32_t* endB, StrokeCounts* counts) {
    const int32_t crossLast = img.acrossSize - 1;
    int32_t white = 0;
    bool haveFork = false;
    int32_t forkA = 0, forkB = 0;
    StrokeCounts atFork;
    int32_t stopA = 0, stopB = 0;  // the first branch's stop, 0 0 when none
    bool lastBridged = false;
    // The limit is exclusive; a start at or past it is returned unchanged as the end.
    while (dir > 0 ? a < limit : a > limit) {
        if (img.black(a, b)) {
            white = 0;
            lastBridged = false;
            a += dir;
            continue;
        }
        const bool before = img.black(a, b - 1);
        const bool after = img.black(a, b + 1);
        if (before && after) {
            // A later fork replaces an earlier one, so only the latest can be replayed.
            haveFork = true;
            forkA = a;
            forkB = b;
            if (counts) atFork = *counts;
        }
        lastBridged = false;
        if (b != 0 && b > low && before) {
            --b;
            a += dir;
            white = 0;
            if (counts) ++counts->minus;
        } else if (b < crossLast && b < high && after) {
            ++b;
            a += dir;
            white = 0;
            if (counts) ++counts->plus;
        } else if (b < low || b > high) {
            // Outside the band, where the start or a fork replay can lie, no white step is
            // allowed.
            break;
        } else if (white < gap) {
            ++white;
            // With black on both sides a sidestep is preferred, so this counts only when the band
            // is the single line b.
            if (counts && before && after) {
                ++counts->bridged;
                lastBridged = true;
            }
            a += dir;
        } else if (haveFork) {
            haveFork = false;
            stopA = a;
            stopB = b;
            a = forkA;
            b = forkB + 1;
            white = 0;
            if (counts) {
                // The first branch's sidesteps are dropped and the move to b + 1 is counted: 2 and
                // 0 at the fork become 2 and 1.
                counts->minus = atFork.minus;
                counts->plus = atFork.plus + 1;
            }
        } else {
            break;
        }
    }
    // The limit came right after this step, before another pixel was looked at, so the step does
    // not count as bridged.
    if (counts && lastBridged) --counts->bridged;
    // The branch that got farther wins: going right, a stop at 80 beats one at 60. Otherwise the
    // trailing white steps are taken back: black up to 40 with gap 3 halts at 44 and reports 41.
    if (stopA != 0 && stopB != 0 && (dir > 0 ? a < stopA : a > stopA)) {
        *endA = img.vertical ? stopA : stopA - dir;
        *endB = stopB;
        return;
    }
    *endA = a - dir * white;
    *endB = b;
}

}  // namespace

void trace_hstroke(int32_t startX, int32_t limitX, int32_t startY, int32_t bandLow, int32_t bandHigh,
                   int32_t* endX, int32_t* endY, int32_t direction, int32_t gap, const uint8_t* image,
                   int32_t rowBytes) {
    trace(axes(image, rowBytes, false), startX, startY, limitX, bandLow, bandHigh, direction, gap, endX, endY,
          nullptr);
}

void trace_vstroke(int32_t bandLow, int32_t bandHigh, int32_t startX, int32_t startY, int32_t limitY,
                   int32_t direction, int32_t* endX, int32_t* endY, int32_t gap, const uint8_t* image,
                   int32_t rowBytes) {
    // Along the trace is y here, so the start and the end pointers go in swapped.
    trace(axes(image, rowBytes, true), startY, startX, limitY, bandLow, bandHigh, direction, gap, endY, endX,
          nullptr);
}

void count_trace_hstroke(int32_t startX, int32_t limitX, int32_t startY, int32_t bandLow, int32_t bandHigh,
                         int32_t* endX, int32_t* endY, int32_t direction, int32_t gap, const uint8_t* image,
                         int32_t rowBytes, int32_t* up, int32_t* down, int32_t* bridged) {
    StrokeCounts c;
    trace(axes(image, rowBytes, false), startX, startY, limitX, bandLow, bandHigh, direction, gap, endX, endY, &c);
    *up = c.minus;
    *down = c.plus;
    *bridged = c.bridged;
}

void count_trace_vstroke(int32_t, int32_t bandLow, int32_t bandHigh, int32_t startX, int32_t startY,
                         int32_t limitY, int32_t direction, int32_t* endX, int32_t* endY, int32_t gap,
                         const uint8_t* image, int32_t rowBytes, int32_t* left, int32_t* right, int32_t* bridged) {
    StrokeCounts c;
    trace(axes(image, rowBytes, true), startY, startX, limitY, bandLow, bandHigh, direction, gap, endY, endX, &c);
    *left = c.minus;
    *right = c.plus;
    *bridged = c.bridged;
}
