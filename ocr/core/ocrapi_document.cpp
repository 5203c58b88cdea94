// Text blocks of a colour document's given characters, through the classic text-block export.
#include "O9ipocrcore.h"
#include "core_services.h"
#include "ocrapi_document.h"
#include "recognizedocument.h"

// Carries the colour-document work between the exports and the bodies that do it. One part turns
// given characters into the components of the classic text-block export, runs it and adds the
// resulting areas to a block list. The other part forwards layout recognition, colour segmentation
// and colour adding through a table of functions behind an atomic pointer, which starts at the
// built-in bodies and can be exchanged. Layout and segmentation run inside a profiling section;
// colour adding is forwarded directly.
ocr_status ocrapi_textblock_emf_for_document(const ocr_image_args* image, ocr_doc_char* const* chars, uint32_t count,
                                             BYTE mode, uint32_t* flags, ocr_doc_area* list) {
    // The count is narrowed to 16 bits for the export below; the limit of 60000 keeps it under
    // 65535.
    if (count >= 60001) return 14;
    ocr_result_char* comps = nullptr;
    ocr_doc_char** given = nullptr;
    if (recognizedocument_make_emf_components(chars, count, &comps, &given)) return 1;
    // Zeroed so that the release below has defined fields to work on even when the export fails
    // early.
    ocr_segment_result blocks{};
    ocr_status rc = zuvo_ocr_textblock_emf(image ? *image : ocr_image_args{}, comps, uint16_t(count), mode, flags, &blocks);
    if (!rc) rc = recognizedocument_add_emf_textblocks(blocks.areas, blocks.area_count, given, count, list);
    // The release runs after success and failure alike; a failure of either step above is still
    // returned through rc.
    zuvo_ocr_free_segment4_emf_result(&blocks);
    COLOR_FREE(comps);
    COLOR_FREE(given);
    return rc;
}

// A null list is accepted, and the result is 0 in either case.
int ocrapi_free_block_list(ocr_doc_area* list) {
    if (list) recognizedocument_free_block_list(list);
    return 0;
}

// The colour-document exports: checked, timed and forwarded to the colour-document bodies.
#include <string.h>

#include <atomic>

#include "apicheck.h"
#include "apitools.h"
#include "colorclust.h"
#include "dbgocr.h"
#include "document_services.h"
#include "engineparam.h"
#include "profiler.h"
#include "recognizedocument_layout.h"

namespace {

// The colour clustering's memory messages go to the engine's log, never to the host's output.
void colour_log(const char* text) { ocr_debug_log(text, 0, 1); }
// Bound while the library loads, before a host can call an export.
__attribute__((constructor)) void bind_colour_log() { colorclust_set_log(colour_log); }

// The built-in bodies.
const ocr_color_document_services kUnbound = {recognizedocument_recognize_layout_structure,
                                              recognizedocument_recognize_layout_structure2,
                                              segmentcolorrecognition_main,
                                              recognizedocument_add_color};
// Atomic because the table may be exchanged while another thread enters an export.
std::atomic<const ocr_color_document_services*> g_services{&kUnbound};

using body_fn = ocr_status (*)(const ocr_document_input*, const void*, ocr_document_structure**);

ocr_status timed(const char* section, const char* csv, body_fn body, const ocr_document_input* input,
                 const void* param, ocr_document_structure** out) {
    ocr_profile_begin(section);
    // The result is held back until the section is closed and the CSV written, so a body that
    // returns an error is profiled too.
    ocr_status rc = body(input, param, out);
    ocr_profile_end(section);
    ocr_profile_write_csv(csv);
    return rc;
}

}  // namespace

void ocr_set_color_document_services(const ocr_color_document_services* services) {
    // Null brings back the built-in bodies. Only the pointer is stored, so the caller's table must
    // stay alive as long as it is installed. A call picks up the table when it starts, so an
    // exchange affects later calls.
    g_services.store(services ? services : &kUnbound);
}

const ocr_color_document_services* ocr_color_document_services_get() { return g_services.load(); }

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_layout_structure(const ocr_document_input* input, const void* param,
                                                                     ocr_document_structure** out) try {
    return timed("zuvo_ocr_recognize_layout_structure", "zuvo_ocr_recognize_layout_structure_profile.csv",
                 g_services.load()->recognize_layout_structure, input, param, out);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_recognize_layout_structure2(const ocr_document_input* input,
                                                                      const void* param,
                                                                      ocr_document_structure** out) try {
    return timed("zuvo_ocr_recognize_layout_structure2", "zuvo_ocr_recognize_layout_structure2_profile.csv",
                 g_services.load()->recognize_layout_structure2, input, param, out);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment_color_recognition(const ocr_document_input* input,
                                                                    const void* param,
                                                                    ocr_document_structure** out) try {
    if (ocr_status rc = apicheck_check_document_args(input, param, out, sizeof *out)) return rc;
    const ocr_bitmap_image* image = input ? input->image : nullptr;
    const BITMAPINFOHEADER* h = image ? reinterpret_cast<const BITMAPINFOHEADER*>(image->bitmap) : nullptr;
    // Both reserved words must be 0 and the resolution positive. The end column may equal the
    // bitmap's width but not pass it.
    if (!input || !image || input->word1 || input->word2 || image->resolution <= 0 || !h ||
        image->start_x > image->end_x || image->end_x > h->biWidth) {
        // The result pointer is cleared on refusal, so the caller is not left with an old
        // structure.
        if (out) *out = nullptr;
        return OCR_STAGE_API | 0x8u;
    }
    const BYTE* p = static_cast<const BYTE*>(param);
    uint32_t second = 0;
    // The parameter block is read as raw bytes. The 32-bit word at offset 4 must not be 0, and the
    // byte at offset 9 must be 0, 1 or 4. The copy avoids relying on the block's alignment.
    if (p) memcpy(&second, p + 4, sizeof second);
    if (!p || !second || (p[9] != 0 && p[9] != 1 && p[9] != 4)) {
        *out = nullptr;
        return OCR_STAGE_API | 0xEu;
    }
    // The label limit stays for later calls.
    if (get_engine_param_TblMaxLabel() == 0) zuvo_ocr_set_engine_param("TblMaxLabel", "64000");
    ocr_status rc = timed("zuvo_ocr_segment_color_recognition", "zuvo_ocr_segment_color_recognition_profile.csv",
                          g_services.load()->segment_color_recognition, input, param, out);
    // A code below 0x10000 carries no stage yet and receives the API stage. A value such as
    // 0x20010 already has one and passes unchanged.
    if (rc && rc < 0x10000u) rc = apitools_make_status(&rc, OCR_STAGE_API);
    return rc;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_add_color(const ocr_document_input* input, const void* param,
                                                    uint32_t reserved, ocr_document_structure** structure) try {
    return g_services.load()->add_color(input, param, reserved, structure);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT int WINAPI zuvo_ocr_debug_get_layout_structure_process_time(ocr_layout_time_record* record) {
    // A null record is ignored, and the return value is 0 either way.
    if (record) recognizedocument_copy_time_record(record);
    return 0;
}
