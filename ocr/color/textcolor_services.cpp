// The engine steps the per-area steps reach and the progress events, kept apart from the
// block reading so that the engine's layout steps bind without taking in the recognition.
#include "core_services.h"
#include "textcolor.h"

namespace {
const textcolor_engine_services kUnbound = {};
const textcolor_engine_services* g_services = &kUnbound;

int send(const ocr_document_params* params, uint32_t code, void* data, int32_t count, ocr_doc_area* area) {
    if (!params || !params->progress) return 0;
    colour_progress_event event{code, data, static_cast<uint32_t>(count), area};
    return params->progress(&event) == 0 ? 1 : 0;
}
}  // namespace

void textcolor_set_engine_services(const textcolor_engine_services* services) {
    g_services = services ? services : &kUnbound;
}
const textcolor_engine_services* textcolor_engine_services_get() { return g_services; }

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
