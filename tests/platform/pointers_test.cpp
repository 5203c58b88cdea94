#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "win32/pointers.h"

namespace {

// Three pages: readable and writable, read-only, inaccessible. The probes that look up the
// mapping table do so by the kernel's query of one address where it has one (parameter
// false) and by reading the table's text (true), which is also what kernels without the
// query get.
class Pages : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        plat::pointer_probes_read_text_table(GetParam());
        page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        base = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(base, MAP_FAILED);
        std::memset(base, 'a', 2 * page);
        ASSERT_EQ(mprotect(base + page, page, PROT_READ), 0);
        ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    }
    void TearDown() override {
        munmap(base, 3 * page);
        plat::pointer_probes_read_text_table(false);
    }
    size_t page = 0;
    char* base = nullptr;
};

TEST_P(Pages, ReadProbeJudgesEveryPageWithoutFaulting) {
    EXPECT_FALSE(IsBadReadPtr(base, 2 * page));
    EXPECT_TRUE(IsBadReadPtr(base, 2 * page + 1));
    EXPECT_TRUE(IsBadReadPtr(base + 2 * page, 1));
    EXPECT_FALSE(IsBadReadPtr(base + 2 * page, 0));
    EXPECT_TRUE(IsBadReadPtr(nullptr, 1));
    EXPECT_TRUE(IsBadReadPtr(base, ~static_cast<UINT_PTR>(0)));
}

// A file's mapping reads as mapped beyond the file's end, where a read faults: judged by the
// bytes, not by the mapping's flags.
TEST_P(Pages, ReadProbeJudgesAFilesMappingByItsBytes) {
    char path[] = "/tmp/pointers_testXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(page)), 0);
    char* file = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ, MAP_SHARED, fd, 0));
    close(fd);
    ASSERT_NE(file, MAP_FAILED);
    EXPECT_FALSE(IsBadReadPtr(file, page));
    EXPECT_TRUE(IsBadReadPtr(file, page + 1));
    EXPECT_TRUE(IsBadReadPtr(file + 2 * page, 1));
    munmap(file, 3 * page);
}

// A guard region (where the kernel has them) lies inside a readable mapping, yet a read of it
// faults.
TEST_P(Pages, ReadProbeRefusesAGuardRegion) {
    constexpr int kGuardInstall = 102;
    if (madvise(base, page, kGuardInstall) != 0) GTEST_SKIP() << "no guard regions on this kernel";
    EXPECT_TRUE(IsBadReadPtr(base, 1));
    EXPECT_TRUE(IsBadReadPtr(base + page - 1, 2));
    EXPECT_FALSE(IsBadReadPtr(base + page, page));
}

// A thread keeps the files its probes read: a child made by fork judges its own memory, not
// its parent's (the parent probed before the fork; the child maps a page and unmaps one).
TEST_P(Pages, ProbesInAForkedChildJudgeTheChildsMemory) {
    ASSERT_FALSE(IsBadReadPtr(base, page));
    ASSERT_FALSE(IsBadWritePtr(base, page));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int wrong = 0;
        char* fresh = static_cast<char*>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (fresh == MAP_FAILED) _exit(100);
        fresh[0] = 1;
        wrong += IsBadReadPtr(fresh, page) != FALSE;
        wrong += IsBadWritePtr(fresh, page) != FALSE;
        munmap(base, page);
        wrong += IsBadReadPtr(base, 1) != TRUE;
        wrong += IsBadWritePtr(base, 1) != TRUE;
        wrong += IsBadReadPtr(base + page, page) != FALSE;
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(IsBadReadPtr(base, page));  // the parent's page is still its own
}

TEST_P(Pages, WriteProbeReadsTheMappingTable) {
    EXPECT_FALSE(IsBadWritePtr(base, page));
    EXPECT_TRUE(IsBadWritePtr(base + page - 1, 2));
    EXPECT_TRUE(IsBadWritePtr(base + 2 * page, 4));
    EXPECT_FALSE(IsBadWritePtr(nullptr, 0));
    EXPECT_TRUE(IsBadWritePtr(nullptr, 4));
    int onStack = 0;
    EXPECT_FALSE(IsBadWritePtr(&onStack, sizeof onStack));
    // Across two writable mappings: the second page made writable again but kept a mapping
    // of its own (a different fork setting).
    ASSERT_EQ(mprotect(base + page, page, PROT_READ | PROT_WRITE), 0);
    ASSERT_EQ(madvise(base + page, page, MADV_DONTFORK), 0);
    EXPECT_FALSE(IsBadWritePtr(base + page - 1, 2));
    EXPECT_FALSE(IsBadWritePtr(base, 2 * page));
    EXPECT_TRUE(IsBadWritePtr(base, 2 * page + 1));
}

TEST_P(Pages, StringProbeStopsAtTheZeroOrTheLimit) {
    ASSERT_EQ(mprotect(base + page, page, PROT_READ | PROT_WRITE), 0);
    char* s = base + 2 * page - 3;  // "aa" then a zero right before the inaccessible page
    s[2] = 0;
    EXPECT_FALSE(IsBadStringPtrA(s, ~static_cast<UINT_PTR>(0)));
    s[2] = 'a';  // unterminated: runs into the inaccessible page
    EXPECT_TRUE(IsBadStringPtrA(s, ~static_cast<UINT_PTR>(0)));
    EXPECT_FALSE(IsBadStringPtrA(s, 3));
    EXPECT_TRUE(IsBadStringPtrA(nullptr, 1));
    EXPECT_FALSE(IsBadStringPtrA(base + 2 * page, 0));
}

INSTANTIATE_TEST_SUITE_P(MappingTable, Pages, ::testing::Values(false, true));

TEST(ProcessorFeatures, OverrideAnswersUntilCleared) {
    BOOL real = IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE);
    plat::processor_feature_override(PF_XMMI64_INSTRUCTIONS_AVAILABLE, false);
    EXPECT_FALSE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
    plat::processor_feature_override(PF_XMMI64_INSTRUCTIONS_AVAILABLE, true);
    EXPECT_TRUE(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
    plat::processor_feature_clear_overrides();
    EXPECT_EQ(IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE), real);
    EXPECT_FALSE(IsProcessorFeaturePresent(9999));
}

}  // namespace
