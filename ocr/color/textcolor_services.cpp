// The progress events of the per-area steps and the release of a block segmentation's answer,
// kept apart from the block reading so that the steps take in no recognition.
#include "core_services.h"
#include "textcolor.h"

namespace {
int send(const ocr_document_params* params, uint32_t code, void* data, int32_t count, ocr_doc_area* area) {
    if (!params || !params->progress) return 0;
    colour_progress_event event{code, data, static_cast<uint32_t>(count), area};
    return params->progress(&event) == 0 ? 1 : 0;
}
}  // namespace

void textcolor_free_segment_list(textcolor_segment_list* list) {
    if (!list) return;
    for (uint16_t i = 0; list->blocks && i < list->count; ++i) COLOR_FREE(list->blocks[i].lines);
    COLOR_FREE(list->blocks);
    list->blocks = nullptr;
    list->count = 0;
}

int textcolor_event_progress(const ocr_document_params* params, ocr_doc_area* area) {
    return send(params, OCR_PROGRESS_STEP, nullptr, 0, area);
}
int textcolor_event_characters(const ocr_document_params* params, ocr_doc_char* records, int32_t count) {
    return send(params, OCR_PROGRESS_CHARACTERS, records, records ? count : 0, nullptr);
}
int textcolor_event_done(const ocr_document_params* params, ocr_doc_area* area) {
    return send(params, OCR_PROGRESS_AREA_DONE, nullptr, 0, area);
}
