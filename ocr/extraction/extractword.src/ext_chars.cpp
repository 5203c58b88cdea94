// Characters of the extract-word extraction: area cuts, second passes, pruning, tuples and
// the result writers.
#include "extractword.src/ext_chars.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>

#include "ext_document_services.h"
#include "extractword.src/extractword.h"

namespace {

const char kSource[] = "extractword.src/ext_chars";
// Callers rely on the zero fill: fields they do not set, such as the counts and pointers of a new
// block, start as 0 or null. Each allocation is tested for null, and what comes from here is
// released through EC_FREE.
#define EC_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define EC_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

// Edges count as contact: a box ending at x = 10 touches one starting at x = 10, provided their
// vertical ranges also meet.
bool touches(const ocr_rect& a, const ocr_rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
// Shared edges do not count here: boxes ending and starting at x = 10 do not overlap, so a
// neighbour that merely abuts is left out of the obstacle test.
bool overlaps_strictly(const ocr_rect& a, const ocr_rect& b) {
    return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}
bool same_box(const ocr_rect& a, const ocr_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// The first candidate stands for the character in every code test below. The pointer is not
// checked, so callers rule out null first.
uint16_t code_of(const ocr_doc_char* c) { return c->candidates[0].code; }

// std::less gives a total order even for pointers to unrelated allocations, which a plain < does
// not promise. Sorting and searching must both use it.
bool less_ptr(const void* a, const void* b) { return std::less<const void*>()(a, b); }
// Binary search, so the array must already be sorted with less_ptr; on an unsorted one it could
// miss a character that is present.
bool listed(ocr_doc_char* const* sorted, int32_t n, const ocr_doc_char* c) {
    return std::binary_search(sorted, sorted + n, c, less_ptr);
}

// Frees the listed characters (sorted in place) and takes them out of the cell-tag records.
void free_chars(ocr_document_structure* doc, ocr_document_structure* other, ocr_doc_char** freed, int32_t n) {
    if (n <= 0) return;
    // The order matters: ext_forget_freed_chars looks characters up by binary search, so the list
    // is sorted first, and the records are released last so that no cell-tag record is left
    // pointing at freed memory.
    std::sort(freed, freed + n, less_ptr);
    ext_forget_freed_chars(doc, freed, n);
    // A second result may list the same records in its own cell tags, so it is purged as well
    // before the release.
    if (other) ext_forget_freed_chars(other, freed, n);
    for (int32_t i = 0; i < n; ++i) EC_FREE(freed[i]);
}

// Scales a box down by whole-number division, so remainders are dropped: left 205 with factor 2
// becomes 102. A factor of 1 or less leaves the box as it is.
ocr_rect divided(const ocr_rect& r, int32_t f) {
    if (f <= 1) return r;
    return ocr_rect{uint16_t(r.left / f), uint16_t(r.top / f), uint16_t(r.right / f), uint16_t(r.bottom / f)};
}

// One block per occurrence of the extracts, kind 8 or 9.
ocr_status set_extract_blocks(const ext_extract_info* const* infos, const int32_t* info_counts, int32_t entries,
                              int32_t kind, int32_t factor, ocr_document_structure* doc, int32_t* blocks) {
    *blocks = 0;
    int32_t n = 0;
    // A null list or a count of zero or less adds nothing, which matches the conditions of the
    // fill loop below; the n blocks appended are therefore exactly the ones it visits.
    for (int32_t e = 0; e < entries; ++e) n += infos[e] && info_counts[e] > 0 ? info_counts[e] : 0;
    if (n == 0 || !doc) return kExtOk;
    int32_t first = 0;
    if (const ocr_status st = ext_append_text_blocks(doc, n, kind, true, &first)) return st;
    *blocks = n;
    // The new blocks sit at the end of doc->blocks, so filling runs from first to first + n - 1,
    // entry by entry and occurrence by occurrence.
    int32_t at = first;
    for (int32_t e = 0; e < entries; ++e)
        for (int32_t o = 0; infos[e] && o < info_counts[e]; ++o) {
            const ext_extract_info& x = infos[e][o];
            ocr_doc_block* b = doc->blocks[at++];
            b->rect = divided(x.area, factor);
            const int32_t chars = x.num > 0 ? x.num : 0;
            // An occurrence without characters keeps its block and rectangle but gets no element
            // list.
            if (chars == 0) continue;
            if (const ocr_status st = ext_block_elements(b, chars)) return st;
            // The records are copied by value, so a block's elements do not depend on the
            // document's characters staying alive. A null source leaves its element zeroed, which
            // keeps element k in step with character k.
            for (int32_t k = 0; k < chars; ++k)
                if (x.chars && x.chars[k]) *b->chars[k] = *x.chars[k];
        }
    return kExtOk;
}

bool separator(uint16_t code) {
    static const uint16_t kSeparators[] = {0x8146, 0x3A, 0x8175, 0xA2, 0x8176, 0xA3};
    // The code is compared both as it stands and in converted form, so a match on either one is
    // enough.
    const uint16_t z = ext_to_zenkaku(code);
    for (uint16_t s : kSeparators)
        if (s == z || s == code) return true;
    return false;
}

}  // namespace

// Compares addresses and never reads the freed records. Each line is compacted in place, keeping
// the order of the rest: five characters with two of them listed leave three at the front, two
// null slots and char_count 3.
void ext_forget_freed_chars(ocr_document_structure* doc, ocr_doc_char* const* freed, int32_t n) {
    if (!doc || !doc->lines || n <= 0) return;
    for (uint32_t l = 0; l < doc->line_count; ++l) {
        ocr_doc_line* line = doc->lines[l];
        if (!line || !line->chars) continue;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < line->char_count; ++i)
            if (!listed(freed, n, line->chars[i])) line->chars[kept++] = line->chars[i];
        for (uint32_t i = kept; i < line->char_count; ++i) line->chars[i] = nullptr;
        line->char_count = kept;
    }
}

ocr_status ext_append_text_blocks(ocr_document_structure* doc, int32_t n, int32_t kind, bool tagged, int32_t* first) {
    *first = doc ? int32_t(doc->block_count) : 0;
    if (!doc || n <= 0) return kExtOk;
    const uint32_t old = doc->block_count;
    ocr_doc_block** list = EC_ALLOC(ocr_doc_block*, size_t(old) + size_t(n));
    if (!list) return kExtNoMemory;
    // All new blocks are made before the document is touched. If one fails, those already made and
    // the new list are released, and the document keeps its old blocks unchanged.
    for (int32_t i = 0; i < n; ++i)
        if (!(list[old + uint32_t(i)] = EC_ALLOC(ocr_doc_block, 1))) {
            for (int32_t j = 0; j < i; ++j) EC_FREE(list[old + uint32_t(j)]);
            EC_FREE(list);
            return kExtNoMemory;
        }
    // Only the pointers move to the larger list, so existing block records keep their addresses
    // and references to them stay valid.
    if (old) memcpy(list, doc->blocks, sizeof(ocr_doc_block*) * old);
    for (int32_t i = 0; i < n; ++i) {
        ocr_doc_block* b = list[old + uint32_t(i)];
        b->area = doc->root;
        b->kind = kind;
    }
    EC_FREE(doc->blocks);
    doc->blocks = list;
    // From here on the blocks belong to the document. A later failure in the tagging part returns
    // an error but leaves them in place, some possibly without a cell-tag record.
    doc->block_count = old + uint32_t(n);
    if (!tagged) return kExtOk;
    const uint32_t old_lines = doc->line_count;
    // Room for all n tags is reserved at once, so the line_count increments in the loop below
    // cannot run past the array.
    ocr_doc_line** lines = EC_ALLOC(ocr_doc_line*, size_t(old_lines) + size_t(n));
    if (!lines) return kExtNoMemory;
    if (old_lines) memcpy(lines, doc->lines, sizeof(ocr_doc_line*) * old_lines);
    EC_FREE(doc->lines);
    doc->lines = lines;
    for (int32_t i = 0; i < n; ++i) {
        ocr_doc_block* b = list[old + uint32_t(i)];
        ocr_doc_line* tag = EC_ALLOC(ocr_doc_line, 1);
        ocr_doc_line** own = EC_ALLOC(ocr_doc_line*, 1);
        // One of the two allocations may have succeeded, so both are released. Tags attached in
        // earlier rounds stay with their blocks.
        if (!tag || !own) {
            EC_FREE(tag);
            EC_FREE(own);
            return kExtNoMemory;
        }
        own[0] = tag;
        // The same record is reachable from the block and from doc->lines. It must be treated as
        // one object: a change through either path shows in both, and it may be released once.
        b->lines = own;
        b->line_count = 1;
        // The count grows one tag at a time, so after a failure it covers just the tags that
        // exist.
        doc->lines[doc->line_count++] = tag;
    }
    return kExtOk;
}

ocr_status ext_block_elements(ocr_doc_block* b, int32_t n) {
    if (n <= 0) return kExtOk;
    ocr_doc_char** chars = EC_ALLOC(ocr_doc_char*, n);
    if (!chars) return kExtNoMemory;
    // The list is attached before its elements are made and char_count follows each success, so
    // after a failure the block still describes exactly the records it holds.
    b->chars = chars;
    for (int32_t i = 0; i < n; ++i) {
        if (!(chars[i] = EC_ALLOC(ocr_doc_char, 1))) return kExtNoMemory;
        b->char_count = uint32_t(i + 1);
    }
    return kExtOk;
}

ocr_status ext_extractareacharacter(ocr_point start, ocr_point end, const ocr_rect* hints, int32_t hint_count,
                                    const ocr_document_structure* doc, ocr_doc_char*** chars, int32_t* count) {
    *chars = nullptr, *count = 0;
    if (!doc || !doc->chars) return kExtOk;
    const int32_t sx = OCR_POINT_X(start), sy = OCR_POINT_Y(start), ex = OCR_POINT_X(end), ey = OCR_POINT_Y(end);
    // One test serves both the counting pass and the filling pass, so the array size and the
    // number of entries written cannot differ. The region's borders are inclusive: a box whose
    // left equals the start x is taken.
    const auto taken = [&](const ocr_doc_char* c) {
        if (!c) return false;
        const ocr_rect& b = c->rect;
        if (b.left < sx || b.right > ex || b.top < sy || b.bottom > ey) return false;
        switch (code_of(c)) {
        // Line breaks, blanks and the codes at the top of the range are no content to search, so
        // they are dropped whatever their position.
        case 10: case 11: case 12: case 32: case 0x8140: case 0xFFFD: case 0xFFFE: case 0xFFFF: return false;
        default: break;
        }
        for (int32_t h = 0; hints && h < hint_count; ++h)
            if (touches(b, hints[h])) return false;
        return true;
    };
    int32_t n = 0;
    for (uint32_t i = 0; i < doc->char_count; ++i) n += taken(doc->chars[i]);
    // Finding nothing is a success with a null array and count 0, so callers must look at the
    // count and not just at the status.
    if (n == 0) return kExtOk;
    ocr_doc_char** out = EC_ALLOC(ocr_doc_char*, n);
    if (!out) return kExtNoMemory;
    int32_t at = 0;
    for (uint32_t i = 0; i < doc->char_count; ++i)
        if (taken(doc->chars[i])) out[at++] = doc->chars[i];
    *chars = out;
    *count = n;
    return kExtOk;
}

// Splits temp's characters into kept and repeated ones in one pass, compacts the array, then frees
// the repeats. The document's own characters are compared but never removed; null entries of temp
// disappear in the compaction.
ocr_status ext_deleteduplicatecharacter(ocr_document_structure* doc, ocr_document_structure* temp, int32_t code_count) {
    if (!doc || !temp || !temp->chars) return kExtOk;
    ocr_doc_char** freed = EC_ALLOC(ocr_doc_char*, temp->char_count);
    if (!freed) {
        // Without room for the list the records stay: nothing is freed that a tag still lists.
        return kExtOk;
    }
    int32_t nfreed = 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < temp->char_count; ++i) {
        ocr_doc_char* t = temp->chars[i];
        if (!t) continue;
        bool duplicate = false;
        for (uint32_t k = 0; doc->chars && k < doc->char_count && !duplicate; ++k) {
            const ocr_doc_char* d = doc->chars[k];
            if (!d) continue;
            // With code_count 0 an identical box is enough, even if the codes differ. Otherwise
            // the boxes must touch and the codes agree after width conversion, so a character read
            // half-width in one pass and full-width in the other still counts as a repeat.
            duplicate = (code_count == 0 && same_box(t->rect, d->rect)) ||
                        (touches(t->rect, d->rect) && ext_to_zenkaku(code_of(t)) == ext_to_zenkaku(code_of(d)));
        }
        if (duplicate) freed[nfreed++] = t;
        else temp->chars[kept++] = t;
    }
    for (uint32_t i = kept; i < temp->char_count; ++i) temp->chars[i] = nullptr;
    temp->char_count = kept;
    // The array has already lost these pointers; the cell tags of both results are purged before
    // the memory goes.
    free_chars(temp, doc, freed, nfreed);
    EC_FREE(freed);
    return kExtOk;
}

// Works in three steps that must keep their order: repeats are zeroed as a mark, the lines drop
// marked characters, and only then are the records freed. Freeing earlier would make the line pass
// read released memory.
ocr_status ext_deleteequivalentcharacter(ocr_document_structure* doc) {
    if (!doc || !doc->chars) return kExtOk;
    const uint32_t n = doc->char_count;
    for (uint32_t i = 0; i < n; ++i) {
        ocr_doc_char* a = doc->chars[i];
        if (!a) continue;
        for (uint32_t j = i + 1; j < n; ++j) {
            ocr_doc_char* b = doc->chars[j];
            // Because j runs after i, the earliest of several equal characters survives. The test
            // for code 0 skips records already marked.
            if (b && code_of(b) != 0 && same_box(a->rect, b->rect) &&
                ext_to_zenkaku(code_of(a)) == ext_to_zenkaku(code_of(b)))
                memset(b, 0, sizeof *b);
        }
    }
    for (uint32_t l = 0; doc->lines && l < doc->line_count; ++l) {
        ocr_doc_line* line = doc->lines[l];
        if (!line || !line->chars) continue;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < line->char_count; ++i)
            if (line->chars[i] && code_of(line->chars[i]) != 0) line->chars[kept++] = line->chars[i];
        for (uint32_t i = kept; i < line->char_count; ++i) line->chars[i] = nullptr;
        line->char_count = kept;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        ocr_doc_char* c = doc->chars[i];
        // Code 0 is the mark, so a character that had code 0 from the start is removed along with
        // the repeats.
        if (c && code_of(c) != 0) doc->chars[kept++] = c;
        else EC_FREE(c);
    }
    for (uint32_t i = kept; i < n; ++i) doc->chars[i] = nullptr;
    doc->char_count = kept;
    return kExtOk;
}

ocr_status ext_addocrcharacter(const ocr_document_structure* doc, ocr_document_structure* temp, ocr_doc_char*** merged,
                               int32_t* merged_count) {
    *merged = nullptr, *merged_count = 0;
    const uint32_t own = doc && doc->chars ? doc->char_count : 0;
    const uint32_t added = temp && temp->chars ? temp->char_count : 0;
    ocr_doc_char** list = EC_ALLOC(ocr_doc_char*, size_t(own) + added);
    if (!list) return kExtNoMemory;
    // Pointers are carried over, not records, and null entries keep their places, so merged_count
    // is the plain sum of both counts: 40 and 5 give 45. The records are now reachable from the
    // merged array as well as from their source.
    for (uint32_t i = 0; i < own; ++i) list[i] = doc->chars[i];
    for (uint32_t i = 0; i < added; ++i) {
        if (temp->chars[i]) temp->chars[i]->block = nullptr;
        list[own + i] = temp->chars[i];
    }
    *merged = list;
    *merged_count = int32_t(own + added);
    return kExtOk;
}

void ext_cut_chars(ocr_document_structure* doc, ext_keyword_set* sets, int32_t set_count, int32_t first) {
    // Characters before first are neither examined nor moved. A first that is negative or past the
    // end makes the call do nothing.
    if (!doc || !doc->chars || first < 0 || uint32_t(first) >= doc->char_count) return;
    int64_t listed_count = 0;
    // This sum is an upper bound for keep, since null characters are counted here but skipped when
    // the array is filled.
    for (int32_t s = 0; sets && s < set_count; ++s)
        for (int32_t i = 0; sets[s].items && i < sets[s].item_count; ++i)
            for (int32_t o = 0; sets[s].items[i].extract_infos && o < sets[s].items[i].extract_info_count; ++o)
                listed_count += sets[s].items[i].extract_infos[o].num > 0 ? sets[s].items[i].extract_infos[o].num : 0;
    const uint32_t tail = doc->char_count - uint32_t(first);
    ocr_doc_char** keep = EC_ALLOC(ocr_doc_char*, listed_count);
    ocr_doc_char** freed = EC_ALLOC(ocr_doc_char*, tail);
    if (!keep || !freed) {
        // Without room to decide, every character stays.
        EC_FREE(keep);
        EC_FREE(freed);
        return;
    }
    int32_t nkeep = 0;
    for (int32_t s = 0; sets && s < set_count; ++s)
        for (int32_t i = 0; sets[s].items && i < sets[s].item_count; ++i)
            for (int32_t o = 0; sets[s].items[i].extract_infos && o < sets[s].items[i].extract_info_count; ++o) {
                const ext_extract_info& x = sets[s].items[i].extract_infos[o];
                for (int32_t k = 0; x.chars && k < x.num; ++k)
                    if (x.chars[k]) keep[nkeep++] = x.chars[k];
            }
    // Sorted for the binary search in listed. A character used by several occurrences appears more
    // than once, which does no harm.
    std::sort(keep, keep + nkeep, less_ptr);
    int32_t nfreed = 0;
    uint32_t at = uint32_t(first);
    // Survivors slide down in order. With 10 characters, first = 6 and two of the last four
    // listed, char_count becomes 8 and slots 8 and 9 are cleared.
    for (uint32_t i = uint32_t(first); i < doc->char_count; ++i) {
        ocr_doc_char* c = doc->chars[i];
        if (c && listed(keep, nkeep, c)) doc->chars[at++] = c;
        else if (c) freed[nfreed++] = c;
    }
    for (uint32_t i = at; i < doc->char_count; ++i) doc->chars[i] = nullptr;
    doc->char_count = at;
    free_chars(doc, nullptr, freed, nfreed);
    EC_FREE(keep);
    EC_FREE(freed);
}

int32_t ext_getdirectiondistance(const ocr_rect* a, const ocr_rect* b, const ext_distance_limits* limits,
                                 int32_t resolution, int32_t direction) {
    if (!a || !b || !limits) return -1;
    int32_t limit = 0, gap = -1;
    // For left and right the vertical ranges must meet, for above and below the horizontal ones; a
    // shared edge is enough. Without that the gap stays -1, however near the boxes are.
    const bool across_h = b->bottom >= a->top && a->bottom >= b->top;
    const bool across_v = b->right >= a->left && a->right >= b->left;
    switch (direction) {
    case 0:
        limit = limits->left;
        if (a->left >= b->right && across_h) gap = a->left - b->right;
        break;
    case 1:
        limit = limits->right;
        if (b->left >= a->right && across_h) gap = b->left - a->right;
        break;
    case 2:
        limit = limits->above;
        if (a->top >= b->bottom && across_v) gap = a->top - b->bottom;
        break;
    case 3:
        limit = limits->below;
        if (b->top >= a->bottom && across_v) gap = b->top - a->bottom;
        break;
    default: return -1;
    }
    // Touching boxes have gap 0, which is valid, so callers must test for a negative result and
    // not for zero.
    if (limit == 0 || gap < 0) return -1;
    // The product is taken in 64 bits and rounded down: resolution 300 and limit 3 give 45000 /
    // 400 = 112, so a gap of 112 passes and 113 gives -1. Negative limits skip this test.
    if (limit > 0 && int64_t(gap) > int64_t(resolution) * limit * 50 / 400) return -1;
    return gap;
}

int32_t ext_checkcharbetween(const ocr_document_structure* doc, const ocr_rect* a, const ocr_rect* b) {
    if (!doc || !doc->chars || !a || !b) return 0;
    // The search area is the box around both rectangles. With a at x 0 to 10 and b at 50 to 60 in
    // one row, a character at 20 to 30 blocks, while one at 5 to 15 overlaps a and is taken as
    // part of it.
    const ocr_rect u{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                     std::max(a->bottom, b->bottom)};
    for (uint32_t i = 0; i < doc->char_count; ++i) {
        const ocr_doc_char* c = doc->chars[i];
        if (!c || !overlaps_strictly(c->rect, u) || overlaps_strictly(c->rect, *a) || overlaps_strictly(c->rect, *b))
            continue;
        if (!separator(code_of(c))) return 1;
    }
    return 0;
}

// Pairs each item occurrence with its nearest reachable datum occurrence. Without any item
// occurrences each datum gets a tuple of its own. On failure the tuples made so far stay in the
// lists, where ext_freetuple can release them.
ocr_status get_tuples(const ocr_document_structure* doc, const ext_keyword_set* sets, int32_t set_count,
                      ext_tuple_list* lists) {
    if (!sets || !lists) return kExtOk;
    // Above and left are off, below and right have no limit, so a datum may lie at any distance to
    // the right of or under its item.
    static const ext_distance_limits kLimits{0, 0, -1, 0, -1};
    for (int32_t s = 0; s < set_count; ++s) {
        const ext_keyword_set& set = sets[s];
        ext_tuple_list& list = lists[s];
        int64_t room = 0;
        // Each occurrence yields at most one tuple, so the number of occurrences is enough room
        // for add, which does not check bounds itself.
        for (int32_t i = 0; set.items && i < set.item_count; ++i) room += std::max(0, set.items[i].extract_info_count);
        const bool no_items = room == 0;
        if (no_items)
            for (int32_t d = 0; set.data && d < set.data_count; ++d) room += std::max(0, set.data[d].extract_info_count);
        if (room == 0) continue;
        list.tuples = EC_ALLOC(ext_tuple*, room);
        if (!list.tuples) return kExtNoMemory;
        const auto add = [&](const ext_item_entry* item, const ext_extract_info* item_info, const ext_data_entry* data,
                             const ext_extract_info* data_info) {
            // Both records are always made, so a tuple with one side missing holds a zeroed record
            // there instead of a null pointer. The count of 1 narrows the borrowed list to the
            // single occurrence paired.
            ext_tuple* t = EC_ALLOC(ext_tuple, 1);
            ext_item_entry* ti = EC_ALLOC(ext_item_entry, 1);
            ext_data_entry* td = EC_ALLOC(ext_data_entry, 1);
            if (!t || !ti || !td) {
                EC_FREE(t);
                EC_FREE(ti);
                EC_FREE(td);
                return false;
            }
            if (item) {
                ti->keyword = item->keyword;
                ti->extract_infos = const_cast<ext_extract_info*>(item_info);
                ti->extract_info_count = 1;
            }
            if (data) {
                td->labels = data->labels;
                td->label_count = data->label_count;
                td->extract_infos = const_cast<ext_extract_info*>(data_info);
                td->extract_info_count = 1;
            }
            t->item = ti;
            t->data = td;
            list.tuples[list.count++] = t;
            return true;
        };
        // Separates two cases: a set with no found datum still reports its items alone, while in a
        // set that has some, an item that reaches none of them gets no tuple.
        const bool have_data = [&] {
            for (int32_t d = 0; set.data && d < set.data_count; ++d)
                if (set.data[d].extract_info_count > 0 && set.data[d].extract_infos) return true;
            return false;
        }();
        for (int32_t i = 0; !no_items && i < set.item_count; ++i) {
            const ext_item_entry& item = set.items[i];
            for (int32_t o = 0; item.extract_infos && o < item.extract_info_count; ++o) {
                const ext_extract_info& io = item.extract_infos[o];
                if (!have_data) {
                    if (!add(&item, &io, nullptr, nullptr)) return kExtNoMemory;
                    continue;
                }
                const ext_data_entry* best_d = nullptr;
                const ext_extract_info* best_o = nullptr;
                int32_t best_gap = -1;
                for (int32_t d = 0; set.data && d < set.data_count; ++d)
                    for (int32_t e = 0; set.data[d].extract_infos && e < set.data[d].extract_info_count; ++e) {
                        const ext_extract_info& de = set.data[d].extract_infos[e];
                        for (int32_t dir : {1, 3}) {
                            const int32_t gap = ext_getdirectiondistance(&io.area, &de.area, &kLimits, 400, dir);
                            // Only a strictly smaller gap replaces the best, so on a tie the first
                            // one met wins, and for one datum right is tried before below. The
                            // cheap gap test comes before the obstacle test, which scans the whole
                            // page.
                            if (gap < 0 || (best_gap >= 0 && gap >= best_gap)) continue;
                            if (ext_checkcharbetween(doc, &io.area, &de.area)) continue;
                            best_gap = gap, best_d = &set.data[d], best_o = &de;
                        }
                    }
                // The chosen datum is not reserved, so several items may be paired with the same
                // one.
                if (best_d && !add(&item, &io, best_d, best_o)) return kExtNoMemory;
            }
        }
        for (int32_t d = 0; no_items && set.data && d < set.data_count; ++d)
            for (int32_t e = 0; set.data[d].extract_infos && e < set.data[d].extract_info_count; ++e)
                if (!add(nullptr, nullptr, &set.data[d], &set.data[d].extract_infos[e])) return kExtNoMemory;
        // When nothing was paired the array is dropped, leaving the set with a null list and count
        // 0, as for a set without occurrences.
        if (list.count == 0) {
            EC_FREE(list.tuples);
            list.tuples = nullptr;
        }
    }
    return kExtOk;
}

ocr_status ext_freetuple(ext_tuple_list* lists, int32_t set_count) {
    if (!lists) return kExtOk;
    for (int32_t s = 0; s < set_count; ++s) {
        for (int32_t t = 0; lists[s].tuples && t < lists[s].count; ++t)
            if (ext_tuple* x = lists[s].tuples[t]) {
                // The two records go before the tuple that holds their addresses.
                EC_FREE(x->item);
                EC_FREE(x->data);
                EC_FREE(x);
            }
        EC_FREE(lists[s].tuples);
    }
    EC_FREE(lists);
    return kExtOk;
}

ocr_status ext_setitemresult(const ext_item_entry* items, int32_t count, int32_t factor, ocr_document_structure* doc,
                             int32_t* blocks) {
    *blocks = 0;
    if (!items || count <= 0) return kExtOk;
    // Items and data have different record types, so their occurrence lists and counts are copied
    // into two parallel arrays that set_extract_blocks can read for either.
    const ext_extract_info** infos = EC_ALLOC(const ext_extract_info*, count);
    int32_t* counts = EC_ALLOC(int32_t, count);
    // Preset to the memory error, so a failed allocation skips the work and still passes through
    // the releases below.
    ocr_status st = kExtNoMemory;
    if (infos && counts) {
        for (int32_t i = 0; i < count; ++i) infos[i] = items[i].extract_infos, counts[i] = items[i].extract_info_count;
        st = set_extract_blocks(infos, counts, count, kExtBlockKeyword, factor, doc, blocks);
    }
    EC_FREE(infos);
    EC_FREE(counts);
    return st;
}

ocr_status ext_setdataresult(const ext_data_entry* data, int32_t count, int32_t factor, ocr_document_structure* doc,
                             int32_t* blocks) {
    *blocks = 0;
    if (!data || count <= 0) return kExtOk;
    // Same route as the items, but the blocks get the value kind. Only the temporary arrays are
    // released; the occurrences stay with the data entries.
    const ext_extract_info** infos = EC_ALLOC(const ext_extract_info*, count);
    int32_t* counts = EC_ALLOC(int32_t, count);
    ocr_status st = kExtNoMemory;
    if (infos && counts) {
        for (int32_t i = 0; i < count; ++i) infos[i] = data[i].extract_infos, counts[i] = data[i].extract_info_count;
        st = set_extract_blocks(infos, counts, count, kExtBlockValue, factor, doc, blocks);
    }
    EC_FREE(infos);
    EC_FREE(counts);
    return st;
}

ocr_status ext_setcharresult(int32_t factor, ocr_document_structure* doc, int32_t* blocks) {
    *blocks = 0;
    if (!doc || !doc->chars || doc->char_count == 0) return kExtOk;
    const int32_t n = int32_t(doc->char_count);
    int32_t first = 0;
    if (const ocr_status st = ext_append_text_blocks(doc, n, kExtBlockExtractResult, true, &first)) return st;
    *blocks = n;
    // A null character still takes a block, with a zero rectangle, so block first + i always
    // corresponds to doc->chars[i].
    for (int32_t i = 0; i < n; ++i) {
        ocr_doc_block* b = doc->blocks[first + i];
        b->rect = doc->chars[i] ? divided(doc->chars[i]->rect, factor) : ocr_rect{};
        if (const ocr_status st = ext_block_elements(b, 1)) return st;
    }
    return kExtOk;
}
