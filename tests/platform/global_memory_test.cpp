/*
 * Exercises the global memory calls and the records that tie a handle to its block. One test takes
 * a fixed and a movable block through locking, growing and freeing, step by step; the other has
 * eight threads do similar work at once. Both compare the count of live blocks with its value at
 * the start, so a record that is lost or left over shows up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "win32/errors.h"
#include "win32/memory.h"

namespace {

// Fixed blocks are their own handles; movable ones are reached through their handle and
// counted locks; a grown fixed block that moves is known at its new address only.
TEST(GlobalMemory, FixedAndMovableBlocksKeepTheirRecordsThroughTheirLives) {
    const size_t live = plat::global_live_blocks();
    HGLOBAL fixed = GlobalAlloc(GPTR, 40);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(GlobalLock(fixed), fixed);
    EXPECT_EQ(GlobalSize(fixed), 40u);
    EXPECT_EQ(GlobalHandle(fixed), fixed);
    EXPECT_EQ(static_cast<unsigned char*>(fixed)[39], 0);

    HGLOBAL movable = GlobalAlloc(GHND, 16);
    ASSERT_NE(movable, nullptr);
    void* data = GlobalLock(movable);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data, movable);
    EXPECT_EQ(GlobalHandle(data), movable);
    // The low byte of the flags is the lock count, 1 after the single lock above.
    EXPECT_EQ(GlobalFlags(movable), 1u);
    // FALSE together with NO_ERROR means the last lock is gone; FALSE alone could also be a
    // failure.
    EXPECT_FALSE(GlobalUnlock(movable));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(plat::global_live_blocks(), live + 2);

    // A fixed block may not move unless allowed; allowed, its record follows it.
    EXPECT_EQ(GlobalReAlloc(fixed, 1 << 20, 0), nullptr);
    // Marks the old contents: byte 39 is the last one that must survive the growth, byte 40 the
    // first that GMEM_ZEROINIT must clear.
    std::memset(fixed, 7, 40);
    HGLOBAL grown = GlobalReAlloc(fixed, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(GlobalSize(grown), size_t(1) << 20);
    EXPECT_EQ(static_cast<unsigned char*>(grown)[39], 7);
    EXPECT_EQ(static_cast<unsigned char*>(grown)[40], 0);
    // The block may also grow in place, and then the old address is still valid.
    if (grown != fixed) {
        EXPECT_EQ(GlobalSize(fixed), 0u);
    }
    EXPECT_EQ(GlobalReAlloc(movable, 1 << 20, 0), movable);
    EXPECT_EQ(GlobalSize(movable), size_t(1) << 20);
    EXPECT_EQ(plat::global_live_blocks(), live + 2);

    EXPECT_EQ(GlobalFree(grown), nullptr);
    EXPECT_EQ(GlobalFree(movable), nullptr);
    // GlobalFree returns null on success and the handle itself on failure, as for this second
    // free.
    EXPECT_EQ(GlobalFree(movable), movable);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalLock(movable), nullptr);
    EXPECT_EQ(GlobalFlags(movable), static_cast<UINT>(GMEM_INVALID_HANDLE));
    EXPECT_EQ(plat::global_live_blocks(), live);
}

// Threads allocating, sizing, growing and freeing at once each find their own blocks.
TEST(GlobalMemory, ThreadsAtOnceFindTheirOwnBlocks) {
    const size_t live = plat::global_live_blocks();
    std::vector<std::thread> threads;
    // One counter per thread, so no lock is needed; they are read only after the joins.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &wrong] {
            std::vector<HGLOBAL> mine;
            for (int round = 0; round < 200; ++round) {
                const SIZE_T size = SIZE_T(16 + 8 * t + round);
                HGLOBAL m = GlobalAlloc((round & 1) ? GMEM_MOVEABLE : GMEM_FIXED, size);
                if (!m) {
                    ++wrong[t];
                    continue;
                }
                mine.push_back(m);
                if (GlobalSize(m) != size) ++wrong[t];
                if (round % 3 == 0) {
                    HGLOBAL g = GlobalReAlloc(m, size * 64, GMEM_MOVEABLE);
                    if (!g || GlobalSize(g) != size * 64) ++wrong[t];
                    // If growing fails, the old handle stays in the list and is still freed.
                    if (g) mine.back() = g;
                }
            }
            for (HGLOBAL m : mine)
                if (GlobalFree(m) != nullptr) ++wrong[t];
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
    EXPECT_EQ(plat::global_live_blocks(), live);
}

}  // namespace
