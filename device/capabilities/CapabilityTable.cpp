/*
 * Maps 16-bit capability ids to the global capability objects and answers three questions about
 * them: which object serves an id, whether the model enables it, and in what order a reset visits
 * them. The lookup is a binary search, so the table must stay in ascending id order. Enabling is
 * decided apart from the lookup: an id may count as enabled and still have no object, so callers
 * need both answers. The table stores addresses only; the state lives in the objects, and
 * CurrentUnitsValue reads one of them directly.
 */
#include "capabilities/CapabilityTable.h"

#include "capabilities/AutomaticCapabilities.h"
#include "capabilities/DeviceCapabilities.h"
#include "capabilities/DuplexCapabilities.h"
#include "capabilities/FeederCapabilities.h"
#include "capabilities/ImageQualityCapabilities.h"
#include "capabilities/ImprinterCapabilities.h"
#include "capabilities/LayoutCapabilities.h"
#include "capabilities/ListCapabilities.h"
#include "capabilities/OutputCapabilities.h"
#include "capabilities/PageLengthCapabilities.h"
#include "capabilities/PaperCapabilities.h"
#include "capabilities/PixelCapabilities.h"
#include "capabilities/ResolutionCapabilities.h"
#include "capabilities/ScalingCapabilities.h"
#include "capabilities/ToneCapabilities.h"
#include "capabilities/UnitCapabilities.h"

namespace vq {
namespace {

// 156 ids, 155 objects: ICAP_OVERSCAN and the vendor frame id share one.
const CapabilityEntry kTable[] = {
    {0x0001, &g_CapXferCount},
    {0x0100, &g_IcapCompression},
    {0x0101, &g_IcapPixeltype},
    {0x0102, &g_IcapUnits},
    {0x0103, &g_IcapXferMech},
    {0x1002, &g_CapFeederEnabled},
    {0x1003, &g_CapFeederLoaded},
    {0x1005, &g_CapSupportedCaps},
    {0x1006, &g_CapExtendedCaps},
    {0x1007, &g_CapAutoFeed},
    {0x1008, &g_CapClearPage},
    {0x1009, &g_CapFeedPage},
    {0x100A, &g_CapRewindPage},
    {0x100B, &g_CapIndicators},
    {0x100D, &g_CapPaperDetectable},
    {0x100E, &g_CapUiControllable},
    {0x100F, &g_CapDeviceOnline},
    {0x1010, &g_CapAutoScan},
    {0x1012, &g_CapDuplex},
    {0x1013, &g_CapDuplexEnabled},
    {0x1014, &g_CapEnableDSUIOnly},
    {0x1015, &g_CapCustomDsData},
    {0x1016, &g_CapEndorser},
    {0x1017, &g_IcapJobSeparation},
    {0x101D, &g_CapClearBuffers},
    {0x101E, &g_CapMaxBatchBuffers},
    {0x1022, &g_CapDeviceEvent},
    {0x1024, &g_CapSerialNumber},
    {0x1026, &g_CapPrinter},
    {0x1027, &g_CapPrinterEnable},
    {0x1028, &g_CapPrinterIndex},
    {0x1029, &g_CapPrinterMode},
    {0x102A, &g_CapPrinterString},
    {0x102B, &g_CapPrinterSuffix},
    {0x102D, &g_CapFeederAlignment},
    {0x102E, &g_CapFeederOrder},
    {0x1030, &g_CapReAcquiredAllowed},
    {0x103B, &g_CapAutomaticSenseMedium},
    {0x1101, &g_IcapBrightness},
    {0x1103, &g_IcapContrast},
    {0x1104, &g_IcapCustHalftone},
    {0x1106, &g_IcapFilter},
    {0x1108, &g_IcapGamma},
    {0x1109, &g_IcapHalftones},
    {0x110A, &g_IcapHighlight},
    {0x110C, &g_IcapImageFileFormat},
    {0x110E, &g_IcapLightSource},
    {0x1110, &g_IcapOrientation},
    {0x1111, &g_IcapPhysicalWidth},
    {0x1112, &g_IcapPhysicalHeight},
    {0x1113, &g_IcapShadow},
    {0x1114, &g_IcapFrames},
    {0x1116, &g_IcapXNativeResolution},
    {0x1117, &g_IcapYNativeResolution},
    {0x1118, &g_IcapXResolution},
    {0x1119, &g_IcapYResolution},
    {0x111A, &g_IcapMaxFrames},
    {0x111C, &g_IcapBitOrder},
    {0x111D, &g_IcapCcittKFactor},
    {0x111F, &g_IcapPixelFlavor},
    {0x1120, &g_IcapPlanarChunky},
    {0x1121, &g_IcapRotation},
    {0x1122, &g_IcapSupportedSizes},
    {0x1123, &g_IcapThreshold},
    {0x1124, &g_IcapXScaling},
    {0x1125, &g_IcapYScaling},
    {0x1126, &g_IcapBitOrderCodes},
    {0x1127, &g_IcapPixelFlavorCodes},
    {0x1128, &g_IcapJpegPixeltype},
    {0x112A, &g_IcapTimeFill},
    {0x112B, &g_IcapBitDepth},
    {0x112C, &g_IcapBitdepthReduction},
    {0x112D, &g_IcapUndefinedImageSize},
    {0x112F, &g_IcapExtImageInfo},
    {0x1130, &g_IcapMinimumHeight},
    {0x1131, &g_IcapMinimumWidth},
    {0x1134, &g_IcapAutoDiscardBlankPages},
    {0x1136, &g_IcapFlipRotation},
    {0x1148, &g_IcapNoiseFilter},
    {0x1149, &g_IcapOverScan},
    {0x1150, &g_IcapAutomaticBorderDetection},
    {0x1151, &g_IcapAutomaticDeskew},
    {0x1152, &g_IcapAutomaticRotate},
    {0x1153, &g_IcapJpegQuality},
    {0x115E, &g_IcapSupportedExtImageInfo},
    {0x8001, &g_CapExtDualside},
    {0x8002, &g_IcapExtPaperwidth},
    {0x8003, &g_IcapExtPaperlength},
    {0x8005, &g_CapExtOutErrorMsg},
    {0x8006, &g_CapExtSelScanner},
    {0x8007, &g_CapExtReadAhead},
    {0x8008, &g_IcapExtBackSideRotation},
    {0x8009, &g_CapExtMaxBufferSize},
    {0x800A, &g_IcapExtBackgroundColor},
    {0x8020, &g_ICapExtShamXReso},
    {0x8021, &g_ICapExtShamYReso},
    {0x8031, &g_CapExtDFControl},
    {0x8032, &g_CapExtFeedSideOrder},
    {0x8033, &g_CapExtVirtualDuplex},
    {0x8034, &g_CapExtVirtualDuplexSelected},
    {0x80CE, &g_IcapOverScan},
    {0x80D0, &g_IcapExtLongpage},
    {0x80D1, &g_IcapExtLongPagewidth},
    {0x80D2, &g_IcapExtLongPagelength},
    {0x80D4, &g_ICapExtQTable},
    {0x80D5, &g_IcapExtMultiImageMode},
    {0x80D6, &g_CapExtPreScan},
    {0x80D7, &g_ICapExtOverUnderCrop},
    {0x80D8, &g_ICapExtOverUndeCropSize},
    {0x80D9, &g_ICapExtAutoImageQuality},
    {0x80DA, &g_ICapExtImageQualityStatus},
    {0x80DB, &g_ICapExtMultifeedUI},
    {0x80DC, &g_CapExtStapleDetection},
    {0x80F1, &g_IcapExtHolePunchRemoval},
    {0x80F2, &g_IcapExtMultiImageSetting},
    {0x80F3, &g_IcapExtBrightness},
    {0x80F4, &g_IcapExtThreshold},
    {0x80F5, &g_IcapExtContrast},
    {0x80F6, &g_IcapExtColorEmphasis},
    {0x80F7, &g_IcapExtCacheMode},
    {0x80F8, &g_IcapExtEndorserCntStep},
    {0x80FA, &g_IcapExtCarrierSheet},
    {0x80FB, &g_IcapExtSplitImage},
    {0x80FC, &g_IcapExtCropPriority},
    {0x80FD, &g_CapExtPrePick},
    {0x80FE, &g_CapExtPaperProtection},
    {0x80FF, &g_CapExtHWCompression},
    {0x8100, &g_CapExtTwainComplienceLevel},
    {0x8102, &g_CapExtBinMode},
    {0x8103, &g_CapExtSynchronousEjection},
    {0x8104, &g_CapExtSvrkVariance},
    {0x8105, &g_CapExtAvrkThreshold},
    {0x8106, &g_CapExtPauseScanning},
    {0x8107, &g_CapExtPauseState},
    {0x8108, &g_IcapExtLengthDetection},
    {0x8109, &g_CapExtHighQualityPrint},
    {0x8111, &g_IcapExtMultifeedErrorMode},
    {0x8112, &g_capExtOffMode},
    {0x8113, &g_CapExtOutErrorMsg2},
    {0x8114, &g_CapExtAbnormalSkewCheckEnabled},
    {0x8115, &g_IcapExtMultifeedModechangePaperlength},
    {0x8116, &g_ICapExtVertLineMaskEnabled},
    {0x8117, &g_CapExtJPEGCompressionControl},
    {0x8118, &g_CapExtOperationPanelControl},
    {0x8119, &g_ICapExtImageQualityMode},
    {0x811A, &g_CapExtDeviceExclusive},
    {0x811B, &g_CapExtOnline},
    {0x811C, &g_IcapExtExtendedLongPage},
    {0x811D, &g_IcapExtExtendedLongPagewidth},
    {0x811E, &g_IcapExtExtendedLongPagelength},
    {0x811F, &g_CapExtCustomLanguageEnable},
    {0x8120, &g_IcapExtHdJpegCompression},
    {0x8121, &g_IcapExtHdAutoDiscardBlankPagesMode},
    {0x8122, &g_IcapExtHdThumbnailQuality},
    {0x8124, &g_CapExtDeviceModel},
    {0x9001, &g_ICapExtPollingScanBtnErr},
};
// Taken from the array itself, so the search bounds follow when a row is added or removed.
constexpr size_t kTableSize = sizeof(kTable) / sizeof(kTable[0]);
// This catches a lost or extra row, but not one in the wrong place. A row out of ascending order
// compiles and makes the search miss ids.
static_assert(kTableSize == 156, "156 capability ids");

// CAP_EXT_TWCPLLEVEL first, units before sizes and resolutions, pixel type before bit
// depth: later resets read what earlier ones restored.
const WORD kResetOrder[] = {
    0x8100, 0x8103, 0x8006, 0x1005, 0x1006, 0x100F, 0x0103, 0x80F7, 0x1002, 0x1012, 0x1013, 0x8001,
    0x8033, 0x8034, 0x80FA, 0x80FB, 0x102E, 0x8032, 0x102D, 0x1007, 0x1008, 0x1009, 0x100A, 0x1003,
    0x100D, 0x80FD, 0x8031, 0x80FE, 0x110E, 0x1026, 0x1027, 0x1029, 0x102A, 0x1028, 0x102B, 0x0102,
    0x1116, 0x1117, 0x80D0, 0x80D1, 0x80D2, 0x8002, 0x8003, 0x1111, 0x1112, 0x1130, 0x1131, 0x80D5,
    0x80F2, 0x0101, 0x112B, 0x1118, 0x1119, 0x111F, 0x1120, 0x112C, 0x1104, 0x1109, 0x1123, 0x80F4,
    0x110C, 0x0100, 0x1126, 0x111D, 0x1127, 0x112A, 0x1128, 0x1153, 0x80D4, 0x80FF, 0x1124, 0x1125,
    0x1101, 0x80F3, 0x1103, 0x80F5, 0x1108, 0x80F6, 0x110A, 0x1113, 0x1106, 0x1148, 0x112D, 0x1150,
    0x80FC, 0x1151, 0x1152, 0x80F1, 0x80CE, 0x1149, 0x1122, 0x111A, 0x1114, 0x1110, 0x1136, 0x8008,
    0x1121, 0x0001, 0x8007, 0x1010, 0x1030, 0x8009, 0x101E, 0x101D, 0x112F, 0x1016, 0x80F8, 0x1017,
    0x800A, 0x8020, 0x8021, 0x8102, 0x8104, 0x8105, 0x1014, 0x1015, 0x8005, 0x100B, 0x100E, 0x111C,
    0x1022, 0x1134, 0x80D6, 0x80D7, 0x80D8, 0x80D9, 0x80DA, 0x80DB, 0x80DC, 0x8106, 0x8107, 0x8108,
    0x8109, 0x8111, 0x8112, 0x8113, 0x8114, 0x8115, 0x9001, 0x8117, 0x8118, 0x8119, 0x811A, 0x811B,
    0x811C, 0x811D, 0x811E, 0x811F, 0x8120, 0x8121, 0x8122, 0x8124,
    0xFFFF,
};
// Twelve rows of 12 ids and one of 8 make 152, and the mark makes 153. The table's 156 ids differ
// by 0x1024, 0x103B, 0x115E and 0x8116, which a walk of this list does not visit. Both 0x80CE and
// 0x1149 are listed, so the object they share is visited twice in succession.
static_assert(sizeof(kResetOrder) / sizeof(kResetOrder[0]) == 153, "152 ids and the end mark");

// A linear scan, since nothing here requires the model's lists to be sorted. An empty list gives
// false.
bool InList(const MODEL_IDLIST& list, WORD id) {
    // The second bound keeps the scan inside wIds even when wCount claims more entries than the
    // array has room for.
    for (WORD i = 0; i < list.wCount && i < kModelIdRoom; ++i)
        if (list.wIds[i] == id) return true;
    return false;
}

}  // namespace

// Searches the half-open range from lo up to but not including hi. For 0x1013 it probes row 78
// (0x1148), row 39 (0x1103) and row 19, which matches. For an id without a row, such as 0x1004,
// the range shrinks until lo equals hi, and the result is null.
CCapability* GetCapabilityObject(DWORD id) {
    // The high word is dropped, so 0x00011013 finds the same object as 0x1013.
    const WORD cap = static_cast<WORD>(id & 0xFFFF);
    size_t lo = 0, hi = kTableSize;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (kTable[mid].wId == cap) return kTable[mid].pObject;
        // The probed row is already ruled out, so lo moves past it, while hi may stop on it
        // because hi is exclusive. Setting lo to mid could loop forever on a range of one row.
        if (kTable[mid].wId < cap)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Callers must check for null before using the result: IsCapabilityEnabled says true for
    // 0x8004, for instance, which has no row.
    return nullptr;
}

// Looks only at the id and the model's lists, never at the table or at the object, which may still
// refuse a message by its own rules.
bool IsCapabilityEnabled(DWORD id) {
    const WORD cap = static_cast<WORD>(id & 0xFFFF);
    // Ids with bit 15 set skip the lists altogether, so a list entry cannot switch one off; the
    // refusal has to come from the object.
    if (cap & 0x8000) return true;
    // Either list is enough. An id below 0x8000 that is in neither is disabled even when the table
    // has an object for it.
    return InList(model::kSupportedCaps, cap) || InList(model::kExtendedCaps, cap);
}

// No length is returned, so the caller must stop at 0xFFFF. That value has no row in the table and
// cannot be mistaken for a capability.
const WORD* ResetOrder() { return kResetOrder; }

// The pointer is to static constant data: it stays valid for the life of the program and must not
// be freed.
const CapabilityEntry* CapabilityTable(size_t* count) {
    // A caller that does not want the length may pass null.
    if (count) *count = kTableSize;
    return kTable;
}

// Gives other capabilities the unit in force now, read from the units object on each call and not
// cached, so a change of ICAP_UNITS shows at once.
WORD CurrentUnitsValue() {
    // Inches is the answer if GetSettingData leaves the variable untouched. The variable is a
    // WORD, so what is written through the pointer has to fit in two bytes.
    WORD unit = TWUN_INCHES;
    g_IcapUnits.GetSettingData(&unit);
    return unit;
}

}  // namespace vq
