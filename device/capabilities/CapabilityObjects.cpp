#include "capabilities/CapabilityObjects.h"

namespace vq {
namespace {
const WORD kZero = 0;
}  // namespace

CIcapUnits::CIcapUnits() : CEnumCapability(TWTY_UINT16, &model::kUnits, &kZero) {}
CCapSupportedCaps::CCapSupportedCaps() : CArrayCapability(TWTY_UINT16, &model::kSupportedCaps) {}
CCapExtendedCaps::CCapExtendedCaps() : CArrayCapability(TWTY_UINT16, &model::kExtendedCaps) {}
CCapIndicators::CCapIndicators() : COneValueCapability(TWTY_BOOL, &model::kTrue) {}
CCapPaperDetectable::CCapPaperDetectable() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapUiControllable::CCapUiControllable() : COneValueCapability(TWTY_BOOL, &model::kTrue) {}
CCapDeviceOnline::CCapDeviceOnline() : COneValueCapability(TWTY_BOOL, &model::kFalse) {}
CCapAutoScan::CCapAutoScan() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapDuplex::CCapDuplex() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapDuplexEnabled::CCapDuplexEnabled() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapEnableDSUIOnly::CCapEnableDSUIOnly() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapCustomDsData::CCapCustomDsData() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapEndorser::CCapEndorser() : COneValueCapability(TWTY_UINT32, nullptr) {}
CIcapJobSeparation::CIcapJobSeparation() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapClearBuffers::CCapClearBuffers() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapMaxBatchBuffers::CCapMaxBatchBuffers() : CRangeCapability(TWTY_UINT32, &model::kMaxBatchBuffers) {}
CCapDeviceEvent::CCapDeviceEvent() : CArrayCapability(TWTY_UINT16, nullptr) {}
CCapSerialNumber::CCapSerialNumber() : COneValueStringCapability(TWTY_STR255, nullptr) {}
CCapPrinter::CCapPrinter() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapPrinterEnable::CCapPrinterEnable() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapPrinterIndex::CCapPrinterIndex() : COneValueCapability(TWTY_UINT32, nullptr) {}
CCapPrinterMode::CCapPrinterMode() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapPrinterString::CCapPrinterString() : COneValueStringCapability(TWTY_STR255, nullptr) {}
CCapPrinterSuffix::CCapPrinterSuffix() : COneValueStringCapability(TWTY_STR255, nullptr) {}
CCapFeederAlignment::CCapFeederAlignment() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapFeederOrder::CCapFeederOrder() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapReAcquiredAllowed::CCapReAcquiredAllowed() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapAutomaticSenseMedium::CCapAutomaticSenseMedium() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapBrightness::CIcapBrightness() : CRangeCapability(TWTY_FIX32, &model::kBrightness) {}
CIcapContrast::CIcapContrast() : CRangeCapability(TWTY_FIX32, &model::kContrast) {}
CIcapCustHalftone::CIcapCustHalftone() : CArrayCapability(TWTY_UINT8, nullptr) {}
CIcapFilter::CIcapFilter() : CArrayCapability(TWTY_UINT16, nullptr) {}
CIcapGamma::CIcapGamma() : COneValueFix32Capability(&model::kGamma) {}
CIcapHalftones::CIcapHalftones() : CStringEnumCapability(TWTY_STR32, &model::kHalftones, 0) {}
CIcapHighlight::CIcapHighlight() : CRangeCapability(TWTY_FIX32, &model::kHighlight) {}
CIcapLightSource::CIcapLightSource() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapOrientation::CIcapOrientation() : CEnumCapability(TWTY_UINT16, &model::kOrientation, &kZero) {}
CIcapPhysicalWidth::CIcapPhysicalWidth() : COneValueFix32Capability(&model::kPhysicalWidth) {}
CIcapPhysicalHeight::CIcapPhysicalHeight() : COneValueFix32Capability(&model::kPhysicalHeight) {}
CIcapShadow::CIcapShadow() : CRangeCapability(TWTY_FIX32, &model::kShadow) {}
CIcapFrames::CIcapFrames() : CFrameEnumCapability() {}
CIcapXNativeResolution::CIcapXNativeResolution() : COneValueFix32Capability(&model::kNativeResolution) {}
CIcapYNativeResolution::CIcapYNativeResolution() : COneValueFix32Capability(&model::kNativeResolution) {}
CIcapXResolution::CIcapXResolution() : CResolutionCapability(&model::g_XResolutionList) {}
CIcapYResolution::CIcapYResolution() : CResolutionCapability(&model::g_YResolutionList) {}
CIcapMaxFrames::CIcapMaxFrames() : COneValueCapability(TWTY_UINT16, nullptr) {}
CIcapRotation::CIcapRotation() : CRangeCapability(TWTY_FIX32, &model::kRotation) {}
CIcapSupportedSizes::CIcapSupportedSizes() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapXScaling::CIcapXScaling() : CFix32EnumCapability(nullptr) {}
CIcapYScaling::CIcapYScaling() : CFix32EnumCapability(nullptr) {}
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
CCapExtDualside::CCapExtDualside() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapExtPaperwidth::CIcapExtPaperwidth() : COneValueFix32Capability(nullptr) {}
CIcapExtPaperlength::CIcapExtPaperlength() : COneValueFix32Capability(nullptr) {}
CCapExtOutErrorMsg::CCapExtOutErrorMsg() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapExtSelScanner::CCapExtSelScanner() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapExtReadAhead::CCapExtReadAhead() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapExtBackSideRotation::CIcapExtBackSideRotation() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapExtMaxBufferSize::CCapExtMaxBufferSize() : CRangeCapability(TWTY_UINT32, &model::kMaxBufferSize) {}
CIcapExtBackgroundColor::CIcapExtBackgroundColor() : COneValueCapability(TWTY_UINT16, nullptr) {}
CICapExtShamXReso::CICapExtShamXReso() : COneValueFix32Capability(nullptr) {}
CICapExtShamYReso::CICapExtShamYReso() : COneValueFix32Capability(nullptr) {}
CCapExtDFControl::CCapExtDFControl() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtFeedSideOrder::CCapExtFeedSideOrder() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtVirtualDuplex::CCapExtVirtualDuplex() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapExtVirtualDuplexSelected::CCapExtVirtualDuplexSelected() : COneValueCapability(TWTY_UINT16, nullptr) {}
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
CICapExtMultifeedUI::CICapExtMultifeedUI() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapExtStapleDetection::CCapExtStapleDetection() : COneValueCapability(TWTY_BOOL, nullptr) {}
CIcapExtHolePunchRemoval::CIcapExtHolePunchRemoval() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtMultiImageSetting::CIcapExtMultiImageSetting() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtBrightness::CIcapExtBrightness() : CRangeCapability(TWTY_FIX32, &model::kBrightness) {}
CIcapExtThreshold::CIcapExtThreshold() : CRangeCapability(TWTY_FIX32, &model::kThreshold) {}
CIcapExtContrast::CIcapExtContrast() : CRangeCapability(TWTY_FIX32, &model::kContrast) {}
CIcapExtColorEmphasis::CIcapExtColorEmphasis() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtCacheMode::CIcapExtCacheMode() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtEndorserCntStep::CIcapExtEndorserCntStep() : CEnumCapability(TWTY_INT16, nullptr, nullptr) {}
CIcapExtCarrierSheet::CIcapExtCarrierSheet() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtSplitImage::CIcapExtSplitImage() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtCropPriority::CIcapExtCropPriority() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtPrePick::CCapExtPrePick() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtPaperProtection::CCapExtPaperProtection() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtHWCompression::CCapExtHWCompression() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtTwainComplienceLevel::CCapExtTwainComplienceLevel() : COneValueCapability(TWTY_UINT32, &model::kComplianceLevel) {}
CCapExtBinMode::CCapExtBinMode() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtSynchronousEjection::CCapExtSynchronousEjection() : CEnumCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtSvrkVariance::CCapExtSvrkVariance() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtAvrkThreshold::CCapExtAvrkThreshold() : CRangeCapability(TWTY_FIX32, &model::kAvrkThreshold) {}
CCapExtPauseScanning::CCapExtPauseScanning() : COneValueCapability(TWTY_BOOL, nullptr) {}
CCapExtPauseState::CCapExtPauseState() : COneValueCapability(TWTY_UINT32, nullptr) {}
CIcapExtLengthDetection::CIcapExtLengthDetection() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapExtHighQualityPrint::CCapExtHighQualityPrint() : COneValueCapability(TWTY_UINT16, nullptr) {}
CIcapExtMultifeedErrorMode::CIcapExtMultifeedErrorMode() : COneValueCapability(TWTY_UINT16, nullptr) {}
CcapExtOffMode::CcapExtOffMode() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CCapExtOutErrorMsg2::CCapExtOutErrorMsg2() : COneValueCapability(TWTY_UINT16, nullptr) {}
CCapExtAbnormalSkewCheckEnabled::CCapExtAbnormalSkewCheckEnabled() : COneValueListCapability(TWTY_UINT16, nullptr, nullptr) {}
CIcapExtMultifeedModechangePaperlength::CIcapExtMultifeedModechangePaperlength() : COneValueCapability(TWTY_UINT32, nullptr) {}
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

CIcapUnits g_IcapUnits;
CCapSupportedCaps g_CapSupportedCaps;
CCapExtendedCaps g_CapExtendedCaps;
CCapIndicators g_CapIndicators;
CCapPaperDetectable g_CapPaperDetectable;
CCapUiControllable g_CapUiControllable;
CCapDeviceOnline g_CapDeviceOnline;
CCapAutoScan g_CapAutoScan;
CCapDuplex g_CapDuplex;
CCapDuplexEnabled g_CapDuplexEnabled;
CCapEnableDSUIOnly g_CapEnableDSUIOnly;
CCapCustomDsData g_CapCustomDsData;
CCapEndorser g_CapEndorser;
CIcapJobSeparation g_IcapJobSeparation;
CCapClearBuffers g_CapClearBuffers;
CCapMaxBatchBuffers g_CapMaxBatchBuffers;
CCapDeviceEvent g_CapDeviceEvent;
CCapSerialNumber g_CapSerialNumber;
CCapPrinter g_CapPrinter;
CCapPrinterEnable g_CapPrinterEnable;
CCapPrinterIndex g_CapPrinterIndex;
CCapPrinterMode g_CapPrinterMode;
CCapPrinterString g_CapPrinterString;
CCapPrinterSuffix g_CapPrinterSuffix;
CCapFeederAlignment g_CapFeederAlignment;
CCapFeederOrder g_CapFeederOrder;
CCapReAcquiredAllowed g_CapReAcquiredAllowed;
CCapAutomaticSenseMedium g_CapAutomaticSenseMedium;
CIcapBrightness g_IcapBrightness;
CIcapContrast g_IcapContrast;
CIcapCustHalftone g_IcapCustHalftone;
CIcapFilter g_IcapFilter;
CIcapGamma g_IcapGamma;
CIcapHalftones g_IcapHalftones;
CIcapHighlight g_IcapHighlight;
CIcapLightSource g_IcapLightSource;
CIcapOrientation g_IcapOrientation;
CIcapPhysicalWidth g_IcapPhysicalWidth;
CIcapPhysicalHeight g_IcapPhysicalHeight;
CIcapShadow g_IcapShadow;
CIcapFrames g_IcapFrames;
CIcapXNativeResolution g_IcapXNativeResolution;
CIcapYNativeResolution g_IcapYNativeResolution;
CIcapXResolution g_IcapXResolution;
CIcapYResolution g_IcapYResolution;
CIcapMaxFrames g_IcapMaxFrames;
CIcapRotation g_IcapRotation;
CIcapSupportedSizes g_IcapSupportedSizes;
CIcapXScaling g_IcapXScaling;
CIcapYScaling g_IcapYScaling;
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
CCapExtDualside g_CapExtDualside;
CIcapExtPaperwidth g_IcapExtPaperwidth;
CIcapExtPaperlength g_IcapExtPaperlength;
CCapExtOutErrorMsg g_CapExtOutErrorMsg;
CCapExtSelScanner g_CapExtSelScanner;
CCapExtReadAhead g_CapExtReadAhead;
CIcapExtBackSideRotation g_IcapExtBackSideRotation;
CCapExtMaxBufferSize g_CapExtMaxBufferSize;
CIcapExtBackgroundColor g_IcapExtBackgroundColor;
CICapExtShamXReso g_ICapExtShamXReso;
CICapExtShamYReso g_ICapExtShamYReso;
CCapExtDFControl g_CapExtDFControl;
CCapExtFeedSideOrder g_CapExtFeedSideOrder;
CCapExtVirtualDuplex g_CapExtVirtualDuplex;
CCapExtVirtualDuplexSelected g_CapExtVirtualDuplexSelected;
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
CICapExtMultifeedUI g_ICapExtMultifeedUI;
CCapExtStapleDetection g_CapExtStapleDetection;
CIcapExtHolePunchRemoval g_IcapExtHolePunchRemoval;
CIcapExtMultiImageSetting g_IcapExtMultiImageSetting;
CIcapExtBrightness g_IcapExtBrightness;
CIcapExtThreshold g_IcapExtThreshold;
CIcapExtContrast g_IcapExtContrast;
CIcapExtColorEmphasis g_IcapExtColorEmphasis;
CIcapExtCacheMode g_IcapExtCacheMode;
CIcapExtEndorserCntStep g_IcapExtEndorserCntStep;
CIcapExtCarrierSheet g_IcapExtCarrierSheet;
CIcapExtSplitImage g_IcapExtSplitImage;
CIcapExtCropPriority g_IcapExtCropPriority;
CCapExtPrePick g_CapExtPrePick;
CCapExtPaperProtection g_CapExtPaperProtection;
CCapExtHWCompression g_CapExtHWCompression;
CCapExtTwainComplienceLevel g_CapExtTwainComplienceLevel;
CCapExtBinMode g_CapExtBinMode;
CCapExtSynchronousEjection g_CapExtSynchronousEjection;
CCapExtSvrkVariance g_CapExtSvrkVariance;
CCapExtAvrkThreshold g_CapExtAvrkThreshold;
CCapExtPauseScanning g_CapExtPauseScanning;
CCapExtPauseState g_CapExtPauseState;
CIcapExtLengthDetection g_IcapExtLengthDetection;
CCapExtHighQualityPrint g_CapExtHighQualityPrint;
CIcapExtMultifeedErrorMode g_IcapExtMultifeedErrorMode;
CcapExtOffMode g_capExtOffMode;
CCapExtOutErrorMsg2 g_CapExtOutErrorMsg2;
CCapExtAbnormalSkewCheckEnabled g_CapExtAbnormalSkewCheckEnabled;
CIcapExtMultifeedModechangePaperlength g_IcapExtMultifeedModechangePaperlength;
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
namespace vq {

CResolutionCapability::CResolutionCapability(MODEL_RESLIST* list)
    : CFix32EnumCapability(list), m_dResRange(model::kResolutionRange) {}

void CResolutionCapability::GetResolutionList(LONG offset, WORD* resolution) {
    const LONG count = static_cast<LONG>(m_CurEnum.NumItems < kMaxFix32EnumItems ? m_CurEnum.NumItems
                                                                                   : kMaxFix32EnumItems);
    if (!resolution || count == 0) return;
    LONG index = static_cast<LONG>(m_CurEnum.CurrentIndex) + offset;
    if (index < 0) index = 0;
    if (index >= count) index = count - 1;
    *resolution = static_cast<WORD>(m_dItems[index]);
}

void CResolutionCapability::GetCurrentResolution(WORD* resolution) {
    if (resolution) *resolution = static_cast<WORD>(ItemAt(m_CurEnum.CurrentIndex));
}

void CResolutionCapability::GetResolutionRange(WORD* min, WORD* max, WORD* step) {
    const DWORD count = m_CurEnum.NumItems < kMaxFix32EnumItems ? m_CurEnum.NumItems : kMaxFix32EnumItems;
    double lo = 0, hi = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (i == 0 || m_dItems[i] < lo) lo = m_dItems[i];
        if (i == 0 || m_dItems[i] > hi) hi = m_dItems[i];
    }
    if (min) *min = static_cast<WORD>(lo);
    if (max) *max = static_cast<WORD>(hi);
    if (step) *step = 0;
}

void CResolutionCapability::AdjustResolutionList(LONG delta) {
    // The caller keeps the counts within the list's room; they are held there all the same.
    auto adjust = [delta](DWORD count) {
        LONG v = static_cast<LONG>(count) + delta;
        if (v < 0) v = 0;
        if (v > kModelResolutionRoom) v = kModelResolutionRoom;
        return static_cast<DWORD>(v);
    };
    if (m_pModelList) m_pModelList->wCount = static_cast<WORD>(adjust(m_pModelList->wCount));
    m_CurEnum.NumItems = adjust(m_CurEnum.NumItems);
    m_DefEnum.NumItems = adjust(m_DefEnum.NumItems);
}

}  // namespace vq
