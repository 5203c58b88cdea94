// Binarization through the outside engine "BinEngine.dll" and its helper "o9Helper.dll",
// both loaded from this library's folder on first use and kept for the process.
#include <mutex>

#include "ImpSettings.h"
#include "cimp_binarize_internal.h"
#include "win32/module.h"

using namespace CImpBinarize;

namespace {

// Binarizes 8-bit images by handing them to an engine library that is bound at run time. The first
// call loads the helper, the engine and its three functions under a lock and initialises the
// engine; later calls only fetch the stored function pointer. The image goes to the engine as a
// copy whose width is stretched to the full row length, and the packed result is spread back into
// library rows, inverted and narrowed to the source width.
const BinEngine_Params kIvrkDefault = {{0, 0, 0, 0, 0, 0, 5}};

// State shared by all callers. BinarizeIvrk reads and changes it only while holding lock, and
// loaded turns true only after initialisation has succeeded.
struct Binding {
    std::mutex lock;  // first calls from two threads bind once
    bool loaded = false;
    HMODULE helper = nullptr;
    HMODULE engine = nullptr;
    InitBinEngine_fn init = nullptr;
    FnlzBinEngine_fn fnlz = nullptr;
    iVRK_Binarize_fn binarize = nullptr;
};

Binding& binding() {
    static Binding b;
    return b;
}

// Must run with b.lock held. A throw leaves b.loaded false, so the next call comes back here and
// repeats only the steps that are still open; init is called again each time.
void bind_engine(Binding& b) {
    char path[260];
    // A retry after a failed initialisation keeps the modules already loaded.
    if (!b.helper) {
        if (!CImpStatus::MakeModulePath(path, sizeof path, "o9Helper.dll") ||
            !(b.helper = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)))
            throw CImpException(IMP_ERR_MISSING, "o9Helper.dllが読み込めません", __LINE__);
    }
    if (!b.engine) {
        HMODULE engine = nullptr;
        if (!CImpStatus::MakeModulePath(path, sizeof path, "BinEngine.dll") ||
            !(engine = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)))
            throw CImpException(IMP_ERR_MISSING, "BinEngine.dllが読み込めません", __LINE__);
        auto init = reinterpret_cast<InitBinEngine_fn>(reinterpret_cast<void*>(GetProcAddress(engine, "InitBinEngine")));
        auto fnlz = reinterpret_cast<FnlzBinEngine_fn>(reinterpret_cast<void*>(GetProcAddress(engine, "FnlzBinEngine")));
        auto run = reinterpret_cast<iVRK_Binarize_fn>(reinterpret_cast<void*>(GetProcAddress(engine, "iVRK_Binarize")));
        // The pointers stay in locals until all three are found, so b.engine is never set beside a
        // missing function. After a failure the engine is freed and the next call loads it afresh.
        if (!init || !fnlz || !run) {
            FreeLibrary(engine);
            throw CImpException(IMP_ERR_MISSING, "BinEngine.dllの関数ポインタの読み込みに失敗しました", __LINE__);
        }
        b.engine = engine;
        b.init = init;
        b.fnlz = fnlz;
        b.binarize = run;
    }
    const int r = b.init();
    if (r != 0) throw CImpException(IMP_ERR_MISSING, __LINE__, "InitBinEngine失敗; retc = %d", r);
}

void binarize_compound_tvip(CImpImage& dst, const CImpImage& src, const BinEngine_Params& param,
                            iVRK_Binarize_fn run) {
    if (src.bpp() != 8)
        throw CImpException(IMP_ERR_MISSING, __LINE__, "%s: binarize_tvip: bpp !=8 ", "binarize_compound_tvip");
    // The engine is told only the width, not the row length, so rows with padding bytes would
    // shift every row after the first.
    if (src.width != src.xbyte)
        throw CImpException(IMP_ERR_MISSING, __LINE__, "%s: xsize != xbyte", "binarize_compound_tvip");
    if (!run) throw CImpException(IMP_ERR_MISSING, __LINE__, "%s: BinEngine.dll not loaded", "binarize_compound_tvip");
    // The engine writes packed rows; a buffer of the aligned size holds them whatever the
    // engine does with the row ends.
    CImpImage packed = src.Dup(1);
    BinEngine_Params copy = param;
    BinEngine_Image in{src.img, src.width, src.height, src.xres};
    BinEngine_Image out{packed.img, src.width, src.height, src.xres};
    const int r = run(&in, &out, &copy);
    if (r != 0)
        throw CImpException(IMP_ERR_MISSING, __LINE__, "%s: iVRK_Binarize() error; retc = %d", "binarize_compound_tvip", r);
    CImpImage result = src.Dup(1);
    // Engine rows follow each other without padding: at width 20 a row takes (20 + 7) / 8 = 3
    // bytes, so row 2 starts at byte 6. Each is copied to where lp(y) places it.
    const size_t packedRow = (size_t)(src.width + 7) / 8;
    for (LONG y = 0; y < src.height; y++) std::memcpy(result.lp(y), packed.img + packedRow * y, packedRow);
    result.Not();
    dst.Set(result);
}

}  // namespace

namespace CImpBinarize {

const BinEngine_Params* BinarizeIvrkDefaultParam() { return &kIvrkDefault; }

void BinarizeIvrk(CImpImage& dst, const CImpImage& src, const BinEngine_Params* param) {
    if (!src.img) throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s: src.img == NULL", "BinarizeIvrk");
    if (src.bpp() == 1) {
        dst.Set(binimpl::deep_copy(src));
        return;
    }
    if (src.bpp() != 8) throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s: src.bpp() != 8", "BinarizeIvrk");
    Binding& b = binding();
    iVRK_Binarize_fn run;
    {
        std::lock_guard<std::mutex> guard(b.lock);
        if (!b.loaded) {
            bind_engine(b);
            b.loaded = true;
        }
        run = b.binarize;
    }
    CImpImage work = binimpl::deep_copy(src);
    // The padding becomes real columns below, so it repeats the last pixel of its row and brings
    // no false contrast: at width 10 and xbyte 12, columns 10 and 11 take the value of column 9.
    for (LONG y = 0; y < work.height; y++) {
        BYTE* row = work.lp(y);
        for (LONG x = work.width; x < work.xbyte; x++) row[x] = row[work.width - 1];
    }
    work.width = work.xbyte;
    CImpImage out;
    binarize_compound_tvip(out, work, param ? *param : kIvrkDefault, run);
    // Drops the added columns again by narrowing the width; the pixel rows stay where they are.
    out.width = src.width;
    dst.Set(out);
}

}  // namespace CImpBinarize
