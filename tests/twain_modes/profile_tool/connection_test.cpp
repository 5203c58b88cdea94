// The driver window through the fake data-source manager, the mode switch around it, the
// single instance and the export and import programs.
#include <algorithm>

#include "ProfileTool.h"
#include "ToolResources.h"
#include "profile_tool_fixture.h"
#include "ui/messages.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/process.h"
#include "win32/sync.h"

namespace tooltest {
namespace {
using namespace profiletool;
using Line = std::vector<std::string>;

// Puts the text in place of the first %s only and skips its two characters; a text without %s
// comes back unchanged, so the inserted part is then lost from the comparison.
std::string insert(const std::string& text, const std::string& inserted) {
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.substr(0, at) + inserted + text.substr(at + 2);
}

// Index of the first journal line (of any module) that starts with these fields; -1 when none.
int find_line(const std::vector<Line>& journal, const Line& prefix, bool last = false) {
    // With last set the scan runs on to the end, so each match replaces the one before and the
    // final one is returned.
    int found = -1;
    for (size_t i = 0; i < journal.size(); ++i) {
        // The length check has to come first, since std::equal would read past the end of a line
        // shorter than the prefix.
        if (journal[i].size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), journal[i].begin())) continue;
        found = int(i);
        if (!last) break;
    }
    return found;
}

// Fixture with the fakes installed and the tool's dialog created but not run modally. Tests press
// its buttons directly and then read the journal, the message boxes and the scan object's states.
class ConnectionTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        InstallFakes();
        m_app = std::make_unique<CQmTVIPProfileApp>(kToolPath);
        m_dlg = std::make_unique<CQmTVIPProfileDlg>(*m_app);
        m_dialog = m_dlg->Create();
        ASSERT_NE(m_dialog, nullptr);
    }
    // The dialog was built on *m_app, so it is destroyed before the app, and both go before the
    // base fixture cleans up.
    void TearDown() override {
        m_dlg.reset();
        m_app.reset();
        ToolTest::TearDown();
    }
    bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(m_dialog, id)) != FALSE; }
    // Asks whether the four buttons and the system Close command are all in the given state. A
    // mixture gives false for true and for false alike, so the two calls are not opposites.
    bool AllEnabled(bool on) const {
        for (int id : {IDC_OPEN_WINDOW, IDC_CLOSE, IDC_EXPORT, IDC_IMPORT})
            if (Enabled(id) != on) return false;
        return m_dlg->CloseCommandEnabled() == on;
    }

    std::unique_ptr<CQmTVIPProfileApp> m_app;
    std::unique_ptr<CQmTVIPProfileDlg> m_dlg;
    HWND m_dialog = nullptr;
};

TEST_F(ConnectionTest, DriverWindowWalksTheStatesInsideTheProfileMode) {
    Press(m_dialog, IDC_OPEN_WINDOW);
    // The trail follows the TWAIN session states: 2 manager loaded, 3 manager open, 4 source open,
    // 5 source enabled. It ends at 3, so the manager stays open after the window closes.
    EXPECT_EQ(m_dlg->ScanProc().StateTrail(), (std::vector<int>{1, 2, 3, 4, 5, 4, 3}));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(AllEnabled(true));

    // The empty name reads the lines of all modules in one sequence, which is what lets the
    // positions below be compared across modules.
    const auto journal = Journal("");
    const int on = find_line(journal, {"TVIPModeConfig", "QmTVIPProfile_SetEnable", "1", "vq-5100QZ"});
    const int off = find_line(journal, {"TVIPModeConfig", "QmTVIPProfile_SetEnable", "0", "(null)"});
    const int firstManager = find_line(journal, {"TWAINDSM"});
    const int lastManager = find_line(journal, {"TWAINDSM"}, true);
    // Needed before the order checks: a missing line has index -1, which would pass as being
    // before the first manager line.
    ASSERT_GE(on, 0);
    ASSERT_GE(off, 0);
    EXPECT_LT(on, firstManager);
    // The mode must stay on until the last manager call is over, because the source works inside
    // it.
    EXPECT_GT(off, lastManager);

    // The application identity the manager saw.
    const int id = find_line(journal, {"TWAINDSM", "identity"});
    ASSERT_GE(id, 0);
    EXPECT_EQ(journal[size_t(id)], (Line{"TWAINDSM", "identity", "KVX LIMITED", "Tavolin IP", "DoduVive", "1.0.0.1", "2.1",
                                          "3", "13", "1", "1.0", "0"}));
    // The source was found by name, shown, asked with the event and disabled again.
    const std::string source = "Tavolin IP vq-5100QZ #0";
    EXPECT_EQ(m_dlg->ScanProc().SourceIdentity().ProductName, source);
    EXPECT_GE(find_line(journal, {"TWAINDSM", std::to_string(DAT_USERINTERFACE), std::to_string(MSG_ENABLEDSUIONLY), source}), 0);
    EXPECT_GE(find_line(journal, {"TWAINDSM", std::to_string(DAT_EVENT), std::to_string(MSG_PROCESSEVENT), source}), 0);
    EXPECT_GE(find_line(journal, {"TWAINDSM", std::to_string(DAT_USERINTERFACE), std::to_string(MSG_DISABLEDS), source}), 0);

    // A second press reopens from state 3.
    Press(m_dialog, IDC_OPEN_WINDOW);
    // The trail is never reset between presses: the second one adds only 4, 5, 4, 3, without
    // loading or opening the manager again.
    EXPECT_EQ(m_dlg->ScanProc().StateTrail(), (std::vector<int>{1, 2, 3, 4, 5, 4, 3, 4, 5, 4, 3}));
}

TEST_F(ConnectionTest, TheSourceAmongOthersIsTakenByItsName) {
    SetManager("Sources", "Tavolin IP vq-4100 #0;Tavolin IP vq-5100QZ #0;Other");
    Press(m_dialog, IDC_OPEN_WINDOW);
    EXPECT_TRUE(Boxes().empty());
    const TW_UINT32 sourceId = m_dlg->ScanProc().SourceIdentity().Id;  // a packed field: no reference to it
    // The wanted source is second in the list, so taking the first one or the last one would give
    // another Id.
    EXPECT_EQ(sourceId, 2u);
}

TEST_F(ConnectionTest, MessagesThatAreNotTheSourcesAreDispatched) {
    SetManager("PostOther", "1");
    Press(m_dialog, IDC_OPEN_WINDOW);
    bool seen = false;
    // Searches everything the dialog received, since other messages may come before or after this
    // one.
    for (const auto& m : plat::ui_messages_sent_to(m_dialog)) seen = seen || m.message == WM_USER + 0x6E;
    EXPECT_TRUE(seen);
    EXPECT_EQ(m_dlg->ScanProc().TwState(), 3);
}

// The source name is not in the manager's list, so the open fails in state 3 and the window step
// then fails too, each with its own box.
TEST_F(ConnectionTest, AnUnknownSourceGivesKind14AndTheModeIsSwitchedOffAgain) {
    SetManager("Sources", "Other Source #0");
    Press(m_dialog, IDC_OPEN_WINDOW);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);  // the failed open, then the window in the wrong state
    // Two insertions: the detail (14-7), kind then detail, is appended to text 137, and the result
    // goes into the %s of text 130.
    EXPECT_EQ(boxes[0].text, insert(LoadText(130), LoadText(137) + " (14-7)"));
    EXPECT_EQ(boxes[0].caption, "DoduVive");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONERROR));
    // The parts are the kind, the detail, a 1 and the number the failing check passes in. For kind
    // 45 the detail is the state the tool was in, here 3.
    EXPECT_EQ(boxes[1].text, insert(LoadText(102), "45-3-1-1005"));
    // The later error replaces the earlier one, so kind 14 can be seen only in the first box.
    EXPECT_EQ(m_dlg->ScanProc().ErrorKind(), 45);
    EXPECT_EQ(m_dlg->ScanProc().TwState(), 3);
    EXPECT_TRUE(AllEnabled(true));
    const auto journal = Journal("TVIPModeConfig");
    EXPECT_GE(find_line(journal, {"TVIPModeConfig", "QmTVIPProfile_SetEnable", "1", "vq-5100QZ"}), 0);
    EXPECT_GE(find_line(journal, {"TVIPModeConfig", "QmTVIPProfile_SetEnable", "0", "(null)"}), 0);
}

// Each step is still tried after the manager refuses, which gives three boxes, and the mode is
// switched off after them.
TEST_F(ConnectionTest, AManagerThatDoesNotOpenStillSwitchesTheModeOff) {
    SetManager("OpenDSM", "1");
    Press(m_dialog, IDC_OPEN_WINDOW);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);  // manager, source, window
    EXPECT_EQ(boxes[0].text, insert(LoadText(102), "9-1-1-580"));
    // The detail is 2 here: the manager library is loaded but the manager was never opened.
    EXPECT_EQ(boxes[1].text, insert(LoadText(102), "45-2-1-645"));
    EXPECT_GE(find_line(Journal("TVIPModeConfig"), {"TVIPModeConfig", "QmTVIPProfile_SetEnable", "0", "(null)"}), 0);
}

TEST_F(ConnectionTest, ARefusedWindowAsksTheSourceForTheError) {
    SetManager("EnableDSUIOnly", "1");
    SetManager("Status", std::to_string(TWCC_PAPERJAM));
    // The paper jam box is a question, so the fake user needs an answer; No ends the attempt
    // without a further box.
    m_answer = IDNO;
    Press(m_dialog, IDC_OPEN_WINDOW);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LoadText(104));
    EXPECT_EQ(boxes[0].type, UINT(MB_YESNO | MB_ICONQUESTION));
    // TWCC_PAPERJAM leads to kind 15, so the reason comes from the source's condition code and not
    // from the refused call itself.
    EXPECT_EQ(m_dlg->ScanProc().ErrorKind(), 15);
    EXPECT_EQ(m_dlg->ScanProc().TwState(), 3);  // closed again
}

// The mode library is optional: without it the states are walked just as usual, only without any
// mode switching.
TEST_F(ConnectionTest, WithoutTheModeLibraryTheWindowOpensAllTheSame) {
    plat::module_set_load_failure("TVIPModeConfig", true);
    Press(m_dialog, IDC_OPEN_WINDOW);
    // Cleared before the checks, so the forced failure does not reach beyond the press it is meant
    // for.
    plat::module_clear_failures();
    EXPECT_EQ(m_dlg->ScanProc().StateTrail(), (std::vector<int>{1, 2, 3, 4, 5, 4, 3}));
    EXPECT_TRUE(Journal("TVIPModeConfig").empty());
}

// The library counts as usable only with its reprocess switch. Without that export the profile
// switch is not called either, although it is present.
TEST_F(ConnectionTest, AModeLibraryWithoutItsReprocessSwitchIsNotUsed) {
    plat::module_set_proc_failure("TVIPModeConfig", "ReprocessMode_SetEnable", true);
    Press(m_dialog, IDC_OPEN_WINDOW);
    plat::module_clear_failures();
    EXPECT_EQ(m_dlg->ScanProc().TwState(), 3);
    EXPECT_EQ(find_line(Journal("TVIPModeConfig"), {"TVIPModeConfig", "QmTVIPProfile_SetEnable"}), -1);
}

// Unlike a missing reprocess switch, a missing profile switch does not rule the library out: the
// attach line shows it was loaded, and only the call is left out.
TEST_F(ConnectionTest, AModeLibraryWithoutTheProfileSwitchIsLoadedButNotCalled) {
    plat::module_set_proc_failure("TVIPModeConfig", "QmTVIPProfile_SetEnable", true);
    Press(m_dialog, IDC_OPEN_WINDOW);
    plat::module_clear_failures();
    EXPECT_EQ(m_dlg->ScanProc().StateTrail(), (std::vector<int>{1, 2, 3, 4, 5, 4, 3}));
    EXPECT_EQ(find_line(Journal("TVIPModeConfig"), {"TVIPModeConfig", "QmTVIPProfile_SetEnable"}), -1);
    EXPECT_GE(find_line(Journal("TVIPModeConfig"), {"TVIPModeConfig", "attach"}), 0);
}

TEST_F(ConnectionTest, WithoutTheManagerLibraryTheLoadFailsWithKind8) {
    plat::module_set_load_failure("TWAINDSM", true);
    EXPECT_EQ(m_dlg->ScanProc().OpenDSM(), 1);
    plat::module_clear_failures();
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(m_dlg->ScanProc().ErrorKind(), 8);
    // ERROR_MOD_NOT_FOUND is 126, so the inserted text is 8-126-1-497: for kind 8 the detail is
    // the system error.
    EXPECT_EQ(Boxes()[0].text, insert(LoadText(102), "8-" + std::to_string(ERROR_MOD_NOT_FOUND) + "-1-497"));
    EXPECT_EQ(m_dlg->ScanProc().TwState(), 1);
    // Unloading in state 1, with nothing loaded, counts as success.
    EXPECT_EQ(m_dlg->ScanProc().UnloadDSM(), 0);
}

// OpenDSM goes from state 1 straight to 3, and UnloadDSM refuses there with 111. CloseDSM has to
// bring the state to 2 first; after that the unload succeeds and leads back to 1.
TEST_F(ConnectionTest, UnloadOutsideState2IsKind45) {
    ASSERT_EQ(m_dlg->ScanProc().OpenDSM(), 0);
    EXPECT_EQ(m_dlg->ScanProc().UnloadDSM(), 111);
    EXPECT_EQ(m_dlg->ScanProc().ErrorKind(), 45);
    EXPECT_EQ(m_dlg->ScanProc().ErrorDetail(), 3);
    EXPECT_EQ(m_dlg->ScanProc().CloseDSM(), 0);
    EXPECT_EQ(m_dlg->ScanProc().UnloadDSM(), 0);
    EXPECT_EQ(m_dlg->ScanProc().TwState(), 1);
}

TEST_F(ConnectionTest, ExportRunsProfoutOnAWorkerWithTheButtonsDisabled) {
    // Manual reset and not signaled at first, so the started program can be held until the test
    // lets it go. It has to exist before the button is pressed.
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, "Local\\ProfileToolTestRelease");
    ASSERT_NE(release, nullptr);
    twainfake::WriteSetting("Programs", "Release", "Local\\ProfileToolTestRelease");
    EXPECT_EQ(m_dlg->GetProfileProgramPath(true), "C:\\Program Files\\KVX\\TWAIN\\Profile\\profout.exe");
    Press(m_dialog, IDC_EXPORT);
    ASSERT_NE(m_dlg->ProgramThread(), nullptr);
    bool started = false;
    // Polls the journal for up to 2000 times 10 ms, about 20 seconds, because the program starts
    // on the worker and not within the press.
    for (int i = 0; i < 2000 && !started; ++i) {
        started = find_line(Journal("profout"), {"profout", "start"}) >= 0;
        if (!started) Sleep(10);
    }
    ASSERT_TRUE(started);
    // Holds only while the program is kept waiting, so it is checked before the event is set.
    EXPECT_TRUE(AllEnabled(false));
    SendMessageA(m_dialog, WM_SYSCOMMAND, SC_CLOSE, 0);  // greyed: not delivered
    EXPECT_FALSE(plat::ui_dialog_ended(m_dialog));
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(m_dlg->ProgramThread(), 30000), WAIT_OBJECT_0);
    EXPECT_GE(find_line(Journal("profout"), {"profout", "exit"}), 0);
    // Checked right after the thread has ended, with no messages handled in between, so the worker
    // must enable the buttons before it finishes.
    EXPECT_TRUE(AllEnabled(true));
    CloseHandle(release);
}

TEST_F(ConnectionTest, ImportRunsProfin) {
    // Same folder as for the export; the flag only picks between profout and profin.
    EXPECT_EQ(m_dlg->GetProfileProgramPath(false), "C:\\Program Files\\KVX\\TWAIN\\Profile\\profin.exe");
    Press(m_dialog, IDC_IMPORT);
    ASSERT_NE(m_dlg->ProgramThread(), nullptr);
    EXPECT_EQ(WaitForSingleObject(m_dlg->ProgramThread(), 30000), WAIT_OBJECT_0);
    EXPECT_GE(find_line(Journal("profin"), {"profin", "start"}), 0);
    EXPECT_GE(find_line(Journal("profin"), {"profin", "exit"}), 0);
    EXPECT_TRUE(Journal("profout").empty());
    EXPECT_TRUE(AllEnabled(true));
}

TEST_F(ConnectionTest, AProgramThatDoesNotStartLeavesTheButtonsEnabledAndNoBox) {
    // With the tool in another folder, the program path built from it leads to no program.
    CQmTVIPProfileApp elsewhere("C:\\Tools\\QmTVIPProfile\\QmTVIPProfile.exe");
    CQmTVIPProfileDlg dlg(elsewhere);
    HWND d = dlg.Create();
    Press(d, IDC_EXPORT);
    // The worker is created even when the program cannot start, since the start is tried on the
    // worker; its handle is what the test waits on.
    ASSERT_NE(dlg.ProgramThread(), nullptr);
    EXPECT_EQ(WaitForSingleObject(dlg.ProgramThread(), 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDC_EXPORT)));
    EXPECT_TRUE(dlg.CloseCommandEnabled());
    EXPECT_TRUE(Boxes().empty());
}

// The only test that names the tool's mutex, so parallel test processes cannot meet on it.
TEST_F(ConnectionTest, ASecondInstanceSaysSoAndEnds) {
    // The mutex is created without being owned, so its mere existence is what must stop the second
    // instance.
    HANDLE first = CreateMutexA(nullptr, FALSE, "Global\\QmTVIPProfile");
    ASSERT_NE(first, nullptr);
    CQmTVIPProfileApp second(kToolPath);
    EXPECT_FALSE(second.InitInstance());
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "This tool is already running.");
    EXPECT_EQ(boxes[0].caption, "Tavolin QZ Manager Profile Creation Tool");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK));

    // The program itself ends at once too, and it ends without a user once alone.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Built anew for each run, in a writable string as CreateProcessA takes it; the quotes
        // keep a path with spaces together as one argument.
        std::string commandLine = "\"" + testsupport::from_program_folder(PROFILE_TOOL_PROGRAM) + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
        // Starts at 1 so that a failed query cannot pass for the expected exit code 0.
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        // Closed at the end of the first run, so this handle no longer keeps the mutex alive when
        // the second run starts.
        CloseHandle(first);
        first = nullptr;
    }
}

}  // namespace
}  // namespace tooltest
