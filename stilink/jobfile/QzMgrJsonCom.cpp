// The job link's COM object: the device list with its pseudo device first, and Escape,
// which hands every command block to the command emulation.
#include "QzMgrJsonCom.h"

#include <cstring>
#include <new>

#include "win32/memory.h"
#include "win32/module.h"

namespace qzmgr {

// A function-local static is built on first use, so the counter is ready even if another file's
// static initializer asks for it first.
std::atomic<long>& ModuleObjects() {
    static std::atomic<long> n{0};
    return n;
}

std::atomic<long>& ModuleLocks() {
    static std::atomic<long> n{0};
    return n;
}

namespace {

// Counts down to the allocation that is to fail; 0 means none is picked.
std::atomic<int> g_failAfter{0};

// False for the allocation that FailAllocationAfter picked.
bool AllocationAllowed() {
    // The value seen before the decrement decides. With a start of 3 the calls see 3, 2 and 1; the
    // third takes the counter to 0 and is refused, and later calls see 0 and pass. A failed
    // exchange reloads n, so two threads cannot use up the same count.
    int n = g_failAfter.load();
    while (n > 0 && !g_failAfter.compare_exchange_weak(n, n - 1)) {
    }
    return n != 1;
}

STI_DEVICE_INFORMATIONW* NewRecords(DWORD count) {
    if (!AllocationAllowed()) return nullptr;
    // LPTR gives zero-filled memory from LocalAlloc, so the block has to be given back with
    // LocalFree, as the failure paths below do.
    return static_cast<STI_DEVICE_INFORMATIONW*>(LocalAlloc(LPTR, count * sizeof(STI_DEVICE_INFORMATIONW)));
}

// Copies `text` (cut to the store's string width) into `slot` and returns the slot.
LPWSTR PutString(WCHAR* slot, LPCWSTR text) {
    size_t n = 0;
    // A null text becomes an empty string, so record pointers set through here are never null. At
    // most 127 characters are copied, which leaves room for the terminator in a 128-character
    // slot.
    if (text)
        while (n < kStoreStringChars - 1 && text[n]) ++n;
    if (n) std::memcpy(slot, text, n * sizeof(WCHAR));
    slot[n] = 0;
    return slot;
}

// Points the record's strings at the store record's copies of `texts` and keeps a copy of
// the record there.
void PlaceStrings(STI_DEVICE_INFORMATIONW& record, StoreRecord& store, const LPCWSTR texts[5]) {
    record.pszVendorDescription = PutString(store.strings[0], texts[0]);
    record.pszDeviceDescription = PutString(store.strings[1], texts[1]);
    record.pszPortName = PutString(store.strings[2], texts[2]);
    record.pszPropProvider = PutString(store.strings[3], texts[3]);
    record.pszLocalName = PutString(store.strings[4], texts[4]);
    // Copied last, so that the copy carries the new string pointers and not those the record came
    // with.
    store.copy = record;
}

void FillPseudoDevice(STI_DEVICE_INFORMATIONW& record, StoreRecord& store) {
    std::memset(&record, 0, sizeof(record));
    record.dwSize = sizeof(STI_DEVICE_INFORMATIONW);
    record.DeviceType = kPseudoDeviceType;
    // The internal name is an array inside the record, not a pointer into the store, so it is
    // written in place.
    PutString(record.szDeviceInternalName, kPseudoInternalName);
    record.DeviceCapabilities.dwGeneric = kPseudoCapabilities;
    record.dwHardwareConfiguration = kPseudoHardwareConfiguration;
    const LPCWSTR texts[5] = {kPseudoVendor, kPseudoDescription, kPseudoPort, kPseudoPropProvider, kPseudoLocalName};
    PlaceStrings(record, store, texts);
}

void CopySystemDevice(const STI_DEVICE_INFORMATIONW& from, STI_DEVICE_INFORMATIONW& to, StoreRecord& store) {
    // The plain copy also takes over the string pointers of the system's list. PlaceStrings must
    // replace them before GetDeviceList frees that list, or they would dangle.
    to = from;
    // Forces a terminator in case the name fills the whole array.
    to.szDeviceInternalName[STI_MAX_INTERNAL_NAME_LENGTH - 1] = 0;
    const LPCWSTR texts[5] = {from.pszVendorDescription, from.pszDeviceDescription, from.pszPortName,
                              from.pszPropProvider, from.pszLocalName};
    PlaceStrings(to, store, texts);
}

}  // namespace

void FailAllocationAfter(int n) { g_failAfter = n > 0 ? n : 0; }

}  // namespace qzmgr

// ---- Life and identity ----------------------------------------------------------------

CQZMGRJSONCOMStiObj::CQZMGRJSONCOMStiObj(IUnknown* outer)
    : m_inner(this), m_outer(outer ? outer : &m_inner), m_scanFunc(new CJobScanFunc) {
    // Counted in the body, after the members are built: if allocating the command emulation
    // throws, the destructor does not run and the count stays balanced.
    ++qzmgr::ModuleObjects();
}

CQZMGRJSONCOMStiObj::~CQZMGRJSONCOMStiObj() {
    m_stores.clear();
    if (m_sti) m_sti->Release();
    m_sti = nullptr;
    m_scanFunc.reset();
    // Last step, so the module counts the object as live until its stores, the system manager and
    // the emulation are gone.
    --qzmgr::ModuleObjects();
}

HRESULT CQZMGRJSONCOMStiObj::Create(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregated object hands its outer object the inner unknown only.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    CQZMGRJSONCOMStiObj* obj = nullptr;
    try {
        obj = new CQZMGRJSONCOMStiObj(outer);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    // The count starts at 0. This temporary reference makes it 1 and a successful query makes it
    // 2, so the Release below leaves the caller's one. If the query fails, the same Release drops
    // the count to 0 and deletes the object. Going through m_inner keeps the outer object's count
    // out of it.
    obj->m_inner.AddRef();
    const HRESULT hr = obj->m_inner.QueryInterface(riid, object);
    obj->m_inner.Release();
    return hr;
}

HRESULT CQZMGRJSONCOMStiObj::Inner::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
    } else if (riid == qzmgr::IID_IQZMGRJSONCOMStiMgr) {
        *object = static_cast<IQZMGRJSONCOMStiMgr*>(m_owner);
    } else if (riid == qzmgr::IID_IQZMGRJSONCOMStiDev) {
        *object = static_cast<IQZMGRJSONCOMStiDev*>(m_owner);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Called through the pointer being handed out: for the inner unknown it counts here, for the
    // manager or device interface it goes to the controlling unknown, as COM aggregation requires.
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

ULONG CQZMGRJSONCOMStiObj::Inner::AddRef() { return ++m_owner->m_refs; }

ULONG CQZMGRJSONCOMStiObj::Inner::Release() {
    // The result is kept in a local because m_inner is part of the object being deleted; no member
    // may be touched after the delete.
    const ULONG n = --m_owner->m_refs;
    if (n == 0) delete m_owner;
    return n;
}

HRESULT CQZMGRJSONCOMStiObj::QueryInterface(REFIID riid, void** object) {
    // Without an outer object m_outer is m_inner, so these three calls end in the object's own
    // count and interface table.
    return m_outer->QueryInterface(riid, object);
}
ULONG CQZMGRJSONCOMStiObj::AddRef() { return m_outer->AddRef(); }
ULONG CQZMGRJSONCOMStiObj::Release() { return m_outer->Release(); }

// ---- Manager --------------------------------------------------------------------------

qzmgr::StoreRecord* CQZMGRJSONCOMStiObj::NewStore(DWORD count) {
    if (!qzmgr::AllocationAllowed()) return nullptr;
    // The trailing parentheses zero-fill the records. The unique_ptr owns the array before
    // push_back runs, so a throw there frees it.
    std::unique_ptr<qzmgr::StoreRecord[]> store(new (std::nothrow) qzmgr::StoreRecord[count]());
    if (!store) return nullptr;
    m_stores.push_back(std::move(store));
    // Growing the vector moves only the owning pointers, not the arrays, so addresses handed out
    // earlier stay valid.
    return m_stores.back().get();
}

HRESULT CQZMGRJSONCOMStiObj::Initialize(HINSTANCE, DWORD) { return S_OK; }

HRESULT CQZMGRJSONCOMStiObj::GetDeviceList(DWORD, DWORD, DWORD* count, LPVOID* buffer) {
    if (!count || !buffer) return E_POINTER;
    try {
        // The system's manager is created on first use and kept for later calls. Failing to create
        // it fails the call, unlike a failed enumeration below.
        if (!m_sti) {
            IStillImageW* sti = nullptr;
            const HRESULT hr = StiCreateInstanceW(reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr)),
                                                  STI_VERSION, &sti, nullptr);
            if (FAILED(hr) || !sti) return FAILED(hr) ? hr : E_FAIL;
            m_sti = sti;
        }
        DWORD systemCount = 0;
        LPVOID system = nullptr;
        // A failed or empty enumeration counts as no system devices, so the list still holds the
        // pseudo device.
        if (FAILED(m_sti->GetDeviceList(0, 0, &systemCount, &system)) || !system) systemCount = 0;
        const auto* systemList = static_cast<const STI_DEVICE_INFORMATIONW*>(system);

        // Three system devices give a total of 4: the pseudo device at index 0 and system device i
        // at index i + 1, in the list and the store alike.
        const DWORD total = systemCount + 1;
        STI_DEVICE_INFORMATIONW* list = qzmgr::NewRecords(total);
        qzmgr::StoreRecord* store = list ? NewStore(total) : nullptr;
        if (!list || !store) {
            // Nothing is handed out: a success code here would leave the caller without a list.
            if (list) LocalFree(list);
            if (system) LocalFree(system);
            *count = 0;
            *buffer = nullptr;
            return E_OUTOFMEMORY;
        }
        qzmgr::FillPseudoDevice(list[0], store[0]);
        for (DWORD i = 0; i < systemCount; ++i) qzmgr::CopySystemDevice(systemList[i], list[i + 1], store[i + 1]);
        // Only now may the system's list go, since its strings were read during the copying.
        if (system) LocalFree(system);
        *count = total;
        *buffer = list;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// The device name is ignored: the answer describes the pseudo device whatever is asked for. The
// record is the caller's LocalAlloc block, while its strings live in m_stores.
HRESULT CQZMGRJSONCOMStiObj::GetDeviceInfo(LPWSTR, LPVOID* buffer) {
    if (!buffer) return E_POINTER;
    *buffer = nullptr;
    try {
        STI_DEVICE_INFORMATIONW* record = qzmgr::NewRecords(1);
        qzmgr::StoreRecord* store = record ? NewStore(1) : nullptr;
        if (!record || !store) {
            if (record) LocalFree(record);
            return E_OUTOFMEMORY;
        }
        qzmgr::FillPseudoDevice(*record, *store);
        *buffer = record;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CQZMGRJSONCOMStiObj::CreateDevice(LPWSTR, DWORD, IQZMGRJSONCOMStiDev** device, LPUNKNOWN) {
    if (!device) return E_POINTER;
    // The device is this same object under its other interface, sharing one reference count; name,
    // mode and outer unknown are ignored.
    return QueryInterface(qzmgr::IID_IQZMGRJSONCOMStiDev, reinterpret_cast<void**>(device));
}

// This and the following manager calls report success without reading their arguments or writing
// to output parameters, which keep the values the caller put there.
HRESULT CQZMGRJSONCOMStiObj::GetDeviceValue(LPWSTR, LPWSTR, LPDWORD, LPBYTE, LPDWORD) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::SetDeviceValue(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::GetSTILaunchInformation(LPWSTR, DWORD*, LPWSTR) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::RegisterLaunchApplication(LPWSTR, LPWSTR) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::UnregisterLaunchApplication(LPWSTR) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::EnableHwNotifications(LPCWSTR, BOOL) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::GetHwNotificationState(LPCWSTR, BOOL*) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::LaunchApplicationForDevice(LPWSTR, LPWSTR, LPSTINOTIFY) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::SetupDeviceParameters(PSTI_DEVICE_INFORMATIONW) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::WriteToErrorLog(DWORD, LPCWSTR) { return S_OK; }

// ---- Device ---------------------------------------------------------------------------

HRESULT CQZMGRJSONCOMStiObj::Initialize(HINSTANCE, LPCWSTR, DWORD, DWORD) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::GetCapabilities(PSTI_DEV_CAPS) { return S_OK; }

HRESULT CQZMGRJSONCOMStiObj::GetStatus(PSTI_DEVICE_STATUS status) {
    if (!status) return E_POINTER;
    // The mask must equal this single flag; with another value or a combination the status block
    // is left as it was.
    if (status->StatusMask == STI_DEVSTATUS_ONLINE_STATE) status->dwOnlineState = STI_ONLINESTATE_OPERATIONAL;
    return S_OK;
}

HRESULT CQZMGRJSONCOMStiObj::DeviceReset() { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::Diagnostic(LPSTI_DIAG) { return S_OK; }

HRESULT CQZMGRJSONCOMStiObj::Escape(STI_RAW_CONTROL_CODE, LPVOID inData, DWORD inSize, LPVOID, DWORD, LPDWORD) {
    // The record is the caller's word on where the data and the status block are: nothing
    // is read through a record too short to hold them, or one that names none.
    if (!inData || inSize < 2 * sizeof(DWORD)) return E_INVALIDARG;
    // The function code is read on its own first, because a record for another function may be
    // shorter than the full structure and is still answered with success. memcpy puts no alignment
    // demand on the caller's buffer.
    DWORD function = 0;
    std::memcpy(&function, static_cast<const BYTE*>(inData) + offsetof(SCSI_ESCAPE_COMMAND, Function),
                sizeof(function));
    if (function != kScsiEscapeFnExecute) return S_OK;
    if (inSize < sizeof(SCSI_ESCAPE_COMMAND)) return E_INVALIDARG;
    SCSI_ESCAPE_COMMAND record;
    std::memcpy(&record, inData, sizeof(record));
    // A command without data may leave the data address null, but a status address is required.
    if (!record.StatusAddress || (record.DataLength && !record.DataAddress)) return E_INVALIDARG;
    // No C++ exception may cross the COM boundary, so each becomes an HRESULT.
    try {
        m_scanFunc->CommandExec(record);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CQZMGRJSONCOMStiObj::GetLastError(LPDWORD) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::LockDevice(DWORD) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::UnLockDevice() { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::RawWriteData(LPVOID, DWORD, LPOVERLAPPED) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::Subscribe(LPSTISUBSCRIBE) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::GetLastNotificationData(LPSTINOTIFY) { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::UnSubscribe() { return S_OK; }
HRESULT CQZMGRJSONCOMStiObj::GetLastErrorInfo(PSTI_ERROR_INFOW) { return S_OK; }
