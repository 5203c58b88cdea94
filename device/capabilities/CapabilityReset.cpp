// Every capability object and the model values back to their load-time state, as a fresh
// load of the engine has them.
#include <new>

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
#include "EscapeSwitches.h"
#include "capabilities/CapabilityReset.h"
#include "capabilities/ModelValues.h"
#include "capabilities/ScannerRecord.h"

namespace vq {
namespace {

// Destroys the object and constructs it again in place: its constructor is its load state.
template <class T>
void renew(T& object) {
    // T is deduced from the declared type of the argument, so pass the global itself and not a
    // reference to its base class, or only the base part would be rebuilt.
    object.~T();
    // The new object takes the same storage, so the pointers in the capability table stay valid.
    // If a constructor threw here, the storage would hold no live object and the destructor would
    // still run on it at program exit.
    new (&object) T();
}

}  // namespace

// Switches, records and model values go first, then each capability object is rebuilt. There is no
// locking, so no other thread may be using a capability meanwhile. The list is written by hand: a
// new global has to be added here as well as to the table, or it carries its state into the next
// session.
void ResetCapabilityEngine() {
    // The off mode and custom language capabilities look at these switches on each message, so
    // what they offer changes as soon as the switches do.
    ResetEscapeSwitches();
    ResetScannerRecordState();
    // This must precede the renewals, because constructors are handed addresses of model records;
    // one that reads its record while it is built has to find the loaded value, not the last
    // session's.
    model::ResetModelValues();
    renew(g_IcapAutomaticDeskew);
    renew(g_IcapAutomaticRotate);
    renew(g_IcapAutoDiscardBlankPages);
    renew(g_IcapNoiseFilter);
    // One renewal covers both ids of this object, 0x1149 and 0x80CE. That is why there are 155
    // renewals for 156 table rows.
    renew(g_IcapOverScan);
    renew(g_IcapFilter);
    renew(g_IcapLightSource);
    renew(g_IcapShadow);
    renew(g_IcapExtImageInfo);
    renew(g_CapExtTwainComplienceLevel);
    renew(g_CapExtOutErrorMsg2);
    renew(g_CapExtPauseScanning);
    // The Reset method of this read-only value does nothing, so an ordinary capability reset keeps
    // the last driver report; constructing the object again is what drops it.
    renew(g_CapExtPauseState);
    renew(g_capExtOffMode);
    renew(g_CapExtOperationPanelControl);
    renew(g_ICapExtPollingScanBtnErr);
    renew(g_CapExtDeviceExclusive);
    renew(g_CapExtOnline);
    renew(g_CapExtCustomLanguageEnable);
    renew(g_CapExtDeviceModel);
    // The default constructor passes a null record, so after this the pre-scan capability answers
    // every message with TWCC_CAPUNSUPPORTED.
    renew(g_CapExtPreScan);
    // The serial number's Reset is empty too, and its id is not in the reset order, so this
    // renewal is what removes the string of the previous session.
    renew(g_CapSerialNumber);
    renew(g_CapFeederOrder);
    renew(g_CapFeederAlignment);
    renew(g_CapDuplex);
    renew(g_CapDuplexEnabled);
    renew(g_CapExtDualside);
    renew(g_CapAutoScan);
    renew(g_CapMaxBatchBuffers);
    renew(g_CapClearBuffers);
    renew(g_CapExtReadAhead);
    renew(g_CapExtMaxBufferSize);
    renew(g_IcapJobSeparation);
    renew(g_CapEndorser);
    renew(g_CapCustomDsData);
    renew(g_CapEnableDSUIOnly);
    renew(g_CapDeviceEvent);
    renew(g_CapExtSelScanner);
    renew(g_CapExtOutErrorMsg);
    renew(g_CapXferCount);
    renew(g_CapFeederEnabled);
    renew(g_CapFeederLoaded);
    renew(g_CapAutoFeed);
    renew(g_CapClearPage);
    renew(g_CapFeedPage);
    renew(g_CapRewindPage);
    renew(g_IcapExtBrightness);
    renew(g_IcapExtContrast);
    renew(g_IcapExtThreshold);
    renew(g_CapExtAvrkThreshold);
    renew(g_CapExtSvrkVariance);
    renew(g_CapExtBinMode);
    renew(g_IcapExtColorEmphasis);
    renew(g_IcapExtHolePunchRemoval);
    renew(g_ICapExtVertLineMaskEnabled);
    renew(g_ICapExtImageQualityMode);
    renew(g_ICapExtAutoImageQuality);
    renew(g_ICapExtImageQualityStatus);
    renew(g_IcapAutomaticBorderDetection);
    renew(g_IcapSupportedExtImageInfo);
    renew(g_CapPrinter);
    renew(g_CapPrinterEnable);
    renew(g_CapPrinterIndex);
    renew(g_CapPrinterMode);
    renew(g_CapPrinterString);
    renew(g_CapPrinterSuffix);
    renew(g_IcapExtEndorserCntStep);
    renew(g_CapExtHighQualityPrint);
    // Sizes are renewed here long before the units, the opposite of kResetOrder. That list orders
    // Reset calls, which read each other's restored values, whereas this one runs constructors.
    renew(g_IcapSupportedSizes);
    renew(g_IcapFrames);
    renew(g_IcapMaxFrames);
    renew(g_IcapMinimumHeight);
    renew(g_IcapMinimumWidth);
    renew(g_IcapUndefinedImageSize);
    renew(g_IcapRotation);
    renew(g_IcapFlipRotation);
    renew(g_IcapExtBackSideRotation);
    renew(g_IcapExtPaperwidth);
    renew(g_IcapExtPaperlength);
    renew(g_CapSupportedCaps);
    renew(g_CapExtendedCaps);
    renew(g_CapDeviceOnline);
    renew(g_CapUiControllable);
    renew(g_CapIndicators);
    renew(g_CapExtHWCompression);
    renew(g_CapExtJPEGCompressionControl);
    renew(g_ICapExtQTable);
    renew(g_IcapExtHdJpegCompression);
    renew(g_IcapExtHdAutoDiscardBlankPagesMode);
    renew(g_IcapExtHdThumbnailQuality);
    renew(g_IcapExtCacheMode);
    renew(g_IcapExtMultiImageMode);
    renew(g_IcapExtMultiImageSetting);
    renew(g_IcapExtSplitImage);
    renew(g_IcapExtLongpage);
    renew(g_IcapExtLongPagewidth);
    renew(g_IcapExtLongPagelength);
    renew(g_IcapExtExtendedLongPage);
    renew(g_IcapExtExtendedLongPagewidth);
    renew(g_IcapExtExtendedLongPagelength);
    renew(g_ICapExtOverUnderCrop);
    renew(g_ICapExtOverUndeCropSize);
    renew(g_IcapExtCropPriority);
    renew(g_IcapExtLengthDetection);
    renew(g_IcapExtBackgroundColor);
    renew(g_ICapExtShamXReso);
    renew(g_ICapExtShamYReso);
    renew(g_CapExtDFControl);
    renew(g_CapExtFeedSideOrder);
    renew(g_CapExtVirtualDuplex);
    renew(g_CapExtVirtualDuplexSelected);
    renew(g_ICapExtMultifeedUI);
    renew(g_CapExtStapleDetection);
    renew(g_CapExtPrePick);
    renew(g_CapExtPaperProtection);
    renew(g_CapExtSynchronousEjection);
    renew(g_IcapExtMultifeedErrorMode);
    renew(g_CapExtAbnormalSkewCheckEnabled);
    renew(g_IcapExtMultifeedModechangePaperlength);
    renew(g_IcapExtCarrierSheet);
    renew(g_CapPaperDetectable);
    renew(g_CapReAcquiredAllowed);
    renew(g_CapAutomaticSenseMedium);
    renew(g_IcapPixeltype);
    renew(g_IcapCompression);
    renew(g_IcapJpegPixeltype);
    renew(g_IcapImageFileFormat);
    renew(g_IcapXferMech);
    renew(g_IcapBitDepth);
    renew(g_IcapBitdepthReduction);
    renew(g_IcapThreshold);
    renew(g_IcapPixelFlavor);
    renew(g_IcapPixelFlavorCodes);
    renew(g_IcapBitOrder);
    renew(g_IcapBitOrderCodes);
    renew(g_IcapPlanarChunky);
    renew(g_IcapCcittKFactor);
    renew(g_IcapJpegQuality);
    renew(g_IcapTimeFill);
    renew(g_IcapXResolution);
    renew(g_IcapYResolution);
    renew(g_IcapXNativeResolution);
    renew(g_IcapYNativeResolution);
    renew(g_IcapXScaling);
    renew(g_IcapYScaling);
    renew(g_IcapBrightness);
    renew(g_IcapContrast);
    renew(g_IcapHighlight);
    renew(g_IcapGamma);
    renew(g_IcapHalftones);
    renew(g_IcapCustHalftone);
    renew(g_IcapOrientation);
    // CurrentUnitsValue asks this object, so until this line it still reports the unit of the
    // session that is ending.
    renew(g_IcapUnits);
    renew(g_IcapPhysicalWidth);
    renew(g_IcapPhysicalHeight);
}

}  // namespace vq
