#include <gtest/gtest.h>

#include <vector>

#include "ImpRandom.h"

namespace {

std::vector<int> draw(int n) {
    std::vector<int> v(n);
    for (int& x : v) x = imp_rand();
    return v;
}

TEST(LibraryRandom, UnseededRunsAsSeedOneAndSeedsRepeat) {
    std::vector<int> unseeded = draw(100);
    imp_srand(1);
    EXPECT_EQ(draw(100), unseeded);
    imp_srand(12345);
    std::vector<int> a = draw(100);
    imp_srand(12345);
    EXPECT_EQ(draw(100), a);
    EXPECT_NE(a, unseeded);
}

// The outputs are x[n] >> 1 of x[n] = x[n-31] + x[n-3] (mod 2^32), so each output is the
// sum of the two lagged outputs, plus the carry of their dropped low bits (0 or 1).
TEST(LibraryRandom, FollowsTheLaggedSumAndIsNeverNegative) {
    imp_srand(-7);
    std::vector<int> v = draw(2000);
    for (size_t n = 0; n < v.size(); ++n) ASSERT_GE(v[n], 0);
    for (size_t n = 31; n < v.size(); ++n) {
        unsigned diff = (unsigned(v[n]) - unsigned(v[n - 31]) - unsigned(v[n - 3])) & 0x7FFFFFFFu;
        ASSERT_LE(diff, 1u) << "at " << n;
    }
}

}  // namespace
