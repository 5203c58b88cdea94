// The item-string similarity table over a form of 200 item texts (4 to 40 Shift-JIS
// characters) beside edlib aligning the same pairs as byte strings (global mode, with the
// alignment path), in the same run.
#include <benchmark/benchmark.h>
#include <edlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ls_alltbl.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

// Builds one fixed set of 200 pseudo-random texts and times two ways of comparing them pair by
// pair. text_form owns the texts and the keyword sets and node strings that point into them, so it
// has to outlive the calls that use them. In the first benchmark ls_alltbl hangs its result tables
// on the node strings and release() frees them before the next pass; the second walks the texts
// with edlib. Each benchmark builds its own form from the same seed, so both compare equal data.
constexpr int kNodes = 20;
constexpr int kTextsPerNode = 10;

// Texts drawn from a small set of kanji and a few ASCII letters, so that pairs share
// characters as item headings do.
struct text_form {
    std::vector<std::string> texts;
    std::vector<std::vector<ext_item_entry>> items;
    std::vector<ext_keyword_set> sets;
    std::vector<std::vector<uint16_t>> strings;
    std::vector<ls_node_strings> node_strings;

    text_form() {
        std::mt19937 rng(104);
        std::uniform_int_distribution<int> length(4, 40), pick(0, 39);
        texts.reserve(kNodes * kTextsPerNode);
        for (int t = 0; t < kNodes * kTextsPerNode; ++t) {
            std::string s;
            const int n = length(rng);
            for (int c = 0; c < n; ++c) {
                const int k = pick(rng);
                if (k < 4) {
                    s.push_back(char('A' + k));
                } else {
                    // k runs from 4 to 39 here and gives 36 two-byte codes: 4 yields 0x88 0xA3, 39
                    // yields 0x8C 0xC6.
                    s.push_back(char(0x88 + k / 8));
                    s.push_back(char(0x9F + k));
                }
            }
            texts.push_back(s);
        }
        items.resize(kNodes);
        strings.resize(kNodes);
        for (int i = 0; i < kNodes; ++i) {
            for (int j = 0; j < kTextsPerNode; ++j) {
                ext_item_entry e{};
                // Points into the text's own buffer, so texts must stay unchanged from here on.
                // Item 4 of node 3 is text 34.
                e.keyword = &texts[size_t(i * kTextsPerNode + j)][0];
                items[size_t(i)].push_back(e);
            }
            strings[size_t(i)].assign(kTextsPerNode, 0);
            ext_keyword_set set{};
            // Taken only once the inner vector has its ten entries, since a further push_back
            // could move them.
            set.items = items[size_t(i)].data();
            set.item_count = kTextsPerNode;
            sets.push_back(set);
            ls_node_strings ns{};
            ns.item_strings = strings[size_t(i)].data();
            ns.item_string_count = kTextsPerNode;
            node_strings.push_back(ns);
        }
    }
    // Frees from the inside out, as each level holds the pointers to the one below it. Clearing
    // item_similarity keeps the next pass from meeting a freed pointer.
    void release() {
        for (ls_node_strings& ns : node_strings) {
            for (uint16_t j = 0; ns.item_similarity && j < ns.item_string_count; ++j) {
                ls_item_similarity& s = ns.item_similarity[j];
                for (int32_t k = 0; s.nodes && k < s.count; ++k) ocr_mem_free(s.nodes[k].records, OCR_MEM_HERE);
                ocr_mem_free(s.nodes, OCR_MEM_HERE);
            }
            ocr_mem_free(ns.item_similarity, OCR_MEM_HERE);
            ns.item_similarity = nullptr;
        }
    }
};

void BM_ls_alltbl(benchmark::State& state) {
    text_form f;
    for (auto _ : state) {
        const ocr_status st =
            ls_alltbl(nullptr, nullptr, f.sets.data(), nullptr, nullptr, kNodes, f.node_strings.data());
        if (st) state.SkipWithError("ls_alltbl failed");
        benchmark::DoNotOptimize(f.node_strings[0].item_similarity);
        // Runs inside the timed loop, so the cost of freeing the tables counts too.
        f.release();
    }
    // 200 * 199 / 2 = 19900 pairs.
    state.counters["pairs"] = double(f.texts.size() * (f.texts.size() - 1) / 2);
}
BENCHMARK(BM_ls_alltbl)->Unit(benchmark::kMillisecond);

// The same unordered pairs (every text against every later one) through edlib.
void BM_edlib_pairs(benchmark::State& state) {
    text_form f;
    // The -1 sets no limit on the edit distance, so even very different texts are aligned to the
    // end.
    const EdlibAlignConfig config = edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_PATH, nullptr, 0);
    for (auto _ : state) {
        long total = 0;
        for (size_t a = 0; a < f.texts.size(); ++a)
            for (size_t b = a + 1; b < f.texts.size(); ++b) {
                EdlibAlignResult r = edlibAlign(f.texts[a].data(), int(f.texts[a].size()), f.texts[b].data(),
                                                int(f.texts[b].size()), config);
                total += r.editDistance;
                // The path task allocates the alignment, which the caller has to free for each
                // result.
                edlibFreeAlignResult(r);
            }
        benchmark::DoNotOptimize(total);
    }
    state.counters["pairs"] = double(f.texts.size() * (f.texts.size() - 1) / 2);
}
BENCHMARK(BM_edlib_pairs)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
