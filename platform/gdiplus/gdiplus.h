// The part of GDI+ that image loaders use: start-up, a bitmap made from a file (BMP with
// any compression of the format - none, run lengths, bit fields - or a baseline JPEG) and
// read access to its pixels locked as 24-bit RGB (bytes blue, green, red, rows top first).
#pragma once

#include <cstdint>
#include <vector>

#include "win32/types.h"

namespace Gdiplus {

enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2, OutOfMemory = 3, FileNotFound = 10, UnknownImageFormat = 13 };

using PixelFormatValue = INT;
typedef PixelFormatValue PixelFormat;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2 };

struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

struct Rect {
    INT X = 0, Y = 0, Width = 0, Height = 0;
    Rect() = default;
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
};

struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    PixelFormatValue PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);

class Bitmap {
public:
    // Reads and decodes the whole file; GetLastStatus tells whether it worked.
    explicit Bitmap(const WCHAR* filename, BOOL useIcm = FALSE);
    Status GetLastStatus() const { return m_status; }
    UINT GetWidth() const { return m_width; }
    UINT GetHeight() const { return m_height; }
    float GetHorizontalResolution() const { return m_dpiX; }
    float GetVerticalResolution() const { return m_dpiY; }
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);

private:
    Status m_status = GenericError;
    UINT m_width = 0, m_height = 0;
    float m_dpiX = 96, m_dpiY = 96;
    std::vector<BYTE> m_bgr;  // rows top first, width * 3 bytes each
};

}  // namespace Gdiplus
