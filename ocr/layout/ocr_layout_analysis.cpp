// The layout-analysis pipeline: the page at 400 dpi, segmented (Step 1) while a second view
// of it is made (Step 2: inverted for 1-bit pages, binarised for grey and colour ones),
// then bases, text blocks by base and the blocks of the document structure (Step 3).
#include "ocr_layout_analysis.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "apitools.h"
#include "bitmap2myimg.h"
#include "bitmapinfoutil.h"
#include "bitmaptotextimg.h"
#include "recognition/clabel.h"
#include "discriminate_textblock.h"
#include "engineparam.h"
#include "globaldata.h"
#include "graytotextimg.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "profiler.h"
#include "segment_areas.h"

namespace {

// Runs the layout analysis of one page and delivers its blocks sorted from top to bottom.
// ocr_layout_analysis_run converts the bitmap, fills a layout_context and runs the step bits,
// either in one call or with Step 1 on a worker thread beside Step 2. The steps pass their results
// through the context, so Steps 1 and 2 must write different fields; Step 3 reads what both left
// and then frees it. Coordinates are 400-dpi pixels until the run function scales the finished
// blocks back to the page and hands them to the structure.
constexpr double kLayoutResolution = 400.0;
constexpr int kMaxSide = 32767;
// The steps form a mask: the threaded run passes one bit at a time, while 255 sets every bit and
// runs the whole path in one call.
constexpr BYTE kPreStep = 1, kStep1 = 2, kStep2 = 4, kStep3 = 8, kAllSteps = 255;
constexpr ocr_status kNotBound = OCR_STAGE_API | 0x10u;

// Holds the working data of one page. It starts zeroed and the releases reset what they free, so
// free_work can run at any point and more than once. blocks is kept out of that, because it goes
// to the caller's structure on success.
struct layout_context {
    const ocr_document_input* input;
    BYTE version;
    ocr_document_structure* structure;
    bool colour;
    BITMAPINFOHEADER* working;
    double resolution;
    ocr_object_list* text1;          // text-area objects of Step 1
    ocr_object_list* text2;          // of the binarised page (grey and colour)
    ocr_object_list* text_inverted;  // of the inverted page (1-bit)
    ocr_object_list* per_figure;     // grey and colour: Step 2 text objects inside each figure
    int per_figure_count;
    ocr_object_list* bases;
    int base_count;
    ocr_object_list areas1, areas2, rescued, reverse, text_blocks;
    uint8_t* page400;
    uint8_t* binarised400;
    uint8_t* inverted400;
    int width400, height400, bytes400;  // of page400: width rounded up to 32
    ocr_cc_rect* components;
    uint16_t component_count;
    ocr_container_children* children;
    int child_count;
    ocr_doc_block** blocks;
    uint32_t block_count;
};

// Handed to a thread by address, so it has to outlive the join.
struct step_request {
    layout_context* context;
    int32_t page_number;
    int32_t spare;
    BYTE step;
};

// A bare detail as a stage-2 status; a status passes unchanged.
ocr_status as_status(int rc) {
    // A bare 8 gets the API stage added, while 0x10001 is already a status and passes.
    if (rc == 0 || uint32_t(rc) >= 0x10000u) return ocr_status(rc);
    ocr_status st = ocr_status(rc);
    return apitools_make_status(&st, OCR_STAGE_API);
}

// The segmentation found nothing on the page: an empty result, not a failure.
bool nothing_found(ocr_status st) {
    return st == (OCR_STAGE_SEGMENTATION | OCR_DETAIL_UNSUPPORTED) || st == (OCR_STAGE_API | OCR_DETAIL_UNSUPPORTED);
}

// biHeight is negative when a bitmap is stored top row first.
int32_t page_height(const BITMAPINFOHEADER& h) { return h.biHeight < 0 ? -h.biHeight : h.biHeight; }

// Nulls the caller's pointer, so a repeat call does nothing.
void free_list(ocr_object_list*& list) {
    if (!list) return;
    segline_free_object_list(list);
    ocr_mem_free(list, OCR_MEM_HERE);
    list = nullptr;
}

// Releases the working data but neither the blocks nor the structure. Bases and children need
// their counts to be freed, so each count is zeroed after its array is gone.
void free_work(layout_context& c) {
    free_list(c.text1);
    free_list(c.text2);
    free_list(c.text_inverted);
    if (c.per_figure) segline_free_object_lists(c.per_figure, c.per_figure_count);
    ocr_mem_free(c.per_figure, OCR_MEM_HERE);
    c.per_figure = nullptr;
    c.per_figure_count = 0;
    dividebase_set_free_bases(c.bases, c.base_count);
    c.bases = nullptr;
    c.base_count = 0;
    for (ocr_object_list* l : {&c.areas1, &c.areas2, &c.rescued, &c.reverse, &c.text_blocks}) segline_free_object_list(l);
    makecontain_free_children(c.children, c.child_count);
    c.children = nullptr;
    c.child_count = 0;
    ocr_mem_free(c.components, OCR_MEM_HERE);
    c.components = nullptr;
    c.component_count = 0;
    for (uint8_t** b : {&c.page400, &c.binarised400, &c.inverted400}) {
        ocr_mem_free(*b, OCR_MEM_HERE);
        *b = nullptr;
    }
    if (c.working) bitmap2myimg_free(c.input->image, c.working);
    c.working = nullptr;
}

// For failed runs: on success the block array belongs to the document structure.
void free_blocks(layout_context& c) {
    for (uint32_t i = 0; c.blocks && i < c.block_count; ++i) ocr_mem_free(c.blocks[i], OCR_MEM_HERE);
    ocr_mem_free(c.blocks, OCR_MEM_HERE);
    c.blocks = nullptr;
    c.block_count = 0;
}

// Moves the objects of `from` into `to` (skipping those already there) and releases from's
// array. On failure nothing of `from` stays in `to`, so each object keeps one owner.
int move_objects(ocr_object_list* from, ocr_object_list* to) {
    if (int rc = segline_list_union(from, to)) {
        for (int i = 0; i < from->count; ++i) segline_list_remove(to, from->items[i]);
        return rc;
    }
    segline_list_clear(from);
    return 0;
}

// A page at 400 dpi: width rounded up to 32 pixels, bytes per line, lines.
struct page_size {
    int width, bytes, height;
};

// A page of 1010 by 1400 at 200 dpi has f = 2: the width 2020 is rounded up to 2048, giving 256
// bytes per line and 2800 lines. Sides above 32767 return 8.
int scale_sizes(int width, int height, float f, page_size* size) {
    const int w4 = int(float(width) * f);
    const int W = (w4 + 31) / 32 * 32;
    const int h4 = int(float(height) * f);
    if (W > kMaxSide || h4 > kMaxSide) return 8;
    *size = {W, W / 8, h4};
    return 0;
}

// 1-bit rows (padded to 32 bits) scaled onto a new 400-dpi buffer of that size.
int scale_to_400(const uint8_t* rows, int width, int height, float f, const page_size& size, uint8_t** out) {
    *out = nullptr;
    // The scaling writes every byte of a page that has rows and columns; others start white.
    const int target_width = int(float(width) * f);
    const size_t page_bytes = size_t(size.bytes) * size_t(std::max(size.height, 1));
    auto* page = static_cast<uint8_t*>(rows && target_width > 0 && size.height > 0 &&
                                                   size.bytes == (target_width + 31) / 32 * 4
                                           ? ocr_mem_malloc(page_bytes, OCR_MEM_HERE)
                                           : ocr_mem_calloc(page_bytes, 1, OCR_MEM_HERE));
    if (!page) return 1;
    // The unrounded target width goes in, while the page's lines are sized for the rounded one;
    // the columns in between are padding.
    if (int rc = discriminate_textblock_scale_image(rows, width, height, 1, f, page, target_width, size.height, 1)) {
        ocr_mem_free(page, OCR_MEM_HERE);
        return rc;
    }
    *out = page;
    return 0;
}

page_size size_of(const layout_context& c) { return {c.width400, c.bytes400, c.height400}; }

void set_size(layout_context& c, const page_size& s) {
    c.width400 = s.width;
    c.bytes400 = s.bytes;
    c.height400 = s.height;
}

int segment(const layout_context& c, const page_size& size, const uint8_t* rows, int layout_flag, int second_flag,
            ocr_object_list** text, ocr_object_list* areas) {
    if (size.width < 1 || size.height < 1) return 0;
    ocr_image_args args{OCR_IMAGE_WORD(int(kLayoutResolution), size.bytes), size.height, rows, OCR_POINT(0, 0),
                        OCR_POINT(size.width - 1, size.height - 1), nullptr, 0};
    ocr_text_info info{};
    ocr_status st = ocrapi_segment_for_layout(&args, c.version, &info, 0, text, areas, layout_flag, second_flag,
                                              nullptr, 0);
    // The lists are emptied and *text ends null, so callers see a success without objects and must
    // accept a null text list.
    if (nothing_found(st)) {
        free_list(*text);
        segline_free_object_list(areas);
        return 0;
    }
    return int(st);
}

// Figure areas that read as text become text blocks of their own.
int rescue_figures(const page_size& c, const uint8_t* rows, const ocr_object_list& areas,
                   ocr_object_list* rescued) {
    for (int i = 0; i < areas.count; ++i) {
        const ocr_layout_object* a = areas.items[i];
        if (!a || a->kind != OCR_KIND_FIGURE) continue;
        int verdict = 0;
        if (int rc = discriminate_textblock_judge(rows, c.width, c.height, a->x1, a->y1, a->x2, a->y2, &verdict))
            return rc;
        if (!verdict) continue;
        // The figure itself stays in areas; the clone in rescued is an additional text block over
        // the same box.
        ocr_layout_object* copy = segline_clone_object(a);
        if (!copy) return 1;
        copy->kind = OCR_KIND_TEXT_BLOCK;
        if (int rc = segline_list_append(rescued, copy)) {
            segline_free_object(copy);
            return rc;
        }
    }
    return 0;
}

// The low four bits are ignored, so 0x42 counts as 0x40 and gives 4. Values outside the listed
// groups become 0, the kind for which ocr_layout_analysis_block_colors works out colours.
int32_t block_kind(uint16_t kind) {
    switch (kind & 0xF0) {
    case 0x10: return 1;
    case 0x20: return 2;
    case 0x30: return 3;
    case 0x40:
    case 0x60: return 4;
    case 0x50: return 5;
    default: return 0;
    }
}

// Character size, containers and bases (Step 3 of both paths).
int make_bases(layout_context& c) {
    // Order matters: the size sets the container threshold, and building the containers packs
    // c.components, whose positions the children refer to. Without text objects the size is 55, so
    // containers are over 110 pixels both ways.
    int size = 0;
    if (ocr_status st = dividebase_set_estimate_char_size(c.text1, &size)) return int(as_status(int(st)));
    int containers = 0;
    if (ocr_status st = makecontain_build_containers(c.components, &c.component_count, size, &c.children, &containers))
        return int(as_status(int(st)));
    // Stored before the bases are built, so that free_work knows how many child lists to release
    // if that fails.
    c.child_count = containers;
    // The factor is 1.0 because objects and components are both in 400-dpi pixels.
    if (ocr_status st = dividebase_set_build_bases(c.text1, c.children, c.components, containers, 1.0, &c.base_count,
                                                   &c.bases))
        return int(as_status(int(st)));
    return 0;
}

// ---- 1-bit pages.
int bilevel(layout_context& c, BYTE steps) {
    const BITMAPINFOHEADER& h = *c.working;
    const int w = h.biWidth, hh = page_height(h);
    const float f = float(kLayoutResolution) / float(c.resolution);
    int rc = 0;
    ocr_profile_begin("ocr_layout_analysis_Sub");
    if (steps & kPreStep) {
        page_size size{};
        rc = scale_sizes(w, hh, f, &size);
        if (rc == 0) {
            set_size(c, size);
            rc = scale_to_400(bitmapinfoutil_bits(c.working), w, hh, f, size, &c.page400);
        }
        // With the pre-step alone the function leaves here and keeps the page for Steps 1 and 2,
        // which both read it from the context.
        if (rc == 0 && steps == kPreStep) {
            ocr_profile_end("ocr_layout_analysis_Sub");
            return 0;
        }
    }
    if (rc == 0 && (steps & kStep1)) {
        rc = segment(c, size_of(c), c.page400, 2, 1, &c.text1, &c.areas1);
        if (rc == 0) rc = rescue_figures(size_of(c), c.page400, c.areas1, &c.rescued);
        // In this path Step 1 appends blocks and Step 2 does not, so the two can run together
        // without sharing the block array.
        if (rc == 0 && c.areas1.count && ocr_layout_analysis_append_blocks(c.areas1.count, c.areas1.items, 1,
                                                                           &c.blocks, &c.block_count))
            rc = int(OCR_STATUS_NO_MEMORY);
    }
    if (rc == 0 && (steps & kStep2)) {
        BYTE* inverted = nullptr;
        // On the inverted copy the white areas are the black ones, which is how the components
        // used as containers come to be the white parts of the page.
        if (ocr_status st = invertbits_copy_inverted(c.page400, c.bytes400, c.height400, &inverted)) {
            rc = int(st);
        } else {
            rc = ocr_layout_analysis_reverse_areas(inverted, c.width400, c.height400, c.bytes400,
                                                   int(kLayoutResolution), c.version, &c.text_inverted, &c.reverse,
                                                   &c.components, &c.component_count);
            ocr_mem_free(inverted, OCR_MEM_HERE);
        }
    }
    if (rc == 0 && (steps & kStep3)) {
        rc = make_bases(c);
        // Objects found on the inverted page join the bases before extraction, which takes the
        // bases as its input for the text blocks.
        if (rc == 0 && c.text_inverted && c.text_inverted->count) {
            rc = ocr_layout_analysis_distribute_objects(c.text_inverted, c.base_count, c.components, c.children,
                                                        c.bases);
            free_list(c.text_inverted);
        }
        if (rc == 0)
            rc = ocr_layout_analysis_extract_blocks(&c.areas1, c.bases, c.base_count, c.components, c.children,
                                                    &c.text_blocks);
        // Rescued figures and reverse areas are merged first, so one append turns the lot into
        // blocks and each object has one owner when free_work runs.
        if (rc == 0) rc = move_objects(&c.rescued, &c.text_blocks);
        if (rc == 0) rc = move_objects(&c.reverse, &c.text_blocks);
        if (rc == 0 && c.text_blocks.count &&
            ocr_layout_analysis_append_blocks(c.text_blocks.count, c.text_blocks.items, 1, &c.blocks, &c.block_count))
            rc = int(OCR_STATUS_NO_MEMORY);
        // Comes last because it needs the complete block list, and while the boxes are still in
        // 400-dpi pixels, since it samples page400.
        if (rc == 0)
            ocr_layout_analysis_block_colors(c.page400, c.width400, c.height400, c.bytes400, c.blocks, c.block_count);
    }
    ocr_profile_end("ocr_layout_analysis_Sub");
    // Step 3 ends the context's working data in success and failure alike. A failed Step 1 or 2
    // run on its own frees nothing here; threaded does that after the join.
    if (steps == kAllSteps || (steps & kStep3)) {
        free_work(c);
        if (rc) free_blocks(c);
    }
    return rc;
}

// ---- Grey and colour pages.
int store_image(ocr_image_args** slot, const uint8_t* rows, int resolution, int bytes_per_line, int height,
                int width) {
    // The structure keeps its own copy, as each caller frees the source rows soon after. At least
    // one byte is requested, so that a null result means lack of memory.
    auto* record = static_cast<ocr_image_args*>(ocr_mem_calloc(1, sizeof(ocr_image_args), OCR_MEM_HERE));
    const size_t bytes = size_t(bytes_per_line) * size_t(height);
    auto* copy = static_cast<BYTE*>(ocr_mem_malloc(bytes ? bytes : 1, OCR_MEM_HERE));
    if (!record || !copy) {
        ocr_mem_free(record, OCR_MEM_HERE);
        ocr_mem_free(copy, OCR_MEM_HERE);
        return int(OCR_STATUS_NO_MEMORY);
    }
    memcpy(copy, rows, bytes);
    *record = {OCR_IMAGE_WORD(resolution, bytes_per_line), height, copy, OCR_POINT(0, 0),
               OCR_POINT(width - 1, height - 1), nullptr, 0};
    *slot = record;
    return 0;
}

int colour_step1(layout_context& c) {
    const BITMAPINFOHEADER& h = *c.working;
    const int w = h.biWidth, hh = page_height(h);
    ocr_text_image_param para{};
    int tw = 0, th = 0, size = 0;
    const int r = int(c.resolution);
    if (int rc = int(graytotextimg_extract_text_para(uint32_t(r), w, hh, &para, &tw, &th, &size))) return rc;
    const uint32_t magnification = uint32_t(para.magnification);
    // Rows are padded to 32 bits: a width of 1000 needs 128 bytes a line. The check guarantees
    // that the stride worked out from size below holds a full row.
    if (magnification < 1 || tw < 1 || th < 1 || size < th * ((tw + 31) / 32) * 4) return 14;
    // The layout's text image takes its own last weight: 0 unmagnified, 0.1 magnified.
    const ocr_text_image_param cut{int32_t(magnification), 0, para.window_scale, magnification == 1 ? 0.0 : 0.1};
    auto* text = static_cast<BYTE*>(ocr_mem_calloc(size_t(size), 1, OCR_MEM_HERE));
    if (!text) return 1;
    // The working rows are stored top row first whatever the caller's order; the conversion
    // takes rows as stored and refuses a top-down header, so it is given a bottom-up one.
    BITMAPINFOHEADER stored = h;
    stored.biHeight = hh;
    int rc = int(bitmaptotextimg_convert(&stored, bitmapinfoutil_bits(c.working), 12, cut, text, 1, 1));
    const int text_resolution = int(magnification * uint32_t(r));
    const int stride = size / th;
    if (rc == 0) rc = store_image(&c.structure->subpixel_image, text, text_resolution, stride, th, tw);
    // At 200 dpi and magnification 2 the text image is already at 400 dpi, so f is 1.
    const float f = float(kLayoutResolution) / float(text_resolution);
    page_size scaled{};
    if (rc == 0) rc = scale_sizes(tw, th, f, &scaled);
    if (rc == 0) {
        // The context's size describes this text image. Step 2 may be running at the same time and
        // has a size of its own, so it must not read these fields.
        set_size(c, scaled);
        rc = scale_to_400(text, tw, th, f, scaled, &c.page400);
    }
    ocr_mem_free(text, OCR_MEM_HERE);
    if (rc == 0) rc = segment(c, scaled, c.page400, 0, 0, &c.text1, &c.areas1);
    if (rc == 0) rc = rescue_figures(size_of(c), c.page400, c.areas1, &c.rescued);
    return rc;
}

int colour_step2(layout_context& c) {
    const BITMAPINFOHEADER& h = *c.working;
    const int w = h.biWidth, hh = page_height(h);
    const ocr_bincore_entries& bin = ocr_globals.bincore_entries;
    // The binarisation comes through a table of function pointers; a missing entry ends the step
    // before anything is allocated.
    if (!bin.noize_remove_fast || !bin.free_bin_img) return int(kNotBound);
    BITMAPINFOHEADER top = h;  // the working rows are stored top row first
    top.biHeight = -hh;
    char* binary = nullptr;
    int pitch = 0;
    int rc = bin.noize_remove_fast(&top, bitmapinfoutil_bits(c.working), 7, -0.1f, 8.0f, 8.0f, 6, &binary, &pitch, 0,
                                   0, w - 1, hh - 1);
    if (rc) return rc == 4 ? int(OCR_STATUS_NO_MEMORY) : int(OCR_STAGE_MEMORY | OCR_DETAIL_BAD_POINTER);
    if (!binary || pitch < (w + 7) / 8) {
        if (binary) bin.free_bin_img(binary);
        return int(OCR_STAGE_MEMORY | OCR_DETAIL_BAD_POINTER);
    }
    const auto* rows = reinterpret_cast<const uint8_t*>(binary);
    // The pitch must match 32-bit padding exactly, because scale_to_400 takes its input rows in
    // that layout. For a width of 1000 that is 128 bytes.
    rc = pitch == (w + 31) / 32 * 4 ? store_image(&c.structure->page_image, rows, int(c.resolution), pitch, hh, w)
                                    : int(OCR_STAGE_MEMORY | OCR_DETAIL_BAD_POINTER);
    // The binarised page has a 400-dpi size of its own (the text image's may differ).
    page_size v{};
    const float f = float(kLayoutResolution / c.resolution);
    if (rc == 0) rc = scale_sizes(w, hh, f, &v);
    uint8_t* scaled = nullptr;
    if (rc == 0 && scale_to_400(rows, w, hh, f, v, &scaled)) rc = 1;
    // The binary image goes back through the table's own release function, ahead of the error
    // check, so a failed store or scaling does not leak it.
    bin.free_bin_img(binary);
    if (rc) return rc;
    // From here the context owns the buffer, so an early return leaves it to free_work.
    c.binarised400 = scaled;
    if (int e = segment(c, v, scaled, 2, 0, &c.text2, &c.areas2)) return e;
    // The grey and colour path appends its area blocks here and not in Step 1, which keeps the
    // block array to one thread.
    if (c.areas2.count &&
        ocr_layout_analysis_append_blocks(c.areas2.count, c.areas2.items, 1, &c.blocks, &c.block_count))
        return int(OCR_STATUS_NO_MEMORY);
    BYTE* inverted = nullptr;
    if (ocr_status e = invertbits_copy_inverted(scaled, v.bytes, v.height, &inverted)) return int(e);
    ocr_mem_free(c.binarised400, OCR_MEM_HERE);
    c.binarised400 = nullptr;
    int n = 0, bands = 0;
    int32_t* band_table = nullptr;
    rc = clabel_label_components(&c.components, &n, inverted, uint16_t(v.width), uint16_t(v.height),
                                 uint16_t(v.bytes), &bands, &band_table, nullptr);
    ocr_mem_free(band_table, OCR_MEM_HERE);
    ocr_mem_free(inverted, OCR_MEM_HERE);
    if (rc == 8) return 0;  // no white part: no containers
    if (rc) return int(as_status(rc));
    c.component_count = uint16_t(n);
    return 0;
}

int colour_step3(layout_context& c) {
    int rc = make_bases(c);
    if (rc) return rc;
    // Step 2 text objects inside each Step 1 figure, handed to the bases.
    int figures = 0;
    for (int i = 0; i < c.areas1.count; ++i) figures += c.areas1.items[i] && c.areas1.items[i]->kind == OCR_KIND_FIGURE;
    if (figures) {
        c.per_figure = static_cast<ocr_object_list*>(ocr_mem_calloc(size_t(figures), sizeof(ocr_object_list),
                                                                    OCR_MEM_HERE));
        if (!c.per_figure) return 1;
        c.per_figure_count = figures;
        // k advances under the same condition as the count above, so it stays below the array's
        // length.
        int k = 0;
        for (int i = 0; i < c.areas1.count && rc == 0; ++i) {
            const ocr_layout_object* a = c.areas1.items[i];
            if (!a || a->kind != OCR_KIND_FIGURE) continue;
            ocr_object_list& list = c.per_figure[k++];
            for (int j = 0; c.text2 && j < c.text2->count && rc == 0; ++j) {
                const ocr_layout_object* o = c.text2->items[j];
                // Both boxes are in 400-dpi pixels, so they compare directly. Sides may touch, and
                // an object inside two figures is cloned for each.
                if (!o || o->x1 < a->x1 || o->y1 < a->y1 || o->x2 > a->x2 || o->y2 > a->y2) continue;
                ocr_layout_object* copy = segline_clone_object(o);
                if (!copy) {
                    rc = 1;
                    break;
                }
                if ((rc = segline_list_append(&list, copy))) segline_free_object(copy);
            }
        }
        for (int i = 0; i < c.per_figure_count && rc == 0; ++i)
            rc = ocr_layout_analysis_distribute_objects(&c.per_figure[i], c.base_count, c.components, c.children,
                                                        c.bases);
        segline_free_object_lists(c.per_figure, c.per_figure_count);
        ocr_mem_free(c.per_figure, OCR_MEM_HERE);
        c.per_figure = nullptr;
        c.per_figure_count = 0;
        if (rc) return rc;
    }
    rc = ocr_layout_analysis_extract_blocks(&c.areas2, c.bases, c.base_count, c.components, c.children,
                                            &c.text_blocks);
    // Extraction is the last user of these areas and of the components, so they go at once whether
    // it succeeded or not.
    segline_free_object_list(&c.areas2);
    ocr_mem_free(c.components, OCR_MEM_HERE);
    c.components = nullptr;
    c.component_count = 0;
    if (rc == 0) rc = move_objects(&c.rescued, &c.text_blocks);
    if (rc == 0 && c.text_blocks.count &&
        ocr_layout_analysis_append_blocks(c.text_blocks.count, c.text_blocks.items, 1, &c.blocks, &c.block_count))
        rc = int(OCR_STATUS_NO_MEMORY);
    return rc;
}

int colour(layout_context& c, BYTE steps) {
    // The pre-step has nothing to do here, because Steps 1 and 2 each make their own 400-dpi page.
    if (!(steps & (kStep1 | kStep2 | kStep3))) return 0;
    int rc = 0;
    ocr_profile_begin("ocr_layout_analysis_Sub");
    if (steps & kStep1) rc = colour_step1(c);
    if (rc == 0 && (steps & kStep2)) rc = colour_step2(c);
    if (rc == 0 && (steps & kStep3)) rc = colour_step3(c);
    ocr_profile_end("ocr_layout_analysis_Sub");
    if (steps == kAllSteps || (steps & kStep3)) {
        free_work(c);
        if (rc) free_blocks(c);
    }
    return rc;
}

int run_steps(layout_context& c, BYTE steps) { return c.colour ? colour(c, steps) : bilevel(c, steps); }

int layout_step(step_request* request) {
    ocr_thread_data* t = globaldata_get();
    if (!t) return 1;
    // The page number goes into the thread data: Step 1 gets 1 and Step 2 gets 0, while the other
    // steps leave it unchanged.
    if (request->step == kStep1 || request->step == kStep2) t->page_number = request->page_number;
    const char* section = request->step == kStep1   ? "ocr_layout_analysis_Step1"
                          : request->step == kStep2 ? "ocr_layout_analysis_Step2"
                                                    : "ocr_layout_analysis_Step3";
    ocr_profile_begin(section);
    int rc = run_steps(*request->context, request->step);
    ocr_profile_end(section);
    return rc;
}

void* layout_thread(void* request) {
    // The result travels in the pointer value itself, so there is nothing to allocate or free.
    return reinterpret_cast<void*>(intptr_t(layout_step(static_cast<step_request*>(request))));
}

int threaded(layout_context& c) {
    step_request pre{&c, 0, 0, kPreStep}, one{&c, 1, 0, kStep1}, two{&c, 0, 0, kStep2}, three{&c, 0, 0, kStep3};
    if (int rc = layout_step(&pre)) {
        free_work(c);
        free_blocks(c);
        return rc;
    }
    // The lock makes the test and the update of ocr_worker_thread_count one step, so a second
    // worker is not started while one is counted; such a run does Step 1 on its own thread.
    if (int rc = globaldata_lock_thread()) {
        free_work(c);
        free_blocks(c);
        return rc;
    }
    pthread_t worker{};
    bool started = false;
    if (ocr_worker_thread_count == 0 && ocr_pthread_create(&worker, nullptr, layout_thread, &one) == 0) {
        ocr_worker_thread_count = 1;
        started = true;
    }
    int unlock = globaldata_unlock_thread();
    int first = 0;
    // After a failed unlock without a worker neither step runs and the unlock's code is returned.
    if (!started && unlock == 0) first = layout_step(&one);
    int second = unlock == 0 ? layout_step(&two) : 0;
    int bookkeeping = unlock;
    if (started) {
        void* result = nullptr;
        // The join comes before any release, because the worker uses the context and the request
        // on this stack. A failed join counts as error 14.
        first = ocr_pthread_join(worker, &result) == 0 ? int(intptr_t(result)) : 14;
        if (int rc = globaldata_lock_thread()) {
            bookkeeping = bookkeeping ? bookkeeping : rc;
        } else {
            --ocr_worker_thread_count;
            if (int u = globaldata_unlock_thread()) bookkeeping = bookkeeping ? bookkeeping : u;
        }
    }
    if (bookkeeping || first || second) {
        free_work(c);
        free_blocks(c);
        // Lock errors win over step errors, and Step 1 over Step 2.
        return bookkeeping ? bookkeeping : first ? first : second;
    }
    return layout_step(&three);
}

// Caps at 65535 so that a large ratio cannot wrap the 16-bit coordinate.
uint16_t scaled_word(uint16_t v, double ratio) { return uint16_t(std::min(65535.0, double(v) * ratio)); }

}  // namespace

int ocr_layout_analysis_compare_blocks(const void* a, const void* b) {
    const ocr_doc_block* x = *static_cast<ocr_doc_block* const*>(a);
    const ocr_doc_block* y = *static_cast<ocr_doc_block* const*>(b);
    if (x->rect.top != y->rect.top) return x->rect.top < y->rect.top ? -1 : 1;
    if (x->rect.left != y->rect.left) return x->rect.left < y->rect.left ? -1 : 1;
    return 0;
}

int ocr_layout_analysis_append_blocks(uint16_t count, ocr_layout_object* const* objects, int divisor,
                                      ocr_doc_block*** blocks, uint32_t* block_count) {
    if (count == 0) return 0;
    const uint32_t old = *block_count;
    // The new array is filled first, so a failure leaves *blocks and *block_count as they were. On
    // success the old entries are copied over and just the old pointer array is freed.
    auto* grown = static_cast<ocr_doc_block**>(ocr_mem_calloc(size_t(old) + count, sizeof(ocr_doc_block*), OCR_MEM_HERE));
    if (!grown) return 1;
    const float d = float(divisor ? divisor : 1);
    for (uint16_t i = 0; i < count; ++i) {
        auto* b = static_cast<ocr_doc_block*>(ocr_mem_calloc(1, sizeof(ocr_doc_block), OCR_MEM_HERE));
        if (!b) {
            for (uint16_t k = 0; k < i; ++k) ocr_mem_free(grown[old + k], OCR_MEM_HERE);
            ocr_mem_free(grown, OCR_MEM_HERE);
            return 1;
        }
        // A null object still yields a zeroed block, so none of the entries added here is null.
        if (const ocr_layout_object* o = objects[i]) {
            b->kind = block_kind(o->kind);
            b->rect = {uint16_t(float(o->x1) / d), uint16_t(float(o->y1) / d), uint16_t(float(o->x2) / d),
                       uint16_t(float(o->y2) / d)};
            // Directions 0, 1, 2 and 3 become 2, 0, 1 and 2.
            b->direction = BYTE(o->direction == 0 ? 2 : o->direction - 1);
        }
        grown[old + i] = b;
    }
    if (old) memcpy(grown, *blocks, sizeof(ocr_doc_block*) * old);
    ocr_mem_free(*blocks, OCR_MEM_HERE);
    *blocks = grown;
    *block_count = old + count;
    return 0;
}

int ocr_layout_analysis_block_colors(const uint8_t* image, int width, int height, int bytes_per_line,
                                     ocr_doc_block** blocks, uint32_t count) {
    if (!image || width < 1 || height < 1) return 0;
    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
    auto black = [&](int x, int y) { return (image[size_t(y) * bytes_per_line + (x >> 3)] >> (7 - (x & 7))) & 1; };
    for (uint32_t i = 0; i < count; ++i) {
        ocr_doc_block* b = blocks[i];
        if (!b || b->kind != 0) continue;
        const int x1 = std::min<int>(b->rect.left, width - 1), x2 = std::min<int>(b->rect.right, width - 1);
        const int y1 = std::min<int>(b->rect.top, height - 1), y2 = std::min<int>(b->rect.bottom, height - 1);
        // Samples a ring one pixel outside the box; where the box touches the page border, the
        // ring lies on the border itself.
        const int ya = std::max(y1 - 1, 0), yb = y2 + 1 >= height ? y2 : y2 + 1;
        const int xa = std::max(x1 - 1, 0), xb = x2 + 1 >= width ? x2 : x2 + 1;
        const int y1r = y1 > 0 ? y1 : 1, y2r = y2 + 1 >= height ? y2 - 1 : y2;
        int hits = 0;
        for (int x = xa; x <= xb; ++x) hits += black(x, ya) + black(x, yb);
        for (int y = y1r; y <= y2r; ++y) hits += black(xa, y) + black(xb, y);
        const int ring = 2 * ((xb - xa + 1) + (y2r - y1r + 1));
        // A box from 10 to 19 both ways has a ring of 12 by 12, or 2 * (12 + 10) = 44 pixels. 18
        // black ones give 0.409 and mean white text, 17 give 0.386 and mean black text.
        const bool white_text = ring > 0 && double(hits) / ring > 0.4;
        const BYTE text = white_text ? 255 : 0, back = white_text ? 0 : 255;
        b->color.given_red = b->color.given_green = b->color.given_blue = text;
        b->color2.given_red = b->color2.given_green = b->color2.given_blue = back;
    }
    return 0;
}

ocr_status ocr_layout_analysis_run(const ocr_document_input* input, const void* param, ocr_document_structure** out) {
    if (!input || !input->image || !input->image->bitmap || !param || !out) return OCR_STATUS_NULL_POINTER;
    // The version is byte 9 of the parameter block, which must therefore hold at least ten bytes.
    const BYTE version = static_cast<const BYTE*>(param)[9];
    if (version != 4) return OCR_STAGE_CONVERSION | OCR_DETAIL_BAD_POINTER;
    const ocr_bitmap_image& image = *input->image;
    BITMAPINFOHEADER page;
    memcpy(&page, image.bitmap, sizeof page);
    layout_context c{};
    c.input = input;
    c.version = version;
    c.colour = page.biBitCount != 1;
    c.structure = static_cast<ocr_document_structure*>(ocr_mem_calloc(1, sizeof(ocr_document_structure), OCR_MEM_HERE));
    *out = c.structure;
    if (!c.structure) return OCR_STAGE_API | OCR_DETAIL_MEMORY;
    // Takes back *out too, so the caller is not left with a pointer to a freed structure.
    auto fail = [&](ocr_status st) {
        zuvo_ocr_free_document_structure(c.structure, nullptr);
        *out = nullptr;
        return st;
    };
    if (ocr_status st = bitmap2myimg_convert(&image, &c.working, &c.resolution, 7)) {
        c.working = nullptr;
        return fail(st);
    }
    int rc = 0;
    if (get_engine_param_UseThread() && ocr_pthread_available()) {
        rc = threaded(c);
    } else {
        rc = run_steps(c, kAllSteps);
    }
    // A run that failed may have released its data already; both calls then find empty fields.
    if (rc) {
        free_work(c);
        free_blocks(c);
        return fail(ocr_status(rc));
    }
    // Boxes back in the caller's page pixels, inside the page and the region.
    const double ratio = double(image.resolution) / kLayoutResolution;
    // With a 200-dpi page the ratio is 0.5, so x 1001 becomes 500. The limits are the last pixel
    // of the page, which explains the minus one.
    const int right_limit = page.biWidth - 1, bottom_limit = page_height(page) - 1;
    for (uint32_t i = 0; i < c.block_count; ++i) {
        ocr_rect& r = c.blocks[i]->rect;
        r = {scaled_word(r.left, ratio), scaled_word(r.top, ratio), scaled_word(r.right, ratio),
             scaled_word(r.bottom, ratio)};
        if (r.right > right_limit) r.right = uint16_t(right_limit);
        if (r.bottom > bottom_limit) r.bottom = uint16_t(bottom_limit);
        r.left = std::max(r.left, image.start_x);
        r.right = std::min(r.right, image.end_x);
        r.top = std::max(r.top, image.start_y);
        r.bottom = std::min(r.bottom, image.end_y);
    }
    // Sorting waits until the boxes are clipped, since clipping can change top and left.
    if (c.block_count >= 2) qsort(c.blocks, c.block_count, sizeof(ocr_doc_block*), ocr_layout_analysis_compare_blocks);
    // Ownership of the blocks passes to the structure here; the working data is already gone,
    // freed at the end of Step 3.
    c.structure->blocks = c.blocks;
    c.structure->block_count = c.block_count;
    return 0;
}
