/*
 * Maps the given path to a Linux one, then walks it from the root down and creates each missing
 * folder on the way.
 */
#include "shell/shell_dirs.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "win32/errors.h"
#include "win32/paths.h"

int SHCreateDirectoryExA(HWND, LPCSTR path, const SECURITY_ATTRIBUTES*) {
    if (!path || !*path) return ERROR_BAD_PATHNAME;
    const std::string linux_path = plat::map_path(path);
    if (linux_path.empty() || linux_path[0] != '/') return ERROR_BAD_PATHNAME;
    struct stat st;
    if (::stat(linux_path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    for (size_t at = 1; at <= linux_path.size(); ++at) {
        // The end of the string counts as a separator too: /a/b yields /a, then /a/b.
        if (at != linux_path.size() && linux_path[at] != '/') continue;
        const std::string part = linux_path.substr(0, at);
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
            continue;
        }
        // EEXIST passes because another process may create the folder after the stat.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    }
    SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}
