/*
 * Prepares a CMNINFO for use: derives three pixel lengths from the resolution, allocates the box
 * and area arrays and resets the counters. The result is 0, or 10 as soon as an allocation fails.
 */
#include "srccmn/cmninfo.h"

#include "memcorewrapper.h"

int32_t setcmn(CMNINFO* cmn, int32_t dpi, int32_t cellCount) {
    cmn->search_offset = 0;
    // Integer arithmetic, rounding down: 300 dpi gives 45, 45 and 15 pixels.
    cmn->min_frame_size = dpi * 15 / 100;
    cmn->corner_extent = dpi * 15 / 100;
    cmn->min_arc_length = dpi * 5 / 100;
    cmn->hboxes = static_cast<CMNBOX*>(ocr_mem_calloc(kCmnBoxes, sizeof(CMNBOX), OCR_MEM_HERE));
    if (!cmn->hboxes) return 10;
    cmn->vboxes = static_cast<CMNBOX*>(ocr_mem_calloc(kCmnBoxes, sizeof(CMNBOX), OCR_MEM_HERE));
    if (!cmn->vboxes) {
        ocr_mem_free(cmn->hboxes, OCR_MEM_HERE);
        cmn->hboxes = nullptr;
        return 10;
    }
    cmn->hbox_count = 0;
    cmn->vbox_count = 0;
    cmn->box_capacity = kCmnBoxes;
    cmn->cell_count_at_setup = cellCount;
    cmn->areas = static_cast<FREQAREA*>(ocr_mem_calloc(kCmnAreas, sizeof(FREQAREA), OCR_MEM_HERE));
    if (!cmn->areas) {
        // Both box arrays go back and their pointers are cleared, so a failed setup leaves no
        // dangling pointer in cmn.
        ocr_mem_free(cmn->vboxes, OCR_MEM_HERE);
        ocr_mem_free(cmn->hboxes, OCR_MEM_HERE);
        cmn->vboxes = nullptr;
        cmn->hboxes = nullptr;
        return 10;
    }
    cmn->area_count = 0;
    cmn->extent_measured = 1;
    cmn->extent_samples = 0;
    cmn->extent_sum = 0;
    return 0;
}
