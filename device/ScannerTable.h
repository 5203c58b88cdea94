// The scanner record: what the scanner model can do. The record crosses the library
// boundary (the driver receives the static entry and hands a completed record back), so
// its 464-byte layout and every offset are fixed. The driver and the completion code
// address it by number, so its address slots keep their 32-bit width and hold indexes
// into the model's static lists (0 = none); ScannerRecord.h resolves them.
#pragma once

#include <cstddef>

#include "win32/types.h"

#pragma pack(push, 1)

typedef struct SCANNER_TABLE {
    WORD wModelKey;  // 0xFFFF ends the static table
    WORD wFamily;
    BYTE Reserved004[4];
    DWORD dwOptions;
    DWORD dwDuplexUnit;
    BYTE Reserved016[6];
    DWORD dwResRange1;
    DWORD dwResRange2;
    BYTE Reserved030[4];
    DWORD dwMemorySize;
    WORD wIpcKind;
    WORD wSizeIndex;
    BYTE Reserved042[4];
    DWORD dwBufferKind;
    BYTE Reserved050[4];
    DWORD dwMaxLength;
    WORD wMinResolution;
    WORD wMaxResolution;
    WORD wBaseResolution;
    BYTE Reserved064[40];
    BYTE bModeBlockOptions;
    BYTE Reserved105[17];
    WORD wImprinter;
    BYTE Reserved124[4];
    WORD wImprinter2;
    BYTE Reserved130[4];
    DWORD dwImageOptions;
    BYTE Reserved138[24];
    DWORD dwDeskew;
    BYTE Reserved166[4];
    DWORD dwFilterOptions;
    BYTE Reserved174[34];
    DWORD dwWindowOptions;
    BYTE Reserved212[4];
    DWORD pModelLists[6];  // model lists the driver reads; not followed by the library
    BYTE Reserved240[8];
    WORD wSkewCheck;
    WORD wCacheModes;
    DWORD dwEscapeOptions;
    BYTE bPaperOptions;
    BYTE Reserved257[3];
    WORD wWindowWord;
    BYTE Reserved262[4];
    DWORD pModeBlocks[6];  // threshold, halftone, (unused), diffusion, gray, colour
    BYTE Reserved290[36];
    DWORD dwFunctionMask1;
    DWORD dwFunctionMask2;
    DWORD dwFunctionMask3;
    BYTE Reserved338[12];
    DWORD pModelList350;
    BYTE Reserved354[12];
    WORD wLutForm;
    DWORD dwDeviceFlag;
    LONG nDeviceLength;
    BYTE Reserved376[4];
    DWORD dwMaxLengthNoFeeder;
    WORD wStdResolution;
    DWORD dwImageInfo;
    BYTE Reserved390[4];
    DWORD pExtFunctions;  // u32 count, then that many codes with bit 31 set
    BYTE Reserved398[16];
    DWORD pModelList414;
    DWORD pLutTable;  // u16 count, then 256-byte tables
    DWORD dwCropSizeLevel;
    DWORD pModelList426;
    BYTE Reserved430[12];
    WORD wOpticalResolution;
    DWORD pModelList444;
    DWORD pModelList448;
    BYTE Reserved452[8];
    BYTE bEjectOptions;
    BYTE Reserved461[3];
} SCANNER_TABLE, *PSCANNER_TABLE;

// One entry of the static table: the record and two words carried behind it.
typedef struct SCANNER_TABLE_ENTRY {
    SCANNER_TABLE Table;
    WORD wEntryWord;
    BYTE bEntryByte;
} SCANNER_TABLE_ENTRY, *PSCANNER_TABLE_ENTRY;

#pragma pack(pop)

static_assert(sizeof(SCANNER_TABLE) == 464, "SCANNER_TABLE is 464 bytes");
static_assert(sizeof(SCANNER_TABLE_ENTRY) == 467, "SCANNER_TABLE_ENTRY is 467 bytes");
static_assert(offsetof(SCANNER_TABLE, dwOptions) == 8, "dwOptions");
static_assert(offsetof(SCANNER_TABLE, dwResRange1) == 22, "dwResRange1");
static_assert(offsetof(SCANNER_TABLE, dwMemorySize) == 34, "dwMemorySize");
static_assert(offsetof(SCANNER_TABLE, wSizeIndex) == 40, "wSizeIndex");
static_assert(offsetof(SCANNER_TABLE, dwBufferKind) == 46, "dwBufferKind");
static_assert(offsetof(SCANNER_TABLE, dwMaxLength) == 54, "dwMaxLength");
static_assert(offsetof(SCANNER_TABLE, wBaseResolution) == 62, "wBaseResolution");
static_assert(offsetof(SCANNER_TABLE, bModeBlockOptions) == 104, "bModeBlockOptions");
static_assert(offsetof(SCANNER_TABLE, wImprinter) == 122, "wImprinter");
static_assert(offsetof(SCANNER_TABLE, wImprinter2) == 128, "wImprinter2");
static_assert(offsetof(SCANNER_TABLE, dwImageOptions) == 134, "dwImageOptions");
static_assert(offsetof(SCANNER_TABLE, dwDeskew) == 162, "dwDeskew");
static_assert(offsetof(SCANNER_TABLE, dwFilterOptions) == 170, "dwFilterOptions");
static_assert(offsetof(SCANNER_TABLE, dwWindowOptions) == 208, "dwWindowOptions");
static_assert(offsetof(SCANNER_TABLE, pModelLists) == 216, "pModelLists");
static_assert(offsetof(SCANNER_TABLE, wSkewCheck) == 248, "wSkewCheck");
static_assert(offsetof(SCANNER_TABLE, dwEscapeOptions) == 252, "dwEscapeOptions");
static_assert(offsetof(SCANNER_TABLE, bPaperOptions) == 256, "bPaperOptions");
static_assert(offsetof(SCANNER_TABLE, wWindowWord) == 260, "wWindowWord");
static_assert(offsetof(SCANNER_TABLE, pModeBlocks) == 266, "pModeBlocks");
static_assert(offsetof(SCANNER_TABLE, dwFunctionMask1) == 326, "dwFunctionMask1");
static_assert(offsetof(SCANNER_TABLE, dwFunctionMask3) == 334, "dwFunctionMask3");
static_assert(offsetof(SCANNER_TABLE, pModelList350) == 350, "pModelList350");
static_assert(offsetof(SCANNER_TABLE, wLutForm) == 366, "wLutForm");
static_assert(offsetof(SCANNER_TABLE, dwDeviceFlag) == 368, "dwDeviceFlag");
static_assert(offsetof(SCANNER_TABLE, nDeviceLength) == 372, "nDeviceLength");
static_assert(offsetof(SCANNER_TABLE, dwMaxLengthNoFeeder) == 380, "dwMaxLengthNoFeeder");
static_assert(offsetof(SCANNER_TABLE, wStdResolution) == 384, "wStdResolution");
static_assert(offsetof(SCANNER_TABLE, dwImageInfo) == 386, "dwImageInfo");
static_assert(offsetof(SCANNER_TABLE, pExtFunctions) == 394, "pExtFunctions");
static_assert(offsetof(SCANNER_TABLE, pModelList414) == 414, "pModelList414");
static_assert(offsetof(SCANNER_TABLE, pLutTable) == 418, "pLutTable");
static_assert(offsetof(SCANNER_TABLE, dwCropSizeLevel) == 422, "dwCropSizeLevel");
static_assert(offsetof(SCANNER_TABLE, pModelList426) == 426, "pModelList426");
static_assert(offsetof(SCANNER_TABLE, wOpticalResolution) == 442, "wOpticalResolution");
static_assert(offsetof(SCANNER_TABLE, pModelList444) == 444, "pModelList444");
static_assert(offsetof(SCANNER_TABLE, pModelList448) == 448, "pModelList448");
static_assert(offsetof(SCANNER_TABLE, bEjectOptions) == 460, "bEjectOptions");
static_assert(offsetof(SCANNER_TABLE_ENTRY, wEntryWord) == 464, "entry words follow the record");
static_assert(offsetof(SCANNER_TABLE_ENTRY, bEntryByte) == 466, "entry byte");

constexpr WORD kScannerTableEndKey = 0xFFFF;
