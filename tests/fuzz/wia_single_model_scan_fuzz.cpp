// Fuzz target: the single-model driver's device-access layer reading pages against any
// answer of the scanner. The bytes choose data type, size, resolution, simplex or duplex,
// brightness and contrast (its own tone curve), the block asked for, the page sizes and
// READ answers with any length; colour lines are rearranged from their three planes. It
// aborts when a block reports more bytes than were asked for or the back mapping holds
// more than its size.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KVXScanAPI.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/minidriver_device.h"
#include "emulated_scanner/scanner_port.h"
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/handles.h"

namespace {

// Runs whole scans through one CKVXScanAPI instance connected to an emulated scanner by a
// registered port. TheRig builds scanner, port, handle and api on first use and keeps them for the
// life of the process, so each run begins by clearing faults, logs and side state. The input then
// sets the scan options, queues a front and a back page and may replace READ answers. Pages are
// read only if FakeScanner_EnableDevice succeeds, while the option reset and
// FakeScanner_DisableDevice run either way.
struct Rig {
    emu::EmulatedScanner scanner;
    std::shared_ptr<emu::ScannerPort> port;
    HANDLE handle = nullptr;
    DWORD lastError = 0;
    wiadrv::CKVXScanAPI* api = nullptr;
};

// Setup failures abort, because no run could test anything without a device. A temporary root
// directory is made only when SCANSUITE_ROOT is not already set.
Rig& TheRig() {
    static Rig* r = [] {
        if (!std::getenv("SCANSUITE_ROOT")) {
            char tmpl[] = "/tmp/wia_single_fuzz_XXXXXX";
            const char* dir = mkdtemp(tmpl);
            if (!dir) std::abort();
            setenv("SCANSUITE_ROOT", dir, 1);
        }
        // Must precede the api's creation so that waits in the driver run on virtual time from the
        // start.
        plat::clock_set_virtual(true);
        auto* rig = new Rig;
        rig->port = std::make_shared<emu::ScannerPort>(&rig->scanner);
        const std::string name = emu::RegisterScannerPort(rig->port, emu::UniquePortTail("single"));
        rig->handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM, nullptr);
        if (rig->handle == INVALID_HANDLE_VALUE) std::abort();
        if (FAILED(wiadrv::CKVXScanAPI::Create(name.c_str(), rig->handle, 100, &rig->lastError, &rig->api)))
            std::abort();
        // Set once here because no run changes the model index afterwards.
        rig->api->SetModelIndex(1);
        return rig;
    }();
    return *r;
}

// A width of 1 with one line per byte allows any page size, including 0. The seed tells the sides
// apart: seed 1 gives 1, 6, 11 and seed 2 gives 2, 7, 12, wrapping at 256.
emu::PageImage Page(size_t bytes, BYTE seed) {
    emu::PageImage p;
    p.width = 1;
    p.lines = static_cast<DWORD>(bytes);
    p.bytes.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) p.bytes[i] = static_cast<BYTE>(i * 5 + seed);
    return p;
}

void ReadPage(wiadrv::CKVXScanAPI* api, LONG chunk) {
    std::vector<BYTE> buffer(static_cast<size_t>(chunk));
    LONG phase = wiadrv::kScanFirstBlock;
    // The limit ends the loop when blocks are tiny: at a chunk of 1, a page of 300000 bytes would
    // need 300000 calls.
    for (int i = 0; i < 64; ++i) {
        // Starting at -1 makes a call that never sets the count abort at the next check.
        LONG got = -1;
        const HRESULT hr = api->FakeScanner_ScanData(phase, buffer.data(), chunk, &got);
        if (got < 0 || got > chunk) std::abort();
        if (api->m_Back.buffer && api->m_Back.count > api->m_Back.bufferSize) std::abort();
        if (FAILED(hr) || got == 0) break;
        phase = wiadrv::kScanNextBlock;
    }
    LONG none = 0;
    // Reached after a failure, an empty block or the 64th block alike, so the finish phase closes
    // every page read.
    api->FakeScanner_ScanData(wiadrv::kScanFinish, nullptr, 0, &none);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& rig = TheRig();
    emu::EmulatedScanner& scanner = rig.scanner;
    wiadrv::CKVXScanAPI* api = rig.api;
    FuzzedDataProvider in(data, size);

    scanner.ClearFaults();
    scanner.ClearLog();
    rig.port->ClearLog();
    // Drops pages and state left by the previous run; it has to come before the AddPage calls
    // below.
    for (auto& side : scanner.sides) side = emu::EmulatedScanner::SideState();
    emu::ServeAsMinidriverScanner(scanner);
    scanner.hardwareStatus[0xC2] = in.ConsumeBytes<BYTE>(16);
    api->FakeScanner_InitializeDevice();
    const LONG dataTypes[] = {0, 2, 3, 1};
    api->FakeScanner_SetDataType(dataTypes[in.ConsumeIntegralInRange<int>(0, 3)]);
    const LONG dpi = in.ConsumeIntegralInRange<LONG>(-1, 2400);
    api->FakeScanner_SetXYResolution(dpi, dpi);
    api->FakeScanner_SetSelectionArea(in.ConsumeIntegralInRange<LONG>(-10, 20000),
                                      in.ConsumeIntegralInRange<LONG>(-10, 20000),
                                      in.ConsumeIntegralInRange<LONG>(-1, 2400),
                                      in.ConsumeIntegralInRange<LONG>(-1, 300));
    api->m_bFeederSelected = in.ConsumeBool();
    api->m_lDocumentHandling = in.ConsumeBool() ? 5 : 1;
    api->m_lBrightness = in.ConsumeIntegral<LONG>();
    api->m_lContrast = in.ConsumeIntegral<LONG>();
    // The lower bound of 1 keeps the read buffer from being empty, and it is also what an
    // exhausted input yields.
    const LONG chunk = in.ConsumeIntegralInRange<LONG>(1, 140000);
    scanner.AddPage(0, Page(in.ConsumeIntegralInRange<size_t>(0, 300000), 1));
    scanner.AddPage(1, Page(in.ConsumeIntegralInRange<size_t>(0, 300000), 2));
    if (in.ConsumeBool()) {
        emu::ScsiAnswer a;
        a.requestStatus = emu::kRequestDone;
        a.targetStatus = emu::kTargetGood;
        // The status reports success while the length is unrelated to what READ asked for, so
        // short, empty and oversized answers all reach the driver.
        a.data.assign(in.ConsumeIntegralInRange<size_t>(0, 140000), 0x5A);
        scanner.ScriptFault(0x28, emu::Fault::Raw(a, in.ConsumeIntegralInRange<int>(1, 3)));
    }
    if (SUCCEEDED(api->FakeScanner_EnableDevice())) {
        api->ADFFeedPage();
        ReadPage(api, chunk);
    }
    api->FakeScanner_ResetOptionPages();
    api->FakeScanner_DisableDevice();
    return 0;
}
