// The logical-tree exports: the classic one and the versioned ones, which take the version
// 1 or version 2 pipeline by the parameter record (any other record does nothing).
#include "O9ipocrcore.h"
#include "logical_pipeline.h"

namespace {
// A record counts as version 1 only when its definition pointer is set too; a version number
// without its definition fails both tests, and the callers then return 0 without touching the
// document. The null test comes first because the callers pass the record on unchecked.
bool wants_v1(const ocr_extended_param* e) { return e && e->version == 1 && e->definition_v1; }
bool wants_v2(const ocr_extended_param* e) { return e && e->version == 2 && e->definition_v2; }
}  // namespace

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_logical_tree(const ocr_document_input* input, const void* param,
                                                                ocr_document_structure* doc,
                                                                ls_logical_tree*** trees, uint32_t* count,
                                                                zuvoocr_keyword* definition) try {
    // Both outputs are cleared before the pipeline runs, so an early failure or an exception
    // leaves no stale tree pointer or count with the caller.
    if (trees) *trees = nullptr;
    if (count) *count = 0;
    return ls_recognize_logical_tree_v1(input, param, doc, definition, trees, count);
} catch (...) {
    // No exception may cross the exported boundary, so whatever was thrown is reported as this one
    // status.
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extended_recognize_logical_tree(const ocr_document_input* input,
                                                                         const void* param, ocr_document_structure* doc,
                                                                         ls_logical_tree*** trees, uint32_t* count,
                                                                         const ocr_extended_param* ext) try {
    if (wants_v1(ext)) return zuvo_ocr_recognize_logical_tree(input, param, doc, trees, count, ext->definition_v1);
    // Unlike the version 1 path, *trees is passed on uncleared, because the version 2 driver reads
    // it to tell a caller's own array from a null one.
    if (wants_v2(ext)) return ls_main2_recognize(input, param, doc, ext, trees, count, nullptr, 0, 0);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Version 1 has no partial form: not available (0x10000).
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_extended_partial_recognize_logical_tree(
    const ocr_document_input* input, const void* param, ocr_document_structure* doc, ls_logical_tree* tree,
    const ocr_extended_param* ext) try {
    if (wants_v1(ext)) return OCR_STAGE_MEMORY;
    if (!wants_v2(ext)) return 0;
    return ls_partial_recognize_logical_tree(input, param, doc, ext, tree, nullptr, 0, 0);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
