/*
 * Checks the memory services twice over: on the plain heap and bound to a memory-control library.
 * The HeapAllocator tests call the functions linked into this program. The MemcoreBindingTest
 * tests lay out folders with a copy of a probe library, with or without a fake memory-control
 * library beside it, load the probe and call the services through the table it returns. The fake
 * records the calls it receives, and FakeLog reads that record, so a test can tell which side
 * served a call by comparing the count before and after.
 */
#include "memcorewrapper.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "address_sanitizer.h"
#include "fake_memcore.h"
#include "probe_folder.h"
#include "test_root.h"

namespace {

using probetest::ProbeFolder;

// Passed as the source name with each call; the fake's record must give the same text back.
const char kSource[] = "engine_source.cpp";

// The raw block an aligned block keeps in the 8 bytes before it.
const char* raw_of(const void* aligned) {
    const char* raw;
    // Copied out with memcpy, so the bytes before the block need not be accessed as a pointer
    // object. The address must come from an aligned allocation, or the read lands in foreign
    // memory.
    memcpy(&raw, static_cast<const char*>(aligned) - sizeof raw, sizeof raw);
    return raw;
}

// The distance is 8 bytes for the stored address plus 0 to 15 to reach the next multiple of 16,
// hence 8 to 23. The null check leaves just this helper when it fails, which keeps raw_of from
// reading below a null address.
void expect_aligned_with_raw_below(const void* aligned) {
    ASSERT_NE(nullptr, aligned);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(aligned) % 16);
    const ptrdiff_t below = static_cast<const char*>(aligned) - raw_of(aligned);
    EXPECT_GE(below, 8);
    EXPECT_LE(below, 23);
}

// This program's own copy of the services: no memory-control library anywhere near it.

TEST(HeapAllocator, ShrinkingReallocIsANewBlockHoldingTheFirstBytes) {
    auto* block = static_cast<unsigned char*>(ocr_mem_malloc(100, kSource, 1));
    ASSERT_NE(nullptr, block);
    // Values 1 to 100 are distinct and never 0, so neither a shifted copy nor zero filling could
    // pass for the old content.
    for (int i = 0; i < 100; ++i) block[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(100u, ocr_mem_msize(block, kSource, 2));

    // The realloc takes over the old block, which must not be used or freed afterwards; its
    // address is merely compared.
    auto* shrunk = static_cast<unsigned char*>(ocr_mem_realloc(block, 40, kSource, 3));
    ASSERT_NE(nullptr, shrunk);
    EXPECT_NE(block, shrunk);
    EXPECT_EQ(40u, ocr_mem_msize(shrunk, kSource, 4));
    for (int i = 0; i < 40; ++i) ASSERT_EQ(i + 1, shrunk[i]) << i;

    // Growing keeps what there is and zero-fills the rest.
    auto* grown = static_cast<unsigned char*>(ocr_mem_realloc(shrunk, 60, kSource, 5));
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(60u, ocr_mem_msize(grown, kSource, 6));
    for (int i = 0; i < 40; ++i) ASSERT_EQ(i + 1, grown[i]) << i;
    for (int i = 40; i < 60; ++i) ASSERT_EQ(0, grown[i]) << i;
    ocr_mem_free(grown, kSource, 7);
}

TEST(HeapAllocator, ReallocToZeroGivesNullAndKeepsTheBlock) {
    auto* block = static_cast<unsigned char*>(ocr_mem_malloc(100, kSource, 1));
    ASSERT_NE(nullptr, block);
    memset(block, 0x5A, 100);
    // The null here does not mean the block is gone. The caller still owns it with its size and
    // content unchanged and has to free it.
    EXPECT_EQ(nullptr, ocr_mem_realloc(block, 0, kSource, 2));
    EXPECT_EQ(100u, ocr_mem_msize(block, kSource, 3));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0x5A, block[i]);
    ocr_mem_free(block, kSource, 4);

    // Without an old block realloc acts as an allocation: null for 0 bytes, zeroed memory for 8.
    EXPECT_EQ(nullptr, ocr_mem_realloc(nullptr, 0, kSource, 5));
    auto* fresh = static_cast<unsigned char*>(ocr_mem_realloc(nullptr, 8, kSource, 6));
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(8u, ocr_mem_msize(fresh, kSource, 7));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0, fresh[i]);
    ocr_mem_free(fresh, kSource, 8);
}

TEST(HeapAllocator, BlockSizeIsTheSizeAskedForAndZeroBytesGiveAFreeableBlock) {
    // A zero-byte request gives a real block, so null can be read as failure.
    void* empty = ocr_mem_calloc(0, 4, kSource, 1);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0u, ocr_mem_msize(empty, kSource, 2));
    ocr_mem_free(empty, kSource, 3);

    // Not the heap's rounded-up size: callers copy this many bytes out of the block.
    void* odd = ocr_mem_malloc(13, kSource, 4);
    ASSERT_NE(nullptr, odd);
    EXPECT_EQ(13u, ocr_mem_msize(odd, kSource, 5));
    ocr_mem_free(odd, kSource, 6);

    auto* zeroed = static_cast<unsigned char*>(ocr_mem_calloc(3, 4, kSource, 7));
    ASSERT_NE(nullptr, zeroed);
    EXPECT_EQ(12u, ocr_mem_msize(zeroed, kSource, 8));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(0, zeroed[i]);
    ocr_mem_free(zeroed, kSource, 9);

    // SIZE_MAX / 2 * 4 does not fit a size_t and must not wrap to a small block. SIZE_MAX - 4
    // fits, but adding more than 4 bytes of bookkeeping to it would wrap.
    EXPECT_EQ(nullptr, ocr_mem_calloc(SIZE_MAX / 2, 4, kSource, 10));
    EXPECT_EQ(nullptr, ocr_mem_malloc(SIZE_MAX - 4, kSource, 11));
    EXPECT_EQ(0, ocr_mem_free(nullptr, kSource, 12));
    EXPECT_EQ(0u, ocr_mem_msize(nullptr, kSource, 13));
    // Without a memory-control library init and end return 0; the fake answers 1 to both.
    EXPECT_EQ(0, ocr_mem_init(kSource, 14));
    EXPECT_EQ(0, ocr_mem_end(kSource, 15));
}

// Under AddressSanitizer the libraries give freed blocks back at once (so that a use after
// free is still reported): no block is kept for a later one.
constexpr bool kBlocksKept = !PLAT_ADDRESS_SANITIZER;

// A large block given back serves the next block of about its size, the host's own
// allocation between them notwithstanding; one asked zeroed is zero, and each answers the
// size asked for.
TEST(HeapAllocator, ALargeBlockFreedServesTheNextOfItsSizeZeroedWhenAsked) {
    constexpr size_t kLarge = size_t(6) << 20;
    auto* first = static_cast<unsigned char*>(ocr_mem_malloc(kLarge, kSource, 1));
    ASSERT_NE(nullptr, first);
    // Dirties the block, so that a reused one handed out without clearing is noticed.
    memset(first, 0xAB, kLarge);
    ocr_mem_free(first, kSource, 2);
    std::vector<unsigned char> host(kLarge, 1);  // would take the freed memory from the heap
    // Slightly smaller than the freed block, so reuse has to accept a near fit and msize has to
    // report the new request rather than the 6 MiB underneath.
    const size_t smaller = kLarge - 4096;
    auto* again = static_cast<unsigned char*>(ocr_mem_calloc(1, smaller, kSource, 3));
    ASSERT_NE(nullptr, again);
    if (kBlocksKept) {
        EXPECT_EQ(first, again);
    }
    EXPECT_EQ(smaller, ocr_mem_msize(again, kSource, 4));
    size_t nonZero = 0;
    // Counted in one sum, so a failure gives a single message instead of millions.
    for (size_t i = 0; i < smaller; ++i) nonZero += again[i] != 0;
    EXPECT_EQ(0u, nonZero);
    memset(again, 0xCD, smaller);
    // Grown past a quarter more: a block of its own, holding the first bytes.
    auto* grown = static_cast<unsigned char*>(ocr_mem_realloc(again, 2 * kLarge, kSource, 5));
    ASSERT_NE(nullptr, grown);
    // The old content ends at smaller, not at kLarge. The 4096 bytes between them belonged to no
    // request and must be zero like the rest of the growth.
    EXPECT_EQ(0xCD, grown[smaller - 1]);
    EXPECT_EQ(0, grown[smaller]);
    EXPECT_EQ(0, grown[2 * kLarge - 1]);
    ocr_mem_free(grown, kSource, 6);
}

TEST(HeapAllocator, AlignedBlocksAreSixteenAlignedWithTheRawAddressBelow) {
    // 16 is the one alignment these tests find accepted; 0, 4, 8 and 32 give null.
    for (size_t alignment : {0, 4, 8, 32}) {
        SCOPED_TRACE(alignment);
        EXPECT_EQ(nullptr, ocr_mem_aligned_calloc(2, 8, alignment, kSource, 1));
        EXPECT_EQ(nullptr, ocr_mem_aligned_malloc(16, alignment, kSource, 2));
    }
    for (size_t size : {0, 1, 100, 4096}) {
        SCOPED_TRACE(size);
        void* plain = ocr_mem_aligned_malloc(size, 16, kSource, 3);
        expect_aligned_with_raw_below(plain);
        // Fills the whole block before it is freed. The free call finds the raw block through the
        // address stored below, so that address must lie outside the bytes handed out.
        memset(plain, 0xFF, size);
        auto* zeroed = static_cast<unsigned char*>(ocr_mem_aligned_calloc(size, 1, 16, kSource, 4));
        expect_aligned_with_raw_below(zeroed);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(0, zeroed[i]) << i;
        ocr_mem_aligned_free(plain, kSource, 5);
        ocr_mem_aligned_free(zeroed, kSource, 6);
    }
    EXPECT_EQ(nullptr, ocr_mem_aligned_calloc(SIZE_MAX / 2, 4, 16, kSource, 7));
    ocr_mem_aligned_free(nullptr, kSource, 8);
}

// Copies of the probe library with or without a fake memory-control library beside them.

struct FakeLog {
    // Reads the record of the fake library in one folder. The constructor leaves the pointers null
    // if the library or an export is missing, so a test has to check ok() before it calls count or
    // last.
    HMODULE module = nullptr;
    fake_memcore_count_fn count = nullptr;
    fake_memcore_call_fn call = nullptr;

    // Holds a reference of its own on the fake in that folder.
    explicit FakeLog(const ProbeFolder& folder) {
        // If the probe has already loaded this fake, this yields the same copy with the same
        // record and adds a reference.
        module = LoadLibraryA(folder.windows_path(MEMCORE_LIBRARY_NAME).c_str());
        if (!module) return;
        count = plat::proc_cast<fake_memcore_count_fn>(GetProcAddress(module, FAKE_MEMCORE_COUNT));
        call = plat::proc_cast<fake_memcore_call_fn>(GetProcAddress(module, FAKE_MEMCORE_CALL));
    }
    ~FakeLog() {
        if (module) FreeLibrary(module);
    }
    bool ok() const { return count && call; }
    // Returns a copy of the newest entry, so a test can keep one and compare it with calls made
    // later.
    FakeMemcoreCall last() const {
        const FakeMemcoreCall* c = call(count() - 1);
        return c ? *c : FakeMemcoreCall{};
    }
};

// Gives each test folders below its own root. The path contains a space, so loading has to cope
// with one.
class MemcoreBindingTest : public testsupport::RootedTest {
protected:
    std::string folder(const std::string& name) { return root() + "/Program Files/" + name; }
};

TEST_F(MemcoreBindingTest, EveryCallReachesTheFakeBesideTheLibrary) {
    ProbeFolder engine(folder("Engine"), {probetest::kFakeMemcore});
    const ServicesProbe* mem = engine.load();
    ASSERT_NE(nullptr, mem);
    FakeLog log(engine);
    ASSERT_TRUE(log.ok());
    // Taken after loading, so that just the calls made below are counted.
    const int before = log.count();

    void* block = mem->mem_calloc(3, 4, kSource, 7);
    ASSERT_NE(nullptr, block);
    FakeMemcoreCall c = log.last();
    EXPECT_STREQ("calloc__", c.entry);
    EXPECT_EQ(3u, c.count);
    EXPECT_EQ(4u, c.size);
    EXPECT_STREQ(kSource, c.source);
    EXPECT_EQ(7, c.line);
    EXPECT_EQ(block, c.result);

    EXPECT_EQ(12u, mem->mem_msize(block, kSource, 8));
    EXPECT_STREQ("msize__", log.last().entry);
    void* grown = mem->mem_realloc(block, 20, kSource, 9);
    c = log.last();
    EXPECT_STREQ("realloc__", c.entry);
    EXPECT_EQ(block, c.block);
    EXPECT_EQ(20u, c.size);
    // The fake must receive the caller's own source position, not one from inside the wrapper.
    EXPECT_EQ(9, c.line);
    mem->mem_free(grown, kSource, 10);
    c = log.last();
    EXPECT_STREQ("free__", c.entry);
    EXPECT_EQ(grown, c.block);
    EXPECT_EQ(10, c.line);

    void* plain = mem->mem_malloc(5, kSource, 11);
    c = log.last();
    EXPECT_STREQ("malloc__", c.entry);
    EXPECT_EQ(5u, c.size);
    mem->mem_free(plain, kSource, 12);

    // Aligned blocks come from malloc__, 24 bytes longer; the fake's blocks sit 8 bytes off
    // a 16-byte boundary, so the aligned address is found inside the raw block.
    void* aligned = mem->mem_aligned_calloc(4, 8, 16, kSource, 13);
    c = log.last();
    EXPECT_STREQ("malloc__", c.entry);
    EXPECT_EQ(32u + 24u, c.size);
    expect_aligned_with_raw_below(aligned);
    // The address stored below the aligned block is exactly what malloc__ returned, and freeing
    // passes that raw address on instead of the aligned one.
    EXPECT_EQ(c.result, raw_of(aligned));
    mem->mem_aligned_free(aligned, kSource, 14);
    EXPECT_STREQ("free__", log.last().entry);
    EXPECT_EQ(c.result, log.last().block);

    EXPECT_EQ(1, mem->mem_init(kSource, 15));
    EXPECT_STREQ("mm_init", log.last().entry);
    EXPECT_EQ(15, log.last().line);
    EXPECT_EQ(1, mem->mem_end(kSource, 16));
    EXPECT_STREQ("mm_end", log.last().entry);
    // Ten service calls, ten records: each one reaches the fake once, without extra calls such as
    // an msize made on the side by realloc.
    EXPECT_EQ(before + 10, log.count());
}

// No FakeLog here: its reference would keep the fake loaded and the last check could not pass.
TEST_F(MemcoreBindingTest, UnloadingTheLibraryFreesMemcore) {
    ProbeFolder engine(folder("Engine"), {probetest::kFakeMemcore});
    ASSERT_NE(nullptr, engine.load());
    const std::string fake = engine.windows_path(MEMCORE_LIBRARY_NAME);
    EXPECT_NE(nullptr, GetModuleHandleA(fake.c_str()));
    engine.unload();
    EXPECT_EQ(nullptr, GetModuleHandleA(fake.c_str()));
}

// The binding takes all or nothing. With one entry missing, the calls that the fake does offer
// stay on the heap as well, so that a block is never allocated by one side and freed by the other.
TEST_F(MemcoreBindingTest, AFakeWithoutMsizeIsNotUsedAtAll) {
    ProbeFolder engine(folder("Engine"), {probetest::kFakeMemcoreWithoutMsize});
    // Loaded first, so the library binds this very copy and its record survives.
    FakeLog log(engine);
    ASSERT_TRUE(log.ok());
    const ServicesProbe* mem = engine.load();
    ASSERT_NE(nullptr, mem);
    const int before = log.count();

    void* block = mem->mem_calloc(3, 4, kSource, 7);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(12u, mem->mem_msize(block, kSource, 8));
    void* aligned = mem->mem_aligned_malloc(10, 16, kSource, 9);
    expect_aligned_with_raw_below(aligned);
    mem->mem_aligned_free(aligned, kSource, 10);
    mem->mem_free(block, kSource, 11);
    EXPECT_EQ(0, mem->mem_init(kSource, 12));
    EXPECT_EQ(before, log.count());
}

// Each loaded copy of the library keeps its own binding. Blocks must go back to the copy they came
// from, which is why heap and mem each free their own.
TEST_F(MemcoreBindingTest, ALibraryWithoutAFakeStaysOnTheHeapBesideOneWithIt) {
    ProbeFolder plain(folder("Plain"), {});
    ProbeFolder engine(folder("Engine"), {probetest::kFakeMemcore});
    const ServicesProbe* heap = plain.load();
    ASSERT_NE(nullptr, heap);
    const ServicesProbe* mem = engine.load();
    ASSERT_NE(nullptr, mem);
    ASSERT_NE(heap, mem);
    FakeLog log(engine);
    ASSERT_TRUE(log.ok());
    const int before = log.count();

    void* onHeap = heap->mem_malloc(13, kSource, 1);
    ASSERT_NE(nullptr, onHeap);
    EXPECT_EQ(13u, heap->mem_msize(onHeap, kSource, 2));
    EXPECT_EQ(0, heap->mem_init(kSource, 3));
    EXPECT_EQ(before, log.count());

    void* inFake = mem->mem_calloc(3, 4, kSource, 7);
    ASSERT_NE(nullptr, inFake);
    EXPECT_EQ(before + 1, log.count());
    EXPECT_STREQ("calloc__", log.last().entry);

    heap->mem_free(onHeap, kSource, 4);
    mem->mem_free(inFake, kSource, 8);
    // One calloc and one free went to the fake; the heap copy's calls left no trace.
    EXPECT_EQ(before + 2, log.count());
}

// A deadlock would show as a test that hangs, not as a failed check.
TEST_F(MemcoreBindingTest, BindingFromStartUpCodeDoesNotDeadlockWithOtherLoads) {
    // The binding is made inside LoadLibrary of the probe, under the dynamic linker's lock;
    // another thread loading and freeing modules meanwhile must not block it.
    ProbeFolder other(folder("Other"), {{probetest::built(FAKE_MEMCORE_NOMSIZE_FILE), "libchurn.so"}});
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        const std::string name = other.windows_path("churn.dll");
        while (!stop.load()) {
            HMODULE h = LoadLibraryA(name.c_str());
            if (h) {
                // The results of this lookup and the one below are ignored; the calls are there to
                // compete with the binding for the loader's locks.
                GetProcAddress(h, "malloc__");
                FreeLibrary(h);
            }
            GetModuleHandleA("platform.dll");
        }
    });
    ProbeFolder engine(folder("Engine"), {probetest::kFakeMemcore});
    // Unloading at the end of each round makes the next load bind afresh, which gives the two
    // threads twenty chances to collide.
    for (int round = 0; round < 20; ++round) {
        const ServicesProbe* mem = engine.load();
        ASSERT_NE(nullptr, mem);
        void* block = mem->mem_malloc(1, kSource, round);
        EXPECT_NE(nullptr, block);
        mem->mem_free(block, kSource, round);
        engine.unload();
    }
    // Must come before join, since the other thread loops until it sees the flag.
    stop = true;
    churn.join();
}

}  // namespace
