// The per-model value records the capability objects are built from: this build's values
// for its one scanner model. A null record pointer means the model does not offer the
// capability. Records are writable where an operation may replace them (CAP_Escape of
// ICAP_BITORDERCODES, CAP_AdjustResolutionList).
#pragma once

#include "capabilities/TwainContainers.h"
#include "win32/types.h"

namespace vq {

constexpr WORD kModelListRoom = 24;  // the carrier sheet's list is the longest
constexpr WORD kModelResolutionRoom = 12;
constexpr WORD kModelIdRoom = 133;

struct MODEL_ITEMLIST {
    WORD wCount;
    WORD wItems[kModelListRoom];
};

struct MODEL_STRINGLIST {
    WORD wCount;
    StringItem szItems[kModelListRoom];
};

struct MODEL_RESLIST {
    WORD wCount;
    double dItems[kModelResolutionRoom];
};

struct MODEL_IDLIST {
    WORD wCount;
    WORD wIds[kModelIdRoom];
};

typedef RangeBlock MODEL_RANGE;

namespace model {

// One values (16-bit values in the low half).
extern const DWORD kXferCount;
extern const DWORD kFalse;
extern const DWORD kTrue;
extern const DWORD kComplianceLevel;
extern const DWORD kCcittKFactor;
extern const DWORD kTimeFill;
extern const DWORD kDriverGiven;  // 0 until the driver gives the value
// ICAP_GAMMA's default; CAP_InitCapability of the gamma replaces it.
extern double g_Gamma;
extern const double kPhysicalWidth;
extern const double kPhysicalHeight;
extern const double kNativeResolution;

// Enumerations and their initial values.
extern const MODEL_ITEMLIST kCompression;
extern const MODEL_ITEMLIST kPixelType;
extern const MODEL_ITEMLIST kUnits;
extern const MODEL_ITEMLIST kXferMech;
extern const MODEL_ITEMLIST kImageFileFormat;
extern const WORD kImageFileFormatInitial;
extern const MODEL_ITEMLIST kOrientation;
extern const MODEL_ITEMLIST kJpegPixelType;
extern const WORD kJpegPixelTypeInitial;
extern const MODEL_ITEMLIST kBitDepth;
extern const MODEL_ITEMLIST kBitDepthReduction;
extern const MODEL_ITEMLIST kPixelFlavor;
extern const MODEL_ITEMLIST kPixelFlavorCodes;
extern const MODEL_ITEMLIST kBitOrder;
extern MODEL_ITEMLIST g_BitOrderCodesDefault;   // CAP_Escape kind 1
extern MODEL_ITEMLIST g_BitOrderCodesInitial;   // CAP_Escape kind 2
extern const MODEL_ITEMLIST kPlanarChunky;
extern const MODEL_ITEMLIST kBoolList;         // {TRUE, FALSE}
extern const MODEL_ITEMLIST kRewindPageList;   // its one item
extern const MODEL_STRINGLIST kHalftones;
extern MODEL_RESLIST g_XResolutionList;
extern MODEL_RESLIST g_YResolutionList;
extern WORD g_XResolutionCount;  // the lists' count records (CAP_AdjustResolutionList)
extern WORD g_YResolutionCount;
extern const MODEL_RANGE kResolutionRange;

// Feeder, duplex, buffer and option capabilities.
extern const DWORD kFeederOrder;
extern const DWORD kFeederAlignment;
extern const MODEL_ITEMLIST kDuplex;
extern const DWORD kClearBuffers;
extern const DWORD kOutErrorMsg;
extern const DWORD kEndorser;
extern const MODEL_ITEMLIST kDeviceEventAllowed;

// Feeding, multifeed and paper handling.
extern const MODEL_ITEMLIST kDoubleFeedControl;
extern MODEL_ITEMLIST g_FeedSideOrder;  // cut to its first item on models that cannot reverse
extern const MODEL_ITEMLIST kPrePick;
extern const MODEL_ITEMLIST kPaperProtection;
extern const MODEL_ITEMLIST kCarrierSheet;
extern const DWORD kReacquireFlatbed;
extern const DWORD kReacquireFeeder;
// ICAP_FILTER: the static list, the area the record's filters are written into, and the
// model default list, which points at one of the two.
extern const MODEL_ITEMLIST kStaticFilterList;
extern MODEL_ITEMLIST g_FilterListArea;
extern const MODEL_ITEMLIST* g_pFilterDefault;

// Tone, halftone and orientation.
extern const char kCustHalftoneLength[];   // its length is the pattern's length
extern const char kCustHalftonePattern[];  // the pattern bytes

// Page length, cropping and nominal resolutions (lengths in 1/12000 inch).
extern const DWORD kLongPageWidth;
extern const DWORD kLongPageLength;
extern const MODEL_ITEMLIST kCropPriority;
extern const DWORD kCropPriorityInitial;
extern const double kShamResolution;

// Image layout and size.
extern const MODEL_ITEMLIST kSupportedSizes;
extern const DWORD kMaxFrames;
extern const double kMinimumLength;  // inches
extern const DWORD kFlipRotation;
extern const DWORD kBackSideRotation;
extern const DWORD kPaperWidth;   // 1/12000 inch
extern const DWORD kPaperLength;  // 1/12000 inch

// Automatic image processing and light.
extern const MODEL_ITEMLIST kNoiseFilter;
extern const MODEL_ITEMLIST kOverScan;
extern const MODEL_ITEMLIST kLightSource;
extern const WORD kFilterInitial;

// Device and scan-control vendor values.
extern const DWORD kOperationPanelControl;
extern const MODEL_ITEMLIST kOffMode;
extern const char kEmptyString[];  // the model strings (serial number, printer strings)

// Image-quality, tone and binarization vendor values.
extern const MODEL_ITEMLIST kSvrkVariance;
extern const DWORD kSvrkVarianceInitial;
extern const MODEL_ITEMLIST kBinMode;
extern const MODEL_ITEMLIST kColorEmphasis;
extern const MODEL_ITEMLIST kHolePunchRemoval;
extern const MODEL_ITEMLIST kVertLineMask;
extern const WORD kVertLineMaskInitial;
extern const DWORD kImageQualityMode;
extern const MODEL_IDLIST kSupportedExtImageInfo;

// Imprinter.
extern const MODEL_ITEMLIST kPrinter;
extern const WORD kPrinterInitial;
extern const MODEL_ITEMLIST kPrinterMode;
extern const MODEL_ITEMLIST kEndorserCounterStep;

// Compression, cache and multi-image output.
extern const MODEL_ITEMLIST kHwCompression;
extern const MODEL_ITEMLIST kJpegCompressionControl;
extern const MODEL_ITEMLIST kQTable;
extern const MODEL_ITEMLIST kCacheMode;
extern const MODEL_ITEMLIST kMultiImageSetting;
extern const MODEL_ITEMLIST kSplitImage;
extern const WORD kFirstItem;  // the initial value 0 of the lists that start with it

// Ranges (min, max, step, default, current).
extern const MODEL_RANGE kBrightness;
extern const MODEL_RANGE kContrast;
extern const MODEL_RANGE kHighlight;
extern const MODEL_RANGE kShadow;
extern const MODEL_RANGE kRotation;
extern const MODEL_RANGE kThreshold;
extern const MODEL_RANGE kAutoDiscardBlankPages;
extern const MODEL_RANGE kJpegQuality;
extern const MODEL_RANGE kMaxBatchBuffers;
extern const MODEL_RANGE kMaxBufferSize;
extern const MODEL_RANGE kAvrkThreshold;

// The enabling lists of the model.
extern const MODEL_IDLIST kSupportedCaps;
extern const MODEL_IDLIST kExtendedCaps;

// The values the capabilities change back to those the engine loads with.
void ResetModelValues();

}  // namespace model
}  // namespace vq
