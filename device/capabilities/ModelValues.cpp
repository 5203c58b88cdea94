/*
 * Supplies the default values, choice lists and ranges from which the capability objects are
 * built. Most records are constant, but those named with g_ can be replaced while the driver runs.
 * A private copy of the writable values is kept in kLoaded, and ResetModelValues writes it back
 * and points the filter default at its static list again.
 */
#include "capabilities/ModelValues.h"

namespace vq {
namespace model {

const DWORD kXferCount = 0xFFFF;  // -1: every image
const DWORD kFalse = FALSE;
const DWORD kTrue = TRUE;
const DWORD kComplianceLevel = 107;
const DWORD kCcittKFactor = 4;
const DWORD kTimeFill = 1;
const DWORD kDriverGiven = 0;
// Writable, unlike the constants around it, so its starting value is also held in kLoaded.
double g_Gamma = 2.2;
const double kPhysicalWidth = 8.5;
const double kPhysicalHeight = 14.0;
const double kNativeResolution = 600.0;

// The leading number of each list is its wCount and must match the items written after it. Slots
// left over are zero, so a count that is too high would offer zeros as choices, and one that is
// too low would hide the last items.
const MODEL_ITEMLIST kCompression = {
    6, {TWCP_NONE, TWCP_GROUP31D, TWCP_GROUP31DEOL, TWCP_GROUP32D, TWCP_GROUP4, TWCP_JPEG}};
const MODEL_ITEMLIST kPixelType = {4, {TWPT_BW, TWPT_GRAY, TWPT_RGB, TWPT_PALETTE}};
const MODEL_ITEMLIST kUnits = {3, {TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS}};
const MODEL_ITEMLIST kXferMech = {3, {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY}};
const MODEL_ITEMLIST kImageFileFormat = {4, {TWFF_TIFF, TWFF_BMP, TWFF_JFIF, TWFF_TIFFMULTI}};
// The initial value need not be the first item: the list above starts with TIFF, but the
// capability starts with BMP.
const WORD kImageFileFormatInitial = TWFF_BMP;
const MODEL_ITEMLIST kOrientation = {2, {TWOR_ROT0, TWOR_LANDSCAPE}};
const MODEL_ITEMLIST kJpegPixelType = {2, {TWPT_GRAY, TWPT_RGB}};
const WORD kJpegPixelTypeInitial = TWPT_GRAY;
const MODEL_ITEMLIST kBitDepth = {3, {1, 4, 8}};
const MODEL_ITEMLIST kBitDepthReduction = {4, {TWBR_THRESHOLD, TWBR_HALFTONE, TWBR_CUSTHALFTONE, TWBR_DIFFUSION}};
const MODEL_ITEMLIST kPixelFlavor = {2, {TWPF_CHOCOLATE, TWPF_VANILLA}};
const MODEL_ITEMLIST kPixelFlavorCodes = {1, {TWPF_CHOCOLATE}};
const MODEL_ITEMLIST kBitOrder = {1, {TWBO_MSBFIRST}};
// Default and initial lists are separate records with equal contents, so that one can be replaced
// without changing the other.
MODEL_ITEMLIST g_BitOrderCodesDefault = {1, {TWBO_MSBFIRST}};
MODEL_ITEMLIST g_BitOrderCodesInitial = {1, {TWBO_MSBFIRST}};
const MODEL_ITEMLIST kPlanarChunky = {1, {TWPC_PLANAR}};
const MODEL_ITEMLIST kBoolList = {2, {TRUE, FALSE}};
const MODEL_ITEMLIST kRewindPageList = {1, {FALSE}};
const MODEL_STRINGLIST kHalftones = {
    4, {"Dither Pattern 0", "Dither Pattern 1", "Dither Pattern 2", "Dither Pattern 3"}};
// Each resolution list has its length twice, in wCount and in the separate count record below. A
// change to the table must keep both at the same number, here 8, and within the 12 slots of
// kModelResolutionRoom.
MODEL_RESLIST g_XResolutionList = {8, {100, 150, 200, 240, 300, 400, 500, 600}};
MODEL_RESLIST g_YResolutionList = {8, {100, 150, 200, 240, 300, 400, 500, 600}};
WORD g_XResolutionCount = 8;
WORD g_YResolutionCount = 8;
// Reads as 50 to 600 in steps of 1, with 600 as both default and current value.
const MODEL_RANGE kResolutionRange = {50, 600, 1, 600, 600};

const DWORD kFeederOrder = TWFO_FIRSTPAGEFIRST;
const DWORD kFeederAlignment = TWFA_CENTER;
const MODEL_ITEMLIST kDuplex = {1, {TWDX_1PASSDUPLEX}};
const DWORD kClearBuffers = TWCB_AUTO;
const DWORD kOutErrorMsg = 1;
const DWORD kEndorser = 0;
const MODEL_ITEMLIST kDeviceEventAllowed = {2, {TWDE_PAPERDOUBLEFEED, TWDE_PAPERJAM}};

const MODEL_ITEMLIST kDoubleFeedControl = {5, {0, 1, 2, 3, 4}};
MODEL_ITEMLIST g_FeedSideOrder = {2, {0, 2}};
const MODEL_ITEMLIST kPrePick = {2, {1, 0}};
const MODEL_ITEMLIST kPaperProtection = {2, {1, 0}};
// Fills 23 of the 24 slots, so just one more value fits before kModelListRoom has to grow.
const MODEL_ITEMLIST kCarrierSheet = {23,
                                      {0, 1, 2, 3, 0xFF, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007,
                                       0x1008, 0x1009, 0x100A, 0x1010, 0x1011, 0x1012, 0x1013, 0x1014, 0x1015,
                                       0x10FF, 0x1100}};
const DWORD kReacquireFlatbed = TRUE;
const DWORD kReacquireFeeder = FALSE;
const MODEL_ITEMLIST kStaticFilterList = {4, {TWFT_NONE, TWFT_RED, TWFT_GREEN, TWFT_BLUE}};
// Starts with the same filters as the static list, so the choices are the same whichever of the
// two g_pFilterDefault points at, until this area is rewritten.
MODEL_ITEMLIST g_FilterListArea = {4, {TWFT_NONE, TWFT_RED, TWFT_GREEN, TWFT_BLUE}};
const MODEL_ITEMLIST* g_pFilterDefault = &kStaticFilterList;

const char kCustHalftoneLength[] = "";
const char kCustHalftonePattern[] = "";

// In units of 1/12000 inch: 8.268 inches times 12000 is 99216, and 11.693 inches times 12000 is
// 140316.
const DWORD kLongPageWidth = 99216;   // 210 mm
const DWORD kLongPageLength = 140316;  // 297 mm
const MODEL_ITEMLIST kCropPriority = {4, {2, 0, 1, 3}};
const DWORD kCropPriorityInitial = 2;
const double kShamResolution = 150.0;

const MODEL_ITEMLIST kSupportedSizes = {
    12,
    {TWSS_USLEGAL, TWSS_USLETTER, TWSS_A4, TWSS_USEXECUTIVE, TWSS_JISB5, TWSS_C5, TWSS_A5, TWSS_ISOB6, TWSS_C6,
     TWSS_A6, TWSS_BUSINESSCARD, TWSS_NONE}};
const DWORD kMaxFrames = 1;
const double kMinimumLength = 1.0;
const DWORD kFlipRotation = TWFR_BOOK;
const DWORD kBackSideRotation = 0;
const DWORD kPaperWidth = 99216;   // A4 width
const DWORD kPaperLength = 140316;  // A4 length

const MODEL_ITEMLIST kNoiseFilter = {1, {TWNF_NONE}};
const MODEL_ITEMLIST kOverScan = {5, {TWOV_NONE, TWOV_AUTO, TWOV_TOPBOTTOM, TWOV_LEFTRIGHT, TWOV_ALL}};
const MODEL_ITEMLIST kLightSource = {4, {TWLS_NONE, TWLS_RED, TWLS_GREEN, TWLS_BLUE}};
const WORD kFilterInitial = TWFT_NONE;

const DWORD kOperationPanelControl = 0x80000000u;
const MODEL_ITEMLIST kOffMode = {2, {0, 1}};
const char kEmptyString[] = "";

const MODEL_ITEMLIST kSvrkVariance = {3, {1, 2, 3}};
const DWORD kSvrkVarianceInitial = 2;
const MODEL_ITEMLIST kBinMode = {3, {0, 1, 2}};
// The value 4 is left out, so position and value differ from the fifth item on: index 4 holds 5.
// Code must not use one for the other.
const MODEL_ITEMLIST kColorEmphasis = {8, {0, 1, 2, 3, 5, 6, 7, 8}};
const MODEL_ITEMLIST kHolePunchRemoval = {3, {0, 1, 2}};
const MODEL_ITEMLIST kVertLineMask = {3, {0, 1, 2}};
const WORD kVertLineMaskInitial = 1;
const DWORD kImageQualityMode = 1;
const MODEL_IDLIST kSupportedExtImageInfo = {
    9, {TWEI_DESKEWSTATUS, TWEI_SKEWORIGINALANGLE, TWEI_DOCUMENTNUMBER, TWEI_PAGENUMBER, TWEI_CAMERA,
        TWEI_FRAMENUMBER, TWEI_FRAME, TWEI_PIXELFLAVOR, TWEI_PAGESIDE}};

const MODEL_ITEMLIST kPrinter = {1, {3}};
const WORD kPrinterInitial = 3;
const MODEL_ITEMLIST kPrinterMode = {2, {0, 2}};
const MODEL_ITEMLIST kEndorserCounterStep = {5, {0, 1, 0xFFFF, 2, 0xFFFE}};  // 0, 1, -1, 2, -2

const MODEL_ITEMLIST kHwCompression = {2, {0, 1}};
const MODEL_ITEMLIST kJpegCompressionControl = {2, {0, 1}};
const MODEL_ITEMLIST kQTable = {4, {0, 1, 2, 3}};
const MODEL_ITEMLIST kCacheMode = {6, {0, 1, 2, 3, 4, 5}};
const MODEL_ITEMLIST kMultiImageSetting = {5, {0, 1, 2, 3, 4}};
const MODEL_ITEMLIST kSplitImage = {2, {0, 1}};
// Shared by several lists as their initial value. It suits only lists that contain 0.
const WORD kFirstItem = 0;

// In the ranges below, the default and current values must lie between minimum and maximum and on
// a step. The rotation range, for example, has nine values, from -360 to 360 in steps of 90, and 0
// is one of them.
const MODEL_RANGE kBrightness = {-127, 127, 1, 0, 0};
const MODEL_RANGE kContrast = {-127, 127, 1, 0, 0};
const MODEL_RANGE kHighlight = {0, 255, 1, 255, 255};
const MODEL_RANGE kShadow = {0, 255, 1, 0, 0};
const MODEL_RANGE kRotation = {-360, 360, 90, 0, 0};
const MODEL_RANGE kThreshold = {0, 255, 1, 128, 128};
// Minimum -2 and maximum -1 with step 1 leave just two choices, and -2 is the default.
const MODEL_RANGE kAutoDiscardBlankPages = {-2, -1, 1, -2, -2};
const MODEL_RANGE kJpegQuality = {0, 100, 1, 65, 65};
const MODEL_RANGE kMaxBatchBuffers = {1, 99, 1, 5, 5};
const MODEL_RANGE kMaxBufferSize = {1, 200, 1, 10, 10};
const MODEL_RANGE kAvrkThreshold = {0, 255, 1, 83, 83};

// The count of 125 must be raised with each id added, and kModelIdRoom leaves space for 8 more.
// Being in this list is the first condition for an id to be reported; SupportedCapListed may still
// drop it.
const MODEL_IDLIST kSupportedCaps = {
    125,
    {0x1024, 0x0001, 0x0100, 0x0101, 0x0102, 0x0103, 0x1002, 0x1003, 0x1007, 0x100B, 0x100E, 0x1009, 0x1008,
     0x100A, 0x100D, 0x1112, 0x1111, 0x1118, 0x1119, 0x1116, 0x1117, 0x1122, 0x112B, 0x112C, 0x111C, 0x111F,
     0x1120, 0x1101, 0x1103, 0x1123, 0x1109, 0x1124, 0x1125, 0x1104, 0x1110, 0x1121, 0x1114, 0x111A, 0x1005,
     0x1006, 0x1108, 0x110C, 0x100F, 0x111D, 0x112D, 0x1013, 0x1012, 0x1131, 0x1130, 0x1014, 0x1015, 0x1010,
     0x101E, 0x101D, 0x1126, 0x1127, 0x112F, 0x1136, 0x1128, 0x1153, 0x110E, 0x1106, 0x1149, 0x1148, 0x1150,
     0x102D, 0x102E, 0x1134, 0x110A, 0x1113, 0x1027, 0x102A, 0x1026, 0x1028, 0x1029, 0x102B, 0x1030, 0x80D4,
     0x1152, 0x80F1, 0x80F2, 0x80F3, 0x80F4, 0x80F5, 0x80F6, 0x80F7, 0x80F8, 0x80FA, 0x80FB, 0x80FC, 0x80FD,
     0x80FE, 0x80FF, 0x8102, 0x8104, 0x8105, 0x80D9, 0x80DA, 0x115E, 0x8112, 0x8005, 0x8113, 0x8001, 0x8002,
     0x8003, 0x800A, 0x8031, 0x8032, 0x80D0, 0x80D1, 0x80D2, 0x80D7, 0x80D8, 0x80DB, 0x8115, 0x8116, 0x9001,
     0x8117, 0x8118, 0x8106, 0x8107, 0x8119, 0x811A, 0x811B, 0x811F}};
// These three ids also stand in kSupportedCaps. CCapExtendedCaps does not override Listed, so they
// are reported without a look at the scanner record.
const MODEL_IDLIST kExtendedCaps = {3, {0x1009, 0x1008, 0x100A}};

namespace {

// The values above as the engine loads with them (constant-initialised, so taken before any
// code runs).
struct LoadedValues {
    // Covers the writable values only. A new writable record needs a member here, an initialiser
    // in kLoaded and an assignment in ResetModelValues, or it keeps its changed value after a
    // reset.
    double gamma;
    MODEL_ITEMLIST bitOrderDefault, bitOrderInitial;
    MODEL_RESLIST xList, yList;
    WORD xCount, yCount;
    MODEL_ITEMLIST feedSideOrder, filterListArea;
};
// Holds full copies, not pointers, so later writes to the records leave it intact. The
// initialisers go by position, and several neighbours share a type: swapping the two bit-order
// lists would still compile but restore each into the other.
const LoadedValues kLoaded = {g_Gamma,           g_BitOrderCodesDefault, g_BitOrderCodesInitial,
                              g_XResolutionList, g_YResolutionList,      g_XResolutionCount,
                              g_YResolutionCount, g_FeedSideOrder,       g_FilterListArea};

}  // namespace

// Each assignment copies a whole record, count and items together, into the existing object, so
// pointers to these records stay valid. Only the records change here; capability objects already
// built from them are not touched.
void ResetModelValues() {
    g_Gamma = kLoaded.gamma;
    g_BitOrderCodesDefault = kLoaded.bitOrderDefault;
    g_BitOrderCodesInitial = kLoaded.bitOrderInitial;
    g_XResolutionList = kLoaded.xList;
    g_YResolutionList = kLoaded.yList;
    g_XResolutionCount = kLoaded.xCount;
    g_YResolutionCount = kLoaded.yCount;
    g_FeedSideOrder = kLoaded.feedSideOrder;
    g_FilterListArea = kLoaded.filterListArea;
    // The pointer is not part of kLoaded and is set by hand. Without this line it could go on
    // selecting the filter area after a reset.
    g_pFilterDefault = &kStaticFilterList;
}

}  // namespace model
}  // namespace vq
