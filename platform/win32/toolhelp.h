// Toolhelp snapshots of the threads of the system, read from /proc. Thread ids are the
// kernel's thread ids (GetCurrentThreadId); a process's main thread is listed first among
// its threads, the others follow in id order.
#pragma once

#include "win32/types.h"

#define TH32CS_SNAPHEAPLIST 0x00000001u
#define TH32CS_SNAPPROCESS 0x00000002u
#define TH32CS_SNAPTHREAD 0x00000004u
#define TH32CS_SNAPMODULE 0x00000008u

#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24L
#endif

typedef struct tagTHREADENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ThreadID;
    DWORD th32OwnerProcessID;
    LONG tpBasePri;
    LONG tpDeltaPri;
    DWORD dwFlags;
} THREADENTRY32, *PTHREADENTRY32, *LPTHREADENTRY32;
static_assert(sizeof(THREADENTRY32) == 28, "THREADENTRY32 is 28 bytes");

// Only thread snapshots are served: flags without TH32CS_SNAPTHREAD fail with
// ERROR_NOT_SUPPORTED; other flags beside it add nothing. A thread snapshot always holds
// every thread of the system (the process id is ignored, as on Windows). Failures return
// INVALID_HANDLE_VALUE. Close the snapshot with CloseHandle.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// entry->dwSize must be at least sizeof(THREADENTRY32) (else ERROR_BAD_LENGTH). At the end
// of the list: FALSE with ERROR_NO_MORE_FILES.
BOOL Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry);
BOOL Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry);
