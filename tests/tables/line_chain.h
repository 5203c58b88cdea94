// The ruled-line steps of one table candidate in the order the 1-bit pipeline runs them,
// from the horizontal segments to the ordering after the line ends (the candidate image,
// the working image and the page are one image here, at reduction 1).
#pragma once

#include <string.h>

#include <vector>

#include "formsettings.h"
#include "srccmn/cmninfo.h"
#include "srccmn/segments.h"
#include "srctablemain/linesteps.h"
#include "tablesettings.h"

namespace linechain {

// The four vectors of a direction belong together: an entry in yoko has its direction and its span
// at the same index, and a span holds the first and last index into the boxes. A span {0, 24}
// covers 25 boxes and {0, -1} covers none. run() passes the line count alone, so the direction and
// span vectors must be at least as long as the lines.
struct Dotted {
    std::vector<HLINE> yoko;
    std::vector<int8_t> yokoDir;
    std::vector<TENSENSPAN> yokoSpans;
    std::vector<TENSENBOX> yokoBoxes;
    std::vector<VLINE> tate;
    std::vector<int8_t> tateDir;
    std::vector<TENSENSPAN> tateSpans;
    std::vector<TENSENBOX> tateBoxes;
};

// The buffers are allocated at full capacity up front because the steps take raw pointers and
// append in place. The valid entries are the first hsn, vsn, hln and vln; the vector sizes say
// nothing about how much was found.
struct Run {
    std::vector<HSEGMENT> hs = std::vector<HSEGMENT>(kMaxSegments);
    std::vector<VSEGMENT> vs = std::vector<VSEGMENT>(kMaxSegments);
    std::vector<HLINE> hl = std::vector<HLINE>(kMaxLines);
    std::vector<VLINE> vl = std::vector<VLINE>(kMaxLines);
    int32_t hsn = 0, vsn = 0, hln = 0, vln = 0;
    float slope = 0.0f;
    CMNINFO cmn{};
    // This also runs when run() returned before setcmn, in which case cmn is still in its
    // value-initialised state.
    ~Run() { freecmn(&cmn); }
};

// Globals as the pipeline and the engine entry set them for a page of w x h at dpi.
inline void set_globals(int32_t dpi, int32_t w, int32_t h) {
    set_table_params();
    set_table_switches();
    work_width = w;
    work_height = h;
    // Both tolerances scale with the resolution and multiply before dividing, so 200 dpi gives a
    // gap_unit of 4 and a join_tolerance of 10.
    gap_unit = dpi * 2 / 100;
    join_tolerance = dpi * 5 / 100;
    page_width = w;
    page_height = h;
    page_reduction = 1;
}

// data() of an empty vector may or may not be null, so the absence of boxes is turned into a
// definite null here.
inline const TENSENBOX* first_or_null(const std::vector<TENSENBOX>& v) { return v.empty() ? nullptr : v.data(); }

// Returns 0 or the code the pipeline would fail the candidate with.
inline int32_t run(const uint8_t* image, int32_t rowBytes, int32_t dpi, XYLABEL cand, Run& r,
                   const Dotted* dotted = nullptr, bool linesOnly = false) {
    const int32_t T30 = dpi * 30 / 100, T20 = dpi * 20 / 100;
    // At 200 dpi T30 is 60 and T20 is 40, which gives 1.05 and 0.7, truncated to 1 and 0. The
    // checks below raise the zero, so a step is at least one pixel.
    int32_t hstep = static_cast<int32_t>(T30 * 0.07 * 0.25), vstep = static_cast<int32_t>(T20 * 0.07 * 0.25);
    if (hstep < 1) hstep = 1;
    if (vstep < 1) vstep = 1;
    // One scratch buffer serves both the horizontal and the vertical extraction, hence the longer
    // side. set_globals must have run first, since the size comes from the globals.
    std::vector<int32_t> counts(work_width > work_height ? work_width : work_height);
    const int32_t countBytes = static_cast<int32_t>(counts.size() * sizeof(int32_t));
    int32_t code = extract_hsegments(T30, hstep, &r.hsn, &cand, r.hs.data(), image, rowBytes, counts.data(),
                                     countBytes);
    if (code) return code;
    check_hsegment_extent(T30, r.hsn, cand, r.hs.data(), image, rowBytes, table_switch_a == 1 ? T30 : T30 / 5);
    trace_hsegments(hstep, r.hsn, r.hs.data(), image, rowBytes);
    join_hsegments_near(r.hsn, r.hs.data());
    if ((code = sel_yoko_tougou(r.hsn, r.hs.data(), &r.hln, r.hl.data(), 0))) return code;
    int32_t len = 0, rise = 0;
    extend_hline_ends(r.hln, r.hl.data(), cand, &len, &rise, image, rowBytes);
    // With fewer than two horizontal lines the vertical extraction is skipped too, so vsn and vln
    // go into the corner steps as 0. linesOnly forces the whole branch.
    if (r.hln >= 2 || linesOnly) {
        // The slope is fixed here from the summed line lengths and rises. The later refinement
        // writes len and rise again, but both verify steps still get this value.
        r.slope = len != 0 ? static_cast<float>(rise) / static_cast<float>(len) : 0.0f;
        absorb_hlines(r.hln, r.hl.data(), r.hsn, r.hs.data());
        join_hsegments_in_line(r.hsn, r.hs.data());
        mark_hollow_hsegments(r.hsn, r.hs.data(), r.hln, r.hl.data(), image, page_width);
        split_hollow_hlines(r.hsn, r.hs.data(), &r.hln, r.hl.data(), image, page_width);
        if (dotted) {
            const int32_t n = complete_hlines(cand, dotted->yoko.data(), static_cast<int32_t>(dotted->yoko.size()),
                                              r.hl.data(), r.hln, r.hs.data(), &r.hsn, dotted->yokoDir.data(),
                                              3 * T30, first_or_null(dotted->yokoBoxes), dotted->yokoSpans.data(), 0);
            if (n < 0) return 30;
            // The completed lines were written behind the existing ones, but their number comes
            // back as the result, so it is added here. The segment count is updated through its
            // pointer instead.
            r.hln += n;
        }
        refine_given_hline_ends(r.hln, r.hl.data(), &len, &rise, image, rowBytes, T20);
        if ((code = s_yoko_tougou_hm(cand, r.hln, r.hl.data(), r.hsn, r.hs.data()))) return code;
        verify_hlines(cand, hstep, r.hsn, r.hs.data(), image, rowBytes, r.hl.data(), r.hln, r.slope);
        absorb_hlines(r.hln, r.hl.data(), r.hsn, r.hs.data());
        if ((code = sel_yoko_tougou_hm(cand, r.hln, r.hl.data(), r.hsn, r.hs.data()))) return code;
        order_hlines(r.hln, r.hl.data());

        if ((code = extract_vsegments(&cand, T20, vstep, r.vs.data(), &r.vsn, image, rowBytes, counts.data(),
                                      countBytes)))
            return code;
        check_vsegment_extent(T20, r.vsn, cand, r.vs.data(), image, rowBytes);
        trace_vsegments(cand, r.vsn, r.vs.data(), image, rowBytes);
        join_vsegments_near(r.vsn, r.vs.data());
        if ((code = build_vlines(r.vsn, &r.vln, vstep, r.vs.data(), r.vl.data(), 0))) return code;
        extend_vline_ends(T20, cand, r.vln, r.vl.data(), image, rowBytes);
        if ((code = sel_tate_tougou_hm(cand, r.vln, r.vl.data(), r.vsn, r.vs.data()))) return code;
        absorb_vlines(r.vln, r.vl.data(), r.vsn, r.vs.data());
        join_vsegments_in_line(r.vsn, r.vs.data());
        mark_hollow_vsegments(r.vsn, r.vs.data(), r.vln, r.vl.data(), image, page_width);
        split_hollow_vlines(r.vsn, r.vs.data(), &r.vln, r.vl.data(), image, page_width);
        if (dotted) {
            const int32_t n = complete_vlines(cand, dotted->tate.data(), static_cast<int32_t>(dotted->tate.size()),
                                              r.vl.data(), r.vln, r.vs.data(), &r.vsn, dotted->tateDir.data(),
                                              3 * T20, first_or_null(dotted->tateBoxes), dotted->tateSpans.data(), 0);
            if (n < 0) return 30;
            r.vln += n;
        }
        refine_given_vline_ends(r.vln, vstep, r.vl.data(), image, rowBytes, T20);
        absorb_vlines(r.vln, r.vl.data(), r.vsn, r.vs.data());
        if ((code = sel_tate_tougou_hm(cand, r.vln, r.vl.data(), r.vsn, r.vs.data()))) return code;
        verify_vlines(cand, vstep, r.vsn, r.vs.data(), image, rowBytes, r.vl.data(), r.vln, r.slope);
        order_vlines(r.vln, r.vl.data());
    }
    if ((code = setcmn(&r.cmn, dpi, 0))) return code;
    // Following the ends of horizontal lines takes the vertical counts by pointer and so can add
    // vertical pieces; the later call for vertical lines does the reverse. Each call is followed
    // by an absorb and a merge of the lines whose ends it followed.
    trace_hline_corner_arcs(&r.cmn, cand, &r.vsn, r.vs.data(), r.hsn, r.hs.data(), &r.vln, r.vl.data(), r.hln,
                            r.hl.data(), image, rowBytes, 0);
    absorb_hlines(r.hln, r.hl.data(), r.hsn, r.hs.data());
    if ((code = sel_yoko_tougou_hm(cand, r.hln, r.hl.data(), r.hsn, r.hs.data()))) return code;
    trace_vline_corner_arcs(&r.cmn, cand, &r.hsn, r.hs.data(), r.vsn, r.vs.data(), &r.hln, r.hl.data(), r.vln,
                            r.vl.data(), image, rowBytes, 0);
    absorb_vlines(r.vln, r.vl.data(), r.vsn, r.vs.data());
    if ((code = sel_tate_tougou_hm(cand, r.vln, r.vl.data(), r.vsn, r.vs.data()))) return code;
    // The ordering inside the branch is out of date once the corner steps have added or merged
    // lines, so both directions are numbered again.
    order_hlines(r.hln, r.hl.data());
    order_vlines(r.vln, r.vl.data());
    measure_hline_thickness(T30, r.hsn, cand, r.hs.data(), image, rowBytes, r.hl.data(), r.hln, dpi);
    measure_vline_thickness(T20, r.vsn, cand, r.vs.data(), image, rowBytes, r.vl.data(), r.vln, dpi);
    return 0;
}

// Kept lines (link not -1) of the run.
inline int32_t kept_h(const Run& r) {
    int32_t n = 0;
    // Merged and withdrawn lines stay in the array with link -1, so hln overstates the lines that
    // are left.
    for (int32_t i = 0; i < r.hln; ++i) n += r.hl[i].link != -1;
    return n;
}
inline int32_t kept_v(const Run& r) {
    int32_t n = 0;
    for (int32_t i = 0; i < r.vln; ++i) n += r.vl[i].link != -1;
    return n;
}

}  // namespace linechain
