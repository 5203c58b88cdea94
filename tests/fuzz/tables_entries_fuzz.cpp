// Fuzz target over the second engine's entry points as callers reach them: TableMain2 and
// KeisenMain on a drawn page with any region, offsets, resolution and mode, its colour
// source a packed bitmap of any depth, palette count, compression and row order (every
// buffer exactly as large as its header declares), and CellMain on any KEISEN arrays.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "O9ipbincore.h"
#include "O9iptablecore.h"
#include "makehyouresult.h"
#include "ocr_pthread.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
};

int pack(int x, int y) { return static_cast<int>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF)); }

// A page of grey pixels with rules drawn by commands of four bytes.
struct Page {
    int w, h;
    std::vector<uint8_t> grey;
    Page(int w_, int h_) : w(w_), h(h_), grey(static_cast<size_t>(w_) * h_, 255) {}
    void fill(int x1, int y1, int x2, int y2, uint8_t v) {
        for (int y = y1 < 0 ? 0 : y1; y <= y2 && y < h; ++y)
            for (int x = x1 < 0 ? 0 : x1; x <= x2 && x < w; ++x) grey[static_cast<size_t>(y) * w + x] = v;
    }
    uint8_t at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? grey[static_cast<size_t>(y) * w + x] : 255; }
};

// The packed bitmap of the page at a depth, palette count, compression and row order.
std::vector<uint8_t> packed(const Page& p, Reader& r) {
    static const int depths[] = {1, 4, 8, 24, 16, 32};
    const int depth = depths[r.byte() % 6];
    BITMAPINFOHEADER hd{};
    hd.biSize = 40 + 4 * (r.byte() % 3);
    hd.biWidth = p.w;
    hd.biHeight = (r.byte() & 1) ? -p.h : p.h;
    hd.biPlanes = 1;
    hd.biBitCount = static_cast<WORD>(depth);
    const uint8_t c = r.byte();
    hd.biClrUsed = c < 200 ? c : (c < 250 ? 0 : 300);
    hd.biCompression = r.byte() == 7 ? BI_RLE8 : BI_RGB;
    long declared = hd.biClrUsed ? static_cast<long>(hd.biClrUsed) : (depth <= 8 ? 1L << depth : 0);
    if (declared > 256) declared = 0;  // refused by the library: no palette behind it
    const size_t stride = (static_cast<size_t>(p.w) * depth + 31) / 32 * 4;
    std::vector<uint8_t> out(hd.biSize + 4 * declared + stride * p.h, 0);
    memcpy(out.data(), &hd, sizeof hd);
    uint8_t* pal = out.data() + hd.biSize;
    const int levels = depth <= 8 ? 1 << depth : 0;
    for (long i = 0; i < declared; ++i) {
        const uint8_t g = levels ? static_cast<uint8_t>(255 * (i % levels) / (levels > 1 ? levels - 1 : 1)) : 0;
        pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = g;
    }
    uint8_t* px = pal + 4 * declared;
    for (int y = 0; y < p.h; ++y) {
        uint8_t* row = px + static_cast<size_t>(hd.biHeight > 0 ? p.h - 1 - y : y) * stride;
        for (int x = 0; x < p.w; ++x) {
            const uint8_t g = p.at(x, y);
            switch (depth) {
                case 1: if (g >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7)); break;
                case 4: row[x >> 1] |= static_cast<uint8_t>((g >> 4) << ((x & 1) ? 0 : 4)); break;
                case 8: row[x] = g; break;
                case 24: row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g; break;
                default: row[x * depth / 8] = g; break;
            }
        }
    }
    return out;
}

void write_seeds() {
    const char* dir = getenv("FUZZ_SEEDS");
    if (!dir) return;
    // Entry 0 (TableMain2, 1-bit), page 160 x 140, 200 dpi, region 10,10 - 150,130, then a
    // 3 x 3 grid of rules; entry 1 the same from a 24-bit bitmap; entry 3 CellMain.
    for (int entry : {0, 1, 2}) {
        std::string s = {char(entry), char(150), char(130), char(100), 10, 10, char(140), char(120), 0, 0, 3, 0, 3, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const char cmd[][4] = {{0, 20, char(20 + 35 * i), 120}, {1, char(20 + 40 * i), 20, 105}};
            s.append(cmd[0], 4);
            s.append(cmd[1], 4);
        }
        std::ofstream(std::string(dir) + "/entry" + std::to_string(entry), std::ios::binary) << s;
    }
}

void cell_main(Reader& r) {
    std::vector<KEISEN> h(r.byte() % 12), v(r.byte() % 12);
    for (auto* side : {&h, &v})
        for (KEISEN& k : *side) {
            k.x1 = static_cast<int16_t>(r.u16() % 600);
            k.y1 = static_cast<int16_t>(r.u16() % 600);
            k.x2 = static_cast<int16_t>(r.byte() & 1 ? k.x1 + r.u16() % 400 : k.x1 + r.byte() % 5);
            k.y2 = static_cast<int16_t>(r.byte() & 1 ? k.y1 + r.u16() % 400 : k.y1 + r.byte() % 5);
            k.kind = r.byte() % 12;
            k.thickness = static_cast<float>(r.byte()) / 16.0f;
        }
    HYOUALL all{};
    GRIDINFO grid{};
    CellMain(h.data(), static_cast<int>(h.size()), v.data(), static_cast<int>(v.size()), &all, &grid);
    FreeHYOUALL(all);
    FreeGrid(&grid);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    write_seeds();
    // The threads library bound once for the whole run: TableMain2's own load then only
    // counts a reference, and the instrumented library is never unloaded under the fuzzer.
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder(exe, n > 0 ? static_cast<size_t>(n) : 0);
    folder = folder.substr(0, folder.rfind('/') + 1);
    ocr_pthread_load(plat::unmap_path(folder).c_str());
    // So does the binarization library the old-rule search (TableMain1) loads: unloading an
    // instrumented library inside a run leaves the fuzzer's counters pointing at memory that
    // is reused.
    LoadLibraryA(BINCORE_LIBRARY_NAME);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const int entry = r.byte() % 4;
    if (entry == 3) {
        cell_main(r);
        return 0;
    }
    const int pw = 8 + r.byte(), ph = 8 + r.byte();
    const int dpi = 60 + r.byte() * 5;
    int x1 = r.byte(), y1 = r.byte(), x2 = r.byte(), y2 = r.byte();
    const int dx = static_cast<int8_t>(r.byte()), dy = static_cast<int8_t>(r.byte());
    const int frameSlack = static_cast<int8_t>(r.byte()) % 12;
    const int mode = (r.byte() & 3) ? 3 : 1;
    const int threads = r.byte() % 3;
    const uint8_t dibBytes[3] = {r.byte(), r.byte(), r.byte()};
    Page page(pw, ph);
    for (int i = 0; i < 24 && r.at + 4 <= r.size; ++i) {
        const int kind = r.byte() % 3, x = r.byte(), y = r.byte(), len = r.byte();
        const int t = 1 + (kind == 2 ? 0 : i % 3);
        if (kind == 0) page.fill(x, y, x + len, y + t - 1, 0);
        else if (kind == 1) page.fill(x, y, x + t - 1, y + len, 0);
        else page.fill(x, y, x + len % 8, y + len % 8, 0);
    }
    // The region's 1-bit image with its frame, as the caller cuts it.
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    const int W = 8 * (x2 / 8 - x1 / 8 + 1) + 128 + frameSlack, H = y2 - y1 + 129 + frameSlack;
    if (W < 1 || H < 1) return 0;
    const int rb = (W + 7) / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(rb) * H, 0);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (page.at(x, y) < 128) {
                const int X = 64 + x1 % 8 + (x - x1), Y = 64 + (y - y1);
                if (X < W && Y < H) bits[static_cast<size_t>(Y) * rb + X / 8] |= static_cast<uint8_t>(0x80 >> (X % 8));
            }
    Reader dr{dibBytes, 3};
    SetTableEnableThread(threads);
    if (entry == 2) {
        // KeisenMain: the bits alone, or a bitmap of the frame's size (whole or cut from the page).
        Page frame(W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if ((bits[static_cast<size_t>(y) * rb + x / 8] >> (7 - x % 8)) & 1) frame.grey[static_cast<size_t>(y) * W + x] = 0;
        std::vector<uint8_t> whole = packed(frame, dr);
        Reader dr2{dibBytes, 3};
        std::vector<uint8_t> cut = packed(page, dr2);
        const BITMAPINFO* wh = reinterpret_cast<const BITMAPINFO*>(whole.data());
        // The separate pixel pointer: right after the header and the palette it declares.
        const DWORD used = wh->bmiHeader.biClrUsed;
        const long declared = used > 256 ? 0 : used ? static_cast<long>(used)
                                                    : (wh->bmiHeader.biBitCount <= 8 ? 1L << wh->bmiHeader.biBitCount : 0);
        const BYTE* whPixels = whole.data() + wh->bmiHeader.biSize + 4 * declared;
        const int variant = dibBytes[0] % 3;
        KEISEN *h = nullptr, *v = nullptr;
        int hc = 0, vc = 0;
        KeisenMain(bits.data(), W, H, dpi, variant ? wh : nullptr, variant ? whPixels : nullptr, 3,
                   variant == 2 ? reinterpret_cast<const BITMAPINFO*>(cut.data()) : nullptr, pack(x1, y1), pack(x2, y2),
                   dx, dy, &h, &hc, &v, &vc);
        FreeKeisen(h);
        FreeKeisen(v);
    } else {
        std::vector<uint8_t> dib = packed(page, dr);
        HYOUALL all{};
        GRIDINFO grid{};
        BITMAPINFOHEADER* header = entry == 1 ? reinterpret_cast<BITMAPINFOHEADER*>(dib.data()) : nullptr;
        BYTE* pixels = entry == 1 ? dib.data() : nullptr;
        TableMain2(bits.data(), bits.data(), W, H, W, dpi, &all, 1, header, pixels, 0, 0, 0, 0, mode,
                   (dibBytes[1] & 1) ? &grid : nullptr, reinterpret_cast<const BITMAPINFO*>(dib.data()), pack(x1, y1),
                   pack(x2, y2), dx, dy);
        FreeHYOUALL(all);
        FreeGrid(&grid);
    }
    SetTableEnableThread(0);
    return 0;
}
