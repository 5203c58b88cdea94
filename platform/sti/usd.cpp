/*
 * Lets a still-image driver module serve as the backend of a listed device. The first Open loads
 * the module, obtains its driver object through DllGetClassObject and initializes it with a
 * StiDeviceControl that carries the port, device type and mode. Later calls are forwarded to that
 * object; before a successful Open they answer STIERR_NOT_INITIALIZED. Module and driver object
 * are kept until the backend is destroyed.
 */
#include "sti/usd.h"

#include <cstring>

#include "win32/errors.h"
#include "win32/module.h"
#include "win32/registry.h"

namespace plat {

StiDeviceControl::StiDeviceControl(std::u16string port, DWORD deviceType, DWORD mode)
    : port_(std::move(port)), deviceType_(deviceType), mode_(mode) {}

HRESULT STDMETHODCALLTYPE StiDeviceControl::QueryInterface(REFIID riid, void** object) {
    return QueryThis(riid, object, {IID_IStiDeviceControl});
}

HRESULT STDMETHODCALLTYPE StiDeviceControl::Initialize(DWORD deviceType, DWORD mode, LPCWSTR portName, DWORD) {
    std::lock_guard<std::mutex> g(lock_);
    deviceType_ = deviceType;
    mode_ = mode;
    // A null port name is stored as an empty string.
    port_ = portName ? std::u16string(portName) : std::u16string();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE StiDeviceControl::GetLastError(LPDWORD lastError) {
    if (!lastError) return E_POINTER;
    *lastError = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE StiDeviceControl::GetMyDevicePortName(LPWSTR buffer, DWORD chars) {
    if (!buffer || chars == 0) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    // The terminator counts: a port name of 10 units needs room for 11. A buffer that is too small
    // is left untouched.
    if (port_.size() + 1 > chars) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, port_.c_str(), (port_.size() + 1) * sizeof(WCHAR));
    return S_OK;
}

// No handle is offered; the output is still set to INVALID_HANDLE_VALUE so that it never holds a
// stale one.
HRESULT STDMETHODCALLTYPE StiDeviceControl::GetMyDeviceHandle(LPHANDLE handle) {
    if (!handle) return E_POINTER;
    *handle = INVALID_HANDLE_VALUE;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE StiDeviceControl::GetMyDeviceOpenMode(LPDWORD mode) {
    if (!mode) return E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *mode = mode_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE StiDeviceControl::WriteToErrorLog(DWORD, LPCWSTR, DWORD) { return S_OK; }

StiUsdBackend::StiUsdBackend(StiUsdDescription description) : description_(std::move(description)) {}

// The driver object's code lives in the module, so it must be released before the library is
// unloaded.
StiUsdBackend::~StiUsdBackend() {
    if (usd_) usd_->Release();
    if (module_) FreeLibrary(module_);
}

// Returns a borrowed pointer without AddRef. It stays valid as long as the backend, because Load
// sets it once and only the destructor releases it. The lock covers just the read, so driver calls
// run outside it.
IStiUSD* StiUsdBackend::Driver() const {
    std::lock_guard<std::mutex> g(lock_);
    return usd_;
}

HMODULE StiUsdBackend::Module() const {
    std::lock_guard<std::mutex> g(lock_);
    return module_;
}

// Runs with lock_ already held by Open, so it must not call Driver or Module, which take the same
// mutex.
HRESULT StiUsdBackend::Load(DWORD mode) {
    HMODULE module = LoadLibraryA(description_.module.c_str());
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    auto getClassObject = proc_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject ? getClassObject(description_.clsid, IID_IClassFactory,
                                                 reinterpret_cast<void**>(&factory))
                                : CO_E_ERRORINDLL;
    IStiUSD* usd = nullptr;
    if (SUCCEEDED(hr) && factory) {
        hr = factory->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd));
        factory->Release();
    } else if (SUCCEEDED(hr)) {
        hr = E_UNEXPECTED;
    }
    if (SUCCEEDED(hr) && usd) {
        HKEY parameters = nullptr;
        // If the key does not open, parameters stays null and the driver is initialized without
        // one.
        if (!description_.parametersKey.empty())
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, description_.parametersKey.c_str(), 0, KEY_READ, &parameters);
        auto* control = new StiDeviceControl(description_.port, description_.deviceType, mode);
        hr = usd->Initialize(control, STI_VERSION, parameters);
        // Drops this function's own reference; a driver that wants to keep the control holds one
        // itself.
        control->Release();
        if (parameters) RegCloseKey(parameters);
    } else if (SUCCEEDED(hr)) {
        hr = E_UNEXPECTED;
    }
    // The members are still unset here, so after this cleanup another Open can try again from the
    // start.
    if (FAILED(hr)) {
        if (usd) usd->Release();
        FreeLibrary(module);
        return hr;
    }
    module_ = module;
    usd_ = usd;
    return S_OK;
}

HRESULT StiUsdBackend::Open(DWORD mode) {
    std::lock_guard<std::mutex> g(lock_);
    // Once loaded, the driver is reused and the new mode is not passed on to it.
    return usd_ ? S_OK : Load(mode);
}

HRESULT StiUsdBackend::GetStatus(PSTI_DEVICE_STATUS status) {
    IStiUSD* usd = Driver();
    return usd ? usd->GetStatus(status) : STIERR_NOT_INITIALIZED;
}

HRESULT StiUsdBackend::Escape(STI_RAW_CONTROL_CODE code, LPVOID inData, DWORD inSize, LPVOID outData, DWORD outSize,
                              LPDWORD actual) {
    IStiUSD* usd = Driver();
    if (!usd) {
        if (actual) *actual = 0;
        return STIERR_NOT_INITIALIZED;
    }
    return usd->Escape(code, inData, inSize, outData, outSize, actual);
}

HRESULT StiUsdBackend::LockDevice(DWORD) {
    IStiUSD* usd = Driver();
    return usd ? usd->LockDevice() : STIERR_NOT_INITIALIZED;
}

HRESULT StiUsdBackend::UnLockDevice() {
    IStiUSD* usd = Driver();
    return usd ? usd->UnLockDevice() : STIERR_NOT_INITIALIZED;
}

HRESULT StiUsdBackend::DeviceReset() {
    IStiUSD* usd = Driver();
    return usd ? usd->DeviceReset() : STIERR_NOT_INITIALIZED;
}

}  // namespace plat
