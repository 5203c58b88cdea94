// The entry of the profile-data library ScanPresets that fills the destination list of a
// session: (model name, a cleared 32-character text, the data buffer, a word holding 0).
#pragma once

#include "win32/types.h"

typedef int(WINAPI* PFN_GetDownloadData)(const WCHAR* modelName, WCHAR* text, BYTE* data, DWORD* word);

// Layout of the data buffer: an 8-byte head, then per entry an 8-byte header whose bytes 6-7
// hold the name's length in bytes (big-endian), followed by the name in UTF-16 big-endian.
constexpr size_t kDownloadDataHeadSize = 8;
constexpr size_t kDownloadEntryHeaderSize = 8;
constexpr DWORD kDefaultDownloadDataSize = 5808;
