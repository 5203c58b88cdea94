#include "capabilities/CapabilityObjects.h"

namespace vq {
namespace {
const WORD kZero = 0;
}  // namespace

CCapSupportedCaps::CCapSupportedCaps() : CArrayCapability(TWTY_UINT16, &model::kSupportedCaps) {}
CCapExtendedCaps::CCapExtendedCaps() : CArrayCapability(TWTY_UINT16, &model::kExtendedCaps) {}
CCapIndicators::CCapIndicators() : COneValueCapability(TWTY_BOOL, &model::kTrue) {}
CCapUiControllable::CCapUiControllable() : COneValueCapability(TWTY_BOOL, &model::kTrue) {}
CCapDeviceOnline::CCapDeviceOnline() : COneValueCapability(TWTY_BOOL, &model::kFalse) {}
CCapSerialNumber::CCapSerialNumber() : COneValueStringCapability(TWTY_STR255, nullptr) {}
CCapPrinter::CCapPrinter() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapPrinterEnable::CCapPrinterEnable() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapPrinterIndex::CCapPrinterIndex() : COneValueCapability(TWTY_UINT32, nullptr) {}
CCapPrinterMode::CCapPrinterMode() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapPrinterString::CCapPrinterString() : COneValueStringCapability(TWTY_STR255, nullptr) {}
CCapPrinterSuffix::CCapPrinterSuffix() : COneValueStringCapability(TWTY_STR255, nullptr) {}
CIcapBrightness::CIcapBrightness() : CRangeCapability(TWTY_FIX32, &model::kBrightness) {}
CIcapContrast::CIcapContrast() : CRangeCapability(TWTY_FIX32, &model::kContrast) {}
CIcapCustHalftone::CIcapCustHalftone() : CArrayCapability(TWTY_UINT8, nullptr) {}
CIcapFilter::CIcapFilter() : CArrayCapability(TWTY_UINT16, nullptr) {}
CIcapGamma::CIcapGamma() : COneValueFix32Capability(&model::kGamma) {}
CIcapHalftones::CIcapHalftones() : CStringEnumCapability(TWTY_STR32, &model::kHalftones, 0) {}
CIcapHighlight::CIcapHighlight() : CRangeCapability(TWTY_FIX32, &model::kHighlight) {}
CIcapLightSource::CIcapLightSource() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapOrientation::CIcapOrientation() : CEnumCapability(TWTY_UINT16, &model::kOrientation, &kZero) {}
CIcapShadow::CIcapShadow() : CRangeCapability(TWTY_FIX32, &model::kShadow) {}
CIcapFrames::CIcapFrames() : CFrameEnumCapability() {}
CIcapMaxFrames::CIcapMaxFrames() : COneValueCapability(TWTY_UINT16, nullptr) {}
CIcapRotation::CIcapRotation() : CRangeCapability(TWTY_FIX32, &model::kRotation) {}
CIcapSupportedSizes::CIcapSupportedSizes() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapUndefinedImageSize::CIcapUndefinedImageSize() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapExtImageInfo::CIcapExtImageInfo() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapMinimumHeight::CIcapMinimumHeight() : COneValueFix32Capability(nullptr) {}
CIcapMinimumWidth::CIcapMinimumWidth() : COneValueFix32Capability(nullptr) {}
CIcapAutoDiscardBlankPages::CIcapAutoDiscardBlankPages() : CRangeCapability(TWTY_INT32, &model::kAutoDiscardBlankPages) {}
CIcapFlipRotation::CIcapFlipRotation() : COneValueCapability(TWTY_UINT16, nullptr) {}
CIcapNoiseFilter::CIcapNoiseFilter() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapOverScan::CIcapOverScan() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapAutomaticBorderDetection::CIcapAutomaticBorderDetection() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapAutomaticDeskew::CIcapAutomaticDeskew() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapAutomaticRotate::CIcapAutomaticRotate() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapSupportedExtImageInfo::CIcapSupportedExtImageInfo() : CArrayCapability(TWTY_UINT16, nullptr) {}
CIcapExtPaperwidth::CIcapExtPaperwidth() : COneValueFix32Capability(nullptr) {}
CIcapExtPaperlength::CIcapExtPaperlength() : COneValueFix32Capability(nullptr) {}
CIcapExtBackSideRotation::CIcapExtBackSideRotation() : COneValueCapability(TWTY_UINT16, nullptr) {}
CIcapExtBackgroundColor::CIcapExtBackgroundColor() : COneValueCapability(TWTY_UINT16, nullptr) {}
CICapExtShamXReso::CICapExtShamXReso() : COneValueFix32Capability(nullptr) {}
CICapExtShamYReso::CICapExtShamYReso() : COneValueFix32Capability(nullptr) {}
CIcapExtLongpage::CIcapExtLongpage() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapExtLongPagewidth::CIcapExtLongPagewidth() : COneValueFix32Capability(nullptr) {}
CIcapExtLongPagelength::CIcapExtLongPagelength() : COneValueFix32Capability(nullptr) {}
CICapExtQTable::CICapExtQTable() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtMultiImageMode::CIcapExtMultiImageMode() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapExtPreScan::CCapExtPreScan() : COneValueCapability(TWTY_BOOL, nullptr) {}
CICapExtOverUnderCrop::CICapExtOverUnderCrop() : COneValueCapability(TWTY_UINT16, nullptr) {}
CICapExtOverUndeCropSize::CICapExtOverUndeCropSize() : COneValueCapability(TWTY_UINT16, nullptr) {}
CICapExtAutoImageQuality::CICapExtAutoImageQuality() : COneValueCapability(TWTY_UINT32, nullptr) {}
CICapExtImageQualityStatus::CICapExtImageQualityStatus() : COneValueCapability(TWTY_UINT32, nullptr) {}
CIcapExtHolePunchRemoval::CIcapExtHolePunchRemoval() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtMultiImageSetting::CIcapExtMultiImageSetting() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtBrightness::CIcapExtBrightness() : CRangeCapability(TWTY_FIX32, &model::kBrightness) {}
CIcapExtThreshold::CIcapExtThreshold() : CRangeCapability(TWTY_FIX32, &model::kThreshold) {}
CIcapExtContrast::CIcapExtContrast() : CRangeCapability(TWTY_FIX32, &model::kContrast) {}
CIcapExtColorEmphasis::CIcapExtColorEmphasis() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtCacheMode::CIcapExtCacheMode() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtEndorserCntStep::CIcapExtEndorserCntStep() : CEnumCapability(TWTY_INT16, nullptr, nullptr) {}
CIcapExtSplitImage::CIcapExtSplitImage() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtCropPriority::CIcapExtCropPriority() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtHWCompression::CCapExtHWCompression() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtTwainComplienceLevel::CCapExtTwainComplienceLevel() : COneValueCapability(TWTY_UINT32, &model::kComplianceLevel) {}
CCapExtBinMode::CCapExtBinMode() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtSvrkVariance::CCapExtSvrkVariance() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtAvrkThreshold::CCapExtAvrkThreshold() : CRangeCapability(TWTY_FIX32, &model::kAvrkThreshold) {}
CCapExtPauseScanning::CCapExtPauseScanning() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapExtPauseState::CCapExtPauseState() : COneValueCapability(TWTY_UINT32, nullptr) {}
CIcapExtLengthDetection::CIcapExtLengthDetection() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapExtHighQualityPrint::CCapExtHighQualityPrint() : COneValueCapability(TWTY_UINT16, nullptr) {}
CcapExtOffMode::CcapExtOffMode() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtOutErrorMsg2::CCapExtOutErrorMsg2() : COneValueCapability(TWTY_UINT16, nullptr) {}
CICapExtVertLineMaskEnabled::CICapExtVertLineMaskEnabled() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtJPEGCompressionControl::CCapExtJPEGCompressionControl() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtOperationPanelControl::CCapExtOperationPanelControl() : COneValueCapability(TWTY_UINT32, nullptr) {}
CICapExtImageQualityMode::CICapExtImageQualityMode() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapExtDeviceExclusive::CCapExtDeviceExclusive() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapExtOnline::CCapExtOnline() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapExtExtendedLongPage::CIcapExtExtendedLongPage() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapExtExtendedLongPagewidth::CIcapExtExtendedLongPagewidth() : COneValueFix32Capability(nullptr) {}
CIcapExtExtendedLongPagelength::CIcapExtExtendedLongPagelength() : COneValueFix32Capability(nullptr) {}
CCapExtCustomLanguageEnable::CCapExtCustomLanguageEnable() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapExtHdJpegCompression::CIcapExtHdJpegCompression() : COneValueCapability(TWTY_UINT16, nullptr) {}
CIcapExtHdAutoDiscardBlankPagesMode::CIcapExtHdAutoDiscardBlankPagesMode() : COneValueCapability(TWTY_UINT16, nullptr) {}
CIcapExtHdThumbnailQuality::CIcapExtHdThumbnailQuality() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapExtDeviceModel::CCapExtDeviceModel() : COneValueCapability(TWTY_UINT16, nullptr) {}
CICapExtPollingScanBtnErr::CICapExtPollingScanBtnErr() : COneValueCapability(TWTY_UINT16, nullptr) {}

CCapSupportedCaps g_CapSupportedCaps;
CCapExtendedCaps g_CapExtendedCaps;
CCapIndicators g_CapIndicators;
CCapUiControllable g_CapUiControllable;
CCapDeviceOnline g_CapDeviceOnline;
CCapSerialNumber g_CapSerialNumber;
CCapPrinter g_CapPrinter;
CCapPrinterEnable g_CapPrinterEnable;
CCapPrinterIndex g_CapPrinterIndex;
CCapPrinterMode g_CapPrinterMode;
CCapPrinterString g_CapPrinterString;
CCapPrinterSuffix g_CapPrinterSuffix;
CIcapBrightness g_IcapBrightness;
CIcapContrast g_IcapContrast;
CIcapCustHalftone g_IcapCustHalftone;
CIcapFilter g_IcapFilter;
CIcapGamma g_IcapGamma;
CIcapHalftones g_IcapHalftones;
CIcapHighlight g_IcapHighlight;
CIcapLightSource g_IcapLightSource;
CIcapOrientation g_IcapOrientation;
CIcapShadow g_IcapShadow;
CIcapFrames g_IcapFrames;
CIcapMaxFrames g_IcapMaxFrames;
CIcapRotation g_IcapRotation;
CIcapSupportedSizes g_IcapSupportedSizes;
CIcapUndefinedImageSize g_IcapUndefinedImageSize;
CIcapExtImageInfo g_IcapExtImageInfo;
CIcapMinimumHeight g_IcapMinimumHeight;
CIcapMinimumWidth g_IcapMinimumWidth;
CIcapAutoDiscardBlankPages g_IcapAutoDiscardBlankPages;
CIcapFlipRotation g_IcapFlipRotation;
CIcapNoiseFilter g_IcapNoiseFilter;
CIcapOverScan g_IcapOverScan;
CIcapAutomaticBorderDetection g_IcapAutomaticBorderDetection;
CIcapAutomaticDeskew g_IcapAutomaticDeskew;
CIcapAutomaticRotate g_IcapAutomaticRotate;
CIcapSupportedExtImageInfo g_IcapSupportedExtImageInfo;
CIcapExtPaperwidth g_IcapExtPaperwidth;
CIcapExtPaperlength g_IcapExtPaperlength;
CIcapExtBackSideRotation g_IcapExtBackSideRotation;
CIcapExtBackgroundColor g_IcapExtBackgroundColor;
CICapExtShamXReso g_ICapExtShamXReso;
CICapExtShamYReso g_ICapExtShamYReso;
CIcapExtLongpage g_IcapExtLongpage;
CIcapExtLongPagewidth g_IcapExtLongPagewidth;
CIcapExtLongPagelength g_IcapExtLongPagelength;
CICapExtQTable g_ICapExtQTable;
CIcapExtMultiImageMode g_IcapExtMultiImageMode;
CCapExtPreScan g_CapExtPreScan;
CICapExtOverUnderCrop g_ICapExtOverUnderCrop;
CICapExtOverUndeCropSize g_ICapExtOverUndeCropSize;
CICapExtAutoImageQuality g_ICapExtAutoImageQuality;
CICapExtImageQualityStatus g_ICapExtImageQualityStatus;
CIcapExtHolePunchRemoval g_IcapExtHolePunchRemoval;
CIcapExtMultiImageSetting g_IcapExtMultiImageSetting;
CIcapExtBrightness g_IcapExtBrightness;
CIcapExtThreshold g_IcapExtThreshold;
CIcapExtContrast g_IcapExtContrast;
CIcapExtColorEmphasis g_IcapExtColorEmphasis;
CIcapExtCacheMode g_IcapExtCacheMode;
CIcapExtEndorserCntStep g_IcapExtEndorserCntStep;
CIcapExtSplitImage g_IcapExtSplitImage;
CIcapExtCropPriority g_IcapExtCropPriority;
CCapExtHWCompression g_CapExtHWCompression;
CCapExtTwainComplienceLevel g_CapExtTwainComplienceLevel;
CCapExtBinMode g_CapExtBinMode;
CCapExtSvrkVariance g_CapExtSvrkVariance;
CCapExtAvrkThreshold g_CapExtAvrkThreshold;
CCapExtPauseScanning g_CapExtPauseScanning;
CCapExtPauseState g_CapExtPauseState;
CIcapExtLengthDetection g_IcapExtLengthDetection;
CCapExtHighQualityPrint g_CapExtHighQualityPrint;
CcapExtOffMode g_capExtOffMode;
CCapExtOutErrorMsg2 g_CapExtOutErrorMsg2;
CICapExtVertLineMaskEnabled g_ICapExtVertLineMaskEnabled;
CCapExtJPEGCompressionControl g_CapExtJPEGCompressionControl;
CCapExtOperationPanelControl g_CapExtOperationPanelControl;
CICapExtImageQualityMode g_ICapExtImageQualityMode;
CCapExtDeviceExclusive g_CapExtDeviceExclusive;
CCapExtOnline g_CapExtOnline;
CIcapExtExtendedLongPage g_IcapExtExtendedLongPage;
CIcapExtExtendedLongPagewidth g_IcapExtExtendedLongPagewidth;
CIcapExtExtendedLongPagelength g_IcapExtExtendedLongPagelength;
CCapExtCustomLanguageEnable g_CapExtCustomLanguageEnable;
CIcapExtHdJpegCompression g_IcapExtHdJpegCompression;
CIcapExtHdAutoDiscardBlankPagesMode g_IcapExtHdAutoDiscardBlankPagesMode;
CIcapExtHdThumbnailQuality g_IcapExtHdThumbnailQuality;
CCapExtDeviceModel g_CapExtDeviceModel;
CICapExtPollingScanBtnErr g_ICapExtPollingScanBtnErr;

}  // namespace vq
