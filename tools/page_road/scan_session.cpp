/*
 * Reads page sides through the device library from a scanner emulated in the same process, and
 * hands each back as an image with its times, or with a reason. JpegSide and GreySide make the
 * sides; ScanSide puts one in the scanner, reads it block by block and unpacks it, the side's jpeg
 * flag choosing window, pixel type and decoding alike. Open has to succeed first, because
 * ScanSide's library calls use the pointers and the handle it sets.
 */
#include "scan_session.h"

#include <chrono>
#include <cstdint>
#include <cstring>

#include "ImpImage.h"
#include "driver_shim.h"
#include "emulated_scanner/emulated_pages.h"
#include "emulated_scanner/emulated_scanner.h"
#include "emulated_scanner/sti_device.h"
#include "sti/sti.h"

namespace pageroad {

namespace {

double Now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr BYTE kJpegCompression = 128;

}  // namespace

SidePage JpegSide(const std::vector<uint8_t>& rgb, int width, int lines, double keep, std::optional<ScanPlace> place) {
    SidePage p;
    p.width = width, p.lines = lines, p.jpeg = true, p.place = place;
    p.bytes = emu::EncodeJpeg(rgb, DWORD(width), DWORD(lines), 3, 90);
    // The cut is a share of the compressed bytes, not of the rows: 0.5 of a 1001-byte stream
    // leaves 500. A negative share leaves none, and 1 or more leaves the stream whole.
    if (keep < 1.0) p.bytes.resize(size_t(double(p.bytes.size()) * std::max(0.0, keep)));
    return p;
}

SidePage GreySide(const std::vector<uint8_t>& grey, int width, int lines, std::optional<ScanPlace> place) {
    SidePage p;
    p.width = width, p.lines = lines, p.jpeg = false, p.place = place;
    p.bytes = grey;
    return p;
}

// Members are destroyed in reverse order, so the session lets go of the device before the scanner
// whose address it was given.
struct ScanSession::State {
    emu::EmulatedScanner scanner;
    std::shared_ptr<emu::EmulatedStiDevice> device;
    driver_shim::DeviceLibrary lib;
    HANDLE handle = nullptr;
};

ScanSession::ScanSession() : s_(new State) {}

ScanSession::~ScanSession() {
    // Terminate runs code inside the library, so it must come before FreeLibrary unmaps it.
    if (s_->handle) s_->lib.Terminate(s_->handle);
    if (s_->lib.module) FreeLibrary(s_->lib.module);
    // The listing refers to this session's scanner, which goes with it.
    if (s_->device) plat::sti_clear_system_devices();
}

bool ScanSession::Open(std::string* failure) {
    State& s = *s_;
    emu::InstallSheetHandlers(s.scanner);
    s.device = std::make_shared<emu::EmulatedStiDevice>(&s.scanner);
    emu::AddSystemStiDevice(s.device, u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000", u"vq-415T");
    // From here a failure leaves the device listed; the destructor takes it off, whether or not
    // the library loaded.
    if (!s.lib.Load(failure)) return false;
    const DEVICE_DESCRIPTION d = driver_shim::Description("vq-415T", false);
    WORD status = 0xFFFF;
    s.lib.GetScannerTable(29, nullptr);
    s.handle = s.lib.Initialize(0, 0, 0, &d, 0, &status);
    if (!s.handle) {
        if (failure) *failure = "SC_Initialize failed with status " + std::to_string(status);
        return false;
    }
    // Colour bytes in the scanner's order (R, G, B); the page pool keeps the back side.
    s.lib.SetColorXferOrder(6);
    s.lib.Escape(7, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000)), s.handle);
    return true;
}

// Where the place is unknown, 12.7 (half an inch in mm) turns the width into the centre column:
// 2550 pixels at 300 dpi give 107.95 mm.
ScannedSide ScanSession::ScanSide(const SidePage& page, int dpi) {
    State& s = *s_;
    ScannedSide side;
    // A sheet of unknown place fills the side: its centre column is the side's, its top the
    // first row scanned.
    side.place = page.place ? *page.place : ScanPlace{dpi > 0 ? page.width * 12.7 / dpi : 0.0, 0.0};
    const bool colour = page.jpeg;
    BYTE window[138] = {};
    // The resolution goes in twice, low byte first: 300 is 44 in bytes 10 and 12, and 1 in bytes
    // 11 and 13.
    window[10] = window[12] = BYTE(dpi & 0xFF);
    window[11] = window[13] = BYTE(dpi >> 8);
    window[34] = colour ? 24 : 8;
    window[40] = colour ? kJpegCompression : 0;
    s.lib.SetReadPixelType(s.handle, colour ? 2 : 1);
    s.lib.SetWindow(s.handle, 1, window, nullptr, nullptr);
    emu::SetPixelInfo(s.scanner, DWORD(page.width), DWORD(page.lines));
    emu::PageImage p;
    p.width = DWORD(page.width);
    p.lines = DWORD(page.lines);
    p.channels = colour ? 3 : 1;
    p.bytes = page.bytes;
    s.scanner.AddPage(0, p);
    const DWORD begun = s.lib.BeginScan(s.handle, 0, 0, 0);
    if (begun) {
        side.error = "SC_BeginScan answered status " + std::to_string(begun);
        return side;
    }
    std::vector<BYTE> block(0x10000), bytes;
    const double t0 = Now();
    // The cap ends the loop even if the library answers 0 for ever. Each block is kept before its
    // status is looked at, since the answer that ends the side may bring bytes too.
    for (int reads = 0; reads < 100000; ++reads) {
        DWORD got = 0, end = 0;
        const DWORD status = s.lib.ReadImage(s.handle, DWORD(block.size()), block.data(), &got, &end);
        bytes.insert(bytes.end(), block.begin(), block.begin() + got);
        side.status = int(status);
        if (status != 0) break;
    }
    side.ms = Now() - t0;
    side.bytes = bytes.size();
    s.lib.EndScan(s.handle, 1);
    // Only 8 is a full side. A 0 left over when the loop ran out of reads is an error as well, and
    // the scan has already been ended by then.
    if (side.status != 8) {
        side.error = "SC_ReadImage answered status " + std::to_string(side.status);
        return side;
    }
    const double t1 = Now();
    if (colour) {
        try {
            CImpImage decoded;
            decoded.ReadJFIF(bytes.data(), unsigned(bytes.size()));
            // Thrown so that a stream of another depth takes the same way out as a broken one,
            // with no image made.
            if (decoded.bpp() != 24) throw CImpException(IMP_ERR_JFIF, "not a colour image", __LINE__);
            side.image = Image::Make(int(decoded.width), int(decoded.height), 24, dpi);
            for (int y = 0; y < side.image.height; ++y)
                std::memcpy(side.image.row(y), decoded.lp(y), size_t(side.image.stride));
        } catch (const CImpException& e) {
            side.error = std::string("JPEG not decoded: ") + e.text;
        }
    } else if (bytes.size() == size_t(page.width) * size_t(page.lines)) {
        side.image = Image::Make(page.width, page.lines, 8, dpi);
        side.image.px = bytes;
    } else {
        side.error = "incomplete side: " + std::to_string(bytes.size()) + " bytes";
    }
    side.decodeMs = Now() - t1;
    return side;
}

}  // namespace pageroad
