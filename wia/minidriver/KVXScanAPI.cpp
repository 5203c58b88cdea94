// CKVXScanAPI: construction, the device-API mutex, the settings setters and the
// command pass-through of IStiUSD::Escape.
#include "KVXScanAPI.h"

#include <cstring>
#include <new>

#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/security.h"
#include "win32/sync.h"

namespace wiadrv {

namespace {
// In milliseconds, so a caller of LockDeviceApi can block for up to ten seconds.
constexpr DWORD kDeviceApiWait = 10000;
const HRESULT kNoMutex = HRESULT_FROM_WIN32(ERROR_NOT_READY);  // 0x80070015
}  // namespace

// An index outside the build's table yields a static all-zero row, so callers can read fields
// without a check. They then see no capabilities and a page capacity of 0. The reference stays
// valid in either case.
const SCANNER_MODEL_INFO& ModelRow(LONG index) {
    static const SCANNER_MODEL_INFO kNone = {};
    const DriverBuild& build = ThisBuild();
    if (index < 0 || index >= build.modelCount) return kNone;
    return build.models[index];
}

// Translates through the build's table. Without a table the kind passes through unchanged, even a
// negative one; with a table, an index outside it gives -1.
int BuildKind(int internalKind) {
    const DriverBuild& build = ThisBuild();
    if (!build.internalKinds) return internalKind;
    if (internalKind < 0 || internalKind >= build.internalKindCount) return -1;
    return build.internalKinds[internalKind];
}

// The name begins with a backslash, so it can be appended to a directory path that has no trailing
// separator.
const char* BuildSettingsFile() { return ThisBuild().singleModel ? "\\vq2650MiniDrv.ini" : "\\vqMiniDrv.ini"; }

// Keeps what follows the last backslash: "\\.\Usbscan0" gives "Usbscan0". The mutex name needs
// this, because a kernel object name may not contain backslashes after its namespace prefix.
std::string PortTail(const std::string& portName) {
    const size_t slash = portName.rfind('\\');
    return slash == std::string::npos ? portName : portName.substr(slash + 1);
}

// Construction has two steps so that failure can be returned as an HRESULT. The string work in
// Construct may throw; the catch deletes the object and *api stays null. S_OK does not promise a
// usable port: with an invalid handle the object exists but has no mutex.
HRESULT CKVXScanAPI::Create(const char* portName, HANDLE port, DWORD, DWORD* lastError, CKVXScanAPI** api) {
    if (!api) return E_POINTER;
    *api = nullptr;
    auto* object = new (std::nothrow) CKVXScanAPI;
    if (!object) return E_OUTOFMEMORY;
    try {
        object->Construct(portName, port, lastError);
    } catch (...) {
        delete object;
        return E_OUTOFMEMORY;
    }
    *api = object;
    return S_OK;
}

void CKVXScanAPI::Construct(const char* portName, HANDLE port, DWORD* lastError) {
    if (port && port != INVALID_HANDLE_VALUE) {
        m_strPortName = portName ? portName : "";
        m_hPort = port;
        // The pointer itself is kept, so the caller's cell has to outlive its use by this object.
        m_pdwLastError = lastError;
        // Other processes that open the same port serialise with this one.
        SECURITY_DESCRIPTOR descriptor;
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
        SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &descriptor, TRUE};
        const std::string name = "Global\\P" + PortTail(m_strPortName);
        // If another process already made the mutex, this opens the same one. FALSE means it is
        // not owned on creation. With the port above the name is "Global\PUsbscan0", shared across
        // sessions. A failure is recorded and construction goes on; LockDeviceApi then returns
        // kNoMutex.
        m_hDeviceMutex = CreateMutexA(&attributes, FALSE, name.c_str());
        if (!m_hDeviceMutex) SetLastErrorCell(GetLastError());
    }
    std::memset(m_szProductId, 0, sizeof(m_szProductId));
    CreateErrorLogMapping();
}

CKVXScanAPI::~CKVXScanAPI() {
    ReleaseSideBuffers();
    if (m_hErrorLogMapping) CloseHandle(m_hErrorLogMapping);
    if (m_hDeviceMutex) {
        // ReleaseMutex just fails when this thread does not own the mutex, and that result is
        // ignored.
        ReleaseMutex(m_hDeviceMutex);
        CloseHandle(m_hDeviceMutex);
    }
}

// Each successful lock needs one UnlockDeviceApi on the same thread, since a Windows mutex belongs
// to the thread that waited for it.
HRESULT CKVXScanAPI::LockDeviceApi() {
    if (!m_hDeviceMutex) return kNoMutex;
    const DWORD r = WaitForSingleObject(m_hDeviceMutex, kDeviceApiWait);
    // WAIT_ABANDONED also grants ownership: the previous owner's thread ended without releasing.
    // Treating it as an error would leave the mutex held.
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return S_OK;
    if (r == WAIT_TIMEOUT) {
        const HRESULT hr = HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION);
        SetLastErrorCell(static_cast<DWORD>(hr));
        return hr;
    }
    // What remains is a failed wait. The error is read first, before another call can replace it.
    const DWORD error = GetLastError();
    SetLastErrorCell(error);
    return HRESULT_FROM_WIN32(error);
}

// E_FAIL typically means the calling thread is not the owner.
HRESULT CKVXScanAPI::UnlockDeviceApi() {
    if (!m_hDeviceMutex) return kNoMutex;
    return ReleaseMutex(m_hDeviceMutex) ? S_OK : E_FAIL;
}

void CKVXScanAPI::FakeScanner_SetEventHandle(HANDLE) {}

HRESULT CKVXScanAPI::UnnamedOperation6() { return E_NOTIMPL; }
HRESULT CKVXScanAPI::UnnamedOperation14() { return E_NOTIMPL; }
HRESULT CKVXScanAPI::UnnamedOperation21() { return S_OK; }

// Like the other setters here, this stores the value without a range check and sends nothing to
// the scanner.
HRESULT CKVXScanAPI::FakeScanner_SetDataType(LONG dataType) {
    m_lDataType = dataType;
    return S_OK;
}

HRESULT CKVXScanAPI::FakeScanner_SetXYResolution(LONG xResolution, LONG yResolution) {
    m_lXResolution = xResolution;
    m_lYResolution = yResolution;
    return S_OK;
}

// Set the resolution first: a height of 0 is resolved at once from m_lYResolution and is not
// recomputed if that changes later.
HRESULT CKVXScanAPI::FakeScanner_SetSelectionArea(LONG x, LONG y, LONG width, LONG height) {
    m_lXPosition = x;
    m_lYPosition = y;
    m_lWidth = width;
    // No height: the whole bed at the current vertical resolution.
    m_lHeight = height ? height
                       : static_cast<LONG>(static_cast<long long>(Model().BedHeight) * m_lYResolution / 1000);
    return S_OK;
}

HRESULT CKVXScanAPI::FakeScanner_SetContrast(LONG contrast) {
    m_lContrast = contrast;
    return S_OK;
}

HRESULT CKVXScanAPI::FakeScanner_SetIntensity(LONG intensity) {
    m_lIntensity = intensity;
    return S_OK;
}

HRESULT CKVXScanAPI::FakeScanner_ResetDevice() { return S_OK; }

// The single-model branch never asks: its one model has a feeder.
HRESULT CKVXScanAPI::FakeScanner_IsFeederAbsent() {
    return ThisBuild().singleModel ? S_OK : Model().FeederAttachedResult;
}

HRESULT CKVXScanAPI::ADFUnFeedPage() { return S_OK; }

// The single-model branch keeps no acquisition-running flag: its polls always reach the
// scanner.
void CKVXScanAPI::FakeScanner_SetAcquiring(LONG acquiring) {
    if (!ThisBuild().singleModel) m_bAcquiring = acquiring;
}

// The feeder flag and handling bits come from CWIAScannerDevice::CheckADFStatus, so a pending back
// side counts just while duplex feeding is selected.
BOOL CKVXScanAPI::FakeScanner_IsBackSidePending() {
    return m_bFeederSelected && (m_lDocumentHandling & kHandlingDuplex) && m_bBackSidePending ? TRUE : FALSE;
}

// Holds the device mutex for the whole command, so it cannot interleave with other holders of the
// same lock. If the lock fails, nothing is sent.
HRESULT CKVXScanAPI::FakeScanner_PassThrough(DWORD escapeCode, BYTE* request, DWORD requestSize, BYTE* output,
                                             DWORD outputSize, DWORD* returned) {
    HRESULT hr = LockDeviceApi();
    if (FAILED(hr)) return hr;
    const DriverBuild& build = ThisBuild();
    // Codes 0 to 5 index the build's table and all higher codes share one kind. The code is
    // unsigned, so this single comparison bounds the index.
    const int kind = escapeCode < 6 ? build.passThroughByCode[escapeCode] : build.passThroughOther;
    hr = DeviceCommand(kind, request, requestSize, output, outputSize, returned);
    // The unlock result is dropped so that the command's own result reaches the caller.
    UnlockDeviceApi();
    return hr;
}

}  // namespace wiadrv
