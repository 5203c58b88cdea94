// The data-area export, and the binding of the data-area reading into the versioned export
// of the engine core.
#include "extraction_seam.h"
#include "recognizedataarea.h"

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_data_area(const ocr_document_input* input, const void* param,
                                                             ocr_document_structure* doc, ls_logical_tree** trees,
                                                             uint32_t count, const zuvoocr_keyword* definition) try {
    return recognizedataarea_recognize_areas_v1(input, param, doc, trees, count, definition);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

namespace {

ocr_status v1_areas(uintptr_t input, uintptr_t param, uintptr_t doc, uintptr_t trees, uintptr_t count,
                    void* definition) {
    return zuvo_ocr_recognize_data_area(reinterpret_cast<const ocr_document_input*>(input),
                                        reinterpret_cast<const void*>(param),
                                        reinterpret_cast<ocr_document_structure*>(doc),
                                        reinterpret_cast<ls_logical_tree**>(trees), uint32_t(count),
                                        static_cast<const zuvoocr_keyword*>(definition));
}
ocr_status v2_areas(uintptr_t input, uintptr_t param, uintptr_t doc, uintptr_t trees, uintptr_t count,
                    const ocr_extended_param* ext) {
    return recognizedataarea_recognize_areas(
        reinterpret_cast<const ocr_document_input*>(input), reinterpret_cast<const void*>(param),
        reinterpret_cast<ocr_document_structure*>(doc), reinterpret_cast<ls_logical_tree**>(trees), uint32_t(count),
        ext);
}

// Adds the bodies to the entries in force, once at load.
bool bind_data_area_bodies() {
    static extraction_services bound = extraction_seam();
    bound.recognize_data_area = v1_areas;
    bound.recognize_areas_v2 = v2_areas;
    extraction_seam_set(&bound);
    return true;
}
const bool kBound = bind_data_area_bodies();

}  // namespace
