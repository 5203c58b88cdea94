/*
 * Tests the helpers around the image code: the choice of worker counts, the thread class, file
 * paths and temporary names, folder scans, status codes, the random generator, the timer and the
 * library loader. Worker-count tests feed a made-up processor report through a global that the
 * fixture sets again before each test. Thread tests put the results outside the scope of the
 * thread objects and read them after the destructors have waited. The limits, minimums and
 * generator state belong to the whole process, so several expectations depend on the order of the
 * calls. Tests that create files derive from a rooted fixture and use Windows-style paths.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ImpImage.h"
#include "ImpUtil.h"
#include "Thread.h"
#include "core/util_processors.h"
#include "test_root.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

// --- worker-thread counts -------------------------------------------------------------

imp_util::ProcessorReport g_report{8, 0xFF};
// Hands out g_report as it stands at the call, so a test can change the report after SetUp.
imp_util::ProcessorReport fake_processors() { return g_report; }

// Puts the made-up report of eight active processors in place of the real machine, so that the
// expected counts hold on any computer.
class ThreadCountTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Needed for each test, since the processor-count test leaves its last case in the global.
        g_report = {8, 0xFF};
        imp_util::set_processor_source(fake_processors);
    }
    void TearDown() override { imp_util::set_processor_source(nullptr); }
};

// Counts the indices i below the reported count whose bit in the mask is set, and gives at least
// 1. For {8, 0xF0} the indices 4 to 7 count, which makes 4. For {40, 0x1} both 0 and 32 fall on
// bit 0, which makes 2.
TEST_F(ThreadCountTest, ProcessorCountIsTheActiveProcessorsAmongThoseReported) {
    struct Case {
        DWORD count;
        DWORD_PTR mask;
        int expected;
    } cases[] = {
        {8, 0xFF, 8}, {8, 0xF0, 4}, {4, 0xFF, 4}, {1, 0xFF, 1}, {0, 0xFF, 1},
        {4, 0, 1},    // no active processor among them still gives one
        {40, 0xFFFFFFFFu, 40},  // bit i is taken modulo 32
        {40, 0x1, 2},
    };
    for (const Case& c : cases) {
        g_report = {c.count, c.mask};
        EXPECT_EQ(ImpMultiSupport::GetNumberOfProcessors(), c.expected) << c.count << " " << c.mask;
    }
}

// The count is rows / 16, held between 1 and the maximum: 100 rows would allow 6 but 4 is the
// maximum, and 10 rows give 0, raised to 1. A maximum of 0 stands for the processor count, so 1000
// rows give 8 and not 62.
TEST_F(ThreadCountTest, WorkersFollowRowsAndMaximumOnEightProcessors) {
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(100, 4), 4);
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(40, 4), 2);  // 40 / 16 rows
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(10, 4), 1);
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(0, 0), 8);
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(1000, 0), 8);
    // The setter returns the previous minimum, 16. With the minimum now 1, five rows can occupy
    // five workers.
    EXPECT_EQ(ImpMultiSupport::SetMinLineLength(0), 16);
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(5, 0), 5);  // a minimum below 1 counts as 1
}

// The smallest of 4, rows / 16 and work / minimum decides, but never less than 1. 3999 units at
// 1000 each give 3; 40 rows give 2 however much work there is. The last two cases guard against
// narrowing: 2^40 / 16 is 2^36, whose low 32 bits are all zero.
TEST_F(ThreadCountTest, WorkersByWorkGiveEachAtLeastTheMinimum) {
    const int64_t min = imp_util::set_min_work_per_worker(1000);
    struct Case {
        long rows;
        int64_t work;
        int expected;
    } cases[] = {{100, 0, 1},    {100, 1999, 1}, {100, 2000, 2},          {100, 3999, 3},
                 {100, 4000, 4}, {40, 100000, 2}, {100, INT64_MAX, 4}, {1L << 40, 100000, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(imp_util::workers_for_work(c.rows, c.work), c.expected) << c.rows << " " << c.work;
    EXPECT_EQ(imp_util::set_min_work_per_worker(0), 1000);  // below 1 counts as 1
    EXPECT_EQ(imp_util::workers_for_work(100, 3), 3);
    // The minimum is process-wide, so the value found at the start is put back.
    imp_util::set_min_work_per_worker(min);
}

// Needs a process state in which no count is stored and no limit set, hence the 0 from the first
// call. The first GetMaxThread cuts 8 processors to 2 and stores that; raising the limit to 6
// afterwards doesn't change it.
TEST_F(ThreadCountTest, LimitBeforeFirstUseCapsAndStoredCountStays) {
    EXPECT_EQ(ImpMultiSupport::SetMaxThreadLimit(2), 0);
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(), 2);
    EXPECT_EQ(ImpMultiSupport::SetMaxThreadLimit(0), 2);  // 0 keeps the limit
    EXPECT_EQ(ImpMultiSupport::SetMaxThreadLimit(6), 2);
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(), 2);  // the stored count is kept
    // Returns the previous count, and 3 is within the limit of 6. A 0, as below, only reads the
    // count.
    EXPECT_EQ(ImpMultiSupport::SetMaxThread(3), 2);
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(), 3);
    EXPECT_EQ(ImpMultiSupport::SetMaxThread(0), 3);
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(), 3);
}

// SetMaxThread(0) has no stored count to return here, so it works one out first: 8 processors
// under a limit of 5 give 5.
TEST_F(ThreadCountTest, SetMaxThreadBeforeFirstUseReportsTheCappedProcessorCount) {
    ImpMultiSupport::SetMaxThreadLimit(5);
    EXPECT_EQ(ImpMultiSupport::SetMaxThread(0), 5);
    EXPECT_EQ(ImpMultiSupport::GetMaxThread(), 5);
}

// --- thread class ----------------------------------------------------------------------

struct Work {
    std::atomic<bool> started{false};
    // A plain int is enough, as it is read only after the thread's end has been waited for.
    int result = 0;
};

// The pause comes before the result is stored, so a destructor that didn't wait would let the test
// read 0 instead of 42.
void* slow_worker(void* arg) {
    Work* w = static_cast<Work*>(arg);
    w->started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    w->result = 42;
    return nullptr;
}

TEST(ThreadClass, CreateStartsAndDestructorWaitsForTheFunction) {
    Work w[3];
    {
        // The threads end with this block while w lives on. The check after the block therefore
        // relies on the destructors alone.
        Thread t[3];
        for (int i = 0; i < 3; ++i) ASSERT_EQ(t[i].create(slow_worker, &w[i]), 0);
    }
    for (const Work& x : w) EXPECT_EQ(x.result, 42);
}

TEST(ThreadClass, UnstartedObjectsEndAtOnceAndBadCreatesFail) {
    { Thread idle; }
    Thread t;
    // A refused create must not use up the object: the next one with a real function succeeds.
    EXPECT_NE(t.create(nullptr, nullptr), 0);
    Work w;
    EXPECT_EQ(t.create(slow_worker, &w), 0);
    EXPECT_NE(t.create(slow_worker, &w), 0);  // one thread per object
}

// Threads whose function returned serve later creates: rounds of four objects whose
// functions can only finish together (each waits for the other three), from three callers
// at once. Every function runs once, with its own argument, off the caller's thread, and
// is done when its object is destroyed.
struct Round {
    // Counts the functions that have begun. It is atomic because four threads raise it while the
    // others watch it.
    std::atomic<int> arrived{0};
    std::thread::id caller;
    struct Slot {
        // Set before create, since the function reaches the shared counter and the caller's id
        // through it.
        Round* round;
        int runs = 0;
        bool apart = false, together = false;
    } slots[4];
};

// Reports its arrival, then yields until all four are there. With fewer than four threads running
// at the same time, together stays false.
void* meet_worker(void* arg) {
    Round::Slot* s = static_cast<Round::Slot*>(arg);
    ++s->runs;
    s->apart = std::this_thread::get_id() != s->round->caller;
    s->round->arrived.fetch_add(1);
    // A time limit, so that a missing thread shows as a failure and not as a test that never ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s->round->arrived.load() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // Read again because the loop may also have ended on the time limit.
    s->together = s->round->arrived.load() >= 4;
    return nullptr;
}

// Three callers with 150 rounds of four make 1800 creates. Failures go into one atomic counter
// that is judged after the callers have joined.
TEST(ThreadClass, ReturnedThreadsServeLaterCreatesFromSeveralCallers) {
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&] {
            for (int r = 0; r < 150; ++r) {
                Round round;
                round.caller = std::this_thread::get_id();
                {
                    // Leaving this block waits for all four functions, so the plain fields of the
                    // slots can be read after it, and round outlives its users.
                    Thread t[4];
                    for (int i = 0; i < 4; ++i) {
                        round.slots[i].round = &round;
                        if (t[i].create(meet_worker, &round.slots[i]) != 0) ++failures;
                    }
                }
                for (const Round::Slot& s : round.slots)
                    if (s.runs != 1 || !s.apart || !s.together) ++failures;
            }
        });
    for (std::thread& c : callers) c.join();
    EXPECT_EQ(failures.load(), 0);
}

// --- file paths ------------------------------------------------------------------------

TEST(FilePath, SuffixReplaceAndFileName) {
    // Letter case is ignored, the dot belongs to the suffix, and the whole extension must match:
    // .TIFF is not .tif. A null path gives false.
    EXPECT_TRUE(ImpFilePath::Suffix("C:\\a\\b.TIF", ".tif"));
    EXPECT_FALSE(ImpFilePath::Suffix("C:\\a\\b.TIF", "tif"));
    EXPECT_FALSE(ImpFilePath::Suffix("C:\\a\\b.TIFF", ".tif"));
    EXPECT_FALSE(ImpFilePath::Suffix(nullptr, ".tif"));

    char buf[16];
    EXPECT_EQ(ImpFilePath::ReplaceSuffix(buf, sizeof(buf), "a\\b.tif", ".bmp"), 1);
    EXPECT_STREQ(buf, "a\\b.bmp");
    EXPECT_EQ(ImpFilePath::ReplaceSuffix(buf, sizeof(buf), "noext", ".jpeg"), 1);
    EXPECT_STREQ(buf, "noext.jpeg");
    // When the new suffix doesn't fit, the result is 0 and the buffer is left with the name
    // without any suffix. The call with 12 bytes below is the exact fit.
    EXPECT_EQ(ImpFilePath::ReplaceSuffix(buf, 10, "abcdef.tif", ".jpeg"), 0);  // 6 + 5 + 1 > 10
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(ImpFilePath::ReplaceSuffix(buf, 12, "abcdef.tif", ".jpeg"), 1);
    strcpy(buf, "x.tif");
    // This form works in place, on the path already in the buffer.
    EXPECT_EQ(ImpFilePath::ReplaceSuffix(buf, sizeof(buf), ".png"), 1);
    EXPECT_STREQ(buf, "x.png");
    EXPECT_EQ(ImpFilePath::ReplaceSuffix(buf, 0, ".png"), 0);

    // Only a forward slash separates here, and it stays part of the name. A path with backslashes
    // alone comes back whole.
    EXPECT_STREQ(ImpFilePath::GetFname("C:\\dir\\x.bmp"), "C:\\dir\\x.bmp");
    EXPECT_STREQ(ImpFilePath::GetFname("a/b/x.bmp"), "/x.bmp");
    char name[4];
    // Four bytes hold three characters and the terminator, so the name is cut to fit rather than
    // refused.
    EXPECT_EQ(ImpFilePath::GetFname("a/b/x.bmp", name, sizeof(name)), name);
    EXPECT_STREQ(name, "/x.");
}

class TempNameTest : public testsupport::RootedTest {};

// Too small a size and a null buffer both come back as a returned status, not as an exception.
TEST_F(TempNameTest, RefusesSmallBuffers) {
    char buf[64];
    EXPECT_EQ(ImpFilePath::MakeTempPath(buf, 13), LONG(0xE0002401));
    EXPECT_EQ(ImpFilePath::MakeTempPath(nullptr, 64), LONG(0xE0002401));
    EXPECT_EQ(ImpFilePath::MakeTempDirectory(buf, 13), LONG(0xE0002401));
}

// A name is at most three letters of the prefix, five hexadecimal digits and a suffix: "ABCD" is
// cut to ABC, "AB" stays as it is. The keep argument decides whether the file remains on disk.
TEST_F(TempNameTest, NamesFollowPrefixAndSuffixAndKeepRule) {
    char buf[MAX_PATH];
    ASSERT_EQ(ImpFilePath::MakeTempPath(buf, sizeof(buf), nullptr, 0, "C:\\Temp", "ABCD"), 0);
    EXPECT_TRUE(std::regex_match(buf, std::regex(R"(C:\\Temp\\ABC[0-9a-f]{5}\.TMP)"))) << buf;
    EXPECT_EQ(GetFileAttributesA(buf), INVALID_FILE_ATTRIBUTES);  // only the name is returned

    // The suffix is cut to four characters with its dot, .bmpx to .bmp. With keep set to 1 the
    // file exists afterwards.
    ASSERT_EQ(ImpFilePath::MakeTempPath(buf, sizeof(buf), ".bmpx", 1, "C:\\Temp", "AB"), 0);
    EXPECT_TRUE(std::regex_match(buf, std::regex(R"(C:\\Temp\\AB[0-9a-f]{5}\.bmp)"))) << buf;
    EXPECT_NE(GetFileAttributesA(buf), INVALID_FILE_ATTRIBUTES);

    ASSERT_EQ(ImpFilePath::MakeTempPath(buf, sizeof(buf), "tif", 1), 0);  // no dot: ".TMP"
    std::string made = buf;
    EXPECT_TRUE(std::regex_search(made, std::regex(R"(\\VTL[0-9a-f]{5}\.TMP$)"))) << made;
    // rfind from position 0 is a test for a beginning: without a folder argument the name must lie
    // in the temporary folder. Both sides are compared as mapped paths.
    EXPECT_EQ(plat::map_path(made).rfind(plat::temp_folder(), 0), 0u) << made;

    ASSERT_EQ(ImpFilePath::MakeTempDirectory(buf, sizeof(buf), nullptr, "C:\\Temp", "D"), 0);
    DWORD a = GetFileAttributesA(buf);
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Each file is kept, so later calls meet the names already taken. The set drops duplicates, and 20
// entries mean 20 different names.
TEST_F(TempNameTest, NamesAreUniqueAndMissingFolderRunsOutOfAttempts) {
    std::set<std::string> names;
    char buf[MAX_PATH];
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(ImpFilePath::MakeTempPath(buf, sizeof(buf), nullptr, 1, "C:\\Temp"), 0);
        names.insert(buf);
    }
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(ImpFilePath::MakeTempPath(buf, sizeof(buf), nullptr, 1, "C:\\NoSuchFolder"), LONG(0xE0002402));
}

// Gives each test a folder with a subfolder, three text files, one of them hidden, and a file of
// another type.
class ScanDirTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        // The override replaces the base version, so it has to be called by hand, and before the
        // first path is used.
        RootedTest::SetUp();
        CreateDirectoryA("C:\\scan", nullptr);
        CreateDirectoryA("C:\\scan\\sub", nullptr);
        for (const char* f : {"C:\\scan\\a.txt", "C:\\scan\\b.txt", "C:\\scan\\c.txt", "C:\\scan\\d.dat"}) {
            HANDLE h = CreateFileA(f, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            CloseHandle(h);
        }
        SetFileAttributesA("C:\\scan\\b.txt", FILE_ATTRIBUTE_HIDDEN);
    }
};

TEST_F(ScanDirTest, GetSkipsDirectoriesAndHiddenFilesGetAllDoesNot) {
    ImpFilePath::ScanDir scan;
    EXPECT_EQ(scan.Get(), nullptr);  // nothing set: at the end
    scan.Set("C:\\scan", "*.txt");
    std::vector<std::string> files;
    // Get returns the current entry without moving on; only Next advances. The name is copied into
    // a string before that.
    for (const char* n; (n = scan.Get()) != nullptr; scan.Next()) files.push_back(n);
    EXPECT_THAT(files, ::testing::ElementsAre("a.txt", "c.txt"));

    // Set starts the same object on a new scan, and without a pattern files of any suffix are
    // found.
    scan.Set("C:\\scan");
    std::vector<std::string> all;
    DWORD attributes = 0;
    char buf[MAX_PATH];
    for (const char* n; (n = scan.GetAll(buf, sizeof(buf), &attributes)) != nullptr; scan.Next()) {
        EXPECT_EQ(n, buf);
        all.push_back(n);
    }
    // A superset, because the scan finds more than is listed here, c.txt for one.
    EXPECT_THAT(all, ::testing::IsSupersetOf({"sub", "b.txt", "a.txt", "d.dat"}));

    // A folder that doesn't exist just scans as empty, unlike a file given as the folder, which
    // raises an exception.
    scan.Set("C:\\missing");
    EXPECT_EQ(scan.Get(), nullptr);
}

TEST_F(ScanDirTest, AFileAsFolderRaises) {
    ImpFilePath::ScanDir scan;
    try {
        scan.Set("C:\\scan\\a.txt");
        // Without this line the test would pass if nothing were thrown.
        FAIL() << "no exception";
    } catch (const CImpException& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.line, 0);
        EXPECT_STREQ(e.text, "\"C:\\scan\\a.txt\" can't open.\n");
    }
}

// --- status codes, generator, timer, loader --------------------------------------------

TEST(WinErr, FacilityAndSeverity) {
    // The facility is accepted as a plain number or already shifted into place, 7 or 0x00070000.
    // The severity bits at the top and the code in the low 16 bits stay.
    EXPECT_EQ(CWinErr::SetFacility(0x80000005u, 7), 0x80070005u);
    EXPECT_EQ(CWinErr::SetFacility(0x80000005u, 0x00070000u), 0x80070005u);
    EXPECT_EQ(CWinErr::SetFacility(0x80040005u, 7), 0x80070005u);
    EXPECT_EQ(CWinErr::GetFacility(0x80070005u), 7u);
    EXPECT_EQ(CWinErr::ClrFacility(0x80070005u), 0x80000005u);
    // Equal leaves the facility out: 7 and 4 differ here, but severity and code 5 agree.
    EXPECT_TRUE(CWinErr::Equal(0x80070005u, 0x80040005u));
    EXPECT_FALSE(CWinErr::Equal(0x80070005u, 0x80070006u));
    // Bit 29 marks a custom code: it is set in 0xE0002401 and clear in 0xC0000008.
    EXPECT_TRUE(CWinErr::IsCustom(0xE0002401u));
    EXPECT_FALSE(CWinErr::IsCustom(0xC0000008u));
    // The top two bits choose the class, 0 to 3, and the cases sit on both sides of each border.
    // Exactly one of the four tests may be true for a code.
    struct Case {
        DWORD code;
        bool normal, info, warning, severe;
    } cases[] = {
        {0x3FFFFFFFu, true, false, false, false},
        {0x40000000u, false, true, false, false},
        {0x7FFFFFFFu, false, true, false, false},
        {0x80000000u, false, false, true, false},
        {0xBFFFFFFFu, false, false, true, false},
        {0xC0000000u, false, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CWinErr::IsNormal(c.code), c.normal) << std::hex << c.code;
        EXPECT_EQ(CWinErr::IsInfo(c.code), c.info) << std::hex << c.code;
        EXPECT_EQ(CWinErr::IsWarning(c.code), c.warning) << std::hex << c.code;
        EXPECT_EQ(CWinErr::IsSevere(c.code), c.severe) << std::hex << c.code;
    }
}

// The first draw must come before anything else in the process seeds or draws, because the
// functions share one state. An unseeded generator has to behave as if seeded with 5489.
TEST(Mersenne, UnseededIsTheReferenceSequenceOfSeed5489) {
    DWORD first = MT19937ar::genrand_int32();
    EXPECT_EQ(first, 3499211612u);
    DWORD second = MT19937ar::genrand_int32();
    MT19937ar::init_genrand(5489u);
    EXPECT_EQ(MT19937ar::genrand_int32(), first);
    EXPECT_EQ(MT19937ar::genrand_int32(), second);
    MT19937ar::init_genrand(5489u);
    // The 31-bit form is the same draw without its lowest bit, which is why the generator is
    // seeded again first.
    EXPECT_EQ(MT19937ar::genrand_int31(), LONG(first >> 1));
}

TEST(Mersenne, InitByArrayGivesTheReferenceOutput) {
    const DWORD key[4] = {0x123, 0x234, 0x345, 0x456};
    MT19937ar::init_by_array(key, 4);
    const DWORD expected[5] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
    for (DWORD e : expected) EXPECT_EQ(MT19937ar::genrand_int32(), e);
    // Seeding again makes the next draw the first one once more: 1067595299 >> 1 is 533797649.
    MT19937ar::init_by_array(key, 4);
    EXPECT_EQ(MT19937ar::genrand_int31(), LONG(1067595299u >> 1));
}

TEST(PmCounter, CountsForwardWithAFrequency) {
    CPmCounter c;
    EXPECT_GT(c.getFreq(), 0);
    // Zero is allowed, as the clock may not have advanced since the counter was made.
    EXPECT_GE(c.getTick(), 0);
    EXPECT_GE(c.getSec(), 0.0);
    CPmCounter copy = c;
    EXPECT_EQ(copy.getFreq(), c.getFreq());
}

// Before a library is loaded a lookup gives null, and a failed Load returns false.
TEST(Loader, LoadsFindsEntriesAndCopiesHoldTheirOwnReference) {
    DllLoader none;
    EXPECT_EQ(none.GetProcAddress("anything"), nullptr);
    EXPECT_FALSE(none.Load("NoSuchLibrary.dll"));

    // On the heap, so that the original can end before its copies do.
    DllLoader* loader = new DllLoader;
    ASSERT_TRUE(loader->Load("ThreadKit.dll"));
    // The mangled name of Thread::create(void* (*)(void*), void*); it has to follow any change of
    // that signature.
    EXPECT_NE(loader->GetProcAddress("_ZN6Thread6createEPFPvS0_ES0_"), nullptr);
    EXPECT_EQ(loader->GetProcAddress("NoSuchEntry"), nullptr);
    DllLoader copy(*loader);
    DllLoader assigned;
    assigned = *loader;
    EXPECT_EQ(copy.Handle(), loader->Handle());
    delete loader;
    // The original has given up its reference by now. Lookups still work only if the constructed
    // and the assigned copy each hold one.
    EXPECT_NE(copy.GetProcAddress("_ZN6Thread6createEPFPvS0_ES0_"), nullptr);
    EXPECT_NE(assigned.GetProcAddress("_ZN6Thread6createEPFPvS0_ES0_"), nullptr);
}

}  // namespace
