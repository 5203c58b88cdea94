/*
 * Handles the settings for compressing, caching and multiplying the output images. Many classes
 * only tie a model record to a base class; the others step in before or after the base handles a
 * request. Cache-mode requests are translated and, on one model, checked against a list rebuilt
 * from the scanner record. Multi-image output and image splitting exclude each other, but not in
 * the same way: choosing several images switches splitting off, while a request to set splitting
 * is refused as long as several images are chosen.
 */
#include "capabilities/OutputCapabilities.h"

#include "capabilities/ScannerRecord.h"

namespace vq {
namespace {

constexpr WORD kCacheModeModel = 82;
constexpr DWORD kMask3SplitImage = 0x00001000;

// The application's cache-mode values that name another mode.
WORD RemapCacheMode(WORD value) {
    // Each match returns at once, so the mappings do not chain: 5 becomes 3 and is not then turned
    // into 4. Other values pass unchanged.
    if (value == 3) return 4;
    if (value == 5) return 3;
    return value;
}

}  // namespace

// ---- CAP_EXT_HWCOMPRESSION, CAP_EXT_JPEGCOMPRESSION_CONTROL ----

CCapExtHWCompression::CCapExtHWCompression() : CEnumChoiceCapability(&model::kHwCompression, &model::kDriverGiven) {}

CCapExtJPEGCompressionControl::CCapExtJPEGCompressionControl()
    : CEnumChoiceCapability(&model::kJpegCompressionControl, &model::kDriverGiven) {}

// Only a SET on an offered capability takes the special path; everything else gets the usual base
// handling.
void CCapExtJPEGCompressionControl::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (msg != MSG_SET || !Offered()) {
        CEnumChoiceCapability::CapsOperation(msg, cap);
        return;
    }
    g_ReturnCode = TWRC_SUCCESS;
    // A wrong item type is answered with TWRC_CHECKSTATUS and a clear condition code, and the
    // container is not applied.
    if (CheckContainerItemType(cap, m_CurValue.ItemType) != TWRC_SUCCESS) {
        g_ReturnCode = TWRC_CHECKSTATUS;
        g_ConditionCode = TWCC_SUCCESS;
        return;
    }
    // The result of SetContainer is passed on as it is. Only TWRC_FAILURE brings a condition code
    // with it.
    const TW_UINT16 result = SetContainer(cap);
    g_ReturnCode = result;
    g_ConditionCode = result == TWRC_FAILURE ? TWCC_CAPBADOPERATION : TWCC_SUCCESS;
}

// ---- ICAP_EXT_QTABLE ----

CICapExtQTable::CICapExtQTable() : CGatedEnumCapability(TWTY_UINT16, &model::kQTable, &model::kFirstItem) {}

// ---- the high-definition output settings ----

CIcapExtHdJpegCompression::CIcapExtHdJpegCompression() : CIcapExtHdJpegCompression(nullptr) {}
// The default constructors of these three settings delegate here with a null record, which marks
// the capability as not offered; a model that has it would pass its record instead.
CIcapExtHdJpegCompression::CIcapExtHdJpegCompression(const DWORD* record)
    : CModelOneValueCapability(TWTY_UINT16, record) {}

CIcapExtHdAutoDiscardBlankPagesMode::CIcapExtHdAutoDiscardBlankPagesMode()
    : CIcapExtHdAutoDiscardBlankPagesMode(nullptr) {}
CIcapExtHdAutoDiscardBlankPagesMode::CIcapExtHdAutoDiscardBlankPagesMode(const DWORD* record)
    : CModelOneValueCapability(TWTY_UINT16, record) {}

CIcapExtHdThumbnailQuality::CIcapExtHdThumbnailQuality() : CIcapExtHdThumbnailQuality(nullptr) {}
CIcapExtHdThumbnailQuality::CIcapExtHdThumbnailQuality(const DWORD* record)
    : CModelOneValueCapability(TWTY_UINT16, record) {}

// ---- ICAP_EXT_CACHEMODE ----

CIcapExtCacheMode::CIcapExtCacheMode() : CGatedEnumCapability(TWTY_UINT16, &model::kCacheMode, &model::kFirstItem) {}

// Models other than 82 keep the list they were built with.
void CIcapExtCacheMode::FollowRecord() {
    const SCANNER_TABLE& r = WorkingRecord();
    if (r.wModelKey != kCacheModeModel) return;
    const WORD modes = r.wCacheModes;
    WORD items[6] = {0};
    // Starts at 1 because items[0], mode 0, is always offered. Bit 0x04 adds both 3 and 5, so
    // wCacheModes 0x05 gives 0, 1, 3, 5 with a count of 4. All bits together give six items,
    // exactly the array's size.
    WORD count = 1;
    if (modes & 0x01) items[count++] = 1;
    if (modes & 0x02) items[count++] = 2;
    if (modes & 0x04) items[count++] = 3;
    if (modes & 0x08) items[count++] = 4;
    if (modes & 0x04) items[count++] = 5;
    SetList(items, count);
    // Both enumeration headers must carry the new list length, or answers would still use the old
    // count.
    m_CurEnum.NumItems = m_DefEnum.NumItems = m_List.wCount;
}

void CIcapExtCacheMode::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // The list is refreshed before every message, so a SET is handled with the modes the record
    // holds now.
    if (Offered()) FollowRecord();
    CGatedEnumCapability::CapsOperation(msg, cap);
}

TW_UINT16 CIcapExtCacheMode::SetContainer(pTW_CAPABILITY cap) {
    // The application's own container is rewritten, as the mode the source takes.
    if (cap->ConType == TWON_ONEVALUE) {
        LONG value = 0;
        // The translation must run once per request: a second pass over the same container would
        // turn 5, already rewritten as 3, into 4.
        if (GetOneValueInteger(cap, value)) ReplaceIntegerItem(cap, 0, RemapCacheMode(static_cast<WORD>(value)));
    } else if (cap->ConType == TWON_ENUMERATION) {
        TW_ENUMERATION incoming;
        BYTE item[256] = {};
        // The index is checked against the count before the item is read. Only the current item is
        // translated; the other items stay as sent.
        if (GetEnumerationHeader(cap, incoming) && incoming.CurrentIndex < incoming.NumItems &&
            GetEnumerationItem(cap, item, incoming.CurrentIndex)) {
            // Joins the two bytes low byte first, so 05 00 reads as 5.
            const WORD value = static_cast<WORD>(item[0] | (item[1] << 8));
            ReplaceIntegerItem(cap, incoming.CurrentIndex, RemapCacheMode(value));
        }
    }
    return CEnumCapability::SetContainer(cap);
}

// ---- ICAP_EXT_MULTIIMAGEMODE ----

CIcapExtMultiImageMode::CIcapExtMultiImageMode() : CTwoFormBoolCapability(&model::kDriverGiven, &model::kBoolList) {}

// The check looks only at the message, so without buffers even a SET to FALSE is refused. Queries
// still reach the base.
void CIcapExtMultiImageMode::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // Several images of one page need the buffers that dwBufferKind describes.
    if (msg == MSG_SET && WorkingRecord().dwBufferKind == 0) {
        Fail(TWCC_BADVALUE);
        return;
    }
    CTwoFormBoolCapability::CapsOperation(msg, cap);
}

// ---- ICAP_EXT_MULTIIMAGESETTING, ICAP_EXT_SPLITIMAGE ----

CIcapExtMultiImageSetting::CIcapExtMultiImageSetting()
    : CGatedEnumCapability(TWTY_UINT16, &model::kMultiImageSetting, &model::kFirstItem) {}

TW_UINT16 CIcapExtMultiImageSetting::SetContainer(pTW_CAPABILITY cap) {
    const TW_UINT16 result = CEnumCapability::SetContainer(cap);
    // Splitting is switched off only after the new setting was accepted and is not 0.
    // SetUpdatingData is called directly because a SET through the split capability's
    // CapsOperation would be refused by now, as this setting is already nonzero.
    if (result == TWRC_SUCCESS && CurrentItem() != 0) {
        WORD off = 0;
        g_IcapExtSplitImage.SetUpdatingData(&off);
    }
    return result;
}

CIcapExtSplitImage::CIcapExtSplitImage() : CEnumChoiceCapability(&model::kSplitImage, &model::kDriverGiven) {}

// Tests the same record bit as SupportedCapListed, so the capability is listed and offered under
// the same hardware condition. The two must change together.
bool CIcapExtSplitImage::Offered() const {
    return m_pModelList != nullptr && (WorkingRecord().dwFunctionMask3 & kMask3SplitImage) != 0;
}

void CIcapExtSplitImage::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // A container of the wrong type skips the exclusion check and goes to the base, which decides
    // its answer.
    if (msg == MSG_SET && Offered() && CheckContainerItemType(cap, m_CurValue.ItemType) == TWRC_SUCCESS) {
        // A page is either split or given as several images, never both.
        WORD multi = 0;
        g_IcapExtMultiImageSetting.GetSettingData(&multi);
        // Applies to any value sent, so a SET to 0 is refused as well while several images are
        // chosen.
        if (multi != 0) {
            Fail(TWCC_BADVALUE);
            return;
        }
    }
    CEnumChoiceCapability::CapsOperation(msg, cap);
}

CCapExtHWCompression g_CapExtHWCompression;
CCapExtJPEGCompressionControl g_CapExtJPEGCompressionControl;
CICapExtQTable g_ICapExtQTable;
CIcapExtHdJpegCompression g_IcapExtHdJpegCompression;
CIcapExtHdAutoDiscardBlankPagesMode g_IcapExtHdAutoDiscardBlankPagesMode;
CIcapExtHdThumbnailQuality g_IcapExtHdThumbnailQuality;
CIcapExtCacheMode g_IcapExtCacheMode;
CIcapExtMultiImageMode g_IcapExtMultiImageMode;
CIcapExtMultiImageSetting g_IcapExtMultiImageSetting;
CIcapExtSplitImage g_IcapExtSplitImage;

}  // namespace vq
