// The module's entry points and its load-time work.
#include <algorithm>
#include <cstring>
#include <exception>

#include "crop_engine.h"
#include "crop_geometry.h"
#include "crop_module.h"
#include "win32/memory.h"
#include "win32/module.h"

namespace crop {

SharePrimitives g_share;
EngineTable g_engine;

namespace {

// Fills the table during static initialisation. It must stay below g_engine in this file, since
// objects of one file are constructed in the order they are defined.
struct TableInit {
    TableInit() { ResetEngineTable(); }
} g_tableInit;
}  // namespace

void ResetEngineTable() {
    // The initialisers are matched by position, so their order must follow the fields of
    // EngineTable.
    g_engine = EngineTable{GetDocPos, GetDocPos2, GetDocPosNonSepareteMode, GetDocProcArea, SortDocProcArea, T3360_GetMiniImg, CropImg, CropImg2, GetCropPrm2};
}

// The share library is bound once: later calls skip it while g_share.module is set, but a failed
// load leaves that null and is tried again next time.
void AttachModule(const std::string& modulePath, bool bindShare) {
    if (bindShare && !g_share.module) {
        HMODULE m = LoadLibraryA("O9ipShare.dll");
        if (m) {
            g_share.module = m;
            // A small integer in place of a name asks GetProcAddress for an export by ordinal. The
            // lookup can give null, hence the test before ShareInit is called.
            g_share.ShareInit = plat::proc_cast<int (*)()>(GetProcAddress(m, reinterpret_cast<LPCSTR>(uintptr_t{94})));
            g_share.ShareRotateCrop24 = plat::proc_cast<RotateCropFn>(GetProcAddress(m, reinterpret_cast<LPCSTR>(uintptr_t{97})));
            g_share.ShareRotateCrop = plat::proc_cast<RotateCropFn>(GetProcAddress(m, reinterpret_cast<LPCSTR>(uintptr_t{98})));
            if (g_share.ShareInit) g_share.ShareInit();
        }
    }
    g_settings.LogMode = 0;
    // Cleared a second time, so that a load that fails partway cannot leave logging switched on.
    if (!LoadSettings(modulePath)) g_settings.LogMode = 0;
}

void DetachModule() { FreeSinCosTable(); }

}  // namespace crop

using namespace crop;

namespace {
// Position calls: the record checks of every export before the table load.
int load_table() { return SinCosTable() ? 0 : LoadSinCosTable(); }

// A position call's info word: cleared as the call starts, the module's word cleared with
// it; the call's word is the module's again when the call returns, whichever way.
struct PositionCall {
    PositionCall() {
        g_state.InfoFlags = 0;
        PublishInfo();
    }
    ~PositionCall() { PublishInfo(); }
    PositionCall(const PositionCall&) = delete;
    PositionCall& operator=(const PositionCall&) = delete;
};
}  // namespace

extern "C" {

int V7kGetDocPos(ImageRecord* image, ScanInfo* scan, int32_t, CropParam* result) {
    try {
        // Declared before the argument checks, so the info word is reset even for a rejected call.
        // On an exception its destructor publishes the word before the handler runs.
        const PositionCall call;
        WritePosInputBlock(image, scan, -1);
        if (!image || !scan || !result) return V7KCRPPR_ERR_NULL;
        // The table is loaded by the first position call that needs it and reused while
        // SinCosTable() is non-null; a load error is returned as it is.
        int r = load_table();
        if (r != 0) return r;
        r = SingleDocDriver(image, scan, &result->pos);
        WritePosOutputBlock(r, &result->pos);
        return r;
    } catch (...) {
        // No exception may cross the C interface, so whatever is thrown becomes this one code.
        return V7KCRPPR_ERR_MEMORY;
    }
}

int V7kGetDocPos2(ImageRecord* image, ScanInfo* scan, int32_t adjustMode, int32_t, CropParam* result) {
    try {
        const PositionCall call;
        WritePosInputBlock(image, scan, -1);
        if (!image || !scan || !result) return V7KCRPPR_ERR_NULL;
        int r = load_table();
        if (r != 0) return r;
        r = SingleDocDriver(image, scan, &result->pos);
        if (r == 0) {
            // Model 9 with the thick-paper check set to 1 overrides the caller's mode.
            // AdjustDocPos is the only step beyond V7kGetDocPos, so the change from engine form to
            // row form happens there; its result becomes the call's result.
            const int mode = scan->ScannerModel == 9 && scan->ThickPaperCheck == 1 ? V7KCRPPR_MOD_EXPAND : adjustMode;
            r = AdjustDocPos(image, &result->pos, mode, true);
        }
        WritePosOutputBlock(r, &result->pos);
        return r;
    } catch (...) {
        return V7KCRPPR_ERR_MEMORY;
    }
}

int V7kGetDocPosMulti(ImageRecord* image, ScanInfo* scan, int32_t adjustMode, int32_t, MultiCropParam* result) {
    try {
        const PositionCall call;
        WritePosInputBlock(image, scan, adjustMode);
        if (!image || !scan || !result) return V7KCRPPR_ERR_NULL;
        int r = load_table();
        if (r != 0) return r;
        r = MultiDocDriver(image, scan, result);
        if (r == 0) {
            // Limits the loop to the 40 entries of doc and condition, whatever the count says; the
            // count itself is not changed.
            const int n = std::min(std::max(result->count, 0), V7KCRPPR_MAX_DOCS);
            for (int i = 0; i < n; ++i) {
                const int a = AdjustDocPos(image, &result->doc[i], adjustMode, true);
                if (a == 0) continue;
                // A lone document's failure is the call's failure. With several, it is noted for
                // that document only and the rest are still adjusted: if the second of three fails
                // with -4, condition[1] becomes -4 and the call returns 0. A condition already set
                // is kept.
                if (n == 1) {
                    r = a;
                    break;
                }
                if (result->condition[i] == 0) result->condition[i] = a;
            }
        }
        WriteMultiOutputBlock(r, result);
        return r;
    } catch (...) {
        return V7KCRPPR_ERR_MEMORY;
    }
}

int V7kCropping(ImageRecord* source, CropParam* position, ImageRecord* destination, int32_t) {
    try {
        WriteCropInputBlock("[V7kCropping]", position, true);
        if (!source || !position || !destination) return V7KCRPPR_ERR_NULL;
        // Called through the table, so the entry currently installed in g_engine is the one that
        // runs.
        const int r = g_engine.CropImg(source, position, destination);
        WriteCropOutputBlock(r, nullptr);
        return r;
    } catch (...) {
        return V7KCRPPR_ERR_MEMORY;
    }
}

int V7kCropping2(ImageRecord* source, CropParam* position, ImageRecord* destination, int32_t) {
    try {
        WriteCropInputBlock("[V7kCropping2]", position, false);
        if (!source || !position || !destination) return V7KCRPPR_ERR_NULL;
        return g_engine.CropImg2(source, position, destination);
    } catch (...) {
        return V7KCRPPR_ERR_MEMORY;
    }
}

int V7kGetCropPrm2(ImageRecord* source, CropParam* position, ImageRecord* output, int32_t) {
    try {
        WriteCropInputBlock("[V7kGetCropPrm2]", position, false);
        if (!source || !position || !output) return V7KCRPPR_ERR_NULL;
        g_engine.GetCropPrm2(source, position, output);
        // Logged after the engine call, so the block shows the output record as that call left it.
        WriteCropOutputBlock(0, output);
        return 0;
    } catch (...) {
        return V7KCRPPR_ERR_MEMORY;
    }
}

int V7kFreeCroppedImg(void** handle, int32_t, int32_t, int32_t) {
    WriteFreeBlock();
    if (!handle) return V7KCRPPR_ERR_NULL;
    // The field still holds the freed handle afterwards, so the caller must clear it before
    // anything could free it again.
    GlobalFree(*handle);  // the caller's handle is left as it is
    return 0;
}

// Only checks its three pointers; nothing is read or written through them.
int V7kGetCroppedImg(void* a, void* b, void* c, int32_t) { return a && b && c ? 0 : V7KCRPPR_ERR_NULL; }

int V7kGetProcTime(int32_t, int32_t, int32_t, int32_t) { return 0; }

// A second symbol for the same code. The alias target must be defined in this file under its
// unmangled name, which extern "C" provides.
int V7kGetDocPosTest(int32_t, int32_t, int32_t, int32_t) __attribute__((alias("V7kGetProcTime")));

// Ask after a position call has returned: the word is zeroed when such a call starts and published
// again when it ends.
int V7kGetInfo(int32_t* out) {
    if (!out) return V7KCRPPR_ERR_NULL;
    *out = static_cast<int32_t>(ModuleInfo());
    return 0;
}

}  // extern "C"
