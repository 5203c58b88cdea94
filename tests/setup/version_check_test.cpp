// The install-version check, loaded as built from a folder of the root with its ini beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "test_root.h"
#include "win32/debug.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/netapi.h"
#include "win32/paths.h"
#include "win32/registry.h"
#include "win32/version.h"

namespace {

// The exports get bare char pointers and no sizes, so whoever calls them must bring buffers as
// large as the library expects. The tests here pass 512 bytes for each list.
typedef int (*GetInstallVersionFn)(char*, char*);
typedef int (*GetInstallVersion2Fn)(char*, char*, char*);
typedef int (*VersioncheckFn)(char*, char*, DWORD);

// A failure is one of these bases plus the number of the place that failed. For example
// kFailInstall + 407 is 0x80000197, a negative int that cannot be mixed up with the plain results
// 1, 2, -1 and -2.
constexpr int kFailInstall = int(0x80000000u);
constexpr int kFailCheck = int(0xC0000000u);

class VersionCheckTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        folder_ = plat::map_path("C:\\Tools");
        std::filesystem::create_directories(folder_);
        // The link must exist before the load below: the load asks for NetToolProbeS.dll, and the
        // platform layer has to find it as libNetToolProbeS.so in the mapped folder.
        std::filesystem::create_symlink(testsupport::from_program_folder(NETTOOLPROBES_LIBRARY),
                                        folder_ + "/libNetToolProbeS.so");
        module_ = LoadLibraryA("C:\\Tools\\NetToolProbeS.dll");
        ASSERT_NE(module_, nullptr);
        install_ = plat::proc_cast<GetInstallVersionFn>(GetProcAddress(module_, "getInstallVersion"));
        install2_ = plat::proc_cast<GetInstallVersion2Fn>(GetProcAddress(module_, "getInstallVersion2"));
        check_ = plat::proc_cast<VersioncheckFn>(GetProcAddress(module_, "Versioncheck"));
        ASSERT_TRUE(install_ && install2_ && check_);
        // These settings live outside the fixture, so every test starts again from 10.0 on a
        // workstation with no debug lines, whatever an earlier test such as the 6.1 one left
        // behind.
        plat::set_windows_version(10, 0);
        plat::set_windows_product_type(VER_NT_WORKSTATION);
        plat::debug_output_clear();
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp has failed, so the handle may still be
        // null. The library goes before the base class takes down the root its link lies in.
        if (module_) FreeLibrary(module_);
        RootedTest::TearDown();
    }
    void ini(const std::string& text) { testsupport::write_file(folder_ + "/NetToolProbeS.ini", text); }
    // A null display or install leaves that value out of the key, which is how the tests make an
    // unreadable product. The sizes passed include the terminator, as REG_SZ data requires.
    void product(const std::string& path, const char* display, const char* install) {
        HKEY key = nullptr;
        // A failed ASSERT returns from this helper only, and the calling test goes on without the
        // product.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        if (display)
            RegSetValueExA(key, "DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(display),
                           DWORD(std::strlen(display) + 1));
        if (install)
            RegSetValueExA(key, "InstallVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(install),
                           DWORD(std::strlen(install) + 1));
        RegCloseKey(key);
    }
    int check(const std::string& entry, const std::string& list) {
        // The export takes writable pointers, so it works on copies that live until the call
        // returns. An empty list is fine: &l[0] then points at the string's terminator.
        std::string e = entry, l = list;
        return check_(&e[0], &l[0], 0);
    }
    std::string folder_;
    HMODULE module_ = nullptr;
    GetInstallVersionFn install_ = nullptr;
    GetInstallVersion2Fn install2_ = nullptr;
    VersioncheckFn check_ = nullptr;
    // Not initialised, so a test that wants to prove the export wrote its terminator fills them
    // with 'x' first.
    char installList_[512];
    char displayList_[512];
};

TEST_F(VersionCheckTest, NoProductsGiveOneAndEmptyLists) {
    std::memset(installList_, 'x', sizeof(installList_));
    std::memset(displayList_, 'x', sizeof(displayList_));
    EXPECT_EQ(install_(installList_, displayList_), 1);
    EXPECT_STREQ(installList_, "");
    EXPECT_STREQ(displayList_, "");
    // Although PD02 names a product whose key exists, the result stays 1, because the numbering
    // has to start at PD01 without a gap.
    ini("[PRODUCT]\nPD02=SOFTWARE\\Tools\\B\n");  // the list ends at the missing PD01
    product("SOFTWARE\\Tools\\B", "1.0", "1.0.0");
    EXPECT_EQ(install_(installList_, displayList_), 1);
}

TEST_F(VersionCheckTest, MissingProductKeysAreSkipped) {
    ini("[PRODUCT]\nPD01=SOFTWARE\\Tools\\Gone\nPD02=SOFTWARE\\Tools\\B\n");
    product("SOFTWARE\\Tools\\B", "2.0.1", "2.0.1");
    // A listed entry without a registry key does not end the walk as a missing ini entry does. The
    // result 2 is not a count: it comes back here for one product and in the next test for two.
    EXPECT_EQ(install_(installList_, displayList_), 2);
    EXPECT_STREQ(installList_, "PD02:2.0.1:00");
    EXPECT_STREQ(displayList_, "2.0.1");
}

// The install list joins PDnn:version:00 entries with semicolons, the display list joins bare
// versions with colons. The _x64 ending of the registry path shows up as (x64) in the display list
// only.
TEST_F(VersionCheckTest, ListsJoinProductsAndMarkX64Keys) {
    ini("[PRODUCT]\nPD01=SOFTWARE\\Tools\\A\nPD02=SOFTWARE\\Tools\\B_x64\n");
    product("SOFTWARE\\Tools\\A", "2.0.1", "2.0.1");
    product("SOFTWARE\\Tools\\B_x64", "3.1.0", "3.1.0");
    EXPECT_EQ(install_(installList_, displayList_), 2);
    EXPECT_STREQ(installList_, "PD01:2.0.1:00;PD02:3.1.0:00");
    EXPECT_STREQ(displayList_, "2.0.1:3.1.0(x64)");
    char key[] = "PD02";
    // The third argument narrows both lists to the one ini entry it names.
    EXPECT_EQ(install2_(installList_, displayList_, key), 2);
    EXPECT_STREQ(installList_, "PD02:3.1.0:00");
    EXPECT_STREQ(displayList_, "3.1.0(x64)");
}

TEST_F(VersionCheckTest, UnreadableValuesFailWithTheirCodes) {
    ini("[PRODUCT]\nPD01=SOFTWARE\\Tools\\A\n");
    product("SOFTWARE\\Tools\\A", nullptr, "1.0.0");
    EXPECT_EQ(install_(installList_, displayList_), kFailInstall + 407);
    ASSERT_FALSE(plat::debug_output().empty());
    // The debug line repeats the number added to the base, then the system error: 2 is
    // ERROR_FILE_NOT_FOUND, from the absent DisplayVersion.
    EXPECT_EQ(plat::debug_output().back(), ">>NetToolProbe,407,ERROR:0x00000002");
    product("SOFTWARE\\Tools\\A", "1.0", nullptr);
    // Creating a key that exists keeps its values, so the InstallVersion of 1.0.0 written earlier
    // would still be read. Deleting the key first makes the next product() leave it truly absent.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tools\\A");
    product("SOFTWARE\\Tools\\A", "1.0", nullptr);
    EXPECT_EQ(install_(installList_, displayList_), kFailInstall + 486);
    // The second export reports the last failure for a key the ini lacks.
    char key[] = "PD09";
    EXPECT_EQ(install2_(installList_, displayList_, key), kFailInstall + 486);
    EXPECT_STREQ(installList_, "");
}

TEST_F(VersionCheckTest, ValuesTooLongForTheirBufferFail) {
    ini("[PRODUCT]\nPD01=SOFTWARE\\Tools\\A\n");
    // 41 bytes with the terminator, more than the library's value buffer holds. A value that is
    // too long gets the same code, 407, as one that is missing.
    const std::string longValue(40, '1');
    product("SOFTWARE\\Tools\\A", longValue.c_str(), "1.0.0");
    EXPECT_EQ(install_(installList_, displayList_), kFailInstall + 407);
}

TEST_F(VersionCheckTest, ListsThatWouldPassTheirBuffersStop) {
    std::string text = "[PRODUCT]\n";
    // Each display version has 21 characters and a colon joins them, so 23 products take 505
    // characters and 24 would take 527. Forty are far too many for 512 bytes.
    for (int n = 1; n <= 40; ++n) {
        char line[64];
        std::snprintf(line, sizeof(line), "PD%02d=SOFTWARE\\Tools\\P%02d\n", n, n);
        text += line;
        // The hand-made zero must match the %02d of the ini line. With P1 here and P01 there the
        // key would not be found and the product would just be skipped.
        product(std::string("SOFTWARE\\Tools\\P") + (n < 10 ? "0" : "") + std::to_string(n), "1234567890.1234567890",
                "1.0.0");
    }
    ini(text);
    std::memset(installList_, 'x', sizeof(installList_));
    std::memset(displayList_, 'x', sizeof(displayList_));
    EXPECT_EQ(install_(installList_, displayList_), kFailInstall + 514);
    // The bounded length keeps a missing terminator from running past the array: it would give 512
    // and fail the next check. More than 400 shows that the entries that fitted were kept.
    const size_t displayed = strnlen(displayList_, sizeof(displayList_));
    EXPECT_LT(displayed, sizeof(displayList_));
    EXPECT_GT(displayed, 400u);
    EXPECT_EQ(installList_[0], 0);
}

TEST_F(VersionCheckTest, UpdateWithoutInstalledProduct) {
    // The ,UP ending is what turns an uninstalled product from 1 into -2. A list that holds only
    // other products, as in the last call, counts as not installed too.
    EXPECT_EQ(check("PD01:2.0.0:00,UP", ""), -2);
    EXPECT_EQ(check("PD01:2.0.0:00", ""), 1);
    EXPECT_EQ(check("PD01:2.0.0:00,UP", "PD03:1.0.0:00"), -2);  // no OS check: no ini at all
}

TEST_F(VersionCheckTest, ComparesOnASupportedSystem) {
    ini("[New]\nTool=2.0.0\nOS=6.3.1\n");  // this system (10.0.1) is newer than the newest known
    EXPECT_EQ(check("PD01:2.0.0:00", "PD01:1.9.9:00"), 1);
    EXPECT_EQ(check("PD01:2.0.0:00", "PD01:2.0.0:00"), -1);
    EXPECT_EQ(check("PD01:2.0.0:00", "PD01:2.0.1:00"), -1);
    // The parts compare as numbers: 2.10.0 is above 2.9.0, though as text it would sort below. The
    // entry is looked up by its PD number, so the PD03 in front is passed over.
    EXPECT_EQ(check("PD01:2.10.0:00", "PD03:1.0.0:00;PD01:2.9.0:00"), 1);
    EXPECT_EQ(check("PD01:2.9.0:00", "PD01:2.10.0:00"), -1);
}

TEST_F(VersionCheckTest, UnparsableVersionsFail) {
    ini("[New]\nTool=2.0.0\nOS=6.3.1\n");
    // The installed version has two parts instead of three and gives 145. Further down a letter in
    // the entry's own version gives 149.
    EXPECT_EQ(check("PD01:2.0.0:00", "PD01:2.0:00"), kFailCheck + 145);
    ASSERT_FALSE(plat::debug_output().empty());
    // rfind from position 0 is a starts-with test, which leaves the error code after 0x open.
    EXPECT_EQ(plat::debug_output().back().rfind(">>NetToolProbe,145,ERROR:0x", 0), 0u);
    EXPECT_EQ(check("PD01:2.x.0:00", "PD01:2.0.0:00"), kFailCheck + 149);
}

TEST_F(VersionCheckTest, SupportOSEntriesArePrefixesOfTheSystemText) {
    // SupportOS is a colon-separated list, and the section is chosen by the version in the checked
    // entry, not by the installed one.
    ini("[New]\nTool=2.0.0\n[2.0.0]\nSupportOS=6.1:10.0\n[1.5.0]\nSupportOS=6.1\n");
    EXPECT_EQ(check("PD01:2.0.0:00", "PD01:1.0.0:00"), 1);   // 10.0.1 starts with 10.0
    EXPECT_EQ(check("PD01:1.5.0:00", "PD01:1.0.0:00"), -1);  // older tool: its own section, 6.1 only
    plat::set_windows_version(6, 1);
    EXPECT_EQ(check("PD01:1.5.0:00", "PD01:1.0.0:00"), 1);
    // The workstation information wins over the system's version.
    plat::net_set_workstation_info(NERR_Success, 5, 1);
    EXPECT_EQ(check("PD01:1.5.0:00", "PD01:1.0.0:00"), -1);
    // When the workstation query fails, the check falls back to the 6.1 set above, so the answer
    // returns to 1.
    plat::net_set_workstation_info(ERROR_ACCESS_DENIED, 0, 0);
    EXPECT_EQ(check("PD01:1.5.0:00", "PD01:1.0.0:00"), 1);
    // The workstation information outlives the fixture. The checks above are EXPECTs, which do not
    // return early, so this reset is reached even when one of them fails.
    plat::net_reset_workstation_info();
}

TEST_F(VersionCheckTest, WithoutTheNewestToolTheCheckFails) {
    ini("[2.0.0]\nSupportOS=10.0\n");
    // The 10.0 of the section would match this system, but without a [New] section the answer is
    // still -1, the same as for nothing to install, and not a kFailCheck code.
    EXPECT_EQ(check("PD01:2.0.0:00", "PD01:1.0.0:00"), -1);
}

}  // namespace
