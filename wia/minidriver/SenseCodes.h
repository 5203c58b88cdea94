// Driver error codes (the 5000 series) from sense key, ASC and ASCQ; the device-access
// layer stores them as the device object's last error.
#pragma once

#include "win32/types.h"

namespace wiadrv {

constexpr DWORD kDriverErrorUnknown = 5106;

DWORD DriverErrorFromSense(BYTE senseKey, BYTE asc, BYTE ascq);

}  // namespace wiadrv
