// Colour clustering and the luma/chroma/hue conversion of a generated A4 300 dpi colour page,
// beside OpenCV's k-means (same vectors, K = the clusters reached) and its colour conversion.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "colorchange.h"
#include "colorclust.h"
#include "memcorewrapper.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

struct page {
    cv::Mat bgr;                  // 8-bit page
    std::vector<cv::Vec3b> inks;  // every character's colour, in page order
};

// Lines of 30 x 40 character boxes in a few inks, each character's ink a little off.
const page& colour_page() {
    // The page is built once, on the first call, and then shared by the benchmarks of this
    // program. The memory and log setup sits in the same initialiser, so it has run before any
    // vectors are made or clustered.
    static const page p = [] {
        ocr_mem_init(OCR_MEM_HERE);  // the memory-control library, when one is installed
        colorclust_set_log([](const char* t) { fprintf(stderr, "%s\n", t); });
        page g;
        g.bgr = cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(250, 250, 250));
        std::mt19937 rng(86);
        std::normal_distribution<float> noise(0.0f, 18.0f);
        const cv::Vec3f inks[] = {{20, 20, 20}, {30, 30, 200}, {190, 60, 20}, {40, 150, 40}, {150, 40, 150}};
        int k = 0;
        // Boxes sit 6 pixels apart across and 20 down, which gives 55 lines of 63 characters, 3465
        // in all.
        for (int y = 100; y + 40 < kHeight - 100; y += 60)
            for (int x = 100; x + 30 < kWidth - 100; x += 36, ++k) {
                // The ink changes every 40 characters, not at line ends: k = 39 uses ink 0, k = 40
                // ink 1, and k = 200 is back at ink 0.
                const cv::Vec3f base = inks[(k / 40) % 5];
                cv::Vec3b c;
                // The noise can push a channel out of range, so the cast clamps it: 20 - 30
                // becomes 0 instead of wrapping to 246.
                for (int i = 0; i < 3; ++i) c[i] = cv::saturate_cast<uint8_t>(base[i] + noise(rng));
                cv::rectangle(g.bgr, cv::Rect(x, y, 30, 40), cv::Scalar(c[0], c[1], c[2]), cv::FILLED);
                g.inks.push_back(c);
            }
        return g;
    }();
    return p;
}

// The first n distinct character colours as (hue, chroma, luma) vectors.
std::vector<float> distinct_vectors(int n) {
    const page& p = colour_page();
    std::vector<float> v;
    // One flag for each possible 24-bit colour, so the duplicate test is a single lookup.
    std::vector<int> seen(1 << 24, 0);
    for (const cv::Vec3b& c : p.inks) {
        // Channels are stored blue first; (20, 30, 200) gives the key 0xC81E14.
        const int key = (c[2] << 16) | (c[1] << 8) | c[0];
        if (seen[size_t(key)]) continue;
        seen[size_t(key)] = 1;
        float h, ch, y;
        colorchange_rgb_to_yhs(c[2] / 255.0f, c[1] / 255.0f, c[0] / 255.0f, &h, &ch, &y);
        v.insert(v.end(), {h, ch, y});
        // Three floats make one colour. If the page has fewer than n distinct colours, the result
        // is shorter.
        if (int(v.size()) == 3 * n) break;
    }
    return v;
}

// Clusters the vectors and releases the table at once, so the timed figure includes that release.
int ours_clusters(const std::vector<float>& v) {
    ocr_clust_info* cl = nullptr;
    const int k = colorclust_agglomerate(v.data(), int(v.size() / 3), 400, &cl);
    clust_free_table(cl, k);
    return k;
}

void BM_Agglomerate(benchmark::State& state) {
    const std::vector<float> v = distinct_vectors(int(state.range(0)));
    int k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(k = ours_clusters(v));
    state.counters["clusters"] = k;
}

void BM_OpenCvKmeans(benchmark::State& state) {
    const std::vector<float> v = distinct_vectors(int(state.range(0)));
    // One untimed run of our clustering supplies K, so both sides end with the same number of
    // clusters.
    const int k = ours_clusters(v);
    // cv::kmeans rejects a K below 1, so the benchmark stops here.
    if (k <= 0) {
        state.SkipWithError("no clusters");
        return;
    }
    // The matrix only wraps the vector's memory, one colour per row, so v has to outlive it.
    cv::Mat data(int(v.size() / 3), 3, CV_32F, const_cast<float*>(v.data()));
    cv::Mat labels, centres;
    for (auto _ : state) {
        // Reseeding in each iteration makes k-means++ draw the same starting centres; otherwise
        // the number of steps, and the time, would vary between iterations.
        cv::setRNGSeed(86);
        benchmark::DoNotOptimize(cv::kmeans(data, k, labels,
                                            cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 20, 1e-3),
                                            1, cv::KMEANS_PP_CENTERS, centres));
    }
    state.counters["clusters"] = k;
}

void BM_RgbToYhsPage(benchmark::State& state) {
    const cv::Mat& bgr = colour_page().bgr;
    std::vector<float> h(size_t(kWidth) * kHeight), c(h.size()), y(h.size());
    for (auto _ : state) {
        for (int r = 0; r < kHeight; ++r) {
            const uint8_t* row = bgr.ptr<uint8_t>(r);
            // The output planes have no row padding, so row r starts at r * 2480.
            const size_t o = size_t(r) * kWidth;
            for (int x = 0; x < kWidth; ++x)
                colorchange_rgb_to_yhs(row[3 * x + 2] / 255.0f, row[3 * x + 1] / 255.0f, row[3 * x] / 255.0f,
                                       &h[o + x], &c[o + x], &y[o + x]);
        }
        benchmark::DoNotOptimize(h.data());
    }
}

void BM_OpenCvYCrCbPolar(benchmark::State& state) {
    const cv::Mat& bgr = colour_page().bgr;
    cv::Mat f, ycc, mag, ang;
    std::vector<cv::Mat> planes;
    for (auto _ : state) {
        bgr.convertTo(f, CV_32F, 1.0 / 255);
        cv::cvtColor(f, ycc, cv::COLOR_BGR2YCrCb);
        cv::split(ycc, planes);
        // The planes come as Y, Cr, Cb, so Cr is the x and Cb the y of the angle, which is
        // returned in degrees.
        cv::cartToPolar(planes[1], planes[2], mag, ang, true);
        benchmark::DoNotOptimize(ang.data);
    }
}

BENCHMARK(BM_Agglomerate)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvKmeans)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbToYhsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvYCrCbPolar)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
