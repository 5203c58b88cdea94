// driver_shim: the driver's side of the device library, for the demos and the end-to-end
// tests that play the driver: VQ415T loaded by name with its exports bound, the device
// description the driver fills, the network window record, and the setup of the network
// road (scanner information file, LANSCANLINK's registration, the EEPROM mutex).
#pragma once

#include <string>
#include <vector>

#include "DeviceDescription.h"
#include "win32/module.h"

namespace driver_shim {

// The network models' information file, written by the driver's setup.
constexpr const char* kInfoFile = "C:\\ProgramData\\Melkora\\Quillmoor\\nwscinfo.ini";

// The exports the driver calls, looked up by name.
struct DeviceLibrary {
    HMODULE module = nullptr;
    void*(WINAPI* GetScannerTable)(WORD, LPVOID) = nullptr;
    HANDLE(WINAPI* Initialize)(DWORD, DWORD, DWORD, const DEVICE_DESCRIPTION*, DWORD, WORD*) = nullptr;
    DWORD(WINAPI* InitializeScannerTable)(HANDLE, DWORD, void*) = nullptr;
    DWORD(WINAPI* Terminate)(HANDLE) = nullptr;
    DWORD(WINAPI* Escape)(DWORD, LPVOID, HANDLE) = nullptr;
    DWORD(WINAPI* SetReadPixelType)(HANDLE, DWORD) = nullptr;
    DWORD(WINAPI* SetColorXferOrder)(DWORD) = nullptr;
    DWORD(WINAPI* SetWindow)(HANDLE, DWORD, const BYTE*, LPVOID, LPVOID) = nullptr;
    DWORD(WINAPI* SetWindowSWParam)(HANDLE, DWORD, const BYTE*, const BYTE*, DWORD) = nullptr;
    DWORD(WINAPI* AutoSizeDetect)(HANDLE, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                  DWORD, DWORD, DWORD) = nullptr;
    DWORD(WINAPI* DoubleFeed)(HANDLE, DWORD, DWORD, DWORD) = nullptr;
    DWORD(WINAPI* ObjectPosition)(HANDLE, DWORD) = nullptr;
    DWORD(WINAPI* BeginScan)(HANDLE, DWORD, DWORD, DWORD) = nullptr;
    DWORD(WINAPI* ReadImage)(HANDLE, DWORD, BYTE*, DWORD*, DWORD*) = nullptr;
    DWORD(WINAPI* EndScan)(HANDLE, DWORD) = nullptr;

    // Loads VQ415T.dll and binds every export above; false with the reason in `why`.
    bool Load(std::string* why);
};

// The description the driver hands SC_Initialize: the still-image road to `modelName`,
// over the network when `network` (the name is then the pseudo device's local name,
// whose first nine characters name the network model).
DEVICE_DESCRIPTION Description(const char* modelName, bool network);

// The driver's 138-byte window record for the network road: colour, 24 bits, JPEG 4:2:2
// of quality 80 (0x82, argument 5), the page in 1/1200 inch, neutral tone levels.
std::vector<BYTE> NetworkWindowRecord(DWORD pixels, DWORD lines, DWORD resolution, BYTE id);

// The information file entry for the network model vq-5100QZ at `ip` over HTTP.
bool WriteNetworkScannerInfo(const char* ip);

// Loads LANSCANLINK and registers it in the registry store of the data root, as its
// installer does. `*link` is the module when it loaded, even if registration failed.
bool RegisterLanScanLink(HMODULE* link, std::string* why);

// The driver's EEPROM mutex for this process; without its polling mutex the link starts
// no polling thread.
HANDLE CreateEepromMutex();

}  // namespace driver_shim
