/*
 * These process-wide objects negotiate the automatic image capabilities with a TWAIN application
 * and carry the same values to and from the driver. An application request enters through
 * CapsOperation, which leaves its outcome in g_ReturnCode and g_ConditionCode and passes a MSG_SET
 * container on to SetContainer. The driver uses InitCapability, SetUpdatingData and GetSettingData
 * instead, which take raw values with no container. Reset with a null container restores the state
 * silently; with a container it also writes the answer. Setting or resetting overscan reaches into
 * the length detection object, so those two cannot be changed independently.
 */
#include "capabilities/AutomaticCapabilities.h"

#include <cstdint>
#include <cstring>

#include "DeviceDescription.h"
#include "capabilities/PageLengthCapabilities.h"
#include "capabilities/PaperCapabilities.h"

namespace vq {

CIcapAutomaticDeskew g_IcapAutomaticDeskew;
CIcapAutomaticRotate g_IcapAutomaticRotate;
CIcapAutoDiscardBlankPages g_IcapAutoDiscardBlankPages;
CIcapNoiseFilter g_IcapNoiseFilter;
CIcapOverScan g_IcapOverScan;
CIcapFilter g_IcapFilter;
CIcapLightSource g_IcapLightSource;
CIcapShadow g_IcapShadow;
CIcapExtImageInfo g_IcapExtImageInfo;

namespace {

// The vendor frame id's ONEVALUE of 128 stands for every side.
constexpr DWORD kFrameAllSides = 128;

// These defaults are named objects because the CEnumCapability constructor takes the default by
// address.
const WORD kNoNoiseFilter = TWNF_NONE;
const WORD kNoOverScan = TWOV_NONE;
const WORD kNoLightFilter = TWLS_NONE;

// The copy through memcpy lets callers pass byte buffers and driver pointers with no WORD
// alignment.
WORD ReadWord(const void* p) {
    WORD v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Converting an out-of-range double to an integer is undefined, so the limits are tested first and
// NaN, the one value unequal to itself, gives 0. In-range values are cut toward zero: 2.9 gives 2
// and -2.9 gives -2.
LONG LongOf(double v) {
    if (!(v == v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<LONG>(v);
}

}  // namespace

// ---- ICAP_AUTOMATICDESKEW, ICAP_AUTOMATICROTATE ----

CIcapAutomaticDeskew::CIcapAutomaticDeskew() : CTwoFormBoolCapability(&model::kFalse, &model::kBoolList) {}

void CIcapAutomaticDeskew::InitCapability(void* value) { SetUpdatingData(value); }

CIcapAutomaticRotate::CIcapAutomaticRotate() : CTwoFormBoolCapability(&model::kFalse, &model::kBoolList) {}

// ---- ICAP_AUTODISCARDBLANKPAGES ----

CIcapAutoDiscardBlankPages::CIcapAutoDiscardBlankPages() : CCapability(kKindRange) {
    m_CurRange.ItemType = m_DefRange.ItemType = TWTY_INT32;
    Reset(nullptr);
}

// The answer is built from the LONG members, which hold the real state of the range; m_CurRange is
// not consulted here.
void CIcapAutoDiscardBlankPages::AnswerRange(pTW_CAPABILITY cap) {
    BuildRangeFromLongs(cap, TWTY_INT32, m_lMin, m_lMax, m_lStep, m_lDefault, m_lCurrent);
}

void CIcapAutoDiscardBlankPages::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET: AnswerRange(cap); break;
    case MSG_GETCURRENT: BuildOneValue(cap, TWTY_INT32, static_cast<TW_UINT32>(m_lCurrent)); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_INT32, static_cast<TW_UINT32>(m_lDefault)); break;
    case MSG_SET: SetOperation(cap, TWTY_INT32); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// All five values are reloaded from the model, so limits narrowed by an earlier TWON_RANGE set are
// widened again. The constructor relies on the null form to fill the members.
void CIcapAutoDiscardBlankPages::Reset(pTW_CAPABILITY cap) {
    const MODEL_RANGE& r = model::kAutoDiscardBlankPages;
    m_lMin = LongOf(r.dMin);
    m_lMax = LongOf(r.dMax);
    m_lStep = LongOf(r.dStep);
    m_lDefault = LongOf(r.dDefault);
    m_lCurrent = LongOf(r.dCurrent);
    if (!cap) return;
    if (HasComplianceFlag(kComplianceResetOneValue))
        BuildOneValue(cap, TWTY_INT32, static_cast<TW_UINT32>(m_lCurrent));
    else
        AnswerRange(cap);
}

TW_UINT16 CIcapAutoDiscardBlankPages::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ONEVALUE) {
        LONG v = 0;
        if (!GetOneValueInteger(cap, v)) return TWRC_CHECKSTATUS;
        // The nearest allowed value on the step; anything else is reported.
        const LONG b = v < m_lMin ? m_lMin : (v < m_lMax ? v : m_lMax);
        // A step of zero or less counts as 1, which keeps the remainder below from dividing by
        // zero.
        const LONG step = m_lStep > 0 ? m_lStep : 1;
        // The remainder is dropped, not rounded. With limits 0 and 100 and step 10, 47 is stored
        // as 40 and 250 as 100, both with TWRC_CHECKSTATUS; 40 is stored as it is and succeeds.
        m_lCurrent = b - b % step;
        return m_lCurrent == v ? TWRC_SUCCESS : TWRC_CHECKSTATUS;
    }
    if (cap->ConType == TWON_RANGE) {
        // RangeSetInt32 works on doubles, which hold every 32-bit integer exactly, so the trip
        // there and back loses nothing. The members are written back whatever the result, so on
        // failure they hold what the helper left in the block.
        RangeBlock object{static_cast<double>(m_lMin), static_cast<double>(m_lMax), static_cast<double>(m_lStep),
                          static_cast<double>(m_lDefault), static_cast<double>(m_lCurrent)};
        const TW_UINT16 result = RangeSetInt32(cap, model::kAutoDiscardBlankPages, object);
        m_lMin = LongOf(object.dMin);
        m_lMax = LongOf(object.dMax);
        m_lStep = LongOf(object.dStep);
        m_lDefault = LongOf(object.dDefault);
        m_lCurrent = LongOf(object.dCurrent);
        return result;
    }
    return TWRC_FAILURE;
}

void CIcapAutoDiscardBlankPages::GetSettingData(void* value) {
    if (value) std::memcpy(value, &m_lCurrent, sizeof(m_lCurrent));
}

// The driver's value is stored as given, with no check against the limits or the step.
void CIcapAutoDiscardBlankPages::SetUpdatingData(void* value) {
    if (value) std::memcpy(&m_lCurrent, value, sizeof(m_lCurrent));
}

// m_lDefault is left alone, so a later Reset goes back to the model's value and not to the
// driver's.
void CIcapAutoDiscardBlankPages::InitCapability(void* value) { SetUpdatingData(value); }

// ---- ICAP_NOISEFILTER ----

CIcapNoiseFilter::CIcapNoiseFilter() : CEnumCapability(TWTY_UINT16, &model::kNoiseFilter, &kNoNoiseFilter) {}

// ---- ICAP_OVERSCAN, CAP_EXT_FRAME ----

CIcapOverScan::CIcapOverScan() : CEnumCapability(TWTY_UINT16, &model::kOverScan, &kNoOverScan) {}

void CIcapOverScan::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (msg == MSG_SET && cap && cap->Cap == CAP_EXT_FRAME && cap->ConType == TWON_ONEVALUE) {
        DWORD item = 0;
        // The vendor value is replaced inside the caller's container before the base class looks
        // at it, because the shared overscan list is matched against TWOV values.
        if (GetOneValueSlot(cap, item) && item == kFrameAllSides) SetOneValueSlot(cap, TWOV_ALL);
    }
    CEnumCapability::CapsOperation(msg, cap);
}

// Only complete success resets length detection. A set that ends in TWRC_CHECKSTATUS or failure
// leaves it as it was.
TW_UINT16 CIcapOverScan::SetContainer(pTW_CAPABILITY cap) {
    const TW_UINT16 result = CEnumCapability::SetContainer(cap);
    // An overscan the application chose ends length detection.
    if (result == TWRC_SUCCESS) g_IcapExtLengthDetection.Reset(nullptr);
    return result;
}

// Length detection is reset here only when a container is passed, that is, when the reset has to
// be answered.
void CIcapOverScan::Reset(pTW_CAPABILITY cap) {
    CEnumCapability::Reset(cap);
    if (cap) g_IcapExtLengthDetection.Reset(nullptr);
}

// ---- ICAP_FILTER ----

CIcapFilter::CIcapFilter() : CCapability(kKindArray) {
    // The current count is kept twice, in m_Current.wCount and m_CurArray.NumItems. Each method
    // here that replaces m_Current must set both.
    m_CurArray.ItemType = m_DefArray.ItemType = TWTY_UINT16;
    m_Current.wCount = m_Default.wCount = 1;
    m_Current.wItems[0] = m_Default.wItems[0] = model::kFilterInitial;
    m_CurArray.NumItems = m_DefArray.NumItems = 1;
}

WORD CIcapFilter::FirstDefault() const { return m_Default.wCount ? m_Default.wItems[0] : static_cast<WORD>(TWFT_NONE); }

// An empty current list falls back to the first default, and an empty default list to TWFT_NONE,
// so a ONEVALUE answer has a value in every case.
WORD CIcapFilter::FirstCurrent() const { return m_Current.wCount ? m_Current.wItems[0] : FirstDefault(); }

void CIcapFilter::AnswerArray(pTW_CAPABILITY cap, const FilterList& list) {
    // The header is a copy, so answering with the default list does not disturb the count in
    // m_CurArray.
    TW_ARRAY header = m_CurArray;
    header.NumItems = list.wCount;
    BuildArray(cap, header, list.wItems);
}

void CIcapFilter::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    // The condition code must start at success because the MSG_SET branch reads it to learn
    // whether SetContainer has already chosen one.
    g_ConditionCode = TWCC_SUCCESS;
    switch (msg) {
    case MSG_GET:
        if (HasComplianceFlag(kComplianceFilterOneValue))
            AnswerCurrent(cap);
        else
            AnswerArray(cap, m_Current);
        break;
    case MSG_GETCURRENT: AnswerCurrent(cap); break;
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_UINT16, FirstDefault()); break;
    case MSG_SET: {
        if (CheckContainerItemType(cap, TWTY_UINT16) != TWRC_SUCCESS) {
            g_ReturnCode = TWRC_CHECKSTATUS;
            g_ConditionCode = TWCC_BADVALUE;
            break;
        }
        const TW_UINT16 result = SetContainer(cap);
        g_ReturnCode = result;
        // A condition set by SetContainer wins. An unlisted ONEVALUE keeps its TWCC_BADVALUE,
        // while an unsupported container type fails without a condition and becomes
        // TWCC_CAPBADOPERATION.
        if (g_ConditionCode == TWCC_SUCCESS) {
            if (result == TWRC_FAILURE) g_ConditionCode = TWCC_CAPBADOPERATION;
            if (result == TWRC_CHECKSTATUS) g_ConditionCode = TWCC_BADVALUE;
        }
        break;
    }
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

void CIcapFilter::Reset(pTW_CAPABILITY cap) {
    // The rebuild comes before the copy, so m_Current receives the default as it stands
    // afterwards.
    RebuildFilterList();
    m_Current = m_Default;
    m_CurArray.NumItems = m_Current.wCount;
    if (!cap) return;
    if (HasComplianceFlag(kComplianceResetOneValue))
        BuildOneValue(cap, TWTY_UINT16, FirstDefault());
    else
        AnswerArray(cap, m_Default);
}

TW_UINT16 CIcapFilter::SetContainer(pTW_CAPABILITY cap) {
    const MODEL_ITEMLIST* allowed = model::g_pFilterDefault ? model::g_pFilterDefault : &model::kStaticFilterList;
    const WORD allowedCount = allowed->wCount < kModelListRoom ? allowed->wCount : kModelListRoom;
    if (cap->ConType == TWON_ARRAY) {
        // The header and the kept items are local, so a failed intersection leaves the current
        // filter untouched.
        TW_ARRAY header = m_CurArray;
        WORD kept[kMaxFilters] = {};
        TW_UINT16 result = SetFromArrayIntersect(cap, header, kMaxFilters, allowed->wItems, allowedCount, kept);
        if (result == TWRC_FAILURE) {
            g_ConditionCode = TWCC_BADVALUE;  // no filter the model has
            return TWRC_FAILURE;
        }
        // The scanner drops one colour at a time.
        if (header.NumItems > 1) {
            header.NumItems = 1;
            result = TWRC_CHECKSTATUS;
        }
        m_Current.wCount = static_cast<WORD>(header.NumItems);
        // The whole buffer is copied, so filters cut off above may remain behind wCount; readers
        // must go by the count.
        std::memcpy(m_Current.wItems, kept, sizeof(kept));
        m_CurArray.NumItems = m_Current.wCount;
        return result;
    }
    if (cap->ConType == TWON_ONEVALUE) {
        BYTE item[256] = {};
        if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
        const WORD value = ReadWord(item);
        for (WORD i = 0; i < allowedCount; ++i) {
            if (allowed->wItems[i] != value) continue;
            m_Current.wCount = 1;
            m_Current.wItems[0] = value;
            m_CurArray.NumItems = 1;
            return TWRC_SUCCESS;
        }
        g_ConditionCode = TWCC_BADVALUE;
        return TWRC_FAILURE;
    }
    return TWRC_FAILURE;
}

// The record is a DWORD count followed directly by that many WORDs, so a count of 2 means 8 bytes
// are read. A count of 0 is accepted and gives an empty list. On false, the list is not touched.
bool CIcapFilter::ReadRecord(const void* value, FilterList& list) {
    DWORD count;
    std::memcpy(&count, value, sizeof(count));
    // A record longer than the array changes nothing.
    if (count > kMaxFilters) return false;
    list = FilterList{};
    list.wCount = static_cast<WORD>(count);
    std::memcpy(list.wItems, static_cast<const BYTE*>(value) + sizeof(count), count * sizeof(WORD));
    return true;
}

// This writes the layout that ReadRecord reads; the caller's buffer needs 4 bytes plus 2 for each
// current filter.
void CIcapFilter::GetSettingData(void* value) {
    if (!value) return;
    const DWORD count = m_Current.wCount;
    std::memcpy(value, &count, sizeof(count));
    std::memcpy(static_cast<BYTE*>(value) + sizeof(count), m_Current.wItems, count * sizeof(WORD));
}

void CIcapFilter::SetUpdatingData(void* value) {
    FilterList list;
    if (!value || !ReadRecord(value, list)) return;
    m_Current = list;
    m_CurArray.NumItems = m_Current.wCount;
}

// The driver's own filters are taken whether or not the model lists them.
void CIcapFilter::InitCapability(void* value) {
    if (!value) {
        Reset(nullptr);
        return;
    }
    FilterList list;
    if (!ReadRecord(value, list)) return;
    // The rebuild must precede the assignment, so that the driver's list is what finally stands as
    // both current and default.
    RebuildFilterList();
    m_Current = m_Default = list;
    m_CurArray.NumItems = m_DefArray.NumItems = list.wCount;
}

// ---- ICAP_LIGHTSOURCE ----

CIcapLightSource::CIcapLightSource() : CEnumCapability(TWTY_UINT16, &model::kLightSource, &kNoLightFilter) {}

// An enumeration narrows the list itself and marks it limited, even when only part of it was
// accepted. A ONEVALUE selects within the existing list and leaves the mark alone.
TW_UINT16 CIcapLightSource::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ENUMERATION) {
        const TW_UINT16 result = SetFromEnumeration(cap, m_CurEnum, m_List, m_wCapacity);
        if (result != TWRC_FAILURE) m_bLimited = 1;
        return result;
    }
    if (cap->ConType == TWON_ONEVALUE) return SetFromOneValue(cap, m_CurEnum, m_List.wItems);
    return TWRC_FAILURE;
}

void CIcapLightSource::Reset(pTW_CAPABILITY cap) {
    // A one-item default list is the driver's own lamp and stays.
    if (m_pModelList && m_pModelList->wCount > 1) ReloadList(m_pModelList);
    // The indexes are positions in m_List, so they are restored only after the list has been
    // reloaded.
    m_CurEnum.NumItems = m_DefEnum.NumItems;
    m_CurEnum.CurrentIndex = m_DefEnum.CurrentIndex;
    m_CurEnum.DefaultIndex = m_DefEnum.DefaultIndex;
    m_bLimited = 0;
    AnswerReset(cap);
}

void CIcapLightSource::InitCapability(void* value) {
    if (!value) {
        Reset(nullptr);
        return;
    }
    const WORD v = ReadWord(value);
    // A one-item list is replaced by the driver's value, whatever it is. In a longer list the
    // value is only looked up, and one that is absent leaves items and indexes unchanged.
    if (m_CurEnum.NumItems == 1) {
        SetList(&v, 1);
        m_CurEnum.NumItems = m_DefEnum.NumItems = 1;
        m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = 0;
        m_DefEnum.CurrentIndex = m_DefEnum.DefaultIndex = 0;
    }
    if (SetEnumIndexByValue(m_CurEnum, m_List.wItems, v) == TWRC_SUCCESS) {
        m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
        // The default enumeration gets the same position because Reset copies its indexes back
        // into the current one.
        SetEnumIndexByValue(m_DefEnum, m_List.wItems, v);
        m_DefEnum.DefaultIndex = m_DefEnum.CurrentIndex;
    }
    m_bLimited = 0;
}

DWORD CIcapLightSource::CheckItemExist(void* value, LONG* isCurrent) {
    if (!value) return 0;
    // The count is capped at kMaxListItems to bound the search of the list.
    const DWORD count = m_CurEnum.NumItems < kMaxListItems ? m_CurEnum.NumItems : kMaxListItems;
    return FindValueInList(m_List.wItems, count, ReadWord(value), m_CurEnum.CurrentIndex, isCurrent);
}

// ---- ICAP_SHADOW ----

CIcapShadow::CIcapShadow() : CRangeCapability(TWTY_FIX32, &model::kShadow) {}

// ---- ICAP_EXTIMAGEINFO ----

CIcapExtImageInfo::CIcapExtImageInfo() : CReadOnlyTwoFormBoolCapability(&model::kTrue, true) {}

// The driver's argument is ignored and the value is set to true each time. The qualified call goes
// straight to the CTwoFormBoolCapability version, past any override in the read-only class.
void CIcapExtImageInfo::InitCapability(void*) {
    WORD value = static_cast<WORD>(model::kTrue);
    CTwoFormBoolCapability::SetUpdatingData(&value);
}

}  // namespace vq
