/*
 * Holds the built-in scanner records and hands out a writable working copy of the selected one.
 * SelectScannerRecord finds an entry by key, copies it and points g_pScannerTable at the copy;
 * until then WorkingRecord answers an all-zero record. The address slots of a record hold small
 * indexes instead of pointers, and ScannerListData turns an index into the list behind it. Those
 * lists are shared by the static entries and the working copy, so a function code removed from one
 * is gone for both, and selecting the record again does not restore it. Only
 * ResetScannerRecordState rebuilds the lists.
 */
#include "capabilities/ScannerRecord.h"

#include <cstring>


// Building the record state clears this pointer, so it must not be set before State() has run
// once. SelectScannerRecord keeps that order.
SCANNER_TABLE* g_pScannerTable = nullptr;

namespace vq {
namespace {

// Bit 31 separates codes looked up in the extended list from those tested against dwFunctionMask1.
constexpr DWORD kFunctionBit = 0x80000000u;
constexpr size_t kExtFunctionCapacity = 20;
constexpr size_t kModelListWords = 8;
constexpr size_t kPlaceholderBytes = 16;

// The lists the record's address slots name. They are writable: record completion
// clears function codes and mode items in them.
struct ModelLists {
    // The first element is the count, and the codes follow it.
    DWORD extFunctions[1 + kExtFunctionCapacity];
    WORD modeBlocks[6][kModeBlockWords];
    WORD modelLists[6][kModelListWords];
    BYTE placeholders[5][kPlaceholderBytes];
};

const DWORD kExtFunctions29[kExtFunctionCapacity] = {
    0x80000002, 0x80000021, 0x80000026, 0x80000017, 0x80000020, 0x80000023, 0x8000002B,
    0x80000030, 0x8000000A, 0x80000024, 0x80000033, 0x80000034, 0x80000036, 0x80000015,
    0x8000003A, 0x8000003B, 0x8000003D, 0x80000045, 0x80000047, 0x80000049,
};
// Default gamma x 10 of each mode block (item 6 of both groups).
const WORD kModeGamma29[6] = {10, 16, 16, 16, 16, 16};

ModelLists g_lists;

void BuildLists() {
    // Clearing comes first, because the steps below fill only some of the words and the rest must
    // read as zero.
    std::memset(&g_lists, 0, sizeof(g_lists));
    g_lists.extFunctions[0] = kExtFunctionCapacity;
    std::memcpy(&g_lists.extFunctions[1], kExtFunctions29, sizeof(kExtFunctions29));
    for (int i = 0; i < 6; ++i) {
        g_lists.modeBlocks[i][6] = kModeGamma29[i];
        // The second group starts at word 9, so its gamma is word 15 of the block.
        g_lists.modeBlocks[i][kModeGroupWords + 6] = kModeGamma29[i];
        const WORD head[5] = {50, 600, 1, 300, 1};
        std::memcpy(g_lists.modelLists[i], head, sizeof(head));
    }
}

// Stores the low byte first at a byte offset from the start of the record: 0x222A at offset 4
// becomes 2A 22. Writing bytes avoids any alignment demand on the offset.
void Put16(SCANNER_TABLE& t, size_t offset, WORD value) {
    BYTE* p = reinterpret_cast<BYTE*>(&t) + offset;
    p[0] = static_cast<BYTE>(value);
    p[1] = static_cast<BYTE>(value >> 8);
}

struct WordAt {
    WORD offset;
    WORD value;
};

// Model data of record 29 that the library carries as is.
const WordAt kCarried29[] = {
    {4, 0x222A}, {6, 2},      {16, 1},    {18, 1},   {50, 0x2880}, {64, 1200}, {66, 1200},
    {68, 255},   {70, 255},   {72, 255},  {74, 4},   {76, 1},      {80, 1},    {82, 8},
    {84, 8},     {86, 8},     {88, 8},    {90, 9},   {92, 160},    {94, 400},  {100, 1396},
    {102, 0x7000}, {110, 1},  {146, 3},   {148, 4},  {152, 1},     {156, 0x0501}, {158, 1},
    {166, 1},    {178, 2},    {182, 1},   {188, 1},  {192, 1},     {196, 1},   {200, 1},
    {290, 1},    {294, 4},    {308, 1},   {312, 1},  {316, 0x0100}, {324, 1},  {338, 8},
    {346, 612},  {354, 3},    {356, 1},   {358, 1},  {390, 755},   {398, 2480}, {400, 4},
    {402, 2480}, {404, 4},    {406, 1856}, {408, 4},
};

const WordAt kFallback[] = {
    {2, 99},   {4, 0xFFFF}, {6, 3},    {34, 0xFFFF}, {36, 0xFFFF}, {40, 2},   {58, 50},
    {60, 600}, {62, 600},   {64, 200}, {66, 600},    {68, 255},    {70, 255}, {72, 255},
    {74, 4},   {76, 1},     {80, 1},   {82, 8},      {84, 8},      {86, 8},   {88, 8},
    {96, 1},   {100, 4},    {252, 162}, {256, 154},  {260, 32},
};

void BuildRecord29(SCANNER_TABLE_ENTRY& e) {
    std::memset(&e, 0, sizeof(e));
    SCANNER_TABLE& t = e.Table;
    // The carried words go in before the named fields, so a named field wins if both cover the
    // same bytes.
    for (const WordAt& w : kCarried29) Put16(t, w.offset, w.value);
    t.wModelKey = 29;
    t.wFamily = 13;
    t.dwOptions = 0x0000100E;
    t.dwDuplexUnit = 1;
    t.dwResRange1 = 0;
    t.dwResRange2 = 1;
    t.dwMemorySize = 0xFFFFFFFFu;
    t.wIpcKind = 6;
    t.wSizeIndex = 27;
    t.dwBufferKind = 0x100;
    t.dwMaxLength = 20400;
    t.wMinResolution = 50;
    t.wMaxResolution = 1200;
    t.wBaseResolution = 600;
    t.bModeBlockOptions = 0xB7;
    t.dwImageOptions = 75;
    t.dwFilterOptions = 0x0020C017;
    t.dwWindowOptions = 0x00024484;
    for (int i = 0; i < 6; ++i) {
        // The slots take consecutive indexes, 8 to 13 here and 2 to 7 for the mode blocks. Slot 3
        // of the mode blocks holds 5, which ScannerListData maps back to modeBlocks[3].
        t.pModelLists[i] = kListModelLists29 + i;
        t.pModeBlocks[i] = kListModeBlocks29 + i;
    }
    t.wCacheModes = 15;
    t.dwEscapeOptions = 0x10A6;
    t.bPaperOptions = 26;
    t.wWindowWord = 32;
    t.dwFunctionMask1 = 0x71891004;
    t.dwFunctionMask2 = 0x000D4902;
    t.dwFunctionMask3 = 0x01B89FA7;
    t.pModelList350 = kListModel350;
    t.wLutForm = 1;
    t.dwDeviceFlag = 1;
    t.wStdResolution = 300;
    t.pExtFunctions = kListExtFunctions29;
    t.pModelList414 = kListModel414;
    // With no list behind this slot, ScannerLutTables returns null and a count of 0.
    t.pLutTable = kListNone;
    t.dwCropSizeLevel = 5;
    t.pModelList426 = kListModel426;
    t.wOpticalResolution = 600;
    t.pModelList444 = kListModel444;
    t.pModelList448 = kListModel448;
    e.wEntryWord = 0;
    e.bEntryByte = 2;
}

void BuildFallback(SCANNER_TABLE_ENTRY& e) {
    std::memset(&e, 0, sizeof(e));
    for (const WordAt& w : kFallback) Put16(e.Table, w.offset, w.value);
    // This key marks the fallback and also ends the walk in SelectScannerRecord, so this entry has
    // to stay last.
    e.Table.wModelKey = kScannerTableEndKey;
}

constexpr size_t kEntryCount = 2;

struct RecordState {
    SCANNER_TABLE_ENTRY entries[kEntryCount];
    SCANNER_TABLE_ENTRY working;
    const void* context = nullptr;

    RecordState() { Reset(); }
    // Also runs from the constructor, so it must not call State(): entering a local static again
    // while it is being initialized is undefined. The entries are refilled in place, and pointers
    // handed out earlier keep their target.
    void Reset() {
        BuildLists();
        BuildRecord29(entries[0]);
        BuildFallback(entries[1]);
        std::memset(&working, 0, sizeof(working));
        context = nullptr;
        g_pScannerTable = nullptr;
    }
};

RecordState& State() {
    // Built on the first call, so constructors of globals in other source files can already read
    // records.
    static RecordState state;
    return state;
}

}  // namespace

void* ScannerListData(DWORD index, size_t* size) {
    State();  // the lists are built with the records
    void* p = nullptr;
    size_t n = 0;
    if (index == kListExtFunctions29) {
        p = g_lists.extFunctions;
        n = sizeof(g_lists.extFunctions);
    } else if (index >= kListModeBlocks29 && index < kListModeBlocks29 + 6) {
        p = g_lists.modeBlocks[index - kListModeBlocks29];
        n = sizeof(g_lists.modeBlocks[0]);
    } else if (index >= kListModelLists29 && index < kListModelLists29 + 6) {
        p = g_lists.modelLists[index - kListModelLists29];
        n = sizeof(g_lists.modelLists[0]);
    } else if (index >= kListModel350 && index <= kListModel448) {
        p = g_lists.placeholders[index - kListModel350];
        n = sizeof(g_lists.placeholders[0]);
    }
    if (size) *size = n;
    return p;
}

bool GetExtFunctionList(const SCANNER_TABLE* record, DWORD** codes, DWORD* count) {
    *codes = nullptr;
    *count = 0;
    // The outputs are cleared before this check, so a caller that ignores the result sees an empty
    // list.
    if (!record) return false;
    size_t size = 0;
    auto* list = static_cast<DWORD*>(ScannerListData(record->pExtFunctions, &size));
    if (!list || size < sizeof(DWORD)) return false;
    // One DWORD is taken off for the count itself: 84 bytes make 21 DWORDs and room for 20 codes.
    const DWORD capacity = static_cast<DWORD>(size / sizeof(DWORD) - 1);
    *codes = list + 1;
    *count = list[0] < capacity ? list[0] : capacity;
    return true;
}

WORD* ScannerModeBlock(const SCANNER_TABLE* record, int i) {
    if (!record || i < 0 || i >= 6) return nullptr;
    size_t size = 0;
    void* p = ScannerListData(record->pModeBlocks[i], &size);
    // The size check also covers a slot without a list, which reports size 0. A model list has
    // only 16 bytes against the 36 needed here and gives null as well.
    return size >= kModeBlockWords * sizeof(WORD) ? static_cast<WORD*>(p) : nullptr;
}

const BYTE* ScannerLutTables(const SCANNER_TABLE* record, WORD* count) {
    *count = 0;
    if (!record) return nullptr;
    size_t size = 0;
    auto* p = static_cast<const BYTE*>(ScannerListData(record->pLutTable, &size));
    if (!p || size < 2) return nullptr;
    WORD n = static_cast<WORD>(p[0] | (p[1] << 8));
    // Two bytes hold the count and each table takes 256, so a list of 514 bytes fits two tables.
    // The stored count is cut to what fits.
    const size_t fit = (size - 2) / 256;
    *count = n < fit ? n : static_cast<WORD>(fit);
    return p + 2;
}

SCANNER_TABLE_ENTRY& WorkingScannerEntry() { return State().working; }
const SCANNER_TABLE& WorkingRecord() { return g_pScannerTable ? *g_pScannerTable : State().working.Table; }
const void* ScannerDriverContext() { return State().context; }
SCANNER_TABLE_ENTRY* StaticScannerEntries() { return State().entries; }
size_t StaticScannerEntryCount() { return kEntryCount; }
void ResetScannerRecordState() { State().Reset(); }

SCANNER_TABLE_ENTRY* SelectScannerRecord(WORD modelKey, const void* context) {
    auto& state = State();
    SCANNER_TABLE_ENTRY* e = state.entries;
    // The table ends with the fallback entry, so the walk always stops.
    while (e->Table.wModelKey != kScannerTableEndKey && e->Table.wModelKey != modelKey) ++e;
    // The whole entry is overwritten, so changes made to the previous working record are lost with
    // each selection. The returned pointer names the static entry and not this copy.
    std::memcpy(&state.working, e, sizeof(SCANNER_TABLE_ENTRY));
    g_pScannerTable = &state.working.Table;
    if (context) state.context = context;
    return e;
}

}  // namespace vq

BOOL IsScannerFunctionSupported(const SCANNER_TABLE* record, DWORD code) {
    if (!record) return 0;
    // Every bit of the code must be present: with mask 0x71891004, code 0x1004 is offered and
    // 0x1006 is not. Code 0 asks for no bits and is answered with 1.
    if (!(code & vq::kFunctionBit)) return (record->dwFunctionMask1 & code) == code ? 1 : 0;
    DWORD* codes = nullptr;
    DWORD count = 0;
    if (!vq::GetExtFunctionList(record, &codes, &count)) return 0;
    for (DWORD i = 0; i < count; ++i)
        if (codes[i] == code) return 1;
    return 0;
}

BOOL RemoveScannerFunction(SCANNER_TABLE* record, DWORD code) {
    DWORD* codes = nullptr;
    DWORD count = 0;
    // Only codes of the list can be removed; a cleared slot (0) is never found again.
    if (!(code & vq::kFunctionBit) || !vq::GetExtFunctionList(record, &codes, &count)) return 0;
    for (DWORD i = 0; i < count; ++i) {
        if (codes[i] == code) {
            // The slot is zeroed and the count stays, so the other codes keep their places. Only
            // the first match is cleared.
            codes[i] = 0;
            return 1;
        }
    }
    return 0;
}

