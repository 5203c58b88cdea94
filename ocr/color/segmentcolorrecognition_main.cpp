// Colour segmentation with recognition: the layout analysis, the table areas read again,
// the text blocks read by the binary recogniser on up to two threads, oversized text made
// figures, and the flat result.
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "core_services.h"
#include "engineparam.h"
#include "layout_services.h"
#include "ocr_pthread.h"
#include "profiler.h"
#include "recognizedocument.h"
#include "recognizedocument_layout.h"
#include "segmentcolorrecognition.h"

namespace {

// Statuses are compared on their low 16 bits, so two that differ only in the upper half count as
// the same code.
uint32_t low16(ocr_status s) { return s & 0xFFFFu; }
// Codes 0, 3 and 8 let the page go on; any other status ends the reading and is handed up whole,
// upper bits included.
bool empty_or_none(ocr_status s) { return low16(s) == 0 || low16(s) == 3 || low16(s) == 8; }
constexpr ocr_status kNoMemory = OCR_STAGE_API | 1u;
constexpr ocr_status kBadArgument = OCR_STAGE_API | 0xEu;
constexpr uint16_t kEndOfText = 0xFFFE;

// Ties a profiler section to a scope, so the end call is made on early returns too. The name is
// kept as a pointer and must outlive the object; the callers pass string literals.
struct section {
    const char* name;
    explicit section(const char* n) : name(n) { ocr_profile_begin(name); }
    ~section() { ocr_profile_end(name); }
};

// A DIB with a negative biHeight is stored top-down; the number of rows is the absolute value.
int32_t abs_height(const BITMAPINFOHEADER* h) { return h->biHeight < 0 ? -h->biHeight : h->biHeight; }

// Sorting these pairs instead of the blocks leaves the block list in layout order while the
// workers take the blocks in another one.
struct work_pair {
    uint32_t index;
    int32_t key;
};

// What a worker needs to read blocks. Two records of one run share order, next and mutex and
// differ only in the worker number. A null mutex means no locking. read_one needs only binary,
// input and options, so the unthreaded path leaves order and next null; such a record must not go
// to the worker loop, which dereferences both.
struct work_record {
    uint32_t block_count;
    ocr_doc_block** blocks;
    const ocr_document_input* input;
    const BYTE* binary;
    ocr_document_params* options;
    const work_pair* order;
    uint32_t* next;
    pthread_mutex_t* mutex;
    int worker;
};

// The block record keeps no byte of its own for figure mode: the layout analysis marks a
// text block to be read as a figure with 0xFF in its direction byte.
int figure_kind(const ocr_document_input* input, const ocr_doc_block* b) {
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(input->image->bitmap);
    return h->biBitCount == 1 && b->direction == 0xFF ? 2 : 0;
}

ocr_status read_one(const work_record& w, ocr_doc_block* b) {
    // The figure mark has to be taken before the next line, which in EUC-KR mode overwrites the
    // direction byte holding it.
    const int kind = figure_kind(w.input, b);
    if (ocr_encoding_mode & OCR_ENCODING_EUC_KR) b->direction = 0;
    section s("callBinaryRecognition");
    return recognizedocument_get_steps()->read_colour_block(w.binary, w.input, w.options, b, kind);
}

// Turns a pthread error into the codes of kNoMemory and kBadArgument without the stage bits: 12,
// which is ENOMEM on Linux, gives 1 and anything else 14.
int lock_status(int error) { return error == 12 ? 1 : 14; }

}  // namespace

// Takes the next position from the shared counter, reads that block, and repeats until the list is
// used up or a reading fails. The lock covers only the counter; the recognition runs outside it,
// otherwise the two workers would take turns instead of working side by side. A failure ends this
// worker alone, and the other one carries on with the remaining positions.
ocr_status segmentcolorrecognition_worker(work_record* w) {
    for (;;) {
        if (w->mutex)
            if (int e = ocr_pthread_mutex_lock(w->mutex)) return ocr_status(lock_status(e));
        // Fetch and increment happen under one hold of the lock, so no position is handed out
        // twice and each block is read by a single worker.
        const uint32_t p = *w->next;
        if (p >= w->block_count) {
            // The lock must be given back before leaving, or the other worker would wait forever
            // for its own last look at the counter.
            if (w->mutex)
                if (int e = ocr_pthread_mutex_unlock(w->mutex)) return ocr_status(lock_status(e));
            return 0;
        }
        *w->next = p + 1;
        if (w->mutex)
            if (int e = ocr_pthread_mutex_unlock(w->mutex)) return ocr_status(lock_status(e));
        ocr_doc_block* b = w->blocks[w->order[p].index];
        // The order covers the whole block list, so empty slots and blocks that are not text come
        // up here and are passed over.
        if (!b || b->kind != 0) continue;
        ocr_status st = read_one(*w, b);
        if (!empty_or_none(st)) return st;
    }
}

// Falling order by key: for keys 10 and 30 the result is 20, which puts 30 first.
int segmentcolorrecognition_compare_work_key(const void* a, const void* b) {
    return static_cast<const work_pair*>(b)->key - static_cast<const work_pair*>(a)->key;
}

// Rising order by kind. The arguments point at list entries, as qsort passes them, hence the
// double indirection.
int segmentcolorrecognition_compare_block_kind(const void* a, const void* b) {
    return (*static_cast<ocr_doc_block* const*>(a))->kind - (*static_cast<ocr_doc_block* const*>(b))->kind;
}

// Copies a 1-bit DIB into tightly packed rows in which a set bit stands for the dark colour,
// whichever way round the palette is. Returns null when memory is short; otherwise the caller owns
// the buffer and frees it with COLOR_FREE.
BYTE* segmentcolorrecognition_make_binary_page(const BITMAPINFOHEADER* dib) {
    const int32_t w = dib->biWidth, h = abs_height(dib);
    // Whole bytes per row without the four-byte padding of a DIB: 13 pixels take (13 + 7) / 8 = 2
    // bytes. The extra byte in the allocation keeps its size above zero.
    const size_t stride = size_t(w + 7) / 8;
    BYTE* bits = COLOR_ALLOC(BYTE, stride * size_t(h) + 1);
    if (!bits) return nullptr;
    // The palette follows the header at biSize. Entry 0 counts as the light colour as soon as one
    // of its blue, green or red bytes is not zero; the rows can then be copied as they are.
    const BYTE* palette = reinterpret_cast<const BYTE*>(dib) + dib->biSize;
    const bool white_first = palette[0] || palette[1] || palette[2];
    // Keeps the valid pixels of the last byte. At 13 pixels 13 % 8 is 5, so the mask is 0xFF
    // shifted left by 3, cut to 0xF8; a width divisible by 8 keeps the whole byte.
    const BYTE mask = w % 8 ? BYTE(0xFF << (8 - w % 8)) : BYTE(0xFF);
    for (int32_t y = 0; y < h; ++y) {
        BYTE* row = bits + size_t(y) * stride;
        memcpy(row, bitmapinfoutil_row(dib, y), stride);
        if (white_first) continue;
        for (size_t x = 0; x < stride; ++x) row[x] = BYTE(~row[x]);
        // Inverting also sets padding bits that were zero, which would show as dark pixels beyond
        // the right edge; the mask clears them.
        row[stride - 1] &= mask;
    }
    return bits;
}

// Takes lines, characters and rules away from a block but leaves the block itself, its kind,
// rectangle and table areas. The page-wide lists are not updated here, so the callers run it
// before the flat result is built.
void segmentcolorrecognition_clear_block_text(ocr_doc_block* block) {
    // A line owns its array of character pointers, not the characters.
    for (uint32_t i = 0; i < block->line_count; ++i)
        if (ocr_doc_line* l = block->lines[i]) {
            COLOR_FREE(l->chars);
            COLOR_FREE(l);
        }
    COLOR_FREE(block->lines);
    // A character listed twice is freed once.
    for (uint32_t i = 0; i < block->char_count; ++i) {
        ocr_doc_char* c = block->chars[i];
        if (!c) continue;
        for (uint32_t k = i + 1; k < block->char_count; ++k)
            if (block->chars[k] == c) block->chars[k] = nullptr;
        COLOR_FREE(c);
    }
    COLOR_FREE(block->chars);
    // A rule owns its two arrays, not the cells and areas they point to.
    for (uint32_t i = 0; i < block->rule_count; ++i)
        if (ocr_doc_rule* r = block->rules[i]) {
            COLOR_FREE(r->cells);
            COLOR_FREE(r->areas);
            COLOR_FREE(r);
        }
    COLOR_FREE(block->rules);
    // Pointers and counts are reset together, so a later free or a walk over the block finds empty
    // lists and not freed memory.
    block->lines = nullptr;
    block->chars = nullptr;
    block->rules = nullptr;
    block->line_count = block->char_count = block->rule_count = 0;
    block->char_size = 0;
}

// Judges whether characters are really a piece of a picture. It returns 1 in two cases: a lone,
// large, uncertain character, or any large, uncertain character whose pixels show little contrast.
// The parameters single and tested are the smallest sides for these two tests, and certainty is
// the limit below which a character counts as uncertain. Other bit depths than 1, 8 and 24 give 0.
int segmentcolorrecognition_is_picture_like(ocr_doc_char* const* chars, uint32_t count, int32_t single,
                                            int32_t tested, uint32_t certainty, const ocr_bitmap_image* page) {
    const auto* dib = reinterpret_cast<const BITMAPINFOHEADER*>(page->bitmap);
    if (!dib || (dib->biBitCount != 1 && dib->biBitCount != 8 && dib->biBitCount != 24)) return 0;
    uint32_t sure = 0;
    for (uint32_t i = 0; i < count; ++i) sure += chars[i] && chars[i]->certainty > 700;
    // Eleven or more characters with a certainty above 700 settle it as text, however large some
    // of the others are.
    if (sure > 10) return 0;
    auto side = [](const ocr_doc_char* c) {
        // Rectangle edges are inclusive, hence the added 1: left 10 and right 29 make a side of
        // 20.
        return std::max(c->rect.right - c->rect.left, c->rect.bottom - c->rect.top) + 1;
    };
    // Two records of which the second is the end mark mean one real character. This test looks at
    // no pixels, so it holds for 1-bit pages as well, while the contrast test below is left out
    // for them.
    if (count == 2 && chars[0] && chars[1] && chars[1]->candidates[0].code == kEndOfText && side(chars[0]) >= single &&
        chars[0]->certainty < certainty)
        return 1;
    if (dib->biBitCount == 1) return 0;
    const int32_t w = dib->biWidth, h = abs_height(dib);
    for (uint32_t i = 0; i < count; ++i) {
        const ocr_doc_char* c = chars[i];
        if (!c || side(c) < tested || c->certainty >= certainty) continue;
        double sum = 0, squares = 0;
        uint64_t n = 0;
        // The scan is cut at the right and bottom page edge. A rectangle lying wholly beyond them
        // yields no pixels, and the check on n then avoids a division by zero.
        for (int32_t y = c->rect.top; y <= c->rect.bottom && y < h; ++y)
            for (int32_t x = c->rect.left; x <= c->rect.right && x < w; ++x) {
                const DWORD p = bitmapinfoutil_get_pixel(dib, x, y);
                const uint32_t red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
                // Integer grey value: the weights add up to 1024, the shift divides by that and
                // 512 rounds. Pure red gives (306 * 255 + 512) >> 10 = 76, white gives 255.
                const uint32_t g = std::min<uint32_t>((117 * blue + 601 * green + 306 * red + 512) >> 10, 255);
                sum += g;
                squares += double(g) * g;
                ++n;
            }
        if (!n) continue;
        const double mean = sum / double(n);
        // The variance is the mean of the squares minus the square of the mean. Half the pixels at
        // 100 and half at 200 give 25000 - 22500 = 2500, which is low enough for a picture; 100
        // and 220 give 29200 - 25600 = 3600, which is not.
        if (squares / double(n) - mean * mean < 3050) return 1;
    }
    return 0;
}

// Tells whether a text block, on the page or in a cell, holds oversized characters. One character
// reaching the full size is enough; failing that, characters from a quarter of that size upwards
// are checked for looking like a picture. Zero or negative big switches the test off.
int segmentcolorrecognition_has_big_chars(const ocr_doc_block* block, const ocr_bitmap_image* page, int32_t big) {
    if (!block || (block->kind != 0 && block->kind != 10) || big <= 0) return 0;
    // The size scales with the page: big 36 at resolution 300 gives 10800, so the full limit is
    // 10800 / 72 = 150 pixels and the quarter limit 10800 / 288 = 37.
    const int32_t a = big * page->resolution;
    for (uint32_t i = 0; i < block->char_count; ++i) {
        const ocr_doc_char* c = block->chars[i];
        if (c && std::max(c->rect.right - c->rect.left, c->rect.bottom - c->rect.top) + 1 >= a / 72) return 1;
    }
    return segmentcolorrecognition_is_picture_like(block->chars, block->char_count, a / 288, a / 288, 600, page) == 1;
}

// Turns a text block with oversized characters into kind 2. A table keeps its own kind and is only
// walked through, so text in its cells is judged at every depth.
void segmentcolorrecognition_reclassify_big_chars(ocr_doc_block* block, const ocr_bitmap_image* page, int32_t big) {
    if (!block) return;
    if (block->kind == 1) {
        for (uint32_t a = 0; a < block->area_count; ++a)
            if (ocr_doc_area* area = block->areas[a])
                for (uint32_t b = 0; b < area->block_count; ++b)
                    segmentcolorrecognition_reclassify_big_chars(area->blocks[b], page, big);
        return;
    }
    if (segmentcolorrecognition_has_big_chars(block, page, big)) {
        // The text goes first, since a block of kind 2 is no longer among those that carry
        // characters and assemble gives it no character list.
        segmentcolorrecognition_clear_block_text(block);
        block->kind = 2;
    }
}

namespace {

// Text blocks of the cell areas of a table, at any depth.
bool collect_table_texts(std::vector<ocr_doc_block*>& out, const ocr_doc_block* block) {
    // Blocks that are not tables add nothing and count as success, so the caller can pass every
    // page block without sorting them out.
    if (!block || block->kind != 1) return true;
    for (uint32_t a = 0; a < block->area_count; ++a) {
        const ocr_doc_area* area = block->areas[a];
        if (!area) continue;
        for (uint32_t b = 0; b < area->block_count; ++b) {
            ocr_doc_block* k = area->blocks[b];
            if (!k) continue;
            // push_back may throw std::bad_alloc; the caller catches it and turns it into a
            // status.
            if (k->kind == 0) out.push_back(k);
            if (k->kind == 1 && !collect_table_texts(out, k)) return false;
        }
    }
    return true;
}

// Edges are inclusive, so touching counts: a right edge at 50 meets a left edge at 50, but not one
// at 51.
bool intersects(const ocr_rect& a, const ocr_rect& b) {
    return a.left <= b.right && a.right >= b.left && a.top <= b.bottom && a.bottom >= b.top;
}

// A dropped page block with its lines and characters; nothing is allocated on the way, so
// the block cannot be left behind when memory is short.
void free_block_deep(ocr_doc_block* b) { recognizedocument_free_color_document(b); }

}  // namespace

// First of two passes over nested tables. Returns the number of blocks below an area at any depth,
// and adds the areas and rules of the tables among them to the two totals without resetting them.
// The arrays in assemble are sized from this, so the rule for descending, no areas with a negative
// attribute, must stay the same here and in segmentcolorrecognition_collect_cells.
uint32_t segmentcolorrecognition_count_cell_blocks(const ocr_doc_area* area, uint32_t* areas, uint32_t* rules) {
    uint32_t n = 0;
    for (uint32_t b = 0; b < area->block_count; ++b) {
        const ocr_doc_block* k = area->blocks[b];
        if (!k) continue;
        // A nested table is counted as a block itself, besides the blocks in its cells.
        ++n;
        if (k->kind != 1) continue;
        *areas += k->area_count;
        *rules += k->rule_count;
        for (uint32_t a = 0; a < k->area_count; ++a)
            if (k->areas[a] && k->areas[a]->attribute >= 0)
                n += segmentcolorrecognition_count_cell_blocks(k->areas[a], areas, rules);
    }
    return n;
}

// Second pass: appends the rules and areas of nested tables at the running positions. A cell is
// entered before whatever is nested in it, and empty slots are entered too, because the counting
// pass included them.
void segmentcolorrecognition_collect_cells(const ocr_doc_area* area, ocr_doc_area** areas, ocr_doc_rule** rules,
                                           uint32_t area_capacity, uint32_t rule_capacity, uint32_t* area_position,
                                           uint32_t* rule_position) {
    for (uint32_t b = 0; b < area->block_count; ++b) {
        const ocr_doc_block* k = area->blocks[b];
        if (!k || k->kind != 1) continue;
        // The capacity checks keep the writes within the arrays even if the two passes should
        // disagree.
        for (uint32_t r = 0; r < k->rule_count && *rule_position < rule_capacity; ++r)
            rules[(*rule_position)++] = k->rules[r];
        for (uint32_t a = 0; a < k->area_count; ++a) {
            ocr_doc_area* cell = k->areas[a];
            if (*area_position < area_capacity) areas[(*area_position)++] = cell;
            if (cell && cell->attribute >= 0)
                segmentcolorrecognition_collect_cells(cell, areas, rules, area_capacity, rule_capacity,
                                                      area_position, rule_position);
        }
    }
}

namespace {

// Reads the text blocks with the calling thread as one worker and, if it can be started, a helper
// as the other. The pairs, the mutex and the counter belong to this call, so the helper has to be
// joined before they go.
ocr_status threaded_reading(ocr_document_structure* s, const ocr_document_input* input, const BYTE* binary,
                            ocr_document_params* options) {
    section sec("callBinaryRecognitionByMultiThread");
    const uint32_t n = s->block_count;
    work_pair* pairs = COLOR_ALLOC(work_pair, n);
    if (!pairs) return kNoMemory;
    for (uint32_t i = 0; i < n; ++i) {
        const ocr_doc_block* b = s->blocks[i];
        pairs[i].index = i;
        // Text blocks get n plus their area, others their index, which is below n, so all text
        // comes first and the largest of it at the front. With n = 5 a text block of 100 by 20 has
        // key 2005 and a figure at index 3 has key 3. Starting with the large blocks lets the
        // small ones even out the load at the end.
        pairs[i].key = b && b->kind == 0 ? int32_t(n) + (b->rect.right - b->rect.left + 1) * (b->rect.bottom -
                                                                                            b->rect.top + 1)
                                         : int32_t(i);
    }
    std::stable_sort(pairs, pairs + n, [](const work_pair& a, const work_pair& b) {
        return segmentcolorrecognition_compare_work_key(&a, &b) < 0;
    });
    pthread_mutex_t mutex;
    if (int e = ocr_pthread_mutex_init(&mutex, nullptr)) {
        COLOR_FREE(pairs);
        return e == 12 ? kNoMemory : kBadArgument;
    }
    uint32_t next = 0;
    work_record one{n, s->blocks, input, binary, options, pairs, &next, &mutex, 1};
    work_record two = one;
    two.worker = 2;
    // Clean-up for the early exits; it must run only while no helper is using the mutex and the
    // pairs.
    auto done = [&](ocr_status rc) {
        ocr_pthread_mutex_destroy(&mutex);
        COLOR_FREE(pairs);
        return rc;
    };
    pthread_t thread{};
    bool started = false;
    // The count of running helpers is shared between calls, so testing it, starting the thread and
    // raising it form one step under the global lock. If a helper is already running or the start
    // fails, the calling thread simply reads all blocks itself.
    if (int e = globaldata_lock_thread()) return done(ocr_status(e) | OCR_STAGE_API);
    if (ocr_running_worker_threads == 0 &&
        ocr_pthread_create(&thread, nullptr,
                           [](void* r) -> void* {
                               // The status travels as the thread's return value, widened to a
                               // pointer here and cut back after the join.
                               return reinterpret_cast<void*>(
                                   uintptr_t(segmentcolorrecognition_worker(static_cast<work_record*>(r))));
                           },
                           &one) == 0) {
        started = true;
        ++ocr_running_worker_threads;
    }
    if (int e = globaldata_unlock_thread()) {
        // The helper may already be at work, so it is waited for before its data is released.
        if (started) ocr_pthread_join(thread, nullptr);
        return done(ocr_status(e) | OCR_STAGE_API);
    }
    const ocr_status second = segmentcolorrecognition_worker(&two);
    ocr_status first = 0;
    if (started) {
        void* result = nullptr;
        if (ocr_pthread_join(thread, &result)) return done(kBadArgument);
        first = ocr_status(uintptr_t(result));
        if (int e = globaldata_lock_thread()) return done(ocr_status(e) | OCR_STAGE_API);
        // Lowered under the same lock, so that a later call can start a helper again.
        --ocr_running_worker_threads;
        if (int e = globaldata_unlock_thread()) return done(ocr_status(e) | OCR_STAGE_API);
    }
    const int e = ocr_pthread_mutex_destroy(&mutex);
    COLOR_FREE(pairs);
    if (e) return e == 12 ? kNoMemory : kBadArgument;
    // If both workers failed, the helper's status is the one reported.
    if (first) return first;
    return second;
}

// Makes a character record that serves as a mark: code sits in the first candidate, with distance
// 1. The caller owns it; null means memory is short.
ocr_doc_char* end_record(ocr_doc_block* block, uint16_t code) {
    ocr_doc_char* c = COLOR_ALLOC(ocr_doc_char, 1);
    if (!c) return nullptr;
    c->block = block;
    c->candidates[0].code = code;
    c->candidates[0].distance = 1;
    return c;
}

bool carries_text(const ocr_doc_block* b) { return b && (b->kind == 0 || b->kind == 1 || b->kind == 10); }

// Steps 9.1 to 9.8: the flat result of the block list.
ocr_status assemble(ocr_document_structure* s, const ocr_bitmap_image* image) {
    // The page becomes an area of its own holding a copy of the block list. The copy is taken
    // before flattening, so the root lists only the page's blocks while s->blocks later also holds
    // those in cells.
    ocr_doc_area* page = COLOR_ALLOC(ocr_doc_area, 1);
    if (!page) return kNoMemory;
    page->rect = {image->start_x, image->start_y, image->end_x, image->end_y};
    page->blocks = COLOR_ALLOC(ocr_doc_block*, std::max<uint32_t>(s->block_count, 1));
    if (!page->blocks) {
        COLOR_FREE(page);
        return kNoMemory;
    }
    if (s->block_count) memcpy(page->blocks, s->blocks, sizeof(ocr_doc_block*) * s->block_count);
    page->block_count = s->block_count;
    // Counting over the table blocks.
    uint32_t C = 0, R = 0, B = 0;
    for (uint32_t i = 0; i < s->block_count; ++i) {
        const ocr_doc_block* k = s->blocks[i];
        if (!k || k->kind != 1) continue;
        C += k->area_count;
        R += k->rule_count;
        for (uint32_t a = 0; a < k->area_count; ++a)
            if (k->areas[a] && k->areas[a]->attribute >= 0)
                B += segmentcolorrecognition_count_cell_blocks(k->areas[a], &C, &R);
    }
    // Two slots more than the counted areas: the page in front and the terminator behind.
    ocr_doc_area** areas = COLOR_ALLOC(ocr_doc_area*, C + 2);
    ocr_doc_rule** rules = R ? COLOR_ALLOC(ocr_doc_rule*, R) : nullptr;
    ocr_doc_area* terminator = COLOR_ALLOC(ocr_doc_area, 1);
    ocr_doc_block** blocks = COLOR_ALLOC(ocr_doc_block*, std::max<uint32_t>(s->block_count + B, 1));
    // Nothing in s has been changed up to here, so a failure only has to undo the local
    // allocations.
    if (!areas || (R && !rules) || !terminator || !blocks) {
        COLOR_FREE(areas);
        COLOR_FREE(rules);
        COLOR_FREE(terminator);
        COLOR_FREE(blocks);
        COLOR_FREE(page->blocks);
        COLOR_FREE(page);
        return kNoMemory;
    }
    // The lowest 32-bit value is negative, so the attribute tests treat the terminator as an area
    // without content.
    terminator->attribute = int32_t(0x80000000u);
    areas[0] = page;
    uint32_t ap = 1, rp = 0;
    for (uint32_t i = 0; i < s->block_count; ++i) {
        const ocr_doc_block* k = s->blocks[i];
        if (!k || k->kind != 1) continue;
        for (uint32_t r = 0; r < k->rule_count && rp < R; ++r) rules[rp++] = k->rules[r];
        for (uint32_t a = 0; a < k->area_count; ++a) {
            ocr_doc_area* cell = k->areas[a];
            // The limit C + 1 keeps the last slot free for the terminator. One table with 4 plain
            // cells gives C = 4 and 6 slots: the page at 0, the cells at 1 to 4, the terminator at
            // 5, and area_count 6.
            if (ap < C + 1) areas[ap++] = cell;
            if (cell && cell->attribute >= 0)
                segmentcolorrecognition_collect_cells(cell, areas, rules, C + 1, R, &ap, &rp);
        }
    }
    areas[ap] = terminator;
    s->root = page;
    s->areas = areas;
    s->area_count = ap + 1;
    s->rules = rules;
    s->rule_count = rp;
    // Flattening: the in-cell blocks behind the page's, in-cell text as kind 10.
    uint32_t bp = 0;
    for (uint32_t i = 0; i < s->block_count; ++i) blocks[bp++] = s->blocks[i];
    // Starts at 1 because the page's own blocks are already in the list. Nested cells are in areas
    // too, so one flat loop reaches every depth.
    for (uint32_t a = 1; a < ap; ++a) {
        const ocr_doc_area* area = areas[a];
        if (!area || area->attribute < 0) continue;
        for (uint32_t b = 0; b < area->block_count && bp < s->block_count + B; ++b) {
            ocr_doc_block* k = area->blocks[b];
            if (!k) continue;
            if (k->kind == 0) k->kind = 10;
            blocks[bp++] = k;
        }
    }
    // Only the old pointer array goes; the blocks live on in the new list and under the root.
    COLOR_FREE(s->blocks);
    s->blocks = blocks;
    s->block_count = bp;
    // Every text-carrying block has a character list.
    for (uint32_t i = 0; i < s->block_count; ++i) {
        ocr_doc_block* k = s->blocks[i];
        if (!carries_text(k) || k->char_count) continue;
        ocr_doc_char** list = COLOR_ALLOC(ocr_doc_char*, 1);
        ocr_doc_char* c = end_record(k, kEndOfText);
        // Both allocations are checked together so that neither is left over when just one
        // succeeds.
        if (!list || !c) {
            COLOR_FREE(list);
            COLOR_FREE(c);
            return kNoMemory;
        }
        COLOR_FREE(k->chars);
        list[0] = c;
        k->chars = list;
        k->char_count = 1;
    }
    // The page character list: each block's run closed by an end-of-area record of its own.
    uint32_t T = 0;
    for (uint32_t i = 0; i < s->block_count; ++i)
        if (carries_text(s->blocks[i])) T += s->blocks[i]->char_count;
    if (T) {
        s->chars = COLOR_ALLOC(ocr_doc_char*, T);
        if (!s->chars) return kNoMemory;
        uint32_t cp = 0;
        for (uint32_t i = 0; i < s->block_count; ++i) {
            ocr_doc_block* k = s->blocks[i];
            if (!carries_text(k)) continue;
            // The page list shares the records with the blocks, except that the last slot of each
            // run is replaced by a separate mark with code 12. Runs of 3 and 2 records give T = 5,
            // with marks at positions 2 and 4.
            for (uint32_t c = 0; c < k->char_count; ++c) s->chars[cp++] = k->chars[c];
            ocr_doc_char* end = end_record(k, 12);
            if (!end) {
                s->char_count = cp - 1;
                return kNoMemory;
            }
            s->chars[cp - 1] = end;
        }
        s->char_count = cp;
        // The very last mark becomes end-of-text. The new record is made before the old one is
        // freed, because its block is read from the old one and a failure must leave the list
        // whole.
        ocr_doc_char* last = end_record(s->chars[cp - 1]->block, kEndOfText);
        if (!last) return kNoMemory;
        COLOR_FREE(s->chars[cp - 1]);
        s->chars[cp - 1] = last;
    }
    // The last record of a block's list is taken as its end mark, so a different code there is
    // overwritten.
    for (uint32_t i = 0; i < s->block_count; ++i) {
        ocr_doc_block* k = s->blocks[i];
        if (!carries_text(k) || !k->char_count) continue;
        ocr_doc_char* c = k->chars[k->char_count - 1];
        if (c && c->candidates[0].code != kEndOfText) {
            c->candidates[0].code = kEndOfText;
            c->candidates[0].distance = 1;
        }
    }
    for (uint32_t i = 0; i < s->block_count; ++i) {
        ocr_doc_block* k = s->blocks[i];
        if (!k) continue;
        for (uint32_t l = 0; l < k->line_count; ++l)
            if (ocr_doc_line* line = k->lines[l]) {
                COLOR_FREE(line->chars);
                COLOR_FREE(line);
            }
        COLOR_FREE(k->lines);
        k->lines = nullptr;
        k->line_count = 0;
        // The lines are gone by now, so the back pointers of the characters must be cleared or
        // they would point to freed memory.
        for (uint32_t c = 0; c < k->char_count; ++c)
            if (k->chars[c]) k->chars[c]->line = nullptr;
    }
    COLOR_FREE(s->lines);
    s->lines = nullptr;
    s->line_count = 0;
    return 0;
}

}  // namespace

ocr_status segmentcolorrecognition_main(const ocr_document_input* input, const void* params,
                                        ocr_document_structure** out) {
    // 1.
    ocr_document_params options{};
    // Copied because later steps change the options; params must therefore point to a complete
    // ocr_document_params.
    memcpy(&options, params, sizeof options);
    *out = nullptr;
    ocr_document_structure* s = nullptr;
    {
        section sec("ocr_layout_analysis");
        if (ocr_status st = ocr_layout_analysis_run(input, &options, &s)) return st;
    }
    // From here the structure belongs to the called function, which frees it on failure or hands
    // it out.
    return segmentcolorrecognition_recognize_analysed(input, &options, s, out);
}

// Takes ownership of s: on success it becomes *out, on failure it is freed and *out stays null.
// The order matters: tables are read first as they may add blocks, overlapping text is dropped
// before time is spent on it, the size test needs the recognised characters, and the flat lists
// come last because they copy the final block order.
ocr_status segmentcolorrecognition_recognize_analysed(const ocr_document_input* input,
                                                      const ocr_document_params* analysed_with,
                                                      ocr_document_structure* s, ocr_document_structure** out) {
    *out = nullptr;
    if (!s) return kNoMemory;
    ocr_document_params options = *analysed_with;
    const auto* dib = reinterpret_cast<const BITMAPINFOHEADER*>(input->image->bitmap);
    // 2.
    BYTE* binary = nullptr;
    // Only 1-bit pages have a packed copy; for other depths the recognisers receive a null
    // pointer.
    if (dib->biBitCount == 1) {
        binary = segmentcolorrecognition_make_binary_page(dib);
        if (!binary) {
            zuvo_ocr_free_document_structure(s, nullptr);
            return kNoMemory;
        }
    }
    // Captures binary by reference, so it sees the null set after the buffer has been freed
    // further down.
    auto fail = [&](ocr_status st) {
        COLOR_FREE(binary);
        zuvo_ocr_free_document_structure(s, nullptr);
        return st;
    };
    // 3.
    const bool euc_kr = (ocr_encoding_mode & OCR_ENCODING_EUC_KR) != 0;
    if (options.reading_mode == 4) options.reading_mode = 2;
    // Comes after the change from 4 to 2 and so wins: with EUC-KR the mode is 0 whatever was asked
    // for.
    if (euc_kr) options.reading_mode = 0;
    // 4.
    const uint32_t before = s->block_count;
    for (uint32_t i = 0; i < before; ++i) {
        if (!s->blocks[i] || s->blocks[i]->kind != 1) continue;
        section sec("callTableRecognition2");
        ocr_status st = segmentcolorrecognition_recognize_table_area(binary, input, &options, s, i);
        if (!empty_or_none(st)) return fail(st);
    }
    // 5.
    if (get_engine_param_RemoveOverlapTBs()) {
        std::vector<ocr_doc_block*> inner;
        try {
            for (uint32_t i = 0; i < s->block_count; ++i) collect_table_texts(inner, s->blocks[i]);
        } catch (const std::bad_alloc&) {
            return fail(kNoMemory);
        }
        // The index moves on only when a block is kept, since after a removal the next block sits
        // at the same position. Only page text is dropped, in favour of the text found in the
        // cells.
        for (uint32_t i = 0; i < s->block_count;) {
            ocr_doc_block* k = s->blocks[i];
            bool drop = false;
            if (k && k->kind == 0)
                for (const ocr_doc_block* o : inner)
                    if (intersects(k->rect, o->rect)) {
                        drop = true;
                        break;
                    }
            if (!drop) {
                ++i;
                continue;
            }
            segmentcolorrecognition_clear_block_text(k);
            free_block_deep(k);
            // Closes the gap: with 5 blocks and i = 2, the last two pointers move down and the
            // freed slot is set to null.
            memmove(s->blocks + i, s->blocks + i + 1, sizeof(ocr_doc_block*) * (s->block_count - i - 1));
            s->blocks[--s->block_count] = nullptr;
        }
    }
    // 6.
    if (get_engine_param_UseThread() && s->block_count > 1 && ocr_pthread_available()) {
        if (ocr_status st = threaded_reading(s, input, binary, &options)) return fail(st);
    } else {
        // Without threads the blocks are read in layout order, so no order, counter or mutex is
        // needed. Text in cells is not in this list yet; its characters came with the table.
        work_record w{s->block_count, s->blocks, input, binary, &options, nullptr, nullptr, nullptr, 2};
        for (uint32_t i = 0; i < s->block_count; ++i) {
            ocr_doc_block* b = s->blocks[i];
            if (!b || b->kind != 0) continue;
            ocr_status st = read_one(w, b);
            if (!empty_or_none(st)) return fail(st);
        }
    }
    // 7.
    COLOR_FREE(binary);
    // Cleared so that fail does not free the buffer again if the last step runs out of memory.
    binary = nullptr;
    // 8. Equal kinds keep their layout order.
    if (const int32_t big = get_engine_param_BigCharTh(); big > 0) {
        for (uint32_t i = 0; i < s->block_count; ++i)
            segmentcolorrecognition_reclassify_big_chars(s->blocks[i], input->image, big);
        // Blocks just turned into kind 2 move behind text and tables here, before assemble copies
        // the order.
        std::stable_sort(s->blocks, s->blocks + s->block_count, [](const ocr_doc_block* a, const ocr_doc_block* b) {
            return segmentcolorrecognition_compare_block_kind(&a, &b) < 0;
        });
    }
    // 9.
    if (ocr_status st = assemble(s, input->image)) return fail(st);
    *out = s;
    return 0;
}
