// JPEG files and JPEG data in memory through libjpeg. The codec's errors come back to the
// phase that called it (a long jump to that phase's own setjmp; the phases hold no C++
// objects with destructors), its messages are not printed, and a file that ends before
// its image does is an error rather than a picture padded with grey.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "file_internal.h"

namespace {

// pub must stay the first member: the codec hands back a jpeg_error_mgr pointer, and on_error_exit
// casts it to JpegError to reach the jump buffer. That buffer is valid only while the function
// that called setjmp is still running, so each phase fills it anew before its first codec call.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void on_error_exit(j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void on_output_message(j_common_ptr) {}
// Negative levels are warnings, the rest trace messages, which are dropped. Running out of input
// is the one warning raised to an error; libjpeg would otherwise put in an end marker of its own
// and go on. Other warnings are counted and decoding continues.
void on_emit_message(j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) on_error_exit(c);
    if (level < 0) c->err->num_warnings++;
}

void init_errors(JpegError& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error_exit;
    err.pub.output_message = on_output_message;
    err.pub.emit_message = on_emit_message;
}

// Owns the codec object for one read. It lives in read_jpeg's frame, outside the phases that are
// jumped out of, so its destructor runs after a codec error and also when Create throws.
struct Decoder {
    jpeg_decompress_struct cinfo;
    JpegError err;
    bool created = false;
    Decoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        init_errors(err);
        cinfo.err = &err.pub;
    }
    ~Decoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

bool start_decoder(Decoder* d, FILE* fp, const BYTE* data, unsigned length, bool saveComment) {
    if (setjmp(d->err.jump)) return false;
    // Set before the create call, because that call can itself jump out with the object half made.
    // The zeroed struct lets the destructor destroy it at either stage.
    d->created = true;
    jpeg_create_decompress(&d->cinfo);
    if (fp)
        jpeg_stdio_src(&d->cinfo, fp);
    else
        jpeg_mem_src(&d->cinfo, data, length);
    // libjpeg keeps a marker only if told to before jpeg_read_header runs. APP1 is wanted in any
    // case for the EXIF resolution, the comment only by a caller who asked; 0xFFFF is above the
    // longest marker body, so nothing is cut.
    if (saveComment) jpeg_save_markers(&d->cinfo, JPEG_COM, 0xFFFF);
    jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d->cinfo, TRUE);
    return true;
}

bool start_decompress(Decoder* d) {
    if (setjmp(d->err.jump)) return false;
    jpeg_start_decompress(&d->cinfo);
    return true;
}

// The library advances output_scanline itself, one row per call here, and each row is decoded
// straight into the image. jpeg_finish_decompress reads on to the end marker, so data that stops
// right after the last row fails too.
bool decode_rows(Decoder* d, CImpImage* out) {
    if (setjmp(d->err.jump)) return false;
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        JSAMPROW row = out->lp((LONG)d->cinfo.output_scanline);
        if (jpeg_read_scanlines(&d->cinfo, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(&d->cinfo);
    return true;
}

// ---------------------------------------------------------------------------------------
// EXIF resolution

struct ExifReader {
    const BYTE* p;  // the TIFF header
    size_t n;       // bytes from the header to the marker's end
    bool big;
    unsigned u16(size_t at) const { return big ? (p[at] << 8) | p[at + 1] : p[at] | (p[at + 1] << 8); }
    uint32_t u32(size_t at) const {
        return big ? ((uint32_t)p[at] << 24) | ((uint32_t)p[at + 1] << 16) | ((uint32_t)p[at + 2] << 8) | p[at + 3]
                   : p[at] | ((uint32_t)p[at + 1] << 8) | ((uint32_t)p[at + 2] << 16) | ((uint32_t)p[at + 3] << 24);
    }
    // entry is the offset of a 12-byte directory entry: tag at 0, type at 2, count at 4, value at
    // 8. A rational does not fit the 4-byte value, which then holds the offset of its 8 bytes and
    // is checked against n. An unusable value comes back as 0: another type, an offset past the
    // end or a zero denominator.
    double value(size_t entry) const {
        const unsigned type = u16(entry + 2);
        const size_t field = entry + 8;
        switch (type) {
        case 1: case 6: return p[field];
        case 3: case 8: return u16(field);
        case 4: case 9: return u32(field);
        case 5: case 10: {
            uint32_t at = u32(field);
            if ((uint64_t)at + 8 > n) return 0;
            uint32_t num = u32(at), den = u32(at + 4);
            return den ? (double)num / den : 0;
        }
        default: return 0;
        }
    }
};

// Sets *xres and *yres when the marker gives both above 0.
void exif_resolution(const BYTE* data, size_t length, LONG* xres, LONG* yres) {
    if (length <= 6 || std::memcmp(data, "Exif\0\0", 6) != 0) return;
    ExifReader r{data + 6, length - 6, false};
    if (r.n < 8) return;
    if (r.p[0] == 'I' && r.p[1] == 'I') r.big = false;
    else if (r.p[0] == 'M' && r.p[1] == 'M') r.big = true;
    else return;
    const uint32_t ifd = r.u32(4);
    if ((uint64_t)ifd + 2 > r.n) return;
    const unsigned count = r.u16(ifd);
    double x = 0, y = 0, unit = 2;
    for (unsigned i = 0; i < count; i++) {
        const uint64_t entry = (uint64_t)ifd + 2 + 12ull * i;
        if (entry + 12 > r.n) break;
        switch (r.u16((size_t)entry)) {
        case 282: x = r.value((size_t)entry); break;
        case 283: y = r.value((size_t)entry); break;
        case 296: unit = r.value((size_t)entry); break;
        default: break;
        }
    }
    // Unit 3 is the centimetre; 2, the inch, is assumed when tag 296 is absent. 118 per centimetre
    // becomes 299.72, and the 0.5 added before truncation makes it 300.
    if (unit == 3) {
        x *= 2.54;
        y *= 2.54;
    }
    if (x > 0 && y > 0) {
        *xres = imp::trunc_to_int(x + 0.5);
        *yres = imp::trunc_to_int(y + 0.5);
    }
}

enum class ReadResult { Ok, CodecError };

// The common reader; exceptions of Create pass through.
ReadResult read_jpeg(CImpImage& image, FILE* fp, const BYTE* data, unsigned length, tag_CImageInfo* info) {
    Decoder d;
    const bool wantComment = info && info->tag == IMP_INFO_COMMENT;
    if (wantComment) {
        info->size = 0;
        info->value = nullptr;
    }
    if (!start_decoder(&d, fp, data, length, wantComment)) return ReadResult::CodecError;

    LONG exifX = 0, exifY = 0;
    // Markers come in file order. The value area is restarted for each comment, so the caller gets
    // the last one; a later APP1 with a usable resolution likewise replaces an earlier one.
    for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_COM && wantComment) {
            imp_file::ValueArea& area = imp_file::ValueArea::current();
            area.restart();
            size_t n = std::min<size_t>(m->data_length, IMP_VALUE_AREA_SIZE);
            std::memcpy(area.base(), m->data, n);
            if (n < IMP_VALUE_AREA_SIZE) area.base()[n] = 0;
            info->size = (DWORD)n;
            info->value = area.base();
        } else if (m->marker == JPEG_APP0 + 1) {
            exif_resolution(m->data, m->data_length, &exifX, &exifY);
        }
    }
    unsigned sampling = 0;
    if (d.cinfo.jpeg_color_space == JCS_YCbCr && d.cinfo.num_components >= 2) {
        const jpeg_component_info* c = d.cinfo.comp_info;
        if (c[1].h_samp_factor > 0 && c[1].v_samp_factor > 0)
            sampling = imp_file::sampling_code(c[0].h_samp_factor / c[1].h_samp_factor,
                                               c[0].v_samp_factor / c[1].v_samp_factor);
    }
    if (!start_decompress(&d)) return ReadResult::CodecError;
    const int depth = 8 * d.cinfo.output_components;

    LONG xres = 0, yres = 0;
    // EXIF goes before the JFIF density. Density unit 1 is dots per inch and 2 dots per
    // centimetre; with unit 0 the fields give only an aspect ratio, so both resolutions end up as
    // 72.
    if (exifX > 0 && exifY > 0) {
        xres = exifX;
        yres = exifY;
    } else if (d.cinfo.density_unit == 1) {
        xres = d.cinfo.X_density;
        yres = d.cinfo.Y_density;
    } else if (d.cinfo.density_unit == 2) {
        xres = imp::trunc_to_int(d.cinfo.X_density * 2.54 + 0.5);
        yres = imp::trunc_to_int(d.cinfo.Y_density * 2.54 + 0.5);
    }
    if (xres < 1) xres = 72;
    if (yres < 1) yres = 72;

    CImpImage out((LONG)d.cinfo.output_width, (LONG)d.cinfo.output_height, xres, yres, depth);
    if (!decode_rows(&d, &out)) return ReadResult::CodecError;
    image.Set(out);
    image.SetJpegReadSamplingFactor(sampling);
    return ReadResult::Ok;
}

struct Encoder {
    jpeg_compress_struct cinfo;
    JpegError err;
    bool created = false;
    Encoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        init_errors(err);
        cinfo.err = &err.pub;
    }
    ~Encoder() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

// The order of the calls is libjpeg's: size and colour space must be set before jpeg_set_defaults,
// which derives the file's colour space from them, and density and sampling after it, because it
// resets them. Sampling code 0 keeps the library's default.
bool encode(Encoder* e, FILE* fp, const CImpImage* im, int quality, const tag_CImageInfo* info, bool bottomUp) {
    if (setjmp(e->err.jump)) return false;
    e->created = true;
    jpeg_create_compress(&e->cinfo);
    jpeg_stdio_dest(&e->cinfo, fp);
    jpeg_compress_struct& c = e->cinfo;
    c.image_width = (JDIMENSION)im->width;
    c.image_height = (JDIMENSION)im->height;
    c.input_components = im->bpp() / 8;
    c.in_color_space = c.input_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.density_unit = 1;
    c.X_density = (UINT16)std::min<LONG>(std::max<LONG>(im->xres, 0), 65535);
    c.Y_density = (UINT16)std::min<LONG>(std::max<LONG>(im->yres, 0), 65535);
    const unsigned code = im->GetJpegWriteSamplingFactor();
    if (c.jpeg_color_space == JCS_YCbCr && code != 0) {
        int h = 2, v = 2;
        imp_file::sampling_factors(code, &h, &v);
        c.comp_info[0].h_samp_factor = h;
        c.comp_info[0].v_samp_factor = v;
        for (int i = 1; i < 3; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(&c, TRUE);
    // A comment has to follow jpeg_start_compress and precede the first row. Size 0 means a
    // terminated text, whose closing zero is written as well, so a text of 3 characters takes 4
    // bytes.
    if (info && info->tag == IMP_INFO_COMMENT && info->value) {
        const char* text = static_cast<const char*>(info->value);
        size_t n = info->size ? info->size : std::strlen(text) + 1;
        jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>(text), (unsigned)n);
    }
    for (LONG i = 0; i < im->height; i++) {
        JSAMPROW row = im->lp(bottomUp ? im->height - 1 - i : i);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    return true;
}

}  // namespace

namespace imp_file {

bool read_jpeg_file(CImpImage& image, const char* path, tag_CImageInfo* info) {
    FILE* fp = std::fopen(host_path(path).c_str(), "rb");
    if (!fp) return false;
    ReadResult r;
    try {
        r = read_jpeg(image, fp, nullptr, 0, info);
    } catch (...) {
        std::fclose(fp);
        throw;
    }
    std::fclose(fp);
    return r == ReadResult::Ok;
}

bool write_jpeg_file(const CImpImage& image, const char* path, int quality, tag_CImageInfo* info, bool bottomUp) {
    CImpImage src(image);
    if (src.bpp() == 1 && src.img) src = image.Copy(nullptr, 8);
    if (!src.img || (src.bpp() != 8 && src.bpp() != 24)) return false;
    src.SetJpegWriteSamplingFactor(image.GetJpegWriteSamplingFactor());
    const std::string file = host_path(path);
    FILE* fp = std::fopen(file.c_str(), "wb");
    if (!fp) return false;
    bool ok;
    {
        Encoder e;
        ok = encode(&e, fp, &src, quality, info, bottomUp);
    }
    // fclose writes out the last buffered bytes, so its failure counts as a failed write. It
    // stands first in the expression so that the file is closed even when encoding failed, before
    // the incomplete file is removed.
    ok = (std::fclose(fp) == 0) && ok;
    if (!ok) std::remove(file.c_str());
    return ok;
}

}  // namespace imp_file

CImpImage& CImpImage::ReadJFIF(const BYTE* data, unsigned length, tag_CImageInfo* info) {
    SetJpegReadSamplingFactor(0);
    if (!data || length == 0)
        throw CImpException(IMP_ERR_INVALID_ARG, "ReadJFIF: jfif_buf == NULL || jfif_length == 0", __LINE__);
    int depth = 0;
    bool soi = false;
    // Counts start and end markers as nested pairs, since an embedded thumbnail brings a pair of
    // its own: the depth then runs 1, 2, 1, 0. An end marker at depth 0 stops the walk, so bytes
    // after a complete image are not judged, while one that comes before any start marker leaves
    // soi false and is refused.
    for (unsigned i = 0; i + 1 < length; i++) {
        if (data[i] != 0xFF) continue;
        if (data[i + 1] == 0xD8) {
            depth++;
            soi = true;
        } else if (data[i + 1] == 0xD9) {
            if (depth == 0) break;
            depth--;
        }
    }
    if (!soi || depth != 0)
        throw CImpException(IMP_ERR_JFIF, "Invalid JFIF data: not found SOI or EOI", __LINE__);
    if (read_jpeg(*this, nullptr, data, length, info) != ReadResult::Ok)
        throw CImpException(IMP_ERR_JFIF, "Invalid JFIF data: format error", __LINE__);
    return *this;
}
