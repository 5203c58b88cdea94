// The workstation information of the network management API (level 100 only) and its
// buffer release. The answer follows the Windows version a program sees (win32/version.h)
// unless a test makes it unreadable or gives it other numbers.
#pragma once

#include "win32/types.h"

typedef DWORD NET_API_STATUS;
#define NERR_Success 0
#ifndef ERROR_INVALID_LEVEL
#define ERROR_INVALID_LEVEL 124L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif

typedef struct _WKSTA_INFO_100 {
    DWORD wki100_platform_id;
    LPWSTR wki100_computername;
    LPWSTR wki100_langroup;
    DWORD wki100_ver_major;
    DWORD wki100_ver_minor;
} WKSTA_INFO_100, *PWKSTA_INFO_100, *LPWKSTA_INFO_100;

#define PLATFORM_ID_NT 500

// Level 100 of the local workstation (server null); the buffer is freed with NetApiBufferFree.
NET_API_STATUS NetWkstaGetInfo(LPWSTR server, DWORD level, LPBYTE* buffer);
NET_API_STATUS NetApiBufferFree(LPVOID buffer);

namespace plat {
// From now on NetWkstaGetInfo answers `status` (NERR_Success: readable, with these
// numbers) instead of following GetVersionEx.
void net_set_workstation_info(NET_API_STATUS status, DWORD major, DWORD minor);
// Back to following GetVersionEx.
void net_reset_workstation_info();
}  // namespace plat
