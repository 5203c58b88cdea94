// The scanner class driver's pass-through: IOCTL_SCSISCAN_CMD on a scanner device handle
// ("\\.\Usbscan0" and the like) carries one SCSISCAN_CMD, with the data buffer passed as
// the output buffer of DeviceIoControl for either direction. The class driver writes the
// SRB status and the sense data through the record's two addresses.
#pragma once

#include <cstddef>

#include "win32/devices.h"
#include "win32/types.h"

typedef UCHAR* PUCHAR;

#define FILE_DEVICE_USB_SCAN 0x8000
#define IOCTL_SCSISCAN_CMD 0x00190012u
// The USB scanner driver's time-outs (seconds) of the bulk pipes, a USBSCAN_TIMEOUT.
#define IOCTL_SET_TIMEOUT 0x8000202Cu

typedef struct _USBSCAN_TIMEOUT {
    ULONG TimeoutRead;
    ULONG TimeoutWrite;
    ULONG TimeoutEvent;
} USBSCAN_TIMEOUT, *PUSBSCAN_TIMEOUT;
static_assert(sizeof(USBSCAN_TIMEOUT) == 12, "USBSCAN_TIMEOUT is 12 bytes");

// SrbFlags.
#define SRB_FLAGS_DATA_IN 0x00000040u
#define SRB_FLAGS_DATA_OUT 0x00000080u
#define SRB_FLAGS_NO_DATA_TRANSFER 0x00000000u

// SRB status values (the top two bits are flags: 0x80 sense valid, 0x40 queue frozen).
#define SRB_STATUS_PENDING 0x00
#define SRB_STATUS_SUCCESS 0x01
#define SRB_STATUS_ABORTED 0x02
#define SRB_STATUS_ERROR 0x04
#define SRB_STATUS_BUSY 0x05
#define SRB_STATUS_AUTOSENSE_VALID 0x80
#define SRB_STATUS_QUEUE_FROZEN 0x40
#define SRB_STATUS(status) ((status) & ~(SRB_STATUS_AUTOSENSE_VALID | SRB_STATUS_QUEUE_FROZEN))

// Holds two addresses, so its size follows the build: 56 bytes on this 64-bit build.
typedef struct _SCSISCAN_CMD {
    ULONG Reserved1;
    ULONG Size;  // sizeof(SCSISCAN_CMD)
    ULONG SrbFlags;
    UCHAR CdbLength;
    UCHAR SenseLength;
    UCHAR Reserved2;
    UCHAR Reserved3;
    ULONG TransferLength;
    UCHAR Cdb[16];
    PUCHAR pSrbStatus;
    PUCHAR pSenseBuffer;
} SCSISCAN_CMD, *PSCSISCAN_CMD;
static_assert(offsetof(SCSISCAN_CMD, CdbLength) == 12, "CdbLength at 12");
static_assert(offsetof(SCSISCAN_CMD, TransferLength) == 16, "TransferLength at 16");
static_assert(offsetof(SCSISCAN_CMD, Cdb) == 20, "Cdb at 20");
static_assert(sizeof(SCSISCAN_CMD) == 20 + 16 + 2 * sizeof(void*) + (sizeof(void*) == 8 ? 4 : 0),
              "SCSISCAN_CMD keeps the natural layout");
