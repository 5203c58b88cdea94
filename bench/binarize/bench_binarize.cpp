// The binarization engine on a generated A4 grey page at 300 dpi (2480 x 3508: lines of
// text strokes on an uneven background with sensor noise of sigma 4), single-threaded, each
// beside the reference libraries doing the same work in the same run:
//   global Otsu:  Otsu | cv::threshold(THRESH_BINARY | THRESH_OTSU) | pixOtsuAdaptiveThreshold, one tile
//   local method: niblack_deltag_grid (window 7) | cv::adaptiveThreshold (mean, block 7) |
//                 pixSauvolaBinarize (half-width 3)
//   the full export Niblack_DeltaG_NoizeRemove_fast (7, -0.1, 8.0, 8.0, 6), on the grey page
//                 and on a 24-bit copy | cv::cvtColor, cv::adaptiveThreshold (mean, block 7);
//   three times the resolution: NDG_SPNibFast with the OCR engine's values (15, -0.1, 8.0, 0,
//                 13, 3, -0.3, 10.0, 0) | cv::resize by 3 (linear), cv::adaptiveThreshold
//                 (mean, block 13) | pixScaleGrayLI by 3, pixSauvolaBinarize (half-width 6);
//   block Otsu:   BinarizeMobile (window 7, s = 1, k -0.1) and BlkOtsu_SubPixel_Otsu (block 32,
//                 deviation above 10, window 7, s = 1, k -0.1) | cv::threshold(THRESH_OTSU) on
//                 every 32 x 32 tile | pixOtsuAdaptiveThreshold with 32 x 32 tiles.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "O9ipbincore.h"
#include "bincore.h"
#include "niblackutil.h"

namespace {

// Times thresholding functions that take a bitmap header plus raw pixels against OpenCV and
// Leptonica equivalents. A page is synthesized once, in floating point, then clamped to bytes and
// copied into each library's own format; a tinted 24-bit copy is built from it on demand.
// Functions that return a newly allocated image through an out pointer are paired with FreeBinImg
// in the same iteration, so allocation is timed. Each benchmark fetches its page before the loop
// and reports source pixels per second.
const int kW = 2480, kH = 3508;

// The page, and the same pixels as a bitmap, an OpenCV matrix and a Leptonica image.
struct Page {
    // Zeroed here, so the fields not assigned later stay 0; biCompression 0 means BI_RGB, plain
    // uncompressed pixels.
    BITMAPINFOHEADER header{};
    std::vector<BYTE> pixels;
    // Bitmap rows are padded to a multiple of 4 bytes. 2480 already is one, so there is no padding
    // here; a width of 2481 would give 2484.
    int stride = (kW + 3) / 4 * 4;
    cv::Mat mat;
    PIX* pix = nullptr;

    Page() {
        pixels.assign(static_cast<size_t>(stride) * kH, 0);
        // A fixed seed repeats the page from run to run. The distributions below are left to the
        // standard library to implement, so a different library may draw another page.
        std::mt19937 gen(35);
        std::normal_distribution<double> noise(0.0, 4.0);
        std::uniform_int_distribution<int> coin(0, 99);
        // Kept as double until the end, so that shading and noise add up without rounding or
        // wrapping at each step.
        std::vector<double> level(static_cast<size_t>(kW) * kH);
        // Uneven paper: a slope and a slow wave of shading.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                level[static_cast<size_t>(y) * kW + x] =
                    215.0 - 35.0 * x / kW - 20.0 * y / kH + 15.0 * std::sin(x / 300.0) * std::cos(y / 410.0) + noise(gen);
        // Text lines: 36 pixels apart, characters of strokes 3 pixels thick.
        for (int line = 150; line + 40 < kH - 150; line += 48) {
            // A stroke starts up to 13 columns into its cell and runs up to 21 pixels, so it can
            // reach x + 33 and touch the next character. The side margins of 200 keep such
            // overlaps inside the page.
            for (int x = 200; x + 24 < kW - 200; x += 26) {
                if (coin(gen) < 15) continue;  // spaces
                // One ink level per character, from 40 to 79.6, well below the paper, which stays
                // between 145 and 230 before noise.
                const double ink = 40.0 + coin(gen) * 0.4;
                for (int s = 0; s < 3; ++s) {
                    const bool across = coin(gen) < 50;
                    // The row offset is at most 21, so the lowest pixel of a vertical stroke is
                    // line + 41, above the next line, which starts 48 rows down.
                    const int sx = x + coin(gen) % 14, sy = line + coin(gen) % 22;
                    const int len = 8 + coin(gen) % 14;
                    // Replaces the paper level instead of darkening it, with fresh noise, so later
                    // strokes simply cover earlier ones.
                    for (int i = 0; i < len; ++i)
                        for (int t = 0; t < 3; ++t) {
                            const int px = across ? sx + i : sx + t, py = across ? sy + t : sy + i;
                            level[static_cast<size_t>(py) * kW + px] = ink + noise(gen);
                        }
                }
            }
        }
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Noise can push a level outside a byte, and converting such a double to BYTE is
                // undefined, so it is clamped first: -3.2 gives 0 and 200.7 is cut to 200.
                const double v = level[static_cast<size_t>(y) * kW + x];
                pixels[static_cast<size_t>(y) * stride + x] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        header.biSize = sizeof header;
        header.biWidth = kW;
        header.biHeight = kH;
        header.biPlanes = 1;
        header.biBitCount = 8;
        // The temporary matrix only refers to pixels; clone() gives mat a copy of its own.
        mat = cv::Mat(kH, kW, CV_8UC1, pixels.data(), static_cast<size_t>(stride)).clone();
        pix = pixCreate(kW, kH, 8);
        for (int y = 0; y < kH; ++y) {
            // Leptonica rows are addressed in 32-bit words, and SET_DATA_BYTE places each byte
            // correctly for the machine's byte order.
            l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
            for (int x = 0; x < kW; ++x) SET_DATA_BYTE(line, x, pixels[static_cast<size_t>(y) * stride + x]);
        }
    }
    ~Page() { pixDestroy(&pix); }
};

// Built at the first call and shared read-only by the benchmarks.
const Page& page() {
    static const Page p;
    return p;
}

// Counts pixels of the source page, 8,699,840 per iteration, even where the output has three times
// the resolution, so the rates of all groups share one base.
void pixels_processed(benchmark::State& st) { st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kW * kH); }

// ---- global Otsu

void BM_Otsu_Bincore(benchmark::State& st) {
    const Page& p = page();
    for (auto _ : st) {
        char* out = nullptr;
        int pitch = 0;
        // The rectangle is inclusive, so its far corner is kW - 1, kH - 1. A non-zero return is
        // treated as failure.
        if (Otsu(&p.header, p.pixels.data(), 0, 0, kW - 1, kH - 1, &out, &pitch) != 0) st.SkipWithError("Otsu failed");
        benchmark::DoNotOptimize(out);
        // The output was allocated by the call; without this release each iteration would leak a
        // page.
        FreeBinImg(out);
    }
    pixels_processed(st);
}

void BM_Otsu_OpenCV(benchmark::State& st) {
    const Page& p = page();
    cv::Mat out;
    for (auto _ : st) {
        // The given threshold 0 is ignored with THRESH_OTSU. The computed one is returned, and
        // consuming it keeps the call from being optimized away.
        benchmark::DoNotOptimize(cv::threshold(p.mat, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
        benchmark::DoNotOptimize(out.data);
    }
    pixels_processed(st);
}

void BM_Otsu_Leptonica(benchmark::State& st) {
    const Page& p = page();
    for (auto _ : st) {
        PIX* threshold = nullptr;
        PIX* out = nullptr;
        // A tile the size of the page gives one global threshold. The two zeros switch off
        // smoothing between tiles, and the score fraction 0.0 selects the plain Otsu split.
        if (pixOtsuAdaptiveThreshold(p.pix, kW, kH, 0, 0, 0.0f, &threshold, &out) != 0) st.SkipWithError("Leptonica failed");
        benchmark::DoNotOptimize(out);
        pixDestroy(&threshold);
        pixDestroy(&out);
    }
    pixels_processed(st);
}

// ---- local thresholds

void BM_NiblackGrid_Bincore(benchmark::State& st) {
    const Page& p = page();
    const int pitch = bincore_pitch(kW);
    // This function writes into a buffer supplied by the caller, so it is allocated once and,
    // unlike in the export benchmarks, not timed.
    std::vector<BYTE> bits(static_cast<size_t>(pitch) * kH);
    for (auto _ : st) {
        if (niblack_deltag_grid(p.pixels.data(), kW, kH, p.stride, 7, -0.1f, 0, 8.0f, bits.data(), pitch) != 0)
            st.SkipWithError("grid failed");
        benchmark::DoNotOptimize(bits.data());
        // The buffer is never read afterwards, so the compiler has to be told that its content
        // matters.
        benchmark::ClobberMemory();
    }
    pixels_processed(st);
}

void BM_AdaptiveMean_OpenCV(benchmark::State& st) {
    const Page& p = page();
    cv::Mat out;
    for (auto _ : st) {
        // A pixel turns white when it is above the mean of its 7 x 7 block minus 8: with a mean of
        // 200, 193 is white and 192 black.
        cv::adaptiveThreshold(p.mat, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 7, 8);
        benchmark::DoNotOptimize(out.data);
    }
    pixels_processed(st);
}

void BM_Sauvola_Leptonica(benchmark::State& st) {
    const Page& p = page();
    for (auto _ : st) {
        PIX* out = nullptr;
        // Half-width 3 makes a 7 x 7 window. The threshold is mean * (1 - 0.35 * (1 - deviation /
        // 128)), so mean 200 and deviation 64 give 165. The nulls leave out the intermediate
        // images.
        if (pixSauvolaBinarize(p.pix, 3, 0.35f, 1, nullptr, nullptr, nullptr, &out) != 0) st.SkipWithError("Leptonica failed");
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
    pixels_processed(st);
}

// ---- the export the other engines call

void BM_NoizeRemoveFast_Bincore(benchmark::State& st) {
    const Page& p = page();
    for (auto _ : st) {
        char* out = nullptr;
        int pitch = 0;
        // Here the rectangle follows the output pointers, while Otsu takes it before them.
        if (Niblack_DeltaG_NoizeRemove_fast(&p.header, p.pixels.data(), 7, -0.1f, 8.0f, 8.0f, 6, &out, &pitch, 0, 0,
                                            kW - 1, kH - 1) != 0)
            st.SkipWithError("export failed");
        benchmark::DoNotOptimize(out);
        FreeBinImg(out);
    }
    pixels_processed(st);
}

// ---- the same export on the colour page (24-bit, the page's grey times a warm tint)

struct ColourPage {
    BITMAPINFOHEADER header{};
    std::vector<BYTE> pixels;
    // Three bytes per pixel, again rounded up to a multiple of 4: 7440 bytes for this width.
    int stride = (3 * kW + 3) / 4 * 4;
    cv::Mat mat;
    ColourPage() {
        // Fetching the grey page first guarantees that it is built before this one and, being
        // static, destroyed after it.
        const Page& p = page();
        pixels.assign(static_cast<size_t>(stride) * kH, 0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int v = p.pixels[static_cast<size_t>(y) * p.stride + x];
                BYTE* o = &pixels[static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x)];
                // The integer product is divided before narrowing, so it can't overflow: grey 200
                // becomes blue 180, green 194, red 200.
                o[0] = static_cast<BYTE>(v * 90 / 100);  // blue
                o[1] = static_cast<BYTE>(v * 97 / 100);
                o[2] = static_cast<BYTE>(v);
            }
        // Size and planes carry over from the grey header; only the bit count differs, and it has
        // to be changed after the copy.
        header = p.header;
        header.biBitCount = 24;
        mat = cv::Mat(kH, kW, CV_8UC3, pixels.data(), static_cast<size_t>(stride)).clone();
    }
};

const ColourPage& colour_page() {
    static const ColourPage p;
    return p;
}

void BM_NoizeRemoveFastColour_Bincore(benchmark::State& st) {
    const ColourPage& p = colour_page();
    for (auto _ : st) {
        char* out = nullptr;
        int pitch = 0;
        // The same parameters as in BM_NoizeRemoveFast_Bincore, so the difference between the two
        // times is the cost of the 24-bit input.
        if (Niblack_DeltaG_NoizeRemove_fast(&p.header, p.pixels.data(), 7, -0.1f, 8.0f, 8.0f, 6, &out, &pitch, 0, 0,
                                            kW - 1, kH - 1) != 0)
            st.SkipWithError("export failed");
        benchmark::DoNotOptimize(out);
        FreeBinImg(out);
    }
    pixels_processed(st);
}

// Grey conversion and the local mean threshold: the part of the work the reference has.
void BM_ColourAdaptiveMean_OpenCV(benchmark::State& st) {
    const ColourPage& p = colour_page();
    cv::Mat grey, out;
    for (auto _ : st) {
        // The code must match the stored order blue, green, red. The weights 0.114, 0.587 and
        // 0.299 turn 180, 194, 200 into 194.
        cv::cvtColor(p.mat, grey, cv::COLOR_BGR2GRAY);
        cv::adaptiveThreshold(grey, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 7, 8);
        benchmark::DoNotOptimize(out.data);
    }
    pixels_processed(st);
}

// ---- three times the resolution

void BM_SPNibFast_Bincore(benchmark::State& st) {
    const Page& p = page();
    for (auto _ : st) {
        char* out = nullptr;
        int W = 0, H = 0, pitch = 0;
        // The output has its own size, returned in W and H along with the pitch, whereas the
        // rectangle is still given in source pixels.
        if (NDG_SPNibFast(&p.header, p.pixels.data(), 15, -0.1f, 8.0f, 0, 13, 3, -0.3f, 10.0f, 0, &out, &W, &H, &pitch, 0, 0,
                          kW - 1, kH - 1) != 0)
            st.SkipWithError("export failed");
        benchmark::DoNotOptimize(out);
        FreeBinImg(out);
    }
    pixels_processed(st);
}

void BM_ResizeAdaptive_OpenCV(benchmark::State& st) {
    const Page& p = page();
    cv::Mat up, out;
    for (auto _ : st) {
        // With an empty size the target follows from the factors: 7440 x 10524, nine times the
        // source pixels, all of which the threshold below has to visit.
        cv::resize(p.mat, up, cv::Size(), 3.0, 3.0, cv::INTER_LINEAR);
        cv::adaptiveThreshold(up, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 13, 10);
        benchmark::DoNotOptimize(out.data);
    }
    pixels_processed(st);
}

void BM_ScaleSauvola_Leptonica(benchmark::State& st) {
    const Page& p = page();
    for (auto _ : st) {
        PIX* up = pixScaleGrayLI(p.pix, 3.0f, 3.0f);
        PIX* out = nullptr;
        // The scaled image is tested first, so a failed enlargement is reported instead of being
        // passed on. Half-width 6 gives the 13 x 13 window used by the OpenCV variant.
        if (!up || pixSauvolaBinarize(up, 6, 0.35f, 1, nullptr, nullptr, nullptr, &out) != 0) st.SkipWithError("Leptonica failed");
        benchmark::DoNotOptimize(out);
        // pixDestroy accepts a pointer to a null image, so both releases also work after a
        // failure.
        pixDestroy(&out);
        pixDestroy(&up);
    }
    pixels_processed(st);
}

// ---- block Otsu

void BM_Mobile_Bincore(benchmark::State& st) {
    const Page& p = page();
    for (auto _ : st) {
        char* out = nullptr;
        int W = 0, H = 0, pitch = 0;
        // Takes no rectangle, so it is given the page as a whole; the result is released like
        // those of the other exports.
        if (BinarizeMobile(&p.header, p.pixels.data(), 7, 0, 0, 0, 1, -0.1f, &out, &W, &H, &pitch) != 0)
            st.SkipWithError("export failed");
        benchmark::DoNotOptimize(out);
        FreeBinImg(out);
    }
    pixels_processed(st);
}

void BM_BlkOtsu_Bincore(benchmark::State& st) {
    const Page& p = page();
    for (auto _ : st) {
        char* out = nullptr;
        int W = 0, H = 0, pitch = 0;
        // Arguments after the pixels are block size 32, deviation limit 10, window 7, s = 1 and k
        // = -0.1, with the inclusive rectangle at the end.
        if (BlkOtsu_SubPixel_Otsu(&p.header, p.pixels.data(), 32, 10, 7, 1, -0.1f, &out, &W, &H, &pitch, 0, 0, kW - 1,
                                  kH - 1) != 0)
            st.SkipWithError("export failed");
        benchmark::DoNotOptimize(out);
        FreeBinImg(out);
    }
    pixels_processed(st);
}

// The block thresholds alone: window 1 is refused by the sub-pixel stage, which then leaves
// the output white, so this is the part that matches the tiled Otsu of the references.
void BM_BlkOtsuBlocksOnly_Bincore(benchmark::State& st) {
    const Page& p = page();
    for (auto _ : st) {
        char* out = nullptr;
        int W = 0, H = 0, pitch = 0;
        // Differs from BM_BlkOtsu_Bincore only in the window, so subtracting the two times
        // estimates the cost of the sub-pixel stage.
        if (BlkOtsu_SubPixel_Otsu(&p.header, p.pixels.data(), 32, 10, 1, 1, -0.1f, &out, &W, &H, &pitch, 0, 0, kW - 1,
                                  kH - 1) != 0)
            st.SkipWithError("export failed");
        benchmark::DoNotOptimize(out);
        FreeBinImg(out);
    }
    pixels_processed(st);
}

void BM_TiledOtsu_OpenCV(benchmark::State& st) {
    const Page& p = page();
    cv::Mat out(kH, kW, CV_8UC1);
    for (auto _ : st) {
        for (int y = 0; y < kH; y += 32)
            for (int x = 0; x < kW; x += 32) {
                // The page is no multiple of 32: the last column of tiles is 2480 - 77 * 32 = 16
                // wide and the last row 3508 - 109 * 32 = 20 high, so both are cut to what is
                // left.
                const cv::Rect tile(x, y, std::min(32, kW - x), std::min(32, kH - y));
                // Shares memory with out. Because size and type already match, cv::threshold
                // writes straight into the page instead of allocating a new result.
                cv::Mat dst = out(tile);
                cv::threshold(p.mat(tile), dst, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
            }
        benchmark::DoNotOptimize(out.data);
    }
    pixels_processed(st);
}

void BM_TiledOtsu_Leptonica(benchmark::State& st) {
    const Page& p = page();
    for (auto _ : st) {
        PIX* threshold = nullptr;
        PIX* out = nullptr;
        // The same call as in BM_Otsu_Leptonica with 32 x 32 tiles; the zeros leave neighbouring
        // thresholds unsmoothed, as in the OpenCV loop.
        if (pixOtsuAdaptiveThreshold(p.pix, 32, 32, 0, 0, 0.0f, &threshold, &out) != 0) st.SkipWithError("Leptonica failed");
        benchmark::DoNotOptimize(out);
        pixDestroy(&threshold);
        pixDestroy(&out);
    }
    pixels_processed(st);
}

// Its global instance runs before main, which BENCHMARK_MAIN supplies, so OpenCV is already
// limited to the calling thread when the first benchmark starts.
struct SingleThreaded {
    SingleThreaded() { cv::setNumThreads(0); }
} singleThreaded;

}  // namespace

// Registration only records the functions; they run from main in this order, which keeps each
// group of rivals together in the report.
BENCHMARK(BM_Otsu_Bincore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Otsu_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Otsu_Leptonica)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NiblackGrid_Bincore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdaptiveMean_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sauvola_Leptonica)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoizeRemoveFast_Bincore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoizeRemoveFastColour_Bincore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourAdaptiveMean_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SPNibFast_Bincore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeAdaptive_OpenCV)->Unit(benchmark::kMillisecond);
// Seconds per page: one iteration per repetition.
BENCHMARK(BM_ScaleSauvola_Leptonica)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Mobile_Bincore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlkOtsu_Bincore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlkOtsuBlocksOnly_Bincore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledOtsu_OpenCV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledOtsu_Leptonica)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
