/*
 * Carries SCSI requests to a scanner through the Escape call of a still-image device instead of an
 * ASPI library. A manager must exist before a device or the device list can be had, and a device
 * before it can be locked or sent anything. ExecuteRequest fills the request block,
 * SendEscapeRequest wraps it in an escape record and copies the status back, and ExecuteRequest
 * turns that status into the transport's error kind and sense. Closing undoes the steps in
 * reverse: unlock, release the device, free the list, release the manager.
 */
#include "StiTransport.h"

#include <cstring>

#include "Trace.h"
#include "com/com.h"
#include "win32/clock.h"
#include "win32/handles.h"
#include "win32/memory.h"
#include "win32/module.h"
#include "win32/process.h"
#include "win32/strings.h"
#include "win32/sync.h"

namespace vq {

namespace {

// Location numbers of this transport's reports (category kLocTransportCall).
enum : DWORD {
    kLocEscapeNotReady = 201,
    kLocEscapeFailed = 202,
    kLocEscapeNoDevice = 203,
    kLocSendFailed = 210,
    kLocStatusCheck = 211,
    kLocStatusFailed = 212,
    kLocStatusError = 213,
    kLocStatusErrorEmpty = 214,
    kLocStatusBusy = 215,
    kLocStatusOther = 216,
    kLocCreateManager = 220,
    kLocLockHelper = 221,
    kLocLockEvent = 222,
};

constexpr HRESULT kDeviceNotReady = static_cast<HRESULT>(0x80070015);
constexpr BYTE kOpRead10 = 0x28;
constexpr BYTE kOpSendDiagnostic = 0x1D;
constexpr BYTE kReadTypeImage = 0x00;
constexpr BYTE kReadTypePixelSize = 0x80;

bool IsRead(const SRB_ExecSCSICmd& b, BYTE type) { return b.CDBByte[0] == kOpRead10 && b.CDBByte[2] == type; }

// Reads the three-byte transfer length of a READ(10): bytes 01 02 00 give 0x010200, or 66048.
DWORD Be24(const BYTE* p) { return (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2]; }

// Constructing a string from a null pointer is undefined, so a missing text becomes an empty one.
std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// A deep copy of one entry in the list form (entry and its texts in one LocalAlloc block).
STI_DEVICE_INFORMATIONW* CopyEntry(const STI_DEVICE_INFORMATIONW& e) {
    plat::StiSystemDevice d;
    d.internalName.assign(e.szDeviceInternalName,
                          std::char_traits<char16_t>::length(e.szDeviceInternalName) < STI_MAX_INTERNAL_NAME_LENGTH
                              ? std::char_traits<char16_t>::length(e.szDeviceInternalName)
                              : STI_MAX_INTERNAL_NAME_LENGTH);
    d.deviceType = e.DeviceType;
    d.capabilities = e.DeviceCapabilities.dwGeneric;
    d.hardwareConfiguration = e.dwHardwareConfiguration;
    d.vendor = Text(e.pszVendorDescription);
    d.description = Text(e.pszDeviceDescription);
    d.port = Text(e.pszPortName);
    d.propProvider = Text(e.pszPropProvider);
    d.localName = Text(e.pszLocalName);
    return static_cast<STI_DEVICE_INFORMATIONW*>(plat::sti_build_device_list(&d, 1));
}

}  // namespace

// Either output may be null, which lets GetDeviceInfo use this as a plain test. On false the
// outputs stay unwritten, and CreateManager turns to the system manager.
bool CommandServerOfKind(DWORD kind, CLSID* clsid, IID* iid) {
    struct Server {
        DWORD kind;
        const GUID* clsid;
        const GUID* iid;
    };
    static const Server kServers[] = {
        {kInterfaceCommandServer6, &CLSID_CommandServer6, &IID_CommandServer6},
        {kInterfaceCommandServer9, &CLSID_CommandServer9, &IID_CommandServer9},
        {kInterfaceCommandServer10, &CLSID_CommandServer10, &IID_CommandServer10},
        {kInterfaceNetworkLink, &CLSID_LANSCANLINK, &IID_ILANSCANLINKStiMgr},
        {kInterfaceJobLink, &CLSID_QZMGRJSONCOM, &IID_IQZMGRJSONCOMStiMgr},
    };
    for (const Server& s : kServers) {
        if (s.kind != kind) continue;
        if (clsid) *clsid = *s.clsid;
        if (iid) *iid = *s.iid;
        return true;
    }
    return false;
}

// The kind is recorded again when CreateManager succeeds; GetDeviceInfo relies on it to decide who
// frees a record.
CSti::CSti(DWORD kind) : CAspi32(NoLibrary{}), m_kind(kind) {}

// The device goes before the manager that made it. ReleaseManager closes the device again, which
// does nothing by then.
CSti::~CSti() {
    CloseTransport();
    ReleaseManager();
}

BOOL CSti::OpenTransport(int requests, int slots) {
    // No ASPI library behind this transport: only the request area.
    return CASPI::OpenTransport(requests, slots);
}

void CSti::CloseTransport() {
    CloseDevice();
    CASPI::CloseTransport();
}

// No reset goes to the device: it is unlocked and released, and later requests fail until
// CreateDevice is called again.
BOOL CSti::SendReset() {
    m_errorKind = SUCCEEDED(CloseDevice()) ? kTransportOk : kTransportFailed;
    return m_errorKind == kTransportOk;
}

// Called before each send and again after each successful one. The second call adds up the
// requested lengths of image reads; the first reports the sum once a different request follows.
// Three image reads of 0x10000 bytes and then a TEST UNIT READY report 0x30000 and start again
// from zero.
void CSti::ReportReadStatistics(const SRB_ExecSCSICmd& block, bool beforeSend) {
    if (beforeSend) {
        const bool pageRead = IsRead(block, kReadTypeImage);
        if (EventTrace().Level() > 0 && m_lastWasPageRead && !pageRead) {
            EventTrace().ReportReadBytes(m_pageReadBytes);
            m_pageReadBytes = 0;
        }
        // Kept up to date at trace level 0 too, so the end of a run is still recognised if tracing
        // is switched on in between.
        m_lastWasPageRead = pageRead;
        return;
    }
    if (EventTrace().Level() == 0) return;
    if (IsRead(block, kReadTypeImage)) {
        m_pageReadBytes += Be24(&block.CDBByte[6]);
    } else if (IsRead(block, kReadTypePixelSize) && block.SRB_BufPointer && block.SRB_BufLen >= 16) {
        EventTrace().ReportImageSizeInfo(block.SRB_BufPointer);
    }
}

// The return value and completed say different things. TRUE with completed set is success, and
// TRUE with completed clear means check condition, with the sense to be read. FALSE is a failure
// whose kind is in m_errorKind, and there completed may be set as well.
BOOL CSti::ExecuteRequest(const SRB_ExecSCSICmd* request, int index, DWORD length, BOOL* completed) {
    if (completed) *completed = FALSE;
    SRB_ExecSCSICmd* block = GetRequestBlock();
    // The length is checked against the data buffer before the block is filled, so an oversized
    // request never reaches the device.
    if (!block || !DataFits(index, length)) {
        m_errorKind = kTransportFailed;
        return FALSE;
    }
    PrepareRequest(block, request, index, length);
    // The status is read as soon as the escape returns, so no completion routine is wanted.
    block->SRB_PostProc = nullptr;
    m_senseSize = kSenseSize;

    ReportReadStatistics(*block, true);
    const HRESULT hr = SendEscapeRequest(block);
    // A failed escape leaves the block's status fields unfilled, so they must not be evaluated.
    if (FAILED(hr)) {
        LocationReport(kLocTransportCall, kLocSendFailed, static_cast<DWORD>(hr));
        m_errorKind = kTransportFailed;
        return FALSE;
    }
    TraceRequestStatus(*block);

    const BYTE status = block->SRB_Status;
    if (status == kEscapeRequestDone) {
        m_errorKind = kTransportOk;
        if (completed) *completed = TRUE;
        ReportReadStatistics(*block, false);
        return TRUE;
    }

    if (m_sense) std::memcpy(m_sense, block->SenseArea, kSenseSize);
    // Byte 0 and the two additional sense code bytes decide this. With status 4, a first byte of
    // 0x70 makes the request a check condition; zeros in all three make it a plain failure.
    // Without a sense area the result is false, and such a status counts as a check condition.
    const bool emptySense = m_sense && m_sense[0] == 0 && m_sense[12] == 0 && m_sense[13] == 0;
    switch (status) {
    // The status record is zeroed before the escape, so a device side that leaves it untouched
    // also ends up here.
    case 0:
        LocationReport(kLocTransportCall, kLocStatusCheck, status);
        m_errorKind = kTransportCheckCondition;
        return TRUE;
    case 2:
    case 10:
    case 19:
        LocationReport(kLocTransportCall, kLocStatusFailed, status);
        m_errorKind = kTransportFailed;
        return FALSE;
    case 4:
    case 38:
    case 39:
    case 40:
        if (emptySense) {
            // An error without sense data says nothing the status mapping could use.
            LocationReport(kLocTransportCall, kLocStatusErrorEmpty, status);
            m_errorKind = kTransportFailed;
            if (completed) *completed = TRUE;
            return FALSE;
        }
        LocationReport(kLocTransportCall, kLocStatusError, status);
        m_errorKind = kTransportCheckCondition;
        return TRUE;
    // Kept apart from the other failures because the command block's BusyRetry setting applies to
    // a busy transport. The sense is set here, replacing what was copied above.
    case 5:
        LocationReport(kLocTransportCall, kLocStatusBusy, status);
        m_errorKind = kTransportBusy;
        SetNoCheckConditionSense(block->SRB_TargStat, 5);
        return FALSE;
    default:
        LocationReport(kLocTransportCall, kLocStatusOther, status);
        m_errorKind = kTransportFailed;
        if (completed) *completed = TRUE;
        return FALSE;
    }
}

// Sends one block synchronously and copies the outcome back into it. The block's status fields are
// valid only when this answers S_OK.
HRESULT CSti::SendEscapeRequest(SRB_ExecSCSICmd* block) {
    if (!m_device || !block) {
        LocationReport(kLocTransportCall, kLocEscapeNoDevice, 0);
        m_errorKind = kTransportFailed;
        return E_FAIL;
    }
    DWORD code = kScsiEscapeNoData;
    const BYTE direction = block->SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT);
    if (direction == SRB_DIR_IN) {
        code = kScsiEscapeDataIn;
    } else if (direction == SRB_DIR_OUT) {
        // Only SEND DIAGNOSTIC goes as data out when it has no data.
        code = (block->SRB_BufLen == 0 && block->CDBByte[0] != kOpSendDiagnostic) ? kScsiEscapeNoData
                                                                                   : kScsiEscapeDataOut;
    }

    SCSI_ESCAPE_STATUS status;
    std::memset(&status, 0, sizeof(status));
    SCSI_ESCAPE_COMMAND command;
    std::memset(&command, 0, sizeof(command));
    // Cuts the length to the record's CDB field, so the copy below cannot run past it.
    const WORD cdbLength = block->SRB_CDBLen < kScsiEscapeCdbSize ? block->SRB_CDBLen : kScsiEscapeCdbSize;
    command.RecordSize = sizeof(SCSI_ESCAPE_COMMAND);
    command.Function = kScsiEscapeFnExecute;
    command.CdbLength = cdbLength;
    command.DataLength = block->SRB_BufLen;
    command.DataAddress = block->SRB_BufPointer;
    // The status record lives on this stack frame, so the device side has to fill it before Escape
    // returns.
    command.StatusAddress = &status;
    std::memcpy(command.Cdb, block->CDBByte, cdbLength);

    DWORD actual = 0;
    const bool dataIn = code == kScsiEscapeDataIn;
    // The data address travels inside the record for every direction; only data in also names the
    // buffer as the call's output.
    const HRESULT hr = m_device->Escape(code, &command, sizeof(command), dataIn ? block->SRB_BufPointer : nullptr,
                                        dataIn ? block->SRB_BufLen : 0, &actual);
    if (hr == kDeviceNotReady) {
        LocationReport(kLocTransportCall, kLocEscapeNotReady, static_cast<DWORD>(hr));
        SetDeviceNotReady();
        return hr;
    }
    if (FAILED(hr)) {
        LocationReport(kLocTransportCall, kLocEscapeFailed, static_cast<DWORD>(hr));
        return hr;
    }
    block->SRB_Status = static_cast<BYTE>(status.RequestStatus);
    block->SRB_TargStat = status.TargetStatus;
    block->SRB_HaStat = status.HostAdapterStatus;
    // Takes the first eight bytes, which include the sense key at byte 2, and the codes at 12 and
    // 13. The other bytes of the sense area keep their earlier content.
    std::memcpy(block->SenseArea, status.Sense, 8);
    block->SenseArea[12] = status.Sense[12];
    block->SenseArea[13] = status.Sense[13];
    return S_OK;
}

// An existing manager is kept whatever kind is asked for; ReleaseManager has to run before another
// can be created.
HRESULT CSti::CreateManager(DWORD kind) {
    if (m_manager) return S_OK;
    CLSID clsid;
    IID iid;
    HRESULT hr;
    if (CommandServerOfKind(kind, &clsid, &iid)) {
        // COM must be initialised on this thread before an instance can be created. For command
        // server 6 that is left to the caller.
        if (kind >= kInterfaceCommandServer9) CoInitialize(nullptr);
        // The server's own interface is stored as the still-image manager, so its methods must
        // have the same order and signatures.
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(&m_manager));
    } else {
        hr = StiCreateInstanceW(reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr)), STI_VERSION, &m_manager,
                                nullptr);
    }
    // Success with a null pointer counts as failure too. The report keeps the original code, while
    // the caller sees only E_FAIL.
    if (FAILED(hr) || !m_manager) {
        m_manager = nullptr;
        LocationReport(kLocTransportCall, kLocCreateManager, static_cast<DWORD>(hr));
        return E_FAIL;
    }
    m_kind = kind;
    return S_OK;
}

// An already open device is closed first, so after a failure here no device is open.
HRESULT CSti::CreateDevice(LPCWSTR name) {
    if (!m_manager || !name) return E_FAIL;
    if (m_device) CloseDevice();
    // The manager takes a writable string, hence the copy.
    std::u16string copy(name);
    IStiDevice* device = nullptr;
    const HRESULT hr = m_manager->CreateDevice(&copy[0], STI_DEVICE_CREATE_BOTH, &device, nullptr);
    if (FAILED(hr) || !device) return FAILED(hr) ? hr : E_FAIL;
    m_device = device;
    std::memset(m_deviceName, 0, sizeof(m_deviceName));
    const size_t n = copy.size() < kDeviceNameChars ? copy.size() : kDeviceNameChars;
    // The lock event's name and the helper's command line are built from this stored name, which
    // is cut at kDeviceNameChars.
    std::memcpy(m_deviceName, copy.data(), n * sizeof(WCHAR));
    return hr;
}

// Having no device counts as success, so the several closing paths may each call this.
HRESULT CSti::CloseDevice() {
    if (!m_device) return S_OK;
    // The device is released whether or not it reports itself online: forgetting an offline
    // device without unlocking it would leave it locked, and its lock helper running, for
    // every other process.
    UnlockDevice();
    m_device->Release();
    m_device = nullptr;
    return S_OK;
}

// The list is freed here as well, and entry pointers handed out earlier become invalid.
HRESULT CSti::ReleaseManager() {
    CloseDevice();
    SetDeviceList(nullptr, 0, 0);
    if (m_manager) m_manager->Release();
    m_manager = nullptr;
    return S_OK;
}

// A backslash in a kernel object name separates the namespace, so the last one in the device name
// becomes a dash: {A}\0001 gives Global\VQ_{A}-0001. Whoever opens the event must build the name
// the same way.
std::u16string CSti::DeviceEventName(const WCHAR* deviceName) {
    std::u16string name = deviceName ? std::u16string(deviceName) : std::u16string();
    const size_t slash = name.rfind(u'\\');
    if (slash != std::u16string::npos) name[slash] = u'-';
    return u"Global\\VQ_" + name;
}

// Makes one attempt and then up to kLockRetries more, so the call can last several times timeoutMs
// plus the waits. Once the lock is held, a missing event or helper is only reported and does not
// fail it.
HRESULT CSti::LockDevice(DWORD timeoutMs) {
    if (m_locked) return S_OK;
    if (!m_device) return E_FAIL;
    HRESULT hr = m_device->LockDevice(timeoutMs);
    if (FAILED(hr)) {
        m_device->UnLockDevice();
        for (DWORD i = 0; i < kLockRetries && FAILED(hr); ++i) {
            Sleep(kLockRetryWaitMs);
            hr = m_device->LockDevice(timeoutMs);
        }
        if (FAILED(hr)) return hr;
    }
    m_locked = true;
    const std::u16string eventName = DeviceEventName(m_deviceName);
    // Manual-reset and initially unsignalled: once UnlockDevice sets it, it stays set for every
    // waiter.
    m_event = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    if (!m_event) LocationReport(kLocTransportCall, kLocLockEvent, GetLastError());
    StartLockHelper();
    return hr;
}

void CSti::StartLockHelper() {
    // The helper sits in the folder of the driver module, or of the host program.
    HMODULE driver = GetModuleHandleA("Ostrevan.dll");
    WCHAR path[MAX_PATH] = {};
    // A null module handle, when the driver module is not loaded, makes this return the host
    // program's path.
    const DWORD n = GetModuleFileNameW(driver, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, so it is dropped entirely.
    std::u16string helper(path, n < MAX_PATH ? n : 0);
    const size_t cut = helper.find_last_of(u"\\/");
    // The slash stays with the folder: C:\Drv\x.dll gives C:\Drv\StiWatch.exe.
    helper = (cut == std::u16string::npos ? std::u16string() : helper.substr(0, cut + 1)) + u"StiWatch.exe";

    // The helper gets this process's id and the device name as arguments. CreateProcessW may write
    // into the command line, so it has to be a modifiable buffer.
    std::u16string commandLine =
        helper + u" " + plat::utf8_to_utf16(std::to_string(GetCurrentProcessId())) + u" " + m_deviceName;
    STARTUPINFOW si;
    std::memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof(pi));
    if (!CreateProcessW(helper.c_str(), &commandLine[0], nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &si, &pi)) {
        LocationReport(kLocTransportCall, kLocLockHelper, GetLastError());
        return;
    }
    // The process handle is kept for the wait in UnlockDevice; the thread handle has no further
    // use.
    m_helper = pi.hProcess;
    if (pi.hThread) CloseHandle(pi.hThread);
}

// The event and the helper are cleaned up even when the device refuses to unlock, and the device's
// own result is what the caller gets.
HRESULT CSti::UnlockDevice() {
    if (!m_locked) return S_OK;
    const HRESULT hr = m_device ? m_device->UnLockDevice() : E_FAIL;
    if (SUCCEEDED(hr)) m_locked = false;
    if (m_event) {
        // Signalled before the wait on the helper and before the handle is closed, since
        // afterwards this object can no longer reach the event.
        SetEvent(m_event);
        CloseHandle(m_event);
        m_event = nullptr;
    }
    if (m_helper) {
        // The helper is not ours: give it a while to end, then go on without it.
        WaitForSingleObject(m_helper, kLockHelperWaitMs);
        CloseHandle(m_helper);
        m_helper = nullptr;
    }
    return hr;
}

// On success the new list replaces the old one and the current index returns to 0. On failure the
// old list stays in place.
HRESULT CSti::ReadDeviceList() {
    if (!m_manager) return E_FAIL;
    DWORD count = 0;
    LPVOID buffer = nullptr;
    const HRESULT hr = m_manager->GetDeviceList(0, 0, &count, &buffer);
    if (FAILED(hr)) return hr;
    SetDeviceList(static_cast<STI_DEVICE_INFORMATIONW*>(buffer), 0, buffer ? count : 0);
    return hr;
}

// This and the other pass-through calls answer E_FAIL when the device or manager they need is
// absent.
HRESULT CSti::RawRead(LPVOID buffer, LPDWORD bytes) {
    return m_device ? m_device->RawReadData(buffer, bytes, nullptr) : E_FAIL;
}

HRESULT CSti::RawWrite(LPVOID buffer, DWORD bytes) {
    return m_device ? m_device->RawWriteData(buffer, bytes, nullptr) : E_FAIL;
}

HRESULT CSti::ReadLastErrorInfo(PSTI_ERROR_INFOW info) {
    return m_device ? m_device->GetLastErrorInfo(info) : E_FAIL;
}

HRESULT CSti::GetDeviceStatus(PSTI_DEVICE_STATUS status) {
    return m_device ? m_device->GetStatus(status) : E_FAIL;
}

HRESULT CSti::Subscribe(LPSTISUBSCRIBE subscribe) { return m_device ? m_device->Subscribe(subscribe) : E_FAIL; }
HRESULT CSti::Unsubscribe() { return m_device ? m_device->UnSubscribe() : E_FAIL; }

HRESULT CSti::WriteErrorLog(DWORD severity, LPCWSTR text) {
    return m_manager ? m_manager->WriteToErrorLog(severity, text) : E_FAIL;
}

HRESULT CSti::GetLaunchInformation(LPWSTR name, DWORD* eventCode, LPWSTR eventName) {
    return m_manager ? m_manager->GetSTILaunchInformation(name, eventCode, eventName) : E_FAIL;
}

// The caller owns the returned entry and frees it with LocalFree, or hands it to SetDeviceList.
// The result can hold a success code even though null is returned, namely when the manager gives
// no record.
STI_DEVICE_INFORMATIONW* CSti::GetDeviceInfo(LPCWSTR name, HRESULT* result) {
    if (result) *result = E_FAIL;
    if (!m_manager || !name) return nullptr;
    std::u16string copy(name);
    LPVOID buffer = nullptr;
    const HRESULT hr = m_manager->GetDeviceInfo(&copy[0], &buffer);
    if (result) *result = hr;
    if (FAILED(hr) || !buffer) return nullptr;
    STI_DEVICE_INFORMATIONW* entry = CopyEntry(*static_cast<STI_DEVICE_INFORMATIONW*>(buffer));
    // The system manager and the job link hand the caller their record; the other command
    // servers keep theirs.
    if (!CommandServerOfKind(m_kind, nullptr, nullptr) || m_kind == kInterfaceJobLink) LocalFree(buffer);
    return entry;
}

// The record size differs by function and is filled in here, which is why the callers start their
// records with 0.
HRESULT CSti::SendPrivate(SCSI_ESCAPE_PRIVATE* record, DWORD size, LPVOID out, DWORD outSize) {
    if (!m_device) return E_FAIL;
    record->RecordSize = size;
    DWORD actual = 0;
    return m_device->Escape(kScsiEscapeNoData, record, size, out, outSize, &actual);
}

HRESULT CSti::EscapeVersion(DWORD* out) {
    SCSI_ESCAPE_PRIVATE r = {0, kScsiEscapeFnVersion, {0, 0, 0}};
    return SendPrivate(&r, kScsiEscapeVersionSize, out, out ? sizeof(DWORD) : 0);
}

// Zero is sent as 1 and any other value as 2.
HRESULT CSti::EscapeFunction3(DWORD value) {
    SCSI_ESCAPE_PRIVATE r = {0, kScsiEscapeFn3, {value != 0 ? 2u : 1u, 0, 0}};
    return SendPrivate(&r, kScsiEscapeFn3Size, nullptr, 0);
}

// The flag is sent inverted: the 0 passed at opening goes out as 1, and the 1 passed at the end of
// the session as 0.
HRESULT CSti::EscapeFunction5(DWORD flag) {
    SCSI_ESCAPE_PRIVATE r = {0, kScsiEscapeFn5, {flag == 0 ? 1u : 0u, 0, 0}};
    return SendPrivate(&r, kScsiEscapeFn5Size, nullptr, 0);
}

HRESULT CSti::EscapeFunction4(DWORD a, DWORD b) {
    SCSI_ESCAPE_PRIVATE r = {0, kScsiEscapeFn4, {a, b, 0}};
    return SendPrivate(&r, kScsiEscapeFn4Size, nullptr, 0);
}

HRESULT CSti::EscapeFunction6(DWORD a) {
    SCSI_ESCAPE_PRIVATE r = {0, kScsiEscapeFn6, {a, 0, 0}};
    return SendPrivate(&r, kScsiEscapeFn6Size, nullptr, 0);
}

// Inverted in the same way as in function 5.
HRESULT CSti::EscapeFunction7(DWORD flag) {
    SCSI_ESCAPE_PRIVATE r = {0, kScsiEscapeFn7, {flag == 0 ? 1u : 0u, 0, 0}};
    return SendPrivate(&r, kScsiEscapeFn7Size, nullptr, 0);
}

HRESULT CSti::EscapeFunction8(DWORD a) {
    SCSI_ESCAPE_PRIVATE r = {0, kScsiEscapeFn8, {a, 0, 0}};
    return SendPrivate(&r, kScsiEscapeFn8Size, nullptr, 0);
}

HRESULT CSti::EscapeFunction9(BYTE out[8]) {
    // The device side writes its 8-byte answer into the record's values 0 and 1.
    SCSI_ESCAPE_PRIVATE r = {0, kScsiEscapeFn9, {0, 0, 0}};
    const HRESULT hr = SendPrivate(&r, kScsiEscapeFn9Size, nullptr, 0);
    // Copied whatever the result, so without a device the caller receives eight zero bytes.
    if (out) std::memcpy(out, r.Value, 8);
    return hr;
}

// The entry still belongs to the list and is valid only until another list is set. An index past
// the end gives null.
STI_DEVICE_INFORMATIONW* CSti::GetDeviceEntry(DWORD index) {
    return m_list && index < m_count ? &m_list[index] : nullptr;
}

STI_DEVICE_INFORMATIONW* CSti::GetCurrentDeviceEntry() { return GetDeviceEntry(m_index); }

DWORD CSti::GetDeviceCount() { return m_count; }

// Takes ownership of the list, which must be a LocalAlloc block. Passing the current list again
// changes only index and count, without freeing it. The index is not checked here; GetDeviceEntry
// does that on each access.
void CSti::SetDeviceList(STI_DEVICE_INFORMATIONW* list, DWORD index, DWORD count) {
    if (m_list && m_list != list) LocalFree(m_list);
    m_list = list;
    m_index = index;
    m_count = list ? count : 0;
}

BOOL CSti::IsLaunchingDevice() { return FALSE; }

// The first match wins when several devices share a local name. The comparison ignores case and
// stops after 128 characters; a null name or an empty list gives -1.
int CSti::FindDeviceByLocalName(LPCSTR name) {
    if (!name) return -1;
    for (DWORD i = 0; i < m_count; ++i) {
        const LPCWSTR local = m_list[i].pszLocalName;
        if (local && _strnicmp(plat::utf16_to_utf8(local).c_str(), name, 128) == 0) return static_cast<int>(i);
    }
    return -1;
}

BOOL CSti::IsWindowsXp() { return FALSE; }

}  // namespace vq
