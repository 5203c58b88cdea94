// The keyword extraction driver: argument checks, the reduced page, the text and
// text-pattern images, recognition of the keyword page, then the keyword loop
// (drivenextract.cpp) and the ownership of the characters it read.
#include <string.h>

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

const char kSource[] = "keyword.src/extractkeyword";
#define KD_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define KD_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

// Owner of the characters recognised straight into the caller's result while the blocks are
// made: no record has this address.
const char kMarkerRecord = 0;
// Gives the address of a private byte as a block pointer. It serves for comparison only and must
// not be read through as a block.
ocr_doc_block* marker() { return reinterpret_cast<ocr_doc_block*>(const_cast<char*>(&kMarkerRecord)); }

// Field ends in the 32-bit layout the size words count.
constexpr uint32_t kImageRecordSize = 28;
constexpr uint32_t kOptionsSize = 40;

// Takes over a field only when the caller's size word reaches the end of that field; the others
// stay zero. A size of 16 brings bitmap, resolution and the start point, and leaves the end point
// at 0.
void copy_image_record(const ocr_bitmap_image& from, ocr_bitmap_image* to) {
    *to = ocr_bitmap_image{};
    const uint32_t n = from.first_word;
    if (n >= 8) to->bitmap = from.bitmap;
    if (n >= 12) to->resolution = from.resolution;
    if (n >= 14) to->start_x = from.start_x;
    if (n >= 16) to->start_y = from.start_y;
    if (n >= 18) to->end_x = from.end_x;
    if (n >= 20) to->end_y = from.end_y;
    if (n >= 24) to->rects = from.rects;
    if (n >= 26) to->rect_count = from.rect_count;
    // The copy has all its fields, so it carries the full size whatever the caller gave.
    to->first_word = kImageRecordSize;
}

// Works like copy_image_record: a size of 9 brings categories and recogniser_option, while
// reading_mode and all later fields stay zero.
void copy_options(const ocr_document_params& from, ocr_document_params* to) {
    *to = ocr_document_params{};
    const uint32_t n = from.size;
    if (n >= 8) to->categories = from.categories;
    if (n >= 9) to->recogniser_option = from.recogniser_option;
    if (n >= 10) to->reading_mode = from.reading_mode;
    if (n >= 16) to->table_budget = from.table_budget;
    if (n >= 20) to->max_colors = from.max_colors;
    if (n >= 24) to->reserved_count = from.reserved_count;
    if (n >= 28) to->reserved_colors = from.reserved_colors;
    if (n >= 32) to->signed_option = from.signed_option;
    if (n >= 36) to->steps = from.steps;
    if (n >= 40) to->progress = from.progress;
    to->size = kOptionsSize;
}

// A failure of the text-image steps: memory (detail 1 of any stage) stays memory, anything
// else carries the stage.
ocr_status image_status(ocr_status c) { return (c & 0xFFFFu) == 1 ? kExtNoMemory : c | 0x60000u; }

int32_t abs_height(const BITMAPINFOHEADER* h) { return h->biHeight < 0 ? -h->biHeight : h->biHeight; }

// Releases the characters, cell-tag records and lists of a recognition result.
void release_recognised(ocr_document_structure* t) {
    for (uint32_t i = 0; t->chars && i < t->char_count; ++i) KD_FREE(t->chars[i]);
    // A line frees its own pointer array but not the characters in it, which were freed through
    // t->chars above.
    for (uint32_t i = 0; t->lines && i < t->line_count; ++i)
        if (t->lines[i]) {
            KD_FREE(t->lines[i]->chars);
            KD_FREE(t->lines[i]);
        }
    KD_FREE(t->chars);
    KD_FREE(t->lines);
    *t = ocr_document_structure{};
}

// The temporary result's cell-tag records join the caller's list, so that copies still
// pointing at them stay valid; their character entries go with the freed characters. When
// the list cannot grow they stay here and are freed, and the copies lose the link.
bool hand_over_tags(ocr_document_structure* result, ocr_document_structure* t, int32_t first_block) {
    if (!t->lines || t->line_count == 0) return true;
    for (uint32_t i = 0; i < t->line_count; ++i)
        if (ocr_doc_line* l = t->lines[i]) {
            // These arrays point at characters that are about to be released, so the records move
            // over with empty lists.
            KD_FREE(l->chars);
            l->chars = nullptr;
            l->char_count = 0;
        }
    ocr_doc_line** grown = KD_ALLOC(ocr_doc_line*, size_t(result->line_count) + t->line_count);
    if (!grown) {
        // The records will be freed with the temporary result, so links to them are cut in every
        // block from first_block on.
        for (uint32_t b = uint32_t(first_block); result->blocks && b < result->block_count; ++b)
            for (uint32_t e = 0; result->blocks[b] && e < result->blocks[b]->char_count; ++e)
                if (ocr_doc_char* c = result->blocks[b]->chars[e])
                    for (uint32_t i = 0; i < t->line_count; ++i)
                        if (c->line == t->lines[i]) c->line = nullptr;
        return false;
    }
    if (result->line_count) memcpy(grown, result->lines, sizeof(ocr_doc_line*) * result->line_count);
    memcpy(grown + result->line_count, t->lines, sizeof(ocr_doc_line*) * t->line_count);
    KD_FREE(result->lines);
    result->lines = grown;
    result->line_count += t->line_count;
    // The records now belong to the result. Clearing the list here keeps release_recognised from
    // freeing them a second time.
    KD_FREE(t->lines);
    t->lines = nullptr;
    t->line_count = 0;
    return true;
}

}  // namespace


// Returns 0 or a detail code that the caller joins to 0x20000, so 9 becomes 0x20009. The checks
// read the copies, in which fields beyond the caller's size are zero.
int32_t ocr_extract_keyword_check_args(const ocr_bitmap_image* const* image, const void* options,
                                       ocr_bitmap_image* im, uint32_t* options_copy) {
    if (!image || !options || !*image) return 2;
    const ocr_bitmap_image& given = **image;
    const auto& opts = *static_cast<const ocr_document_params*>(options);
    // Shorter records are accepted and filled up with zeros; an empty one or one longer than the
    // known layout is refused.
    if (given.first_word == 0 || given.first_word > kImageRecordSize || opts.size == 0 || opts.size > kOptionsSize)
        return 14;
    copy_image_record(given, im);
    ocr_document_params o{};
    copy_options(opts, &o);
    // The target must have room for a whole ocr_document_params, although its type is a plain word
    // pointer.
    memcpy(options_copy, &o, sizeof o);
    const auto* dib = reinterpret_cast<const BITMAPINFOHEADER*>(im->bitmap);
    // A size word too short to reach the bitmap or the resolution also ends here, since the copy
    // then holds null or 0.
    if (!dib || !dibutil_is_valid_dib(dib) || im->resolution <= 0) return 8;
    // A bitmap stored top-down has a negative height, so the bounds are tested against its
    // absolute value.
    const int32_t w = dib->biWidth, h = abs_height(dib);
    if (im->end_x < im->start_x || im->end_y < im->start_y) return 9;
    if (im->end_x - im->start_x > w || im->end_y - im->start_y > h) return 9;
    // An end equal to the page size passes: on a page 1000 wide, end_x may be 1000 but not 1001.
    if (im->end_x > w || im->end_y > h) return 9;
    if (im->rect_count < 0 || (im->rect_count > 0 && !im->rects)) return 9;
    for (int i = 0; i < im->rect_count; ++i) {
        const ocr_rect& r = im->rects[i];
        // Hint rectangles must lie within the region and not be inverted; one of zero width or
        // height passes.
        if (r.left < im->start_x || r.top < im->start_y || r.right > im->end_x || r.bottom > im->end_y ||
            r.right < r.left || r.bottom < r.top)
            return 9;
    }
    // The two masks share no bit, so categories needs at least one from each group. 0x10000 passes
    // this test and fails the next with 12, while 0x10001 passes both.
    if (!(o.categories & 0x70000u)) return 11;
    if (!(o.categories & 0x8FFFFu)) return 12;
    if (o.reading_mode == 3 || o.reading_mode > 5) return 10;
    if (o.max_colors < o.reserved_count || o.signed_option < 0 || !(o.steps & 7u)) return 14;
    return 0;
}

// Picks the factor that shrinks the page and returns the resolution rounded down to a multiple of
// it. 300 gives factor 2 and 300; 401 gives factor 3 and 133 * 3 = 399.
int32_t ocr_extract_keyword_reduction(int32_t resolution, int32_t* factor) {
    const int32_t f = resolution <= 200 ? 1 : resolution <= 400 ? 2 : 3;
    if (factor) *factor = f;
    return resolution / f * f;
}

// Rounds left and top down and right and bottom up, so the scaled box still covers the original,
// then holds the far edges to the last reduced pixel. With factor 2 and width 101 the reduced
// width is 51: left 5 becomes 2, and right 101 becomes 51, cut to 50. The cut also applies with
// factor 1.
void ocr_extract_keyword_scale_rect(ocr_rect* r, int32_t f, int32_t width, int32_t height) {
    if (!r || f < 1) return;
    const int32_t wr = (width + f - 1) / f, hr = (height + f - 1) / f;
    int32_t right = (r->right + f - 1) / f, bottom = (r->bottom + f - 1) / f;
    if (right >= wr) right = wr - 1;
    if (bottom >= hr) bottom = hr - 1;
    r->left = uint16_t(r->left / f);
    r->top = uint16_t(r->top / f);
    // A negative edge would wrap to a large number in the 16-bit field, so it is raised to 0
    // first.
    r->right = uint16_t(right < 0 ? 0 : right);
    r->bottom = uint16_t(bottom < 0 ? 0 : bottom);
}

ocr_status ocr_extract_keyword(void* image_arg, void* options_arg, void* result_arg) {
    auto** result = static_cast<ocr_document_structure**>(result_arg);
    if (!result) return 0x20002u;
    // 1. The result and its current area record.
    if (!*result) {
        // A result made here stays with the caller, also when a later step fails.
        if (!(*result = KD_ALLOC(ocr_document_structure, 1))) return kExtNoMemory;
    }
    ocr_document_structure* doc = *result;
    if (!ext_ensure_current_area(doc)) return kExtNoMemory;
    // 2 to 4. Arguments, depth and the binarization entries.
    ocr_bitmap_image image{};
    ocr_document_params options{};
    if (const int32_t d = ocr_extract_keyword_check_args(static_cast<const ocr_bitmap_image* const*>(image_arg),
                                                         options_arg, &image, reinterpret_cast<uint32_t*>(&options)))
        return 0x20000u | uint32_t(d);
    const auto* dib = reinterpret_cast<const BITMAPINFOHEADER*>(image.bitmap);
    if (dib->biBitCount != 24) return 0x20008u;
    // Both function pointers have to be set before any image work starts.
    if (!ocr_globals.bincore_entries.noize_remove_fast || !ocr_globals.bincore_entries.free_bin_img) return 0x20010u;
    // 5, 6. The reduced request, on its own hint rectangles.
    const int32_t page_resolution = image.resolution;
    int32_t f = 1;
    const int32_t keyword_resolution = ocr_extract_keyword_reduction(page_resolution, &f);
    // The request now describes the reduced page, while page_resolution keeps the original value
    // for the text-pattern step.
    image.resolution = page_resolution / f;
    const int32_t w = dib->biWidth, h = abs_height(dib);
    ocr_rect region{image.start_x, image.start_y, image.end_x, image.end_y};
    ocr_extract_keyword_scale_rect(&region, f, w, h);
    image.start_x = region.left, image.start_y = region.top, image.end_x = region.right, image.end_y = region.bottom;
    ocr_rect* hints = nullptr;
    if (image.rect_count > 0) {
        // image.rects still points at the caller's array, so the scaling is done on a private
        // copy. From here on every exit has to free hints.
        if (!(hints = KD_ALLOC(ocr_rect, image.rect_count))) return kExtNoMemory;
        memcpy(hints, image.rects, sizeof(ocr_rect) * size_t(image.rect_count));
        for (int i = 0; i < image.rect_count; ++i) ocr_extract_keyword_scale_rect(&hints[i], f, w, h);
        image.rects = hints;
    }
    // 7 to 9. Reduced page, text image, text-pattern image.
    BITMAPINFOHEADER* reduced = recognizedocument_copy_dib_depth(dib, f);
    if (!reduced) {
        KD_FREE(hints);
        return kExtNoMemory;
    }
    ocr_image_args text{}, pattern{};
    ocr_text_image_param param{};
    if (const ocr_status c = converttotextbinaryimage(&image, reduced, &text, &param)) {
        dibutil_free_dib(reduced);
        KD_FREE(hints);
        return image_status(c);
    }
    // Works from the full-size bitmap and its own resolution, guided by the text image of the
    // reduced page.
    if (const ocr_status c = extracttextpatternimage(dib, page_resolution, &text, &param, &pattern)) {
        recognizedocument_free_image_pair(&text, &pattern);
        dibutil_free_dib(reduced);
        KD_FREE(hints);
        return image_status(c);
    }
    // 10, 11. Recognition of the keyword page.
    const uint32_t first_block = doc->block_count;
    ocr_document_structure temporary{};
    ocr_document_structure* fresh = &temporary;
    // A page without characters takes the recognised ones directly. Otherwise they go to the
    // temporary result, so that the existing list is not mixed with them. In the direct case the
    // temporary result stays empty and its hand-over and release do nothing.
    const bool straight = !doc->chars || doc->char_count == 0;
    const uint32_t before = straight ? doc->char_count : 0;
    ocr_status st = ocrcharacter(&pattern, &options, &param, straight ? doc : &temporary, f, nullptr, 0, 0);
    // Both images are finished with whatever the status, so they go before it is tested.
    recognizedocument_free_image_pair(&text, &pattern);
    if (st) {
        release_recognised(&temporary);
        dibutil_free_dib(reduced);
        KD_FREE(hints);
        return st;
    }
    // These characters are already in the page's list but have no block yet. Without the marker,
    // addnewcharsdomain would take them for new and list them a second time.
    if (straight)
        for (uint32_t i = before; i < doc->char_count; ++i)
            if (doc->chars[i]) doc->chars[i]->block = marker();
    // 12 to 14. The keyword loop, the recognised characters' release and the new characters.
    st = drivenextracttextblock(result, &fresh, keyword_resolution);
    // This must come before the release below, which would otherwise free tag records that block
    // characters still point at. It runs after a failed loop too, and the loop's own status is
    // kept over a memory failure here.
    if (!hand_over_tags(doc, &temporary, int32_t(first_block)) && st == 0) st = kExtNoMemory;
    release_recognised(&temporary);
    if (st == 0) st = addnewcharsdomain(doc, int32_t(first_block));
    // 15. Characters recognised straight into the result belong to the blocks holding them.
    if (straight) {
        // The first block holding a marked character becomes its owner; later blocks no longer see
        // the marker and leave it alone.
        for (uint32_t b = 0; doc->blocks && b < doc->block_count; ++b)
            for (uint32_t e = 0; doc->blocks[b] && doc->blocks[b]->chars && e < doc->blocks[b]->char_count; ++e)
                if (ocr_doc_char* c = doc->blocks[b]->chars[e]; c && c->block == marker()) c->block = doc->blocks[b];
        // Characters that ended up in no block get a null owner. This also happens after a
        // failure, so the marker does not outlive the call in these lists.
        for (uint32_t i = 0; doc->chars && i < doc->char_count; ++i)
            if (doc->chars[i] && doc->chars[i]->block == marker()) doc->chars[i]->block = nullptr;
    }
    dibutil_free_dib(reduced);
    KD_FREE(hints);
    return st;
}
