// Devices opened by name: CreateFile of "\\.\NAME" opens the device a test (or a demo)
// registered under NAME, and DeviceIoControl, ReadFile, WriteFile and CloseHandle on that
// handle go to the device's object. There are no real devices here; an unregistered name
// fails to open with ERROR_FILE_NOT_FOUND, as a missing device does on Windows.
#pragma once

#include <memory>
#include <string>

#include "win32/files.h"
#include "win32/types.h"

// The I/O control of a driver interface is fixed by that interface's header (e.g.
// IOCTL_SCSISCAN_CMD in sti/scanner_class.h); these help build the codes.
#define CTL_CODE(deviceType, function, method, access) \
    (((DWORD)(deviceType) << 16) | ((DWORD)(access) << 14) | ((DWORD)(function) << 2) | (DWORD)(method))
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002

// Synchronous; an OVERLAPPED, when given, only receives the byte count in InternalHigh.
// On a handle that is no device: FALSE with ERROR_INVALID_FUNCTION.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                     DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);

namespace plat {

// What a registered device does with the calls on its handles. Every call of every handle
// of the device comes here, from whatever thread makes it; an implementation serialises
// itself where it needs to. Each answers TRUE, or FALSE with a Win32 error in *error.
class DeviceFile {
public:
    virtual ~DeviceFile() = default;
    // CreateFile: ERROR_SUCCESS lets the open succeed.
    virtual DWORD Open(DWORD access, DWORD share);
    virtual BOOL IoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, DWORD* returned,
                           DWORD* error);
    virtual BOOL Read(LPVOID buffer, DWORD toRead, DWORD* read, DWORD* error);
    virtual BOOL Write(LPCVOID buffer, DWORD toWrite, DWORD* written, DWORD* error);
    // The last handle of one open is closed.
    virtual void Close();
};

// Registers `device` under `name` ("\\.\Usbscan0" or just "Usbscan0"; compared without
// regard to case), replacing any device of that name. Handles already open stay with the
// device they were opened on.
void device_register(const std::string& name, std::shared_ptr<DeviceFile> device);
void device_unregister(const std::string& name);
void device_unregister_all();

// Whether a CreateFile name is in the device namespace ("\\.\..." or "//./...").
bool is_device_name(const std::string& name);
// Opens a device name as CreateFile does; INVALID_HANDLE_VALUE with the last error set.
HANDLE device_open(const std::string& name, DWORD access, DWORD share);
// The device behind a handle that device_open gave, or null.
std::shared_ptr<DeviceFile> device_of(HANDLE h);

}  // namespace plat
