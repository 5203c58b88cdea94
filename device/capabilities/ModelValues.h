// The per-model value records the capability objects are built from: this build's values
// for its one scanner model. A null record pointer means the model does not offer the
// capability. Records are writable where an operation may replace them (CAP_Escape of
// ICAP_BITORDERCODES, CAP_AdjustResolutionList).
#pragma once

#include "capabilities/TwainContainers.h"
#include "win32/types.h"

namespace vq {

constexpr WORD kModelListRoom = 8;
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
extern const double kGamma;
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
extern const MODEL_RANGE kResolutionRange;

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

}  // namespace model
}  // namespace vq
