/*
 * Implements an in-process still-image manager over a process-wide device table.
 * StiCreateInstanceW hands out a manager whose lookups work on copies of that table. CreateDevice
 * opens the entry's backend and wraps it in a device object, which forwards status, Escape,
 * locking and reset to the backend and answers its other methods itself. The table, the scripted
 * failures and the error log are shared by all managers, each store behind its own mutex. Devices
 * must be added before a manager can find them, but a manager created earlier sees later
 * additions, since it keeps no list of its own.
 */
#include "sti/sti.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "win32/errors.h"
#include "win32/memory.h"
#include "win32/registry.h"
#include "win32/strings.h"

namespace plat {

HRESULT StiDeviceBackend::Open(DWORD) { return S_OK; }

// Answers just the online state, and only when the caller's StatusMask asks for it; the other
// fields keep what the caller put there. A backend that overrides this takes over the whole
// answer.
HRESULT StiDeviceBackend::GetStatus(PSTI_DEVICE_STATUS status) {
    if (!status) return E_POINTER;
    if (status->StatusMask & STI_DEVSTATUS_ONLINE_STATE) status->dwOnlineState = STI_ONLINESTATE_OPERATIONAL;
    return S_OK;
}

HRESULT StiDeviceBackend::LockDevice(DWORD) { return S_OK; }
HRESULT StiDeviceBackend::UnLockDevice() { return S_OK; }
HRESULT StiDeviceBackend::DeviceReset() { return S_OK; }

namespace {

struct ErrorLogStore {
    std::mutex lock;
    std::vector<StiErrorLogLine> lines;
};
// Built on first use, so code that logs during static initialization still finds a constructed
// store.
ErrorLogStore& ErrorLog() {
    static ErrorLogStore s;
    return s;
}

// One mutex guards the device list and the scripted failures alike. A positive listFailures counts
// the failures left, zero means none and a negative value means no end.
struct Registry {
    std::mutex lock;
    std::vector<StiSystemDevice> devices;
    HRESULT createFailure = S_OK;
    int listFailures = 0;
    HRESULT listFailure = S_OK;
};


Registry& Devices() {
    static Registry* r = new Registry;  // outlives every manager released at exit
    return *r;
}

// The failure scripted for this GetDeviceList call, S_OK when none.
HRESULT TakeListFailure() {
    auto& r = Devices();
    std::lock_guard<std::mutex> g(r.lock);
    // With listFailures at 2, two calls take the failure and leave 1, then 0; the third gets S_OK.
    // A value of -1 is not decremented, so it keeps failing until it is set anew.
    if (r.listFailures == 0) return S_OK;
    if (r.listFailures > 0) --r.listFailures;
    return r.listFailure;
}

// Copies the list under the lock so that callers can search it, and call into backends, without
// holding the mutex. The copied entries still share their backends through shared_ptr.
std::vector<StiSystemDevice> Snapshot() {
    auto& r = Devices();
    std::lock_guard<std::mutex> g(r.lock);
    return r.devices;
}

// Compares names without regard to case and takes the first match, so of two devices with the same
// name the one added earlier wins. On failure *out is left as it was.
bool FindDevice(LPCWSTR name, StiSystemDevice* out) {
    if (!name) return false;
    const std::u16string wanted(name);
    for (const auto& d : Snapshot()) {
        if (equals_nocase(d.internalName, wanted)) {
            *out = d;
            return true;
        }
    }
    return false;
}

// The device object a client gets from CreateDevice. It shares ownership of the backend, so it
// keeps working after sti_clear_system_devices has emptied the table.
class SystemStiDevice final : public RefCounted<IStiDevice> {
public:
    explicit SystemStiDevice(std::shared_ptr<StiDeviceBackend> backend) : backend_(std::move(backend)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override { return QueryThis(riid, object); }

    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, LPCWSTR, DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCapabilities(PSTI_DEV_CAPS caps) override {
        if (!caps) return E_POINTER;
        caps->dwGeneric = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStatus(PSTI_DEVICE_STATUS status) override { return backend_->GetStatus(status); }
    HRESULT STDMETHODCALLTYPE DeviceReset() override { return backend_->DeviceReset(); }
    HRESULT STDMETHODCALLTYPE Diagnostic(LPSTI_DIAG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Escape(STI_RAW_CONTROL_CODE code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                     LPDWORD actual) override {
        return backend_->Escape(code, in, inSize, out, outSize, actual);
    }
    HRESULT STDMETHODCALLTYPE GetLastError(LPDWORD error) override {
        if (error) *error = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LockDevice(DWORD timeout) override { return backend_->LockDevice(timeout); }
    HRESULT STDMETHODCALLTYPE UnLockDevice() override { return backend_->UnLockDevice(); }
    HRESULT STDMETHODCALLTYPE RawReadData(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawWriteData(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawReadCommand(LPVOID, LPDWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RawWriteCommand(LPVOID, DWORD, LPOVERLAPPED) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Subscribe(LPSTISUBSCRIBE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetLastNotificationData(LPSTINOTIFY) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnSubscribe() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetLastErrorInfo(PSTI_ERROR_INFOW info) override {
        // Clears the whole record, dwSize included, so callers that reuse it have to fill the size
        // in again.
        if (info) std::memset(info, 0, sizeof(*info));
        return S_OK;
    }

private:
    std::shared_ptr<StiDeviceBackend> backend_;
};

class SystemStillImage final : public RefCounted<IStillImageW> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override { return QueryThis(riid, object); }

    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeviceList(DWORD, DWORD, DWORD* count, LPVOID* buffer) override {
        if (!count || !buffer) return E_POINTER;
        // The scripted failure is taken after the pointer checks, so a call with a null argument
        // does not use one up. Both outputs are cleared, leaving the caller nothing to free.
        if (HRESULT failure = TakeListFailure(); FAILED(failure)) {
            *count = 0;
            *buffer = nullptr;
            return failure;
        }
        // The block and the count both come from this one copy, so they agree even if another
        // thread adds a device meanwhile.
        auto devices = Snapshot();
        *buffer = sti_build_device_list(devices.data(), static_cast<DWORD>(devices.size()));
        if (!*buffer) {
            *count = 0;
            return E_OUTOFMEMORY;
        }
        *count = static_cast<DWORD>(devices.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPWSTR name, LPVOID* buffer) override {
        if (!buffer) return E_POINTER;
        *buffer = nullptr;
        // The answer has the same form as a list of one entry, so it too is a single block to
        // free.
        StiSystemDevice d;
        if (!FindDevice(name, &d)) return STIERR_INVALID_DEVICE_NAME;
        *buffer = sti_build_device_list(&d, 1);
        return *buffer ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(LPWSTR name, DWORD mode, PSTIDEVICE* device, LPUNKNOWN outer) override {
        if (!device) return E_POINTER;
        *device = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        StiSystemDevice d;
        // An entry without a backend still appears in the device list, but opening it fails like
        // an unknown name.
        if (!FindDevice(name, &d) || !d.backend) return STIERR_INVALID_DEVICE_NAME;
        // The backend opens before the wrapper exists, so a failure leaves *device null with
        // nothing to undo.
        HRESULT hr = d.backend->Open(mode);
        if (FAILED(hr)) return hr;
        *device = new SystemStiDevice(d.backend);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceValue(LPWSTR name, LPWSTR valueName, LPDWORD type, LPBYTE data,
                                             LPDWORD size) override {
        if (!valueName || !size) return E_POINTER;
        StiSystemDevice d;
        if (!FindDevice(name, &d)) return STIERR_INVALID_DEVICE_NAME;
        for (const auto& [key, value] : d.values) {
            if (!equals_nocase(key, std::u16string(valueName))) continue;
            // The size is in bytes and includes the terminator: a value of 3 UTF-16 units needs (3
            // + 1) * 2 = 8 bytes.
            const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(char16_t));
            if (type) *type = REG_SZ;
            // Null data is a size query and succeeds; a buffer that is too small gets
            // ERROR_MORE_DATA. Both report the needed size, and the type has been written by then,
            // so a caller can ask first and fetch with a second call.
            if (!data || *size < bytes) {
                *size = bytes;
                return data ? HRESULT_FROM_WIN32(ERROR_MORE_DATA) : S_OK;
            }
            std::memcpy(data, value.c_str(), bytes);
            *size = bytes;
            return S_OK;
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE SetDeviceValue(LPWSTR, LPWSTR, DWORD, LPBYTE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSTILaunchInformation(LPWSTR, DWORD*, LPWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterLaunchApplication(LPWSTR, LPWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterLaunchApplication(LPWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableHwNotifications(LPCWSTR, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetHwNotificationState(LPCWSTR, BOOL* state) override {
        if (state) *state = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RefreshDeviceBus(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LaunchApplicationForDevice(LPWSTR, LPWSTR, LPSTINOTIFY) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetupDeviceParameters(PSTI_DEVICE_INFORMATIONW) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteToErrorLog(DWORD type, LPCWSTR message) override {
        if (!message) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(ErrorLog().lock);
        // Stored as UTF-8, while the interface takes UTF-16.
        ErrorLog().lines.push_back({type, plat::utf16_to_utf8(std::u16string(message))});
        return S_OK;
    }
};

// Length with the terminator. The sizing pass and the copying pass both use it, which keeps the
// block large enough.
size_t TextUnits(const std::u16string& s) { return s.size() + 1; }

}  // namespace

// Appends without looking for duplicates; the stored copy shares the caller's backend.
void sti_add_system_device(const StiSystemDevice& device) {
    auto& r = Devices();
    std::lock_guard<std::mutex> g(r.lock);
    r.devices.push_back(device);
}

void sti_clear_system_devices() {
    auto& r = Devices();
    std::lock_guard<std::mutex> g(r.lock);
    r.devices.clear();
}

void sti_set_device_list_failure(int calls, HRESULT hr) {
    auto& r = Devices();
    std::lock_guard<std::mutex> g(r.lock);
    r.listFailures = calls;
    r.listFailure = hr;
}

void sti_set_create_failure(HRESULT hr) {
    auto& r = Devices();
    std::lock_guard<std::mutex> g(r.lock);
    r.createFailure = hr;
}

// Works in two passes: the first adds up the text lengths, the second fills the entries and copies
// the texts behind them. A string field added to one pass must be added to the other, or the
// copies run past the block.
LPVOID sti_build_device_list(const StiSystemDevice* devices, DWORD count) {
    size_t textUnits = 0;
    for (DWORD i = 0; i < count; ++i) {
        const auto& d = devices[i];
        textUnits += TextUnits(d.vendor) + TextUnits(d.description) + TextUnits(d.port) +
                     TextUnits(d.propProvider) + TextUnits(d.localName);
    }
    // An empty list still gets room for one entry, so the null result is kept for a failed
    // allocation. With 8-byte pointers an entry takes 272 + 40 = 312 bytes, so the texts of two
    // devices start at offset 624.
    const size_t entries = sizeof(STI_DEVICE_INFORMATIONW) * (count ? count : 1);
    // LPTR zeroes the block; the internal name below relies on that for its terminator.
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, entries + textUnits * sizeof(WCHAR)));
    if (!block) return nullptr;
    auto* info = reinterpret_cast<STI_DEVICE_INFORMATIONW*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + entries);
    // Copies one text with its terminator to the cursor, moves the cursor past it and returns
    // where the copy starts.
    auto put = [&text](const std::u16string& s) {
        LPWSTR at = text;
        std::memcpy(text, s.c_str(), TextUnits(s) * sizeof(WCHAR));
        text += TextUnits(s);
        return at;
    };
    for (DWORD i = 0; i < count; ++i) {
        const auto& d = devices[i];
        auto& e = info[i];
        e.dwSize = sizeof(STI_DEVICE_INFORMATIONW);
        e.DeviceType = d.deviceType;
        // Cuts the name to 127 units, so the last of the 128 stays zero and ends the string. A
        // longer name is listed shortened, while FindDevice compares against the full one.
        const size_t n = d.internalName.size() < STI_MAX_INTERNAL_NAME_LENGTH - 1 ? d.internalName.size()
                                                                                 : STI_MAX_INTERNAL_NAME_LENGTH - 1;
        std::memcpy(e.szDeviceInternalName, d.internalName.data(), n * sizeof(WCHAR));
        e.DeviceCapabilities.dwGeneric = d.capabilities;
        e.dwHardwareConfiguration = d.hardwareConfiguration;
        e.pszVendorDescription = put(d.vendor);
        e.pszDeviceDescription = put(d.description);
        e.pszPortName = put(d.port);
        e.pszPropProvider = put(d.propProvider);
        e.pszLocalName = put(d.localName);
    }
    return block;
}

}  // namespace plat

HRESULT StiCreateInstanceW(HINSTANCE, DWORD, PSTIW* sti, LPUNKNOWN outer) {
    if (!sti) return E_POINTER;
    *sti = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    {
        // The inner block drops the lock before the manager is created. A scripted creation
        // failure stays in force until sti_set_create_failure changes it, and *sti is already null
        // by then.
        auto& r = plat::Devices();
        std::lock_guard<std::mutex> g(r.lock);
        if (FAILED(r.createFailure)) return r.createFailure;
    }
    *sti = new plat::SystemStillImage;
    return S_OK;
}

namespace plat {

// Returns a copy, so the caller can read it while other threads go on logging.
std::vector<StiErrorLogLine> sti_error_log() {
    std::lock_guard<std::mutex> g(ErrorLog().lock);
    return ErrorLog().lines;
}

void sti_clear_error_log() {
    std::lock_guard<std::mutex> g(ErrorLog().lock);
    ErrorLog().lines.clear();
}

}  // namespace plat
