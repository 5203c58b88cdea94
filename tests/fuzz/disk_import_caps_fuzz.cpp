// Fuzz target: capability triplets of the disk-import mode with arbitrary containers, as
// the driver passes them on from the application, mixed with mode choices so that every
// mode's answers are reached. The core lives on from one input to the next, as it does in
// the driver's process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CapContainers.h"
#include "DiskImportCore.h"
#include "win32/memory.h"

namespace {

const TW_UINT16 kCaps[] = {
    ICAP_PIXELTYPE, ICAP_UNITS, CAP_DUPLEXENABLED, ICAP_FILTER, ICAP_ORIENTATION, ICAP_XRESOLUTION,
    ICAP_YRESOLUTION, ICAP_SUPPORTEDSIZES, ICAP_BITDEPTH, ICAP_EXT_PAPERWIDTH, ICAP_EXT_LONGPAGELENGTH,
    ICAP_EXT_BACKGROUNDCOLOR, CAP_EXT_FEEDSIDEORDER, ICAP_EXT_CACHEMODE, CAP_DUPLEX, CAP_FEEDERLOADED,
    CAP_FEEDERENABLED, CAP_SUPPORTEDCAPS, CAP_SERIALNUMBER, ICAP_PHYSICALWIDTH, ICAP_FRAMES, CAP_XFERCOUNT,
    ICAP_AUTOMATICDESKEW, ICAP_EXT_LENGTHDETECTION, CAP_EXT_DISKIMPORT_FIXEDLIST, CAP_EXT_DISKIMPORT_PATH,
    CAP_EXT_DISKIMPORT_FILETYPES, CAP_EXT_DISKIMPORT_ENDMARK, CAP_EXT_DISKIMPORT_WAITTIME,
    CAP_EXT_DISKIMPORT_RENAMEAFFIX, CAP_EXT_DISKIMPORT_WATCHFOLDER, CAP_EXT_DISKIMPORT_AFTERIMPORT,
    CAP_EXT_DISKIMPORT_EXCEPTIONFOLDER, CAP_EXT_DISKIMPORT_PATH2, 0x7777,
};
const TW_UINT16 kConTypes[] = {0, TWON_ARRAY, TWON_ENUMERATION, TWON_ONEVALUE, TWON_RANGE, 0xFFFF, 9};

void WriteSeed(const char* folder, int n, const std::string& bytes) {
    const std::string path = std::string(folder) + "/seed" + std::to_string(n);
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

void WriteSeeds() {
    const char* folder = getenv("FUZZ_SEEDS");
    if (!folder) return;
    // cap index, message, container type, handle kind, then the container's bytes.
    WriteSeed(folder, 0, std::string("\x00\x06\x03\x00\x04\x00\x07\x00\x00\x00", 10));
    WriteSeed(folder, 1, std::string("\x19\x06\x03\x00\x0c\x00" "C:\\in\\\0", 13));
    WriteSeed(folder, 2, std::string("\x14\x06\x03\x00\x08\x00\x00\x00\x00\x00\x01\x00\x00\x00\x08\x00\x00\x00\x0b\x00", 20));
    WriteSeed(folder, 3, std::string("\x05\x01\x02\x00", 4));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WriteSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const TW_UINT16 capId = kCaps[data[0] % (sizeof(kCaps) / sizeof(kCaps[0]))];
    const TW_UINT16 msg = static_cast<TW_UINT16>(1 + data[1] % 8);
    const TW_UINT16 conType = kConTypes[data[2] % (sizeof(kConTypes) / sizeof(kConTypes[0]))];
    const uint8_t handleKind = data[3] % 4;
    const uint8_t* body = data + 4;
    const size_t bodySize = size - 4;

    if (handleKind == 3) {
        // A mode choice with the bytes as the record.
        TW_EXT_SCANNERINFO info{};
        std::memcpy(&info, body, bodySize < sizeof(info) ? bodySize : sizeof(info));
        CDiskImport::ExtraModeEntry(nullptr, DG_CONTROL, DAT_EXT_SCANNERINFO, MSG_SET, &info);
        return 0;
    }
    TW_CAPABILITY cap{capId, conType, nullptr};
    if (handleKind == 0) {
        cap.hContainer = GlobalAlloc(GHND, bodySize ? bodySize : 1);
        if (!cap.hContainer) return 0;
        if (bodySize) {
            std::memcpy(GlobalLock(cap.hContainer), body, bodySize);
            GlobalUnlock(cap.hContainer);
        }
    } else if (handleKind == 1) {
        uintptr_t v = 0;
        std::memcpy(&v, body, bodySize < sizeof(v) ? bodySize : sizeof(v));
        cap.hContainer = reinterpret_cast<HANDLE>(v | 1);  // no block of this process
    }
    CDiskImport::ExtraModeEntry(nullptr, DG_CONTROL, DAT_CAPABILITY, msg, &cap);
    // Whatever the record holds now (the request's block or the answer) is the caller's.
    if (cap.hContainer && GlobalSize(cap.hContainer)) GlobalFree(cap.hContainer);

    // The readers on their own.
    if (handleKind == 0 && bodySize) {
        TW_CAPABILITY direct{capId, TWON_ONEVALUE, GlobalAlloc(GHND, bodySize)};
        if (direct.hContainer) {
            std::memcpy(GlobalLock(direct.hContainer), body, bodySize);
            GlobalUnlock(direct.hContainer);
            TW_UINT16 cc = 0;
            TW_UINT32 value = 0;
            TW_FRAME frame{};
            std::string text;
            CDiskImport::ReadOneValueUInt32(&direct, &value, &cc);
            CDiskImport::ReadOneValueFrame(&direct, &frame, &cc);
            CDiskImport::ReadOneValueString(&direct, &text, &cc);
            GlobalFree(direct.hContainer);
        }
    }
    return 0;
}
