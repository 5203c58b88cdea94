// The fast labeller (boxes only), the border helpers that give a region the white border
// the scan needs, and the in-place labelling of one box.
#include <string.h>

#include "memcorewrapper.h"
#include "srccmn/labelling.h"
#include "srccmn/labelscan.h"

using labelscan::Forest;
using labelscan::Region;

// Finds the boxes of the components in a rectangle of a 1-bit image, given that rows ys and ye and
// column xe are white. lbefs_xy scans the buffer as it stands and relies on that border; its
// callers supply it. lbefs_xy2 labels a bordered copy and leaves the image alone, while the two
// in-box functions blank the border in the buffer itself, label, and put the saved bytes back.
// Records are numbered from 1, and a negative result means failure.
int32_t lbefs_xy(uint8_t* buffer, int32_t* lines, void* work, int32_t width, int32_t xs, int32_t ys, int32_t xe,
                 int32_t ye, int32_t* count, XYLABEL** labels) {
    Forest forest(work);
    int32_t* ink = static_cast<int32_t*>(ocr_mem_malloc((static_cast<size_t>(ye) + 1) * sizeof(int32_t), OCR_MEM_HERE));
    if (!ink) return -1;
    const Region region{buffer, static_cast<size_t>(width / 8), xs, ys, xe, ye};
    labelscan::set_ink(region, ink);
    const size_t stride = static_cast<size_t>((xe >> 3) - (xs >> 3) + 1) * 8;
    const labelscan::LineRows rows{{lines, lines + stride}};
    const bool scanned = labelscan::scan_lines(region, ink, forest, rows);
    ocr_mem_free(ink, OCR_MEM_HERE);
    if (!scanned) return -1;
    *count = labelscan::resolve(forest, *labels);
    return *count;
}

// The copy has a white row above and below and a spare byte at the right, so a box at the image
// edge still gets a border. With x1 = 20 and x2 = 37, b0 is 2, n is 3, and the region runs from xs
// = 4 to the white column xe = 22.
int32_t lbefs_xy2(uint8_t* image, void*, void* work, int32_t width, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t* count, XYLABEL** labels) {
    if (!labelscan::valid_call(image, image, work, width, x1, y1, x2, y2, count, labels)) return -1;
    const int32_t b0 = x1 / 8, n = x2 / 8 - b0 + 1, h = y2 - y1 + 1;
    const size_t copyRow = static_cast<size_t>(n) + 1;
    uint8_t* copy = static_cast<uint8_t*>(ocr_mem_calloc((static_cast<size_t>(h) + 2) * copyRow, 1, OCR_MEM_HERE));
    int32_t* lines = static_cast<int32_t*>(ocr_mem_malloc(16 * copyRow * sizeof(int32_t), OCR_MEM_HERE));
    if (!copy || !lines) {
        ocr_mem_free(copy, OCR_MEM_HERE);
        ocr_mem_free(lines, OCR_MEM_HERE);
        return -1;
    }
    const size_t imageRow = (static_cast<size_t>(width) + 7) / 8;
    for (int32_t r = 0; r < h; ++r)
        memcpy(copy + (r + 1) * copyRow, image + (static_cast<size_t>(y1) + r) * imageRow + b0, n);
    const int32_t copyWidth = 8 * (n + 1), xs = x1 % 8, xe = x2 - 8 * b0 + 1, ye = h + 1;
    clear_region_border(copy, copyWidth, xs, 0, xe, ye);
    int32_t found = 0;
    const int32_t rc = lbefs_xy(copy, lines, work, copyWidth, xs, 0, xe, ye, &found, labels);
    ocr_mem_free(copy, OCR_MEM_HERE);
    ocr_mem_free(lines, OCR_MEM_HERE);
    if (rc < 0) return -1;
    XYLABEL* rec = *labels;
    for (int32_t i = 1; i <= found; ++i) {
        // Byte b0 of the image is byte 0 of the copy and row y1 is row 1, hence the offsets 8 * b0
        // and y1 - 1.
        rec[i].x1 = static_cast<uint16_t>(rec[i].x1 + 8 * b0);
        rec[i].x2 = static_cast<uint16_t>(rec[i].x2 + 8 * b0);
        rec[i].y1 = static_cast<uint16_t>(rec[i].y1 + y1 - 1);
        rec[i].y2 = static_cast<uint16_t>(rec[i].y2 + y1 - 1);
    }
    *count = found;
    return found;
}

void clear_region_border(uint8_t* buffer, int32_t width, int32_t xs, int32_t ys, int32_t xe, int32_t ye) {
    const size_t row = (static_cast<size_t>(width) + 7) / 8;
    const int32_t b0 = xs / 8, b1 = xe / 8;
    memset(buffer + ys * row + b0, 0, b1 - b0 + 1);
    memset(buffer + ye * row + b0, 0, b1 - b0 + 1);
    const uint8_t keepFirst = static_cast<uint8_t>(255 >> (xs % 8));
    // Column xe itself is cleared: xe = 10 gives 0xC0, which keeps pixels 8 and 9, and a multiple
    // of 8 gives 0, which blanks the byte.
    const uint8_t keepLast = static_cast<uint8_t>(255 << (8 - xe % 8));
    for (int32_t y = ys + 1; y < ye; ++y) {
        uint8_t* p = buffer + y * row;
        p[b0] &= keepFirst;
        p[b1] &= keepLast;
    }
}

// save takes the two border rows, then two bytes for each row between them, 2 * span + 2 * (ye -
// ys - 1) bytes in all. restore_box_border depends on this layout.
void save_clear_box_border(uint8_t* buffer, int32_t width, int32_t xs, int32_t ys, int32_t xe, int32_t ye,
                           uint8_t* save) {
    const size_t row = static_cast<size_t>(width / 8);
    const int32_t b0 = xs / 8, b1 = xe / 8, span = b1 - b0 + 1;
    memcpy(save, buffer + ys * row + b0, span);
    memcpy(save + span, buffer + ye * row + b0, span);
    memset(buffer + ys * row + b0, 0, span);
    memset(buffer + ye * row + b0, 0, span);
    save += 2 * span;
    const uint8_t keepFirst = static_cast<uint8_t>(255 >> (xs % 8));
    const uint8_t keepLast = static_cast<uint8_t>(255 << (8 - xe % 8));
    for (int32_t y = ys + 1; y < ye; ++y) {
        uint8_t* p = buffer + y * row;
        *save++ = p[b0];
        p[b0] &= keepFirst;
        *save++ = p[b1];  // after the first mask when both ends share a byte
        p[b1] &= keepLast;
    }
}

void restore_box_border(uint8_t* buffer, int32_t width, int32_t xs, int32_t ys, int32_t xe, int32_t ye,
                        const uint8_t* save) {
    const size_t row = static_cast<size_t>(width / 8);
    const int32_t b0 = xs / 8, b1 = xe / 8, span = b1 - b0 + 1;
    memcpy(buffer + ys * row + b0, save, span);
    memcpy(buffer + ye * row + b0, save + span, span);
    save += 2 * span;
    for (int32_t y = ys + 1; y < ye; ++y) {
        uint8_t* p = buffer + y * row;
        // When both ends share a byte, save[1] already lacks the bits left of xs, so only save[0]
        // may be written back.
        if (b0 != b1) p[b1] = save[1];
        p[b0] = save[0];
        save += 2;
    }
}

int32_t lbl_label_in_box(uint8_t* buffer, int32_t width, uint8_t* save, int32_t* lines, void* work, int32_t* count,
                         XYLABEL** labels, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Rows y1 - 1 and y2 + 1 and column x2 + 1 must exist in the buffer, even for a box at the
    // page edge; the padded copy made by lbl has them.
    save_clear_box_border(buffer, width, x1, y1 - 1, x2 + 1, y2 + 1, save);
    int32_t found = 0;
    const int32_t rc = lbefs_xy(buffer, lines, work, width, x1, y1 - 1, x2 + 1, y2 + 1, &found, labels);
    restore_box_border(buffer, width, x1, y1 - 1, x2 + 1, y2 + 1, save);
    if (rc >= 0) *count = found;
    return rc;
}

int32_t lbl_map_in_box(uint8_t* buffer, int32_t width, uint8_t* save, int32_t* map, void* work, int32_t* count,
                       XYLABEL** labels, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    save_clear_box_border(buffer, width, x1, y1 - 1, x2 + 1, y2 + 1, save);
    int32_t found = 0;
    const int32_t rc = newlb3_xy(buffer, map, work, width, x1, y1 - 1, x2 + 1, y2 + 1, &found, labels);
    restore_box_border(buffer, width, x1, y1 - 1, x2 + 1, y2 + 1, save);
    if (rc < 0) return rc;
    // Rows y1 - 1..y2 + 1 of x2 - x1 + 2 entries become rows y1..y2 of x2 - x1 + 1.
    const size_t from = static_cast<size_t>(x2 - x1 + 2), to = static_cast<size_t>(x2 - x1 + 1);
    // Each target row ends before its source starts, so ascending order overwrites nothing still
    // unread: for a box 10 wide, row 0 moves from entry 11 to 0 and row 1 from 22 to 10.
    for (int32_t r = 0; r <= y2 - y1; ++r) memmove(map + r * to, map + (r + 1) * from, to * sizeof(int32_t));
    *count = found;
    return rc;
}
