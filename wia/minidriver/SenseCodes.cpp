/*
 * Turns a scanner's sense data into one driver error code by searching a fixed table for the sense
 * key and the combined ASC and ASCQ.
 */
#include "SenseCodes.h"

namespace wiadrv {
namespace {

struct SenseCode {
    BYTE key;
    WORD ascAscq;
    DWORD code;
};

constexpr SenseCode kCodes[] = {
    {2, 0x0002, 5010}, {2, 0x8001, 5011},
    {3, 0x4300, 5018}, {3, 0x8001, 5012}, {3, 0x8002, 5013}, {3, 0x8003, 5014}, {3, 0x8004, 5015},
    {3, 0x8007, 5036}, {3, 0x8008, 5016}, {3, 0x8010, 5017}, {3, 0x8013, 5039}, {3, 0x8014, 5026},
    {4, 0x4400, 5019}, {4, 0x8001, 5020}, {4, 0x8002, 5021}, {4, 0x8003, 5022}, {4, 0x8004, 5023},
    {4, 0x8005, 5024}, {4, 0x8006, 5025}, {4, 0x8007, 5037}, {4, 0x8008, 5038}, {4, 0x8014, 5026},
    {5, 0x1A00, 5040}, {5, 0x2000, 5027}, {5, 0x2400, 5028}, {5, 0x2500, 5029}, {5, 0x2600, 5030},
    {5, 0x2C02, 5031},
    {11, 0x4500, 5041}, {11, 0x4700, 5033}, {11, 0x8001, 5034}, {11, 0x8003, 5042},
};

}  // namespace

DWORD DriverErrorFromSense(BYTE senseKey, BYTE asc, BYTE ascq) {
    // The upper bits of the sense byte carry flags, not the key.
    const BYTE key = senseKey & 0x0F;
    if (key == 6) return 5032;  // unit attention, whatever the ASC
    // ASC 0x80 with ASCQ 0x14 makes 0x8014, which gives 5026 under key 3 or 4; a combination not
    // in the table gives kDriverErrorUnknown.
    const WORD ascAscq = static_cast<WORD>((asc << 8) | ascq);
    for (const SenseCode& c : kCodes)
        if (c.key == key && c.ascAscq == ascAscq) return c.code;
    return kDriverErrorUnknown;
}

}  // namespace wiadrv
