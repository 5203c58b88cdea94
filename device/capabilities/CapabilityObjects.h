// Capability objects whose own rules come with their capability's work: each class
// stands on the shared behaviour of its container kind, with this build's load values.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

class CCapSupportedCaps : public CArrayCapability {
public:
    CCapSupportedCaps();
};

class CCapExtendedCaps : public CArrayCapability {
public:
    CCapExtendedCaps();
};

class CCapIndicators : public COneValueCapability {
public:
    CCapIndicators();
};

class CCapUiControllable : public COneValueCapability {
public:
    CCapUiControllable();
};

class CCapDeviceOnline : public COneValueCapability {
public:
    CCapDeviceOnline();
};

class CCapSerialNumber : public COneValueStringCapability {
public:
    CCapSerialNumber();
};

class CCapPrinter : public CEnumCapability {
public:
    CCapPrinter();
};

class CCapPrinterEnable : public COneValueCapability {
public:
    CCapPrinterEnable();
};

class CCapPrinterIndex : public COneValueCapability {
public:
    CCapPrinterIndex();
};

class CCapPrinterMode : public CEnumCapability {
public:
    CCapPrinterMode();
};

class CCapPrinterString : public COneValueStringCapability {
public:
    CCapPrinterString();
};

class CCapPrinterSuffix : public COneValueStringCapability {
public:
    CCapPrinterSuffix();
};

class CIcapBrightness : public CRangeCapability {
public:
    CIcapBrightness();
};

class CIcapContrast : public CRangeCapability {
public:
    CIcapContrast();
};

class CIcapCustHalftone : public CArrayCapability {
public:
    CIcapCustHalftone();
};

class CIcapFilter : public CArrayCapability {
public:
    CIcapFilter();
};

class CIcapGamma : public COneValueFix32Capability {
public:
    CIcapGamma();
};

class CIcapHalftones : public CStringEnumCapability {
public:
    CIcapHalftones();
};

class CIcapHighlight : public CRangeCapability {
public:
    CIcapHighlight();
};

class CIcapLightSource : public CEnumCapability {
public:
    CIcapLightSource();
};

class CIcapOrientation : public CEnumCapability {
public:
    CIcapOrientation();
};

class CIcapShadow : public CRangeCapability {
public:
    CIcapShadow();
};

class CIcapFrames : public CFrameEnumCapability {
public:
    CIcapFrames();
};

class CIcapMaxFrames : public COneValueCapability {
public:
    CIcapMaxFrames();
};

class CIcapRotation : public CRangeCapability {
public:
    CIcapRotation();
};

class CIcapSupportedSizes : public CEnumCapability {
public:
    CIcapSupportedSizes();
};

class CIcapUndefinedImageSize : public COneValueCapability {
public:
    CIcapUndefinedImageSize();
};

class CIcapExtImageInfo : public COneValueCapability {
public:
    CIcapExtImageInfo();
};

class CIcapMinimumHeight : public COneValueFix32Capability {
public:
    CIcapMinimumHeight();
};

class CIcapMinimumWidth : public COneValueFix32Capability {
public:
    CIcapMinimumWidth();
};

class CIcapAutoDiscardBlankPages : public CRangeCapability {
public:
    CIcapAutoDiscardBlankPages();
};

class CIcapFlipRotation : public COneValueCapability {
public:
    CIcapFlipRotation();
};

class CIcapNoiseFilter : public CEnumCapability {
public:
    CIcapNoiseFilter();
};

class CIcapOverScan : public CEnumCapability {
public:
    CIcapOverScan();
};

class CIcapAutomaticBorderDetection : public COneValueCapability {
public:
    CIcapAutomaticBorderDetection();
};

class CIcapAutomaticDeskew : public COneValueCapability {
public:
    CIcapAutomaticDeskew();
};

class CIcapAutomaticRotate : public COneValueCapability {
public:
    CIcapAutomaticRotate();
};

class CIcapSupportedExtImageInfo : public CArrayCapability {
public:
    CIcapSupportedExtImageInfo();
};

class CIcapExtPaperwidth : public COneValueFix32Capability {
public:
    CIcapExtPaperwidth();
};

class CIcapExtPaperlength : public COneValueFix32Capability {
public:
    CIcapExtPaperlength();
};

class CIcapExtBackSideRotation : public COneValueCapability {
public:
    CIcapExtBackSideRotation();
};

class CIcapExtBackgroundColor : public COneValueCapability {
public:
    CIcapExtBackgroundColor();
};

class CICapExtShamXReso : public COneValueFix32Capability {
public:
    CICapExtShamXReso();
};

class CICapExtShamYReso : public COneValueFix32Capability {
public:
    CICapExtShamYReso();
};

class CIcapExtLongpage : public COneValueCapability {
public:
    CIcapExtLongpage();
};

class CIcapExtLongPagewidth : public COneValueFix32Capability {
public:
    CIcapExtLongPagewidth();
};

class CIcapExtLongPagelength : public COneValueFix32Capability {
public:
    CIcapExtLongPagelength();
};

class CICapExtQTable : public CEnumCapability {
public:
    CICapExtQTable();
};

class CIcapExtMultiImageMode : public COneValueCapability {
public:
    CIcapExtMultiImageMode();
};

class CCapExtPreScan : public COneValueCapability {
public:
    CCapExtPreScan();
};

class CICapExtOverUnderCrop : public COneValueCapability {
public:
    CICapExtOverUnderCrop();
};

class CICapExtOverUndeCropSize : public COneValueCapability {
public:
    CICapExtOverUndeCropSize();
};

class CICapExtAutoImageQuality : public COneValueCapability {
public:
    CICapExtAutoImageQuality();
};

class CICapExtImageQualityStatus : public COneValueCapability {
public:
    CICapExtImageQualityStatus();
};

class CIcapExtHolePunchRemoval : public CEnumCapability {
public:
    CIcapExtHolePunchRemoval();
};

class CIcapExtMultiImageSetting : public CEnumCapability {
public:
    CIcapExtMultiImageSetting();
};

class CIcapExtBrightness : public CRangeCapability {
public:
    CIcapExtBrightness();
};

class CIcapExtThreshold : public CRangeCapability {
public:
    CIcapExtThreshold();
};

class CIcapExtContrast : public CRangeCapability {
public:
    CIcapExtContrast();
};

class CIcapExtColorEmphasis : public CEnumCapability {
public:
    CIcapExtColorEmphasis();
};

class CIcapExtCacheMode : public CEnumCapability {
public:
    CIcapExtCacheMode();
};

class CIcapExtEndorserCntStep : public CEnumCapability {
public:
    CIcapExtEndorserCntStep();
};

class CIcapExtSplitImage : public COneValueListCapability {
public:
    CIcapExtSplitImage();
};

class CIcapExtCropPriority : public COneValueListCapability {
public:
    CIcapExtCropPriority();
};

class CCapExtHWCompression : public COneValueListCapability {
public:
    CCapExtHWCompression();
};

class CCapExtTwainComplienceLevel : public COneValueCapability {
public:
    CCapExtTwainComplienceLevel();
};

class CCapExtBinMode : public COneValueListCapability {
public:
    CCapExtBinMode();
};

class CCapExtSvrkVariance : public COneValueListCapability {
public:
    CCapExtSvrkVariance();
};

class CCapExtAvrkThreshold : public CRangeCapability {
public:
    CCapExtAvrkThreshold();
};

class CCapExtPauseScanning : public COneValueCapability {
public:
    CCapExtPauseScanning();
};

class CCapExtPauseState : public COneValueCapability {
public:
    CCapExtPauseState();
};

class CIcapExtLengthDetection : public COneValueCapability {
public:
    CIcapExtLengthDetection();
};

class CCapExtHighQualityPrint : public COneValueCapability {
public:
    CCapExtHighQualityPrint();
};

class CcapExtOffMode : public COneValueListCapability {
public:
    CcapExtOffMode();
};

class CCapExtOutErrorMsg2 : public COneValueCapability {
public:
    CCapExtOutErrorMsg2();
};

class CICapExtVertLineMaskEnabled : public COneValueListCapability {
public:
    CICapExtVertLineMaskEnabled();
};

class CCapExtJPEGCompressionControl : public COneValueListCapability {
public:
    CCapExtJPEGCompressionControl();
};

class CCapExtOperationPanelControl : public COneValueCapability {
public:
    CCapExtOperationPanelControl();
};

class CICapExtImageQualityMode : public COneValueCapability {
public:
    CICapExtImageQualityMode();
};

class CCapExtDeviceExclusive : public COneValueCapability {
public:
    CCapExtDeviceExclusive();
};

class CCapExtOnline : public COneValueCapability {
public:
    CCapExtOnline();
};

class CIcapExtExtendedLongPage : public COneValueCapability {
public:
    CIcapExtExtendedLongPage();
};

class CIcapExtExtendedLongPagewidth : public COneValueFix32Capability {
public:
    CIcapExtExtendedLongPagewidth();
};

class CIcapExtExtendedLongPagelength : public COneValueFix32Capability {
public:
    CIcapExtExtendedLongPagelength();
};

class CCapExtCustomLanguageEnable : public COneValueCapability {
public:
    CCapExtCustomLanguageEnable();
};

class CIcapExtHdJpegCompression : public COneValueCapability {
public:
    CIcapExtHdJpegCompression();
};

class CIcapExtHdAutoDiscardBlankPagesMode : public COneValueCapability {
public:
    CIcapExtHdAutoDiscardBlankPagesMode();
};

class CIcapExtHdThumbnailQuality : public COneValueCapability {
public:
    CIcapExtHdThumbnailQuality();
};

class CCapExtDeviceModel : public COneValueCapability {
public:
    CCapExtDeviceModel();
};

class CICapExtPollingScanBtnErr : public COneValueCapability {
public:
    CICapExtPollingScanBtnErr();
};


extern CCapSupportedCaps g_CapSupportedCaps;
extern CCapExtendedCaps g_CapExtendedCaps;
extern CCapIndicators g_CapIndicators;
extern CCapUiControllable g_CapUiControllable;
extern CCapDeviceOnline g_CapDeviceOnline;
extern CCapSerialNumber g_CapSerialNumber;
extern CCapPrinter g_CapPrinter;
extern CCapPrinterEnable g_CapPrinterEnable;
extern CCapPrinterIndex g_CapPrinterIndex;
extern CCapPrinterMode g_CapPrinterMode;
extern CCapPrinterString g_CapPrinterString;
extern CCapPrinterSuffix g_CapPrinterSuffix;
extern CIcapBrightness g_IcapBrightness;
extern CIcapContrast g_IcapContrast;
extern CIcapCustHalftone g_IcapCustHalftone;
extern CIcapFilter g_IcapFilter;
extern CIcapGamma g_IcapGamma;
extern CIcapHalftones g_IcapHalftones;
extern CIcapHighlight g_IcapHighlight;
extern CIcapLightSource g_IcapLightSource;
extern CIcapOrientation g_IcapOrientation;
extern CIcapShadow g_IcapShadow;
extern CIcapFrames g_IcapFrames;
extern CIcapMaxFrames g_IcapMaxFrames;
extern CIcapRotation g_IcapRotation;
extern CIcapSupportedSizes g_IcapSupportedSizes;
extern CIcapUndefinedImageSize g_IcapUndefinedImageSize;
extern CIcapExtImageInfo g_IcapExtImageInfo;
extern CIcapMinimumHeight g_IcapMinimumHeight;
extern CIcapMinimumWidth g_IcapMinimumWidth;
extern CIcapAutoDiscardBlankPages g_IcapAutoDiscardBlankPages;
extern CIcapFlipRotation g_IcapFlipRotation;
extern CIcapNoiseFilter g_IcapNoiseFilter;
extern CIcapOverScan g_IcapOverScan;
extern CIcapAutomaticBorderDetection g_IcapAutomaticBorderDetection;
extern CIcapAutomaticDeskew g_IcapAutomaticDeskew;
extern CIcapAutomaticRotate g_IcapAutomaticRotate;
extern CIcapSupportedExtImageInfo g_IcapSupportedExtImageInfo;
extern CIcapExtPaperwidth g_IcapExtPaperwidth;
extern CIcapExtPaperlength g_IcapExtPaperlength;
extern CIcapExtBackSideRotation g_IcapExtBackSideRotation;
extern CIcapExtBackgroundColor g_IcapExtBackgroundColor;
extern CICapExtShamXReso g_ICapExtShamXReso;
extern CICapExtShamYReso g_ICapExtShamYReso;
extern CIcapExtLongpage g_IcapExtLongpage;
extern CIcapExtLongPagewidth g_IcapExtLongPagewidth;
extern CIcapExtLongPagelength g_IcapExtLongPagelength;
extern CICapExtQTable g_ICapExtQTable;
extern CIcapExtMultiImageMode g_IcapExtMultiImageMode;
extern CCapExtPreScan g_CapExtPreScan;
extern CICapExtOverUnderCrop g_ICapExtOverUnderCrop;
extern CICapExtOverUndeCropSize g_ICapExtOverUndeCropSize;
extern CICapExtAutoImageQuality g_ICapExtAutoImageQuality;
extern CICapExtImageQualityStatus g_ICapExtImageQualityStatus;
extern CIcapExtHolePunchRemoval g_IcapExtHolePunchRemoval;
extern CIcapExtMultiImageSetting g_IcapExtMultiImageSetting;
extern CIcapExtBrightness g_IcapExtBrightness;
extern CIcapExtThreshold g_IcapExtThreshold;
extern CIcapExtContrast g_IcapExtContrast;
extern CIcapExtColorEmphasis g_IcapExtColorEmphasis;
extern CIcapExtCacheMode g_IcapExtCacheMode;
extern CIcapExtEndorserCntStep g_IcapExtEndorserCntStep;
extern CIcapExtSplitImage g_IcapExtSplitImage;
extern CIcapExtCropPriority g_IcapExtCropPriority;
extern CCapExtHWCompression g_CapExtHWCompression;
extern CCapExtTwainComplienceLevel g_CapExtTwainComplienceLevel;
extern CCapExtBinMode g_CapExtBinMode;
extern CCapExtSvrkVariance g_CapExtSvrkVariance;
extern CCapExtAvrkThreshold g_CapExtAvrkThreshold;
extern CCapExtPauseScanning g_CapExtPauseScanning;
extern CCapExtPauseState g_CapExtPauseState;
extern CIcapExtLengthDetection g_IcapExtLengthDetection;
extern CCapExtHighQualityPrint g_CapExtHighQualityPrint;
extern CcapExtOffMode g_capExtOffMode;
extern CCapExtOutErrorMsg2 g_CapExtOutErrorMsg2;
extern CICapExtVertLineMaskEnabled g_ICapExtVertLineMaskEnabled;
extern CCapExtJPEGCompressionControl g_CapExtJPEGCompressionControl;
extern CCapExtOperationPanelControl g_CapExtOperationPanelControl;
extern CICapExtImageQualityMode g_ICapExtImageQualityMode;
extern CCapExtDeviceExclusive g_CapExtDeviceExclusive;
extern CCapExtOnline g_CapExtOnline;
extern CIcapExtExtendedLongPage g_IcapExtExtendedLongPage;
extern CIcapExtExtendedLongPagewidth g_IcapExtExtendedLongPagewidth;
extern CIcapExtExtendedLongPagelength g_IcapExtExtendedLongPagelength;
extern CCapExtCustomLanguageEnable g_CapExtCustomLanguageEnable;
extern CIcapExtHdJpegCompression g_IcapExtHdJpegCompression;
extern CIcapExtHdAutoDiscardBlankPagesMode g_IcapExtHdAutoDiscardBlankPagesMode;
extern CIcapExtHdThumbnailQuality g_IcapExtHdThumbnailQuality;
extern CCapExtDeviceModel g_CapExtDeviceModel;
extern CICapExtPollingScanBtnErr g_ICapExtPollingScanBtnErr;

}  // namespace vq
