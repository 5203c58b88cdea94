// What the mode data sources rely on of the scanner's TWAIN driver, which lies outside
// this system: its mode-configuration library, its common library and its own data source
// (core and client variants). All entries use the Windows standard calling convention.
#pragma once

#include "twain/twain.h"

namespace tvip {

// Mode-configuration library "TVIPModeConfig.dll" beside the mode data sources. A switch
// answers 1 when its mode is on; the scanner name stays valid while the library is loaded.
typedef int(WINAPI* PFN_GetEnable)();
typedef const char*(WINAPI* PFN_GetScannerName)();
typedef int(WINAPI* PFN_QmTVIPProfile_SetEnable)(int on, const char* scannerName);
typedef int(WINAPI* PFN_SetEnable)(int on);
typedef int(WINAPI* PFN_ReprocessMode_SetEnable)(int on, const char* scannerName);
typedef int(WINAPI* PFN_ReprocessMode_SetScannerInfo)(const TW_EXT_SCANNERINFO* info);
typedef int(WINAPI* PFN_ReprocessMode_GetScannerInfo)(TW_EXT_SCANNERINFO* info);

// The driver's common library "o9DCmn.dll": the scan-setting folder (a buffer of at least
// MAX_PATH characters; nonzero on success), and the call made once the setting is read.
typedef BOOL(WINAPI* PFN_o9CmnGetScanSettingFolderExA)(char* folder, int reserved);
typedef BOOL(WINAPI* PFN_o9CmnFreeGuiSpecificLibraryA)(const char* folder);

// The driver's data source answers DG_CONTROL / DAT_EXT_SCANNERINFO / MSG_SET with a
// zeroed origin identity by TWRC_SUCCESS when it takes the mode the record names.
constexpr TW_UINT16 kScanManagerJsonModeId = 63;
constexpr TW_UINT16 kScanManagerModeModeId = 43;
constexpr TW_UINT16 kProfileSameScanners = 101;  // NumOfSameScanners of the profile mode

}  // namespace tvip
