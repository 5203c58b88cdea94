/*
 * Tests the translation between Windows paths and Linux paths under the test root, and the Win32
 * calls that report or accept such paths: known folders, temporary files, environment variables,
 * the current folder and full path names. The fixture remembers the process's working folder
 * before each test and returns to it afterwards, because some tests change it. Expected values are
 * built from r() and user(), since the root and the user name differ between runs and machines.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_root.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/shell_folders.h"

namespace {

class PathsTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        char buf[4096];
        // If getcwd fails, TearDown still needs a folder to return to, so the file system root
        // stands in.
        cwd_ = getcwd(buf, sizeof(buf)) ? buf : "/";
    }
    void TearDown() override {
        // A test may leave the process inside the test root, so the folder is restored before the
        // base class tears down. ADD_FAILURE records a problem without returning, so the base
        // TearDown still runs.
        if (chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot restore the current folder";
        RootedTest::TearDown();
    }
    std::string r() const { return plat::root(); }
    std::string user() const { return plat::user_name(); }

private:
    std::string cwd_;
};

// Known folder names match in any case, SysWOW64 shares System32, and Program Files (x86) shares
// Program Files. The users bob and x both become the current user. Other paths on C: and D: land
// in drive_c, so D:\Data\f.txt becomes drive_c/Data/f.txt. Z: is the Linux root, Linux paths pass
// through unchanged, and a relative path just has its slashes turned, with the drive of C:rel\f
// dropped.
TEST_F(PathsTest, MapsWindowsPathsUnderTheRoot) {
    struct Case {
        std::string win, linux;
    } cases[] = {
        {"C:\\Windows\\win.ini", r() + "/Windows/win.ini"},
        {"c:/WINDOWS/System32/x.dll", r() + "/Windows/System32/x.dll"},
        {"C:\\Windows\\SysWOW64\\y.dll", r() + "/Windows/System32/y.dll"},
        {"\\Windows\\a\\\\b", r() + "/Windows/a/b"},
        {"/Windows/a", r() + "/Windows/a"},
        {"D:\\Data\\f.txt", r() + "/drive_c/Data/f.txt"},
        {"C:\\", r() + "/drive_c"},
        {"C:\\Program Files (x86)\\V\\a.exe", r() + "/Program Files/V/a.exe"},
        {"C:\\Program Files\\V", r() + "/Program Files/V"},
        {"C:\\ProgramData\\V\\s.ini", r() + "/ProgramData/V/s.ini"},
        {"C:\\Users\\bob\\AppData\\Roaming\\V", r() + "/Users/" + user() + "/AppData/Roaming/V"},
        {"C:\\Users\\x\\AppData\\Local\\V", r() + "/Users/" + user() + "/AppData/Local/V"},
        {"C:\\Temp\\t.tmp", r() + "/Temp/t.tmp"},
        {"C:\\Windows\\..\\Temp\\.\\x", r() + "/Temp/x"},
        {"\\\\?\\C:\\Windows\\a", r() + "/Windows/a"},
        {"Z:\\tmp\\q", "/tmp/q"},
        {"/tmp/abc", "/tmp/abc"},
        {r() + "/Windows/k", r() + "/Windows/k"},
        {"sub\\file.txt", "sub/file.txt"},
        {"C:rel\\f", "rel/f"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::map_path(c.win), c.linux) << c.win;
    EXPECT_EQ(plat::map_path(u"C:\\Windows\\w.ini"), r() + "/Windows/w.ini");
}

TEST_F(PathsTest, MissingNameFallsBackToCaseInsensitiveMatch) {
    testsupport::write_file(r() + "/Windows/MyApp/Config.INI", "x");
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(plat::map_path("C:\\WINDOWS\\myapp\\config.ini"), r() + "/Windows/MyApp/Config.INI");
    // A missing leaf keeps its spelling; the folder before it is still found.
    EXPECT_EQ(plat::map_path("C:\\Windows\\MYAPP\\New.ini"), r() + "/Windows/MyApp/New.ini");
    // Relative names are matched from the process's working folder, and the result stays relative.
    ASSERT_EQ(chdir((r() + "/Windows").c_str()), 0);
    EXPECT_EQ(plat::map_path("MYAPP\\Config.ini"), "MyApp/Config.INI");
    // The exact name wins when both exist.
    testsupport::write_file(r() + "/Windows/MyApp/config.ini", "y");
    // Config.INI from the first write is still there, so this would fail if the case-insensitive
    // search ran before the exact one.
    EXPECT_EQ(plat::map_path("C:\\Windows\\MyApp\\config.ini"), r() + "/Windows/MyApp/config.ini");
}

TEST_F(PathsTest, UnmapGivesWindowsSpellingThatMapsBack) {
    struct Case {
        std::string linux, win;
    } cases[] = {
        {r() + "/Windows/win.ini", "C:\\Windows\\win.ini"},
        {r() + "/Windows/System32", "C:\\Windows\\System32"},
        {r() + "/Temp", "C:\\Temp"},
        {r() + "/drive_c/Data/f", "C:\\Data\\f"},
        {r() + "/Users/" + user() + "/AppData/Local", "C:\\Users\\" + user() + "\\AppData\\Local"},
        {"/tmp/x y", "Z:\\tmp\\x y"},
        {r() + "/registry/HKLM.reg", "Z:" + [&] {
             // The registry folder under the root has no place on C:, so its whole Linux path is
             // expected under Z: with the slashes turned.
             std::string s = r() + "/registry/HKLM.reg";
             for (char& ch : s)
                 if (ch == '/') ch = '\\';
             return s;
         }()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::unmap_path(c.linux), c.win) << c.linux;
        // The Windows spelling must also lead back to the same Linux path, so a change to one
        // direction needs the matching change in the other.
        EXPECT_EQ(plat::map_path(c.win), c.linux) << c.win;
    }
}

TEST_F(PathsTest, KnownFolderFunctionsFollowTheBufferConvention) {
    char buf[MAX_PATH];
    // On success the count leaves out the terminator: C:\Windows is 10 characters. The temporary
    // path ends in a backslash, which makes it 8.
    EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof(buf)), 10u);
    EXPECT_STREQ(buf, "C:\\Windows");
    EXPECT_EQ(GetSystemDirectoryA(buf, sizeof(buf)), 19u);
    EXPECT_STREQ(buf, "C:\\Windows\\System32");
    EXPECT_EQ(GetTempPathA(sizeof(buf), buf), 8u);
    EXPECT_STREQ(buf, "C:\\Temp\\");
    // Too small: the size needed, terminator included.
    EXPECT_EQ(GetWindowsDirectoryA(buf, 10), 11u);
    // A size of 0 with no buffer is a valid way to ask for the size: 8 characters plus the
    // terminator.
    EXPECT_EQ(GetTempPathA(0, nullptr), 9u);
    WCHAR w[MAX_PATH];
    EXPECT_EQ(GetTempPathW(MAX_PATH, w), 8u);
    EXPECT_EQ(std::u16string(w), u"C:\\Temp\\");
    struct stat st;
    EXPECT_EQ(stat(plat::map_path(buf).c_str(), &st), 0);
}

TEST_F(PathsTest, ShellFoldersByCsidl) {
    struct Case {
        int csidl;
        std::string win;
    } cases[] = {
        {CSIDL_WINDOWS, "C:\\Windows"},
        {CSIDL_SYSTEM, "C:\\Windows\\System32"},
        {CSIDL_APPDATA | CSIDL_FLAG_CREATE, "C:\\Users\\" + user() + "\\AppData\\Roaming"},
        {CSIDL_LOCAL_APPDATA, "C:\\Users\\" + user() + "\\AppData\\Local"},
        {CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, "C:\\ProgramData"},
        {CSIDL_PROGRAM_FILES, "C:\\Program Files"},
        {CSIDL_PROGRAM_FILESX86, "C:\\Program Files"},
    };
    for (const auto& c : cases) {
        char path[MAX_PATH] = {0};
        EXPECT_EQ(SHGetFolderPathA(nullptr, c.csidl, nullptr, 0, path), S_OK) << c.csidl;
        EXPECT_EQ(std::string(path), c.win);
        // The folder must exist on disk after the call, whether or not CSIDL_FLAG_CREATE was
        // given.
        EXPECT_EQ(GetFileAttributesA(path) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    }
    char path[MAX_PATH];
    // This number must give the same folder as CSIDL_COMMON_APPDATA in the table above.
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, 0x23, TRUE));
    EXPECT_STREQ(path, "C:\\ProgramData");
    // An unknown folder number is refused with an error code, not answered with some default
    // folder.
    EXPECT_EQ(SHGetFolderPathA(nullptr, 0x77, nullptr, 0, path), E_INVALIDARG);
}

TEST_F(PathsTest, TempFileNames) {
    char a[MAX_PATH], b[MAX_PATH];
    // Just the first three characters of the prefix are used, so scanner becomes sca. Both calls
    // then share folder and prefix, and the names can differ only in their number. The second call
    // also checks that a trailing backslash on the folder is not doubled.
    UINT ua = GetTempFileNameA("C:\\Temp", "scanner", 0, a);
    UINT ub = GetTempFileNameA("C:\\Temp\\", "sca", 0, b);
    ASSERT_NE(ua, 0u);
    ASSERT_NE(ub, 0u);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(std::string(a).rfind("C:\\Temp\\sca", 0), 0u) << a;
    EXPECT_EQ(std::string(a).substr(std::string(a).size() - 4), ".tmp");
    EXPECT_NE(GetFileAttributesA(a), INVALID_FILE_ATTRIBUTES);  // unique 0 creates the file
    // The given number is returned as it is and written in hexadecimal, so 0x1F gives ab1F.tmp. A
    // two-letter prefix is not padded.
    EXPECT_EQ(GetTempFileNameA("C:\\Temp", "ab", 0x1F, a), 0x1Fu);
    EXPECT_STREQ(a, "C:\\Temp\\ab1F.tmp");
    EXPECT_EQ(GetFileAttributesA(a), INVALID_FILE_ATTRIBUTES);  // a given number creates nothing
    EXPECT_EQ(GetTempFileNameA("C:\\NoSuchFolder", "x", 0, a), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(PathsTest, EnvironmentAndExpansion) {
    char buf[MAX_PATH];
    EXPECT_EQ(GetEnvironmentVariableA("WINDIR", buf, sizeof(buf)), 10u);
    EXPECT_STREQ(buf, "C:\\Windows");
    // Variable names ignore case. The value C:\Temp has 7 characters, so 8 are needed with the
    // terminator.
    EXPECT_EQ(GetEnvironmentVariableA("temp", buf, 3), 8u);  // too small: size needed
    EXPECT_EQ(GetEnvironmentVariableA("SCANSUITE_NO_SUCH_VAR", buf, sizeof(buf)), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

    // The variable is set, read and later deleted under different spellings, and each must reach
    // the same entry.
    ASSERT_TRUE(SetEnvironmentVariableA("ScanSuite_Test_Var", "v1"));
    EXPECT_EQ(GetEnvironmentVariableA("SCANSUITE_TEST_VAR", buf, sizeof(buf)), 2u);
    EXPECT_STREQ(buf, "v1");

    // An unknown name keeps its percent signs. In 50%;%ScanSuite_Test_Var% the text between the
    // first two signs is a semicolon, which names no variable, so the second sign must still open
    // the next name.
    const char* src = "%SystemRoot%\\x;%appdata%;%NOPE%;50%;%ScanSuite_Test_Var%";
    std::string want = "C:\\Windows\\x;C:\\Users\\" + plat::user_name() + "\\AppData\\Roaming;%NOPE%;50%;v1";
    // Unlike GetEnvironmentVariableA, this call counts the terminator on success as well, so both
    // calls return the same number.
    DWORD need = ExpandEnvironmentStringsA(src, nullptr, 0);
    EXPECT_EQ(need, want.size() + 1);
    std::vector<char> out(need);
    EXPECT_EQ(ExpandEnvironmentStringsA(src, out.data(), need), need);
    EXPECT_EQ(std::string(out.data()), want);
    WCHAR w[64];
    // C:\Temp\a is 9 characters, so 10 with the terminator.
    EXPECT_EQ(ExpandEnvironmentStringsW(u"%TMP%\\a", w, 64), 10u);
    EXPECT_EQ(std::u16string(w), u"C:\\Temp\\a");

    // A null value deletes the variable.
    ASSERT_TRUE(SetEnvironmentVariableA("SCANSUITE_TEST_VAR", nullptr));
    EXPECT_EQ(GetEnvironmentVariableA("ScanSuite_Test_Var", buf, sizeof(buf)), 0u);
}

TEST_F(PathsTest, CurrentFolderAndFullPathNames) {
    // The relative cases below depend on this folder. It is given in lower case but reported back
    // as C:\Windows.
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\windows"));
    char buf[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(buf), buf), 10u);
    EXPECT_STREQ(buf, "C:\\Windows");
    struct Case {
        const char* in;
        const char* full;
        const char* part;
    } cases[] = {
        {"a.txt", "C:\\Windows\\a.txt", "a.txt"},
        {"..\\b\\c.ini", "C:\\b\\c.ini", "c.ini"},
        {"C:\\x\\.\\y\\..\\z", "C:\\x\\z", "z"},
        {"\\q", "C:\\q", "q"},
        {"d:/p/q/", "D:\\p\\q\\", nullptr},
    };
    // Dots are resolved by text alone, as folders such as C:\x are not created here. From
    // C:\Windows, ..\b\c.ini climbs to C:\b\c.ini. A path ending in a slash has no file part, so
    // the pointer must be null.
    for (const auto& c : cases) {
        char* part = nullptr;
        DWORD n = GetFullPathNameA(c.in, sizeof(buf), buf, &part);
        EXPECT_EQ(n, std::strlen(c.full)) << c.in;
        EXPECT_STREQ(buf, c.full);
        if (c.part) {
            EXPECT_STREQ(part, c.part);
        } else {
            EXPECT_EQ(part, nullptr);
        }
    }
    // With room for 5 characters the call returns the size needed: 16 characters plus the
    // terminator, 17.
    EXPECT_EQ(GetFullPathNameA("a.txt", 5, buf, nullptr), std::strlen("C:\\Windows\\a.txt") + 1);
    EXPECT_FALSE(SetCurrentDirectoryA("C:\\Windows\\NoSuchDir"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
