// The contract between the image-processing host and its unit plug-ins (".o9u"): the
// description record the host hands to O9ipIpunitInit, the unit and parameter
// descriptors, the entry types and the result codes. The host records (PageInfo,
// PageImageInfo, IpunitParamValue, AddFormRequest) come from the host's common library.
//
// Records with addresses keep their field order and widths with pointer-sized addresses, so
// IpunitInfo is sizeof(IpunitInfo) here (88) and the size check compares with that.
// AutoProfileResult holds no address and keeps its 1112 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "O9ipCommon.h"

// Process entry: unit handle, page handle, the host's pipeline record (second 32-bit word:
// the page's start order) and the stream record (first byte: the stream number).
typedef int32_t (*IpunitProcessProc)(O9ipUnit unit, O9ipPage page, const void* pipeline, const void* stream);
typedef int32_t (*IpunitTerminateProc)();

struct IpunitDescriptor {
    int32_t unitId;
    int32_t unitNumber;
    const char* shortName;
    IpunitProcessProc process;
    uint32_t reserved1;
    uint32_t reserved2;
    uint32_t paramDescriptorSize;  // 28
    uint32_t flags;
};

struct IpunitParamDescriptor {
    uint32_t id;  // (unit id << 12) | n
    uint32_t zero1;
    uint32_t type;  // 1 integer
    int32_t minimum;
    int32_t maximum;
    uint32_t extra;
    uint32_t zero2;
};
static_assert(sizeof(IpunitParamDescriptor) == 28, "IpunitParamDescriptor is 28 bytes");

struct IpunitInfo {
    uint32_t size;      // set by the host: sizeof(IpunitInfo)
    uint32_t version1;  // major | minor << 16
    uint32_t version2;  // build | revision << 16
    uint32_t contract;  // 1
    uint32_t host[10];  // the host's own
    uint32_t counts;    // units | parameters << 16
    const IpunitDescriptor* units;
    const IpunitParamDescriptor* params;
    IpunitTerminateProc terminate;
};
static_assert(offsetof(IpunitInfo, counts) == 56 && offsetof(IpunitInfo, units) > offsetof(IpunitInfo, counts),
              "IpunitInfo keeps its field order");
static_assert(sizeof(void*) != 8 || sizeof(IpunitInfo) == 88, "IpunitInfo is 88 bytes on a 64-bit build");

// One form found, as the form-recognition unit hands it to the host.
#pragma pack(push, 1)
struct AutoProfileEntry {
    uint8_t guid[16];  // Data1 (32-bit), Data2, Data3 (16-bit) little-endian, then 8 bytes
    uint8_t zero16[8];
    char16_t formName[130];
    int32_t profileNumber;
    char16_t profileName[130];
    uint8_t valid;
    uint8_t zero549[3];
};
struct AutoProfileResult {
    uint32_t size;  // 1112
    int32_t flag;
    AutoProfileEntry entries[2];  // the second stays zero
};
#pragma pack(pop)
static_assert(sizeof(AutoProfileEntry) == 552 && offsetof(AutoProfileEntry, formName) == 24 &&
                  offsetof(AutoProfileEntry, profileNumber) == 284 && offsetof(AutoProfileEntry, profileName) == 288 &&
                  offsetof(AutoProfileEntry, valid) == 548,
              "AutoProfileEntry layout");
static_assert(sizeof(AutoProfileResult) == 1112 && offsetof(AutoProfileResult, entries) == 8,
              "AutoProfileResult is 1112 bytes");
static_assert(sizeof(PageInfo) == 240 && sizeof(AddFormRequest) == 532, "host records keep their bytes");

// Result codes of O9ipIpunitInit and the process entries; other values are host codes.
enum : int32_t {
    IPUNIT_OK = 0,
    IPUNIT_SKIPPED = 1,         // switched off, skipped, or detection could not run
    IPUNIT_NOT_APPLICABLE = 2,  // the front/back switch does not apply to the page
    IPUNIT_PARKED = 4,          // waiting for the duplex partner
    IPUNIT_BAD_SIZE = 33,
    IPUNIT_NO_MEMORY = 34,
    IPUNIT_NULL_ARGUMENT = 35,
    IPUNIT_NO_IMAGE = 51,
    IPUNIT_NOT_24BIT = 52,
    IPUNIT_NEGATIVE_CODE = 54,
    IPUNIT_LOAD_FAILED = 55,
    IPUNIT_ENTRY_MISSING = 60,
    IPUNIT_RESAMPLE_FAILED = 0x701,
};
