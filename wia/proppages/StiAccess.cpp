/*
 * Opens a scanner through the still-image service and sends it commands as escapes. GetDeviceInfo
 * creates the manager if needed and fetches the description that CreateDevice uses to open the
 * device; commands work only after that. Escape, SendValue and GetStatus try to take a lock around
 * their call and give back only a lock they took themselves. Log writes to the service's own log
 * once the manager exists. Teardown lets go of device, manager and description, and the destructor
 * runs it too.
 */
#include "StiAccess.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "win32/memory.h"
#include "win32/module.h"
#include "win32/strings.h"

namespace proppages {
namespace {

constexpr const char* kInformation = "[INFORMATION] ";
constexpr const char* kError = "[   ERROR   ] ";

constexpr DWORD kStiTraceInformation = 0x1;
constexpr DWORD kStiTraceError = 0x4;

// Escape codes of IStiDevice::Escape that tell the direction.
constexpr DWORD kCodeDataIn = 4;
constexpr DWORD kCodeDataOut = 3;
constexpr DWORD kCodeNoData = 5;

// The request header of function 2: size, function, CDB length, data length, CDB at 22.
constexpr size_t kHeader = 40;
constexpr DWORD kStatusSize = sizeof(SCSI_ESCAPE_STATUS);

// The two process-wide buffers of the escape.
std::vector<BYTE>& Request() {
    static std::vector<BYTE> b(kEscapeBufferSize);
    return b;
}
std::vector<BYTE>& Response() {
    static std::vector<BYTE> b(kEscapeBufferSize);
    return b;
}

void PutLe32(BYTE* p, DWORD v) {
    // Writing byte by byte works at unaligned offsets, such as the data length at 10, and fixes
    // the order: 0x80400 becomes 00 04 08 00.
    for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}

}  // namespace

CStiAccess::CStiAccess() = default;

CStiAccess::~CStiAccess() { Teardown(); }

void CStiAccess::Log(const char* level, const char* name) {
    if (!sti_) return;
    char line[512];
    std::snprintf(line, sizeof line, "%s%s", level, name);
    std::u16string text = plat::utf8_to_utf16(line);
    // Compares pointers, not text, so callers must pass kError itself for the line to count as an
    // error.
    sti_->WriteToErrorLog(level == kError ? kStiTraceError : kStiTraceInformation, reinterpret_cast<LPCWSTR>(text.c_str()));
}

bool CStiAccess::CreateInstance() {
    if (sti_) return true;
    const HRESULT hr = StiCreateInstanceW(GetModuleHandleA(nullptr), STI_VERSION, &sti_, nullptr);
    if (FAILED(hr) || !sti_) {
        sti_ = nullptr;
        return false;
    }
    Log(kInformation, "StiCreateInstance");
    return true;
}

bool CStiAccess::GetDeviceInfo(const std::u16string& deviceId) {
    if (!CreateInstance()) return false;
    // The old description goes first, so after a failed query Info() returns null and not the
    // previous device's data.
    if (info_) {
        LocalFree(info_);
        info_ = nullptr;
    }
    std::u16string id = deviceId;
    void* buffer = nullptr;
    const HRESULT hr = sti_->GetDeviceInfo(reinterpret_cast<LPWSTR>(&id[0]), &buffer);
    if (FAILED(hr) || !buffer) return false;
    info_ = static_cast<STI_DEVICE_INFORMATIONW*>(buffer);
    return true;
}

bool CStiAccess::CreateDevice() {
    Log(kInformation, "CreateDevice");
    // An open device is kept even if GetDeviceInfo has since fetched another one; ReleaseDevice
    // must come first to switch.
    if (device_) return true;
    if (!sti_ || !info_) {
        Log(kError, "CreateDevice");
        return false;
    }
    const HRESULT hr = sti_->CreateDevice(info_->szDeviceInternalName, STI_DEVICE_CREATE_BOTH, &device_, nullptr);
    if (FAILED(hr) || !device_) {
        device_ = nullptr;
        Log(kError, "CreateDevice");
        return false;
    }
    return true;
}

bool CStiAccess::Lock() {
    Log(kInformation, "LockDevice");
    // Locks nest two deep: a caller's Lock makes 1, the one inside Escape makes 2, and a third is
    // refused.
    if (!device_ || locks_ > 1) {
        Log(kError, "LockDevice");
        return false;
    }
    if (FAILED(device_->LockDevice(2000))) {
        Log(kError, "LockDevice");
        return false;
    }
    ++locks_;
    return true;
}

bool CStiAccess::Unlock() {
    Log(kInformation, "UnLockDevice");
    if (!device_ || locks_ <= 0) return false;
    if (FAILED(device_->UnLockDevice())) {
        Log(kError, "UnLockDevice");
        return false;
    }
    --locks_;
    return true;
}

bool CStiAccess::GetStatus(bool* online) {
    Log(kInformation, "GetStatus");
    if (!device_) {
        Log(kError, "GetStatus");
        return false;
    }
    // A refused lock does not stop the query; `locked` only decides whether there is one to give
    // back.
    const bool locked = Lock();
    STI_DEVICE_STATUS status{};
    status.dwSize = sizeof status;
    status.StatusMask = STI_DEVSTATUS_ONLINE_STATE;
    const HRESULT hr = device_->GetStatus(&status);
    if (locked) Unlock();
    if (FAILED(hr)) {
        Log(kError, "GetStatus");
        return false;
    }
    if (online) *online = (status.dwOnlineState & 1) != 0;
    return true;
}

bool CStiAccess::SendValue(DWORD function, DWORD value) {
    // The block is four little-endian fields: its size of 16, the function, the value and a zero.
    // Function 5 with value 1 starts 10 00 00 00 05 00 00 00 01.
    BYTE block[16] = {};
    PutLe32(block, sizeof block);
    PutLe32(block + 4, function);
    PutLe32(block + 8, value);
    DWORD returned = 0;
    Log(kInformation, "Escape");
    if (!device_) {
        Log(kError, "Escape");
        return false;
    }
    const bool locked = Lock();
    const HRESULT hr = device_->Escape(0, block, sizeof block, nullptr, 0, &returned);
    if (locked) Unlock();
    if (FAILED(hr)) {
        Log(kError, "Escape");
        return false;
    }
    return true;
}

bool CStiAccess::SetPageSession(DWORD value) {
    const bool held = SendValue(5, value);
    const bool noEffect = SendValue(6, 0);
    return held && noEffect;
}

bool CStiAccess::Escape(int direction, SCSI_ESCAPE_COMMAND64* record, BYTE* data, DWORD dataSize, DWORD* returned) {
    Log(kInformation, "Escape");
    if (!device_ || !record) {
        Log(kError, "Escape");
        return false;
    }
    const DWORD code = direction == kEscapeRead ? kCodeDataIn : direction == kEscapeWrite ? kCodeDataOut : kCodeNoData;
    DWORD got = 0;
    HRESULT hr;
    if (record->Function == kScsiEscapeFnExecute) {
        // A read takes its length from dataSize; a write takes it from the record and ignores
        // dataSize.
        const DWORD dataLength = direction == kEscapeRead ? dataSize : direction == kEscapeWrite ? record->DataLength : 0;
        // The buffers hold the header or status and at most kMaxCommandData bytes.
        if (dataLength > kMaxCommandData || record->CdbLength > kScsiEscapeCdbSize ||
            (direction == kEscapeWrite && dataLength && !record->DataAddress)) {
            Log(kError, "Escape");
            return false;
        }
        BYTE* request = Request().data();
        std::memset(request, 0, kHeader);
        // A write of 100 bytes makes a block of 140 with the data at offset 40; a read sends the
        // 40-byte header alone, which only states the length.
        const DWORD blockSize = DWORD(kHeader) + (direction == kEscapeWrite ? dataLength : 0);
        PutLe32(request, blockSize);
        PutLe32(request + 4, 0x80000000u | kScsiEscapeFnExecute);
        request[8] = BYTE(record->CdbLength);
        request[9] = BYTE(record->CdbLength >> 8);
        PutLe32(request + 10, dataLength);
        std::memcpy(request + 22, record->Cdb, std::min<size_t>(record->CdbLength, kScsiEscapeCdbSize));
        if (direction == kEscapeWrite && dataLength) std::memcpy(request + kHeader, record->DataAddress, dataLength);
        // The answer starts with the status, so a read of 512 bytes asks for 538.
        const DWORD outSize = direction == kEscapeRead ? dataSize + kStatusSize : kStatusSize;
        const bool locked = Lock();
        hr = device_->Escape(code, request, blockSize, Response().data(), outSize, &got);
        if (locked) Unlock();
        if (FAILED(hr)) {
            Log(kError, "Escape");
            return false;
        }
        if (record->StatusAddress) std::memcpy(record->StatusAddress, Response().data(), kStatusSize);
        if (direction == kEscapeRead) {
            // The caller's `data` wins over the record's address; whichever is used must have room
            // for dataSize bytes.
            BYTE* target = data ? data : record->DataAddress;
            // Never more than the caller's buffer holds, whatever the driver reports.
            const DWORD count = std::min(got > kStatusSize ? got - kStatusSize : 0, dataSize);
            if (target && count) std::memcpy(target, Response().data() + kStatusSize, count);
        }
        if (returned) *returned = got >= kStatusSize ? got - kStatusSize : 0;
        return true;
    }
    // These functions send the record itself with no packed header, and the answer goes straight
    // to `data`. `returned` is then the whole count, with no status taken off.
    if (record->Function == kScsiEscapeFnVersion || record->Function == kScsiEscapeFn5 ||
        record->Function == kScsiEscapeFn6) {
        const bool locked = Lock();
        hr = device_->Escape(code, record, sizeof *record, data, data ? dataSize : 0, &got);
        if (locked) Unlock();
        if (FAILED(hr)) {
            Log(kError, "Escape");
            return false;
        }
        if (returned) *returned = got;
        return true;
    }
    Log(kError, "Escape");
    return false;
}

HRESULT CStiAccess::ReleaseDevice() {
    Log(kInformation, "Release (Device)");
    if (!device_) return S_OK;
    while (locks_ > 0) Unlock();
    device_->Release();
    device_ = nullptr;
    return S_OK;
}

HRESULT CStiAccess::ReleaseInstance() {
    Log(kInformation, "Release (Instance)");
    if (!sti_) return S_OK;
    sti_->Release();
    sti_ = nullptr;
    return S_OK;
}

void CStiAccess::Teardown() {
    // Function 5 with 0 is sent only while a lock is still held, and it comes first since
    // SendValue needs the open device. The device goes before the manager that created it, and Log
    // falls silent once the manager is gone.
    if (device_ && locks_ > 0) SendValue(5, 0);
    ReleaseDevice();
    ReleaseInstance();
    if (info_) {
        LocalFree(info_);
        info_ = nullptr;
    }
}

}  // namespace proppages
