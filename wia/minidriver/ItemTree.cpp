// The item tree the WIA service sees ("Root" and its scan item "Top"), the root item's
// property table, the supported-value lists the tables point to, and the small
// IWiaMiniDrv operations around them.
#include <cstring>
#include <new>
#include <string>

#include "CommandKinds.h"
#include "DriverBuild.h"
#include "DriverLog.h"
#include "DriverModule.h"
#include "WiaScannerDevice.h"
#include "com/com.h"
#include "win32/errors.h"
#include "win32/resources.h"
#include "win32/strings.h"

namespace wiadrv {

namespace {

// Folder 4, root 8 and device 64 add up to 76. The root item is created with this value, and its
// Item Flags property reports the same one.
constexpr LONG kRootItemFlags = WiaItemTypeFolder | WiaItemTypeRoot | WiaItemTypeDevice;  // 76
// Image 1, file 2 and device 64 add up to 67.
constexpr LONG kScanItemFlags = WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeDevice;   // 67
constexpr size_t kFullNameChars = 260;
// The size includes the terminator, so a resource string keeps at most 254 characters.
constexpr int kResourceChars = 255;
constexpr PROPID kDocumentHandlingOption = 38914;  // the driver's own root property
// Answer of the operations that need the STI device or the scan API while the object does not have
// it yet.
const HRESULT kNotReady = HRESULT_FROM_WIN32(ERROR_NOT_READY);

// For log lines: a null BSTR becomes an empty string, so the "%s" arguments are valid even when
// the service passes no name.
std::string Narrow(BSTR text) { return text ? plat::utf16_to_utf8(text, SysStringLen(text)) : std::string(); }

// Clearing the pointer is what lets MakeList build the list again, and deleting a null pointer
// does nothing, so a list may be freed twice in a row.
template <class T>
void FreeList(LONG* count, T** list) {
    delete[] * list;
    *list = nullptr;
    *count = 0;
}

// An existing list is kept and counts as success, so the Build functions can be called again
// without leaking or moving a list that property tables point to. The caller's list pointer must
// therefore be null before the first call.
template <class T>
HRESULT MakeList(LONG* count, T** list, std::initializer_list<T> values) {
    if (*list) return S_OK;
    *count = static_cast<LONG>(values.size());
    *list = new (std::nothrow) T[values.size()];
    // Count and pointer are left as 0 and null together, so a later call tries again and no reader
    // sees a length without a list.
    if (!*list) {
        *count = 0;
        return E_OUTOFMEMORY;
    }
    std::copy(values.begin(), values.end(), *list);
    return S_OK;
}

// The property tables take non-const name pointers. These point to string literals, so nobody may
// write to or free the names; the tables delete just the array of pointers.
LPOLESTR Name(const char16_t* text) { return const_cast<LPOLESTR>(text); }

}  // namespace

// Reads a string of the module's resources into a new BSTR, which the caller must free. An id that
// is not in the table gives an empty string and S_OK, because the buffer starts zeroed; the two
// failures are a null text pointer and a failed allocation.
HRESULT CWIAScannerDevice::GetBSTRResourceString(UINT id, BSTR* text, BOOL) {
    if (!text) return E_INVALIDARG;
    char narrow[kResourceChars] = {};
    LoadStringA(ModuleInstance(), id, narrow, kResourceChars);
    WCHAR wide[kResourceChars + 1] = {};
    // Length -1 makes the conversion count the terminator: "Top" gives 4 and the next line writes
    // a zero at index 4. A failed conversion gives 0 and so an empty string. The wide buffer has
    // one character more than the limit, so even a result of 255 stays inside it.
    const int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, kResourceChars);
    wide[n > 0 ? n : 0] = 0;
    *text = SysAllocString(wide);
    return *text ? S_OK : E_OUTOFMEMORY;
}

// Prepares the object for the service: keeps the device and names, builds capabilities and value
// lists, then the item tree, and finally resets the scanner's option pages. It may run more than
// once on one object, since each part that already exists is kept. An early return leaves the
// finished parts in place, and the next call goes on from there.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvInitializeWia(BYTE*, LONG flags, BSTR deviceId,
                                                              BSTR rootFullItemName, IUnknown* stiDevice,
                                                              IUnknown*, IWiaDrvItem** rootItem, IUnknown** inner,
                                                              LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvInitializeWia");
    LogTrace(m_pIWiaLog, kProgressDetail, "drvInitializeWia, bstrDeviceID         = %s", Narrow(deviceId).c_str());
    LogTrace(m_pIWiaLog, kProgressDetail, "drvInitializeWia, bstrRootFullItemName = %s",
             Narrow(rootFullItemName).c_str());
    LogTrace(m_pIWiaLog, kProgressDetail, "drvInitializeWia, lFlags               = %d", flags);
    // The outputs are cleared before anything can fail, so an early return does not leave the
    // caller with stale pointers.
    if (devErrVal) *devErrVal = 0;
    if (rootItem) *rootItem = nullptr;
    if (inner) *inner = nullptr;

    // The first call's device and names stay for the life of the object.
    if (!m_pStiDevice) m_pStiDevice = static_cast<IStiDevice*>(stiDevice);
    if (!m_bstrDeviceID) {
        // The object keeps its own copy, as the service owns the string it passed. A null argument
        // takes the same way out as a failed allocation, E_OUTOFMEMORY.
        m_bstrDeviceID = deviceId ? SysAllocStringLen(deviceId, SysStringLen(deviceId)) : nullptr;
        if (!m_bstrDeviceID) {
            LogError(m_pIWiaLog, "drvInitializeWia, unable to allocate device ID string");
            return E_OUTOFMEMORY;
        }
    }
    if (!m_bstrRootFullItemName) {
        // BuildItemTree reads this string without a null check, so it has to be set before the
        // tree is built.
        m_bstrRootFullItemName =
            rootFullItemName ? SysAllocStringLen(rootFullItemName, SysStringLen(rootFullItemName)) : nullptr;
        if (!m_bstrRootFullItemName) {
            LogError(m_pIWiaLog, "drvInitializeWia, unable to allocate prop stream name");
            return E_OUTOFMEMORY;
        }
    }

    // The single-model branch leaves the feeder flag to CheckADFStatus.
    const bool singleModel = ThisBuild().singleModel;
    // A model without a flatbed has its feeder switched on from the start; for other models the
    // flag is set back to FALSE at each initialisation.
    if (!singleModel) m_bADFEnabled = ModelRow(m_nModelIndex).SheetFedOnly == 1 ? TRUE : FALSE;

    HRESULT hr = S_OK;
    if (!m_pCapabilities) {
        hr = BuildCapabilities();
        if (FAILED(hr)) {
            LogError(m_pIWiaLog, "drvInitializeWia, BuildCapabilities failed");
            LogHResult(m_pIWiaLog, hr);
            return hr;
        }
    }
    // Pairs a builder with the message logged when it fails. The builders share one signature,
    // which lets the loop below call them through member pointers; a new list needs just a new
    // entry.
    struct ListBuild {
        HRESULT (CWIAScannerDevice::*build)();
        const char* failure;
    };
    static const ListBuild kLists[] = {
        {&CWIAScannerDevice::BuildSupportedFormats, "drvInitializeWia, BuildSupportedFormats failed"},
        {&CWIAScannerDevice::BuildSupportedDataTypes, "drvInitializeWia, BuildSupportedDataTypes failed"},
        {&CWIAScannerDevice::BuildSupportedIntents, "drvInitializeWia, BuildSupportedIntents failed"},
        {&CWIAScannerDevice::BuildSupportedTYMED, "drvInitializeWia, BuildSuportedTYMED failed"},
        {&CWIAScannerDevice::BuildSupportedCompressions, "drvInitializeWia, BuildSupportedCompressions"},
        {&CWIAScannerDevice::BuildSupportedPreviewModes, "drvInitializeWia, BuildSupportedPreviewModes"},
        {&CWIAScannerDevice::BuildInitialFormats, "drvInitializeWia, BuildInitialFormats failed"},
        {&CWIAScannerDevice::BuildSupportedResolutions, "drvInitializeWia, BuildSupportedResolutions failed"},
    };
    for (const ListBuild& list : kLists) {
        // A list left from an earlier call is kept by its builder, so repeating the loop costs
        // little.
        hr = (this->*list.build)();
        if (FAILED(hr)) {
            LogError(m_pIWiaLog, "%s", list.failure);
            LogHResult(m_pIWiaLog, hr);
            return hr;
        }
    }

    hr = S_OK;
    // A tree from an earlier call is reused, and hr then stays S_OK.
    if (!m_pIDrvItemRoot) hr = BuildItemTree();
    // The single-model build passes the pointer on whatever hr says. After a failed build it is
    // null, provided DeleteItemTree could unlink the tree.
    if ((hr == S_OK || singleModel) && rootItem) *rootItem = m_pIDrvItemRoot;

    // The scanner starts from its option pages' defaults. The single-model branch keeps
    // button polling suspended until the matching drvUnInitializeWia.
    if (singleModel) {
        if (m_pScanAPI) m_pScanAPI->FakeScanner_ResetOptionPages();
        // The count goes up even without a scan API or when the tree build failed, but not on the
        // early returns above. Anything that changes those paths must keep the count matched with
        // drvUnInitializeWia.
        ++m_lPollSuspend;
    } else if (m_pScanAPI) {
        m_pScanAPI->FakeScanner_ResetOptionPages();
        // A single data byte of value 1 is sent after the reset. The command's result is not
        // looked at, so hr still tells how the tree build went.
        BYTE one = 1;
        m_pScanAPI->DeviceCommand(BuildKind(kind::kPage2F), nullptr, 0, &one, 1, nullptr);
    }
    return hr;
}

// Locks through the STI device with the object's own time-out. Until drvInitializeWia has stored
// that device, the answer is "not ready".
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvLockWiaDevice(BYTE*, LONG, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvLockWiaDevice");
    if (devErrVal) *devErrVal = 0;
    return m_pStiDevice ? m_pStiDevice->LockDevice(m_dwLockTimeout) : kNotReady;
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvUnLockWiaDevice(BYTE*, LONG, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvUnLockWiaDevice");
    if (devErrVal) *devErrVal = 0;
    return m_pStiDevice ? m_pStiDevice->UnLockDevice() : kNotReady;
}

// The driver offers no item analysis; the device error is still cleared, so the caller reads a
// defined value along with E_NOTIMPL.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvAnalyzeItem(BYTE*, LONG, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvAnalyzeItem");
    if (devErrVal) *devErrVal = 0;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvFreeDrvItemContext(LONG, BYTE* itemContext, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvFreeDrvItemContext");
    if (devErrVal) *devErrVal = 0;
    // The context holds no allocations of its own.
    if (itemContext)
        LogTrace(m_pIWiaLog, kProgressDetail, "drvFreeDrvItemContext, Freeing my allocated context members");
    return S_OK;
}

// Creates the root item, then the scan item, and hangs the second under the first. The result is
// all or nothing: a failure after the root exists removes the root again, so m_pIDrvItemRoot being
// set tells drvInitializeWia that a tree is there.
HRESULT CWIAScannerDevice::BuildItemTree() {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::BuildItemTree");
    BSTR rootName = nullptr;
    HRESULT hr = GetBSTRResourceString(kRootItemNameString, &rootName, TRUE);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "BuildItemTree, wiasCreateDrvItem failed");
        LogHResult(m_pIWiaLog, hr);
        return hr;
    }
    // No pointer to the root's context is requested; this function fills in the scan item's
    // context alone.
    hr = wiasCreateDrvItem(kRootItemFlags, rootName, m_bstrRootFullItemName, static_cast<IWiaMiniDrv*>(this),
                           sizeof(MINIDRV_ITEM_CONTEXT), nullptr, &m_pIDrvItemRoot);
    SysFreeString(rootName);
    if (FAILED(hr)) {
        // Null makes the next drvInitializeWia try the build again.
        m_pIDrvItemRoot = nullptr;
        LogError(m_pIWiaLog, "BuildItemTree, wiasCreateDrvItem failed");
        LogHResult(m_pIWiaLog, hr);
        return hr;
    }

    BSTR itemName = nullptr;
    hr = GetBSTRResourceString(kScanItemNameString, &itemName, TRUE);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "BuildItemTree, unable to allocate item name");
        LogHResult(m_pIWiaLog, E_OUTOFMEMORY);
        hr = E_OUTOFMEMORY;
    } else {
        // "<root full name>\<item name>", at most 260 characters.
        std::u16string full(m_bstrRootFullItemName, SysStringLen(m_bstrRootFullItemName));
        // With root name "0001\Root" and item name "Top" this gives "0001\Root\Top", 9 + 1 + 3 =
        // 13 characters.
        full += u'\\';
        full.append(itemName, SysStringLen(itemName));
        // The cut takes from the end, so the item's name suffers first: a root name of 258
        // characters would make 262, and the 260 kept end in "\T".
        if (full.size() > kFullNameChars) full.resize(kFullNameChars);
        BSTR fullName = SysAllocStringLen(full.data(), static_cast<UINT>(full.size()));
        IWiaDrvItem* item = nullptr;
        BYTE* context = nullptr;
        hr = fullName ? wiasCreateDrvItem(kScanItemFlags, itemName, fullName, static_cast<IWiaMiniDrv*>(this),
                                          sizeof(MINIDRV_ITEM_CONTEXT), &context, &item)
                      : E_OUTOFMEMORY;
        // A success code without an item or a context is turned into E_FAIL, as the steps below
        // need both and the cleanup at the end goes by hr.
        if (FAILED(hr) || !item || !context) {
            if (SUCCEEDED(hr)) hr = E_FAIL;
            LogError(m_pIWiaLog, "BuildItemTree, wiasCreateDrvItem failed");
            LogHResult(m_pIWiaLog, hr);
        } else {
            // The context starts as zeros with its own size in lSize, so its other members read as
            // unset until a transfer fills them.
            std::memset(context, 0, sizeof(MINIDRV_ITEM_CONTEXT));
            reinterpret_cast<MINIDRV_ITEM_CONTEXT*>(context)->lSize = sizeof(MINIDRV_ITEM_CONTEXT);
            // This must come before the release below, which gives up this function's reference to
            // the item.
            hr = item->AddItemToFolder(m_pIDrvItemRoot);
            if (FAILED(hr)) {
                LogError(m_pIWiaLog, "BuildItemTree, AddItemToFolder failed");
                LogHResult(m_pIWiaLog, hr);
            }
        }
        // The tree keeps its own reference to the scan item.
        if (item) item->Release();
        // SysFreeString accepts null, so the path where the name could not be allocated needs no
        // check of its own.
        SysFreeString(fullName);
    }
    SysFreeString(itemName);
    // Takes away the root created above. The result of the deletion is ignored, so the caller gets
    // the error that stopped the build.
    if (FAILED(hr)) DeleteItemTree();
    return hr;
}

// Having no tree counts as success, so this can be called at any time, also twice.
HRESULT CWIAScannerDevice::DeleteItemTree() {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::DeleteItemTree");
    if (!m_pIDrvItemRoot) {
        LogWarning(m_pIWiaLog, "DeleteItemTree, no tree to delete...");
        return S_OK;
    }
    // The items are marked disconnected and taken out of the tree before the root's reference
    // goes. If that fails, the pointer is kept, so a later call can try again.
    const HRESULT hr = m_pIDrvItemRoot->UnlinkItemTree(WiaItemTypeDisconnected);
    if (SUCCEEDED(hr)) {
        LogWarning(m_pIWiaLog, "DeleteItemTree, m_pIDrvItemRoot is being released!!");
        m_pIDrvItemRoot->Release();
        m_pIDrvItemRoot = nullptr;
    }
    return hr;
}

// Relies on m_NumRootItemPropeties still being the count the arrays were made with, so it has to
// run before the count changes. FreePropVariantArray releases what the values own, such as the
// firmware version's BSTR. It copes with arrays that are missing after a partial allocation, and
// clears the pointers so that a second call does nothing.
void CWIAScannerDevice::FreeRootTable() {
    if (m_pvRootItemDefaults) FreePropVariantArray(static_cast<ULONG>(m_NumRootItemPropeties), m_pvRootItemDefaults);
    delete[] m_pszRootItemDefaults;
    delete[] m_piRootItemDefaults;
    delete[] m_pvRootItemDefaults;
    delete[] m_psRootItemDefaults;
    delete[] m_wpiRootItemDefaults;
    m_pszRootItemDefaults = nullptr;
    m_piRootItemDefaults = nullptr;
    m_pvRootItemDefaults = nullptr;
    m_psRootItemDefaults = nullptr;
    m_wpiRootItemDefaults = nullptr;
}

// Builds the root item's property table as five parallel arrays, where one index describes one
// property in each. The scanner is asked for its values before any row is written, and a failure
// after the arrays are allocated releases the table and the preview-mode list again.
HRESULT CWIAScannerDevice::BuildRootItemProperties() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildRootItemProperties");
    if (!m_pScanAPI) return kNotReady;
    // Row 9 points to the preview-mode list, which a failed build released.
    HRESULT hr = BuildSupportedPreviewModes();
    if (FAILED(hr)) return hr;

    // The question is whether the feeder is absent, so 0 means attached. Any other result, an
    // error code included, gives the short table.
    m_bADFAttached = m_pScanAPI->FakeScanner_IsFeederAbsent() == 0 ? TRUE : FALSE;
    // The arrays of an earlier build go with the row count they were made for.
    FreeRootTable();
    // Must equal the number of rows written below: 10 fixed rows, plus 10 for the feeder. The row
    // writer does not check its index, so adding or removing a property means changing these
    // numbers too.
    m_NumRootItemPropeties = m_bADFAttached ? 20 : 10;
    LogTrace(m_pIWiaLog, kProgressDetail, "CMicroDriverAPI::BuildRootItemProperties, Number of Properties = %d",
             m_NumRootItemPropeties);
    const size_t rows = static_cast<size_t>(m_NumRootItemPropeties);
    // The parentheses zero the arrays. An unfilled value is thus VT_EMPTY, which
    // FreePropVariantArray can clear when a later step fails with the table unfinished.
    m_pszRootItemDefaults = new (std::nothrow) LPOLESTR[rows]();
    m_piRootItemDefaults = new (std::nothrow) PROPID[rows]();
    m_pvRootItemDefaults = new (std::nothrow) PROPVARIANT[rows]();
    m_psRootItemDefaults = new (std::nothrow) PROPSPEC[rows]();
    m_wpiRootItemDefaults = new (std::nothrow) WIA_PROPERTY_INFO[rows]();
    if (!m_pszRootItemDefaults || !m_piRootItemDefaults || !m_pvRootItemDefaults || !m_psRootItemDefaults ||
        !m_wpiRootItemDefaults) {
        LogError(m_pIWiaLog, "BuildRootItemProperties, memory allocation failed");
        LogHResult(m_pIWiaLog, E_OUTOFMEMORY);
        DeleteRootItemProperties();
        return E_OUTOFMEMORY;
    }

    // Not initialised here; its fields are read after the call below has succeeded.
    SCANNER_ROOT_INFO info;
    hr = m_pScanAPI->FakeScanner_GetRootPropertyInfo(&info);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "BuildRootItemProperties, FakeScanner_GetRootPropertyInfo failed");
        LogHResult(m_pIWiaLog, hr);
        DeleteRootItemProperties();
        return hr;
    }
    // The current document-handling selection and its allowed bits, used in the feeder rows at the
    // end.
    LONG selectDefault = 0;
    LONG selectValid = 0;
    hr = m_pScanAPI->XFakeScanner_GetXRootPropertyInfo(&selectDefault, &selectValid);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "BuildRootItemProperties, XFakeScanner_GetXRootPropertyInfo failed");
        LogHResult(m_pIWiaLog, hr);
        DeleteRootItemProperties();
        return hr;
    }

    const SCANNER_MODEL_INFO& row = ModelRow(m_nModelIndex);
    LONG i = 0;
    // One row: name, id, default value, property spec and property information.
    auto put = [&](PROPID id, const char16_t* name, VARTYPE vt, ULONG access) -> LONG {
        // Writes at the running index i, so the order of the calls below is the order of the
        // properties in the table.
        m_pszRootItemDefaults[i] = Name(name);
        m_piRootItemDefaults[i] = id;
        m_pvRootItemDefaults[i].vt = vt;
        m_psRootItemDefaults[i].ulKind = PRSPEC_PROPID;
        m_psRootItemDefaults[i].propid = id;
        m_wpiRootItemDefaults[i].lAccessFlags = access;
        m_wpiRootItemDefaults[i].vt = vt;
        // Returns the index of the row just written and moves on to the next, so the caller can
        // still add the value and its valid range to that row.
        return i++;
    };
    // A read-only LONG without a list, range or flags of valid values.
    auto none = [&](PROPID id, const char16_t* name, LONG value) {
        const LONG r = put(id, name, VT_I4, WIA_PROP_READ | WIA_PROP_NONE);
        m_pvRootItemDefaults[r].lVal = value;
    };
    // The default also serves as the nominal value; validBits limits what may be set when access
    // allows writing.
    auto flag = [&](PROPID id, const char16_t* name, ULONG access, LONG value, LONG validBits) {
        const LONG r = put(id, name, VT_I4, access | WIA_PROP_FLAG);
        m_pvRootItemDefaults[r].lVal = value;
        m_wpiRootItemDefaults[r].ValidVal.Flag.Nom = value;
        m_wpiRootItemDefaults[r].ValidVal.Flag.ValidBits = validBits;
    };

    none(WIA_DPS_HORIZONTAL_BED_SIZE, u"Horizontal Bed Size", info.BedWidth);
    none(WIA_DPS_VERTICAL_BED_SIZE, u"Vertical Bed Size", info.BedHeight);
    {
        // This value is unsigned, so it is written out in full: VT_UI4 goes with ulVal, whereas
        // the helper above sets VT_I4 and lVal.
        const LONG r = put(WIA_IPA_ACCESS_RIGHTS, u"Access Rights", VT_UI4, WIA_PROP_READ | WIA_PROP_NONE);
        m_pvRootItemDefaults[r].ulVal = WIA_ITEM_RDWR;
    }
    none(WIA_DPS_OPTICAL_XRES, u"Horizontal Optical Resolution", info.OpticalXResolution);
    none(WIA_DPS_OPTICAL_YRES, u"Vertical Optical Resolution", info.OpticalYResolution);
    {
        const LONG r = put(WIA_DPA_FIRMWARE_VERSION, u"Firmware Version", VT_BSTR, WIA_PROP_READ | WIA_PROP_NONE);
        // The variant owns this copy, and FreeRootTable frees it through FreePropVariantArray.
        m_pvRootItemDefaults[r].bstrVal = SysAllocString(info.FirmwareVersion);
    }
    flag(WIA_IPA_ITEM_FLAGS, u"Item Flags", WIA_PROP_READ, kRootItemFlags, kRootItemFlags);
    none(WIA_DPS_MAX_SCAN_TIME, u"Max Scan Time", info.MaxScanTime);
    {
        const LONG r = put(WIA_DPS_PREVIEW, u"Preview", VT_I4, WIA_PROP_RW | WIA_PROP_LIST);
        m_pvRootItemDefaults[r].lVal = row.PreviewDefault;
        // The count is in elements, here 2. The list pointer below refers to the object's own
        // preview-mode list and not to a copy, so that list must live as long as this table.
        m_wpiRootItemDefaults[r].ValidVal.List.cNumList = m_NumSupportedPreviewModes;
        m_wpiRootItemDefaults[r].ValidVal.List.Nom = row.PreviewDefault;
        m_wpiRootItemDefaults[r].ValidVal.List.pList = reinterpret_cast<BYTE*>(m_pSupportedPreviewModes);
    }
    none(WIA_DPS_SHOW_PREVIEW_CONTROL, u"Show preview control", row.ShowPreviewControl);
    // From here on the rows exist just for a scanner with a feeder; they fill indexes 10 to 19.
    if (m_bADFAttached) {
        none(WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE, u"Horizontal Sheet Feed Size", info.SheetFeedWidth);
        none(WIA_DPS_VERTICAL_SHEET_FEED_SIZE, u"Vertical Sheet Feed Size", info.SheetFeedHeight);
        // Read-only flags: their one valid value is the current one.
        flag(WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES, u"Document Handling Capabilities", WIA_PROP_READ,
             info.DocumentHandlingCapabilities, info.DocumentHandlingCapabilities);
        flag(WIA_DPS_DOCUMENT_HANDLING_STATUS, u"Document Handling Status", WIA_PROP_READ,
             info.DocumentHandlingStatus, info.DocumentHandlingStatus);
        // Can be written, so the allowed bits come from the scanner and may be wider than the
        // current selection.
        flag(WIA_DPS_DOCUMENT_HANDLING_SELECT, u"Document Handling Select", WIA_PROP_RW, selectDefault, selectValid);
        {
            // Starts at 1 page and accepts 0 up to the scanner's maximum in steps of 1; 0 is WIA's
            // ALL_PAGES.
            const LONG r = put(WIA_DPS_PAGES, u"Pages", VT_I4, WIA_PROP_RW | WIA_PROP_RANGE);
            m_pvRootItemDefaults[r].lVal = 1;
            m_wpiRootItemDefaults[r].ValidVal.Range.Min = 0;
            m_wpiRootItemDefaults[r].ValidVal.Range.Nom = 1;
            m_wpiRootItemDefaults[r].ValidVal.Range.Max = info.MaxPages;
            m_wpiRootItemDefaults[r].ValidVal.Range.Inc = 1;
        }
        none(WIA_DPS_SHEET_FEEDER_REGISTRATION, u"Sheet Feeder Registration", info.SheetFeederRegistration);
        none(WIA_DPS_HORIZONTAL_BED_REGISTRATION, u"Horizontal Bed Registration", info.HorizontalBedRegistration);
        none(WIA_DPS_VERTICAL_BED_REGISTRATION, u"Vertical Bed Registration", info.VerticalBedRegistration);
        // The duplex bit of the selection reduced to 0 or 1. The valid mask is 1, so the property
        // can be switched between these two values.
        const LONG option = (selectDefault & kHandlingDuplex) ? 1 : 0;
        flag(kDocumentHandlingOption, u"Document Handling Option", WIA_PROP_RW, option, 1);
    }
    return S_OK;
}

// The list goes first although a table row still points to it. That works because FreeRootTable
// clears the values and deletes the property information without following its list pointers.
HRESULT CWIAScannerDevice::DeleteRootItemProperties() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::DeleteRootItemProperties");
    DeleteSupportedPreviewModesArrayContents();
    FreeRootTable();
    return S_OK;
}

// Releases the scan item's value lists and its property table. The intent and preview-mode lists
// are left alone; the other lists have to be built again before a new table can point to them.
// With nothing built it does no harm, as null pointers are skipped or deleted without effect.
HRESULT CWIAScannerDevice::DeleteTopItemProperties() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::DeleteTopItemProperties");
    DeleteSupportedFormatsArrayContents();
    DeleteSupportedDataTypesArrayContents();
    DeleteSupportedCompressionsArrayContents();
    DeleteSupportedTYMEDArrayContents();
    DeleteInitialFormatsArrayContents();
    DeleteSupportedResolutionsArrayContents();
    if (m_pvItemDefaults) {
        // Those point into the initial-format list, which is not theirs to free.
        for (LONG i = 0; i < m_NumItemPropeties; ++i)
            if (m_pvItemDefaults[i].vt == VT_CLSID) m_pvItemDefaults[i].puuid = nullptr;
        // Clearing a VT_CLSID value frees its GUID with the COM task allocator. These GUIDs came
        // from new[] and went with the initial-format list above, hence the nulls set first. The
        // count must still be the one the arrays were made with.
        FreePropVariantArray(static_cast<ULONG>(m_NumItemPropeties), m_pvItemDefaults);
    }
    delete[] m_pszItemDefaults;
    delete[] m_piItemDefaults;
    delete[] m_pvItemDefaults;
    delete[] m_psItemDefaults;
    delete[] m_wpiItemDefaults;
    m_pszItemDefaults = nullptr;
    m_piItemDefaults = nullptr;
    m_pvItemDefaults = nullptr;
    m_psItemDefaults = nullptr;
    m_wpiItemDefaults = nullptr;
    return S_OK;
}

// Pairs a format with the way it is transferred: the memory bitmap goes through the callback, BMP
// and TIFF go to a file.
HRESULT CWIAScannerDevice::BuildSupportedFormats() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildSupportedFormats");
    if (m_pSupportedFormats) return S_OK;
    DeleteSupportedFormatsArrayContents();
    return MakeList<WIA_FORMAT_INFO>(&m_NumSupportedFormats, &m_pSupportedFormats,
                                     {{WiaImgFmt_MEMORYBMP, TYMED_CALLBACK},
                                      {WiaImgFmt_BMP, TYMED_FILE},
                                      {WiaImgFmt_TIFF, TYMED_FILE}});
}

HRESULT CWIAScannerDevice::BuildSupportedDataTypes() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildSupportedDataTypes");
    return MakeList<LONG>(&m_NumSupportedDataTypes, &m_pSupportedDataTypes,
                          {WIA_DATA_THRESHOLD, WIA_DATA_GRAYSCALE, WIA_DATA_COLOR});
}

// Besides no intent, three image types and two size or quality wishes are offered.
HRESULT CWIAScannerDevice::BuildSupportedIntents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildSupportedIntents");
    return MakeList<LONG>(&m_NumSupportedIntents, &m_pSupportedIntents,
                          {WIA_INTENT_NONE, WIA_INTENT_IMAGE_TYPE_COLOR, WIA_INTENT_IMAGE_TYPE_GRAYSCALE,
                           WIA_INTENT_IMAGE_TYPE_TEXT, WIA_INTENT_MINIMIZE_SIZE, WIA_INTENT_MAXIMIZE_QUALITY});
}

// The two media used by the entries of BuildSupportedFormats; a format with another medium would
// need it here too.
HRESULT CWIAScannerDevice::BuildSupportedTYMED() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildSupportedTYMED");
    if (m_pSupportedTYMED) return S_OK;
    DeleteSupportedTYMEDArrayContents();
    return MakeList<LONG>(&m_NumSupportedTYMED, &m_pSupportedTYMED, {TYMED_FILE, TYMED_CALLBACK});
}

HRESULT CWIAScannerDevice::BuildSupportedCompressions() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildSupportedCompressions");
    return MakeList<LONG>(&m_NumSupportedCompressions, &m_pSupportedCompressions, {WIA_COMPRESSION_NONE});
}

// Called both at initialisation and before the root table is built, because
// DeleteRootItemProperties frees this list along with the table.
HRESULT CWIAScannerDevice::BuildSupportedPreviewModes() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildSupportedPreviewModes");
    return MakeList<LONG>(&m_NumSupportedPreviewModes, &m_pSupportedPreviewModes, {WIA_FINAL_SCAN, WIA_PREVIEW_SCAN});
}

// One GUID, kept in the object because the scan item's VT_CLSID values point into this list
// instead of owning a copy.
HRESULT CWIAScannerDevice::BuildInitialFormats() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildInitialFormats");
    return MakeList<GUID>(&m_NumInitialFormats, &m_pInitialFormats, {WiaImgFmt_MEMORYBMP});
}

HRESULT CWIAScannerDevice::BuildSupportedResolutions() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildSupportedResolutions");
    // Both lists have six entries in rising order: the single-model build offers 400 but not 75,
    // the others 75 but not 400.
    if (ThisBuild().singleModel)
        return MakeList<LONG>(&m_NumSupportedResolutions, &m_pSupportedResolutions, {100, 150, 200, 300, 400, 600});
    return MakeList<LONG>(&m_NumSupportedResolutions, &m_pSupportedResolutions, {75, 100, 150, 200, 300, 600});
}

HRESULT CWIAScannerDevice::DeleteSupportedFormatsArrayContents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::DeleteSupportedFormatsArrayContents");
    FreeList(&m_NumSupportedFormats, &m_pSupportedFormats);
    return S_OK;
}

HRESULT CWIAScannerDevice::DeleteSupportedDataTypesArrayContents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::DeleteSupportedDataTypesArrayContents");
    FreeList(&m_NumSupportedDataTypes, &m_pSupportedDataTypes);
    return S_OK;
}

// Not part of DeleteTopItemProperties, so the owner has to call it separately to release the
// intents.
HRESULT CWIAScannerDevice::DeleteSupportedIntentsArrayContents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::DeleteSupportedIntentsArrayContents");
    FreeList(&m_NumSupportedIntents, &m_pSupportedIntents);
    return S_OK;
}

HRESULT CWIAScannerDevice::DeleteSupportedTYMEDArrayContents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::DeleteSupportedTYMEDArrayContents");
    FreeList(&m_NumSupportedTYMED, &m_pSupportedTYMED);
    return S_OK;
}

HRESULT CWIAScannerDevice::DeleteSupportedCompressionsArrayContents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::DeleteSupportedCompressionsArrayContents");
    FreeList(&m_NumSupportedCompressions, &m_pSupportedCompressions);
    return S_OK;
}

// The root table's Preview row points to this list, so the table must be dropped or rebuilt
// afterwards.
HRESULT CWIAScannerDevice::DeleteSupportedPreviewModesArrayContents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::DeleteSupportedPreviewModesArrayContents");
    FreeList(&m_NumSupportedPreviewModes, &m_pSupportedPreviewModes);
    return S_OK;
}

// VT_CLSID values of the scan item point here and are stale after this call;
// DeleteTopItemProperties nulls them before it clears the table.
HRESULT CWIAScannerDevice::DeleteInitialFormatsArrayContents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::DeleteInitialFormatsArrayContents");
    FreeList(&m_NumInitialFormats, &m_pInitialFormats);
    return S_OK;
}

// After this the count is 0 and the pointer null, so the next BuildSupportedResolutions makes the
// build's list afresh.
HRESULT CWIAScannerDevice::DeleteSupportedResolutionsArrayContents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::DeleteSupportedResolutionsArrayContents");
    FreeList(&m_NumSupportedResolutions, &m_pSupportedResolutions);
    return S_OK;
}

}  // namespace wiadrv
