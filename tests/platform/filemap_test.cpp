/*
 * Exercises file mappings backed by files and by shared memory. The tests create a mapping, map
 * views of it, and compare what different views, another process or a plain file read see. The
 * fixture builds its file handles straight from a descriptor, so CreateFile is not involved.
 * Besides sharing, the tests pin down the limits on size, offset and access, and the rule that a
 * view keeps its mapping alive after the handles are closed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "child_process.h"
#include "test_root.h"
#include "win32/errors.h"
#include "win32/filemap.h"
#include "win32/handles.h"
#include "win32/kernel_object.h"
#include "win32/strings.h"

using childtest::finish_child;
using childtest::start_child;
using childtest::unique_name;

namespace {

class FileMapTest : public testsupport::RootedTest {
protected:
    // A file handle over a file of `bytes` bytes (the fd is all a mapping needs of it).
    HANDLE open_file(const std::string& name, const std::string& bytes, bool writable = true) {
        // Only the latest file is remembered, so file_size() and reads through path_ refer to the
        // last open_file() call.
        path_ = root() + "/" + name;
        testsupport::write_file(path_, bytes);
        auto f = std::make_shared<plat::FileObject>();
        f->fd = ::open(path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        f->path = path_;
        // ASSERT_GE cannot be used here, because it returns without a value and this function
        // returns a HANDLE.
        EXPECT_GE(f->fd, 0);
        return plat::handle_insert(f);
    }
    // Asks the file system by path, so it sees the real size and not what a handle or mapping
    // believes; -1 means that stat failed.
    off_t file_size() const {
        struct stat st;
        return ::stat(path_.c_str(), &st) == 0 ? st.st_size : -1;
    }
    std::string path_;
};

struct SharedCase {
    const char* label;
    bool fileBacked;
};

// FileMapTest does not derive from TestWithParam, so the parameter has to be mixed in through
// WithParamInterface.
class SharedMappingTest : public FileMapTest, public ::testing::WithParamInterface<SharedCase> {};

TEST_P(SharedMappingTest, NamedMappingIsSharedWithAnotherProcess) {
    std::string name = unique_name("map");
    // INVALID_HANDLE_VALUE asks for memory with no file behind it. The file case starts empty and
    // relies on the mapping to grow it to 65536 bytes.
    HANDLE file = GetParam().fileBacked ? open_file("shared.bin", "") : INVALID_HANDLE_VALUE;
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, 65536, name.c_str());
    ASSERT_NE(mapping, nullptr) << GetLastError();
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    memcpy(view, "ping", 4);

    // The child gets only the name, so it must find the mapping by it. "ping" is written
    // beforehand so that it is in place when the child starts.
    PROCESS_INFORMATION child = start_child("mapping \"" + name + "\"");
    ASSERT_NE(child.hProcess, nullptr);
    EXPECT_EQ(finish_child(child), 0u);
    // This process never writes at offset 4096, so the answer there can only have come from the
    // child.
    EXPECT_EQ(std::string(view + 4096, 4), "pong");
    if (GetParam().fileBacked) {
        // A length of 0 flushes the whole view, before the file is read in the ordinary way.
        EXPECT_TRUE(FlushViewOfFile(view, 0));
        EXPECT_EQ(testsupport::read_file(path_).substr(4096, 4), "pong");
        CloseHandle(file);
    }
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(mapping);
}

// The label becomes the end of the test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backing, SharedMappingTest,
                         ::testing::Values(SharedCase{"SharedMemory", false}, SharedCase{"File", true}),
                         [](const ::testing::TestParamInfo<SharedCase>& i) { return std::string(i.param.label); });

TEST_F(FileMapTest, FileMappingSizesOffsetsAndAccess) {
    HANDLE file = open_file("data.bin", "0123456789");
    // A writable mapping larger than the file grows the file.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 3 * 65536, nullptr);
    ASSERT_NE(mapping, nullptr) << GetLastError();
    // Growth happens when the mapping is created, from 10 to 196608 bytes, before any view exists.
    EXPECT_EQ(file_size(), 3 * 65536);

    char* whole = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::string(whole, 10), "0123456789");
    char* tail = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 65536, 0));  // to the end
    ASSERT_NE(tail, nullptr);
    // The view starts at 65536 and runs to the end, so it is 131072 bytes long. Its last byte,
    // index 131071, is byte 196607 of the file, which the other view sees too.
    tail[2 * 65536 - 1] = 'Z';
    EXPECT_EQ(whole[3 * 65536 - 1], 'Z');

    SetLastError(0);
    // View offsets must be multiples of 65536; a multiple of the 4096-byte page is not enough.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 16), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
    // The offset is valid, but 65536 + 131073 = 196609 is one byte past the end of the mapping.
    EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 65536, 2 * 65536 + 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // A view keeps the mapping (and its file) after both handles are closed.
    CloseHandle(mapping);
    CloseHandle(file);
    memcpy(tail, "kept", 4);
    EXPECT_TRUE(FlushViewOfFile(tail, 4));
    EXPECT_EQ(testsupport::read_file(path_).substr(65536, 4), "kept");
    EXPECT_TRUE(UnmapViewOfFile(whole));
    EXPECT_TRUE(UnmapViewOfFile(tail));
    // The address was already given up by the line above, so it no longer belongs to a view.
    EXPECT_FALSE(UnmapViewOfFile(tail));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));

    // Read-only: no writable views, no growing; an empty file cannot be mapped.
    HANDLE readOnly = open_file("ro.bin", "abc", false);
    EXPECT_EQ(CreateFileMappingA(readOnly, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Holding 100 bytes would mean growing the 3-byte file, which a read-only mapping cannot do.
    EXPECT_EQ(CreateFileMappingA(readOnly, nullptr, PAGE_READONLY, 0, 100, nullptr), nullptr);
    HANDLE roMapping = CreateFileMappingA(readOnly, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(roMapping, nullptr);
    // A view cannot ask for more access than the mapping was created with.
    EXPECT_EQ(MapViewOfFile(roMapping, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    char* ro = static_cast<char*>(MapViewOfFile(roMapping, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(std::string(ro, 3), "abc");
    UnmapViewOfFile(ro);
    CloseHandle(roMapping);
    CloseHandle(readOnly);
    HANDLE empty = open_file("empty.bin", "");
    // Size 0 means the file's own size, which is 0 here. With an explicit size an empty file can
    // be mapped, as the shared mapping test does.
    EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    CloseHandle(empty);
}

TEST_F(FileMapTest, SharedMemoryMappingsNamedAndUnnamed) {
    // Two views of one unnamed mapping see the same bytes.
    HANDLE unnamed = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    ASSERT_NE(unnamed, nullptr);
    char* a = static_cast<char*>(MapViewOfFile(unnamed, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    char* b = static_cast<char*>(MapViewOfFile(unnamed, FILE_MAP_READ, 0, 0, 8192));
    ASSERT_TRUE(a && b);
    // Different addresses make sure that the match below comes from shared memory and not from one
    // view returned twice.
    EXPECT_NE(a, b);
    strcpy(a + 100, "same bytes");
    EXPECT_STREQ(b + 100, "same bytes");
    UnmapViewOfFile(a);
    UnmapViewOfFile(b);
    CloseHandle(unnamed);
    // Without a file there is nothing to take a size from, so 0 is a bad parameter here and not an
    // invalid file.
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // A second create of a name returns the first mapping; a view keeps the name alive.
    std::string name = unique_name("named");
    // Created through the wide call and later opened through the narrow one, so both must arrive
    // at the same name.
    HANDLE first = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                      plat::utf8_to_utf16(name).c_str());
    ASSERT_NE(first, nullptr);
    // The failed create above left an error behind, so 0 shows that success resets it. That is how
    // a caller tells a new mapping from an existing one.
    EXPECT_EQ(GetLastError(), 0u);
    // The 262144 bytes asked for are ignored, because the existing mapping keeps its 4096.
    HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536 * 4, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    char* v1 = static_cast<char*>(MapViewOfFile(first, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 8192), nullptr);  // it is 4096 bytes
    CloseHandle(first);
    CloseHandle(second);
    strcpy(v1, "still here");
    // Both handles are closed by now, so only the view v1 keeps the name and its contents.
    HANDLE reopened = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    ASSERT_NE(reopened, nullptr);
    char* v2 = static_cast<char*>(MapViewOfFile(reopened, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(v2, nullptr);
    EXPECT_STREQ(v2, "still here");
    UnmapViewOfFile(v2);
    UnmapViewOfFile(v1);
    CloseHandle(reopened);
    // The name goes away only now that the last view and the last handle are gone.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
