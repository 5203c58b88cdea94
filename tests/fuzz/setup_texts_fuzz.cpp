// The station's model-id file and the install-version check's texts over arbitrary bytes.
// Input: a selector byte, then for the model-id file its text, for the version check the
// entry and the installed list separated by a newline.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "StationState.h"
#include "VersionCheck.h"
#include "win32/paths.h"

namespace {

std::string g_folder;

void set_up_root() {
    if (!g_folder.empty()) return;
    // Under the fuzz root when one is given (a small folder: missing names are looked up
    // without case in it).
    const char* root = std::getenv("SCANSUITE_ROOT");
    std::string tmpl = std::string(root && *root ? root : "/tmp") + "/setup-texts-XXXXXX";
    const char* made = mkdtemp(&tmpl[0]);
    g_folder = made ? made : "/tmp";
    plat::set_root(g_folder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* seeds = std::getenv("FUZZ_SEEDS");
    if (!seeds) return 0;
    std::ofstream(std::string(seeds) + "/ids", std::ios::binary) << std::string(1, '\0')
                                                                  << "; ids\n5,vq-5100QZ\n9,vq-9000,A;B\n";
    std::ofstream(std::string(seeds) + "/check", std::ios::binary) << std::string(1, '\1')
                                                                    << "PD01:2.0.0:00,UP\nPD03:1.5.0:00;PD01:1.9.9:00";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    set_up_root();
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const size_t cut = text.find('\n');
        std::string entry = text.substr(0, cut);
        std::string list = cut == std::string::npos ? std::string() : text.substr(cut + 1);
        entry.push_back(0);
        list.push_back(0);
        Versioncheck(&entry[0], &list[0], 0);
    } else {
        std::ofstream(g_folder + "/oxScanner.id", std::ios::binary | std::ios::trunc) << text;
        wqtw::LookUpModel(plat::unmap_path(g_folder), "vq-5100QZ");
        wqtw::LookUpModel(plat::unmap_path(g_folder), text.substr(0, 40));
    }
    return 0;
}
