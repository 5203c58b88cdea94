/*
 * Loads BMP and JPEG files into memory and hands out their pixels. The Bitmap constructor reads
 * the whole file, picks a decoder by the leading bytes and takes over its result; both decoders
 * fill a Decoded with packed B G R rows, top row first. LockBits then exposes that buffer
 * directly, without a copy. A failure to load is kept in m_status, which LockBits returns in place
 * of pixels.
 */
#include "gdiplus/gdiplus.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

#include "win32/paths.h"

namespace Gdiplus {
namespace {

constexpr uint64_t kMaxPixels = 1ull << 28;  // refuses sizes no scanner page comes near

// The top byte is widened first, because shifting it as an int could reach the sign bit.
uint32_t Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Position and width of a bit-field mask, for scaling its value to 8 bits.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Field(uint32_t m) : mask(m) {
        // A zero mask has no set bit for the first loop to find; bits stays 0 and Get returns 0.
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (bits < 32 - shift && ((m >> (shift + bits)) & 1)) ++bits;
    }
    BYTE Get(uint32_t v) const {
        if (!bits) return 0;
        const uint32_t x = (v & mask) >> shift;
        const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
        // The full range of the field maps to 0..255: with mask 0x03E0 (shift 5, 5 bits), a field
        // value of 16 gives 16 * 255 / 31 = 131.
        return static_cast<BYTE>(uint64_t(x) * 255 / max);
    }
};

struct Decoded {
    UINT width = 0, height = 0;
    float dpiX = 96, dpiY = 96;
    std::vector<BYTE> bgr;
};

Status DecodeBmp(const std::vector<BYTE>& f, Decoded& out) {
    // 14 bytes of file header and at least 40 of info header; the fixed-offset reads below rely on
    // this.
    if (f.size() < 14 + 40) return UnknownImageFormat;
    const BYTE* h = f.data() + 14;
    const uint32_t headerSize = Le32(h);
    if (headerSize < 40 || 14 + uint64_t(headerSize) > f.size()) return UnknownImageFormat;
    const int32_t w = static_cast<int32_t>(Le32(h + 4));
    const int32_t hh = static_cast<int32_t>(Le32(h + 8));
    const uint16_t bits = Le16(h + 14);
    const uint32_t compression = Le32(h + 16);
    const uint32_t ppmX = Le32(h + 24), ppmY = Le32(h + 28);
    uint32_t used = Le32(h + 32);
    if (w <= 0 || hh == 0 || hh == INT32_MIN) return InvalidParameter;
    // A negative height marks rows stored top first: -100 means 100 rows with topDown set.
    const uint32_t height = hh < 0 ? uint32_t(-int64_t(hh)) : uint32_t(hh);
    const bool topDown = hh < 0;
    if (uint64_t(w) * height > kMaxPixels) return OutOfMemory;
    const uint32_t offset = Le32(f.data() + 10);
    if (offset >= f.size()) return InvalidParameter;

    uint32_t masks[3] = {0, 0, 0};
    if (compression == 3) {  // bit fields follow a 40-byte header, or sit inside a longer one
        if (14 + 40 + 12 > f.size()) return InvalidParameter;
        for (int i = 0; i < 3; ++i) masks[i] = Le32(h + 40 + 4 * i);
    } else if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    std::vector<BYTE> palette;  // B G R per entry
    if (bits <= 8) {
        // A count of zero or one too large means the full table, 256 entries for 8 bits.
        if (used == 0 || used > (1u << bits)) used = 1u << bits;
        const uint64_t at = 14 + uint64_t(headerSize) + (compression == 3 ? 12 : 0);
        palette.assign(size_t(used) * 3, 0);
        for (uint32_t i = 0; i < used; ++i) {
            const uint64_t p = at + uint64_t(i) * 4;
            if (p + 3 > f.size()) break;
            palette[i * 3] = f[p], palette[i * 3 + 1] = f[p + 1], palette[i * 3 + 2] = f[p + 2];
        }
    }
    out.width = static_cast<UINT>(w);
    out.height = height;
    // The header gives pixels per metre: 11811 * 0.0254 is about 300 dpi.
    out.dpiX = ppmX ? ppmX * 0.0254f : 96;
    out.dpiY = ppmY ? ppmY * 0.0254f : 96;
    out.bgr.assign(size_t(w) * height * 3, 0);
    // Run-length data can lead outside the image; such pixels are dropped here, while the caller's
    // x keeps counting.
    auto put = [&](uint32_t x, uint32_t storedRow, BYTE index) {
        if (x >= uint32_t(w) || storedRow >= height) return;
        const uint32_t row = topDown ? storedRow : height - 1 - storedRow;
        BYTE* d = &out.bgr[(size_t(row) * w + x) * 3];
        const size_t p = size_t(index < used ? index : 0) * 3;
        if (palette.empty()) return;
        d[0] = palette[p], d[1] = palette[p + 1], d[2] = palette[p + 2];
    };
    const BYTE* data = f.data() + offset;
    const size_t avail = f.size() - offset;

    if (compression == 1 || compression == 2) {  // run lengths of 8 or 4 bits
        if (bits != (compression == 1 ? 8 : 4) || topDown) return InvalidParameter;
        const bool four = compression == 2;
        uint32_t x = 0, y = 0;
        size_t i = 0;
        while (i + 1 < avail && y < height) {
            const BYTE n = data[i], c = data[i + 1];
            i += 2;
            if (n) {
                // In 4-bit data the two nibbles alternate, high first: n = 5 with c = 0x3A gives
                // 3, A, 3, A, 3.
                for (BYTE k = 0; k < n; ++k) put(x++, y, four ? ((k & 1) ? (c & 15) : (c >> 4)) : c);
                continue;
            }
            // A zero count is an escape: 0 ends the row, 1 ends the image, 2 moves the position by
            // the next two bytes, and 3 or more is the number of literal pixels that follow.
            if (c == 0) {
                x = 0, ++y;
            } else if (c == 1) {
                break;
            } else if (c == 2) {
                if (i + 1 >= avail) break;
                x += data[i], y += data[i + 1];
                i += 2;
            } else {
                const size_t bytes = four ? (c + 1) / 2 : c;
                if (i + bytes > avail) break;
                for (BYTE k = 0; k < c; ++k)
                    put(x++, y, four ? ((k & 1) ? (data[i + k / 2] & 15) : (data[i + k / 2] >> 4)) : data[i + k]);
                // Literal runs are padded to an even length: five 4-bit pixels take 3 bytes, and i
                // moves on by 4.
                i += (bytes + 1) & ~size_t(1);
            }
        }
        return Ok;
    }
    if (compression != 0 && compression != 3) return UnknownImageFormat;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return UnknownImageFormat;
    if (compression == 3 && bits != 16 && bits != 32) return InvalidParameter;
    // Rows are padded to four bytes: 10 pixels of 24 bits need 30 bytes and occupy 32.
    const uint64_t stride = (uint64_t(w) * bits + 31) / 32 * 4;
    const Field fr(masks[0]), fg(masks[1]), fb(masks[2]);
    for (uint32_t y = 0; y < height; ++y) {
        const uint64_t at = uint64_t(y) * stride;
        if (at + stride > avail) break;  // short file: the rest stays black
        const BYTE* s = data + at;
        const uint32_t row = topDown ? y : height - 1 - y;
        BYTE* d = &out.bgr[size_t(row) * w * 3];
        for (int32_t x = 0; x < w; ++x, d += 3) {
            if (bits == 24) {
                d[0] = s[x * 3], d[1] = s[x * 3 + 1], d[2] = s[x * 3 + 2];
            } else if (bits == 32 || bits == 16) {
                const uint32_t v = bits == 32 ? Le32(s + x * 4) : Le16(s + x * 2);
                if (bits == 32 && compression == 0) {
                    d[0] = s[x * 4], d[1] = s[x * 4 + 1], d[2] = s[x * 4 + 2];
                } else {
                    d[0] = fb.Get(v), d[1] = fg.Get(v), d[2] = fr.Get(v);
                }
            } else {
                const uint32_t bit = uint32_t(x) * bits;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 gives bit 12, so
                // byte 1 with a shift of 0, its low nibble.
                const BYTE index = static_cast<BYTE>((s[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
                // An index beyond the palette falls back to entry 0, which keeps the lookup in
                // bounds.
                const size_t p = size_t(index < used ? index : 0) * 3;
                d[0] = palette[p], d[1] = palette[p + 1], d[2] = palette[p + 2];
            }
        }
    }
    return Ok;
}

// mgr must stay the first member: libjpeg hands back only its address, and OnJpegError casts that
// to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// error_exit must not return to libjpeg, so this jumps back to the setjmp in DecodeJpeg.
void OnJpegError(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void Quiet(j_common_ptr, int) {}

Status DecodeJpeg(const std::vector<BYTE>& f, Decoded& out) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    err.mgr.emit_message = Quiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return UnknownImageFormat;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, f.data(), static_cast<unsigned long>(f.size()));
    jpeg_read_header(&info, TRUE);
    if (uint64_t(info.image_width) * info.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return OutOfMemory;
    }
    // Must come after jpeg_read_header, which sets the default, and before jpeg_start_decompress,
    // which puts it into effect.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    if (info.saw_JFIF_marker && info.X_density) {
        // Unit 1 is dots per inch and 2 dots per centimetre (118 becomes about 300); with unit 0
        // the densities are only an aspect ratio, so 96 stays.
        const float unit = info.density_unit == 1 ? 1.0f : info.density_unit == 2 ? 2.54f : 0.0f;
        if (unit > 0) out.dpiX = info.X_density * unit, out.dpiY = info.Y_density * unit;
    }
    out.bgr.assign(size_t(out.width) * out.height * 3, 0);
    std::vector<BYTE> row(size_t(out.width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW r = row.data();
        // Read first, because jpeg_read_scanlines advances output_scanline.
        const JDIMENSION y = info.output_scanline;
        jpeg_read_scanlines(&info, &r, 1);
        BYTE* d = &out.bgr[size_t(y) * out.width * 3];
        for (UINT x = 0; x < out.width; ++x) d[x * 3] = row[x * 3 + 2], d[x * 3 + 1] = row[x * 3 + 1], d[x * 3 + 2] = row[x * 3];
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Ok;
}

}  // namespace

// There is no library state to set up; the token is only a non-zero value for the caller to pass
// back.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput*, void*) {
    if (!token) return InvalidParameter;
    *token = 1;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
    if (!filename) {
        m_status = InvalidParameter;
        return;
    }
    std::ifstream in(plat::map_path(filename), std::ios::binary);
    if (!in) {
        m_status = FileNotFound;
        return;
    }
    const std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Decoded d;
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M')
        m_status = DecodeBmp(file, d);
    else if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8)
        m_status = DecodeJpeg(file, d);
    else
        m_status = UnknownImageFormat;
    if (m_status != Ok) return;
    m_width = d.width, m_height = d.height, m_dpiX = d.dpiX, m_dpiY = d.dpiY;
    m_bgr.swap(d.bgr);
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
    if (m_status != Ok) return m_status;
    if (!data || format != PixelFormat24bppRGB || !(flags & ImageLockModeRead)) return InvalidParameter;
    Rect r = rect ? *rect : Rect(0, 0, INT(m_width), INT(m_height));
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || UINT(r.X + r.Width) > m_width ||
        UINT(r.Y + r.Height) > m_height)
        return InvalidParameter;
    data->Width = UINT(r.Width);
    data->Height = UINT(r.Height);
    // The step is that of the whole bitmap even for a smaller rect, and it is not padded to four
    // bytes: a width of 10 gives 30.
    data->Stride = INT(m_width * 3);
    data->PixelFormat = format;
    // Points into the bitmap's own buffer, so it must not be used after the Bitmap is gone; with a
    // width of 10, X = 2 and Y = 1 start at byte 36.
    data->Scan0 = &m_bgr[(size_t(r.Y) * m_width + r.X) * 3];
    data->Reserved = 0;
    return Ok;
}

// LockBits made no copy, so there is nothing to write back or free.
Status Bitmap::UnlockBits(BitmapData*) { return Ok; }

}  // namespace Gdiplus
