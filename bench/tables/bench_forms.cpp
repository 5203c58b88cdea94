// The first engine's page preparation beside OpenCV and Leptonica doing the same work in the
// same run: the stretch step (an OR reduction by 2 or 8) on A4 1-bit pages at 300 and 1200
// dpi, and the grey reduction of a 24-bit A4 page at t = 2.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string.h>

#include <vector>

#include "form_render.h"
#include "memcorewrapper.h"
#include "sheetcore/tablemain1.h"
#include "srctablemain/s_stretchimg.h"

namespace {

// The same 1-bit page as packed bytes for the engine, a PIX for Leptonica and a byte-per-pixel Mat
// for OpenCV, which has no packed format.
struct BitPage {
    int w = 0, h = 0, bpr = 0, dpi = 0;
    std::vector<uint8_t> bits;
    PIX* pix = nullptr;
    cv::Mat mat;  // 0 / 255, one byte a pixel
};

// The 300 dpi form; the 1200 dpi page is it with every pixel made a 4 x 4 block.
BitPage make_bit_page(int dpi) {
    // The form and its packed bits are static, so the page is rendered once and both resolutions
    // are enlarged from identical pixels, noise included.
    static formtest::FormCanvas form = [] {
        formtest::FormCanvas f = formtest::a4_form(300);
        f.noise(4, 37);
        return f;
    }();
    static const std::vector<uint8_t> base = form.bits1();
    const int bw = form.width(), bh = form.height(), bbpr = (bw + 7) / 8;
    // The scale is 1 for 300 and 4 for 1200. dpi has to be a multiple of 300; a value below 300
    // would give 0 and a division by zero in the loop.
    const int k = dpi / 300;
    BitPage p;
    p.dpi = dpi;
    p.w = bw * k;
    p.h = bh * k;
    p.bpr = (p.w + 7) / 8;
    p.bits.assign(static_cast<size_t>(p.bpr) * p.h, 0);
    p.pix = pixCreate(p.w, p.h, 1);
    p.mat = cv::Mat::zeros(p.h, p.w, CV_8UC1);
    for (int y = 0; y < p.h; ++y) {
        const uint8_t* src = &base[static_cast<size_t>(y / k) * bbpr];
        uint8_t* dst = &p.bits[static_cast<size_t>(y) * p.bpr];
        l_uint32* line = pixGetData(p.pix) + static_cast<size_t>(y) * pixGetWpl(p.pix);
        uint8_t* m = p.mat.ptr<uint8_t>(y);
        // Bits run from the high end of each byte. For k = 4 and x = 37 the source pixel is 9,
        // read from byte 1 at shift 6, and the result goes to byte 4 with mask 0x80 >> 5 = 0x04.
        // Only ink is written, as all three targets start at zero.
        for (int x = 0; x < p.w; ++x)
            if ((src[(x / k) / 8] >> (7 - (x / k) % 8)) & 1) {
                dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                SET_DATA_BIT(line, x);
                m[x] = 255;
            }
    }
    cv::setNumThreads(0);
    return p;
}

// The first call builds both pages, whichever is asked for. Any value other than 300 returns the
// 1200 dpi page.
BitPage& bit_page(int dpi) {
    static BitPage p300 = make_bit_page(300);
    static BitPage p1200 = make_bit_page(1200);
    return dpi == 300 ? p300 : p1200;
}

void BM_Stretch(benchmark::State& state) {
    BitPage& p = bit_page(static_cast<int>(state.range(0)));
    // The fields are 16-bit. The width is passed as bytes per row, and a form of 3507 rows becomes
    // 14028 at 1200 dpi, still below the limit of 32767.
    const STRETCHIMG in = {static_cast<int16_t>(p.h), static_cast<int16_t>(p.bpr), static_cast<int16_t>(p.dpi),
                           p.bits.data()};
    for (auto _ : state) {
        uint8_t* out = nullptr;
        int32_t w, h, d, f;
        if (s_stretchimg(&in, &w, &h, &out, &d, &f, 0) != 0) state.SkipWithError("stretch failed");
        benchmark::DoNotOptimize(out);
        // The call hands back a buffer through out, which must go back through ocr_mem_free in
        // every iteration. Starting from null gives the pointer a defined value if the call fails,
        // since the loop body still runs to its end.
        ocr_mem_free(out, OCR_MEM_HERE);
    }
}
BENCHMARK(BM_Stretch)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stretch_Leptonica(benchmark::State& state) {
    BitPage& p = bit_page(static_cast<int>(state.range(0)));
    const bool eight = p.dpi > 600;
    for (auto _ : state) {
        // Each level of 1 halves the page and sets a pixel if at least one of its 2 x 2 source
        // pixels is set; a 0 ends the cascade. One level gives a factor of 2, three give 2 * 2 * 2
        // = 8.
        PIX* out = pixReduceRankBinaryCascade(p.pix, 1, eight ? 1 : 0, eight ? 1 : 0, 0);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
}
BENCHMARK(BM_Stretch_Leptonica)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stretch_OpenCV(benchmark::State& state) {
    BitPage& p = bit_page(static_cast<int>(state.range(0)));
    const int e = p.dpi > 600 ? 8 : 2;
    const cv::Mat kernel = cv::Mat::ones(e, e, CV_8UC1);
    cv::Mat grown, out;
    for (auto _ : state) {
        // With the anchor at the top left, each pixel takes the maximum of the e x e block that
        // starts there. Sampling one pixel per block then gives the OR of that block: for e = 2,
        // output column 2 reads column 4, which already covers 4 and 5.
        cv::dilate(p.mat, grown, kernel, cv::Point(0, 0));
        // The output size is rounded up, so a last partial block still gets a pixel: 3507 rows
        // become 1754 for e = 2.
        cv::resize(grown, out, cv::Size((p.w + e - 1) / e, (p.h + e - 1) / e), 0, 0, cv::INTER_NEAREST);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_Stretch_OpenCV)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime();

// mat points into dib just after the 40-byte header, so dib must keep its storage and the object
// must not be copied. pix has its own pixels.
struct ColourPage {
    int w = 0, h = 0, stride = 0;
    std::vector<uint8_t> dib;  // header, then pixels
    cv::Mat mat;
    PIX* pix = nullptr;
    ColourPage() {
        formtest::FormCanvas form = formtest::a4_form(300);
        form.noise(4, 37);
        w = form.width();
        h = form.height();
        // bgr24 also sets stride, which the Mat and the PIX loop below both need.
        std::vector<uint8_t> rgb = form.bgr24(&stride);
        dib.assign(40 + rgb.size(), 0);
        BITMAPINFOHEADER hd{};
        hd.biSize = 40;
        hd.biWidth = w;
        hd.biHeight = h;
        hd.biPlanes = 1;
        hd.biBitCount = 24;
        memcpy(dib.data(), &hd, sizeof hd);
        memcpy(dib.data() + 40, rgb.data(), rgb.size());
        mat = cv::Mat(h, w, CV_8UC3, dib.data() + 40, stride);
        pix = pixCreate(w, h, 32);
        for (int y = 0; y < h; ++y) {
            l_uint32* c = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
            for (int x = 0; x < w; ++x) {
                const uint8_t* q = &rgb[static_cast<size_t>(y) * stride + 3 * x];
                composeRGBPixel(q[2], q[1], q[0], c + x);
            }
        }
    }
};

ColourPage& colour_page() {
    static ColourPage p;
    return p;
}

// The output has half the width and height, rounded up: a page of 2480 x 3507 needs 1240 x 1754
// bytes. The buffer is allocated once, outside the timed loop.
void BM_GreyReduction(benchmark::State& state) {
    ColourPage& p = colour_page();
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(p.dib.data());
    std::vector<uint8_t> grey(static_cast<size_t>((p.w + 1) / 2) * ((p.h + 1) / 2));
    for (auto _ : state) {
        dib_to_gray(header, p.dib.data() + 40, grey.data(), 2);
        benchmark::DoNotOptimize(grey.data());
    }
}
BENCHMARK(BM_GreyReduction)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GreyReduction_OpenCV(benchmark::State& state) {
    ColourPage& p = colour_page();
    cv::Mat grey, out;
    for (auto _ : state) {
        cv::cvtColor(p.mat, grey, cv::COLOR_BGR2GRAY);
        // Nearest-neighbour sampling picks single pixels without averaging, so three quarters of
        // the converted greys are thrown away. The conversion still covers the full page and is
        // timed.
        cv::resize(grey, out, cv::Size((p.w + 1) / 2, (p.h + 1) / 2), 0, 0, cv::INTER_NEAREST);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_GreyReduction_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();

// Converts the full page and then samples every second pixel in each direction. Both images are
// new in each iteration, so their allocation and release are timed as well.
void BM_GreyReduction_Leptonica(benchmark::State& state) {
    ColourPage& p = colour_page();
    for (auto _ : state) {
        PIX* grey = pixConvertRGBToLuminance(p.pix);
        PIX* out = pixScaleBySampling(grey, 0.5f, 0.5f);
        benchmark::DoNotOptimize(out);
        pixDestroy(&grey);
        pixDestroy(&out);
    }
}
BENCHMARK(BM_GreyReduction_Leptonica)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
