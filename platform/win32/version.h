// The Windows version a program sees. Components that choose a behaviour by version
// (object names with or without "Global\", for instance) ask GetVersionEx; here the answer
// is a setting, 6.2 (build 9200) unless a test sets another.
#pragma once

#include "win32/types.h"

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;
typedef OSVERSIONINFOA OSVERSIONINFO;
typedef LPOSVERSIONINFOA LPOSVERSIONINFO;
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");

#define VER_PLATFORM_WIN32_NT 2

// The extended record: GetVersionEx fills it when its size is given.
typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;
typedef OSVERSIONINFOEXA OSVERSIONINFOEX;
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "OSVERSIONINFOEXA is 156 bytes");

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

// FALSE with ERROR_INSUFFICIENT_BUFFER unless dwOSVersionInfoSize is at least the record's size.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
#define GetVersionEx GetVersionExA
// Low byte major, next byte minor, high word the build.
DWORD GetVersion();

// The user's default language identifier (0x0409 unless set).
WORD GetUserDefaultLangID();
// The system's default locale identifier (0x0409 unless set).
LCID GetSystemDefaultLCID();

namespace plat {
// What GetVersionEx answers from now on, for the whole process.
void set_windows_version(DWORD major, DWORD minor, DWORD build = 9200);
void set_user_default_lang_id(WORD id);
void set_system_default_lcid(LCID id);
// The product type GetVersionEx gives in the extended record (VER_NT_WORKSTATION unless set).
void set_windows_product_type(BYTE type);
}  // namespace plat
