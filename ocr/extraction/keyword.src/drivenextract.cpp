// The keyword loop of the keyword extraction: the keyword file, the widened character
// list and its area numbers, every keyword's label, number, date and company steps with the
// blocks they append, and the new characters of those blocks.
#include <string.h>

#include "ext_document_services.h"
#include "keyword.src/keywordocr.h"
#include "keyword.src/wordmatching.h"

namespace {

const char kSource[] = "keyword.src/drivenextract";
#define KD_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define KD_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

// One keyword of the list through its label, number, date and company steps.
ocr_status run_keyword(ocr_document_structure* doc, int32_t r, keyword_def& k, keyword_value_def& v,
                       const int32_t* areas) {
    // A and B count the keyword and value blocks appended so far; C and D count the values of the
    // date and company steps. Every step below runs only while st is 0, so the first failure skips
    // the rest and is returned.
    int32_t A = 0, B = 0, C = 0, D = 0;
    ocr_status st = keyword_estimate_label_matches(doc, r, &k, areas);
    if (!st) st = numbersegmentation(r, doc, &k, &v, &k.numbers, areas);
    if (!st) st = keyword_link_numbers(r, &k, &k.numbers);
    if (!st) st = keyword_check_number_gap(doc, &k, &k.numbers);
    if (!st) st = keyword_keep_nearest_direction(&k, &k.numbers);
    if (!st) st = keyword_keep_best_ratio(&k, &k.numbers);
    if (!st) st = setwordmatchingresult(&k, 1, doc, &A);
    if (!st) st = setarearesult(&k, &k.numbers, 1, doc, &B);
    // Without a date or company path, keyword and value blocks must come out in equal numbers, so
    // placeholders fill the shorter side. With A = 3 and B = 1, two value placeholders are added
    // and B becomes 3; with both at 0, one of each is added.
    if (!st && !v.date_path && !v.company_path) {
        if (A == 0 && B == 0) {
            A = B = 1;
            st = setdummyresult(doc, kExtBlockKeyword, 1);
            if (!st) st = setdummyresult(doc, kExtBlockValue, 1);
        } else if (A > B) {
            st = setdummyresult(doc, kExtBlockValue, A - B);
            B = A;
        } else if (A < B) {
            st = setdummyresult(doc, kExtBlockKeyword, B - A);
            A = B;
        }
    }
    // The date steps run only when the label step gave no keyword block. They search value labels
    // and patterns in place of the plain numbers.
    if (!st && A == 0 && v.date_path) {
        st = keyword_extract_dates(r, doc, &k, &v, areas);
        if (!st) st = keyword_estimate_value_label_matches(doc, r, &k, areas);
        if (!st) st = keyword_link_value_patterns(r, &k, &v);
        if (!st) st = keyword_check_value_gap(doc, &k, &v);
        if (!st) st = keyword_keep_nearest_value_direction(&k, &v);
        if (!st) st = keyword_keep_topmost_value(&k, &v);
        if (!st) st = setdatesegmentationresult(&v, 1, doc, &C);
        // A path that finds nothing still yields one placeholder value, so the keyword does not
        // vanish from the result.
        if (!st && C <= 0) {
            C = 1;
            st = setdummyresult(doc, kExtBlockValue, 1);
        }
        // Each date value gets a placeholder keyword block beside it, which is why C, like D
        // below, counts twice in the final sum.
        if (!st) st = setdummyresult(doc, kExtBlockKeyword, C);
    }
    if (!st && v.company_path) {
        st = keyword_extract_companies(r, doc, &k, &v, areas);
        if (!st) st = keyword_keep_rightmost_value(&v);
        if (!st) st = setdatesegmentationresult(&v, 1, doc, &D);
        if (!st && D <= 0) {
            D = 1;
            st = setdummyresult(doc, kExtBlockValue, 1);
        }
        if (!st) st = setdummyresult(doc, kExtBlockKeyword, D);
    }
    // The sum must equal the number of blocks this keyword appended, because they are found by
    // counting back from the end of the document's list. Two dates with A = B = 0 give 2 * 2 = 4
    // blocks.
    if (!st) st = setresultrootdomain(A + B + 2 * (C + D), doc);
    return st;
}

}  // namespace

// Links the last n blocks of the document to its root area, keeping their order: with 10 blocks
// and n = 4, blocks 6 to 9 are added. A missing root or an n of 0 or less is no error.
ocr_status setresultrootdomain(int32_t n, ocr_document_structure* result) {
    if (!result || !result->root || n <= 0) return kExtOk;
    ocr_doc_area* root = result->root;
    // Keeps block_count - n below from wrapping around in unsigned arithmetic.
    if (uint32_t(n) > result->block_count) n = int32_t(result->block_count);
    ocr_doc_block** list = KD_ALLOC(ocr_doc_block*, size_t(root->block_count) + size_t(n));
    if (!list) return kExtNoMemory;
    if (root->block_count) memcpy(list, root->blocks, sizeof(ocr_doc_block*) * root->block_count);
    for (int32_t i = 0; i < n; ++i) list[root->block_count + uint32_t(i)] = result->blocks[result->block_count - uint32_t(n) + uint32_t(i)];
    // Only the old pointer array goes, and only after the new one is filled, so running out of
    // memory leaves the root as it was.
    KD_FREE(root->blocks);
    root->blocks = list;
    root->block_count += uint32_t(n);
    return kExtOk;
}

// Appends to the page's character list the characters of blocks from first onward that have no
// owner yet. A character with an owner, the driver's marker included, counts as already listed.
ocr_status addnewcharsdomain(ocr_document_structure* result, int32_t first) {
    if (!result || !result->blocks || first < 0) return kExtOk;
    uint32_t added = 0;
    // This pass sets no owner, so a character held by two blocks is counted twice here. The count
    // is therefore an upper bound for the allocation, and the final length comes from at.
    for (uint32_t b = uint32_t(first); b < result->block_count; ++b)
        for (uint32_t e = 0; result->blocks[b] && result->blocks[b]->chars && e < result->blocks[b]->char_count; ++e)
            added += result->blocks[b]->chars[e] && !result->blocks[b]->chars[e]->block;
    if (added == 0) return kExtOk;
    ocr_doc_char** list = KD_ALLOC(ocr_doc_char*, size_t(result->char_count) + added);
    if (!list) return kExtNoMemory;
    if (result->char_count) memcpy(list, result->chars, sizeof(ocr_doc_char*) * result->char_count);
    uint32_t at = result->char_count;
    for (uint32_t b = uint32_t(first); b < result->block_count; ++b) {
        ocr_doc_block* block = result->blocks[b];
        for (uint32_t e = 0; block && block->chars && e < block->char_count; ++e) {
            ocr_doc_char* c = block->chars[e];
            if (!c || c->block) continue;
            // Setting the owner also marks the character as taken, so a second block holding it
            // does not list it again.
            c->block = block;
            c->line = block->lines && block->line_count ? block->lines[0] : nullptr;
            list[at++] = c;
        }
    }
    KD_FREE(result->chars);
    result->chars = list;
    result->char_count = at;
    return kExtOk;
}

ocr_status drivenextracttextblock(ocr_document_structure** result, ocr_document_structure** fresh, int32_t r) {
    if (!result || !*result) return kExtFailed;
    ocr_document_structure* doc = *result;
    keyword_list list{};
    ocr_status st = readkeyword(KEYWORD_FILE_NAME, &list.keywords, &list.keyword_count, &list.value_defs);
    if (st) {
        freekeyword(&list);
        return st;
    }
    ocr_doc_char** widened = nullptr;
    int32_t widened_count = 0;
    st = addocrcharacter(r, doc, fresh ? *fresh : nullptr, &list, &widened, &widened_count);
    if (st) {
        freekeyword(&list);
        return st;
    }
    // The steps of the loop work on the widened list through doc->chars. The document's own list
    // is set aside here and must be back in place before this function returns.
    ocr_doc_char** own = doc->chars;
    const uint32_t own_count = doc->char_count;
    doc->chars = widened;
    doc->char_count = uint32_t(widened_count);
    // One number per widened character, so this can only be sized after the widening. The list
    // owns the array and freekeyword releases it.
    list.area_numbers = KD_ALLOC(int32_t, widened_count);
    if (!list.area_numbers) {
        st = kExtNoMemory;
    } else {
        int32_t counter = 0;
        keyword_number_areas(doc, doc->root, list.area_numbers, &counter);
    }
    for (int32_t i = 0; !st && i < list.keyword_count; ++i)
        st = run_keyword(doc, r, list.keywords[i], list.value_defs[i], list.area_numbers);
    // Restored on success and failure alike, and before widened is freed, or the document would
    // keep a pointer to released memory.
    doc->chars = own;
    doc->char_count = own_count;
    KD_FREE(widened);
    freekeyword(&list);
    return st;
}

