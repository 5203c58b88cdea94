/*
 * Implements the image tone settings, halftone patterns and page orientation as capabilities.
 * Brightness, contrast and highlight are plain ranges from the model data, while the other classes
 * add rules of their own. A gamma reset reads the current pixel type and bit depth reduction and
 * looks up the matching mode block of the working record. Orientation depends on the current paper
 * size and the record's size group. Those other settings and the record must therefore be in place
 * before a reset here gives a matching result.
 */
#include "capabilities/ToneCapabilities.h"

#include <cstring>

#include "DeviceDescription.h"
#include "capabilities/LayoutCapabilities.h"
#include "capabilities/PixelCapabilities.h"
#include "capabilities/ScannerRecord.h"

namespace vq {

CIcapBrightness g_IcapBrightness;
CIcapContrast g_IcapContrast;
CIcapHighlight g_IcapHighlight;
CIcapGamma g_IcapGamma;
CIcapHalftones g_IcapHalftones;
CIcapCustHalftone g_IcapCustHalftone;
CIcapOrientation g_IcapOrientation;

namespace {

// The record's mode parameter blocks (item 6 of a group is the gamma x 10).
constexpr int kBlockThreshold = 0;
constexpr int kBlockHalftone = 1;
constexpr int kBlockDiffusion = 3;
constexpr int kBlockGray = 4;
constexpr int kBlockColour = 5;
constexpr size_t kGammaItem = 6;
// The record must have this bit set before the device description can choose the second group of a
// mode block.
constexpr BYTE kSecondGroupAllowed = 0x80;  // bModeBlockOptions

constexpr WORD kHalftoneRoom = 4;
// Kept at namespace scope because its address is handed to the base class.
const WORD kPortrait = TWOR_ROT0;

// Copies the bytes because the caller's buffer need not be aligned for a WORD.
WORD ReadWord(const void* p) {
    WORD v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

bool InList(const WORD* list, size_t count, WORD value) {
    for (size_t i = 0; i < count; ++i)
        if (list[i] == value) return true;
    return false;
}

}  // namespace

CIcapBrightness::CIcapBrightness() : CRangeCapability(TWTY_FIX32, &model::kBrightness) {}
CIcapContrast::CIcapContrast() : CRangeCapability(TWTY_FIX32, &model::kContrast) {}
CIcapHighlight::CIcapHighlight() : CRangeCapability(TWTY_FIX32, &model::kHighlight) {}

// ---- ICAP_GAMMA ----

bool ModeBlockGamma(double& gamma) {
    int block;
    const WORD pixelType = g_IcapPixeltype.CurrentItem();
    if (pixelType != TWPT_BW) {
        // Everything that is neither black and white nor gray uses the colour block.
        block = pixelType == TWPT_GRAY ? kBlockGray : kBlockColour;
    } else {
        switch (g_IcapBitdepthReduction.CurrentItem()) {
        case TWBR_THRESHOLD: block = kBlockThreshold; break;
        case TWBR_HALFTONE:
        case TWBR_CUSTHALFTONE: block = kBlockHalftone; break;
        case TWBR_DIFFUSION: block = kBlockDiffusion; break;
        // An unlisted reduction has no block. The output is left untouched, and Reset then keeps
        // the gamma it had.
        default: return false;
        }
    }
    const SCANNER_TABLE& record = WorkingRecord();
    const WORD* items = ScannerModeBlock(&record, block);
    if (!items) return false;
    const bool second =
        (record.bModeBlockOptions & kSecondGroupAllowed) && DeviceDescriptionCopy().SecondModeGroup == 1;
    // Items hold ten times the gamma, so 16 gives 1.6. The first group keeps it at word 6 and the
    // second at word 15.
    gamma = items[(second ? kModeGroupWords : 0) + kGammaItem] / 10.0;
    return true;
}

CIcapGamma::CIcapGamma() : COneValueFix32Capability(&model::g_Gamma) {}

void CIcapGamma::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
        // There is no current gamma to answer until a reset, a set or InitCapability has supplied
        // one. MSG_GETDEFAULT does not depend on this.
        if (!m_wValueGiven)
            Fail(TWCC_CAPBADOPERATION);
        else
            BuildOneValueFix32(cap, m_dCurrent);
        break;
    case MSG_GETDEFAULT: BuildOneValueFix32(cap, model::g_Gamma); break;
    case MSG_SET: SetOperation(cap, TWTY_FIX32); break;
    case MSG_RESET:
        Reset(cap);
        // Only a missing answer block is reported; the mode blocks decide nothing here.
        if (g_ConditionCode != TWCC_LOWMEMORY) g_ReturnCode = TWRC_SUCCESS;
        break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

void CIcapGamma::Reset(pTW_CAPABILITY cap) {
    double gamma = 0;
    // The reset value comes from the mode block and not from model::g_Gamma. Without a block the
    // current gamma stays, but it still counts as given from here on.
    if (ModeBlockGamma(gamma)) {
        m_dCurrent = gamma;
        m_CurValue.Item = FloatToFix32(static_cast<float>(m_dCurrent));
    }
    m_wValueGiven = 1;
    if (cap) BuildOneValueFix32(cap, m_dCurrent);
}

TW_UINT16 CIcapGamma::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    double value = 0;
    const TW_UINT16 result = ReadFix32Rounded(cap, value, 0, 0);
    // Leaves before any member changes, so a rejected container keeps the old gamma.
    if (result != TWRC_SUCCESS) return result;
    m_dCurrent = value;
    m_CurValue.Item = FloatToFix32(static_cast<float>(value));
    m_wValueGiven = 1;
    return TWRC_SUCCESS;
}

void CIcapGamma::InitCapability(void* value) {
    if (!value) return;
    // Has to run first, because m_dCurrent is read below. That value then goes to the shared
    // model::g_Gamma, which MSG_GETDEFAULT answers.
    COneValueFix32Capability::InitCapability(value);
    // The driver's gamma is the default from now on.
    model::g_Gamma = m_dCurrent;
    m_wValueGiven = 1;
}

// ---- ICAP_HALFTONES ----

CIcapHalftones::CIcapHalftones() : CStringEnumCapability(TWTY_STR32, &model::kHalftones, 0) {}

void CIcapHalftones::Reset(pTW_CAPABILITY cap) {
    m_bLimited = 0;
    CStringEnumCapability::Reset(cap);
}

TW_UINT16 CIcapHalftones::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ENUMERATION) {
        TW_UINT16 itemType = 0;
        if (!ContainerItemType(cap, itemType) || itemType != TWTY_STR32) return TWRC_FAILURE;
        // Enumerations are handled here instead of in the base class, with room for kHalftoneRoom
        // strings. The list counts as limited only after full success, not after check status.
        const TW_UINT16 result = SetFromEnumerationStrings(cap, m_CurEnum, m_szItems, kHalftoneRoom);
        if (result == TWRC_SUCCESS) m_bLimited = 1;
        return result;
    }
    return CStringEnumCapability::SetContainer(cap);
}

void CIcapHalftones::GetSettingData(void* value) {
    if (!value) return;
    // The setting travels as a 16-bit index into the current list, so the buffer needs two bytes.
    const WORD index = static_cast<WORD>(m_CurEnum.CurrentIndex);
    std::memcpy(value, &index, sizeof(index));
}

// An index beyond the list would name no pattern: it changes nothing.
void CIcapHalftones::SetUpdatingData(void* value) {
    if (!value) return;
    const WORD index = ReadWord(value);
    if (index < m_CurEnum.NumItems) m_CurEnum.CurrentIndex = index;
}

void CIcapHalftones::InitCapability(void* value) {
    if (!value) return;
    const WORD index = ReadWord(value);
    if (index >= m_CurEnum.NumItems) return;
    // Sets the current and default index in both enumerations, so a later reset does not bring
    // back an older default.
    m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = index;
    m_DefEnum.CurrentIndex = m_DefEnum.DefaultIndex = index;
    m_bLimited = 0;
}

DWORD CIcapHalftones::CheckItemExist(void* value, LONG* isCurrent) {
    if (isCurrent) *isCurrent = 0;
    if (!value || !m_pModelList) return 0;
    // The index refers to the model's list, not to the current one. An application may have
    // limited the current list, which shifts positions, so the pattern is looked up by its string.
    const WORD index = ReadWord(value);
    if (index >= m_pModelList->wCount || index >= kModelListRoom) return 0;
    const DWORD count = m_CurEnum.NumItems < kMaxListItems ? m_CurEnum.NumItems : kMaxListItems;
    return FindStringInList(m_szItems, count, m_pModelList->szItems[index], m_CurEnum.CurrentIndex, isCurrent);
}

// ---- ICAP_CUSTHALFTONE ----

CIcapCustHalftone::CIcapCustHalftone() : CCapability(kKindArray) {
    m_CurArray.ItemType = m_DefArray.ItemType = TWTY_UINT8;
    // A null container fills the pattern without building an answer. Inside a constructor the call
    // runs this class's own Reset.
    Reset(nullptr);
}

void CIcapCustHalftone::AnswerPattern(pTW_CAPABILITY cap) {
    TW_ARRAY header = m_CurArray;
    header.NumItems = m_wLength;
    BuildArray(cap, header, m_Pattern);
}

void CIcapCustHalftone::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    g_ReturnCode = TWRC_SUCCESS;
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: AnswerPattern(cap); break;
    case MSG_SET: SetOperation(cap, TWTY_UINT8); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

void CIcapCustHalftone::Reset(pTW_CAPABILITY cap) {
    // The first model string gives the length, the second the bytes.
    const size_t length = ::strnlen(model::kCustHalftoneLength, kMaxPattern);
    const size_t bytes = ::strnlen(model::kCustHalftonePattern, length);
    std::memset(m_Pattern, 0, sizeof(m_Pattern));
    std::memcpy(m_Pattern, model::kCustHalftonePattern, bytes);
    m_wLength = static_cast<WORD>(length);
    m_CurArray.NumItems = m_wLength;
    if (cap) AnswerPattern(cap);
}

TW_UINT16 CIcapCustHalftone::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ARRAY) return TWRC_FAILURE;
    TW_ARRAY header;
    // The count is checked before the loop, as it bounds the writes into the local pattern.
    if (!GetArrayHeader(cap, header) || header.NumItems > kMaxPattern) return TWRC_FAILURE;
    // Items are collected in a local buffer first, so a failure halfway leaves the old pattern in
    // use.
    BYTE pattern[kMaxPattern + 1] = {};
    for (DWORD i = 0; i < header.NumItems; ++i) {
        BYTE item[256] = {};
        if (!GetArrayItem(cap, item, i)) return TWRC_FAILURE;
        pattern[i] = item[0];
    }
    std::memcpy(m_Pattern, pattern, sizeof(m_Pattern));
    m_wLength = static_cast<WORD>(header.NumItems);
    m_CurArray.NumItems = m_wLength;
    return TWRC_SUCCESS;
}

// The value buffers hold the pattern as a zero-ended byte string.
void CIcapCustHalftone::GetSettingData(void* value) {
    if (!value) return;
    // The caller's buffer must have room for m_wLength + 1 bytes, as the closing zero follows the
    // pattern.
    std::memcpy(value, m_Pattern, m_wLength);
    static_cast<BYTE*>(value)[m_wLength] = 0;
}

// A pattern longer than the buffer would not fit: it changes nothing.
void CIcapCustHalftone::SetUpdatingData(void* value) {
    if (!value) return;
    const char* text = static_cast<const char*>(value);
    // Looks one byte past the maximum, which tells a pattern of exactly kMaxPattern bytes from one
    // that is too long.
    const size_t length = ::strnlen(text, kMaxPattern + 1);
    if (length > kMaxPattern) return;
    std::memset(m_Pattern, 0, sizeof(m_Pattern));
    std::memcpy(m_Pattern, text, length);
    m_wLength = static_cast<WORD>(length);
    m_CurArray.NumItems = m_wLength;
}

void CIcapCustHalftone::InitCapability(void* value) { SetUpdatingData(value); }

// ---- ICAP_ORIENTATION ----

bool OrientationRefused(WORD orientation, WORD size, WORD sizeGroup) {
    static const WORD kGroupsA[] = {3, 8, 9, 11, 12, 14, 17, 18, 21, 24, 28, 32};
    static const WORD kSizesA[] = {4, 6, 9, 11, 14};
    static const WORD kSizes25[] = {13};
    static const WORD kSizes33[] = {1, 2, 3, 4, 6, 9, 10, 14, 15};
    static const WORD kSizesOther[] = {1, 2, 3, 4, 6, 9, 10, 11, 14, 15};
    // An orientation that is neither rotated nor upright is never refused.
    const bool rotated = orientation == 1 || orientation == 3;
    const bool upright = orientation == 0 || orientation == 2;
    auto in = [size](const WORD* list, size_t count) { return InList(list, count, size); };
    // Size group 31 works the other way round: listed sizes refuse the upright orientations, and
    // rotated ones always pass.
    if (sizeGroup == 31) return upright && in(kSizesA, 5);
    if (!rotated) return false;
    // The counts passed along must match the arrays above. Group 27 is in none of the special
    // cases and reaches the last list, so size 4 refuses rotation there.
    if (InList(kGroupsA, 12, sizeGroup)) return in(kSizesA, 5);
    if (sizeGroup == 25) return in(kSizes25, 1);
    if (sizeGroup == 33) return in(kSizes33, 9);
    return in(kSizesOther, 10);
}

CIcapOrientation::CIcapOrientation() : CEnumCapability(TWTY_UINT16, &model::kOrientation, &kPortrait) {}

TW_UINT16 CIcapOrientation::SetContainer(pTW_CAPABILITY cap) {
    BYTE item[256] = {};
    if (cap->ConType == TWON_ONEVALUE) {
        if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
    } else if (cap->ConType == TWON_ENUMERATION) {
        TW_ENUMERATION incoming;
        // The index comes from the application and must lie inside its own list before an item is
        // read with it. An empty enumeration fails here too.
        if (!GetEnumerationHeader(cap, incoming) || incoming.CurrentIndex >= incoming.NumItems)
            return TWRC_CHECKSTATUS;
        if (!GetEnumerationItem(cap, item, incoming.CurrentIndex)) return TWRC_CHECKSTATUS;
    } else {
        return TWRC_FAILURE;
    }
    const WORD size = g_IcapSupportedSizes.CurrentItem();
    // Tests the requested current item against the paper size before the base class stores
    // anything. The other items of an enumeration are not tested.
    if (OrientationRefused(ReadWord(item), size, WorkingRecord().wSizeIndex)) return TWRC_FAILURE;
    const TW_UINT16 result = CEnumCapability::SetContainer(cap);
    if (result == TWRC_SUCCESS && cap->ConType == TWON_ENUMERATION) m_bLimited = 1;
    return result;
}

void CIcapOrientation::Reset(pTW_CAPABILITY cap) {
    // Defaults come back first, since driver setting mode replaces the list and indexes below.
    RestoreDefaults();
    m_bLimited = 0;
    if (DriverSettingMode()) {
        // The driver's own setup offers what the current paper size allows.
        const WORD size = g_IcapSupportedSizes.CurrentItem();
        const WORD group = WorkingRecord().wSizeIndex;
        const bool portrait = !OrientationRefused(TWOR_ROT0, size, group);
        const bool landscape = !OrientationRefused(TWOR_LANDSCAPE, size, group);
        static const WORD kBoth[] = {TWOR_ROT0, TWOR_LANDSCAPE};
        static const WORD kLandscape[] = {TWOR_LANDSCAPE};
        static const WORD kPortraitOnly[] = {TWOR_ROT0};
        // Both orientations cannot be refused at once: upright is refused only in group 31, and
        // rotation only outside it. The last branch is therefore the case where landscape alone is
        // refused.
        if (portrait && landscape)
            SetList(kBoth, 2);
        else if (landscape)
            SetList(kLandscape, 1);
        else
            SetList(kPortraitOnly, 1);
        // The enumeration must match the new list, whose first item becomes both current and
        // default.
        m_CurEnum.NumItems = m_List.wCount;
        m_CurEnum.CurrentIndex = m_CurEnum.DefaultIndex = 0;
    }
    AnswerReset(cap);
}

DWORD CIcapOrientation::CheckItemExist(void* value, LONG* isCurrent) {
    // Returns without writing isCurrent, unlike CIcapHalftones::CheckItemExist, which clears it
    // first.
    if (!value) return 0;
    const DWORD count = m_CurEnum.NumItems < kMaxListItems ? m_CurEnum.NumItems : kMaxListItems;
    return FindValueInList(m_List.wItems, count, ReadWord(value), m_CurEnum.CurrentIndex, isCurrent);
}

}  // namespace vq
