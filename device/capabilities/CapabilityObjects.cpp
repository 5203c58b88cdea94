/*
 * Fixes the item type and model data of a group of capabilities and creates the one global object
 * that stands for each. Every constructor has an empty body and passes its settings to the base
 * class of its container kind, where the shared message handling lives. Five of them hand over the
 * address of a model record, for four ranges and the compliance level; the others pass null in its
 * place. The objects are built when the module loads, in the order of their definitions, and keep
 * their values from one call to the next.
 */
#include "capabilities/CapabilityObjects.h"

namespace vq {
namespace {
const WORD kZero = 0;
}  // namespace

// A TW_STR255 takes 256 bytes with its ending zero, which is the size of the base's m_szCurrent
// and m_szDefault.
CCapSerialNumber::CCapSerialNumber() : COneValueStringCapability(TWTY_STR255, nullptr) {}
// The nulls stand for the model list and the initial item, in that order. Support and capacity are
// left at kSupportAll and kDefaultListCapacity.
CCapPrinter::CCapPrinter() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapPrinterEnable::CCapPrinterEnable() : COneValueCapability(TWTY_BOOL, nullptr) {}
// TWTY_UINT32 makes this a wide value: the value operations move 32 bits, against 16 for the
// TWTY_BOOL capability above. Changing the item type therefore also changes the buffer that
// callers of CAP_GetSettingData and CAP_SetUpdatingData must supply.
CCapPrinterIndex::CCapPrinterIndex() : COneValueCapability(TWTY_UINT32, nullptr) {}
CCapPrinterMode::CCapPrinterMode() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapPrinterString::CCapPrinterString() : COneValueStringCapability(TWTY_STR255, nullptr) {}
CCapPrinterSuffix::CCapPrinterSuffix() : COneValueStringCapability(TWTY_STR255, nullptr) {}
CIcapAutomaticBorderDetection::CIcapAutomaticBorderDetection() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapSupportedExtImageInfo::CIcapSupportedExtImageInfo() : CArrayCapability(TWTY_UINT16, nullptr) {}
CICapExtQTable::CICapExtQTable() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtMultiImageMode::CIcapExtMultiImageMode() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapExtPreScan::CCapExtPreScan() : COneValueCapability(TWTY_BOOL, nullptr) {}
CICapExtAutoImageQuality::CICapExtAutoImageQuality() : COneValueCapability(TWTY_UINT32, nullptr) {}
CICapExtImageQualityStatus::CICapExtImageQualityStatus() : COneValueCapability(TWTY_UINT32, nullptr) {}
CIcapExtHolePunchRemoval::CIcapExtHolePunchRemoval() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtMultiImageSetting::CIcapExtMultiImageSetting() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
// The range takes its five values from a model record. They are kept as doubles, and TWTY_FIX32
// decides only how they are written into a container.
CIcapExtBrightness::CIcapExtBrightness() : CRangeCapability(TWTY_FIX32, &model::kBrightness) {}
CIcapExtThreshold::CIcapExtThreshold() : CRangeCapability(TWTY_FIX32, &model::kThreshold) {}
CIcapExtContrast::CIcapExtContrast() : CRangeCapability(TWTY_FIX32, &model::kContrast) {}
CIcapExtColorEmphasis::CIcapExtColorEmphasis() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtCacheMode::CIcapExtCacheMode() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
// This is the only enumeration here with a signed item type. The base keeps items as WORD, so a
// value of -1 would be held as 0xFFFF, and TWTY_INT16 is what tells the application to read it as
// negative.
CIcapExtEndorserCntStep::CIcapExtEndorserCntStep() : CEnumCapability(TWTY_INT16, nullptr, nullptr) {}
// This base answers with one value but checks SET values against a list. Its arguments run initial
// value, then list, the reverse of CEnumCapability, which matters once a null is replaced by a
// record.
CIcapExtSplitImage::CIcapExtSplitImage() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtHWCompression::CCapExtHWCompression() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
// The record is the initial value and must be a DWORD, as the base takes it by that type for wide
// and narrow items alike. The separate default, the upper bound and the support mask are left at
// the base's default arguments.
CCapExtTwainComplienceLevel::CCapExtTwainComplienceLevel() : COneValueCapability(TWTY_UINT32, &model::kComplianceLevel) {}
CCapExtBinMode::CCapExtBinMode() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtSvrkVariance::CCapExtSvrkVariance() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtAvrkThreshold::CCapExtAvrkThreshold() : CRangeCapability(TWTY_FIX32, &model::kAvrkThreshold) {}
CCapExtPauseScanning::CCapExtPauseScanning() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapExtPauseState::CCapExtPauseState() : COneValueCapability(TWTY_UINT32, nullptr) {}
// TWTY_UINT16 has the same 16-bit width as TWTY_BOOL, so the value buffers are alike, but the two
// are not interchangeable: the item type of a container is checked on MSG_SET.
CCapExtHighQualityPrint::CCapExtHighQualityPrint() : COneValueCapability(TWTY_UINT16, nullptr) {}
CcapExtOffMode::CcapExtOffMode() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtOutErrorMsg2::CCapExtOutErrorMsg2() : COneValueCapability(TWTY_UINT16, nullptr) {}
CICapExtVertLineMaskEnabled::CICapExtVertLineMaskEnabled() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtJPEGCompressionControl::CCapExtJPEGCompressionControl() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtOperationPanelControl::CCapExtOperationPanelControl() : COneValueCapability(TWTY_UINT32, nullptr) {}
CICapExtImageQualityMode::CICapExtImageQualityMode() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapExtDeviceExclusive::CCapExtDeviceExclusive() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapExtOnline::CCapExtOnline() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapExtCustomLanguageEnable::CCapExtCustomLanguageEnable() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapExtHdJpegCompression::CIcapExtHdJpegCompression() : COneValueCapability(TWTY_UINT16, nullptr) {}
CIcapExtHdAutoDiscardBlankPagesMode::CIcapExtHdAutoDiscardBlankPagesMode() : COneValueCapability(TWTY_UINT16, nullptr) {}
CIcapExtHdThumbnailQuality::CIcapExtHdThumbnailQuality() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapExtDeviceModel::CCapExtDeviceModel() : COneValueCapability(TWTY_UINT16, nullptr) {}
CICapExtPollingScanBtnErr::CICapExtPollingScanBtnErr() : COneValueCapability(TWTY_UINT16, nullptr) {}

// The objects are never owned through a pointer: the destructor of CCapability is protected and
// not virtual, so deleting one through its base does not compile. The language fixes the order of
// construction only within this file, so a constructor here must not rely on a capability object
// defined in another one.
CCapSerialNumber g_CapSerialNumber;
CCapPrinter g_CapPrinter;
CCapPrinterEnable g_CapPrinterEnable;
CCapPrinterIndex g_CapPrinterIndex;
CCapPrinterMode g_CapPrinterMode;
CCapPrinterString g_CapPrinterString;
CCapPrinterSuffix g_CapPrinterSuffix;
CIcapAutomaticBorderDetection g_IcapAutomaticBorderDetection;
CIcapSupportedExtImageInfo g_IcapSupportedExtImageInfo;
CICapExtQTable g_ICapExtQTable;
CIcapExtMultiImageMode g_IcapExtMultiImageMode;
CCapExtPreScan g_CapExtPreScan;
CICapExtAutoImageQuality g_ICapExtAutoImageQuality;
CICapExtImageQualityStatus g_ICapExtImageQualityStatus;
CIcapExtHolePunchRemoval g_IcapExtHolePunchRemoval;
CIcapExtMultiImageSetting g_IcapExtMultiImageSetting;
// Each range object has its own RangeBlock, so setting brightness leaves threshold and contrast as
// they are.
CIcapExtBrightness g_IcapExtBrightness;
CIcapExtThreshold g_IcapExtThreshold;
CIcapExtContrast g_IcapExtContrast;
CIcapExtColorEmphasis g_IcapExtColorEmphasis;
CIcapExtCacheMode g_IcapExtCacheMode;
CIcapExtEndorserCntStep g_IcapExtEndorserCntStep;
CIcapExtSplitImage g_IcapExtSplitImage;
CCapExtHWCompression g_CapExtHWCompression;
CCapExtTwainComplienceLevel g_CapExtTwainComplienceLevel;
CCapExtBinMode g_CapExtBinMode;
CCapExtSvrkVariance g_CapExtSvrkVariance;
CCapExtAvrkThreshold g_CapExtAvrkThreshold;
CCapExtPauseScanning g_CapExtPauseScanning;
CCapExtPauseState g_CapExtPauseState;
CCapExtHighQualityPrint g_CapExtHighQualityPrint;
CcapExtOffMode g_capExtOffMode;
CCapExtOutErrorMsg2 g_CapExtOutErrorMsg2;
CICapExtVertLineMaskEnabled g_ICapExtVertLineMaskEnabled;
CCapExtJPEGCompressionControl g_CapExtJPEGCompressionControl;
CCapExtOperationPanelControl g_CapExtOperationPanelControl;
CICapExtImageQualityMode g_ICapExtImageQualityMode;
CCapExtDeviceExclusive g_CapExtDeviceExclusive;
CCapExtOnline g_CapExtOnline;
CCapExtCustomLanguageEnable g_CapExtCustomLanguageEnable;
CIcapExtHdJpegCompression g_IcapExtHdJpegCompression;
CIcapExtHdAutoDiscardBlankPagesMode g_IcapExtHdAutoDiscardBlankPagesMode;
CIcapExtHdThumbnailQuality g_IcapExtHdThumbnailQuality;
CCapExtDeviceModel g_CapExtDeviceModel;
CICapExtPollingScanBtnErr g_ICapExtPollingScanBtnErr;

}  // namespace vq
