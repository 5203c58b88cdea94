// zuvo_ocr_doc_direction on an A4 300-dpi page of the generated dictionaries' glyphs in its four
// turns, each sample read by the engine's own text recognition on those dictionaries, beside
// Leptonica's pixOrientDetect and Tesseract's DetectOrientationScript on the same pixels.
// The counter "code" is the orientation each one decided (ours: the code; Leptonica: the
// turn of the best confidence; Tesseract: the degrees / 90).
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "docdirection.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_dictionaries.h"
#include "segment_doubles.h"

namespace {

// Both sides are multiples of 32, so a row fills whole 32-bit words whichever side lies across:
// 2496 / 8 = 312 bytes and 3520 / 8 = 440 bytes. pix_of copies rows word by word and depends on
// this.
const int kW = 2496, kH = 3520;  // A4 at 300 dpi, rounded up to 32

// The generated dictionary set beside the program.
std::string dictionaries() {
    char self[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return std::string();
    const std::string path(self, size_t(n));
    // The + 1 keeps the slash: /a/b/prog gives /a/b/ before the dictionary folder is added.
    return path.substr(0, path.rfind('/') + 1) + OCR_TEST_DICTIONARIES + "/";
}

// The generated dictionary set loaded as the engine's start loads it (the program holds the
// engine's objects, not the engine library).
bool start_engine() {
    // The static runs the load once per process, and later calls get the same answer, a failure
    // included.
    static const bool started = [] {
        const char* files[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                                "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};
        std::string paths[8];
        const char* p[8];
        // Each pointer refers to the string stored in paths, which therefore has to outlive the
        // load call below.
        for (int i = 0; i < 8; ++i) p[i] = (paths[i] = dictionaries() + files[i]).c_str();
        ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
        ocr_globals.dictionaries.sse2 = 1;
        return init_load_dictionaries(p, 7, &ocr_globals.dictionaries) == 0;
    }();
    return started;
}

// A glyph of the dictionaries (P4, 28 x 36), empty when missing.
const int kGlyphW = 28, kGlyphH = 36, kPitch = 34;
// The byte value names the file, so 'A' reads glyphs/0041.pbm; the uint8_t cast keeps a negative
// char from widening to eight hex digits. The result is 36 rows of 4 bytes, leftmost pixel in the
// top bit, 1 for ink.
std::vector<BYTE> glyph(char c) {
    char name[32];
    snprintf(name, sizeof name, "glyphs/%04X.pbm", unsigned(uint8_t(c)));
    FILE* f = fopen((dictionaries() + name).c_str(), "rb");
    if (!f) return {};
    const std::string head = "P4\n" + std::to_string(kGlyphW) + " " + std::to_string(kGlyphH) + "\n";
    std::vector<char> h(head.size());
    std::vector<BYTE> bits(size_t((kGlyphW + 7) / 8) * kGlyphH);
    // The header must match byte for byte, so a file of another size or with a comment line counts
    // as missing. Reading it first also leaves the file at the first bitmap byte.
    const bool ok = fread(h.data(), 1, h.size(), f) == h.size() && std::string(h.begin(), h.end()) == head &&
                    fread(bits.data(), 1, bits.size(), f) == bits.size();
    fclose(f);
    return ok ? bits : std::vector<BYTE>();
}

// Rows follow one another at bpr bytes, 1 for black. Empty bits mean the page has not been made
// yet, which turned() tests.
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
        const char text[] = "ABCD0123456789-,";
        std::vector<BYTE> glyphs[sizeof text - 1];
        for (size_t i = 0; i + 1 < sizeof text; ++i) glyphs[i] = glyph(text[i]);
        const int gb = (kGlyphW + 7) / 8;
        // Lines are 60 pixels apart and cells 34, inside a 150-pixel margin: 54 lines of 64 cells.
        // Adding the line number to the glyph index starts each line one character further on.
        for (int top = 150, line = 0; top + kGlyphH < kH - 150; top += 60, ++line)
            for (int x = 150, k = 0; x + kGlyphW < kW - 150; x += kPitch, ++k) {
                if (k % 7 == 6) continue;  // word gaps
                const std::vector<BYTE>& g = glyphs[size_t(k + line) % (sizeof text - 1)];
                if (g.empty()) continue;
                // Cells seldom start on a byte edge (x = 150 is bit 6 of byte 18), so pixels are
                // moved one at a time and ORed in.
                for (int j = 0; j < kGlyphH; ++j)
                    for (int i = 0; i < kGlyphW; ++i)
                        if ((g[size_t(j) * gb + i / 8] >> (7 - i % 8)) & 1)
                            q.bits[size_t(top + j) * q.bpr + (x + i) / 8] |= BYTE(0x80 >> ((x + i) % 8));
            }
        return q;
    }();
    return p;
}

// The turn indexes the cache unchecked and must be 0 to 3. Each turn is rotated once, on first
// request.
const page& turned(int turn) {
    static page pages[4];
    page& p = pages[turn];
    if (p.bits.empty()) {
        const page& u = upright();
        BYTE* out = nullptr;
        doc_direction_rotate(u.bits.data(), u.bpr, u.height, turn, &out, &p.bpr, &p.height);
        // The rotated buffer is copied into the page before it goes back to the engine's
        // allocator, which is the one to free it.
        p.bits.assign(out, out + size_t(p.bpr) * p.height);
        ocr_mem_free(out, OCR_MEM_HERE);
    }
    return p;
}

// The caller owns the PIX and must destroy it.
PIX* pix_of(const page& p) {
    PIX* x = pixCreate(p.bpr * 8, p.height, 1);
    pixSetResolution(x, 300, 300);
    const int wpl = pixGetWpl(x);
    l_uint32* data = pixGetData(x);
    for (int y = 0; y < p.height; ++y)
        for (int w = 0; w < wpl; ++w) {
            // Leptonica holds the leftmost pixel in the top bit of each 32-bit word, so the four
            // bytes are joined with the first one highest, whatever the host's byte order.
            const BYTE* b = &p.bits[size_t(y) * p.bpr + size_t(w) * 4];
            data[y * wpl + w] = l_uint32(b[0]) << 24 | l_uint32(b[1]) << 16 | l_uint32(b[2]) << 8 | b[3];
        }
    return x;
}

void BM_DocDirection(benchmark::State& state) {
    segdouble::bind_table_library();
    if (!start_engine()) {
        state.SkipWithError("the engine did not start with the generated dictionaries");
        return;
    }
    // The turn is made before the loop, so rotating is not timed.
    const page& p = turned(int(state.range(0)));
    ocr_image_args a{OCR_IMAGE_WORD(300, p.bpr), p.height, p.bits.data(), OCR_POINT(0, 0),
                     OCR_POINT(p.bpr * 8 - 1, p.height - 1), nullptr, 0};
    int32_t code = -1;
    for (auto _ : state) {
        ocr_status s = zuvo_ocr_doc_direction(a, &code);
        benchmark::DoNotOptimize(s);
    }
    state.counters["code"] = code;
}

void BM_Leptonica_OrientDetect(benchmark::State& state) {
    PIX* pix = pix_of(turned(int(state.range(0))));
    l_float32 up = 0, left = 0;
    // The first 0 selects Leptonica's default minimum count, the second turns debugging off. As an
    // example of the choice below, up = -12 and left = 3 give turn 2.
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
        // SetImage drops the previous pass's results, so every pass does the full work. The
        // resolution belongs to the image just set and so has to follow it.
        api.SetImage(pix);
        api.SetSourceResolution(300);
        float conf = 0, sconf = 0;
        const char* script = nullptr;
        // A failed detection stores -90, which the division below shows as code -1.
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
