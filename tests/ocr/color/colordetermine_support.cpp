/*
 * Puts a built engine library into a folder, loads it from there and publishes its entry points in
 * ocr_globals until the object is destroyed. Nothing is published unless all four entries are
 * found and, when a memcore file is given, its three control functions as well. The two counts are
 * worked out from the call log of that memcore; without one they answer 0 and a request for a
 * failure does nothing.
 */
#include "colordetermine_support.h"

#include <filesystem>
#include <set>
#include <string>

#include "globaldata.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace colordet {

bound_bincore::bound_bincore(const std::string& built_file, const std::string& folder,
                             const std::string& memcore_file) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::copy_file(built_file, folder + "/libO9ipbincore.so", fs::copy_options::overwrite_existing);
    if (!memcore_file.empty())
        fs::copy_file(memcore_file, folder + "/libmemcore.so", fs::copy_options::overwrite_existing);
    // Both files must be in the folder by now, because loading the engine also brings in memcore.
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
    if (!memcore_file.empty()) {
        // Loaded by the engine itself as it came in; the engine's reference keeps it.
        HMODULE memcore = GetModuleHandleA((plat::unmap_path(folder) + "\\memcore.dll").c_str());
        if (memcore) {
            count_ = plat::proc_cast<fake_memcore_count_fn>(GetProcAddress(memcore, FAKE_MEMCORE_COUNT));
            call_ = plat::proc_cast<fake_memcore_call_fn>(GetProcAddress(memcore, FAKE_MEMCORE_CALL));
            fail_nth_ = plat::proc_cast<fake_memcore_fail_nth_fn>(GetProcAddress(memcore, FAKE_MEMCORE_FAIL_NTH));
        }
        if (!count_ || !call_ || !fail_nth_) {
            // Cleared because the counting loops test this pointer alone; left set, it would lead
            // them into a library that may be unloaded.
            count_ = nullptr;
            FreeLibrary(m);
            return;
        }
    }
    ocr_globals.bincore = m;
    ocr_globals.bincore_entries = e;
    module_ = m;
}

bound_bincore::~bound_bincore() {
    // The globals are emptied before the library goes, so they never hold pointers into unloaded
    // code.
    ocr_globals.bincore_entries = {};
    ocr_globals.bincore = nullptr;
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
}

int bound_bincore::allocations() const {
    int n = 0;
    for (int i = 0; count_ && i < count_(); ++i) {
        const std::string entry = call_(i)->entry;
        n += entry == "malloc__" || entry == "calloc__" || entry == "realloc__";
    }
    return n;
}

int bound_bincore::live_blocks() const {
    // Replays the log in call order, since a freed address may be handed out again. A realloc that
    // fails leaves the old block live.
    std::set<void*> live;
    for (int i = 0; count_ && i < count_(); ++i) {
        const FakeMemcoreCall* c = call_(i);
        const std::string entry = c->entry;
        if ((entry == "malloc__" || entry == "calloc__") && c->result) live.insert(c->result);
        if (entry == "realloc__" && c->result) live.erase(c->block), live.insert(c->result);
        if (entry == "free__" && c->block) live.erase(c->block);
    }
    return static_cast<int>(live.size());
}

void bound_bincore::fail_nth(int n) const {
    if (fail_nth_) fail_nth_(n);
}

}  // namespace colordet
