// The layout-structure driver: request checks, the reduction of high-resolution pages, the
// page images, the area recognition, the colours and the result.
#include "recognizedocument_layout.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "colorchange_document.h"
#include "colorpalette.h"
#include "colorpalettetools.h"
#include "core_services.h"
#include "dibutil.h"
#include "engineparam.h"
#include "layout_services.h"
#include "profiler.h"
#include "recognizedocument.h"
#include "recognizedocument_binarize.h"
#include "recognizedocument_color.h"
#include "segmentcolorrecognition.h"
#include "textcolor.h"
#include "win32/clock.h"

// Slots 0 and 7 take the milliseconds of the area recognition and of the colour determination.
// Slot 8 holds the start tick during the run and is replaced by the elapsed time at the end. The
// slots are global to the process, not kept per run.
std::atomic<uint32_t> recognizedocument_time[9];

namespace {

// Returned when a page deeper than one bit needs the binarisation functions and they are not
// bound.
constexpr ocr_status kNotBound = OCR_STAGE_API | 0x10u;

const recognizedocument_steps kBuiltIn = {segmentcolorrecognition_recognize_block};
// Never null: recognizedocument_set_steps turns a null argument into the built-in table, so a
// reader can use the pointer without a check.
std::atomic<const recognizedocument_steps*> g_steps{&kBuiltIn};

// Drops the stage bits, so that a status can be compared by its reason code whichever stage raised
// it.
uint32_t low16(ocr_status s) { return s & 0xFFFFu; }

// Ends the profiler section in the destructor, so the many early returns inside a step still close
// the section they opened.
struct section {
    const char* name;
    explicit section(const char* n) : name(n) { ocr_profile_begin(name); }
    ~section() { ocr_profile_end(name); }
};

// A DIB with a negative height is stored top row first; the row count is the magnitude in both
// cases.
int32_t abs_height(const BITMAPINFOHEADER* h) { return h->biHeight < 0 ? -h->biHeight : h->biHeight; }

// Everything one run owns, released in one place.
struct run_state {
    ocr_bitmap_image image{};
    ocr_document_params options{};
    ocr_image_args request{};
    // The page reduced by the factor f. All recognition runs on this DIB, and its coordinates are
    // those of the area tree.
    BITMAPINFOHEADER* working = nullptr;
    // Filled by the area recognition when it makes a replacement page; it then becomes the working
    // page and this pointer is cleared.
    BITMAPINFOHEADER* stamp_free = nullptr;
    ocr_image_args page_image{};
    ocr_image_args subpixel_image{};
    ocr_image_args text_image{};
    ocr_image_args subpixel_text{};
    ocr_image_args extra{};
    ocr_text_image_param text_params{};
    int subpixel_made = 0;
    int magnification = 1;
    ocr_doc_area* page = nullptr;
    ocr_doc_char** given = nullptr;  // private copies, scaled to the working image
    // Counts the slots filled so far while the copies are being made, which lets the destructor
    // release a half-finished list.
    uint32_t given_count = 0;
    uint32_t* used = nullptr;
    ocr_stamp_box* candidates = nullptr;
    ocr_palette palette{};
    // The two made flags tell the destructor whether the init call was reached, since the
    // structures alone do not show it.
    bool palette_made = false;
    ocr_color_work_lists lists{};
    bool lists_made = false;

    // The order matters. The work lists go before the area tree, because releasing them with built
    // 0 also clears references inside the tree, and before the palette, which they are handed.
    // After a successful run the page pointer is null, the lists are already released and the
    // moved images are zeroed, so nothing the result owns is freed here.
    ~run_state() {
        COLOR_FREE(image.rects);
        COLOR_FREE(request.rects);
        if (working) COLOR_FREE(working);
        if (stamp_free) COLOR_FREE(stamp_free);
        recognizedocument_free_image_pair(&page_image, &subpixel_image);
        recognizedocument_free_image_pair(&text_image, &subpixel_text);
        recognizedocument_free_image_pair(&extra, nullptr);
        if (lists_made) recognizedocument_free_work_lists(&lists, palette_made ? &palette : nullptr, 0, page);
        if (page) recognizedocument_free_area_tree(page, nullptr);
        for (uint32_t i = 0; i < given_count; ++i) COLOR_FREE(given ? given[i] : nullptr);
        COLOR_FREE(given);
        COLOR_FREE(used);
        COLOR_FREE(candidates);
        if (palette_made) palette_free(&palette);
    }
};

// Leaves room for extra rectangles behind the copied ones, for the caller to fill. Null means
// either an empty request or no memory, so a caller has to rule out the empty case first.
ocr_rect* copy_rects(const ocr_rect* rects, int count, int extra) {
    const int n = count + extra;
    if (n <= 0) return nullptr;
    ocr_rect* copy = COLOR_ALLOC(ocr_rect, n);
    if (copy && count > 0) memcpy(copy, rects, sizeof(ocr_rect) * size_t(count));
    return copy;
}

// The end coordinates are inclusive: a page 100 pixels wide is whole only with start_x 0 and end_x
// 99.
bool whole_image(const ocr_bitmap_image& im, const BITMAPINFOHEADER* h) {
    return im.start_x == 0 && im.start_y == 0 && im.end_x == h->biWidth - 1 && im.end_y == abs_height(h) - 1;
}

struct determine_context {
    run_state* run;
};

// Adapts the palette tool to the callback that the colour method runs between its line splitting
// and its grouping. The text image is handed over only if it was really made, which its bits show.
int determine(void* context, colorcorner_output* corners) {
    run_state& r = *static_cast<determine_context*>(context)->run;
    const DWORD t0 = GetTickCount();
    const ocr_image_args* text = r.text_image.bits ? &r.text_image : nullptr;
    int rc = colorpalettetools_determine_colors(r.working, &r.page_image, text, int32_t(r.options.steps), r.given,
                                                r.given_count, r.used, 0, r.page, &r.palette, corners);
    recognizedocument_time[7] = GetTickCount() - t0;
    return rc;
}

// Moves the record to the heap and zeroes the source, so the pixel pointers have one owner at any
// time. On failure the source is untouched and the run still releases it.
ocr_image_args* move_image(ocr_image_args* from) {
    ocr_image_args* to = COLOR_ALLOC(ocr_image_args, 1);
    if (!to) return nullptr;
    *to = *from;
    memset(from, 0, sizeof *from);
    return to;
}

BITMAPINFOHEADER* copy_dib(const BITMAPINFOHEADER* dib) { return recognizedocument_copy_dib_depth(dib, 1); }

// A cell whose background colour is zero gets thickness 0. It works on the finished result, so the
// cell list must already be built.
void clear_borderless_cells(ocr_document_structure* s) {
    for (uint32_t i = 0; i < s->cell_count; ++i)
        if (ocr_doc_cell* c = s->cells[i]; c && !c->background.color) c->thickness = 0;
}

}  // namespace

// Answers the table that was in force, so a caller can put it back later. Null selects the
// built-in steps.
const recognizedocument_steps* recognizedocument_set_steps(const recognizedocument_steps* steps) {
    return g_steps.exchange(steps ? steps : &kBuiltIn);
}
const recognizedocument_steps* recognizedocument_get_steps() { return g_steps.load(); }

// Each atomic is loaded by itself into a plain array before the copy. The record must hold at
// least nine 32-bit words, 36 bytes.
void recognizedocument_copy_time_record(ocr_layout_time_record* record) {
    uint32_t w[9];
    for (int i = 0; i < 9; ++i) w[i] = recognizedocument_time[i].load();
    memcpy(record, w, sizeof w);
}

// Runs the numbered steps in order, with everything temporary held by run_state so that each early
// return releases it. The output pointer is written only once the result is built; a run ended by
// the stop flag also answers 0, without writing it.
ocr_status recognizedocument_layout_structure_main(const ocr_document_input* input, const void* params,
                                                   ocr_document_structure** out, int mode,
                                                   const recognizedocument_bin_page* caller_page) {
    // 1.
    for (int i = 0; i < 8; ++i) recognizedocument_time[i] = 0;
    colour_pass_counter = 0;
    const DWORD started = GetTickCount();
    recognizedocument_time[8] = started;
    run_state r;
    // 2.
    if (int d = recognizedocument_check_request(input, params, &r.image, &r.options))
        return d == 1 ? OCR_STATUS_NO_MEMORY : (OCR_STAGE_API | uint32_t(d));
    const auto* dib = reinterpret_cast<const BITMAPINFOHEADER*>(r.image.bitmap);
    // Measured in the caller's own pixels, before the request is reduced to the working size.
    const bool whole = whole_image(r.image, dib);
    const int32_t width = dib->biWidth, height = abs_height(dib);
    // 3.
    int f = 1;
    if (dib->biBitCount != 1) {
        const ocr_bincore_entries* b = globaldata_bincore();
        if (!b || !b->noize_remove_fast || !b->free_bin_img) return kNotBound;
        // Higher resolutions are reduced to save work: 200 dpi stays as it is, 300 gives f = 2 and
        // works at 150, 600 gives f = 3 and works at 200. One-bit pages skip this and keep f = 1.
        f = r.image.resolution <= 200 ? 1 : r.image.resolution <= 400 ? 2 : 3;
    }
    const int32_t resolution = r.image.resolution / f;
    const ocr_rect region = recognizedocument_reduce_request(&r.image, f, width, height, &r.request);
    // 4. The table engine's patches are made and released by its steps within the run.
    // 5.
    r.working = recognizedocument_copy_dib_depth(dib, f);
    if (!r.working) return OCR_STATUS_NO_MEMORY;
    // The reduced DIB decides the height, so the request is brought into line with it before any
    // image is made from it.
    r.request.height = abs_height(r.working);
    const bool two_colour = r.working->biBitCount == 1;
    const bool full_steps = (r.options.steps & OCR_DOC_STEP_FULL) == OCR_DOC_STEP_FULL;
    const bool text_flag = (r.options.steps & OCR_DOC_STEP_SUBPIXEL_TEXT) != 0;
    // 6.
    {
        section s("２値化処理");
        // When set, the caller's black-and-white page stands in for the page image. The
        // binarisation below then gets null for that image and still makes the subpixel and text
        // images.
        bool caller_used = false;
        if (!two_colour && caller_page) {
            const int32_t w = r.working->biWidth, h = abs_height(r.working);
            // Rows are padded to whole 32-bit words: a width of 33 gives (33 + 31) / 32 * 4 = 8
            // bytes.
            const int32_t bpl = (w + 31) / 32 * 4;
            BYTE* bits = COLOR_ALLOC(BYTE, size_t(bpl) * size_t(h));
            if (!bits) return ocr_status(0x60001u);
            recognizedocument_scale_bin_image(caller_page->bits, &caller_page->rect, caller_page->bytes_per_line,
                                              caller_page->resolution, bits, w, h, bpl, region.left, region.top,
                                              resolution);
            r.page_image.resolution_and_stride = OCR_IMAGE_WORD(resolution, bpl);
            r.page_image.height = h;
            // The buffer passes to run_state here, ahead of the region copy, so a failure of that
            // copy still releases it.
            r.page_image.bits = bits;
            if (!recognizedocument_copy_region(&r.request, &r.page_image.start, &r.page_image.end, &r.page_image.rects,
                                               &r.page_image.rect_count))
                return ocr_status(0x60001u);
            caller_used = true;
        }
        int d = recognizedocument_binarize_page(&r.request, r.working, caller_used ? nullptr : &r.page_image, &r.subpixel_image,
                                    &r.text_params, &r.subpixel_made, text_flag ? &r.text_image : nullptr, text_flag,
                                    full_steps && !caller_used);
        if (d) return 0x60000u | uint32_t(d);
    }
    // 7.
    if (text_flag) {
        section s("サブピクセル（TB抽出2値化）");
        if (int d = recognizedocument_make_subpixel_text_image(&r.request, r.working, &r.subpixel_text,
                                                               &r.magnification, full_steps))
            return 0x60000u | uint32_t(d);
    }
    // 8.
    r.page = COLOR_ALLOC(ocr_doc_area, 1);
    if (!r.page) return OCR_STATUS_NO_MEMORY;
    r.page->rect = region;
    // The page-corner hints need a whole page in mode 0. The minimum of 32 pixels keeps the two
    // 16-pixel squares on one side apart: 0 to 15 and 16 to 31.
    const bool corners = region.right - region.left + 1 >= 32 && region.bottom - region.top + 1 >= 32 && whole &&
                         mode == 0;
    if (r.request.rect_count > 0 || corners) {
        // Room for the six corner rectangles is reserved in the same block, since they are
        // appended behind the request's own.
        r.page->hints = copy_rects(r.request.rects, r.request.rect_count, corners ? 6 : 0);
        if (!r.page->hints) return OCR_STATUS_NO_MEMORY;
        r.page->hint_count = r.request.rect_count;
        if (corners) {
            const uint16_t X1 = region.left, Y1 = region.top, X2 = region.right, Y2 = region.bottom;
            // Four 16 by 16 squares in the corners, then a strip 11 pixels wide down the left and
            // the right edge. With X2 = 999 the right strip covers columns 989 to 999, both
            // included.
            const ocr_rect six[6] = {{X1, Y1, uint16_t(X1 + 15), uint16_t(Y1 + 15)},
                                     {uint16_t(X2 - 15), Y1, X2, uint16_t(Y1 + 15)},
                                     {X1, uint16_t(Y2 - 15), uint16_t(X1 + 15), Y2},
                                     {uint16_t(X2 - 15), uint16_t(Y2 - 15), X2, Y2},
                                     {X1, Y1, uint16_t(X1 + 10), Y2},
                                     {uint16_t(X2 - 10), Y1, X2, Y2}};
            memcpy(r.page->hints + r.page->hint_count, six, sizeof six);
            r.page->hint_count += 6;
        }
    }
    // 9. The caller's records are read only: the scaled characters are copies.
    if (input->given_chars && input->word2) {
        r.given = COLOR_ALLOC(ocr_doc_char*, input->word2);
        r.used = COLOR_ALLOC(uint32_t, input->word2);
        if (!r.given || !r.used) return OCR_STATUS_NO_MEMORY;
        for (uint32_t i = 0; i < input->word2; ++i) {
            // A null entry keeps its place, so an index means the same character in the caller's
            // list and in the private one.
            if (!input->given_chars[i]) continue;
            ocr_doc_char* c = COLOR_ALLOC(ocr_doc_char, 1);
            if (!c) return OCR_STATUS_NO_MEMORY;
            *c = *input->given_chars[i];
            r.given[i] = c;
            r.given_count = i + 1;
            // The left and top edges round down and the right and bottom edges round up, so the
            // reduced box still covers the character. With f = 2, a box from 5 to 11 becomes 2 to
            // 6.
            if (f > 1) {
                c->rect.left = uint16_t(c->rect.left / f);
                c->rect.top = uint16_t(c->rect.top / f);
                c->rect.right = uint16_t((c->rect.right + f - 1) / f);
                c->rect.bottom = uint16_t((c->rect.bottom + f - 1) / f);
            }
        }
        // The full count is set at the end because trailing null entries do not advance it in the
        // loop.
        r.given_count = input->word2;
    }
    uint32_t stop = 0;
    // 10.
    if ((r.options.steps & OCR_DOC_STEP_NEW_TABLES) && ocr_globals.tablecore) {
        section s("表認識");
        // The table engine's patches are its own, so none are handed over.
        ocr_status st = tablefigurecolor_new_table_step(r.working, &r.page_image, nullptr, nullptr, &r.options, r.page,
                                                        &stop, &r.candidates);
        // Reason code 8 is not treated as a failure: the run goes on with the ordinary area
        // recognition.
        if (st && low16(st) != 8) return st;
        // The step sends its event itself and keeps the answer in the stop flag.
        if (stop) return 0;
    }
    // 11.
    if (!two_colour && text_flag && get_engine_param_NewTBEveryCells()) {
        section s("セル毎（TB抽出2値化）");
        if (int d = recognizedocument_rebinarize_cells(r.working, resolution, &r.page_image, &r.subpixel_text, r.page,
                                                       full_steps, get_engine_param_UseContrastFreeWithNewTB()))
            return d == 1 ? OCR_STATUS_NO_MEMORY : (0x60000u | uint32_t(d));
    }
    // 12.
    {
        // Most members point into run_state, so what the recognition makes, such as the extra
        // image, the stamp candidates and the replacement page, is owned by the run at once.
        recognizedocument_area_inputs in{};
        in.working = r.working;
        in.caller_dib = const_cast<BITMAPINFOHEADER*>(dib);
        in.request = &r.request;
        in.resolution = resolution;
        in.page_image = &r.page_image;
        in.subpixel_image = &r.subpixel_image;
        in.text_params = &r.text_params;
        in.options = &r.options;
        in.given = r.given;
        in.given_count = r.given_count;
        in.used = r.used;
        in.stop = &stop;
        in.subpixel_made = r.subpixel_made;
        in.extra = &r.extra;
        in.factor = f;
        in.candidates = &r.candidates;
        in.stamp_free = &r.stamp_free;
        in.mode = mode;
        in.text_image = &r.text_image;
        in.subpixel_text = &r.subpixel_text;
        in.magnification = r.magnification;
        const DWORD t0 = GetTickCount();
        ocr_status st = recognizedocument_recognize_area(&in, r.page, 1, nullptr);
        recognizedocument_time[0] = GetTickCount() - t0;
        if (st) return st == 1 ? OCR_STATUS_NO_MEMORY : st;
        if (stop) return 0;
        // From here the colour steps and the DIB in the result use the replacement page. Clearing
        // the second pointer keeps the destructor from freeing the same block twice.
        if (r.stamp_free) {
            COLOR_FREE(r.working);
            r.working = r.stamp_free;
            r.stamp_free = nullptr;
        }
    }
    // 13.
    if (r.given_count)
        if (int d = recognizedocument_add_leftover_characters(r.given, r.given_count, r.used, r.page))
            return OCR_STAGE_API | uint32_t(d);
    // 14.
    {
        section s("色認識");
        if (!palette_init(&r.palette, int32_t(r.options.max_colors), r.options.reserved_count,
                          r.options.reserved_colors))
            return OCR_STATUS_NO_MEMORY;
        r.palette_made = true;
        // The monochrome path never makes the work lists, so the result is later built with a null
        // list pointer.
        if (r.options.steps & OCR_DOC_STEP_MONOCHROME) {
            if (colorchange_monochrome(r.page, &r.palette)) return OCR_STATUS_NO_MEMORY;
        } else {
            recognizedocument_init_work_lists(&r.lists);
            // Set before the method runs, so that a failure inside it releases the lists with
            // built 0, as the method expects of its caller.
            r.lists_made = true;
            // Dots per inch to pixels per metre: 300 * 100 / 2.54 is cut to 11811.
            const LONG ppm = LONG(double(r.image.resolution) * 100.0 / 2.54);
            r.working->biXPelsPerMeter = r.working->biYPelsPerMeter = ppm;
            determine_context ctx{&r};
            colorcorner_output corner_output{};
            const int rc = recognizedocument_color_method(&r.lists, r.page, resolution, &r.palette, determine, &ctx,
                                                          &corner_output);
            // Released before the status is looked at, so the corner output is freed on success
            // and on failure alike.
            colorcorner_free_output(corner_output.groups, corner_output.cells, corner_output.cell_count);
            if (rc) return ocr_status(rc);
        }
    }
    // 15.
    if (mode == 1 && !recognizedocument_link_frame_lines(r.page)) return OCR_STATUS_NO_MEMORY;
    // 16.
    ocr_document_structure* result = recognizedocument_build_structure(r.page, f, r.lists_made ? &r.lists : nullptr);
    if (!result) return OCR_STATUS_NO_MEMORY;
    if (r.lists_made) {
        // Built 1 leaves the tree's references and borders in place, since the result now uses
        // them. The flag is then cleared to prevent a second release.
        recognizedocument_free_work_lists(&r.lists, &r.palette, 1, r.page);
        r.lists_made = false;
    }
    r.page = nullptr;  // the result owns the tree now
    // For failures after the result was published: it frees the result together with the tree and
    // clears the output, so the caller is not left with a dangling pointer.
    auto fail = [&]() {
        recognizedocument_free_layout_structure(result, nullptr);
        *out = nullptr;
        return OCR_STATUS_NO_MEMORY;
    };
    *out = result;
    // 17.
    if (r.palette.count && !palette_build_table(&r.palette, &result->color_table, &result->color_count)) return fail();
    // 18.
    if (!(r.options.steps & OCR_DOC_STEP_NO_IMAGES)) {
        // The large images are moved, not copied. The text images are not part of the result and
        // are released with the run.
        result->page_image = move_image(&r.page_image);
        if (!result->page_image) return fail();
        result->subpixel_image = move_image(&r.subpixel_image);
        if (!result->subpixel_image) return fail();
        result->text_params = COLOR_ALLOC(ocr_text_image_param, 1);
        if (!result->text_params) return fail();
        *result->text_params = r.text_params;
        result->reduction = f;
        // The scale of the subpixel image against the caller's original pixels: a magnification of
        // 4 on a page reduced by f = 2 gives 2.0.
        result->subpixel_ratio = double(r.text_params.magnification) / double(f);
        // A copy, because the working DIB is still released by run_state on return.
        result->page_dib = copy_dib(r.working);
        if (!result->page_dib) return fail();
    } else {
        result->reduction = f;
    }
    // 19.
    clear_borderless_cells(result);
    recognizedocument_time[8] = GetTickCount() - started;
    return 0;
}

namespace {

// The 24-bit stand-in of a page of another depth, for the length of the run.
ocr_status with_24bit(const ocr_document_input* input, const void* params, ocr_document_structure** out, int mode,
                      const recognizedocument_bin_page* page) {
    const ocr_bitmap_image* im = input ? input->image : nullptr;
    const auto* h = im ? reinterpret_cast<const BITMAPINFOHEADER*>(im->bitmap) : nullptr;
    // Pages of 1 or 24 bits need no conversion. Null, compressed or empty ones also go on
    // unchanged, so the request check decides about them.
    if (!h || h->biSize < 40 || h->biCompression != BI_RGB || h->biBitCount == 24 || h->biBitCount == 1 ||
        h->biWidth <= 0 || h->biHeight == 0)
        return recognizedocument_layout_structure_main(input, params, out, mode, page);
    BITMAPINFOHEADER* copy = bitmapinfoutil_to_24bit(h);
    // If the conversion fails, the run is still tried on the original page.
    if (!copy) return recognizedocument_layout_structure_main(input, params, out, mode, page);
    // The image and input records are copied on the stack and only the copies are redirected, so
    // the caller's records stay unchanged.
    ocr_bitmap_image image = *im;
    image.bitmap = reinterpret_cast<const BYTE*>(copy);
    ocr_document_input in = *input;
    in.image = &image;
    ocr_status rc = recognizedocument_layout_structure_main(&in, params, out, mode, page);
    // Can be released now because the result carries its own copy of the working DIB.
    ocr_mem_free(copy, OCR_MEM_HERE);
    return rc;
}

// Engine parameters are set as text. Sixteen characters are enough for the longest 32-bit value,
// -2147483648, with its terminator.
void set_param(const char* name, int32_t value) {
    char text[16];
    snprintf(text, sizeof text, "%d", int(value));
    zuvo_ocr_set_engine_param(name, text);
}

// Both line-height limits at "20" for the run, then each back at its own earlier value.
ocr_status mode1(const ocr_document_input* input, const void* params, ocr_document_structure** out,
                 const recognizedocument_bin_page* page) {
    // Both values are read before either is changed. No return lies between setting and restoring,
    // so they are put back whatever status the run gives.
    const int32_t keisen = get_engine_param_KeisenHeightMax(), separator = get_engine_param_SeparatorHeightMax();
    zuvo_ocr_set_engine_param("KeisenHeightMax", "20");
    zuvo_ocr_set_engine_param("SeparatorHeightMax", "20");
    ocr_status rc = with_24bit(input, params, out, 1, page);
    set_param("KeisenHeightMax", keisen);
    set_param("SeparatorHeightMax", separator);
    return rc;
}

}  // namespace

// Mode 0: the page-corner hints may be added, the line-height limits stay as set, and the frame
// lines are not linked.
ocr_status recognizedocument_recognize_layout_structure(const ocr_document_input* input, const void* params,
                                                        ocr_document_structure** out) {
    return with_24bit(input, params, out, 0, nullptr);
}

// Mode 1: no page-corner hints, the frame lines are linked after the colours, and the page is
// binarised here.
ocr_status recognizedocument_recognize_layout_structure2(const ocr_document_input* input, const void* params,
                                                         ocr_document_structure** out) {
    return mode1(input, params, out, nullptr);
}

// Like the second entry, but the caller's page replaces the binarised page image. It is ignored
// when the page itself has one bit per pixel.
ocr_status recognizedocument_recognize_layout_structure_with_image(const ocr_document_input* input,
                                                                   const void* params,
                                                                   const recognizedocument_bin_page* page,
                                                                   ocr_document_structure** out) {
    return mode1(input, params, out, page);
}
