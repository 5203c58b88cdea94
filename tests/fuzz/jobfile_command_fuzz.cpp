// Fuzz target: the bytes as one command for the job link's Escape: a 10-byte command block,
// then the command's data, held in a buffer of exactly its length so that any read or write
// past it is caught. The settings live on between inputs, as they do between jobs.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QzMgrJsonCom.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

CQZMGRJSONCOMStiObj* Object() {
    static CQZMGRJSONCOMStiObj* object = [] {
        char tmpl[] = "/tmp/jobfile_fuzz_XXXXXX";
        const char* dir = mkdtemp(tmpl);
        if (!dir) std::abort();
        static std::string folder = dir;
        std::atexit([] { std::filesystem::remove_all(folder); });
        plat::set_root(folder);
        // The job link loads and frees "shell32.dll" per lookup; held here, its coverage
        // counters stay mapped for the fuzzer.
        if (!LoadLibraryA("shell32.dll")) std::abort();
        // The scan manager's folder exists, so OBJECT POSITION writes its file.
        std::filesystem::create_directories(plat::map_path("C:\\ProgramData\\Melkora\\QzManager\\Application\\Tmp"));
        void* made = nullptr;
        if (FAILED(CQZMGRJSONCOMStiObj::Create(nullptr, qzmgr::IID_IQZMGRJSONCOMStiDev, &made))) std::abort();
        return static_cast<CQZMGRJSONCOMStiObj*>(static_cast<IQZMGRJSONCOMStiDev*>(made));
    }();
    return object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < kScsiEscapeCdbSize) return 0;
    CQZMGRJSONCOMStiObj* object = Object();
    std::vector<BYTE> data(bytes + kScsiEscapeCdbSize, bytes + size);
    SCSI_ESCAPE_STATUS status{};
    SCSI_ESCAPE_COMMAND record;
    std::memset(&record, 0, sizeof(record));
    record.RecordSize = sizeof(record);
    record.Function = kScsiEscapeFnExecute;
    record.CdbLength = kScsiEscapeCdbSize;
    std::memcpy(record.Cdb, bytes, kScsiEscapeCdbSize);
    record.DataLength = static_cast<DWORD>(data.size());
    record.DataAddress = data.empty() ? nullptr : data.data();
    record.StatusAddress = &status;
    IQZMGRJSONCOMStiDev* device = object;
    if (device->Escape(kScsiEscapeDataIn, &record, sizeof(record), record.DataAddress, record.DataLength, nullptr) !=
        S_OK)
        std::abort();
    if (status.RequestStatus != 1 && status.RequestStatus != 4) std::abort();
    return 0;
}
