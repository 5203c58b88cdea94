// Capability objects whose own rules come with their capability's work: each class
// stands on the shared behaviour of its container kind, with this build's load values.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

// The table lists g_CapSerialNumber under 0x1024. Bit 15 of that id is clear, so
// IsCapabilityEnabled accepts it only when the model's supported or extended list names it.
class CCapSerialNumber : public COneValueStringCapability {
public:
    CCapSerialNumber();
};

// The printer group is reset in the order 0x1026, 0x1027, 0x1029, 0x102A, 0x1028, 0x102B. This one
// comes first, and the index follows the mode and the string although its id is lower than theirs.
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

class CIcapAutomaticBorderDetection : public COneValueCapability {
public:
    CIcapAutomaticBorderDetection();
};

// Id 0x115E is in the capability table but not in kResetOrder, so a walk of that list passes this
// object by; ResetCapabilityEngine still constructs it again.
class CIcapSupportedExtImageInfo : public CArrayCapability {
public:
    CIcapSupportedExtImageInfo();
};

// Id 0x80D4 is reset straight after 0x1153, the JPEG quality, and before the compression entry
// 0x80FF. Keep that sequence when kResetOrder is edited, since later resets may read what earlier
// ones restored.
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

// Id 0x80F2 follows 0x80D5, the multi image mode, in the reset order, so the mode is back at its
// default before this setting is.
class CIcapExtMultiImageSetting : public CEnumCapability {
public:
    CIcapExtMultiImageSetting();
};

// Id 0x80F3 is a separate object from g_IcapBrightness at 0x1101 and holds its own state. The
// reset order puts it directly after that one, as it puts 0x80F5 directly after the contrast at
// 0x1103.
class CIcapExtBrightness : public CRangeCapability {
public:
    CIcapExtBrightness();
};

// Id 0x80F4 is reset right after the standard threshold 0x1123, well ahead of its numeric
// neighbours 0x80F3 and 0x80F5, which wait for brightness and contrast.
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

class CCapExtHWCompression : public COneValueListCapability {
public:
    CCapExtHWCompression();
};

// Id 0x8100 opens the reset order, because other capabilities choose the form of their answers by
// the compliance flags that this one's reset puts in place.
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

// The reset order takes 0x8102, 0x8104 and 0x8105 in a row, so the binarization mode and the
// variance are restored before this range.
class CCapExtAvrkThreshold : public CRangeCapability {
public:
    CCapExtAvrkThreshold();
};

class CCapExtPauseScanning : public COneValueCapability {
public:
    CCapExtPauseScanning();
};

// This is the counterpart of the pause switch at 0x8106: with a model default present, the switch
// refuses the three read messages, while this state refuses MSG_SET and MSG_RESET.
class CCapExtPauseState : public COneValueCapability {
public:
    CCapExtPauseState();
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

// Id 0x9001 is the highest in the table and has to stay its last row, because the lookup is a
// binary search over ascending ids.
class CICapExtPollingScanBtnErr : public COneValueCapability {
public:
    CICapExtPollingScanBtnErr();
};


// The capability table keeps the addresses of these globals, so each needs static storage and one
// definition in a source file. C++ does not fix the order in which globals of different source
// files are constructed, so no other file's static initializer should use them.
extern CCapSerialNumber g_CapSerialNumber;
extern CCapPrinter g_CapPrinter;
extern CCapPrinterEnable g_CapPrinterEnable;
extern CCapPrinterIndex g_CapPrinterIndex;
extern CCapPrinterMode g_CapPrinterMode;
extern CCapPrinterString g_CapPrinterString;
extern CCapPrinterSuffix g_CapPrinterSuffix;
extern CIcapAutomaticBorderDetection g_IcapAutomaticBorderDetection;
extern CIcapSupportedExtImageInfo g_IcapSupportedExtImageInfo;
extern CICapExtQTable g_ICapExtQTable;
extern CIcapExtMultiImageMode g_IcapExtMultiImageMode;
extern CCapExtPreScan g_CapExtPreScan;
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
extern CCapExtHWCompression g_CapExtHWCompression;
extern CCapExtTwainComplienceLevel g_CapExtTwainComplienceLevel;
extern CCapExtBinMode g_CapExtBinMode;
extern CCapExtSvrkVariance g_CapExtSvrkVariance;
extern CCapExtAvrkThreshold g_CapExtAvrkThreshold;
extern CCapExtPauseScanning g_CapExtPauseScanning;
extern CCapExtPauseState g_CapExtPauseState;
extern CCapExtHighQualityPrint g_CapExtHighQualityPrint;
extern CcapExtOffMode g_capExtOffMode;
extern CCapExtOutErrorMsg2 g_CapExtOutErrorMsg2;
extern CICapExtVertLineMaskEnabled g_ICapExtVertLineMaskEnabled;
extern CCapExtJPEGCompressionControl g_CapExtJPEGCompressionControl;
extern CCapExtOperationPanelControl g_CapExtOperationPanelControl;
extern CICapExtImageQualityMode g_ICapExtImageQualityMode;
extern CCapExtDeviceExclusive g_CapExtDeviceExclusive;
extern CCapExtOnline g_CapExtOnline;
extern CCapExtCustomLanguageEnable g_CapExtCustomLanguageEnable;
extern CIcapExtHdJpegCompression g_IcapExtHdJpegCompression;
extern CIcapExtHdAutoDiscardBlankPagesMode g_IcapExtHdAutoDiscardBlankPagesMode;
extern CIcapExtHdThumbnailQuality g_IcapExtHdThumbnailQuality;
extern CCapExtDeviceModel g_CapExtDeviceModel;
extern CICapExtPollingScanBtnErr g_ICapExtPollingScanBtnErr;

}  // namespace vq
