// The pages' one way to the scanner: the still-image manager and device, with every
// command sent as an escape that the minidriver carries out. One object per process.
#pragma once

#include <string>

#include "ScsiEscape.h"
#include "sti/sti.h"
#include "win32/types.h"

namespace proppages {

typedef SCSI_ESCAPE_COMMAND SCSI_ESCAPE_COMMAND64;

// Directions of CStiAccess::Escape.
constexpr int kEscapeRead = 1;
constexpr int kEscapeWrite = 2;
constexpr int kEscapeNoData = 0;

// Each escape buffer holds 525,312 bytes: a 40-byte request header or a 26-byte status
// before the data, so no command carries more than this.
constexpr DWORD kEscapeBufferSize = 0x80400;
constexpr DWORD kMaxCommandData = kEscapeBufferSize - 40;

class CStiAccess {
public:
    CStiAccess();
    virtual ~CStiAccess();
    CStiAccess(const CStiAccess&) = delete;
    CStiAccess& operator=(const CStiAccess&) = delete;

    bool CreateInstance();
    bool GetDeviceInfo(const std::u16string& deviceId);
    bool CreateDevice();
    bool Lock();
    bool Unlock();
    // Status of the device; `online` gets the online state's bit 0.
    bool GetStatus(bool* online);
    // Escape function 5 with `value` (1: the pages hold the device), then function 6 with 0.
    bool SetPageSession(DWORD value);
    bool Escape(int direction, SCSI_ESCAPE_COMMAND64* record, BYTE* data, DWORD dataSize, DWORD* returned);
    HRESULT ReleaseDevice();
    HRESULT ReleaseInstance();
    // Lets go of everything (releasing the pages' hold first when a device is open).
    void Teardown();

    bool HasDevice() const { return device_ != nullptr; }
    const STI_DEVICE_INFORMATIONW* Info() const { return info_; }
    int LockCount() const { return locks_; }

private:
    void Log(const char* level, const char* name);
    bool SendValue(DWORD function, DWORD value);

    IStillImageW* sti_ = nullptr;
    IStiDevice* device_ = nullptr;
    STI_DEVICE_INFORMATIONW* info_ = nullptr;
    int locks_ = 0;
};

}  // namespace proppages
