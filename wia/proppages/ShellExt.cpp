/*
 * Connects the property pages to the Windows shell through COM: CShellExt takes the selected WIA
 * item, adds its pages and offers one menu command. Initialize must succeed first, since it fills
 * the item pointers and puts the device name in the shared Session. AddPages then asks the item
 * for its type and adds either the feeder page or the device pages, the latter after the session
 * has been initialised. CShellExt counts its own references and holds one count in g_locks for as
 * long as it lives.
 */
#include "ShellExt.h"

#include <cstring>

#include "AboutPage.h"
#include "DeviceInfoPage.h"
#include "DeviceSetPage.h"
#include "DiagnosisPage.h"
#include "FeederSetting.h"
#include "PageCommands.h"
#include "Session.h"
#include "com/com.h"
#include "win32/memory.h"
#include "win32/strings.h"

namespace proppages {
namespace {

std::atomic<LONG> g_locks{0};

}  // namespace

// The names of "WIAItemNames": zero-terminated wide names ended by an empty one, read
// only within the block.
std::vector<std::u16string> ItemNames(const char16_t* p, size_t units) {
    std::vector<std::u16string> names;
    size_t i = 0;
    // For the five units A, 0, B, 0, 0 the loop takes A at 0 and B at 2, then stops at the empty
    // name at 4. A last name cut off by the end of the block is kept.
    while (i < units) {
        size_t end = i;
        while (end < units && p[end]) ++end;
        if (end == i) break;  // the empty name ends the list
        names.emplace_back(p + i, end - i);
        if (end == units) break;
        i = end + 1;
    }
    return names;
}

namespace {

template <class T>
void ReleasePageObject(LPARAM object) {
    // `object` must be exactly the T* given to AddPage: the cast back from LPARAM does no checking
    // or pointer adjustment.
    delete reinterpret_cast<T*>(object);
}

}  // namespace

void ModuleLock() { ++g_locks; }
void ModuleUnlock() { --g_locks; }
LONG ModuleLockCount() { return g_locks; }


CShellExt::CShellExt() { ModuleLock(); }

CShellExt::~CShellExt() {
    ReleaseItems();
    ModuleUnlock();
}

HRESULT CShellExt::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // IUnknown is answered through one fixed base, because COM compares IUnknown pointers to tell
    // whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IShellExtInit)
        *object = static_cast<IShellExtInit*>(this);
    else if (riid == IID_IShellPropSheetExt)
        *object = static_cast<IShellPropSheetExt*>(this);
    else if (riid == IID_IContextMenu)
        *object = static_cast<IContextMenu*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CShellExt::AddRef() { return ++refs_; }

ULONG CShellExt::Release() {
    const ULONG n = --refs_;
    if (!n) delete this;
    return n;
}

void CShellExt::ReleaseItems() {
    if (item2_) item2_->Release();
    if (item_) item_->Release();
    if (imageRoot_) imageRoot_->Release();
    item2_ = nullptr;
    item_ = nullptr;
    imageRoot_ = nullptr;
}

HRESULT CShellExt::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
    if (!data) return E_INVALIDARG;
    ReleaseItems();
    data->QueryInterface(IID_IWiaItem, reinterpret_cast<void**>(&item_));
    data->QueryInterface(IID_IWiaItem2, reinterpret_cast<void**>(&item2_));

    FORMATETC format{WORD(RegisterClipboardFormatA("WIAItemNames")), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium)) || !medium.hGlobal) return E_FAIL;
    const auto* block = static_cast<const char16_t*>(GlobalLock(medium.hGlobal));
    std::vector<std::u16string> names;
    // GlobalSize can exceed the size asked for at allocation, so it just bounds the reading while
    // the empty name marks the real end. A failed lock leaves the list empty, and the call fails
    // at the count check below.
    if (block) names = ItemNames(block, GlobalSize(medium.hGlobal) / sizeof(char16_t));
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    if (names.size() != 1 || names[0].find(u':') != std::u16string::npos) return E_FAIL;
    // The session keeps at most 63 characters; a longer identifier would be another device.
    if (names[0].size() > kDeviceIdMax) return E_FAIL;
    TheSession().deviceId = names[0];

    // The data object offered no IWiaItem2, so the WIA 2 device manager makes one from the device
    // name.
    if (!item2_) {
        IWiaDevMgr2* manager = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_WiaDevMgr2, nullptr, CLSCTX_LOCAL_SERVER, IID_IWiaDevMgr2,
                                      reinterpret_cast<void**>(&manager));
        if (FAILED(hr) || !manager) return FAILED(hr) ? hr : E_FAIL;
        BSTR id = SysAllocStringLen(names[0].data(), UINT(names[0].size()));
        hr = manager->CreateDevice(0, id, &item2_);
        SysFreeString(id);
        manager->Release();
        if (FAILED(hr) || !item2_) {
            item2_ = nullptr;
            return FAILED(hr) ? hr : E_FAIL;
        }
    }
    LONG type = 0;
    // AddPages later gives items with bit 0x1 the feeder page and the others the device pages.
    if (FAILED(item2_->GetItemType(&type)) || !(type & (0x8 | 0x1))) return E_FAIL;
    return S_OK;
}

// Takes over `pageParam`: if no page can be made it is released here; once made, the page carries
// it together with its release function, and a page the sheet refuses is destroyed. Callers must
// therefore not free the object after a false.
bool CShellExt::AddPage(LPFNADDPROPSHEETPAGE add, LPARAM param, UINT templateId, DLGPROC proc, LPARAM pageParam,
                        void (*release)(LPARAM)) {
    PROPSHEETPAGEA p{sizeof(PROPSHEETPAGEA), 0, ResourceModule(), templateId, proc, pageParam, release};
    HPROPSHEETPAGE page = CreatePropertySheetPageA(&p);
    if (!page) {
        if (release) release(pageParam);
        return false;
    }
    if (!add || !add(page, param)) {
        DestroyPropertySheetPage(page);
        return false;
    }
    return true;
}

HRESULT CShellExt::AddPages(LPFNADDPROPSHEETPAGE add, LPARAM param) {
    Session& s = TheSession();
    s.state = kUsable;
    ChooseResourceModule();
    LONG type = 0;
    HRESULT hr = item_ ? item_->GetItemType(&type) : item2_ ? item2_->GetItemType(&type) : E_FAIL;
    if (FAILED(hr)) return E_FAIL;

    // This branch leaves the device session uninitialised; the feeder page works from the root of
    // the item tree instead.
    if (type & 0x1) {
        if (imageRoot_) imageRoot_->Release();
        imageRoot_ = nullptr;
        if (item2_) item2_->GetRootItem(&imageRoot_);
        TheFeederSetting().SetRoot(imageRoot_);
        if (AddPage(add, param, kFeederSettingTemplate, CCustomEx::DialogProc, 0)) AddRef();
        return E_FAIL;
    }

    if (s.mustInitialize) {
        InitializeSession(s.group == 0 && s.row < 0);
        s.mustInitialize = false;
    }
    if (TwainHoldsScanner()) {
        s.state = kDeviceUnusable;
        // Makes the next AddPages or PageStartUp initialise again; the About page is still added
        // below.
        s.mustInitialize = true;
    } else if (s.state != kUsable) {
        s.mustInitialize = true;
    } else if (TwainHoldsScanner()) {
        // A driver may have taken the scanner since the first check; the three device pages are
        // then left out.
        ShowAttention(nullptr, 1405);
    } else {
        if (!AddPage(add, param, kDiagnosisTemplate, CDiagnosisPage::DialogProc,
                     reinterpret_cast<LPARAM>(new CDiagnosisPage), ReleasePageObject<CDiagnosisPage>))
            return E_FAIL;
        if (!AddPage(add, param, kDeviceInfoTemplate, CDeviceInfoPage::DialogProc,
                     reinterpret_cast<LPARAM>(new CDeviceInfoPage), ReleasePageObject<CDeviceInfoPage>))
            return E_FAIL;
        const PROPPAGE_MODEL* model = ModelRow(s.row);
        // The flag is tested first, so no page object is created for a model without the page; an
        // absent model row counts as having it.
        if (!(model && (model->flags & kNoSettingsPage)) &&
            !AddPage(add, param, kDeviceSetTemplate, CDeviceSetPage::DialogProc,
                     reinterpret_cast<LPARAM>(new CDeviceSetPage), ReleasePageObject<CDeviceSetPage>))
            return E_FAIL;
    }
    if (AddPage(add, param, kAboutTemplate, CAboutPage::DialogProc, reinterpret_cast<LPARAM>(new CAboutPage),
                ReleasePageObject<CAboutPage>))
        AddRef();
    return E_FAIL;
}

HRESULT CShellExt::ReplacePage(UINT, LPFNADDPROPSHEETPAGE, LPARAM) { return E_NOTIMPL; }

HRESULT CShellExt::QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT, UINT) {
    if (!InsertMenuA(menu, index, MF_STRING | MF_BYPOSITION, firstId, LoadText(4000).c_str())) return E_FAIL;
    // The number of menu ids used, so the shell can give firstId + 1 to the next handler.
    return 1;
}

HRESULT CShellExt::InvokeCommand(LPCMINVOKECOMMANDINFO info) {
    if (!info) return E_INVALIDARG;
    const UINT_PTR verb = reinterpret_cast<UINT_PTR>(info->lpVerb);
    // Bits above the low 16 mean that lpVerb points to a verb name; this handler accepts just the
    // numeric offset.
    if ((verb >> 16) != 0 || verb != commandOffset_) return E_FAIL;
    ShellExecuteA(info->hwnd, nullptr, "C:\\windows\\system32\\kvxacmgr.exe", nullptr, nullptr, SW_SHOW);
    return S_OK;
}

HRESULT CShellExt::GetCommandString(UINT_PTR command, UINT kind, UINT*, LPSTR name, UINT nameMax) {
    if (command != commandOffset_) return E_FAIL;
    if (kind != GCS_VERBA && kind != GCS_VERBW && kind != GCS_VALIDATEA && kind != GCS_VALIDATEW) return E_FAIL;
    if (!name) return (kind == GCS_VALIDATEA || kind == GCS_VALIDATEW) ? S_OK : E_INVALIDARG;
    if (nameMax == 0) return E_INVALIDARG;
    const std::string verb = "ChangeRoot";
    if (kind == GCS_VERBA || kind == GCS_VALIDATEA) {
        // `nameMax` counts characters including the terminator: 11 holds all of ChangeRoot, 5
        // gives Chan.
        const size_t n = std::min<size_t>(verb.size(), nameMax - 1);
        std::memcpy(name, verb.data(), n);
        name[n] = 0;
    } else {
        auto* wide = reinterpret_cast<char16_t*>(name);
        const size_t n = std::min<size_t>(verb.size(), nameMax - 1);
        for (size_t i = 0; i < n; ++i) wide[i] = char16_t(verb[i]);
        wide[n] = 0;
    }
    return S_OK;
}

HRESULT CWiaUIExtension::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IWiaUIExtension) return E_NOINTERFACE;
    *object = static_cast<IWiaUIExtension*>(this);
    AddRef();
    return S_OK;
}

}  // namespace proppages
