// The model's scanner records and the working record every capability reads.
#pragma once

#include "ScannerTable.h"
#include "win32/types.h"

// Pointer to the working record; set by CAP_GetScannerTablePtr.
extern SCANNER_TABLE* g_pScannerTable;

namespace vq {

// Indexes that the record's address slots hold (0 = no list).
enum ScannerListIndex : DWORD {
    kListNone = 0,
    kListExtFunctions29 = 1,
    kListModeBlocks29 = 2,   // six blocks, kListModeBlocks29 + i
    kListModelLists29 = 8,   // six blocks at 216 .. 236
    kListModel350 = 14,
    kListModel414 = 15,
    kListModel426 = 16,
    kListModel444 = 17,
    kListModel448 = 18,
    kListCount = 19,
};

constexpr size_t kModeBlockWords = 18;  // two groups of nine u16 values
constexpr size_t kModeGroupWords = 9;

// The bytes behind an index; null (and size 0) for 0 or an index the build does not hold.
void* ScannerListData(DWORD index, size_t* size);

// The extended function list of a record: its codes and their count (the count is held
// to what the list can hold). False when the record or its list is missing.
bool GetExtFunctionList(const SCANNER_TABLE* record, DWORD** codes, DWORD* count);

// Mode parameter block i (0 to 5) of a record: 18 u16 values, or null.
WORD* ScannerModeBlock(const SCANNER_TABLE* record, int i);

// The LUT list of a record: its u16 count and the 256-byte tables behind it, or null.
const BYTE* ScannerLutTables(const SCANNER_TABLE* record, WORD* count);

// The working record as the capabilities read it: all zero until the driver selects one.
const SCANNER_TABLE& WorkingRecord();

// The working record and the two entry words behind it.
SCANNER_TABLE_ENTRY& WorkingScannerEntry();
// The driver's size-limit table (16-byte rows), as the last non-null context gave it.
const void* ScannerDriverContext();

// The static entries of this build (model 29, then the fallback with key 0xFFFF).
SCANNER_TABLE_ENTRY* StaticScannerEntries();
size_t StaticScannerEntryCount();

// CAP_GetScannerTablePtr: copies the entry of the key (or the fallback) into the working
// record, keeps a non-null context, and answers the static entry.
SCANNER_TABLE_ENTRY* SelectScannerRecord(WORD modelKey, const void* context);

// Process-state reset for tests: working record zero, no context, static lists as built.
void ResetScannerRecordState();

}  // namespace vq

// 1 when the record offers the code: a code without bit 31 must have all its bits in
// dwFunctionMask1, a code with bit 31 must be in the extended function list.
BOOL IsScannerFunctionSupported(const SCANNER_TABLE* record, DWORD code);
// Clears a code (with bit 31) in the record's extended function list; 1 when found.
BOOL RemoveScannerFunction(SCANNER_TABLE* record, DWORD code);
