// Completion of the model's scanner record from what the connected unit reports: the
// standard INQUIRY data, the vendor page 0xF0, the firmware text and the EEPROM.
#pragma once

#include "ScanFunc.h"
#include "ScannerTable.h"

namespace vq {

constexpr BYTE kVendorPageCode = 0xF0;
constexpr BYTE kVendorPageLength = 100;
constexpr size_t kVendorPageMax = 144;
constexpr DWORD kConnectedInterfaceUnknown = 0xFFFFFFFF;
constexpr DWORD kMemorySizeUnknown = 0xFFFFFFFF;

// The endorser counter code of a vendor page (at least 100 bytes) for a model family.
WORD EndorserCounterCode(const BYTE* page, WORD family);
// The same from the old-form bytes 92 and 93 only.
WORD OldFormEndorserCode(const BYTE* page);

// The connected-interface value the completion stored (all ones before).
DWORD ConnectedInterface();
// Back to the load values (tests).
void ResetRecordCompletion();

// The completion itself, on a scanner object that is open; the caller holds the command
// lock. Always completes (failed device commands skip the fields they would give).
void CompleteScannerRecord(CScanFunc* scanner, SCANNER_TABLE_ENTRY* entry);

}  // namespace vq
