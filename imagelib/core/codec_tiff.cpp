// TIFF pages: reading the current directory of an open file into an image, and writing an
// image as one directory, with the compression chosen by the caller's parameter.
#include <ctime>
#include <vector>

#include "TIFFKIT.h"
#include "file_internal.h"

namespace {

enum class TagKind { Short, Text, Long };

// Anything not named here is handed over as 4 bytes. A 16-bit tag outside the list still reads
// correctly that way on a little-endian machine, because fetch_tags zeroes the slot before the
// library writes into it.
TagKind tag_kind(DWORD tag) {
    switch (tag) {
    case 259: case 280: case 281:
        return TagKind::Short;
    case 315: case 33432: case 306: case 269: case 316: case 270: case 333: case 271: case 272: case 285:
    case 305: case 337:
        return TagKind::Text;
    default:
        return TagKind::Long;
    }
}

// Room for whatever TIFFGetField writes for any tag: up to four values or pointers.
union FieldSlot {
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    double d;
    const char* text;
    void* p;
};

// Fills the caller's records from the current directory (into the value area).
void fetch_tags(TIFF* tif, tag_CImageInfo* info) {
    imp_file::ValueArea& area = imp_file::ValueArea::current();
    area.restart();
    // The list must end with a record whose tag is 0. A tag that is unknown or absent from the
    // page leaves its record with a null value and the size as the caller had it.
    for (tag_CImageInfo* r = info; r->tag != 0; r++) {
        r->value = nullptr;
        if (!TIFFFindField(tif, r->tag, TIFF_ANY)) continue;
        FieldSlot slot[4];
        std::memset(slot, 0, sizeof slot);
        if (!TIFFGetField(tif, r->tag, &slot[0], &slot[1], &slot[2], &slot[3])) continue;
        switch (tag_kind(r->tag)) {
        case TagKind::Short:
            r->size = 2;
            r->value = area.put(&slot[0].u16, 2);
            break;
        case TagKind::Text: {
            const char* text = slot[0].text;
            if (!text) break;
            size_t stored = 0;
            r->value = area.put_text(text, std::strlen(text), &stored);
            // When put_text gives no pointer, size still reports the length with its terminator, 5
            // for a text of 4 characters.
            r->size = (DWORD)(r->value ? stored : std::strlen(text) + 1);
            break;
        }
        case TagKind::Long:
            r->size = 4;
            r->value = area.put(&slot[0].u32, 4);
            break;
        }
    }
}

// Reads the page into `out`; false on any failure of the codec or an unsupported page.
bool read_page(TIFF* tif, tag_CImageInfo* info, CImpImage& out, unsigned& sampling) {
    // The starting values count: TIFFGetField leaves its argument alone when a tag is absent, so a
    // page without a photometric tag is taken as 0, which is min-is-white.
    uint32_t width = 0, height = 0;
    uint16_t photometric = 0, compression = 1, samples = 1, bits = 1, unit = 2;
    float xres = 0, yres = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return false;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    double dx = xres, dy = yres;
    if (unit == RESUNIT_CENTIMETER) {
        dx *= 2.54;
        dy *= 2.54;
    }
    // Zero and NaN fail both comparisons, so either becomes 72 dots per inch. This follows the
    // centimetre conversion, so the fallback is not scaled itself.
    if (!(dx > 0) && !(dx < 0)) dx = 72;
    if (!(dy > 0) && !(dy < 0)) dy = 72;

    sampling = 0;
    if (compression == COMPRESSION_JPEG && samples == 3) {
        uint16_t h = 0, v = 0;
        if (TIFFGetField(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v)) sampling = imp_file::sampling_code(h, v);
    }
    if (info) fetch_tags(tif, info);

    // A fourth sample is left out of the depth because the RGBA path drops it: 4 samples of 8 bits
    // give 3 * 8 = 24. Grey with 16 bits gives 16 and is refused.
    const int depth = (samples == 4 ? 3 : samples) * bits;
    if (depth != 1 && depth != 8 && depth != 24) return false;
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
    out.Create((LONG)width, (LONG)height, imp::trunc_to_int(dx + 0.5), imp::trunc_to_int(dy + 0.5), depth);

    const bool rgba = (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ||
                       photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB ||
                       photometric == PHOTOMETRIC_ITULAB) &&
                      (samples == 3 || samples == 4) && bits == 8;
    if (rgba) {
        const uint64_t pixels = (uint64_t)width * height;
        if (pixels > SIZE_MAX / 4) return false;
        uint32_t* raster = static_cast<uint32_t*>(_TIFFmalloc((tmsize_t)(pixels * 4)));
        if (!raster) return false;
        // A damaged strip fails the page rather than leaving part of it grey.
        int ok = TIFFReadRGBAImage(tif, width, height, raster, 1);
        if (ok) {
            // TIFFReadRGBAImage delivers the bottom row first, while row 0 of the image is the
            // top, so in a page of 3 rows raster row 0 goes to image row 2. The alpha byte of each
            // packed pixel is dropped.
            for (uint32_t r = 0; r < height; r++) {
                const uint32_t* src = raster + (size_t)r * width;
                BYTE* dst = out.lp((LONG)(height - 1 - r));
                for (uint32_t x = 0; x < width; x++) {
                    uint32_t p = src[x];
                    dst[3 * x] = (BYTE)TIFFGetR(p);
                    dst[3 * x + 1] = (BYTE)TIFFGetG(p);
                    dst[3 * x + 2] = (BYTE)TIFFGetB(p);
                }
            }
        }
        _TIFFfree(raster);
        return ok != 0;
    }

    const tmsize_t scan = TIFFScanlineSize(tif);
    if (scan <= 0) return false;
    // Rounded up to a multiple of 16 with 8 more, so it is never shorter than a scan line: 100
    // gives 112 + 8 = 120. The buffer is sized only when a scan line is longer than the image row.
    const size_t bufSize = ((size_t)scan + 15) / 16 * 16 + 8;
    std::vector<BYTE> buf;
    try {
        if ((size_t)scan > (size_t)out.xbyte) buf.resize(bufSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t copy = std::min<size_t>((size_t)scan, (size_t)out.xbyte);
    // A scan line that fits the image row is decoded straight into it.
    const bool direct = (size_t)scan <= (size_t)out.xbyte;
    for (uint32_t y = 0; y < height; y++) {
        BYTE* row = out.lp((LONG)y);
        if (TIFFReadScanline(tif, direct ? row : buf.data(), y, 0) < 0) return false;
        if (!direct) std::memcpy(row, buf.data(), copy);
    }

    if (depth == 1) {
        // In memory a 1-bit pixel of 0 is white, so min-is-black rows are inverted. That has to
        // come before the mask, as it turns the unused bits to 1. Width 10 gives full = 2 and mask
        // 0xC0, which keeps 2 pixels of the second byte and clears the rest.
        const BYTE mask = (width & 7) ? (BYTE)(0xFF << (8 - (width & 7))) : 0xFF;
        const size_t full = (width + 7) / 8;
        for (LONG y = 0; y < out.height; y++) {
            BYTE* row = out.lp(y);
            if (photometric == PHOTOMETRIC_MINISBLACK)
                for (size_t i = 0; i < copy; i++) row[i] = (BYTE)~row[i];
            row[full - 1] &= mask;
            for (size_t i = full; i < (size_t)out.xbyte; i++) row[i] = 0;
        }
    } else if (depth == 8 && photometric == PHOTOMETRIC_MINISWHITE) {
        for (LONG y = 0; y < out.height; y++) {
            BYTE* row = out.lp(y);
            for (LONG x = 0; x < out.width; x++) row[x] = (BYTE)(255 - row[x]);
        }
    }
    return true;
}

// Sets one caller record: numbers pass as the field's type wants them, texts as pointers;
// fields that need counts or arrays are not settable from a list.
void set_caller_tag(TIFF* tif, const tag_CImageInfo& r) {
    // TIFFSetField takes variable arguments, so each value must be passed with the type the
    // library fetches for that field. Numbers travel in the bits of the value pointer itself, not
    // behind it: a resolution of 300 is a pointer value of 300 and is passed as 300.0.
    const TIFFField* field = TIFFFindField(tif, r.tag, TIFF_ANY);
    if (!field) return;
    if (TIFFFieldDataType(field) != TIFF_ASCII && (TIFFFieldPassCount(field) || TIFFFieldWriteCount(field) != 1))
        return;
    const uintptr_t v = reinterpret_cast<uintptr_t>(r.value);
    switch (TIFFFieldDataType(field)) {
    case TIFF_ASCII:
        TIFFSetField(tif, r.tag, static_cast<const char*>(r.value));
        break;
    case TIFF_BYTE: case TIFF_SBYTE: case TIFF_SHORT: case TIFF_SSHORT:
        TIFFSetField(tif, r.tag, (int)(uint16_t)v);
        break;
    case TIFF_LONG: case TIFF_SLONG: case TIFF_IFD:
        TIFFSetField(tif, r.tag, (uint32_t)v);
        break;
    case TIFF_RATIONAL: case TIFF_SRATIONAL: case TIFF_FLOAT: case TIFF_DOUBLE:
        TIFFSetField(tif, r.tag, (double)(uint32_t)v);
        break;
    default:
        break;
    }
}

}  // namespace

// The page is decoded into a separate image, so a failure leaves this one's pixels in place, with
// the sampling factor already reset to 0. A CImpException from creating the page ends in the same
// read error as a codec failure.
CImpImage& CImpImage::Read(tiff* tif, tag_CImageInfo* info) {
    SetJpegReadSamplingFactor(0);
    if (!tif) IMP_RAISE(IMP_ERR_MISSING);
    CImpImage page;
    unsigned sampling = 0;
    bool ok = false;
    try {
        ok = read_page(tif, info, page, sampling);
    } catch (const CImpException&) {
        ok = false;
    }
    if (!ok) throw CImpException(IMP_ERR_FILE_READ, __LINE__, "%s : ??? : cannot read", __FILE__);
    Set(page);
    SetJpegReadSamplingFactor(sampling);
    return *this;
}

// Adds the image as one directory: tags first, then the rows, then the directory itself. The file
// belongs to the caller and stays open when this throws part-way.
const CImpImage& CImpImage::Write(tiff* tif, int param, tag_CImageInfo* info, int bottomUp) const {
    if (!tif) IMP_RAISE(IMP_ERR_MISSING);
    const int depth = bpp();
    auto fail = [] { throw CImpException(IMP_ERR_FILE_WRITE, __LINE__, "%s : ??? : cannot write\n", __FILE__); };
    if (!img || !valid_bitcnt(depth)) fail();

    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, (uint32_t)0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, (double)xres);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, (double)yres);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);

    bool haveDate = false, haveSoftware = false;
    // The caller's tags follow the size and resolution, so they can replace those, but precede
    // depth, compression and photometric, which are set below whatever the list says. The list
    // ends at tag 0 or at a null value.
    if (info) {
        for (const tag_CImageInfo* r = info; r->tag != 0 && r->value != nullptr; r++) {
            set_caller_tag(tif, *r);
            if (r->tag == TIFFTAG_DATETIME) haveDate = true;
            if (r->tag == TIFFTAG_SOFTWARE) haveSoftware = true;
        }
    }
    if (!haveDate) {
        char stamp[64] = "";
        std::time_t now = std::time(nullptr);
        std::tm tmv;
        if (localtime_r(&now, &tmv))
            std::snprintf(stamp, sizeof stamp, "%04d:%02d:%02d %02d:%02d:%02d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                          tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
        TIFFSetField(tif, TIFFTAG_DATETIME, stamp);
    }
    if (!haveSoftware) TIFFSetField(tif, TIFFTAG_SOFTWARE, "MELKORA VISTREL IMAGELIB");

    // param chooses the compression: 1 to 100 is a JPEG quality, -1 is LZW, and anything else
    // means Group 4 for 1-bit images and PackBits for the others. A 1-bit image has no JPEG form
    // here, so 75 gives Group 4.
    const bool jpeg = param >= 1 && param <= 100;
    bool oneStrip = false;
    if (depth == 1) {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, param == -1 ? COMPRESSION_LZW : COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        oneStrip = param != -1;
    } else if (depth == 8) {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_COMPRESSION,
                     jpeg ? COMPRESSION_JPEG : param == -1 ? COMPRESSION_LZW : COMPRESSION_PACKBITS);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        if (jpeg) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, param);
        oneStrip = jpeg;
    } else {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_COMPRESSION,
                     jpeg ? COMPRESSION_JPEG : param == -1 ? COMPRESSION_LZW : COMPRESSION_PACKBITS);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, jpeg ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
        // Quality and colour mode are tags of the JPEG codec and exist only once the compression
        // has been set, so this order must stay. JPEGCOLORMODE_RGB lets the rows go in as RGB
        // while the library converts them to YCbCr.
        if (jpeg) {
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, param);
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            if (GetJpegWriteSamplingFactor() != 0) {
                int h = 2, v = 2;
                imp_file::sampling_factors(GetJpegWriteSamplingFactor(), &h, &v);
                TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, (uint16_t)h, (uint16_t)v);
            }
        }
        oneStrip = jpeg;
    }
    // 0xFFFFFFFF puts the whole image into one strip. The default strip size depends on the width
    // and the sample layout, so it can be asked for only after those tags are set.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, oneStrip ? (uint32_t)0xFFFFFFFF : TIFFDefaultStripSize(tif, 0));

    TIFFinitLastError();
    for (LONG i = 0; i < height; i++) {
        LONG y = bottomUp ? height - 1 - i : i;
        if (TIFFWriteScanline(tif, lp(y), (uint32_t)i, 0) < 0 || TIFFgetLastError(nullptr, 0)) fail();
    }
    if (!TIFFWriteDirectory(tif)) fail();
    return *this;
}
