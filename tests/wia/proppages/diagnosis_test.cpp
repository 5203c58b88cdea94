// The Diagnosis page (self test and report, the diagnostic library for group 15) and the
// Log dialog with its path rules.
#include <filesystem>

#include "DiagnosisPage.h"
#include "Dialogs.h"
#include "pages_test_support.h"
#include "shell/shell.h"
#include "win32/clock.h"
#include "win32/paths.h"

namespace {

using namespace proppages;
using pagetest::PagesTest;

// Drives the Diagnosis page as a user would: a test lists a device, opens the page, presses the
// button and compares the text in the report control. The scanner's state is set and its command
// log read through the inherited scanner_.
class DiagnosisTest : public PagesTest {
protected:
    // The device is listed before the page opens, so the page can find it. A failed opening is
    // recorded but does not stop the test, and the null handle is still returned.
    HWND Open(const std::u16string& product) {
        ListDevice(product);
        HWND h = OpenPage(kDiagnosisTemplate, CDiagnosisPage::DialogProc, new CDiagnosisPage);
        EXPECT_NE(h, nullptr);
        return h;
    }
    static std::string Report(HWND h) {
        char t[2048] = {};
        GetDlgItemTextA(h, kReport, t, sizeof t);
        return t;
    }
    // SendMessageA returns only after the page has handled the click, so the report can be read on
    // the next line.
    static void Diagnose(HWND h) { SendMessageA(h, WM_COMMAND, MAKEWPARAM(kDiagnose, BN_CLICKED), 0); }
    // The fake library copied to `folder` (a Windows path).
    static void Install(const std::string& folder) {
        // std::filesystem needs the host's path, not the Windows spelling. Overwriting lets a copy
        // that is already there be replaced instead of raising an error.
        const std::string linux = plat::map_path(folder);
        std::filesystem::create_directories(linux);
        std::filesystem::copy_file(testsupport::from_program_folder(HWCHECK_FAKE), linux + "/HwCheck.so",
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(DiagnosisTest, SenseAfterTheSelfTestGivesTheReport) {
    struct Case {
        BYTE key, asc, ascq;
        const char* sense;
        UINT advice;
    };
    // The last two rows differ only in ascq: 0x02 has its own text while 0x03 falls back to
    // "Unknown Error". Their advice is the same, 1309, while the row with key 3 gets 1310.
    const Case cases[] = {{3, 0x80, 0x01, "JAM", 1310}, {4, 0x80, 0x03, "Unknown Error", 1309},
                          {4, 0x80, 0x02, "Blown heater fuse", 1309}};
    HWND h = Open(u"vq-g09-01");
    EXPECT_EQ(Report(h), "not diagnosis yet.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sense);
        scanner_->selfTestSense[0] = c.key;
        scanner_->selfTestSense[1] = c.asc;
        scanner_->selfTestSense[2] = c.ascq;
        // One page serves all three cases, so the log is emptied each time; otherwise the counts
        // of one command below would add up from case to case.
        scanner_->ClearLog();
        Diagnose(h);
        const std::string expected = "Scanner device detected next hardware error.\r\n\r\n" + std::string(c.sense) +
                                     "\r\n\r\n" + LoadText(c.advice);
        EXPECT_EQ(Report(h), expected);
        // In SCSI terms, one SEND DIAGNOSTIC with the self test bit set must be followed by one
        // REQUEST SENSE. The size check is an ASSERT because the next line reads element 0.
        ASSERT_EQ(scanner_->LogOf(0x1D).size(), 1u);
        EXPECT_EQ(scanner_->LogOf(0x1D)[0].cdb[1], 0x04);
        EXPECT_EQ(scanner_->LogOf(0x03).size(), 1u);
    }
}

TEST_F(DiagnosisTest, APassedTestIsReportedAndItsDateKept) {
    // The virtual clock must be set before the button is pressed, so that the date stored is a
    // known one.
    plat::clock_set_virtual(true);
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 9;
    t.wHour = 10;
    ASSERT_TRUE(plat::clock_set_local_time(t));
    HWND h = Open(u"vq-g09-01");
    Diagnose(h);
    EXPECT_EQ(Report(h), "Hardware error not detected.");
    CRegAccess reg(OwnModule());
    std::string date;
    // The device name is the value name, so each device has its own date. Month and day are
    // written without leading zeros: 9 March gives 3/9/2026.
    ASSERT_TRUE(reg.ReadString(2092, "vq-g09-01", &date));
    EXPECT_EQ(date, "3/9/2026");
    // The next opening shows it.
    CloseSheet();
    // ListDevice is not called for this second opening, so the session is pointed at the device by
    // hand first.
    TheSession().deviceId = pagetest::DeviceId();
    HWND again = OpenPage(kDiagnosisTemplate, CDiagnosisPage::DialogProc, new CDiagnosisPage);
    // Only the date outlives the page; the earlier result does not, so the first line is again the
    // one for no diagnosis.
    EXPECT_EQ(Report(again), "not diagnosis yet.\r\nlast diagnosis date: 3/9/2026");
}

TEST_F(DiagnosisTest, AnOfflineDeviceIsAGeneralFailureWithoutADate) {
    HWND h = Open(u"vq-g09-01");
    // The device goes offline only after the page is open, so the failure arises at the press of
    // the button.
    backend_->online = false;
    Diagnose(h);
    EXPECT_EQ(Report(h), "General failure.\r\nAbort diagnostic.");
    ASSERT_FALSE(plat::ui_message_boxes().empty());
    EXPECT_EQ(plat::ui_message_boxes().back().text, LoadText(1405));
    EXPECT_TRUE(scanner_->LogOf(0x1D).empty());
    CRegAccess reg(OwnModule());
    // A null target asks only whether the value exists.
    EXPECT_FALSE(reg.ReadString(2092, "vq-g09-01", nullptr));
}

TEST_F(DiagnosisTest, AScannerTheDriverFindsOfflineIsAGeneralFailureWithoutADate) {
    HWND h = Open(u"vq-g09-01");
    // Here the backend stays online and the scanner itself is not ready, so a command does reach
    // it before the diagnosis is given up.
    scanner_->ready = false;
    scanner_->ClearLog();
    plat::ui_clear_message_boxes();
    Diagnose(h);
    EXPECT_EQ(Report(h), "General failure.\r\nAbort diagnostic.");
    ASSERT_FALSE(plat::ui_message_boxes().empty());
    EXPECT_EQ(plat::ui_message_boxes().back().text, LoadText(1405));
    EXPECT_FALSE(scanner_->LogOf(0x00).empty());  // the driver asked the scanner
    EXPECT_TRUE(scanner_->LogOf(0x1D).empty());
    CRegAccess reg(OwnModule());
    EXPECT_FALSE(reg.ReadString(2092, "vq-g09-01", nullptr));
}

TEST_F(DiagnosisTest, WithoutAdministratorRightsTheButtonStaysDisabled) {
    // The rights are changed before opening because the button's state is checked straight
    // afterwards. EXPECT lets the test go on after a failure, so the rights are restored at the
    // end.
    plat::security_set_administrator(false);
    HWND h = Open(u"vq-g09-01");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kDiagnose)));
    plat::security_set_administrator(true);
}

// Group 15 hands the diagnosis to HwCheck, loaded by its full path below the Windows folder,
// not a library of that name that comes first on the search path.
TEST_F(DiagnosisTest, Group15UsesHwCheckFromItsOwnFolder) {
    char windows[MAX_PATH] = {}, system[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string qpt = std::string(windows) + "\\twain_32\\wqscan32\\QPT";
    Install(qpt);
    Install(system);  // the decoy a load by bare name would take
    // Both copies must be in place by now, since the library is already loaded once the page is
    // open.
    HWND h = Open(u"vq-g15-01");
    // This has to stop the test: with a null module GetModuleFileNameA would give the path of the
    // program itself.
    ASSERT_NE(TheHwCheck().module, nullptr);
    char loaded[MAX_PATH] = {};
    GetModuleFileNameA(TheHwCheck().module, loaded, MAX_PATH);
    EXPECT_EQ(plat::map_path(loaded), plat::map_path(qpt + "\\HwCheck.so"));
    const std::string report = Report(h);
    // rfind with position 0 tests for a prefix. The count is 0 after opening and 1 after one
    // press, so opening the page does not itself diagnose.
    EXPECT_EQ(report.rfind("HwCheck diagnoses 0; module ", 0), 0u) << report;
    EXPECT_NE(report.find("QPT"), std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    EXPECT_EQ(plat::map_path(current), plat::map_path(qpt));
    Diagnose(h);
    EXPECT_EQ(Report(h).rfind("HwCheck diagnoses 1;", 0), 0u);
    EXPECT_TRUE(scanner_->LogOf(0x03).empty());  // no self test of its own
}

TEST_F(DiagnosisTest, Group15WithoutHwCheckRunsTheSelfTest) {
    HWND h = Open(u"vq-g15-01");
    // Relies on no copy of HwCheck lying where the page looks for it; the page then falls back to
    // the self test.
    EXPECT_EQ(TheHwCheck().module, nullptr);
    Diagnose(h);
    EXPECT_EQ(Report(h), "Hardware error not detected.");
}

// --- Log dialog ----------------------------------------------------------------------------

class LogDialogTest : public PagesTest {
protected:
    std::string Folder() {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        const std::string folder = std::string(windows) + "\\Logs";
        // The result is ignored because the folder may already exist. It has to exist, as a path
        // in a missing folder is refused.
        CreateDirectoryA(folder.c_str(), nullptr);
        return folder;
    }
    static std::string Text(HWND d, int id) {
        char t[MAX_PATH] = {};
        GetDlgItemTextA(d, id, t, sizeof t);
        return t;
    }
};

TEST_F(LogDialogTest, PathRules) {
    const std::string f = Folder();
    TouchFile(f + "\\locked.log");
    // The case locked.txt turns into locked.log once its extension is replaced, so it is refused
    // for the read-only file: the check applies to the final name.
    SetFileAttributesA((f + "\\locked.log").c_str(), FILE_ATTRIBUTE_READONLY);
    struct Case {
        std::string path;
        const char* stored;  // nullptr: refused
    };
    // Blanks around the folder and before the name are dropped, and only the last extension gives
    // way to .log, so driver.old.txt becomes driver.old.log. Refused are names that are empty or
    // start with a dot, names with a comma, semicolon or colon, relative paths and overlong ones.
    const Case cases[] = {
        {f + "\\ driver", "\\driver.log"},
        {f + "\\driver.txt", "\\driver.log"},
        {f + "\\driver.old.txt", "\\driver.old.log"},
        {"  " + f + "  \\trace", "\\trace.log"},
        {f + "\\.hidden", nullptr},
        {f + "\\a;b.log", nullptr},
        {f + "\\a,b", nullptr},
        {f + "\\a:b", nullptr},
        {f + "\\", nullptr},
        {f + "\\   ", nullptr},
        {"driver.log", nullptr},
        {"x\\driver.log", nullptr},
        {f + "\\missing\\driver.log", nullptr},
        {f + "\\locked.txt", nullptr},
        {f + "\\" + std::string(300, 'a'), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string stored;
        EXPECT_EQ(CheckLogPath(c.path, &stored), c.stored != nullptr);
        if (c.stored) EXPECT_EQ(stored, f + c.stored);
    }
    // The name shown has an s before the extension; without an extension it is unchanged.
    EXPECT_EQ(LogFileShown("C:\\log\\trace.log"), "C:\\log\\traces.log");
    EXPECT_EQ(LogFileShown("trace"), "trace");
}

TEST_F(LogDialogTest, OkStoresTheCheckedPathAndTheLevel) {
    const std::string f = Folder();
    // Answers in place of the Save dialog. The path has a blank and no extension, so the stored
    // value shows whether OK applied the path rules.
    plat::ui_set_save_file_hook([&](const plat::SaveFileRecord& r, std::string* path) {
        EXPECT_EQ(r.filter, (std::vector<std::string>{"Log Files (*.log)", "*.log"}));
        EXPECT_EQ(r.defaultExtension, "log");
        EXPECT_EQ(r.maxFile, 260u);
        EXPECT_EQ(r.flags, DWORD(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST |
                                 OFN_NOREADONLYRETURN | OFN_NONETWORKBUTTON | OFN_EXPLORER));
        *path = f + "\\ scan";
        return true;
    });
    int pass = 0;
    // Runs once for each DialogBoxParamA call below: the first pass enters values and ends with
    // OK, the second finds them again and cancels.
    plat::ui_set_dialog_hook([&](HWND d, UINT id) {
        ASSERT_EQ(id, 152u);
        ++pass;
        EXPECT_EQ(plat::ui_combo_items(GetDlgItem(d, 3046)).size(), 4u);
        if (pass == 1) {
            EXPECT_EQ(SendDlgItemMessageA(d, 3046, CB_GETCURSEL, 0, 0), 0);
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 3047)));
            SendDlgItemMessageA(d, 3046, CB_SETCURSEL, 2, 0);
            // CB_SETCURSEL sends no CBN_SELCHANGE, so the notification that enables the path field
            // is sent by hand.
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(3046, CBN_SELCHANGE), 0);
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 3047)));
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(1054, BN_CLICKED), 0);
            // The chosen path appears as it came; it becomes scan.log only when OK checks it.
            EXPECT_EQ(Text(d, 3047), f + "\\ scan");
            // A refused path keeps the dialog open.
            SetDlgItemTextA(d, 3047, (f + "\\a;b").c_str());
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(3047, EN_CHANGE), 0);
            EXPECT_EQ(Text(d, 1017), f + "\\a;b");
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(3016, BN_CLICKED), 0);
            EXPECT_TRUE(IsWindow(d));
            ASSERT_FALSE(plat::ui_message_boxes().empty());
            EXPECT_EQ(plat::ui_message_boxes().back().text, LoadText(2514));
            SetDlgItemTextA(d, 3047, (f + "\\ scan").c_str());
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(3016, BN_CLICKED), 0);
        } else {
            EXPECT_EQ(SendDlgItemMessageA(d, 3046, CB_GETCURSEL, 0, 0), 2);
            EXPECT_EQ(Text(d, 3047), f + "\\scan.log");
            EXPECT_EQ(Text(d, 1017), f + "\\scans.log");
            // The level is changed before Cancel, so finding 2 in the registry afterwards proves
            // that the change was dropped.
            SendDlgItemMessageA(d, 3046, CB_SETCURSEL, 0, 0);
            SendMessageA(d, WM_COMMAND, MAKEWPARAM(1053, BN_CLICKED), 0);  // Cancel: no change
        }
    });
    // No page is opened in this test, so the session gets its registry access here, before the
    // dialog runs.
    TheSession().reg.reset(new CRegAccess(OwnModule()));
    EXPECT_EQ(DialogBoxParamA(OwnModule(), 152, nullptr, LogDialogProc, 0), IDOK);
    CRegAccess reg(OwnModule());
    DWORD level = 0;
    ASSERT_TRUE(reg.ReadDword(2502, "Level", &level));
    EXPECT_EQ(level, 2u);
    std::string file;
    ASSERT_TRUE(reg.ReadString(2502, "FILE", &file));
    EXPECT_EQ(file, f + "\\scan.log");
    EXPECT_EQ(DialogBoxParamA(OwnModule(), 152, nullptr, LogDialogProc, 0), IDCANCEL);
    ASSERT_TRUE(reg.ReadDword(2502, "Level", &level));
    EXPECT_EQ(level, 2u);
    // The hook refers to the local f, so it is removed before the test returns.
    plat::ui_set_save_file_hook(nullptr);
}

}  // namespace
