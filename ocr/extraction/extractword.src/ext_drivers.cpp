/*
 * Runs the item and data searches over the characters of one page region. In each driver
 * ext_extractareacharacter gathers the region's characters into a pointer array, the array goes to
 * sub_extract_item or sub_extract_data, and afterwards the array alone is freed, not the records
 * it points to. extract_word works through whole keyword sets, items before data; extract_item and
 * extract_data take a single entry.
 */
#include "ext_drivers.h"

#include "ext_chars.h"
#include "ext_data.h"
#include "ext_item.h"
#include "keyword.src/wordmatching.h"

namespace {

const char kSource[] = "extractword.src/ext_drivers";
#define EW_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define EW_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

}  // namespace

ocr_status extract_word(int32_t r, ocr_point start, ocr_point end, const ocr_rect* hints, int32_t hint_count,
                        ocr_document_structure* doc, ext_keyword_set* sets, int32_t set_count, int32_t base_count) {
    if (!doc) return kExtOk;
    ocr_doc_char** chars = nullptr;
    int32_t count = 0;
    ocr_status st = ext_extractareacharacter(start, end, hints, hint_count, doc, &chars, &count);
    if (st) return st;
    // Characters of a recognised line only, for the data.
    ocr_doc_char** owned = EW_ALLOC(ocr_doc_char*, count);
    int32_t owned_count = 0;
    if (!owned) st = kExtNoMemory;
    // A failed allocation leaves owned null: the loop is skipped, the status stops the searches,
    // and control still reaches the frees below.
    for (int32_t i = 0; owned && i < count; ++i)
        if (chars[i] && chars[i]->block) owned[owned_count++] = chars[i];
    const uint32_t entry_count = doc->char_count;
    for (int32_t s = 0; !st && sets && s < set_count; ++s) {
        ext_keyword_set& set = sets[s];
        for (int32_t i = 0; !st && set.items && i < set.item_count; ++i)
            st = sub_extract_item(r, chars, count, doc, &set.items[i], set.items[i].search_mode);
        if (st) break;
        // A negative base_count leaves the count alone. The new count stays in force for later
        // sets, but their item searches do not see it, because sub_extract_item puts the region's
        // own list and count in place.
        if (base_count >= 0) doc->char_count = uint32_t(base_count);
        for (int32_t d = 0; !st && set.data && d < set.data_count; ++d)
            st = sub_extract_data(r, owned, owned_count, doc, &set.data[d]);
    }
    // Reached after a failed search too, so the caller gets its full count back in either case.
    doc->char_count = entry_count;
    EW_FREE(chars);
    EW_FREE(owned);
    return st;
}

ocr_status extract_item(int32_t r, ocr_point start, ocr_point end, const ocr_rect* hints, int32_t hint_count,
                        ocr_document_structure* doc, ext_item_entry* item) {
    if (!doc || !item) return kExtOk;
    ocr_doc_char** chars = nullptr;
    int32_t count = 0;
    ocr_status st = ext_extractareacharacter(start, end, hints, hint_count, doc, &chars, &count);
    // Mode 0 is passed whatever the entry's own search_mode says, unlike in extract_word.
    if (!st) st = sub_extract_item(r, chars, count, doc, item, 0);
    EW_FREE(chars);
    return st;
}

ocr_status extract_data(int32_t r, ocr_point start, ocr_point end, const ocr_rect* hints, int32_t hint_count,
                        ocr_document_structure* doc, ext_data_entry* data) {
    if (!doc || !data) return kExtOk;
    ocr_doc_char** chars = nullptr;
    int32_t count = 0;
    ocr_status st = ext_extractareacharacter(start, end, hints, hint_count, doc, &chars, &count);
    if (!st) st = sub_extract_data(r, chars, count, doc, data);
    EW_FREE(chars);
    return st;
}

// The keyword extraction reduces its page by the same rule.
void ext_scale_rect(ocr_rect* rect, int32_t factor, int32_t width, int32_t height) {
    ocr_extract_keyword_scale_rect(rect, factor, width, height);
}
