// The driver's settings files in the Windows system folder, read with the profile
// functions (a missing file or value gives the default).
#pragma once

#include <string>

#include "win32/types.h"

namespace wiadrv {

// The system folder followed by a file name such as "\vqMiniDrvUsb.ini".
std::string SettingsFilePath(const char* fileName);

// [Env] ReadBufSize of "\vqMiniDrvUsb.ini": the size of the pieces in which the USB
// transport reads data; 0 reads each command's data at once.
DWORD ReadUsbReadBufSize();

}  // namespace wiadrv
