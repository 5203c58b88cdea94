// The preparation of a page: the side buffers, the SET WINDOW parameter list with its width
// and length search, the scanner-control functions and the tone curve.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "CommandKinds.h"
#include "KVXScanAPI.h"
#include "com/com.h"
#include "wia/wia_service.h"
#include "win32/clock.h"
#include "win32/filemap.h"
#include "win32/handles.h"

namespace wiadrv {

namespace {

constexpr size_t kWindowHeaderSize = 8;
constexpr size_t kDescriptorSize = 64;
// 0x3900 is 14592, about 12.16 inches; the widest window, measured from the left edge, that
// SendWindowAndTone will ask for.
constexpr LONG kMaxWindowWidth = 0x3900;  // 1/1200 inch
// Four leading bytes plus the data: a 10-byte data header and 256 entries make 266, and 270 with
// the lead. The colour form carries three tables, so its data is 778 bytes.
constexpr DWORD kToneBlockSize = 270;
constexpr DWORD kToneDataSize = 266;
constexpr DWORD kColourToneDataSize = 10 + 3 * 256;
constexpr long long kSingleModelWidthStart = 14593;
constexpr DWORD kReadyPause = 100;
constexpr int kWindowReadyTries = 100;
constexpr int kControl5Tries = 6;
constexpr DWORD kControl5Pause = 500;

void PutBe16(BYTE* p, LONG v) {
    p[0] = BYTE(v >> 8);
    p[1] = BYTE(v);
}

void PutBe32(BYTE* p, LONG v) {
    p[0] = BYTE(v >> 24);
    p[1] = BYTE(v >> 16);
    p[2] = BYTE(v >> 8);
    p[3] = BYTE(v);
}

LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : v > hi ? hi : v; }
double Clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// The window width in 1/1200 inch whose pixels at the resolution give exactly the side's
// bytes per line, searched down from a little above the plain conversion; -1 when none does.
// The single-model branch starts no higher than 14593 and takes only an even pixel count.
LONG WindowWidth(const SCAN_SIDE_BUFFER& side, LONG resolution, bool singleModel) {
    // The 12 extra units make up for the division cutting down. For 100 grey pixels at 350 dpi the
    // plain conversion is 342, which yields just 99 pixels; the search starts at 354 and stops at
    // 346, the largest width that still yields 100.
    long long start = static_cast<long long>(side.pixelsPerLine) * 1200 / resolution + 12;
    if (singleModel && start > kSingleModelWidthStart) start = kSingleModelWidthStart;
    for (long long w = start; w >= 0; --w) {
        const long long pixels = w * resolution / 1200;
        if (singleModel && (pixels & 1)) continue;
        // Line art is compared in whole bytes, so up to eight neighbouring pixel counts match the
        // same line; colour and grey need the exact count.
        const long long bytes = side.bitsPerPixel == 1 ? (pixels + 7) / 8 : pixels * side.bitsPerPixel / 8;
        if (bytes == side.bytesPerLine) return static_cast<LONG>(w);
    }
    return -1;
}

// Same downward search as WindowWidth, matching the line count itself. For 3300 lines at 300 dpi
// it starts at 13212 and returns 13203, the largest length that still cuts down to 3300; -1 means
// no length fits.
LONG WindowLength(LONG lines, LONG resolution) {
    const long long start = static_cast<long long>(lines) * 1200 / resolution + 12;
    for (long long h = start; h >= 0; --h)
        if (h * resolution / 1200 == lines) return static_cast<LONG>(h);
    return -1;
}

}  // namespace

void BuildSingleModelToneTable(LONG brightness, LONG contrast, bool colour, BYTE* table) {
    // The grey table is inverted at the end, which would turn brightness round, so its sign is
    // flipped here first. Contrast needs no such flip: its cosine changes sign about the middle,
    // and reversing and inverting together leave its effect as it was.
    const double b = Clamp(brightness, -127, 128) * (colour ? 1.0 : -1.0);
    const double c = Clamp(contrast, -127, 128);
    const double exponent = 10.0 / (colour ? 18.0 : 10.0);
    // Scaled so that an input of 256 would reach 255. With the grey exponent of 1, input 128 gives
    // 127.5, cut to 127, and is stored as 128 at index 127 when brightness and contrast are 0.
    const double scale = 255.0 / std::pow(256.0, exponent);
    for (int a = 0; a < 256; ++a) {
        double v = std::floor(scale * std::pow(static_cast<double>(a), exponent));
        // The cosine runs from 1 at input 0 through 0 at 128 to nearly -1 at 255, so positive
        // contrast lowers the dark end, raises the light end and leaves the middle alone. The sum
        // can leave the byte range, hence the clamp before the cast.
        v += b - c * std::cos(a * 3.141592653589793 / 256.0);
        v = v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v;
        const BYTE entry = static_cast<BYTE>(std::lround(v));
        // Line art and grey: stored reversed and inverted.
        if (colour)
            table[a] = entry;
        else
            table[255 - a] = static_cast<BYTE>(255 - entry);
    }
}

// Fills the 256 entries by passing each input, as a fraction of 1, through levels, contrast,
// brightness and gamma in that order. A step at its neutral setting is skipped; for brightness and
// contrast that is 50 percent, which settings 1 to 3 produce.
void BuildToneTable(LONG highlight, LONG shadow, LONG gamma10, LONG brightness, LONG contrast, bool bwLevelMode,
                    BYTE* table) {
    // Settings run -127..128, shifted to 0..255 and read as a percentage (0 gives 49).
    const LONG b = (Clamp(brightness, -127, 128) + 127) * 100 / 255;
    const LONG c = (Clamp(contrast, -127, 128) + 127) * 100 / 255;
    const bool levels = !(shadow == 0 && highlight == 255);
    double lo = 0.0;
    double hi = 1.0;
    if (levels) {
        // Shadow and highlight may come in either order. Equal values are spread one step apart,
        // staying within 0..255, because the stretch below divides by hi - lo.
        LONG l = shadow < highlight ? shadow : highlight;
        LONG h = shadow < highlight ? highlight : shadow;
        if (l == h) {
            if (l == 0) {
                h = 1;
            } else if (l == 255) {
                l = 254;
            } else {
                h = l + 1;
            }
        }
        lo = l / 255.0;
        hi = h / 255.0;
    }
    // The slope of the middle section: 1 at 50 percent, about 0.58 at 0 and about 1.73 at 100.
    const double k = std::tan((1.0 - (100 - c) / 200.0) * 3.141592654 / 3.0);
    const double o = (b - 50) / 50.0;
    // The range that remains after the brightness shift. Gamma is applied within it, so the
    // shifted end points stay where brightness put them: full brightness gives 0.375 to 1, the
    // lowest gives 0 to 0.625.
    double low = 0.0;
    double high = 1.0;
    if (b != 50) {
        if (o > 0)
            low = 0.375 * o;
        else
            high = 1.0 + 0.375 * o;
    }
    // Gamma comes in tenths, so 18 gives an exponent of 10/18. Zero is taken as no correction,
    // which also avoids dividing by it, and values above 99 count as 99.
    const double exponent = gamma10 == 0 ? 1.0 : 10.0 / (gamma10 < 99 ? gamma10 : 99);
    for (int i = 0; i < 256; ++i) {
        double h = i / 255.0;
        if (levels) h = h < lo ? 0.0 : h > hi ? 1.0 : (h - lo) / (hi - lo);
        // Three straight pieces that meet without a jump: at 0.25 both sides give 0.5 - k/4, at
        // 0.75 both give 0.5 + k/4, and 0 and 1 map to themselves. A steeper middle is paid for by
        // flatter ends.
        if (c != 50) {
            if (h < 0.25)
                h = (2.0 - k) * h;
            else if (h > 0.75)
                h = (2.0 - k) * h + k - 1.0;
            else
                h = (1.0 - k) * 0.5 + k * h;
            h = Clamp01(h);
        }
        if (b != 50) h = Clamp01(h + 0.375 * o);
        if (gamma10 != 10 && high > low) {
            // Rounding may leave t slightly below zero, and pow of a negative base with a
            // fractional exponent is not a number, so t is held at zero.
            const double t = (h - low) / (high - low);
            h = Clamp01(std::pow(t > 0.0 ? t : 0.0, exponent) * (high - low) + low);
        }
        const double entry = h * 255.0 + 0.5;
        table[i] = static_cast<BYTE>(entry < 0.0 ? 0 : entry > 255.0 ? 255 : static_cast<int>(entry));
    }
    // Done last, so pure black and pure white survive whatever brightness and gamma did to the
    // ends.
    if (bwLevelMode) {
        table[0] = 0;
        table[255] = 255;
    }
}

// Derives the line layout from the current settings and allocates the buffers. It must run before
// SendWindowAndTone, which takes its width from m_Front and divides by the resolutions checked
// here.
HRESULT CKVXScanAPI::SetUpSides() {
    const SCANNER_MODEL_INFO& row = Model();
    const bool backPending = FakeScanner_IsBackSidePending();
    // Sides that the window cannot describe never reach the scanner.
    if (m_lXResolution <= 0 || m_lYResolution <= 0 || m_lWidth <= 0 || m_lHeight < 0 || row.MinimumBufferSize <= 0)
        return E_INVALIDARG;
    const bool singleModel = ThisBuild().singleModel;
    SCAN_SIDE_BUFFER side = {};
    side.bitsPerPixel = m_lDataType == 0 ? 1 : m_lDataType == 3 ? 24 : 8;
    // Line art is padded to whole bytes: 2550 pixels become 2552, or 319 bytes per line.
    side.pixelsPerLine = side.bitsPerPixel == 1 ? (m_lWidth + 7) / 8 * 8 : m_lWidth;
    if (singleModel) {
        // Its scanner takes line art in 16-pixel steps, grey in pairs, colour cut to pairs;
        // the width setting follows.
        if (side.bitsPerPixel == 1)
            side.pixelsPerLine = static_cast<LONG>((static_cast<long long>(m_lWidth) + 15) / 16 * 16);
        else if (side.bitsPerPixel == 8)
            side.pixelsPerLine = static_cast<LONG>((static_cast<long long>(m_lWidth) + 1) / 2 * 2);
        else
            side.pixelsPerLine = m_lWidth / 2 * 2;
        // A colour width of 1 has been cut to 0 by now.
        if (side.pixelsPerLine <= 0) return E_INVALIDARG;
        m_lWidth = side.pixelsPerLine;
    }
    const long long bytesPerLine = side.bitsPerPixel == 1 ? (static_cast<long long>(side.pixelsPerLine) + 7) / 8
                                                          : static_cast<long long>(side.pixelsPerLine) * side.bitsPerPixel / 8;
    const long long imageSize = bytesPerLine * m_lHeight;
    // At least one line must fit the front buffer, or its block size would come out as zero. The
    // image plus one minimum buffer must fit a LONG, since that sum becomes the size of the back
    // mapping.
    if (bytesPerLine <= 0 || bytesPerLine > row.MinimumBufferSize ||
        imageSize + row.MinimumBufferSize > std::numeric_limits<LONG>::max())
        return E_INVALIDARG;
    side.bytesPerLine = static_cast<LONG>(bytesPerLine);
    side.imageSize = static_cast<LONG>(imageSize);

    if (m_Front.buffer) CoTaskMemFree(m_Front.buffer);
    m_Front = side;
    m_Front.bufferSize = row.MinimumBufferSize;
    m_Front.buffer = static_cast<BYTE*>(CoTaskMemAlloc(m_Front.bufferSize));
    if (!m_Front.buffer) {
        m_Front = SCAN_SIDE_BUFFER{};
        return E_OUTOFMEMORY;
    }
    // Cut to whole lines so a block never ends inside one: 7650-byte lines in a 65536-byte buffer
    // give 8 lines, 61200 bytes.
    m_Front.blockSize = m_Front.bufferSize / side.bytesPerLine * side.bytesPerLine;
    m_Front.cursor = m_Front.buffer;

    // While a back side is still pending, its mapping holds a page not yet handed out, so m_Back
    // is left untouched and just the front is set up again.
    if (DuplexFeeder() && !backPending) {
        // The back of the page waits in a mapping of its own while the front is handed out.
        if (m_Back.buffer) UnmapViewOfFile(m_Back.buffer);
        if (m_Back.mapping) CloseHandle(m_Back.mapping);
        m_Back = side;
        m_Back.bufferSize = side.imageSize + row.MinimumBufferSize;
        const std::string name = singleModel ? std::string("K726x") : "BackImg_" + PortTail(m_strPortName);
        m_Back.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            static_cast<DWORD>(m_Back.bufferSize), name.c_str());
        // The view has the size asked for, so a smaller mapping of that name fails here.
        m_Back.buffer = m_Back.mapping ? static_cast<BYTE*>(MapViewOfFile(m_Back.mapping, FILE_MAP_ALL_ACCESS, 0, 0,
                                                                          static_cast<SIZE_T>(m_Back.bufferSize)))
                                       : nullptr;
        // The record is cleared so that a later call does not release the same handle twice. The
        // front buffer stays allocated and is freed by the next call.
        if (!m_Back.buffer) {
            if (m_Back.mapping) CloseHandle(m_Back.mapping);
            m_Back = SCAN_SIDE_BUFFER{};
            return E_OUTOFMEMORY;
        }
        m_Back.blockSize = m_Back.bufferSize;
        m_Back.cursor = m_Back.buffer;
    }

    delete[] m_pLineBuffer;
    m_pLineBuffer = new (std::nothrow) BYTE[side.bytesPerLine];
    return m_pLineBuffer ? S_OK : E_OUTOFMEMORY;
}

// Describes the page to the scanner: waits until it is ready, sends the control functions, then
// the window, then the tone curve. m_bWindowSent changes only after these steps have succeeded.
HRESULT CKVXScanAPI::SendWindowAndTone() {
    const bool duplex = DuplexFeeder();
    const SCAN_SIDE_BUFFER& side = m_Front;

    BYTE list[kWindowHeaderSize + 2 * kDescriptorSize] = {};
    // One descriptor for a single side, two for duplex: 72 or 136 bytes.
    const size_t listSize = kWindowHeaderSize + (duplex ? 2 : 1) * kDescriptorSize;
    PutBe16(list + 6, kDescriptorSize);
    // Pixel offsets become 1/1200 inch: 150 pixels at 300 dpi give 600. The feeder starts at the
    // origin, whatever position is set.
    LONG x = m_bFeederSelected ? 0 : static_cast<LONG>(static_cast<long long>(m_lXPosition) * 1200 / m_lXResolution);
    const LONG y = m_bFeederSelected ? 0 : static_cast<LONG>(static_cast<long long>(m_lYPosition) * 1200 / m_lYResolution);
    const bool singleModel = ThisBuild().singleModel;
    LONG width = WindowWidth(side, m_lXResolution, singleModel);
    const LONG length = WindowLength(m_lHeight, m_lYResolution);
    // Trims the window at the right limit: x 6000 with width 10203 leaves a width of 8592. An x
    // beyond the limit falls back to 0.
    if (static_cast<long long>(x) + width > kMaxWindowWidth) {
        if (x > kMaxWindowWidth) x = 0;
        width = kMaxWindowWidth - x;
    }
    const bool lineArt = m_lDataType == 0;
    const bool colour = m_lDataType == 3;
    for (int d = 0; d < (duplex ? 2 : 1); ++d) {
        BYTE* w = list + kWindowHeaderSize + d * kDescriptorSize;
        // The two descriptors differ in this byte alone; UsbOnce tells the sides of a READ apart
        // by the same 0x80.
        w[0] = d == 0 ? 0x00 : 0x80;
        PutBe16(w + 2, m_lXResolution);
        PutBe16(w + 4, m_lYResolution);
        PutBe32(w + 6, x);
        PutBe32(w + 10, y);
        PutBe32(w + 14, width);
        PutBe32(w + 18, length);
        w[22] = singleModel ? 128 : 0;
        w[23] = lineArt ? m_bThreshold : 128;
        w[24] = singleModel ? 128 : 0;
        w[25] = lineArt ? (m_bHalftone ? 1 : 0) : colour ? 5 : 2;
        // Bits per channel, so colour has 8 here although its side record counts 24 per pixel.
        w[26] = lineArt ? 1 : 8;
        w[29] = lineArt || (singleModel && colour) ? 0x00 : 0x80;
        w[40] = colour ? 0xC1 : 0;
        w[41] = BYTE(m_bTone | 0x80);
        w[42] = colour && !singleModel ? 1 : 0;
        w[43] = colour && !singleModel ? 5 : 0;
        if (m_bFeederSelected) {
            w[53] = 0xC0;
            PutBe32(w + 54, width);
            PutBe32(w + 58, length);
        }
    }

    HRESULT hr = TestUnitReadyRepeated(kWindowReadyTries, kReadyPause, true);
    if (hr < 0) return hr;

    // 0xFF means nothing to send, the case of a feeder that is present but not selected. The
    // outcome of this command is not checked.
    BYTE function = 0xFF;
    const bool feederPresent = FakeScanner_IsFeederAbsent() == 0;
    if (feederPresent && m_bFeederSelected)
        function = 0;
    else if (!feederPresent)
        function = 1;
    if (function != 0xFF) DeviceCommand(BuildKind(kind::kScannerControl), &function, 1, nullptr, 0, nullptr);
    // Function 5 is tried up to six times, half a second apart. If none succeeds the code goes on,
    // and SET WINDOW decides whether the page fails.
    function = 5;
    for (int i = 0; i < kControl5Tries; ++i) {
        if (SUCCEEDED(DeviceCommand(BuildKind(kind::kScannerControl), &function, 1, nullptr, 0, nullptr))) break;
        if (i + 1 < kControl5Tries) Sleep(kControl5Pause);
    }

    if (FAILED(DeviceCommand(BuildKind(kind::kSetWindow), nullptr, 0, list, static_cast<DWORD>(listSize), nullptr)))
        return WIA_ERROR_INCORRECT_HARDWARE_SETTING;

    if (singleModel) {
        hr = SendSingleModelTone(colour);
        // Here the curve goes out just while m_bWindowSent is clear, so later feeder pages reuse
        // the one already sent.
        if (FAILED(hr)) return hr;
    } else if (!m_bWindowSent) {
        const SCANNER_MODEL_INFO& row = Model();
        BYTE block[kToneBlockSize] = {};
        block[0] = m_bTone;
        block[1] = 0;
        // The length is low byte first, unlike the big-endian window list: 266 goes out as 0x0A,
        // 0x01.
        block[2] = BYTE(kToneDataSize);
        block[3] = BYTE(kToneDataSize >> 8);
        BYTE* data = block + 4;
        data[2] = colour ? 16 : 0;
        data[4] = 1;
        data[6] = 1;
        BuildToneTable(row.ToneHighlight, row.ToneShadow, row.ToneGamma, m_lBrightness, m_lContrast,
                       m_lBWLevelMode != 0, data + 10);
        hr = DeviceCommand(colour ? BuildKind(kind::kToneCurveColour) : BuildKind(kind::kToneCurve), nullptr, 0, block, kToneBlockSize,
                           nullptr);
        if (FAILED(hr)) return hr;
    }

    // A flatbed page leaves the flag clear, so the next page sends its curve again.
    if (duplex) {
        m_bWindowSent = TRUE;
    } else {
        m_bWindowSent = m_bFeederSelected ? TRUE : FALSE;
        m_bBackSidePending = FALSE;
    }
    return S_OK;
}

// The single-model branch resends its curve whenever data type, brightness or contrast
// changed since the last one, or the window-sent flag is clear.
HRESULT CKVXScanAPI::SendSingleModelTone(bool colour) {
    if (m_bWindowSent && m_lToneDataType == m_lDataType && m_lToneBrightness == m_lBrightness &&
        m_lToneContrast == m_lContrast)
        return S_OK;
    // Sized for colour; grey and line art send the first 270 bytes of it, colour 782.
    BYTE block[4 + kColourToneDataSize] = {};
    const DWORD dataSize = colour ? kColourToneDataSize : kToneDataSize;
    block[0] = m_bTone;
    block[2] = BYTE(dataSize);
    block[3] = BYTE(dataSize >> 8);
    BYTE* data = block + 4;
    data[4] = 1;
    data[6] = 1;
    BuildSingleModelToneTable(m_lBrightness, m_lContrast, colour, data + 10);
    // One curve serves three channels, copied to data offsets 266 and 522.
    if (colour) {
        std::memcpy(data + 10 + 256, data + 10, 256);
        std::memcpy(data + 10 + 512, data + 10, 256);
    }
    const HRESULT hr = DeviceCommand(colour ? BuildKind(kind::kToneCurveColour) : BuildKind(kind::kToneCurve), nullptr,
                                     0, block, 4 + dataSize, nullptr);
    if (FAILED(hr)) return hr;
    // Remembered only after success, so a failed curve is sent again on the next call.
    m_lToneDataType = m_lDataType;
    m_lToneBrightness = m_lBrightness;
    m_lToneContrast = m_lContrast;
    return S_OK;
}

}  // namespace wiadrv
