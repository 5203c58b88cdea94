/*
 * Maps lower-case device names to shared device objects in one process-wide table, and gives out
 * handles that lead back to them. Opening looks the name up, asks the device whether it accepts,
 * and wraps it in a kernel object; control calls later go from the handle through that wrapper to
 * the device. The table's mutex covers lookups and changes of the table only, so a device's own
 * methods run without it. The base class refuses control, read and write calls, so a device
 * overrides just what it supports.
 */
#include "win32/devices.h"

#include <map>
#include <mutex>

#include "win32/errors.h"
#include "win32/kernel_object.h"
#include "win32/strings.h"

namespace plat {
namespace {

struct DeviceTable {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<DeviceFile>> devices;  // by lower-case bare name
};

DeviceTable& table() {
    static DeviceTable* t = new DeviceTable;  // outlives static destructors of callers
    return *t;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "\\.\Usbscan0", "//./Usbscan0" and "Usbscan0" all name "usbscan0".
std::string bare_name(const std::string& name) {
    // The prefix is four characters long, and is_device_name asks for at least five, so the name
    // left after the cut is not empty.
    if (is_device_name(name)) return lower(name.substr(4));
    return lower(name);
}

// One open of a device; the device hears Close when the last handle to it goes.
struct DeviceHandleObject : KernelObject {
    std::shared_ptr<DeviceFile> device;
    ObjectKind kind() const override { return ObjectKind::Other; }
    // The object is made only after Open has succeeded, so an open that the device refused is not
    // followed by a Close.
    ~DeviceHandleObject() override {
        if (device) device->Close();
    }
};

}  // namespace

DWORD DeviceFile::Open(DWORD, DWORD) { return ERROR_SUCCESS; }

BOOL DeviceFile::IoControl(DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD* returned, DWORD* error) {
    // The count is set on failure too, because DeviceIoControl hands it on to its caller whatever
    // the outcome.
    if (returned) *returned = 0;
    *error = ERROR_INVALID_FUNCTION;
    return FALSE;
}

BOOL DeviceFile::Read(LPVOID, DWORD, DWORD* read, DWORD* error) {
    if (read) *read = 0;
    *error = ERROR_INVALID_FUNCTION;
    return FALSE;
}

BOOL DeviceFile::Write(LPCVOID, DWORD, DWORD* written, DWORD* error) {
    if (written) *written = 0;
    *error = ERROR_INVALID_FUNCTION;
    return FALSE;
}

void DeviceFile::Close() {}

bool is_device_name(const std::string& name) {
    if (name.size() < 5) return false;
    const bool back = name[0] == '\\' && name[1] == '\\' && name[2] == '.' && name[3] == '\\';
    const bool fore = name[0] == '/' && name[1] == '/' && name[2] == '.' && name[3] == '/';
    return back || fore;
}

void device_register(const std::string& name, std::shared_ptr<DeviceFile> device) {
    std::shared_ptr<DeviceFile> replaced;  // let go outside the lock
    DeviceTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto& slot = t.devices[bare_name(name)];
    replaced = std::move(slot);
    slot = std::move(device);
}

void device_unregister(const std::string& name) {
    // Declared before the guard and therefore destroyed after it: if this was the last reference,
    // the device's destructor runs with the mutex free and may use the table itself without a
    // deadlock.
    std::shared_ptr<DeviceFile> dropped;
    DeviceTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.devices.find(bare_name(name));
    if (it == t.devices.end()) return;
    dropped = std::move(it->second);
    t.devices.erase(it);
}

void device_unregister_all() {
    std::map<std::string, std::shared_ptr<DeviceFile>> dropped;
    DeviceTable& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    dropped.swap(t.devices);
}

HANDLE device_open(const std::string& name, DWORD access, DWORD share) {
    std::shared_ptr<DeviceFile> device;
    {
        DeviceTable& t = table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.devices.find(bare_name(name));
        // The copied pointer keeps the device alive during Open even if another thread unregisters
        // the name in the meantime.
        if (it != t.devices.end()) device = it->second;
    }
    if (!device) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const DWORD error = device->Open(access, share);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    auto obj = std::make_shared<DeviceHandleObject>();
    obj->device = std::move(device);
    HANDLE h = handle_insert(std::move(obj));
    SetLastError(ERROR_SUCCESS);
    return h;
}

std::shared_ptr<DeviceFile> device_of(HANDLE h) {
    auto obj = handle_lookup_as<DeviceHandleObject>(h);
    return obj ? obj->device : nullptr;
}

}  // namespace plat

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    if (bytesReturned) *bytesReturned = 0;
    auto d = plat::device_of(device);
    if (!d) {
        // A live handle of some other kind gets ERROR_INVALID_FUNCTION; a value that names no
        // object gets ERROR_INVALID_HANDLE.
        SetLastError(plat::handle_lookup(device) ? ERROR_INVALID_FUNCTION : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD returned = 0, error = ERROR_SUCCESS;
    const BOOL ok = d->IoControl(ioControlCode, inBuffer, inSize, outBuffer, outSize, &returned, &error);
    if (bytesReturned) *bytesReturned = returned;
    if (overlapped) overlapped->InternalHigh = returned;
    SetLastError(ok ? ERROR_SUCCESS : error);
    return ok ? TRUE : FALSE;
}
