// Pages across cores: N roads on N threads (N = 1, 2, 4, 8 up to the machine's processors),
// each road with its own copy of the drawn A4 form at 300 dpi, a fixed number of pages each,
// beside OpenCV's and Leptonica's recipes of the same stages (those bench_page times) run the
// same way: one recipe per thread on its own copies of the inputs. Wall time from the moment
// every thread is ready to the last page; pages per second and the rate against N = 1. Every
// road's result for every page must equal the one-road result (its digest).
//
// Before the benchmarks, in the fresh process, a fresh road times its first pages on the wall
// clock: the first page after start-up (loading, and the reservation for such pages) against a
// steady one.
//
// Reading at a real dictionary's size: the road with the Latin dictionaries made from the font
// packages reads the page (layout and text stages, the thread's processor time) beside
// Tesseract 5 ("eng", one thread) recognising the road's binary page.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "O9iptablecore.h"
#include "filter_sketches.h"
#include "opencv_recipes.h"
#include "bench_road.h"
#include "page_road.h"
#include "road_digest.h"
#include "test_page.h"
#include "win32/module.h"

namespace {

using namespace pageroad;

constexpr int kPagesPerThread = 4;

double WallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ProgramFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}
std::string Dictionaries() { return ProgramFolder() + "/ocr_test_dictionaries"; }

struct Shared {
    TestPage page = MakeTestPage(PageSpec{});
    Image scanned;
    ScanPlace place;
    uint64_t digest = 0;  // of the one-road result
    // The recipes' inputs, from the one-road result.
    cv::Mat rgb, cutRgb, cleanedRgb, cutGrey, binary;
    Image binaryPage;  // the road's binary page, 1 = black
    bool ready = false;
    std::string failure;
};

Shared& shared() {
    static Shared s;
    return s;
}

// The first pages of a fresh road in the fresh process, wall clock.
struct FirstPages {
    double reserve = -1;  // the road's reservation for such pages, after loading
    double first = -1, second = -1, steady = -1;
    long faults[3] = {-1, -1, -1};  // minor page faults of the first, second and last page
} g_first;

long MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

void Prepare() {
    Shared& s = shared();
    s.scanned = Image::Make(s.page.truth.pageW, s.page.truth.pageH, 24, s.page.truth.dpi);
    s.scanned.px = s.page.rgb;
    s.place = {s.page.truth.sensorX, s.page.truth.sensorY};
    // One thread per road: the table engine's own workers off, OpenCV's pool off.
    benchroad::TableWorkersOff();
    cv::setNumThreads(0);
    PageRoad road;
    if (!road.Load(Dictionaries(), &s.failure)) return;
    // What a host does at start-up for the pages it expects: the libraries take and touch
    // their blocks for such a page before the first one.
    const double r0 = WallMs();
    road.Reserve(s.scanned, s.place);
    g_first.reserve = WallMs() - r0;
    std::vector<double> times;
    // Each page's result is let go before the next, as a host that hands a page on does, so
    // that the next page can take its buffers; the last one is kept.
    RoadResult once;
    for (int i = 0; i < 7; ++i) {
        once = RoadResult();
        const long f0 = MinorFaults();
        const double t0 = WallMs();
        once = road.Run(s.scanned, s.place);
        times.push_back(WallMs() - t0);
        g_first.faults[i == 0 ? 0 : i == 1 ? 1 : 2] = MinorFaults() - f0;
    }
    g_first.first = times[0];
    g_first.second = times[1];
    std::vector<double> rest(times.begin() + 2, times.end());
    std::sort(rest.begin(), rest.end());
    g_first.steady = rest[rest.size() / 2];
    if (once.cut.empty() || once.binary.empty()) {
        s.failure = "the road did not run";
        return;
    }
    s.digest = Digest(once);
    s.binaryPage = once.reading;
    auto mat = [](const Image& im) {
        return cv::Mat(im.height, im.width, CV_8UC3, const_cast<uint8_t*>(im.px.data()), size_t(im.stride)).clone();
    };
    s.rgb = mat(s.scanned);
    s.cutRgb = mat(once.cut);
    s.cleanedRgb = mat(once.cleaned);
    cv::cvtColor(s.cleanedRgb, s.cutGrey, cv::COLOR_RGB2GRAY);
    const Image& b = once.reading;
    s.binary = cv::Mat(b.height, b.width, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if ((b.row(y)[x / 8] >> (7 - x % 8)) & 1) s.binary.at<uint8_t>(y, x) = 255;
    s.ready = true;
}

// Runs work(t) on N threads that start together; the wall time from the start to the last
// thread's end.
double RunTogether(int n, const std::function<void(int)>& work) {
    std::atomic<int> waiting{n};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            --waiting;
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            work(t);
        });
    while (waiting.load() > 0) std::this_thread::yield();
    const double t0 = WallMs();
    go.store(true, std::memory_order_release);
    for (std::thread& th : threads) th.join();
    return WallMs() - t0;
}

// Pages per second by recipe and N, for the table.
std::map<std::string, std::map<int, double>>& rates() {
    static std::map<std::string, std::map<int, double>> r;
    return r;
}
std::map<int, bool> g_roadsEqual;

// What a thread did besides running: the scheduler's account of it (on a processor, waiting
// in the run queue for one) and its minor page faults and voluntary switches (each a sleep:
// a lock it waited for, the mapping lock of a fault or a map call among them).
struct ThreadAccount {
    double wallMs = 0, runMs = 0, queueMs = 0;
    long faults = 0, sleeps = 0;
    static ThreadAccount Now() {
        ThreadAccount a;
        a.wallMs = WallMs();
        // Read without the C library's streams, whose opening and closing take a process-wide
        // lock that the measured threads would wait for.
        const int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char text[128];
            const ssize_t n = read(fd, text, sizeof text - 1);
            close(fd);
            unsigned long long run = 0, queue = 0;
            if (n > 0) {
                text[n] = 0;
                if (std::sscanf(text, "%llu %llu", &run, &queue) == 2)
                    a.runMs = double(run) / 1e6, a.queueMs = double(queue) / 1e6;
            }
        }
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        a.faults = u.ru_minflt;
        a.sleeps = u.ru_nvcsw;
        return a;
    }
    ThreadAccount& operator+=(const ThreadAccount& o) {
        wallMs += o.wallMs, runMs += o.runMs, queueMs += o.queueMs, faults += o.faults, sleeps += o.sleeps;
        return *this;
    }
    ThreadAccount operator-(const ThreadAccount& o) const {
        ThreadAccount d;
        d.wallMs = wallMs - o.wallMs, d.runMs = runMs - o.runMs, d.queueMs = queueMs - o.queueMs;
        d.faults = faults - o.faults, d.sleeps = sleeps - o.sleeps;
        return d;
    }
};
std::map<int, ThreadAccount> g_account;  // by N: per page
std::map<int, ThreadAccount> g_slowest;  // by N: per page of each round's last thread
std::map<int, std::map<std::string, double>> g_stageCpu;  // by N: processor ms per page of each stage

// Times iterations of `round` (one round: N threads, kPagesPerThread pages each).
void Measure(benchmark::State& st, const std::string& name, const std::function<double()>& round) {
    const int n = int(st.range(0));
    double pages = 0, ms = 0;
    for (auto _ : st) {
        const double t = round();
        st.SetIterationTime(t / 1e3);
        ms += t;
        pages += double(n) * kPagesPerThread;
    }
    if (ms > 0) {
        st.counters["pages_per_s"] = pages / (ms / 1e3);
        rates()[name][n] = pages / (ms / 1e3);
    }
}

void BM_Throughput_Road(benchmark::State& st) {
    Shared& s = shared();
    if (!s.ready) {
        st.SkipWithError(s.failure.c_str());
        return;
    }
    const int n = int(st.range(0));
    // Roads loaded, and each one's first page run, before the timing: the steady rate.
    std::vector<std::unique_ptr<PageRoad>> roads;
    std::vector<Image> pages(size_t(n), s.scanned);
    for (int t = 0; t < n; ++t) {
        roads.push_back(std::make_unique<PageRoad>());
        std::string failure;
        if (!roads.back()->Load(Dictionaries(), &failure)) {
            st.SkipWithError(failure.c_str());
            return;
        }
    }
    std::vector<int> wrong(size_t(n), 0);
    // Stage times on each thread's processor clock: a stage that takes longer with more roads
    // beside it waits for nothing, it is slowed by what the cores share (caches, memory).
    UseThreadCpuClock(true);
    std::vector<std::map<std::string, double>> stageMs{size_t(n)};
    std::vector<double> cpuMs(size_t(n), 0.0);
    std::vector<ThreadAccount> account{size_t(n)};
    RunTogether(n, [&](int t) { wrong[size_t(t)] += Digest(roads[size_t(t)]->Run(pages[size_t(t)], s.place)) != s.digest; });
    std::vector<ThreadAccount> roundAccount{size_t(n)};
    ThreadAccount slowest;  // of each round, summed
    int rounds = 0;
    Measure(st, "road", [&] {
        const double wall = RunTogether(n, [&](int t) {
            const ThreadAccount before = ThreadAccount::Now();
            for (int p = 0; p < kPagesPerThread; ++p) {
                const RoadResult r = roads[size_t(t)]->Run(pages[size_t(t)], s.place);
                for (const Stage& stage : r.stages) stageMs[size_t(t)][stage.name] += stage.ms;
                cpuMs[size_t(t)] += r.total_ms();
                wrong[size_t(t)] += Digest(r) != s.digest;
            }
            roundAccount[size_t(t)] = ThreadAccount::Now() - before;
            account[size_t(t)] += roundAccount[size_t(t)];
        });
        size_t slow = 0;
        for (size_t k = 1; k < roundAccount.size(); ++k)
            if (roundAccount[k].wallMs > roundAccount[slow].wallMs) slow = k;
        slowest += roundAccount[slow];
        ++rounds;
        return wall;
    });
    UseThreadCpuClock(false);
    const double pagesRun = double(st.iterations()) * kPagesPerThread * n;
    if (pagesRun > 0) {
        auto& mine = g_stageCpu[n];
        for (const auto& m : stageMs)
            for (const auto& e : m) mine[e.first] += e.second / pagesRun;
        double cpu = 0;
        for (double c : cpuMs) cpu += c;
        mine["whole page"] = cpu / pagesRun;
        ThreadAccount all;
        for (const ThreadAccount& a : account) all += a;
        ThreadAccount& per = g_account[n];
        per.wallMs = all.wallMs / pagesRun, per.runMs = all.runMs / pagesRun, per.queueMs = all.queueMs / pagesRun;
        per.faults = long(double(all.faults) / pagesRun), per.sleeps = long(double(all.sleeps) / pagesRun);
        if (rounds > 0) {
            const double slowPages = double(rounds) * kPagesPerThread;
            ThreadAccount& slow = g_slowest[n];
            slow.wallMs = slowest.wallMs / slowPages, slow.runMs = slowest.runMs / slowPages;
            slow.queueMs = slowest.queueMs / slowPages;
        }
    }
    int total = 0;
    for (int w : wrong) total += w;
    g_roadsEqual[n] = total == 0;
    st.counters["results_differing"] = total;
    if (total) st.SkipWithError("a road's result differs from the one-road result");
}

// OpenCV: position and cut, highlight, stamp, binarization, hatching and the table's lines,
// as bench_page does them.
struct OpenCvRecipe {
    cv::Mat rgb, cutRgb, cleanedRgb, cutGrey, binary;
    filtersketch::Highlight highlight;
    filtersketch::Stamp stamp{cv::Scalar(246, 244, 238)};
    filtersketch::Hatching hatching;
    const cv::Mat h = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(75, 1));
    const cv::Mat v = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(1, 75));

    OpenCvRecipe() {
        const Shared& s = shared();
        rgb = s.rgb.clone(), cutRgb = s.cutRgb.clone(), cleanedRgb = s.cleanedRgb.clone();
        cutGrey = s.cutGrey.clone(), binary = s.binary.clone();
    }
    void Page() {
        benchmark::DoNotOptimize(pagebench::CutUpright(rgb).data);
        benchmark::DoNotOptimize(highlight(cutRgb).data);
        benchmark::DoNotOptimize(stamp(cutRgb).data);
        {
            cv::Mat bin;
            cv::adaptiveThreshold(cutGrey, bin, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY_INV, 15, 10);
            benchmark::DoNotOptimize(bin.data);
        }
        benchmark::DoNotOptimize(hatching(cleanedRgb).data);
        {
            cv::Mat ho, vo, grid;
            cv::morphologyEx(binary, ho, cv::MORPH_OPEN, h);
            cv::morphologyEx(binary, vo, cv::MORPH_OPEN, v);
            cv::bitwise_or(ho, vo, grid);
            std::vector<std::vector<cv::Point>> contours;
            std::vector<cv::Vec4i> hierarchy;
            cv::findContours(grid, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
            benchmark::DoNotOptimize(hierarchy.size());
        }
    }
};

void BM_Throughput_OpenCV(benchmark::State& st) {
    if (!shared().ready) {
        st.SkipWithError(shared().failure.c_str());
        return;
    }
    const int n = int(st.range(0));
    std::vector<std::unique_ptr<OpenCvRecipe>> recipes;
    for (int t = 0; t < n; ++t) recipes.push_back(std::make_unique<OpenCvRecipe>());
    RunTogether(n, [&](int t) { recipes[size_t(t)]->Page(); });
    Measure(st, "opencv", [&] {
        return RunTogether(n, [&](int t) {
            for (int p = 0; p < kPagesPerThread; ++p) recipes[size_t(t)]->Page();
        });
    });
}

// Leptonica: deskew, Sauvola binarization and the page regions, as bench_page does them.
struct LeptonicaRecipe {
    PIX* rgb = nullptr;
    PIX* cutGrey = nullptr;
    PIX* binary = nullptr;
    LeptonicaRecipe() {
        const Shared& s = shared();
        rgb = pixCreate(s.rgb.cols, s.rgb.rows, 32);
        for (int y = 0; y < s.rgb.rows; ++y)
            for (int x = 0; x < s.rgb.cols; ++x) {
                const cv::Vec3b p = s.rgb.at<cv::Vec3b>(y, x);
                pixSetRGBPixel(rgb, x, y, p[0], p[1], p[2]);
            }
        cutGrey = pixCreate(s.cutGrey.cols, s.cutGrey.rows, 8);
        for (int y = 0; y < s.cutGrey.rows; ++y)
            for (int x = 0; x < s.cutGrey.cols; ++x) pixSetPixel(cutGrey, x, y, s.cutGrey.at<uint8_t>(y, x));
        binary = pixCreate(s.binary.cols, s.binary.rows, 1);
        for (int y = 0; y < s.binary.rows; ++y)
            for (int x = 0; x < s.binary.cols; ++x)
                if (s.binary.at<uint8_t>(y, x)) pixSetPixel(binary, x, y, 1);
    }
    ~LeptonicaRecipe() {
        pixDestroy(&rgb);
        pixDestroy(&cutGrey);
        pixDestroy(&binary);
    }
    void Page() {
        PIX* d = pixFindSkewAndDeskew(rgb, 2, nullptr, nullptr);
        pixDestroy(&d);
        PIX* bin = nullptr;
        pixSauvolaBinarize(cutGrey, 7, 0.34f, 1, nullptr, nullptr, nullptr, &bin);
        pixDestroy(&bin);
        PIX *hm = nullptr, *tm = nullptr, *tb = nullptr;
        pixGetRegionsBinary(binary, &hm, &tm, &tb, nullptr);
        pixDestroy(&hm);
        pixDestroy(&tm);
        pixDestroy(&tb);
    }
};

void BM_Throughput_Leptonica(benchmark::State& st) {
    if (!shared().ready) {
        st.SkipWithError(shared().failure.c_str());
        return;
    }
    const int n = int(st.range(0));
    std::vector<std::unique_ptr<LeptonicaRecipe>> recipes;
    for (int t = 0; t < n; ++t) recipes.push_back(std::make_unique<LeptonicaRecipe>());
    RunTogether(n, [&](int t) { recipes[size_t(t)]->Page(); });
    Measure(st, "leptonica", [&] {
        return RunTogether(n, [&](int t) {
            for (int p = 0; p < kPagesPerThread; ++p) recipes[size_t(t)]->Page();
        });
    });
}

// Reading per page, the thread's processor time.
std::map<std::string, double> g_reading;

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void BM_Read_Road_LatinDictionaries(benchmark::State& st) {
    Shared& s = shared();
    if (!s.ready) {
        st.SkipWithError(s.failure.c_str());
        return;
    }
    PageRoad road;
    std::string failure;
    if (!road.Load(ProgramFolder() + "/ocr_latin_dictionaries", &failure)) {
        st.SkipWithError(failure.c_str());
        return;
    }
    UseThreadCpuClock(true);
    road.Run(s.scanned, s.place);  // the first page apart
    double layout = 0, text = 0;
    int64_t n = 0;
    Comparison c;
    for (auto _ : st) {
        const RoadResult r = road.Run(s.scanned, s.place);
        if (const Stage* l = r.stage("layout")) layout += l->ms;
        if (const Stage* t = r.stage("text")) text += t->ms;
        c = Compare(s.page.truth, r);
        ++n;
    }
    UseThreadCpuClock(false);
    if (!n) return;
    g_reading["road layout"] = layout / double(n);
    g_reading["road text"] = text / double(n);
    g_reading["road error %"] = c.textChars ? 100.0 * double(c.textEdits) / double(c.textChars) : 0;
    st.counters["layout_ms"] = layout / double(n);
    st.counters["text_ms"] = text / double(n);
    st.counters["char_error_%"] = g_reading["road error %"];
}
BENCHMARK(BM_Read_Road_LatinDictionaries)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Read_Tesseract_eng(benchmark::State& st) {
    Shared& s = shared();
    if (!s.ready) {
        st.SkipWithError(s.failure.c_str());
        return;
    }
    const Image& b = s.binaryPage;
    PIX* pix = pixCreate(b.width, b.height, 1);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if ((b.row(y)[x / 8] >> (7 - x % 8)) & 1) pixSetPixel(pix, x, y, 1);
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "eng")) {
        pixDestroy(&pix);
        st.SkipWithError("Tesseract has no \"eng\" data");
        return;
    }
    api.SetPageSegMode(tesseract::PSM_AUTO);
    double total = 0;
    int64_t n = 0;
    size_t chars = 0;
    for (auto _ : st) {
        const double t0 = CpuMs();
        api.SetImage(pix);
        api.SetSourceResolution(b.dpi);
        api.Recognize(nullptr);
        char* text = api.GetUTF8Text();
        total += CpuMs() - t0;
        chars = text ? std::strlen(text) : 0;
        delete[] text;
        ++n;
    }
    pixDestroy(&pix);
    if (!n) return;
    g_reading["tesseract"] = total / double(n);
    st.counters["read_ms"] = total / double(n);
    st.counters["chars"] = double(chars);
}
BENCHMARK(BM_Read_Tesseract_eng)->Unit(benchmark::kMillisecond)->Iterations(3);

void Threads(benchmark::internal::Benchmark* b) {
    const int cores = int(std::thread::hardware_concurrency());
    for (int n = 1; n <= std::max(1, cores); n *= 2) b->Arg(n);
    b->ArgName("N")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Throughput_Road)->Apply(Threads);
BENCHMARK(BM_Throughput_OpenCV)->Apply(Threads);
BENCHMARK(BM_Throughput_Leptonica)->Apply(Threads);

// The machine beside the roads, run the same way (N threads started together): a loop in
// registers (what the cores give when they share nothing) and a triad over arrays far larger
// than the caches, each thread its own (what the memory gives them together).
std::map<int, double> g_computeRate, g_bandwidth;  // by N: loops per second, bytes per second

void BM_Machine_Compute(benchmark::State& st) {
    const int n = int(st.range(0));
    constexpr uint64_t kSteps = uint64_t(1) << 27;
    std::vector<uint64_t> sink(size_t(n), 0);
    double ms = 0, loops = 0;
    for (auto _ : st) {
        const double t = RunTogether(n, [&](int t) {
            uint64_t a = uint64_t(t) + 1, b = 0x9e3779b97f4a7c15ull;
            for (uint64_t i = 0; i < kSteps; ++i) {
                a = a * 6364136223846793005ull + b;
                b ^= a >> 29;
            }
            sink[size_t(t)] = a ^ b;
        });
        st.SetIterationTime(t / 1e3);
        ms += t;
        loops += double(n);
    }
    benchmark::DoNotOptimize(sink.data());
    if (ms > 0) g_computeRate[n] = loops / (ms / 1e3);
}

void BM_Machine_Bandwidth(benchmark::State& st) {
    const int n = int(st.range(0));
    constexpr size_t kDoubles = size_t(4) << 20;  // 32 MB an array, three a thread
    struct Arrays {
        std::vector<double> a, b, c;
    };
    std::vector<Arrays> arrays{size_t(n)};
    RunTogether(n, [&](int t) {  // each thread faults in its own arrays
        Arrays& x = arrays[size_t(t)];
        x.a.assign(kDoubles, 0.0), x.b.assign(kDoubles, 1.0 + t), x.c.assign(kDoubles, 2.0);
    });
    constexpr int kPasses = 8;
    double ms = 0, bytes = 0;
    for (auto _ : st) {
        const double t = RunTogether(n, [&](int t) {
            Arrays& x = arrays[size_t(t)];
            double* a = x.a.data();
            const double* b = x.b.data();
            const double* c = x.c.data();
            for (int p = 0; p < kPasses; ++p) {
                for (size_t i = 0; i < kDoubles; ++i) a[i] = b[i] + 3.0 * c[i];
                benchmark::ClobberMemory();
            }
        });
        st.SetIterationTime(t / 1e3);
        ms += t;
        bytes += double(n) * kPasses * 3.0 * kDoubles * sizeof(double);
    }
    if (ms > 0) g_bandwidth[n] = bytes / (ms / 1e3);
}
BENCHMARK(BM_Machine_Compute)->Apply(Threads);
BENCHMARK(BM_Machine_Bandwidth)->Apply(Threads);


double LoadAverage() {
    double l = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = -1;
        std::fclose(f);
    }
    return l;
}

void PrintTable(double loadBefore) {
    std::printf("\npages across cores: A4 300 dpi colour, %d pages per thread, wall clock\n", kPagesPerThread);
    std::printf("%-4s %12s %8s %8s %12s %8s %12s %8s  %s\n", "N", "road p/s", "scaling", "/ N", "OpenCV p/s",
                "scaling", "Lept. p/s", "scaling", "roads equal one road");
    const auto& r = rates();
    auto rate = [&](const char* k, int n) {
        auto a = r.find(k);
        if (a == r.end()) return -1.0;
        auto b = a->second.find(n);
        return b == a->second.end() ? -1.0 : b->second;
    };
    for (const auto& e : r.count("road") ? r.at("road") : std::map<int, double>{}) {
        const int n = e.first;
        const double road = e.second, road1 = rate("road", 1), cv = rate("opencv", n), cv1 = rate("opencv", 1),
                     lp = rate("leptonica", n), lp1 = rate("leptonica", 1);
        std::printf("%-4d %12.2f %8.2f %8.2f %12.2f %8.2f %12.2f %8.2f  %s\n", n, road, road / road1,
                    road / road1 / n, cv, cv / cv1, lp, lp / lp1, g_roadsEqual[n] ? "yes" : "NO");
    }
    if (!g_stageCpu.empty()) {
        std::printf("\nroad stages by N, processor ms per page (the stage's thread):\n%-12s", "stage");
        for (const auto& e : g_stageCpu) std::printf(" %8s", ("N=" + std::to_string(e.first)).c_str());
        std::printf("\n");
        const char* order[] = {"position", "cut", "highlight", "stamp", "binarize", "hatching", "table", "layout",
                               "text", "whole page"};
        for (const char* stage : order) {
            std::printf("%-12s", stage);
            for (const auto& e : g_stageCpu) {
                auto v = e.second.find(stage);
                std::printf(" %8.1f", v == e.second.end() ? -1.0 : v->second);
            }
            std::printf("\n");
        }
        // What a road's page takes on the wall beyond its thread's processor time: waiting
        // for a turn (the cropper's), for a processor (other work on the machine), or for
        // its page faults' locks.
        std::printf("%-12s", "wall - cpu");
        for (const auto& e : g_stageCpu) {
            const double rate = r.count("road") && r.at("road").count(e.first) ? r.at("road").at(e.first) : -1;
            const double wall = rate > 0 ? 1e3 * e.first / rate : -1;
            std::printf(" %8.1f", wall > 0 ? wall - e.second.at("whole page") : -1.0);
        }
        std::printf("\n");
        // A thread's wall time a page split by the scheduler: on a processor, waiting for one
        // (other work on the machine), and asleep (locks, the mapping lock among them).
        auto row = [&](const char* name, const std::function<double(int, const ThreadAccount&)>& value) {
            std::printf("%-12s", name);
            for (const auto& e : g_stageCpu) {
                auto a = g_account.find(e.first);
                std::printf(" %8.1f", a == g_account.end() ? -1.0 : value(e.first, a->second));
            }
            std::printf("\n");
        };
        row("on cpu", [](int, const ThreadAccount& a) { return a.runMs; });
        row("run queue", [](int, const ThreadAccount& a) { return a.queueMs; });
        row("asleep", [](int, const ThreadAccount& a) { return a.wallMs - a.runMs - a.queueMs; });
        // Threads that end their pages early wait for the round's last one.
        row("round tail", [&](int n, const ThreadAccount& a) {
            const double rate = r.count("road") && r.at("road").count(n) ? r.at("road").at(n) : -1;
            return rate > 0 ? 1e3 * n / rate - a.wallMs : -1.0;
        });
        // The round's last thread: more processor time than the others (its core shares more)
        // or more time waiting for a processor (other work on the machine).
        auto slowRow = [&](const char* name, double ThreadAccount::*field) {
            std::printf("%-12s", name);
            for (const auto& e : g_stageCpu) {
                auto a = g_slowest.find(e.first);
                std::printf(" %8.1f", a == g_slowest.end() ? -1.0 : (a->second).*field);
            }
            std::printf("\n");
        };
        slowRow("last: cpu", &ThreadAccount::runMs);
        slowRow("last: queue", &ThreadAccount::queueMs);
        row("sleeps", [](int, const ThreadAccount& a) { return double(a.sleeps); });
        row("faults", [](int, const ThreadAccount& a) { return double(a.faults); });
    }
    if (!g_computeRate.empty() || !g_bandwidth.empty()) {
        std::printf("\nthe machine at N threads: a loop in registers, and a triad over 96 MB a thread\n");
        std::printf("%-4s %10s %10s %12s %10s\n", "N", "loop /s", "scaling", "triad GB/s", "scaling");
        const double c1 = g_computeRate.count(1) ? g_computeRate.at(1) : -1;
        const double b1 = g_bandwidth.count(1) ? g_bandwidth.at(1) : -1;
        for (const auto& e : g_computeRate) {
            const double b = g_bandwidth.count(e.first) ? g_bandwidth.at(e.first) : -1;
            std::printf("%-4d %10.2f %10.2f %12.1f %10.2f\n", e.first, e.second, e.second / c1, b / 1e9, b / b1);
        }
    }
    std::printf("\nfirst pages of a fresh road in a fresh process (wall ms): reserved for such pages after loading "
                "in %.1f; first %.1f, second %.1f, steady %.1f (median of 5); first / steady %.2f; minor page faults "
                "%ld, %ld, %ld (last)\n",
                g_first.reserve, g_first.first, g_first.second, g_first.steady, g_first.first / g_first.steady,
                g_first.faults[0], g_first.faults[1], g_first.faults[2]);
    if (g_reading.count("road text") || g_reading.count("tesseract")) {
        auto get = [](const char* k) { return g_reading.count(k) ? g_reading.at(k) : -1.0; };
        std::printf("\nreading the page (thread processor ms): road with the Latin dictionaries: layout %.1f + text "
                    "%.1f = %.1f (character error %.1f %%); Tesseract eng, one thread: %.1f\n",
                    get("road layout"), get("road text"), get("road layout") + get("road text"), get("road error %"),
                    get("tesseract"));
    }
    std::printf("load average (1 min): %.2f before, %.2f after; %u processors\n", loadBefore, LoadAverage(),
                std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
    const double load = LoadAverage();
    // Tesseract on one thread: the OpenMP run time reads its limit when it is loaded, before
    // main, so the program starts itself again with the limit set.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Prepare();
    if (!shared().ready) std::fprintf(stderr, "bench_page_throughput: %s\n", shared().failure.c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable(load);
    return 0;
}
