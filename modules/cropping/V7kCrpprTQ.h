// The cropping module V7kCrpprTQ: finds where one or several documents lie on a scanned page
// (skew and four corners) and cuts them out. Records and entry points as its callers, the
// driver's image pipeline, use them.
//
// Corner coordinates come in two forms: engine form (x the column, y minus the row, so every
// y is 0 or negative), returned by V7kGetDocPos and taken by V7kCropping; row form (x the
// column, y the row), returned by V7kGetDocPos2 / V7kGetDocPosMulti and taken by
// V7kCropping2 / V7kGetCropPrm2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ImageRecord.h"

// Result codes.
enum : int32_t {
    V7KCRPPR_OK = 0,
    V7KCRPPR_ERR_NULL = -1,        // a required pointer is null (also: an unusable image record)
    V7KCRPPR_ERR_MEMORY = -2,
    V7KCRPPR_ERR_NO_EDGE = -3,
    V7KCRPPR_ERR_FEW_EDGES = -4,   // too few edges or lines, or the result is too small
    V7KCRPPR_ERR_PRIMITIVE = -5,   // the host's rotate-and-crop primitive failed
    V7KCRPPR_ERR_SMALL_IMAGE = -8, // the image is under 20 mm wide or high
    V7KCRPPR_ERR_CHIPPED = -9,
};

// Crop modes (CropParam::mode and the adjust-mode argument).
enum : int32_t {
    V7KCRPPR_MOD_NORMAL = 0,
    V7KCRPPR_MOD_EXPAND = 1,
    V7KCRPPR_MOD_NO_DESKEW = 2,
    V7KCRPPR_MOD_OVERWRITE = 3,
};
// Flags of V7kCropping2's mode word, cleared in the caller's record before the mode is read.
#define V7KCRPPR_FLAG_GEOMETRY_ONLY 0x10
#define V7KCRPPR_FLAG_CALLER_BUFFER 0x20

// InfoFlags bits (V7kGetInfo).
#define V7KCRPPR_INFO_FIRST_METHOD 0x10000000u
#define V7KCRPPR_INFO_SECOND_METHOD 0x20000000u
#define V7KCRPPR_INFO_LINE_CORRECTED 0x08000000u

#pragma pack(push, 4)
struct ScanInfo {
    uint8_t reserved[8];
    double SensorPositionX;  // mm
    double SensorPositionY;  // mm
    int32_t GammaInfo;       // non-zero: the reduced image goes through the inverse gamma
    int32_t EScanMode;
    int32_t ScannerModel;
    int32_t ScanSide;        // 0 front, any other value back
    uint8_t NonSeparateMode;
    uint8_t ThickPaperCheck;
    uint8_t pad[2];
};
#pragma pack(pop)
static_assert(sizeof(ScanInfo) == 44, "ScanInfo is 44 bytes");
static_assert(offsetof(ScanInfo, SensorPositionX) == 8 && offsetof(ScanInfo, SensorPositionY) == 16 &&
                  offsetof(ScanInfo, GammaInfo) == 24 && offsetof(ScanInfo, EScanMode) == 28 &&
                  offsetof(ScanInfo, ScannerModel) == 32 && offsetof(ScanInfo, ScanSide) == 36 &&
                  offsetof(ScanInfo, NonSeparateMode) == 40 && offsetof(ScanInfo, ThickPaperCheck) == 41,
              "ScanInfo keeps its offsets");

struct CropPoint {
    int32_t x, y;
};

// Corner indexes of DocPosition::pt.
enum { CROP_UL = 0, CROP_DL = 1, CROP_DR = 2, CROP_UR = 3 };

struct DocPosition {
    double skew;      // degrees
    CropPoint pt[4];  // UL, DL, DR, UR
};
static_assert(sizeof(DocPosition) == 40 && offsetof(DocPosition, pt) == 8, "DocPosition is 40 bytes");

struct CropParam {
    DocPosition pos;
    int32_t mode;
    int32_t pad;
};
static_assert(sizeof(CropParam) == 48 && offsetof(CropParam, mode) == 40, "CropParam is 48 bytes");

#define V7KCRPPR_MAX_DOCS 40

struct MultiCropParam {
    int32_t count;  // 0 to 40
    int32_t pad;
    DocPosition doc[V7KCRPPR_MAX_DOCS];
    int32_t condition[V7KCRPPR_MAX_DOCS];
};
static_assert(sizeof(MultiCropParam) == 1768 && offsetof(MultiCropParam, doc) == 8 &&
                  offsetof(MultiCropParam, condition) == 1608,
              "MultiCropParam is 1768 bytes");

// The multi-document search's area block: the result layout followed by one margin (mm)
// per area.
struct DocProcArea {
    MultiCropParam areas;
    double margin[V7KCRPPR_MAX_DOCS];
};
static_assert(sizeof(DocProcArea) == 2088 && offsetof(DocProcArea, margin) == 1768, "the area block is 2088 bytes");

#pragma GCC visibility push(default)
extern "C" {
int V7kGetDocPos(ImageRecord* image, ScanInfo* scan, int32_t reserved, CropParam* result);
int V7kGetDocPos2(ImageRecord* image, ScanInfo* scan, int32_t adjustMode, int32_t reserved, CropParam* result);
int V7kGetDocPosMulti(ImageRecord* image, ScanInfo* scan, int32_t adjustMode, int32_t reserved,
                      MultiCropParam* result);
int V7kCropping(ImageRecord* source, CropParam* position, ImageRecord* destination, int32_t reserved);
int V7kCropping2(ImageRecord* source, CropParam* position, ImageRecord* destination, int32_t reserved);
int V7kGetCropPrm2(ImageRecord* source, CropParam* position, ImageRecord* output, int32_t reserved);
// handle: the address of a destination record's data field (the record's own address serves).
int V7kFreeCroppedImg(void** handle, int32_t reserved1, int32_t reserved2, int32_t reserved3);
int V7kGetCroppedImg(void* a, void* b, void* c, int32_t reserved);
int V7kGetProcTime(int32_t a, int32_t b, int32_t c, int32_t d);
int V7kGetDocPosTest(int32_t a, int32_t b, int32_t c, int32_t d);  // the same function
int V7kGetInfo(int32_t* out);
}
#pragma GCC visibility pop
