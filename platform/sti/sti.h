// Still-image (STI) interfaces: the manager and device interfaces with their methods in
// the system's order, the records they pass, and StiCreateInstanceW.
//
// The system manager here knows the devices that a test or the demo lists with
// plat::sti_add_system_device; each device hands its calls (Escape, locking, status) to a
// backend, which is where an emulated scanner answers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "com/unknown.h"
#include "win32/files.h"
#include "win32/types.h"

#define STI_VERSION_REAL 0x00000002
#define STI_VERSION STI_VERSION_REAL

#define STI_MAX_INTERNAL_NAME_LENGTH 128

// Device types (high word of the type word: STI_DEVICE_TYPE; low word: subtype).
#define StiDeviceTypeDefault 0
#define StiDeviceTypeScanner 1
#define StiDeviceTypeDigitalCamera 2
#define StiDeviceTypeStreamingVideo 3

#define STI_DEVICE_CREATE_STATUS 0x00000001
#define STI_DEVICE_CREATE_DATA 0x00000002
#define STI_DEVICE_CREATE_BOTH 0x00000003

#define STI_DEVSTATUS_ONLINE_STATE 0x0001
#define STI_DEVSTATUS_EVENTS_STATE 0x0002

#define STI_ONLINESTATE_OFFLINE 0x00000000
#define STI_ONLINESTATE_OPERATIONAL 0x00000001
#define STI_ONLINESTATE_PENDING 0x00000002
#define STI_ONLINESTATE_ERROR 0x00000004

// dwEventHandlingState of STI_DEVICE_STATUS.
#define STI_EVENTHANDLING_ENABLED 0x00000001
#define STI_EVENTHANDLING_POLLING 0x00000002
#define STI_EVENTHANDLING_PENDING 0x00000004

#define STI_RAW_RESERVED 0x1000

#ifndef ERROR_NOT_READY
#define ERROR_NOT_READY 21L
#endif
#define STIERR_INVALID_DEVICE_NAME HRESULT_FROM_WIN32(ERROR_INVALID_NAME)
#define STIERR_DEVICE_LOCKED HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION)
#define STIERR_NOT_INITIALIZED HRESULT_FROM_WIN32(ERROR_NOT_READY)

typedef DWORD STI_RAW_CONTROL_CODE;
typedef DWORD STI_DEVICE_TYPE;

typedef struct _STI_DEV_CAPS {
    DWORD dwGeneric;
} STI_DEV_CAPS, *PSTI_DEV_CAPS;

// One device of the manager's list. The string fields point at text that travels with
// the list (the list and its texts are one LocalAlloc block).
typedef struct _STI_DEVICE_INFORMATIONW {
    DWORD dwSize;
    STI_DEVICE_TYPE DeviceType;
    WCHAR szDeviceInternalName[STI_MAX_INTERNAL_NAME_LENGTH];
    STI_DEV_CAPS DeviceCapabilities;
    DWORD dwHardwareConfiguration;
    LPWSTR pszVendorDescription;
    LPWSTR pszDeviceDescription;
    LPWSTR pszPortName;
    LPWSTR pszPropProvider;
    LPWSTR pszLocalName;
} STI_DEVICE_INFORMATIONW, *PSTI_DEVICE_INFORMATIONW;
static_assert(sizeof(STI_DEVICE_INFORMATIONW) == 272 + 5 * sizeof(void*), "pointer-sized string fields");

typedef struct _STI_DEVICE_STATUS {
    DWORD dwSize;
    DWORD StatusMask;
    DWORD dwOnlineState;
    DWORD dwHardwareStatusCode;
    DWORD dwEventHandlingState;
    DWORD dwPollingInterval;
} STI_DEVICE_STATUS, *PSTI_DEVICE_STATUS;
static_assert(sizeof(STI_DEVICE_STATUS) == 24, "STI_DEVICE_STATUS is 24 bytes");

typedef struct _STI_ERROR_INFOW {
    DWORD dwSize;
    DWORD dwGenericError;
    DWORD dwVendorError;
    WCHAR szExtendedErrorText[255];
} STI_ERROR_INFOW, *PSTI_ERROR_INFOW;

typedef struct _STI_DIAG {
    DWORD dwSize;
    DWORD dwBasicDiagCode;
    DWORD dwVendorDiagCode;
    DWORD dwStatusMask;
    STI_ERROR_INFOW sErrorInfo;
} STI_DIAG, *LPSTI_DIAG;

typedef struct _STISUBSCRIBE {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFilter;
    HWND hWndNotify;
    HANDLE hEvent;
    UINT uiNotificationMessage;
} STISUBSCRIBE, *LPSTISUBSCRIBE;

typedef struct _STINOTIFY {
    DWORD dwSize;
    GUID guidNotificationCode;
    BYTE abNotificationData[64];
} STINOTIFY, *LPSTINOTIFY;
static_assert(sizeof(STINOTIFY) == 84, "STINOTIFY is 84 bytes");

class IStiDevice : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE hinst, LPCWSTR deviceName, DWORD version, DWORD mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_DEV_CAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS status) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeviceReset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE function, LPVOID inData, DWORD inSize,
                                             LPVOID outData, DWORD outSize, LPDWORD actual) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastDeviceError) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockDevice(DWORD timeout) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnLockDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE Subscribe(LPSTISUBSCRIBE subscribe) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastNotificationData(LPSTINOTIFY notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnSubscribe() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastErrorInfo(PSTI_ERROR_INFOW info) = 0;
};
typedef IStiDevice* PSTIDEVICE;

class IStillImageW : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE hinst, DWORD version) = 0;
    // The list is one LocalAlloc block that the caller frees with LocalFree.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD type, DWORD flags, DWORD* count, LPVOID* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPWSTR deviceName, LPVOID* buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(LPWSTR deviceName, DWORD mode, PSTIDEVICE* device,
                                                   LPUNKNOWN outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceValue(LPWSTR deviceName, LPWSTR valueName, LPDWORD type,
                                                     LPBYTE data, LPDWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDeviceValue(LPWSTR deviceName, LPWSTR valueName, DWORD type, LPBYTE data,
                                                     DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSTILaunchInformation(LPWSTR deviceName, DWORD* eventCode,
                                                              LPWSTR eventName) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterLaunchApplication(LPWSTR appName, LPWSTR commandLine) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterLaunchApplication(LPWSTR appName) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnableHwNotifications(LPCWSTR deviceName, BOOL newState) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHwNotificationState(LPCWSTR deviceName, BOOL* currentState) = 0;
    virtual HRESULT STDMETHODCALLTYPE RefreshDeviceBus(LPCWSTR deviceName) = 0;
    virtual HRESULT STDMETHODCALLTYPE LaunchApplicationForDevice(LPWSTR deviceName, LPWSTR appName,
                                                                 LPSTINOTIFY notify) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetupDeviceParameters(PSTI_DEVICE_INFORMATIONW info) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD messageType, LPCWSTR message) = 0;
};
typedef IStillImageW* PSTIW;

HRESULT StiCreateInstanceW(HINSTANCE hinst, DWORD version, PSTIW* sti, LPUNKNOWN outer);

namespace plat {

// What a listed device does with the calls of its device interface.
class StiDeviceBackend {
public:
    virtual ~StiDeviceBackend() = default;
    // CreateDevice: a failure here fails the creation with that HRESULT.
    virtual HRESULT Open(DWORD mode);
    // Online unless the backend says otherwise.
    virtual HRESULT GetStatus(PSTI_DEVICE_STATUS status);
    virtual HRESULT Escape(STI_RAW_CONTROL_CODE code, LPVOID inData, DWORD inSize, LPVOID outData, DWORD outSize,
                           LPDWORD actual) = 0;
    virtual HRESULT LockDevice(DWORD timeout);
    virtual HRESULT UnLockDevice();
    virtual HRESULT DeviceReset();
};

struct StiSystemDevice {
    std::u16string internalName;
    DWORD deviceType = (StiDeviceTypeScanner << 16) | 1;
    DWORD capabilities = 0;
    DWORD hardwareConfiguration = 0;
    std::u16string vendor;
    std::u16string description;
    std::u16string port;
    std::u16string propProvider;
    std::u16string localName;
    std::shared_ptr<StiDeviceBackend> backend;
    // Values of the device's registry key that GetDeviceValue answers (REG_SZ, UTF-16).
    std::vector<std::pair<std::u16string, std::u16string>> values;
};

// The system manager's device list (process-wide).
void sti_add_system_device(const StiSystemDevice& device);
void sti_clear_system_devices();
// Makes StiCreateInstanceW fail with `hr` (S_OK: succeed again).
void sti_set_create_failure(HRESULT hr);
// Makes the next `calls` GetDeviceList calls fail with `hr` (-1: every call; 0: none).
void sti_set_device_list_failure(int calls, HRESULT hr);

// A LocalAlloc block holding `count` entries followed by their texts, the form in which
// GetDeviceList and GetDeviceInfo answer. Command servers that stand in for a manager
// build their lists with it too.
LPVOID sti_build_device_list(const StiSystemDevice* devices, DWORD count);

// The lines the system manager's WriteToErrorLog received (process-wide).
struct StiErrorLogLine {
    DWORD type;
    std::string text;
};
std::vector<StiErrorLogLine> sti_error_log();
void sti_clear_error_log();

}  // namespace plat
