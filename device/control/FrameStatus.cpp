// The 16-bit status of a failed operation: from the transport error kind, and for a
// CHECK CONDITION from the sense key and the ASC/ASCQ pair of the last sense data.
#include "Frame.h"
#include "Transport.h"

namespace vq {

namespace {

constexpr BYTE kKeyNoSense = 0x0;
constexpr BYTE kKeyRecovered = 0x1;
constexpr BYTE kKeyNotReady = 0x2;
constexpr BYTE kKeyMedium = 0x3;
constexpr BYTE kKeyHardware = 0x4;
constexpr BYTE kKeyIllegalRequest = 0x5;
constexpr BYTE kKeyUnitAttention = 0x6;
constexpr BYTE kKeyAborted = 0xB;
constexpr BYTE kEndOfMediumBit = 0x40;

constexpr WORD kStatusUnknownSense = 269;
constexpr WORD kStatusBusy = 268;

WORD MediumError(BYTE asc, BYTE* ascq, WORD family) {
    if (asc != 0x80) return kStatusUnknownSense;
    switch (*ascq) {
    case 0x01: return 271;
    case 0x02: return 272;
    case 0x03: return 273;  // hopper empty
    case 0x04: return 4;
    case 0x07: return (family == 0 || family == 5) ? 272 : 10;
    case 0x0C: return 375;
    case 0x10: return 300;
    case 0x13: return 0x8003;  // no data yet
    case 0x14: return 305;
    case 0x20: return 317;
    case 0x30: return 271;
    case 0x31: return 360;
    case 0x32: return 369;
    case 0x33:
        // Reported from now on as its newer code, so SC_GetLastError gives 0x80/0x35.
        *ascq = 0x35;
        return 372;
    case 0x34: return 373;
    case 0x35: return 372;
    case 0x80: return 317;
    default: return kStatusUnknownSense;
    }
}

WORD AbortedCommand(BYTE asc, BYTE ascq) {
    if (asc == 0x80 && ascq == 0x03) return 294;
    if (asc == 0x80 && ascq == 0x01) return 341;
    if (ascq == 0 && (asc == 0x43 || asc == 0x47 || asc == 0x48 || asc == 0x4E)) return 341;
    return kStatusUnknownSense;
}

WORD FromSense(BYTE* sense, WORD family) {
    const BYTE keyByte = sense[kSenseKeyByte];
    const BYTE key = keyByte & 0x0F;
    const BYTE asc = sense[kSenseAscByte];
    BYTE* ascq = &sense[kSenseAscqByte];
    switch (key) {
    case kKeyNoSense:
        // A CHECK CONDITION without a sense key is still a failed command.
        return (keyByte & kEndOfMediumBit) ? kStatusEndOfMedium : kStatusUnknownSense;
    case kKeyRecovered: return kStatusUnknownSense;
    case kKeyNotReady: return kStatusNotReady;  // whatever the ASC/ASCQ: never a success
    case kKeyMedium: return MediumError(asc, ascq, family);
    case kKeyHardware:
        if (asc == 0x47 && *ascq == 0x00) return kStatusUnknownSense;
        if (asc == 0x80 && *ascq == 0x80) return 304;
        return 296;
    case kKeyIllegalRequest: return (asc == 0 && *ascq == 0) ? 297 : 295;
    case kKeyUnitAttention: return kStatusBusy;
    case kKeyAborted: return AbortedCommand(asc, *ascq);
    default: return kStatusUnknownSense;  // keys 7 to 10 and 12 to 15
    }
}

}  // namespace

WORD MapStatus(DWORD errorKind, BYTE* sense, WORD family) {
    switch (errorKind) {
    case kTransportNoMemory: return kStatusNoObject;
    case kTransportCheckCondition:
        if (!sense) return kStatusNullHandle;
        return FromSense(sense, family);
    case kTransportBusy:
    case kTransportReservationConflict: return kStatusBusy;
    default:
        // Kinds 1, 6, 8, 9 and 10, and an operation that failed without sending (kind 0)
        // or with a kind no transport of this library sets.
        return kStatusNullHandle;
    }
}

WORD MapScannerStatus(CScanFunc* scanner) {
    if (!scanner) return kStatusNullHandle;
    CASPI* transport = scanner->Transport();
    if (!transport) return kStatusNullHandle;
    const SCANNER_TABLE* record = scanner->Record();
    return MapStatus(transport->ErrorKind(), transport->SenseBuffer(), record ? record->wFamily : 0);
}

}  // namespace vq
