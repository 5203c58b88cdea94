// The lattice path search of the version-1 data-area matcher on lattices of 20 to 200
// characters beside Boost Graph's dag_shortest_paths over the same cell graph: a cell per
// (position, character) that fits, an edge of weight -1 from every fitting cell within five
// position steps and five character steps back, and a source linked to every fitting cell, so
// that minus the distance is the length of the longest chain ending in the cell.
//
// The lattices are those of a number pattern read over a line of digits and separators: runs
// of two obligatory and four optional positions, each followed by a literal separator (which
// may follow the run's second position directly); the page's reading as a chain with every
// sixth character read again differently as an alternative branch.
#include <benchmark/benchmark.h>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/dag_shortest_paths.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lattice_nodes.h"
#include "ltc_lattice.h"

namespace {

struct lattice_input {
    std::string heads;                               // one flag per position
    std::vector<std::vector<int32_t>> char_prev;     // per character node
    std::vector<std::vector<uint8_t>> fits;          // [position][character]
    std::vector<std::vector<int32_t>> position_prev; // as the position graph gives them
};

lattice_input make_input(int32_t chars, unsigned seed) {
    lattice_input in;
    std::mt19937 random(seed);
    // Characters: a chain of the page's reading, branches of the restricted one (every sixth).
    const int32_t branches = chars / 6, given = chars - branches;
    in.char_prev.resize(size_t(chars));
    for (int32_t i = 1; i < given; ++i) in.char_prev[size_t(i)] = {i - 1};
    std::vector<bool> is_separator(static_cast<size_t>(chars));
    std::uniform_int_distribution<int> hundred(0, 99);
    for (int32_t i = 0; i < chars; ++i) is_separator[size_t(i)] = hundred(random) < 15;
    for (int32_t b = 0; b < branches; ++b) {
        const int32_t w = given + b, g = 6 * b + 1;  // an alternative to g + 1, between g and g + 2
        if (g + 2 >= given) {
            in.char_prev[size_t(w)] = {given - 1};
            continue;
        }
        in.char_prev[size_t(w)] = {g};
        in.char_prev[size_t(g + 2)].push_back(w);
    }
    // Positions: as many as characters (a run without maximum reads the whole area).
    for (int32_t p = 0; p < chars; ++p) in.heads.push_back("OOAAAAO"[p % 7]);
    ltc_lattice_table t{};
    int32_t count = 0;
    if (ltc_makelatticea(reinterpret_cast<const BYTE*>(in.heads.data()), chars, &t, &count) != 0) std::abort();
    in.position_prev.resize(size_t(count));
    for (int32_t p = 0; p < count; ++p)
        in.position_prev[size_t(p)].assign(t.position_nodes[p].prev, t.position_nodes[p].prev + t.position_nodes[p].prev_count);
    ltc_freelatticetable(&t);
    // A digit fits every run position, a separator every literal one; some readings err.
    in.fits.assign(size_t(chars), std::vector<uint8_t>(size_t(chars)));
    for (int32_t p = 0; p < chars; ++p)
        for (int32_t c = 0; c < chars; ++c) {
            const bool literal = p % 7 == 6;
            bool fit = literal == is_separator[size_t(c)];
            if (hundred(random) < 5) fit = !fit;
            in.fits[size_t(p)][size_t(c)] = fit;
        }
    return in;
}

void fill_table(const lattice_input& in, ltc_lattice_table* t) {
    *t = ltc_lattice_table{};
    const int32_t P = int32_t(in.position_prev.size()), Q = int32_t(in.char_prev.size());
    t->position_nodes = lattice_nodes(in.position_prev);
    t->position_node_count = P;
    t->char_nodes = lattice_nodes(in.char_prev);
    t->char_node_count = Q;
    t->correspond = ltc_new_table(P, Q, 0);
    for (int32_t i = 0; i < P; ++i)
        for (int32_t j = 0; j < Q; ++j) t->correspond[i][j] = in.fits[size_t(i)][size_t(j)];
    t->position_step_limit = kLtcStepLimit;
    t->char_step_limit = kLtcStepLimit;
}

// Nodes reachable backwards from each node within `limit` steps (at least one).
std::vector<std::vector<int32_t>> ancestors(const std::vector<std::vector<int32_t>>& prev, int32_t limit) {
    const size_t n = prev.size();
    std::vector<std::vector<int32_t>> out(n);
    std::vector<int32_t> seen(n, -1), frontier, next;
    for (size_t v = 0; v < n; ++v) {
        frontier.assign(1, int32_t(v));
        for (int32_t step = 1; step <= limit && !frontier.empty(); ++step) {
            next.clear();
            for (int32_t f : frontier)
                for (int32_t p : prev[size_t(f)])
                    if (seen[size_t(p)] != int32_t(v)) {
                        seen[size_t(p)] = int32_t(v);
                        out[v].push_back(p);
                        next.push_back(p);
                    }
            frontier.swap(next);
        }
    }
    return out;
}

using cell_graph = boost::compressed_sparse_row_graph<boost::directedS>;

struct boost_input {
    cell_graph graph;
    std::vector<int32_t> weights;
    size_t source = 0;
};

// The cell graph: cell (p, c) is vertex p x Q + c, the source the last vertex.
boost_input make_cell_graph(const lattice_input& in) {
    const int32_t P = int32_t(in.position_prev.size()), Q = int32_t(in.char_prev.size());
    const auto pa = ancestors(in.position_prev, kLtcStepLimit), ca = ancestors(in.char_prev, kLtcStepLimit);
    std::vector<std::pair<size_t, size_t>> edges;
    const size_t source = size_t(P) * size_t(Q);
    for (int32_t i = 0; i < P; ++i)
        for (int32_t j = 0; j < Q; ++j) {
            if (!in.fits[size_t(i)][size_t(j)]) continue;
            const size_t target = size_t(i) * size_t(Q) + size_t(j);
            edges.emplace_back(source, target);
            for (int32_t p : pa[size_t(i)])
                for (int32_t c : ca[size_t(j)])
                    if (in.fits[size_t(p)][size_t(c)]) edges.emplace_back(size_t(p) * size_t(Q) + size_t(c), target);
        }
    boost_input b;
    b.graph = cell_graph(boost::edges_are_unsorted_multi_pass, edges.begin(), edges.end(), source + 1);
    b.weights.assign(boost::num_edges(b.graph), -1);
    b.source = source;
    return b;
}

void boost_paths(const boost_input& b, std::vector<int32_t>& distance, std::vector<size_t>& predecessor) {
    const size_t n = boost::num_vertices(b.graph);
    distance.assign(n, 0);
    predecessor.assign(n, 0);
    const auto index = boost::get(boost::vertex_index, b.graph);
    boost::dag_shortest_paths(
        b.graph, b.source,
        boost::weight_map(boost::make_iterator_property_map(b.weights.begin(), boost::get(boost::edge_index, b.graph)))
            .distance_map(boost::make_iterator_property_map(distance.begin(), index))
            .predecessor_map(boost::make_iterator_property_map(predecessor.begin(), index)));
}

const lattice_input& input_of(int32_t chars) {
    static std::vector<std::pair<int32_t, lattice_input>> made;
    for (const auto& m : made)
        if (m.first == chars) return m.second;
    made.emplace_back(chars, make_input(chars, unsigned(chars)));
    return made.back().second;
}

// Both searches give every fitting cell the same chain length; checked once per size.
void check_same_lengths(const lattice_input& in) {
    ltc_lattice_table t;
    fill_table(in, &t);
    if (ltc_latticematching(&t) != 0) std::abort();
    const boost_input b = make_cell_graph(in);
    std::vector<int32_t> distance;
    std::vector<size_t> predecessor;
    boost_paths(b, distance, predecessor);
    const int32_t Q = t.char_node_count;
    for (int32_t i = 0; i < t.position_node_count; ++i)
        for (int32_t j = 0; j < Q; ++j)
            if (t.path_length[i][j] > 0 && t.path_length[i][j] != -distance[size_t(i) * size_t(Q) + size_t(j)]) {
                std::fprintf(stderr, "chain lengths differ at %d,%d\n", i, j);
                std::abort();
            }
    ltc_freelatticetable(&t);
}

// Every run times its search alone (wall clock around the call): the lattice has to be
// copied before and released after each search, which the benchmark library's pausing would
// cost more than the smallest searches take.
template <class F>
void timed(benchmark::State& state, F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void BM_LtcLatticeMatching(benchmark::State& state) {
    const lattice_input& in = input_of(int32_t(state.range(0)));
    check_same_lengths(in);
    int64_t answers = 0, cells = 0;
    for (auto _ : state) {
        ltc_lattice_table t;
        fill_table(in, &t);
        timed(state, [&] {
            if (ltc_latticematching(&t) != 0) state.SkipWithError("search failed");
        });
        answers = t.answer_count;
        cells = 0;
        for (int32_t a = 0; a < t.answer_count; ++a) cells += t.answers[a].length;
        ltc_freelatticetable(&t);
    }
    state.counters["answers"] = double(answers);
    state.counters["answer_cells"] = double(cells);
}

// The path search alone, over the cell graph built beforehand.
void BM_BoostDagShortestPaths(benchmark::State& state) {
    const lattice_input& in = input_of(int32_t(state.range(0)));
    const boost_input b = make_cell_graph(in);
    std::vector<int32_t> distance;
    std::vector<size_t> predecessor;
    for (auto _ : state) {
        timed(state, [&] { boost_paths(b, distance, predecessor); });
        benchmark::DoNotOptimize(distance.data());
    }
    state.counters["edges"] = double(boost::num_edges(b.graph));
}

// Building the cell graph from the lattice, then the search.
void BM_BoostCellGraphAndPaths(benchmark::State& state) {
    const lattice_input& in = input_of(int32_t(state.range(0)));
    std::vector<int32_t> distance;
    std::vector<size_t> predecessor;
    for (auto _ : state) {
        timed(state, [&] {
            const boost_input b = make_cell_graph(in);
            boost_paths(b, distance, predecessor);
        });
        benchmark::DoNotOptimize(distance.data());
    }
}

}  // namespace

BENCHMARK(BM_LtcLatticeMatching)->Arg(20)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostDagShortestPaths)->Arg(20)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoostCellGraphAndPaths)->Arg(20)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
