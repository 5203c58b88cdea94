// ShellExecuteEx: the verb "open" (or none) of a program starts it through CreateProcess;
// with SEE_MASK_NOCLOSEPROCESS the caller keeps the process handle, to wait on and close.
// No file associations exist here, so another verb fails with ERROR_NO_ASSOCIATION.
#pragma once

#include "win32/types.h"

#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u

#define SW_SHOWNORMAL 1

#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

// hInstApp answers as ShellExecute would: above 32 on success, SE_ERR_FNF (2) when the
// program does not start, SE_ERR_NOASSOC (31) for another verb.
#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31

typedef struct _SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
} SHELLEXECUTEINFOA, *LPSHELLEXECUTEINFOA;

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info);
