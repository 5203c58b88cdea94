// The models the pages know: the model table (vendor, product, family module, model group
// and the per-model flags) and, row for row, the fixed facts of each model.
#pragma once

#include <string>

#include "win32/types.h"

namespace proppages {

// Per-model flags of the model table.
constexpr DWORD kNoSettingsPage = 0x01;
constexpr DWORD kFlatbed = 0x02;
constexpr DWORD kForcedFlatbed = 0x04;
constexpr DWORD kSimplex = 0x08;
constexpr DWORD kPadCounter = 0x10;
constexpr DWORD kThirdOffset = 0x20;

constexpr WORD kUnknownModelGroup = 22;

struct PROPPAGE_MODEL {
    BYTE vendorLength;
    const char* vendor;
    BYTE productLength;
    const char* product;
    const char* familyModule;
    WORD group;
    DWORD flags;
};

// Flags of the model facts.
constexpr DWORD kInfoPaperSize = 0x1;
constexpr DWORD kInfoWindowSize = 0x4;
constexpr DWORD kInfoInterface = 0x10;
constexpr DWORD kInfoFallback = 0x80;
constexpr DWORD kInfoResolutions = 0x100;

constexpr size_t kFallbackRecordSize = 19;

struct PROPPAGE_MODEL_INFO {
    DWORD flags;
    WORD maxPaperSize;  // 1 A4/Legal, 2 A3/Double Letter, 4 the third size
    DWORD windowWidth;
    DWORD windowLength;
    WORD interfaceKind;  // 1 SCSI, 2 SCSI-I/SCSI-II or SCSI/USB, 16 USB
    DWORD featureMask;
    const BYTE* fallback;  // kFallbackRecordSize bytes
    WORD resolutions[6];   // basic X, basic Y, maximum X, maximum Y, minimum X, minimum Y
};

// A model table ends with an all-zero row; the facts table has one row per model row.
struct ModelTables {
    const PROPPAGE_MODEL* models;
    const PROPPAGE_MODEL_INFO* info;
};

const ModelTables& BuiltInModelTables();
const ModelTables& CurrentModelTables();
// Tests swap in a small table (nullptr: the built-in one again).
void SetModelTables(const ModelTables* tables);

int ModelRowCount(const ModelTables& tables);
const PROPPAGE_MODEL* ModelRow(int row);
const PROPPAGE_MODEL_INFO* ModelInfo(int row);

// Vendor and product compared without regard to case (each cut to 64 bytes); the first
// matching row gives the group and row; none, or a row of group 0: group 22 and row -1.
void LookUpModel(const std::u16string& vendor, const std::u16string& product, WORD* group, int* row);

}  // namespace proppages
