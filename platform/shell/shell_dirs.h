// SHCreateDirectoryEx: a folder with all its missing parents.
#pragma once

#include "win32/types.h"

// ERROR_SUCCESS, ERROR_ALREADY_EXISTS when the folder is there, ERROR_FILE_EXISTS when a
// file stands in its place, ERROR_BAD_PATHNAME for a relative or empty path, else the
// error of the failed creation.
int SHCreateDirectoryExA(HWND window, LPCSTR path, const SECURITY_ATTRIBUTES* security);
