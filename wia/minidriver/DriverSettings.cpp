#include "DriverSettings.h"

#include "DriverBuild.h"
#include "win32/files.h"
#include "win32/errors.h"
#include "win32/profile.h"
#include "win32/registry.h"

namespace wiadrv {

namespace {

constexpr const char* kDriverIni = "\\vqMiniDrv.ini";
constexpr const char* kUsbIni = "\\vqMiniDrvUsb.ini";
constexpr const char* kUserSetKey = "Software\\MELKORA\\MELKORA STI TWAIN\\UserSet";

UINT ReadInt(const char* file, const char* section, const char* key, INT defaultValue) {
    return GetPrivateProfileIntA(section, key, defaultValue, SettingsFilePath(file).c_str());
}

}  // namespace

std::string SettingsFilePath(const char* fileName) {
    char folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryA(folder, sizeof(folder));
    std::string path = n && n < sizeof(folder) ? std::string(folder, n) : std::string();
    return path + fileName;
}

LONG ReadPagesSetting() { return static_cast<LONG>(ReadInt(kDriverIni, "Mode", "Pages", 0)); }
// The single-model branch has no BWLevelMode and reads its own values from its own file.
LONG ReadBWLevelMode() {
    return ThisBuild().singleModel ? 0 : static_cast<LONG>(ReadInt(kDriverIni, "Mode", "BWLevelMode", 0));
}
LONG ReadCheckButton() { return static_cast<LONG>(ReadInt(BuildSettingsFile(), "Mode", "CheckButton", 1)); }
LONG ReadPanelMode() { return static_cast<LONG>(ReadInt(BuildSettingsFile(), "Panel", "Mode", 1)); }
DWORD ReadDownloadDataSize() { return ReadInt(BuildSettingsFile(), "Panel", "DownloadDataSize", 5808); }
LONG ReadTimeoutVal() { return static_cast<LONG>(ReadInt(BuildSettingsFile(), "Mode", "TimeoutVal", -1)); }
DWORD ReadUsbReadBufSize() { return ReadInt(kUsbIni, "Env", "ReadBufSize", 0); }

bool ReadDuplexSetting() {
    // Read access is all this needs; asking for more would fail for users without write
    // rights to the machine's keys and lose the setting.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUserSetKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG r = RegQueryValueExA(key, "Duplex", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value != 0;
}

}  // namespace wiadrv
