// The PNG binding: PNGKIT.dll is loaded from the library's own folder on first use and
// stays loaded; when it or any of its entry points is missing, PNG stays unavailable for
// the rest of the process.
#include <mutex>

#include "ImpSettings.h"
#include "file_internal.h"
#include "win32/memory.h"
#include "win32/module.h"

// The image record of PNGKIT's whole-file functions, under the name that module gives it
// (the same seven fields as IMP_EXIMAGE), so that the entries are called with their own type.
struct PNGKIT_IMAGE {
    BYTE* img;
    LONG width;
    LONG height;
    LONG xbyte;
    LONG xres;
    LONG yres;
    LONG bpp;
};
static_assert(sizeof(PNGKIT_IMAGE) == sizeof(IMP_EXIMAGE), "PNGKIT record is IMP_EXIMAGE's layout");

namespace imp_file {
namespace {

typedef int (*read_png_file_fn)(const char* path, PNGKIT_IMAGE* image);
typedef int (*write_png_file_fn)(const char* path, const PNGKIT_IMAGE* image);

const char* const kEntryNames[19] = {
    "png_create_info_struct", "png_create_read_struct", "png_create_write_struct", "png_destroy_read_struct",
    "png_destroy_write_struct", "png_get_rows", "png_init_io", "png_read_png", "png_set_IHDR", "png_set_pHYs",
    "png_set_PLTE", "png_set_rows", "png_set_sig_bytes", "png_sig_cmp", "png_write_png", "png_set_longjmp_fn",
    "png_get_copyright", "png_read_png_file", "png_write_png_file",
};

struct PngBinding {
    HMODULE module = nullptr;
    FARPROC entries[19] = {};
    read_png_file_fn read = nullptr;
    write_png_file_fn write = nullptr;
};

// Made once per process; the lock keeps two first uses on two threads from racing.
const PngBinding* binding() {
    static PngBinding bound;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        char path[MAX_PATH];
        if (!CImpStatus::MakeModulePath(path, sizeof path, "PNGKIT.dll")) return;
        HMODULE module = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) return;
        for (int i = 0; i < 19; i++) {
            bound.entries[i] = GetProcAddress(module, kEntryNames[i]);
            if (!bound.entries[i]) {
                FreeLibrary(module);
                return;
            }
        }
        bound.module = module;
        bound.read = plat::proc_cast<read_png_file_fn>(bound.entries[17]);
        bound.write = plat::proc_cast<write_png_file_fn>(bound.entries[18]);
        ok = true;
    });
    return ok ? &bound : nullptr;
}

bool file_exists(const char* path) {
    FILE* fp = std::fopen(host_path(path).c_str(), "rb");
    if (!fp) return false;
    std::fclose(fp);
    return true;
}

}  // namespace

bool read_png_file(CImpImage& image, const char* path) {
    if (!file_exists(path)) return false;
    const PngBinding* png = binding();
    if (!png) return false;
    PNGKIT_IMAGE rec{};
    if (!png->read(path, &rec)) return false;
    bool ok = false;
    try {
        CImpImage bound;
        IMP_IMAGE desc{rec.img, rec.width, rec.height, rec.xbyte, rec.xres, rec.yres};
        bound.Set(desc, (int)rec.bpp);
        CImpImage own = bound.Copy(nullptr, bound.bpp());
        image.Set(own);
        ok = true;
    } catch (const CImpException&) {
        ok = false;
    }
    GlobalFree(static_cast<HGLOBAL>(rec.img));
    return ok;
}

bool write_png_file(const CImpImage& image, const char* path) {
    if (!CImpImage::valid_bitcnt(image.bpp()) || !image.img) return false;
    const PngBinding* png = binding();
    if (!png) return false;
    PNGKIT_IMAGE rec{image.img, image.width, image.height, image.xbyte, image.xres, image.yres, image.bpp()};
    return png->write(path, &rec) != 0;
}

}  // namespace imp_file
