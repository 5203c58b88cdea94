// The link's COM object: the device list with its pseudo device, and Escape, which hands
// every command block to the session object.
#include "LanScanLinkCom.h"

#include <cstring>
#include <new>

#include "win32/memory.h"
#include "win32/module.h"
#include "win32/strings.h"

namespace lanscan {

// Serves one object as both manager and device, so a device "created" from the manager is the same
// object with one more reference. Reference counting runs through the controlling unknown: the
// outer object when aggregated, otherwise Inner, which holds the real count and deletes the owner
// at zero. The manager side builds device records whose strings live in blocks the object owns, so
// those strings last no longer than the object. On the device side Escape checks and copies the
// caller's record, then passes it to the session; most other methods simply report success.
std::atomic<long>& ModuleObjects() {
    static std::atomic<long> n{0};
    return n;
}

// A function-local static is built on first use, so the counter is ready even for code that runs
// during static initialization.
std::atomic<long>& ModuleLocks() {
    static std::atomic<long> n{0};
    return n;
}

}  // namespace lanscan

namespace {

// Vendor, description, port, property provider and local name, in that order. With 128 characters
// per slot an entry takes 5 * 128 = 640 characters.
constexpr size_t kStringsPerEntry = 5;

// The path is lowered before the search, so kInfoToolName must be lower case to match. The name
// may appear anywhere in the path, a folder name included.
bool is_info_tool_host() {
    std::string path = lanscan::hook_host_program_path();
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& ch : path) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return path.find(lanscan::kInfoToolName) != std::string::npos;
}

}  // namespace

// ---- Life and identity ----------------------------------------------------------------

CLANSCANLINKStiObj::CLANSCANLINKStiObj(IUnknown* outer)
    : m_inner(this), m_outer(outer ? outer : &m_inner), m_session(new CNetworkScanFunc) {
    // Counted only after every member is built: if the session's constructor throws, the
    // destructor does not run and the counter stays balanced.
    ++lanscan::ModuleObjects();
}

CLANSCANLINKStiObj::~CLANSCANLINKStiObj() {
    // The session goes first: it may still close the session with the scanner.
    m_session.reset();
    // The pseudo record and the string blocks end here, so pointers a caller still holds to them,
    // or to strings in an earlier device list, become invalid.
    if (m_pseudo) LocalFree(m_pseudo);
    m_pseudo = nullptr;
    m_strings.clear();
    m_pseudoStrings.reset();
    if (m_sti) m_sti->Release();
    m_sti = nullptr;
    // Last, so that DllCanUnloadNow does not see a zero count while the teardown above is still
    // running.
    --lanscan::ModuleObjects();
}

HRESULT CLANSCANLINKStiObj::Create(IUnknown* outer, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // An aggregated object hands its outer object the inner unknown only.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    CLANSCANLINKStiObj* obj = nullptr;
    try {
        // The new object has a count of zero. The temporary reference below keeps it alive through
        // QueryInterface; if the interface is refused, Release brings the count back to zero and
        // deletes the object.
        obj = new CLANSCANLINKStiObj(outer);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    obj->m_inner.AddRef();
    HRESULT hr = obj->m_inner.QueryInterface(riid, object);
    obj->m_inner.Release();
    return hr;
}

// The only place that knows the interface table. IUnknown gives Inner itself, never the owner,
// because the owner's IUnknown methods go to the outer object and could not control this object's
// own life.
HRESULT CLANSCANLINKStiObj::Inner::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
    } else if (riid == lanscan::IID_ILANSCANLINKStiMgr) {
        *object = static_cast<ILANSCANLINKStiMgr*>(m_owner);
    } else if (riid == lanscan::IID_ILANSCANLINKStiDev) {
        *object = static_cast<ILANSCANLINKStiDev*>(m_owner);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Called through the pointer just handed out, so the reference lands in the right place: on
    // Inner for IUnknown, on the controlling unknown for the manager and device interfaces.
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

ULONG CLANSCANLINKStiObj::Inner::AddRef() { return ++m_owner->m_refs; }

ULONG CLANSCANLINKStiObj::Inner::Release() {
    // The count is copied first: deleting the owner destroys this Inner too, so no member may be
    // read afterwards.
    const ULONG n = --m_owner->m_refs;
    if (n == 0) delete m_owner;
    return n;
}

// Without aggregation m_outer is &m_inner, so these three calls end in Inner; with it they go to
// the outer object, which shares its identity and lifetime.
HRESULT CLANSCANLINKStiObj::QueryInterface(REFIID riid, void** object) { return m_outer->QueryInterface(riid, object); }
ULONG CLANSCANLINKStiObj::AddRef() { return m_outer->AddRef(); }
ULONG CLANSCANLINKStiObj::Release() { return m_outer->Release(); }

// ---- Manager --------------------------------------------------------------------------

LPWSTR CLANSCANLINKStiObj::PutString(WCHAR* slot, LPCWSTR text) {
    // At most 127 characters are copied, so the terminator stays inside the 128-character slot: a
    // text of 200 is cut to 127 and slot[127] becomes 0. A null text gives an empty string.
    size_t n = 0;
    if (text)
        while (n < lanscan::kListStringChars - 1 && text[n]) ++n;
    if (n) std::memcpy(slot, text, n * sizeof(WCHAR));
    slot[n] = 0;
    return slot;
}

void CLANSCANLINKStiObj::FillPseudoDevice(STI_DEVICE_INFORMATIONW& e, WCHAR* strings) {
    // The zeroing also terminates szDeviceInternalName, since the copy below leaves out the
    // terminator.
    std::memset(&e, 0, sizeof(e));
    e.dwSize = sizeof(STI_DEVICE_INFORMATIONW);
    e.DeviceType = lanscan::kPseudoDeviceType;
    const std::u16string name(lanscan::kPseudoInternalName);
    std::memcpy(e.szDeviceInternalName, name.data(), name.size() * sizeof(WCHAR));
    e.DeviceCapabilities.dwGeneric = lanscan::kPseudoCapabilities;
    e.dwHardwareConfiguration = lanscan::kPseudoHardwareConfiguration;
    const size_t w = lanscan::kListStringChars;
    e.pszVendorDescription = PutString(strings + 0 * w, lanscan::kPseudoVendor);
    e.pszDeviceDescription = PutString(strings + 1 * w, lanscan::kPseudoDescription);
    e.pszPortName = PutString(strings + 2 * w, lanscan::kPseudoPort);
    e.pszPropProvider = PutString(strings + 3 * w, u"");
    e.pszLocalName = PutString(strings + 4 * w, lanscan::kPseudoLocalName);
}

HRESULT CLANSCANLINKStiObj::Initialize(HINSTANCE, DWORD) { return S_OK; }

// Returns the pseudo device followed by the system's own devices. The type and flags are ignored.
HRESULT CLANSCANLINKStiObj::GetDeviceList(DWORD, DWORD, DWORD* count, LPVOID* buffer) {
    if (!count || !buffer) return E_POINTER;
    try {
        // The system's manager is created on the first call and kept until the destructor releases
        // it.
        if (!m_sti) {
            IStillImageW* sti = nullptr;
            const HRESULT hr = StiCreateInstanceW(reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr)), STI_VERSION,
                                                  &sti, nullptr);
            if (FAILED(hr) || !sti) return FAILED(hr) ? hr : E_FAIL;
            m_sti = sti;
        }
        DWORD systemCount = 0;
        LPVOID system = nullptr;
        // A failed system listing is not an error: the caller then gets a list with the pseudo
        // device alone.
        if (FAILED(m_sti->GetDeviceList(0, 0, &systemCount, &system)) || !system) systemCount = 0;
        const auto* systemList = static_cast<const STI_DEVICE_INFORMATIONW*>(system);

        // The pseudo device is always entry 0 and system device i becomes entry i + 1. Two system
        // devices give 3 entries and 3 * 640 = 1920 characters of strings.
        const DWORD total = systemCount + 1;
        *count = total;
        auto* list = static_cast<STI_DEVICE_INFORMATIONW*>(LocalAlloc(LPTR, total * sizeof(STI_DEVICE_INFORMATIONW)));
        std::unique_ptr<WCHAR[]> strings(list ? new (std::nothrow) WCHAR[total * kStringsPerEntry *
                                                                          lanscan::kListStringChars]
                                              : nullptr);
        if (!list || !strings) {
            if (list) LocalFree(list);
            if (system) LocalFree(system);
            // S_FALSE passes SUCCEEDED, and *buffer has not been written, so callers must compare
            // with S_OK before they use the list.
            return S_FALSE;
        }
        const size_t stride = kStringsPerEntry * lanscan::kListStringChars;
        FillPseudoDevice(list[0], strings.get());
        for (DWORD i = 0; i < systemCount; ++i) {
            const STI_DEVICE_INFORMATIONW& from = systemList[i];
            STI_DEVICE_INFORMATIONW& to = list[i + 1];
            // Entry i + 1 owns the block at (i + 1) * 640: for i = 0 the strings start at 640 and
            // the port name at 640 + 2 * 128 = 896.
            WCHAR* s = strings.get() + (i + 1) * stride;
            const size_t w = lanscan::kListStringChars;
            // The plain copy leaves the string pointers aimed at the system's list, which is freed
            // below; each one must therefore be redirected to a copy in this object's block.
            to = from;
            to.szDeviceInternalName[STI_MAX_INTERNAL_NAME_LENGTH - 1] = 0;
            to.pszVendorDescription = PutString(s + 0 * w, from.pszVendorDescription);
            to.pszDeviceDescription = PutString(s + 1 * w, from.pszDeviceDescription);
            to.pszPortName = PutString(s + 2 * w, from.pszPortName);
            to.pszPropProvider = PutString(s + 3 * w, from.pszPropProvider);
            to.pszLocalName = PutString(s + 4 * w, from.pszLocalName);
        }
        if (system) LocalFree(system);
        // Moving the pointer does not move the characters, so the entries stay valid. A block is
        // kept for each list, so a later call does not disturb the strings of an earlier one.
        m_strings.push_back(std::move(strings));
        *buffer = list;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// The device name is ignored: the answer is always the pseudo device. The record is built once,
// handed out again on later calls, and remains the object's to free.
HRESULT CLANSCANLINKStiObj::GetDeviceInfo(LPWSTR, LPVOID* buffer) {
    if (!buffer) return E_POINTER;
    if (!m_pseudo) {
        auto* record = static_cast<STI_DEVICE_INFORMATIONW*>(LocalAlloc(LPTR, sizeof(STI_DEVICE_INFORMATIONW)));
        std::unique_ptr<WCHAR[]> strings(
            record ? new (std::nothrow) WCHAR[kStringsPerEntry * lanscan::kListStringChars] : nullptr);
        if (!record || !strings) {
            if (record) LocalFree(record);
            return S_FALSE;
        }
        FillPseudoDevice(*record, strings.get());
        // Stored only when both allocations have succeeded, so a failed call leaves nothing half
        // built and the next one tries again.
        m_pseudo = record;
        m_pseudoStrings = std::move(strings);
    }
    *buffer = m_pseudo;
    return S_OK;
}

HRESULT CLANSCANLINKStiObj::CreateDevice(LPWSTR, DWORD, ILANSCANLINKStiDev** device, LPUNKNOWN) {
    if (!device) return E_POINTER;
    // No new object is made; the name, mode and outer object are ignored. The reference added by
    // QueryInterface is the caller's to release.
    return QueryInterface(lanscan::IID_ILANSCANLINKStiDev, reinterpret_cast<void**>(device));
}

// This and the manager methods below do nothing but report success; output arguments keep whatever
// the caller put in them.
HRESULT CLANSCANLINKStiObj::GetDeviceValue(LPWSTR, LPWSTR, LPDWORD, LPBYTE, LPDWORD) { return S_OK; }
HRESULT CLANSCANLINKStiObj::SetDeviceValue(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD) { return S_OK; }
HRESULT CLANSCANLINKStiObj::GetSTILaunchInformation(LPWSTR, DWORD*, LPWSTR) { return S_OK; }
HRESULT CLANSCANLINKStiObj::RegisterLaunchApplication(LPWSTR, LPWSTR) { return S_OK; }
HRESULT CLANSCANLINKStiObj::UnregisterLaunchApplication(LPWSTR) { return S_OK; }
HRESULT CLANSCANLINKStiObj::EnableHwNotifications(LPCWSTR, BOOL) { return S_OK; }
HRESULT CLANSCANLINKStiObj::GetHwNotificationState(LPCWSTR, BOOL*) { return S_OK; }
HRESULT CLANSCANLINKStiObj::LaunchApplicationForDevice(LPWSTR, LPWSTR, LPBYTE) { return S_OK; }
HRESULT CLANSCANLINKStiObj::SetupDeviceParameters(LPBYTE) { return S_OK; }
HRESULT CLANSCANLINKStiObj::WriteToErrorLog(DWORD, LPCWSTR) { return S_OK; }

// ---- Device ---------------------------------------------------------------------------

HRESULT CLANSCANLINKStiObj::Initialize(HINSTANCE, LPCWSTR, DWORD, DWORD) { return S_OK; }
HRESULT CLANSCANLINKStiObj::GetCapabilities(LPBYTE) { return S_OK; }

HRESULT CLANSCANLINKStiObj::GetStatus(LPBYTE status) {
    if (!status) return E_POINTER;
    DWORD mask = 0;
    // The status arrives as a byte pointer that need not be aligned, so its fields are read and
    // written with memcpy.
    std::memcpy(&mask, status + offsetof(STI_DEVICE_STATUS, StatusMask), sizeof(mask));
    // The mask must equal the online flag exactly; if it is combined with other bits, the record
    // is left unchanged.
    if (mask == STI_DEVSTATUS_ONLINE_STATE) {
        const DWORD online = STI_ONLINESTATE_OPERATIONAL;
        std::memcpy(status + offsetof(STI_DEVICE_STATUS, dwOnlineState), &online, sizeof(online));
    }
    return S_OK;
}

HRESULT CLANSCANLINKStiObj::DeviceReset() { return S_OK; }
HRESULT CLANSCANLINKStiObj::Diagnostic(LPBYTE) { return S_OK; }

HRESULT CLANSCANLINKStiObj::Escape(DWORD, LPVOID inData, DWORD inSize, LPVOID, DWORD, LPDWORD) {
    // Two DWORDs are enough to read the function field. The full size is required only for the
    // execute function; other functions succeed without any effect.
    if (!inData || inSize < 2 * sizeof(DWORD)) return E_INVALIDARG;
    DWORD function = 0;
    std::memcpy(&function, static_cast<const BYTE*>(inData) + offsetof(SCSI_ESCAPE_COMMAND, Function),
                sizeof(function));
    if (function != kScsiEscapeFnExecute) return S_OK;
    // A record too short to hold the command, or without the addresses it names, is the
    // caller's fault: nothing is read through it.
    if (inSize < sizeof(SCSI_ESCAPE_COMMAND)) return E_INVALIDARG;
    SCSI_ESCAPE_COMMAND record;
    // Working on a copy gives aligned access and keeps the checked addresses the same as those
    // used afterwards.
    std::memcpy(&record, inData, sizeof(record));
    if (!record.StatusAddress || (record.DataLength && !record.DataAddress)) return E_INVALIDARG;

    lanscan::CommandBlock c;
    c.cdb = record.Cdb;
    c.data = record.DataAddress;
    c.length = record.DataLength;
    c.status = record.StatusAddress;
    try {
        // The host program decides, on each call, which of the session's two handlers gets the
        // command block.
        if (is_info_tool_host())
            m_session->InfoToolExec(c);
        else
            m_session->CommandExec(c);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    // The handler's outcome is read back from the caller's status record. Failures other than the
    // pattern below still return S_OK, so the caller must look at that record.
    const SCSI_ESCAPE_STATUS& s = *c.status;
    // Only the low byte of RequestStatus counts: 0x0104 matches as 4. With Sense[0] at 0xF0 and
    // bytes 2, 12 and 13 zero the result is E_OUTOFMEMORY; a Sense[2] of 3 would give S_OK.
    if ((s.RequestStatus & 0xFF) == 4 && s.Sense[0] == 0xF0 && s.Sense[2] == 0 && s.Sense[12] == 0 &&
        s.Sense[13] == 0)
        return E_OUTOFMEMORY;
    return S_OK;
}

// The remaining device methods also accept the call without acting; the read and data methods
// leave the caller's buffers and sizes as they were.
HRESULT CLANSCANLINKStiObj::GetLastError(LPDWORD) { return S_OK; }
HRESULT CLANSCANLINKStiObj::LockDevice(DWORD) { return S_OK; }
HRESULT CLANSCANLINKStiObj::UnLockDevice() { return S_OK; }
HRESULT CLANSCANLINKStiObj::RawReadData(LPVOID, LPDWORD, LPBYTE) { return S_OK; }
HRESULT CLANSCANLINKStiObj::RawWriteData(LPVOID, DWORD, LPBYTE) { return S_OK; }
HRESULT CLANSCANLINKStiObj::RawWriteCommand(LPVOID, DWORD, LPBYTE) { return S_OK; }
HRESULT CLANSCANLINKStiObj::Subscribe(LPBYTE) { return S_OK; }
HRESULT CLANSCANLINKStiObj::GetLastNotificationData(LPBYTE) { return S_OK; }
HRESULT CLANSCANLINKStiObj::UnSubscribe() { return S_OK; }
HRESULT CLANSCANLINKStiObj::GetLastErrorInfo(LPBYTE) { return S_OK; }
