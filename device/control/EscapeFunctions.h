// The escape functions that compute something rather than forward one command: the
// curve-table pick, the tone-curve downloads, the firmware-capability check, and the
// end of page reading.
#pragma once

#include "EscapeRecords.h"
#include "ScanFunc.h"

namespace vq {

// SC_Escape without the export's exception guard, for callers inside the library.
DWORD RunEscape(WORD code, LPVOID record, HANDLE handle);

// The index of the curve table for a kind, variant and form (before the count check).
LONG CurveTableIndex(WORD kind, WORD variant, WORD form);
// Function 17: picks the table from the record's LUT list into the request; without a
// list (or one too short for the fallback table) the identity table, index -1.
void PickCurveTable(const SCANNER_TABLE* record, ESCAPE_CURVE_REQUEST* request);
// The same over a list of `count` 256-byte tables at `tables` (null: no list); nothing
// beyond those tables is read.
void PickCurveTableFrom(const BYTE* tables, WORD count, ESCAPE_CURVE_REQUEST* request);

// Functions 5 and 22: builds the 256-entry tone curve from the record's levels and
// parameters and sends it as data type 0x81 (16-bit entries when the model asks for
// them). `hundredths` selects the second curve routine. Runs under the command lock.
BOOL SendToneCurve(CScanFunc* scanner, const BYTE* record, bool hundredths);

// The firmware version text ("GET FIRMVERSION ", 24 bytes); false when it cannot be had.
constexpr size_t kFirmwareTextSize = 24;
bool ReadFirmwareText(CScanFunc* scanner, char text[kFirmwareTextSize]);
// Function 19: 1 when the firmware offers the off mode, else 0.
DWORD CheckFirmwareCapability(CScanFunc* scanner);

// Function 1: clears the front-open and back-open flags of the scan session.
void ClearSessionOpenFlags();
// Function 0x1308: ends the reading of the current page; the status.
DWORD EndPageReading(CScanFunc* scanner);

}  // namespace vq
