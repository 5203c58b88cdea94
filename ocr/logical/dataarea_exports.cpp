// The data-area exports: the classic one and the versioned one, which reads version 1 or
// version 2 areas by the parameter record (any other record does nothing).
#include "O9ipocrcore.h"
#include "recognizedataarea.h"

// Forwards data-area recognition to the version 1 or version 2 implementation and hands back its
// status. The extended entry chooses by the version in the parameter record and reaches version 1
// through the classic export. Both catch every exception and report it as OCR_STATUS_NO_MEMORY, so
// none crosses the library boundary.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_data_area(const ocr_document_input* input, const void* param,
                                                             ocr_document_structure* doc, ls_logical_tree** trees,
                                                             uint32_t count, const zuvoocr_keyword* definition) try {
    return recognizedataarea_recognize_areas_v1(input, param, doc, trees, count, definition);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// The words carry the records.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extended_recognize_data_area(uintptr_t input, uintptr_t param,
                                                                      uintptr_t doc, uintptr_t trees, uintptr_t count,
                                                                      const ocr_extended_param* ext) try {
    // The version number alone is not enough: the matching definition must be present too.
    if (ext && ext->version == 1 && ext->definition_v1)
        return zuvo_ocr_recognize_data_area(
            reinterpret_cast<const ocr_document_input*>(input), reinterpret_cast<const void*>(param),
            reinterpret_cast<ocr_document_structure*>(doc), reinterpret_cast<ls_logical_tree**>(trees),
            uint32_t(count), ext->definition_v1);
    // Version 2 receives the whole parameter record, not just its definition.
    if (ext && ext->version == 2 && ext->definition_v2)
        return recognizedataarea_recognize_areas(
            reinterpret_cast<const ocr_document_input*>(input), reinterpret_cast<const void*>(param),
            reinterpret_cast<ocr_document_structure*>(doc), reinterpret_cast<ls_logical_tree**>(trees),
            uint32_t(count), ext);
    // A version 2 record without definition_v2 also ends here, with status 0 and the document
    // untouched.
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
