// TableMain1's whole result on the drawn pin pages from 1-bit rows, with the fast labeller
// and with the label map, for tables and for lines only, on the framed width and on a width
// that is no multiple of eight: tables, cells, items, lines and frames and the cleaned page
// B, reduced to one hash per page and pinned. The work areas of the run may change, what it
// finds may not.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <ostream>
#include <thread>
#include <vector>

#include "O9iptablecore.h"
#include "pin_pages.h"
#include "sheetcore/keptblocks.h"
#include "tablesettings.h"

namespace {

using pinpages::Hash;

uint64_t run_hash(const pinpages::PinPage& c) {
    const pinpages::FramedPage page(c);
    Hash s;
    for (int narrower : {0, 3})
        for (int labelMode : {0, 2})
            for (int linesOnly : {0, 1}) {
                std::vector<uint8_t> a = page.bits, b = page.bits;
                HYOUALL all{};
                const int rc = TableMain1(a.data(), b.data(), page.W - narrower, page.H, 0, c.dpi, &all, 1, nullptr,
                                          nullptr, 0, 0, 0, 0, labelMode, linesOnly);
                s.word(rc);
                pinpages::add_tables(s, all);
                s.bytes(b.data(), b.size());
                if (rc == 0) FreeHYOUALL(all);
            }
    return s.h;
}

struct Pin {
    int page;  // in pinpages::kPages
    uint64_t hash;
};

void PrintTo(const Pin& p, std::ostream* os) { *os << pinpages::kPages[p.page].name; }

class TableMain1Pin : public ::testing::TestWithParam<Pin> {};

TEST_P(TableMain1Pin, TheWholeResultKeepsItsHash) {
    const Pin& p = GetParam();
    const uint64_t got = run_hash(pinpages::kPages[p.page]);
    EXPECT_EQ(p.hash, got) << pinpages::kPages[p.page].name << std::hex << " got 0x" << got;
}

// The lines-only runs report no line the pipeline withdrew (merged into another), so pages
// with rules broken by gaps pin fewer lines there than they once did; their tables and page B
// are as before.
const Pin kPins[] = {
    {0, 0x13cec66b18f9e977ull},
    {1, 0x13cec66b18f9e977ull},
    {2, 0xc390631e10be3e4full},
    {3, 0xc390631e10be3e4full},
    {4, 0x81b6d01b427ad0bfull},
    {5, 0x4bd7464c1ae5492full},
    {6, 0xbad295c484be54dbull},
    {7, 0x16abc8f3112b3113ull},
    {8, 0x51a7207c25c888dbull},
    {9, 0x2be1c35d7e66aaebull},
};
static_assert(sizeof kPins / sizeof kPins[0] == pinpages::kPageCount, "one pin per page");

INSTANTIATE_TEST_SUITE_P(Pages, TableMain1Pin, ::testing::ValuesIn(kPins));

// Hosts with a page road per thread run the engine on several threads at once: four threads,
// each on other pages (resolutions and contents), get the one-thread results.
TEST(TableMain1Threads, FourThreadsAtOnceGiveTheOneThreadResults) {
    constexpr int kThreads = 4;
    std::vector<std::vector<uint64_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            for (int p = t; p < pinpages::kPageCount; p += kThreads) got[t].push_back(run_hash(pinpages::kPages[p]));
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        size_t i = 0;
        for (int p = t; p < pinpages::kPageCount; p += kThreads, ++i) {
            ASSERT_LT(i, got[t].size());
            EXPECT_EQ(kPins[p].hash, got[t][i]) << pinpages::kPages[p].name;
        }
    }
}

// A run's work blocks are kept on the thread for the next run, holding what the last one
// left. Runs after the blocks were filled with other bytes give the results of runs on fresh
// blocks: from 1-bit rows, and from a 24-bit bitmap (the grey reduction, the binarizer's
// bitmap, whose rows are padded, and the pages it gives).
uint64_t grey_hash(const pinpages::PinPage& c) {
    const pinpages::FramedPage page(c);
    std::vector<uint8_t> dib = page.dib;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    HYOUALL all{};
    const int rc = TableMain1(nullptr, nullptr, 0, 0, 0, c.dpi, &all, 1, header, dib.data() + header->biSize, 0, 0,
                              0, 0, 0, 0);
    EXPECT_EQ(0, rc) << c.name;
    EXPECT_GT(all.tableCount, 0) << c.name;
    Hash s;
    s.word(rc);
    pinpages::add_tables(s, all);
    if (rc == 0) FreeHYOUALL(all);
    return s.h;
}

void soil_kept_blocks() {
    const KeptBlock uses[] = {KeptBlock::LabelWork, KeptBlock::Grey,  KeptBlock::Bitmap,
                              KeptBlock::PageA,     KeptBlock::PageB, KeptBlock::LabelMap};
    for (KeptBlock use : uses) {
        const size_t size = use == KeptBlock::LabelWork ? size_t(0x3000000) : size_t(24) << 20;
        void* block = kept_block_take(use, size);
        ASSERT_NE(nullptr, block);
        memset(block, 0xA5, size);
        kept_block_give(use, block);
    }
}

TEST(TableMain1KeptBlocks, RunsOnSoiledBlocksGiveTheResultsOfFreshOnes) {
    for (int p : {4, 8}) {
        const pinpages::PinPage& c = pinpages::kPages[p];
        reset_table_settings();  // frees the kept blocks
        const uint64_t freshGrey = grey_hash(c);
        reset_table_settings();
        soil_kept_blocks();
        EXPECT_EQ(kPins[p].hash, run_hash(c)) << c.name;
        soil_kept_blocks();
        EXPECT_EQ(freshGrey, grey_hash(c)) << c.name;
    }
    reset_table_settings();
}

}  // namespace
