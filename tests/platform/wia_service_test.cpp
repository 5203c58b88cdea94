// The platform's pieces of the WIA service and its drivers: string tables, the module
// existence test, property variants, driver items and their property stores.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "com/com.h"
#include "com/propvariant.h"
#include "test_root.h"
#include "wia/wia_service.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/resources.h"

namespace {

// Works against a real test module that carries a string table, then against one without a table
// and against the program itself.
TEST(StringTableTest, LoadStringReadsTheModulesTable) {
    HMODULE module = LoadLibraryA("platmod_entry.dll");
    ASSERT_NE(module, nullptr);
    char text[16];
    // The result counts characters without the terminator, so "Root" gives 4.
    EXPECT_EQ(LoadStringA(module, 300, text, sizeof(text)), 4);
    EXPECT_STREQ(text, "Root");
    // Room for 3 means two characters and the terminator.
    EXPECT_EQ(LoadStringA(module, 300, text, 3), 2);  // cut and terminated
    EXPECT_STREQ(text, "Ro");
    WCHAR wide[16];
    // The size here is in characters, not bytes, so it is 16 and not sizeof(wide).
    EXPECT_EQ(LoadStringW(module, 301, wide, 16), 5);
    EXPECT_EQ(std::u16string(wide), u"Gr\u00fc\u00dfe");
    // An unknown id also empties the buffer, so the "Ro" from the call before does not linger.
    EXPECT_EQ(LoadStringA(module, 2, text, sizeof(text)), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(LoadStringA(module, 1, nullptr, 16), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    FreeLibrary(module);
    // A module without a table, and the program (which exports none).
    HMODULE leaf = LoadLibraryA("platmod_leaf.dll");
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(LoadStringA(leaf, 300, text, sizeof(text)), 0);
    // A module with no table at all gives a different error from a table that lacks the id.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
    FreeLibrary(leaf);
    EXPECT_EQ(LoadStringA(nullptr, 300, text, sizeof(text)), 0);
}

class ModuleFileTest : public testsupport::RootedTest {};

TEST_F(ModuleFileTest, ExistenceFollowsTheLoadersNames) {
    // Puts a real library into the system folder under a new name. The checks below ask for it as
    // Presets.dll, so the lib prefix, the .so ending and the letter case all have to be
    // translated.
    std::filesystem::copy_file(testsupport::program_folder() + "/libplatmod_leaf.so",
                               plat::system_folder() + "/libPresets.so");
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string folder = system;
    EXPECT_TRUE(plat::module_file_exists((folder + "\\Presets.dll").c_str()));
    EXPECT_TRUE(plat::module_file_exists((folder + "\\PRESETS.DLL").c_str()));
    EXPECT_FALSE(plat::module_file_exists((folder + "\\Other.dll").c_str()));
    EXPECT_FALSE(plat::module_file_exists("Presets.dll"));  // no folder named
    EXPECT_FALSE(plat::module_file_exists(nullptr));
    // Only the folder named counts, not those LoadLibrary falls back to.
    EXPECT_FALSE(plat::module_file_exists("C:\\Elsewhere\\platmod_leaf.dll"));
}

// Follows ownership: each copy has its own block, and each block is freed exactly once.
TEST(PropVariantTest, CopyAndClearOwnTheirBlocks) {
    PROPVARIANT text;
    PropVariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"Firmware");
    // Needs no PropVariantInit because PropVariantCopy only writes to its destination.
    PROPVARIANT copy;
    ASSERT_EQ(PropVariantCopy(&copy, &text), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"Firmware");
    // This copies the raw pointers, so the array now stands for both strings. After
    // FreePropVariantArray neither text nor copy may be cleared, or its string would be freed
    // twice.
    PROPVARIANT values[2] = {text, copy};
    EXPECT_EQ(FreePropVariantArray(2, values), S_OK);
    EXPECT_EQ(values[0].vt, VT_EMPTY);
    EXPECT_EQ(values[1].bstrVal, nullptr);

    // Must come from the COM task allocator, because PropVariantClear releases a VT_CLSID block
    // with CoTaskMemFree.
    GUID* clsid = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    *clsid = WiaImgFmt_TIFF;
    PROPVARIANT guid;
    PropVariantInit(&guid);
    guid.vt = VT_CLSID;
    guid.puuid = clsid;
    ASSERT_EQ(PropVariantCopy(&copy, &guid), S_OK);
    EXPECT_EQ(*copy.puuid, WiaImgFmt_TIFF);
    // Distinct blocks are what makes it valid to clear both variants below.
    EXPECT_NE(copy.puuid, clsid);
    PropVariantClear(&copy);
    PropVariantClear(&guid);
    EXPECT_EQ(PropVariantClear(nullptr), E_INVALIDARG);
}

// A minidriver that counts the contexts its items hand back when they go.
class CountingDriver : public IWiaMiniDrv {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The driver lives on the test's stack, so the reference calls return a constant and nothing
    // is ever deleted through them.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE drvInitializeWia(BYTE*, LONG, BSTR, BSTR, IUnknown*, IUnknown*, IWiaDrvItem**,
                                               IUnknown**, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE drvAcquireItemData(BYTE*, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE drvInitItemProperties(BYTE*, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE drvValidateItemProperties(BYTE*, LONG, ULONG, const PROPSPEC*, LONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE drvWriteItemProperties(BYTE*, LONG, PMINIDRV_TRANSFER_CONTEXT, LONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE drvReadItemProperties(BYTE*, LONG, ULONG, const PROPSPEC*, LONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE drvLockWiaDevice(BYTE*, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE drvUnLockWiaDevice(BYTE*, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE drvAnalyzeItem(BYTE*, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE drvGetDeviceErrorStr(LONG, LONG, LPOLESTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE drvDeviceCommand(BYTE*, LONG, const GUID*, IWiaDrvItem**, LONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE drvGetCapabilities(BYTE*, LONG, LONG*, WIA_DEV_CAP_DRV**, LONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE drvDeleteItem(BYTE*, LONG, LONG*) override { return E_NOTIMPL; }
    // Called when an item goes away. It records the pointer without touching the memory, so a test
    // can tell which item was freed and in what order.
    HRESULT STDMETHODCALLTYPE drvFreeDrvItemContext(LONG, BYTE* context, LONG*) override {
        freed.push_back(context);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE drvGetWiaFormatInfo(BYTE*, LONG, LONG*, WIA_FORMAT_INFO**, LONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE drvNotifyPnpEvent(const GUID*, BSTR, ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE drvUnInitializeWia(BYTE*) override { return E_NOTIMPL; }

    // Contexts in the order they were handed back; the tree test expects the child's first and the
    // root's after it.
    std::vector<BYTE*> freed;
};

// Returns an item holding one reference that the caller must release. The driver may be null, and
// context may be left out when the caller does not need the item's 32-byte block.
IWiaDrvItem* MakeItem(LONG flags, const char16_t* name, const char16_t* full, IWiaMiniDrv* driver,
                      BYTE** context = nullptr) {
    BSTR n = SysAllocString(name);
    BSTR f = SysAllocString(full);
    IWiaDrvItem* item = nullptr;
    EXPECT_EQ(wiasCreateDrvItem(flags, n, f, driver, 32, context, &item), S_OK);
    // The item keeps its own copies of the names, so both strings can be freed as soon as it
    // exists.
    SysFreeString(n);
    SysFreeString(f);
    return item;
}

// GetItemName hands over a string the caller must free, so the text is copied out first. A null
// string turns into an empty one.
std::u16string Name(IWiaDrvItem* item) {
    BSTR b = nullptr;
    item->GetItemName(&b);
    std::u16string s(b ? b : u"");
    SysFreeString(b);
    return s;
}

TEST(DrvItemTest, TreeReferencesAndContexts) {
    CountingDriver driver;
    // Counts are compared with this starting value, so items left alive elsewhere do not disturb
    // the checks.
    const size_t before = plat::wia_live_item_count();
    BYTE* rootContext = nullptr;
    BYTE* childContext = nullptr;
    IWiaDrvItem* root = MakeItem(WiaItemTypeFolder | WiaItemTypeRoot, u"Root", u"0\\Root", &driver, &rootContext);
    IWiaDrvItem* child = MakeItem(WiaItemTypeImage | WiaItemTypeFile, u"Top", u"0\\Root\\Top", &driver, &childContext);
    ASSERT_TRUE(root && child && rootContext && childContext);
    // The driver gets its whole 32-byte context cleared to zero.
    EXPECT_EQ(std::vector<BYTE>(childContext, childContext + 32), std::vector<BYTE>(32, 0));
    BYTE* same = nullptr;
    EXPECT_EQ(child->GetDeviceSpecContext(&same), S_OK);
    EXPECT_EQ(same, childContext);

    EXPECT_EQ(child->AddItemToFolder(nullptr), E_INVALIDARG);
    // The call reads as "add this item to that folder". The child was created without the folder
    // flag, so it cannot take the root in.
    EXPECT_EQ(root->AddItemToFolder(child), E_INVALIDARG);  // not a folder
    EXPECT_EQ(child->AddItemToFolder(root), S_OK);
    EXPECT_EQ(child->AddItemToFolder(root), E_FAIL);  // already in one
    // Drops the test's own reference. The live count stays at two above the start because the
    // folder took one when the child was added.
    child->Release();  // the tree holds it now
    EXPECT_EQ(plat::wia_live_item_count(), before + 2);

    IWiaDrvItem* found = nullptr;
    BSTR full = SysAllocString(u"0\\Root\\Top");
    // Searches by full name, path included. The item comes back with a reference of its own, which
    // is why found and parent are both released below.
    EXPECT_EQ(root->FindItemByName(0, full, &found), S_OK);
    SysFreeString(full);
    ASSERT_TRUE(found);
    EXPECT_EQ(Name(found), u"Top");
    IWiaDrvItem* parent = nullptr;
    EXPECT_EQ(found->GetParentItem(&parent), S_OK);
    EXPECT_EQ(parent, root);
    parent->Release();
    found->Release();
    BSTR missing = SysAllocString(u"Bottom");
    // Looks among the children by short name. Not finding one gives S_FALSE, which is a success
    // code, so a caller must not test with SUCCEEDED alone.
    EXPECT_EQ(root->FindChildItemByName(missing, &found), S_FALSE);
    SysFreeString(missing);

    // Unlinking lets the folder's references go: the child is freed, its context handed back.
    EXPECT_EQ(root->UnlinkItemTree(WiaItemTypeDisconnected), S_OK);
    EXPECT_EQ(plat::wia_live_item_count(), before + 1);
    ASSERT_EQ(driver.freed.size(), 1u);
    EXPECT_EQ(driver.freed[0], childContext);
    LONG flags = 0;
    root->GetItemFlags(&flags);
    // Unlinking adds the disconnected flag to the root and leaves its other flags as they were.
    EXPECT_EQ(flags, WiaItemTypeFolder | WiaItemTypeRoot | WiaItemTypeDisconnected);
    // The last reference to the root: the live count returns to its start and the driver gets the
    // second context back.
    root->Release();
    EXPECT_EQ(plat::wia_live_item_count(), before);
    ASSERT_EQ(driver.freed.size(), 2u);

    IWiaDrvItem* none = nullptr;
    // Missing names and a zero context size are refused, and the output pointer stays null.
    EXPECT_EQ(wiasCreateDrvItem(0, nullptr, nullptr, &driver, 0, nullptr, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
}

TEST(DrvItemTest, PropertyStoreKeepsNamesValuesAndValidValues) {
    // No driver is given, so this item has nobody to hand its context back to when it goes.
    IWiaDrvItem* item = MakeItem(WiaItemTypeFolder | WiaItemTypeRoot, u"Root", u"0\\Root", nullptr);
    BYTE* ctx = plat::wia_item_context(item);
    IWiaDrvItem* back = nullptr;
    EXPECT_EQ(wiasGetDrvItem(ctx, &back), S_OK);
    // The lookup adds no reference for back. The single Release near the end is enough to make the
    // item disappear, so back must not be released as well.
    EXPECT_EQ(back, item);
    BYTE bogus[8] = {};
    // A pointer that does not belong to a live item's context is reported as an error.
    EXPECT_EQ(wiasGetDrvItem(bogus, &back), E_INVALIDARG);

    PROPID ids[3] = {3088, 3100, 1026};
    // The casts are needed because LPOLESTR points to non-const text while the literals are const.
    LPOLESTR names[3] = {const_cast<LPOLESTR>(u"Document Handling Select"), const_cast<LPOLESTR>(u"Preview"),
                         const_cast<LPOLESTR>(u"Firmware Version")};
    ASSERT_EQ(wiasSetItemPropNames(ctx, 3, ids, names), S_OK);
    PROPSPEC specs[3];
    PROPVARIANT values[3];
    for (int i = 0; i < 3; ++i) {
        specs[i].ulKind = PRSPEC_PROPID;
        specs[i].propid = ids[i];
        PropVariantInit(&values[i]);
    }
    values[0].vt = VT_I4;
    values[0].lVal = 5;
    values[1].vt = VT_I4;
    values[1].lVal = 0;
    values[2].vt = VT_BSTR;
    values[2].bstrVal = SysAllocString(u"0100");
    ASSERT_EQ(wiasWriteMultiple(ctx, 3, specs, values), S_OK);
    PropVariantClear(&values[2]);  // the store has its own copy

    LONG previewList[2] = {0, 1};
    WIA_PROPERTY_INFO info[3] = {};
    info[0].lAccessFlags = WIA_PROP_RW | WIA_PROP_FLAG;
    info[0].vt = VT_I4;
    info[0].ValidVal.Flag.Nom = 5;
    // 813 is 512 + 256 + 32 + 8 + 4 + 1, so the nominal value 5, which is 4 + 1, uses only valid
    // bits.
    info[0].ValidVal.Flag.ValidBits = 813;
    info[1].lAccessFlags = WIA_PROP_RW | WIA_PROP_LIST;
    info[1].vt = VT_I4;
    // The count is in elements, not bytes; together with vt it tells how much memory behind pList
    // has to be copied.
    info[1].ValidVal.List.cNumList = 2;
    info[1].ValidVal.List.pList = reinterpret_cast<BYTE*>(previewList);
    info[2].lAccessFlags = WIA_PROP_READ | WIA_PROP_NONE;
    info[2].vt = VT_BSTR;
    ASSERT_EQ(wiasSetItemPropAttribs(ctx, 3, specs, info), S_OK);
    previewList[1] = 99;  // copied, not kept

    PROPSPEC read[2];
    // One property is asked for by name and the other by id, so both kinds of lookup are covered
    // in one call.
    read[0].ulKind = PRSPEC_LPWSTR;
    read[0].lpwstr = const_cast<LPOLESTR>(u"Firmware Version");
    read[1].ulKind = PRSPEC_PROPID;
    read[1].propid = 4242;
    PROPVARIANT out[2];
    // One missing property does not spoil the rest: the found value is delivered, the missing one
    // is set to VT_EMPTY, and S_FALSE tells the caller to look at each.
    EXPECT_EQ(wiasReadMultiple(ctx, 2, read, out, nullptr), S_FALSE);  // 4242 is missing
    EXPECT_EQ(out[0].vt, VT_BSTR);
    EXPECT_EQ(std::u16string(out[0].bstrVal), u"0100");
    EXPECT_EQ(out[1].vt, VT_EMPTY);
    // The string read is the caller's own copy and has to be freed here.
    FreePropVariantArray(2, out);

    plat::WiaItemProperty p;
    ASSERT_TRUE(plat::wia_read_property(ctx, 3100, &p));
    EXPECT_EQ(p.name, u"Preview");
    // Still 0 and 1, although the caller's array was changed to 99 after the call.
    EXPECT_EQ(p.LongList(), (std::vector<LONG>{0, 1}));
    ASSERT_TRUE(plat::wia_read_property(ctx, 3088, &p));
    EXPECT_EQ(p.value.lVal, 5);
    EXPECT_EQ(p.info.ValidVal.Flag.ValidBits, 813);
    // The ids come back in ascending order, not in the order 3088, 3100, 1026 in which they were
    // set.
    EXPECT_EQ(plat::wia_property_ids(ctx), (std::vector<PROPID>{1026, 3088, 3100}));

    // GUID lists are copied whole; lists of texts are not served.
    GUID formats[2] = {WiaImgFmt_BMP, WiaImgFmt_TIFF};
    WIA_PROPERTY_INFO guidInfo = {};
    guidInfo.lAccessFlags = WIA_PROP_RW | WIA_PROP_LIST;
    guidInfo.vt = VT_CLSID;
    guidInfo.ValidVal.ListGuid.cNumList = 2;
    guidInfo.ValidVal.ListGuid.Nom = WiaImgFmt_BMP;
    guidInfo.ValidVal.ListGuid.pList = formats;
    PROPSPEC formatSpec;
    formatSpec.ulKind = PRSPEC_PROPID;
    // This property was given neither a name nor a value; setting its attributes is enough for the
    // read below to find it.
    formatSpec.propid = 4106;
    ASSERT_EQ(wiasSetItemPropAttribs(ctx, 1, &formatSpec, &guidInfo), S_OK);
    ASSERT_TRUE(plat::wia_read_property(ctx, 4106, &p));
    // The list is held as raw bytes, so two GUIDs of 16 bytes each make 32.
    ASSERT_EQ(p.list.size(), 2 * sizeof(GUID));
    EXPECT_EQ(p.info.ValidVal.ListGuid.pList[1], WiaImgFmt_TIFF);
    EXPECT_EQ(p.info.ValidVal.ListGuid.Nom, WiaImgFmt_BMP);
    // Only the type changes, so the refusal must come from the element type of the list.
    guidInfo.vt = VT_BSTR;
    EXPECT_EQ(wiasSetItemPropAttribs(ctx, 1, &formatSpec, &guidInfo), E_NOTIMPL);

    // Releases the only reference. From here on ctx may be passed only to calls that look it up
    // and report failure, as the next two do; its memory must not be read.
    item->Release();
    EXPECT_EQ(wiasWriteMultiple(ctx, 3, specs, values), E_INVALIDARG);  // no such item any more
    EXPECT_FALSE(plat::wia_read_property(ctx, 3088, &p));
}

}  // namespace
