// The item tree the service sees, the root item's property table, the lists the tables
// point to, and the small IWiaMiniDrv operations around them.
#include <gtest/gtest.h>

#include <cstring>

#include "DriverBuild.h"
#include "DriverModule.h"
#include "WiaScannerDevice.h"
#include "com/com.h"
#include "driver_test_support.h"
#include "wia/wia_service.h"
#include "wia_service/service_host.h"
#include "win32/registry.h"
#include "win32/strings.h"
#include "win32/sync.h"

namespace {

using namespace drvtest;

// Checks the driver's item tree and its root property table from two sides. One fixture drives the
// built driver through a service host and its interfaces, while the other makes the device object
// from the driver library and reads its table members directly. Both initialise COM before the
// driver object exists and let go of the object before COM and the port are taken down. Results
// are judged by return codes, the count of live items, the driver's log records and the commands
// that reached the emulated scanner.
std::u16string Text(BSTR b) {
    std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
    SysFreeString(b);
    return s;
}

// The BSTR starts as null, so a call that sets nothing gives an empty name. Text copies the string
// and frees it, and the caller has nothing to release.
std::u16string NameOf(IWiaDrvItem* item) {
    BSTR b = nullptr;
    item->GetItemName(&b);
    return Text(b);
}

std::u16string FullNameOf(IWiaDrvItem* item) {
    BSTR b = nullptr;
    item->GetFullItemName(&b);
    return Text(b);
}

// The -1 stays if the call writes nothing, so a failed read cannot pass for one of the expected
// values.
LONG FlagsOf(IWiaDrvItem* item) {
    LONG flags = -1;
    item->GetItemFlags(&flags);
    return flags;
}

// Searches the records since the last clear for an exact text with exact flags. A negative detail,
// the default, accepts any detail.
bool Logged(const std::string& text, LONG flags, LONG detail = -1) {
    for (const auto& r : plat::wia_log_records())
        if (r.kind == plat::WiaLogRecord::Kind::Text && r.text == text && r.flags == flags &&
            (detail < 0 || r.detail == detail))
            return true;
    return false;
}

// Writes the value that the root table build reads, creating the key if it is absent. A failed
// ASSERT in here ends only this helper: the calling test goes on with a recorded failure.
void SetDuplexSetting(DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\MELKORA\\MELKORA STI TWAIN\\UserSet", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Duplex", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

// The service's calls through the built driver.
class ItemTreeTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        plat::wia_log_clear();
        // The baseline is taken before the host opens the driver, so a test can count the items of
        // its own tree as a difference.
        itemsBefore = plat::wia_live_item_count();
        host = std::make_unique<wiasvc::ServiceHost>(&scanner, emu::kVq5100IoctlRowClass);
        ASSERT_EQ(host->Open(), S_OK);
        // Drops the commands sent while opening, so the log holds only what the test itself
        // causes.
        scanner.ClearLog();
    }
    void TearDown() override {
        // The driver object has to go while COM is initialised and the port is still registered. A
        // test that has already reset the host leaves null here, and the reset does nothing.
        host.reset();
        CoUninitialize();
        PortTest::TearDown();
    }
    std::unique_ptr<wiasvc::ServiceHost> host;
    size_t itemsBefore = 0;
};

TEST_F(ItemTreeTest, InitializeWiaBuildsRootAndTop) {
    IWiaDrvItem* root = nullptr;
    // Starts at a value other than 0, so the check below shows that the call really wrote it.
    LONG devErr = 99;
    ASSERT_EQ(host->InitializeWia(u"{6BDD1FC6}\\0000", u"0000\\Root", &root, &devErr), S_OK);
    EXPECT_EQ(devErr, 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(NameOf(root), u"Root");
    EXPECT_EQ(FullNameOf(root), u"0000\\Root");
    // 76 is 64 + 8 + 4, and the child's 67 is 64 + 2 + 1, so the two items share only the bit 64.
    EXPECT_EQ(FlagsOf(root), 76);
    BYTE* context = nullptr;
    EXPECT_EQ(root->GetDeviceSpecContext(&context), S_OK);
    EXPECT_NE(context, nullptr);

    IWiaDrvItem* top = nullptr;
    ASSERT_EQ(root->GetFirstChildItem(&top), S_OK);
    EXPECT_EQ(NameOf(top), u"Top");
    EXPECT_EQ(FullNameOf(top), u"0000\\Root\\Top");
    EXPECT_EQ(FlagsOf(top), 67);
    ASSERT_EQ(top->GetDeviceSpecContext(&context), S_OK);
    // The item carries the driver's own context structure as raw bytes, hence the cast. Building
    // the tree sets its size field but leaves the header and image sizes at 0.
    const auto* item = reinterpret_cast<const wiadrv::MINIDRV_ITEM_CONTEXT*>(context);
    EXPECT_EQ(item->lSize, 32);
    EXPECT_EQ(item->lHeaderSize, 0);
    EXPECT_EQ(item->lRawImageSize, 0);
    IWiaDrvItem* next = nullptr;
    // S_FALSE is the answer for no further sibling, so the root has exactly one child.
    EXPECT_EQ(top->GetNextSiblingItem(&next), S_FALSE);
    // Gives back the reference from GetFirstChildItem. The tree holds its own, so the count after
    // this is still two above the baseline.
    top->Release();
    EXPECT_EQ(plat::wia_live_item_count(), itemsBefore + 2);

    EXPECT_TRUE(Logged("CWIAScannerDevice::drvInitializeWia, entering", WIALOG_TRACE, 1));
    EXPECT_TRUE(Logged("drvInitializeWia, bstrDeviceID         = {6BDD1FC6}\\0000", WIALOG_TRACE, 2));
    EXPECT_TRUE(Logged("drvInitializeWia, bstrRootFullItemName = 0000\\Root", WIALOG_TRACE, 2));
    EXPECT_TRUE(Logged("drvInitializeWia, lFlags               = 0", WIALOG_TRACE, 2));
    EXPECT_TRUE(Logged("CWIAScannerDevice::BuildItemTree, leaving", WIALOG_TRACE, 3));
    // The option pages start from their defaults, then page 0x2F with 1.
    const auto modes = scanner.LogOf(0x15);
    ASSERT_FALSE(modes.empty());
    // Twelve bytes: four header bytes, the page code 0x2F, the page length 6, then the six page
    // bytes, the first of which is 1.
    EXPECT_EQ(modes.back().dataOut, (std::vector<BYTE>{0, 0, 0, 0, 0x2F, 6, 1, 0, 0, 0, 0, 0}));

    // A second call keeps the first device and names and hands out the same root.
    IWiaDrvItem* again = nullptr;
    // A non-null start value lets the check below show that the call cleared the pointer. It does
    // not point to a COM object and must not be called through.
    IUnknown* inner = reinterpret_cast<IUnknown*>(this);
    BSTR id = SysAllocString(u"other");
    BSTR name = SysAllocString(u"other\\Root");
    // The still image device passed here is null. Had the driver taken it over in place of the
    // first one, the lock calls below would have nothing to work through.
    EXPECT_EQ(host->MiniDrv()->drvInitializeWia(nullptr, 0, id, name, nullptr, nullptr, &again, &inner, &devErr),
              S_OK);
    SysFreeString(id);
    SysFreeString(name);
    EXPECT_EQ(again, root);
    EXPECT_EQ(inner, nullptr);
    EXPECT_EQ(FullNameOf(again), u"0000\\Root");
    EXPECT_EQ(plat::wia_live_item_count(), itemsBefore + 2);
    // The first device stays: locks still reach the driver.
    EXPECT_EQ(host->MiniDrv()->drvLockWiaDevice(nullptr, 0, &devErr), S_OK);
    EXPECT_EQ(host->MiniDrv()->drvUnLockWiaDevice(nullptr, 0, &devErr), S_OK);

    // Releasing the driver takes the tree down.
    host.reset();
    EXPECT_EQ(plat::wia_live_item_count(), itemsBefore);
    EXPECT_TRUE(Logged("~CWIAScannerDevice, Deleting Device Item Tree (this is OK)", WIALOG_WARNING));
    EXPECT_TRUE(Logged("DeleteItemTree, m_pIDrvItemRoot is being released!!", WIALOG_WARNING));
    EXPECT_TRUE(Logged("drvFreeDrvItemContext, Freeing my allocated context members", WIALOG_TRACE, 2));
}

// The root name alone is 300 characters, longer than the limit, so the cut removes its last 40 and
// nothing of the child's own name is left. The call still succeeds.
TEST_F(ItemTreeTest, ScanItemFullNameIsCutAt260Characters) {
    const std::u16string longRoot(300, u'r');
    IWiaDrvItem* root = nullptr;
    ASSERT_EQ(host->InitializeWia(u"id", longRoot, &root), S_OK);
    IWiaDrvItem* top = nullptr;
    ASSERT_EQ(root->GetFirstChildItem(&top), S_OK);
    EXPECT_EQ(FullNameOf(top), std::u16string(260, u'r'));
    top->Release();
}

// Walks the lock through its states: no device yet, locked, locked a second time, unlocked,
// unlocked a second time. The failures are Win32 codes in an HRESULT: 0x15 is ERROR_NOT_READY,
// 0x21 is ERROR_LOCK_VIOLATION and 0x9E is ERROR_NOT_LOCKED.
TEST_F(ItemTreeTest, LocksGoThroughTheStillImageDevice) {
    IWiaMiniDrv* drv = host->MiniDrv();
    LONG devErr = 7;
    // Before the service has handed over its device there is nothing to lock.
    EXPECT_EQ(drv->drvLockWiaDevice(nullptr, 0, &devErr), HRESULT(0x80070015));
    EXPECT_EQ(devErr, 0);
    IWiaDrvItem* root = nullptr;
    ASSERT_EQ(host->InitializeWia(u"id", u"0000\\Root", &root), S_OK);
    // The name ends in the tail of the port name, so the lock belongs to one port. The Global
    // prefix makes it visible across sessions.
    const std::string mutex = "Global\\WqtwStiMutex" + wiadrv::PortTail(host->Device().portName);
    EXPECT_EQ(drv->drvLockWiaDevice(nullptr, 0, &devErr), S_OK);
    // A named mutex can be opened only while some handle to it exists, so success here shows that
    // the driver holds one.
    HANDLE held = OpenMutexA(SYNCHRONIZE, FALSE, mutex.c_str());
    EXPECT_NE(held, nullptr);
    // This handle alone would keep the mutex alive, and the open after the unlock would then find
    // it and fail the test.
    if (held) CloseHandle(held);
    // The lock does not nest: a second request is refused, not counted, so one unlock is enough
    // below.
    EXPECT_EQ(drv->drvLockWiaDevice(nullptr, 0, &devErr), HRESULT(0x80070021));
    EXPECT_EQ(drv->drvUnLockWiaDevice(nullptr, 0, &devErr), S_OK);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, mutex.c_str()), nullptr);
    EXPECT_EQ(drv->drvUnLockWiaDevice(nullptr, 0, &devErr), HRESULT(0x8007009E));
}

TEST_F(ItemTreeTest, AnalyzeAndFreeContext) {
    IWiaMiniDrv* drv = host->MiniDrv();
    LONG devErr = 7;
    EXPECT_EQ(drv->drvAnalyzeItem(nullptr, 0, &devErr), E_NOTIMPL);
    EXPECT_EQ(devErr, 0);
    plat::wia_log_clear();
    // Set away from 0 again, because the call before has already cleared it.
    devErr = 7;
    EXPECT_EQ(drv->drvFreeDrvItemContext(0, nullptr, &devErr), S_OK);
    EXPECT_EQ(devErr, 0);
    const auto records = plat::wia_log_records();
    // The exact count shows that a null context adds no record between entering and leaving, so no
    // freeing is reported for it.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "CWIAScannerDevice::drvFreeDrvItemContext, entering");
    EXPECT_EQ(records[1].text, "CWIAScannerDevice::drvFreeDrvItemContext, leaving");
    // These bytes are on the stack, so the driver may free what a context points to but never the
    // block itself. Being all zero, it has no members to free.
    BYTE context[32] = {};
    EXPECT_EQ(drv->drvFreeDrvItemContext(0, context, &devErr), S_OK);
    EXPECT_TRUE(Logged("drvFreeDrvItemContext, Freeing my allocated context members", WIALOG_TRACE, 2));
}

// The device object's tables, through the driver library.
class RootPropertiesTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // The key has to exist before Open, which opens it for reading and hands it to Initialize.
        emu::WriteDeviceParameters();
    }
    void TearDown() override {
        if (usd) usd->Release();
        CoUninitialize();
        PortTest::TearDown();
    }
    // Makes the device object of a row through its class factory and initialises it on the
    // emulated port. Rows count from 1 and the class list from 0, so row 3 uses classes[2]. The
    // reference is kept in usd for TearDown; the returned pointer is the same object, borrowed,
    // and null if the class or the object could not be had.
    wiadrv::CWIAScannerDevice* Open(LONG row) {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(wiadrv::ModuleGetClassObject(wiadrv::ThisBuild().classes[row - 1].clsid, IID_IClassFactory,
                                               reinterpret_cast<void**>(&factory)),
                  S_OK);
        if (!factory) return nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
        factory->Release();
        if (!usd) return nullptr;
        HKEY parameters = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, emu::kDeviceParametersKey, 0, KEY_READ, &parameters);
        auto* control = new plat::StiDeviceControl(plat::utf8_to_utf16(portName), 0x10001, 3);
        EXPECT_EQ(usd->Initialize(control, STI_VERSION, parameters), S_OK);
        control->Release();
        RegCloseKey(parameters);
        // The class has more than one interface base, so the conversion must be a static_cast,
        // which adjusts the address where needed.
        return static_cast<wiadrv::CWIAScannerDevice*>(usd);
    }
    // Gives the zero-based index of a property in the table as last built, or -1 if it is absent.
    // Callers index the arrays with the result directly, so they may only ask for properties the
    // table holds.
    static LONG Row(const wiadrv::CWIAScannerDevice* d, PROPID id) {
        for (LONG i = 0; i < d->m_NumRootItemPropeties; ++i)
            if (d->m_piRootItemDefaults[i] == id) return i;
        return -1;
    }

    IStiUSD* usd = nullptr;
};

TEST_F(RootPropertiesTest, SheetFedRowHasTwentyRows) {
    wiadrv::CWIAScannerDevice* d = Open(3);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->BuildRootItemProperties(), S_OK);
    ASSERT_EQ(d->m_NumRootItemPropeties, 20);
    EXPECT_TRUE(d->m_bADFAttached);
    const PROPID ids[] = {3074, 3075, 4102, 3090, 3091, 1026, 4101, 3095, 3100, 3103,
                          3076, 3077, 3086, 3087, 3088, 3096, 3078, 3079, 3080, 38914};
    const char16_t* names[] = {u"Horizontal Bed Size", u"Vertical Bed Size", u"Access Rights",
                               u"Horizontal Optical Resolution", u"Vertical Optical Resolution",
                               u"Firmware Version", u"Item Flags", u"Max Scan Time", u"Preview",
                               u"Show preview control", u"Horizontal Sheet Feed Size", u"Vertical Sheet Feed Size",
                               u"Document Handling Capabilities", u"Document Handling Status",
                               u"Document Handling Select", u"Pages", u"Sheet Feeder Registration",
                               u"Horizontal Bed Registration", u"Vertical Bed Registration",
                               u"Document Handling Option"};
    // The tables are parallel arrays: index i gives the identifier, name, specifier, value and
    // attributes of one property. They have to agree row by row, down to the variant type held
    // both in the value and in the attributes.
    for (LONG i = 0; i < 20; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(d->m_piRootItemDefaults[i], ids[i]);
        EXPECT_EQ(std::u16string(d->m_pszRootItemDefaults[i]), names[i]);
        EXPECT_EQ(d->m_psRootItemDefaults[i].ulKind, ULONG(PRSPEC_PROPID));
        EXPECT_EQ(d->m_psRootItemDefaults[i].propid, ids[i]);
        EXPECT_EQ(d->m_wpiRootItemDefaults[i].vt, d->m_pvRootItemDefaults[i].vt);
    }
    // Both pointers lead into the object's own arrays and hold only until the next build or the
    // release of the object.
    const PROPVARIANT* v = d->m_pvRootItemDefaults;
    const WIA_PROPERTY_INFO* info = d->m_wpiRootItemDefaults;
    // Sizes are in thousandths of an inch: 8500 is 8.5 inches, and the feeder length of 14000
    // below is 14 inches.
    EXPECT_EQ(v[0].lVal, 8500);
    EXPECT_EQ(v[1].lVal, 11692);
    EXPECT_EQ(v[2].vt, VT_UI4);
    EXPECT_EQ(v[2].ulVal, 3u);
    EXPECT_EQ(info[2].lAccessFlags, ULONG(WIA_PROP_READ | WIA_PROP_NONE));
    EXPECT_EQ(v[5].vt, VT_BSTR);
    EXPECT_EQ(std::u16string(v[5].bstrVal), u"0100");
    EXPECT_EQ(v[6].lVal, 76);
    EXPECT_EQ(info[6].lAccessFlags, ULONG(WIA_PROP_READ | WIA_PROP_FLAG));
    EXPECT_EQ(info[6].ValidVal.Flag.ValidBits, 76);
    EXPECT_EQ(v[7].lVal, 180000);
    EXPECT_EQ(info[8].lAccessFlags, ULONG(WIA_PROP_RW | WIA_PROP_LIST));
    EXPECT_EQ(info[8].ValidVal.List.cNumList, 2);
    // The attributes point at the object's own array and not at a copy, so that array has to live
    // as long as the table does.
    EXPECT_EQ(info[8].ValidVal.List.pList, reinterpret_cast<BYTE*>(d->m_pSupportedPreviewModes));
    EXPECT_EQ(v[9].lVal, 1);  // sheet-fed: no preview control
    EXPECT_EQ(v[11].lVal, 14000);
    EXPECT_EQ(v[12].lVal, 21);
    EXPECT_EQ(v[13].lVal, 5);
    EXPECT_EQ(info[15].lAccessFlags, ULONG(WIA_PROP_RW | WIA_PROP_RANGE));
    EXPECT_EQ(info[15].ValidVal.Range.Min, 0);
    EXPECT_EQ(info[15].ValidVal.Range.Nom, 1);
    EXPECT_EQ(info[15].ValidVal.Range.Max, 50);
    EXPECT_EQ(v[16].lVal, 1);
    EXPECT_EQ(v[17].lVal, 0);
    // No "Duplex" setting: feeder only, option 0.
    EXPECT_EQ(v[14].lVal, 1);
    EXPECT_EQ(info[14].ValidVal.Flag.Nom, 1);
    // 813 is 512 + 256 + 32 + 8 + 4 + 1. The bit 2, FLATBED, is missing, as this row has no
    // flatbed.
    EXPECT_EQ(info[14].ValidVal.Flag.ValidBits, 813);
    EXPECT_EQ(v[19].lVal, 0);
    EXPECT_EQ(info[19].ValidVal.Flag.ValidBits, 1);
}

TEST_F(RootPropertiesTest, DuplexSettingSelectsDuplexAndTheOption) {
    // Has to be written before the build, which reads the setting.
    SetDuplexSetting(1);
    wiadrv::CWIAScannerDevice* d = Open(3);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->BuildRootItemProperties(), S_OK);
    // 5 is FEEDER, 1, plus DUPLEX, 4. Without the setting the same row gives 1.
    EXPECT_EQ(d->m_pvRootItemDefaults[Row(d, WIA_DPS_DOCUMENT_HANDLING_SELECT)].lVal, 5);
    EXPECT_EQ(d->m_pvRootItemDefaults[Row(d, 38914)].lVal, 1);
    // A rebuild replaces the table; the setting is read again.
    SetDuplexSetting(0);
    ASSERT_EQ(d->BuildRootItemProperties(), S_OK);
    EXPECT_EQ(d->m_pvRootItemDefaults[Row(d, WIA_DPS_DOCUMENT_HANDLING_SELECT)].lVal, 1);
    EXPECT_EQ(d->m_pvRootItemDefaults[Row(d, 38914)].lVal, 0);
}

TEST_F(RootPropertiesTest, FlatbedRowShowsThePreviewControl) {
    wiadrv::CWIAScannerDevice* d = Open(5);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->BuildRootItemProperties(), S_OK);
    EXPECT_EQ(d->m_NumRootItemPropeties, 20);
    EXPECT_EQ(d->m_pvRootItemDefaults[Row(d, WIA_DPS_SHOW_PREVIEW_CONTROL)].lVal, 0);
    EXPECT_EQ(d->m_pvRootItemDefaults[Row(d, WIA_DPS_DOCUMENT_HANDLING_SELECT)].lVal, 2);
    // 815 is the sheet-fed row's 813 plus 2, the flatbed bit. The capabilities below differ in the
    // same way: 23 is 21 plus 2.
    EXPECT_EQ(d->m_wpiRootItemDefaults[Row(d, WIA_DPS_DOCUMENT_HANDLING_SELECT)].ValidVal.Flag.ValidBits, 815);
    EXPECT_EQ(d->m_pvRootItemDefaults[Row(d, WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES)].lVal, 23);
}

// Builds three times: once well, once with a scanner fault, and once more to show that the object
// recovers.
TEST_F(RootPropertiesTest, FailedBuildLeavesNoTableAndTheNextOneHasItsList) {
    wiadrv::CWIAScannerDevice* d = Open(3);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->BuildRootItemProperties(), S_OK);
    plat::wia_log_clear();
    // Makes the scanner answer opcode 0x12 with a check condition. The fault serves the failed
    // build only, as the build after it succeeds with nothing reset in between.
    scanner.ScriptFault(0x12, emu::Fault::Check(4, 0x44, 0x00));
    EXPECT_EQ(d->BuildRootItemProperties(), E_FAIL);
    EXPECT_TRUE(Logged("BuildRootItemProperties, FakeScanner_GetRootPropertyInfo failed", WIALOG_ERROR));
    // The failed rebuild has also dropped the arrays of the good build before it, so no pointer
    // into the old table may be used after a failure.
    EXPECT_EQ(d->m_pvRootItemDefaults, nullptr);
    EXPECT_EQ(d->m_wpiRootItemDefaults, nullptr);
    EXPECT_EQ(d->m_pSupportedPreviewModes, nullptr);
    // The next build does not point at a list that is gone.
    ASSERT_EQ(d->BuildRootItemProperties(), S_OK);
    ASSERT_NE(d->m_pSupportedPreviewModes, nullptr);
    const WIA_PROPERTY_INFO& preview = d->m_wpiRootItemDefaults[Row(d, WIA_DPS_PREVIEW)];
    // The list pointer has to lead to the array made by this build, not to the one released with
    // the failed table.
    EXPECT_EQ(preview.ValidVal.List.pList, reinterpret_cast<BYTE*>(d->m_pSupportedPreviewModes));
    EXPECT_EQ(preview.ValidVal.List.cNumList, 2);
    EXPECT_EQ(d->m_pSupportedPreviewModes[1], WIA_PREVIEW_SCAN);
}

TEST_F(RootPropertiesTest, ListsAreBuiltOnceAndReleasedToNothing) {
    wiadrv::CWIAScannerDevice* d = Open(3);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->BuildSupportedFormats(), S_OK);
    ASSERT_EQ(d->m_NumSupportedFormats, 3);
    EXPECT_EQ(d->m_pSupportedFormats[0].guidFormatID, WiaImgFmt_MEMORYBMP);
    EXPECT_EQ(d->m_pSupportedFormats[0].lTymed, TYMED_CALLBACK);
    EXPECT_EQ(d->m_pSupportedFormats[1].guidFormatID, WiaImgFmt_BMP);
    EXPECT_EQ(d->m_pSupportedFormats[2].guidFormatID, WiaImgFmt_TIFF);
    EXPECT_EQ(d->m_pSupportedFormats[2].lTymed, TYMED_FILE);
    WIA_FORMAT_INFO* formats = d->m_pSupportedFormats;
    EXPECT_EQ(d->BuildSupportedFormats(), S_OK);
    // The same address after a second call means that the list was kept, so pointers already
    // handed out stay valid.
    EXPECT_EQ(d->m_pSupportedFormats, formats);
    ASSERT_EQ(d->BuildSupportedIntents(), S_OK);
    EXPECT_EQ(std::vector<LONG>(d->m_pSupportedIntents, d->m_pSupportedIntents + d->m_NumSupportedIntents),
              (std::vector<LONG>{0, 1, 2, 4, 0x10000, 0x20000}));
    ASSERT_EQ(d->BuildSupportedResolutions(), S_OK);
    EXPECT_EQ(std::vector<LONG>(d->m_pSupportedResolutions,
                                d->m_pSupportedResolutions + d->m_NumSupportedResolutions),
              (std::vector<LONG>{75, 100, 150, 200, 300, 600}));
    // The two media expected here are TYMED_FILE, 2, and TYMED_CALLBACK, 128.
    ASSERT_EQ(d->BuildSupportedTYMED(), S_OK);
    EXPECT_EQ(std::vector<LONG>(d->m_pSupportedTYMED, d->m_pSupportedTYMED + d->m_NumSupportedTYMED),
              (std::vector<LONG>{2, 128}));
    ASSERT_EQ(d->BuildInitialFormats(), S_OK);
    EXPECT_EQ(d->m_pInitialFormats[0], WiaImgFmt_MEMORYBMP);
    // Releasing sets pointers to null and the count to 0, so a later build finds nothing and makes
    // the lists anew.
    EXPECT_EQ(d->DeleteTopItemProperties(), S_OK);
    EXPECT_EQ(d->m_pSupportedFormats, nullptr);
    EXPECT_EQ(d->m_NumSupportedFormats, 0);
    EXPECT_EQ(d->m_pInitialFormats, nullptr);
    EXPECT_EQ(d->m_pSupportedResolutions, nullptr);
    EXPECT_NE(d->m_pSupportedIntents, nullptr);  // the intents live with the object
}

}  // namespace
