// Named pipes: CreateNamedPipe and ConnectNamedPipe on the server side, CreateFile of
// "\\.\pipe\NAME" on the client side, then ReadFile, WriteFile and CloseHandle on either
// handle. Each pipe is a Unix-domain stream socket in <root>/Pipes, a folder only this
// user may enter, so no other user's process can connect first. Byte mode only; one
// instance per name (a second client finds the pipe busy).
#pragma once

#include <string>

#include "win32/files.h"
#include "win32/types.h"

#define PIPE_ACCESS_INBOUND 0x00000001u
#define PIPE_ACCESS_OUTBOUND 0x00000002u
#define PIPE_ACCESS_DUPLEX 0x00000003u
#define PIPE_TYPE_BYTE 0x00000000u
#define PIPE_TYPE_MESSAGE 0x00000004u
#define PIPE_READMODE_BYTE 0x00000000u
#define PIPE_READMODE_MESSAGE 0x00000002u
#define PIPE_WAIT 0x00000000u
#define PIPE_NOWAIT 0x00000001u
#define PIPE_UNLIMITED_INSTANCES 255u

#ifndef ERROR_PIPE_BUSY
#define ERROR_PIPE_BUSY 231L
#endif
#ifndef ERROR_NO_DATA
#define ERROR_NO_DATA 232L
#endif
#ifndef ERROR_PIPE_CONNECTED
#define ERROR_PIPE_CONNECTED 535L
#endif
#ifndef ERROR_PIPE_LISTENING
#define ERROR_PIPE_LISTENING 536L
#endif

// `name` is "\\.\pipe\NAME". Message mode and PIPE_NOWAIT are not served
// (ERROR_NOT_SUPPORTED); a name already served by a live server gives ERROR_PIPE_BUSY.
// The time-out only matters to WaitNamedPipe, which is not served.
HANDLE CreateNamedPipeA(LPCSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeOut, LPSECURITY_ATTRIBUTES sa);
// Waits until a client has opened the pipe. A client that connected between
// CreateNamedPipe and this call gives FALSE with ERROR_PIPE_CONNECTED, as on Windows:
// the pipe is connected all the same. Overlapped waits are not served.
BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);

namespace plat {
// Whether a CreateFile name is in the pipe namespace ("\\.\pipe\..." or "//./pipe/...").
bool is_pipe_name(const std::string& name);
// Opens the client end as CreateFile does; INVALID_HANDLE_VALUE with the last error set
// (ERROR_FILE_NOT_FOUND for no such pipe, ERROR_PIPE_BUSY when its instance is taken).
HANDLE pipe_open(const std::string& name, DWORD access);
}  // namespace plat
