// The Feeder Setting page on a client item tree, and once over the minidriver's own tree.
#include <memory>

#include "FeederSetting.h"
#include "com/com.h"
#include "emulated_scanner/emulated_scanner.h"
#include "pages_test_support.h"
#include "wia/wia2.h"
#include "wia/wia_service.h"
#include "wia_service/service_host.h"

namespace {

using namespace proppages;
using pagetest::PagesTest;

class FeederSettingTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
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

// --- The minidriver's own tree -------------------------------------------------------------

// A client item over a driver item, as the WIA service hands it to an application: the
// item name from the driver item, the other properties from the item's store, and writes
// checked by the driver's validation.
class DriverItem : public IWiaItem2, public IWiaPropertyStorage {
public:
    DriverItem(IWiaDrvItem* item, IWiaMiniDrv* driver) : item_(item), driver_(driver) { item_->AddRef(); }
    virtual ~DriverItem() { item_->Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IWiaItem2)
            *object = static_cast<IWiaItem2*>(this);
        else if (riid == IID_IWiaPropertyStorage)
            *object = static_cast<IWiaPropertyStorage*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetItemType(LONG* type) override { return item_->GetItemFlags(type); }
    HRESULT STDMETHODCALLTYPE GetRootItem(IWiaItem2** root) override {
        AddRef();
        *root = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumChildItems(const GUID*, IEnumWiaItem2** items) override {
        *items = new Children(item_, driver_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReadMultiple(ULONG count, const PROPSPEC specs[], PROPVARIANT values[]) override {
        BYTE* context = plat::wia_item_context(item_);
        if (count == 1 && specs[0].propid == WIA_IPA_ITEM_NAME) {
            BSTR name = nullptr;
            item_->GetItemName(&name);
            values[0].vt = VT_BSTR;
            values[0].bstrVal = name;
            return S_OK;
        }
        return wiasReadMultiple(context, count, specs, values, nullptr);
    }
    HRESULT STDMETHODCALLTYPE WriteMultiple(ULONG count, const PROPSPEC specs[], const PROPVARIANT values[],
                                            PROPID) override {
        BYTE* context = plat::wia_item_context(item_);
        for (ULONG i = 0; i < count; ++i) {
            plat::WiaItemProperty p;
            if (!plat::wia_read_property(context, specs[i].propid, &p)) return E_INVALIDARG;
        }
        HRESULT hr = wiasWriteMultiple(context, count, specs, values);
        LONG error = 0;
        if (SUCCEEDED(hr)) hr = driver_->drvValidateItemProperties(context, 0, count, specs, &error);
        return hr;
    }

private:
    class Children : public IEnumWiaItem2 {
    public:
        Children(IWiaDrvItem* parent, IWiaMiniDrv* driver) : driver_(driver) {
            parent->GetFirstChildItem(&next_);
        }
        virtual ~Children() {
            if (next_) next_->Release();
        }
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
        ULONG STDMETHODCALLTYPE Release() override {
            const ULONG n = --refs_;
            if (!n) delete this;
            return n;
        }
        HRESULT STDMETHODCALLTYPE Next(ULONG, IWiaItem2** items, ULONG* fetched) override {
            *fetched = 0;
            if (!next_) return S_FALSE;
            items[0] = new DriverItem(next_, driver_);
            *fetched = 1;
            IWiaDrvItem* sibling = nullptr;
            next_->GetNextSiblingItem(&sibling);
            next_->Release();
            next_ = sibling;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }

    private:
        IWiaDrvItem* next_ = nullptr;
        IWiaMiniDrv* driver_;
        ULONG refs_ = 1;
    };

    IWiaDrvItem* item_;
    IWiaMiniDrv* driver_;
    ULONG refs_ = 1;
};

LONG RootLong(IWiaDrvItem* root, PROPID id) {
    plat::WiaItemProperty p;
    if (!plat::wia_read_property(plat::wia_item_context(root), id, &p)) return -1;
    return p.value.lVal;
}

// The minidriver keeps 3088 and 38914 on its root item and names its one child "Top"; the
// page looks for both on the feeder item, so over this driver it reads the first child,
// finds no selection there and writes nothing.
TEST_F(FeederSettingTest, OverTheMinidriverThePageFindsNoSelectionAndWritesNothing) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    {
        wiasvc::ServiceHost host(scanner_.get(), emu::kVq5100IoctlRowClass);
        ASSERT_EQ(host.Open(), S_OK);
        IWiaDrvItem* root = nullptr;
        LONG error = 0;
        ASSERT_EQ(host.InitializeWia(pagetest::DeviceId(), u"0000\\Root", &root, &error), S_OK);
        ASSERT_EQ(host.MiniDrv()->drvInitItemProperties(plat::wia_item_context(root), 0, &error), S_OK);
        IWiaDrvItem* top = nullptr;
        ASSERT_EQ(root->GetFirstChildItem(&top), S_OK);
        ASSERT_EQ(host.MiniDrv()->drvInitItemProperties(plat::wia_item_context(top), 0, &error), S_OK);
        const LONG capabilities = RootLong(root, kDocumentHandlingCapabilities);
        const LONG select = RootLong(root, kDocumentHandlingSelect);
        const LONG option = RootLong(root, kDocumentHandlingOption);
        ASSERT_NE(select, -1);
        ASSERT_NE(option, -1);
        plat::WiaItemProperty none;
        EXPECT_FALSE(plat::wia_read_property(plat::wia_item_context(top), kDocumentHandlingSelect, &none));

        HWND h = Open(new DriverItem(root, host.MiniDrv()));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(h, kEnableDuplex)) != FALSE, (capabilities & 0x4) != 0);
        EXPECT_EQ(IsDlgButtonChecked(h, kEnableDuplex), UINT(BST_UNCHECKED));
        EXPECT_EQ(TheFeederSetting().Access().LastError(), "ReadLong, ReadPropLong() failed");
        CheckDlgButton(h, kEnableDuplex, BST_CHECKED);
        EXPECT_EQ(Apply(h), PSNRET_NOERROR);
        EXPECT_EQ(RootLong(root, kDocumentHandlingSelect), select);
        EXPECT_EQ(RootLong(root, kDocumentHandlingOption), option);
        EXPECT_FALSE(plat::wia_read_property(plat::wia_item_context(top), kDocumentHandlingOption, &none));
        DestroyWindow(h);
        TheFeederSetting().SetRoot(nullptr);
        top->Release();
        host.MiniDrv()->drvUnInitializeWia(plat::wia_item_context(root));
    }
    CoUninitialize();
}

}  // namespace
