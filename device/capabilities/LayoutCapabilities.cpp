/*
 * Answers and stores the page geometry an application negotiates: paper size, frames, undefined
 * length, rotation, flip and vendor paper lengths. A message enters through CapsOperation, a set
 * container is checked and converted in SetContainer, and the engine exchanges raw values through
 * GetSettingData, SetUpdatingData and InitCapability. Frames and paper lengths are converted with
 * the current ICAP_UNITS unit and X resolution at the moment of each call, so changing either
 * changes later answers but not what is stored. Some setters also reset a neighbour: the paper
 * size resets the orientation, and the undefined size resets length detection.
 */
#include "capabilities/LayoutCapabilities.h"

#include <cmath>
#include <cstring>

#include "DeviceDescription.h"
#include "capabilities/PageLengthCapabilities.h"
#include "capabilities/ResolutionCapabilities.h"
#include "capabilities/ScannerRecord.h"
#include "capabilities/ToneCapabilities.h"

namespace vq {

CIcapSupportedSizes g_IcapSupportedSizes;
CIcapFrames g_IcapFrames;
CIcapMaxFrames g_IcapMaxFrames;
CIcapMinimumHeight g_IcapMinimumHeight;
CIcapMinimumWidth g_IcapMinimumWidth;
CIcapUndefinedImageSize g_IcapUndefinedImageSize;
CIcapRotation g_IcapRotation;
CIcapFlipRotation g_IcapFlipRotation;
CIcapExtBackSideRotation g_IcapExtBackSideRotation;
CIcapExtPaperwidth g_IcapExtPaperwidth;
CIcapExtPaperlength g_IcapExtPaperlength;

namespace {

constexpr WORD kSizeRoom = 16;
// Two separate bits, 0x800 and 0x002. The test in CIcapUndefinedImageSize::SetContainer passes
// when either one is set.
constexpr DWORD kUndefinedSizeOptions = 0x802;  // dwImageOptions
// The constructor of g_IcapSupportedSizes receives this address. The value is a compile-time
// constant, so it is already in place when that object, defined further up, is constructed.
const WORD kFirstSize = TWSS_USLEGAL;

// Copies the bytes because the pointer may come from a BYTE buffer with no WORD alignment. The
// pointer must not be null; callers check first.
WORD ReadWord(const void* p) {
    WORD v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

double EdgeOf(const TW_FIX32& edge) { return Fix32ToFloat(Fix32ToLong(edge)); }

// The packed form carries Whole in its low word and Frac in its high word. For 8.5 that is Whole 8
// and Frac 0x8000, packed as 0x80008000 shifted apart: low word 8, high word 0x8000.
TW_FIX32 EdgeFrom(double value) {
    const TW_UINT32 packed = FloatToFix32(static_cast<float>(value));
    TW_FIX32 edge;
    edge.Whole = static_cast<TW_INT16>(packed & 0xFFFF);
    edge.Frac = static_cast<TW_UINT16>(packed >> 16);
    return edge;
}

// Runs one conversion over the four edges. Values pass through float on the way back, so a
// converted edge is exact only as far as float and the 1/65536 steps of TW_FIX32 allow.
template <class Convert>
TW_FRAME MapFrame(const TW_FRAME& frame, Convert convert) {
    TW_FRAME out;
    out.Left = EdgeFrom(convert(EdgeOf(frame.Left)));
    out.Top = EdgeFrom(convert(EdgeOf(frame.Top)));
    out.Right = EdgeFrom(convert(EdgeOf(frame.Right)));
    out.Bottom = EdgeFrom(convert(EdgeOf(frame.Bottom)));
    return out;
}

// Every edge, Top and Bottom too, counts in the X resolution.
TW_FRAME FrameToUnit(const TW_FRAME& inches) {
    const WORD unit = CurrentUnitsValue();
    const double dpi = XResolutionDpi();
    return MapFrame(inches, [&](double v) { return InchesToUnit(v, unit, dpi); });
}

// Inverse of FrameToUnit, using the same X resolution for all four edges. A right edge of 2550
// pixels at 300 dpi is kept as 8.5 inches; if the resolution then becomes 200 dpi, the same frame
// is answered as 1700 pixels.
TW_FRAME FrameToInches(const TW_FRAME& frame) {
    const WORD unit = CurrentUnitsValue();
    const double dpi = XResolutionDpi();
    return MapFrame(frame, [&](double v) { return UnitToInches(v, unit, dpi); });
}

// A byte comparison is enough here because TW_FRAME consists of 16-bit fields without padding.
bool AllZero(const TW_FRAME& frame) {
    static const TW_FRAME kZeroFrame = {};
    return std::memcmp(&frame, &kZeroFrame, sizeof(frame)) == 0;
}

// The orientations follow the paper size in the driver's own setup.
void FollowSizeWithOrientation() {
    if (DriverSettingMode()) g_IcapOrientation.Reset(nullptr);
}

}  // namespace

// Starts from 0, so a read that writes nothing yields 0 and not a random number. UnitToInches
// relies on checking for that value.
double XResolutionDpi() {
    double dpi = 0;
    g_IcapXResolution.GetSettingData(&dpi);
    return dpi;
}

double InchesToUnit(double inches, WORD unit, double dpi) {
    switch (unit) {
    case TWUN_CENTIMETERS: return inches * 2.54;
    // Adding 0.5 before truncating rounds a length to the nearest pixel: 0.333 inch at 200 dpi is
    // 66.6, then 67.1, then 67.
    case TWUN_PIXELS: return std::trunc(inches * dpi + 0.5);
    default: return inches;
    }
}

double UnitToInches(double value, WORD unit, double dpi) {
    switch (unit) {
    case TWUN_CENTIMETERS: return value / 2.54;
    // Without a usable resolution the value passes through unchanged, which avoids a division by
    // zero.
    case TWUN_PIXELS: return dpi > 0 ? value / dpi : value;
    default: return value;
    }
}

// ---- ICAP_SUPPORTEDSIZES ----

CIcapSupportedSizes::CIcapSupportedSizes()
    : CEnumCapability(TWTY_UINT16, &model::kSupportedSizes, &kFirstSize, kSupportAll, kSizeRoom) {}

// Clears the limitation flag that GetLimitationMode reports, since the reset undoes an
// application's own list.
void CIcapSupportedSizes::Reset(pTW_CAPABILITY cap) {
    m_bLimited = 0;
    CEnumCapability::Reset(cap);
    FollowSizeWithOrientation();
}

TW_UINT16 CIcapSupportedSizes::SetContainer(pTW_CAPABILITY cap) {
    const TW_UINT16 result = CEnumCapability::SetContainer(cap);
    if (result == TWRC_SUCCESS) {
        // Setting an enumeration marks the list as limited by the application. A one value just
        // picks a size and leaves the flag as it was.
        if (cap->ConType == TWON_ENUMERATION) m_bLimited = 1;
        FollowSizeWithOrientation();
    }
    return result;
}

void CIcapSupportedSizes::SetUpdatingData(void* value) {
    if (!value) return;
    CEnumCapability::SetUpdatingData(value);
    FollowSizeWithOrientation();
}

void CIcapSupportedSizes::InitCapability(void* value) {
    CEnumCapability::InitCapability(value);
    m_bLimited = 0;
}

// Returns 0 for a null value. The count is capped at kMaxListItems so that a larger NumItems
// cannot carry the search past the list; CurrentIndex goes along so that isCurrent can be filled
// in.
DWORD CIcapSupportedSizes::CheckItemExist(void* value, LONG* isCurrent) {
    if (!value) return 0;
    const DWORD count = m_CurEnum.NumItems < kMaxListItems ? m_CurEnum.NumItems : kMaxListItems;
    return FindValueInList(m_List.wItems, count, ReadWord(value), m_CurEnum.CurrentIndex, isCurrent);
}

// ---- ICAP_FRAMES ----

CIcapFrames::CIcapFrames() : CCapability(kKindEnumeration) {
    // The current header is completed before it is copied, so both start with one frame and Reset
    // returns to a list of one.
    m_CurEnum.ItemType = m_DefEnum.ItemType = TWTY_FRAME;
    m_CurEnum.NumItems = 1;
    m_DefEnum = m_CurEnum;
}

// Works on a copy of the header and fills m_Answer, so neither the conversion nor the cap of four
// frames touches the stored inches.
void CIcapFrames::AnswerList(pTW_CAPABILITY cap) {
    TW_ENUMERATION header = m_CurEnum;
    if (header.NumItems > kMaxFrames) header.NumItems = kMaxFrames;
    // Every frame shown is in the current unit.
    for (DWORD i = 0; i < kMaxFrames; ++i) m_Answer[i] = i < header.NumItems ? FrameToUnit(m_Stored[i]) : m_Stored[i];
    BuildEnumeration(cap, header, m_Answer);
}

void CIcapFrames::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET: AnswerList(cap); break;
    case MSG_GETCURRENT: {
        const TW_FRAME frame = FrameToUnit(m_Stored[CurrentSlot()]);
        BuildOneValueFromItem(cap, TWTY_FRAME, &frame);
        break;
    }
    // The default lives in m_Default, apart from the list, so DefaultIndex plays no part in this
    // answer.
    case MSG_GETDEFAULT: {
        const TW_FRAME frame = FrameToUnit(m_Default);
        BuildOneValueFromItem(cap, TWTY_FRAME, &frame);
        break;
    }
    case MSG_SET: SetOperation(cap, TWTY_FRAME); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

// The indexes are restored first because CurrentSlot() depends on them; otherwise the default
// frame would land in the slot selected before the reset. A null cap resets without building an
// answer.
void CIcapFrames::Reset(pTW_CAPABILITY cap) {
    m_CurEnum.NumItems = m_DefEnum.NumItems;
    m_CurEnum.CurrentIndex = m_DefEnum.CurrentIndex;
    m_CurEnum.DefaultIndex = m_DefEnum.DefaultIndex;
    m_Stored[CurrentSlot()] = m_Default;
    if (!cap) return;
    if (HasComplianceFlag(kComplianceResetOneValue)) {
        const TW_FRAME frame = FrameToUnit(m_Stored[CurrentSlot()]);
        BuildOneValueFromItem(cap, TWTY_FRAME, &frame);
    } else {
        AnswerList(cap);
    }
}

TW_UINT16 CIcapFrames::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ONEVALUE) {
        TW_FRAME frame{};
        BYTE item[256] = {};
        if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
        std::memcpy(&frame, item, sizeof(frame));
        // Replaces the frame in the current slot; the number of frames and the selected index stay
        // the same.
        m_Stored[CurrentSlot()] = FrameToInches(frame);
        return TWRC_SUCCESS;
    }
    if (cap->ConType == TWON_ENUMERATION) {
        TW_FRAME incoming[kMaxFrames] = {};
        // Header and frames are read into locals, and the members change after the whole container
        // has been accepted. A rejected list therefore leaves the previous frames and selection
        // intact.
        TW_ENUMERATION header = m_CurEnum;
        const TW_UINT16 result = SetFromEnumerationFrames(cap, header, incoming, kMaxFrames);
        if (result != TWRC_SUCCESS) return result;
        for (DWORD i = 0; i < header.NumItems && i < kMaxFrames; ++i) m_Stored[i] = FrameToInches(incoming[i]);
        m_CurEnum = header;
        return TWRC_SUCCESS;
    }
    return TWRC_FAILURE;
}

// Gives the frame in inches, whatever unit the application has chosen.
void CIcapFrames::GetSettingData(void* value) {
    if (value) std::memcpy(value, &m_Stored[CurrentSlot()], sizeof(TW_FRAME));
}

// The buffer must hold two frames, since both are copied before either is examined. An all-zero
// second frame means the default stays; InitCapability, by contrast, takes its second frame as it
// comes.
void CIcapFrames::SetUpdatingData(void* value) {
    if (!value) return;
    TW_FRAME frames[2];
    std::memcpy(frames, value, sizeof(frames));
    m_Stored[CurrentSlot()] = frames[0];
    if (!AllZero(frames[1])) m_Default = frames[1];
}

void CIcapFrames::InitCapability(void* value) {
    if (!value) return;
    TW_FRAME frames[2];
    std::memcpy(frames, value, sizeof(frames));
    // The old frames are wiped and the new one goes into slot 0, so the indexes below must return
    // to 0 for CurrentSlot() to find it.
    std::memset(m_Stored, 0, sizeof(m_Stored));
    m_Stored[0] = frames[0];
    m_Default = frames[1];
    m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = 0;
    m_DefEnum.CurrentIndex = m_DefEnum.DefaultIndex = 0;
}

// ---- ICAP_MAXFRAMES ----

CIcapMaxFrames::CIcapMaxFrames()
    : COneValueCapability(TWTY_UINT16, &model::kMaxFrames, nullptr, 0, kSupportReadOnly) {}

void CIcapMaxFrames::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: BuildOneValue(cap, TWTY_UINT16, m_dwCurrent); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportReadOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;  // MSG_SET and MSG_RESET too
    }
}

// Restores the model value without filling the container; an application's MSG_RESET is refused in
// CapsOperation and does not get here.
void CIcapMaxFrames::Reset(pTW_CAPABILITY) { SetCurrent(model::kMaxFrames); }

TW_UINT16 CIcapMaxFrames::SetContainer(pTW_CAPABILITY) { return TWRC_FAILURE; }

// ---- ICAP_MINIMUMHEIGHT, ICAP_MINIMUMWIDTH ----

CIcapMinimumHeight::CIcapMinimumHeight() : CPhysicalSizeCapability(&model::kMinimumLength) {}
// Built on the same model value as the height, so changing kMinimumLength moves both minimums.
CIcapMinimumWidth::CIcapMinimumWidth() : CPhysicalSizeCapability(&model::kMinimumLength) {}

// ---- ICAP_UNDEFINEDIMAGESIZE ----

CIcapUndefinedImageSize::CIcapUndefinedImageSize() : CTwoFormBoolCapability(&model::kFalse, &model::kBoolList) {}

// The default is a fixed FALSE given as a one value. This path skips the base class, so it has to
// set g_ReturnCode itself.
void CIcapUndefinedImageSize::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (msg == MSG_GETDEFAULT) {
        g_ReturnCode = TWRC_SUCCESS;
        BuildOneValue(cap, TWTY_BOOL, FALSE);
        return;
    }
    CTwoFormBoolCapability::CapsOperation(msg, cap);
}

// Stores the model's off value through the base class, answers if there is a container, and resets
// length detection as well, so the two settings go back together.
void CIcapUndefinedImageSize::Reset(pTW_CAPABILITY cap) {
    WORD value = static_cast<WORD>(model::kFalse);
    CTwoFormBoolCapability::SetUpdatingData(&value);
    if (cap) BuildOneValue(cap, TWTY_BOOL, m_wCurrent);
    g_IcapExtLengthDetection.Reset(nullptr);
}

TW_UINT16 CIcapUndefinedImageSize::SetContainer(pTW_CAPABILITY cap) {
    if (!(WorkingRecord().dwImageOptions & kUndefinedSizeOptions)) {
        // A model that cannot scan without a length keeps it off.
        if (cap->ConType == TWON_ONEVALUE) {
            WORD off = FALSE;
            SetUpdatingData(&off);
        }
        return TWRC_FAILURE;
    }
    WORD value = 0;
    if (cap->ConType == TWON_ENUMERATION) {
        TW_ENUMERATION incoming;
        // The index is checked before the item is fetched: with two items, a CurrentIndex of 2
        // already points past the end.
        if (!GetEnumerationHeader(cap, incoming) || incoming.CurrentIndex >= incoming.NumItems)
            return TWRC_CHECKSTATUS;
        BYTE item[256] = {};
        if (!GetEnumerationItem(cap, item, incoming.CurrentIndex)) return TWRC_CHECKSTATUS;
        value = ReadWord(item);
        // The search runs on a copy of the header. It only tests whether the value is in the list;
        // the real selection waits for SetUpdatingData below.
        TW_ENUMERATION probe = m_CurEnum;
        if (SetEnumIndexByValue(probe, m_List.wItems, value) != TWRC_SUCCESS) return TWRC_CHECKSTATUS;
    } else if (cap->ConType == TWON_ONEVALUE) {
        TW_ONEVALUE probe = m_CurValue;
        const TW_UINT16 result = ReadOneValueChecked(cap, probe, 0);
        if (result != TWRC_SUCCESS) return result;
        value = static_cast<WORD>(probe.Item);
    } else {
        return TWRC_FAILURE;
    }
    // Length detection decides the undefined size itself; a size the application sets ends it.
    g_IcapExtLengthDetection.Reset(nullptr);
    // Stored after length detection has been reset, so the application's value is the one that
    // remains.
    SetUpdatingData(&value);
    return TWRC_SUCCESS;
}

// ---- ICAP_ROTATION ----

CIcapRotation::CIcapRotation() : CRangeCapability(TWTY_FIX32, &model::kRotation) {}

// A one value is rounded to whole degrees and then to a right angle, which is stored even when it
// differs from the request; TWRC_CHECKSTATUS reports the difference. For 100 degrees, 145 / 90 *
// 90 gives 90 and TWRC_CHECKSTATUS.
TW_UINT16 CIcapRotation::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ONEVALUE) {
        BYTE item[256] = {};
        if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
        DWORD packed;
        std::memcpy(&packed, item, sizeof(packed));
        const float f = Fix32ToFloat(packed);
        const double v = f;
        // The fraction is rounded away from zero from about 0.445 upwards, with the sign handled
        // apart because trunc cuts towards zero. 89.5 becomes 90, which then counts as an exact
        // request.
        const LONG r = static_cast<LONG>(v >= 0 ? std::trunc(v + 0.555) : std::trunc(v - 0.555));
        LONG angle;
        if (r < -360)
            angle = -405;
        else if (r > 360)
            angle = 405;
        else
            angle = r >= 0 ? r + 45 : r - 45;
        // Integer division drops the remainder, so the 45 added above turns it into rounding: 44
        // gives 89 and then 0, 45 gives 90, and -45 gives -90. The fixed 405 and -405 end at 360
        // and -360.
        const LONG product = angle / 90 * 90;
        m_Range.dCurrent = product;
        return product == r ? TWRC_SUCCESS : TWRC_CHECKSTATUS;
    }
    if (cap->ConType == TWON_RANGE) {
        // Without a model range the limit is an empty, zeroed block.
        const RangeBlock limit = m_pModelRange ? *m_pModelRange : RangeBlock{};
        return RangeSetFix32(cap, limit, m_Range);
    }
    return TWRC_FAILURE;
}

// ---- ICAP_FLIPROTATION ----

CIcapFlipRotation::CIcapFlipRotation() : COneValueCapability(TWTY_UINT16, &model::kFlipRotation) {}

TW_UINT16 CIcapFlipRotation::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    // Read into a copy, so a value refused by the check below never reaches m_CurValue. The
    // accepted values are TWFR_BOOK and TWFR_FANFOLD.
    TW_ONEVALUE probe = m_CurValue;
    const TW_UINT16 result = ReadOneValueChecked(cap, probe, 0);
    if (result != TWRC_SUCCESS) return result;
    if (probe.Item > TWFR_FANFOLD) return TWRC_CHECKSTATUS;
    SetCurrent(probe.Item);
    return TWRC_SUCCESS;
}

// ---- ICAP_EXT_BACKSIDEROTAION ----

CIcapExtBackSideRotation::CIcapExtBackSideRotation() : CIcapExtBackSideRotation(&model::kBackSideRotation) {}

CIcapExtBackSideRotation::CIcapExtBackSideRotation(const DWORD* record)
    : CModelOneValueCapability(TWTY_UINT16, record, nullptr, 3) {}

// Without a model default the current value stays and the container is left unfilled.
void CIcapExtBackSideRotation::Reset(pTW_CAPABILITY cap) {
    if (HasModelDefault()) CModelOneValueCapability::Reset(cap);
}

// ---- ICAP_EXT_PAPERWIDTH, ICAP_EXT_PAPERLENGTH ----

CVendorPaperSizeCapability::CVendorPaperSizeCapability(const DWORD* record, bool width)
    : CCapability(kKindOneValue), m_pRecord(record), m_bWidth(width) {
    m_CurValue.ItemType = m_DefValue.ItemType = TWTY_FIX32;
    // A null record leaves both values at 0 and makes CapsOperation answer every message with
    // TWCC_CAPUNSUPPORTED.
    if (record) m_dwCurrent = m_dwDefault = *record;
}

// Write-only for applications: the get messages and MSG_RESET end in TWCC_CAPBADOPERATION, and the
// value is read back through GetSettingData.
void CVendorPaperSizeCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    if (!m_pRecord) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    switch (msg) {
    case MSG_SET: SetOperation(cap, TWTY_FIX32); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportWriteOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

void CVendorPaperSizeCapability::Reset(pTW_CAPABILITY) { m_dwCurrent = m_dwDefault; }

TW_UINT16 CVendorPaperSizeCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    BYTE item[256] = {};
    if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
    DWORD packed;
    std::memcpy(&packed, item, sizeof(packed));
    // The length goes from the current unit to inches and then to counts: 21.59 cm is 8.5 inches,
    // or 102000 counts of 1/12000 inch.
    const double inches = UnitToInches(Fix32ToFloat(packed), CurrentUnitsValue(), XResolutionDpi());
    const DWORD count = InchesToCount(inches);
    DWORD adjusted = count;
    // Just one dimension is tested; the other goes in as 0 with no place for an adjustment. If the
    // limits refuse the length, the adjusted one is stored and TWRC_CHECKSTATUS tells the
    // application that its value was changed.
    const BOOL accepted = m_bWidth ? CheckPaperSizeLimits(count, 0, &adjusted, nullptr)
                                   : CheckPaperSizeLimits(0, count, nullptr, &adjusted);
    m_dwCurrent = accepted ? count : adjusted;
    return accepted ? TWRC_SUCCESS : TWRC_CHECKSTATUS;
}

void CVendorPaperSizeCapability::GetSettingData(void* value) {
    if (value) std::memcpy(value, &m_dwCurrent, sizeof(m_dwCurrent));
}

// Takes a DWORD count as it is, without the limit check of SetContainer, and leaves the default
// alone. InitCapability replaces both.
void CVendorPaperSizeCapability::SetUpdatingData(void* value) {
    if (value) std::memcpy(&m_dwCurrent, value, sizeof(m_dwCurrent));
}

void CVendorPaperSizeCapability::InitCapability(void* value) {
    if (!value) return;
    std::memcpy(&m_dwCurrent, value, sizeof(m_dwCurrent));
    m_dwDefault = m_dwCurrent;
}

CIcapExtPaperwidth::CIcapExtPaperwidth() : CVendorPaperSizeCapability(&model::kPaperWidth, true) {}
CIcapExtPaperlength::CIcapExtPaperlength() : CVendorPaperSizeCapability(&model::kPaperLength, false) {}

}  // namespace vq
