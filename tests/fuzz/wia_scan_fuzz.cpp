// Fuzz target: the scanner's answers while the WIA minidriver's device-access layer reads
// pages. The bytes set up a scan (transport, data type, size, resolution, simplex or duplex,
// the block asked for) and script the emulated scanner: the INQUIRY bytes, the hardware
// status, the page sizes of both sides and READ answers with any sense, status, length and
// data, "no data yet" on either side. The layer then brings the device up, sends the
// window, reads the page side by side, hands out the stored back, drains and polls the
// buttons. It aborts when a block reports more bytes than were asked for or the back
// mapping holds more than its size.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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

struct Rig {
    emu::EmulatedScanner scanner;
    std::shared_ptr<emu::ScannerPort> port;
    HANDLE handle = nullptr;
    DWORD lastError = 0;
    wiadrv::CKVXScanAPI* api = nullptr;
};

Rig& TheRig() {
    static Rig* r = [] {
        if (!std::getenv("SCANSUITE_ROOT")) {
            char tmpl[] = "/tmp/wia_scan_fuzz_XXXXXX";
            const char* dir = mkdtemp(tmpl);
            if (!dir) std::abort();
            setenv("SCANSUITE_ROOT", dir, 1);
        }
        plat::clock_set_virtual(true);  // waits for data cost no real time
        auto* rig = new Rig;
        rig->port = std::make_shared<emu::ScannerPort>(&rig->scanner);
        const std::string name = emu::RegisterScannerPort(rig->port, emu::UniquePortTail("scan"));
        rig->handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM, nullptr);
        if (rig->handle == INVALID_HANDLE_VALUE) std::abort();
        if (FAILED(wiadrv::CKVXScanAPI::Create(name.c_str(), rig->handle, 100, &rig->lastError, &rig->api)))
            std::abort();
        return rig;
    }();
    return *r;
}

emu::PageImage Page(size_t bytes, BYTE seed) {
    emu::PageImage p;
    p.width = 1;
    p.lines = static_cast<DWORD>(bytes);
    p.bytes.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) p.bytes[i] = static_cast<BYTE>(i * 7 + seed);
    return p;
}

void ScriptAnswers(FuzzedDataProvider& in, emu::EmulatedScanner& scanner) {
    const int faults = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < faults; ++i) {
        const int side = in.ConsumeIntegralInRange<int>(-1, 1);
        emu::Fault f;
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            f = emu::Fault::NoDataYet(in.ConsumeIntegralInRange<int>(1, 3));
            break;
        case 1:
            f = emu::Fault::Check(in.ConsumeIntegral<BYTE>(), in.ConsumeIntegral<BYTE>(), in.ConsumeIntegral<BYTE>());
            break;
        default: {
            emu::ScsiAnswer a;
            a.requestStatus = in.ConsumeBool() ? emu::kRequestDone : emu::kRequestError;
            a.targetStatus = in.ConsumeBool() ? emu::kTargetCheckCondition : emu::kTargetGood;
            const std::vector<BYTE> sense = in.ConsumeBytes<BYTE>(18);
            if (!sense.empty()) std::memcpy(a.sense, sense.data(), sense.size());
            a.data.assign(in.ConsumeIntegralInRange<size_t>(0, 140000), 0x3C);
            f = emu::Fault::Raw(a, in.ConsumeIntegralInRange<int>(1, 3));
            break;
        }
        }
        scanner.ScriptFault(0x28, f.OnSide(side));
    }
}

// Reads one page as the acquisition does; checks what every block reports.
void ReadPage(wiadrv::CKVXScanAPI* api, LONG chunk) {
    std::vector<BYTE> buffer(static_cast<size_t>(chunk));
    LONG phase = wiadrv::kScanFirstBlock;
    for (int i = 0; i < 64; ++i) {
        LONG got = -1;
        const HRESULT hr = api->FakeScanner_ScanData(phase, buffer.data(), chunk, &got);
        if (got < 0 || got > chunk) std::abort();
        if (api->m_Back.buffer && (api->m_Back.count > api->m_Back.bufferSize ||
                                   api->m_Back.cursor > api->m_Back.buffer + api->m_Back.bufferSize))
            std::abort();
        if (FAILED(hr) || got == 0) break;
        phase = wiadrv::kScanNextBlock;
    }
    LONG none = 0;
    api->FakeScanner_ScanData(wiadrv::kScanFinish, nullptr, 0, &none);
    if (api->m_Back.buffer && api->m_Back.count > api->m_Back.bufferSize) std::abort();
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
    for (auto& side : scanner.sides) side = emu::EmulatedScanner::SideState();
    emu::ServeAsMinidriverScanner(scanner);
    scanner.pageStartsWithScan = in.ConsumeBool();
    scanner.pageEndSense = in.ConsumeIntegral<BYTE>();
    scanner.inquiry = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<size_t>(0, 96));
    scanner.hardwareStatus[0xC2] = in.ConsumeBytes<BYTE>(16);
    api->SetModelIndex(in.ConsumeBool() ? 2 : 3);  // USB blocks or the class driver's pass-through

    api->FakeScanner_InitializeDevice();
    const LONG dataTypes[] = {0, 2, 3, 1};
    api->FakeScanner_SetDataType(dataTypes[in.ConsumeIntegralInRange<int>(0, 3)]);
    const LONG dpi = in.ConsumeIntegralInRange<LONG>(-1, 2400);
    api->FakeScanner_SetXYResolution(dpi, in.ConsumeBool() ? dpi : in.ConsumeIntegralInRange<LONG>(-1, 2400));
    api->FakeScanner_SetSelectionArea(in.ConsumeIntegralInRange<LONG>(-10, 20000),
                                      in.ConsumeIntegralInRange<LONG>(-10, 20000),
                                      in.ConsumeIntegralInRange<LONG>(-1, 2400),
                                      in.ConsumeIntegralInRange<LONG>(-1, 300));
    api->m_bFeederSelected = in.ConsumeBool();
    api->m_lDocumentHandling = in.ConsumeBool() ? 5 : 1;
    api->m_bThreshold = in.ConsumeIntegral<BYTE>();
    api->m_lBrightness = in.ConsumeIntegral<LONG>();
    api->m_lContrast = in.ConsumeIntegral<LONG>();
    const LONG chunk = in.ConsumeIntegralInRange<LONG>(1, 140000);
    scanner.AddPage(0, Page(in.ConsumeIntegralInRange<size_t>(0, 300000), 1));
    scanner.AddPage(1, Page(in.ConsumeIntegralInRange<size_t>(0, 300000), 2));
    ScriptAnswers(in, scanner);

    if (SUCCEEDED(api->FakeScanner_EnableDevice())) {
        api->ADFFeedPage();
        ReadPage(api, chunk);
        if (api->FakeScanner_IsBackSidePending() && SUCCEEDED(api->FakeScanner_EnableDevice())) {
            api->ADFFeedPage();
            ReadPage(api, chunk);
        }
    }
    LONG event = 0, hopper = 0;
    api->FakeScanner_PollButtonAndHopper(&event, &hopper);
    api->FakeScanner_DisableDevice();
    return 0;
}
