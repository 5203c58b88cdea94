// Business-card matching: the page recognised, the cards of the database in the current
// folder searched in its characters, scored and ranked.
#include "extractword.src/ext_drivers.h"
#include "memcorewrapper.h"
#include "mis_readmeishidb.h"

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
    // The page is recognised plainly; the cards' sets are searched over the whole result.
    ocr_status st = ext_makeresult(input, param, doc, nullptr, 0, 0);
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
        st = extract_word(im.resolution, start, end, im.rects, im.rect_count, *doc, sets, int32_t(card_count),
                          int32_t((*doc)->char_count));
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

