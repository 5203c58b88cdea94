// zuvo_ocr_doc_direction on an A4 300-dpi page of letter-like glyphs in its four turns, beside
// Leptonica's pixOrientDetect and Tesseract's DetectOrientationScript on the same pixels.
// The counter "code" is the orientation each one decided (ours: the code; Leptonica: the
// turn of the best confidence; Tesseract: the degrees / 90).
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "docdirection.h"
#include "memcorewrapper.h"
#include "recognition/recognition_calls.h"
#include "segment_doubles.h"

namespace {

const int kW = 2496, kH = 3520;  // A4 at 300 dpi, rounded up to 32

// Reads a sample the better the nearer its ink lies to the lower left (an upright "L").
int64_t last_score = 0;
ocr_status read_text(const ocr_image_args image, const ocr_recog_options, ocr_text_info* info) {
    const int bpr = static_cast<int16_t>(image.resolution_and_stride >> 16), h = image.height;
    int64_t n = 0, sx = 0, sy = 0;
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < bpr * 8; ++x)
            if ((image.bits[size_t(y) * bpr + x / 8] >> (7 - x % 8)) & 1) {
                ++n, sx += x, sy += y;
                x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
            }
    if (!n) return 0x20008u;
    last_score = (sx * 1000 / n - int64_t(x1) * 1000) / (x2 - x1 + 1) + (int64_t(y2) * 1000 - sy * 1000 / n) / (y2 - y1 + 1);
    *info = {};
    info->char_count = 1;
    return 0;
}
ocr_status read_result(ocr_result* r) {
    r->chars[0] = {};
    r->chars[0].candidates[0] = {0x41, static_cast<uint16_t>(last_score)};
    r->char_count = 1;
    return 0;
}

struct page {
    int bpr = 0, height = 0;
    std::vector<BYTE> bits;
};

const page& upright() {
    static page p = [] {
        page q;
        q.bpr = kW / 8;
        q.height = kH;
        q.bits.assign(size_t(q.bpr) * kH, 0);
        auto fill = [&](int x1, int y1, int x2, int y2) {
            for (int y = y1; y <= y2; ++y)
                for (int x = x1; x <= x2; ++x) q.bits[size_t(y) * q.bpr + x / 8] |= BYTE(0x80 >> (x % 8));
        };
        for (int top = 150; top + 30 < kH - 150; top += 60)
            for (int x = 150, k = 0; x + 24 < kW - 150; x += 34, ++k) {
                if (k % 7 == 6) continue;  // word gaps
                fill(x, top, x + 5, top + 29);
                fill(x, top + 24, x + 23, top + 29);
            }
        return q;
    }();
    return p;
}

const page& turned(int turn) {
    static page pages[4];
    page& p = pages[turn];
    if (p.bits.empty()) {
        const page& u = upright();
        BYTE* out = nullptr;
        doc_direction_rotate(u.bits.data(), u.bpr, u.height, turn, &out, &p.bpr, &p.height);
        p.bits.assign(out, out + size_t(p.bpr) * p.height);
        ocr_mem_free(out, OCR_MEM_HERE);
    }
    return p;
}

PIX* pix_of(const page& p) {
    PIX* x = pixCreate(p.bpr * 8, p.height, 1);
    pixSetResolution(x, 300, 300);
    const int wpl = pixGetWpl(x);
    l_uint32* data = pixGetData(x);
    for (int y = 0; y < p.height; ++y)
        for (int w = 0; w < wpl; ++w) {
            const BYTE* b = &p.bits[size_t(y) * p.bpr + size_t(w) * 4];
            data[y * wpl + w] = l_uint32(b[0]) << 24 | l_uint32(b[1]) << 16 | l_uint32(b[2]) << 8 | b[3];
        }
    return x;
}

void BM_DocDirection(benchmark::State& state) {
    segdouble::bind_table_library();
    ocr_recognition_calls calls = *recognition_calls();
    calls.text = read_text;
    calls.result = read_result;
    recognition_set_calls(&calls);
    const page& p = turned(int(state.range(0)));
    ocr_image_args a{OCR_IMAGE_WORD(300, p.bpr), p.height, p.bits.data(), OCR_POINT(0, 0),
                     OCR_POINT(p.bpr * 8 - 1, p.height - 1), nullptr, 0};
    int32_t code = -1;
    for (auto _ : state) {
        ocr_status s = zuvo_ocr_doc_direction(a, &code);
        benchmark::DoNotOptimize(s);
    }
    state.counters["code"] = code;
    recognition_set_calls(nullptr);
}

void BM_Leptonica_OrientDetect(benchmark::State& state) {
    PIX* pix = pix_of(turned(int(state.range(0))));
    l_float32 up = 0, left = 0;
    for (auto _ : state) pixOrientDetect(pix, &up, &left, 0, 0);
    // Up-down and left-right confidences: the larger magnitude decides.
    int turn = std::fabs(up) >= std::fabs(left) ? (up >= 0 ? 0 : 2) : (left >= 0 ? 1 : 3);
    state.counters["code"] = turn;
    pixDestroy(&pix);
}

void BM_Tesseract_DetectOrientationScript(benchmark::State& state) {
    PIX* pix = pix_of(turned(int(state.range(0))));
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "osd") != 0) {
        state.SkipWithError("no osd data");
        pixDestroy(&pix);
        return;
    }
    api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    int deg = -1;
    for (auto _ : state) {
        api.SetImage(pix);
        api.SetSourceResolution(300);
        float conf = 0, sconf = 0;
        const char* script = nullptr;
        if (!api.DetectOrientationScript(&deg, &conf, &script, &sconf)) deg = -90;
    }
    state.counters["code"] = deg / 90;
    api.End();
    pixDestroy(&pix);
}

}  // namespace

BENCHMARK(BM_DocDirection)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Leptonica_OrientDetect)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tesseract_DetectOrientationScript)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
