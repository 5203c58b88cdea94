// The driver's settings: files in the Windows system folder, read with the profile
// functions (a missing file or value gives the default), and the TWAIN driver's user
// setting "Duplex" in the registry.
#pragma once

#include <string>

#include "win32/types.h"

namespace wiadrv {

// The system folder followed by a file name such as "\vqMiniDrvUsb.ini".
std::string SettingsFilePath(const char* fileName);

// "\vqMiniDrv.ini" [Mode] Pages (default 0): 0 limits a BMP file transfer to one page.
LONG ReadPagesSetting();
// "\vqMiniDrv.ini" [Mode] BWLevelMode (default 0): non-zero fixes tone entries 0 and 255;
// always 0 in the single-model build.
LONG ReadBWLevelMode();
// The build's settings file (BuildSettingsFile) [Mode] CheckButton (default 1): 1 polls
// the scanner's buttons.
LONG ReadCheckButton();
// The build's settings file [Panel] Mode (default 1): when the profile is downloaded.
LONG ReadPanelMode();
// The build's settings file [Panel] DownloadDataSize (default 5808): the buffer offered to the
// profile-data library, in bytes.
DWORD ReadDownloadDataSize();
// The single-model branch's "\vq2650MiniDrv.ini" [Mode] TimeoutVal (default -1): when 0
// or more, the time-outs of the port's pipes in seconds.
LONG ReadTimeoutVal();
// "\vqMiniDrvUsb.ini" [Env] ReadBufSize (default 0): the size of the pieces in which the
// USB transport reads data; 0 reads each command's data at once.
DWORD ReadUsbReadBufSize();

// HKEY_LOCAL_MACHINE "Software\MELKORA\MELKORA STI TWAIN\UserSet", DWORD "Duplex": true
// when set and non-zero. A missing key or value, or one of another type, reads as false.
bool ReadDuplexSetting();

}  // namespace wiadrv
