// The profile download: the scan profile prepared by the profile-data library
// "ScanPresets64.dll" of the system folder goes to the scanner with SEND data type 0xA0.
#include <cstdlib>
#include <cstring>
#include <string>

#include "CommandKinds.h"
#include "DriverSettings.h"
#include "KVXScanAPI.h"
#include "win32/module.h"
#include "win32/registry.h"
#include "win32/files.h"
#include "win32/strings.h"

namespace wiadrv {

namespace {


constexpr LONG kSendToButtonsWithProfile = 50;
constexpr int kWideNameChars = 260;

typedef int(WINAPI* PFN_GetDownloadData)(const WCHAR* productName, const WCHAR* portName, BYTE* buffer,
                                         DWORD* size);

// At most 259 characters and the terminating zero.
void ToWide(const char* text, size_t length, WCHAR (&out)[kWideNameChars]) {
    out[0] = 0;
    if (!text || !length) return;
    const int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), out, kWideNameChars - 1);
    out[n > 0 ? n : 0] = 0;
}

std::string ProfileLibraryPath() {
    char windows[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryA(windows, sizeof(windows));
    const std::string folder = n && n < sizeof(windows) ? std::string(windows, n) : std::string();
    return folder + "\\system32\\" + "ScanPresets64.dll";
}

// The folder of the host scanning application, from its App Paths entry; empty when
// there is none.
std::string HostApplicationFolder() {
    HKEY key = nullptr;
    const char* path = "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Loventa.exe";
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
    char folder[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof(folder) - 1;
    const LONG r = RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
    folder[size < sizeof(folder) ? size : sizeof(folder) - 1] = 0;
    return folder;
}

// The single-model branch loads the library without looking first and falls back on the
// host application's folder. Without that folder nothing is loaded: a bare name would be
// searched for along the library path.
HMODULE LoadProfileLibrary(const std::string& path) {
    if (!ThisBuild().singleModel) return plat::module_file_exists(path.c_str()) ? LoadLibraryA(path.c_str()) : nullptr;
    if (HMODULE library = LoadLibraryA(path.c_str())) return library;
    std::string folder = HostApplicationFolder();
    if (folder.empty()) return nullptr;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    return LoadLibraryA((folder + "ScanPresets64.dll").c_str());
}

}  // namespace

HRESULT CKVXScanAPI::FakeScanner_DownloadProfile() {
    HRESULT hr = LockDeviceApi();
    if (FAILED(hr)) return hr;
    m_nSendToButtons = kSendToButtonsWithProfile;
    hr = S_OK;
    const DWORD size = ReadDownloadDataSize();
    const std::string path = ProfileLibraryPath();
    HMODULE library = LoadProfileLibrary(path);
    auto getDownloadData =
        library ? plat::proc_cast<PFN_GetDownloadData>(GetProcAddress(library, "GetDownloadData")) : nullptr;
    auto* buffer = getDownloadData ? static_cast<BYTE*>(std::calloc(size ? size : 1, 1)) : nullptr;
    if (buffer) {
        WCHAR product[kWideNameChars];
        WCHAR port[kWideNameChars];
        ToWide(m_szProductId, std::strlen(m_szProductId), product);
        ToWide(m_strPortName.c_str(), m_strPortName.size(), port);
        DWORD returned = 0;
        // A size beyond the buffer offered cannot be the library's data: nothing is sent.
        if (getDownloadData(product, port, buffer, &returned) == 0 && returned != 0 && returned <= size)
            hr = DeviceCommand(BuildKind(kind::kProfileData), nullptr, 0, buffer, returned, nullptr);
        std::free(buffer);
    }
    if (library) FreeLibrary(library);
    UnlockDeviceApi();
    return hr;
}

}  // namespace wiadrv
