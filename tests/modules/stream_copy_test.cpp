// The row copy that goes past the caches writes what memcpy writes, and nothing beside it,
// for rows that start at every offset within a cache line and end anywhere in one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "StreamCopy.h"

namespace {

TEST(StreamCopy, RowsMatchMemcpyAtEveryAlignmentAndLength) {
    std::vector<unsigned char> src(600);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 37 + 11);
    // Room for a whole line either side of the widest row, at a 64-byte boundary.
    std::vector<unsigned char> got(src.size() + 256), want(got.size());
    const size_t base = (64 - (reinterpret_cast<uintptr_t>(got.data()) & 63)) & 63;
    const size_t baseWant = (64 - (reinterpret_cast<uintptr_t>(want.data()) & 63)) & 63;
    for (size_t offset = 0; offset < 64; ++offset)
        for (const size_t n : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(127), size_t(128),
                               size_t(200), size_t(447), size_t(512)}) {
            std::memset(got.data(), 0xA5, got.size());
            std::memset(want.data(), 0xA5, want.size());
            stream_copy::row(got.data() + base + 64 + offset, src.data() + 3, n);
            stream_copy::done();
            std::memcpy(want.data() + baseWant + 64 + offset, src.data() + 3, n);
            ASSERT_EQ(0, std::memcmp(got.data() + base, want.data() + baseWant, src.size() + 128))
                << "offset " << offset << " length " << n;
        }
}

}  // namespace
