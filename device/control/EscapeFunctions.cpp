/*
 * Carries out the escape functions that need more than one call to the scanner class: choosing a
 * stored curve, computing and sending a tone curve, testing what the firmware can do, and reading
 * a page to its end. The curve choice works on memory alone, while the others send commands and
 * take the command lock themselves. Page reading shares the scan session's state with the normal
 * reading path and marks there when the data is used up. The mode words are one global set that
 * the escape settings write.
 */
#include "EscapeFunctions.h"

#include <cstring>

#include "Frame.h"
#include "GeometryExports.h"
#include "ScanSession.h"
#include "WindowParams.h"
#include "capabilities/ScannerRecord.h"

namespace vq {

namespace {

constexpr DWORD kFunctionWideToneEntries = 0x80000038;
constexpr BYTE kDataTypeToneCurve = 0x81;
constexpr BYTE kVendorPage = 0xF0;
constexpr BYTE kFirmwareCheckPageLength = 144;

EscapeModeWords g_modes;

WORD Le16At(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

bool KeyIn(WORD key, std::initializer_list<WORD> keys) {
    for (WORD k : keys)
        if (k == key) return true;
    return false;
}

bool KeyInRange(WORD key, WORD low, WORD high) { return key >= low && key <= high; }

}  // namespace

EscapeModeWords& EscapeModes() { return g_modes; }
void ResetEscapeModes() { g_modes = EscapeModeWords(); }

// The kind, and for kind 1 also the form, selects the row; the variant selects the column. Kind 6
// with variant 2 gives row 2, column 1 and so table 15.
LONG CurveTableIndex(WORD kind, WORD variant, WORD form) {
    static const LONG kIndexes[4][4] = {
        {10, 11, 18, 8},  // kind 1, form 5
        {6, 7, 17, 4},    // kind 1, other forms
        {14, 15, 19, 12}, // kinds 2, 5, 6, 7, 8
        {2, 3, 16, 0},    // any other kind
    };
    int row = 3;
    if (kind == 1) row = form == 5 ? 0 : 1;
    else if (kind == 2 || (kind >= 5 && kind <= 8)) row = 2;
    const int column = variant == 1 ? 0 : variant == 2 ? 1 : variant == 6 ? 2 : 3;
    return kIndexes[row][column];
}

void PickCurveTable(const SCANNER_TABLE* record, ESCAPE_CURVE_REQUEST* request) {
    WORD count = 0;
    const BYTE* tables = record ? ScannerLutTables(record, &count) : nullptr;
    PickCurveTableFrom(tables, count, request);
}

void PickCurveTableFrom(const BYTE* tables, WORD count, ESCAPE_CURVE_REQUEST* request) {
    LONG index = CurveTableIndex(request->wKind, request->wVariant, request->wForm);
    // An index beyond the list falls back to table 1: with 12 tables, 15 becomes 1. A list of one
    // table lacks even that, so the identity curve below is used and nIndex is -1.
    if (tables && index >= count) index = 1;
    if (!tables || index >= count) {
        // No list, or one without the fallback table either: the identity curve, which
        // no table index names.
        for (int i = 0; i < 256; ++i) request->Table[i] = static_cast<BYTE>(i);
        request->nIndex = -1;
        return;
    }
    std::memcpy(request->Table, tables + static_cast<size_t>(index) * 256, 256);
    request->nIndex = index;
}

BOOL SendToneCurve(CScanFunc* scanner, const BYTE* record, bool hundredths) {
    const WORD selector = Le16At(record);
    // The record's 0 to 255 is turned round into 100 to 0. In integer arithmetic 128 gives 12800 /
    // 255 = 50 and so 50.
    const LONG brightness = 100 - static_cast<LONG>(Le16At(record + 2)) * 100 / 255;
    const LONG contrast = 100 - static_cast<LONG>(Le16At(record + 4)) * 100 / 255;
    const DWORD shadow = record[6];
    const DWORD highlight = record[8];
    // The hundredths form needs 16 bits for its gamma; the tenths form reads only the low byte at
    // the same place.
    const DWORD gamma = hundredths ? Le16At(record + 10) : record[10];

    BYTE curve[256];
    for (DWORD i = 0; i < 256; ++i)
        curve[i] = hundredths ? ToneCurveHundredths(i, 255, 0, brightness, contrast, shadow, highlight, gamma)
                              : ToneCurveTenths(i, 255, 0, brightness, contrast, shadow, highlight, gamma);

    CommandLockGuard lock;
    if (IsScannerFunctionSupported(scanner->Record(), kFunctionWideToneEntries)) {
        // 16-bit entries, big-endian as every value to the scanner.
        BYTE wide[512];
        // Each 8-bit value becomes the high byte of its entry, so 0x80 is sent as 0x8000.
        for (int i = 0; i < 256; ++i) {
            wide[2 * i] = curve[i];
            wide[2 * i + 1] = 0;
        }
        return scanner->Send(kDataTypeToneCurve, selector, sizeof(wide), wide);
    }
    return scanner->Send(kDataTypeToneCurve, selector, sizeof(curve), curve);
}

bool ReadFirmwareText(CScanFunc* scanner, char text[kFirmwareTextSize]) {
    static const BYTE kQuery[] = "GET FIRMVERSION ";
    std::memset(text, 0, kFirmwareTextSize);
    // One lock spans both commands, so no other holder of the lock can send a command between the
    // query and its answer.
    CommandLockGuard lock;
    if (!scanner->SendDiagnostic(0, 0, 0, 0, static_cast<WORD>(kDiagnosticTextSize), kQuery)) return false;
    return scanner->ReceiveDiagnosticResult(static_cast<WORD>(kFirmwareTextSize), reinterpret_cast<BYTE*>(text)) != 0;
}

// Decides by model key first. Some keys have a fixed answer, some need a minimum firmware, and
// those still undecided are settled by two bits of vendor page 0xF0.
DWORD CheckFirmwareCapability(CScanFunc* scanner) {
    char firmware[kFirmwareTextSize];
    const bool known = ReadFirmwareText(scanner, firmware);
    const SCANNER_TABLE* record = scanner->Record();
    const WORD key = record ? record->wModelKey : 0;

    const char* reference = nullptr;
    if (KeyInRange(key, 2, 5) || KeyIn(key, {46, 47})) reference = "0B00";
    else if (KeyInRange(key, 6, 9) || KeyIn(key, {17, 19, 20, 24, 26})) reference = "0A00";
    else if (KeyInRange(key, 12, 16)) reference = "0C00";
    else if (key == 18) reference = "0M00";
    if (reference) {
        // The first four characters are compared as bytes: against "0B00", "0A99" is too old and
        // "0B10" passes. Passing is not yet a yes, as the page below still decides.
        if (!known || std::memcmp(firmware, reference, 4) < 0) return 0;
    } else if (KeyIn(key, {28, 30, 35, 50, 52, 57, 61, 62, 64, 81}) || KeyInRange(key, 43, 45) ||
               KeyInRange(key, 67, 70) || KeyInRange(key, 84, 87)) {
        return 0;
    } else if (KeyIn(key, {53, 56, 65, 66})) {
        return 1;
    } else if (!KeyInRange(key, 2, 98)) {
        return 0;
    }

    BYTE page[kFirmwareCheckPageLength] = {};
    CommandLockGuard lock;
    if (!scanner->Inquiry(1, kVendorPage, kFirmwareCheckPageLength, page)) return 0;
    // Either bit is enough. The page starts zeroed, so bytes the device did not deliver count as
    // not set.
    return (page[118] & 0x80) || (page[120] & 0x02) ? 1 : 0;
}

void ClearSessionOpenFlags() { ClearSheetFlags(); }

namespace {
// The status a page read leaves: 0, 8 at the end of the page, or the mapped failure.
DWORD StatusAfterRead(CScanFunc* scanner, LONG count) {
    CASPI* t = scanner->Transport();
    if (!t) return kStatusNullHandle;
    // The end of the page also arrives here as a mapped status, so callers must tell it apart from
    // real failures.
    if (count < 0 || t->ErrorKind() != kTransportOk) return MapScannerStatus(scanner);
    return kStatusSuccess;
}
}  // namespace

// Uses up what is left of the current page under one lock, so no other holder of the lock can send
// a command between the reads.
DWORD EndPageReading(CScanFunc* scanner) {
    CommandLockGuard lock;
    ScanSessionState& session = ScanSession();
    const SCANNER_TABLE* record = scanner->Record();
    const WORD compression = LastWindow().compression;
    if (record && record->wModelKey == 18 && compression >= 128 && compression <= 132) {
        // A page already read to its end is not read again; the caller gets the end status at
        // once.
        if (session.readDone) return kStatusEndOfMedium;
        for (;;) {
            // Each pass overwrites the staging buffer, since the data is only being discarded. The
            // loop ends on any status but success, or on an empty read.
            const LONG count = scanner->ReadImage(1, session.stagingData, session.blockSize, FALSE);
            const DWORD status = StatusAfterRead(scanner, count);
            if (status == kStatusEndOfMedium) session.readDone = 1;
            // A read that delivers nothing without ending the page would never end.
            if (status != kStatusSuccess || count == 0) return status;
        }
    }
    // Other scans have something to do only in duplex with the page still open. The rest goes into
    // the pool, and readDone is set only if that succeeded.
    if (!session.duplex || session.pageEnd) return kStatusSuccess;
    const WORD status = ReadRestOfPageIntoPool(scanner);
    if (status == kStatusSuccess) session.readDone = 1;
    return status;
}

}  // namespace vq
