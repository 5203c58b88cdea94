/*
 * Binds the scanner's device library at run time and prepares what a driver expects around it: a
 * device description, a window record, the network scanner's profile entries, the registered
 * network link and a mutex. DeviceLibrary::Load has to succeed before its function pointers are
 * used. The two loading functions return false and put the reason in *why. The other helpers are
 * independent of each other and leave no state in this file.
 */
#include "driver_shim.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "com/com.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace driver_shim {
namespace {

template <class F>
bool Find(HMODULE module, F* f, const char* name, std::string* why) {
    *f = plat::proc_cast<F>(GetProcAddress(module, name));
    if (!*f) *why = std::string("VQ415T has no export ") + name;
    return *f != nullptr;
}

// Writes the low 16 bits, low byte first, and drops the rest; PutLe32 relies on that for its lower
// half.
void PutLe16(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void PutLe32(BYTE* p, DWORD v) {
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

}  // namespace

bool DeviceLibrary::Load(std::string* why) {
    module = LoadLibraryA("VQ415T.dll");
    if (!module) {
        *why = "the device library VQ415T cannot be loaded";
        return false;
    }
    const HMODULE m = module;
    // The chain stops at the first missing export, so *why names that one and later pointers stay
    // as they were. The module remains loaded.
    return Find(m, &GetScannerTable, "CAP_GetScannerTablePtr", why) && Find(m, &Initialize, "SC_Initialize", why) &&
           Find(m, &InitializeScannerTable, "SC_InitializeScannerTable", why) &&
           Find(m, &Terminate, "SC_Terminate", why) && Find(m, &Escape, "SC_Escape", why) &&
           Find(m, &SetReadPixelType, "SC_SetReadPixelType", why) &&
           Find(m, &SetColorXferOrder, "SC_SetColorXferOrder", why) && Find(m, &SetWindow, "SC_SetWindow", why) &&
           Find(m, &SetWindowSWParam, "SC_SetWindow_SWParam", why) &&
           Find(m, &AutoSizeDetect, "SC_ModeSelectAutoSizeDetect", why) &&
           Find(m, &DoubleFeed, "SC_ModeSelectDoubleFeed", why) && Find(m, &ObjectPosition, "SC_ObjectPosition", why) &&
           Find(m, &BeginScan, "SC_BeginScan", why) && Find(m, &ReadImage, "SC_ReadImage", why) &&
           Find(m, &EndScan, "SC_EndScan", why);
}

DEVICE_DESCRIPTION Description(const char* modelName, bool network) {
    DEVICE_DESCRIPTION d;
    std::memset(&d, 0, sizeof(d));
    d.UseStillImage = 1;
    if (network) d.NetworkAttached = 1;
    // The last byte stays zero from the memset, so a longer name is cut but still terminated.
    std::strncpy(d.ModelName, modelName, sizeof(d.ModelName) - 1);
    return d;
}

std::vector<BYTE> NetworkWindowRecord(DWORD pixels, DWORD lines, DWORD resolution, BYTE id) {
    std::vector<BYTE> r(138, 0);
    BYTE* w = r.data() + 8;
    w[0] = id;
    PutLe16(w + 2, resolution);
    PutLe16(w + 4, resolution);
    // Sizes are in 1/1200 inch: 2550 pixels at 300 dpi give 10200. The resolution must not be
    // zero, and the product must fit 32 bits.
    const DWORD width = pixels * 1200 / resolution;
    const DWORD length = lines * 1200 / resolution;
    PutLe32(w + 14, width);
    PutLe32(w + 18, length);
    w[25] = 5;
    w[26] = 24;
    w[32] = 0x82;
    w[33] = 5;
    PutLe32(w + 54, width);
    PutLe32(w + 58, length);
    for (int c = 0; c < 3; ++c) {
        PutLe16(w + 102 + 2 * c, 255);
        PutLe16(w + 108 + 2 * c, 128);
        PutLe16(w + 114 + 2 * c, 128);
        PutLe16(w + 120 + 2 * c, 10);
    }
    return r;
}

bool WriteNetworkScannerInfo(const char* ip) {
    // The error is ignored because a folder that can't be made shows up as a failed write.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(plat::map_path(kInfoFile)).parent_path(), ec);
    return WritePrivateProfileStringA("vq-5100QZ", "NW_MACaddr", "00:11:22:33:44:55", kInfoFile) &&
           WritePrivateProfileStringA("vq-5100QZ", "NW_IPaddr", ip, kInfoFile) &&
           WritePrivateProfileStringA("vq-5100QZ", "HTTPS", "0", kInfoFile);
}

bool RegisterLanScanLink(HMODULE* link, std::string* why) {
    *link = LoadLibraryA("LANSCANLINK.dll");
    if (!*link) {
        *why = "the network link LANSCANLINK cannot be loaded";
        return false;
    }
    auto reg = plat::proc_cast<HRESULT (*)()>(GetProcAddress(*link, "DllRegisterServer"));
    // On failure *link keeps the loaded library, so the caller still has it to free.
    if (!reg || reg() != S_OK) {
        *why = "LANSCANLINK could not be registered";
        return false;
    }
    return true;
}

// The process id keeps the names of parallel processes apart. The mutex starts unowned, and the
// caller closes the handle.
HANDLE CreateEepromMutex() {
    const std::string name = "Global\\TavolinIPMutex_EEPROM_" + std::to_string(GetCurrentProcessId());
    return CreateMutexA(nullptr, FALSE, name.c_str());
}

}  // namespace driver_shim
