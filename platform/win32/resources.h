// String resources: a module's string table, loaded by number with LoadString.
//
// A module declares its table in one of its source files with
//     PLATFORM_STRING_TABLE({300, "Root"}, {301, "Top"});
// (texts in UTF-8, the ANSI code page here) and lists "PlatformStrings" in its version
// script beside its entry points. The table is looked up in the very module the instance
// handle names, as GetProcAddress does; a null handle names the program.
#pragma once

#include "win32/types.h"

#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#endif

typedef struct _PLATFORM_STRING_ENTRY {
    UINT id;           // 0 ends the table
    const char* text;  // UTF-8
} PLATFORM_STRING_ENTRY;

#define PLATFORM_STRING_TABLE_NAME "PlatformStrings"
#define PLATFORM_STRING_TABLE(...)                                                                  \
    extern "C" __attribute__((visibility("default"))) const PLATFORM_STRING_ENTRY PlatformStrings[] = \
        {__VA_ARGS__, {0, nullptr}}

// Copies string `id` into the buffer, cut to bufferMax - 1 characters and terminated, and
// returns the characters copied. 0 when the module has no table
// (ERROR_RESOURCE_DATA_NOT_FOUND), no such string (ERROR_RESOURCE_NAME_NOT_FOUND), or no
// room (a null buffer or bufferMax < 1: ERROR_INVALID_PARAMETER).
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
