/*
 * Handles the TWAIN messages for X and Y resolution and for the read-only native resolutions, and
 * offers the current values as 16-bit numbers to other callers. An object is in list mode until
 * InitCapability reads the scanner record and chooses between a list and a continuous range. In
 * range mode an accepted enumeration adds a separately allocated list, which then answers in place
 * of the range until it is freed. Resolutions are kept as doubles in dots per inch, and
 * KeepCurrent must follow a change of the current one so that its integer copy agrees. In driver
 * setting mode, several of these changes also reset the matching scaling capability.
 */
#include "capabilities/ResolutionCapabilities.h"

#include <cmath>
#include <cstring>

#include "DeviceDescription.h"
#include "capabilities/PaperCapabilities.h"
#include "capabilities/ScalingCapabilities.h"
#include "capabilities/ScannerRecord.h"
#include "win32/memory.h"

namespace vq {

CIcapXResolution g_IcapXResolution;
CIcapYResolution g_IcapYResolution;
CIcapXNativeResolution g_IcapXNativeResolution;
CIcapYNativeResolution g_IcapYNativeResolution;

namespace {

constexpr DWORD kMask3NoBand600To1200 = 0x20;  // dwFunctionMask3
// The band tests use > and < at both ends, so 600 and 1200 stay allowed while 800 is refused when
// the mask bit is set.
constexpr double kBandLow = 600.0;
constexpr double kBandHigh = 1200.0;

// Copies bytes because a void buffer carries no promise of alignment for a double. The caller
// checks for null and supplies eight readable bytes.
double ReadDouble(const void* p) {
    double v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void WriteDouble(void* p, double v) { std::memcpy(p, &v, sizeof(v)); }

bool ResetAnswersOneValue() { return HasComplianceFlag(kComplianceResetOneValue); }
bool OpticalMaximum() { return HasComplianceFlag(kComplianceOpticalMax); }

// Family codes whose resolutions are a range.
bool RangeFamily(WORD family) { return family == 0 || family == 2 || family == 11; }

// Keeps a count inside the fixed arrays: 15 becomes 12 and -3 becomes 0.
WORD ClampCount(LONG v) {
    if (v < 0) return 0;
    if (v > kModelResolutionRoom) return kModelResolutionRoom;
    return static_cast<WORD>(v);
}

// A resolution as the 16-bit value the services hand out.
WORD ToWord(double v) {
    // Written as a negated test so that NaN also gives 0. The limits come before the cast because
    // converting an out-of-range double to an integer is undefined; a fraction is cut, so 299.9
    // gives 299.
    if (!(v > 0)) return 0;
    if (v > 65535.0) return 65535;
    return static_cast<WORD>(v);
}

}  // namespace

// ---- the X and Y resolutions ----

CResolutionCapability::CResolutionCapability(MODEL_RESLIST* list, WORD* countRecord, const MODEL_RANGE* range,
                                             bool unitsAware)
    : CCapability(kKindEnumeration), m_pModelList(list), m_pCountRecord(countRecord), m_pModelRange(range),
      m_bUnitsAware(unitsAware) {
    m_CurEnum.ItemType = m_DefEnum.ItemType = TWTY_FIX32;
    m_CurRange.ItemType = m_DefRange.ItemType = TWTY_FIX32;
    // Must come before the copy below. m_dAllResList keeps the full set that list-mode SETs are
    // checked against after m_dResList has been narrowed.
    ReloadModelList();
    m_wAllResCount = m_wResCount;
    std::memcpy(m_dAllResList, m_dResList, sizeof(m_dAllResList));
    m_CurEnum.NumItems = m_wResCount;
    m_DefEnum = m_CurEnum;
    if (range) m_dResRange = *range;
    m_nCurrentRes = static_cast<DWORD>(ToWord(m_dResRange.dCurrent));
}

CResolutionCapability::~CResolutionCapability() { FreeListBlock(); }

// Clears the array first, so places past the count read 0.0, and a null model list leaves an empty
// one. The header's NumItems is not touched; the caller has to set it.
void CResolutionCapability::ReloadModelList() {
    std::memset(m_dResList, 0, sizeof(m_dResList));
    m_wResCount = 0;
    if (!m_pModelList) return;
    m_wResCount = ClampCount(m_pModelList->wCount);
    std::memcpy(m_dResList, m_pModelList->dItems, m_wResCount * sizeof(double));
}

// Does nothing without a block, so it can be called at any time and then leaves the header alone.
// Pointers obtained from ListInUse are dead after it has freed a block.
void CResolutionCapability::FreeListBlock() {
    if (!m_hResList) return;
    GlobalUnlock(m_hResList);
    GlobalFree(m_hResList);
    m_hResList = nullptr;
    m_pResList = nullptr;
    m_wListBlockCount = 0;
    // Back on the resolution list, whose count the block's had replaced.
    m_CurEnum.NumItems = m_wResCount;
    // An index that was valid in the block may lie past the shorter list: index 9 with 6 items
    // goes back to 0.
    if (m_CurEnum.CurrentIndex >= m_CurEnum.NumItems) m_CurEnum.CurrentIndex = 0;
    if (m_CurEnum.DefaultIndex >= m_CurEnum.NumItems) m_CurEnum.DefaultIndex = 0;
}

const double* CResolutionCapability::ListInUse() const {
    return InRangeMode() && m_pResList ? m_pResList : m_dResList;
}

// The count for reading items. It can be lower than the header's NumItems, so loops and answers
// use this one.
DWORD CResolutionCapability::ListCount() const {
    DWORD count = m_CurEnum.NumItems < kModelResolutionRoom ? m_CurEnum.NumItems : kModelResolutionRoom;
    // Never past the items the block holds, whatever the counts say.
    if (InRangeMode() && m_pResList && count > m_wListBlockCount) count = m_wListBlockCount;
    return count;
}

// An index past the end yields 0.0 and not a stray read, so an empty list reports a resolution of
// 0.
double CResolutionCapability::ListItem(DWORD index) const {
    return index < ListCount() ? ListInUse()[index] : 0.0;
}

double CResolutionCapability::CurrentResolution() const {
    return UsesList() ? ListItem(m_CurEnum.CurrentIndex) : m_dResRange.dCurrent;
}

double CResolutionCapability::DefaultResolution() const {
    return UsesList() ? ListItem(m_CurEnum.DefaultIndex) : m_dResRange.dDefault;
}

// Searches through a copy of the header, so a value that is not found leaves the real index as it
// was. Only the index is copied back, since the copy's item count was capped for the search.
bool CResolutionCapability::MoveCurrentIndexTo(double r) {
    TW_ENUMERATION probe = m_CurEnum;
    probe.NumItems = ListCount();
    if (SetEnumIndexByDouble(probe, ListInUse(), r) != TWRC_SUCCESS) return false;
    m_CurEnum.CurrentIndex = probe.CurrentIndex;
    KeepCurrent();
    return true;
}

// Stores the value unchecked; testing it against the range is the caller's task.
void CResolutionCapability::SetRangeCurrent(double r) {
    m_dResRange.dCurrent = r;
    KeepCurrent();
}

void CResolutionCapability::KeepCurrent() {
    const double r = CurrentResolution();
    // Zero, negative and NaN become 0 and huge values stop at the DWORD maximum, so the cast stays
    // defined. A fraction is cut: 300.7 is kept as 300.
    m_nCurrentRes = !(r > 0) ? 0 : r >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(r);
}

WORD CResolutionCapability::Unit() const { return CurrentUnitsValue(); }

// Needs both the constructor's choice and the compliance flag. Y is built with false, so its
// answers stay in dots per inch.
bool CResolutionCapability::InUnits() const { return m_bUnitsAware && HasComplianceFlag(kComplianceResolutionUnits); }

bool CResolutionCapability::NoBand600To1200() const {
    return (WorkingRecord().dwFunctionMask3 & kMask3NoBand600To1200) != 0;
}

// Turns one packed FIX32, in the current unit, into whole dots per inch. The signed whole part
// sits in the low 16 bits and the fraction in the high 16.
double CResolutionCapability::ReadResolution(DWORD packed) const {
    const double value = Fix32ToFloat(packed);
    double r;
    switch (Unit()) {
    case TWUN_INCHES: r = static_cast<TW_INT16>(packed & 0xFFFF); break;  // the Whole part
    case TWUN_CENTIMETERS:
        // Dots per centimetre become dots per inch: 118.11 * 2.54 is about 299.999, which the
        // rounding below turns into 300.
        r = InUnits() ? ConvertUnits(TWUN_CENTIMETERS, TWUN_INCHES, static_cast<float>(value), 0.0f) : value * 2.54;
        break;
    case TWUN_PIXELS: {
        const DWORD i = m_CurEnum.CurrentIndex < kModelResolutionRoom ? m_CurEnum.CurrentIndex : 0;
        // With units in force the packed number is ignored and the current list entry stands.
        // Otherwise the number scales that entry: 0.5 with an entry of 300 gives 150.
        r = InUnits() ? m_dResList[i] : value * m_dResList[i];
        break;
    }
    // A unit not handled above ends as 0, because -1 + 0.5 is still below zero.
    default: r = -1; break;
    }
    // Adding a half before the truncation rounds to the nearest whole number. List-mode SETs
    // compare with ==, so they depend on getting whole values here.
    r += 0.5;
    if (!(r > 0)) return 0;
    if (r > 4294967295.0) return 4294967295.0;
    return std::trunc(r);
}

void CResolutionCapability::AnswerList(pTW_CAPABILITY cap) {
    TW_ENUMERATION header = m_CurEnum;
    // Changed in a copy, so the answer never announces more items than can be read while m_CurEnum
    // keeps its own count.
    header.NumItems = ListCount();
    if (InUnits())
        BuildEnumFix32Units(cap, header, ListInUse(), Unit(), 0.0f);
    else
        BuildEnumFix32(cap, header, ListInUse());
}

void CResolutionCapability::AnswerRange(pTW_CAPABILITY cap) {
    if (InUnits())
        BuildRangeFix32Units(cap, TWTY_FIX32, Unit(), 0.0f, m_dResRange);
    else
        BuildRangeFix32(cap, TWTY_FIX32, m_dResRange);
}

void CResolutionCapability::AnswerValue(pTW_CAPABILITY cap, double dpi) {
    if (InUnits())
        BuildOneValueFix32Units(cap, TWTY_FIX32, Unit(), 0.0f, dpi);
    else
        BuildOneValueFix32(cap, dpi);
}

void CResolutionCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // Set before the dispatch so that a failure recorded by a handler is the last word.
    g_ReturnCode = TWRC_SUCCESS;
    const bool getter = msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT;
    // In pixels a resolution is one pixel per pixel.
    if (getter && InUnits() && Unit() == TWUN_PIXELS) {
        BuildOneValueFix32(cap, 1.0);
        return;
    }
    switch (msg) {
    case MSG_GET:
        if (UsesList())
            AnswerList(cap);
        else
            AnswerRange(cap);
        break;
    case MSG_GETCURRENT: AnswerValue(cap, CurrentResolution()); break;
    case MSG_GETDEFAULT: AnswerValue(cap, DefaultResolution()); break;
    case MSG_SET: SetOperation(cap, TWTY_FIX32); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

TW_UINT16 CResolutionCapability::SetContainer(pTW_CAPABILITY cap) {
    TW_UINT16 result;
    switch (cap->ConType) {
    case TWON_ENUMERATION: result = SetEnumeration(cap); break;
    case TWON_ONEVALUE: result = SetOneValue(cap); break;
    case TWON_RANGE: result = SetRange(cap); break;
    default: result = TWRC_FAILURE; break;
    }
    // TWRC_CHECKSTATUS counts as well as success, because a range SET may have changed the block
    // without returning plain success. Scaling depends on the resolution, so it is reset after
    // either.
    if ((result == TWRC_SUCCESS || result == TWRC_CHECKSTATUS) && DriverSettingMode()) ResetScaling();
    return result;
}

TW_UINT16 CResolutionCapability::SetEnumeration(pTW_CAPABILITY cap) {
    TW_ENUMERATION incoming;
    if (!GetEnumerationHeader(cap, incoming)) return TWRC_CHECKSTATUS;
    // The lists and the answers built from them hold 12 items.
    if (incoming.NumItems == 0 || incoming.NumItems > kModelResolutionRoom) return TWRC_CHECKSTATUS;
    // The two modes store the list differently: range mode in an allocated block beside the range,
    // list mode over m_dResList itself.
    const TW_UINT16 result =
        InRangeMode() ? SetEnumerationRangeMode(cap, incoming) : SetEnumerationListMode(cap, incoming);
    if (result == TWRC_SUCCESS) {
        // Marks the values as narrowed by a SET, which GetLimitationMode reports. Reset and
        // InitCapability clear it again.
        m_bLimited = 1;
        KeepCurrent();
    }
    return result;
}

TW_UINT16 CResolutionCapability::SetEnumerationRangeMode(pTW_CAPABILITY cap, const TW_ENUMERATION& incoming) {
    // The model's range is preferred over m_dResRange, which an earlier range SET may have
    // narrowed, so a later enumeration can use the full span again.
    const RangeBlock limit = m_pModelRange ? *m_pModelRange : m_dResRange;
    const bool noBand = NoBand600To1200();
    // Items are gathered here first. One refused item then returns with the old block, header and
    // range untouched.
    double items[kModelResolutionRoom] = {};
    for (DWORD i = 0; i < incoming.NumItems; ++i) {
        // Large enough for the biggest TWAIN item, a 256-byte string, though just the first four
        // bytes are used as a FIX32.
        BYTE item[256] = {};
        if (!GetEnumerationItem(cap, item, i)) return TWRC_CHECKSTATUS;
        DWORD packed;
        std::memcpy(&packed, item, sizeof(packed));
        const double r = ReadResolution(packed);
        if (r < limit.dMin || r > limit.dMax || (noBand && r > kBandLow && r < kBandHigh)) return TWRC_CHECKSTATUS;
        items[i] = r;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, incoming.NumItems * sizeof(double));
    double* data = block ? static_cast<double*>(GlobalLock(block)) : nullptr;
    if (!data) {
        if (block) GlobalFree(block);
        // Without the list the capability answers from its range.
        FreeListBlock();
        return TWRC_FAILURE;
    }
    std::memcpy(data, items, incoming.NumItems * sizeof(double));
    // Has to run before the new handle is stored, or it would free the new block. It also puts
    // back the list's item count, so the header is filled in afterwards.
    FreeListBlock();
    m_hResList = block;
    m_pResList = data;
    m_wListBlockCount = static_cast<WORD>(incoming.NumItems);
    const DWORD last = incoming.NumItems - 1;
    m_CurEnum.ItemType = TWTY_FIX32;
    m_CurEnum.NumItems = incoming.NumItems;
    // An index past the end is pulled to the last item, such as 7 with 4 items to 3. List mode
    // refuses such an index instead.
    m_CurEnum.CurrentIndex = incoming.CurrentIndex < last ? incoming.CurrentIndex : last;
    m_CurEnum.DefaultIndex = incoming.DefaultIndex < last ? incoming.DefaultIndex : last;
    return TWRC_SUCCESS;
}

TW_UINT16 CResolutionCapability::SetEnumerationListMode(pTW_CAPABILITY cap, const TW_ENUMERATION& incoming) {
    // Compares with the count now in force, not the full one. After a SET has narrowed 6 items to
    // 3, a list of 4 is refused until Reset restores the count.
    if (incoming.NumItems > m_CurEnum.NumItems) return TWRC_CHECKSTATUS;
    const WORD all = ClampCount(m_wAllResCount);
    double items[kModelResolutionRoom] = {};
    for (DWORD i = 0; i < incoming.NumItems; ++i) {
        BYTE item[256] = {};
        if (!GetEnumerationItem(cap, item, i)) return TWRC_CHECKSTATUS;
        DWORD packed;
        std::memcpy(&packed, item, sizeof(packed));
        const double r = ReadResolution(packed);
        bool known = false;
        // Looks in the full list and not the narrowed one, so a resolution dropped by an earlier
        // SET can be chosen again. The match is exact: 300 fits only an entry of 300.
        for (WORD j = 0; j < all && !known; ++j) known = m_dAllResList[j] == r;
        if (!known) return TWRC_CHECKSTATUS;
        items[i] = r;
    }
    // Checked before anything is written, so a bad index leaves the old list in place.
    if (incoming.CurrentIndex >= incoming.NumItems || incoming.DefaultIndex >= incoming.NumItems)
        return TWRC_CHECKSTATUS;
    std::memset(m_dResList, 0, sizeof(m_dResList));
    std::memcpy(m_dResList, items, incoming.NumItems * sizeof(double));
    m_wResCount = static_cast<WORD>(incoming.NumItems);
    m_CurEnum.NumItems = incoming.NumItems;
    m_CurEnum.CurrentIndex = incoming.CurrentIndex;
    m_CurEnum.DefaultIndex = incoming.DefaultIndex;
    return TWRC_SUCCESS;
}

TW_UINT16 CResolutionCapability::SetOneValue(pTW_CAPABILITY cap) {
    BYTE item[256] = {};
    if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
    DWORD packed;
    std::memcpy(&packed, item, sizeof(packed));
    // With a list in use the value has to be one of its items; it is not moved to the nearest.
    if (UsesList()) return MoveCurrentIndexTo(ReadResolution(packed)) ? TWRC_SUCCESS : TWRC_CHECKSTATUS;
    // In pixels with units the value can only be one pixel per pixel.
    if (InUnits() && Unit() == TWUN_PIXELS && Fix32ToFloat(packed) != 1.0f) return TWRC_CHECKSTATUS;
    const double r = ReadResolution(packed);
    // Both limits are allowed values. They come from the range now in force, so a narrowed range
    // also restricts later single values.
    if (r < m_dResRange.dMin || r > m_dResRange.dMax || (NoBand600To1200() && r > kBandLow && r < kBandHigh))
        return TWRC_CHECKSTATUS;
    SetRangeCurrent(r);
    return TWRC_SUCCESS;
}

TW_UINT16 CResolutionCapability::SetRange(pTW_CAPABILITY cap) {
    // A list-mode scanner has no continuous range to set, so the container is refused as a whole.
    if (!InRangeMode()) return TWRC_FAILURE;
    const RangeBlock limit = m_pModelRange ? *m_pModelRange : m_dResRange;
    // Kept because the call below writes straight into m_dResRange, and the comparison afterwards
    // is how a change is noticed when the result is not plain success.
    const RangeBlock before = m_dResRange;
    const TW_UINT16 result =
        InUnits() ? RangeSetFix32Units(cap, limit, m_dResRange) : RangeSetFix32(cap, limit, m_dResRange);
    // A range refused outright leaves the block as it was, and the list block with it.
    const bool taken = std::memcmp(&before, &m_dResRange, sizeof(before)) != 0;
    if (result == TWRC_SUCCESS || taken) {
        // An accepted range replaces an earlier enumeration. If the block stayed, UsesList would
        // remain true and the new range would not be used.
        FreeListBlock();
        m_bLimited = 1;
        KeepCurrent();
    }
    return result;
}

// Returns to the model's list and the default indexes, and in range mode to the limits in the
// scanner record. The container may be null, which resets without building an answer.
void CResolutionCapability::Reset(pTW_CAPABILITY cap) {
    RebuildFilterList();
    ReloadModelList();
    m_CurEnum.ItemType = TWTY_FIX32;
    m_CurEnum.NumItems = m_DefEnum.NumItems;
    m_CurEnum.CurrentIndex = m_DefEnum.CurrentIndex;
    m_CurEnum.DefaultIndex = m_DefEnum.DefaultIndex;
    // In range mode the record overwrites minimum, maximum, default and current below but not the
    // step, so dStep comes from this copy.
    m_dResRange = m_pModelRange ? *m_pModelRange : RangeBlock{};
    m_bLimited = 0;
    const bool pixelsInUnits = InUnits() && Unit() == TWUN_PIXELS;
    if (!InRangeMode()) {
        KeepCurrent();
        // List mode ends inside this branch, so the scaling reset at the end belongs to range
        // mode.
        if (!cap) return;
        if (pixelsInUnits)
            BuildOneValueFix32(cap, 1.0);
        else if (ResetAnswersOneValue())
            AnswerValue(cap, CurrentResolution());
        else
            AnswerList(cap);
        return;
    }
    const SCANNER_TABLE& record = WorkingRecord();
    m_dResRange.dMin = record.wMinResolution;
    // With an optical resolution of 600 and a maximum of 1200, the limit is 600 under the
    // compliance flag and 1200 without it.
    m_dResRange.dMax = OpticalMaximum() ? record.wOpticalResolution : record.wMaxResolution;
    m_dResRange.dDefault = m_dResRange.dCurrent = record.wStdResolution;
    // Must precede KeepCurrent: while a block exists the current resolution is read from it and
    // not from the range just set.
    FreeListBlock();
    KeepCurrent();
    if (cap) {
        if (pixelsInUnits)
            BuildOneValueFix32(cap, 1.0);
        else if (ResetAnswersOneValue())
            AnswerValue(cap, m_dResRange.dCurrent);
        else
            AnswerRange(cap);
    }
    if (DriverSettingMode()) ResetScaling();
}

void CResolutionCapability::GetSettingData(void* value) {
    if (value) WriteDouble(value, CurrentResolution());
}

// Takes a value in dots per inch and returns no status; a caller who needs to know what was kept
// has to read it back.
void CResolutionCapability::SetUpdatingData(void* value) {
    if (!value) return;
    double v = ReadDouble(value);
    if (!InRangeMode()) {
        SetEnumIndexByDouble(m_CurEnum, m_dResList, v);
        KeepCurrent();
        return;
    }
    if (HasListBlock()) {
        // Under the optical limit, a request above 600 and up to 1200 means the best the list
        // offers. With items 200, 300 and 600, a request for 1200 selects 600.
        if (OpticalMaximum() && v > kBandLow && v <= kBandHigh) v = MaxOfDoubles(ListInUse(), ListCount());
        MoveCurrentIndexTo(v);
        return;
    }
    const bool inBand = v > kBandLow && v < kBandHigh;
    if (v >= m_dResRange.dMin && v <= m_dResRange.dMax) {
        // A value inside the forbidden band is dropped and the old current stays.
        if (!(inBand && NoBand600To1200())) m_dResRange.dCurrent = v;
    } else if (OpticalMaximum() && v > kBandLow && v <= kBandHigh) {
        // The same rule for a plain range: with a maximum of 600, a request for 1200 gives 600. A
        // request for 2400 is outside both tests and changes nothing.
        m_dResRange.dCurrent = m_dResRange.dMax;
    }
    KeepCurrent();
    if (DriverSettingMode()) ResetScaling();
}

void CResolutionCapability::InitCapability(void* value) {
    RebuildFilterList();
    const SCANNER_TABLE& record = WorkingRecord();
    // A null value means start from the record's standard resolution.
    const double v = value ? ReadDouble(value) : record.wStdResolution;
    // Chooses the mode for the calls that follow. The family codes 0, 2 and 11 are enough alone,
    // and so is either of the two record fields being non-zero.
    m_wRangeMode = (RangeFamily(record.wFamily) || record.dwResRange1 || record.dwResRange2) ? 1 : 0;
    m_bLimited = 0;
    if (InRangeMode()) {
        FreeListBlock();
        m_dResRange.dMin = record.wMinResolution;
        if (OpticalMaximum()) {
            m_dResRange.dMax = record.wOpticalResolution;
            // Caps the start value at the optical limit: 1200 with a limit of 600 starts at 600.
            m_dResRange.dCurrent = v < m_dResRange.dMax ? v : m_dResRange.dMax;
        } else {
            m_dResRange.dMax = record.wMaxResolution;
            m_dResRange.dCurrent = v;
        }
        m_dResRange.dDefault = record.wStdResolution;
        KeepCurrent();
        if (DriverSettingMode()) ResetScaling();
        return;
    }
    SetEnumIndexByDouble(m_CurEnum, m_dResList, v);
    // The start value is looked up in the default header too, because Reset copies its indexes
    // from there. It thus becomes both the current and the default entry.
    SetEnumIndexByDouble(m_DefEnum, m_dResList, v);
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
    m_DefEnum.DefaultIndex = m_DefEnum.CurrentIndex;
    KeepCurrent();
}

// Tells whether a value can be chosen and, through isCurrent, whether it is the current one. A
// null value returns 0 and leaves *isCurrent unwritten; isCurrent itself may be null.
DWORD CResolutionCapability::CheckItemExist(void* value, LONG* isCurrent) {
    if (!value) return 0;
    const double v = ReadDouble(value);
    if (UsesList()) return FindDoubleInList(ListInUse(), ListCount(), v, m_CurEnum.CurrentIndex, isCurrent);
    // Compares with the integer copy, so a value with a fraction never counts as current.
    if (isCurrent) *isCurrent = v == static_cast<double>(static_cast<WORD>(m_nCurrentRes)) ? 1 : 0;
    return v >= m_dResRange.dMin && v <= m_dResRange.dMax ? 1 : 0;
}

// Finds a resolution offset places away without selecting it. With a list the start is the current
// index and the incoming number is ignored; with a range *resolution is the starting point as well
// as the result.
void CResolutionCapability::GetResolutionList(LONG offset, WORD* resolution) {
    if (!resolution) return;
    if (UsesList()) {
        const LONG count = static_cast<LONG>(ListCount());
        // With no items the caller's number is left as it was.
        if (count == 0) return;
        // Added in 64 bits so that an extreme offset cannot overflow. With index 2 of 5 items, an
        // offset of 4 is held at the last index, 4.
        long long index = static_cast<long long>(m_CurEnum.CurrentIndex) + offset;
        if (index < 0) index = 0;
        if (index >= count) index = count - 1;
        *resolution = ToWord(ListItem(static_cast<DWORD>(index)));
        return;
    }
    // From 300 with a step of 50, an offset of -2 gives 200. The result is then held within the
    // range's limits.
    const double stepped = std::trunc(*resolution + static_cast<double>(offset) * m_dResRange.dStep);
    const double lo = ToWord(m_dResRange.dMin), hi = ToWord(m_dResRange.dMax);
    *resolution = ToWord(stepped > hi ? hi : stepped < lo ? lo : stepped);
}

void CResolutionCapability::GetCurrentResolution(WORD* resolution) {
    if (resolution) *resolution = ToWord(CurrentResolution());
}

void CResolutionCapability::GetResolutionRange(WORD* min, WORD* max, WORD* step) {
    double lo = m_dResRange.dMin, hi = m_dResRange.dMax, by = m_dResRange.dStep;
    if (UsesList()) {
        const DWORD count = ListCount();
        // A list has no even spacing, so the step is reported as 0, and an empty list reports 0
        // for all three.
        lo = hi = by = 0;
        for (DWORD i = 0; i < count; ++i) {
            const double r = ListItem(i);
            // The first item seeds both ends and the others are compared with it, so the list need
            // not be sorted.
            if (i == 0 || r < lo) lo = r;
            if (i == 0 || r > hi) hi = r;
        }
    }
    if (min) *min = ToWord(lo);
    if (max) *max = ToWord(hi);
    if (step) *step = ToWord(by);
}

// Changes counts only and writes no item: with delta -2, a count of 7 becomes 5 and the last two
// entries drop out of view.
void CResolutionCapability::AdjustResolutionList(LONG delta) {
    // Every count stays within the lists' 12 places.
    auto adjust = [delta](DWORD count) { return ClampCount(static_cast<LONG>(count) + delta); };
    // This is the shared model table, not a copy, so the new count is still there when
    // ReloadModelList reads it on a later Reset.
    if (m_pModelList) m_pModelList->wCount = adjust(m_pModelList->wCount);
    if (m_pCountRecord) *m_pCountRecord = adjust(*m_pCountRecord);
    m_wResCount = adjust(m_wResCount);
    m_wAllResCount = adjust(m_wAllResCount);
    m_CurEnum.NumItems = adjust(m_CurEnum.NumItems);
    m_DefEnum.NumItems = adjust(m_DefEnum.NumItems);
}

CIcapXResolution::CIcapXResolution()
    : CResolutionCapability(&model::g_XResolutionList, &model::g_XResolutionCount, &model::kResolutionRange, true) {}

void CIcapXResolution::ResetScaling() { g_IcapXScaling.Reset(nullptr); }

// Shares the model range with X but has its own list and count, so adjusting one axis leaves the
// other's tables alone.
CIcapYResolution::CIcapYResolution()
    : CResolutionCapability(&model::g_YResolutionList, &model::g_YResolutionCount, &model::kResolutionRange, false) {}

void CIcapYResolution::ResetScaling() { g_IcapYScaling.Reset(nullptr); }

// ---- the native resolutions ----

CNativeResolutionCapability::CNativeResolutionCapability(const double* record) : CCapability(kKindOneValue) {
    m_CurValue.ItemType = m_DefValue.ItemType = TWTY_FIX32;
    // A null record leaves both values at 0.
    if (record) {
        m_wCurrent = ToWord(*record);
        m_dwDefault = ToWord(*record);
    }
}

// Without the compliance flag the value goes out in dots per inch. With it, the current unit
// decides, and pixels always give 1.0.
void CNativeResolutionCapability::Answer(pTW_CAPABILITY cap, double value) {
    if (!HasComplianceFlag(kComplianceResolutionUnits)) {
        BuildOneValueFix32(cap, value);
        return;
    }
    const WORD unit = CurrentUnitsValue();
    if (unit == TWUN_PIXELS)
        BuildOneValueFix32(cap, 1.0);
    else
        BuildOneValueFix32Units(cap, TWTY_FIX32, unit, 0.0f, value);
}

void CNativeResolutionCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT: Answer(cap, m_wCurrent); break;
    case MSG_GETDEFAULT: Answer(cap, m_dwDefault); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportReadOnly); break;
    // SET and RESET are refused here, before any container is looked at.
    default: Fail(TWCC_CAPBADOPERATION); break;  // MSG_SET and MSG_RESET too
    }
}

TW_UINT16 CNativeResolutionCapability::SetContainer(pTW_CAPABILITY) { return TWRC_FAILURE; }

void CNativeResolutionCapability::GetSettingData(void* value) {
    if (value) WriteDouble(value, m_wCurrent);
}

void CNativeResolutionCapability::SetUpdatingData(void* value) {
    // Changes the current value only, so MSG_GETDEFAULT keeps its answer. A fraction is cut and
    // the result stops at 65535.
    if (value) m_wCurrent = ToWord(ReadDouble(value));
}

// Unlike SetUpdatingData, this moves the default along with the current value. A null pointer
// keeps both as the constructor set them.
void CNativeResolutionCapability::InitCapability(void* value) {
    if (!value) return;
    SetUpdatingData(value);
    m_dwDefault = m_wCurrent;
}

CIcapXNativeResolution::CIcapXNativeResolution() : CNativeResolutionCapability(&model::kNativeResolution) {}

CIcapYNativeResolution::CIcapYNativeResolution() : CNativeResolutionCapability(&model::kNativeResolution) {}

}  // namespace vq
