// The About page: version rows, the drivers folder, the port module, and the support link
// with its painting, hover and click.
#include "AboutPage.h"
#include "pages_test_support.h"
#include "shell/shell.h"
#include "win32/clock.h"
#include "win32/profile.h"

namespace {

using namespace proppages;
using pagetest::PagesTest;

// Opens the About page for a given model and reads its controls back. What the page is to show,
// such as file versions and the link file, is put in place before Open is called.
class AboutTest : public PagesTest {
protected:
    void TearDown() override {
        // The version table and the record of opened addresses are kept outside the fixture, so
        // they are emptied here to keep one test's entries out of the next.
        plat::file_version_clear();
        plat::shell_clear_executed();
        PagesTest::TearDown();
    }
    HWND Open(const std::u16string& product) {
        // The product has to be listed before the session is initialised, since the session is
        // what the page is then opened on.
        ListDevice(product);
        InitializeSession(true);
        TheSession().mustInitialize = false;
        page_ = new CAboutPage;
        HWND h = OpenPage(kAboutTemplate, CAboutPage::DialogProc, page_);
        EXPECT_NE(h, nullptr);
        return h;
    }
    static std::string Text(HWND d, int id) {
        char t[512] = {};
        GetDlgItemTextA(d, id, t, sizeof t);
        return t;
    }
    // Takes the folder function itself, so the same helper serves the Windows folder and the
    // system folder.
    static std::string Folder(UINT (*get)(LPSTR, UINT)) {
        char f[MAX_PATH] = {};
        get(f, MAX_PATH);
        return f;
    }
    // Writes the address the way an Internet shortcut stores it. Without this call the page falls
    // back to its default address.
    void WriteLinkFile(const char* url) {
        const std::string file = Folder(GetSystemDirectoryA) + "\\ROVARAD.URL";
        WritePrivateProfileStringA("InternetShortcut", "URL", url, file.c_str());
    }
    CAboutPage* page_ = nullptr;
};

TEST_F(AboutTest, DriversFolderFollowsTheSystemFolderName) {
    EXPECT_EQ(DriversFolder("C:\\Windows\\system32"), "C:\\Windows\\system32\\Drivers");
    // A system folder without the "32" still leads to the drivers folder under system32.
    EXPECT_EQ(DriversFolder("C:\\Windows\\system"), "C:\\Windows\\system32\\Drivers");
}

TEST_F(AboutTest, VersionRowsComeFromTheVersionTable) {
    const std::string windows = Folder(GetWindowsDirectoryA), system = Folder(GetSystemDirectoryA);
    plat::file_version_set(windows + "\\TWAIN_32\\Wqscan32\\WQTW32.DLL", 3, 1, 0, 7);
    plat::file_version_set(windows + "\\TWAIN_32\\Wqscan32\\vqfam13.dll", 2, 0, 0, 1);
    plat::file_version_set(system + "\\vq5100QZWx.dll", 5, 4, 3, 2);
    plat::file_version_set(DriversFolder(system) + "\\USBSCAN.SYS", 10, 0, 0, 1);
    HWND h = Open(u"vq-g13-01");  // listed on a "\\.\Usbscan" port
    EXPECT_EQ(Text(h, 1033), "3.1.0.7");
    EXPECT_EQ(Text(h, 1034), "2.0.0.1");
    EXPECT_EQ(Text(h, 1035), "5.4.3.2");
    EXPECT_EQ(Text(h, 1036), "not found");
    EXPECT_EQ(Text(h, 1011), "USB Port Mapper version");
    EXPECT_EQ(Text(h, 1037), "10.0.0.1");
    EXPECT_EQ(Text(h, 1038), "not found");
}

TEST_F(AboutTest, AModelNotInTheTableShowsNotFound) {
    const std::string windows = Folder(GetWindowsDirectoryA);
    plat::file_version_set(windows + "\\TWAIN_32\\Wqscan32\\vqfam13.dll", 2, 0, 0, 1);
    // The table compares exactly: another case is another model here.
    HWND h = Open(u"VQ-G13-01");
    EXPECT_EQ(Text(h, 1034), "not found");
    EXPECT_EQ(FamilyModule("MELKORA", "vq-g13-01"), "vqfam13.dll");
    // A model that isn't in the table gives an empty module name, not an error.
    EXPECT_EQ(FamilyModule("MELKORA", "vq-g99-01"), "");
}

TEST_F(AboutTest, PortModuleByGroupAndConnection) {
    bool usb = false;
    // For groups 15 and 16 the port name decides between the USB and the SCSI module, and the last
    // argument reports which it was. "USBSCAN3" counts as USB too, so case doesn't matter.
    EXPECT_EQ(PortModule(16, -1, "\\\\.\\Usbscan0", &usb), "vq5100QZWx.dll");
    EXPECT_TRUE(usb);
    EXPECT_EQ(PortModule(16, -1, "\\\\.\\Scsiscan0", &usb), "vq5100QZSx.dll");
    EXPECT_FALSE(usb);
    EXPECT_EQ(PortModule(15, -1, "\\\\.\\USBSCAN3", &usb), "vq5100QZW.dll");
    EXPECT_TRUE(usb);
    // Other groups ask the model's facts, not the port.
    EXPECT_EQ(PortModule(9, -1, "\\\\.\\Usbscan0", &usb), "vq2650s.dll");
    EXPECT_FALSE(usb);
    const PROPPAGE_MODEL models[] = {{7, "MELKORA", 6, "vq-g08", "m.dll", 8, 0}, {}};
    PROPPAGE_MODEL_INFO info[2] = {};
    // The flag goes together with the interface kind set on the next line. For this model they
    // give the USB module even though the port name is a SCSI one.
    info[0].flags = kInfoInterface;
    info[0].interfaceKind = 16;
    const ModelTables small{models, info};
    SetModelTables(&small);
    EXPECT_EQ(PortModule(8, 0, "\\\\.\\Scsiscan0", &usb), "vq2650u8.dll");
    EXPECT_TRUE(usb);
    // The tables are local to this test, so the pointer to them is dropped before they go out of
    // scope.
    SetModelTables(nullptr);
}

TEST_F(AboutTest, TheLinkOpensOnlyWebAddresses) {
    const std::string fallback = LoadText(2501);
    struct Case {
        const char* url;
        bool kept;
    };
    const Case cases[] = {{"https://www.example.com/help", true},
                          {"HTTP://www.example.com/", true},
                          {"C:\\Windows\\system32\\calc.exe", false},
                          {"file:///C:/Windows/system32/calc.exe", false},
                          {"https://", false},
                          {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SupportAddress(c.url, fallback), c.kept ? std::string(c.url) : fallback);
    }
    // Through the page: a program path in the file opens the default address.
    WriteLinkFile("C:\\Windows\\system32\\cmd.exe");
    HWND h = Open(u"vq-g13-01");
    EXPECT_EQ(page_->Address(), fallback);
    // Sends the notification that a click on a static control gives its parent, so the page's own
    // command handling is tested.
    SendMessageA(h, WM_COMMAND, MAKEWPARAM(kLink, STN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(h, kLink)));
    const auto executed = plat::shell_executed();
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0].verb, "open");
    EXPECT_EQ(executed[0].file, fallback);
    EXPECT_EQ(executed[0].show, SW_SHOWNORMAL);
}

TEST_F(AboutTest, TheLinkPaintsHoversAndKeepsItsCorner) {
    // Virtual time lets the hover timer run only when the test moves the clock.
    plat::clock_set_virtual(true);
    WriteLinkFile("https://www.example.com/support");
    HWND h = Open(u"vq-g13-01");
    HWND link = GetDlgItem(h, kLink);
    const std::string url = "https://www.example.com/support";
    EXPECT_EQ(page_->Address(), url);
    EXPECT_EQ(Text(h, kLink), url);
    EXPECT_EQ(page_->Cursor(), kHandCursor);
    // The template puts the control at (40, 140) with size 300 × 14: its corner is (340, 154).
    RECT r{};
    GetWindowRect(link, &r);
    POINT corner{r.right, r.bottom};
    ScreenToClient(h, &corner);
    EXPECT_EQ(corner.x, 340);
    EXPECT_EQ(corner.y, 154);
    // The control is fitted to the text at 7 pixels a character. This address has 31 characters,
    // so the width is 217 and, with the right edge kept at 340, the left edge moves from 40 to
    // 123.
    EXPECT_EQ(r.right - r.left, LONG(7 * url.size()));

    SendMessageA(link, WM_PAINT, 0, 0);
    ASSERT_EQ(page_->Paints().size(), 1u);
    EXPECT_EQ(page_->Paints()[0].color, kLinkNormal);
    EXPECT_TRUE(page_->Paints()[0].underlined);
    EXPECT_EQ(page_->Paints()[0].text, url);
    EXPECT_EQ(page_->Paints()[0].format, kLinkFormat);
    EXPECT_EQ(page_->Paints()[0].background, kButtonFace);
    // Hover: the yellow text, and a timer that checks the cursor.
    plat::ui_set_cursor_pos(POINT{r.left + 2, r.top + 2});
    SendMessageA(link, WM_MOUSEMOVE, 0, 0);
    EXPECT_TRUE(page_->Hover());
    EXPECT_EQ(page_->Paints().back().color, kLinkHover);
    EXPECT_TRUE(plat::ui_timer_running(h, 1));
    plat::clock_advance(200);
    plat::ui_run_due_timers();
    EXPECT_TRUE(page_->Hover());  // still over it
    // The cursor leaves without a mouse message, so only the timer can notice. It then restores
    // the normal colour and stops itself.
    plat::ui_set_cursor_pos(POINT{r.left - 10, r.top - 10});
    plat::clock_advance(200);
    plat::ui_run_due_timers();
    EXPECT_FALSE(page_->Hover());
    EXPECT_EQ(page_->Paints().back().color, kLinkNormal);
    EXPECT_FALSE(plat::ui_timer_running(h, 1));
    // Moving over the page also ends the hover.
    SendMessageA(link, WM_MOUSEMOVE, 0, 0);
    // No time passes here, so the hover ends through the page's own mouse message and not through
    // the timer.
    SendMessageA(h, WM_MOUSEMOVE, 0, 0);
    EXPECT_FALSE(page_->Hover());
    // A click on the link opens the address.
    SendMessageA(link, WM_LBUTTONUP, 0, 0);
    // Exactly one entry also shows that painting and hovering opened nothing.
    ASSERT_EQ(plat::shell_executed().size(), 1u);
    EXPECT_EQ(plat::shell_executed()[0].file, url);
}

TEST_F(AboutTest, WithoutTheLinkFileTheDefaultAddressIsShown) {
    HWND h = Open(u"vq-g13-01");
    EXPECT_EQ(Text(h, kLink), LoadText(2501));
    SendMessageA(h, WM_PAINT, 0, 0);
    // One paint message to the page draws the bitmap once.
    EXPECT_EQ(page_->BitmapPaints(), 1);
}

}  // namespace
