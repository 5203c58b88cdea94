#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "tablememory.h"

namespace {

// Blocks given back serve the next calls of their sizes, also when several threads' pages
// had more in use at once than the store keeps for one page (549 MB here, more than the
// engine allocator keeps of what the store lets go).
TEST(TableBlockStore, BlocksInUseAtOnceAreAllKeptForTheNextRound) {
    const size_t size = size_t(61) << 20;  // no other test's block is within a quarter of it
    // Each block carries its mark through the store; a block the store let go comes back from
    // the system cleared.
    std::vector<void*> blocks;
    for (int i = 0; i < 9; ++i) blocks.push_back(table_block_take(size));
    for (size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_NE(blocks[i], nullptr);
        const uint64_t mark = 0x5EED0000u + i;
        std::memcpy(blocks[i], &mark, sizeof mark);
    }
    for (void* b : blocks) table_block_give(b, size);
    std::set<uint64_t> marks, all;
    for (size_t i = 0; i < blocks.size(); ++i) all.insert(0x5EED0000u + i);
    for (void*& b : blocks) {
        b = table_block_take(size);
        ASSERT_NE(b, nullptr);
        uint64_t mark = 0;
        std::memcpy(&mark, b, sizeof mark);
        marks.insert(mark);
    }
    EXPECT_EQ(marks, all) << "every block of the first round serves the second";
    for (void* b : blocks) table_block_give(b, size);
}

}  // namespace
