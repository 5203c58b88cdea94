/*
 * Chains traced horizontal segments into ruled lines, and in a second step folds overlapping lines
 * into one. Both steps share the segments' line field: the first stores there the index of the
 * line that took the segment, or -1, and the second finds a line's rows through that index, so it
 * needs the numbering to be done. An absorbed line keeps its place in the array with link -1, so
 * the indexes stay valid.
 */
#include <math.h>

#include "memcorewrapper.h"
#include "srccmn/segments.h"
#include "srctablemain/linesteps.h"

namespace {

bool free_traced(const HSEGMENT& s) { return s.used == 0 && s.trace == 1; }

// A chain of segments growing to the right.
struct Chain {
    int32_t* members = nullptr;
    int32_t length = 0;
    int32_t x1 = 0, d = 0, v = 0, u = 0;  // chain x1, right end, row band of the last member
    int32_t minY1 = 0, maxY2 = 0;
    int32_t endX = 0, endY = 0, startX = 0, startY = 0;
    explicit Chain(int32_t* list) : members(list) {}

    void start(int32_t seed, const HSEGMENT& s) {
        members[0] = seed;
        length = 1;
        x1 = s.x1;
        d = s.x2;
        v = s.y1;
        u = s.y2;
        minY1 = s.y1;
        maxY2 = s.y2;
        endX = s.tracedEndX;
        endY = s.tracedEndY;
        startX = s.tracedStartX;
        startY = s.tracedStartY;
    }
    // Compares with the last member alone, allowing one pixel of slack. After a member ending at
    // column 50 in rows 10..12, a segment starting at column 51 in rows 13..14 fits, but one in
    // rows 14..15 does not.
    bool fits(const HSEGMENT& s) const { return s.x1 <= d + 1 && s.y1 <= u + 1 && s.y2 >= v - 1; }
    void join(int32_t index, const HSEGMENT& s) {
        members[length++] = index;
        d = s.x2;
        v = s.y1;
        u = s.y2;
        if (s.y1 < minY1) minY1 = s.y1;
        if (s.y2 > maxY2) maxY2 = s.y2;
        if (s.tracedEndX >= endX) {
            endX = s.tracedEndX;
            endY = s.tracedEndY;
        }
        if (s.tracedStartX <= startX) {
            startX = s.tracedStartX;
            startY = s.tracedStartY;
        }
    }
};

// Setting used without a line number keeps later seeds and chains from picking these members up
// again.
void give_up(HSEGMENT* segs, const Chain& c, int32_t from) {
    for (int32_t k = from < 0 ? 0 : from; k < c.length; ++k) {
        segs[c.members[k]].line = -1;
        segs[c.members[k]].used = 1;
    }
}

}  // namespace

int32_t sel_yoko_tougou(int32_t count, HSEGMENT* segs, int32_t* lineCount, HLINE* lines, int32_t rightGrowth) {
    const size_t listBytes = static_cast<size_t>(count > 0 ? count : 1) * sizeof(int32_t);
    int32_t* mainList = static_cast<int32_t*>(ocr_mem_malloc(listBytes, OCR_MEM_HERE));
    int32_t* altList = static_cast<int32_t*>(ocr_mem_malloc(listBytes, OCR_MEM_HERE));
    if (!mainList || !altList) {
        ocr_mem_free(mainList, OCR_MEM_HERE);
        ocr_mem_free(altList, OCR_MEM_HERE);
        return 10;
    }
    int32_t n = 0;
    *lineCount = 0;
    for (int32_t i = 0; i < count; ++i) segs[i].line = -1;
    int32_t result = 0;
    for (int32_t i = 0; i < count && result == 0; ++i) {
        if (!free_traced(segs[i])) continue;
        Chain chain(mainList);
        chain.start(i, segs[i]);
        segs[i].used = 1;
        int32_t fork = -1;
        for (int32_t l = i + 1; l < count; ++l) {
            const HSEGMENT& s = segs[l];
            if (!free_traced(s) || !chain.fits(s) || (rightGrowth && s.x2 < chain.d)) continue;
            // Two consecutive segments that both fit before either is joined mark a branch; the
            // position of the last member ahead of the first branch is remembered.
            if (fork < 0 && l + 1 < count && free_traced(segs[l + 1]) && chain.fits(segs[l + 1]))
                fork = chain.length - 1;
            chain.join(l, s);
        }
        Chain* winner = &chain;
        Chain alt(altList);
        if (fork >= 0) {
            alt.start(i, segs[i]);
            for (int32_t m = i + 1; m < count; ++m) {
                if (!free_traced(segs[m]) || !alt.fits(segs[m])) continue;
                // At a branch this chain takes the second segment where the main chain takes the
                // first.
                if (m + 1 < count && free_traced(segs[m + 1]) && alt.fits(segs[m + 1])) ++m;
                alt.join(m, segs[m]);
            }
            // A tie keeps the main chain. The loser is given up from the fork member on, which the
            // winner may share, so this must come before the numbering below, which claims the
            // winner's members back.
            if (chain.d - chain.x1 < alt.d - alt.x1) {
                give_up(segs, chain, fork);
                winner = &alt;
            } else {
                give_up(segs, alt, fork);
            }
        }
        const Chain& c = *winner;
        const HSEGMENT& seed = segs[c.members[0]];
        const HSEGMENT& last = segs[c.members[c.length - 1]];
        // Without a positive span the slope test is skipped, which also avoids dividing by zero.
        // Over a span of 200, a shift of 15 rows gives 0.075 and drops the chain; 13 rows give
        // 0.065 and pass.
        if (c.x1 < c.d) {
            const float span = static_cast<float>(c.d - c.x1);
            if (fabsf(static_cast<float>(last.y1 - seed.y1)) / span >= 0.07f ||
                fabsf(static_cast<float>(last.y2 - seed.y2)) / span >= 0.07f) {
                give_up(segs, c, 0);
                continue;
            }
        }
        int32_t heights = 0;
        for (int32_t k = 0; k < c.length; ++k) {
            HSEGMENT& s = segs[c.members[k]];
            s.line = n;
            s.used = 1;
            heights += s.y2 - s.y1 + 1;
        }
        HLINE& L = lines[n];
        L.x1 = c.x1;
        L.y1 = c.minY1;
        L.x2 = c.d;
        L.y2 = c.maxY2;
        L.order = n;
        L.rightX = c.endX;
        L.leftX = c.startX;
        L.rightY = c.endY;
        L.leftY = c.startY;
        L.link = 0;
        L.pairing = 1;
        L.kind = 0;
        L.mark = 0;
        L.made = 0;
        // Whole-number mean: heights 3, 4 and 4 give 11 / 3 = 3.
        L.thicknessInt = heights / c.length;
        *lineCount = ++n;
        if (n >= kMaxLines) result = 30;
    }
    ocr_mem_free(mainList, OCR_MEM_HERE);
    ocr_mem_free(altList, OCR_MEM_HERE);
    return result;
}

namespace {

// y2 of the last segment of `line` covering column x, or the line's y2.
int32_t height_at(const HLINE& L, int32_t line, int32_t x, int32_t count, const HSEGMENT* segs) {
    int32_t h = L.y2;
    for (int32_t k = 0; k < count; ++k)
        if (segs[k].line == line && segs[k].x1 <= x && x <= segs[k].x2) h = segs[k].y2;
    return h;
}

}  // namespace

void absorb_hlines(int32_t lineCount, HLINE* lines, int32_t count, HSEGMENT* segs) {
    const int32_t tol = static_cast<int32_t>(join_tolerance * 1.2);
    for (int32_t ai = 0; ai < lineCount; ++ai) {
        HLINE& a = lines[ai];
        if (a.link == -1) continue;
        for (int32_t ji = 0; ji < lineCount; ++ji) {
            if (ji == ai) continue;
            HLINE& j = lines[ji];
            if (j.link == -1) continue;
            if (a.kind != j.kind && (a.kind == 1 || j.kind == 1)) continue;
            // The line starting further left absorbs; with equal starts the lower index gets the
            // first chance.
            if (!(a.x1 <= j.x2 && j.x1 <= a.x2) || a.x1 > j.x1) continue;
            const int32_t s = a.x1 > j.x1 ? a.x1 : j.x1;
            const int32_t e = a.x2 < j.x2 ? a.x2 : j.x2;
            // Bottom rows are compared at both ends of the shared columns, so lines that cross or
            // drift apart are not merged on one close point.
            const int32_t ds = height_at(a, ai, s, count, segs) - height_at(j, ji, s, count, segs);
            const int32_t de = height_at(a, ai, e, count, segs) - height_at(j, ji, e, count, segs);
            if (ds > tol || ds < -tol || de > tol || de < -tol) continue;
            if (j.x2 > a.x2) a.x2 = j.x2;
            if (j.rightX > a.rightX) {
                a.rightX = j.rightX;
                a.rightY = j.rightY;
            }
            if (j.leftX < a.leftX) {
                a.leftX = j.leftX;
                a.leftY = j.leftY;
            }
            if (j.y1 < a.y1) a.y1 = j.y1;
            if (j.y2 > a.y2) a.y2 = j.y2;
            j.link = -1;
            // Kind 0 wins over the other kinds; the filter above lets kind 1 merge only with kind
            // 1.
            a.kind = (a.kind == 0 || j.kind == 0) ? 0 : (a.kind == 1 || j.kind == 1) ? 1 : a.kind;
            if (a.work == 1 && j.work != 1) a.work = 0;
            // Later comparisons in this pass must find the absorbed segments under the index of
            // the line that took them.
            for (int32_t k = 0; k < count; ++k)
                if (segs[k].line == ji) segs[k].line = ai;
        }
    }
}
