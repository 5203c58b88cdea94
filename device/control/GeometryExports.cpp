// The window exports (SC_SetWindow_SWParam with the window builders, the older
// SC_SetWindow) and the image-size exports SC_ComputeImageInfo and SC_ComputeImageInfo2.
#include "GeometryExports.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Frame.h"
#include "ReadSettings.h"
#include "VQ415T.h"
#include "WindowParams.h"
#include "twain/twain.h"

namespace vq {

namespace {

WindowValues g_window;

// ICAP_COMPRESSION's current value through the capability engine's export.
WORD QueryCapabilityEngine() {
    // Stays TWCP_NONE if the export writes nothing, so such a query reads as no compression.
    DWORD value = TWCP_NONE;
    CAP_GetSettingData(ICAP_COMPRESSION, &value);
    return static_cast<WORD>(value);
}
CompressionQuery g_compressionQuery = &QueryCapabilityEngine;

// When the low word of the tables argument has this value, the tone tables are neither built nor
// sent.
constexpr WORD kTablesSkipped = 2;
constexpr size_t kRecordHoldValue = 134;
// Counted from behind the record header, which is also where the builders start loading.
constexpr size_t kRecordComposition = kWindowRecordHeader + 25;
constexpr WORD kCompositionColor = 5;
// The duplex length is the simplex length plus one more 96-byte window block: 108 + 96 = 204.
constexpr DWORD kOldWindowLengthSimplex = 108;
constexpr DWORD kOldWindowLengthDuplex = 204;
constexpr BYTE kToneTableCode = 16;

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into a sign
// bit. Bytes 2C 01 00 00 give 300.
DWORD Le32(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

bool IsColorPixelType(DWORD type) { return type == 2 || type == 3; }

// The pair of duplex and color is tested first, because the single duplex test would otherwise
// catch it. A failed allocation gives an empty pointer, which the caller has to check.
std::unique_ptr<CSWParam_Pellan> CreateBuilder(bool duplex, bool color) {
    CSWParam_Pellan* builder = nullptr;
    if (duplex && color) builder = new (std::nothrow) CSWParam_Pellan_Color_Duplex();
    else if (duplex) builder = new (std::nothrow) CSWParam_Pellan_Duplex();
    else if (color) builder = new (std::nothrow) CSWParam_Pellan_Color();
    else builder = new (std::nothrow) CSWParam_Pellan();
    return std::unique_ptr<CSWParam_Pellan>(builder);
}

// Saturates rather than wraps, so a value beyond 32 bits never turns into a small one.
DWORD Narrow(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

// Rounds up: 10 by 4 gives 13 / 4 = 3. The divisor must not be 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Steps a width or length by 1 until resolution x value / 1200 is a multiple: upward while
// the value is below the limit, then downward (0 always qualifies), so the search ends.
uint64_t StepToMultiple(uint64_t value, uint64_t limit, uint64_t resolution, uint64_t multiple) {
    // Once cleared, the flag stays cleared, so the search cannot swing back and forth at the
    // limit. At 200 dpi with multiple 8, 1230 (205 dots) climbs to 1248 (208 dots); with a limit
    // of 1240 it turns there and falls to 1205 (200 dots).
    bool upward = true;
    while ((resolution * value / 1200) % multiple != 0) {
        if (upward && value < limit) {
            ++value;
        } else {
            upward = false;
            if (value == 0) break;
            --value;
        }
    }
    return value;
}

}  // namespace

WindowValues& LastWindow() { return g_window; }
void ResetLastWindow() { g_window = WindowValues(); }

void SetCurrentCompressionQuery(CompressionQuery query) {
    g_compressionQuery = query ? query : &QueryCapabilityEngine;
}
WORD CurrentTwainCompression() { return g_compressionQuery(); }

// Fits the width by way of the byte count: the bytes are aligned, checked against the width limit
// and turned back into a width, and the JPEG step may then move both. The length is fitted
// afterwards and gives the line count. All sums run in 64 bits and are narrowed only when stored.
DWORD ComputeImageInfo(const ImageInfoRequest& r, const IMAGE_AREA& area, IMAGE_INFO* info) {
    *info = IMAGE_INFO{};
    // A zero resolution or depth describes no image: nothing to divide by.
    if (r.xResolution == 0 || r.yResolution == 0 || r.bitsPerPixel == 0) return 0;
    info->dwLeft = area.dwLeft;
    info->dwTop = area.dwTop;

    const uint64_t xr = r.xResolution, yr = r.yResolution, bpp = r.bitsPerPixel;
    const uint64_t left = area.dwLeft, top = area.dwTop;
    uint64_t width = area.dwWidth, length = area.dwLength;
    const DWORD jpegType = Settings().jpegType;
    // The compression is queried only when the request asks for the JPEG rules.
    const bool jpeg = r.jpegRules && CurrentTwainCompression() == TWCP_JPEG;
    const bool jpegStepped = jpeg && jpegType >= 129 && jpegType <= 131;

    // Bytes per line: the exact value x = n / 9600, aligned to the transfer unit.
    const uint64_t unit = bpp == 24 ? (r.colourFormat == 4 ? 24 : 12) : 4;
    // 9600 is 1200 units per inch times 8 bits per byte. A width of 10200 at 300 dpi and 8 bits
    // gives 24480000, or 2550 bytes; with unit 4, down is 2548 and up is 2552.
    const uint64_t n = width * xr * bpp;
    const uint64_t whole = n / 9600;
    const uint64_t down = n / (9600 * unit) * unit;
    const uint64_t up = CeilDiv(n, 9600 * unit) * unit;
    // A leftover fraction of a byte alone does not cause rounding up: 2548.5 has whole part 2548,
    // already a multiple of 4, and stays 2548. The 2550 above becomes 2552.
    uint64_t bytes = down == whole ? down : up;

    const uint64_t perPixel = bpp * xr;  // widths from bytes: bytes x 9600 / perPixel
    const uint64_t widthDown = down * 9600 / perPixel;

    const uint64_t maxWidth = r.widthLimit ? r.widthLimit : r.maxWidth;
    // A left edge at or past the limit leaves no room; the test keeps the unsigned subtraction
    // from wrapping.
    const uint64_t room = maxWidth > left ? maxWidth - left : 0;
    const uint64_t mostUnit = jpeg && jpegType == 130 ? 16 : unit;
    // The largest aligned byte count that fits between the left edge and the limit, used when even
    // the rounded-down width is too wide.
    const uint64_t most = room * bpp * xr / (9600 * mostUnit) * mostUnit;

    if (r.centring) {
        int64_t right = static_cast<int64_t>(left + widthDown);
        // Shifts the right edge by half the difference between the maximum and the paper width:
        // 10200 and 9000 give 600. Signed arithmetic is needed because the paper may be the wider
        // one, which makes the shift negative.
        if (!r.widthLimit) right += (static_cast<int64_t>(r.maxWidth) - static_cast<int64_t>(r.paperWidth)) / 2;
        if (right > static_cast<int64_t>(maxWidth)) bytes = down;
    }

    DWORD result = 1;
    // With left 0 and a limit of 10200, the 2552 bytes from above need 10208 units and do not fit;
    // 2548 bytes need 10192 and are taken instead.
    if (left + CeilDiv(bytes * 9600, perPixel) > maxWidth) {
        result = 0;
        bytes = left + widthDown <= maxWidth ? down : most;
    }
    // Rounded up so that converting this width back to bytes gives no fewer than the aligned
    // count.
    width = CeilDiv(bytes * 9600, perPixel);

    if (jpegStepped) {
        const uint64_t multiple = jpegType == 129 ? 8 : (jpegType == 130 ? 16 : 32);
        // Makes the pixels per line a multiple of 8, 16 or 32 for types 129, 130 and 131. The
        // bytes are then derived from the stepped width, replacing the unit-aligned count.
        width = StepToMultiple(width, r.maxWidth, xr, multiple);
        bytes = xr * bpp * width / 9600;
    }

    bool clipped = false;
    if (bpp == 24) {
        result = 0;
        // Brings a 24-bit length to whole lines, rounding up from a fraction of 534/1200. At 300
        // dpi, 1003 units are 250.75 lines and become 251 lines or 1004 units, while 1001 falls to
        // 1000. The result is 0 for a 24-bit image even if the length does not move.
        length = (yr * length + 666) / 1200 * 1200 / yr;
    }
    if (top + length > r.maxLength) {
        result = 0;
        // The area is cut to end at the maximum length; a top edge beyond it leaves length 0
        // instead of a wrapped value.
        length = r.maxLength > top ? r.maxLength - top : 0;
        clipped = true;
    }
    uint64_t lines = yr * length / 1200;
    // Clipping can undo the whole-line length set above. A clipped 1003 at 300 dpi counts as 251
    // lines with rounding and as 250 without.
    if (bpp == 24 && clipped && r.roundLines) lines = (yr * length + 666) / 1200;
    if (jpegStepped && lines % 8 != 0) {
        // The line count has to be a multiple of 8 for these JPEG types, so the length is stepped
        // and the lines are counted again from it.
        length = StepToMultiple(length, r.maxLength, yr, 8);
        lines = length * yr / 1200;
    }

    info->dwWidth = Narrow(width);
    info->dwLength = Narrow(length);
    info->dwBytesPerLine = Narrow(bytes);
    // Counts the pixels the aligned line can hold, padding included: 2552 in the 8-bit example,
    // where the area itself spans 2550.
    info->dwPixelsPerLine = Narrow(bytes * 8 / bpp);
    info->dwLines = Narrow(lines);
    info->dwReadBlockSize = ReadBlockSize(static_cast<WORD>(bpp));
    return result;
}

}  // namespace vq

using namespace vq;

// Turns the driver's records into window data, keeps the values in LastWindow, then sends the
// window and after it the tables. LastWindow is filled before sending, so it holds the new values
// even when the scanner refuses the window.
VQ_EXPORT DWORD WINAPI SC_SetWindow_SWParam(HANDLE handle, DWORD duplexArg, const BYTE* front, const BYTE* back,
                                            DWORD tables) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return kStatusNullHandle;
    // Only a low word of exactly 1 means duplex; any other value is handled as simplex and the
    // back record is not read.
    const bool duplex = static_cast<WORD>(duplexArg) == 1;
    if (!front || (duplex && !back)) return kStatusNullHandle;
    try {
        WindowValues& window = LastWindow();
        window.holdValue = Le32(front + kRecordHoldValue);

        DWORD pixelType = Settings().readPixelType;
        // A color composition in the front record overrides pixel types 0 and 1, so that a color
        // builder is chosen.
        if ((pixelType == 0 || pixelType == 1) && front[kRecordComposition] == kCompositionColor) pixelType = 2;

        std::unique_ptr<CSWParam_Pellan> builder = CreateBuilder(duplex, IsColorPixelType(pixelType));
        if (!builder || !builder->IsAllocated()) return kStatusNoObject;
        if (duplex) {
            builder->LoadBoth(front + kWindowRecordHeader, back + kWindowRecordHeader);
        } else {
            SetPerSideTableFlag(0);
            builder->Load(front + kWindowRecordHeader);
        }
        builder->SetDuplexWindow(duplex ? 1 : 0);
        builder->SetContext(scanner);

        // Cleared first, so a simplex window leaves no back-side bytes of an earlier duplex one.
        std::memset(window.copy, 0, sizeof(window.copy));
        std::memcpy(window.copy, front, kWindowRecordSize);
        if (duplex) {
            // The back side is packed right behind the front's 138 bytes: 128 bytes at 138 and the
            // word at 266, which makes 268 of the 276 bytes.
            std::memcpy(window.copy + kWindowRecordSize, back + kWindowRecordHeader, 128);
            std::memcpy(window.copy + kWindowRecordSize + 128, back + 136, 2);
        }
        const bool withTables = static_cast<WORD>(tables) != kTablesSkipped;
        if (withTables) builder->BuildLut();
        builder->Build();

        window.compression = builder->GetCompressionType();
        window.yResolution = builder->GetYResolution();
        window.xResolution = builder->GetXResolution();
        window.bitsPerPixel = builder->GetBitsPerPixel();
        window.jpegPageCounter = 0;

        DWORD length = 0;
        BYTE* data = builder->GetBuffer(&length);
        const bool marker = front[kWindowRecordHeader] == kBackWindowId;
        // Written over the finished data, so it has to follow Build and GetBuffer.
        if (marker) data[kSetWindowHeaderSize] = kBackWindowId;
        window.marker = marker ? 1 : 0;
        scanner->SetBackSide(marker ? 1 : 0);

        {
            CommandLockGuard lock;
            // The status is worked out before the guard releases the lock, so another command that
            // takes the lock cannot replace the sense data first.
            if (!scanner->SetWindow(duplex ? 1 : 0, data, length)) return MapScannerStatus(scanner);
        }
        if (withTables && builder->SendLut() != 1) return MapScannerStatus(scanner);
        return kStatusSuccess;
    } catch (const std::bad_alloc&) {
        // Exceptions end here as status codes, because callers of a WINAPI export cannot be
        // expected to handle C++ exceptions.
        return kStatusNoObject;
    } catch (...) {
        return kStatusNullHandle;
    }
}

// Works on a local copy of the record: fixed fields are overwritten, duplex adds a second window
// block, and the window is sent, followed by a tone curve computed from the record's own
// parameters. The lock is held throughout.
VQ_EXPORT DWORD WINAPI SC_SetWindow(HANDLE handle, DWORD duplex, const BYTE* record, LPVOID, LPVOID) {
    CScanFunc* scanner = ScannerFromHandle(handle);
    if (!scanner) return kStatusNullHandle;
    if (!record) return kStatusNullHandle;
    try {
        CommandLockGuard lock;
        WindowValues& window = LastWindow();
        BYTE buffer[kWindowCopySize] = {};
        std::memcpy(buffer, record, kWindowRecordSize);
        buffer[0] = buffer[1] = 0;
        buffer[8] = 0;
        buffer[6] = 100;  // u16 at 6
        buffer[7] = 0;
        // The first channel's tone parameters, before the duplex copy overwrites them.
        const LONG brightness = 100 - static_cast<LONG>(Le16(buffer + 122) * 100 / 255);
        // Both scales are turned round: 0 gives 100, 128 gives 50 and 255 gives 0. A word above
        // 255 gives a negative number, hence the signed type.
        const LONG contrast = 100 - static_cast<LONG>(Le16(buffer + 116) * 100 / 255);
        const DWORD black = buffer[104], white = buffer[110], gamma = buffer[128];
        buffer[30] = buffer[32] = buffer[49] = 0;

        DWORD length = kOldWindowLengthSimplex;
        if (duplex) {
            // The back block starts as a copy of the front's bytes 8 to 103 and differs at first
            // only in its identifier.
            std::memmove(buffer + 104, buffer + 8, 96);
            buffer[104] = kBackWindowId;
            // Bytes 31 and 127 are the same field, 23 bytes into the front and the back block.
            // Mode 1 sets it for the front and mode 2 for the back; setting it after the copy
            // keeps the front's value out of the back block.
            const WORD waste = Settings().wasteReadMode;
            if (waste == 1) buffer[31] = 1;
            else if (waste == 2) {
                buffer[126] = 0x00;  // u16 at 126 = 256
                buffer[127] = 0x01;
            }
            length = kOldWindowLengthDuplex;
        }

        window.compression = buffer[40];
        window.yResolution = Le16(buffer + 12);
        window.bitsPerPixel = buffer[34];
        // Keeps the buffer as it is sent, with the overwritten fields, not the caller's record.
        std::memcpy(window.copy, buffer, sizeof(window.copy));
        WORD status = kStatusSuccess;
        if (!scanner->SetWindow(duplex ? 1 : 0, buffer, length)) status = MapScannerStatus(scanner);

        BYTE curve[kToneTableSize];
        for (DWORD v = 0; v < kToneTableSize; ++v)
            curve[v] = SetWindowToneCurve(v, black, white, contrast, brightness, gamma);
        // The curve goes out even if the window was refused; the returned status speaks for the
        // window alone.
        scanner->SendLut(curve, 8, kToneTableCode);
        return status;
    } catch (...) {
        return kStatusNullHandle;
    }
}

namespace {

// The request fields both image-information exports take straight from their arguments.
ImageInfoRequest BasicImageInfoRequest(DWORD xResolution, DWORD yResolution, DWORD bitsPerPixel, DWORD colourFormat,
                                       DWORD maxWidth, DWORD maxLength) {
    ImageInfoRequest r;
    // Only the low words of the resolutions and the depth count. Fields not set here keep their
    // defaults, so jpegRules stays true unless the caller changes it.
    r.xResolution = static_cast<WORD>(xResolution);
    r.yResolution = static_cast<WORD>(yResolution);
    r.bitsPerPixel = static_cast<WORD>(bitsPerPixel);
    r.colourFormat = colourFormat;
    r.maxWidth = maxWidth;
    r.maxLength = maxLength;
    return r;
}

}  // namespace

VQ_EXPORT DWORD WINAPI SC_ComputeImageInfo(DWORD xResolution, DWORD yResolution, DWORD bitsPerPixel,
                                           DWORD colourFormat, DWORD maxWidth, DWORD maxLength, const IMAGE_AREA* area,
                                           IMAGE_INFO* info, const WORD* roundLines) {
    if (!area || !info) return 0;
    ImageInfoRequest r =
        BasicImageInfoRequest(xResolution, yResolution, bitsPerPixel, colourFormat, maxWidth, maxLength);
    r.roundLines = roundLines && *roundLines != 0;
    return ComputeImageInfo(r, *area, info);
}

VQ_EXPORT DWORD WINAPI SC_ComputeImageInfo2(DWORD xResolution, DWORD yResolution, DWORD bitsPerPixel,
                                            DWORD colourFormat, DWORD maxWidth, DWORD maxLength, DWORD paperWidth,
                                            DWORD, const IMAGE_AREA* area, IMAGE_INFO* info, const WORD* flags) {
    if (!area || !info) return 0;
    // A caller that passes flags must supply at least three words, of which the second is not
    // read. Null turns off centring, line rounding and the JPEG rules, while SC_ComputeImageInfo
    // leaves the JPEG rules on.
    const WORD centring = flags ? flags[0] : 0;
    const WORD jpegRules = flags ? flags[2] : 0;
    ImageInfoRequest r =
        BasicImageInfoRequest(xResolution, yResolution, bitsPerPixel, colourFormat, maxWidth, maxLength);
    r.paperWidth = paperWidth;
    r.centring = centring != 0;
    r.roundLines = centring != 0;
    r.jpegRules = jpegRules != 0;
    const SCANNER_TABLE* record = FrameRecord();
    // A limit of 0 in the scanner record means none, and the overflow check falls back to
    // maxWidth.
    if (Settings().imageInfoMode && record && record->dwImageInfo) r.widthLimit = record->dwImageInfo;
    return ComputeImageInfo(r, *area, info);
}
