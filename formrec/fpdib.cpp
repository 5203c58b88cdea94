// Geometry and pixels of packed DIBs, and the image-log writers of the page's folder.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fpcore.h"
#include "win32/paths.h"

// Works out where the pixels of a packed DIB lie in memory, and writes picture and table logs into
// a folder chosen by page number. Row size and palette count feed the image size, the total size
// and the start of the pixels; the row and pixel readers build on these, with y counted from the
// top of the picture. The log writers test a bit of the log mask and their arguments before they
// open a file. DrawBuffer holds 24-bit pictures with the row padding that the PPM writer expects.
int DibRowBytes(const BITMAPINFOHEADER* h) {
    const long long w = h->biWidth;
    switch (h->biBitCount) {
    // Bits round up to bytes and bytes to a multiple of 4, so 33 pixels need 5 bytes and take 8.
    case 1: return static_cast<int>(((w + 7) / 8 + 3) / 4 * 4);
    case 4: return static_cast<int>((w / 2 + w % 2 + 3) / 4 * 4);
    case 8: return static_cast<int>((w + 3) / 4 * 4);
    case 24: return static_cast<int>((3 * w + 3) / 4 * 4);
    case 32: return static_cast<int>(4 * w);
    // The size functions pass this -1 on for a depth they cannot measure.
    default: return -1;
    }
}

int DibPaletteCount(const BITMAPINFOHEADER* h) {
    // A stated colour count wins over the depth, even at 24 bits, since those entries still lie
    // before the pixels.
    if (h->biClrUsed != 0) return static_cast<int>(h->biClrUsed);
    switch (h->biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    // Compression 3 is BI_BITFIELDS: three 4-byte masks follow the header and count as entries, so
    // that DibBits skips them.
    case 32: return h->biCompression == 3 ? 3 : 0;
    default: return 0;
    }
}

int DibImageSize(const BITMAPINFOHEADER* h) {
    const int row = DibRowBytes(h);
    if (row < 0) return -1;
    const long long height = h->biHeight < 0 ? -static_cast<long long>(h->biHeight) : h->biHeight;
    return static_cast<int>(row * height);
}

int DibTotalSize(const BITMAPINFOHEADER* h) {
    const int image = DibImageSize(h);
    if (image < 0) return -1;
    return static_cast<int>(h->biSize + 4 * DibPaletteCount(h) + (h->biSizeImage ? h->biSizeImage : image));
}

uint8_t* DibBits(const BITMAPINFOHEADER* dib) {
    return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(dib)) + dib->biSize + 4 * DibPaletteCount(dib);
}

uint8_t* DibRow(const BITMAPINFOHEADER* dib, int y) {
    // A positive height means rows stored bottom up: with height 10, y 0 is stored row 9.
    const long long row = dib->biHeight > 0 ? dib->biHeight - 1 - y : y;
    return DibBits(dib) + row * DibRowBytes(dib);
}

uint32_t DibGetPixel(const BITMAPINFOHEADER* dib, int x, int y) {
    const long long row = dib->biHeight > 0 ? dib->biHeight - 1 - y : y;
    const uint8_t* p = DibBits(dib) + row * DibRowBytes(dib);
    switch (dib->biBitCount) {
    case 1: return (p[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (p[x >> 1] & 0x0Fu) : (p[x >> 1] >> 4);
    case 8: return p[x];
    case 24: {
        const uint8_t* q = p + 3 * static_cast<size_t>(x);
        // The stored bytes fill the top three places: 10 20 30 hex gives 0x10203000, which
        // DibGetColor reorders to 0x302010.
        return (static_cast<uint32_t>(q[0]) << 24) + (static_cast<uint32_t>(q[1]) << 16) +
               (static_cast<uint32_t>(q[2]) << 8);
    }
    case 32: {
        uint32_t v;
        memcpy(&v, p + 4 * static_cast<size_t>(x), 4);
        return v;
    }
    default: return 0;
    }
}

uint32_t DibGetColor(const BITMAPINFOHEADER* dib, int x, int y) {
    const uint32_t raw = DibGetPixel(dib, x, y);
    switch (dib->biBitCount) {
    case 1:
    case 4:
    case 8: {
        const uint8_t* palette = reinterpret_cast<const uint8_t*>(dib) + dib->biSize;
        uint32_t v;
        memcpy(&v, palette + 4 * static_cast<size_t>(raw), 4);
        return v;
    }
    case 24: return ((raw >> 8) & 0xFFu) << 16 | ((raw >> 16) & 0xFFu) << 8 | (raw >> 24);
    case 32: return raw & 0xFFFFFFu;
    default: return 0;
    }
}

// ---- image log ---------------------------------------------------------------------------

namespace {

// Windows path of a file in the page's folder; false when the whole path exceeds 259.
bool page_file(const char* name, const LogContext* ctx, std::string* out) {
    char folder[64];
    snprintf(folder, sizeof folder, "img_%02X\\", fp_page_number(ctx ? ctx->page : 0));
    *out = fp_image_log_base() + folder + name;
    // With its terminator, a path of 259 characters just fills the Windows limit of 260.
    return out->size() <= 259;
}

FILE* open_page_file(const char* name, const LogContext* ctx, const char* how) {
    std::string path;
    if (!page_file(name, ctx, &path)) return nullptr;
    return fopen(plat::map_path(path).c_str(), how);
}

// Decimal digits of 0..255 followed by a blank.
size_t put_byte(char* out, unsigned v) {
    size_t n = 0;
    if (v >= 100) out[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) out[n++] = static_cast<char>('0' + v / 10 % 10);
    out[n++] = static_cast<char>('0' + v % 10);
    out[n++] = ' ';
    return n;
}

}  // namespace

int WriteImageLogPgm(const char* name, const uint8_t* bytes, int width, int height, int stride,
                     const LogContext* ctx) {
    if (!(fp_log_mask() & 0x20000000u) || !name || !name[0] || !bytes || width < 0 || height < 0) return 0;
    FILE* f = open_page_file(name, ctx, "wb");
    if (!f) return 0;
    WriteLogF(4, ctx, "Img - ImageLog[%s] was created.", name);
    bool ok = fprintf(f, "P5\n%d %d\n255\n", width, height) > 0;
    for (int y = 0; ok && y < height; ++y)
        ok = fwrite(bytes + static_cast<size_t>(y) * stride, 1, width, f) == static_cast<size_t>(width);
    fclose(f);
    return ok ? 1 : 0;
}

int WriteImageLogPpm(const char* name, const uint8_t* buffer, int width, int height, const LogContext* ctx) {
    if (!(fp_log_mask() & 0x20000000u) || !name || !name[0] || !buffer || width < 0 || height < 0) return 0;
    FILE* f = open_page_file(name, ctx, "wb");
    if (!f) return 0;
    WriteLogF(4, ctx, "Img - ImageLog[%s] was created.", name);
    bool ok = fprintf(f, "P3\n%d %d %d\n", width, height, 255) > 0;
    const size_t stride = (3 * static_cast<size_t>(width) + 3) / 4 * 4;
    // A pixel takes at most three times four characters, such as "255 ", hence 12 bytes; the extra
    // byte keeps the request above zero for width 0.
    char* text = static_cast<char*>(malloc(12 * static_cast<size_t>(width) + 1));
    ok = ok && text;
    for (int y = 0; ok && y < height; ++y) {
        const uint8_t* p = buffer + y * stride;
        size_t n = 0;
        for (int x = 0; x < width; ++x, p += 3) {
            // Pixels are stored blue, green, red, while PPM wants red first.
            n += put_byte(text + n, p[2]);
            n += put_byte(text + n, p[1]);
            n += put_byte(text + n, p[0]);
        }
        ok = fwrite(text, 1, n, f) == n;
    }
    free(text);
    fclose(f);
    return ok ? 1 : 0;
}

// Opens for appending, so repeated calls add to one file; the caller closes the handle, which is
// null when the log is off.
FILE* OpenImageLogCsv(const char* name, const LogContext* ctx) {
    if (!(fp_log_mask() & 0x80u) || !name || !name[0]) return nullptr;
    FILE* f = open_page_file(name, ctx, "a");
    if (f) WriteLogF(4, ctx, "Csv - Csv  Log[%s] was created.", name);
    return f;
}

DrawBuffer::~DrawBuffer() { free(data); }

bool DrawBuffer::make(int w, int h) {
    free(data);
    data = nullptr;
    width = w < 0 ? 0 : w;
    height = h < 0 ? 0 : h;
    stride = (3 * width + 3) / 4 * 4;
    // Zeroed memory makes the picture start black, and the extra byte avoids a request for zero
    // bytes when a side is 0.
    data = static_cast<uint8_t*>(calloc(static_cast<size_t>(stride) * height + 1, 1));
    return data != nullptr;
}

// Takes the page rows as 24-bit and stores them top down. The width grows to a multiple of 4, so
// 101 becomes 104 and the added columns stay black.
bool DrawBuffer::copy_page(const BITMAPINFOHEADER* dib) {
    const int w = dib->biWidth;
    const int h = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    if (!make((w + 3) / 4 * 4, h)) return false;
    for (int y = 0; y < h; ++y) memcpy(data + static_cast<size_t>(y) * stride, DibRow(dib, y), 3 * static_cast<size_t>(w));
    return true;
}
