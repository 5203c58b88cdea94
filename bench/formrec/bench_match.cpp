// Form recognition's matching: one alignment of the line correspondence beside an OpenCV
// KD-tree (FLANN) nearest-midpoint search over the same lines, the whole correspondence,
// and V7kTagExt_GetTag's work on an A4 page at 300 dpi against 10, 100 and 256 forms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/flann.hpp>
#include <vector>

#include "form_render.h"
#include "fpcore.h"
#include "win32/paths.h"

namespace {

const LogContext kNoLog{0, 0, 0};
constexpr int kLayouts = 32;

// Here all is dh followed by dv, and longs is lh followed by lv. They are copies, so moving the
// four lists later leaves them as they were.
struct Lines {
    std::vector<RuledLine> all, longs, lh, lv, dh, dv;
};

Lines extract(const formtest::FormCanvas& c) {
    std::vector<uint8_t> dib = c.packed_dib24(300);
    RuledLine *dh = nullptr, *dv = nullptr, *lh = nullptr, *lv = nullptr;
    int ndh = 0, ndv = 0, nlh = 0, nlv = 0;
    RuledLineExtract_Projected_hv(reinterpret_cast<const BITMAPINFOHEADER*>(dib.data()), &dh, &ndh, &dv, &ndv, &lh,
                                  &nlh, &lv, &nlv, &kNoLog, 9446, 10);
    Lines l;
    // The arrays are copied into vectors because they belong to the caller and are freed before
    // the return.
    l.dh.assign(dh, dh + ndh), l.dv.assign(dv, dv + ndv), l.lh.assign(lh, lh + nlh), l.lv.assign(lv, lv + nlv);
    l.all = l.dh, l.all.insert(l.all.end(), l.dv.begin(), l.dv.end());
    l.longs = l.lh, l.longs.insert(l.longs.end(), l.lv.begin(), l.lv.end());
    free(dh), free(dv), free(lh), free(lv);
    return l;
}

// Grids of 14 to 23 columns and 16 to 27 rows, so that the layouts differ in their counts too.
formtest::FormLayout layout(int k) {
    // Layout k = 5 has 14 + 5 = 19 columns and 16 + 35 % 12 = 27 rows. The pair of counts first
    // repeats at k = 60, so the 32 layouts all differ in it.
    return formtest::seeded_grid(1000 + k, 2480, 3508, 14 + k % 10, 16 + (k * 7) % 12);
}

formtest::FormCanvas draw(const formtest::FormLayout& f) {
    formtest::FormCanvas c(f.width, f.height);
    formtest::draw_layout(c, f);
    return c;
}

// The form (layout 0) and the same form scanned again.
struct Pair {
    // Declaration order matters: page is extracted from scan, so scan must come before it. The
    // scan is kept because the GetTag and extraction benchmarks need the drawn page itself.
    Lines form = extract(draw(layout(0)));
    formtest::FormCanvas scan = draw(formtest::same_form(layout(0), 77, 2, 3));
    Lines page = extract(scan);
};
const Pair& pair() {
    static const Pair p;
    return p;
}

// Both correspondence functions have the same signature, so one body times either of them. The
// form's lines go in first and the page's second; limit caps the reference lines tried on each
// side.
void correspond(benchmark::State& state, decltype(&Correspond_lines_HV) fn, int limit) {
    const Pair& p = pair();
    int pairs = 0;
    for (auto _ : state) {
        LinePair* list = nullptr;
        int count = 0;
        fn(static_cast<int>(p.form.all.size()), p.form.all.data(), static_cast<int>(p.form.longs.size()),
           p.form.longs.data(), static_cast<int>(p.page.all.size()), p.page.all.data(),
           static_cast<int>(p.page.longs.size()), p.page.longs.data(), 1, 0, limit, 0.0, &list, &count, nullptr);
        pairs = count;
        // Each call returns its own pair list, which is freed inside the loop.
        free(list);
    }
    std::vector<ReferenceEntry> r;
    // The alignments are counted outside the timing as the product of both sides' reference
    // entries, each capped at limit: a limit of 1 gives one alignment, a limit of 30 at most 900.
    // Only the returned counts are used, so r can serve both calls.
    const int rd = std::min(fp_reference_entries(p.form.longs.data(), static_cast<int>(p.form.longs.size()), 1, r), limit);
    const int rp = std::min(fp_reference_entries(p.page.longs.data(), static_cast<int>(p.page.longs.size()), 1, r), limit);
    state.counters["alignments"] = rd * rp;
    state.counters["pairs"] = pairs;
    state.counters["lines"] = static_cast<double>(p.page.all.size());
    // The rate is multiplied by the iterations, divided by the time and then inverted, which
    // leaves time per alignment; the factor 1e-6 turns it into microseconds. With 900 alignments
    // in 1.8 ms, 900e-6 / 1.8e-3 = 0.5, inverted 2 microseconds.
    state.counters["us_per_alignment"] =
        benchmark::Counter(rd * rp * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Correspond_lines_HV_OneAlignment(benchmark::State& s) { correspond(s, Correspond_lines_HV, 1); }
void BM_Correspond_lines_HVEX_OneAlignment(benchmark::State& s) { correspond(s, Correspond_lines_HVEX, 1); }
void BM_Correspond_lines_HV_Full(benchmark::State& s) { correspond(s, Correspond_lines_HV, 30); }
void BM_Correspond_lines_HVEX_Full(benchmark::State& s) { correspond(s, Correspond_lines_HVEX, 30); }
BENCHMARK(BM_Correspond_lines_HV_OneAlignment)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Correspond_lines_HVEX_OneAlignment)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Correspond_lines_HV_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Correspond_lines_HVEX_Full)->Unit(benchmark::kMillisecond);

// Midpoints relative to the longest horizontal line of each side, as one alignment has them.
cv::Mat midpoints(const Lines& l) {
    std::vector<ReferenceEntry> r;
    fp_reference_entries(l.longs.data(), static_cast<int>(l.longs.size()), 1, r);
    // The first entry is taken as the reference, so the side must have at least one.
    const RuledLine& ref = l.longs[r[0].index];
    // The origin is the reference line's left end, whichever way it was stored: with x1 = 900 and
    // x2 = 100 it is (x2, y2).
    const int ox = fp_coord(ref.x1 <= ref.x2 ? ref.x1 : ref.x2), oy = fp_coord(ref.x1 <= ref.x2 ? ref.y1 : ref.y2);
    cv::Mat m(static_cast<int>(l.all.size()), 2, CV_32F);
    for (size_t i = 0; i < l.all.size(); ++i) {
        const RuledLine& a = l.all[i];
        m.at<float>(static_cast<int>(i), 0) =
            static_cast<float>(fp_relative((fp_coord(a.x1) + fp_coord(a.x2)) / 2, ox, 100.0, r[0].length));
        m.at<float>(static_cast<int>(i), 1) =
            static_cast<float>(fp_relative((fp_coord(a.y1) + fp_coord(a.y2)) / 2, oy, 100.0, r[0].length));
    }
    return m;
}

// The reference's alignment: relative coordinates of both sides, a KD-tree over the
// form's midpoints, and the nearest form midpoint of every page line.
void BM_OpenCV_FlannKdTree_OneAlignment(benchmark::State& state) {
    const Pair& p = pair();
    int found = 0;
    for (auto _ : state) {
        // Both sets of midpoints and the tree are rebuilt in every pass, since they are part of
        // the work of one alignment.
        cv::Mat form = midpoints(p.form), page = midpoints(p.page);
        cv::flann::Index index(form, cv::flann::KDTreeIndexParams(1));
        cv::Mat indices, dists;
        // The search visits a limited number of leaves, 32 here, so the neighbour found is
        // approximate.
        index.knnSearch(page, indices, dists, 1, cv::flann::SearchParams(32));
        found = 0;
        // FLANN returns squared distances for its default metric, so 2.0 admits midpoints up to
        // about 1.41 units apart.
        for (int i = 0; i < indices.rows; ++i) found += dists.at<float>(i, 0) <= 2.0f;
        benchmark::DoNotOptimize(indices.data);
    }
    state.counters["near"] = found;
    state.counters["lines"] = static_cast<double>(p.page.all.size());
}
BENCHMARK(BM_OpenCV_FlannKdTree_OneAlignment)->Unit(benchmark::kMicrosecond);

// A dictionary folder of n forms (32 layouts, moved a pixel further each round) with its
// keyword file, and the library initialised from it.
struct Library {
    std::string folder;
    explicit Library(int n) {
        // The process id and the form count in the name keep concurrent runs and different sizes
        // out of each other's folders.
        folder = "/tmp/bench_formrec_match_" + std::to_string(getpid()) + "_" + std::to_string(n);
        std::filesystem::create_directories(folder);
        static std::vector<Lines> layouts;
        // The layouts are drawn and extracted once and then shared by every Library, because the
        // benchmark body, and with it this constructor, can run several times.
        if (layouts.empty())
            for (int k = 0; k < kLayouts; ++k) layouts.push_back(extract(draw(layout(k))));
        FormDictionary d{};
        CreateDictionary(&d, 1024, &kNoLog);
        std::u16string keywords = u"\uFEFF";
        for (int i = 0; i < n; ++i) {
            Lines l = layouts[i % kLayouts];
            // The integer division is intended: forms 0 to 31 stay in place, 32 to 63 move by 1,
            // and the last round of 256 forms moves by 7. Only the copy l is shifted, never the
            // cached layout.
            const double shift = i / kLayouts;
            for (std::vector<RuledLine>* v : {&l.dh, &l.dv, &l.lh, &l.lv})
                for (RuledLine& r : *v) r.x1 += shift, r.x2 += shift;
            char uuid[64];
            snprintf(uuid, sizeof uuid, "%08d-0000-4000-8000-000000000000", i);
            int wanted = -1;
            fp_train_lines({l.dh.data(), static_cast<int>(l.dh.size()), l.dv.data(), static_cast<int>(l.dv.size()),
                            l.lh.data(), static_cast<int>(l.lh.size()), l.lv.data(), static_cast<int>(l.lv.size())},
                           11811, 2480, 3508, i, &wanted, uuid, &d, &kNoLog, nullptr, 32);
            // The keyword line carries the uuid the form was trained with. It is plain ASCII, so
            // widening each char gives valid UTF-16.
            const std::string line = std::string(uuid) + ",dummy,1,3,4,P,F\r\n";
            keywords += std::u16string(line.begin(), line.end());
        }
        WriteDictionary(plat::unmap_path(folder + "/AP_Form.dic").c_str(), &d, &kNoLog);
        FreeDictionary(&d, &kNoLog);
        FILE* f = fopen((folder + "/extracttitle_keyword.dic").c_str(), "wb");
        // Each unit is written low byte first, so the leading U+FEFF becomes the bytes FF FE, the
        // mark of little-endian UTF-16.
        for (char16_t c : keywords) fputc(c & 0xFF, f), fputc(c >> 8, f);
        fclose(f);
        LogContext ctx{0, 0, 0};
        // Both files must be complete and closed before this call, which is given only the folder.
        fp_Initialize(&ctx, plat::unmap_path(folder).c_str());
    }
    ~Library() {
        LogContext ctx{0, 0, 0};
        // The library is finalised before its folder is deleted.
        fp_Finalize(&ctx);
        std::filesystem::remove_all(folder);
    }
};

void BM_V7kTagExt_GetTag(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Library lib(n);
    const Pair& p = pair();
    int stride = 0;
    std::vector<uint8_t> rows = p.scan.bgr24(&stride);
    // The record points into rows, which must therefore stay alive through the loop.
    ImageRecord page{rows.data(), 24, 0, p.scan.width(), p.scan.height(), stride, 0, 300, 300, 0, 0, 0, 0};
    int form = -9;
    double certainty = 0;
    for (auto _ : state) {
        // The results and the context start from zero in every pass, so nothing carries over from
        // the last call.
        int32_t judge = 0;
        TagInfo tag{};
        LogContext ctx{0, 0, 0};
        fp_GetTag(&page, &judge, &certainty, &tag, &ctx, 1, 2);
        // The page is a rescan of layout 0, trained unshifted as form 0, so 0 is the matching
        // form. With 100 forms, 32, 64 and 96 are the same layout moved by 1 to 3 pixels.
        form = tag.form_id;
    }
    state.counters["form_id"] = form;
    state.counters["certainty"] = certainty;
}
BENCHMARK(BM_V7kTagExt_GetTag)->Arg(10)->Arg(100)->Arg(256)->Unit(benchmark::kMillisecond);

// The line extraction alone, the part of GetTag that does not depend on the dictionary.
void BM_RuledLineExtraction_A4(benchmark::State& state) {
    const Pair& p = pair();
    // This times the whole of extract(), including packing the bitmap and copying the line lists.
    for (auto _ : state) benchmark::DoNotOptimize(extract(p.scan).all.size());
}
BENCHMARK(BM_RuledLineExtraction_A4)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
