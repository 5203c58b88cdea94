// Item extraction: an item keyword searched among the characters of a region, horizontally
// and, when asked, vertically; every surviving slot becomes an occurrence of the item.
#include "ext_item.h"

#include <string.h>

#include "extractword.h"
#include "keyword.src/estimation.h"
#include "keyword.src/keywordocr.h"
#include "win32/mbstring.h"

namespace {

const char kSource[] = "extractword.src/ext_item";
#define EI_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define EI_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

// A match record of the codes (full width unless a placeholder is kept as 0).
ocr_status fill_match(keyword_match* match, const uint16_t* codes, int32_t n, bool placeholders) {
    // The count is set only once the array exists, so a failed call leaves no count without
    // characters behind it.
    match->chars = EI_ALLOC(keyword_char, n);
    if (!match->chars) return kExtNoMemory;
    match->char_count = n;
    // With placeholders set, a half-width asterisk becomes code 0, the mark of a run. Without it
    // the asterisk is widened like any other character and has to be found literally.
    for (int32_t i = 0; i < n; ++i)
        match->chars[i].code = placeholders && codes[i] == '*' ? 0 : ext_to_zenkaku(codes[i]);
    return kExtOk;
}

}  // namespace

// Decodes the token that extfile::token finds in the text and returns the number of codes. The
// caller's array needs room for kExtMaxKeywordChars codes when the length is not known beforehand;
// a longer token is cut there. Null arguments give 0, and no terminator is written.
int32_t ext_token_codes(const char* text, uint16_t* codes) {
    if (!text || !codes) return 0;
    size_t length = 0;
    const char* t = extfile::token(text, &length);
    int32_t n = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t);
    while (length > 0 && n < kExtMaxKeywordChars) {
        uint16_t code = 0;
        const size_t used = cp932_decode(p, length, &code);
        // Bytes that cannot be decoded end the keyword, and the codes before them are kept.
        // Without this exit the loop would never advance.
        if (used == 0) break;
        codes[n++] = code;
        p += used;
        length -= used;
    }
    return n;
}

// Turns the item's keyword into a match record in which an asterisk is an ordinary character. An
// empty keyword is no error: it gives a record of zero characters.
ocr_status ext_setkeyword(const ext_item_entry* item, keyword_match* match) {
    if (!item || !match) return kExtOk;
    uint16_t codes[kExtMaxKeywordChars];
    const int32_t n = ext_token_codes(item->keyword, codes);
    match->neighbour_check = item->neighbour_check;
    return fill_match(match, codes, n, false);
}

// Joins the codes of all labels, in label order, into one pattern. The first pass only counts, the
// second writes; both decode the same texts, so the writes fit the array exactly. Labels of 2 and
// 3 codes give a total of 5, with the second label starting at index 2.
ocr_status ext_setdateitem(const ext_data_entry* data, keyword_match* match) {
    if (!data || !match) return kExtOk;
    int32_t total = 0;
    for (int32_t l = 0; data->labels && l < data->label_count; ++l) {
        uint16_t codes[kExtMaxKeywordChars];
        total += ext_token_codes(data->labels[l].text, codes);
    }
    uint16_t* all = EI_ALLOC(uint16_t, total);
    if (!all) return kExtNoMemory;
    int32_t at = 0;
    for (int32_t l = 0; data->labels && l < data->label_count; ++l) at += ext_token_codes(data->labels[l].text, all + at);
    const ocr_status st = fill_match(match, all, at, true);
    EI_FREE(all);
    return st;
}

// Builds the pattern of a single label and notes in def which characters its runs admit, by class
// flags and by explicit codes. A label number out of range returns success with both records
// untouched.
ocr_status ext_setdateitemhier(const ext_data_entry* data, keyword_def* def, keyword_match* match, int32_t label) {
    if (!data || !def || !match || !data->labels || label < 0 || label >= data->label_count) return kExtOk;
    const ext_data_label& l = data->labels[label];
    uint16_t codes[kExtMaxKeywordChars];
    const int32_t n = ext_token_codes(l.text, codes);
    if (ocr_status st = fill_match(match, codes, n, true)) return st;
    // Indexed directly by the kind value, so the order must follow the EXT_KIND constants. The
    // range test below keeps the -1 entry and unknown kinds from being used as an index into
    // class_flags.
    static const int32_t kClassOfKind[] = {-1, KW_NUM, KW_ALP, KW_PER, KW_HYP, KW_HRG, KW_KTK, KW_KJI};
    for (int32_t k = 0; l.categories && k < l.category_count; ++k) {
        const uint8_t kind = l.categories[k];
        if (kind == EXT_KIND_ALL) {
            def->all_flags[0] = def->all_flags[1] = 1;
        } else if (kind >= EXT_KIND_NUM && kind <= EXT_KIND_KJI) {
            def->class_flags[kClassOfKind[kind]][0] = def->class_flags[kClassOfKind[kind]][1] = 1;
        }
    }
    if (l.codes && l.code_count > 0) {
        // def gets an array of its own, so the label's list can be released independently. The
        // codes are copied as they stand, without the widening that the pattern characters go
        // through.
        def->extra_codes = EI_ALLOC(uint16_t, l.code_count);
        if (!def->extra_codes) return kExtNoMemory;
        memcpy(def->extra_codes, l.codes, sizeof(uint16_t) * size_t(l.code_count));
        def->extra_code_count = l.code_count;
    }
    return kExtOk;
}

// Horizontal search for one item: the characters are labelled, the consistency estimation forms
// slots from them, and the later steps weed the slots out and set their areas. A slot is dropped
// by setting slot_matched to 0, not by removing it. Each step runs only if those before it
// succeeded. With a multiple other than 0 or 1 neither estimation nor the pitch check runs.
ocr_status sub_extract_item_yoko(int32_t resolution, ocr_document_structure* doc, keyword_match* match,
                                 const int32_t* cells, int32_t multiple, int32_t consistency_permille,
                                 int32_t min_match_permille, int32_t search_mode, int32_t** remembered) {
    ocr_status st = kExtOk;
    // A nonzero mode also filters the labels by each character's neighbours. The link arrays are
    // needed for that filter alone and are freed whatever the status.
    if (search_mode != 0) {
        const uint32_t n = doc->char_count;
        int32_t* previous = EI_ALLOC(int32_t, n);
        int32_t* next = EI_ALLOC(int32_t, n);
        if (!previous || !next) st = kExtNoMemory;
        if (!st) setneighbourchar(doc, previous, next, match->neighbour_check == 1);
        if (!st) st = setlabelkeyword(doc, match, 1, search_mode);
        if (!st) st = filterlabelneighbour(doc, match, 1, previous, next, cells);
        EI_FREE(previous);
        EI_FREE(next);
    } else {
        st = setlabelkeyword(doc, match, 1, 0);
    }
    if (!st && multiple == 0) st = consistencyestimation(doc, resolution, match, 1, cells, 0, consistency_permille);
    if (!st && multiple == 1)
        st = consistencyestimationmulti2(doc, resolution, match, 1, cells, 0, consistency_permille);
    int32_t* kept = nullptr;
    // Taken before the pitch and insertion checks, since those may clear slots. Only slots with a
    // slot_parts of 1 are remembered; the others get 0 and cannot come back. The array is handed
    // over at once, so the caller frees it even when a later step fails.
    if (!st && remembered) {
        kept = EI_ALLOC(int32_t, match->slot_count);
        if (!kept) st = kExtNoMemory;
        for (int32_t h = 0; kept && h < match->slot_count; ++h)
            kept[h] = match->slot_parts && match->slot_parts[h] == 1 && match->slot_matched ? match->slot_matched[h] : 0;
        *remembered = kept;
    }
    // A mode-4 item allows the relaxed pitch ratio for its own search only.
    if (!st && multiple == 0) st = checkpitchyoko(doc, match, 1, search_mode == 4 ? kPitchRatioMode4 : kPitchRatio);
    if (!st) st = checkinsertcharyoko(doc, match, 1, multiple, search_mode);
    // A slot remembered with 5 and cleared since gets its 5 back and keeps it in the array; one
    // that is still live has its entry set to 0. Nonzero entries thus mark exactly the readmitted
    // slots. This comes before checkmatchcount, so they still have to pass the minimum match and
    // the duplicate test.
    for (int32_t h = 0; !st && kept && h < match->slot_count; ++h) {
        if (kept[h] >= 1 && match->slot_matched[h] == 0) match->slot_matched[h] = kept[h];
        else kept[h] = 0;
    }
    if (!st) st = checkmatchcount(match, 1, 1, min_match_permille);
    if (!st) st = setkeywordarea(match, 1, doc);
    if (!st) st = deleteduplicatearea(doc, match, 1);
    if (!st) st = multiple == 1 ? checkcharinarea(doc, match, 1) : extendkeywordareayoko(match, 1, doc, cells);
    return st;
}

// Vertical search on the match record that the horizontal pass has used. It does no labelling of
// its own, so it must run second, and the horizontal occurrences must be copied out before it
// because the slots are freed first. The cells given must be the vertical numbering.
ocr_status sub_extract_item_tate(int32_t resolution, ocr_document_structure* doc, keyword_match* match,
                                 const int32_t* cells, int32_t multiple, int32_t consistency_permille,
                                 int32_t min_match_permille) {
    free_keyword_slots(match);
    ocr_status st = kExtOk;
    if (multiple == 0) {
        st = consistencyestimation(doc, resolution, match, 1, cells, 1, consistency_permille);
        if (!st) st = checkpitchtate(doc, match, 1);
    } else if (multiple == 1) {
        st = consistencyestimationmulti2(doc, resolution, match, 1, cells, 1, consistency_permille);
    }
    if (!st) st = checkinsertchartate(doc, match, 1, multiple);
    if (!st) st = checkmatchcount(match, 1, 1, min_match_permille);
    if (!st) st = setkeywordarea(match, 1, doc);
    if (!st) st = deleteduplicatearea(doc, match, 1);
    if (!st) st = multiple == 1 ? checkcharinarea(doc, match, 1) : extendkeywordareatate(match, 1, doc, cells);
    return st;
}

// Appends one occurrence to items[e] for each slot of matches[e] whose slot_matched is at least 1.
// With 2 occurrences held and 3 live slots, a new list of 5 is made and the new ones take indexes
// 2 to 4. If memory runs out at a later entry, earlier entries keep what they were given.
ocr_status ext_setitemextractinfo(ocr_doc_char* const* chars, int32_t count, const keyword_match* matches,
                                  int32_t entry_count, ext_item_entry* items, int32_t direction) {
    if (!matches || !items) return kExtOk;
    for (int32_t e = 0; e < entry_count; ++e) {
        const keyword_match& m = matches[e];
        ext_item_entry& item = items[e];
        int32_t n = 0;
        for (int32_t s = 0; m.slot_matched && s < m.slot_count; ++s) n += m.slot_matched[s] >= 1;
        if (n == 0) continue;
        const int32_t L = m.char_count;
        const int32_t old = item.extract_info_count > 0 ? item.extract_info_count : 0;
        ext_extract_info* list = EI_ALLOC(ext_extract_info, size_t(old) + size_t(n));
        if (!list) return kExtNoMemory;
        // The per-position arrays of the new records come first, so that a refusal leaves the
        // entry as it was.
        bool ok = true;
        for (int32_t i = old; i < old + n && ok; ++i) {
            list[i].chars = EI_ALLOC(ocr_doc_char*, L);
            list[i].char_values = EI_ALLOC(int32_t, L);
            list[i].marks_a = EI_ALLOC(int32_t, L);
            list[i].marks_b = EI_ALLOC(int32_t, L);
            ok = list[i].chars && list[i].char_values && list[i].marks_a && list[i].marks_b;
        }
        if (!ok) {
            // Covers all the new records, including those the loop above never reached, whose
            // pointers are still null from the zeroed allocation.
            for (int32_t i = old; i < old + n; ++i) {
                EI_FREE(list[i].chars);
                EI_FREE(list[i].char_values);
                EI_FREE(list[i].marks_a);
                EI_FREE(list[i].marks_b);
            }
            EI_FREE(list);
            return kExtNoMemory;
        }
        // A shallow copy: the inner arrays of the old occurrences now belong to the new list, so
        // only the old outer array may be freed below.
        if (old) memcpy(list, item.extract_infos, sizeof(ext_extract_info) * size_t(old));
        int32_t at = old;
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (m.slot_matched[s] < 1) continue;
            ext_extract_info& x = list[at++];
            if (m.slot_area) x.area = m.slot_area[s];
            if (m.slot_search_area) x.e_area = m.slot_search_area[s];
            x.num = x.mark_a_count = x.mark_b_count = L;
            int32_t first = -1, last = -1;
            for (int32_t k = 0; k < L; ++k) {
                const keyword_char& c = m.chars[k];
                const int32_t t = c.slot_target ? c.slot_target[s] : -1;
                // A position without a usable target keeps its zeros: no character, value 0 and
                // both marks 0.
                if (t < 0 || t >= count || !chars) continue;
                x.chars[k] = chars[t];
                x.char_values[k] = c.slot_rank ? c.slot_rank[s] : 0;
                x.marks_a[k] = x.marks_b[k] = 1;
                if (first < 0) first = k;
                last = k;
            }
            // The rate is measured against the whole keyword, the density against the span from
            // the first to the last position found. For 5 characters with 3 matched at positions
            // 0, 1 and 3, the rate is 3/5 = 0.6 and the density 3/4 = 0.75.
            x.rate = L > 0 ? float(m.slot_matched[s]) / float(L) : 0.0f;
            x.density = first < 0 ? 1.0f : float(m.slot_matched[s]) / float(last - first + 1);
            x.lineage = m.slot_parts ? m.slot_parts[s] : 0;
            x.cell_no = 1;
            x.tate = direction;
            x.w_num = 0;
        }
        EI_FREE(item.extract_infos);
        item.extract_infos = list;
        item.extract_info_count = old + n;
    }
    return kExtOk;
}

namespace {

// The flag of every occurrence of the item: 0 for those it held before the pass, then the
// remembered value of each live slot, in slot order, as the occurrences were appended.
ocr_status verify_readmitted(const ext_item_readmission& r, const keyword_match& m, const int32_t* remembered,
                             int32_t before, ocr_document_structure* doc, const int32_t* areas, ext_item_entry* item) {
    int32_t* flags = EI_ALLOC(int32_t, item->extract_info_count);
    if (!flags) return kExtNoMemory;
    int32_t at = before;
    // Must use the same live test and slot order as ext_setitemextractinfo, so that flags[i]
    // belongs to occurrence i. With before 2, slots matched 4, 0, 3 and remembered 0, 0, 3, the
    // flags are 0, 0, 0, 3.
    for (int32_t s = 0; m.slot_matched && s < m.slot_count && at < item->extract_info_count; ++s)
        if (m.slot_matched[s] >= 1) flags[at++] = remembered ? remembered[s] : 0;
    const ocr_status st = r.verify(r.context, doc, areas, item, flags);
    EI_FREE(flags);
    return st;
}

}  // namespace

// Searches the item horizontally and, when its vertical is 1, vertically as well, appending the
// occurrences of each pass before the next begins. One match record serves both passes.
ocr_status sub_extract_item(int32_t resolution, ocr_doc_char** chars, int32_t count, ocr_document_structure* doc,
                            ext_item_entry* item, int32_t search_mode, const ext_item_readmission* readmission) {
    if (!doc || !item || count < 0) return kExtOk;
    keyword_match match{};
    ocr_status st = ext_setkeyword(item, &match);
    ocr_doc_char** own = doc->chars;
    const uint32_t own_count = doc->char_count;
    // From here to the restore at the end the document shows only the region, so area numbers,
    // cell numbers and slot targets are all indexes into chars. An early return in between would
    // leave the caller's document with the wrong list.
    doc->chars = chars;
    doc->char_count = uint32_t(count);
    int32_t* areas = EI_ALLOC(int32_t, count);
    int32_t* cells = EI_ALLOC(int32_t, count);
    const int32_t capacity = int32_t(doc->area_count) + 1;
    const ocr_doc_area** nodes = EI_ALLOC(const ocr_doc_area*, capacity);
    int32_t* groups = EI_ALLOC(int32_t, capacity);
    if (!st && (!areas || !cells || !nodes || !groups)) st = kExtNoMemory;
    int32_t node_count = 0;
    if (!st) {
        int32_t counter = 0, node = 0, group = 0;
        keyword_number_areas(doc, doc->root, areas, &counter);
        makeareatable(doc->root, nodes, groups, capacity, &node, &group);
        // node is taken as the index of the last table entry, hence the 1 added; without a root
        // the table is empty.
        node_count = doc->root ? node + 1 : 0;
        st = setcellnoyoko(areas, count, nodes, groups, node_count, resolution, cells);
    }
    int32_t* remembered = nullptr;
    // Read before anything is appended, so that the verification can tell the old occurrences from
    // those of this pass.
    const int32_t before = item->extract_info_count > 0 ? item->extract_info_count : 0;
    if (!st)
        st = sub_extract_item_yoko(resolution, doc, &match, cells, item->multiple, item->consistency_permille,
                                   item->min_match_permille, search_mode, readmission ? &remembered : nullptr);
    if (!st) st = ext_setitemextractinfo(chars, count, &match, 1, item, 0);
    // Runs while the match record still holds the horizontal slots, which the vertical pass frees.
    // Vertical occurrences are therefore not put to the verification.
    if (!st && readmission && readmission->verify)
        st = verify_readmitted(*readmission, match, remembered, before, doc, areas, item);
    EI_FREE(remembered);
    if (!st && item->vertical == 1) {
        // The cell numbers are overwritten for the vertical direction; the area numbers and the
        // area table serve both.
        st = setcellnotate(areas, count, nodes, groups, node_count, resolution, cells);
        if (!st)
            st = sub_extract_item_tate(resolution, doc, &match, cells, item->multiple, item->consistency_permille,
                                       item->min_match_permille);
        if (!st) st = ext_setitemextractinfo(chars, count, &match, 1, item, 1);
    }
    doc->chars = own;
    doc->char_count = own_count;
    EI_FREE(areas);
    EI_FREE(cells);
    EI_FREE(nodes);
    EI_FREE(groups);
    free_keyword_match(&match);
    return st;
}
