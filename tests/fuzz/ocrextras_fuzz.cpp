// The business-card database as a file of arbitrary bytes: reading, scoring with made-up
// similarities and ranking.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "memcorewrapper.h"
#include "mis_readmeishidb.h"

namespace {
// Rewritten for every input, since the database reader takes a path; the process id separates
// parallel runs.
std::string g_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = "/tmp/ocrextras_fuzz_" + std::to_string(getpid()) + ".txt";
    if (const char* dir = std::getenv("FUZZ_SEEDS")) {
        const std::string seed = "\n1\n500 ALPHA extra\r\n3 BETA\n\n\n\n2\r\n7 GAMMA\n\n";
        std::ofstream(std::string(dir) + "/cards", std::ios::binary) << seed;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    ext_keyword_set* sets = nullptr;
    mis_card_entry* cards = nullptr;
    uint32_t n = 0;
    // Scoring and ranking need a complete database, so they run only when the reading returns 0.
    // The release below runs in both cases, on null and zero if nothing was stored.
    if (mis_readmeishidb(g_file.c_str(), &sets, &n, &cards) == 0) {
        // Similarities from the input bytes, some of them negative.
        size_t k = 0;
        for (uint32_t c = 0; c < n; ++c)
            for (int32_t i = 0; i < sets[c].item_count; ++i) {
                ext_keyword_item& item = sets[c].items[i];
                item.extract_infos = static_cast<ext_item_match*>(ocr_mem_calloc(2, sizeof(ext_item_match), OCR_MEM_HERE));
                // Without the records the item is skipped before its count is set to 2, so the
                // count never promises records that were not allocated.
                if (!item.extract_infos) continue;
                item.extract_info_count = 2;
                // A byte maps to a rate from -0.5 (0) through 0 (64) to about 1.49 (255), so rates
                // above 1 occur too. The index wraps round the input, letting a few bytes serve
                // many items.
                item.extract_infos[0].rate = (int(data[k++ % size]) - 64) / 128.0f;
                item.extract_infos[1].rate = (int(data[k++ % size]) - 64) / 128.0f;
            }
        mis_calc_card_scores(sets, n, cards);
        mis_match_entry* out = nullptr;
        // Asks for 0 to 7 matches; the ranking takes the number by pointer. The list it returns is
        // released only when the call succeeds.
        uint32_t wanted = size ? data[0] % 8 : 0;
        if (mis_setmatchresult(sets, n, cards, &out, &wanted) == 0) zuvo_ocr_free_match_result(out);
    }
    mis_free_cards(sets, n, cards);
    return 0;
}
