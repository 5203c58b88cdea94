// The Feeder Setting page on a client item tree, and once over the minidriver's own tree.
#include <memory>

#include "FeederSetting.h"
#include "com/com.h"
#include "emulated_scanner/emulated_scanner.h"
#include "pages_test_support.h"
#include "wia/wia2.h"
#include "wia/wia_service.h"
#include "wia_service/client_item.h"
#include "wia_service/service_host.h"

namespace {

using namespace proppages;
using pagetest::PagesTest;

class FeederSettingTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        plat::ui_clear_message_boxes();  // boxes of earlier tests in the same process
        root_ = std::make_shared<plat::WiaClientItem>();
        root_->type = 0x8 | 0x4;
        root_->SetLong(kDocumentHandlingCapabilities, 0x5);
        // A child before the feeder, so that the name decides.
        other_ = root_->AddChild(0x1, u"Flatbed");
        other_->SetLong(kDocumentHandlingSelect, 0x2);
        feeder_ = root_->AddChild(0x1, u"Feeder");
    }
    void TearDown() override {
        TheFeederSetting().SetRoot(nullptr);
        PagesTest::TearDown();
    }
    HWND Open(IWiaItem2* root) {
        TheFeederSetting().SetRoot(root);
        if (root) root->Release();  // the page keeps its own reference
        return OpenPage(kFeederSettingTemplate, CCustomEx::DialogProc, nullptr);
    }
    std::shared_ptr<plat::WiaClientItem> root_, other_, feeder_;
};

TEST_F(FeederSettingTest, CheckingAndClearingTheBoxSwitchesDuplexOnTheFeeder) {
    struct Case {
        LONG before;
        bool check;
        LONG after;
    };
    for (const Case& c : {Case{0x21, true, 0x05}, Case{0x05, false, 0x21}, Case{0x121, true, 0x105}}) {
        SCOPED_TRACE(c.before);
        feeder_->SetLong(kDocumentHandlingSelect, c.before);
        feeder_->properties.erase(kDocumentHandlingOption);
        HWND h = Open(plat::wia2_item(root_));
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, kEnableDuplex)));
        EXPECT_EQ(IsDlgButtonChecked(h, kEnableDuplex), UINT((c.before & 0x4) ? BST_CHECKED : BST_UNCHECKED));
        CheckDlgButton(h, kEnableDuplex, c.check ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(Apply(h), PSNRET_NOERROR);
        EXPECT_EQ(feeder_->GetLong(kDocumentHandlingSelect), c.after);
        EXPECT_EQ(feeder_->GetLong(kDocumentHandlingOption), 512);
        EXPECT_EQ(other_->GetLong(kDocumentHandlingSelect), 0x2);
        EXPECT_EQ(root_->properties.count(kDocumentHandlingSelect), 0u);
        DestroyWindow(h);
    }
}

TEST_F(FeederSettingTest, WithoutDuplexTheBoxIsDisabledAndApplyWritesNothing) {
    root_->SetLong(kDocumentHandlingCapabilities, 0x1);
    feeder_->SetLong(kDocumentHandlingSelect, 0x21);
    HWND h = Open(plat::wia2_item(root_));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, kEnableDuplex)));
    CheckDlgButton(h, kEnableDuplex, BST_CHECKED);
    EXPECT_EQ(Apply(h), PSNRET_NOERROR);
    EXPECT_EQ(feeder_->GetLong(kDocumentHandlingSelect), 0x21);
    EXPECT_EQ(feeder_->properties.count(kDocumentHandlingOption), 0u);
}

TEST_F(FeederSettingTest, WithoutAFeederChildTheFirstChildStandsIn) {
    root_->children.pop_back();
    HWND h = Open(plat::wia2_item(root_));
    EXPECT_EQ(IsDlgButtonChecked(h, kEnableDuplex), UINT(BST_UNCHECKED));
    CheckDlgButton(h, kEnableDuplex, BST_CHECKED);
    Apply(h);
    EXPECT_EQ(other_->GetLong(kDocumentHandlingSelect), 0x6);
    EXPECT_EQ(other_->GetLong(kDocumentHandlingOption), 512);
}

TEST_F(FeederSettingTest, FailedReadsAndWritesStayWithTheHelper) {
    feeder_->SetLong(kDocumentHandlingSelect, 0x21);
    feeder_->writeFailure = E_ACCESSDENIED;
    HWND h = Open(plat::wia2_item(root_));
    CheckDlgButton(h, kEnableDuplex, BST_CHECKED);
    EXPECT_EQ(Apply(h), PSNRET_NOERROR);
    EXPECT_EQ(TheFeederSetting().Access().LastError(), "WriteLong, WritePropLong() failed");
    EXPECT_EQ(feeder_->properties.count(kDocumentHandlingOption), 0u);
    EXPECT_TRUE(plat::ui_message_boxes().empty());
}

// --- The minidrivers' own trees -----------------------------------------------------------

LONG RootLong(IWiaDrvItem* root, PROPID id) {
    plat::WiaItemProperty p;
    if (!plat::wia_read_property(plat::wia_item_context(root), id, &p)) return -1;
    return p.value.lVal;
}

// {2DA37B7C-8FA7-4BAF-AAD0-1AFBC3B701FC}: row 2, sheet-fed with duplex.
DEFINE_GUID(kRow2Class, 0x2DA37B7C, 0x8FA7, 0x4BAF, 0xAA, 0xD0, 0x1A, 0xFB, 0xC3, 0xB7, 0x01, 0xFC);
// {9ABC5AF8-77CE-4D33-85D4-3FBBECC06CF2}: row 17, sheet-fed with duplex.
DEFINE_GUID(kRow17Class, 0x9ABC5AF8, 0x77CE, 0x4D33, 0x85, 0xD4, 0x3F, 0xBB, 0xEC, 0xC0, 0x6C, 0xF2);
// {2EDD45DA-D075-471C-86A6-9DBEEFC97A49}: row 27, feeder and flatbed without duplex.
DEFINE_GUID(kRow27Class, 0x2EDD45DA, 0xD075, 0x471C, 0x86, 0xA6, 0x9D, 0xBE, 0xEF, 0xC9, 0x7A, 0x49);

// The drivers keep the selection and the option on their root item and name their one
// child "Top": the page finds the selection there and switches duplex through the driver.
TEST_F(FeederSettingTest, OverTheMinidriversThePageSwitchesDuplexOnTheRoot) {
    struct Case {
        const char* module;
        const GUID* clsid;
        bool duplex;
    };
    const Case cases[] = {
        {"vq5100QZWx.dll", &kRow2Class, true},
        {"vq3850Wx.dll", &kRow17Class, true},
        {"vq3850Wx.dll", &kRow27Class, false},
    };
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        wiasvc::ServiceHost host(scanner_.get(), *c.clsid, c.module);
        ASSERT_EQ(host.Open(), S_OK);
        IWiaDrvItem* root = nullptr;
        LONG error = 0;
        ASSERT_EQ(host.InitializeWia(pagetest::DeviceId(), u"0000\\Root", &root, &error), S_OK);
        ASSERT_EQ(host.MiniDrv()->drvInitItemProperties(plat::wia_item_context(root), 0, &error), S_OK);
        IWiaDrvItem* top = nullptr;
        ASSERT_EQ(root->GetFirstChildItem(&top), S_OK);
        ASSERT_EQ(host.MiniDrv()->drvInitItemProperties(plat::wia_item_context(top), 0, &error), S_OK);
        EXPECT_EQ((RootLong(root, kDocumentHandlingCapabilities) & 0x4) != 0, c.duplex);
        const LONG start = RootLong(root, kDocumentHandlingSelect);
        ASSERT_NE(start, -1);
        ASSERT_EQ(start & 0x4, 0);  // no duplex setting in the registry

        // Check the box: the root's selection gains duplex and loses front-only.
        HWND h = Open(wiasvc::NewClientItem(root, host.MiniDrv()));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(h, kEnableDuplex)) != FALSE, c.duplex);
        EXPECT_EQ(IsDlgButtonChecked(h, kEnableDuplex), UINT(BST_UNCHECKED));
        CheckDlgButton(h, kEnableDuplex, BST_CHECKED);
        EXPECT_EQ(Apply(h), PSNRET_NOERROR);
        DestroyWindow(h);
        const LONG checked = c.duplex ? ((start & ~0x24) | 0x4) : start;
        EXPECT_EQ(RootLong(root, kDocumentHandlingSelect), checked);
        // The driver's option takes only its own valid bits; a value outside them is refused.
        EXPECT_EQ(RootLong(root, kDocumentHandlingOption) & ~1, 0);
        plat::WiaItemProperty none;
        EXPECT_FALSE(plat::wia_read_property(plat::wia_item_context(top), kDocumentHandlingSelect, &none));

        // Opened again, the page shows what the driver holds; clearing the box selects the
        // front side only.
        h = Open(wiasvc::NewClientItem(root, host.MiniDrv()));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(IsDlgButtonChecked(h, kEnableDuplex), UINT(c.duplex ? BST_CHECKED : BST_UNCHECKED));
        CheckDlgButton(h, kEnableDuplex, BST_UNCHECKED);
        EXPECT_EQ(Apply(h), PSNRET_NOERROR);
        DestroyWindow(h);
        EXPECT_EQ(RootLong(root, kDocumentHandlingSelect), c.duplex ? ((start & ~0x24) | 0x20) : start);
        EXPECT_TRUE(plat::ui_message_boxes().empty());

        TheFeederSetting().SetRoot(nullptr);
        top->Release();
        host.MiniDrv()->drvUnInitializeWia(plat::wia_item_context(root));
    }
    CoUninitialize();
}

}  // namespace
