// The colour line-segment extraction of one candidate region, its piece verification and
// its result.
#include <string.h>

#include <algorithm>

#include "memcorewrapper.h"
#include "srccolortbl/senbunfbmain.h"

namespace {

// Runs the whole extraction for one grey region and hands back its line segments by table. The
// region is binarized, band pieces are found and chained, and a second binarization around those
// lines serves to verify the pieces. The surviving pieces are chained again, their ends moved,
// short lines dropped and the rest grouped. Pieces are never removed from their arrays, only
// flagged, so the links stay valid as positions. The caller owns the segment arrays and releases
// them with free_seghyouall.
inline bool bit_at(const uint8_t* img, int32_t rowBytes, int32_t x, int32_t y) {
    return (img[static_cast<size_t>(y) * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Mean grey of the pixels of the box black in the check image; 0 when none is.
int32_t checked_mean(const uint8_t* grey, const uint8_t* check, int32_t W, int32_t H, const SEGPIECE& p) {
    const int32_t rowBytes = (W + 7) / 8;
    int64_t sum = 0, n = 0;
    for (int32_t y = std::max(p.y1, 0); y <= std::min(p.y2, H - 1); ++y)
        for (int32_t x = std::max(p.x1, 0); x <= std::min(p.x2, W - 1); ++x)
            if (bit_at(check, rowBytes, x, y)) {
                sum += grey[static_cast<size_t>(y) * W + x];
                ++n;
            }
    return n ? static_cast<int32_t>(sum / n) : 0;
}

bool covered(const uint8_t* grey, const uint8_t* check, int32_t W, int32_t H, int32_t x, int32_t y, int32_t t) {
    // is_dark_pixel reads the pixel without a range check, so positions outside the region must be
    // turned away first.
    if (x < 0 || y < 0 || x >= W || y >= H) return false;
    return bit_at(check, (W + 7) / 8, x, y) || is_dark_pixel(grey, W, H, 2, 2, x, y, t);
}

// Pieces of a line, from its first along the links; links only point forwards.
int32_t piece_count(const SEGPIECE* pieces, const SEGCHAIN& line) {
    int32_t n = 0;
    for (int32_t i = line.first; i > 0; i = pieces[i - 1].link) ++n;
    return n;
}

// The segments of one run of lines, or null when the run has no piece. false when the
// allocation fails.
bool collect(const SEGCHAIN* lines, int32_t count, const SEGPIECE* pieces, SEGRECT** out, int32_t* outCount) {
    int32_t total = 0;
    // The links are walked twice, first to size the array and then to fill it, so nothing may
    // change them in between.
    for (int32_t i = 0; i < count; ++i) total += piece_count(pieces, lines[i]);
    *out = nullptr;
    *outCount = 0;
    if (total == 0) return true;
    SEGRECT* segs = static_cast<SEGRECT*>(ocr_mem_calloc(static_cast<size_t>(total), sizeof(SEGRECT), OCR_MEM_HERE));
    if (!segs) return false;
    int32_t k = 0;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t p = lines[i].first; p > 0; p = pieces[p - 1].link)
            segs[k++] = SEGRECT{pieces[p - 1].x1, pieces[p - 1].x2, pieces[p - 1].y1, pieces[p - 1].y2};
    *out = segs;
    *outCount = total;
    return true;
}

// Owns the work buffers of senbunfbmain, so each early return gives them back. The result's arrays
// are allocated separately and outlive it.
struct WorkAreas {
    uint8_t* lineImage = nullptr;
    uint8_t* check = nullptr;
    SEGCHAIN* hlines = nullptr;
    SEGCHAIN* vlines = nullptr;
    SEGPIECE* hpieces = nullptr;
    SEGPIECE* vpieces = nullptr;

    ~WorkAreas() {
        ocr_mem_free(vpieces, OCR_MEM_HERE);
        ocr_mem_free(hpieces, OCR_MEM_HERE);
        ocr_mem_free(vlines, OCR_MEM_HERE);
        ocr_mem_free(hlines, OCR_MEM_HERE);
        ocr_mem_free(check, OCR_MEM_HERE);
        ocr_mem_free(lineImage, OCR_MEM_HERE);
    }
};

}  // namespace

// Tells whether a pixel counts as dark, with a doubtful zone above the threshold. For t = 100, 99
// is dark and 132 is not; from 100 to 131 the variance of the surrounding window decides. The
// pixel itself must lie inside the region.
int32_t is_dark_pixel(const uint8_t* grey, int32_t W, int32_t H, int32_t dx, int32_t dy, int32_t x, int32_t y,
                      int32_t t) {
    const int32_t v = grey[static_cast<size_t>(y) * W + x];
    if (v < t) return 1;
    if (v >= t + 32) return 0;
    int32_t n = 0, s = 0;
    int64_t q = 0;
    // The window is cut at the region's border, and n counts the pixels really read, so mean and
    // variance hold there too.
    for (int32_t yy = std::max(y - dy, 0); yy <= std::min(y + dy, H - 1); ++yy) {
        const uint8_t* row = grey + static_cast<size_t>(yy) * W;
        for (int32_t xx = std::max(x - dx, 0); xx <= std::min(x + dx, W - 1); ++xx) {
            s += row[xx];
            q += row[xx] * row[xx];
            ++n;
        }
    }
    const float m = static_cast<float>(s) / static_cast<float>(n);
    const float var = static_cast<float>(q) / static_cast<float>(n) - m * m;
    // The variance must exceed 100, a deviation of more than 10 grey levels. Ten pixels of 90 and
    // fifteen of 120 have mean 108 and variance 216, so the pixel counts as dark.
    return var > 100.0f ? 1 : 0;
}

void verify_hpieces(const uint8_t* grey, const uint8_t* check, int32_t W, int32_t H, SEGPIECE* pieces, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        SEGPIECE& p = pieces[i];
        // The threshold lies 6 above the mean grey of the checked pixels, so pixels slightly
        // lighter than the line still count. If none is checked it is just 6.
        const int32_t t = checked_mean(grey, check, W, H, p) + 6;
        int32_t cover = 0;
        for (int32_t x = p.x1; x <= p.x2; ++x)
            for (int32_t y = p.y1; y <= p.y2; ++y)
                if (covered(grey, check, W, H, x, y, t)) {
                    ++cover;
                    // One covered pixel is enough for a column, so thick pieces gain nothing from
                    // their extra rows.
                    break;
                }
        // At 90 percent or less the piece is rejected: one of 52 columns needs 47 covered, as 46 *
        // 100 is below 4680.
        if (static_cast<int64_t>(cover) * 100 <= static_cast<int64_t>(p.x2 - p.x1 + 1) * 90)
            p.flags |= kSegPieceRejected;
    }
}

void verify_vpieces(const uint8_t* grey, const uint8_t* check, int32_t W, int32_t H, SEGPIECE* pieces, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        SEGPIECE& p = pieces[i];
        const int32_t t = checked_mean(grey, check, W, H, p) + 6;
        int32_t cover = 0;
        for (int32_t y = p.y1; y <= p.y2; ++y)
            for (int32_t x = p.x1; x <= p.x2; ++x)
                if (covered(grey, check, W, H, x, y, t)) {
                    ++cover;
                    break;
                }
        // For 25 rows the limit is 2250 / 100 = 22, so 23 covered rows are needed.
        if (cover <= (p.y2 - p.y1 + 1) * 90 / 100) p.flags |= kSegPieceRejected;
    }
}

void free_seghyouall(SEGHYOUALL* result) {
    if (!result || !result->tables) return;
    for (int32_t i = 0; i < result->count; ++i) {
        ocr_mem_free(result->tables[i].hsegs, OCR_MEM_HERE);
        ocr_mem_free(result->tables[i].vsegs, OCR_MEM_HERE);
    }
    ocr_mem_free(result->tables, OCR_MEM_HERE);
    // Leaving the result empty makes a second call return at the top instead of freeing again.
    result->tables = nullptr;
    result->count = 0;
}

// Splits both line arrays into runs of equal table number and collects the segments of each run.
// The numbers must ascend along the arrays, as group_lines leaves them; a line out of order would
// end the matching early.
int32_t sethyou(int32_t nh, const SEGCHAIN* hlines, int32_t nv, const SEGCHAIN* vlines, const SEGPIECE* hpieces,
                const SEGPIECE* vpieces, SEGHYOUALL* result) {
    result->count = 0;
    result->tables = nullptr;
    int32_t top = -1;
    for (int32_t i = 0; i < nh; ++i) top = std::max(top, hlines[i].table);
    for (int32_t i = 0; i < nv; ++i) top = std::max(top, vlines[i].table);
    // No lines at all is a success with an empty result.
    if (top < 0) return 1;
    const int32_t count = top + 1;
    SEGHYOU* tables = static_cast<SEGHYOU*>(ocr_mem_calloc(static_cast<size_t>(count), sizeof(SEGHYOU), OCR_MEM_HERE));
    if (!tables) return 0;
    // Set before the tables are filled, so that free_seghyouall goes through the whole array if a
    // later allocation fails.
    result->count = count;
    result->tables = tables;
    int32_t h = 0, v = 0;
    for (int32_t k = 0; k < count; ++k) {
        // Table numbers 0, 0, 1 give the runs 0..1 and 2..2. A table may lack lines of one
        // direction; collect then leaves a null array and a count of 0.
        int32_t he = h, ve = v;
        while (he < nh && hlines[he].table == k) ++he;
        while (ve < nv && vlines[ve].table == k) ++ve;
        if (!collect(hlines + h, he - h, hpieces, &tables[k].hsegs, &tables[k].hcount) ||
            !collect(vlines + v, ve - v, vpieces, &tables[k].vsegs, &tables[k].vcount)) {
            free_seghyouall(result);
            return 0;
        }
        h = he;
        v = ve;
    }
    return 1;
}

int32_t senbunfbmain(const uint8_t* grey, int32_t W, int32_t H, int32_t wx, int32_t wy, float k, SEGHYOUALL* result) {
    if (!result) return 0;
    // Cleared ahead of the other checks, so an early failure leaves the caller an empty result.
    result->count = 0;
    result->tables = nullptr;
    if (!grey || W <= 0 || H <= 0) return 0;
    const size_t area = static_cast<size_t>(W) * static_cast<size_t>(H);
    // the piece arrays are sized in int32 entries, as the scans count them
    if (area / 8 > static_cast<size_t>(INT32_MAX)) return 0;
    // A region of 640 by 480 gets room for 19200 horizontal and 38400 vertical pieces. A scan that
    // needs more fails, and so does the whole call.
    const int32_t hcap = static_cast<int32_t>(area / 16), vcap = static_cast<int32_t>(area / 8);
    // Both images hold one bit per pixel with rows padded to whole bytes: 13 columns take 2 bytes.
    const size_t imageBytes = static_cast<size_t>((W + 7) / 8) * static_cast<size_t>(H);

    WorkAreas w;
    w.lineImage = static_cast<uint8_t*>(ocr_mem_calloc(imageBytes, 1, OCR_MEM_HERE));
    if (!w.lineImage) return 0;
    w.check = static_cast<uint8_t*>(ocr_mem_calloc(imageBytes, 1, OCR_MEM_HERE));
    if (!w.check) return 0;
    w.hlines = static_cast<SEGCHAIN*>(ocr_mem_calloc(kSegChainCapacity, sizeof(SEGCHAIN), OCR_MEM_HERE));
    if (!w.hlines) return 0;
    w.vlines = static_cast<SEGCHAIN*>(ocr_mem_calloc(kSegChainCapacity, sizeof(SEGCHAIN), OCR_MEM_HERE));
    if (!w.vlines) return 0;
    w.hpieces = static_cast<SEGPIECE*>(ocr_mem_calloc(static_cast<size_t>(hcap), sizeof(SEGPIECE), OCR_MEM_HERE));
    if (!w.hpieces) return 0;
    w.vpieces = static_cast<SEGPIECE*>(ocr_mem_calloc(static_cast<size_t>(vcap), sizeof(SEGPIECE), OCR_MEM_HERE));
    if (!w.vpieces) return 0;

    if (!colortbl_binarize(grey, W, H, wx, k, w.lineImage)) return 0;
    int32_t nhp = 0, nvp = 0;
    if (!rinsetsu_hpieces(grey, w.lineImage, W, H, w.hpieces, hcap, &nhp)) return 0;
    if (!rinsetsu_vpieces(grey, w.lineImage, W, H, w.vpieces, vcap, &nvp)) return 0;
    int32_t nhl = 0, nvl = 0;
    // This first chaining, without a length limit, serves to find the boxes in which the check
    // image is made.
    if (!segmtougou_h(nhp, w.hpieces, &nhl, w.hlines, 0)) return 0;
    if (!segmtougou_v(nvp, w.vpieces, &nvl, w.vlines, 0)) return 0;
    for (int32_t i = 0; i < nhl; ++i) {
        const SEGCHAIN& l = w.hlines[i];
        binarize_box(grey, W, H, wx, wy, l.x1, l.y1, l.x2, l.y2, k, w.check);
    }
    for (int32_t i = 0; i < nvl; ++i) {
        const SEGCHAIN& l = w.vlines[i];
        binarize_box(grey, W, H, wx, wy, l.x1, l.y1, l.x2, l.y2, k, w.check);
    }
    // Verification needs the check image complete for both directions, so it comes after both
    // loops.
    verify_hpieces(grey, w.check, W, H, w.hpieces, nhp);
    // Chaining again drops the pieces just rejected, and a line that loses one in its middle may
    // fall into two.
    if (!segmtougou_h(nhp, w.hpieces, &nhl, w.hlines, 0)) return 0;
    verify_vpieces(grey, w.check, W, H, w.vpieces, nvp);
    if (!segmtougou_v(nvp, w.vpieces, &nvl, w.vlines, 0)) return 0;
    // The end scans follow the links, so they must come after this chaining; they use the line
    // image, not the check image.
    extend_colour_hline_ends(grey, w.lineImage, W, H, w.hpieces, w.hlines, nhl);
    extend_colour_vline_ends(grey, w.lineImage, W, H, w.vpieces, w.vlines, nvl);
    // The length limit applies only now, so that lines are measured by their moved ends. The lines
    // are rebuilt from the pieces, which carry those ends.
    if (!segmtougou_h(nhp, w.hpieces, &nhl, w.hlines, 1)) return 0;
    if (!segmtougou_v(nvp, w.vpieces, &nvl, w.vlines, 1)) return 0;
    // Grouping must come last before the result is built, since another chaining would overwrite
    // the table numbers and the order of the lines.
    group_lines(nhl, w.hlines, nvl, w.vlines);
    sethyou(nhl, w.hlines, nvl, w.vlines, w.hpieces, w.vpieces, result);
    return 1;
}
