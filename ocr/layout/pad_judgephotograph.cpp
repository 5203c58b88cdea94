// Photograph judgement of the large areas: few character-sized boxes inside, and many black
// pixels or many black runs for the area's size. Photographs go to pair 4 and can then be
// appended to the figures.
#include <string.h>

#include "area_judge.h"
#include "memcorewrapper.h"
#include "pad_ppspget.h"
#include "recognition/nest2d.h"

namespace {

bool inverted(const ocr_cc_rect& r) { return r.x2 < r.x1 || r.y2 < r.y1; }

}  // namespace

// Modes 1 and 2 have fixed offsets; any other mode scales them with the square of the resolution,
// as pixel counts of an area do. 400 gives 25000 runs and 85681 black pixels, 200 gives 6250 and
// 21420.
void pad_judgephotograph_offsets(int resolution, int mode, int* run_offset, int* black_offset) {
    if (mode == 1) {
        *run_offset = -5000;
        *black_offset = 80000;
    } else if (mode == 2) {
        *run_offset = 2300;
        *black_offset = 20000;
    } else {
        const float h = float(resolution & 0xFFFF) / 400.0f;
        *run_offset = int(25000.0f * h * h);
        *black_offset = int(85681.0f * h * h);
    }
}

// Files the photographs in pair 4 and shrinks each one in the caller's areas array, so areas is
// both input and output. Returns 0, 1 when memory or a helper fails, or 8 for unusable input.
int pad_judgephotograph_judge_mode(const uint8_t* image, int width, int height, const ocr_cc_rect* components,
                                   int count, ocr_cc_rect* areas, int area_count, int char_size,
                                   ocr_area_class_lists* lists, int resolution, int mode) {
    int runOffset, blackOffset;
    pad_judgephotograph_offsets(resolution, mode, &runOffset, &blackOffset);
    if (!image || !components || !areas || !lists || width <= 0 || height <= 0 || count <= 0 || area_count <= 0 ||
        char_size <= 0)
        return 8;
    // The expected character size is a tenth of the resolution; a char_size more than a fifth away
    // from it is replaced. At 400, t is 40, so a char_size of 60 becomes 40.
    const int t = (resolution & 0xFFFF) / 10;
    int d = char_size;
    if (d > 1.2 * t || d < 0.8 * t) d = t;
    // Both limits are exclusive: d = 40 gives 17 and 60, so sides of 18 to 59 pixels count as
    // characters.
    const int lo = d * 17 / 40, hi = d * 60 / 40;
    auto charSized = [&](const ocr_cc_rect& c) {
        int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
        return lo < w && w < hi && lo < h && h < hi;
    };
    ocr_cc_rect* chars = static_cast<ocr_cc_rect*>(ocr_mem_calloc(size_t(count), sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (!chars) return 1;
    int nChars = 0;
    for (int i = 0; i < count; ++i) {
        if (inverted(components[i])) {
            ocr_mem_free(chars, OCR_MEM_HERE);
            return 8;
        }
        if (charSized(components[i])) chars[nChars++] = components[i];
    }
    // Merging keeps pixels shared by overlapping boxes from being counted twice in the cover
    // percentage. A merged box can outgrow the character range, so the size test runs again while
    // chars is refilled from the start.
    if (nChars > 0) {
        ocr_cc_rect* merged =
            static_cast<ocr_cc_rect*>(ocr_mem_calloc(size_t(nChars), sizeof(ocr_cc_rect), OCR_MEM_HERE));
        uint16_t nMerged = 0;
        if (!merged || nest2d_merge_overlapping_boxes(chars, uint16_t(nChars), &merged, &nMerged)) {
            ocr_mem_free(merged, OCR_MEM_HERE);
            ocr_mem_free(chars, OCR_MEM_HERE);
            return 1;
        }
        nChars = 0;
        for (int i = 0; i < nMerged; ++i)
            if (charSized(merged[i])) chars[nChars++] = merged[i];
        ocr_mem_free(merged, OCR_MEM_HERE);
    }
    // Rows are whole bytes and the stride is in bits: a width of 1001 gives 1008.
    const int rowStride = (width + 7) / 8 * 8;
    ocr_area_pair& photos = lists->pairs[4];
    int found = 0, rc = 0;
    for (int i = 0; i < area_count && !rc; ++i) {
        ocr_cc_rect& a = areas[i];
        if (inverted(a)) {
            rc = 8;
            break;
        }
        // The mean of the two sides must reach six characters: with d = 40 that is 240, so 300 by
        // 200 is judged and 300 by 100 is skipped.
        if (((a.x2 - a.x1) + (a.y2 - a.y1)) / 2 < 6 * d) continue;
        int c = pad_getcharratio_char_cover_percent(chars, nChars, a);
        if (c < 0) {
            rc = 1;
            break;
        }
        // c is a whole percentage, so this skips areas covered 4 percent or more; mode 1 judges
        // them regardless of cover.
        if (mode != 1 && c > 3.5) continue;
        int32_t black = 0, runs = 0;
        rc = pad_ppspgetsum_region_totals(image, rowStride, a.x1, a.y1, a.x2, a.y2, &black, &runs);
        if (rc) break;
        const double A = double(a.x2 - a.x1) * double(a.y2 - a.y1);
        // Either count is enough. With A = 1000000 and the mode 0 offsets at 400, that means
        // 464681 black pixels or 80600 runs.
        if (!(black >= 0.379 * A + blackOffset || runs >= 0.0556 * A + runOffset)) continue;
        if (found == 0) {
            // This judgement's photographs replace those of an earlier one.
            ocr_mem_free(photos.boxes, OCR_MEM_HERE);
            photos.count = 0;
            photos.boxes = static_cast<ocr_area_item*>(
                ocr_mem_calloc(size_t(area_count), sizeof(ocr_area_item), OCR_MEM_HERE));
            if (!photos.boxes) {
                rc = 1;
                break;
            }
        }
        // The index keeps the area's position in areas, which is the way back to it once its box
        // is shrunk.
        photos.boxes[found++] = {a.x1, a.y1, a.x2, a.y2, uint16_t(i), 0};
        // Done after the box is copied: the area collapses to its top left corner, and with both
        // side differences 0 it no longer counts as large.
        a.x2 = a.x1;
        a.y2 = a.y1;
    }
    ocr_mem_free(chars, OCR_MEM_HERE);
    if (rc) return rc;
    photos.kind = 4;
    photos.count = uint16_t(found);
    return 0;
}

int pad_judgephotograph_judge(const uint8_t* image, int width, int height, const ocr_cc_rect* components, int count,
                              ocr_cc_rect* areas, int area_count, int char_size, ocr_area_class_lists* lists,
                              int resolution) {
    return pad_judgephotograph_judge_mode(image, width, height, components, count, areas, area_count, char_size,
                                          lists, resolution, 0);
}

// Pair 4 keeps its own boxes; the figures get copies that retain the photograph's index. Returns 1
// with the figures unchanged when memory runs out or the total would not fit the 16-bit count.
int pad_judgephotograph_append_to_figures(ocr_area_class_lists* lists) {
    if (!lists) return 0;
    ocr_area_pair& figures = lists->pairs[2];
    const ocr_area_pair& photos = lists->pairs[4];
    if (!photos.count || !photos.boxes) return 0;
    const size_t total = size_t(figures.count) + photos.count;
    if (total > 0xFFFF) return 1;
    auto* grown = static_cast<ocr_area_item*>(ocr_mem_calloc(total, sizeof(ocr_area_item), OCR_MEM_HERE));
    if (!grown) return 1;
    if (figures.count && figures.boxes) memcpy(grown, figures.boxes, sizeof(ocr_area_item) * figures.count);
    for (int i = 0; i < photos.count; ++i) {
        const ocr_area_item& p = photos.boxes[i];
        grown[figures.count + i] = {p.x1, p.y1, p.x2, p.y2, p.index, 0};
    }
    // The old array may go only now, after its items were copied into the new one.
    ocr_mem_free(figures.boxes, OCR_MEM_HERE);
    figures.boxes = grown;
    figures.count = uint16_t(total);
    return 0;
}
