// A fresh folder holding a copy of the probe library and the chosen outside libraries,
// with the probe loaded from it through the platform loader.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "services_probe.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace probetest {

// A file to place beside the probe: the built file and the name it takes there.
struct Beside {
    std::string file;
    std::string name;
};

// A file of the build, named relative to the test program's folder.
inline std::string built(const char* relative) { return testsupport::from_program_folder(relative); }

inline const Beside kFakeMemcore{built(FAKE_MEMCORE_FILE), "libmemcore.so"};
inline const Beside kFakeMemcoreWithoutMsize{built(FAKE_MEMCORE_NOMSIZE_FILE), "libmemcore.so"};
inline const Beside kPthreadStandin{built(PTHREAD_STANDIN_FILE), "pthread.so"};
inline const Beside kPthreadWithoutTrylock{built(PTHREAD_NOTRYLOCK_FILE), "pthread.so"};

class ProbeFolder {
public:
    ProbeFolder(const std::string& linuxFolder, const std::vector<Beside>& beside) : folder_(linuxFolder) {
        namespace fs = std::filesystem;
        fs::create_directories(folder_);
        fs::copy_file(built(SERVICES_PROBE_FILE), folder_ + "/libservices_probe.so", fs::copy_options::overwrite_existing);
        for (const Beside& b : beside)
            fs::copy_file(b.file, folder_ + "/" + b.name, fs::copy_options::overwrite_existing);
    }
    ~ProbeFolder() { unload(); }
    ProbeFolder(const ProbeFolder&) = delete;
    ProbeFolder& operator=(const ProbeFolder&) = delete;

    // Loads the probe (its start-up code binds memcore); null table on failure.
    const ServicesProbe* load() {
        module_ = LoadLibraryA(windows_path("services_probe.dll").c_str());
        if (!module_) return nullptr;
        auto entry = plat::proc_cast<services_probe_fn>(GetProcAddress(module_, SERVICES_PROBE_ENTRY));
        return entry ? entry() : nullptr;
    }
    void unload() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }

    const std::string& folder() const { return folder_; }
    std::string windows_folder() const { return plat::unmap_path(folder_); }
    std::string windows_path(const std::string& name) const { return windows_folder() + "\\" + name; }

private:
    std::string folder_;
    HMODULE module_ = nullptr;
};

}  // namespace probetest
