// network_host: a driver host process on the network road, started by the teardown tests
// once per round. It opens the network model through VQ415T (which creates LANSCANLINK
// from the registry store of the data root the parent prepared), scans one duplex sheet
// from the loopback network scanner, terminates, frees both libraries, leaves COM and
// returns from main, so that the exit handlers of every library run as at a host's exit.
//
//   network_host OUT_FILE
//
// OUT_FILE gets one line per side: "front|back SIZE FNV1A64" of the bytes SC_ReadImage
// delivered. Exit code 0 after a whole sheet, 2 on bad arguments, 3 when the scan failed.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/com.h"
#include "driver_shim.h"
#include "win32/handles.h"
#include "win32/module.h"

namespace {

constexpr DWORD kEndOfPage = 8;
constexpr DWORD kResolution = 200;
constexpr DWORD kPageWidth = 96;
constexpr DWORD kPageHeight = 64;

uint64_t Fnv1a(const std::vector<BYTE>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (BYTE b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

bool ReadSide(driver_shim::DeviceLibrary& lib, HANDLE h, std::vector<BYTE>* side) {
    std::vector<BYTE> block(0x4000);
    for (int reads = 0; reads < 10000; ++reads) {
        DWORD got = 0, end = 0;
        const DWORD status = lib.ReadImage(h, static_cast<DWORD>(block.size()), block.data(), &got, &end);
        side->insert(side->end(), block.begin(), block.begin() + got);
        if (status == kEndOfPage) return !side->empty();
        if (status != 0) {
            std::fprintf(stderr, "network_host: SC_ReadImage status %u\n", static_cast<unsigned>(status));
            return false;
        }
    }
    return false;
}

// The sheet through the SC_* exports; false when any step failed.
bool ScanOneSheet(driver_shim::DeviceLibrary& lib, std::vector<BYTE> sides[2]) {
    void* record = lib.GetScannerTable(29, nullptr);
    const DEVICE_DESCRIPTION d = driver_shim::Description("vq-5100QZ Net", true);
    WORD status = 0xFFFF;
    HANDLE h = lib.Initialize(0, 0, 0, &d, 0, &status);
    if (!h || !record) {
        std::fprintf(stderr, "network_host: SC_Initialize status %u\n", static_cast<unsigned>(status));
        return false;
    }
    bool ok = lib.InitializeScannerTable(h, 0, record) == 1;
    lib.SetReadPixelType(h, 2);
    const std::vector<BYTE> front = driver_shim::NetworkWindowRecord(kPageWidth, kPageHeight, kResolution, 0x00);
    const std::vector<BYTE> back = driver_shim::NetworkWindowRecord(kPageWidth, kPageHeight, kResolution, 0x80);
    ok = ok && lib.SetWindowSWParam(h, 1, front.data(), back.data(), 0) == 0;
    // The page pool keeps the back side while the front is read.
    ok = ok && lib.Escape(7, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000)), h) == 0;
    ok = ok && lib.ObjectPosition(h, 1) == 0;
    ok = ok && lib.BeginScan(h, 1, 0, 0) == 0;
    ok = ok && ReadSide(lib, h, &sides[0]);
    if (ok) lib.EndScan(h, 0);
    ok = ok && ReadSide(lib, h, &sides[1]);
    if (ok) lib.EndScan(h, 1);
    // Terminate is the driver's last word whatever happened before.
    lib.Terminate(h);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: network_host OUT_FILE\n");
        return 2;
    }
    // Before the link's module loads: its own hooks then keep it on loopback.
    ::setenv("SCANSUITE_LOOPBACK_NETWORK", "1", 1);
    CoInitialize(nullptr);
    HMODULE link = LoadLibraryA("LANSCANLINK.dll");
    HANDLE eepromMutex = driver_shim::CreateEepromMutex();
    driver_shim::DeviceLibrary lib;
    std::string why;
    if (!link || !lib.Load(&why)) {
        std::fprintf(stderr, "network_host: %s\n", link ? why.c_str() : "LANSCANLINK cannot be loaded");
        return 3;
    }
    std::vector<BYTE> sides[2];
    const bool scanned = ScanOneSheet(lib, sides);
    FreeLibrary(lib.module);
    if (eepromMutex) CloseHandle(eepromMutex);
    FreeLibrary(link);
    CoUninitialize();

    FILE* out = std::fopen(argv[1], "w");
    if (!out) return 3;
    for (int side = 0; side < 2; ++side)
        std::fprintf(out, "%s %zu %016" PRIx64 "\n", side ? "back" : "front", sides[side].size(), Fnv1a(sides[side]));
    std::fclose(out);
    return scanned ? 0 : 3;
}
