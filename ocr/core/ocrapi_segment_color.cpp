// Segmentation of a 24-bit colour page: binarised by the binarization engine, scaled to
// about 400 dpi, segmented, its text areas divided into text blocks, the areas scaled back.
#include <stddef.h>
#include <string.h>

#include <vector>

#include "O9ipocrcore.h"
#include "divide_textarea2.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "memfree.h"
#include "ocr_allocator.h"
#include "apicheck.h"
#include "ocr_layout_analysis.h"
#include "ocr_layout_analysis_resample.h"
#include "ocrapi_document.h"
#include "segment_areas.h"
#include "win32/pointers.h"

namespace {

// Status for a bitmap this path cannot take: a resolution below 1, an unsuitable header, pixel
// data over 0x7FFFFFFF bytes, or a scaled page that is empty or too wide.
constexpr ocr_status kBadBitmap = 0x40008u;
// Limit on the text pieces gathered before merging. With 990 pieces held, an area yielding 11 more
// would make 1001, so the loop stops there and neither that area nor the later ones add pieces.
constexpr int kMaxPieces = 1000;

template <class T>
using engine_vector = std::vector<T, ocr_allocator<T>>;

// Frees one engine block when its scope ends, which covers early returns and exceptions. The
// struct can be copied by the compiler, but two copies would free the same block twice, so keep
// each holder local.
struct owned {
    void* p = nullptr;
    ~owned() { ocr_mem_free(p, OCR_MEM_HERE); }
};

// The comparison includes the edges, so two equal boxes lie inside each other. The caller relies
// on this to recognise duplicates by testing both directions.
bool inside(const divide_textarea2_area& a, const divide_textarea2_area& b) {
    return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
}

}  // namespace

// Areas of kind 0 go through dividing, merging and list making; the others are carried over
// unchanged. On success the caller owns *out, which is a valid block even when the count is 0. On
// failure *out stays null and *out_count 0.
ocr_status ocrapi_divide_color_areas(const ocr_image_args* page, const ocr_result_area* areas, int count,
                                     ocr_result_area** out, int* out_count) {
    *out = nullptr;
    *out_count = 0;
    engine_vector<divide_textarea2_area> text;
    engine_vector<ocr_result_area> others;
    engine_vector<divide_textarea2_block> pieces;
    engine_vector<int32_t> sizes;
    try {
        for (int i = 0; i < count; ++i) {
            const ocr_result_area& a = areas[i];
            if (a.kind == 0)
                text.push_back({0, a.attributes[0], a.box.left, a.box.top, a.box.right, a.box.bottom});
            else
                others.push_back(a);
        }
        // A text area inside another kept text area goes; of two equal boxes the earlier stays.
        engine_vector<char> kept(text.size(), 1);
        // With equal boxes at 0 and 1, i = 0 skips j = 1 because the later one must go, then i = 1
        // finds box 0 and is dropped. Skipping areas already dropped loses nothing: containment is
        // transitive, so whatever enclosed the dropped one also encloses its contents.
        for (size_t i = 0; i < text.size(); ++i)
            for (size_t j = 0; j < text.size() && kept[i]; ++j) {
                if (i == j || !kept[j] || !inside(text[i], text[j])) continue;
                if (inside(text[j], text[i]) && j > i) continue;  // equal: the later one goes
                kept[i] = 0;
            }
        engine_vector<divide_textarea2_area> live;
        for (size_t i = 0; i < text.size(); ++i)
            if (kept[i]) live.push_back(text[i]);
        for (size_t i = 0; i < live.size() && pieces.size() < size_t(kMaxPieces); ++i) {
            int32_t n = 0;
            divide_textarea2_rect* rects = nullptr;
            int32_t* sz = nullptr;
            // The index i refers to live, not to text, and the full list of surviving areas is
            // passed along with it on each call.
            ocr_status rc = divide_textarea2_divide_text_areas(page, live.data(), int(live.size()), int(i), &n, &rects, &sz);
            if (rc) return rc;
            owned hold_rects{rects}, hold_sizes{sz};
            if (pieces.size() + size_t(n) > size_t(kMaxPieces)) break;
            for (int k = 0; k < n; ++k) {
                // The first field is the running number of the piece across all areas, taken
                // before the push. The direction comes from the area that was divided, since the
                // returned rectangles carry just their corners.
                pieces.push_back({int32_t(pieces.size()), live[i].direction, uint16_t(OCR_POINT_X(rects[k].start)),
                                  uint16_t(OCR_POINT_Y(rects[k].start)), uint16_t(OCR_POINT_X(rects[k].end)),
                                  uint16_t(OCR_POINT_Y(rects[k].end))});
                // sizes runs parallel to pieces, entry for entry, and the merge below receives
                // both under a single count.
                sizes.push_back(sz[k]);
            }
        }
    } catch (const std::bad_alloc&) {
        return 1;
    }
    divide_textarea2_block* merged = nullptr;
    int32_t merged_count = 0;
    int32_t* merged_sizes = nullptr;
    if (divide_textarea2_merge_near_areas(pieces.data(), int(pieces.size()), sizes.data(), &merged, &merged_count,
                                          &merged_sizes))
        return 1;
    owned hold_merged{merged}, hold_merged_sizes{merged_sizes};
    divide_textarea2_block* blocks = nullptr;
    int32_t block_count = 0;
    int32_t* block_sizes = nullptr;
    if (divide_textarea2_make_area_list(merged, merged_count, merged_sizes, &blocks, &block_count, &block_sizes)) return 1;
    owned hold_blocks{blocks}, hold_block_sizes{block_sizes};
    const size_t total = size_t(block_count) + others.size();
    // At least one element is requested, so a null pointer can only mean that memory ran out and
    // not that the page had no areas.
    auto* result = static_cast<ocr_result_area*>(ocr_mem_calloc(total ? total : 1, sizeof(ocr_result_area), OCR_MEM_HERE));
    if (!result) return OCR_STATUS_NO_MEMORY;
    for (int i = 0; i < block_count; ++i) {
        result[i].kind = 0;
        result[i].box = {blocks[i].left, blocks[i].top, blocks[i].right, blocks[i].bottom};
        result[i].attributes[0] = blocks[i].direction;
    }
    // Text blocks fill the front of the array and the other areas follow in their input order.
    for (size_t i = 0; i < others.size(); ++i) result[size_t(block_count) + i] = others[i];
    *out = result;
    *out_count = int(total);
    return 0;
}

// The finished areas are parked in the thread data as the pending result, and the caller gets just
// the count through info. Coordinates are those of the original bitmap, although the segmentation
// ran on a scaled copy.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment_color(const ocr_bitmap_image* image, uint32_t mode,
                                                        ocr_text_info* info) try {
    ocr_thread_data* t = globaldata_get();
    if (!t) return OCR_STATUS_NO_MEMORY;
    if (!image || !image->bitmap || !info) return OCR_STATUS_NULL_POINTER;
    if (image->resolution < 1) return kBadBitmap;
    BITMAPINFOHEADER h;
    // The bitmap is reached through a byte pointer, so the header is copied out instead of being
    // read through a cast that would assume alignment.
    memcpy(&h, image->bitmap, sizeof h);
    if (h.biSize < 40 || h.biWidth <= 0 || h.biHeight == 0 || h.biCompression != 0 || h.biBitCount != 24 ||
        h.biClrUsed > 256)
        return kBadBitmap;
    const ocr_bincore_entries& bin = ocr_globals.bincore_entries;
    // Both entries are needed before any work starts, because the image one of them returns has to
    // be released through the other.
    if (!bin.noize_remove_fast || !bin.free_bin_img) return OCR_STAGE_API | 0x10u;
    const int width = h.biWidth;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Bitmap rows are padded to four bytes: a width of 101 gives 303 bytes of pixels and a row of
    // 304.
    const size_t row = (size_t(width) * 3 + 3) / 4 * 4;
    if (row * size_t(height) > 0x7FFFFFFFu) return kBadBitmap;
    // The pixels start after the header and the colour table, whose entries take four bytes each
    // even in a 24-bit bitmap that merely suggests colours.
    const BYTE* pixels = image->bitmap + h.biSize + size_t(h.biClrUsed) * 4;
    owned flipped;
    // A negative height marks top-down rows. This header therefore has to match pixels as they
    // stand after the optional flip below.
    BITMAPINFOHEADER top = h;
    top.biHeight = -height;
    if (h.biHeight > 0) {
        // Bottom-up rows are copied top row first.
        auto* copy = static_cast<BYTE*>(ocr_mem_malloc(row * size_t(height), OCR_MEM_HERE));
        if (!copy) return 0x40001u;
        for (int y = 0; y < height; ++y) memcpy(copy + size_t(y) * row, pixels + size_t(height - 1 - y) * row, row);
        flipped.p = copy;
        pixels = copy;
    }
    char* binary = nullptr;
    int pitch = 0;
    int rc = bin.noize_remove_fast(&top, pixels, 7, -0.1f, 8.0f, 8.0f, 6, &binary, &pitch, 0, 0, width - 1, height - 1);
    if (rc) return rc == 3 ? 14 : 1;
    if (!binary || pitch <= 0) return 1;
    // 200 dpi gives a factor of 2 and 150 dpi about 2.67. Above 3 the factor falls back to 2, so a
    // 100 dpi page is doubled and reaches 200 dpi, not 400.
    double s = 400.0 / image->resolution;
    if (s > 3.0) s = 2.0;
    const int sh = int(height * s);
    // For a pitch of 38 bytes at 300 dpi, 304 pixels scale to exact = 405. Then sw = 416, sstride
    // = 52 and tight = 51, so one padding byte ends each row.
    const int exact = int(pitch * 8 * s);
    const int sw = (exact + 31) / 32 * 32;
    const int sstride = sw / 8;
    const int tight = (exact + 7) / 8;
    // The rows are scaled to the exact width and padded to the 32-pixel multiple: scaling
    // them onto the padded width would stretch every box by up to 31 pixels.
    auto* scaled = static_cast<BYTE*>(ocr_mem_calloc(size_t(sstride) * size_t(sh > 0 ? sh : 1), 1, OCR_MEM_HERE));
    auto* work = static_cast<BYTE*>(ocr_mem_calloc(size_t(tight > 0 ? tight : 1) * size_t(sh > 0 ? sh : 1), 1, OCR_MEM_HERE));
    owned hold_scaled{scaled}, hold_work{work};
    // The holders already own both buffers here, so whichever allocation succeeded is freed on
    // return. The binarised image has no holder and must be released by hand on this path.
    if (!scaled || !work) {
        bin.free_bin_img(binary);
        return 1;
    }
    ocr_layout_analysis_resample_image(reinterpret_cast<const uint8_t*>(binary), pitch * 8, height, 1, work, exact, sh,
                                       1, 0.0f);
    bin.free_bin_img(binary);
    // tight never exceeds sstride because exact never exceeds sw. The bytes after each copied row
    // keep the zeros from calloc.
    for (int y = 0; y < sh; ++y) memcpy(scaled + size_t(y) * size_t(sstride), work + size_t(y) * size_t(tight), size_t(tight));
    // A stride of 8191 bytes is 65528 pixels, the widest row whose x coordinates still fit in 16
    // bits.
    if (sw < 1 || sh < 1 || sstride > 8191) return kBadBitmap;
    const ocr_image_args page = {OCR_IMAGE_WORD(image->resolution, sstride), sh, scaled, OCR_POINT(0, 0),
                                 OCR_POINT(sw - 1, sh - 1), nullptr, 0};
    ocr_text_info segmented{};
    if (ocr_status st = ocrapi_segment(&page, mode, &segmented, 0)) return st;
    const size_t n = segmented.area_count;
    auto* areas = static_cast<ocr_result_area*>(ocr_mem_calloc(n ? n : 1, sizeof(ocr_result_area), OCR_MEM_HERE));
    if (!areas) return 1;
    owned hold_areas{areas};
    ocr_result fetched{areas, uint32_t(n), nullptr, 0, nullptr, 0, nullptr, 0};
    // ocrapi_segment reported just the count; this call fetches the areas into the array sized
    // from it. The count read back from fetched is the one used afterwards.
    if (ocr_status st = zuvo_ocr_result(&fetched)) return st;
    ocr_result_area* blocks = nullptr;
    int count = 0;
    if (ocr_status st = ocrapi_divide_color_areas(&page, areas, int(fetched.area_count), &blocks, &count)) return st;
    for (int i = 0; i < count; ++i) {
        ocr_rect& b = blocks[i].box;
        // Dividing by the factor used for enlarging returns to bitmap pixels, and the fraction is
        // cut off: with s = 2, an edge at 301 becomes 150.
        b = {uint16_t(b.left / s), uint16_t(b.top / s), uint16_t(b.right / s), uint16_t(b.bottom / s)};
    }
    // An earlier pending result owns its arrays, so it is released before the record is
    // overwritten.
    if (t->pending_type) {
        memfree_free_result(&t->pending, &t->pending_info);
        t->pending_type = 0;
    }
    // Ownership of blocks passes to the thread data here, and no step that can fail follows.
    t->pending = ocr_result{blocks, uint32_t(count), nullptr, 0, nullptr, 0, nullptr, 0};
    t->pending_info = ocr_text_info{};
    t->pending_info.area_count = uint16_t(count);
    *info = t->pending_info;
    t->pending_type = 1;
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_layout_analysis(const ocr_document_input* input, const void* param,
                                                          ocr_document_structure** out) try {
    // The input, image and region checks of the document exports; of the parameter record
    // only the version byte is read (the colour export passes a zeroed record).
    if (!param) return OCR_STATUS_NULL_POINTER;
    // Ten bytes are probed because the version byte is the tenth, at offset 9.
    if (IsBadReadPtr(param, 10)) return OCR_STATUS_BAD_POINTER;
    ocr_document_params checked{};
    checked.steps = 15;
    if (ocr_status st = apicheck_check_document_args(input, &checked, out, sizeof *out)) return st;
    return ocr_layout_analysis_run(input, param, out);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_segment_color2(const ocr_bitmap_image* image, BYTE version,
                                                         ocr_text_info* info) try {
    ocr_thread_data* t = globaldata_get();
    if (!t) return OCR_STATUS_NO_MEMORY;
    if (!image || !image->bitmap || !info) return OCR_STATUS_NULL_POINTER;
    const ocr_document_input input{image, 0, 0};
    // The version byte is the record's tenth byte.
    ocr_document_params param{};
    param.reading_mode = version;
    // The record is handed over as a whole and the version is found by its position, so moving
    // this field must stop the build.
    static_assert(offsetof(ocr_document_params, reading_mode) == 9, "version byte of the layout analysis");
    ocr_document_structure* structure = nullptr;
    if (ocr_status st = ocr_layout_analysis_run(&input, &param, &structure)) return st;
    BITMAPINFOHEADER h;
    memcpy(&h, image->bitmap, sizeof h);
    if (t->pending_type) {
        memfree_free_result(&t->pending, &t->pending_info);
        t->pending_type = 0;
    }
    const uint32_t n = structure->block_count;
    auto* areas = static_cast<ocr_result_area*>(ocr_mem_calloc(n ? n : 1, sizeof(ocr_result_area), OCR_MEM_HERE));
    if (!areas) {
        // The structure has no scope holder, so this early return has to release it explicitly.
        zuvo_ocr_free_document_structure(structure, nullptr);
        return OCR_STAGE_API | OCR_DETAIL_MEMORY;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const ocr_doc_block& b = *structure->blocks[i];
        // On a 1-bit image, a block of kind 0 whose given_red is 255 is reported as kind 6. On
        // deeper images the block keeps its own kind.
        const bool white_text = h.biBitCount == 1 && b.kind == 0 && b.color.given_red == 255;
        areas[i].kind = int16_t(white_text ? 6 : b.kind);
        areas[i].box = b.rect;
        areas[i].attributes[0] = b.direction;
    }
    t->pending = ocr_result{areas, n, nullptr, 0, nullptr, 0, nullptr, 0};
    t->pending_info = ocr_text_info{};
    t->pending_info.area_count = uint16_t(n);
    *info = t->pending_info;
    t->pending_type = 1;
    // Box, kind and direction were copied into areas by value, so the structure can go while the
    // pending result lives on.
    zuvo_ocr_free_document_structure(structure, nullptr);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
