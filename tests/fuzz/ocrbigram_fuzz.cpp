/*
 * Stores the input after its first byte as a model file, loads it as a bigram model and aborts if
 * the loaded tables break their ordering or cannot be looked up. The low bit of the first byte
 * selects the encoding mode, which is set before the load and put back to 0 at the end. Records
 * built from the model's own codes are then scored with the model installed in the global forward
 * pointer. The seeds use the same layout, a mode byte followed by a model.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bigram.h"
#include "bigram_maker.h"
#include "globaldata.h"

ocr_engine_globals ocr_globals;

namespace {

using bigrammaker::value_of;

void write_seeds() {
    const char* seeds = getenv("FUZZ_SEEDS");
    if (!seeds) return;
    // Covers a model with no entries, an entry with no followers, and a code that follows itself.
    const std::vector<std::string> models = {
        bigrammaker::model_bytes({}),
        bigrammaker::model_bytes({{0x41, value_of(0.2), {{0x43, value_of(0.5)}, {0x42, value_of(0.25)}}},
                                  {0x2422, value_of(0.1), {{0x41, value_of(0.04)}}},
                                  {0x30, value_of(0.05), {}}}),
        bigrammaker::model_bytes({{0x2422, value_of(0.3), {{0x2422, value_of(0.3)}, {0x3021, value_of(0.01)}}},
                                  {0x3021, value_of(0.02), {{0x2422, value_of(0.6)}}}},
                                 value_of(0.5), value_of(0.25), '2'),
    };
    // Each model is written once per mode byte, as model1_0 and model1_1 for example.
    for (size_t i = 0; i < models.size(); ++i)
        for (char mode : {'\0', '\1'})
            bigrammaker::write(std::string(seeds) + "/model" + std::to_string(i) + "_" + std::to_string(int(mode)),
                               std::string(1, mode) + models[i]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    write_seeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The folder is made once per process; the file in it is overwritten by each input. A one-byte
    // input leaves it empty.
    static const std::string path = [] {
        char tmpl[] = "/tmp/ocrbigramfuzzXXXXXX";
        return std::string(mkdtemp(tmpl)) + "/model.bin";
    }();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    ocr_globals.encoding_mode = (data[0] & 1) ? OCR_ENCODING_SHIFT_JIS : OCR_ENCODING_ASCII;
    ocr_status st = 0;
    ocr_bigram_model* m = bigram_load_model(path.c_str(), &st);
    if (m) {
        // Codes stay in descending order and are found; records built from them are re-ranked.
        std::vector<ocr_result_char> records;
        for (int i = 0; i < m->count; ++i) {
            const ocr_bigram_entry& e = m->entries[i];
            // Equal neighbours pass; only a rise aborts, such as 0x30 followed by 0x41.
            if (i && m->entries[i - 1].code < e.code) abort();
            // A negative result counts as not found, which must not happen for a code taken from
            // the table itself.
            if (bigram_code_prob(e.code, m) < 0) abort();
            for (int k = 0; k < e.count; ++k) {
                if (k && e.next[k - 1].code < e.next[k].code) abort();
                if (bigram_pair_prob(e.code, e.next[k].code, m) < 0) abort();
            }
            ocr_result_char r{};
            for (int k = 0; k < 10; ++k)
                r.candidates[k] = {k < e.count ? e.next[k].code : e.code, uint16_t(900 + 10 * k + (i & 7))};
            // Every entry is still checked; only the string to be scored is capped at 64 records.
            if (records.size() < 64) records.push_back(r);
        }
        bigram_forward_model = m;
        bigram_score_string(records.data(), int(records.size()));
        // Cleared before the model is freed, so the global does not keep pointing at released
        // memory.
        bigram_forward_model = nullptr;
        bigram_free_model(m);
    } else if (st == 0) {
        abort();  // a failure always has its code
    }
    ocr_globals.encoding_mode = 0;
    return 0;
}
