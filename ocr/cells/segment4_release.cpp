// Release of second-generation segmentation records: the record's arrays, each cell's item
// list and the page copy, then the record zeroed. The engine's release exports call these.
#include <string.h>

#include "memcorewrapper.h"
#include "segment4.h"

void segment4_clear_result(ocr_segment_result* result) {
    if (result) memset(result, 0, sizeof *result);
}

ocr_status segment4_free_result(void* record) {
    auto* r = static_cast<ocr_segment_result*>(record);
    if (!r) return 0;
    ocr_mem_free(r->areas, OCR_MEM_HERE);
    tbl_cell4* cells = segment4_cells(*r);
    for (int i = 0; cells && i < r->group_count; ++i) ocr_mem_free(cells[i].items, OCR_MEM_HERE);
    ocr_mem_free(cells, OCR_MEM_HERE);
    ocr_mem_free(r->rules, OCR_MEM_HERE);
    ocr_mem_free(r->cells, OCR_MEM_HERE);
    if (r->page_copy) {
        ocr_mem_free(const_cast<BYTE*>(r->page_copy->bits), OCR_MEM_HERE);
        ocr_mem_free(r->page_copy, OCR_MEM_HERE);
    }
    segment4_clear_result(r);
    return 0;
}

void segment4_free_segment_result(ocr_segment_result* result) {
    if (!result) return;
    for (int i = 0; result->areas && i < result->area_count; ++i) {
        ocr_mem_free(result->areas[i].chars, OCR_MEM_HERE);
        result->areas[i].chars = nullptr;
    }
}

ocr_status segment4_free_emf_result(void* record) {
    auto* r = static_cast<ocr_segment_result*>(record);
    segment4_free_segment_result(r);
    return segment4_free_result(r);
}
