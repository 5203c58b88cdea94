/*
 * Starts a program through CreateProcessA from the caller's record and reports back in it:
 * hInstApp holds the ShellExecute-style result and hProcess the handle, if asked for.
 */
#include "shell/shell_execute.h"

#include <string>

#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/strings.h"

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info) {
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOA) || !info->lpFile || !*info->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared first, so the later failure returns leave no stale handle.
    info->hProcess = nullptr;
    if (info->lpVerb && *info->lpVerb && lstrcmpiA(info->lpVerb, "open") != 0) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(INT_PTR(SE_ERR_NOASSOC));
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    // The program is named apart from the command line, so a file name with blanks or
    // quotes cannot turn into arguments.
    std::string commandLine = "\"" + std::string(info->lpFile) + "\"";
    if (info->lpParameters && *info->lpParameters) commandLine += " " + std::string(info->lpParameters);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = WORD(info->nShow);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(info->lpFile, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, info->lpDirectory, &si,
                        &pi)) {
        // Read before other work can overwrite it, then set again so the caller sees why
        // CreateProcessA failed.
        const DWORD error = GetLastError();
        info->hInstApp = reinterpret_cast<HINSTANCE>(INT_PTR(SE_ERR_FNF));
        SetLastError(error);
        return FALSE;
    }
    // The thread handle is never handed out, so it is closed here whatever the mask says.
    CloseHandle(pi.hThread);
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = pi.hProcess;
    else
        CloseHandle(pi.hProcess);
    // Callers test for a value above 32; 42 is no real instance handle.
    info->hInstApp = reinterpret_cast<HINSTANCE>(INT_PTR(42));
    return TRUE;
}
