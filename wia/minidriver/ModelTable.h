// SCANNER_MODEL_INFO: one constant row of a driver build's model table. The class
// identifier under which the service creates the driver picks the row; a device object
// keeps the row's index and every model-dependent decision reads the row through it.
#pragma once

#include "win32/types.h"

namespace wiadrv {

struct SCANNER_MODEL_INFO {
    const WCHAR* FirmwareVersion;  // shown when INQUIRY does not identify a scanner
    LONG OpticalXResolution;
    LONG OpticalYResolution;
    LONG BedWidth;  // thousandths of an inch
    LONG BedHeight;
    LONG SheetFeedWidth;
    LONG SheetFeedHeight;
    LONG Spare1;
    LONG MinimumBufferSize;
    LONG PhotometricInterpDefault;
    LONG CompressionDefault;
    LONG XResolutionDefault;
    LONG YResolutionDefault;
    LONG DataTypeDefault;
    LONG DepthDefault;
    LONG BrightnessDefault;
    LONG ContrastDefault;
    LONG ChannelsPerPixelDefault;
    LONG BitsPerChannelDefault;
    LONG PlanarDefault;
    LONG TymedDefault;
    LONG ThresholdDefault;  // 0-255
    LONG IntensityDefault;
    HRESULT FeederAttachedResult;  // S_OK: a sheet feeder is attached
    BOOL SheetFedOnly;
    const char* TwainMutexPrefix;
    LONG DocumentHandlingCapabilities;
    LONG DocumentHandlingStatus;
    LONG DocumentHandlingSelectDefault;
    LONG DocumentHandlingSelectValid;
    LONG PreviewDefault;
    LONG ShowPreviewControl;
    LONG Spare2;
    LONG Spare3;
    LONG Spare4;
    LONG Spare5;
    LONG Spare6;
    LONG Spare7;
    LONG ToneHighlight;
    LONG ToneShadow;
    LONG ToneGamma;  // times 10
    LONG LampWarmUpTime;  // milliseconds
    LONG MaxPageCapacity;
    LONG MaxResolution;
    LONG MinResolution;
    BOOL UsbTransport;      // commands go as USB blocks on the bulk pipe
    BOOL NoSenseIsSuccess;  // a failure without sense data counts as success
    BOOL ResetPage33;
    BOOL ResetPage3A;
    BOOL ResetPage37;
    BOOL ResetPage32;
};

// Document-handling bits.
constexpr LONG kHandlingFeeder = 1;
constexpr LONG kHandlingFlatbed = 2;
constexpr LONG kHandlingDuplex = 4;

}  // namespace wiadrv
