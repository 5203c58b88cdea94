// The segments of one candidate from the grey page image: the cut, the colour extraction on
// it, and its segment rectangles turned into the pipeline's records in working pixels.
#include <string.h>

#include "srccolorwb/colorwb.h"

// The caller first cuts a rectangle out of the page, then get_colour_segments runs the extraction
// on that cut, and seghyouall_to_segments shifts the rectangles back by the cut's origin and
// scales them down. The xs, ys given to the later steps must be the ones used for the cut, or the
// segments land displaced.
int32_t crop_grey_image(const uint8_t* grey, int32_t width, int32_t, int32_t xs, int32_t ys, int32_t xe, int32_t ye,
                        uint8_t* out) {
    const size_t w = static_cast<size_t>(xe - xs + 1);
    for (int32_t y = ys; y <= ye; ++y)
        memcpy(out + static_cast<size_t>(y - ys) * w, grey + static_cast<size_t>(y) * width + xs, w);
    return 0;
}

int32_t seghyouall_to_segments(const SEGHYOUALL* all, HSEGMENT* hsegments, VSEGMENT* vsegments, int32_t* hcount,
                               int32_t* vcount, int32_t xs, int32_t ys, int32_t R) {
    *hcount = 0;
    *vcount = 0;
    if (!all || R < 1) return 0;
    int32_t nh = 0, nv = 0;
    for (int32_t t = 0; t < all->count; ++t) {
        const SEGHYOU& table = all->tables[t];
        *hcount += table.hcount;
        *vcount += table.vcount;
        // The counts grow by the whole table before its records are written, so the arrays cannot
        // be overrun. A total of 29999 passes; 30000 returns 30 with counts that already include
        // the unconverted table.
        if (*hcount > kColourMaxSegments - 1 || *vcount > kColourMaxSegments - 1) return 30;
        for (int32_t i = 0; i < table.hcount; ++i) {
            const SEGRECT& r = table.hsegs[i];
            HSEGMENT& s = hsegments[nh++];
            // The origin is added before dividing: xs 101, x1 51 and R 2 give 152 / 2 = 76, while
            // dividing each part first would give 50 + 25 = 75.
            s.x1 = (xs + r.x1) / R;
            s.x2 = (xs + r.x2) / R;
            s.y1 = (ys + r.y1) / R;
            s.y2 = (ys + r.y2) / R;
            s.used = 0;
            s.trace = 1;
            s.line = -1;
            s.tracedEndX = s.x2;
            s.tracedStartX = s.x1;
            // Both trace ends start on the middle row: ys 100, rows 10 to 13 and R 2 give (100 +
            // 11) / 2 = 55.
            s.tracedEndY = s.tracedStartY = (ys + (r.y1 + r.y2) / 2) / R;
            s.hollow = 0;
        }
        for (int32_t i = 0; i < table.vcount; ++i) {
            const SEGRECT& r = table.vsegs[i];
            VSEGMENT& s = vsegments[nv++];
            s.x1 = (xs + r.x1) / R;
            s.x2 = (xs + r.x2) / R;
            s.y1 = (ys + r.y1) / R;
            s.y2 = (ys + r.y2) / R;
            s.used = 0;
            s.trace = 1;
            s.line = -1;
            s.withdrawn = 0;
            s.tracedEndY = s.y2;
            s.tracedStartY = s.y1;
            s.tracedEndX = s.tracedStartX = (xs + (r.x1 + r.x2) / 2) / R;
            s.hollow = 0;
        }
    }
    return 0;
}

int32_t get_colour_segments(const uint8_t* cut, HSEGMENT* hsegments, VSEGMENT* vsegments, int32_t* hcount,
                            int32_t* vcount, int32_t xs, int32_t ys, int32_t xe, int32_t ye, int32_t R) {
    SEGHYOUALL all{};
    // A failed extraction leaves the result empty: the candidate has no segments.
    senbunfbmain(cut, xe - xs + 1, ye - ys + 1, 5, 5, -0.3f, &all);
    const int32_t r = seghyouall_to_segments(&all, hsegments, vsegments, hcount, vcount, xs, ys, R);
    free_seghyouall(&all);
    return r;
}
