// Page recognition of the extract-word extraction: the checked and reduced page with its
// text image, recognition into a document result behind what it already holds, the
// text-pattern image of data-area verification, and the release of a result made here.
#include <string.h>

#include "bitmapinfoutil.h"
#include "dibutil.h"
#include "ext_document_services.h"
#include "extractword.src/ext_chars.h"
#include "extractword.src/ext_drivers.h"
#include "globaldata.h"
#include "keyword.src/keywordocr.h"
#include "keyword.src/textpatternimage.h"
#include "keyword.src/wordmatching.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"

namespace {

const char kSource[] = "extractword.src/ext_makeresult";
#define MR_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define MR_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

constexpr ocr_status kNullArgument = 0x20002u;
constexpr ocr_status kUnsupportedImage = 0x20008u;
constexpr ocr_status kBinarizationMissing = 0x20010u;

int32_t abs_height(const BITMAPINFOHEADER* h) { return h->biHeight < 0 ? -h->biHeight : h->biHeight; }

// The document's text image is the caller's record: its region is read only when it lies
// inside the image's rows and bytes.
bool region_inside(const ocr_image_args& a) {
    const int32_t bytes_per_line = int16_t(a.resolution_and_stride >> 16), rows = int16_t(a.height);
    const uint32_t sx = OCR_POINT_X(a.start), sy = OCR_POINT_Y(a.start);
    const uint32_t ex = OCR_POINT_X(a.end), ey = OCR_POINT_Y(a.end);
    return a.bits && bytes_per_line > 0 && rows > 0 && sx <= ex && sy <= ey && ex < uint32_t(bytes_per_line) * 8u &&
           ey < uint32_t(rows);
}

// A failure of the text-image steps: memory (detail 1 of any stage) stays memory, anything
// else carries the stage.
ocr_status image_status(ocr_status c) { return (c & 0xFFFFu) == 1 ? kExtNoMemory : c | 0x60000u; }

// The page of one call made ready for its text image: checked copies of the records, the
// 24-bit stand-in of another depth, the region and hint rectangles on the reduced page (the
// call's own copies, never the caller's) and the reduced working copy.
struct working_page {
    ocr_bitmap_image image{};
    ocr_document_params options{};
    BITMAPINFOHEADER* converted = nullptr;
    ocr_rect* hints = nullptr;
    BITMAPINFOHEADER* reduced = nullptr;
    int32_t page_resolution = 0;
    int32_t factor = 1;  // from text-image to page coordinates, over the zoom
    working_page() = default;
    working_page(const working_page&) = delete;
    working_page& operator=(const working_page&) = delete;
    ~working_page() {
        dibutil_free_dib(reduced);
        MR_FREE(hints);
        MR_FREE(converted);
    }
    const BITMAPINFOHEADER* dib() const { return reinterpret_cast<const BITMAPINFOHEADER*>(image.bitmap); }
};

// Checks and copies the records, converts, reduces and builds the text image. A 1-bit page
// is not reduced and keeps the given factor; its region and hints are still clamped to the
// last column and row, since the check lets a right or bottom equal to the size pass.
ocr_status prepare_page(const void* image, const void* options, int32_t given_factor, working_page* p,
                        ocr_image_args* text, ocr_text_image_param* param) {
    if (const int32_t d = ext_checkargs(image, options, &p->image, &p->options)) return 0x20000u | uint32_t(d);
    const BITMAPINFOHEADER* dib = p->dib();
    if (dib->biBitCount != 24 && dib->biBitCount != 1) {
        // The conversion knows 4 and 8 bits; for those a null copy is a refused block.
        const bool known = dib->biBitCount == 4 || dib->biBitCount == 8;
        if (!known || !(p->converted = bitmapinfoutil_to_24bit(dib))) return known ? kExtNoMemory : kUnsupportedImage;
        p->image.bitmap = reinterpret_cast<const BYTE*>(p->converted);
        dib = p->converted;
    }
    p->page_resolution = p->image.resolution;
    int32_t scale = 1;
    if (dib->biBitCount == 24) {
        if (!ocr_globals.bincore_entries.noize_remove_fast || !ocr_globals.bincore_entries.free_bin_img)
            return kBinarizationMissing;
        ocr_extract_keyword_reduction(p->image.resolution, &scale);
        p->image.resolution /= scale;
        p->factor = scale;
    } else {
        p->factor = given_factor;
    }
    const int32_t w = dib->biWidth, h = abs_height(dib);
    ocr_rect region{p->image.start_x, p->image.start_y, p->image.end_x, p->image.end_y};
    ext_scale_rect(&region, scale, w, h);
    p->image.start_x = region.left, p->image.start_y = region.top;
    p->image.end_x = region.right, p->image.end_y = region.bottom;
    if (p->image.rect_count > 0) {
        if (!(p->hints = MR_ALLOC(ocr_rect, p->image.rect_count))) return kExtNoMemory;
        memcpy(p->hints, p->image.rects, sizeof(ocr_rect) * size_t(p->image.rect_count));
        for (int i = 0; i < p->image.rect_count; ++i) ext_scale_rect(&p->hints[i], scale, w, h);
        p->image.rects = p->hints;
    }
    if (!(p->reduced = recognizedocument_copy_dib_depth(dib, scale))) return kExtNoMemory;
    if (const ocr_status c = converttotextbinaryimage(&p->image, p->reduced, text, param)) return image_status(c);
    return kExtOk;
}

// Moves the characters and cell-tag records of a second pass behind the result's own, all
// or nothing. 0 or 0x10001 (the result unchanged).
ocr_status append_pass(ocr_document_structure* doc, ocr_document_structure* pass) {
    ocr_doc_line** lines = nullptr;
    if (pass->lines && pass->line_count) {
        if (!(lines = MR_ALLOC(ocr_doc_line*, size_t(doc->line_count) + pass->line_count))) return kExtNoMemory;
        if (doc->lines && doc->line_count) memcpy(lines, doc->lines, sizeof(ocr_doc_line*) * doc->line_count);
        memcpy(lines + doc->line_count, pass->lines, sizeof(ocr_doc_line*) * pass->line_count);
    }
    ocr_doc_char** merged = nullptr;
    int32_t merged_count = 0;
    if (const ocr_status st = ext_addocrcharacter(doc, pass, &merged, &merged_count)) {
        MR_FREE(lines);
        return st;
    }
    MR_FREE(doc->chars);
    doc->chars = merged;
    doc->char_count = uint32_t(merged_count);
    MR_FREE(pass->chars);
    pass->chars = nullptr;
    pass->char_count = 0;
    if (lines) {
        MR_FREE(doc->lines);
        doc->lines = lines;
        doc->line_count += pass->line_count;
        MR_FREE(pass->lines);
        pass->lines = nullptr;
        pass->line_count = 0;
    }
    return kExtOk;
}

// Recognition of the text image into the result: straight when it holds no character yet,
// else through a temporary result whose characters that repeat the result's are dropped.
ocr_status recognise_into(ocr_document_structure* doc, ocr_image_args* image, const ocr_document_params* options,
                          const ocr_text_image_param* param, int32_t factor, const uint16_t* codes, int32_t code_count,
                          int32_t mode) {
    if (!doc->chars || doc->char_count == 0) {
        const ocr_status st = ocrcharacter(image, options, param, doc, factor, codes, code_count, mode);
        if (st == 0) ext_deleteequivalentcharacter(doc);
        return st;
    }
    ocr_document_structure* pass = MR_ALLOC(ocr_document_structure, 1);
    if (!pass) return kExtNoMemory;
    ocr_status st = ocrcharacter(image, options, param, pass, factor, codes, code_count, mode);
    if (st == 0) {
        ext_deleteduplicatecharacter(doc, pass, code_count);
        ext_deleteequivalentcharacter(pass);
        st = append_pass(doc, pass);
    }
    ext_freeresult(pass);
    return st;
}

}  // namespace

int32_t ext_checkargs(const void* image, const void* options, ocr_bitmap_image* image_copy,
                      ocr_document_params* options_copy) {
    return ocr_extract_keyword_check_args(static_cast<const ocr_bitmap_image* const*>(image), options, image_copy,
                                          reinterpret_cast<uint32_t*>(options_copy));
}

bool ext_ensure_current_area(ocr_document_structure* doc) {
    if (doc->root) return true;
    if (!doc->areas) {
        if (!(doc->areas = MR_ALLOC(ocr_doc_area*, 1))) return false;
        doc->area_count = 1;
    }
    if (doc->area_count == 0) doc->area_count = 1;
    if (!doc->areas[0] && !(doc->areas[0] = MR_ALLOC(ocr_doc_area, 1))) return false;
    doc->root = doc->areas[0];
    return true;
}

ocr_status ext_makeresult(const void* image, const void* options, ocr_document_structure** result,
                          const uint16_t* codes, int32_t code_count, int32_t mode) {
    if (!result) return kNullArgument;
    if (!*result) {
        if (!(*result = MR_ALLOC(ocr_document_structure, 1))) return kExtNoMemory;
        (*result)->reduction = 1;
    }
    ocr_document_structure* doc = *result;
    if (!ext_ensure_current_area(doc)) return kExtNoMemory;
    const int32_t factor = doc->reduction > 0 ? doc->reduction : 1;
    working_page page;
    ocr_image_args text{};
    ocr_text_image_param param{};
    ocr_image_args* source = doc->subpixel_image;
    const ocr_text_image_param* source_param = doc->text_params;
    int32_t f = factor;
    ocr_status st = kExtOk;
    if (source && source_param) {
        // The text image of layout-structure recognition; the records are still checked, so
        // that recognition reads the full-size option copy.
        if (const int32_t d = ext_checkargs(image, options, &page.image, &page.options)) st = 0x20000u | uint32_t(d);
        else if (!region_inside(*source)) st = 0x20009u;
    } else {
        st = prepare_page(image, options, factor, &page, &text, &param);
        source = &text;
        source_param = &param;
        f = page.factor;
    }
    if (st == 0) st = recognise_into(doc, source, &page.options, source_param, f, codes, code_count, mode);
    recognizedocument_free_image_pair(&text, nullptr);
    return st;
}

ocr_status ext_makebinimage(const void* image, const void* options, ocr_image_args** text_image,
                            ocr_text_image_param** param, int32_t* factor) {
    if (!text_image || !param) return kNullArgument;
    *text_image = MR_ALLOC(ocr_image_args, 1);
    *param = MR_ALLOC(ocr_text_image_param, 1);
    if (factor) *factor = 1;
    ocr_status st = *text_image && *param ? kExtOk : kExtNoMemory;
    working_page page;
    ocr_image_args text{};
    if (st == 0) st = prepare_page(image, options, 1, &page, &text, *param);
    if (st == 0 && factor) *factor = page.factor;
    if (st == 0) {
        if (const ocr_status c = extracttextpatternimage(page.dib(), page.page_resolution, &text, *param, *text_image))
            st = image_status(c);
    }
    recognizedocument_free_image_pair(&text, nullptr);
    // A half-made text image would be taken as ready by the next verification.
    if (st) {
        if (*text_image) recognizedocument_free_image_pair(*text_image, nullptr);
        MR_FREE(*text_image);
        MR_FREE(*param);
        *text_image = nullptr;
        *param = nullptr;
    }
    return st;
}

ocr_status ext_freeresult(ocr_document_structure* r) {
    if (!r) return kExtOk;
    for (uint32_t i = 0; r->chars && i < r->char_count; ++i) MR_FREE(r->chars[i]);
    MR_FREE(r->chars);
    for (uint32_t i = 0; r->areas && i < r->area_count; ++i)
        if (ocr_doc_area* a = r->areas[i]) {
            MR_FREE(a->blocks);
            MR_FREE(a);
        }
    MR_FREE(r->areas);
    r->root = nullptr;
    for (uint32_t i = 0; r->blocks && i < r->block_count; ++i)
        if (ocr_doc_block* b = r->blocks[i]) {
            MR_FREE(b->lines);
            MR_FREE(b->chars);
            MR_FREE(b);
        }
    MR_FREE(r->blocks);
    if (r->subpixel_image) {
        recognizedocument_free_image_pair(r->subpixel_image, nullptr);
        MR_FREE(r->subpixel_image);
    }
    MR_FREE(r->text_params);
    for (uint32_t i = 0; r->lines && i < r->line_count; ++i)
        if (ocr_doc_line* l = r->lines[i]) {
            MR_FREE(l->chars);
            MR_FREE(l);
        }
    MR_FREE(r->lines);
    MR_FREE(r);
    return kExtOk;
}
