#include <cstring>

#include "memcorewrapper.h"
#include "mis_readmeishidb.h"

ocr_status mis_setmatchresult(const ext_keyword_set*, uint32_t card_count, const mis_card_entry* cards,
                              mis_match_entry** out, uint32_t* wanted) {
    if (card_count < *wanted) *wanted = card_count;
    const uint32_t n = *wanted;
    if (n == 0) return 0;
    auto* list = static_cast<mis_match_entry*>(ocr_mem_calloc(n, sizeof(mis_match_entry), OCR_MEM_HERE));
    if (!list) return OCR_STATUS_NO_MEMORY;
    uint32_t used = 0;
    for (uint32_t c = 0; c < card_count; ++c) {
        const mis_match_entry e{uint32_t(cards[c].number), cards[c].score};
        uint32_t at = 0;
        while (at < used && list[at].score >= e.score) ++at;  // equal scores keep file order
        if (at == n) continue;
        const uint32_t keep = used < n ? used : n - 1;
        std::memmove(list + at + 1, list + at, (keep - at) * sizeof(mis_match_entry));
        list[at] = e;
        if (used < n) ++used;
    }
    *out = list;
    return 0;
}

namespace {

// The structure as the recognition prepares it: zeroed, with one zeroed page entry current.
bool ensure_first_entry(ocr_document_structure** doc) {
    if (!*doc) {
        *doc = static_cast<ocr_document_structure*>(ocr_mem_calloc(1, sizeof(ocr_document_structure), OCR_MEM_HERE));
        if (!*doc) return false;
    }
    ocr_document_structure& d = **doc;
    if (!d.areas) {
        d.areas = static_cast<ocr_doc_area**>(ocr_mem_calloc(1, sizeof(ocr_doc_area*), OCR_MEM_HERE));
        if (!d.areas) return false;
        d.area_count = 0;
    }
    if (d.area_count == 0) {
        d.areas[0] = static_cast<ocr_doc_area*>(ocr_mem_calloc(1, sizeof(ocr_doc_area), OCR_MEM_HERE));
        if (!d.areas[0]) return false;
        d.area_count = 1;
    }
    if (!d.root) d.root = d.areas[0];
    return true;
}

}  // namespace

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_document_matching(const ocr_document_input* input, const void* param,
                                                           ocr_document_structure** doc, mis_match_entry** matches,
                                                           uint32_t* count) try {
    if (!input || !input->image || !doc || !matches || !count) return OCR_STATUS_NULL_POINTER;
    const extraction_services& x = extraction_seam();
    ocr_status st = x.makeresult ? x.makeresult(input, param, doc) : OCR_STAGE_MEMORY;
    if (!ensure_first_entry(doc)) return OCR_STATUS_NO_MEMORY;
    if (st != 0) return st;
    ext_keyword_set* sets = nullptr;
    mis_card_entry* cards = nullptr;
    uint32_t card_count = 0;
    st = mis_readmeishidb("meishi_db.txt", &sets, &card_count, &cards);
    if (st == 0) {
        const ocr_bitmap_image& im = *input->image;
        const ocr_point start = OCR_POINT(im.start_x, im.start_y);
        const ocr_point end = OCR_POINT(im.end_x, im.end_y);
        st = x.extract_word ? x.extract_word(im.resolution, start, end, im.rects, im.rect_count, *doc, sets, card_count)
                            : OCR_STAGE_MEMORY;
    }
    if (st == 0) {
        mis_calc_card_scores(sets, card_count, cards);
        st = mis_setmatchresult(sets, card_count, cards, matches, count);
    }
    mis_free_cards(sets, card_count, cards);
    return st;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT void WINAPI zuvo_ocr_free_match_result(mis_match_entry* matches) { ocr_mem_free(matches, OCR_MEM_HERE); }
