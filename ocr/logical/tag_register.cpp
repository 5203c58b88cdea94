// The form-tagging and logical-structure bodies are part of the engine wherever this object
// is linked in: the forwarding exports reach them through the table-and-figure services.
#include "tablefigure_seam.h"
#include "tag_engine.h"

namespace {

ocr_status tag_body(uintptr_t mode, uintptr_t options, uintptr_t result, uintptr_t chars, uintptr_t count) {
    return tag_cells(uint32_t(mode), reinterpret_cast<const ocr_tag_options*>(options),
                     reinterpret_cast<ocr_segment_result*>(result), reinterpret_cast<const ocr_result_char*>(chars),
                     uint32_t(count));
}

ocr_status logical_body(uintptr_t mode, uintptr_t options, uintptr_t flag, uintptr_t image, uintptr_t document,
                        uintptr_t result) {
    return tag_recognize_logical_structure(uint32_t(mode), reinterpret_cast<const ocr_tag_options*>(options),
                                           uint32_t(flag), reinterpret_cast<const ocr_bitmap_image*>(image),
                                           reinterpret_cast<ocr_document_structure*>(document),
                                           reinterpret_cast<ocr_logical_structure**>(result));
}

struct register_bodies {
    register_bodies() { ocr_tablefigure_register_tagging(tag_body, logical_body); }
} const registered;

}  // namespace
