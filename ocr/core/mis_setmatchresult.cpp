/*
 * Selects the best-scoring cards by inserting each one into a short list kept in descending score
 * order. The list is handed to the caller, who returns it through zuvo_ocr_free_match_result.
 */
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
        // A full list loses its last entry: with n = 3, used = 3 and at = 1, one entry moves from
        // 1 to 2 over the old last one.
        const uint32_t keep = used < n ? used : n - 1;
        std::memmove(list + at + 1, list + at, (keep - at) * sizeof(mis_match_entry));
        list[at] = e;
        if (used < n) ++used;
    }
    *out = list;
    return 0;
}

OCRCORE_EXPORT void WINAPI zuvo_ocr_free_match_result(mis_match_entry* matches) { ocr_mem_free(matches, OCR_MEM_HERE); }
