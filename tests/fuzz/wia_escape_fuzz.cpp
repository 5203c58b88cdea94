// Fuzz target: the bytes as an IStiUSD::Escape request of the WIA minidriver, on a device
// object opened on the emulated scanner. Byte 0 picks the escape code, bytes 1-2 the
// output size, byte 3 the transport (pass-through or USB blocks); the rest is the request
// block. The pointer form of the command pass-through carries the caller's own addresses,
// so function 2 is fuzzed in its inline form (codes 3, 4 and 5) only.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DriverModule.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/minidriver_device.h"
#include "emulated_scanner/scanner_port.h"
#include "sti/usd.h"
#include "win32/clock.h"
#include "win32/registry.h"
#include "win32/strings.h"

namespace {

struct Device {
    emu::EmulatedScanner scanner;
    std::shared_ptr<emu::ScannerPort> ports[2];
    IStiUSD* usd[2] = {};
};

IStiUSD* Open(emu::EmulatedScanner& scanner, std::shared_ptr<emu::ScannerPort>& port, const GUID& clsid,
              const std::string& tag, HKEY parameters) {
    port = std::make_shared<emu::ScannerPort>(&scanner);
    const std::string name = emu::RegisterScannerPort(port, emu::UniquePortTail(tag));
    IClassFactory* factory = nullptr;
    if (FAILED(wiadrv::ModuleGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        std::abort();
    IStiUSD* usd = nullptr;
    if (FAILED(factory->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)))) std::abort();
    factory->Release();
    auto* control = new plat::StiDeviceControl(plat::utf8_to_utf16(name), 0x10001, 3);
    if (FAILED(usd->Initialize(control, STI_VERSION, parameters))) std::abort();
    control->Release();
    return usd;
}

Device& TheDevice() {
    static Device* d = [] {
        if (!std::getenv("SCANSUITE_ROOT")) {
            char tmpl[] = "/tmp/wia_fuzz_XXXXXX";
            const char* dir = mkdtemp(tmpl);
            if (!dir) std::abort();
            setenv("SCANSUITE_ROOT", dir, 1);
        }
        plat::clock_set_virtual(true);  // busy answers and waits cost no real time
        emu::WriteDeviceParameters();
        HKEY parameters = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, emu::kDeviceParametersKey, 0, KEY_READ, &parameters);
        auto* device = new Device;
        emu::ServeAsMinidriverScanner(device->scanner);  // the driver reads page 0xF0 when opened
        device->scanner.AddPage(0, emu::MakeGradientPage(64, 64, 1));
        device->usd[0] = Open(device->scanner, device->ports[0], emu::kVq5100IoctlRowClass, "a", parameters);
        device->usd[1] = Open(device->scanner, device->ports[1], emu::kVq5100UsbRowClass, "b", parameters);
        RegCloseKey(parameters);
        return device;
    }();
    return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    Device& device = TheDevice();
    DWORD code = data[0] % 8;
    const DWORD outSize = (DWORD(data[1]) | (DWORD(data[2]) << 8)) % 4096;
    IStiUSD* usd = device.usd[data[3] & 1];
    std::vector<BYTE> request(data + 4, data + size);
    if (request.size() >= 8) {
        const DWORD function =
            (DWORD(request[4]) | (DWORD(request[5]) << 8) | (DWORD(request[6]) << 16) | (DWORD(request[7]) << 24)) &
            0x7FFFFFFFu;
        if (function == 2 && (code < 3 || code > 5)) code = 3 + code % 3;
    }
    std::vector<BYTE> output(outSize);
    DWORD actual = 0;
    usd->Escape(code, request.empty() ? nullptr : request.data(), DWORD(request.size()),
                output.empty() ? nullptr : output.data(), outSize, &actual);
    // The returned length never claims more than the output holds (bit 31 marks a page end).
    if ((actual & 0x7FFFFFFFu) > outSize) std::abort();
    device.scanner.ClearLog();
    for (auto& port : device.ports) port->ClearLog();
    return 0;
}
