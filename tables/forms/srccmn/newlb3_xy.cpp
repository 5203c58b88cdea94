// The three-pass labeller: the shared row-pair scan into the label map, the resolution of
// provisional labels, then the map relabelled box by box and compacted in place.
#include <stdio.h>
#include <string.h>

#include "memcorewrapper.h"
#include "srccmn/labelling.h"
#include "srccmn/labelscan.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define FORMS_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FORMS_AVX2_CLONES
#endif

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

// One map row relabelled into dst: every ink pixel lies in its component's box, so the
// entries are 0 (kept) or provisional (their final number). Runs of eight white entries are
// stored at once. Cloned for AVX2, which tests eight entries with one instruction.
FORMS_AVX2_CLONES void relabel_row(const int32_t* src, int32_t* dst, size_t n, const int32_t* table) {
    size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        int32_t any = 0;
        for (size_t j = 0; j < 8; ++j) any |= src[c + j];
        if (any == 0) {
            for (size_t j = 0; j < 8; ++j) dst[c + j] = 0;
            continue;
        }
        for (size_t j = 0; j < 8; ++j) dst[c + j] = table[src[c + j]];
    }
    for (; c < n; ++c) dst[c] = table[src[c]];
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
    // The scan writes every entry of its rows, and its rows are all of the private map.
    const size_t privateStride = 8 * (static_cast<size_t>((x2 + 1) / 8 - b0) + 1);
    int32_t* priv = static_cast<int32_t*>(
        ocr_mem_malloc(privateStride * (static_cast<size_t>(h) + 2) * sizeof(int32_t), OCR_MEM_HERE));
    if (!priv) {
        ocr_mem_free(copy, OCR_MEM_HERE);
        return -1;
    }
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
    // The private map's rows 1..h, their columns xs..x2 - 8 b0, relabelled straight into the
    // caller's map (what newlb3_xy's box pass and compaction give, in one pass).
    Forest forest(work);
    const size_t stride = privateStride;
    XYLABEL* rec = *labels;
    const int32_t found = scan_and_resolve(copy, priv, forest, copyWidth, xs, 0, xe, ye, stride, rec);
    ocr_mem_free(copy, OCR_MEM_HERE);
    if (found < 0) {
        ocr_mem_free(priv, OCR_MEM_HERE);
        return -1;
    }
    for (int32_t i = 1; i <= found; ++i) {
        rec[i].x1 = static_cast<uint16_t>(rec[i].x1 + 8 * b0);
        rec[i].x2 = static_cast<uint16_t>(rec[i].x2 + 8 * b0);
        rec[i].y1 = static_cast<uint16_t>(rec[i].y1 + y1 - 1);
        rec[i].y2 = static_cast<uint16_t>(rec[i].y2 + y1 - 1);
    }
    const size_t to = static_cast<size_t>(x2 - x1 + 1);
    for (int32_t r = 1; r <= h; ++r)
        relabel_row(priv + static_cast<size_t>(r) * stride + xs, map + (r - 1) * to, to, forest.parent);
    ocr_mem_free(priv, OCR_MEM_HERE);
    *count = found;
    return found;
}

int WINAPI newlb_xy2_api(BYTE* image, int* map, void* work, int width, int x1, int y1, int x2, int y2, int* count,
                         XYLABEL** labels) {
    return newlb3_xy2(image, map, work, width, x1, y1, x2, y2, count, labels);
}
