// Records through which the device library hands one command block, or one private
// request, to a still-image device's Escape. Shared by the device library and by the
// command servers that stand in for a still-image device (network link, job link).
//
// SCSI_ESCAPE_COMMAND carries two addresses, so on this build it is wider than its
// 32-bit form: its size field and the Escape input size hold sizeof(SCSI_ESCAPE_COMMAND),
// and readers address it by field name only.
#pragma once

#include <cstddef>

#include "win32/types.h"

// Escape codes (the still-image raw control code) of a command request.
constexpr DWORD kScsiEscapeNoData = 0;   // no data, or the private requests
constexpr DWORD kScsiEscapeDataIn = 1;   // data from the device into the output buffer
constexpr DWORD kScsiEscapeDataOut = 2;  // data to the device from the record's data address

// Request functions (second field of every record).
constexpr DWORD kScsiEscapeFnVersion = 1;
constexpr DWORD kScsiEscapeFnExecute = 2;
constexpr DWORD kScsiEscapeFn3 = 3;
constexpr DWORD kScsiEscapeFn4 = 4;
constexpr DWORD kScsiEscapeFn5 = 5;
constexpr DWORD kScsiEscapeFn6 = 6;
constexpr DWORD kScsiEscapeFn7 = 7;
constexpr DWORD kScsiEscapeFn8 = 8;
constexpr DWORD kScsiEscapeFn9 = 9;

constexpr size_t kScsiEscapeCdbSize = 10;
constexpr size_t kScsiSenseSize = 18;

#pragma pack(push, 1)

// Filled by the device side; zeroed by the device library before the call.
typedef struct SCSI_ESCAPE_STATUS {
    DWORD RequestStatus;  // low byte: 1 done, 4 error, 5 busy, 39, 40 (see the command servers)
    BYTE TargetStatus;
    BYTE Reserved1;
    BYTE HostAdapterStatus;
    BYTE Reserved2;
    BYTE Sense[kScsiSenseSize];  // fixed-format sense data
} SCSI_ESCAPE_STATUS, *PSCSI_ESCAPE_STATUS;

// One command block: function 2.
typedef struct SCSI_ESCAPE_COMMAND {
    DWORD RecordSize;  // sizeof(SCSI_ESCAPE_COMMAND)
    DWORD Function;    // kScsiEscapeFnExecute
    WORD CdbLength;
    DWORD DataLength;
    BYTE* DataAddress;
    SCSI_ESCAPE_STATUS* StatusAddress;
    BYTE Cdb[kScsiEscapeCdbSize];  // the first CdbLength bytes, the rest 0
} SCSI_ESCAPE_COMMAND, *PSCSI_ESCAPE_COMMAND;

// The private requests (functions 1 and 3 to 9): a size, a function and up to three
// values; each request's size says how many values it carries.
typedef struct SCSI_ESCAPE_PRIVATE {
    DWORD RecordSize;
    DWORD Function;
    DWORD Value[3];
} SCSI_ESCAPE_PRIVATE, *PSCSI_ESCAPE_PRIVATE;

#pragma pack(pop)

static_assert(sizeof(SCSI_ESCAPE_STATUS) == 26, "SCSI_ESCAPE_STATUS is 26 bytes");
static_assert(offsetof(SCSI_ESCAPE_STATUS, TargetStatus) == 4, "target status at 4");
static_assert(offsetof(SCSI_ESCAPE_STATUS, HostAdapterStatus) == 6, "host-adapter status at 6");
static_assert(offsetof(SCSI_ESCAPE_STATUS, Sense) == 8, "sense at 8");
static_assert(sizeof(SCSI_ESCAPE_COMMAND) == 24 + 2 * sizeof(void*), "SCSI_ESCAPE_COMMAND packed");
static_assert(sizeof(SCSI_ESCAPE_PRIVATE) == 20, "private request record is 20 bytes");

// Sizes of the private requests.
constexpr DWORD kScsiEscapeVersionSize = 8;
constexpr DWORD kScsiEscapeFn3Size = 16;
constexpr DWORD kScsiEscapeFn4Size = 16;
constexpr DWORD kScsiEscapeFn5Size = 16;
constexpr DWORD kScsiEscapeFn6Size = 16;
constexpr DWORD kScsiEscapeFn7Size = 12;
constexpr DWORD kScsiEscapeFn8Size = 12;
constexpr DWORD kScsiEscapeFn9Size = 20;
