// Conversions between images, packed DIBs and the extended descriptor.
#include <vector>

#include "file_internal.h"

namespace CImpSetImage {

// Turns a packed DIB (header, palette and pixel rows in one block) into an image, and converts
// between images and the extended descriptor. SetDIB validates the header, lets plan_palette
// choose the target depth and expands each row into a local image; the caller's image changes only
// in the final Set. The overloads without a size pass 0, which switches off the length checks.
// CIMP2IMPEXIMG copies the pixel pointer, not the pixels, so the descriptor depends on the image
// keeping its buffer.
void SetDIB(CImpImage& image, const BITMAPINFOHEADER* dib, unsigned size) {
    using namespace imp_file;
    if (!dib) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (size != 0 && size < 40) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const int bits = dib->biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // A negative height is valid and marks rows stored top down. 0x80000000 is refused because its
    // negation does not fit a LONG.
    if (dib->biSize < 40 || dib->biWidth <= 0 || dib->biHeight == 0 || dib->biHeight == (LONG)0x80000000)
        IMP_RAISE(IMP_ERR_INVALID_ARG);
    // More palette entries than indexes (or than any DIB has) is a broken header.
    const uint64_t maxEntries = bits < 24 ? (1u << bits) : 256u;
    if (dib->biClrUsed > maxEntries) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // Zero biClrUsed means a full palette below 24 bits and none at 24 bits.
    const uint64_t entries = dib->biClrUsed ? dib->biClrUsed : (bits < 24 ? (1u << bits) : 0u);
    const LONG height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
    const int64_t rowBytes = dib_row_bytes(dib->biWidth, bits);
    if (rowBytes <= 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const uint64_t pixelOffset = (uint64_t)dib->biSize + 4 * entries;
    // For 10x2 pixels at 8 bits with biClrUsed 0 and biSize 40: rows take 12 bytes, pixels start
    // at 40 + 1024 = 1064, and need is 1088.
    const uint64_t need = pixelOffset + (uint64_t)rowBytes * (uint64_t)height;
    if (need > 0xFFFFFFFFull) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (size != 0 && size < need) IMP_RAISE(IMP_ERR_INVALID_ARG);

    const BYTE* base = reinterpret_cast<const BYTE*>(dib);
    Palette pal;
    std::memset(pal.entry, 0, sizeof pal.entry);
    if (bits < 24) {
        pal.count = (unsigned)entries;
        std::memcpy(pal.entry, base + dib->biSize, (size_t)entries * 4);
    }
    plan_palette(pal, bits);
    LONG xres = dib->biXPelsPerMeter == 0 ? 72 : ppm_to_dpi(dib->biXPelsPerMeter);
    LONG yres = dib->biYPelsPerMeter == 0 ? 72 : ppm_to_dpi(dib->biYPelsPerMeter);
    CImpImage out(dib->biWidth, height, xres, yres, pal.target);
    const BYTE* pixels = base + pixelOffset;
    const LONG copyBytes = bits == 1 ? (LONG)((dib->biWidth + 7) / 8) : out.xbyte;
    for (LONG i = 0; i < height; i++) {
        // With a positive height the bottom row is stored first, so stored row 0 goes to y =
        // height - 1.
        LONG y = dib->biHeight < 0 ? i : height - 1 - i;
        expand_row(pal, bits, pixels + (size_t)i * (size_t)rowBytes, out.lp(y), dib->biWidth, copyBytes);
    }
    image.Set(out);
}

void SetDIB(CImpImage& image, BITMAPINFOHEADER* dib, unsigned size) {
    SetDIB(image, const_cast<const BITMAPINFOHEADER*>(dib), size);
}
void SetDIB(CImpImage& image, const BITMAPINFOHEADER* dib) { SetDIB(image, dib, 0u); }
void SetDIB(CImpImage& image, BITMAPINFOHEADER* dib) { SetDIB(image, const_cast<const BITMAPINFOHEADER*>(dib), 0u); }

void CIMP2IMPEXIMG(IMP_EXIMAGE* out, const CImpImage& image) {
    if (!out) IMP_RAISE(IMP_ERR_INVALID_ARG);
    out->img = image.img;
    out->width = image.width;
    out->height = image.height;
    out->xbyte = image.xbyte;
    out->xres = image.xres;
    out->yres = image.yres;
    out->bpp = image.bpp();
}

void IMPEXIMG2CIMP(CImpImage& image, const IMP_EXIMAGE& ex) {
    if (ex.bpp == 1 || ex.bpp == 8 || ex.bpp == 24) {
        IMP_IMAGE desc{ex.img, ex.width, ex.height, ex.xbyte, ex.xres, ex.yres};
        image.Set(desc, (int)ex.bpp);
        return;
    }
    if (ex.bpp != 32) IMP_RAISE(IMP_ERR_INVALID_ARG);
    // The rows must hold the four-byte pixels the descriptor claims.
    if (!ex.img || ex.width <= 0 || ex.height <= 0 || (int64_t)ex.xbyte < (int64_t)ex.width * 4)
        IMP_RAISE(IMP_ERR_INVALID_ARG);
    // Filling a separate image lets ex.img point into the buffer of image itself, which stays
    // unchanged until Set.
    CImpImage out(ex.width, ex.height, ex.xres, ex.yres, 24);
    for (LONG y = 0; y < ex.height; y++) {
        const BYTE* s = ex.img + (size_t)y * (size_t)ex.xbyte;
        BYTE* d = out.lp(y);
        for (LONG x = 0; x < ex.width; x++) {
            // The fourth byte of each pixel is dropped: pixel 5 moves from bytes 20-22 to bytes
            // 15-17.
            d[3 * x] = s[4 * x];
            d[3 * x + 1] = s[4 * x + 1];
            d[3 * x + 2] = s[4 * x + 2];
        }
    }
    image.Set(out);
}

void IMPEXIMG2CIMP(CImpImage* image, const IMP_EXIMAGE& ex) {
    if (!image) IMP_RAISE(IMP_ERR_INVALID_ARG);
    IMPEXIMG2CIMP(*image, ex);
}

}  // namespace CImpSetImage
