// Tables and figures, and text blocks, of one area of a colour document, on the engine's own
// layout steps: the label count, the counted labeller, the photograph painting, the block
// segmentation with its mode-5 switch, and the colour table and figure detection.
#include <string.h>

#include <algorithm>

#include "recognition/clabel.h"
#include "core_services.h"
#include "doc_tablefigure_color.h"
#include "engineparam.h"
#include "profiler.h"
#include "removelineimage.h"
#include "segment_areas.h"
#include "segline_text.h"
#include "segline_tree_extract4.h"
#include "textcolor.h"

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

// Profile section of the newer table engine's step (Shift-JIS).
const char kNewTableSection[] = "\x90\x56\x95\x5c\x81\x45\x8c\x72\x90\xfc\x81\x45\x83\x5a\x83\x8b\x92\x8a\x8f\x6f";

constexpr int kManyLabels = 300000;   // label count x 8 above which the plain labeller is not used
constexpr int kCountedLimit = 65535;  // (width + height) x 8 below which the counted labeller is

ocr_status stage_status(int detail, uint32_t stage) {
    if (detail == 1) return 0x10001;
    return stage | uint32_t(detail & 0xFFFF);
}

// The area's region of a 1-bit image: its first byte, width rounded to whole bytes, height,
// stride, and its origin (x a multiple of 8).
struct region {
    const BYTE* first;
    int32_t width, height, stride;
    int origin_x, origin_y;
};

// A region reaching past the image is cut at its last row and byte.
region region_of(const ocr_image_args* a) {
    region r{};
    r.stride = int16_t(a->resolution_and_stride >> 16);
    const int sx = OCR_POINT_X(a->start), sy = OCR_POINT_Y(a->start);
    const int ex = std::min<int>(OCR_POINT_X(a->end), r.stride * 8 - 1);
    const int ey = std::min<int>(OCR_POINT_Y(a->end), int(int16_t(a->height)) - 1);
    if (!a->bits || r.stride <= 0 || ex < sx || ey < sy) return region{};
    r.first = a->bits + size_t(sy) * size_t(r.stride) + size_t(sx / 8);
    r.width = (ex / 8 - sx / 8 + 1) * 8;
    r.height = ey - sy + 1;
    r.origin_x = sx / 8 * 8;
    r.origin_y = sy;
    return r;
}

bool usable(const region& r) { return r.first && r.width <= 0xFFFF && r.height <= 0xFFFF; }
bool whole_rows(const region& r) { return r.stride == r.width / 8; }

// A copy of rows 0 .. rows - 1 of the region, width / 8 bytes each, with the hint
// rectangles (page coordinates) cleared.
BYTE* copy_rows(const region& r, int rows, const ocr_rect* rects, int count) {
    const size_t row_bytes = size_t(r.width / 8);
    BYTE* copy = COLOR_ALLOC(BYTE, std::max<size_t>(row_bytes * size_t(rows), 1));
    if (!copy) return nullptr;
    for (int y = 0; y < rows; ++y) memcpy(copy + size_t(y) * row_bytes, r.first + size_t(y) * size_t(r.stride), row_bytes);
    for (int i = 0; rects && i < count; ++i) {
        const int x1 = std::max(int(rects[i].left) - r.origin_x, 0);
        const int x2 = std::min(int(rects[i].right) - r.origin_x, r.width - 1);
        const int y1 = std::max(int(rects[i].top) - r.origin_y, 0);
        const int y2 = std::min(int(rects[i].bottom) - r.origin_y, rows - 1);
        for (int y = y1; y <= y2; ++y) {
            BYTE* row = copy + size_t(y) * row_bytes;
            for (int x = x1; x <= x2; ++x) row[x >> 3] &= BYTE(~(0x80u >> (x & 7)));
        }
    }
    return copy;
}

void move_box(uint16_t& x1, uint16_t& y1, uint16_t& x2, uint16_t& y2, int dx, int dy) {
    if (!x1 && !y1 && !x2 && !y2) return;
    x1 = uint16_t(x1 + dx), x2 = uint16_t(x2 + dx), y1 = uint16_t(y1 + dy), y2 = uint16_t(y2 + dy);
}

// The segmented blocks appended to the area, boxes moved by the origin. The area's block
// list grows at once; each block counts once it is made, so a failure leaves what was made.
bool append_blocks(ocr_doc_area* area, const textcolor_segment_list& list, int dx, int dy) {
    ocr_doc_block** grown = COLOR_ALLOC(ocr_doc_block*, size_t(area->block_count) + list.count);
    if (!grown) return false;
    if (area->block_count) memcpy(grown, area->blocks, sizeof(ocr_doc_block*) * area->block_count);
    COLOR_FREE(area->blocks);
    area->blocks = grown;
    for (uint16_t i = 0; i < list.count; ++i) {
        const textcolor_segment_block& s = list.blocks[i];
        ocr_doc_block* b = COLOR_ALLOC(ocr_doc_block, 1);
        if (!b) return false;
        area->blocks[area->block_count++] = b;
        b->area = area;
        b->kind = s.kind;
        b->rect = ocr_rect{s.x1, s.y1, s.x2, s.y2};
        move_box(b->rect.left, b->rect.top, b->rect.right, b->rect.bottom, dx, dy);
        b->direction = s.direction;
        if (s.line_count <= 0 || !s.lines) continue;
        b->lines = COLOR_ALLOC(ocr_doc_line*, size_t(s.line_count));
        if (!b->lines) return false;
        for (int32_t k = 0; k < s.line_count; ++k) {
            ocr_doc_line* l = COLOR_ALLOC(ocr_doc_line, 1);
            if (!l) return false;
            b->lines[b->line_count++] = l;
            const textcolor_segment_line& e = s.lines[k];
            uint16_t x1 = e.x1, y1 = e.y1, x2 = e.x2, y2 = e.y2;
            move_box(x1, y1, x2, y2, dx, dy);
            l->block = b;
            l->direction = e.direction;
            l->x1 = int16_t(x1), l->y1 = int16_t(y1), l->x2 = int16_t(x2), l->y2 = int16_t(y2);
        }
    }
    return true;
}

}  // namespace

ocr_status tablefigurecolor_extract(const BITMAPINFOHEADER* color, const ocr_image_args* binary,
                                    const ocr_document_params* params, ocr_doc_area* area, uint32_t* stop,
                                    tbl_patch_list* patches, const ocr_image_args* second,
                                    ocr_stamp_box** candidates, int table_mode) {
    if (!binary || !area || !stop) return 0x20002;
    const region r = region_of(binary);
    if (!usable(r)) return 0x20002;
    region s{};
    if (second && second->bits) s = region_of(second);

    if (textcolor_event_progress(params, area)) {
        *stop = 1;
        return 0;
    }
    // Hint rectangles are cleared in a copy: the area's own image keeps its pixels. The
    // detection takes rows of its row bytes from the first byte on, so a region of part of
    // the rows is handed over as a copy of just its bytes.
    const BYTE* bits = r.first;
    int stride = r.stride;
    BYTE* copy = nullptr;
    if ((binary->rects && binary->rect_count > 0) || !whole_rows(r)) {
        copy = copy_rows(r, r.height, binary->rects, binary->rect_count);
        if (!copy) return 0x10001;
        bits = copy;
        stride = r.width / 8;
    }
    ocr_cc_rect* components = nullptr;
    int count = 0;
    const int labelled = clabel_label_components_fixed(&components, &count, bits, uint16_t(r.width),
                                                       uint16_t(r.height), uint16_t(stride), nullptr, nullptr, nullptr);
    ocr_status st = 0;
    if (labelled) {
        st = stage_status(labelled, 0x40000);
    } else if (textcolor_event_progress(params, area)) {
        *stop = 1;
    } else {
        const ocr_color_table_context context{color, r.origin_x, r.origin_y};
        const int resolution = int16_t(binary->resolution_and_stride & 0xFFFF);
        const int second_resolution = s.first ? int16_t(second->resolution_and_stride & 0xFFFF) : 0;
        const int detected = detect_tables(&context, bits, stride, r.height, components, count, resolution,
                                              r.origin_x, r.origin_y, s.first, s.first ? s.stride : 0,
                                              s.first ? s.height : 0, second_resolution, params, stop, area, patches,
                                              table_mode);
        if (detected) {
            st = stage_status(detected, 0x40000);
        } else if (!*stop && params && (params->steps & OCR_DOC_STEP_STAMPS) && !area->owner && candidates) {
            st = removestampimage_find_candidates(color, binary, components, count, candidates);
        }
    }
    COLOR_FREE(components);
    COLOR_FREE(copy);
    return st;
}

ocr_status tablefigurecolor_new_table_step(const BITMAPINFOHEADER* color, const ocr_image_args* page_image,
                                           const ocr_image_args* second, tbl_patch_list* patches,
                                           const ocr_document_params* params, ocr_doc_area* page, uint32_t* stop,
                                           ocr_stamp_box** candidates) {
    if (!page_image || !page || !stop) return 0x20002;
    ocr_image_args image = *page_image;
    image.start = OCR_POINT(page->rect.left, page->rect.top);
    image.end = OCR_POINT(page->rect.right, page->rect.bottom);
    image.rects = page->hints;
    image.rect_count = page->hint_count;
    ocr_profile_begin(kNewTableSection);
    ocr_status st = tablefigurecolor_extract(color, &image, params, page, stop, patches, second, candidates,
                                             OCR_COLOR_TABLES_NEWER);
    ocr_profile_end(kNewTableSection);
    if ((st & 0xFFFF) == 8) st = 0;
    if (!*stop) *stop = uint32_t(textcolor_event_progress(params, page));
    return st;
}

ocr_status textblockcolor_extract(const BITMAPINFOHEADER*, const ocr_image_args* binary,
                                  const ocr_document_params* params, ocr_doc_area* area, int remove_lines,
                                  void* context, uintptr_t extra) {
    if (!binary || !area) return 0x20002;
    ocr_image_args image = *binary;
    region r = region_of(&image);
    if (!usable(r)) return 0x20002;
    const int resolution = int16_t(image.resolution_and_stride & 0xFFFF);

    // A cell's frame lines leave the image first; a new image made for that is ours to free.
    BYTE* made = nullptr;
    if (remove_lines && area->owner) {
        const BYTE* first = r.first;
        int32_t width = r.width, height = r.height, stride = r.stride, line_width = r.stride * 8;
        const ocr_status removed = removelineimage_remove(&image, &first, &width, &height, &stride, &line_width, area);
        if (removed) return removed;
        if (first != r.first) {
            made = const_cast<BYTE*>(first);
            r.first = first, r.width = width, r.height = height, r.stride = stride;
            r.origin_x = OCR_POINT_X(image.start) / 8 * 8;
            r.origin_y = OCR_POINT_Y(image.start);
        }
    }

    const BYTE* bits = r.first;
    int stride = r.stride, rows = r.height;
    BYTE* copy = nullptr;
    ocr_cc_rect* components = nullptr;
    int count = 0;
    bool labelled = false;
    ocr_status st = 0;
    textcolor_segment_list list{};

    // The segmentation reads whole rows of its width, so a region of part of the rows is
    // handed over as a copy of just its bytes.
    if (!whole_rows(r) && !(image.rects && image.rect_count > 0) && resolution < 400) {
        copy = copy_rows(r, rows, nullptr, 0);
        if (!copy) {
            st = 0x10001;
            goto done;
        }
        bits = copy;
        stride = r.width / 8;
    }
    if ((image.rects && image.rect_count > 0) || resolution >= 400) {
        copy = copy_rows(r, rows, image.rects, image.rect_count);
        if (!copy) {
            st = 0x10001;
            goto done;
        }
        bits = copy;
        stride = r.width / 8;
        int32_t labels = 0;
        if (count_labels(copy, r.width, rows, &labels)) {
            st = 0x10001;
            goto done;
        }
        if (int64_t(labels) * 8 > kManyLabels) {
            if ((int64_t(r.width) + rows) * 8 < kCountedLimit) {
                count = int(std::min<int64_t>(kCountedLimit, int64_t(labels) * 8));
                const int d = label_counted(&components, &count, copy, r.width, rows, stride);
                if (d == 8) {
                    st = 0x40008;
                    goto done;
                }
                if (d) {
                    st = stage_status(d, 0x20000);
                    goto done;
                }
                labelled = true;
            } else {
                const int d = paint_photo_areas(copy, stride, rows, resolution);
                if (d) {
                    st = stage_status(d, 0x20000);
                    goto done;
                }
            }
        }
    }
    if (!labelled) {
        const int d = clabel_label_components_fixed(&components, &count, bits, uint16_t(r.width), uint16_t(rows),
                                                    uint16_t(stride), nullptr, nullptr, nullptr);
        if (d == 8) {
            st = 0x40008;
            goto done;
        }
        if (d) {
            st = stage_status(d, 0x20000);
            goto done;
        }
    }
    {
        const int mode = params ? params->reading_mode : 2;
        int direction = mode;
        if (mode == 4 || mode == 5) {
            direction = 2;
            segline_set_join_blocks_flag(mode == 5 ? 1 : 0);
        }
        const uint32_t steps = params ? params->steps : 0;
        const int row_extraction = get_engine_param_ForceRowExtractWhenTB() ||
                                   ((steps & OCR_DOC_STEP_SUBPIXEL_TEXT) && remove_lines && !get_engine_param_TextColorByTB());
        const int d = segment(bits, r.width, rows, stride, direction, &list, components, count, &image,
                                 (steps & OCR_DOC_STEP_TEXT_FLAG) ? 1 : 0, row_extraction ? 1 : 0,
                                 (steps & OCR_DOC_STEP_SUBPIXEL_TEXT) ? 1 : 0, context, extra);
        if (d) {
            st = stage_status(d, 0x40000);
            goto done;
        }
    }
    if (!list.count || !list.blocks) {
        st = 0x40008;
        goto done;
    }
    if (!append_blocks(area, list, r.origin_x, r.origin_y)) st = 0x10001;

done:
    textcolor_free_segment_list(&list);
    COLOR_FREE(components);
    COLOR_FREE(copy);
    COLOR_FREE(made);
    return st;
}
