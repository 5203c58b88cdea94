// The result exports: fetching the pending result, its search text, and the category merge.
#include <string.h>

#include "apitools_categories.h"
#include "apitools_results.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "memfree.h"

namespace {
// Length of the pending search text, read no further than its limit.
size_t search_length(const ocr_thread_data* t) {
    // Absent thread data, absent text and a limit of 0 all count as length 0, so callers need no
    // tests of their own.
    if (!t || !t->search_text || !t->search_limit) return 0;
    return strnlen(t->search_text, t->search_limit);
}
}  // namespace

// Hands the thread's pending result over once. The records are copied into the caller's arrays,
// then links between them are rebuilt according to the pending type, and the pending copy is
// freed. A second call therefore finds type 0 and reports an empty result.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_result(ocr_result* result) try {
    ocr_thread_data* t = globaldata_get();
    if (!t) return OCR_STATUS_NO_MEMORY;
    if (!result) return OCR_STATUS_NULL_POINTER;
    if (t->pending_type == 0) {
        // All four counts are cleared, so a caller that ignores the status sees no records.
        result->area_count = result->char_count = result->line_count = result->box_count = 0;
        return OCR_STAGE_API | OCR_DETAIL_EMPTY;
    }
    const ocr_result& p = t->pending;
    apitools_copy_result_chars(result->chars, &result->char_count, p.chars, p.char_count);
    apitools_copy_result_lines(result->lines, &result->line_count, p.lines, p.line_count);
    apitools_copy_result_boxes(result->boxes, &result->box_count, p.boxes, p.box_count);
    apitools_copy_result_areas(result->areas, &result->area_count, p.areas, p.area_count);
    // The copied records need links within the caller's own arrays, and the type tells which
    // arrays are related. Other types, such as the 3 left by ocrapi_segment, hold records that
    // need none.
    switch (t->pending_type) {
    case 2: apitools_link_result_lines(result); break;
    case 4: apitools_link_result_areas(result); break;
    case 5: apitools_link_result_areas_lines(result); break;
    case 6: apitools_link_result_areas_lines2(result); break;
    default: break;
    }
    memfree_free_result(&t->pending, &t->pending_info);
    // Type 0 marks the slot as empty; without it the next call would copy from freed arrays.
    t->pending_type = 0;
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Fetches the result first and the search text second. The text is a field apart from the pending
// result, so it can still be read after that result has been freed. When the text does not fit, it
// is cut after a whole line.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_result_search(ocr_result* result, ocr_search_buffer* search) try {
    ocr_thread_data* t = globaldata_get();
    // Missing thread data makes this call fail, so t is not null once the status has been found to
    // be 0.
    ocr_status status = zuvo_ocr_result(result);
    if (status != 0) return status;
    if (!search || !search->text || !search->size || !t->search_text || !t->search_limit) return 0;
    const char* text = t->search_text;
    // Bytes past the text's end are never read: they count as zeros.
    size_t length = search_length(t);
    auto at = [&](long i) { return i >= 0 && static_cast<size_t>(i) < length ? text[i] : '\0'; };
    size_t size = search->size, copied = 0;
    // If the limit is below the buffer size, the whole text and its closing zero fit.
    if (t->search_limit < size) {
        copied = length;  // at most the limit
    } else {
        // Walks back from the second last index to a newline, which leaves room for the closing
        // zero. For "ab\ncd\nef" and size 8 the walk starts at index 6, stops at 5 and copies 6
        // bytes. Without a newline nothing is copied.
        long i = static_cast<long>(size) - 2;
        // When the last index holds a newline, the one directly before it is not taken as the cut.
        if (at(static_cast<long>(size) - 1) == '\n') --i;
        while (i >= 0 && at(i) != '\n') --i;
        copied = i >= 0 ? static_cast<size_t>(i) + 1 : 0;
    }
    memcpy(search->text, text, copied);
    search->text[copied] = '\0';
    // The size field now holds the copied length without the closing zero.
    search->size = static_cast<uint16_t>(copied);
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT uint16_t WINAPI zuvo_ocr_get_searchword_size(void) {
    // The length does not count a closing zero.
    return static_cast<uint16_t>(search_length(globaldata_get()));
}

namespace {
// The ranges each category bit takes in the merge (a bit with two keys takes both).
struct merge_bit {
    uint32_t bit;
    int keys[2];
    int key_count;
};
const merge_bit kMergeBits[] = {
    {0x1, {OCR_KEY_KANJI}, 1},
    {0x2, {OCR_KEY_NUM_F}, 1},
    {0x4, {OCR_KEY_ALPH_UPPERF}, 1},
    {0x8, {OCR_KEY_ALPH_LOWERF}, 1},
    {0x10, {OCR_KEY_KATAKANA_F, OCR_KEY_KATAKANA_COMF}, 2},
    {0x20, {OCR_KEY_HIRAGANA_F, OCR_KEY_HIRAGANA_COMF}, 2},
    {0x40, {OCR_KEY_SYMBOL_F, OCR_KEY_SYMBOL_COM_F}, 2},
    {0x80, {OCR_KEY_NUMH}, 1},
    {0x100, {OCR_KEY_ALPH_UPPERH}, 1},
    {0x200, {OCR_KEY_ALPH_LOWERH}, 1},
    {0x400, {OCR_KEY_KATAKANA_H}, 1},
    {0x800, {OCR_KEY_HIRAGANA_H}, 1},
    {0x1000, {OCR_KEY_SYMBOL_H}, 1},
    {0x2000, {OCR_KEY_RESERVE1}, 1},
    {0x4000, {OCR_KEY_RESERVE2}, 1},
    {0x8000, {OCR_KEY_RESERVE3}, 1},
};

// A range of a part, clipped to the part's classes: the files may give ranges that pass it.
void clipped(const ocr_dictionary_part& part, int key, int& first, int& end) {
    // A range is packed into one word, first class in the low half and end in the high half, the
    // end being exclusive. 0x00500010 means classes 16 to 79; with a class count of 60 the end
    // becomes 60, and with 10 both become 10, an empty range.
    uint32_t r = part.category_ranges[key];
    first = static_cast<int>(r & 0xffff);
    end = static_cast<int>(r >> 16);
    if (end > part.class_count) end = part.class_count;
    if (first > end) first = end;
}
}  // namespace

OCRCORE_EXPORT int WINAPI zuvo_ocr_merge_category(uint32_t bits, const uint16_t* codes, int32_t count,
                                                  uint32_t* outBits, uint16_t** list, int32_t* length) {
    if (!list) return 0;
    // A list that is already set means release: it is freed, the outputs are cleared and 1 is
    // returned. To build a list, the caller must therefore pass a pointer that is null.
    if (*list) {
        ocr_mem_free(*list, OCR_MEM_HERE);
        *list = nullptr;
        if (outBits) *outBits = 0;
        if (length) *length = 0;
        return 1;
    }
    if (outBits) *outBits = bits;
    if (length) *length = 0;
    // Without codes the call succeeds, but leaves the list null and the bits as given.
    if (!codes || count <= 0) return 1;
    const ocr_dictionary_set& d = ocr_dictionary_set_global;
    const uint16_t* classCodes = d.class_codes;
    // Room for all given codes, one spare entry and every class of every part. Ranges that overlap
    // could ask for more, which is why each write also tests the capacity.
    size_t capacity = static_cast<size_t>(count) + 1;
    for (const ocr_dictionary_part& part : d.parts) capacity += part.class_count;
    auto* merged = static_cast<uint16_t*>(ocr_mem_calloc(capacity, sizeof(uint16_t), OCR_MEM_HERE));
    if (!merged) return 0;
    size_t written = 0;
    if (bits != 0 && classCodes) {
        // The class codes of all parts lie in one array, so base is the index at which the current
        // part begins.
        int base = 0;
        for (const ocr_dictionary_part& part : d.parts) {
            for (const merge_bit& b : kMergeBits) {
                if (!(bits & b.bit)) continue;
                for (int k = 0; k < b.key_count; ++k) {
                    int first, end;
                    clipped(part, b.keys[k], first, end);
                    for (int c = first; c < end && written < capacity; ++c) merged[written++] = classCodes[base + c];
                }
            }
            base += part.class_count;
        }
    }
    uint32_t found = bits;
    // For each code up to the first zero, the categories not yet found are searched. The first
    // range that holds the code adds its bit and ends the search, so a code adds at most one bit.
    for (int32_t i = 0; i < count && codes[i] != 0; ++i) {
        if (!classCodes) break;
        bool hit = false;
        int base = 0;
        for (const ocr_dictionary_part& part : d.parts) {
            for (const merge_bit& b : kMergeBits) {
                if (found & b.bit) continue;
                for (int k = 0; k < b.key_count && !hit; ++k) {
                    int first, end;
                    clipped(part, b.keys[k], first, end);
                    for (int c = first; c < end; ++c)
                        if (classCodes[base + c] == codes[i]) {
                            hit = true;
                            break;
                        }
                }
                if (hit) {
                    found |= b.bit;
                    break;
                }
            }
            if (hit) break;
            base += part.class_count;
        }
    }
    // The codes themselves follow the ranges, even if a range already contains them. Bits added in
    // the search bring in no ranges, since those were written from the bits requested.
    for (int32_t i = 0; i < count && codes[i] != 0 && written < capacity; ++i) merged[written++] = codes[i];
    *list = merged;
    if (outBits) *outBits = found;
    if (length) *length = static_cast<int32_t>(written);
    return 1;
}

BYTE ocrapi_get_last_direction() {
    ocr_thread_data* t = globaldata_get();
    // Without thread data the answer is 3.
    return t ? t->last_direction : 3;
}
