// What the window exports keep for the scan session, and the image-size computation of
// SC_ComputeImageInfo and SC_ComputeImageInfo2.
#pragma once

#include "win32/types.h"

namespace vq {

constexpr size_t kWindowCopySize = 276;

// The values of the last window set (SC_SetWindow_SWParam or SC_SetWindow). Process-wide,
// written under the command lock by the window exports, read by the scan session.
struct WindowValues {
    WORD compression = 0;      // the window's compression byte: 0 none, 128-132 JPEG kinds
    DWORD xResolution = 0;
    DWORD yResolution = 0;
    WORD bitsPerPixel = 0;
    BOOL marker = 0;           // the front record carried window identifier 0x80
    DWORD holdValue = 0;       // u32 at byte 134 of the driver's front record
    // SC_SetWindow_SWParam: the front record (138 bytes), then for duplex 128 bytes of the
    // back record from its byte 8 and its u16 at 136. SC_SetWindow: its window buffer.
    BYTE copy[kWindowCopySize] = {};
    // Bytes of the current JPEG page's stream delivered so far (the JFIF header rule);
    // every window set starts it again.
    DWORD jpegPageCounter = 0;
};
WindowValues& LastWindow();
void ResetLastWindow();

#pragma pack(push, 1)
// Window area (1/1200 inch).
typedef struct IMAGE_AREA {
    DWORD dwLeft;
    DWORD dwTop;
    DWORD dwWidth;
    DWORD dwLength;
} IMAGE_AREA;

// The image a window area gives.
typedef struct IMAGE_INFO {
    DWORD dwLeft;
    DWORD dwTop;
    DWORD dwWidth;        // as adjusted (1/1200 inch)
    DWORD dwLength;       // as adjusted (1/1200 inch)
    DWORD dwBytesPerLine;
    DWORD dwPixelsPerLine;
    DWORD dwLines;
    DWORD dwReadBlockSize;
} IMAGE_INFO;
#pragma pack(pop)
static_assert(sizeof(IMAGE_AREA) == 16, "IMAGE_AREA is 16 bytes");
static_assert(sizeof(IMAGE_INFO) == 32, "IMAGE_INFO is 32 bytes");

// ICAP_COMPRESSION's current value as the capability engine holds it (CAP_GetSettingData).
// Tests may put a query of their own in its place; null restores the engine's.
typedef WORD (*CompressionQuery)();
void SetCurrentCompressionQuery(CompressionQuery query);
WORD CurrentTwainCompression();

// The computation behind both exports. `centring`: the centring rule of
// SC_ComputeImageInfo2 with its paper width; `roundLines`: a clipped 24-bit length rounds
// its line count; `jpegRules`: the compression is read and the JPEG rules apply.
struct ImageInfoRequest {
    WORD xResolution = 0;
    WORD yResolution = 0;
    WORD bitsPerPixel = 0;
    DWORD colourFormat = 0;
    DWORD maxWidth = 0;
    DWORD maxLength = 0;
    bool centring = false;
    DWORD paperWidth = 0;
    bool roundLines = false;
    bool jpegRules = true;
    DWORD widthLimit = 0;      // nonzero: the overflow check uses it in place of maxWidth
};
// 1 when the area was used unchanged, 0 when anything was adjusted.
DWORD ComputeImageInfo(const ImageInfoRequest& request, const IMAGE_AREA& area, IMAGE_INFO* info);

}  // namespace vq
