// The engine's life cycle: process attach and detach, initialisation and release.
#include <cstring>
#include <string>

#include "apicheck.h"
#include "apitools.h"
#include "bigram.h"
#include "dbgocr.h"
#include "engineparam.h"
#include "extengine.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_pthread.h"
#include "ocr_dictionaries.h"
#include "ocrlang.h"
#include "win32/module.h"

namespace {

// Brings the engine up and takes it down around one shared state, ocr_globals. Initialisation
// checks the arguments, settles the encoding, loads the dictionaries, then the extension engines,
// the optional language module under Shift-JIS, and last the two helper DLLs that lie in the
// engine's own folder. The initialised flag of the dictionary set guards both ends: a second start
// is refused while it is set, and the end call returns at once while it is clear. Exceptions
// become a status, so none leaves an exported function.
const char kBincoreLibrary[] = "O9ipbincore.dll";
const char kTablecoreLibrary[] = "O9iptablecore.dll";

}  // namespace

namespace {

// Run when the library is loaded and unloaded, after the allocator's binding is made and
// before it is undone.
__attribute__((constructor(200))) void engine_loaded() { ocr_process_attach(); }
// Constructors with lower priority numbers run first and destructors run in the reverse order, so
// the same 200 gives both the late attach and the early detach.
__attribute__((destructor(200))) void engine_unloaded() { ocr_process_detach(); }

// The handle is cleared through the pointer, so a second call on the same variable does nothing.
void unload(HMODULE* m) {
    if (*m) FreeLibrary(*m);
    *m = nullptr;
}

void unbind_bincore() {
    unload(&ocr_globals.bincore);
    // The entries point into the module just released, so they must go with it.
    ocr_globals.bincore_entries = {};
}

bool bind_bincore(const std::string& folder) {
    HMODULE m = LoadLibraryA((folder + "\\" + kBincoreLibrary).c_str());
    if (!m) return false;
    // The entries are collected in a local table and published only when all four have been found.
    // The globals therefore never hold a module with a partly filled table.
    ocr_bincore_entries e;
    e.noize_remove_fast =
        plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(GetProcAddress(m, "Niblack_DeltaG_NoizeRemove_fast"));
    e.noize_remove_tensen_fast = plat::proc_cast<Niblack_DeltaG_NoizeRemove_Tensen_fastFn>(
        GetProcAddress(m, "Niblack_DeltaG_NoizeRemove_Tensen_fast"));
    e.spnibfast = plat::proc_cast<NDG_SPNibFastFn>(GetProcAddress(m, "NDG_SPNibFast"));
    e.free_bin_img = plat::proc_cast<FreeBinImgFn>(GetProcAddress(m, "FreeBinImg"));
    if (!e.noize_remove_fast || !e.noize_remove_tensen_fast || !e.spnibfast || !e.free_bin_img) {
        FreeLibrary(m);
        return false;
    }
    ocr_globals.bincore = m;
    ocr_globals.bincore_entries = e;
    return true;
}

}  // namespace

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init_globalization(const char* path1, const char* path2, const char* path3,
                                                             const char* path4, const char* path5, const char* path6,
                                                             const char* path7, const char* path8, const char* path9,
                                                             const char* path10, const char* encoding,
                                                             const ocr_init_options* options) try {
    ocr_dictionary_set& set = ocr_globals.dictionaries;
    if (set.initialised) return OCR_STATUS_ALREADY_INITIALISED;
    const char* const paths[10] = {path1, path2, path3, path4, path5, path6, path7, path8, path9, path10};
    if (ocr_status s = apicheck_check_init_args(paths, encoding, options)) return s;
    set.sse2 = ocr_cpu_has_sse2();

    static const struct {
        const char* name;
        uint32_t mode;
    } kEncodings[] = {{"SHIFT_JIS", OCR_ENCODING_SHIFT_JIS},
                      {"EUC_KR", OCR_ENCODING_EUC_KR},
                      {"GBK", OCR_ENCODING_GBK},
                      {"BIG5", OCR_ENCODING_BIG5},
                      {"ASCII", OCR_ENCODING_ASCII}};
    // Zero stands for no match. The comparison is exact, so "shift_jis" in lower case ends in
    // OCR_STATUS_ENCODING.
    uint32_t mode = 0;
    for (const auto& e : kEncodings)
        if (std::strcmp(encoding, e.name) == 0) mode = e.mode;
    if (!mode) return OCR_STATUS_ENCODING;
    ocr_globals.encoding_mode = mode;

    HMODULE self = GetModuleHandleA(OCRCORE_LIBRARY_NAME);
    char own[260] = {0};
    DWORD n = self ? GetModuleFileNameA(self, own, sizeof own) : 0;
    // GetModuleFileNameA returns the buffer size when the path was cut short, so 260 is as much a
    // failure as 0.
    if (n == 0 || n >= sizeof own) return OCR_STATUS_MISSING_LIBRARY;
    std::string folder(own, n);
    size_t cut = folder.find_last_of('\\');
    // "C:\app\core.dll" becomes "C:\app"; the separator is put back when a library name is
    // appended.
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);

    if (int d = init_load_dictionaries(paths, 7, &set)) {
        // A failed start keeps nothing: no end call will come for it.
        init_free_dictionaries(&set);
        ocr_status s = static_cast<ocr_status>(d);
        return apitools_make_status(&s, OCR_STAGE_API);
    }
    // Set as soon as the dictionaries are held. The failure returns below leave it at 1, so
    // zuvo_ocr_end can still release the stages already done.
    set.initialised = 1;

    extengine_load_stamp_dll();
    extengine_load_handwriting();
    if (mode == OCR_ENCODING_ASCII) extengine_load_alnum();
    extengine_load_anks();

    if (mode == OCR_ENCODING_SHIFT_JIS) {
        uint32_t word = options ? options->option_word : OCR_DEFAULT_INIT_OPTION_WORD;
        // Bit 0 of the option word asks for the language module; without an options block the
        // default word decides. The ninth and tenth paths belong to that module.
        if (word & 1) {
            int rc = ocrlang_init(folder.c_str(), path9, path10);
            if (rc != 0) {
                // Zero keeps zuvo_ocr_end from ending a module that did not start.
                set.language_module = 0;
                if (rc == 7) return OCR_STATUS_NO_LANGUAGE_MODULE;
                if (rc == 1) return OCR_STATUS_NO_MEMORY;
                return OCR_STATUS_LANGUAGE_INIT;
            }
            set.language_module = 1;
        } else {
            set.language_module = 0;
        }
    }

    ocr_dbg_initialize(0);

    if (!bind_bincore(folder)) {
        unbind_bincore();
        return OCR_STATUS_MISSING_LIBRARY;
    }
    ocr_globals.tablecore = LoadLibraryA((folder + "\\" + kTablecoreLibrary).c_str());
    if (!ocr_globals.tablecore) {
        // The two libraries are kept together or not at all, so the first is given back when the
        // second is missing.
        unbind_bincore();
        return OCR_STATUS_MISSING_LIBRARY;
    }

    zuvo_ocr_end_bigram();
    mqdf_free_set(&set);
    reset_engine_params();
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init(const char* path1, const char* path2, const char* path3,
                                               const char* path4, const char* path5, const char* path6,
                                               const char* path7, const char* path8, const char* path9,
                                               const char* path10, uint32_t optionWord) try {
    // An options block is passed here in every case, so optionWord decides about the language
    // module and the default word is not used.
    ocr_init_options options{8, optionWord};
    return zuvo_ocr_init_globalization(path1, path2, path3, path4, path5, path6, path7, path8, path9, path10,
                                       "SHIFT_JIS", &options);
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end(void) try {
    ocr_dictionary_set& set = ocr_globals.dictionaries;
    if (!set.initialised) return 0;
    // Cleared before the releases, so a repeated end call returns 0 without releasing anything
    // twice.
    set.initialised = 0;
    ocr_globals.encoding_mode = 0;
    zuvo_ocr_end_bigram();
    mqdf_free_set(&set);

    extengine_end_anks();
    extengine_end_alnum();
    if (extengine_handwriting_loaded()) extengine_end_handwriting();
    extengine_unload_stamp_dll();

    // The fast detailed-matching table built without SSE2 goes with the loader's tables.
    init_free_dictionaries(&set);

    // Only a module whose initialisation succeeded has 1 here.
    if (set.language_module == 1) ocrlang_end();
    set.language_module = 0;

    ocr_dbg_unload();
    unbind_bincore();
    unload(&ocr_globals.tablecore);

    // The thread's data goes last, and a nonzero detail from it is returned with the API stage
    // merged in.
    int d = globaldata_end_thread();
    return d ? (OCR_STAGE_API | static_cast<uint32_t>(d)) : 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}
