// The module's classes as the shell and the scan dialog use them.
#include <cstring>

#include "ShellExt.h"
#include "child_process.h"
#include "com/com.h"
#include "pages_test_support.h"
#include "win32/errors.h"
#include "win32/memory.h"
#include "win32/registry.h"

namespace {

using namespace proppages;
using pagetest::PagesTest;

// The shell's data object: the item names, and the item itself when given.
class DataObject : public plat::RefCounted<IDataObject> {
public:
    // Takes over the caller's reference to item: there is no AddRef here, and the destructor does
    // the one Release. A caller can therefore pass a fresh reference straight in. A null item is
    // allowed.
    DataObject(std::vector<std::u16string> names, IWiaItem2* item) : names_(std::move(names)), item_(item) {}
    ~DataObject() override {
        if (item_) item_->Release();
    }
    // A request for IWiaItem2 hands out the stored item, a separate object, with a new reference
    // for the caller. Without an item the request falls through to QueryThis, which is offered
    // IDataObject only.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IWiaItem2 && item_) {
            item_->AddRef();
            *object = item_;
            return S_OK;
        }
        return QueryThis(riid, object, {IID_IDataObject});
    }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (format->cfFormat != RegisterClipboardFormatA("WIAItemNames")) return E_FAIL;
        std::u16string block;
        // Each name ends in a zero and one more zero closes the list. The single name "a:b" gives
        // 3 + 1 + 1 = 5 units, so 10 bytes; an empty list is one zero, 2 bytes.
        for (const auto& n : names_) block += n + u'\0';
        block += u'\0';
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = GlobalAlloc(0, block.size() * 2);
        std::memcpy(GlobalLock(medium->hGlobal), block.data(), block.size() * 2);
        GlobalUnlock(medium->hGlobal);
        // With no release object named, the block belongs to the receiver, which has to free it.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC*) override { return S_OK; }

private:
    std::vector<std::u16string> names_;
    IWiaItem2* item_;
};

// Collect is a plain callback without access to the fixture, so its results live here. They
// outlast a test: SetUp empties the ids, TearDown the handles.
std::vector<UINT> g_added;
std::vector<HPROPSHEETPAGE> g_pages;
// Stands in for the sheet's add-page callback. A page whose record can't be read is answered with
// FALSE and not stored, so TearDown won't destroy it.
BOOL Collect(HPROPSHEETPAGE page, LPARAM) {
    plat::PropSheetPageInfo info{};
    if (!plat::ui_page_info(page, &info)) return FALSE;
    g_added.push_back(info.templateId);
    g_pages.push_back(page);
    return TRUE;
}

class ExtensionTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        CoInitialize(nullptr);  // as the shell's thread is
        g_added.clear();
        root_ = std::make_shared<plat::WiaClientItem>();
        root_->type = 0x8 | 0x4 | 0x40;
        feeder_ = root_->AddChild(0x1, u"Feeder");
        plat::wia2_add_device(pagetest::DeviceId(), root_);
    }
    void TearDown() override {
        // The host lets go of the pages it never showed, and of the sheet's object, whose
        // extra reference from AddPages stands for the sheet's lifetime.
        for (HPROPSHEETPAGE p : g_pages) DestroyPropertySheetPage(p);
        // The list outlives the fixture; handles left in it would be destroyed a second time after
        // the next test.
        g_pages.clear();
        if (ext_)
            while (ext_->Release() > 0) {
            }
        plat::wia2_clear_devices();
        CoUninitialize();
        // The base class unloads the module, so the pages and the extension object, whose code
        // lives there, have to be gone by now.
        PagesTest::TearDown();
    }
    // Gets the object from the module's own class factory, so no test depends on the classes being
    // registered. The caller owns the returned reference; a failed step is reported and the result
    // stays null.
    template <class I>
    I* Create(REFCLSID clsid, REFIID iid) {
        auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module_, "DllGetClassObject"));
        IClassFactory* factory = nullptr;
        EXPECT_EQ(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        I* object = nullptr;
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)), S_OK);
            factory->Release();
        }
        return object;
    }
    HRESULT Initialize(std::vector<std::u16string> names, IWiaItem2* item = nullptr) {
        // The object is made on first use and kept, so several calls in one test initialize the
        // same object again.
        if (!ext_) ext_ = Create<IShellExtInit>(CLSID_ShellExt, IID_IShellExtInit);
        auto* data = new DataObject(std::move(names), item);
        const HRESULT hr = ext_->Initialize(nullptr, data, nullptr);
        // Drops the test's own reference. Whatever the extension wants to keep from the data
        // object needs a reference of its own.
        data->Release();
        return hr;
    }
    std::vector<UINT> AddPages() {
        IShellPropSheetExt* sheet = nullptr;
        ext_->QueryInterface(IID_IShellPropSheetExt, reinterpret_cast<void**>(&sheet));
        // E_FAIL is the expected answer even when pages were added; the ids gathered by Collect
        // tell what happened. They add up if a test calls this twice.
        EXPECT_EQ(sheet->AddPages(Collect, 0), E_FAIL);
        sheet->Release();
        return g_added;
    }
    IShellExtInit* ext_ = nullptr;
    std::shared_ptr<plat::WiaClientItem> root_, feeder_;
};

TEST_F(ExtensionTest, InitializeTakesExactlyOneNameWithoutColon) {
    ext_ = Create<IShellExtInit>(CLSID_ShellExt, IID_IShellExtInit);
    EXPECT_EQ(ext_->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(Initialize({pagetest::DeviceId(), pagetest::DeviceId()}), E_FAIL);
    EXPECT_EQ(Initialize({u"a:b"}), E_FAIL);
    EXPECT_EQ(Initialize({}), E_FAIL);
    // 64 characters are too many, while the accepted device id has 43: 38 for the braced part and
    // 5 for the rest.
    EXPECT_EQ(Initialize({std::u16string(64, u'x')}), E_FAIL);
    // The refused names must be turned down before a device is created, hence the count of zero.
    EXPECT_EQ(plat::wia2_create_device_calls(), 0);
    EXPECT_EQ(Initialize({pagetest::DeviceId()}), S_OK);
    // Without an item in the data object, the extension has to create the device itself.
    EXPECT_EQ(plat::wia2_create_device_calls(), 1);
    // An item of another kind is refused.
    auto folder = root_->AddChild(0x4, u"Folder");
    EXPECT_EQ(Initialize({pagetest::DeviceId()}, plat::wia2_item(folder)), E_FAIL);
    EXPECT_EQ(Initialize({pagetest::DeviceId()}, plat::wia2_item(feeder_)), S_OK);
    // The count hasn't moved: when the shell hands over an item, that item is used and no second
    // device is created.
    EXPECT_EQ(plat::wia2_create_device_calls(), 1);
}

TEST_F(ExtensionTest, RootGetsDiagnosisDeviceInfoDeviceSetAndAbout) {
    ListDevice(u"vq-g09-03");
    ASSERT_EQ(Initialize({pagetest::DeviceId()}), S_OK);
    // The comparison covers the order of the pages as well as their presence.
    EXPECT_EQ(AddPages(), (std::vector<UINT>{1021, 1023, 1027, 103}));
    // The pages hold the device: the driver stops polling.
    ASSERT_GE(backend_->records.size(), 2u);
    EXPECT_EQ(backend_->records[0].in[4], 5);
    EXPECT_EQ(backend_->records[0].in[8], 1);
}

TEST_F(ExtensionTest, NoSettingsPageRowDropsDeviceSet) {
    ListDevice(u"VQ-G12-02");
    ASSERT_EQ(Initialize({pagetest::DeviceId()}), S_OK);
    // Compared with the full list of the root test, 1027 alone is gone and the others keep their
    // order.
    EXPECT_EQ(AddPages(), (std::vector<UINT>{1021, 1023, 103}));
}

TEST_F(ExtensionTest, ImageItemGetsFeederSettingOnly) {
    ListDevice(u"vq-g09-03");
    ASSERT_EQ(Initialize({pagetest::DeviceId()}, plat::wia2_item(feeder_)), S_OK);
    // The item of type 0x1 replaces the root's whole list, so even page 103, which the root gets
    // in every case here, is absent.
    EXPECT_EQ(AddPages(), (std::vector<UINT>{1028}));
}

// The Feeder Setting page works on the root of the item the shell handed over.
TEST_F(ExtensionTest, FeederSettingPageSetsDuplexOnTheSelectedScanner) {
    // The page looks at bit 0x4 of this root value to decide whether the box is enabled; 0x5
    // contains it.
    root_->SetLong(3086, 0x5);
    feeder_->SetLong(3088, 0x21);
    ListDevice(u"vq-g09-03");
    ASSERT_EQ(Initialize({pagetest::DeviceId()}, plat::wia2_item(feeder_)), S_OK);
    // Has to stop the test on a mismatch, since g_pages[0] is used next.
    ASSERT_EQ(AddPages(), (std::vector<UINT>{1028}));
    HWND sheet = CreateWindowExA(0, WC_DIALOG, "", 0, 0, 0, 500, 500, nullptr, nullptr, nullptr, nullptr);
    HWND page = plat::ui_create_page(g_pages[0], sheet);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 201)));
    CheckDlgButton(page, 201, BST_CHECKED);
    // No real property sheet runs here, so the apply notification is built by hand. The box must
    // be set before it is sent, because the page reads the box then.
    NMHDR n{sheet, 0, PSN_APPLY};
    SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    // Duplex clears 0x20 and sets 0x4: 0x21 becomes 0x01, then 0x05.
    EXPECT_EQ(feeder_->GetLong(3088), 0x05);
    EXPECT_EQ(feeder_->GetLong(38914), 512);
    // The page is a child of this window and is destroyed with it.
    DestroyWindow(sheet);
}

TEST_F(ExtensionTest, UnknownModelOrOfflineDeviceGetsAboutOnly) {
    ListDevice(u"vq-unknown");
    // Initialize still succeeds for a model the module doesn't know; the difference shows only
    // when the pages are added.
    ASSERT_EQ(Initialize({pagetest::DeviceId()}), S_OK);
    EXPECT_EQ(AddPages(), (std::vector<UINT>{103}));
}

TEST_F(ExtensionTest, OfflineDeviceGetsAboutOnly) {
    ListDevice(u"vq-g09-03");
    // Must follow ListDevice, which creates the backend. From here a status poll reports state 0
    // without asking the driver.
    backend_->online = false;
    ASSERT_EQ(Initialize({pagetest::DeviceId()}), S_OK);
    EXPECT_EQ(AddPages(), (std::vector<UINT>{103}));
}

TEST_F(ExtensionTest, HeldTwainMutexGetsAboutOnly) {
    ListDevice(u"vq-g09-03");
    TouchFile(TwainFolder() + "\\Wqtw0907.ds");
    // Created without taking ownership. A second process has to hold it, because a mutex never
    // blocks the thread that already owns it.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "WqtwStiMutex0907");
    const std::string ready = childtest::unique_name("ready");
    // Made before the child starts, so that the child can find it by name. The wait below ends
    // once the child signals it, and gives up after 10 seconds.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
    PROCESS_INFORMATION child = childtest::start_child("hold-mutex \"WqtwStiMutex0907\" \"" + ready + "\"");
    // The child goes on every path, or it would keep the test's output open.
    struct Stop {
        PROCESS_INFORMATION& child;
        ~Stop() {
            // Without a process handle the child never started and there is nothing to end.
            if (!child.hProcess) return;
            TerminateProcess(child.hProcess, 0);
            childtest::finish_child(child);
        }
    } stop{child};
    ASSERT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
    CloseHandle(event);
    ASSERT_EQ(Initialize({pagetest::DeviceId()}), S_OK);
    EXPECT_EQ(AddPages(), (std::vector<UINT>{103}));
    CloseHandle(mutex);
}

TEST_F(ExtensionTest, ContextMenuAndCommandStrings) {
    ASSERT_EQ(Initialize({pagetest::DeviceId()}), S_OK);
    IContextMenu* menu = nullptr;
    ASSERT_EQ(ext_->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
    char text[32] = {};
    EXPECT_EQ(menu->GetCommandString(0, GCS_HELPTEXTA, nullptr, text, sizeof text), E_FAIL);
    EXPECT_EQ(menu->GetCommandString(1, GCS_VERBA, nullptr, text, sizeof text), E_FAIL);
    EXPECT_EQ(menu->GetCommandString(0, GCS_VERBA, nullptr, text, sizeof text), S_OK);
    EXPECT_STREQ(text, "ChangeRoot");
    char16_t wide[16] = {};
    // The wide form travels through the same LPSTR parameter, and its size counts characters, not
    // bytes.
    EXPECT_EQ(menu->GetCommandString(0, GCS_VERBW, nullptr, reinterpret_cast<LPSTR>(wide), 16), S_OK);
    EXPECT_EQ(std::u16string(wide), u"ChangeRoot");
    EXPECT_EQ(menu->GetCommandString(0, GCS_VALIDATEA, nullptr, nullptr, 0), S_OK);
    // A short buffer cuts the text and still succeeds: size 5 leaves room for four letters and the
    // closing zero.
    EXPECT_EQ(menu->GetCommandString(0, GCS_VERBA, nullptr, text, 5), S_OK);
    EXPECT_STREQ(text, "Chan");

    HMENU popup = CreatePopupMenu();
    // The result is the number of command ids used. The single entry takes the first id offered,
    // 300, which makes it command 0 in the other calls.
    EXPECT_EQ(menu->QueryContextMenu(popup, 0, 300, 400, 0), 1);
    const auto items = plat::shell_menu_items(popup);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 300u);
    EXPECT_EQ(items[0].text, "Kvxacmgr...");
    plat::shell_set_menu_insert_failure(true);
    EXPECT_EQ(menu->QueryContextMenu(popup, 0, 300, 400, 0), E_FAIL);
    plat::shell_set_menu_insert_failure(false);
    DestroyMenu(popup);

    CMINVOKECOMMANDINFO invoke{};
    // A verb pointer with a zero high part is a command number. 1 is past the only entry, and null
    // is number 0, the entry itself.
    invoke.lpVerb = reinterpret_cast<LPCSTR>(UINT_PTR(1));
    EXPECT_EQ(menu->InvokeCommand(&invoke), E_FAIL);
    invoke.lpVerb = nullptr;
    EXPECT_EQ(menu->InvokeCommand(&invoke), S_OK);
    const auto runs = plat::shell_executed();
    // Exactly one start also shows that the refused command 1 launched nothing.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].file, "C:\\windows\\system32\\kvxacmgr.exe");
    EXPECT_EQ(runs[0].show, SW_SHOW);
    menu->Release();
}

TEST_F(ExtensionTest, ScanDialogExtensionLeavesEverythingToTheSystem) {
    IWiaUIExtension* ui = Create<IWiaUIExtension>(CLSID_WiaUIExtension, IID_IWiaUIExtension);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->DeviceDialog(nullptr), E_NOTIMPL);
    EXPECT_EQ(ui->GetDeviceIcon(nullptr, nullptr, 0), E_NOTIMPL);
    EXPECT_EQ(ui->GetDeviceBitmapLogo(nullptr, nullptr, 0, 0), E_NOTIMPL);
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module_, "DllCanUnloadNow"));
    // The living object keeps the module in use. Create has already released the factory, so the
    // Release below drops the last reference and unloading is allowed.
    EXPECT_EQ(canUnload(), S_FALSE);
    ui->Release();
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ExtensionTest, RegistrationWritesTheClassesAndHandlersAndRemovesThem) {
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"));
    auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer"));
    ASSERT_EQ(reg(), S_OK);
    // Reads a text value, or the key's default value when name is null. A missing key and a
    // missing value both give "-".
    const auto text = [](const std::string& path, const char* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string("-");
        char value[512] = {};
        // One byte is held back so that the zeroed buffer still ends the text if the stored value
        // has no terminator.
        DWORD size = sizeof value - 1, type = 0;
        const LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        return r == ERROR_SUCCESS ? std::string(value) : std::string("-");
    };
    const std::string shell = "CLSID\\{320909AC-5EFF-4436-B2DD-503BA30076C7}";
    EXPECT_EQ(text(shell, nullptr), "ShellExt Class");
    EXPECT_EQ(text(shell + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(text("CLSID\\{E570B11B-383E-4278-85BF-2DAE21741630}", nullptr), "WiaUIExtension Class");
    const std::string imaging = "CLSID\\{C7F814B3-028C-49D2-B460-66904B86940E}\\shellex\\";
    EXPECT_EQ(text(imaging + "PropertySheetHandlers", "{320909AC-5EFF-4436-B2DD-503BA30076C7}"), "KvxExt extension");
    EXPECT_EQ(text(imaging + "WiaDialogExtensionHandlers", "{E570B11B-383E-4278-85BF-2DAE21741630}"),
              "KvxExt extension");
    ASSERT_EQ(unreg(), S_OK);
    EXPECT_EQ(text(shell, nullptr), "-");
    EXPECT_EQ(text(imaging + "PropertySheetHandlers", "{320909AC-5EFF-4436-B2DD-503BA30076C7}"), "-");
    HKEY key = nullptr;
    // Other handlers may be listed under this key, so unregistering removes the module's own value
    // and must leave the key in place.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (imaging + "PropertySheetHandlers").c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    if (key) RegCloseKey(key);
}

}  // namespace
