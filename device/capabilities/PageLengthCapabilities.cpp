/*
 * Answers TWAIN capability messages for long pages, cropping, length detection, background colour
 * and nominal resolution, and checks paper sizes against the model's limits. A message enters
 * through CapsOperation, which often tests the working record first and then hands over to the
 * base class or to SetContainer, where the value is stored. Outcomes travel in the globals
 * g_ReturnCode and g_ConditionCode, since CapsOperation returns nothing. Length detection and
 * background colour are coupled: a detection mode writes the background, and a background set by
 * the application resets the detection mode.
 */
#include "capabilities/PageLengthCapabilities.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "EscapeSwitches.h"
#include "capabilities/AutomaticCapabilities.h"
#include "capabilities/FeederCapabilities.h"
#include "capabilities/LayoutCapabilities.h"
#include "capabilities/ScannerRecord.h"

namespace vq {

// These objects are built during static initialisation. The long-page lengths and nominal
// resolutions copy their model value in the constructor, so those model values must already be
// initialised by then, which constants known at compile time are.
CIcapExtLongpage g_IcapExtLongpage;
CIcapExtLongPagewidth g_IcapExtLongPagewidth;
CIcapExtLongPagelength g_IcapExtLongPagelength;
CIcapExtExtendedLongPage g_IcapExtExtendedLongPage;
CIcapExtExtendedLongPagewidth g_IcapExtExtendedLongPagewidth;
CIcapExtExtendedLongPagelength g_IcapExtExtendedLongPagelength;
CICapExtOverUnderCrop g_ICapExtOverUnderCrop;
CICapExtOverUndeCropSize g_ICapExtOverUndeCropSize;
CIcapExtCropPriority g_IcapExtCropPriority;
CIcapExtLengthDetection g_IcapExtLengthDetection;
CIcapExtBackgroundColor g_IcapExtBackgroundColor;
CICapExtShamXReso g_ICapExtShamXReso;
CICapExtShamYReso g_ICapExtShamYReso;

namespace {

constexpr DWORD kExtendedLongPageBuffer = 0x400000;      // dwBufferKind
constexpr DWORD kMask1SizeLimits = 0x40;                 // dwFunctionMask1
constexpr DWORD kMask2OverUnderCrop = 0x00040000;        // dwFunctionMask2
constexpr DWORD kMask2LengthDetection11 = 0x00400000;    // dwFunctionMask2
constexpr DWORD kMask3NoCropPriority = 0x00200000;       // dwFunctionMask3
constexpr DWORD kFunctionLengthDetection = 0x80000030;   // extended function list
constexpr DWORD kImageNoHolePunch = 0x40;                // dwImageOptions
constexpr DWORD kImageLengthDetection = 0x80;            // dwImageOptions
constexpr WORD kBackgroundColours = 0xA0;

// Paper-size limits in 1/12000 inch.
constexpr DWORD kMinFeederWidth = 54000;    // 4.5 inches
constexpr DWORD kMinFeederLength = 66000;   // 5.5 inches
// 11.693 x 12000, slightly above the exact 297 mm: 29.7 cm converts to about 140315 counts and so
// still passes the check.
constexpr DWORD kMaxFlatbedLength = 140316;  // 297 mm
constexpr size_t kSizeRowBytes = 16;
constexpr size_t kSizeRowMaxWidth = 8;    // 1/1200 inch
constexpr size_t kSizeRowMaxLength = 12;  // 1/1200 inch

// What a length-detection mode sets along.
struct DetectionPush {
    WORD background;
    WORD overscan;
    WORD undefinedSize;
};

// Goes through SetUpdatingData and not SetContainer, because SetContainer of the background colour
// resets length detection and would undo the mode being set. The locals are needed since
// SetUpdatingData takes a non-const pointer.
void Push(const DetectionPush& p) {
    WORD background = p.background, overscan = p.overscan, undefinedSize = p.undefinedSize;
    g_IcapExtBackgroundColor.SetUpdatingData(&background);
    g_IcapOverScan.SetUpdatingData(&overscan);
    g_IcapUndefinedImageSize.SetUpdatingData(&undefinedSize);
}

bool LengthDetectionOffered() { return IsScannerFunctionSupported(&WorkingRecord(), kFunctionLengthDetection) != 0; }

// 10 x a size in 1/1200 inch: a count of 1/12000 inch, held to 32 bits.
DWORD TenTimes(DWORD v) {
    // The product is formed in 64 bits so that it cannot wrap before the test: 429496729 gives
    // 4294967290, while 429496730 would exceed 32 bits and gives 0xFFFFFFFF. A wrapped product
    // would turn a huge limit into a tiny one.
    const unsigned long long t = 10ull * v;
    return t > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(t);
}

// The driver's size-limit row of the record's size index; false without a driver table.
bool SizeLimitRow(WORD index, DWORD& maxWidth, DWORD& maxLength) {
    const BYTE* table = static_cast<const BYTE*>(ScannerDriverContext());
    // On false both out values are left alone, so the caller sets them beforehand.
    if (!table) return false;
    // Index 3 starts at byte 48, with its width at byte 56 and its length at byte 60. The values
    // are copied with memcpy, as nothing here guarantees that the byte table is aligned for a
    // DWORD.
    const BYTE* row = table + static_cast<size_t>(index) * kSizeRowBytes;
    std::memcpy(&maxWidth, row + kSizeRowMaxWidth, sizeof(maxWidth));
    std::memcpy(&maxLength, row + kSizeRowMaxLength, sizeof(maxLength));
    return true;
}

// Drops the fraction, so 300.7 gives 300. The bounds are tested before the cast because converting
// a double outside the DWORD range is undefined in C++.
DWORD WholeOf(double v) {
    if (!(v > 0)) return 0;  // also NaN
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(v);
}

}  // namespace

DWORD InchesToCount(double inches) {
    const double c = std::trunc(inches * kCountsPerInch);
    // Only NaN differs from itself. It has to be caught here, as both range tests below are false
    // for it and the cast would be undefined.
    if (!(c == c)) return 0;
    if (c >= 2147483647.0) return 0x7FFFFFFFu;
    if (c <= -2147483648.0) return 0x80000000u;
    // The step through int32_t gives negative lengths their two's complement bits: -1 inch becomes
    // 4294955296. A direct cast of a negative double to DWORD would be undefined. 21 cm is 8.2677
    // inches and gives 99212, the fraction being cut and not rounded.
    return static_cast<DWORD>(static_cast<int32_t>(c));
}

bool LengthToInches(WORD unit, double value, double dpi, double& inches) {
    switch (unit) {
    case TWUN_INCHES: inches = value; return true;
    case TWUN_CENTIMETERS: inches = value / 2.54; return true;
    // 3400 pixels at 200 dpi are 17 inches. Testing dpi first avoids a division by zero.
    case TWUN_PIXELS: inches = dpi > 0 ? value / dpi : value; return true;
    // inches is not written here, so a caller must look at the result before using it.
    default: return false;
    }
}

BOOL CheckPaperSizeLimits(DWORD width, DWORD length, DWORD* adjustedWidth, DWORD* adjustedLength) {
    if (EscapeSwitchState().wSizeCheckOff == 1) return 1;
    if (adjustedWidth) *adjustedWidth = width;
    if (adjustedLength) *adjustedLength = length;
    const SCANNER_TABLE& record = WorkingRecord();
    const bool limits = (record.dwFunctionMask1 & kMask1SizeLimits) != 0;
    const bool feeder = FeederEnabled();
    // Zero until SizeLimitRow fills them. They may only be used as limits when haveRow is true,
    // otherwise every given size would count as too large.
    DWORD rowWidth = 0, rowLength = 0;
    // Without the driver's table no upper limit of its is known.
    const bool haveRow = SizeLimitRow(record.wSizeIndex, rowWidth, rowLength);
    bool widthOk = true, lengthOk = true;
    DWORD w = width, l = length;
    // A zero width means none was given and passes unchanged, as does every width on a record
    // without the size-limit bit. The minimum holds for the feeder only, the maximum for feeder
    // and flatbed alike.
    if (width != 0 && limits) {
        if (feeder && width < kMinFeederWidth) {
            w = kMinFeederWidth;
            widthOk = false;
        }
        // A separate test and not an else, so the maximum wins if it lies below the feeder
        // minimum. A row width of 10200 allows 102000 counts, or 8.5 inches: a width of 110000 is
        // cut to 102000 and the function returns 0.
        if (haveRow && width > TenTimes(rowWidth)) {
            w = TenTimes(rowWidth);
            widthOk = false;
        }
    }
    if (length != 0 && limits) {
        if (feeder) {
            // A maximum length in the record takes precedence over the one in the size row. When
            // neither exists maxLength is 0 and haveMax keeps it from being compared.
            const bool haveMax = record.dwMaxLength != 0 || haveRow;
            const DWORD maxLength = record.dwMaxLength != 0 ? TenTimes(record.dwMaxLength) : TenTimes(rowLength);
            if (length < kMinFeederLength) {
                l = kMinFeederLength;
                lengthOk = false;
            } else if (haveMax && length > maxLength) {
                l = maxLength;
                lengthOk = false;
            }
        } else if (length > kMaxFlatbedLength) {
            l = kMaxFlatbedLength;
            lengthOk = false;
        }
    }
    if (adjustedWidth) *adjustedWidth = w;
    if (adjustedLength) *adjustedLength = l;
    return widthOk && lengthOk ? 1 : 0;
}

// ---- ICAP_EXT_LONGPAGE, ICAP_EXT_EXTENDEDLONGPAGE_ENABLED_OMNIX ----

CLongPageSwitchCapability::CLongPageSwitchCapability(const DWORD* record, bool extended)
    : CModelOneValueCapability(TWTY_BOOL, record), m_bExtended(extended) {}

// The extended switch needs exactly the buffer kind 0x400000, the ordinary one any kind but 0. A
// record with 0x400000 therefore allows both, one with kind 1 only the ordinary switch.
bool CLongPageSwitchCapability::Allowed() const {
    const DWORD kind = WorkingRecord().dwBufferKind;
    return m_bExtended ? kind == kExtendedLongPageBuffer : kind != 0;
}

void CLongPageSwitchCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // Only a SET on a model that has the switch is tested here. Other messages, and a SET without
    // a model default, are left to the base class to answer. The item type is tested before the
    // buffer, so a wrong type is reported as TWRC_CHECKSTATUS even where long pages are not
    // allowed.
    if (msg == MSG_SET && HasModelDefault()) {
        g_ReturnCode = TWRC_SUCCESS;
        if (CheckContainerItemType(cap, TWTY_BOOL) != TWRC_SUCCESS) {
            g_ReturnCode = TWRC_CHECKSTATUS;
            g_ConditionCode = TWCC_BADVALUE;
            return;
        }
        // The scanner's buffer decides whether long pages can be taken at all.
        if (!Allowed()) {
            Fail(TWCC_BADVALUE);
            return;
        }
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

CIcapExtLongpage::CIcapExtLongpage() : CLongPageSwitchCapability(&model::kDriverGiven, false) {}

// Without a record pointer the capability has no model default; the other constructor lets a model
// supply one.
CIcapExtExtendedLongPage::CIcapExtExtendedLongPage() : CIcapExtExtendedLongPage(nullptr) {}

CIcapExtExtendedLongPage::CIcapExtExtendedLongPage(const DWORD* record) : CLongPageSwitchCapability(record, true) {}

// ---- long-page widths and lengths ----

CLongPageLengthCapability::CLongPageLengthCapability(const DWORD* record, UnitSource units)
    : CCapability(kKindOneValue), m_pRecord(record), m_pUnits(units ? units : CurrentUnitsValue) {
    // The item type is TWTY_FIX32 for the application, while the value itself is kept in m_dwCount
    // as a count.
    m_CurValue.ItemType = m_DefValue.ItemType = TWTY_FIX32;
    if (record) m_dwCount = *record;
}

void CLongPageLengthCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    // The missing record is tested ahead of the switch, so MSG_QUERYSUPPORT is refused as well.
    if (!m_pRecord) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    switch (msg) {
    case MSG_SET: {
        if (CheckContainerItemType(cap, TWTY_FIX32) != TWRC_SUCCESS) {
            g_ReturnCode = TWRC_CHECKSTATUS;
            g_ConditionCode = TWCC_BADVALUE;
            break;
        }
        // Tested before SetContainer is called, because its TWRC_FAILURE is turned into
        // TWCC_BADVALUE below. Without this test a wrong container would be reported as a bad
        // value and not as a bad operation.
        if (cap->ConType != TWON_ONEVALUE) {
            Fail(TWCC_CAPBADOPERATION);
            break;
        }
        const TW_UINT16 result = SetContainer(cap);
        if (result == TWRC_FAILURE) {
            // A unit no length can be given in: nothing is stored.
            Fail(TWCC_BADVALUE);
        } else if (result == TWRC_CHECKSTATUS) {
            g_ReturnCode = TWRC_CHECKSTATUS;
            g_ConditionCode = TWCC_BADVALUE;
        }
        break;
    }
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportWriteOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

TW_UINT16 CLongPageLengthCapability::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    BYTE item[256] = {};
    if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
    // The first four bytes of the item hold the packed TW_FIX32. memcpy reads them without
    // alignment or aliasing trouble.
    DWORD packed;
    std::memcpy(&packed, item, sizeof(packed));
    double inches = 0;
    // Unit and X resolution are read at the moment of the SET. The stored count no longer depends
    // on either, so a later change of unit or resolution does not alter it. m_dwCount is written
    // only after the conversion succeeded.
    if (!LengthToInches(m_pUnits(), Fix32ToFloat(packed), XResolutionDpi(), inches)) return TWRC_FAILURE;
    m_dwCount = InchesToCount(inches);
    return TWRC_SUCCESS;
}

// The caller's buffer must hold a DWORD. What it gets is the count in 1/12000 inch, not the
// TW_FIX32 the application sent.
void CLongPageLengthCapability::GetSettingData(void* value) {
    if (value) std::memcpy(value, &m_dwCount, sizeof(m_dwCount));
}

void CLongPageLengthCapability::SetUpdatingData(void* value) {
    if (value) std::memcpy(&m_dwCount, value, sizeof(m_dwCount));
}

// No separate default is kept, as this capability answers neither MSG_GETDEFAULT nor MSG_RESET, so
// initialising is the same as updating.
void CLongPageLengthCapability::InitCapability(void* value) { SetUpdatingData(value); }

CIcapExtLongPagewidth::CIcapExtLongPagewidth() : CLongPageLengthCapability(&model::kLongPageWidth) {}
CIcapExtLongPagelength::CIcapExtLongPagelength() : CLongPageLengthCapability(&model::kLongPageLength) {}

CIcapExtExtendedLongPagewidth::CIcapExtExtendedLongPagewidth() : CIcapExtExtendedLongPagewidth(nullptr) {}
CIcapExtExtendedLongPagewidth::CIcapExtExtendedLongPagewidth(const DWORD* record)
    : CLongPageLengthCapability(record) {}

CIcapExtExtendedLongPagelength::CIcapExtExtendedLongPagelength() : CIcapExtExtendedLongPagelength(nullptr) {}
CIcapExtExtendedLongPagelength::CIcapExtExtendedLongPagelength(const DWORD* record)
    : CLongPageLengthCapability(record) {}

// ---- ICAP_EXT_OVER_UNDER_CROP, ICAP_EXT_OVER_UNDER_CROPSIZE ----

CICapExtOverUnderCrop::CICapExtOverUnderCrop()
    : CModelOneValueCapability(TWTY_UINT16, &model::kDriverGiven, nullptr, 2) {}

void CICapExtOverUnderCrop::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // The record is asked on each message and not once in the constructor, so the answer follows
    // the working record in force.
    if (!(WorkingRecord().dwFunctionMask2 & kMask2OverUnderCrop)) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

CICapExtOverUndeCropSize::CICapExtOverUndeCropSize() : CModelOneValueCapability(TWTY_UINT16, &model::kDriverGiven) {}

void CICapExtOverUndeCropSize::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!(WorkingRecord().dwFunctionMask2 & kMask2OverUnderCrop)) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

TW_UINT16 CICapExtOverUndeCropSize::SetContainer(pTW_CAPABILITY cap) {
    // The bound must be in place before the base class checks the incoming value, and it is read
    // anew for each SET because the working record can differ from the last time.
    m_dwUpperBound = WorkingRecord().dwCropSizeLevel;
    return CModelOneValueCapability::SetContainer(cap);
}

// ---- ICAP_EXT_CROPPRIORITY ----

CIcapExtCropPriority::CIcapExtCropPriority()
    : COneValueListCapability(TWTY_UINT16, &model::kCropPriorityInitial, &model::kCropPriority) {}

void CIcapExtCropPriority::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // This bit works the other way round from the cropping bits: when set, it withdraws the
    // capability.
    if (!m_pModelList || (WorkingRecord().dwFunctionMask3 & kMask3NoCropPriority)) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    COneValueListCapability::CapsOperation(msg, cap);
}

// ---- ICAP_EXT_LENGTHDETECTION ----

CIcapExtLengthDetection::CIcapExtLengthDetection() : CModelOneValueCapability(TWTY_UINT16, &model::kDriverGiven) {}

void CIcapExtLengthDetection::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!LengthDetectionOffered()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

TW_UINT16 CIcapExtLengthDetection::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    // The value is read into a copy, so a refused mode leaves m_CurValue as it was.
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 read = ReadOneValueChecked(cap, incoming, 0);
    if (read != TWRC_SUCCESS) return read;
    DetectionPush push;
    switch (incoming.Item) {
    case 0: push = {0, TWOV_NONE, FALSE}; break;
    case 5: push = {kBackgroundColours, TWOV_NONE, TRUE}; break;
    case 7: push = {kBackgroundColours, TWOV_ALL, TRUE}; break;
    case 11:
        // Mode 11 needs a record bit of its own on top of the general length-detection function.
        // The test comes before anything is stored or pushed.
        if (!(WorkingRecord().dwFunctionMask2 & kMask2LengthDetection11)) return TWRC_CHECKSTATUS;
        push = {0x50, TWOV_ALL, TRUE};
        break;
    default: return TWRC_CHECKSTATUS;  // the stored value stays
    }
    // Reached only by an accepted mode, so the mode and its three dependent values change together
    // or not at all.
    SetCurrent(incoming.Item);
    Push(push);
    return TWRC_SUCCESS;
}

void CIcapExtLengthDetection::Reset(pTW_CAPABILITY cap) {
    if (!HasModelDefault()) return;
    SetCurrent(m_dwDefault);
    // The bit is cleared in the shared scanner table itself, hence the null test on the pointer.
    if (LengthDetectionOffered() && g_pScannerTable) g_pScannerTable->dwImageOptions &= ~kImageLengthDetection;
    // A null cap means the call comes from the background colour. Returning here skips the push,
    // which would otherwise overwrite the background just chosen with 0 and also change overscan
    // and undefined size.
    if (!cap) return;
    BuildOneValue(cap, TWTY_UINT16, m_dwCurrent);
    Push({0, TWOV_NONE, FALSE});
}

// ---- ICAP_EXT_BACKGROUNDCOLOR ----

CIcapExtBackgroundColor::CIcapExtBackgroundColor() : CModelOneValueCapability(TWTY_UINT16, &model::kDriverGiven) {}

TW_UINT16 CIcapExtBackgroundColor::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 read = ReadOneValueChecked(cap, incoming, 0);
    if (read != TWRC_SUCCESS) return read;
    // With the hole-punch bit in the record, any value sharing a bit with 0xA0 is refused: 0x20
    // and 0x80 are, 0x10 is not.
    if ((WorkingRecord().dwImageOptions & kImageNoHolePunch) && (incoming.Item & kBackgroundColours))
        return TWRC_CHECKSTATUS;
    SetCurrent(incoming.Item);
    // A background the application chose ends length detection.
    g_IcapExtLengthDetection.Reset(nullptr);
    return TWRC_SUCCESS;
}

void CIcapExtBackgroundColor::Reset(pTW_CAPABILITY cap) {
    if (!HasModelDefault()) return;
    // The background goes back to its default first; length detection is then reset with a null
    // cap, so it neither builds a second answer in the container nor pushes a background of its
    // own.
    CModelOneValueCapability::Reset(cap);
    g_IcapExtLengthDetection.Reset(nullptr);
}

// ---- ICAP_EXT_SHAMXRESOLUTION, ICAP_EXT_SHAMYRESOLUTION ----

CNominalResolutionCapability::CNominalResolutionCapability(const double* record)
    : CCapability(kKindOneValue), m_pRecord(record) {
    m_CurValue.ItemType = m_DefValue.ItemType = TWTY_FIX32;
    if (record) {
        // Copied to a local because InitCapability takes a non-const pointer. Called from a
        // constructor, it runs this class's own version, whatever a derived class may override.
        double v = *record;
        InitCapability(&v);
    }
}

void CNominalResolutionCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    if (!m_pRecord) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT: BuildOneValueFix32(cap, m_dCurrent); break;
    // The default is kept as a whole number, the current value with its fraction: a record of
    // 300.5 answers 300.5 to MSG_GET and 300 to MSG_GETDEFAULT.
    case MSG_GETDEFAULT: BuildOneValueFix32(cap, m_dwDefault); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportReadOnly); break;
    default: Fail(TWCC_CAPBADOPERATION); break;  // MSG_SET and MSG_RESET too
    }
}

TW_UINT16 CNominalResolutionCapability::SetContainer(pTW_CAPABILITY) { return TWRC_FAILURE; }

void CNominalResolutionCapability::GetSettingData(void* value) {
    if (value) std::memcpy(value, &m_dCurrent, sizeof(m_dCurrent));
}

// The value must point to a double. The whole-number setting and the TW_FIX32 item are derived
// from it here, so all three stay in step as long as changes go through this method.
void CNominalResolutionCapability::SetUpdatingData(void* value) {
    if (!value) return;
    std::memcpy(&m_dCurrent, value, sizeof(m_dCurrent));
    m_dwSetting = WholeOf(m_dCurrent);
    m_CurValue.Item = FloatToFix32(static_cast<float>(m_dCurrent));
}

void CNominalResolutionCapability::InitCapability(void* value) {
    if (!value) return;
    SetUpdatingData(value);
    // Must follow SetUpdatingData, which computes m_dwSetting. A plain SetUpdatingData leaves the
    // default untouched.
    m_dwDefault = m_dwSetting;
    m_DefValue.Item = FloatToFix32(static_cast<float>(m_dwDefault));
}

CICapExtShamXReso::CICapExtShamXReso() : CNominalResolutionCapability(&model::kShamResolution) {}
CICapExtShamYReso::CICapExtShamYReso() : CNominalResolutionCapability(&model::kShamResolution) {}

}  // namespace vq
