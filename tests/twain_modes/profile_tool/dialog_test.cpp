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

RECT client_rect_of(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

class DialogTest : public ToolTest {
protected:
    // An app whose language group is `group` (through a language module of that group).
    void MakeApp(int group) {
        if (group != 0) {
            const WORD language = group == 1 ? 0x0419 : 0x0409;
            AddLanguageModule(group == 1 ? "QmTVIPProfile_0419.so" : "QmTVIPProfile_0409.so");
            plat::set_user_default_lang_id(language);
        }
        m_app = std::make_unique<CQmTVIPProfileApp>(kToolPath);
        m_app->LoadLanguageResources();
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
    SendMessageA(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(model));
    EXPECT_STREQ(model, "vq-5100QZ");
    EXPECT_STREQ(ModelList[0], "vq-5100QZ");
    EXPECT_TRUE(dlg.CloseCommandEnabled());
    const RECT placeholder = client_rect_of(d, IDC_STEP_PLACEHOLDER);
    EXPECT_EQ(placeholder.left, 56);
    EXPECT_EQ(placeholder.top, 116);
}

struct IconCase {
    int group;
    int dpiX, dpiY;
    bool russianSystem;
    int move;  // to the right
    int size;
};

class StepIconTest : public DialogTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(StepIconTest, MovesByTheScreenResolutionAndTheLanguageGroup) {
    const IconCase& c = GetParam();
    MakeApp(c.group);
    plat::ui_set_screen_dpi(c.dpiX, c.dpiY);
    plat::set_system_default_lcid(c.russianSystem ? 0x0419 : 0x0409);
    CQmTVIPProfileDlg dlg(*m_app);
    HWND d = dlg.Create();
    ASSERT_NE(d, nullptr);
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
    EXPECT_EQ(dlg.ScanProc().TwState(), 2);
    INT_PTR result = 0;
    EXPECT_TRUE(plat::ui_dialog_ended(d, &result));
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DialogTest, SystemCloseCommandEndsTheDialogOnlyWhileEnabled) {
    MakeApp(0);
    CQmTVIPProfileDlg dlg(*m_app);
    HWND d = dlg.Create();
    SendMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(plat::ui_dialog_ended(d));
}

TEST_F(DialogTest, ModalRunEndsWithTheQueueWhenNoOneUsesIt) {
    MakeApp(0);
    CQmTVIPProfileDlg dlg(*m_app);
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_EQ(dlg.Window(), nullptr);
}

}  // namespace
}  // namespace tooltest
