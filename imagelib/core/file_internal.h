// Shared by the file units: the value area of the readers, the BMP and DIB row rules, and
// the codec entry points that the path-level Read and Write call.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ImpFile.h"
#include "imp_internal.h"

namespace imp_file {

// The value area of the calling thread. A read call starts it again from its start, so
// what one read handed out stays valid until the next read call of the same thread, and
// reads on other threads never touch it.
class ValueArea {
public:
    static ValueArea& current();
    void restart() { used_ = 0; }
    // Copies n bytes; null when they do not fit in the room left.
    void* put(const void* data, size_t n);
    // Copies a text with its terminator. When it does not fit whole, a text of up to 4
    // bytes gets null and a longer one is cut to the room left; *stored gives the bytes kept.
    void* put_text(const char* text, size_t length, size_t* stored);
    size_t room() const { return IMP_VALUE_AREA_SIZE - used_; }
    BYTE* base() { return area_; }

private:
    BYTE area_[IMP_VALUE_AREA_SIZE];
    size_t used_ = 0;
};

// Maps a Windows or Linux path for the C run time.
std::string host_path(const char* path);

// Resolution helpers of the BMP header.
inline LONG dpi_to_ppm(LONG dpi) { return imp::trunc_to_int(dpi * 1000 / 25.4 + 0.5); }
inline LONG ppm_to_dpi(LONG ppm) { return imp::trunc_to_int(ppm / 1000.0 * 25.4 + 0.5); }

// Bytes of one stored DIB row: ((bits * width + 31) / 32) * 4, or -1 when it overflows.
inline int64_t dib_row_bytes(int64_t width, int bits) {
    if (width < 0 || width > 0x7FFFFFFF) return -1;
    int64_t v = (width * bits + 31) / 32 * 4;
    return v > 0x7FFFFFFF ? -1 : v;
}

// Palette decoding shared by the BMP reader and SetDIB: target depth and row expansion.
struct Palette {
    RGBQUAD entry[256];
    unsigned count = 0;  // entries present (indexes at or above read as the last one, or black)
    int target = 0;      // 1, 8 or 24
    bool invert = false; // 1 bit: the file's 0 is black
};
// Decides the target depth for `bits` (1, 4, 8, 24) and the given palette entries.
void plan_palette(Palette& pal, int bits);
// One stored row (at least row_bytes(width, bits) bytes) into an image row.
void expand_row(const Palette& pal, int bits, const BYTE* src, BYTE* dst, LONG width, LONG dstBytes);

// BMP file writer and reader (results as described with Read and Write).
LONG write_bmp(const CImpImage& image, const char* path, bool reduce, bool bottomUp);
bool read_bmp(CImpImage& image, const char* path);

// Codecs. The readers return false for a file they cannot open or decode (the caller
// raises); exceptions of Create reach the caller unchanged.
bool read_jpeg_file(CImpImage& image, const char* path, tag_CImageInfo* info);
bool write_jpeg_file(const CImpImage& image, const char* path, int quality, tag_CImageInfo* info, bool bottomUp);
bool read_png_file(CImpImage& image, const char* path);
bool write_png_file(const CImpImage& image, const char* path);

// JPEG sampling codes and their luma factors.
void sampling_factors(unsigned code, int* h, int* v);
unsigned sampling_code(int h, int v);

}  // namespace imp_file
