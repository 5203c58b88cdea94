// The record in which the driver describes the device to SC_Initialize, and the library's
// process-wide copy of it. SC_Initialize copies the driver's record whole into the copy;
// SC_Escape function 2 and CAP_EXT_TWCPLLEVEL overwrite parts of it; the capability engine
// reads its option word.
#pragma once

#include <cstddef>

#include "win32/types.h"

#pragma pack(push, 1)

typedef struct DEVICE_DESCRIPTION {
    BYTE DriverData[298];         // the driver's own; not read
    DWORD UseStillImage;          // 0: ASPI transport; nonzero: still-image family
    char ModelName[128];          // NUL-terminated; compared by prefix
    char StiDeviceName[129];      // STI device to open first (empty: search by model)
    DWORD UseCommandServer;       // nonzero: COM command server (interface kind 6)
    DWORD NetworkAttached;        // nonzero: network model over the network link
    DWORD ComplianceFlags;        // option bits read by the capability engine
    DWORD ToneEndPoints;          // tone-curve end points from the curve (nonzero)
    WORD SecondModeGroup;         // 1: ICAP_GAMMA may take the second mode group
    DWORD RecordCompletionSwitch; // lets record completion change four model keys
    DWORD ImprinterOption;        // selects the CAP_PRINTER list rule
} DEVICE_DESCRIPTION, *PDEVICE_DESCRIPTION;

#pragma pack(pop)

static_assert(sizeof(DEVICE_DESCRIPTION) == 585, "DEVICE_DESCRIPTION is 585 bytes");
static_assert(offsetof(DEVICE_DESCRIPTION, UseStillImage) == 298, "UseStillImage");
static_assert(offsetof(DEVICE_DESCRIPTION, ModelName) == 302, "ModelName");
static_assert(offsetof(DEVICE_DESCRIPTION, StiDeviceName) == 430, "StiDeviceName");
static_assert(offsetof(DEVICE_DESCRIPTION, UseCommandServer) == 559, "UseCommandServer");
static_assert(offsetof(DEVICE_DESCRIPTION, NetworkAttached) == 563, "NetworkAttached");
static_assert(offsetof(DEVICE_DESCRIPTION, ComplianceFlags) == 567, "ComplianceFlags");
static_assert(offsetof(DEVICE_DESCRIPTION, ToneEndPoints) == 571, "ToneEndPoints");
static_assert(offsetof(DEVICE_DESCRIPTION, SecondModeGroup) == 575, "SecondModeGroup");
static_assert(offsetof(DEVICE_DESCRIPTION, RecordCompletionSwitch) == 577, "RecordCompletionSwitch");
static_assert(offsetof(DEVICE_DESCRIPTION, ImprinterOption) == 581, "ImprinterOption");

namespace vq {

// The process-wide copy; all zero until SC_Initialize fills it.
DEVICE_DESCRIPTION& DeviceDescriptionCopy();

// ComplianceFlags bits read by the capability engine.
constexpr DWORD kComplianceDriverSetting = 0x01;   // accept what feeder/size state would refuse
constexpr DWORD kComplianceColor24 = 0x02;         // RGB images have bit depth 24
constexpr DWORD kComplianceResolutionUnits = 0x04; // resolutions in the current ICAP_UNITS
constexpr DWORD kComplianceOpticalMax = 0x08;      // resolution ranges end at the optical maximum
constexpr DWORD kComplianceJpegQualityLowHigh = 0x10;  // TWJQ_LOW 50, TWJQ_HIGH 90
constexpr DWORD kComplianceResetOneValue = 0x20;   // Reset answers a ONEVALUE
constexpr DWORD kComplianceFilterOneValue = 0x40;  // ICAP_FILTER MSG_GET answers a ONEVALUE

inline DWORD ComplianceFlags() { return DeviceDescriptionCopy().ComplianceFlags; }
inline bool HasComplianceFlag(DWORD bit) { return (ComplianceFlags() & bit) != 0; }
inline void SetComplianceFlags(DWORD flags) { DeviceDescriptionCopy().ComplianceFlags = flags; }

}  // namespace vq
