// The deliverable QZManagerCtl loaded as the driver loads it, from an installation under
// the test's root with its language modules in "..\trans".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DiskImportCore.h"
#include "disk_import_images.h"
#include "disk_import_support.h"
#include "test_root.h"
#include "twain/twain.h"
#include "ui/ui.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/resources.h"
#include "win32/shell_folders.h"
#include "win32/sync.h"
#include "win32/threads.h"
#include "win32/version.h"

namespace {
namespace fs = std::filesystem;

// Each test gets a fresh installation tree and loads the module itself, because language modules,
// the ini file and the user's language have to be in place before loading or before the first
// call.
class DiskImportModuleTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        m_bin = plat::map_path("C:\\Program Files\\Melkora\\Omnix\\DiskImport\\bin");
        m_trans = plat::map_path("C:\\Program Files\\Melkora\\Omnix\\DiskImport\\trans");
        fs::create_directories(m_bin);
        fs::create_directories(m_trans);
        const fs::path built = testsupport::from_program_folder(QZMANAGERCTL_SO);
        // The link keeps the built file's own name but places it in bin, so that trans is its
        // sibling folder.
        fs::create_symlink(built, fs::path(m_bin) / built.filename());
    }
    void TearDown() override {
        // Null when a test never loaded the module or has already freed it. The module goes before
        // the base class takes the root down.
        if (m_module) FreeLibrary(m_module);
        // The language and the recorded DSM calls are shared by the whole process, so they are
        // reset here to keep one test from affecting the next.
        plat::set_user_default_lang_id(0x0409);
        ditest::DsmCalls().clear();
        testsupport::RootedTest::TearDown();
    }
    // The id is the four hex digits of a language ID. The file is created with .so, while tests
    // look the module up under its .dll name.
    void InstallLanguage(const char* id) {
        fs::create_symlink(testsupport::from_program_folder(DISKIMPORT_LANG_SO),
                           fs::path(m_trans) / (std::string("QZManagerCtl_") + id + ".so"));
    }
    void Load() {
        m_module = LoadLibraryA("C:\\Program Files\\Melkora\\Omnix\\DiskImport\\bin\\QZManagerCtl.dll");
        ASSERT_NE(m_module, nullptr);
        // The entry pointer is usable only while m_module stays loaded.
        m_entry = plat::proc_cast<DSENTRYPROC>(GetProcAddress(m_module, "ExtraMode_DS_Entry"));
        ASSERT_NE(m_entry, nullptr);
    }
    // Sends a control triplet with m_app as the calling application; image triplets call m_entry
    // directly.
    TW_UINT16 Control(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) {
        return m_entry(&m_app, DG_CONTROL, DAT, MSG, data);
    }
    std::string DebugLog() const {
        return testsupport::read_file(plat::local_appdata_folder() + "/Melkora/Omnix/TVIPDebug.log");
    }

    std::string m_bin, m_trans;
    HMODULE m_module = nullptr;
    DSENTRYPROC m_entry = nullptr;
    TW_IDENTITY m_app{};
};

TEST_F(DiskImportModuleTest, ExportsOnlyItsEntry) {
    Load();
    EXPECT_EQ(GetProcAddress(m_module, "DS_Entry"), nullptr);
    EXPECT_EQ(GetProcAddress(m_module, "DispatchCapability"), nullptr);
}

// The user's language 0x0C04 has no module of its own. Its low ten bits, the primary language, are
// 4, the same as for 0x0404, so that module is expected rather than 0x0409, which is installed
// too.
TEST_F(DiskImportModuleTest, LoadsTheLanguageModuleOfTheUsersLanguage) {
    InstallLanguage("0404");
    InstallLanguage("0409");
    plat::set_user_default_lang_id(0x0C04);
    Load();
    HMODULE language = GetModuleHandleA("QZManagerCtl_0404.dll");
    ASSERT_NE(language, nullptr);
    char text[32] = {};
    // A string that can be read shows that the handle belongs to a usable resource module, beyond
    // the name being registered.
    EXPECT_GT(LoadStringA(reinterpret_cast<HINSTANCE>(language), 6000, text, sizeof text), 0);
    EXPECT_EQ(GetModuleHandleA("QZManagerCtl_0409.dll"), nullptr);
    FreeLibrary(m_module);  // the language module goes with it
    // Cleared so that TearDown does not free the module a second time.
    m_module = nullptr;
    EXPECT_EQ(GetModuleHandleA("QZManagerCtl_0404.dll"), nullptr);
}

// Nothing is installed in trans, yet loading and an ordinary request must still succeed.
TEST_F(DiskImportModuleTest, WorksWithoutALanguageModule) {
    plat::set_user_default_lang_id(0x0413);
    Load();
    TW_SETUPMEMXFER setup{};
    EXPECT_EQ(Control(DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    // 16777216 is 16 MiB, or 0x1000000.
    EXPECT_EQ(testsupport::copy_of(setup.Preferred), 16777216u);
}

// Loading alone must not create the event; the first call to the entry does. The process ID in the
// name keeps processes running at the same time apart.
TEST_F(DiskImportModuleTest, TheFirstCallReadsTheLogMaskAndCreatesTheCancelEvent) {
    testsupport::write_file(m_bin + "/QZManagerCtl.ini", "[Common]\r\nLogMask=4\r\n");
    fs::create_directories(plat::local_appdata_folder() + "/Melkora/Omnix");
    Load();
    char name[64];
    snprintf(name, sizeof name, "TavolinIP_DiskImportMode_Cancel_Event_%u", GetCurrentProcessId());
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, name), nullptr);  // not before the first call
    TW_STATUS status{};
    EXPECT_EQ(Control(DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    HANDLE cancel = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
    ASSERT_NE(cancel, nullptr);
    // A zero wait that times out shows that the event exists but is not signalled, so no cancel is
    // pending at the start.
    EXPECT_EQ(WaitForSingleObject(cancel, 0), WAIT_TIMEOUT);
    CloseHandle(cancel);
    // The ini value is added to the starting mask instead of replacing it: 0x01 with 4 gives 0x05.
    EXPECT_NE(DebugLog().find("CMyLog::SetMask mask=0x01->0x05"), std::string::npos) << DebugLog();
    // 0x7777 is no known data type. The log prints it in decimal as 30583, with MSG_GET as 1.
    EXPECT_EQ(Control(0x7777, MSG_GET, &status), TWRC_FAILURE);
    EXPECT_NE(DebugLog().find("CDiskImport::CCore::DispatchControlEvent unsupported-dat dat=30583 msg=1"),
              std::string::npos);
}

TEST_F(DiskImportModuleTest, EnableNotifiesThroughTheStoredEntryPoint) {
    Load();
    TW_EXT_SCANNERINFO info{'>', 0, 0, 1};
    ASSERT_EQ(Control(DAT_EXT_SCANNERINFO, MSG_SET, &info), TWRC_SUCCESS);
    TW_ENTRYPOINT ep{};
    ep.DSM_Entry = ditest::RecordingDsmEntry;
    ASSERT_EQ(Control(DAT_ENTRYPOINT, MSG_SET, &ep), TWRC_SUCCESS);
    // The name is set after the entry point was stored, so the destination checked below cannot
    // come from a copy of the identity made during the earlier calls.
    std::snprintf(m_app.ProductName, sizeof m_app.ProductName, "%s", "Scan App");
    EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, nullptr), TWRC_SUCCESS);
    // Exactly one notification is expected, sent from the source to the application: the origin
    // has an empty product name and the destination is the caller.
    ASSERT_EQ(ditest::DsmCalls().size(), 1u);
    const ditest::DsmCall& call = ditest::DsmCalls()[0];
    ASSERT_NE(call.origin, nullptr);
    ASSERT_NE(call.dest, nullptr);
    EXPECT_EQ(call.origin->ProductName[0], 0);
    EXPECT_STREQ(call.dest->ProductName, "Scan App");
    EXPECT_EQ(call.MSG, MSG_XFERREADY);
    EXPECT_EQ(call.DAT, DAT_NULL);
    EXPECT_EQ(call.data, nullptr);
    // The module's own supply finds nothing to import.
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(testsupport::copy_of(pending.Count), 0);
}

// Runs a three-entry list from end to end: a good JPEG, a file that only begins like a BMP, and a
// good BMP. The broken one must raise one dialog and be skipped once ignored, leaving two
// transfers.
TEST_F(DiskImportModuleTest, ListImportThroughTheModuleWithItsLanguageModuleAndTheShareLibrary) {
    InstallLanguage("0404");
    plat::set_user_default_lang_id(0x0404);
    const fs::path share = testsupport::from_program_folder(O9IPSHARE_SO);
    const std::string core = plat::map_path("C:\\Program Files\\Melkora\\Omnix\\DiskImport\\O9ipCore");
    fs::create_directories(core);
    fs::create_symlink(share, fs::path(core) / share.filename());
    // Both libraries are linked into the same folder, next to bin and trans.
    const fs::path common = testsupport::from_program_folder(O9IPCOMMON_SO);  // the share library needs it
    fs::create_symlink(common, fs::path(core) / common.filename());
    const std::string in = root() + "/in";
    // Made without a JFIF segment on purpose, so the size check below can show one being added.
    const std::string jpeg = ditest::MakeJpeg(8, 8, false);
    testsupport::write_file(in + "/a.jpg", jpeg);
    testsupport::write_file(in + "/b.bmp", "BM not really");
    testsupport::write_file(in + "/c.bmp", ditest::SolidBmp(2, 2, 1, 2, 3));
    testsupport::write_file(in + "/x.dat", std::string(59, '\0'));
    // The first line is a heading and not an entry. Images and the shared data file are named
    // without a folder and lie beside the list.
    testsupport::write_file(in + "/list.csv", "h\n\"a.jpg\",\"front\",\"0\",\"x.dat\"\n"
                                              "\"b.bmp\",\"front\",\"0\",\"x.dat\"\n"
                                              "\"c.bmp\",\"front\",\"0\",\"x.dat\"\n");
    std::vector<std::string> boxes;
    // Stands in for the user: it records the message text and answers, so the import can go on to
    // the next entry.
    plat::ui_set_dialog_hook([&](HWND dialog, UINT) {
        char text[1024] = "";
        GetDlgItemTextA(dialog, 3002, text, sizeof text);
        boxes.push_back(text);
        SendMessageA(dialog, WM_COMMAND, 2, 0);  // Ignore
    });
    fs::create_directories(plat::local_appdata_folder() + "/Melkora/Omnix");
    Load();
    ditest::Cap path(CAP_EXT_DISKIMPORT_PATH);
    path.OneString(TWTY_STR255, in + "/list.csv");
    ASSERT_EQ(Control(DAT_CAPABILITY, MSG_SET, &path.rec), TWRC_SUCCESS);
    TW_EXT_SCANNERINFO info{'>', 0, 0, 1};
    ASSERT_EQ(Control(DAT_EXT_SCANNERINFO, MSG_SET, &info), TWRC_SUCCESS);
    ASSERT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, nullptr), TWRC_SUCCESS);

    std::vector<uint8_t> buffer(4096);
    TW_IMAGEMEMXFER x{};
    x.Memory.Length = TW_UINT32(buffer.size());
    x.Memory.TheMem = buffer.data();
    ASSERT_EQ(m_entry(&m_app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_XFERDONE);
    // 18 bytes is a JFIF APP0 segment without a thumbnail: a 2-byte marker and 16 bytes of
    // content.
    EXPECT_EQ(testsupport::copy_of(x.BytesWritten), jpeg.size() + 18);  // the share library read its header
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    // In TWAIN this count, -1 as a signed value, means that more images follow but their number is
    // not known.
    EXPECT_EQ(testsupport::copy_of(pending.Count), 0xFFFF);
    ASSERT_EQ(m_entry(&m_app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_XFERDONE);
    // Two rows of two 3-byte pixels make 12 bytes. The file itself stores 16, so the row padding
    // is not passed on.
    EXPECT_EQ(testsupport::copy_of(x.BytesWritten), 12u);
    ASSERT_EQ(boxes.size(), 1u);
    // The sentence is string 6105 of the test's language module, which proves the text came from
    // there. Only the first line is compared.
    EXPECT_EQ(boxes[0].substr(0, boxes[0].find("\r\n")), "Language module: unreadable file. (Code:DI30105)");
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(testsupport::copy_of(pending.Count), 0);
    // With the list used up, a further transfer has to fail instead of repeating the last image.
    EXPECT_EQ(m_entry(&m_app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_FAILURE);
    uint8_t status2[6] = {};
    ASSERT_EQ(Control(DAT_EXT_STATUS2, MSG_GET, status2), TWRC_SUCCESS);
    const uint8_t expected[6] = {0x03, 0x00, 0x80, 0x03, 0x20, 0x00};
    EXPECT_EQ(std::memcmp(status2, expected, 6), 0);
    plat::ui_set_dialog_hook(nullptr);
}

}  // namespace
