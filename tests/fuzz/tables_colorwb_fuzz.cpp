// Fuzz target over the first engine's colour form-table pipeline: grey and colour pages drawn
// from the input (ink and paper levels, rules, strokes, raw grey bytes) at any size go through
// TableMain1 as 8-bit or 24-bit bitmaps at any resolution, and through the pipeline itself
// with candidate boxes taken from the input, in tables and lines-only mode.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "O9ipbincore.h"
#include "O9iptablecore.h"
#include "formsettings.h"
#include "srcselkkcall/s_freehyou.h"
#include "srctablemain/formpipelines.h"
#include "tablesettings.h"
#include "win32/module.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int u16() { return byte() | (byte() << 8); }
};

struct Grey {
    int w, h;
    std::vector<uint8_t> px;
    Grey(int width, int height, uint8_t paper) : w(width), h(height), px(static_cast<size_t>(width) * height, paper) {}
    void box(int x1, int y1, int x2, int y2, uint8_t v) {
        for (int y = y1 < 0 ? 0 : y1; y <= y2 && y < h; ++y)
            for (int x = x1 < 0 ? 0 : x1; x <= x2 && x < w; ++x) px[static_cast<size_t>(y) * w + x] = v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The binarization library stays loaded: unloading an instrumented library inside a run
    // leaves the fuzzer's counters pointing at unmapped memory.
    LoadLibraryA(BINCORE_LIBRARY_NAME);
    const char* dir = getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    // A 3 x 2 grid in grey 150 on paper 240, 8-bit at 300 dpi; then the same called directly.
    for (int mode : {0, 4}) {
        std::string s = {char(600 / 8 - 1), char(400 / 8 - 1), char(60), char(mode), char(150), char(240)};
        auto op = [&](int kind, int a, int b, int c, int t) {
            s += char(kind);
            for (int v : {a, b, c}) s += std::string{char(v & 0xFF), char(v >> 8)};
            s += char(t - 1);
        };
        for (int r = 0; r <= 2; ++r) op(0, 40 + 150 * r, 40, 520, 3);
        for (int k = 0; k <= 3; ++k) op(1, 40 + 160 * k, 40, 342, 3);
        op(3, 210, 190, 360, 2);
        std::ofstream(std::string(dir) + "/grid" + std::to_string(mode), std::ios::binary) << s;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    Reader in{data, size};
    const int W = 8 * (1 + in.byte() % 128);
    const int H = 8 * (1 + in.byte() % 96);
    const int dpi = 30 + in.byte() * 3;
    const uint8_t flags = in.byte();
    const uint8_t ink = in.byte(), paper = in.byte();
    Grey page(W, H, paper);
    std::vector<XYLABEL> labels(1);
    for (int ops = 0; in.at < in.size && ops < 200; ++ops) {
        const int kind = in.byte() % 5;
        const int a = in.u16() % 1100, b = in.u16() % 1100, c = in.u16() % 1100, t = 1 + in.byte() % 8;
        const int lo = b < c ? b : c, hi = b < c ? c : b;
        switch (kind) {
        case 0: page.box(lo, a, hi, a + t - 1, ink); break;
        case 1: page.box(a, lo, a + t - 1, hi, ink); break;
        case 2:  // a candidate box (direct mode): working pixels at R = 2
            labels.push_back(XYLABEL{static_cast<int32_t>(labels.size()), static_cast<uint16_t>(a % (W / 2)),
                                     static_cast<uint16_t>(lo % (H / 2)), static_cast<uint16_t>(hi % (W / 2)),
                                     static_cast<uint16_t>(c % (H / 2)), 0});
            break;
        case 3:
            for (int x = a; x <= c; ++x) page.box(x, b - (x - a) / 2 - 1, x, b - (x - a) / 2 + 1, ink);
            break;
        default:
            for (int i = 0; i < t * 4 && a < H; ++i) page.px[static_cast<size_t>(a) * W + (b + i) % W] = in.byte();
            break;
        }
    }
    const int linesOnly = (flags >> 1) & 1;
    if (flags & 4) {
        // The pipeline itself on a 150 dpi page reduced by 2, boxes kept in order.
        for (XYLABEL& l : labels) {
            if (l.x1 > l.x2) l.x1 = l.x2;
            if (l.y1 > l.y2) l.y1 = l.y2;
        }
        page_width = W;
        page_height = H;
        page_reduction = 2;
        use_page_reduction = 1;
        keep_diagonal_lines = 1;
        std::vector<uint8_t> a(static_cast<size_t>(W / 8) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (page.px[static_cast<size_t>(y) * W + x] < 200) a[static_cast<size_t>(y) * (W / 8) + x / 8] |= 0x80 >> (x % 8);
        std::vector<uint8_t> b = a;
        int32_t n = static_cast<int32_t>(labels.size()) - 1;
        XYLABEL* L = labels.data();
        SELHYOU* tables = nullptr;
        int32_t count = 0;
        const int rc = sel_fr_hyou_wbcl(a.data(), b.data(), &n, &L, W / 2, nullptr, nullptr, nullptr, 0, 0, nullptr,
                                        nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 75, W / 2,
                                        H / 2, &tables, &count, linesOnly, 0, page.px.data(), W, H);
        if (rc == 0) s_freehyou(tables, count);
        return 0;
    }
    // A bitmap: 8-bit with a grey palette or 24-bit, rows as drawn.
    const int bits = (flags & 1) ? 24 : 8;
    const size_t stride = (static_cast<size_t>(W) * bits / 8 + 3) / 4 * 4;
    const size_t palette = bits == 8 ? 1024 : 0;
    std::vector<uint8_t> dib(40 + palette + stride * H);
    BITMAPINFOHEADER hd{};
    hd.biSize = 40;
    hd.biWidth = W;
    hd.biHeight = H;
    hd.biPlanes = 1;
    hd.biBitCount = static_cast<WORD>(bits);
    memcpy(dib.data(), &hd, sizeof hd);
    for (size_t i = 0; i < palette / 4; ++i) memset(dib.data() + 40 + 4 * i, static_cast<int>(i), 3);
    uint8_t* rows = dib.data() + 40 + palette;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t v = page.px[static_cast<size_t>(y) * W + x];
            if (bits == 8)
                rows[y * stride + x] = v;
            else
                memset(rows + y * stride + 3 * x, v, 3);
        }
    HYOUALL out{};
    const int rc = TableMain1(nullptr, nullptr, 0, 0, 0, dpi, &out, 1, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()),
                              rows, 0, 0, 0, 0, 0, linesOnly);
    if (rc == 0) FreeHYOUALL(out);
    return 0;
}
