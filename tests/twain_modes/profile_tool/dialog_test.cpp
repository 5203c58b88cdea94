// Dialog 102: its controls, the step icon's place and the Close paths.
#include "ProfileTool.h"
#include "ToolResources.h"
#include "profile_tool_fixture.h"
#include "ui/messages.h"
#include "ui/screen.h"
#include "win32/version.h"

namespace tooltest {
namespace {
using namespace profiletool;

std::string text_of(HWND window) {
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// GetWindowRect gives screen coordinates, so both corners are converted to the dialog's client
// area. That makes the result independent of where the dialog stands on the screen.
RECT client_rect_of(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

// Unlike a fixture that builds the dialog in SetUp, this one leaves it to each test, because
// language, resolution and locale have to be set before the dialog is created.
class DialogTest : public ToolTest {
protected:
    // An app whose language group is `group` (through a language module of that group).
    void MakeApp(int group) {
        // Group 0 adds no module and keeps the tool's own texts. Group 1 uses the Russian module,
        // 0x0419, and group 2 the US English one, 0x0409.
        if (group != 0) {
            const WORD language = group == 1 ? 0x0419 : 0x0409;
            AddLanguageModule(group == 1 ? "QmTVIPProfile_0419.so" : "QmTVIPProfile_0409.so");
            // Module and user language must both be in place before LoadLanguageResources looks
            // for them.
            plat::set_user_default_lang_id(language);
        }
        m_app = std::make_unique<CQmTVIPProfileApp>(kToolPath);
        m_app->LoadLanguageResources();
        // A failed assertion here returns only from this helper; the calling test goes on.
        ASSERT_EQ(m_app->LanguageGroup(), group);
    }
    std::unique_ptr<CQmTVIPProfileApp> m_app;
};

TEST_F(DialogTest, ControlTableAndOpeningState) {
    MakeApp(0);
    CQmTVIPProfileDlg dlg(*m_app);
    HWND d = dlg.Create();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text_of(d), "Tavolin QZ Manager Profile Creation Tool");
    struct Control {
        int id;
        const char* text;
        bool visible, enabled;
    };
    // Two rows stand out: the placeholder is hidden and disabled, while the model list is hidden
    // but enabled.
    for (const Control& c : {Control{IDC_OPEN_WINDOW, "Open the Tavolin IP window", true, true},
                             Control{IDC_EXPORT, "Export a Tavolin IP Profile", true, true},
                             Control{IDC_IMPORT, "Import a Tavolin IP Profile", true, true},
                             Control{IDC_CLOSE, "Close", true, true}, Control{IDC_STEP_ICON, "", true, true},
                             Control{IDC_STEP_PLACEHOLDER, "", false, false}, Control{IDC_MODEL, "", false, true}}) {
        SCOPED_TRACE(c.id);
        HWND h = GetDlgItem(d, c.id);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(text_of(h), c.text);
        EXPECT_EQ(IsWindowVisible(h) != FALSE, c.visible);
        EXPECT_EQ(IsWindowEnabled(h) != FALSE, c.enabled);
    }
    HWND combo = GetDlgItem(d, IDC_MODEL);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
    char model[64] = {};
    // CB_GETLBTEXT takes no buffer size, so the array must be large enough for the longest model
    // name.
    SendMessageA(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(model));
    EXPECT_STREQ(model, "vq-5100QZ");
    EXPECT_STREQ(ModelList[0], "vq-5100QZ");
    EXPECT_TRUE(dlg.CloseCommandEnabled());
    const RECT placeholder = client_rect_of(d, IDC_STEP_PLACEHOLDER);
    // This place, 56 by 116, is the origin from which StepIconTest counts the icon's moves.
    EXPECT_EQ(placeholder.left, 56);
    EXPECT_EQ(placeholder.top, 116);
}

struct IconCase {
    int group;
    int dpiX, dpiY;
    bool russianSystem;
    // Where it is not 0, the move is 8 pixels scaled by dpiX / 96: 10 at 120 dpi and 12 at 144
    // dpi, to the left for group 1.
    int move;  // to the right
    // Side of the square icon, 12 pixels scaled by dpiY / 96: 12 at 96 dpi, 15 at 120 and 18 at
    // 144.
    int size;
};

class StepIconTest : public DialogTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(StepIconTest, MovesByTheScreenResolutionAndTheLanguageGroup) {
    const IconCase& c = GetParam();
    MakeApp(c.group);
    // Resolution and system locale are set before the dialog exists, so creation and first paint
    // both see them.
    plat::ui_set_screen_dpi(c.dpiX, c.dpiY);
    plat::set_system_default_lcid(c.russianSystem ? 0x0419 : 0x0409);
    CQmTVIPProfileDlg dlg(*m_app);
    HWND d = dlg.Create();
    ASSERT_NE(d, nullptr);
    // The icon is placed while the first WM_PAINT is handled, so its position means nothing before
    // this.
    SendMessageA(d, WM_PAINT, 0, 0);
    const RECT icon = client_rect_of(d, IDC_STEP_ICON);
    EXPECT_EQ(icon.left, 56 + c.move);
    EXPECT_EQ(icon.top, 116);
    EXPECT_EQ(icon.right - icon.left, c.size);
    EXPECT_EQ(icon.bottom - icon.top, c.size);
    // Only the first paint places it.
    MoveWindow(GetDlgItem(d, IDC_STEP_ICON), 1, 2, 3, 3, TRUE);
    SendMessageA(d, WM_PAINT, 0, 0);
    EXPECT_EQ(client_rect_of(d, IDC_STEP_ICON).left, 1);
}

// Neighbouring rows vary one input at a time. For instance, group 1 at 96 dpi moves by -8 on a
// system that is not Russian and by 0 on a Russian one.
INSTANTIATE_TEST_SUITE_P(Cases, StepIconTest,
                         ::testing::Values(IconCase{2, 120, 120, false, 10, 15},  // s = 125: 8 x 1.25
                                           IconCase{2, 96, 96, false, 0, 12},
                                           IconCase{2, 96, 120, false, 0, 15},  // the size follows the vertical dpi
                                           IconCase{0, 120, 120, false, 0, 15},
                                           IconCase{1, 96, 96, false, -8, 12},    // e = 1
                                           IconCase{1, 144, 144, false, -12, 18},  // s 150: e = 4 - 2.5
                                           IconCase{1, 120, 120, true, -10, 15},
                                           IconCase{1, 96, 96, true, 0, 12}));

TEST_F(DialogTest, CloseButtonClosesTheManagerAndEndsTheDialog) {
    MakeApp(0);
    InstallFakes();
    CQmTVIPProfileDlg dlg(*m_app);
    HWND d = dlg.Create();
    ASSERT_EQ(dlg.ScanProc().OpenDSM(), 0);
    ASSERT_EQ(dlg.ScanProc().TwState(), 3);
    Press(d, IDC_CLOSE);
    // Close takes the manager from state 3 to 2: it is closed, but its library stays loaded.
    EXPECT_EQ(dlg.ScanProc().TwState(), 2);
    // Starts at 0, which is not IDCANCEL, so the value must really be filled in.
    INT_PTR result = 0;
    EXPECT_TRUE(plat::ui_dialog_ended(d, &result));
    EXPECT_EQ(result, IDCANCEL);
}

// Covers the enabled command; the greyed one is covered by the export test of ConnectionTest,
// where the dialog stays open.
TEST_F(DialogTest, SystemCloseCommandEndsTheDialogOnlyWhileEnabled) {
    MakeApp(0);
    CQmTVIPProfileDlg dlg(*m_app);
    HWND d = dlg.Create();
    SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(plat::ui_dialog_ended(d));
}

// Once the queue is idle and no one uses it, the dialog is cancelled as Esc would: Close.
TEST_F(DialogTest, ModalRunEndsWithTheQueueWhenNoOneUsesIt) {
    MakeApp(0);
    CQmTVIPProfileDlg dlg(*m_app);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The window handle must be cleared once the modal run is over.
    EXPECT_EQ(dlg.Window(), nullptr);
    EXPECT_TRUE(Boxes().empty());
}

// What the user does (the hook) is handled by the modal loop; a dialog it ends is not
// cancelled afterwards (Close would have closed the manager).
TEST_F(DialogTest, ModalRunHandlesWhatTheUserPostsAndCancelsNoEndedDialog) {
    MakeApp(0);
    InstallFakes();
    CQmTVIPProfileDlg dlg(*m_app);
    int hooked = 0;
    // The hook captures local variables by reference, so it has to be removed before this test
    // returns.
    plat::ui_set_dialog_hook([&](HWND d, UINT id) {
        ++hooked;
        EXPECT_EQ(id, UINT(IDD_QMTVIPPROFILE_DIALOG));
        EXPECT_EQ(dlg.ScanProc().OpenDSM(), 0);
        // Posted and not sent: the message waits in the queue until the hook has returned, which
        // is why the dialog has not ended on the next line.
        PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_FALSE(plat::ui_dialog_ended(d));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    plat::ui_set_dialog_hook(nullptr);
    EXPECT_EQ(hooked, 1);
    // The system close command leaves the manager open in state 3. A later cancel would have gone
    // the way of the Close button and left 2.
    EXPECT_EQ(dlg.ScanProc().TwState(), 3);
}

// Messages the dialog posts while it starts are handled before the user gets it; one that
// ignores IDCANCEL still ends with IDCANCEL.
INT_PTR CALLBACK PostingDialogProc(HWND d, UINT m, WPARAM wp, LPARAM lp) {
    // Null until WM_INITDIALOG has stored the pointer, so only the cases for later messages may
    // use it.
    auto* log = reinterpret_cast<std::vector<std::string>*>(GetWindowLongPtrA(d, GWLP_USERDATA));
    switch (m) {
    case WM_INITDIALOG:
        // The lParam of WM_INITDIALOG is the last argument of DialogBoxParamA, here the address of
        // the test's log.
        SetWindowLongPtrA(d, GWLP_USERDATA, lp);
        PostMessageA(d, WM_USER + 1, 0, 0);
        return TRUE;
    case WM_USER + 1: log->push_back("posted"); return TRUE;
    // Notes the cancel but never calls EndDialog, so the modal loop itself has to finish and
    // supply IDCANCEL.
    case WM_COMMAND:
        if (LOWORD(wp) == IDCANCEL) log->push_back("cancel");
        return TRUE;
    default: return FALSE;
    }
}

TEST_F(DialogTest, ModalRunHandlesTheDialogsOwnPostsBeforeTheUser) {
    MakeApp(0);
    for (const bool withHook : {true, false}) {
        SCOPED_TRACE(withHook);
        std::vector<std::string> log;
        // Captures the log of this pass, which is gone at the end of the loop body; the hook is
        // therefore cleared in each pass.
        if (withHook) plat::ui_set_dialog_hook([&](HWND, UINT) { log.push_back("user"); });
        EXPECT_EQ(DialogBoxParamA(DialogModule(IDD_QMTVIPPROFILE_DIALOG), IDD_QMTVIPPROFILE_DIALOG, nullptr,
                                  PostingDialogProc, reinterpret_cast<LPARAM>(&log)),
                  IDCANCEL);
        plat::ui_set_dialog_hook(nullptr);
        // Without a hook only the user entry is missing; the posted message still comes before the
        // cancel.
        const std::vector<std::string> expected =
            withHook ? std::vector<std::string>{"posted", "user", "cancel"} : std::vector<std::string>{"posted", "cancel"};
        EXPECT_EQ(log, expected);
    }
}

}  // namespace
}  // namespace tooltest
