/*
 * Checks CMemoryFile, a growing byte buffer with a file-like position, and CFileMapping, which
 * maps a file into memory. The first tests stay in memory and cover position, line reading, bad
 * arguments and growth. The rest use a mapped drive root to save, load and map files. Failures are
 * compared by code through one helper, and failed loads must leave the earlier content in place.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ImpMemoryFile.h"
#include "test_root.h"
#include "win32/filemap.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"

namespace {

// Built from pointer and length, so zero bytes inside the content are kept.
std::string content(const CMemoryFile& f) { return std::string(f.begin(), f.size()); }

// Reduces both kinds of exception, a bare LONG and CImpException, to their code. 0 means that
// nothing was thrown.
template <class F>
LONG thrown_code(F&& f) {
    try {
        f();
    } catch (LONG code) {
        return code;
    } catch (const CImpException& e) {
        return e.code;
    }
    return 0;
}

TEST(MemoryFile, WritingAtThePositionDropsTheRest) {
    CMemoryFile f;
    EXPECT_EQ(f.size(), 0u);
    EXPECT_EQ(f.write("abcdef", 6), 6u);
    // Writing at 2 cuts the content there, so "cdef" is lost and "XY" ends at 4. push_back, by
    // contrast, appends without moving the position.
    EXPECT_EQ(f.seek(2), 2);
    EXPECT_EQ(f.puts("XY"), 0);
    EXPECT_EQ(content(f), "abXY");
    char c = 0;
    EXPECT_EQ(f.read(&c, 1), 0u);  // the position is at the end, 4
    f.push_back('z');
    EXPECT_EQ(content(f), "abXYz");
    EXPECT_EQ(f.read(&c, 1), 1u);  // still 4, so the appended byte comes next
    EXPECT_EQ(c, 'z');
    f.clear();
    EXPECT_EQ(f.size(), 0u);
    EXPECT_EQ(f.seek(0), 0);
}

TEST(MemoryFile, SeekReadAndGetsAtTheEdges) {
    CMemoryFile f("ab\ncd", 5);
    EXPECT_EQ(f.seek(-1), -1);
    EXPECT_EQ(f.seek(6), -1);
    // The position may equal the size, where reads return 0 bytes. Anything beyond is refused with
    // -1.
    EXPECT_EQ(f.seek(5), 5);
    char buf[8];
    EXPECT_EQ(f.read(buf, sizeof(buf)), 0u);
    EXPECT_EQ(f.seek(3), 3);
    EXPECT_EQ(f.read(buf, sizeof(buf)), 2u);
    EXPECT_EQ(std::string(buf, 2), "cd");

    f.seek(0);
    // The size counts the terminator, so 4 is just enough for "ab", the line feed and the zero
    // byte.
    EXPECT_STREQ(f.gets(buf, 4), "ab\n");
    EXPECT_STREQ(f.gets(buf, 4), "cd");
    // Fills the buffer with a known text, to show that gets at the end returns null and leaves it
    // untouched.
    strcpy(buf, "same");
    EXPECT_EQ(f.gets(buf, 4), nullptr);
    EXPECT_STREQ(buf, "same");
    f.seek(0);
    // A size of 1 has room only for the terminator. Nothing is consumed, so the next call still
    // starts at "ab".
    EXPECT_STREQ(f.gets(buf, 1), "");
    EXPECT_STREQ(f.gets(buf, 3), "ab");
}

TEST(MemoryFile, NullArgumentsThrowInvalidArgument) {
    CMemoryFile f;
    char buf[4];
    EXPECT_EQ(thrown_code([&] { f.read(nullptr, 1); }), LONG(0xE0002401));
    EXPECT_EQ(thrown_code([&] { f.gets(nullptr, 4); }), LONG(0xE0002401));
    EXPECT_EQ(thrown_code([&] { f.gets(buf, 0); }), LONG(0xE0002401));
    EXPECT_EQ(thrown_code([&] { f.puts(nullptr); }), LONG(0xE0002401));
    EXPECT_EQ(thrown_code([&] { f.write(nullptr, 1); }), LONG(0xE0002401));
    EXPECT_EQ(thrown_code([&] { CMemoryFile g(nullptr, 1); }), LONG(0xE0002401));
}

TEST(MemoryFile, WriteFromItsOwnContentSurvivesGrowth) {
    CMemoryFile f;
    std::string block(10000, 'q');
    f.write(block.data(), unsigned(block.size()));
    // The source lies inside the buffer being grown. 20000 bytes exceed the first block, so the
    // old bytes must stay readable until they have been copied.
    f.write(f.begin(), f.size());  // grows past the first 16384 bytes
    EXPECT_EQ(content(f), block + block);
}

class MemoryFileDiskTest : public testsupport::RootedTest {};

TEST_F(MemoryFileDiskTest, SaveAndLoadRoundTrip) {
    CMemoryFile empty;
    // An empty file is refused before the disk is touched, so no file is left behind.
    EXPECT_EQ(thrown_code([&] { empty.save("C:\\out.bin"); }), LONG(0xE0002401));
    EXPECT_EQ(GetFileAttributesA("C:\\out.bin"), INVALID_FILE_ATTRIBUTES);  // nothing touched

    // The length is given because the text has a zero byte in the middle, which the round trip
    // must preserve.
    CMemoryFile f("hello\0world", 11);
    EXPECT_EQ(thrown_code([&] { f.save(""); }), LONG(0xE0002401));
    // A failed save and a failed load have different codes, ending in 11 and 10.
    EXPECT_EQ(thrown_code([&] { f.save("C:\\no\\such\\out.bin"); }), LONG(0xE0002411));
    f.save("C:\\out.bin");
    CMemoryFile g("C:\\out.bin");
    EXPECT_EQ(content(g), std::string("hello\0world", 11));
    char c;
    EXPECT_EQ(g.read(&c, 1), 1u);  // a load leaves the position at 0
    EXPECT_EQ(c, 'h');
    EXPECT_EQ(thrown_code([&] { g.load(nullptr); }), LONG(0xE0002401));
    EXPECT_EQ(thrown_code([] { CMemoryFile h("C:\\missing.bin"); }), LONG(0xE0002410));
}

TEST_F(MemoryFileDiskTest, LoadRefuses128MiBAndKeepsTheContent) {
    const std::string big = plat::map_path("C:\\big.bin");
    testsupport::write_file(big, "");
    std::filesystem::resize_file(big, 0x8000000);  // sparse
    CMemoryFile f("keep", 4);
    EXPECT_EQ(thrown_code([&] { f.load("C:\\big.bin"); }), LONG(0xE0002410));
    EXPECT_EQ(content(f), "keep");

    // One byte below the limit still loads, so 128 MiB itself is the first size refused.
    std::filesystem::resize_file(big, 0x8000000 - 1);
    f.load("C:\\big.bin");
    EXPECT_EQ(f.size(), 0x8000000u - 1);
}

TEST_F(MemoryFileDiskTest, LoadThatReadsShortKeepsTheContent) {
    // Kernel attribute files report a whole page as their size but hold a short text.
    const char* candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
                                "/sys/power/state"};
    const char* path = nullptr;
    for (const char* c : candidates) {
        std::error_code ec;
        if (std::filesystem::file_size(c, ec) == 4096 && access(c, R_OK) == 0) {
            path = c;
            break;
        }
    }
    if (!path) GTEST_SKIP() << "no kernel attribute file to read";
    CMemoryFile f("previous", 8);
    EXPECT_EQ(thrown_code([&] { f.load(path); }), LONG(0xE0002410));
    EXPECT_EQ(content(f), "previous");
    EXPECT_EQ(f.size(), 8u);
}

TEST_F(MemoryFileDiskTest, DismissHandsTheBufferToTheCaller) {
    char* taken = nullptr;
    {
        CMemoryFile f("abc", 3);
        // After dismiss the destructor leaves the block alone, and the caller frees it with
        // CMemoryFile::release.
        f.dismiss();
        taken = f.begin();
    }
    EXPECT_EQ(std::string(taken, 3), "abc");
    CMemoryFile::release(taken);
}

TEST_F(MemoryFileDiskTest, MappingReadsTheWholeFile) {
    testsupport::write_file(plat::map_path("C:\\m.bin"), "mapped bytes");
    {
        CFileMapping m("C:\\m.bin", PAGE_READONLY);
        ASSERT_NE(m.getPtr(), nullptr);
        EXPECT_EQ(m.getSize(), 12u);
        EXPECT_EQ(std::string(static_cast<const char*>(m.getPtr()), m.getSize()), "mapped bytes");
    }
    {
        // The write goes through the mapping to the file itself, which is read back once the
        // mapping has been closed.
        CFileMapping m("C:\\m.bin", PAGE_READWRITE);
        static_cast<char*>(m.getPtr())[0] = 'M';
    }
    EXPECT_EQ(testsupport::read_file(plat::map_path("C:\\m.bin")), "Mapped bytes");

    HANDLE h = CreateFileA("C:\\m.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The mapping takes over the handle, so the test does not close it.
    CFileMapping taken(h, PAGE_READONLY);
    EXPECT_EQ(taken.getSize(), 12u);
}

TEST_F(MemoryFileDiskTest, MappingFailuresCarryTheirCodes) {
    testsupport::write_file(plat::map_path("C:\\empty.bin"), "");
    // An empty file opens but cannot be mapped. The Windows error, 1006, appears in the low bits
    // of the code.
    EXPECT_EQ(thrown_code([] { CFileMapping m("C:\\empty.bin", PAGE_READONLY); }), LONG(0xC0000000 | 1006));
    EXPECT_EQ(thrown_code([] { CFileMapping m("C:\\missing.bin", PAGE_READONLY); }), LONG(0xE0002410));
    // The cast picks the path constructor, since a bare nullptr would fit the handle one as well.
    EXPECT_EQ(thrown_code([] { CFileMapping m(static_cast<const char*>(nullptr), PAGE_READONLY); }),
              LONG(0xE0002401));
    EXPECT_EQ(thrown_code([] { CFileMapping m(INVALID_HANDLE_VALUE, PAGE_READONLY); }), LONG(0xE0002401));
    // A handle taken over is closed when its mapping fails.
    HANDLE h = CreateFileA("C:\\empty.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(thrown_code([&] { CFileMapping m(h, PAGE_READONLY); }), LONG(0xC0000000 | 1006));
    // Closing fails because the constructor has already closed the handle on its way out.
    EXPECT_FALSE(CloseHandle(h));
}

}  // namespace
