// TableMain1's whole result on the drawn pin pages from 1-bit rows, with the fast labeller
// and with the label map, for tables and for lines only, on the framed width and on a width
// that is no multiple of eight: tables, cells, items, lines and frames and the cleaned page
// B, reduced to one hash per page and pinned. The work areas of the run may change, what it
// finds may not.
#include <gtest/gtest.h>

#include <stdint.h>

#include <ostream>
#include <vector>

#include "O9iptablecore.h"
#include "pin_pages.h"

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

const Pin kPins[] = {
    {0, 0x5b15d7e8abe06e5full},
    {1, 0x5b15d7e8abe06e5full},
    {2, 0x6a7f93f8b37722cfull},
    {3, 0x6a7f93f8b37722cfull},
    {4, 0xa40b9b6fc5b05033ull},
    {5, 0x4bd7464c1ae5492full},
    {6, 0xbad295c484be54dbull},
    {7, 0xf18684af39a4da73ull},
    {8, 0x51a7207c25c888dbull},
    {9, 0x192af36f2112c7fbull},
};
static_assert(sizeof kPins / sizeof kPins[0] == pinpages::kPageCount, "one pin per page");

INSTANTIATE_TEST_SUITE_P(Pages, TableMain1Pin, ::testing::ValuesIn(kPins));

}  // namespace
