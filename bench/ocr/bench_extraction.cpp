// The clique search of the keyword estimation beside Boost Graph's Bron-Kerbosch on the label
// graphs the estimation builds (keywords of 4-8 characters, 1-3 labels per character, 100
// labels), and the consistency estimation over a page of 2000 characters.
#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_matrix.hpp>
#include <boost/graph/bron_kerbosch_all_cliques.hpp>

#include <random>
#include <vector>

#include "document_builder.h"
#include "extractword.src/clique.h"
#include "keyword.src/estimation.h"

namespace {

// A 100-vertex label graph: vertices grouped into keyword characters (never linked within a
// character), links between characters with the given density.
std::vector<int32_t> label_graph(double density, unsigned seed) {
    std::mt19937 random(seed);
    const int n = 100;
    std::vector<int> owner(n);
    int at = 0, character = 0;
    while (at < n) {
        const int labels = 1 + int(random() % 3);
        for (int i = 0; i < labels && at < n; ++i) owner[size_t(at++)] = character;
        character = (character + 1) % (4 + int(seed % 5));  // keywords of 4-8 characters
    }
    std::vector<int32_t> m(size_t(n * n), 0);
    std::uniform_real_distribution<double> u(0, 1);
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (owner[size_t(a)] != owner[size_t(b)] && u(random) < density) m[size_t(a * n + b)] = m[size_t(b * n + a)] = 1;
    return m;
}

void BM_ExtClique(benchmark::State& state) {
    const std::vector<int32_t> m = label_graph(state.range(0) / 10.0, 7);
    int64_t cliques = 0;
    for (auto _ : state) {
        int32_t count = 0;
        int32_t* rows = nullptr;
        ext_clique(100, m.data(), &count, &rows, 1000000);
        cliques = count;
        ocr_mem_free(rows, OCR_MEM_HERE);
    }
    state.counters["cliques"] = double(cliques);
}

// Writes every clique as a row of n + 1 entries ended by -1, the output ext_clique gives.
struct RowWriter {
    int64_t* count;
    std::vector<int32_t>* rows;
    template <class Clique, class Graph>
    void clique(const Clique& c, const Graph&) {
        ++*count;
        const size_t at = rows->size();
        rows->resize(at + 101, -1);
        size_t i = 0;
        for (auto v : c) (*rows)[at + i++] = int32_t(v);
    }
};

void BM_BoostBronKerbosch(benchmark::State& state) {
    const std::vector<int32_t> m = label_graph(state.range(0) / 10.0, 7);
    using Graph = boost::adjacency_matrix<boost::undirectedS>;
    Graph g(100);
    for (int a = 0; a < 100; ++a)
        for (int b = a + 1; b < 100; ++b)
            if (m[size_t(a * 100 + b)]) boost::add_edge(size_t(a), size_t(b), g);
    int64_t cliques = 0;
    for (auto _ : state) {
        cliques = 0;
        std::vector<int32_t> rows;
        boost::bron_kerbosch_all_cliques(g, RowWriter{&cliques, &rows}, 1);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["cliques"] = double(cliques);
}

BENCHMARK(BM_ExtClique)->DenseRange(1, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostBronKerbosch)->DenseRange(1, 5)->Unit(benchmark::kMicrosecond);

// A page of 40 lines of 50 characters cycling through a small alphabet, and a keyword of
// five of its characters.
void BM_ConsistencyEstimation(benchmark::State& state) {
    ocrtest::DocumentBuilder doc(ocr_rect{0, 0, 4000, 4000});
    const int block = doc.add_block(0, 0, ocr_rect{0, 0, 4000, 4000});
    const char* alphabet[] = {"請", "求", "書", "金", "額", "合", "計", "日", "付", "名"};
    for (int line = 0; line < 40; ++line) {
        const int l = doc.add_line(block, ocr_rect{0, uint16_t(line * 60), 4000, uint16_t(line * 60 + 40)});
        for (int c = 0; c < 50; ++c)
            doc.add_char(l, ocrtest::CharEntry{alphabet[(line * 7 + c * 3) % 10],
                                              ocr_rect{uint16_t(c * 44), uint16_t(line * 60), uint16_t(c * 44 + 40),
                                                       uint16_t(line * 60 + 40)},
                                              100});
    }
    std::vector<int32_t> areas(doc.get()->char_count);
    for (size_t i = 0; i < areas.size(); ++i) areas[i] = int32_t(i / 500);  // four areas
    const std::vector<uint16_t> codes = ocrtest::sjis_codes("請求書金額");
    for (auto _ : state) {
        keyword_match m{};
        m.char_count = int32_t(codes.size());
        m.chars = static_cast<keyword_char*>(ocr_mem_calloc(codes.size(), sizeof(keyword_char), OCR_MEM_HERE));
        for (size_t i = 0; i < codes.size(); ++i) m.chars[i].code = codes[i];
        setlabelkeyword(doc.get(), &m, 1, 0);
        consistencyestimation(doc.get(), 400, &m, 1, areas.data(), 0, 1000);
        benchmark::DoNotOptimize(m.slot_count);
        free_keyword_match(&m);
    }
}
BENCHMARK(BM_ConsistencyEstimation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
