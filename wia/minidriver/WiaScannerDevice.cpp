// CWIAScannerDevice: construction, reference counting, initialisation, destruction and the
// IStiUSD operations other than the status and event ones.
#include "WiaScannerDevice.h"

#include <cstring>
#include <new>
#include <string>

#include "DriverBuild.h"
#include "DriverLog.h"
#include "DriverSettings.h"
#include "DriverModule.h"
#include "EscapeBlocks.h"
#include "com/com.h"
#include "sti/scanner_class.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/registry.h"
#include "win32/strings.h"
#include "win32/version.h"

namespace wiadrv {

namespace {

// Manages the life of the scanner object and its still-image (STI) side. Construction must be
// followed by PrivateInitialize, which creates the log and the shutdown event, and then by
// Initialize, which opens the port and builds the scan API that most other calls need. Until
// Initialize has got that far, those calls answer "not ready". References are counted by an outer
// object or by the object itself, and the last release waits briefly for a device lock before
// deleting. LockDevice and UnLockDevice use a named mutex, while Escape carries private requests,
// including the one that suspends status polling.
constexpr DWORD kPortNameChars = 255;
const HRESULT kNotReady = HRESULT_FROM_WIN32(ERROR_NOT_READY);
const HRESULT kLockViolation = HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION);  // 0x80070021
const HRESULT kNotLocked = HRESULT_FROM_WIN32(ERROR_NOT_LOCKED);          // 0x8007009E

// The HRESULT of a Windows error; errors of 0 or less stay as they are.
HRESULT FromWin32(DWORD error) {
    // The signed test lets a value that is already a failed HRESULT through unchanged, since its
    // top bit makes it negative. Error 5 becomes 0x80070005, and 0 stays S_OK.
    return static_cast<LONG>(error) <= 0 ? static_cast<HRESULT>(error)
                                         : static_cast<HRESULT>(0x80070000u | (error & 0xFFFF));
}

// Results of a command pass-through that are the command's outcome, which travels in
// the reply: the escape itself succeeded.
bool IsCommandOutcome(HRESULT hr) { return hr == S_OK || hr == E_FAIL || hr == kNoSenseFailure; }

}  // namespace

// Without an outer object the object is its own outer, so the delegating IUnknown methods need no
// special case. The outer pointer is not AddRef'd, since under COM aggregation the outer owns the
// inner and a reference back would form a cycle. The module lock is given back at the end of the
// destructor.
CWIAScannerDevice::CWIAScannerDevice(IUnknown* outer) {
    InitializeCriticalSection(&m_csNotify);
    m_punkOuter = outer ? outer : InnerUnknown();
    ModuleLock();
}

// The order matters. Notifications stop first, because the event thread reads this object, and the
// device is disabled while its handle is still open. The log is released after the steps that
// still write to it, and the critical section goes late because SetNotificationHandle enters it.
CWIAScannerDevice::~CWIAScannerDevice() {
    SetNotificationHandle(nullptr);
    // Normally closed by the call before; it is still set if signalling it failed there.
    if (m_hShutdownEvent) {
        CloseHandle(m_hShutdownEvent);
        m_hShutdownEvent = nullptr;
    }
    if (m_pScanAPI) m_pScanAPI->FakeScanner_DisableDevice();
    if (m_pIStiDevControl) {
        m_pIStiDevControl->Release();
        m_pIStiDevControl = nullptr;
    }
    if (m_pIDrvItemRoot) {
        LogWarning(m_pIWiaLog, "~CWIAScannerDevice, Deleting Device Item Tree (this is OK)");
        DeleteItemTree();
    }
    if (m_DefaultDeviceDataHandle && m_DefaultDeviceDataHandle != INVALID_HANDLE_VALUE) {
        LogWarning(m_pIWiaLog, "~CWIAScannerDevice, Closing DefaultDeviceDataHandle");
        CloseHandle(m_DefaultDeviceDataHandle);
        m_DefaultDeviceDataHandle = nullptr;
    }
    SysFreeString(m_bstrDeviceID);
    m_bstrDeviceID = nullptr;
    SysFreeString(m_bstrRootFullItemName);
    m_bstrRootFullItemName = nullptr;
    DeleteCapabilitiesArrayContents();
    DeleteSupportedIntentsArrayContents();
    // The tables and the lists they point to.
    DeleteRootItemProperties();
    DeleteTopItemProperties();
    if (m_pIWiaLog) {
        m_pIWiaLog->Release();
        m_pIWiaLog = nullptr;
    }
    delete m_pScanAPI;
    m_pScanAPI = nullptr;
    // Still set if the device was never unlocked. Closing the handle ends the lock, because the
    // lock is the existence of the mutex.
    if (m_hDeviceMutex) {
        if (ThisBuild().singleModel) ReleaseMutex(m_hDeviceMutex);
        CloseHandle(m_hDeviceMutex);
        m_hDeviceMutex = nullptr;
    }
    delete[] m_pszPortName;
    m_pszPortName = nullptr;
    DeleteCriticalSection(&m_csNotify);
    ModuleUnlock();
}

// Second stage of construction, for the steps that can fail. A missing log is tolerated, a missing
// shutdown event is not.
HRESULT CWIAScannerDevice::PrivateInitialize() {
    if (SUCCEEDED(CoCreateInstance(CLSID_WiaLog, nullptr, CLSCTX_INPROC_SERVER, IID_IWiaLog,
                                   reinterpret_cast<void**>(&m_pIWiaLog))) &&
        m_pIWiaLog) {
        m_pIWiaLog->InitializeLog(ModuleInstance());
        LogTrace(m_pIWiaLog, 1, "Logging COM object created successfully for wiascanr.dll");
    } else {
        // The object works without a log.
        m_pIWiaLog = nullptr;
    }
    // Auto-reset and initially not signalled: one SetEvent releases one wait, that of the event
    // thread.
    m_hShutdownEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_hShutdownEvent) {
        LogError(m_pIWiaLog, "CWIAScannerDevice::PrivateInitialize, create shutdown event failed");
        return FromWin32(::GetLastError());
    }
    // Set last, because NonDelegatingQueryInterface refuses every request until then. After a
    // failure here no interface can be obtained.
    m_bInitialized = TRUE;
    return S_OK;
}

// IUnknown of the two interfaces.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::QueryInterface(REFIID riid, void** object) {
    // Goes to the outer object, so that an aggregate answers the same from each of its interfaces.
    return m_punkOuter->QueryInterface(riid, object);
}

ULONG STDMETHODCALLTYPE CWIAScannerDevice::AddRef() { return m_punkOuter->AddRef(); }

ULONG STDMETHODCALLTYPE CWIAScannerDevice::Release() { return m_punkOuter->Release(); }

// INonDelegatingUnknown.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::NonDelegatingQueryInterface(REFIID riid, void** object) {
    // An object whose PrivateInitialize has not succeeded gives E_INVALIDARG, not E_NOINTERFACE.
    if (!m_bInitialized || !object) return E_INVALIDARG;
    if (riid == IID_IUnknown) {
        *object = InnerUnknown();
        // The inner IUnknown is counted on the object itself. The two interfaces below are counted
        // through their own AddRef, which goes to the outer object; mixing the two would unbalance
        // the counts of an aggregate.
        NonDelegatingAddRef();
    } else if (riid == IID_IStiUSD) {
        *object = static_cast<IStiUSD*>(this);
        static_cast<IStiUSD*>(this)->AddRef();
    } else if (riid == IID_IWiaMiniDrv) {
        *object = static_cast<IWiaMiniDrv*>(this);
        static_cast<IWiaMiniDrv*>(this)->AddRef();
    } else {
        return E_NOINTERFACE;
    }
    return S_OK;
}

ULONG STDMETHODCALLTYPE CWIAScannerDevice::NonDelegatingAddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

// Drops the object's own count and destroys it at zero. The last release may block: about 10 ms if
// the device is not locked, up to 20 rounds of 100 ms if it is.
ULONG STDMETHODCALLTYPE CWIAScannerDevice::NonDelegatingRelease() {
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n != 0) return static_cast<ULONG>(n);
    // A status poll on another thread returns at once from now on; an outstanding lock is
    // given up to two seconds to be undone.
    m_bShuttingDown = 1;
    for (int round = 0; round < 20; ++round) {
        // Even without a lock there is a short pause, which gives a poll that passed the shutdown
        // test earlier a moment to return. After 20 rounds the object is deleted even if the lock
        // is still set.
        if (!m_bDeviceLocked) {
            Sleep(10);
            break;
        }
        Sleep(100);
    }
    // No member may be touched after this, hence the literal return value.
    delete this;
    return 0;
}

// IStiUSD.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::Initialize(PSTIDEVICECONTROL control, DWORD, HKEY parametersKey) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::Initialize");
    if (!control) {
        LogError(m_pIWiaLog, "CWIAScannerDevice::Initialize, invalid device control interface");
        return E_INVALIDARG;
    }
    // The object holds its own reference to the control; the destructor releases it.
    if (m_pIStiDevControl) m_pIStiDevControl->Release();
    m_pIStiDevControl = control;
    m_pIStiDevControl->AddRef();

    WCHAR port[kPortNameChars] = {};
    HRESULT hr = m_pIStiDevControl->GetMyDevicePortName(port, kPortNameChars);
    // Forces a terminator, whatever the call left in the buffer.
    port[kPortNameChars - 1] = 0;
    if (FAILED(hr) || !port[0]) {
        LogError(m_pIWiaLog, "CWIAScannerDevice::Initialize, couldn't get device port");
        return FAILED(hr) ? hr : E_FAIL;
    }

    // The first call just measures. With a length of -1 the size includes the terminator, so 12
    // plain ASCII characters need 13 bytes. The second call must write exactly that many,
    // otherwise the name is rejected.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, port, -1, nullptr, 0, nullptr, nullptr);
    char* name = bytes > 0 ? new (std::nothrow) char[bytes] : nullptr;
    if (!name || WideCharToMultiByte(CP_ACP, 0, port, -1, name, bytes, nullptr, nullptr) != bytes) {
        delete[] name;
        return E_INVALIDARG;
    }
    // The old name is replaced only after the new one is complete, so a failed conversion leaves
    // the former name in place.
    delete[] m_pszPortName;
    m_pszPortName = name;

    m_DefaultDeviceDataHandle = CreateFileA(m_pszPortName, GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_SYSTEM, nullptr);
    // The global qualifier is needed, because this class has a GetLastError method of its own that
    // would hide the Windows function.
    m_dwLastOperationError = ::GetLastError();
    if (m_DefaultDeviceDataHandle == INVALID_HANDLE_VALUE) {
        // Null is the form for "no handle" kept in the member, and the error is returned as an
        // HRESULT: error 2 gives 0x80070002.
        m_DefaultDeviceDataHandle = nullptr;
        return FromWin32(m_dwLastOperationError);
    }

    // The single-model branch sets the pipes' time-outs from its settings first; the
    // outcome does not matter.
    if (ThisBuild().singleModel) {
        const LONG timeout = ReadTimeoutVal();
        // A negative setting leaves the time-outs as they are; otherwise one value is used for all
        // three.
        if (timeout >= 0) {
            USBSCAN_TIMEOUT timeouts = {ULONG(timeout), ULONG(timeout), ULONG(timeout)};
            DWORD returned = 0;
            DeviceIoControl(m_DefaultDeviceDataHandle, IOCTL_SET_TIMEOUT, &timeouts, sizeof(timeouts), nullptr, 0,
                            &returned, nullptr);
        }
    }

    HRESULT result = S_OK;
    // A repeated Initialize starts with a fresh scan API object; the old one is deleted before its
    // successor is created.
    delete m_pScanAPI;
    m_pScanAPI = nullptr;
    if (FAILED(CKVXScanAPI::Create(m_pszPortName, m_DefaultDeviceDataHandle, 100, &m_dwLastOperationError,
                                   &m_pScanAPI)) ||
        !m_pScanAPI) {
        LogError(m_pIWiaLog, "Initialize, Could not create FakeScanner API object");
        LogHResult(m_pIWiaLog, E_OUTOFMEMORY);
        result = E_OUTOFMEMORY;
    } else {
        m_pScanAPI->SetModelIndex(m_nModelIndex);
        // A failed device start is kept in result and not returned yet. The API object stays, so
        // later calls can still use it.
        result = m_pScanAPI->FakeScanner_InitializeDevice();
    }

    HKEY deviceData = nullptr;
    // The key is opened to prove that it exists and closed without being read. If it is missing,
    // E_FAIL takes the place of the result so far, although port and scan API remain set up.
    if (!parametersKey || RegOpenKeyExA(parametersKey, "DeviceData", 0, KEY_READ, &deviceData) != ERROR_SUCCESS) {
        LogError(m_pIWiaLog, "CWIAScannerDevice::Initialize, couldn't open DeviceData KEY");
        return E_FAIL;
    }
    RegCloseKey(deviceData);
    return result;
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::GetCapabilities(PSTI_USD_CAPS caps) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::GetCapabilities");
    if (!caps) {
        LogError(m_pIWiaLog, "CWIAScannerDevice::GetCapabilities, NULL parameter");
        return E_INVALIDARG;
    }
    caps->dwVersion = 2;
    // Announces that events are found by polling. This is what makes the still-image service call
    // GetStatus, where the buttons are read.
    caps->dwGenericCaps = STI_GENCAP_NOTIFICATIONS | STI_GENCAP_POLLING_NEEDED;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::DeviceReset() {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::DeviceReset");
    return m_pScanAPI ? m_pScanAPI->FakeScanner_ResetDevice() : kNotReady;
}

// Clears the error information in the caller's buffer first, then runs the test. The outcome is
// given by the return value alone; no details are put into the buffer.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::Diagnostic(LPSTI_DIAG buffer) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::Diagnostic");
    if (!buffer) return E_INVALIDARG;
    std::memset(&buffer->sErrorInfo, 0, sizeof(buffer->sErrorInfo));
    buffer->dwStatusMask = 0;
    buffer->sErrorInfo.dwGenericError = 0;
    buffer->sErrorInfo.dwVendorError = 0;
    return m_pScanAPI ? m_pScanAPI->FakeScanner_RunDiagnostic() : kNotReady;
}

// Private requests of callers. The function number is taken from the request block, not from code,
// which is just passed on with a command. The reply size is set to 0 first, so each failing path
// reports no data.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::Escape(STI_RAW_CONTROL_CODE code, LPVOID inData, DWORD inSize,
                                                    LPVOID outData, DWORD outSize, LPDWORD actual) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::Escape");
    if (actual) *actual = 0;
    auto* request = static_cast<BYTE*>(inData);
    auto* output = static_cast<BYTE*>(outData);
    // The size is checked before the function number is read from the block.
    if (inSize < kEscapeRequestMinimum || !request) return E_INVALIDARG;
    const DWORD function = ReadLe32(request + kRequestFunction) & ~kEscapeFunctionFlag;
    switch (function) {
    case kEscapeVersion:
        // The reply buffer must be exactly four bytes; a larger one is refused too.
        if (outSize != 4 || !output) return E_INVALIDARG;
        output[0] = 2;  // interface version 2.0: two 16-bit values
        output[1] = 0;
        output[2] = 0;
        output[3] = 0;
        if (actual) *actual = 4;
        return S_OK;
    case kEscapeCommand: {
        if (!m_pScanAPI) return kNotReady;
        DWORD returned = 0;
        const HRESULT hr = m_pScanAPI->FakeScanner_PassThrough(code, request, inSize, output, outSize, &returned);
        // A command that reached the device counts as a successful escape even if it failed there:
        // E_FAIL becomes S_OK here, and the caller has to look into the reply. Other errors are
        // returned as they are, with a reply size of 0.
        if (!IsCommandOutcome(hr)) return hr;  // refused, or never sent
        if (actual) *actual = returned;
        return S_OK;
    }
    case kEscapePollSuspend:
        if (inSize < kRequestValue + 4) return E_INVALIDARG;
        // The value replaces the counter and is not added to it. Anything but 0 stops the button
        // part of GetStatus. A value of 2 needs two calls of drvUnInitializeWia, or another
        // request with 0, before buttons are polled again.
        m_lPollSuspend = static_cast<LONG>(ReadLe32(request + kRequestValue));
        return S_OK;
    case kEscapeNoEffect:
        return S_OK;
    default:
        return E_INVALIDARG;
    }
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::GetLastError(LPDWORD lastDeviceError) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::GetLastError");
    if (!lastDeviceError) return E_INVALIDARG;
    *lastDeviceError = m_dwLastOperationError;
    return S_OK;
}

// Gives the same stored error as GetLastError, with an empty text.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::GetLastErrorInfo(STI_ERROR_INFO* info) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::GetLastErrorInfo");
    if (!info) return E_INVALIDARG;
    info->dwGenericError = m_dwLastOperationError;
    info->szExtendedErrorText[0] = 0;
    return S_OK;
}

// Succeeds only if this call creates the named mutex. While it exists, other processes and a
// second call on this object get a lock violation at once, without waiting.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::LockDevice() {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::LockDevice");
    // Set before the mutex is created, so that a final release during this call already waits.
    // Each failing exit resets it.
    m_bDeviceLocked = 1;
    if (!m_pszPortName) {
        m_bDeviceLocked = 0;
        return kNotReady;
    }
    // The lock is the existence of the named mutex, not its ownership.
    const std::string tail = PortTail(m_pszPortName);
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof(version));
    version.dwOSVersionInfoSize = sizeof(version);
    // From major version 5 on, and also if the version cannot be read, the name goes into the
    // global namespace, so the lock holds across login sessions.
    const bool prefixed = !GetVersionExA(&version) || version.dwMajorVersion >= 5;
    const std::string name = std::string(prefixed ? "Global\\" : "") + "WqtwStiMutex" + tail;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!mutex || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        // For an existing mutex CreateMutexA still returns a valid handle. Keeping it would hold
        // the name alive after the real holder has let go, and the device would stay locked.
        if (mutex) CloseHandle(mutex);
        m_bDeviceLocked = 0;
        return kLockViolation;
    }
    m_hDeviceMutex = mutex;
    // Created on the first successful lock if it is not there yet. Its outcome does not affect the
    // lock.
    if (m_pScanAPI && !m_pScanAPI->HasErrorLogMapping()) m_pScanAPI->CreateErrorLogMapping();
    return S_OK;
}

// Closing the handle removes the mutex and with it the lock; ownership plays no part. Without a
// lock the result is ERROR_NOT_LOCKED as an HRESULT.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::UnLockDevice() {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::UnLockDevice");
    HRESULT hr = kNotLocked;
    if (m_hDeviceMutex) {
        CloseHandle(m_hDeviceMutex);
        m_hDeviceMutex = nullptr;
        hr = S_OK;
    }
    // Cleared after the mutex is closed, since a final release on another thread waits for this
    // flag before it deletes the object.
    m_bDeviceLocked = 0;
    return hr;
}

// Raw transfers are not offered; commands for the device go through Escape.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::RawWriteData(LPVOID, DWORD, LPOVERLAPPED) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) { return E_NOTIMPL; }

}  // namespace wiadrv
