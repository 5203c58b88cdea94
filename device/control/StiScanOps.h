// The operations in which the still-image scanner objects differ from the ASPI one: they
// work on the scanner object's CSti transport and are what those objects' overrides run.
#pragma once

#include <memory>

#include "StiTransport.h"

namespace vq {

// CreateTransport: a CSti for kinds 0, 3, 6, 9, 10, 11 and 12 with its manager created;
// null (after an event report) for any other kind or when the manager cannot be created.
std::unique_ptr<CSti> CreateStiTransport(DWORD kind);

// Results of OpenStillImage besides 1 (opened) and 0 (not found or failed).
constexpr WORD kOpenAccessDenied = 0xFFFE;
constexpr WORD kOpenClassNotRegistered = 0xFFFC;
constexpr WORD kOpenProbeOnly = 0xFFFF;  // mode: find the device, do not open it

// The STI open: finds the device named by `stiDeviceName` (or the first whose local name
// is `modelName`), creates it, locks it and sends the open escapes.
WORD OpenStillImage(CSti& sti, WORD mode, const char* modelName, const char* stiDeviceName);

// Private escapes 7, 8 and 9 (SC_Escape functions 10, 0x2AA1, 0x2AA2).
BOOL StiEscapeOperation1(CSti& sti, DWORD flag);
BOOL StiEscapeOperation2(CSti& sti, DWORD a);
BOOL StiEscapeOperation3(CSti& sti, BYTE out[8]);

// 0 when the device reports itself online, else 4.
DWORD StiIsOnline(CSti& sti);

// The device's internal name (129 bytes) and port name (33 bytes, at 129) as multibyte
// text in a 162-byte buffer.
constexpr size_t kDeviceNamesSize = 162;
constexpr size_t kDeviceNamesPortOffset = 129;
BOOL StiGetDeviceNames(CSti& sti, BYTE* buffer);

// Both version texts are "-" on the still-image transports.
BOOL StiGetVersionTexts(BYTE* first, BYTE* second);

// The ASPI bus search finds nothing on a still-image transport.
inline DWORD StiFindScanners() { return 0; }

}  // namespace vq
