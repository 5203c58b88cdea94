// The three-pass labeller: the shared row-pair scan, the resolution of provisional labels,
// then the map written from the labels (box by box and compacted in place, or from the runs).
#include <stdio.h>
#include <string.h>

#include "memcorewrapper.h"
#include "srccmn/labelling.h"
#include "srccmn/labelscan.h"

using labelscan::Forest;
using labelscan::Region;

namespace {

// The scan into the map rows (stride entries each) and the resolution; answers the label
// count, or -1. Afterwards the map holds 0 or provisional labels, and parent[] gives every
// provisional label its final number and maps 0..k to themselves.
int32_t scan_and_resolve(uint8_t* buffer, int32_t* map, Forest& forest, int32_t width, int32_t xs, int32_t ys,
                         int32_t xe, int32_t ye, size_t stride, XYLABEL* rec) {
    int32_t* ink = static_cast<int32_t*>(ocr_mem_malloc((static_cast<size_t>(ye) + 1) * sizeof(int32_t), OCR_MEM_HERE));
    if (!ink) {
        fputs("malloc error for prj \n", stdout);
        return -1;
    }
    const Region region{buffer, static_cast<size_t>(width / 8), xs, ys, xe, ye};
    labelscan::set_ink(region, ink);
    memset(map, 0, stride * sizeof(int32_t));
    const bool scanned = labelscan::scan_map(region, ink, forest, labelscan::MapRows{map, stride, ys});
    ocr_mem_free(ink, OCR_MEM_HERE);
    if (!scanned) return -1;
    const int32_t k = labelscan::resolve(forest, rec);
    int32_t* table = forest.parent;
    for (int32_t i = 0; i <= k; ++i) table[i] = i;
    return k;
}

}  // namespace

int32_t newlb3_xy(uint8_t* buffer, int32_t* map, void* work, int32_t width, int32_t xs, int32_t ys, int32_t xe,
                  int32_t ye, int32_t* count, XYLABEL** labels) {
    Forest forest(work);
    const int32_t b0 = xs >> 3;
    const size_t stride = static_cast<size_t>((xe >> 3) - b0 + 1) * 8;
    XYLABEL* rec = *labels;
    const int32_t k = scan_and_resolve(buffer, map, forest, width, xs, ys, xe, ye, stride, rec);
    if (k < 0) return -1;
    // Final numbers map to themselves, so entries already relabelled through an overlapping
    // box keep their value; only 0..k can occur besides provisional labels.
    const int32_t* table = forest.parent;
    for (int32_t i = 1; i <= k; ++i) {
        const XYLABEL& b = rec[i];
        const size_t c1 = static_cast<size_t>(b.x1 - 8 * b0), c2 = static_cast<size_t>(b.x2 - 8 * b0);
        for (int32_t y = b.y1; y <= b.y2; ++y) {
            int32_t* row = map + static_cast<size_t>(y - ys) * stride;
            for (size_t c = c1; c <= c2; ++c) row[c] = table[row[c]];
        }
    }
    const size_t kept = static_cast<size_t>(xe - xs + 1), first = static_cast<size_t>(xs - 8 * b0);
    for (int32_t r = 0; r <= ye - ys; ++r)
        memmove(map + r * kept, map + r * stride + first, kept * sizeof(int32_t));
    *count = k;
    return k;
}

int32_t newlb3_xy2(uint8_t* image, int32_t* map, void* work, int32_t width, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, int32_t* count, XYLABEL** labels) {
    if (!labelscan::valid_call(image, map, work, width, x1, y1, x2, y2, count, labels)) return -1;
    const int32_t b0 = x1 / 8, n = x2 / 8 - b0 + 1, h = y2 - y1 + 1;
    const size_t copyRow = static_cast<size_t>(n) + 1;
    uint8_t* copy = static_cast<uint8_t*>(ocr_mem_malloc((static_cast<size_t>(h) + 2) * copyRow, OCR_MEM_HERE));
    if (!copy) return -1;
    // The copy: a white row above and below, a white byte after each row.
    const size_t imageRow = (static_cast<size_t>(width) + 7) / 8;
    memset(copy, 0, copyRow);
    for (int32_t r = 0; r < h; ++r) {
        uint8_t* row = copy + (r + 1) * copyRow;
        memcpy(row, image + (static_cast<size_t>(y1) + r) * imageRow + b0, n);
        row[n] = 0;
    }
    memset(copy + (static_cast<size_t>(h) + 1) * copyRow, 0, copyRow);
    const int32_t copyWidth = 8 * (n + 1), xs = x1 % 8, xe = x2 - 8 * b0 + 1, ye = h + 1;
    clear_region_border(copy, copyWidth, xs, 0, xe, ye);
    // The scan keeps two line buffers and lists the runs of rows 1..h; ink lies in columns
    // xs..xe - 1 only, so a row has at most (to + 1) / 2 runs. Only what is used is touched.
    const size_t to = static_cast<size_t>(x2 - x1 + 1);
    const size_t lineEntries = 8 * (static_cast<size_t>(xe >> 3) + 1);
    const size_t maxRuns = static_cast<size_t>(h) * ((to + 1) / 2);
    const size_t ends = static_cast<size_t>(h) + 2;
    void* block = ocr_mem_malloc(2 * lineEntries * sizeof(int32_t) + ends * sizeof(int32_t) +
                                     maxRuns * sizeof(labelscan::Run),
                                 OCR_MEM_HERE);
    if (!block) {
        ocr_mem_free(copy, OCR_MEM_HERE);
        return -1;
    }
    int32_t* lines = static_cast<int32_t*>(block);
    int32_t* rowEnd = lines + 2 * lineEntries;
    labelscan::Run* runs = reinterpret_cast<labelscan::Run*>(rowEnd + ends);
    Forest forest(work);
    XYLABEL* rec = *labels;
    int32_t found = -1;
    int32_t listed = 0;
    rowEnd[0] = 0;
    int32_t* ink = static_cast<int32_t*>(ocr_mem_malloc((static_cast<size_t>(ye) + 1) * sizeof(int32_t), OCR_MEM_HERE));
    if (ink) {
        const Region region{copy, static_cast<size_t>(copyWidth / 8), xs, 0, xe, ye};
        labelscan::set_ink(region, ink);
        const labelscan::RunRows rows{{lines, lines + lineEntries}, runs, rowEnd, &listed};
        const bool scanned = labelscan::scan_runs(region, ink, forest, rows);
        ocr_mem_free(ink, OCR_MEM_HERE);
        if (scanned) found = labelscan::resolve(forest, rec);
    } else {
        fputs("malloc error for prj \n", stdout);
    }
    ocr_mem_free(copy, OCR_MEM_HERE);
    if (found < 0) {
        ocr_mem_free(block, OCR_MEM_HERE);
        return -1;
    }
    for (int32_t i = 1; i <= found; ++i) {
        rec[i].x1 = static_cast<uint16_t>(rec[i].x1 + 8 * b0);
        rec[i].x2 = static_cast<uint16_t>(rec[i].x2 + 8 * b0);
        rec[i].y1 = static_cast<uint16_t>(rec[i].y1 + y1 - 1);
        rec[i].y2 = static_cast<uint16_t>(rec[i].y2 + y1 - 1);
    }
    // The caller's map: rows 1..h, columns xs..xe - 1, white entries 0 and every run its
    // component's final number.
    // Row by row, each entry written once (white gaps and runs in turn): the map is as large
    // as the region, and a second pass over it costs as much as the first.
    const int32_t* table = forest.parent;
    for (int32_t r = 1; r <= h; ++r) {
        int32_t* dst = map + static_cast<size_t>(r - 1) * to;
        size_t next = 0;  // the first entry not yet written
        for (int32_t i = rowEnd[r - 1]; i < rowEnd[r]; ++i) {
            const labelscan::Run run = runs[i];
            const int32_t v = table[run.label];
            const size_t first = static_cast<size_t>(run.start - xs), last = static_cast<size_t>(run.end - xs);
            memset(dst + next, 0, (first - next) * sizeof(int32_t));
            for (size_t c = first; c <= last; ++c) dst[c] = v;
            next = last + 1;
        }
        memset(dst + next, 0, (to - next) * sizeof(int32_t));
    }
    ocr_mem_free(block, OCR_MEM_HERE);
    *count = found;
    return found;
}

int WINAPI newlb_xy2_api(BYTE* image, int* map, void* work, int width, int x1, int y1, int x2, int y2, int* count,
                         XYLABEL** labels) {
    return newlb3_xy2(image, map, work, width, x1, y1, x2, y2, count, labels);
}
