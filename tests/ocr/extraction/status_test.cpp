#include <gtest/gtest.h>

#include "color_alloc.h"
#include "ext_core_services.h"

// The extraction allocator macros go through the engine allocator.
TEST(ExtractionAllocator, BlocksAreCountedAndReleased) {
    const long before = colortest::live_blocks();
    int32_t* block = EXT_ALLOC(int32_t, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[3], 0);
    EXPECT_EQ(colortest::live_blocks(), before + 1);
    EXT_FREE(block);
    EXPECT_EQ(colortest::live_blocks(), before);
}
