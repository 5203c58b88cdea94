// Raster basics on an A4 page at 300 dpi (2480 x 3508), each beside Leptonica doing the
// same work in the same run, and a memcpy of the same bytes as the floor.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstring>
#include <random>
#include <vector>

#include "ImpImage.h"

namespace {

// Measures counting, projecting, combining, copying and depth-converting page images, with the
// library's own image class, Leptonica and a plain memcpy run under Google Benchmark. The cases
// share a small set of random pages that are built once on first use and then handed out by
// reference. A case does its set-up, repeats one operation in the timed loop, then reports a byte
// count so that rates can be compared. The boolean cases write into a shared page, so cases that
// run after them see changed pixels but the same sizes.
const LONG kW = 2480, kH = 3508;

// Writes whole 4-byte groups, so up to 3 bytes at the end stay as they were when n is not a
// multiple of 4. The fixed seed gives the same bytes on every run.
void fill_random(BYTE* p, size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t v = gen();
        std::memcpy(p + i, &v, 4);
    }
}

// A page of ours and the same page size for Leptonica, both random.
struct Page {
    CImpImage img;
    // Owned by the page: created in the constructor and released in the destructor, so pages are
    // passed by reference and not copied.
    PIX* pix;
    Page(int bpp, unsigned seed) : img(kW, kH, 300, 300, bpp), pix(pixCreate(kW, kH, bpp)) {
        fill_random(img.img, (size_t)img.xbyte * kH, seed);
        if (bpp == 1) {
            // The row's padding bytes (2480 pixels fill 310 whole bytes) cleared, as on a scan.
            for (LONG y = 0; y < kH; y++) std::memset(img.lp(y) + kW / 8, 0, (size_t)img.xbyte - kW / 8);
        }
        // pixGetWpl counts 32-bit words, hence the factor 4. A 1-bit row of 2480 pixels takes 78
        // words, or 312 bytes.
        fill_random(reinterpret_cast<BYTE*>(pixGetData(pix)), (size_t)pixGetWpl(pix) * 4 * kH, seed);
        // The 78 words hold 2496 bits, so the last 16 bits of each row are padding and are cleared
        // to match our page.
        if (bpp == 1) pixSetPadBits(pix, 0);
    }
    ~Page() { pixDestroy(&pix); }
    size_t bytes() const { return (size_t)img.xbyte * kH; }
};

// The first call builds all four pages, whichever depth is asked for. The second argument matters
// only at 1 bit, where it picks the other operand for And and Or.
Page& page(int bpp, int which = 0) {
    static Page p1(1, 1), p8(8, 2), p24(24, 3), q1(1, 4);
    if (bpp == 1) return which ? q1 : p1;
    return bpp == 8 ? p8 : p24;
}

// Call it after the timed loop, when the iteration count is final. The Leptonica cases also pass
// the size of our page, so both rates rest on the same number of bytes.
void set_bytes(benchmark::State& st, size_t n) { st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)n); }

void memcpy_floor(benchmark::State& st, size_t n) {
    // Both buffers are allocated and written before the loop, which keeps allocation and
    // first-touch page faults out of the timing.
    std::vector<BYTE> src(n, 1), dst(n);
    for (auto _ : st) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as read, so it can't drop the memcpy or merge
        // passes.
        benchmark::ClobberMemory();
    }
    set_bytes(st, n);
}

// ---- Count and projections (1-bit)
void BM_Count_Ours(benchmark::State& st) {
    const CImpImage& im = page(1).img;
    for (auto _ : st) benchmark::DoNotOptimize(im.Count(nullptr));
    set_bytes(st, page(1).bytes());
}
void BM_Count_Lept(benchmark::State& st) {
    // Built once outside the loop; given no table, pixCountPixels would build one on every call.
    l_int32* tab = makePixelSumTab8();
    l_int32 n = 0;
    for (auto _ : st) {
        pixCountPixels(page(1).pix, &n, tab);
        benchmark::DoNotOptimize(n);
    }
    LEPT_FREE(tab);
    set_bytes(st, page(1).bytes());
}
void BM_Count_Memcpy(benchmark::State& st) { memcpy_floor(st, page(1).bytes()); }

void BM_yProj_Ours(benchmark::State& st) {
    // One counter per row. A fully black row counts 2480, well within a short.
    std::vector<short> counts(kH);
    for (auto _ : st) {
        page(1).img.yProj(counts.data(), nullptr);
        benchmark::DoNotOptimize(counts.data());
    }
    set_bytes(st, page(1).bytes());
}
void BM_yProj_Lept(benchmark::State& st) {
    l_int32* tab = makePixelSumTab8();
    for (auto _ : st) {
        // The result array is new on each pass, so its allocation and release are part of the
        // time, while our case reuses one buffer.
        NUMA* na = pixCountPixelsByRow(page(1).pix, tab);
        benchmark::DoNotOptimize(na);
        numaDestroy(&na);
    }
    LEPT_FREE(tab);
    set_bytes(st, page(1).bytes());
}
void BM_xProj_Ours(benchmark::State& st) {
    // One counter per column, at most 3508 each.
    std::vector<short> counts(kW);
    for (auto _ : st) {
        page(1).img.xProj(counts.data(), nullptr);
        benchmark::DoNotOptimize(counts.data());
    }
    set_bytes(st, page(1).bytes());
}
void BM_xProj_Lept(benchmark::State& st) {
    for (auto _ : st) {
        NUMA* na = pixCountPixelsByColumn(page(1).pix);
        benchmark::DoNotOptimize(na);
        numaDestroy(&na);
    }
    set_bytes(st, page(1).bytes());
}

// ---- Boolean operations in place (1-bit)
enum { kAnd, kOr, kNot };
void BM_Bool_Ours(benchmark::State& st) {
    CImpImage& a = page(1).img;
    const CImpImage& b = page(1, 1).img;
    // The page isn't restored between passes. And and Or reach their final pixels on the first
    // pass and then rewrite the same values, while Not flips the page each time.
    for (auto _ : st) {
        if (st.range(0) == kAnd) a.And(b);
        else if (st.range(0) == kOr) a.Or(b);
        else a.Not();
        benchmark::ClobberMemory();
    }
    set_bytes(st, page(1).bytes());
}
void BM_Bool_Lept(benchmark::State& st) {
    PIX* a = page(1).pix;
    PIX* b = page(1, 1).pix;
    for (auto _ : st) {
        // The destination comes first; passing the first source there makes Leptonica work in
        // place too.
        if (st.range(0) == kAnd) pixAnd(a, a, b);
        else if (st.range(0) == kOr) pixOr(a, a, b);
        else pixInvert(a, a);
        benchmark::ClobberMemory();
    }
    set_bytes(st, page(1).bytes());
}
void BM_Bool_Memcpy(benchmark::State& st) { memcpy_floor(st, page(1).bytes()); }

// ---- Copies (new image each time)
void BM_Copy_Ours(benchmark::State& st) {
    const int bpp = (int)st.range(0);
    const CImpImage& im = page(bpp).img;
    for (auto _ : st) {
        // The copy is destroyed at the end of each pass, so release is timed along with creation,
        // as with pixDestroy below.
        CImpImage c = im.Copy();
        benchmark::DoNotOptimize(c.img);
    }
    set_bytes(st, page(bpp).bytes());
}
void BM_Copy_Lept(benchmark::State& st) {
    const int bpp = (int)st.range(0);
    for (auto _ : st) {
        PIX* c = pixCopy(nullptr, page(bpp).pix);
        benchmark::DoNotOptimize(c);
        pixDestroy(&c);
    }
    set_bytes(st, page(bpp).bytes());
}
void BM_Copy_Memcpy(benchmark::State& st) { memcpy_floor(st, page((int)st.range(0)).bytes()); }

// A rectangle starting at an odd column: every row is shifted.
void BM_CopyRect_Ours(benchmark::State& st) {
    // With the right and bottom edges counted as inside, this is 2472 - 3 + 1 = 2470 by 3502 - 5 +
    // 1 = 3498 pixels.
    RECT r = {3, 5, kW - 8, kH - 6};
    for (auto _ : st) {
        CImpImage c = page(1).img.Copy(&r);
        benchmark::DoNotOptimize(c.img);
    }
    set_bytes(st, page(1).bytes());
}
void BM_CopyRect_Lept(benchmark::State& st) {
    // A box takes width and height instead of edges: 2470 x 3498 from column 3, row 5.
    BOX* box = boxCreate(3, 5, kW - 10, kH - 10);
    for (auto _ : st) {
        PIX* c = pixClipRectangle(page(1).pix, box, nullptr);
        benchmark::DoNotOptimize(c);
        pixDestroy(&c);
    }
    boxDestroy(&box);
    set_bytes(st, page(1).bytes());
}

// Promotion of 1-bit to 8-bit (black 0, white 255).
void BM_Copy1To8_Ours(benchmark::State& st) {
    for (auto _ : st) {
        CImpImage c = page(1).img.Copy(nullptr, 8);
        benchmark::DoNotOptimize(c.img);
    }
    // Counts the bytes of the 8-bit result, not of the 1-bit source, to match the memcpy case.
    set_bytes(st, page(8).bytes());
}
void BM_Copy1To8_Lept(benchmark::State& st) {
    for (auto _ : st) {
        // The last two arguments are the values for 0 bits and 1 bits, in that order.
        PIX* c = pixConvert1To8(nullptr, page(1).pix, 255, 0);
        benchmark::DoNotOptimize(c);
        pixDestroy(&c);
    }
    set_bytes(st, page(8).bytes());
}
void BM_Copy1To8_Memcpy(benchmark::State& st) { memcpy_floor(st, page(8).bytes()); }
void BM_Copy8To24_Ours(benchmark::State& st) {
    for (auto _ : st) {
        CImpImage c = page(8).img.Copy(nullptr, 24);
        benchmark::DoNotOptimize(c.img);
    }
    set_bytes(st, page(24).bytes());
}
void BM_Copy8To24_Memcpy(benchmark::State& st) { memcpy_floor(st, page(24).bytes()); }

// Raster import of a 1-bit descriptor (Leptonica: the same new 1-bit copy).
void BM_Convert_Ours(benchmark::State& st) {
    const IMP_IMAGE& src = page(1).img;
    const int swap = (int)st.range(0);
    for (auto _ : st) {
        // A new image for each pass, so every Convert starts from an empty destination.
        CImpImage c;
        c.Convert(&src, swap, nullptr);
        benchmark::DoNotOptimize(c.img);
    }
    set_bytes(st, page(1).bytes());
}
void BM_Convert_Lept(benchmark::State& st) {
    for (auto _ : st) {
        PIX* c = pixCopy(nullptr, page(1).pix);
        benchmark::DoNotOptimize(c);
        pixDestroy(&c);
    }
    set_bytes(st, page(1).bytes());
}

}  // namespace

BENCHMARK(BM_Count_Ours);
BENCHMARK(BM_Count_Lept);
BENCHMARK(BM_Count_Memcpy);
BENCHMARK(BM_yProj_Ours);
BENCHMARK(BM_yProj_Lept);
BENCHMARK(BM_xProj_Ours);
BENCHMARK(BM_xProj_Lept);
// The enumerators reach the case as range(0) and show in its name as 0, 1 and 2.
BENCHMARK(BM_Bool_Ours)->ArgName("and_or_not")->Arg(kAnd)->Arg(kOr)->Arg(kNot);
BENCHMARK(BM_Bool_Lept)->ArgName("and_or_not")->Arg(kAnd)->Arg(kOr)->Arg(kNot);
BENCHMARK(BM_Bool_Memcpy);
BENCHMARK(BM_Copy_Ours)->ArgName("bpp")->Arg(1)->Arg(8)->Arg(24);
BENCHMARK(BM_Copy_Lept)->ArgName("bpp")->Arg(1)->Arg(8)->Arg(24);
BENCHMARK(BM_Copy_Memcpy)->ArgName("bpp")->Arg(1)->Arg(8)->Arg(24);
BENCHMARK(BM_CopyRect_Ours);
BENCHMARK(BM_CopyRect_Lept);
BENCHMARK(BM_Copy1To8_Ours);
BENCHMARK(BM_Copy1To8_Lept);
BENCHMARK(BM_Copy1To8_Memcpy);
BENCHMARK(BM_Copy8To24_Ours);
BENCHMARK(BM_Copy8To24_Memcpy);
BENCHMARK(BM_Convert_Ours)->ArgName("swap")->Arg(0)->Arg(1);
BENCHMARK(BM_Convert_Lept);

BENCHMARK_MAIN();
