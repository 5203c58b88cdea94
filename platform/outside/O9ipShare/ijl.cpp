// The JPEG entry points over libjpeg. libjpeg reports errors by longjmp out of the decoder;
// no C++ object lives across the jump.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "O9ipShare.h"
#include "win32/paths.h"

namespace {

// Decodes a JPEG from a file or from memory into the caller's pixel buffer, or reads only its
// size, colour space and density. ijlInit has to run first: it attaches a small tagged block to
// the property record, and ijlRead refuses a record without that tag. ijlRead splits the mode into
// a source and an extent, loads the file when one is named, and passes either source to the same
// decode. The picture's properties are stored on both kinds of read, so a caller can read the
// parameters, size its buffer from them and then request the pixels with the same record.
constexpr uint32_t kInitMagic = 0x494A4C31;

struct Internal {
    uint32_t magic;
};

struct ErrorManager {
    // Has to stay the first member: on_error casts libjpeg's pointer to this base back to the
    // whole ErrorManager.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so this jumps back to the setjmp in decode, which
// then sees 1.
void on_error(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
void no_message(j_common_ptr) {}

// Reads a whole file; null and IJL_FILE_ERROR when it cannot.
unsigned char* read_file(const char* name, unsigned long* size, int* rc) {
    *rc = IJL_FILE_ERROR;
    if (!name) return nullptr;
    std::string path;
    // An exception from the path mapping becomes a file error instead of leaving through the C
    // entry point.
    try {
        path = plat::map_path(std::string(name));
    } catch (...) {
        return nullptr;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    unsigned char* data = nullptr;
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) n = std::ftell(f);
    // An empty file, a failed ftell and a size of 0x7FFFFFFF or more all skip the read and keep
    // IJL_FILE_ERROR.
    if (n > 0 && n < 0x7FFFFFFF && std::fseek(f, 0, SEEK_SET) == 0) {
        data = static_cast<unsigned char*>(std::malloc(size_t(n)));
        if (!data) *rc = IJL_MEMORY_ERROR;
        else if (std::fread(data, 1, size_t(n), f) != size_t(n)) {
            std::free(data);
            data = nullptr;
        } else {
            *size = static_cast<unsigned long>(n);
            *rc = IJL_OK;
        }
    }
    std::fclose(f);
    return data;
}

int decode(JPEG_CORE_PROPERTIES* p, const unsigned char* data, unsigned long size, bool whole) {
    jpeg_decompress_struct info;
    ErrorManager err;
    info.err = jpeg_std_error(&err.base);
    // Set after jpeg_std_error, which fills in default handlers; the default error_exit would end
    // the process.
    err.base.error_exit = on_error;
    err.base.output_message = no_message;
    // Assigned after setjmp, so without volatile its value after the jump would be indeterminate.
    // While it is still null, the free in the error path does nothing.
    unsigned char* volatile row = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(row);
        return IJL_BAD_JPEG;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    // These fields are stored before the DIB checks, so they describe the picture even when the
    // call then returns IJL_UNSUPPORTED.
    p->JPGWidth = int32_t(info.image_width);
    p->JPGHeight = int32_t(info.image_height);
    p->JPGChannels = info.num_components;
    p->JPGColor = info.jpeg_color_space == JCS_GRAYSCALE ? IJL_G
                  : info.jpeg_color_space == JCS_YCbCr  ? IJL_YCBCR
                  : info.jpeg_color_space == JCS_RGB    ? IJL_RGB
                                                        : IJL_OTHER;
    if (info.saw_JFIF_marker) {
        p->jfif_app0_units = info.density_unit;
        p->jfif_app0_Xdensity = info.X_density;
        p->jfif_app0_Ydensity = info.Y_density;
    } else {
        // Clears densities that an earlier read may have left in the same record.
        p->jfif_app0_units = p->jfif_app0_Xdensity = p->jfif_app0_Ydensity = 0;
    }
    if (!whole) {
        jpeg_destroy_decompress(&info);
        return IJL_OK;
    }
    const int32_t rows = p->DIBHeight < 0 ? -p->DIBHeight : p->DIBHeight;
    const int ch = p->DIBChannels;
    const bool colourOut = ch == 3 && (p->DIBColor == IJL_RGB || p->DIBColor == IJL_BGR);
    const bool greyOut = ch == 1 && p->DIBColor == IJL_G;
    // Nothing is scaled or cropped: the DIB must have the picture's exact size, and pictures of
    // other than 1 or 3 components are refused.
    if (!p->DIBBytes || p->DIBWidth != p->JPGWidth || rows != p->JPGHeight || p->DIBPadBytes < 0 ||
        (!colourOut && !greyOut) || (info.num_components != 1 && info.num_components != 3)) {
        jpeg_destroy_decompress(&info);
        return p->DIBBytes ? IJL_UNSUPPORTED : IJL_INVALID_ARGUMENT;
    }
    // Must come between reading the header, which sets a default, and starting the decompression.
    // libjpeg then does the conversion, for example grey to RGB.
    info.out_color_space = ch == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    // A width of 5 with 3 channels and 1 pad byte gives 16 bytes per line; the pad bytes
    // themselves are not written.
    const size_t line = size_t(p->DIBWidth) * ch + size_t(p->DIBPadBytes);
    row = static_cast<unsigned char*>(std::malloc(size_t(p->DIBWidth) * ch));
    if (!row) {
        jpeg_destroy_decompress(&info);
        return IJL_MEMORY_ERROR;
    }
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const JDIMENSION y = info.output_scanline;
        JSAMPROW r = row;
        jpeg_read_scanlines(&info, &r, 1);
        // With DIBHeight -4, scanline 0 lands in buffer row 3 and scanline 3 in row 0.
        const size_t outRow = p->DIBHeight < 0 ? size_t(rows - 1 - int32_t(y)) : size_t(y);
        unsigned char* out = p->DIBBytes + outRow * line;
        if (ch == 3 && p->DIBColor == IJL_BGR) {
            for (int32_t x = 0; x < p->DIBWidth; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        } else {
            std::memcpy(out, row, size_t(p->DIBWidth) * ch);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(row);
    return IJL_OK;
}

}  // namespace

extern "C" {

int ijlInit(JPEG_CORE_PROPERTIES* props) {
    if (!props) return IJL_INVALID_ARGUMENT;
    Internal* in = static_cast<Internal*>(std::malloc(sizeof(Internal)));
    if (!in) return IJL_MEMORY_ERROR;
    in->magic = kInitMagic;
    props->internal = in;
    return IJL_OK;
}

int ijlFree(JPEG_CORE_PROPERTIES* props) {
    if (!props) return IJL_INVALID_ARGUMENT;
    Internal* in = static_cast<Internal*>(props->internal);
    if (in && in->magic == kInitMagic) {
        in->magic = 0;
        std::free(in);
    }
    // With the pointer cleared, a second ijlFree does nothing and a later ijlRead returns
    // IJL_NOT_INITIALIZED.
    props->internal = nullptr;
    return IJL_OK;
}

int ijlRead(JPEG_CORE_PROPERTIES* props, int mode) {
    if (!props) return IJL_INVALID_ARGUMENT;
    const Internal* in = static_cast<const Internal*>(props->internal);
    if (!in || in->magic != kInitMagic) return IJL_NOT_INITIALIZED;
    const bool whole = mode == IJL_JFILE_READWHOLEIMAGE || mode == IJL_JBUFF_READWHOLEIMAGE;
    if (mode == IJL_JBUFF_READPARAMS || mode == IJL_JBUFF_READWHOLEIMAGE) {
        if (!props->JPGBytes || props->JPGSizeBytes == 0) return IJL_INVALID_ARGUMENT;
        return decode(props, props->JPGBytes, props->JPGSizeBytes, whole);
    }
    if (mode != IJL_JFILE_READPARAMS && mode != IJL_JFILE_READWHOLEIMAGE) return IJL_INVALID_ARGUMENT;
    unsigned long size = 0;
    int rc;
    unsigned char* data = read_file(props->JPGFile, &size, &rc);
    if (!data) return rc;
    rc = decode(props, data, size, whole);
    std::free(data);
    return rc;
}

}  // extern "C"
