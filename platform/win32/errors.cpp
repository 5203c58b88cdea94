/*
 * Keeps a separate last-error value for each thread and translates errno values into Win32 codes,
 * either as a plain mapping or straight into the calling thread's last error. Values without a
 * case of their own become ERROR_GEN_FAILURE.
 */
#include "win32/errors.h"

#include <cerrno>

namespace {
thread_local DWORD t_last_error = 0;
}

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD code) { t_last_error = code; }

namespace plat {

DWORD win32_error_from_errno(int err) {
    switch (err) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF: return ERROR_INVALID_HANDLE;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOSPC: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        case EBUSY: return ERROR_BUSY;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case ETIMEDOUT: return ERROR_TIMEOUT;
        // On Linux EAGAIN has the same number, so a separate case for it would be a duplicate
        // label and would not compile.
        case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
        case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
        case EIO: return ERROR_GEN_FAILURE;
        default: return ERROR_GEN_FAILURE;
    }
}

DWORD set_last_error_from_errno() {
    // errno must still be that of the failed call, so call this before anything else that may
    // change it.
    DWORD e = win32_error_from_errno(errno);
    SetLastError(e);
    return e;
}

}  // namespace plat
