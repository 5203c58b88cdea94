// The table bridge's work images and cell tagging on an A4 page at 300 dpi (2480 x 3508,
// 1 bit) beside Leptonica doing the same work, single-threaded. The table library is an
// in-process one that answers "nothing found" at once, so the bridge's own work is timed.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <string.h>

#include <random>
#include <vector>

#include "O9iptablecore.h"
#include "cells.h"
#include "globaldata.h"

namespace {

// Draws a ruled page of 600 cells, keeps it both as packed bits and as a Leptonica PIX, and times
// the bridge and the cell tagging against Leptonica on it. The page is built once, at the first
// the_page() call, and is const, so the benchmarks share it and copy what may be changed. The
// bridge gets its table functions by name from globaldata_table_entry, which hands out the two
// local stubs.
constexpr int kWidth = 2480, kHeight = 3508, kStride = (kWidth + 7) / 8;
constexpr int kRows = 30, kColumns = 20;

// It is called through a cast pointer, so its parameters and calling convention must match those
// the caller uses. Clearing the result leaves no pointers in it that free_nothing would have to
// release.
int WINAPI answer_nothing(BYTE*, BYTE*, int, int, int, int, HYOUALL* result, int, BITMAPINFOHEADER*, BYTE*, int, int,
                          int, int, int) {
    *result = HYOUALL{};
    return 8;
}
void WINAPI free_nothing(HYOUALL) {}

struct page {
    std::vector<uint8_t> bits = std::vector<uint8_t>(size_t(kStride) * kHeight);
    PIX* pix = nullptr;
    std::vector<tbl_cell4> cells;
    int cell_w = 0, cell_h = 0, left = 100, top = 100;

    void fill(int x1, int y1, int x2, int y2) {
        // Both corners are inclusive, and the leftmost pixel is the top bit of its byte: x = 10
        // sets 0x20 in byte 1.
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) bits[size_t(y) * kStride + x / 8] |= uint8_t(0x80u >> (x % 8));
    }
    page() {
        std::mt19937 rng(3);
        // Integer division makes cells 114 wide and 110 high, so the 3-pixel rules end at column
        // 2382 and row 3402.
        cell_w = (kWidth - 2 * left) / kColumns;
        cell_h = (kHeight - 2 * top) / kRows;
        // A ruled grid; most cells hold a few glyph-like strokes, some are empty.
        for (int r = 0; r <= kRows; ++r) fill(left, top + r * cell_h, left + kColumns * cell_w, top + r * cell_h + 2);
        for (int c = 0; c <= kColumns; ++c) fill(left + c * cell_w, top, left + c * cell_w + 2, top + kRows * cell_h);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const int x1 = left + c * cell_w, y1 = top + r * cell_h;
                if (rng() % 5)
                    for (int g = 0; g < 3; ++g) {
                        // The strokes stay apart and off the rules: one reaches at most 21 pixels
                        // past its 25-pixel slot's start, and the last ends by x1 + 81.
                        const int gx = x1 + 10 + g * 25 + int(rng() % 5), gy = y1 + 20 + int(rng() % 20);
                        fill(gx, gy, gx + 12 + int(rng() % 6), gy + 30 + int(rng() % 10));
                    }
                tbl_cell4 cell{};
                // The box is the inside of the cell with inclusive corners: the first column has
                // its rule on 100 to 102, the cell on 103 to 213 and the next rule at 214.
                cell.x1 = uint16_t(x1 + 3);
                cell.y1 = uint16_t(y1 + 3);
                cell.x2 = uint16_t(x1 + cell_w - 1);
                cell.y2 = uint16_t(y1 + cell_h - 1);
                cell.row = 1;
                // Neighbours share a line number: the right line of column c is the left line of
                // column c + 1. Vertical lines start at 1000, clear of the horizontal ones, 1 to
                // 31.
                cell.left_line = 1000 + c;
                cell.right_line = 1001 + c;
                cell.top_line = 1 + r;
                cell.bottom_line = 2 + r;
                cells.push_back(cell);
            }
        pix = pixCreate(kWidth, kHeight, 1);
        const int wpl = pixGetWpl(pix);
        auto* data = reinterpret_cast<uint8_t*>(pixGetData(pix));
        // Copied row by row because the strides differ: 310 bytes here, 78 words or 312 bytes in
        // the PIX.
        for (int y = 0; y < kHeight; ++y) memcpy(data + size_t(y) * wpl * 4, &bits[size_t(y) * kStride], kStride);
        // Leptonica keeps the leftmost pixel in the top bit of a 32-bit word, so on a
        // little-endian machine the copied bytes must be swapped within each word.
        pixEndianByteSwap(pix);
    }
    ~page() { pixDestroy(&pix); }
};

const page& the_page() {
    static const page p;
    return p;
}

// The region of a page-wide table call: whole bytes from x 96, rows 100 to 3407.
constexpr int kX1 = 96, kY1 = 100, kW = 2288, kH = 3308;

void BM_WorkImage_Ours(benchmark::State& state) {
    const page& p = the_page();
    for (auto _ : state) {
        tbl_table_list list{};
        tbl_image image{};
        // x 96 falls on a byte boundary, so the region starts at byte 12 of row 100; its rows are
        // still a full page stride apart.
        const int rc = kkcallsub_extract(&p.bits[size_t(kY1) * kStride + kX1 / 8], kWidth, kH, kW, 300, &list, 1,
                                         &image, 1, 1);
        benchmark::DoNotOptimize(rc);
    }
}
void BM_WorkImage_Leptonica(benchmark::State& state) {
    const page& p = the_page();
    for (auto _ : state) {
        BOX* box = boxCreate(kX1, kY1, kW, kH);
        PIX* clip = pixClipRectangle(p.pix, box, nullptr);
        PIX* bordered = pixAddBorderGeneral(clip, 64, 64, 64, 64, 0);
        PIX* second = pixCopy(nullptr, bordered);
        benchmark::DoNotOptimize(second);
        pixDestroy(&second);
        pixDestroy(&bordered);
        pixDestroy(&clip);
        boxDestroy(&box);
    }
}

void BM_CellTagging_Ours(benchmark::State& state) {
    const page& p = the_page();
    std::vector<tbl_cell4> cells(p.cells.size());
    for (auto _ : state) {
        // The table takes a writable cell pointer, so each pass starts from a fresh copy. The
        // vector already has the right size, so this copies without allocating.
        cells = p.cells;
        tbl_region_table4 table{};
        table.cells = cells.data();
        table.cell_count = int32_t(cells.size());
        benchmark::DoNotOptimize(celltagging(p.bits.data(), kWidth, kHeight, 1, &table));
    }
}
void BM_CellTagging_Leptonica(benchmark::State& state) {
    const page& p = the_page();
    for (auto _ : state) {
        for (const tbl_cell4& c : p.cells) {
            // Shrinks the inclusive box by 3 pixels on each side: columns 103 to 213 become 106 to
            // 210, a width of 213 - 103 - 5 = 105.
            BOX* box = boxCreate(c.x1 + 3, c.y1 + 3, c.x2 - c.x1 - 5, c.y2 - c.y1 - 5);
            PIX* clip = pixClipRectangle(p.pix, box, nullptr);
            BOXA* parts = pixConnCompBB(clip, 8);
            benchmark::DoNotOptimize(parts);
            boxaDestroy(&parts);
            pixDestroy(&clip);
            boxDestroy(&box);
        }
    }
}

}  // namespace

// Lies outside the unnamed namespace so that the bridge can link to it. Other names get a null
// pointer.
FARPROC globaldata_table_entry(const char* name) {
    if (!strcmp(name, "TableMain")) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(answer_nothing));
    if (!strcmp(name, "FreeHYOUALL")) return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(free_nothing));
    return nullptr;
}

BENCHMARK(BM_WorkImage_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkImage_Leptonica)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellTagging_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellTagging_Leptonica)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
