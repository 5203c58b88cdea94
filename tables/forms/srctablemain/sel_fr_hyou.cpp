// The 1-bit form-table pipeline: every large component clear of the page margin is taken as
// a frame candidate; its line-like members give horizontal and vertical ruled lines, the
// line pairs give frames and cells, and a candidate with cells (or, for ruled-line
// extraction, with lines) is appended to the table list.
#include <pthread.h>
#include <string.h>

#include "formsettings.h"
#include "memcorewrapper.h"
#include "srccmn/cmninfo.h"
#include "srccmn/segments.h"
#include "srcselkkcall/s_freehyou.h"
#include "srctablemain/delnoise.h"
#include "srctablemain/formpipelines.h"
#include "srctablemain/linesteps.h"
#include "srctablemain/sel_kk_getdata.h"
#include "srctablemain/sel_mask_new.h"
#include "srctablemain/tablesteps.h"
#include "tablesettings.h"

namespace {

// The labeller writes the boxes of labels up to 0x100001 past its 12 MiB of parents.
constexpr size_t kPipelineLabelWorkBytes = 0xC00010;
constexpr int32_t kMaxMembers = 100;

template <class T>
T* zeroed(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}

template <class T = uint8_t>
T* uncleared(size_t n) {
    return static_cast<T*>(ocr_mem_malloc(n ? n * sizeof(T) : 1, OCR_MEM_HERE));
}

// The per-candidate record arrays and the candidate image live in one block that is all
// zero whenever it is not in use: a call clears only what its candidates wrote (see
// ClearExtent) before it gives the block back, and the next call takes it as it is instead
// of clearing some megabytes afresh. One block is kept, process-wide, and released at
// unload; a call that finds it taken, or too small, allocates a zeroed one of its own.
// While the memory-control library is bound, nothing is kept between calls.
class CleanBlock {
public:
    CleanBlock() = default;
    CleanBlock(const CleanBlock&) = delete;
    CleanBlock& operator=(const CleanBlock&) = delete;
    // At unload: made on first use, after the allocator's binding, so released before it.
    ~CleanBlock() { ocr_mem_free(block_, OCR_MEM_HERE); }

    // A block of at least `size` zero bytes and its size, or null when memory ran out.
    void* take(size_t size, size_t* got) {
        void* block = nullptr;
        size_t have = 0;
        if (!ocr_mem_bound()) {
            pthread_mutex_lock(&lock_);
            block = block_;
            have = size_;
            block_ = nullptr;
            size_ = 0;
            pthread_mutex_unlock(&lock_);
            if (block && have < size) {
                ocr_mem_free(block, OCR_MEM_HERE);
                block = nullptr;
            }
        }
        if (!block) {
            have = size;
            block = ocr_mem_calloc(1, size ? size : 1, OCR_MEM_HERE);
        }
        *got = block ? have : 0;
        return block;
    }
    // Gives back a block that is all zero again.
    void give(void* block, size_t size) {
        if (!block) return;
        if (!ocr_mem_bound()) {
            pthread_mutex_lock(&lock_);
            if (!block_) {
                block_ = block;
                size_ = size;
                block = nullptr;
            }
            pthread_mutex_unlock(&lock_);
        }
        ocr_mem_free(block, OCR_MEM_HERE);
    }

private:
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    void* block_ = nullptr;
    size_t size_ = 0;
};

CleanBlock& clean_block() {
    static CleanBlock b;
    return b;
}

size_t block_offset(size_t at) { return (at + 15) & ~size_t(15); }

struct WorkAreas {
    void* labelWork = nullptr;
    int32_t* spare = nullptr;
    uint8_t* work = nullptr;
    HSEGMENT* hs = nullptr;
    VSEGMENT* vs = nullptr;
    HLINE* hl = nullptr;
    VLINE* vl = nullptr;
    CELLFRAME* cells = nullptr;
    int32_t* members = nullptr;
    uint8_t* candidateImage = nullptr;
    uint8_t* mask1 = nullptr;
    uint8_t* mask2 = nullptr;
    uint8_t* candidateMask = nullptr;
    int32_t* projection = nullptr;
    CMNINFO cmn{};
    void* clean = nullptr;  // hs, vs, hl, vl, cells and candidateImage
    size_t cleanSize = 0;
    bool cleared = false;   // set once the clean block is all zero again

    // Places the record arrays and the candidate image in a clean block.
    bool take_clean(size_t imageBytes) {
        const size_t oVs = block_offset(sizeof(HSEGMENT) * kMaxSegments);
        const size_t oHl = block_offset(oVs + sizeof(VSEGMENT) * kMaxSegments);
        const size_t oVl = block_offset(oHl + sizeof(HLINE) * kMaxLines);
        const size_t oCells = block_offset(oVl + sizeof(VLINE) * kMaxLines);
        const size_t oImage = block_offset(oCells + sizeof(CELLFRAME) * kMaxCells);
        clean = clean_block().take(oImage + (imageBytes ? imageBytes : 1), &cleanSize);
        if (!clean) return false;
        uint8_t* b = static_cast<uint8_t*>(clean);
        hs = reinterpret_cast<HSEGMENT*>(b);
        vs = reinterpret_cast<VSEGMENT*>(b + oVs);
        hl = reinterpret_cast<HLINE*>(b + oHl);
        vl = reinterpret_cast<VLINE*>(b + oVl);
        cells = reinterpret_cast<CELLFRAME*>(b + oCells);
        candidateImage = b + oImage;
        return true;
    }

    ~WorkAreas() {
        void* blocks[] = {labelWork, spare, work, members, mask1, mask2, candidateMask, projection};
        for (void* b : blocks) ocr_mem_free(b, OCR_MEM_HERE);
        freecmn(&cmn);
        // A call that stopped half-way may have left records past its counts: its block is
        // not kept.
        if (cleared)
            clean_block().give(clean, cleanSize);
        else
            ocr_mem_free(clean, OCR_MEM_HERE);
    }
};

// What the previous candidates left in the per-candidate arrays: the record counts they
// reached and the box of candidate-image bytes they may have set.
struct ClearExtent {
    int32_t hs = 0, vs = 0, hl = 0, vl = 0, cells = 0;  // the arrays start all zero
    int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // image box, inclusive; empty when x2 < x1

    static int32_t upto(int32_t have, int32_t count, int32_t cap) {
        // One record past the count, for writers that fill the next record before counting it.
        const int32_t reach = count < 0 ? 1 : count + 1;
        const int32_t n = reach > have ? reach : have;
        return n < cap ? n : cap;
    }
    void clear(HSEGMENT* hsArr, VSEGMENT* vsArr, HLINE* hlArr, VLINE* vlArr, CELLFRAME* cellArr, uint8_t* image,
               int32_t rowBytes) {
        memset(hsArr, 0, sizeof(HSEGMENT) * hs);
        memset(vsArr, 0, sizeof(VSEGMENT) * vs);
        memset(vlArr, 0, sizeof(VLINE) * vl);
        memset(hlArr, 0, sizeof(HLINE) * hl);
        memset(cellArr, 0, sizeof(CELLFRAME) * cells);
        hs = vs = hl = vl = cells = 0;
        if (x2 >= x1 && y2 >= y1) {
            const int32_t b1 = x1 >> 3, b2 = x2 >> 3;
            for (int32_t y = y1; y <= y2; ++y)
                memset(image + static_cast<int64_t>(y) * rowBytes + b1, 0, static_cast<size_t>(b2 - b1 + 1));
        }
        x2 = y2 = -1;
        x1 = y1 = 0;
    }
    // The mask steps copy working-image stretches of a band width W along the rows (columns)
    // of the members, starting at most half a band before a member and ending at most a band
    // after it; twice that is kept as the cleared margin.
    void image_box(const XYLABEL& cand, int32_t W, int32_t rowBytes) {
        const int32_t m = 2 * (W > 1 ? W : 1) + 8;
        const int32_t right = rowBytes * 8 - 1;
        x1 = cand.x1 - m < 0 ? 0 : cand.x1 - m;
        y1 = cand.y1 - m < 0 ? 0 : cand.y1 - m;
        x2 = cand.x2 + m > right ? right : cand.x2 + m;
        y2 = cand.y2 + m > work_height - 1 ? work_height - 1 : cand.y2 + m;
    }
    // Records the counts of one candidate when its scope ends, whichever way it ends.
    struct Mark {
        ClearExtent& e;
        const int32_t &hsn, &vsn, &hln, &vln, &cellCount;
        ~Mark() {
            e.hs = upto(e.hs, hsn, kMaxSegments);
            e.vs = upto(e.vs, vsn, kMaxSegments);
            e.hl = upto(e.hl, hln, kMaxLines);
            e.vl = upto(e.vl, vln, kMaxLines);
            e.cells = upto(e.cells, cellCount, kMaxCells);
        }
    };
};

}  // namespace

bool pipeline_in_margin(const XYLABEL& l, int32_t margin) {
    return l.x1 >= margin && l.y1 >= margin && l.y2 <= work_height - margin && l.x2 <= work_width - margin;
}

bool pipeline_grow_tables(SELHYOU** tables, int32_t* count, const XYLABEL& candidate) {
    const size_t bytes = (static_cast<size_t>(*count) + 1) * sizeof(SELHYOU);
    SELHYOU* grown = static_cast<SELHYOU*>(ocr_mem_calloc(1, bytes, OCR_MEM_HERE));
    if (!grown) return false;
    if (*tables) {
        size_t old = ocr_mem_msize(*tables, OCR_MEM_HERE);
        if (old > bytes) old = bytes;
        memcpy(grown, *tables, old);
        ocr_mem_free(*tables, OCR_MEM_HERE);
    }
    *tables = grown;
    grown[*count].candidate = candidate;
    ++*count;
    return true;
}

int32_t sel_fr_hyou(uint8_t* imageA, uint8_t* imageB, int32_t* labelCount, XYLABEL** labels, int32_t rowPixels,
                    LBLINF* inf, LBLFRAME* frames, LBLISO* iso, int32_t isoCount, int32_t examinedCount, VLINE* tate,
                    HLINE* yoko, int8_t* tateDir, int8_t* yokoDir, int32_t tateCount, int32_t yokoCount,
                    TENSENBOX* yokoBoxes, TENSENBOX* tateBoxes, TENSENSPAN* yokoSpans, TENSENSPAN* tateSpans,
                    int32_t dpi, int32_t width, int32_t height, SELHYOU** tables, int32_t* tableCount,
                    int32_t linesOnly, int32_t, int32_t* labelMap, uint8_t* ready, int32_t threePass) {
    WorkAreas w;
    ClearExtent dirty;
    // Setup. The labeller's blocks serve only the noise removal, which a ready working image
    // has already been through.
    if (!ready) {
        w.labelWork = ocr_mem_calloc(1, kPipelineLabelWorkBytes, OCR_MEM_HERE);
        if (!w.labelWork) return 10;
        w.spare = zeroed<int32_t>(static_cast<size_t>((page_width + 7) / 8) * 16);
        if (!w.spare) return 10;
    }
    int32_t cellsFound = 0;
    const int32_t scale = use_page_reduction ? page_reduction : 1;
    work_width = width;
    work_height = height;
    // The working image is only read here: a ready one is used as it is.
    const uint8_t* work = ready;
    if (!ready) {
        const int32_t rc = delnoise(imageB, tateCount, yokoCount, tate, yoko, &w.work, dpi, w.labelWork, w.spare);
        if (rc) return rc;
        work = w.work;
    }
    const int32_t T30 = dpi * 30 / 100, T20 = dpi * 20 / 100;
    int32_t hstep = static_cast<int32_t>(T30 * 0.07 * 0.25), vstep = static_cast<int32_t>(T20 * 0.07 * 0.25);
    if (hstep < 1) hstep = 1;
    if (vstep < 1) vstep = 1;
    const int32_t ma = static_cast<int32_t>(T20 * 0.07), mb = static_cast<int32_t>(T30 * 0.07);
    const int32_t margin = ma > mb ? ma : mb;
    const int32_t rowBytes = rowPixels / 8;
    const size_t imageBytes = static_cast<size_t>(rowBytes) * (work_height > 0 ? work_height : 0);
    const int32_t projection = work_height > work_width ? work_height : work_width;
    // The segment, line, cell and member arrays and the candidate image are cleared for every
    // candidate. With a label map every mask is written whole (box by box) before it is read,
    // and the second is not used.
    if (!w.take_clean(imageBytes) || !(w.members = uncleared<int32_t>(kMaxMembers))) return 10;
    if (!(w.mask1 = labelMap ? uncleared(imageBytes) : zeroed<uint8_t>(imageBytes)) ||
        !(w.mask2 = labelMap ? uncleared(imageBytes) : zeroed<uint8_t>(imageBytes)) ||
        !(w.candidateMask = labelMap ? uncleared(imageBytes) : zeroed<uint8_t>(imageBytes)))
        return 10;
    const int32_t projectionBytes = static_cast<int32_t>(sizeof(int32_t)) * (projection > 0 ? projection : 1);
    w.projection = static_cast<int32_t*>(ocr_mem_malloc(static_cast<size_t>(projectionBytes), OCR_MEM_HERE));
    if (!w.projection) return 10;
    const int32_t count = *labelCount;
    XYLABEL* L = *labels;
    for (int32_t i = 1; i <= count; ++i) L[i].aux = 0;

    int32_t frameTotal = 0, cellCount = 0;
    // The record arrays are cleared per candidate up to the counts the previous candidates
    // reached (their writers only append); the candidate image only over the box of the
    // previous candidate widened by a band width, where all its bits are copied. The last
    // candidate's are cleared when the call ends.
    // Inside the scan a failure releases the whole list; the caller sees nothing.
    auto fail = [&](int32_t code) {
        s_freehyou(*tables, *tableCount);
        *tables = nullptr;
        *tableCount = 0;
        return code;
    };

    for (int32_t c = 1; c <= count; ++c) {
        const XYLABEL cand = L[c];
        if (!pipeline_in_margin(cand, margin)) continue;
        const int32_t cw = cand.x2 - cand.x1 + 1, ch = cand.y2 - cand.y1 + 1;
        const bool big = linesOnly == 0 ? (cw > 50 && ch > 25) : linesOnly == 1 ? (cw > 50 || ch > 25) : false;
        if (!big) continue;
        gap_unit = dpi * 2 / 100;
        join_tolerance = dpi * 5 / 100;
        int32_t vln = 0, vsn = 0, frameCounter = 0;
        int32_t hsn = 0, hln = 0;
        const ClearExtent::Mark mark{dirty, hsn, vsn, hln, vln, cellCount};
        if (labelMap)
            make_label_mask_from_map(labelMap, rowPixels, &cand, w.candidateMask);
        else
            make_label_mask(work, rowPixels, inf, frames, iso, count, isoCount, examinedCount, w.candidateMask,
                            w.mask2, c);
        // Members.
        memset(w.members, 0, sizeof(int32_t) * kMaxMembers);
        int32_t memberCount = 0;
        bool dropped = false;
        for (int32_t i = 1; i <= count && memberCount < kMaxMembers; ++i) {
            const XYLABEL& m = L[i];
            if (!pipeline_in_margin(m, margin) || m.aux == -1) continue;
            if (m.x1 < cand.x1) {
                if (m.x2 > cand.x2 && m.y1 < cand.y1 && m.y2 > cand.y2) {
                    dropped = true;
                    break;
                }
                continue;
            }
            if (!(m.x2 <= cand.x2 && m.y1 >= cand.y1 && m.y2 <= cand.y2)) continue;
            if (!(m.x2 - m.x1 >= T20 || m.y2 - m.y1 + 1 > T20)) continue;
            if (i != c && enclosure_count((m.x1 + m.x2) / 2, (m.y1 + m.y2) / 2, cand, w.candidateMask) < 3) continue;
            w.members[memberCount++] = i;
        }
        if (dropped) continue;
        dirty.clear(w.hs, w.vs, w.hl, w.vl, w.cells, w.candidateImage, rowBytes);
        dirty.image_box(cand, T20, rowBytes);
        int32_t rc = sel_mask_new_both(w.members, memberCount, labels, T20, work, w.candidateImage, rowPixels, inf,
                                       frames, iso, isoCount, examinedCount, w.mask1, w.mask2, labelMap, c,
                                       labelMap ? w.candidateMask : nullptr);
        if (rc) return fail(rc);

        // Horizontal lines.
        HSEGMENT* hs = w.hs;
        VSEGMENT* vs = w.vs;
        HLINE* hl = w.hl;
        VLINE* vl = w.vl;
        if ((rc = extract_hsegments(T30, hstep, &hsn, &cand, hs, w.candidateImage, rowBytes, w.projection,
                                    projectionBytes)))
            return fail(rc);
        check_hsegment_extent(T30, hsn, cand, hs, work, rowBytes, table_switch_a == 1 ? T30 : T30 / 5);
        trace_hsegments(hstep, hsn, hs, work, rowBytes);
        join_hsegments_near(hsn, hs);
        if ((rc = sel_yoko_tougou(hsn, hs, &hln, hl, 0))) return fail(rc);
        int32_t lengthSum = 0, riseSum = 0;
        extend_hline_ends(hln, hl, cand, &lengthSum, &riseSum, work, rowBytes);
        float slope = 0.0f;
        if (hln >= 2 || linesOnly) {
            slope = lengthSum != 0 ? static_cast<float>(riseSum) / static_cast<float>(lengthSum) : 0.0f;
            absorb_hlines(hln, hl, hsn, hs);
            join_hsegments_in_line(hsn, hs);
            mark_hollow_hsegments(hsn, hs, hln, hl, imageA, page_width);
            split_hollow_hlines(hsn, hs, &hln, hl, imageA, page_width);
            int32_t added = complete_hlines(cand, yoko, yokoCount, hl, hln, hs, &hsn, yokoDir, 3 * T30, yokoBoxes,
                                            yokoSpans, 0);
            if (added < 0) return fail(30);
            hln += added;
            int32_t unusedLength = 0, unusedRise = 0;
            refine_given_hline_ends(hln, hl, &unusedLength, &unusedRise, work, rowBytes, T20);
            if ((rc = s_yoko_tougou_hm(cand, hln, hl, hsn, hs))) return fail(rc);
            verify_hlines(cand, hstep, hsn, hs, work, rowBytes, hl, hln, slope);
            absorb_hlines(hln, hl, hsn, hs);
            if ((rc = sel_yoko_tougou_hm(cand, hln, hl, hsn, hs))) return fail(rc);
            order_hlines(hln, hl);

            // Vertical lines.
            if ((rc = extract_vsegments(&cand, T20, vstep, vs, &vsn, w.candidateImage, rowBytes, w.projection,
                                        projectionBytes)))
                return fail(rc);
            check_vsegment_extent(T20, vsn, cand, vs, work, rowBytes);
            trace_vsegments(cand, vsn, vs, work, rowBytes);
            join_vsegments_near(vsn, vs);
            if ((rc = build_vlines(vsn, &vln, vstep, vs, vl, 0))) return fail(rc);
            extend_vline_ends(T20, cand, vln, vl, work, rowBytes);
            if ((rc = sel_tate_tougou_hm(cand, vln, vl, vsn, vs))) return fail(rc);
            absorb_vlines(vln, vl, vsn, vs);
            join_vsegments_in_line(vsn, vs);
            mark_hollow_vsegments(vsn, vs, vln, vl, imageA, page_width);
            split_hollow_vlines(vsn, vs, &vln, vl, imageA, page_width);
            added = complete_vlines(cand, tate, tateCount, vl, vln, vs, &vsn, tateDir, 3 * T20, tateBoxes, tateSpans,
                                    0);
            if (added < 0) return fail(30);
            vln += added;
            refine_given_vline_ends(vln, vstep, vl, work, rowBytes, T20);
            absorb_vlines(vln, vl, vsn, vs);
            if ((rc = sel_tate_tougou_hm(cand, vln, vl, vsn, vs))) return fail(rc);
            verify_vlines(cand, vstep, vsn, vs, work, rowBytes, vl, vln, slope);
            order_vlines(vln, vl);
        }

        // Line ends.
        if ((rc = setcmn(&w.cmn, dpi, cellCount))) return fail(rc);
        if ((rc = trace_hline_corner_arcs(&w.cmn, cand, &vsn, vs, hsn, hs, &vln, vl, hln, hl, work, rowBytes, 0)))
            return fail(rc);
        absorb_hlines(hln, hl, hsn, hs);
        if ((rc = sel_yoko_tougou_hm(cand, hln, hl, hsn, hs))) return fail(rc);
        if ((rc = trace_vline_corner_arcs(&w.cmn, cand, &hsn, hs, vsn, vs, &hln, hl, vln, vl, work, rowBytes, 0)))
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
                restart = 0;
                build_cells_between(imageB, vln, vl, hln, hsn, hs, &cellCount, w.cells, hl, top, bottom,
                                    right + join_tolerance, left - join_tolerance, 5, 0, vsn, vs, T20, slope, work,
                                    (work_width + 7) / 8, 0, &frameCounter, &w.cmn, L, count);
                (void)frameCounter;
                const int32_t t = join_tolerance;
                const HLINE& U = hl[top];
                const HLINE& B = hl[bottom];
                for (int32_t j = 0; j < hln; ++j) {
                    HLINE& h = hl[j];
                    if (h.link != 0) continue;
                    if (h.order > U.order && h.order < B.order && h.rightX > U.leftX + t && h.rightX > B.leftX + t &&
                        h.leftX < U.rightX - t && h.leftX < B.rightX - t)
                        h.link = -1;
                }
                bool nextExists = false;
                for (int32_t j = 0; j < hln && !nextExists; ++j) nextExists = hl[j].order == B.order + 1;
                if (nextExists) {
                    order = B.order;
                } else {
                    restart = 1;
                    find_restart_line(hl, 0, B.order, hln, &order);
                    if (order == -1) break;
                }
                r = find_next_frame(hl, vl, vln, hln, &order, &top, &bottom, &right, &left, 2, &restart);
            }
            // The cells found in this candidate belong to the table it may become.
            for (int32_t i = 0; i < cellCount; ++i) w.cells[i].table = *tableCount;
            measure_hline_thickness(T30, hsn, cand, hs, imageB, rowBytes, hl, hln, dpi);
            measure_vline_thickness(T20, vsn, cand, vs, imageB, rowBytes, vl, vln, dpi);
            fit_lines_to_cells(vln, vl, hln, hl, cellCount, w.cells);
            if (cellCount == 0) {
                for (int32_t j = 0; j < hln; ++j) hl[j].link = -1;
                for (int32_t j = 0; j < vln; ++j) vl[j].link = -1;
            } else {
                cellsFound = 1;
            }
            for (int32_t i = 0; i < cellCount; ++i)
                if ((rc = measure_cell_inner_box(imageB, w.cells, i, hsn, hs, hl, vsn, vs, vl, slope, work,
                                                 (work_width + 7) / 8)))
                    return fail(rc);
            align_hline_ends(hln, hl, cellCount, w.cells, T30, imageA, page_width);
            align_vline_ends(vln, vl, cellCount, w.cells, T20, imageA, page_width);
            detect_cell_diagonals(imageA, w.cells, cellCount, cand, &w.cmn);
            diagonals_to_lines(w.cells, cellCount, &hln, hl);
            detect_round_corners(work, (work_width + 7) / 8, &w.cmn, hln, hl, vln, vl, w.cells, cellCount);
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
            t.hlineCount = hln;
        }
        if (vln > 0) {
            if (!(t.vlines = zeroed<SELKEISEN>(static_cast<size_t>(vln)))) return fail(10);
            t.vlineCount = vln;
        }
        if (!(t.cells = zeroed<SELCELL>(static_cast<size_t>(cellCount)))) return fail(10);
        t.cellCount = cellCount;
        for (int32_t i = 0; i < cellCount; ++i) {
            CELLFRAME& cell = w.cells[i];
            if (threePass) {
                cell.empty = 1;
                continue;
            }
            if (cell.diagonal != 0) {
                cell.empty = 1;
                continue;
            }
            const int32_t r = sel_cell_inner_lbl(imageA, imageB, &cell, w.labelWork, w.spare);
            if (r == -1) return fail(20);
            // A check that ran out of memory is not a clean cell.
            if (r == 10) return fail(10);
            if (cell.innerEmpty == 1) {
                cell.innerLeft = cell.left;
                cell.innerRight = cell.right;
                cell.innerTop = cell.top;
                cell.innerBottom = cell.bottom;
            }
            cell.halftone = r == 1;
            cell.empty = r == 3;
        }
        assign_cells_to_frames(vln, vl, hln, hl, cellCount, w.cells, &w.cmn);
        if (sel_makeamiteninf(w.cells, cellCount, &w.cmn) == -1) return fail(10);
        const int32_t number = *tableCount;
        if ((rc = outcellinf(&number, tables, cellCount, w.cells, vl, hl, &w.cmn, scale))) return fail(rc);
        if ((rc = mark_frame_lines(&w.cmn, vl, hl))) return fail(rc);
        if ((rc = outcornerinf(&number, tables, &w.cmn, vl, hl, scale, &frameTotal))) return fail(rc);
        if (outsegmt_yoko(&number, tables, hln, hl, hsn, hs, linesOnly) == 10) return fail(10);
        if (outsegmt_tate(&number, tables, vln, vl, vsn, vs, linesOnly) == 10) return fail(10);
        SELHYOU& last = (*tables)[*tableCount - 1];
        if ((rc = sel_kk_lines(hl, hln, vl, vln, 0, hsn, 0, vsn, &last, linesOnly))) return fail(rc);
        renumber_cell_lines(&last);
        renumber_frame_lines(&last);
        freecmn(&w.cmn);
    }
    if (cellsFound == 1 && *tableCount > 0) (*tables)[0].frameTotal = frameTotal;
    dirty.clear(w.hs, w.vs, w.hl, w.vl, w.cells, w.candidateImage, rowBytes);
    w.cleared = true;
    return 0;
}
