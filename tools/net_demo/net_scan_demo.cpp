// net_scan_demo: scans a few duplex colour sheets over the network road, doing the
// driver's part: a loopback network scanner runs in this process on 127.0.0.61, the
// network link LANSCANLINK is registered in the data root, the device library VQ415T is
// loaded as the driver loads it and opened for the network model, and every side read
// with SC_ReadImage is written as the JPEG file it arrives as.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ScannerModel.h"
#include "com/com.h"
#include "driver_shim.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

// Server, information file and messages share this one address, so the link is pointed at the
// scanner started in this same process.
constexpr const char* kScannerIp = "127.0.0.61";
// Ties the pixel counts to the window record's 1/1200 inch units: the default width of 640 pixels
// at 200 per inch is 3.2 inches, or 3840 units.
constexpr DWORD kResolution = 200;
constexpr DWORD kEndOfPage = 8;

// The numeric fields hold only values that passed the ranges in main's argument loop; an empty
// `out` means the default folder, filled in after parsing.
struct Options {
    int sheets = 3;
    int width = 640;
    int lines = 480;
    std::string out;
};

void Usage() {
    std::printf(
        "Usage: net_scan_demo [--sheets N] [--width PIXELS] [--lines LINES] [--out FOLDER]\n"
        "Scans N duplex colour sheets (default 3, 640 x 480 pixels) over the network road: a\n"
        "loopback network scanner on %s (HTTP, port 80) serves them as JPEG blocks, the\n"
        "network link LANSCANLINK carries the device library VQ415T's commands to it, and each\n"
        "side read through SC_ReadImage is written as a JPEG file into FOLDER (default:\n"
        "net_scan_demo under the data root, SCANSUITE_ROOT). Binding port 80 needs root or\n"
        "CAP_NET_BIND_SERVICE; without it the demo says so and scans nothing.\n",
        kScannerIp);
}

// Accepts `text` only when strtol consumes all of it and the result lies in low..high: "12x" stops
// at the x and fails. An empty text reads as 0, which the callers' lower bounds (1 or 16) turn
// away. `*value` is untouched on failure.
bool ParseNumber(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < low || v > high) return false;
    *value = v;
    return true;
}

// One side as SC_ReadImage delivers it, up to the page end (status 8).
bool ReadSide(driver_shim::DeviceLibrary& lib, HANDLE h, std::vector<BYTE>* side) {
    std::vector<BYTE> block(0x8000);
    // The bound stops a device that keeps answering status 0 without ever reaching the page end;
    // running out of reads counts as a failed side.
    for (int reads = 0; reads < 100000; ++reads) {
        DWORD got = 0, end = 0;
        const DWORD status = lib.ReadImage(h, static_cast<DWORD>(block.size()), block.data(), &got, &end);
        // Appended before the status is looked at, because the read that reports the page end can
        // still carry the last bytes of the JPEG.
        side->insert(side->end(), block.begin(), block.begin() + got);
        // A page end with nothing received is a failure, so no empty file is written for it.
        if (status == kEndOfPage) return !side->empty();
        if (status != 0) {
            std::fprintf(stderr, "net_scan_demo: SC_ReadImage answered status %u\n", static_cast<unsigned>(status));
            return false;
        }
    }
    return false;
}

// An existing file from an earlier run is replaced. If the file cannot be opened the stream is
// already in a failed state, the write does nothing and the result is false.
bool WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Whether the JPEG decodes to the page the scanner generated for that sheet and side.
bool MatchesPage(const netscanner::ScannerModel& model, int sheet, int side, const std::vector<BYTE>& jpeg) {
    netscanner::PageImage decoded;
    if (!netscanner::DecodeJpeg(jpeg, &decoded)) return false;
    double mean = 0;
    int largest = 0;
    // JPEG is lossy, so the pages are compared within a tolerance: both limits must hold, and one
    // difference of 32 fails the side however small the mean is.
    return netscanner::CompareImages(model.ExpectedPage(sheet, side), decoded, &mean, &largest) && mean < 2.0 &&
           largest < 32;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        long v = 0;
        if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else if (a == "--sheets" && i + 1 < argc && ParseNumber(argv[++i], 1, 20, &v)) {
            o.sheets = static_cast<int>(v);
        } else if (a == "--width" && i + 1 < argc && ParseNumber(argv[++i], 16, 4000, &v)) {
            o.width = static_cast<int>(v);
        } else if (a == "--lines" && i + 1 < argc && ParseNumber(argv[++i], 16, 6000, &v)) {
            o.lines = static_cast<int>(v);
        } else if (a == "--out" && i + 1 < argc) {
            o.out = argv[++i];
        } else {
            // Also reached by a known option whose value is absent or out of range: "--sheets 0"
            // fails ParseNumber, matches no later branch and is reported as '--sheets'.
            std::fprintf(stderr, "net_scan_demo: bad argument '%s'\n", a.c_str());
            Usage();
            return 2;
        }
    }
    // Before the link's module loads: its own hooks then keep every request on loopback.
    ::setenv("SCANSUITE_LOOPBACK_NETWORK", "1", 1);

    netscanner::LoopbackScanner scanner(kScannerIp);
    std::string why;
    if (!scanner.Start(true, false, &why)) {
        std::printf("net_scan_demo: the loopback network scanner cannot listen on %s port 80 (%s).\n"
                    "net_scan_demo: nothing was scanned over the network road.\n",
                    kScannerIp, why.c_str());
        // Being unable to bind the port is not counted as a failure, so the exit code stays 0
        // here, unlike the setup errors below.
        return 0;
    }
    netscanner::ScannerModel model(scanner);
    // Sheets and page size are set before the device library is opened, and the same model later
    // supplies the expected pages for MatchesPage.
    model.SetSheets(o.sheets);
    model.SetPageSize(o.width, o.lines);

    if (o.out.empty()) o.out = plat::root() + "/net_scan_demo";
    // With an error code the call does not throw, and a folder that already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(o.out, ec);
    if (ec) {
        std::fprintf(stderr, "net_scan_demo: cannot create %s: %s\n", o.out.c_str(), ec.message().c_str());
        return 1;
    }
    if (!driver_shim::WriteNetworkScannerInfo(kScannerIp)) {
        std::fprintf(stderr, "net_scan_demo: cannot write the scanner information file %s\n", driver_shim::kInfoFile);
        return 1;
    }
    CoInitialize(nullptr);
    HMODULE link = nullptr;
    std::string failure;
    if (!driver_shim::RegisterLanScanLink(&link, &failure)) {
        std::fprintf(stderr, "net_scan_demo: %s\n", failure.c_str());
        return 1;
    }
    HANDLE eepromMutex = driver_shim::CreateEepromMutex();

    driver_shim::DeviceLibrary lib;
    if (!lib.Load(&failure)) {
        std::fprintf(stderr, "net_scan_demo: %s\n", failure.c_str());
        return 1;
    }
    void* record = lib.GetScannerTable(29, nullptr);
    // The pseudo device's local name; its first nine characters name the network model.
    const DEVICE_DESCRIPTION d = driver_shim::Description("vq-5100QZ Net", true);
    // Preset so that a failure which leaves the status unwritten shows as 65535 and not as a
    // plausible code.
    WORD status = 0xFFFF;
    HANDLE h = lib.Initialize(0, 0, 0, &d, 0, &status);
    if (!h) {
        std::fprintf(stderr, "net_scan_demo: SC_Initialize failed with status %u\n", static_cast<unsigned>(status));
        return 1;
    }
    lib.InitializeScannerTable(h, 0, record);
    lib.SetReadPixelType(h, 2);
    // Front and back records share size and resolution and differ only in the window id, 0x00
    // against 0x80; both go to the device in one call.
    const std::vector<BYTE> front = driver_shim::NetworkWindowRecord(static_cast<DWORD>(o.width),
                                                                    static_cast<DWORD>(o.lines), kResolution, 0x00);
    const std::vector<BYTE> back = driver_shim::NetworkWindowRecord(static_cast<DWORD>(o.width),
                                                                   static_cast<DWORD>(o.lines), kResolution, 0x80);
    const DWORD windowStatus = lib.SetWindowSWParam(h, 1, front.data(), back.data(), 0);
    if (windowStatus) {
        std::fprintf(stderr, "net_scan_demo: SC_SetWindow_SWParam answered status %u\n",
                     static_cast<unsigned>(windowStatus));
        lib.Terminate(h);
        return 1;
    }
    // The page pool keeps the back side while the front is read.
    lib.Escape(7, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000)), h);

    int failures = 0, scanned = 0;
    // Runs one round more than there are sheets: with 3 sheets, the fourth ObjectPosition is
    // expected to be refused, which ends the loop normally.
    for (int sheet = 1; sheet <= o.sheets + 1; ++sheet) {
        // OBJECT POSITION feeds the next sheet; after the last one the scanner reports the
        // end of the document.
        const DWORD fed = lib.ObjectPosition(h, 1);
        if (fed) {
            if (sheet <= o.sheets) {
                std::fprintf(stderr, "net_scan_demo: SC_ObjectPosition answered status %u before sheet %d\n",
                             static_cast<unsigned>(fed), sheet);
                ++failures;
            } else {
                std::printf("net_scan_demo: the feeder is empty (SC_ObjectPosition status %u)\n",
                            static_cast<unsigned>(fed));
            }
            break;
        }
        if (sheet > o.sheets) {
            std::fprintf(stderr, "net_scan_demo: the scanner fed more sheets than it holds\n");
            ++failures;
            break;
        }
        const DWORD begun = lib.BeginScan(h, 1, 0, 0);
        if (begun) {
            std::fprintf(stderr, "net_scan_demo: SC_BeginScan answered status %u\n", static_cast<unsigned>(begun));
            ++failures;
            break;
        }
        for (int side = 0; side < 2; ++side) {
            // One BeginScan covers both sides: EndScan with 0 comes between front and back,
            // EndScan with 1 only after the back.
            if (side == 1) lib.EndScan(h, 0);
            std::vector<BYTE> jpeg;
            const bool whole = ReadSide(lib, h, &jpeg);
            const std::string path = o.out + "/sheet" + std::to_string(sheet) + (side ? "_back" : "_front") + ".jpg";
            if (!whole || !WriteFile(path, jpeg)) {
                std::fprintf(stderr, "net_scan_demo: sheet %d %s: page incomplete\n", sheet, side ? "back" : "front");
                ++failures;
                // A failed front still goes on to the back, which keeps the EndScan calls in order
                // for the next sheet.
                continue;
            }
            // File names count sheets from 1, the model from 0: sheet2_back.jpg is compared with
            // ExpectedPage(1, 1).
            const bool same = MatchesPage(model, sheet - 1, side, jpeg);
            std::printf("%s  %zu bytes  %s\n", path.c_str(), jpeg.size(),
                        same ? "(decodes to the scanner's page)" : "(DIFFERS from the page)");
            if (!same) ++failures;
        }
        lib.EndScan(h, 1);
        // Counts sheets that went through both sides, including those with a side that failed or
        // differed.
        ++scanned;
    }
    // Every way out of the sheet loop arrives here. The handle is closed while its library is
    // still loaded, the library goes before the link that carries its commands, and the scanner
    // stops last so that it can still answer during the shutdown.
    lib.Terminate(h);
    FreeLibrary(lib.module);
    if (eepromMutex) CloseHandle(eepromMutex);
    FreeLibrary(link);
    CoUninitialize();
    scanner.Stop();
    std::printf("net_scan_demo: %d duplex sheet(s) scanned over HTTP from %s, written to %s\n", scanned, kScannerIp,
                o.out.c_str());
    return failures ? 1 : 0;
}
