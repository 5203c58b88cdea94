// The PNG library build. libpng's entry points that the image library looks up are defined
// in this module (so that they are found in it by name) and pass on to libpng itself; the
// two whole-file functions decode and encode the image library's record.
#include "PNGKIT.h"

#include <dlfcn.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "png_idat.h"
#include "win32/memory.h"
#include "win32/paths.h"

namespace {

// libpng's own addresses of the entry points this module defines under the same names.
struct RealPng {
    // The pointer types come from libpng's own declarations, so a forwarder cannot drift from the
    // signature it passes on to.
    decltype(&::png_create_info_struct) create_info_struct = nullptr;
    decltype(&::png_create_read_struct) create_read_struct = nullptr;
    decltype(&::png_create_write_struct) create_write_struct = nullptr;
    decltype(&::png_destroy_read_struct) destroy_read_struct = nullptr;
    decltype(&::png_destroy_write_struct) destroy_write_struct = nullptr;
    decltype(&::png_get_rows) get_rows = nullptr;
    decltype(&::png_init_io) init_io = nullptr;
    decltype(&::png_read_png) read_png = nullptr;
    decltype(&::png_set_IHDR) set_IHDR = nullptr;
    decltype(&::png_set_pHYs) set_pHYs = nullptr;
    decltype(&::png_set_PLTE) set_PLTE = nullptr;
    decltype(&::png_set_rows) set_rows = nullptr;
    decltype(&::png_set_sig_bytes) set_sig_bytes = nullptr;
    decltype(&::png_sig_cmp) sig_cmp = nullptr;
    decltype(&::png_write_png) write_png = nullptr;
    decltype(&::png_set_longjmp_fn) set_longjmp_fn = nullptr;
    decltype(&::png_get_copyright) get_copyright = nullptr;
    // Set only when every lookup succeeded; real() does not hand out the table otherwise.
    bool ok = false;
};

// Fills one table entry and reports whether the symbol exists, so that a chain of lookups stops at
// the first one missing.
template <class Fn>
bool lookup(void* lib, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(::dlsym(lib, name));
    return out != nullptr;
}

// Builds the table on first use, once even with several threads, and returns it to the forwarders.
// The addresses are looked up in libpng's own handle because a plain call to one of these names
// could resolve to this module's definition and recurse without end.
const RealPng& real() {
    static RealPng table;
    static std::once_flag once;
    std::call_once(once, [] {
        // The libpng this module was linked with: found through one of its functions that
        // this module does not define.
        Dl_info info;
        if (!::dladdr(reinterpret_cast<void*>(&::png_get_IHDR), &info) || !info.dli_fname) return;
        // RTLD_NOLOAD returns a handle only if the library is already loaded, so the table refers
        // to the copy in use and no second one is brought in.
        void* lib = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        if (!lib) return;
        RealPng& t = table;
        t.ok = lookup(lib, "png_create_info_struct", t.create_info_struct) &&
               lookup(lib, "png_create_read_struct", t.create_read_struct) &&
               lookup(lib, "png_create_write_struct", t.create_write_struct) &&
               lookup(lib, "png_destroy_read_struct", t.destroy_read_struct) &&
               lookup(lib, "png_destroy_write_struct", t.destroy_write_struct) &&
               lookup(lib, "png_get_rows", t.get_rows) && lookup(lib, "png_init_io", t.init_io) &&
               lookup(lib, "png_read_png", t.read_png) && lookup(lib, "png_set_IHDR", t.set_IHDR) &&
               lookup(lib, "png_set_pHYs", t.set_pHYs) && lookup(lib, "png_set_PLTE", t.set_PLTE) &&
               lookup(lib, "png_set_rows", t.set_rows) && lookup(lib, "png_set_sig_bytes", t.set_sig_bytes) &&
               lookup(lib, "png_sig_cmp", t.sig_cmp) && lookup(lib, "png_write_png", t.write_png) &&
               lookup(lib, "png_set_longjmp_fn", t.set_longjmp_fn) &&
               lookup(lib, "png_get_copyright", t.get_copyright);
        // The handle stays open for the life of the process, as the module itself does.
    });
    // Most forwarders have no way to report a failure, and going on would call through a null
    // pointer.
    if (!table.ok) {
        std::fputs("PNGKIT: libpng entry points not found\n", stderr);
        std::abort();
    }
    return table;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// libpng's entry points

// Built with hidden visibility by default: these must be seen from outside.
#pragma GCC visibility push(default)
extern "C" {
png_infop png_create_info_struct(png_const_structrp p) { return real().create_info_struct(p); }
png_structp png_create_read_struct(png_const_charp v, png_voidp e, png_error_ptr ef, png_error_ptr wf) {
    return real().create_read_struct(v, e, ef, wf);
}
png_structp png_create_write_struct(png_const_charp v, png_voidp e, png_error_ptr ef, png_error_ptr wf) {
    return real().create_write_struct(v, e, ef, wf);
}
void png_destroy_read_struct(png_structpp p, png_infopp i, png_infopp e) { real().destroy_read_struct(p, i, e); }
void png_destroy_write_struct(png_structpp p, png_infopp i) { real().destroy_write_struct(p, i); }
png_bytepp png_get_rows(png_const_structrp p, png_const_inforp i) { return real().get_rows(p, i); }
void png_init_io(png_structrp p, png_FILE_p fp) { real().init_io(p, fp); }
void png_read_png(png_structrp p, png_inforp i, int t, png_voidp params) { real().read_png(p, i, t, params); }
void png_set_IHDR(png_const_structrp p, png_inforp i, png_uint_32 w, png_uint_32 h, int depth, int colour,
                  int interlace, int compression, int filter) {
    real().set_IHDR(p, i, w, h, depth, colour, interlace, compression, filter);
}
void png_set_pHYs(png_const_structrp p, png_inforp i, png_uint_32 x, png_uint_32 y, int unit) {
    real().set_pHYs(p, i, x, y, unit);
}
void png_set_PLTE(png_structrp p, png_inforp i, png_const_colorp pal, int n) { real().set_PLTE(p, i, pal, n); }
void png_set_rows(png_const_structrp p, png_inforp i, png_bytepp rows) { real().set_rows(p, i, rows); }
void png_set_sig_bytes(png_structrp p, int n) { real().set_sig_bytes(p, n); }
int png_sig_cmp(png_const_bytep sig, size_t start, size_t n) { return real().sig_cmp(sig, start, n); }
void png_write_png(png_structrp p, png_inforp i, int t, png_voidp params) { real().write_png(p, i, t, params); }
// png_jmpbuf expands to a call of this function, so the setjmp calls in the whole-file functions
// obtain their jump buffer through this name.
jmp_buf* png_set_longjmp_fn(png_structrp p, png_longjmp_ptr fn, size_t size) {
    return real().set_longjmp_fn(p, fn, size);
}
png_const_charp png_get_copyright(png_const_structrp p) { return real().get_copyright(p); }
}
#pragma GCC visibility pop

// ---------------------------------------------------------------------------------------
// Whole-file functions

namespace {

// Codec errors return to the caller's setjmp; nothing is printed.
void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Returning lets libpng carry on, so a warning alone does not fail a read or a write.
void on_warning(png_structp, png_const_charp) {}

// Upper limit in bytes for a row and for the whole pixel block of a decode; it also keeps xbyte
// within the record's int32_t.
const int64_t kMaxBlock = 0x7FFFFFFE;

// State a decode keeps across the codec's long jump: it lives in memory, not registers.
struct ReadState {
    FILE* fp = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    HGLOBAL pixels = nullptr;
    png_bytep* rows = nullptr;
    png_bytep indexes = nullptr;
};

// Works at any stage of a read, since members not yet acquired are null. Resetting the state at
// the end makes a second call harmless. The pixel block is freed too unless the caller has taken
// it out of the state first.
void release(ReadState& s) {
    if (s.png) png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
    if (s.fp) std::fclose(s.fp);
    std::free(s.rows);
    std::free(s.indexes);
    if (s.pixels) GlobalFree(s.pixels);
    s = ReadState();
}

// Converts pixels per metre to dots per inch, rounded: 11811 * 0.0254 + 0.5 is 300.4994, which
// gives 300. A result below 1, as from 0, or beyond int32_t becomes 72.
int32_t dpi_of(png_uint_32 ppm) {
    int64_t v = (int64_t)(ppm * 0.0254 + 0.5);
    return v >= 1 && v <= 0x7FFFFFFF ? (int32_t)v : 72;
}

// The decode proper; false on any codec error or unsupported file.
bool decode(ReadState* s, PNGKIT_IMAGE* out) {
    // A libpng error in any call below comes back here. What was acquired by then is reachable
    // through s, so the caller can release it.
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_init_io(s->png, s->fp);
    png_read_info(s->png, s->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(s->png, s->info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    // The record stores both dimensions as int32_t.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;

    // Stays 24 for RGB and RGBA files; the branches below lower it for grey ones.
    int bpp = 24;
    png_colorp palette = nullptr;
    int paletteCount = 0;
    bool greyPalette = false;
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        if (!png_get_PLTE(s->png, s->info, &palette, &paletteCount) || paletteCount <= 0) return false;
        // A palette whose entries all have equal red, green and blue is stored as 8-bit grey,
        // which takes a third of the pixel bytes.
        greyPalette = true;
        for (int i = 0; i < paletteCount; i++)
            if (palette[i].red != palette[i].green || palette[i].green != palette[i].blue) greyPalette = false;
        bpp = greyPalette ? 8 : 24;
        // Unpacks 1, 2 and 4-bit indexes to one per byte without scaling them, so they still index
        // the palette.
        if (depth < 8) png_set_packing(s->png);
    } else {
        if (depth == 16) png_set_strip_16(s->png);
        // Alpha is dropped, not blended with a background; the colour samples stay as stored.
        if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(s->png);
        if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
            // Only plain 1-bit grey stays at 1 bit per pixel; grey of 2 or 4 bits is scaled up to
            // the full 0 to 255 range.
            if (depth == 1 && colour == PNG_COLOR_TYPE_GRAY) {
                bpp = 1;
                png_set_invert_mono(s->png);  // PNG's 0 is black, ours is white
            } else {
                bpp = 8;
                if (depth < 8) png_set_expand_gray_1_2_4_to_8(s->png);
            }
        }
    }
    // Lets png_read_image run all the passes of an interlaced file; it has to be requested before
    // the update below.
    png_set_interlace_handling(s->png);
    // Applies the transformations chosen above, so every png_set_ call for them must come earlier.
    png_read_update_info(s->png, s->info);

    // Rows are rounded up to whole bytes and then to a multiple of 4: 10 pixels at 24 bits take 30
    // bytes and become 32, and at 1 bit they take 2 and become 4.
    const int64_t xbyte = (((int64_t)width * bpp + 7) / 8 + 3) / 4 * 4;
    // Checking the row first bounds the product: both factors are then below 2^31, so it cannot
    // overflow 64 bits.
    if (xbyte > kMaxBlock || xbyte * (int64_t)height > kMaxBlock) return false;
    // GMEM_FIXED makes the handle the address itself, which the cast below relies on. The zero
    // fill matters for the padding at the row ends, which the decode does not write.
    s->pixels = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, (SIZE_T)(xbyte * (int64_t)height));
    s->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!s->pixels || !s->rows) return false;
    BYTE* base = static_cast<BYTE*>(s->pixels);
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        // Indexes first, then through the palette; an index past its end reads entry 0.
        s->indexes = static_cast<png_bytep>(std::malloc((size_t)width * height));
        if (!s->indexes) return false;
        // Index rows are packed at one byte per pixel with no padding, unlike the output rows.
        for (png_uint_32 y = 0; y < height; y++) s->rows[y] = s->indexes + (size_t)y * width;
        png_read_image(s->png, s->rows);
        for (png_uint_32 y = 0; y < height; y++) {
            const png_byte* src = s->rows[y];
            BYTE* dst = base + (size_t)y * (size_t)xbyte;
            for (png_uint_32 x = 0; x < width; x++) {
                const png_color& c = palette[src[x] < paletteCount ? src[x] : 0];
                if (greyPalette) {
                    dst[x] = c.red;
                } else {
                    dst[3 * x] = c.red;
                    dst[3 * x + 1] = c.green;
                    dst[3 * x + 2] = c.blue;
                }
            }
        }
    } else {
        // The row pointers lead straight into the output block, so libpng writes the pixels in
        // place, spaced by xbyte.
        for (png_uint_32 y = 0; y < height; y++) s->rows[y] = base + (size_t)y * (size_t)xbyte;
        png_read_image(s->png, s->rows);
        // Clears the unused low bits of the last byte, which the inversion may have set and which
        // would then count as black. For width 10 the mask is 0xFF << 6 cut to a byte, 0xC0, so
        // byte 1 keeps its top two bits.
        if (bpp == 1 && (width & 7)) {
            const BYTE mask = (BYTE)(0xFF << (8 - (width & 7)));
            for (png_uint_32 y = 0; y < height; y++) s->rows[y][width / 8] &= mask;
        }
    }
    // Reads the chunks after the pixels up to the end of the file; an error there still fails the
    // decode.
    png_read_end(s->png, nullptr);

    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    int32_t xres = 72, yres = 72;
    // A file with no pHYs chunk, or one whose unit is unknown, keeps 72 for both directions.
    if (png_get_pHYs(s->png, s->info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
        xres = dpi_of(rx);
        yres = dpi_of(ry);
    }
    // The record is filled only after the last libpng call that could jump, so it never describes
    // a half-finished decode.
    out->img = base;
    out->width = (int32_t)width;
    out->height = (int32_t)height;
    out->xbyte = (int32_t)xbyte;
    out->xres = xres;
    out->yres = yres;
    out->bpp = bpp;
    return true;
}

// Owned by the caller of write_header, so the file and the libpng structures can still be closed
// after an error jump.
struct WriteState {
    FILE* fp = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// The signature and header chunks, by libpng; the pixel data follows from png_idat.
bool write_header(WriteState* s, const PNGKIT_IMAGE* im) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_init_io(s->png, s->fp);
    // 24 bits per pixel map to RGB at depth 8, 8 to grey at depth 8 and 1 to grey at depth 1; the
    // caller has already refused other values.
    const int colour = im->bpp == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    const int depth = im->bpp == 1 ? 1 : 8;
    png_set_IHDR(s->png, s->info, (png_uint_32)im->width, (png_uint_32)im->height, depth, colour,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The reverse of dpi_of, also rounded: 300 / 0.0254 + 0.5 is about 11811.5 and gives 11811,
    // which reads back as 300.
    png_set_pHYs(s->png, s->info, (png_uint_32)(im->xres / 0.0254 + 0.5), (png_uint_32)(im->yres / 0.0254 + 0.5),
                 PNG_RESOLUTION_METER);
    png_write_info(s->png, s->info);
    return true;
}

}  // namespace

// Returns 1 on success and 0 on any failure, and writes to image only on success. The caller then
// owns the pixel block, which comes from GlobalAlloc.
int png_read_png_file(const char* path, PNGKIT_IMAGE* image) {
    if (!path || !image) return 0;
    ReadState s;
    s.fp = std::fopen(plat::map_path(path).c_str(), "rb");
    if (!s.fp) return 0;
    BYTE sig[8];
    // Checks the signature before any libpng structure is created, so other files and files
    // shorter than 8 bytes are turned away early.
    if (std::fread(sig, 1, 8, s.fp) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        release(s);
        return 0;
    }
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) {
        release(s);
        return 0;
    }
    // The 8 signature bytes are already consumed; without this libpng would look for them again at
    // the current position and reject the file.
    png_set_sig_bytes(s.png, 8);
    PNGKIT_IMAGE out{};
    if (!decode(&s, &out)) {
        release(s);
        return 0;
    }
    s.pixels = nullptr;  // handed to the caller
    release(s);
    *image = out;
    return 1;
}

// Returns 1 on success and 0 on failure. The arguments are checked before the file is opened,
// because mode "wb" empties an existing file.
int png_write_png_file(const char* path, const PNGKIT_IMAGE* image) {
    if (!path || !image || !image->img || image->width <= 0 || image->height <= 0) return 0;
    if (image->bpp != 1 && image->bpp != 8 && image->bpp != 24) return 0;
    // The bytes that hold pixels, without padding: 10 pixels at 1 bit need 2. xbyte may be larger
    // and serves as the distance between rows.
    const int64_t rowBytes = ((int64_t)image->width * image->bpp + 7) / 8;
    if ((int64_t)image->xbyte < rowBytes) return 0;
    WriteState s;
    s.fp = std::fopen(plat::map_path(path).c_str(), "wb");
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (s.png) s.info = png_create_info_struct(s.png);
    // The order matters: write_header takes its jump buffer from s.png and writes through s.fp, so
    // all three must exist before it runs.
    bool ok = s.fp && s.png && s.info && write_header(&s, image);
    if (ok) {
        // The pixel data goes to the same FILE, directly behind the chunks libpng wrote, so
        // nothing may move the file position in between.
        pngkit::PageRows page;
        page.base = image->img;
        page.stride = (size_t)image->xbyte;
        page.rowBytes = (size_t)rowBytes;
        page.rows = (uint32_t)image->height;
        page.bpp = image->bpp;
        try {
            ok = pngkit::write_image_data(s.fp, page);
        } catch (...) {
            ok = false;  // out of memory; what was written stays
        }
    }
    // png_write_end is not called first: libpng has seen no image data in this write and would
    // raise an error.
    if (s.png) png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
    // Buffered data may reach the disk only at fclose, so a failure here, such as a full disk,
    // makes the whole write fail.
    if (s.fp && std::fclose(s.fp) != 0) ok = false;
    return ok ? 1 : 0;
}
