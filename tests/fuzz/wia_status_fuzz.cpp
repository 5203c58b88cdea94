// Fuzz target: the status poll of the WIA minidriver against any hardware status the
// scanner answers. The bytes give the status mask, a poll suspension by escape, the
// 16 status bytes of each poll (button bits, panel function, send-to number, hopper) and
// the capability flags asked for. It aborts when a poll marks an event that
// GetNotificationData does not hand over, or hands over a record of another size.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "DriverModule.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/minidriver_device.h"
#include "emulated_scanner/scanner_port.h"
#include "sti/usd.h"
#include "wia/wia.h"
#include "win32/clock.h"
#include "win32/registry.h"
#include "win32/strings.h"

namespace {

// Polls one long-lived driver object for events while the input decides what the emulated scanner
// reports. TheDevice creates the object through the class factory, initializes it on a registered
// port and keeps two interfaces of it, usd for polling and mini for the WIA calls. Each poll sets
// new status bytes, calls GetStatus and then GetNotificationData, and compares the two results.
// Driver state carries over between polls and between runs; only the logs are cleared at the end.
struct Device {
    emu::EmulatedScanner scanner;
    std::shared_ptr<emu::ScannerPort> port;
    IStiUSD* usd = nullptr;
    IWiaMiniDrv* mini = nullptr;
};

Device& TheDevice() {
    static Device* d = [] {
        if (!std::getenv("SCANSUITE_ROOT")) {
            char tmpl[] = "/tmp/wia_status_fuzz_XXXXXX";
            const char* dir = mkdtemp(tmpl);
            if (!dir) std::abort();
            setenv("SCANSUITE_ROOT", dir, 1);
        }
        // Other processes' in-use mutexes must not stop the polls.
        setenv("SCANSUITE_OBJECT_SCOPE", ("statusfuzz" + std::to_string(getpid())).c_str(), 1);
        plat::clock_set_virtual(true);
        // The parameters must be written before the key is opened, as Initialize receives that
        // key.
        emu::WriteDeviceParameters();
        HKEY parameters = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, emu::kDeviceParametersKey, 0, KEY_READ, &parameters);
        auto* device = new Device;
        emu::ServeAsMinidriverScanner(device->scanner);
        device->port = std::make_shared<emu::ScannerPort>(&device->scanner);
        const std::string name = emu::RegisterScannerPort(device->port, emu::UniquePortTail("status"));
        IClassFactory* factory = nullptr;
        if (FAILED(wiadrv::ModuleGetClassObject(emu::kVq5100IoctlRowClass, IID_IClassFactory,
                                                reinterpret_cast<void**>(&factory))))
            std::abort();
        if (FAILED(factory->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&device->usd))))
            std::abort();
        factory->Release();
        auto* control = new plat::StiDeviceControl(plat::utf8_to_utf16(name), 0x10001, 3);
        if (FAILED(device->usd->Initialize(control, STI_VERSION, parameters))) std::abort();
        control->Release();
        RegCloseKey(parameters);
        // Both pointers come from the same object, so a call through mini can affect what the next
        // poll through usd sees.
        if (FAILED(device->usd->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&device->mini))))
            std::abort();
        return device;
    }();
    return *d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Device& device = TheDevice();
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        BYTE suspend[12] = {12, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
        // Keeps the last field in 0..3; the first byte, 12, equals the size of the whole block.
        suspend[8] = static_cast<BYTE>(in.ConsumeIntegral<BYTE>() & 3);
        device.usd->Escape(0, suspend, sizeof(suspend), nullptr, 0, nullptr);
    }
    const int polls = in.ConsumeIntegralInRange<int>(1, 6);
    for (int i = 0; i < polls; ++i) {
        // Lengths from 0 to 20 cover answers both shorter and longer than the usual 16 bytes.
        device.scanner.hardwareStatus[0xC2] = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<size_t>(0, 20));
        STI_DEVICE_STATUS status = {};
        status.dwSize = sizeof(status);
        status.StatusMask = in.ConsumeIntegral<DWORD>();
        // A poll that fails must not also announce a pending event.
        if (FAILED(device.usd->GetStatus(&status)) && (status.dwEventHandlingState & STI_EVENTHANDLING_PENDING))
            std::abort();
        STINOTIFY notify = {};
        const HRESULT hr = device.usd->GetNotificationData(&notify);
        // The check goes one way: a pending event must be delivered, but a record delivered
        // without the pending flag is accepted.
        if ((status.dwEventHandlingState & STI_EVENTHANDLING_PENDING) && hr != S_OK) std::abort();
        if (hr == S_OK && notify.dwSize != sizeof(STINOTIFY)) std::abort();
        // Uninitializing between polls makes later polls run on an object that has already been
        // through it.
        if (in.ConsumeBool()) device.mini->drvUnInitializeWia(nullptr);
    }
    LONG count = 0;
    WIA_DEV_CAP_DRV* caps = nullptr;
    LONG err = 0;
    if (SUCCEEDED(device.mini->drvGetCapabilities(nullptr, in.ConsumeIntegral<LONG>(), &count, &caps, &err))) {
        // Every entry counted must carry a GUID, a name and a description, whatever flags were
        // asked for.
        for (LONG i = 0; i < count; ++i)
            if (!caps[i].guid || !caps[i].wszName || !caps[i].wszDescription) std::abort();
    }
    // Scanner, port and WIA log outlive the run, so their entries would pile up from input to
    // input.
    device.scanner.ClearLog();
    device.port->ClearLog();
    plat::wia_log_clear();
    return 0;
}
