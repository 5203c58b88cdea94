// The driver side of the still-image interfaces: IStiUSD, which a still-image user-mode
// driver (a WIA minidriver among them) implements, and IStiDeviceControl, through which
// the still-image service tells the driver about its device. Methods stand in the system's
// order.
//
// plat::StiUsdBackend plays the service for one listed device: it loads the driver module,
// creates the driver's object by class identifier, initialises it with a device-control
// object for the device's port and the device's parameters key, and hands the device's
// Escape, lock and status calls to it.
#pragma once

#include <mutex>
#include <string>

#include "com/guid.h"
#include "com/unknown.h"
#include "sti/sti.h"
#include "win32/types.h"

// {0C9BB460-51AC-11D0-90EA-00AA0060F86C}
DEFINE_GUID(IID_IStiUSD, 0x0C9BB460, 0x51AC, 0x11D0, 0x90, 0xEA, 0x00, 0xAA, 0x00, 0x60, 0xF8, 0x6C);
// {128A9860-52DC-11D0-9EDF-444553540000}
DEFINE_GUID(IID_IStiDeviceControl, 0x128A9860, 0x52DC, 0x11D0, 0x9E, 0xDF, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);

// Generic capabilities a driver reports.
#define STI_GENCAP_NOTIFICATIONS 0x00000001
#define STI_GENCAP_POLLING_NEEDED 0x00000002
#define STI_GENCAP_GENERATE_ARRIVALEVENT 0x00000004
#define STI_GENCAP_AUTO_PORTSELECT 0x00000008

#define STI_USD_GENCAP_NATIVE_PUSHSUPPORT STI_GENCAP_NOTIFICATIONS

typedef struct _STI_USD_CAPS {
    DWORD dwVersion;
    DWORD dwGenericCaps;
} STI_USD_CAPS, *PSTI_USD_CAPS;

typedef STI_ERROR_INFOW STI_ERROR_INFO;
typedef PSTI_ERROR_INFOW PSTI_ERROR_INFO;

typedef DWORD USD_CONTROL_CODE;

class IStiDeviceControl : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Initialize(DWORD deviceType, DWORD mode, LPCWSTR portName, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawDeviceControl(USD_CONTROL_CODE code, LPVOID inData, DWORD inSize,
                                                       LPVOID outData, DWORD outSize, LPDWORD actual) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastError) = 0;
    // The port name with its terminating zero into a buffer of `chars` characters.
    virtual HRESULT STDMETHODCALLTYPE GetMyDevicePortName(LPWSTR buffer, DWORD chars) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMyDeviceHandle(LPHANDLE handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMyDeviceOpenMode(LPDWORD mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD messageType, LPCWSTR message, DWORD errorCode) = 0;
};
typedef IStiDeviceControl* PSTIDEVICECONTROL;

class IStiUSD : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Initialize(PSTIDEVICECONTROL control, DWORD stiVersion, HKEY parametersKey) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_USD_CAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS status) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeviceReset() = 0;
    virtual HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE code, LPVOID inData, DWORD inSize, LPVOID outData,
                                             DWORD outSize, LPDWORD actual) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastDeviceError) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE UnLockDevice() = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadData(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID buffer, LPDWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID buffer, DWORD bytes, LPOVERLAPPED overlapped) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNotificationHandle(HANDLE event) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNotificationData(LPSTINOTIFY buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastErrorInfo(STI_ERROR_INFO* info) = 0;
};
typedef IStiUSD* PSTIUSD;

namespace plat {

// The service's device-control object of one device: it knows the port name, the device
// type and the open mode; raw transfers through it are not provided (drivers here open
// their port themselves).
class StiDeviceControl final : public RefCounted<IStiDeviceControl> {
public:
    StiDeviceControl(std::u16string port, DWORD deviceType, DWORD mode);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE Initialize(DWORD deviceType, DWORD mode, LPCWSTR portName, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawDeviceControl(USD_CONTROL_CODE, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD lastError) override;
    HRESULT STDMETHODCALLTYPE GetMyDevicePortName(LPWSTR buffer, DWORD chars) override;
    HRESULT STDMETHODCALLTYPE GetMyDeviceHandle(LPHANDLE handle) override;
    HRESULT STDMETHODCALLTYPE GetMyDeviceOpenMode(LPDWORD mode) override;
    HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD messageType, LPCWSTR message, DWORD errorCode) override;

private:
    std::mutex lock_;
    std::u16string port_;
    DWORD deviceType_;
    DWORD mode_;
};

struct StiUsdDescription {
    std::string module;         // the driver module as LoadLibrary takes it ("vq5100QZWx.dll" or a path)
    GUID clsid = GUID_NULL;     // the class the service asks the module for
    std::u16string port;        // the device's port name ("\\.\Usbscan0")
    std::string parametersKey;  // the device's key under HKEY_LOCAL_MACHINE; may be missing
    DWORD deviceType = (StiDeviceTypeScanner << 16) | 1;
};

// A listed device whose calls go to a still-image driver. The driver is loaded and
// initialised at the first CreateDevice (a failure fails that creation and the next one
// tries again) and released, with its module, when the backend goes.
class StiUsdBackend : public StiDeviceBackend {
public:
    explicit StiUsdBackend(StiUsdDescription description);
    ~StiUsdBackend() override;
    StiUsdBackend(const StiUsdBackend&) = delete;
    StiUsdBackend& operator=(const StiUsdBackend&) = delete;

    HRESULT Open(DWORD mode) override;
    HRESULT GetStatus(PSTI_DEVICE_STATUS status) override;
    HRESULT Escape(STI_RAW_CONTROL_CODE code, LPVOID inData, DWORD inSize, LPVOID outData, DWORD outSize,
                   LPDWORD actual) override;
    HRESULT LockDevice(DWORD timeout) override;
    HRESULT UnLockDevice() override;
    HRESULT DeviceReset() override;

    // The driver's object once loaded (no reference added), else null.
    IStiUSD* Driver() const;
    HMODULE Module() const;

private:
    HRESULT Load(DWORD mode);

    mutable std::mutex lock_;
    StiUsdDescription description_;
    HMODULE module_ = nullptr;
    IStiUSD* usd_ = nullptr;
};

}  // namespace plat
