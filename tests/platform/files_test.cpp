/*
 * Runs the Win32 file calls against files below the test root. Most tests prepare files directly
 * on the host through lin(), call the API with the Windows path, and then compare the result, the
 * last error and the file's content. Tables of cases cover open dispositions, share modes,
 * wildcards and path splitting; the rest walks one file through reads, seeks, copies, moves and
 * deletes. One test forks a child to show that share modes hold between processes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_root.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"

namespace {

class FilesTest : public testsupport::RootedTest {
protected:
    // Gives the host path behind a Windows path, so that tests can prepare and inspect files
    // without the calls being tested.
    std::string lin(const std::string& win) { return plat::map_path(win); }
    // Reads from the current position, 256 bytes at a time, until a read fails or returns nothing.
    // A failed read therefore looks like the end of the file.
    static std::string read_all(HANDLE h) {
        std::string out;
        char buf[256];
        DWORD n = 0;
        while (ReadFile(h, buf, sizeof(buf), &n, nullptr) && n) out.append(buf, n);
        return out;
    }
};

TEST_F(FilesTest, CreateFileDispositionsAndLastErrors) {
    // Each disposition is tried with the file missing and present. The error matters on success
    // too: CREATE_ALWAYS and OPEN_ALWAYS return a valid handle together with ERROR_ALREADY_EXISTS
    // when the file was there.
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        std::string contentAfter;  // for an existing file holding "old"
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        // A new name for each row keeps a file left by one row from changing the next.
        std::string name = "C:\\Windows\\case" + std::to_string(i++) + ".dat";
        if (c.exists) testsupport::write_file(lin(name), "old");
        // With this odd value in place, rows that expect ERROR_SUCCESS prove that a successful
        // open resets the last error.
        SetLastError(12345);
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // Saved at once, since later calls may overwrite it before it is compared.
        DWORD err = GetLastError();
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << "disposition " << c.disposition << " exists " << c.exists;
        EXPECT_EQ(err, c.error) << "disposition " << c.disposition << " exists " << c.exists;
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(read_all(h), c.contentAfter);
            CloseHandle(h);
        } else if (c.exists) {
            // Reached only by CREATE_NEW on an existing file, whose content the refused open must
            // not touch.
            EXPECT_EQ(testsupport::read_file(lin(name)), "old");
        }
    }
    // A missing folder gives a different error from a missing file, and the CREATE_ALWAYS attempt
    // below shows that folders are not created on the way.
    EXPECT_EQ(CreateFileA("C:\\NoDir\\x.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateFileA("C:\\NoDir\\x.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A directory cannot be opened as a plain file; it is reported as denied access, not as
    // missing.
    EXPECT_EQ(CreateFileA("C:\\Windows", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FilesTest, ReadWriteSeekAndSize) {
    HANDLE h = CreateFileA("C:\\Temp\\io.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(GetFileSize(h, nullptr), 11u);
    // The return value is the new position. Offset 6 skips "hello " and leaves "world" to read.
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[16] = {0};
    ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_TRUE(ReadFile(h, buf, sizeof(buf), &n, nullptr));  // end of file: success, nothing read
    EXPECT_EQ(n, 0u);
    // Counted back from the end: 11 - 5 = 6.
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
    // From position 6 this would land at -94. Positions before the start are refused with an error
    // of their own.
    EXPECT_EQ(SetFilePointer(h, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    LARGE_INTEGER d, pos;
    d.QuadPart = 5;
    ASSERT_TRUE(SetFilePointerEx(h, d, &pos, FILE_BEGIN));
    EXPECT_EQ(pos.QuadPart, 5);
    // The file is cut at the current position, which was just set to 5, so only "hello" is left.
    ASSERT_TRUE(SetEndOfFile(h));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 5);
    OVERLAPPED ov{};
    // The offset in the OVERLAPPED decides where the read starts: 3 bytes from 1 in "hello" are
    // "ell". The handle's own position is at the end, where a plain read would return nothing.
    ov.Offset = 1;
    ASSERT_TRUE(ReadFile(h, buf, 3, &n, &ov));
    EXPECT_EQ(std::string(buf, n), "ell");
    EXPECT_TRUE(FlushFileBuffers(h));
    FILETIME w{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &w));
    ULARGE_INTEGER t;
    // FILETIME counts 100-nanosecond units, 10000000 to the second, so this is one hour earlier.
    // The two 32-bit halves are joined first so that the subtraction can borrow from the high one.
    t.QuadPart = ((static_cast<ULONGLONG>(w.dwHighDateTime) << 32) | w.dwLowDateTime) - 10000000ull * 3600;
    FILETIME earlier{t.u.LowPart, t.u.HighPart};
    // Null for the creation and access times leaves them alone; only the write time is set.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &earlier));
    FILETIME back{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &back));
    // Both halves must match exactly, so the time may not be rounded to whole seconds on the way
    // to the file and back.
    EXPECT_EQ(back.dwLowDateTime, earlier.dwLowDateTime);
    EXPECT_EQ(back.dwHighDateTime, earlier.dwHighDateTime);
    CloseHandle(h);

    h = CreateFileA("C:\\Temp\\io.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The handle was opened for reading only, so the write is refused, and the next read still
    // finds "hello".
    EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read_all(h), "hello");
    CloseHandle(h);
    // The handle value is still in h but no longer names an open file.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, ShareModesBetweenHandles) {
    testsupport::write_file(lin("C:\\Temp\\s.dat"), "x");
    // R and W are access rights while RW is a share mode, so the two kinds must not be swapped in
    // the table.
    const DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Two opens can live together only if each one's share mode covers the other's access. The
    // rule works both ways: in the fourth row the first open shares everything, yet the second
    // fails because it does not share the write access already held.
    struct Case {
        DWORD access1, share1, access2, share2;
        bool second;
    } cases[] = {
        {R, 0, R, RW, false},                 // first denies everything
        {R, FILE_SHARE_READ, R, FILE_SHARE_READ, true},
        {R, FILE_SHARE_READ, W, RW, false},   // first does not share write
        {W, RW, R, FILE_SHARE_READ, false},   // second would deny the first's write
        {R, RW, W, RW, true},
        {R | W, RW, R | W, RW, true},
        {0, 0, R | W, 0, true},               // attribute-only opens take no part
    };
    for (const auto& c : cases) {
        HANDLE a = CreateFileA("C:\\Temp\\s.dat", c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        // The same file in another spelling, so the conflict has to be found by file and not by
        // comparing path strings.
        HANDLE b = CreateFileA("c:\\temp\\S.DAT", c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second) << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
        else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        CloseHandle(a);
        // Closing the first handle lifts its restrictions.
        b = CreateFileA("C:\\Temp\\s.dat", c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr);
        // The request is the one just tried as the second open, so its refusal can only have come
        // from the first handle.
        EXPECT_NE(b, INVALID_HANDLE_VALUE);
        CloseHandle(b);
    }
    // A truncating open that is refused leaves the content alone.
    HANDLE a = CreateFileA("C:\\Temp\\s.dat", R, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // CREATE_ALWAYS would empty the file, so the share check must come before truncation. The open
    // handle shares reading only.
    EXPECT_EQ(CreateFileA("C:\\Temp\\s.dat", W, RW, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(testsupport::read_file(lin("C:\\Temp\\s.dat")), "x");
    // Delete needs FILE_SHARE_DELETE from every open handle.
    EXPECT_FALSE(DeleteFileA("C:\\Temp\\s.dat"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Moving a file needs the same permission from open handles as deleting it.
    EXPECT_FALSE(MoveFileA("C:\\Temp\\s.dat", "C:\\Temp\\t.dat"));
    CloseHandle(a);
    a = CreateFileA("C:\\Temp\\s.dat", R, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    // This time the open handle shares deletion, so the delete succeeds while that handle is still
    // open.
    EXPECT_TRUE(DeleteFileA("C:\\Temp\\s.dat"));
    CloseHandle(a);
}

TEST_F(FilesTest, ShareModeHoldsAcrossProcesses) {
    testsupport::write_file(lin("C:\\Temp\\p.dat"), "x");
    // One pipe lets the child report that it holds the file; the other lets the parent tell it to
    // finish. Without them the two opens could happen in either order.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it neither runs the remaining tests nor the parent's exit
    // handlers.
    if (pid == 0) {
        // Share mode 0 denies every other open that wants access. The child reports 'o' for opened
        // or 'f' for failed, then blocks in read() and so keeps its handle open.
        HANDLE h = CreateFileA("C:\\Temp\\p.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        char c = h != INVALID_HANDLE_VALUE ? 'o' : 'f';
        if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(2);
        _exit(0);
    }
    char c = 0;
    // Waiting for this byte guarantees that the child has the file open before the parent tries.
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'o');
    EXPECT_EQ(CreateFileA("C:\\Temp\\p.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Lets the child go; it exits without calling CloseHandle.
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    // The child must be gone before the file is opened again, or its handle could still be in
    // force.
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    HANDLE h = CreateFileA("C:\\Temp\\p.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);  // the child's handle died with it
    CloseHandle(h);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(FilesTest, FindFirstFileWildcards) {
    for (const char* n : {"a.txt", "B.TXT", "readme", "data.tar.gz", "ab.ini"})
        testsupport::write_file(lin("C:\\Data\\") + "/" + n, "12345");
    ASSERT_TRUE(CreateDirectoryA("C:\\Data\\Sub", nullptr));
    // Results are compared as ordered lists, so names must come back sorted without regard to
    // case: ab.ini before B.TXT. "*.*" also matches names without a dot, such as readme, and a
    // trailing dot in a pattern is ignored. "*.tx" must not match ".txt".
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"C:\\Data\\*.txt", {"a.txt", "B.TXT"}},
        {"C:\\Data\\*.*", {".", "..", "a.txt", "ab.ini", "B.TXT", "data.tar.gz", "readme", "Sub"}},
        {"c:/data/*", {".", "..", "a.txt", "ab.ini", "B.TXT", "data.tar.gz", "readme", "Sub"}},
        {"C:\\Data\\?.TXT", {"a.txt", "B.TXT"}},
        {"C:\\Data\\a?.ini", {"ab.ini"}},
        {"C:\\Data\\A*", {"a.txt", "ab.ini"}},
        {"C:\\Data\\*.gz", {"data.tar.gz"}},
        {"C:\\Data\\README", {"readme"}},
        {"C:\\Data\\readme.", {"readme"}},
        {"C:\\Data\\*.tx", {}},
        {"C:\\Data\\nothing*", {}},
    };
    for (const auto& c : cases) {
        WIN32_FIND_DATAA fd;
        std::vector<std::string> got;
        // The first match is delivered by this call already, which is why the loop handles fd
        // before it asks for the next one.
        HANDLE h = FindFirstFileA(c.pattern, &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                got.push_back(fd.cFileName);
                if (got.back() == "Sub") {
                    // Tested as a bit, because other attributes may be set beside it.
                    EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
                }
                if (got.back() == "a.txt") {
                    EXPECT_EQ(fd.nFileSizeLow, 5u);
                }
            } while (FindNextFileA(h, &fd));
            // The normal end of a listing has its own error, different from the one for a pattern
            // that matched nothing.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
            EXPECT_TRUE(FindClose(h));
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << c.pattern;
        }
        EXPECT_EQ(got, c.names) << c.pattern;
    }
    WIN32_FIND_DATAA fd;
    // Here the folder is missing, not just a match inside it, so the error is about the path.
    EXPECT_EQ(FindFirstFileA("C:\\NoSuch\\*", &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    WIN32_FIND_DATAW wd;
    HANDLE h = FindFirstFileW(u"C:\\Data\\*.INI", &wd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(wd.cFileName), u"ab.ini");
    FindClose(h);
}

TEST_F(FilesTest, SplitAndMakePath) {
    // The drive keeps its colon, the directory its last slash and the extension its dot, so
    // joining the parts gives the path back. Only the last dot after the last slash starts an
    // extension: "file.tar.gz" splits into "file.tar" and ".gz", while "/a/b.c/name" has none.
    struct Case {
        const char *path, *drive, *dir, *fname, *ext;
    } cases[] = {
        {"C:\\Windows\\System32\\drv.dll", "C:", "\\Windows\\System32\\", "drv", ".dll"},
        {"c:/a/b.c/name", "c:", "/a/b.c/", "name", ""},
        {"file.tar.gz", "", "", "file.tar", ".gz"},
        {"\\dir\\", "", "\\dir\\", "", ""},
        {".ini", "", "", "", ".ini"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        _splitpath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
        char path[_MAX_PATH];
        // Joining the pieces must restore the input exactly, forward slashes included, with no
        // separator added twice.
        _makepath(path, drive, dir, fname, ext);
        EXPECT_STREQ(path, c.path) << c.path;
    }
    char path[_MAX_PATH];
    // Bare parts get their missing separators: a colon after the drive, a backslash after the
    // directory and a dot before the extension.
    _makepath(path, "D", "dir", "f", "txt");
    EXPECT_STREQ(path, "D:dir\\f.txt");
    char small[4], dir[_MAX_DIR];
    // "longname" needs 9 bytes with its terminator and small has 4. Null with size 0 marks the
    // parts that are not wanted.
    EXPECT_EQ(_splitpath_s("C:\\x\\longname.ext", nullptr, 0, dir, sizeof(dir), small, sizeof(small), nullptr, 0), ERANGE);
    // The directory would have fitted, but a failure in one part clears the others too, so no half
    // result is left.
    EXPECT_STREQ(dir, "");
    // The joined path "C:\d\f.e" needs 9 bytes with its terminator, so it fails in 4 bytes and
    // succeeds in the larger buffer below.
    EXPECT_EQ(_makepath_s(small, sizeof(small), "C", "\\d", "f", "e"), ERANGE);
    EXPECT_EQ(_makepath_s(path, sizeof(path), "C", "\\d", "f", "e"), 0);
    EXPECT_STREQ(path, "C:\\d\\f.e");
}

TEST_F(FilesTest, CopyMoveDeleteAndAttributes) {
    testsupport::write_file(lin("C:\\Data\\src.txt"), "data");
    testsupport::write_file(lin("C:\\Data\\other.txt"), "other");
    // TRUE means fail if the target exists; the same copy with FALSE then replaces it.
    EXPECT_FALSE(CopyFileA("C:\\Data\\src.txt", "C:\\Data\\other.txt", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(CopyFileA("C:\\Data\\src.txt", "C:\\Data\\other.txt", FALSE));
    EXPECT_EQ(testsupport::read_file(lin("C:\\Data\\other.txt")), "data");
    EXPECT_FALSE(CopyFileA("C:\\Data\\none.txt", "C:\\Data\\x.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A plain move never replaces a target, and it reports a different error from the copy above.
    // Replacing takes the flag used next.
    EXPECT_FALSE(MoveFileA("C:\\Data\\src.txt", "C:\\Data\\other.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExA("C:\\Data\\src.txt", "C:\\Data\\other.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetFileAttributesA("C:\\Data\\src.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Ignoring case, the target is the source itself, so it must not be taken for an existing file
    // that blocks the move.
    EXPECT_TRUE(MoveFileA("C:\\Data\\other.txt", "C:\\Data\\OTHER.TXT"));  // a change of case only
    // The host path is spelled out instead of using lin(), so on a case-sensitive file system this
    // proves that the stored name changed.
    EXPECT_EQ(testsupport::read_file(plat::root() + "/drive_c/Data/OTHER.TXT"), "data");

    EXPECT_EQ(GetFileAttributesA("C:\\Data"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA("C:\\NoDir\\x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // The read-only attribute blocks both opening for writing and deleting, each with access
    // denied.
    ASSERT_TRUE(SetFileAttributesA("C:\\Data\\other.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesA("C:\\Data\\other.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(CreateFileA("C:\\Data\\other.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileA("C:\\Data\\other.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The attribute has to be cleared again, or the delete further down would fail.
    ASSERT_TRUE(SetFileAttributesA("C:\\Data\\other.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(GetFileAttributesA("C:\\Data\\other.txt") & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(PathFileExistsA("c:\\data\\OTHER.txt"));
    // Mode 6 asks for reading and writing (4 + 2); mode 0 below only asks whether the file exists.
    EXPECT_EQ(_access("C:\\Data\\other.txt", 6), 0);
    EXPECT_TRUE(DeleteFileA("C:\\Data\\other.txt"));
    EXPECT_FALSE(DeleteFileA("C:\\Data\\other.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(_access("C:\\Data\\other.txt", 0), -1);

    EXPECT_FALSE(CreateDirectoryA("C:\\Data", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last folder of a path is created, so a missing parent is an error.
    EXPECT_FALSE(CreateDirectoryA("C:\\No\\Such", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // The earlier files have been moved or deleted, so this one is what keeps the folder from
    // being empty.
    testsupport::write_file(lin("C:\\Data\\keep"), "");
    EXPECT_FALSE(RemoveDirectoryA("C:\\Data"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));

    // The file exists as long as the handle is open, and closing the handle must remove it without
    // a call to DeleteFile.
    HANDLE h = CreateFileA("C:\\Data\\gone.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(PathFileExistsA("C:\\Data\\gone.tmp"));
    CloseHandle(h);
    EXPECT_FALSE(PathFileExistsA("C:\\Data\\gone.tmp"));
}

}  // namespace
