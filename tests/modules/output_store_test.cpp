#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "address_sanitizer.h"
#include "filter_pages.h"
#include "loaded_module.h"
#include "win32/memory.h"

namespace {

using namespace filterpages;

typedef int32_t (*FreeFn)(void*, void*, void**, void*);
typedef int32_t (*RemoveFn)(const ImageRecord*, void*, ImageRecord*, void*, uint32_t);
typedef int32_t (*SealFn)(const ImageRecord*, void*, ImageRecord*, void*);

long ThreadFaults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
}

// Under AddressSanitizer the libraries give freed blocks back at once (so that a use after
// free is still reported): no block is kept for a later one.
constexpr bool kBlocksKept = !PLAT_ADDRESS_SANITIZER;

// The two filters whose output is a whole colour page.
struct PageFilter {
    const char* library;
    int runOrdinal, freeOrdinal;
    bool highlight;
};
const PageFilter kFilters[] = {{"O9ipMarkerWipe.dll", 1, 2, true}, {"O9ipSealClean.dll", 2, 3, false}};

// An A4 page at 300 dpi: black words, a pink band over some and a red ring, or (second) the
// words alone shifted, so that an output block kept from the first holds other bytes.
ColourPage Page(bool second) {
    ColourPage p(2480, 3508);
    const int shift = second ? 37 : 0;
    for (int y = 300; y < 3200; y += 120)
        for (int x = 200 + shift; x < 2200; x += 90) p.fill(x, y, x + 60, y + 40, {0, 0, 0});
    if (!second) {
        p.fill(400, 890, 1800, 960, {220, 60, 120});
        p.frame(1500, 2000, 1750, 2250, 14, {220, 30, 30});
    }
    return p;
}

struct PageRun {
    std::vector<unsigned char> bytes;
    long faults = -1;
    const void* block = nullptr;
};

// Runs the filter on `page` and frees its output through the library; the output's bytes,
// the thread's minor page faults of the run and the output block's address.
PageRun RunAndFree(const LoadedModule& library, const PageFilter& f, const ColourPage& page) {
    PageRun r;
    ImageRecord dst{};
    const long f0 = ThreadFaults();
    const int32_t code = f.highlight ? library.by_ordinal<RemoveFn>(f.runOrdinal)(&page.rec, nullptr, &dst, nullptr, 0)
                                     : library.by_ordinal<SealFn>(f.runOrdinal)(&page.rec, nullptr, &dst, nullptr);
    r.faults = ThreadFaults() - f0;
    if (code != 0 || !dst.data) return r;
    r.bytes.assign(dst.data, dst.data + size_t(dst.imageSize));
    r.block = dst.data;
    void* data = dst.data;
    library.by_ordinal<FreeFn>(f.freeOrdinal)(nullptr, nullptr, &data, nullptr);
    EXPECT_EQ(data, nullptr);
    return r;
}

TEST(FilterOutputPages, ASecondPageTakesTheFirstPagesOutputBlockAndNoneOfItsBytes) {
    const ColourPage first = Page(false), second = Page(true);
    for (const PageFilter& f : kFilters) {
        SCOPED_TRACE(f.library);
        const LoadedModule library(f.library);
        ASSERT_NE(library.by_ordinal<FreeFn>(f.freeOrdinal), nullptr);
        // The second page alone, on a thread of its own: the bytes it must give.
        PageRun alone, a, b;
        std::thread([&] { alone = RunAndFree(library, f, second); }).join();
        // A host's worker: one page after another of the same size.
        // Between them the host allocates a block of the page's size: the allocator would hand
        // it the memory the first page's output had.
        std::thread([&] {
            a = RunAndFree(library, f, first);
            std::vector<unsigned char> hostBlock(a.bytes.size(), 1);
            b = RunAndFree(library, f, second);
        }).join();
        ASSERT_FALSE(alone.bytes.empty());
        ASSERT_EQ(b.bytes.size(), alone.bytes.size());
        EXPECT_TRUE(b.bytes == alone.bytes) << "the second page's output depends on the first's";
        // The first page's output block served the second, none of it faulted in again.
        if (kBlocksKept) {
            EXPECT_EQ(b.block, a.block);
            EXPECT_LT(b.faults, long(alone.bytes.size() / 4096) / 4);
        }
    }
}

// A moveable block handed to the highlight filter's free entry (a host's mistake) is freed,
// never kept: its handle is no address to write a page to.
TEST(FilterOutputPages, AMoveableBlockGivenToTheFreeEntryIsFreedAndNeverServesAPage) {
    const LoadedModule library("O9ipMarkerWipe.dll");
    const PageFilter& f = kFilters[0];
    ASSERT_NE(library.by_ordinal<FreeFn>(f.freeOrdinal), nullptr);
    const ColourPage page = Page(false);
    const size_t bytes = size_t(page.rec.imageSize);
    HGLOBAL moveable = GlobalAlloc(GMEM_MOVEABLE, bytes);
    ASSERT_NE(moveable, nullptr);
    void* data = moveable;
    library.by_ordinal<FreeFn>(f.freeOrdinal)(nullptr, nullptr, &data, nullptr);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(GlobalFlags(moveable), UINT(GMEM_INVALID_HANDLE));
    const PageRun r = RunAndFree(library, f, page);
    EXPECT_EQ(r.bytes.size(), bytes);
    EXPECT_NE(r.block, static_cast<const void*>(moveable));
}

}  // namespace
