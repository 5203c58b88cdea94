// The logical-tree export, and the binding of the pipelines into the versioned exports of
// the engine core.
#include "extraction_seam.h"
#include "logical_pipeline.h"

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_logical_tree(const ocr_document_input* input, const void* param,
                                                                ocr_document_structure* doc,
                                                                ls_logical_tree*** trees, uint32_t* count,
                                                                zuvoocr_keyword* definition) try {
    if (trees) *trees = nullptr;
    if (count) *count = 0;
    return ls_recognize_logical_tree_v1(input, param, doc, definition, trees, count);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

namespace {

ocr_status v1_tree(const ocr_document_input* input, const void* param, ocr_document_structure* doc,
                   ls_logical_tree*** trees, uint32_t* count, void* definition) {
    return zuvo_ocr_recognize_logical_tree(input, param, doc, trees, count, static_cast<zuvoocr_keyword*>(definition));
}
ocr_status v2_tree(const ocr_document_input* input, const void* param, ocr_document_structure* doc,
                   const ocr_extended_param* ext, ls_logical_tree*** trees, uint32_t* count, uint32_t keyword_result,
                   uint32_t flag, uint32_t mode) {
    return ls_main2_recognize(input, param, doc, ext, trees, count, reinterpret_cast<void*>(uintptr_t(keyword_result)),
                              flag, int32_t(mode));
}
ocr_status v2_partial(const ocr_document_input* input, const void* param, ocr_document_structure* doc,
                      const ocr_extended_param* ext, ls_logical_tree* tree, uint32_t keyword_result, uint32_t flag,
                      uint32_t mode) {
    return ls_partial_recognize_logical_tree(input, param, doc, ext, tree,
                                             reinterpret_cast<void*>(uintptr_t(keyword_result)), flag, int32_t(mode));
}

// The engine binds the bodies into the versioned exports once, at load (the entries in
// force are kept).
bool bind_logical_bodies() {
    static extraction_services bound = extraction_seam();
    bound.recognize_logical_tree = v1_tree;
    bound.main2_recognize = v2_tree;
    bound.partial_recognize = v2_partial;
    extraction_seam_set(&bound);
    return true;
}
const bool kBound = bind_logical_bodies();

}  // namespace
