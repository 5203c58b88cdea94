// Directory change notifications (ReadDirectoryChangesW) over inotify. A request with an
// OVERLAPPED completes in the background: its event is set when records are ready and
// GetOverlappedResult copies them into the caller's buffer, so the buffer is written only
// by the thread that asks for the result. Only changes after the first request of a
// handle are reported; the kernel keeps those that arrive between requests. As on Windows,
// a request still pending when the thread that made it ends is cancelled (its event is set,
// its result is ERROR_OPERATION_ABORTED) and leaves the changes to the next request.
#pragma once

#include "win32/files.h"
#include "win32/types.h"

typedef struct _FILE_NOTIFY_INFORMATION {
    DWORD NextEntryOffset;
    DWORD Action;
    DWORD FileNameLength;  // bytes, without terminator
    WCHAR FileName[1];
} FILE_NOTIFY_INFORMATION, *PFILE_NOTIFY_INFORMATION;

#define FILE_ACTION_ADDED 0x00000001
#define FILE_ACTION_REMOVED 0x00000002
#define FILE_ACTION_MODIFIED 0x00000003
#define FILE_ACTION_RENAMED_OLD_NAME 0x00000004
#define FILE_ACTION_RENAMED_NEW_NAME 0x00000005

#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002

#ifndef FILE_LIST_DIRECTORY
#define FILE_LIST_DIRECTORY 0x0001
#endif
#ifndef ERROR_OPERATION_ABORTED
#define ERROR_OPERATION_ABORTED 995L
#endif
#ifndef ERROR_IO_INCOMPLETE
#define ERROR_IO_INCOMPLETE 996L
#endif
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif

typedef void (*LPOVERLAPPED_COMPLETION_ROUTINE)(DWORD, DWORD, LPOVERLAPPED);

// Names are relative to the watched folder with backslashes. File-name changes: creation
// and moving in give FILE_ACTION_ADDED, deletion and moving out FILE_ACTION_REMOVED. With
// `subtree`, folders created below are watched as they appear. Without an OVERLAPPED the
// call waits for the first changes. A completion routine is not supported.
BOOL ReadDirectoryChangesW(HANDLE directory, LPVOID buffer, DWORD length, BOOL subtree, DWORD filter,
                           LPDWORD returned, LPOVERLAPPED overlapped, LPOVERLAPPED_COMPLETION_ROUTINE routine);
// Result of an overlapped request on `file`: FALSE with ERROR_IO_INCOMPLETE while it runs
// (when `wait` is FALSE), ERROR_OPERATION_ABORTED when the handle was closed first.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);

namespace plat {
// Number of open directory handles with a change request made on them: changes made before a
// handle's first request are not reported, so a caller that drops files for a watcher it
// started elsewhere can wait for this to grow first.
size_t directory_watch_count();
}  // namespace plat
