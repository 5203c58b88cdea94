#include "DriverSettings.h"

#include "win32/files.h"
#include "win32/profile.h"

namespace wiadrv {

std::string SettingsFilePath(const char* fileName) {
    char folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryA(folder, sizeof(folder));
    std::string path = n && n < sizeof(folder) ? std::string(folder, n) : std::string();
    return path + fileName;
}

DWORD ReadUsbReadBufSize() {
    return GetPrivateProfileIntA("Env", "ReadBufSize", 0, SettingsFilePath("\\vqMiniDrvUsb.ini").c_str());
}

}  // namespace wiadrv
