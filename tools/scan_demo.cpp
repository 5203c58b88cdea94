// scan_demo: scans a few duplex sheets, colour and monochrome, from the emulated scanner,
// doing the driver's part: it fills a DEVICE_DESCRIPTION, loads the device library VQ415T
// as the driver loads it, reaches the scanner through the still-image stand-in, sets a
// window, reads every side with SC_ReadImage and writes it as an image file through the
// image library (colour as JPEG, monochrome as TIFF G4).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ImpImage.h"
#include "driver_shim.h"
#include "emulated_scanner/emulated_pages.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/sti_device.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace {

struct Options {
    int sheets = 2;
    DWORD width = 640;
    DWORD lines = 480;
    std::string out;
};

void Usage() {
    std::printf(
        "Usage: scan_demo [--sheets N] [--width PIXELS] [--lines LINES] [--out FOLDER]\n"
        "Scans N duplex colour sheets and N duplex monochrome sheets (default 2 each, 640 x 480\n"
        "pixels at 300 dpi) from the emulated scanner through the device library VQ415T and\n"
        "writes every side into FOLDER (default: scan_demo under the data root,\n"
        "SCANSUITE_ROOT): colour sides as JPEG (.jpg), monochrome sides as TIFF G4 (.tif).\n");
}

bool ParseNumber(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || *end || v < low || v > high) return false;
    *value = v;
    return true;
}

enum class Kind { Colour, Monochrome };

DWORD RowBytes(Kind kind, DWORD width) { return kind == Kind::Colour ? 3 * width : (width + 7) / 8; }

// The page the scanner holds for one side. Every side looks different: the back is the
// negative, later sheets are shifted.
emu::PageImage SidePage(const Options& o, Kind kind, int sheet, int side) {
    if (kind == Kind::Colour) {
        emu::PageImage page = emu::MakeGradientPage(o.width, o.lines, 3);
        for (BYTE& px : page.bytes) {
            const BYTE b = static_cast<BYTE>(px + 40 * sheet);
            px = side ? static_cast<BYTE>(~b) : b;
        }
        return page;
    }
    // Monochrome: 1 bit a pixel, leftmost pixel in the top bit, 1 = black. A frame,
    // diagonal stripes and a block whose place tells the sheet and side apart.
    emu::PageImage page;
    page.width = o.width;
    page.lines = o.lines;
    page.channels = 1;
    const DWORD row = RowBytes(kind, o.width);
    page.bytes.assign(size_t(row) * o.lines, 0);
    const DWORD blockX = (o.width / 8) * (1 + (sheet + side) % 5), blockY = o.lines / 3;
    for (DWORD y = 0; y < o.lines; ++y) {
        for (DWORD x = 0; x < o.width; ++x) {
            const bool frame = x < 4 || y < 4 || x + 4 >= o.width || y + 4 >= o.lines;
            const bool stripe = ((x + (side ? o.width - y : y)) / 16) % 4 == 0;
            const bool block = x >= blockX && x < blockX + o.width / 8 && y >= blockY && y < blockY + o.lines / 6;
            if (frame || stripe || block) page.bytes[size_t(y) * row + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
    return page;
}

// One side of a sheet as SC_ReadImage delivers it, up to the page end (status 8).
bool ReadSide(driver_shim::DeviceLibrary& lib, HANDLE h, std::vector<BYTE>* side, int* reads) {
    std::vector<BYTE> block(0x10000);
    for (*reads = 0; *reads < 100000;) {
        DWORD got = 0, end = 0;
        const DWORD status = lib.ReadImage(h, static_cast<DWORD>(block.size()), block.data(), &got, &end);
        ++*reads;
        side->insert(side->end(), block.begin(), block.begin() + got);
        if (status == 8) return true;
        if (status != 0) {
            std::fprintf(stderr, "scan_demo: SC_ReadImage answered status %u\n", static_cast<unsigned>(status));
            return false;
        }
    }
    return false;
}

// Writes one side through the image library; the file kind follows the extension.
bool WriteSide(const std::string& path, Kind kind, const Options& o, const std::vector<BYTE>& bytes) {
    try {
        CImpImage image;
        image.Create(static_cast<LONG>(o.width), static_cast<LONG>(o.lines), 300, 300, kind == Kind::Colour ? 24 : 1);
        const DWORD row = RowBytes(kind, o.width);
        for (DWORD y = 0; y < o.lines; ++y) std::memcpy(image.lp(static_cast<LONG>(y)), bytes.data() + size_t(y) * row, row);
        // JPEG quality 90; TIFF parameter 0 gives a 1-bit image CCITT G4.
        image.Write(path.c_str(), kind == Kind::Colour ? 90 : 0);
        return true;
    } catch (const CImpException& e) {
        std::fprintf(stderr, "scan_demo: %s cannot be written (%08X %s)\n", path.c_str(), static_cast<unsigned>(e.code),
                     e.text);
        return false;
    }
}

// The driver's window: 300 dpi, uncompressed, the given depth.
void SetWindow(driver_shim::DeviceLibrary& lib, HANDLE h, Kind kind) {
    BYTE window[138] = {};
    window[10] = window[12] = 300 & 0xFF;
    window[11] = window[13] = 300 >> 8;
    window[34] = kind == Kind::Colour ? 24 : 1;
    lib.SetReadPixelType(h, kind == Kind::Colour ? 2 : 0);
    lib.SetWindow(h, 1, window, nullptr, nullptr);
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
        } else if (a == "--sheets" && i + 1 < argc && ParseNumber(argv[++i], 1, 50, &v)) {
            o.sheets = static_cast<int>(v);
        } else if (a == "--width" && i + 1 < argc && ParseNumber(argv[++i], 8, 4000, &v)) {
            o.width = static_cast<DWORD>(v);
        } else if (a == "--lines" && i + 1 < argc && ParseNumber(argv[++i], 1, 6000, &v)) {
            o.lines = static_cast<DWORD>(v);
        } else if (a == "--out" && i + 1 < argc) {
            o.out = argv[++i];
        } else {
            std::fprintf(stderr, "scan_demo: bad argument '%s'\n", a.c_str());
            Usage();
            return 2;
        }
    }
    if (o.out.empty()) o.out = plat::root() + "/scan_demo";
    std::error_code ec;
    std::filesystem::create_directories(o.out, ec);
    if (ec) {
        std::fprintf(stderr, "scan_demo: cannot create %s: %s\n", o.out.c_str(), ec.message().c_str());
        return 1;
    }
    o.out = std::filesystem::absolute(o.out, ec).lexically_normal().string();

    // The scanner, listed by the system still-image manager under the model's name.
    emu::EmulatedScanner scanner;
    emu::InstallSheetHandlers(scanner);
    emu::SetPixelInfo(scanner, o.width, o.lines);
    auto device = std::make_shared<emu::EmulatedStiDevice>(&scanner);
    emu::AddSystemStiDevice(device, u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", u"vq-415T");

    driver_shim::DeviceLibrary lib;
    std::string failure;
    if (!lib.Load(&failure)) {
        std::fprintf(stderr, "scan_demo: %s\n", failure.c_str());
        return 1;
    }
    // The driver's description of the device: the still-image road to the model.
    const DEVICE_DESCRIPTION d = driver_shim::Description("vq-415T", false);
    WORD status = 0xFFFF;
    lib.GetScannerTable(29, nullptr);
    HANDLE h = lib.Initialize(0, 0, 0, &d, 0, &status);
    if (!h) {
        std::fprintf(stderr, "scan_demo: SC_Initialize failed with status %u\n", static_cast<unsigned>(status));
        return 1;
    }
    std::printf("scan_demo: scanner vq-415T open through the still-image device; %d colour and %d monochrome "
                "duplex sheet(s), %u x %u pixels\n",
                o.sheets, o.sheets, static_cast<unsigned>(o.width), static_cast<unsigned>(o.lines));
    // The bytes of each colour pixel as the scanner sends them (R, G, B); the page pool
    // keeps the back side while the front is read.
    lib.SetColorXferOrder(6);
    lib.Escape(7, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000)), h);

    int failures = 0;
    int page = 0;
    const int pages = 4 * o.sheets;
    for (Kind kind : {Kind::Colour, Kind::Monochrome}) {
        const bool colour = kind == Kind::Colour;
        SetWindow(lib, h, kind);
        const size_t sideBytes = size_t(RowBytes(kind, o.width)) * o.lines;
        for (int sheet = 1; sheet <= o.sheets && failures == 0; ++sheet) {
            scanner.AddPage(0, SidePage(o, kind, sheet, 0));
            scanner.AddPage(1, SidePage(o, kind, sheet, 1));
            const DWORD begun = lib.BeginScan(h, 1, 0, 0);
            if (begun) {
                std::fprintf(stderr, "scan_demo: SC_BeginScan answered status %u\n", static_cast<unsigned>(begun));
                ++failures;
                break;
            }
            for (int side = 0; side < 2; ++side) {
                if (side == 1) lib.EndScan(h, 0);
                ++page;
                std::vector<BYTE> bytes;
                int reads = 0;
                const bool whole = ReadSide(lib, h, &bytes, &reads) && bytes.size() == sideBytes;
                const bool same = whole && bytes == SidePage(o, kind, sheet, side).bytes;
                const std::string name = std::string(colour ? "colour" : "mono") + "_sheet" + std::to_string(sheet) +
                                         (side ? "_back" : "_front") + (colour ? ".jpg" : ".tif");
                const std::string path = o.out + "/" + name;
                if (!whole || !WriteSide(path, kind, o, bytes)) {
                    std::fprintf(stderr, "scan_demo: page %d (sheet %d %s): incomplete, %zu of %zu bytes\n", page,
                                 sheet, side ? "back" : "front", bytes.size(), sideBytes);
                    ++failures;
                    continue;
                }
                std::printf("[page %d/%d] %s sheet %d %-5s %zu bytes in %d reads %s -> %s\n", page, pages,
                            colour ? "colour" : "mono  ", sheet, side ? "back" : "front", bytes.size(), reads,
                            same ? "(as scanned)" : "(DIFFERS from the scanner's page)", path.c_str());
                if (!same) ++failures;
            }
            lib.EndScan(h, 1);
        }
    }
    lib.Terminate(h);
    FreeLibrary(lib.module);
    if (failures) {
        std::printf("scan_demo: %d page(s) failed; files are in %s\n", failures, o.out.c_str());
        return 1;
    }
    std::printf("scan_demo: %d pages written to %s\n", page, o.out.c_str());
    return 0;
}
