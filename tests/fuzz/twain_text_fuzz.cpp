// Fuzz target: the bytes as a capability's container (in a movable global block, as the
// application hands it over) and as the record of a triplet, rendered as the mode data
// sources' log texts. Frame and text handles inside the records are arbitrary values, so
// handles that are no blocks are exercised too.
#include <cstdint>
#include <cstring>
#include <vector>

#include "TwainDataText.h"
#include "win32/memory.h"

namespace {

// Every code with a text. DAT_EXT_INQUIRYVPD is left out: its record holds a size pointer
// that the text reads through, which no check can make safe for an arbitrary value.
const TW_UINT16 kCodes[] = {
    DAT_CAPABILITY,     DAT_IDENTITY,        DAT_PENDINGXFERS,   DAT_SETUPMEMXFER,   DAT_STATUS,
    DAT_USERINTERFACE,  DAT_IMAGEINFO,       DAT_IMAGEMEMXFER,   DAT_EXTIMAGEINFO,   DAT_ENTRYPOINT,
    DAT_INQUIRY,        DAT_EXT_INQUIRY2,    DAT_EXT_STATUS,     DAT_EXT_ENDORSER,   DAT_EXT_ENDORSER32,
    DAT_EXT_SCANNERINFO, DAT_EXT_OPTIONSCANNERINFO, DAT_EXT_HWSTATUS, DAT_EXT_HWSTATUS_OMNIX, DAT_EXT_HWSTATUS2,
    DAT_EXT_HWSTATUS2_OMNIX, DAT_EXT_INTERNALERROR, DAT_EXT_STATUS2, DAT_EXT_EEPROMDATA, DAT_EXT_DEVICEINFO,
    DAT_NULL,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const TW_UINT16 cap = static_cast<TW_UINT16>(data[0] | (data[1] << 8));
    const TW_UINT16 conType = static_cast<TW_UINT16>(3 + data[2] % 5);  // the four kinds and one other
    const uint8_t* body = data + 4;
    const size_t bodySize = size - 4;

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bodySize ? bodySize : 1);
    if (!block) return 0;
    if (bodySize) {
        std::memcpy(GlobalLock(block), body, bodySize);
        GlobalUnlock(block);
    }
    TW_CAPABILITY capability{cap, conType, block};
    tvip::DataText(DAT_CAPABILITY, &capability);

    // Records are read at their TWAIN sizes: the copy is padded so each fits, and the count
    // of extended image informations is held to what the copy holds, as the standard asks of
    // the application.
    std::vector<uint8_t> record(4096, 0);
    std::memcpy(record.data(), body, bodySize < record.size() ? bodySize : record.size());
    const TW_UINT16 DAT = kCodes[data[3] % (sizeof(kCodes) / sizeof(kCodes[0]))];
    if (DAT == DAT_EXTIMAGEINFO) {
        TW_UINT32 n;
        std::memcpy(&n, record.data(), 4);
        n %= (record.size() - offsetof(TW_EXTIMAGEINFO, Info)) / sizeof(TW_INFO) + 1;
        std::memcpy(record.data(), &n, 4);
    }
    if (DAT != DAT_CAPABILITY) tvip::DataText(DAT, record.data());
    GlobalFree(block);
    return 0;
}
