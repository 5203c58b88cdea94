// Stand-in of the image-processing host's common library O9ipCommon: the page store with
// its page information, page images and parameters, unit parameters, the pending add-form
// request, the dictionary folder, the profile check, host memory and the host log. C
// calling convention; 0 is success, any other result an error code of this library
// (O9IP_E_*), which callers pass on.
//
// Records with addresses keep their field order and widths with pointer-sized addresses,
// so PageImageInfo is sizeof(PageImageInfo) here (40); PageInfo holds no address and keeps
// its 240 bytes. Page and unit handles are 32-bit host numbers.
#pragma once

#include <cstddef>
#include <cstdint>

// Exported entries keep default visibility; the build hides everything else.
#pragma GCC visibility push(default)

typedef uint32_t O9ipPage;
typedef uint32_t O9ipUnit;

#pragma pack(push, 1)
struct PageInfo {
    uint32_t size;  // 240
    uint8_t reserved4[56];
    int8_t side;  // 0 front, 1 back
    uint8_t reserved61[3];
    uint8_t attributes[6];  // byte 67 (attributes[3]): orientation code
    uint8_t reserved70[3];
    uint8_t phase;  // 1 waiting in a duplex pair, 3 released, 4 busy
    uint8_t reserved74[10];
    uint32_t kind;        // low 12 bits 0x43: the front/back switch does not apply
    uint32_t stateFlags;  // 4: a front page released without its back page
    uint32_t id;
    uint32_t previousPage;
    uint8_t reserved100[36];
    uint32_t startOrder;
    uint32_t colourMode;  // 4, 8 or 16
    uint32_t reserved144;
    uint32_t attribute148;
    uint32_t reserved152;
    uint32_t attribute156;
    uint8_t reserved160[72];
    uint8_t faceResult;  // 1 face detected, 2 none
    uint8_t swapResult;  // 1 swapped, 2 not
    uint8_t reserved234[6];
};
#pragma pack(pop)
static_assert(sizeof(PageInfo) == 240, "PageInfo is 240 bytes");
static_assert(offsetof(PageInfo, side) == 60 && offsetof(PageInfo, attributes) == 64 && offsetof(PageInfo, phase) == 73 &&
                  offsetof(PageInfo, kind) == 84 && offsetof(PageInfo, previousPage) == 96 &&
                  offsetof(PageInfo, startOrder) == 136 && offsetof(PageInfo, colourMode) == 140 &&
                  offsetof(PageInfo, attribute148) == 148 && offsetof(PageInfo, attribute156) == 156 &&
                  offsetof(PageInfo, faceResult) == 232 && offsetof(PageInfo, swapResult) == 233,
              "PageInfo field offsets");

// The image of one page and stream.
struct PageImageInfo {
    uint32_t size;  // sizeof(PageImageInfo)
    uint8_t byte4;
    uint8_t bpp;  // 1, 8 or 24
    uint8_t byte6;
    uint8_t byte7;        // 0 in a descriptor made for a new image
    uint16_t resolution;  // dpi, both directions
    uint16_t word10;
    uint32_t word12;
    int32_t width;
    int32_t height;
    int32_t bytesPerLine;
    int32_t imageSize;
    unsigned char* data;  // rows top to bottom
};
static_assert(offsetof(PageImageInfo, resolution) == 8 && offsetof(PageImageInfo, width) == 16 &&
                  offsetof(PageImageInfo, imageSize) == 28 && offsetof(PageImageInfo, data) == 32,
              "PageImageInfo keeps its field order");

// A unit parameter as the host reports it: the value at byte 4.
struct IpunitParamValue {
    int32_t word0;
    int32_t value;
    int32_t words[4];
};
static_assert(sizeof(IpunitParamValue) == 24 && offsetof(IpunitParamValue, value) == 4, "IpunitParamValue layout");

// A pending request to register a page as a new form.
struct AddFormRequest {
    uint8_t flag;
    uint8_t tagFlag;
    uint8_t reserved2[2];
    int32_t profileNumber;
    int32_t colourId;
    char16_t formName[130];
    char16_t profileName[130];
};
static_assert(sizeof(AddFormRequest) == 532 && offsetof(AddFormRequest, formName) == 12 &&
                  offsetof(AddFormRequest, profileName) == 272,
              "AddFormRequest layout");

// Error codes of this library.
#define O9IP_E_BAD_ARGUMENT 0x1001
#define O9IP_E_NO_PAGE 0x1002
#define O9IP_E_NO_IMAGE 0x1003
#define O9IP_E_NO_MEMORY 0x1004
#define O9IP_E_NOT_FOUND 0x1005  // no such parameter

// Log levels.
#define O9LOG_ERROR 1
#define O9LOG_INFO 4
#define O9LOG_DETAIL 64

extern "C" {
// kind 0: page info (up to info->size bytes); kind 1: the stream's image descriptor (up to
// image->size bytes).
int O9ipCommonGetPageData(O9ipPage page, PageInfo* info, int stream, int kind, PageImageInfo* image);
// kind 0: stores the page info; kind 2 (a 24-bit image) or 3 (another): value is a
// PageImageInfo* that becomes the stream's image, its buffer taken over (the previous buffer
// is the caller's to free); kind 3 with value -1 and no info: the notice that follows a
// 24-bit store, recorded.
int O9ipCommonSetPageData(O9ipPage page, const PageInfo* info, int stream, int kind, intptr_t value);
int O9ipCommonGetPageParamInt32(O9ipPage page, uint32_t id, int32_t* value);
int O9ipCommonSetPageParamInt32(O9ipPage page, uint32_t id, int32_t value);
int O9ipCommonGetPageParamInt32Ex(O9ipPage page, int stream, uint32_t id, int32_t* value);
int O9ipCommonSetPageParamInt32Ex(O9ipPage page, int stream, uint32_t id, int32_t value);
// Takes over a host-memory record that starts with its 32-bit size; null removes it.
int O9ipCommonSetPageParamStructEx(O9ipPage page, int zero, uint32_t id, void* record);
int O9ipCommonGetIpunitParam(O9ipUnit unit, int32_t unitId, uint32_t paramId, IpunitParamValue* value,
                             const void* streamRecord);
// The pending request (host memory) or null, and the mode 0, 1 or 2.
int O9ipCommonAddFormParamGet(AddFormRequest** request, int32_t* mode);
int O9ipCommonGetAutoProfilePath(char** path);
// Non-zero low 16 bits: the profile must not be applied.
int O9ipCommonAPCheckProfileEnable(int32_t profile);
// A zero-filled buffer for the descriptor's width, height and depth: sets bytes per line
// (the unpadded row when smaller), size and data.
int O9ipCommonAllocImage(PageImageInfo* image);
int O9ipCommonAllocMem(void** out, uint32_t bytes);
int O9ipCommonFreeMem(void* block);
void O9Log(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
uint32_t O9LogGetMask();
void O9LogImageRawEx(uint32_t flags, int32_t height, int32_t width, int32_t bytesPerLine, int32_t bpp,
                     int32_t resolution, const void* data, int32_t zero1, const char* tag, int32_t zero2);
}

#pragma GCC visibility pop
