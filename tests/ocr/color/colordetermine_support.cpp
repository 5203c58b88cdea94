#include "colordetermine_support.h"

#include <filesystem>

#include "globaldata.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace colordet {

bound_bincore::bound_bincore(const std::string& built_file, const std::string& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::copy_file(built_file, folder + "/libO9ipbincore.so", fs::copy_options::overwrite_existing);
    HMODULE m = LoadLibraryA((plat::unmap_path(folder) + "\\O9ipbincore.dll").c_str());
    if (!m) return;
    ocr_bincore_entries e;
    e.noize_remove_fast =
        plat::proc_cast<Niblack_DeltaG_NoizeRemove_fastFn>(GetProcAddress(m, "Niblack_DeltaG_NoizeRemove_fast"));
    e.noize_remove_tensen_fast = plat::proc_cast<Niblack_DeltaG_NoizeRemove_Tensen_fastFn>(
        GetProcAddress(m, "Niblack_DeltaG_NoizeRemove_Tensen_fast"));
    e.spnibfast = plat::proc_cast<NDG_SPNibFastFn>(GetProcAddress(m, "NDG_SPNibFast"));
    e.free_bin_img = plat::proc_cast<FreeBinImgFn>(GetProcAddress(m, "FreeBinImg"));
    if (!e.noize_remove_fast || !e.noize_remove_tensen_fast || !e.spnibfast || !e.free_bin_img) {
        FreeLibrary(m);
        return;
    }
    ocr_globals.bincore = m;
    ocr_globals.bincore_entries = e;
    module_ = m;
}

bound_bincore::~bound_bincore() {
    ocr_globals.bincore_entries = {};
    ocr_globals.bincore = nullptr;
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
}

int bound_bincore::counter(const char* name) const {
    using counter_fn = int (*)();
    auto fn = module_ ? plat::proc_cast<counter_fn>(GetProcAddress(static_cast<HMODULE>(module_), name)) : nullptr;
    return fn ? fn() : -1;
}

}  // namespace colordet
