// Profile (ini) files with Windows semantics: sections and keys compare
// case-insensitively, defaults stand in for a missing file, section or key, and writes
// create the file. A file name without a folder means the Windows folder; NULL or the
// profile functions without "Private" mean win.ini there.
//
// Files are bytes: UTF-8 or Shift-JIS texts pass through the A functions unchanged (a
// UTF-8 byte order mark is skipped); the W functions read and write UTF-8. Every call
// reads the file afresh, so changes by other processes are seen at once. Writes keep
// every other line, its order and the file's line ends, and replace the file at once
// (temporary file, then rename) under an exclusive lock on it, so concurrent writers in
// several processes do not lose each other's changes.
//
// Names or values holding a line break (and section names holding ']' or keys holding
// '=') would corrupt the file; such writes fail with ERROR_INVALID_PARAMETER.
#pragma once

#include "win32/types.h"

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName);
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
// "key=value" lines of a section, each zero-terminated, the list ends with a second zero.
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName);
// Replaces a section's lines with the given zero-terminated "key=value" strings (list
// ended by a second zero); NULL data deletes the section.
BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR data, LPCSTR fileName);

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size);
UINT GetProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue);
BOOL WriteProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value);
