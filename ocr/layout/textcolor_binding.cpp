// The engine's own layout steps, text recognition and profiler behind the per-area steps of
// colour documents: the label count, the counted labeller, the photograph painting, the block
// segmentation and its mode-5 switch, the text reading of a region, and the colour table and
// figure detection on the layout analysis.
#include <string.h>

#include "doc_tablefigure_color.h"
#include "O9ipocrcore_recog.h"
#include "memcorewrapper.h"
#include "profiler.h"
#include "segment_areas.h"
#include "segline_text.h"
#include "segline_tree_extract4.h"
#include "textcolor.h"

BYTE ocrapi_get_last_direction();

namespace {

int count_labels(const BYTE* bits, int width, int height, int32_t* count) {
    return pad_getneedlabelnum_count_labels(bits, width, height, count);
}

int label_counted(ocr_cc_rect** components, int* count, const BYTE* bits, int width, int height, int stride) {
    int bands = 0;
    int32_t* table = nullptr;
    const int rc = pad_getneedlabelnum_label_components(components, count, bits, width, height, stride, &bands,
                                                        &table, nullptr);
    ocr_mem_free(table, OCR_MEM_HERE);
    return rc;
}

int paint_photo_areas(BYTE* bits, int stride, int height, int resolution) {
    return pad_drawblack_paint_photo_areas(bits, stride * 8, height, resolution);
}

// The engine's segmentation reads whole rows of the stride. With the sub-pixel text image
// (request flag 0x200) the blocks come from the text-block tree, which reads its characters
// on that image (the context) at its magnification (the extra word); otherwise from the line
// extraction. Every block keeps its line boxes, which the block reading goes by. Request
// flag 0x10 has no counterpart in the segmentation.
int segment(const BYTE* bits, int, int height, int stride, int direction, textcolor_segment_list* out,
            const ocr_cc_rect* components, int count, const ocr_image_args* image, int, int, int flag200,
            void* context, uintptr_t extra) {
    *out = textcolor_segment_list{};
    ocr_area_result areas{};
    const int32_t resolution = int16_t(image->resolution_and_stride & 0xFFFF);
    const auto* text = static_cast<const ocr_image_args*>(context);
    const bool tree = flag200 && text && text->bits && extra;
    tb_second_image second{};
    if (tree)
        second = {uint16_t(text->resolution_and_stride & 0xFFFF), uint16_t(text->resolution_and_stride >> 16),
                  uint16_t(text->height), text->bits};
    int rc = doc_segment_segment_from_components(bits, stride * 8, height, direction, &areas, components, count,
                                                 resolution, image, 1, tree ? 1 : 0, tree ? &second : nullptr,
                                                 tree ? int(extra) : 0);
    if (!rc && areas.count > 0) {
        out->blocks = static_cast<textcolor_segment_block*>(
            ocr_mem_calloc(size_t(areas.count), sizeof(textcolor_segment_block), OCR_MEM_HERE));
        if (!out->blocks) rc = 1;
        for (int i = 0; out->blocks && i < areas.count; ++i) {
            const ocr_area_record& a = areas.records[i];
            textcolor_segment_block& b = out->blocks[out->count++];
            b.kind = uint16_t(a.kind);
            b.x1 = a.x1, b.y1 = a.y1, b.x2 = a.x2, b.y2 = a.y2;
            b.direction = a.attribute_a;
            if (a.line_box_count <= 0 || !a.line_boxes) continue;
            b.lines = static_cast<textcolor_segment_line*>(
                ocr_mem_calloc(size_t(a.line_box_count), sizeof(textcolor_segment_line), OCR_MEM_HERE));
            if (!b.lines) {
                rc = 1;
                break;
            }
            for (int k = 0; k < a.line_box_count; ++k) {
                const ocr_area_line_box& l = a.line_boxes[k];
                b.lines[k] = textcolor_segment_line{l.x1, l.y1, l.x2, l.y2, l.vertical, 0};
            }
            b.line_count = a.line_box_count;
        }
    }
    doc_segment_free_area_result(&areas);
    if (rc) textcolor_free_segment_list(out);
    return rc;
}

// The detection asks before its steps and before each candidate whether to go on: that is
// a progress event of the area to the request's callback.
struct detect_stop_request {
    const ocr_document_params* params;
    ocr_doc_area* area;
};
int detect_stop_asked(void* user) {
    const detect_stop_request* r = static_cast<const detect_stop_request*>(user);
    return textcolor_event_progress(r->params, r->area);
}

int detect_tables(const ocr_color_table_context* context, const BYTE* bits, int row_bytes, int height,
                  ocr_cc_rect* components, int count, int resolution, int, int, const BYTE* second,
                  int second_row_bytes, int second_height, int second_resolution, const ocr_document_params* params,
                  uint32_t* stop, ocr_doc_area* area, tbl_patch_list* patches, int table_mode) {
    const ocr_color_table_images images{bits,   row_bytes,        height,        resolution,
                                        second, second_row_bytes, second_height, second_resolution};
    detect_stop_request request{params, area};
    int stopped = 0;
    // The request's one free option word is the area option of the classification.
    const int option = params ? params->signed_option : 0;
    const int rc = doc_tablefigure_color_detect(context, &images, components, count, option, detect_stop_asked,
                                                &request, &stopped, area, patches, table_mode);
    if (stopped && stop) *stop = 1;
    return rc;
}

// The region read by the text export, its characters fetched into an engine-allocated array
// (ending with the end record) and handed to the hook.
ocr_status recognize_text(const ocr_image_args* region, int direction, uint32_t categories, uint32_t option,
                          textcolor_recognition_hook hook, ocr_result_char** records, int32_t* count,
                          int* read_direction) {
    *records = nullptr;
    *count = 0;
    ocr_recog_options options{};
    options.mode = uint32_t(direction);
    options.categories = categories;
    options.language = option;
    ocr_text_info info{};
    ocr_status st = zuvo_ocr_text(*region, options, &info);
    if (st) return st;
    *read_direction = ocrapi_get_last_direction();
    const uint32_t capacity = info.char_count;
    ocr_result result{};
    result.chars =
        capacity ? static_cast<ocr_result_char*>(ocr_mem_calloc(capacity, sizeof(ocr_result_char), OCR_MEM_HERE))
                 : nullptr;
    if (capacity && !result.chars) {
        zuvo_ocr_result(&result);  // drops the pending result
        return 0x10001;
    }
    result.char_count = capacity;
    st = zuvo_ocr_result(&result);
    if (st) {
        ocr_mem_free(result.chars, OCR_MEM_HERE);
        return st;
    }
    *records = result.chars;
    *count = int32_t(result.char_count);
    if (hook && *count) hook(*records, *count);
    return 0;
}

__attribute__((constructor)) void bind_layout_steps() {
    static textcolor_engine_services services;
    services = *textcolor_engine_services_get();
    services.count_labels = count_labels;
    services.label_counted = label_counted;
    services.paint_photo_areas = paint_photo_areas;
    services.segment = segment;
    services.set_mode5_flag = segline_set_join_blocks_flag;
    services.recognize_text = recognize_text;
    services.profile_begin = ocr_profile_begin;
    services.profile_end = ocr_profile_end;
    services.detect_tables = detect_tables;
    textcolor_set_engine_services(&services);
}

}  // namespace
