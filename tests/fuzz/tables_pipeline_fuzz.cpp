// Fuzz target over the first engine's 1-bit form-table pipeline: pages drawn from the input
// (ruled lines, dotted lines, strokes, raw bytes) at any size and resolution go through
// TableMain1 in tables and lines-only mode, with either labeller; the result is released.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "O9iptablecore.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int u16() { return byte() | (byte() << 8); }
};

struct Canvas {
    int w, h, rb;
    std::vector<uint8_t> bits;
    Canvas(int width, int height) : w(width), h(height), rb((width + 7) / 8), bits(static_cast<size_t>(rb) * height) {}
    void set(int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) bits[static_cast<size_t>(y) * rb + x / 8] |= 0x80 >> (x % 8);
    }
    void box(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) set(x, y);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    // A 3 x 2 grid with a dotted rule and a stroke, at 200 dpi (resolution byte 35).
    std::string s = {char(600 / 8 - 1), char(400 / 8 - 1), char(35), 0};
    auto op = [&](int kind, int a, int b, int c, int t) {
        s += char(kind);
        for (int v : {a, b, c}) s += std::string{char(v & 0xFF), char(v >> 8)};
        s += char(t - 1);
    };
    for (int r = 0; r <= 2; ++r) op(0, 40 + 150 * r, 40, 520, 2);
    for (int k = 0; k <= 3; ++k) op(1, 40 + 160 * k, 40, 342, 2);
    op(2, 120, 50, 190, 6);
    op(3, 210, 190, 360, 2);
    std::ofstream(std::string(dir) + "/grid", std::ios::binary) << s;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Reader in{data, size};
    const int W = 8 * (1 + in.byte() % 128);
    const int H = 8 * (1 + in.byte() % 96);
    const int dpi = 60 + in.byte() * 4;
    const uint8_t flags = in.byte();
    Canvas page(W, H);
    for (int ops = 0; in.at < in.size && ops < 200; ++ops) {
        const int kind = in.byte() % 5;
        const int a = in.u16() % 1100, b = in.u16() % 1100, c = in.u16() % 1100, t = 1 + in.byte() % 8;
        switch (kind) {
        case 0:  // horizontal rule at y = a from b to c
            page.box(b < c ? b : c, a, b < c ? c : b, a + t - 1);
            break;
        case 1:  // vertical rule at x = a
            page.box(a, b < c ? b : c, a + t - 1, b < c ? c : b);
            break;
        case 2:  // dotted horizontal rule, dashes t long
            for (int x = b; x <= c; x += 2 * t) page.box(x, a, x + t - 1, a + 1);
            break;
        case 3:  // a stroke from (a, b) rising to (c, b - (c - a) / 2)
            for (int x = a; x <= c; ++x) page.box(x, b - (x - a) / 2 - 1, x, b - (x - a) / 2 + 1);
            break;
        default:  // raw bytes at row a
            for (int i = 0; i < t * 4 && a < H; ++i) page.bits[static_cast<size_t>(a) * page.rb + (b / 8 + i) % page.rb] = in.byte();
            break;
        }
    }
    std::vector<uint8_t> a = page.bits, b = page.bits;
    HYOUALL out{};
    const int rc = TableMain1(a.data(), b.data(), W, H, 0, dpi, &out, flags & 1, nullptr, nullptr, 0, 0, 0, 0,
                              (flags & 2) ? 2 : 0, (flags >> 2) & 1);
    if (rc == 0) FreeHYOUALL(out);
    return 0;
}
