// The spin edit and the tree list on headless dialog controls.
#include <gtest/gtest.h>

#include "SpinEdit.h"
#include "TreeList.h"
#include "pages_test_support.h"
#include "win32/clock.h"

namespace {

using namespace proppages;

// Drives a spin edit and a grouped list on headless windows through the messages a user would
// cause, then checks what they hold, show and announce. ControlsTest builds a dialog with a bare
// edit and an up-down, and each of its tests attaches its own CSpinEdit, whose repeats come only
// when Tick moves the virtual clock. TreeListTest attaches a CTreeList to a list view: rows are
// added first, Refresh puts them on show, and clicks then open and close the groups.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::clock_set_virtual(true);
        dialog_ = CreateWindowExA(0, WC_DIALOG, "", 0, 100, 100, 300, 300, nullptr, nullptr, nullptr, nullptr);
        // The menu argument carries the control's id, the same 1032 that the tests hand to Attach.
        edit_ = CreateWindowExA(0, WC_EDITA, "", 0, 10, 10, 40, 20, dialog_, reinterpret_cast<HMENU>(1032), nullptr,
                                nullptr);
        upDown_ = CreateWindowExA(0, UPDOWN_CLASSA, "", 0, 50, 10, 12, 20, dialog_, reinterpret_cast<HMENU>(3004),
                                  nullptr, nullptr);
    }
    void TearDown() override {
        DestroyWindow(dialog_);
        // The clock switch is global to the process, so tests that run later need it set back.
        plat::clock_set_virtual(false);
    }
    std::string EditText() {
        char t[32] = {};
        GetWindowTextA(edit_, t, sizeof t);
        return t;
    }
    // Counts over the whole recorded list, not just what came since the last call.
    int Notifications() {
        int n = 0;
        for (const auto& m : plat::ui_messages_sent_to(dialog_)) n += m.message == WM_NOTIFY;
        return n;
    }
    // The clock has to move before the timers run, or none would be due. The tests count one Tick
    // as one repeat of a held key or button.
    void Tick() {
        plat::clock_advance(100);
        plat::ui_run_due_timers();
    }
    HWND dialog_ = nullptr, edit_ = nullptr, upDown_ = nullptr;
};

TEST_F(ControlsTest, SpinEditTakesTwoCharactersAndClampsOnLeaving) {
    CSpinEdit spin;
    // The upper bound comes before the lower one: start 0, top 4, bottom -4, step 1, then the
    // up-down's id.
    ASSERT_TRUE(spin.Attach(dialog_, 1032, 0, 4, -4, 1, 3004));
    EXPECT_EQ(SendMessageA(edit_, EM_GETLIMITTEXT, 0, 0), 2);
    EXPECT_EQ(EditText(), "0");
    SetWindowTextA(edit_, "");
    SendMessageA(edit_, WM_CHAR, '9', 0);
    EXPECT_EQ(Notifications(), 1);  // a digit is announced before the edit takes it
    SendMessageA(edit_, WM_CHAR, '9', 0);
    // The third digit is over the limit of two and is dropped. "99" is out of range but stays
    // until the edit is left.
    SendMessageA(edit_, WM_CHAR, '9', 0);
    EXPECT_EQ(EditText(), "99");
    SetWindowTextA(edit_, "9");
    SetFocus(edit_);
    // Moving the focus away is what makes the control pull 9 down to 4.
    SetFocus(dialog_);
    EXPECT_EQ(spin.GetValue(), 4);
    EXPECT_EQ(EditText(), "4");
    SetWindowTextA(edit_, "-9");
    SendMessageA(edit_, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(EditText(), "-4");
}

TEST_F(ControlsTest, HeldUpKeySpeedsUpAsItRepeats) {
    CSpinEdit spin;
    // The bounds lie far out so that no step in this test is cut short by the range.
    ASSERT_TRUE(spin.Attach(dialog_, 1032, 0, 100000, -100000, 1, 3004));
    SendMessageA(edit_, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(spin.GetValue(), 1);
    SendMessageA(edit_, WM_KEYDOWN, VK_UP, 0);  // auto-repeat of the key itself changes nothing
    EXPECT_EQ(spin.GetValue(), 1);
    std::vector<LONG> steps;
    LONG last = spin.GetValue();
    for (int tick = 1; tick <= 29; ++tick) {
        Tick();
        // Tick t is stored at index t - 1, as a difference, so the step size itself is checked and
        // not the running total.
        steps.push_back(spin.GetValue() - last);
        last = spin.GetValue();
    }
    for (int t = 1; t <= 9; ++t) EXPECT_EQ(steps[size_t(t - 1)], 1) << t;
    for (int t = 10; t <= 19; ++t) EXPECT_EQ(steps[size_t(t - 1)], 5) << t;
    // Index 19 is tick 20, the first step of 10; index 28 is tick 29, the first step of 50.
    EXPECT_EQ(steps[19], 10);
    EXPECT_EQ(steps[27], 10);
    EXPECT_EQ(steps[28], 50);
    SendMessageA(edit_, WM_KEYUP, VK_UP, 0);
    // The key went to the edit, but the repeat timer belongs to the up-down window.
    EXPECT_FALSE(plat::ui_timer_running(upDown_, kKeyboardRepeatTimer));
    const LONG held = spin.GetValue();
    Tick();
    EXPECT_EQ(spin.GetValue(), held);
    // Down key: one step down at once.
    SendMessageA(edit_, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(spin.GetValue(), held - 1);
    SendMessageA(edit_, WM_KEYUP, VK_DOWN, 0);
}

TEST_F(ControlsTest, MouseRepeatStopsWhileTheCursorIsElsewhere) {
    CSpinEdit spin;
    ASSERT_TRUE(spin.Attach(dialog_, 1032, 10, 50, 0, 1, 3004));
    RECT r{};
    GetWindowRect(upDown_, &r);
    plat::ui_set_cursor_pos(POINT{r.left + 2, r.bottom - 2});  // lower half
    // The message takes client coordinates: 18 of the 20 pixels down is the same spot as r.bottom
    // - 2 on the screen. The press itself makes one step, 10 to 9, before a timer runs.
    SendMessageA(upDown_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 18));
    EXPECT_EQ(spin.GetValue(), 9);
    Tick();
    EXPECT_EQ(spin.GetValue(), 8);
    plat::ui_set_cursor_pos(POINT{r.left + 2, r.top + 2});  // the other half
    // The button is still held, so the repeat goes on, but in the upper half it steps neither up
    // nor down.
    Tick();
    EXPECT_EQ(spin.GetValue(), 8);
    plat::ui_set_cursor_pos(POINT{r.right + 30, r.bottom - 2});  // outside
    Tick();
    EXPECT_EQ(spin.GetValue(), 8);
    SendMessageA(upDown_, WM_LBUTTONUP, 0, 0);
    EXPECT_FALSE(plat::ui_timer_running(upDown_, kMouseRepeatTimer));
}

TEST_F(ControlsTest, LargerStepsMoveByWholeSteps) {
    CSpinEdit spin;
    // Step 5, and 0 in place of an up-down id.
    ASSERT_TRUE(spin.Attach(dialog_, 1032, 0, 100, 0, 5, 0));
    // 12 lies between the steps 10 and 15 and goes on to 15, though 10 is nearer.
    EXPECT_TRUE(spin.SetValue(12));
    EXPECT_EQ(spin.GetValue(), 15);
    EXPECT_TRUE(spin.SetValue(10));
    EXPECT_EQ(spin.GetValue(), 10);
    // False means that the value did not change; 500 below is cut to 100 and still counts as a
    // change.
    EXPECT_FALSE(spin.SetValue(10));
    EXPECT_TRUE(spin.SetValue(500));
    EXPECT_EQ(spin.GetValue(), 100);
}

class TreeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = pagetest::LoadPagesModule();
        ASSERT_NE(module_, nullptr);
        dialog_ = CreateWindowExA(0, WC_DIALOG, "", 0, 0, 0, 400, 400, nullptr, nullptr, nullptr, nullptr);
        list_ = CreateWindowExA(0, WC_LISTVIEWA, "", 0, 0, 0, 350, 160, dialog_, reinterpret_cast<HMENU>(1004),
                                nullptr, nullptr);
        ASSERT_TRUE(tree_.Attach(reinterpret_cast<HINSTANCE>(module_), dialog_, 1004));
    }
    void TearDown() override {
        DestroyWindow(dialog_);
        FreeLibrary(module_);
    }
    std::vector<std::pair<std::string, int>> Shown() {
        std::vector<std::pair<std::string, int>> v;
        for (const auto& i : plat::ui_list_items(list_)) v.push_back({i.texts[0], i.image});
        return v;
    }
    // Rows are 16 pixels high, so item 4 is hit at y = 67, three pixels into its row. The index
    // counts the rows on show, so it shifts when a group opens or closes.
    void Click(int item) { SendMessageA(list_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, item * 16 + 3)); }
    HMODULE module_ = nullptr;
    HWND dialog_ = nullptr, list_ = nullptr;
    CTreeList tree_;
};

TEST_F(TreeListTest, GroupsOpenOneAtATimeWithTheirIcons) {
    tree_.AddColumn(2111, 150);
    tree_.AddColumn(2110, 200);
    const auto columns = plat::ui_list_columns(list_);
    ASSERT_EQ(columns.size(), 2u);
    // The column added last stands first: 2110 came second and is column 0.
    EXPECT_EQ(columns[0], (std::pair<std::string, int>{"Function", 200}));
    // The first row added to a group is its head.
    tree_.AddRow(0, 2075, "");
    tree_.AddRow(0, 2000, "MELKORA");
    tree_.AddRow(0, 2001, "vq-g09-03");
    tree_.AddRow(1, 2044, "No");
    tree_.AddRow(2, 2076, "");
    tree_.AddRow(2, 2003, "300 dpi");
    tree_.Refresh();
    using V = std::vector<std::pair<std::string, int>>;
    // Icon 1 marks a closed group with rows below it, 0 a head that stands alone.
    EXPECT_EQ(Shown(), (V{{"Standard Information", 1}, {"On Board IPC", 0}, {"Scanning Area", 1}}));
    EXPECT_EQ(plat::ui_list_items(list_)[1].texts[1], "No");
    Click(0);
    // An open head has icon 7, its last row 9, and a row with another after it 11.
    EXPECT_EQ(Shown(), (V{{"Standard Information", 7}, {"Vendor Identification", 11}, {"Product Identification", 9},
                          {"On Board IPC", 0}, {"Scanning Area", 1}}));
    EXPECT_EQ(tree_.OpenGroup(), 0);
    Click(2);  // a row that is not a head
    EXPECT_EQ(tree_.OpenGroup(), 0);
    Click(4);  // the second group's head closes the first
    EXPECT_EQ(Shown(), (V{{"Standard Information", 1}, {"On Board IPC", 0}, {"Scanning Area", 7},
                          {"Basic X Resolution", 9}}));
    EXPECT_EQ(tree_.OpenGroup(), 2);
    Click(2);
    EXPECT_EQ(tree_.OpenGroup(), -1);
    EXPECT_EQ(Shown().size(), 3u);
}

TEST_F(TreeListTest, StorageLimitsAreKept) {
    for (int i = 0; i < kTreeListRows; ++i) EXPECT_TRUE(tree_.AddRow(3, 2069, std::to_string(i)));
    EXPECT_FALSE(tree_.AddRow(3, 2069, "one too many"));
    EXPECT_EQ(tree_.RowCount(3), kTreeListRows);
    EXPECT_FALSE(tree_.AddRow(kTreeListGroups, 2069, "x"));
    EXPECT_FALSE(tree_.AddRow(-1, 2069, "x"));
    EXPECT_TRUE(tree_.AddRow(kTreeListGroups - 1, 2069, "x"));
    // Only group 3 and the last group hold rows, so the count reaches up to the highest group in
    // use and includes the empty ones.
    EXPECT_EQ(tree_.GroupCount(), kTreeListGroups);
    tree_.Refresh();
    SCROLLINFO si{};
    si.fMask = SIF_RANGE | SIF_PAGE;
    ASSERT_TRUE(GetScrollInfo(list_, SB_VERT, &si));
    EXPECT_EQ(si.nMax, 0);  // two items on a ten-row page
    Click(0);
    ASSERT_TRUE(GetScrollInfo(list_, SB_VERT, &si));
    // Opening group 3 gives 34 items, its rows and the other group's head. The range is the 24
    // that do not fit on the page, and the page size is a quarter of that, 6.
    EXPECT_EQ(si.nMax, 34 - 10);
    EXPECT_EQ(si.nPage, UINT((34 - 10) / 4));
}

}  // namespace
