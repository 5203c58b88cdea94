/*
 * Answers the messages for image rendering and quality by placing gates and special SET rules in
 * front of the shared range, enumeration, one-value and array classes. A gated class first asks
 * whether it is offered, judging by its model entry, the working record's options or the extended
 * function list, and fails with TWCC_CAPUNSUPPORTED before its base class sees the message. The
 * gate is evaluated again on each message, so the answer follows the record in use. A message that
 * passes goes to the base class, and the SetContainer overrides here decide which requested values
 * are taken, adjusted or refused.
 */
#include "capabilities/ImageQualityCapabilities.h"

#include <cmath>
#include <cstring>

#include "capabilities/ScannerRecord.h"

namespace vq {
namespace {

constexpr DWORD kImageOptionNoHolePunch = 0x40;     // dwImageOptions
constexpr DWORD kVertLineMaskFunction = 0x80000034;
constexpr DWORD kImageQualityModeFunctions[] = {0x80000044, 0x80000045};
constexpr DWORD kNoQualityCheckFunction = 0x80000003;
constexpr DWORD kQualityCheckRefused = 1;
constexpr DWORD kMaxExtImageInfo = 64;

}  // namespace

// ---- vendor ranges ----

CVendorRangeCapability::CVendorRangeCapability(const MODEL_RANGE* range) : CRangeCapability(TWTY_FIX32, range) {}

void CVendorRangeCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!m_pModelRange) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CRangeCapability::CapsOperation(msg, cap);
}

TW_UINT16 CVendorRangeCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return CRangeCapability::SetContainer(cap);
    // Has room for a TW_STR255, though only the first four bytes are used, as the TW_FIX32.
    BYTE item[256] = {};
    if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
    DWORD raw;
    std::memcpy(&raw, item, sizeof(raw));
    const double value = Fix32ToFloat(raw);
    if (value >= m_Range.dMin && value <= m_Range.dMax) {
        // Drops the fraction toward zero: 12.75 is stored as 12 and -3.5 as -3. The range test
        // above uses the full value, so with a maximum of 100 a request for 100.5 is not accepted
        // as 100 but handled as out of range.
        m_Range.dCurrent = std::trunc(value);
        return TWRC_SUCCESS;
    }
    // Out of range: a positive request gets the top of the range, any other the bottom.
    m_Range.dCurrent = value > 0 ? m_Range.dMax : m_Range.dMin;
    // The adjusted value is already stored, so this result means "changed to fit", not "left
    // alone". In a range of 1 to 255, a request for 300 stores 255 and one for -5 stores 1.
    return TWRC_CHECKSTATUS;
}

CIcapExtBrightness::CIcapExtBrightness() : CVendorRangeCapability(&model::kBrightness) {}
CIcapExtContrast::CIcapExtContrast() : CVendorRangeCapability(&model::kContrast) {}
// The same entry as ICAP_THRESHOLD.
CIcapExtThreshold::CIcapExtThreshold() : CVendorRangeCapability(&model::kThreshold) {}
CCapExtAvrkThreshold::CCapExtAvrkThreshold() : CVendorRangeCapability(&model::kAvrkThreshold) {}

// ---- enumerated choices ----

CCapExtSvrkVariance::CCapExtSvrkVariance() : CEnumChoiceCapability(&model::kSvrkVariance, &model::kSvrkVarianceInitial) {}
CCapExtBinMode::CCapExtBinMode() : CEnumChoiceCapability(&model::kBinMode, &model::kDriverGiven) {}

// ---- gated enumerations ----

CGatedEnumCapability::CGatedEnumCapability(TW_UINT16 itemType, const MODEL_ITEMLIST* list, const WORD* initial)
    : CEnumCapability(itemType, list, initial) {}

void CGatedEnumCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // Virtual, so a subclass adds its own condition here; the base condition is only that a model
    // list exists.
    if (!Offered()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CEnumCapability::CapsOperation(msg, cap);
}

CIcapExtColorEmphasis::CIcapExtColorEmphasis()
    : CGatedEnumCapability(TWTY_UINT16, &model::kColorEmphasis, &model::kFirstItem) {}

CIcapExtHolePunchRemoval::CIcapExtHolePunchRemoval()
    : CGatedEnumCapability(TWTY_UINT16, &model::kHolePunchRemoval, &model::kFirstItem) {}

bool CIcapExtHolePunchRemoval::Offered() const {
    // The option bit works in reverse: when it is set, the capability is withdrawn even though the
    // model has a list.
    return HasModelList() && !(WorkingRecord().dwImageOptions & kImageOptionNoHolePunch);
}

CICapExtVertLineMaskEnabled::CICapExtVertLineMaskEnabled()
    : CGatedEnumCapability(TWTY_UINT16, &model::kVertLineMask, &model::kVertLineMaskInitial) {
    m_wConKind = kKindOneValue;  // the stored kind; MSG_GET still answers the enumeration
}

bool CICapExtVertLineMaskEnabled::Offered() const {
    return HasModelList() && RecordOffers(kVertLineMaskFunction);
}

TW_UINT16 CICapExtVertLineMaskEnabled::SetContainer(pTW_CAPABILITY cap) {
    // Narrowing the list goes with the skew check.
    if (cap->ConType == TWON_ENUMERATION && WorkingRecord().wSkewCheck == 0) return TWRC_FAILURE;
    // Other containers do not depend on the skew check, so a single value can be chosen while
    // wSkewCheck is 0.
    return CEnumCapability::SetContainer(cap);
}

// ---- one values offered by the extended function list ----

CFunctionOneValueCapability::CFunctionOneValueCapability(TW_UINT16 itemType, const DWORD* record, DWORD code1,
                                                         DWORD code2, bool whenListed, TW_INT32 support)
    : CModelOneValueCapability(itemType, record), m_dwCode1(code1), m_dwCode2(code2), m_bWhenListed(whenListed) {
    // Assigned in the body because an inherited member cannot appear in the initializer list. The
    // image-quality status passes a narrower mask, with only the two get operations.
    m_lSupport = support;
}

bool CFunctionOneValueCapability::Offered() const {
    // A second code of 0 means there is none, and it must not be looked up.
    const bool listed = RecordOffers(m_dwCode1) || (m_dwCode2 && RecordOffers(m_dwCode2));
    // For the automatic quality check m_bWhenListed is false: a record listing 0x80000003 makes
    // listed true, the two differ, and the capability is not offered.
    return listed == m_bWhenListed;
}

void CFunctionOneValueCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!Offered()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

void CFunctionOneValueCapability::Reset(pTW_CAPABILITY cap) {
    // Repeats the gate for callers that do not come through CapsOperation; for them nothing
    // changes and cap stays unfilled.
    if (Offered()) COneValueCapability::Reset(cap);
}

CICapExtImageQualityMode::CICapExtImageQualityMode()
    : CFunctionOneValueCapability(TWTY_UINT16, &model::kImageQualityMode, kImageQualityModeFunctions[0],
                                  kImageQualityModeFunctions[1], true) {}

CICapExtAutoImageQuality::CICapExtAutoImageQuality()
    : CFunctionOneValueCapability(TWTY_UINT32, &model::kDriverGiven, kNoQualityCheckFunction, 0, false) {}

TW_UINT16 CICapExtAutoImageQuality::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    // Reads into a copy, so that a refused request leaves m_CurValue as it was.
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 result = ReadOneValueChecked(cap, incoming, 0);
    if (result != TWRC_SUCCESS) return result;
    // The value 1 is readable but not selectable; it is answered as a bad value and the current
    // setting stays.
    if (incoming.Item == kQualityCheckRefused) return TWRC_CHECKSTATUS;
    SetCurrent(incoming.Item);
    return TWRC_SUCCESS;
}

CICapExtImageQualityStatus::CICapExtImageQualityStatus()
    : CFunctionOneValueCapability(TWTY_UINT32, &model::kDriverGiven, kNoQualityCheckFunction, 0, false,
                                  TWQC_GET | TWQC_GETCURRENT) {}

// ---- ICAP_AUTOMATICBORDERDETECTION ----

CIcapAutomaticBorderDetection::CIcapAutomaticBorderDetection()
    : CIcapAutomaticBorderDetection(&model::kDriverGiven) {}
// The pointer is kept besides being passed to the base class, because a null one marks the
// capability as unsupported and Reset reads the initial value through it again.
CIcapAutomaticBorderDetection::CIcapAutomaticBorderDetection(const DWORD* record)
    : CTwoFormBoolCapability(record, &model::kBoolList), m_pRecord(record) {}

void CIcapAutomaticBorderDetection::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!m_pRecord) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    if (msg == MSG_GETDEFAULT) {
        g_ReturnCode = TWRC_SUCCESS;
        // The default is answered as FALSE whatever the record holds, whereas Reset returns to the
        // record's value; the two can differ.
        BuildOneValue(cap, TWTY_BOOL, FALSE);
        return;
    }
    CTwoFormBoolCapability::CapsOperation(msg, cap);
}

void CIcapAutomaticBorderDetection::Reset(pTW_CAPABILITY cap) {
    // The value is held three times, as m_wCurrent, as the one-value item and as the enumeration
    // index. All three move together here, or the two container forms would give different
    // answers.
    m_wCurrent = m_pRecord ? static_cast<WORD>(*m_pRecord) : 0;
    m_CurValue.Item = m_wCurrent;
    MoveIndexTo(m_CurEnum, m_wCurrent);
    if (cap) BuildOneValue(cap, TWTY_BOOL, m_wCurrent);
}

// ---- ICAP_SUPPORTEDEXTIMAGEINFO ----

CIcapSupportedExtImageInfo::CIcapSupportedExtImageInfo() : CIcapSupportedExtImageInfo(&model::kSupportedExtImageInfo) {}
CIcapSupportedExtImageInfo::CIcapSupportedExtImageInfo(const MODEL_IDLIST* list)
    : CArrayCapability(TWTY_UINT16, list, kSupportReadOnly) {
    // Both headers are limited together: a model list of 70 identifiers is announced as 64, in the
    // current and in the default array.
    if (m_CurArray.NumItems > kMaxExtImageInfo) m_CurArray.NumItems = m_DefArray.NumItems = kMaxExtImageInfo;
}

void CIcapSupportedExtImageInfo::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!m_pModelList) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    // Refused before the base class is reached. The missing list is tested earlier, so without one
    // even these messages get TWCC_CAPUNSUPPORTED.
    if (msg == MSG_SET || msg == MSG_RESET) {
        Fail(TWCC_CAPBADOPERATION);
        return;
    }
    CArrayCapability::CapsOperation(msg, cap);
}

// The list is the model's and nothing changes it.
void CIcapSupportedExtImageInfo::Reset(pTW_CAPABILITY) {}

// Each object carries the state of one capability, so messages have to reach these instances and
// not a fresh copy.
CIcapExtBrightness g_IcapExtBrightness;
CIcapExtContrast g_IcapExtContrast;
CIcapExtThreshold g_IcapExtThreshold;
CCapExtAvrkThreshold g_CapExtAvrkThreshold;
CCapExtSvrkVariance g_CapExtSvrkVariance;
CCapExtBinMode g_CapExtBinMode;
CIcapExtColorEmphasis g_IcapExtColorEmphasis;
CIcapExtHolePunchRemoval g_IcapExtHolePunchRemoval;
CICapExtVertLineMaskEnabled g_ICapExtVertLineMaskEnabled;
CICapExtImageQualityMode g_ICapExtImageQualityMode;
CICapExtAutoImageQuality g_ICapExtAutoImageQuality;
CICapExtImageQualityStatus g_ICapExtImageQualityStatus;
CIcapAutomaticBorderDetection g_IcapAutomaticBorderDetection;
CIcapSupportedExtImageInfo g_IcapSupportedExtImageInfo;

}  // namespace vq
