/*
 * Labels the components of the 1-bit page, blanks the boxes of those that count as noise, and
 * hands the cleaned page to the stretch step that makes the working image. The candidate lines
 * matter only for components larger than a speck. The label block is released on the failure path
 * and before the stretch.
 */
#include "srctablemain/delnoise.h"

#include "memcorewrapper.h"
#include "sheetcore/tablemain1.h"
#include "srccmn/labelling.h"
#include "srctablemain/s_stretchimg.h"
#include "tablesettings.h"

namespace {

void clear_box(uint8_t* page, int32_t rowBytes, const XYLABEL& r) {
    const int32_t b1 = r.x1 >> 3, b2 = r.x2 >> 3;
    // Both ends are inclusive and the leftmost pixel is the high bit. For x1 = 10 and x2 = 13 both
    // fall in byte 1, 0x3F & 0xFC = 0x3C, and pixels 2 to 5 of that byte are cleared.
    const uint8_t head = static_cast<uint8_t>(0xFFu >> (r.x1 & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - (r.x2 & 7)));
    for (int32_t y = r.y1; y <= r.y2; ++y) {
        uint8_t* row = page + static_cast<int64_t>(y) * rowBytes;
        if (b1 == b2) {
            row[b1] &= static_cast<uint8_t>(~(head & tail));
            continue;
        }
        row[b1] &= static_cast<uint8_t>(~head);
        for (int32_t b = b1 + 1; b < b2; ++b) row[b] = 0;
        row[b2] &= static_cast<uint8_t>(~tail);
    }
}

}  // namespace

int32_t delnoise(uint8_t* page, int32_t tateCount, int32_t yokoCount, const VLINE* tate, const HLINE* yoko,
                 uint8_t** workImage, int32_t dpi, void* work, void* unused) {
    const int32_t rowBytes = (page_width + 7) / 8;
    const int32_t R = page_reduction;
    // The labeller writes every record up to the count it answers, and only those are read:
    // the block is not cleared (most of it is never touched).
    XYLABEL* labels = static_cast<XYLABEL*>(ocr_mem_malloc(kLabelRecords * sizeof(XYLABEL), OCR_MEM_HERE));
    if (!labels) return 10;
    int32_t count = 0;
    if (page_width > 0 && page_height > 0 &&
        lbefs_xy2(page, unused, work, rowBytes * 8, 0, 0, page_width - 1, page_height - 1, &count, &labels) < 0) {
        ocr_mem_free(labels, OCR_MEM_HERE);
        return -1;
    }
    // Records are numbered from 1, so record 0 is not read.
    for (int32_t n = 1; n <= count; ++n) {
        const XYLABEL& r = labels[n];
        const int32_t x1 = r.x1, y1 = r.y1, x2 = r.x2, y2 = r.y2;
        if (x2 - x1 <= 2 && y2 - y1 <= 2) {
            clear_box(page, rowBytes, r);
            continue;
        }
        // With R = 2, a component up to 25 page pixels wide and 12 high goes on to the band tests.
        if (R * (x2 - x1 + 1) > 50 || R * (y2 - y1 + 1) > 25) continue;
        bool inside = false;
        for (int32_t i = 0; i < tateCount && !inside; ++i) {
            // Lines are in working pixels and labels in page pixels: with R = 2, x1 = 10 and x2 =
            // 12 cover page columns 20 to 25.
            const VLINE& l = tate[i];
            inside = l.x1 * R <= x1 && x2 < (l.x2 + 1) * R && (l.topY + 1) * R - 1 <= y1 && y2 < (l.bottomY + 1) * R;
        }
        for (int32_t i = 0; i < yokoCount && !inside; ++i) {
            const HLINE& l = yoko[i];
            inside = (l.leftX + 1) * R - 1 <= x1 && x2 < (l.rightX + 1) * R && l.y1 * R <= y1 && y2 < (l.y2 + 1) * R;
        }
        if (inside) clear_box(page, rowBytes, r);
    }
    ocr_mem_free(labels, OCR_MEM_HERE);
    const STRETCHIMG in = {static_cast<int16_t>(page_height), static_cast<int16_t>(rowBytes),
                           static_cast<int16_t>(dpi * R), page};
    int32_t outDpi = 0, factor = 0;
    return s_stretchimg(&in, &work_width, &work_height, workImage, &outDpi, &factor, 0);
}
