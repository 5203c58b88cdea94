// The white-background colour form-table pipeline: every large component clear of the page
// margin and not contained in a larger one is a frame candidate; its ruled lines are found
// in the grey page image cut to the candidate, the line pairs give frames and cells, and a
// candidate with cells (or, for ruled-line extraction, any candidate) is appended to the
// table list.
#include <string.h>

#include "formsettings.h"
#include "memcorewrapper.h"
#include "srccmn/cmninfo.h"
#include "srccmn/segments.h"
#include "srccolorwb/colorwb.h"
#include "srcselkkcall/s_freehyou.h"
#include "srctablemain/delnoise.h"
#include "srctablemain/formpipelines.h"
#include "srctablemain/linesteps.h"
#include "srctablemain/tablesteps.h"
#include "tablesettings.h"

namespace {

// The labeller writes the boxes of labels up to 0x100001 past its 12 MiB of parents.
constexpr size_t kColourLabelWorkBytes = 0xC00010;

template <class T>
T* zeroed(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

// Owns every work block of one run, so each early return in sel_fr_hyou_wbcl releases them through
// the destructor. Blocks must stay null or valid; cmn is reused from candidate to candidate.
struct ColourAreas {
    void* labelWork = nullptr;
    int32_t* spare = nullptr;
    uint8_t* work = nullptr;
    HSEGMENT* hs = nullptr;
    VSEGMENT* vs = nullptr;
    HLINE* hl = nullptr;
    VLINE* vl = nullptr;
    CELLFRAME* cells = nullptr;
    uint8_t* cut = nullptr;
    CMNINFO cmn{};

    void release_cut() {
        ocr_mem_free(cut, OCR_MEM_HERE);
        // Cleared because the destructor frees this member as well; a stale pointer would be freed
        // twice.
        cut = nullptr;
    }
    ~ColourAreas() {
        void* blocks[] = {labelWork, spare, work, hs, vs, hl, vl, cells, cut};
        for (void* b : blocks) ocr_mem_free(b, OCR_MEM_HERE);
        freecmn(&cmn);
    }
};

}  // namespace

// The candidate is itself in the list, so the last condition demands that the other box reach
// further on a side. An identical box therefore does not contain it, and two equal boxes both stay
// candidates.
bool wbcl_candidate_contained(const XYLABEL* L, int32_t count, const XYLABEL& c, int32_t margin) {
    for (int32_t i = 1; i <= count; ++i) {
        const XYLABEL& o = L[i];
        if (!pipeline_in_margin(o, margin) || o.aux == -1) continue;
        const uint16_t ox1 = o.x1, oy1 = o.y1, ox2 = o.x2, oy2 = o.y2;
        if (ox1 <= c.x1 && ox2 >= c.x2 && oy1 <= c.y1 && oy2 >= c.y2 &&
            (ox1 < c.x1 || ox2 > c.x2 || oy1 < c.y1 || oy2 > c.y2))
            return true;
    }
    return false;
}

// Returns 0 or the code of the step that failed. Up to the scan a failure leaves the table list as
// it was; inside the scan it releases the whole list, including tables that were there on entry.
int32_t sel_fr_hyou_wbcl(uint8_t* imageA, uint8_t* imageB, int32_t* labelCount, XYLABEL** labels, int32_t rowPixels,
                         LBLINF*, LBLFRAME*, LBLISO*, int32_t, int32_t, VLINE* tate, HLINE* yoko, int8_t* tateDir,
                         int8_t* yokoDir, int32_t tateCount, int32_t yokoCount, TENSENBOX* yokoBoxes,
                         TENSENBOX* tateBoxes, TENSENSPAN* yokoSpans, TENSENSPAN* tateSpans, int32_t dpi,
                         int32_t width, int32_t height, SELHYOU** tables, int32_t* tableCount, int32_t linesOnly,
                         int32_t, uint8_t* grey, int32_t greyWidth, int32_t greyHeight) {
    ColourAreas w;
    w.labelWork = ocr_mem_calloc(1, kColourLabelWorkBytes, OCR_MEM_HERE);
    if (!w.labelWork) return 10;
    w.spare = zeroed<int32_t>(static_cast<size_t>((page_width + 7) / 8) * 16);
    if (!w.spare) return 10;
    int32_t cellsFound = 0, frameTotal = 0;
    // Set before the scan because pipeline_in_margin measures the margin against this working
    // size.
    work_height = height;
    work_width = width;
    int32_t rc = delnoise(imageB, tateCount, yokoCount, tate, yoko, &w.work, dpi, w.labelWork, w.spare);
    if (rc) return rc;

    // At 200 dpi T30 is 60 and T20 is 40. T20 * 0.07 * 0.25 is then 0.7, which truncates to 0 and
    // is raised to a vstep of 1; the margin is the larger of 4 and 2, so 4.
    const int32_t T30 = dpi * 30 / 100, T20 = dpi * 20 / 100;
    int32_t vstep = static_cast<int32_t>(T20 * 0.07 * 0.25);
    if (vstep < 1) vstep = 1;
    const int32_t ma = static_cast<int32_t>(T30 * 0.07), mb = static_cast<int32_t>(T20 * 0.07);
    const int32_t margin = ma > mb ? ma : mb;
    const int32_t scale = page_reduction;
    const int32_t R = page_reduction > 0 ? page_reduction : 1;
    // rowBytes and wrow both serve as the row size of the cleaned work image, in different calls,
    // so rowPixels has to be the width rounded up to a multiple of 8. prow is the row size at page
    // resolution.
    const int32_t rowBytes = rowPixels / 8;
    const int32_t wrow = (width + 7) / 8;
    const int32_t prow = (page_width + 7) / 8;
    // Allocated once for the whole scan and cleared again for each candidate.
    if (!(w.hs = zeroed<HSEGMENT>(kColourMaxSegments)) || !(w.vs = zeroed<VSEGMENT>(kColourMaxSegments)) ||
        !(w.hl = zeroed<HLINE>(kMaxLines)) || !(w.vl = zeroed<VLINE>(kMaxLines)) ||
        !(w.cells = zeroed<CELLFRAME>(kMaxCells)))
        return 10;
    const int32_t count = *labelCount;
    XYLABEL* L = *labels;
    // Labels count from 1. Clearing aux removes old -1 marks, which would hide a component from
    // the containment test.
    for (int32_t i = 1; i <= count; ++i) L[i].aux = 0;

    // Inside the scan a failure releases the whole list; the caller sees nothing.
    auto fail = [&](int32_t code) {
        s_freehyou(*tables, *tableCount);
        *tables = nullptr;
        *tableCount = 0;
        return code;
    };

    int32_t cellCount = 0;
    for (int32_t c = 1; c <= count; ++c) {
        // A copy, because the label array itself is passed on to build_cells_between while the box
        // is still needed.
        const XYLABEL cand = L[c];
        if (!pipeline_in_margin(cand, margin)) continue;
        const int32_t cw = cand.x2 - cand.x1 + 1, ch = cand.y2 - cand.y1 + 1;
        // Table mode needs both sides large, ruled-line mode only one: a 200 x 10 rule passes with
        // linesOnly 1 but not with 0. Any other linesOnly value rejects every candidate.
        const bool big = linesOnly == 0 ? (cw > 50 && ch > 25) : linesOnly == 1 ? (cw > 50 || ch > 25) : false;
        if (!big) continue;
        // Shared tolerances for the line steps, at 200 dpi 4 and 10 pixels; the frame loop below
        // also reads join_tolerance.
        gap_unit = dpi * 2 / 100;
        join_tolerance = dpi * 5 / 100;
        int32_t frameCounter = 0, vln = 0;
        if (wbcl_candidate_contained(L, count, cand, margin)) continue;
        HSEGMENT* hs = w.hs;
        VSEGMENT* vs = w.vs;
        HLINE* hl = w.hl;
        VLINE* vl = w.vl;
        memset(hs, 0, sizeof(HSEGMENT) * kColourMaxSegments);
        memset(vs, 0, sizeof(VSEGMENT) * kColourMaxSegments);
        memset(vl, 0, sizeof(VLINE) * kMaxLines);
        memset(hl, 0, sizeof(HLINE) * kMaxLines);
        memset(w.cells, 0, sizeof(CELLFRAME) * kMaxCells);

        // Segments from the grey page, the box widened by one working pixel and cut to the page.
        int32_t hsn = 0, vsn = 0;
        // From here the box is in grey page pixels: with R 2, x 10 to 50 becomes 18 to 102. A box
        // at x1 0 starts at -2 and is clamped to 0.
        int32_t xs = R * (cand.x1 - 1), ys = R * (cand.y1 - 1), xe = R * (cand.x2 + 1), ye = R * (cand.y2 + 1);
        if (xs < 0) xs = 0;
        if (ys < 0) ys = 0;
        if (xe > greyWidth - 1) xe = greyWidth - 1;
        if (ye > greyHeight - 1) ye = greyHeight - 1;
        // Without a grey image, or with nothing left after clamping, both segment counts stay 0
        // and the steps below run on empty lists.
        if (grey && xs <= xe && ys <= ye) {
            w.cut = zeroed<uint8_t>(static_cast<size_t>(xe - xs + 1) * static_cast<size_t>(ye - ys + 1));
            if (!w.cut) return fail(10);
            crop_grey_image(grey, greyWidth, greyHeight, xs, ys, xe, ye, w.cut);
            rc = get_colour_segments(w.cut, hs, vs, &hsn, &vsn, xs, ys, xe, ye, R);
            // Released before rc is looked at, so the cut is gone on failure too and the next
            // candidate can allocate its own.
            w.release_cut();
            if (rc) return fail(rc);
        }

        // Horizontal lines.
        const uint8_t* work = w.work;
        int32_t hln = 0;
        join_hsegments_near(hsn, hs);
        if ((rc = sel_yoko_tougou(hsn, hs, &hln, hl, 1))) return fail(rc);
        // Table mode needs at least two horizontal lines, since a frame lies between a top and a
        // bottom one. Otherwise the vertical lines are not built either and vln stays 0.
        if (hln >= 2 || linesOnly) {
            absorb_hlines(hln, hl, hsn, hs);
            join_hsegments_in_line(hsn, hs);
            mark_hollow_hsegments(hsn, hs, hln, hl, imageA, page_width);
            split_hollow_hlines(hsn, hs, &hln, hl, imageA, page_width);
            int32_t added = complete_hlines(cand, yoko, yokoCount, hl, hln, hs, &hsn, yokoDir, 3 * T30, yokoBoxes,
                                            yokoSpans, 1);
            // A negative result is a failure, not a count, so it must be tested before it is added
            // to hln. The call may also raise hsn, which it gets by address.
            if (added < 0) return fail(30);
            hln += added;
            int32_t unusedLength = 0, unusedRise = 0;
            refine_given_hline_ends(hln, hl, &unusedLength, &unusedRise, work, rowBytes, T20);
            if ((rc = s_yoko_tougou_hm(cand, hln, hl, hsn, hs))) return fail(rc);
            absorb_hlines(hln, hl, hsn, hs);
            if ((rc = sel_yoko_tougou_hm(cand, hln, hl, hsn, hs))) return fail(rc);
            order_hlines(hln, hl);

            // Vertical lines.
            join_vsegments_near(vsn, vs);
            // The vertical lines go through the same sequence as the horizontal ones: link,
            // absorb, split hollow ones, complete, refine the ends, absorb and link again, then
            // order.
            if ((rc = build_vlines(vsn, &vln, vstep, vs, vl, 1))) return fail(rc);
            if ((rc = sel_tate_tougou_hm(cand, vln, vl, vsn, vs))) return fail(rc);
            absorb_vlines(vln, vl, vsn, vs);
            join_vsegments_in_line(vsn, vs);
            mark_hollow_vsegments(vsn, vs, vln, vl, imageA, page_width);
            split_hollow_vlines(vsn, vs, &vln, vl, imageA, page_width);
            added = complete_vlines(cand, tate, tateCount, vl, vln, vs, &vsn, tateDir, 3 * T20, tateBoxes, tateSpans,
                                    1);
            if (added < 0) return fail(30);
            vln += added;
            refine_given_vline_ends(vln, vstep, vl, work, rowBytes, T20);
            absorb_vlines(vln, vl, vsn, vs);
            if ((rc = sel_tate_tougou_hm(cand, vln, vl, vsn, vs))) return fail(rc);
            order_vlines(vln, vl);
        }

        // Line joints.
        if ((rc = setcmn(&w.cmn, dpi, cellCount))) return fail(rc);
        // Arcs at the ends of horizontal lines can add vertical segments and lines, as vsn and vln
        // are passed by address; the later call does the reverse. Both directions are therefore
        // ordered again afterwards, before the frame search relies on the order values.
        if ((rc = trace_hline_corner_arcs(&w.cmn, cand, &vsn, vs, hsn, hs, &vln, vl, hln, hl, work, rowBytes, 1)))
            return fail(rc);
        absorb_hlines(hln, hl, hsn, hs);
        if ((rc = sel_yoko_tougou_hm(cand, hln, hl, hsn, hs))) return fail(rc);
        if ((rc = trace_vline_corner_arcs(&w.cmn, cand, &hsn, hs, vsn, vs, &hln, hl, vln, vl, work, rowBytes, 1)))
            return fail(rc);
        absorb_vlines(vln, vl, vsn, vs);
        if ((rc = sel_tate_tougou_hm(cand, vln, vl, vsn, vs))) return fail(rc);
        order_hlines(hln, hl);
        order_vlines(vln, vl);
        cellCount = 0;
        frameCounter = 0;

        if (!linesOnly) {
            // Frames and cells.
            int32_t restart = 1, order = 0, top = 0, bottom = 0, right = 0, left = 0;
            int32_t r = find_next_frame(hl, vl, vln, hln, &order, &top, &bottom, &right, &left, 2, &restart);
            // Each frame uses up a pairing; the bound only guards against a search that stalls.
            const int64_t maxRounds = static_cast<int64_t>(hln + 1) * (hln + 1);
            for (int64_t round = 0; r != 2 && round < maxRounds; ++round) {
                const int32_t before = cellCount;
                restart = 0;
                build_cells_between(imageB, vln, vl, hln, hsn, hs, &cellCount, w.cells, hl, top, bottom,
                                    right + join_tolerance, left - join_tolerance, 5, 0, vsn, vs, T20, 0.0f, work,
                                    wrow, 0, &frameCounter, &w.cmn, L, count);
                // Only the cells added in this round are stamped. The current table count is the
                // zero-based index the new table gets if the candidate is accepted.
                for (int32_t i = before; i < cellCount; ++i) w.cells[i].table = *tableCount;
                const int32_t t = join_tolerance;
                const HLINE& U = hl[top];
                const HLINE& B = hl[bottom];
                for (int32_t j = 0; j < hln; ++j) {
                    HLINE& h = hl[j];
                    if (h.link != 0) continue;
                    // Lines strictly between the frame's top and bottom are withdrawn if they
                    // overlap both by more than t. With both spanning 100 to 500 and t 10, a line
                    // from 480 to 700 is withdrawn, while one from 495 to 700 stays.
                    if (h.order > U.order && h.order < B.order && h.rightX > U.leftX + t && h.rightX > B.leftX + t &&
                        h.leftX < U.rightX - t && h.leftX < B.rightX - t)
                        h.link = -1;
                }
                bool nextExists = false;
                for (int32_t j = 0; j < hln && !nextExists; ++j) nextExists = hl[j].order == B.order + 1;
                // The search goes on from the bottom line if some line follows it in order.
                // Otherwise find_restart_line picks a new starting order, and -1 ends the search.
                if (nextExists) {
                    order = B.order;
                } else {
                    restart = 1;
                    find_restart_line(hl, 0, B.order, hln, &order);
                    if (order == -1) break;
                }
                r = find_next_frame(hl, vl, vln, hln, &order, &top, &bottom, &right, &left, 2, &restart);
            }
            // Measured on the page-resolution image, hence prow and not wrow. This tightens the
            // cross extents, so it runs before the lines are fitted to the cells.
            measure_hline_thickness_color(T30, hsn, cand, hs, imageB, prow, hl, hln, dpi);
            measure_vline_thickness_color(T20, vsn, cand, vs, imageB, prow, vl, vln, dpi);
            fit_lines_to_cells(vln, vl, hln, hl, cellCount, w.cells);
            if (cellCount == 0) {
                for (int32_t j = 0; j < hln; ++j) hl[j].link = -1;
                for (int32_t j = 0; j < vln; ++j) vl[j].link = -1;
            } else {
                cellsFound = 1;
            }
            for (int32_t i = 0; i < cellCount; ++i)
                if ((rc = measure_cell_inner_box(imageB, w.cells, i, hsn, hs, hl, vsn, vs, vl, 0.0f, work, wrow)))
                    return fail(rc);
            align_hline_ends(hln, hl, cellCount, w.cells, T30, imageA, page_width);
            align_vline_ends(vln, vl, cellCount, w.cells, T20, imageA, page_width);
            detect_cell_diagonals(imageA, w.cells, cellCount, cand, &w.cmn);
            // Diagonal strokes are appended to the horizontal lines and raise hln, so the output
            // arrays below must be sized after this call.
            diagonals_to_lines(w.cells, cellCount, &hln, hl);
            detect_round_corners(work, wrow, &w.cmn, hln, hl, vln, vl, w.cells, cellCount);
            // A candidate without cells leaves no table. cmn is released here because continue
            // skips the release at the end of the loop.
            if (cellCount == 0) {
                freecmn(&w.cmn);
                continue;
            }
        }

        // Acceptance.
        if (!pipeline_grow_tables(tables, tableCount, cand)) return fail(10);
        SELHYOU& t = (*tables)[*tableCount - 1];
        if (hln > 0) {
            if (!(t.hlines = zeroed<SELKEISEN>(static_cast<size_t>(hln)))) return fail(10);
            // The count is set only once its array exists, so a failed allocation leaves no count
            // without records for the release to walk.
            t.hlineCount = hln;
        }
        if (vln > 0) {
            if (!(t.vlines = zeroed<SELKEISEN>(static_cast<size_t>(vln)))) return fail(10);
            t.vlineCount = vln;
        }
        // At least one cell is allocated, so the array is not null in ruled-line mode, where
        // cellCount is 0.
        if (!(t.cells = zeroed<SELCELL>(static_cast<size_t>(cellCount > 0 ? cellCount : 1)))) return fail(10);
        t.cellCount = cellCount;
        // No interior check here: only a diagonal stroke marks a cell empty.
        for (int32_t i = 0; i < cellCount; ++i) {
            CELLFRAME& cell = w.cells[i];
            if (cell.diagonal == 0) {
                cell.halftone = 0;
                cell.empty = 0;
            } else {
                cell.empty = 1;
            }
        }
        assign_cells_to_frames(vln, vl, hln, hl, cellCount, w.cells, &w.cmn);
        if (sel_makeamiteninf(w.cells, cellCount, &w.cmn) == -1) return fail(10);
        const int32_t number = *tableCount;
        // number is the one-based position of the new table, taken after the list has grown. The
        // cell, corner and segment outputs must be done before setruledline_color compacts the
        // line arrays they fill.
        if ((rc = outcellinf(&number, tables, cellCount, w.cells, vl, hl, &w.cmn, scale))) return fail(rc);
        if ((rc = outcornerinf(&number, tables, &w.cmn, vl, hl, scale, &frameTotal))) return fail(rc);
        if ((rc = mark_frame_lines(&w.cmn, vl, hl))) return fail(rc);
        // Only 10 counts as a failure here; other results are ignored.
        if (outsegmt_yoko(&number, tables, hln, hl, hsn, hs, linesOnly) == 10) return fail(10);
        if (outsegmt_tate(&number, tables, vln, vl, vsn, vs, linesOnly) == 10) return fail(10);
        // Looked up again instead of reusing t, since the output steps received the list by
        // address.
        SELHYOU& last = (*tables)[*tableCount - 1];
        if ((rc = setruledline_color(hl, hln, vl, vln, hs, hsn, vs, vsn, &last, linesOnly))) return fail(rc);
        // Must follow the compaction, which moves lines: if the middle one of three is dropped,
        // the last moves from position 2 to 1 and keeps 2 in its line field.
        renumber_cell_lines(&last);
        renumber_frame_lines(&last);
        freecmn(&w.cmn);
    }
    // The total over all tables is stored in the first record only. Ruled-line mode does not set
    // cellsFound, so it leaves the field alone.
    if (cellsFound == 1 && *tableCount > 0) (*tables)[0].frameTotal = frameTotal;
    return 0;
}
