// The module loader: LoadLibrary, GetProcAddress, GetModuleHandle, GetModuleFileName over
// dlopen.
//
// Names. LoadLibrary("NAME.dll") - or ".ds", ".o9u", any other extension, or none - loads
// our build of NAME: "libNAME.so" or "NAME.so", the file name compared case-insensitively.
// It is looked for in the folder the path names (mapped with plat::map_path), else beside
// the calling module, else in the System folder of the root, else on the library path
// (dlopen's own search). A failure returns NULL with ERROR_MOD_NOT_FOUND.
//
// Handles. An HMODULE is the dlopen handle of the module; GetModuleHandle of a loaded
// module returns the same value LoadLibrary did. Each LoadLibrary takes one reference and
// each FreeLibrary drops one; the module is unloaded with its last reference. Modules
// loaded as dependencies (and the program itself) can be named by GetModuleHandle; freeing
// such a handle without a reference taken by LoadLibrary does nothing.
//
// Symbols. GetProcAddress returns only symbols defined in that very module, never one of
// its dependencies. Asked for a decorated name ("_Name@8") it tries that, then "Name".
//
// Ordinals. GetProcAddress(module, (LPCSTR)(uintptr_t)n) with n < 0x10000 looks n up in the
// table that the module exports under the C name "PlatformOrdinals": an array of
// PLATFORM_ORDINAL_ENTRY {ordinal, exported name} ending with {0, nullptr}. The name is then
// resolved as above. A module declares its table in one of its source files with
//     PLATFORM_ORDINAL_TABLE({1, "GetASPI32SupportInfo"}, {2, "SendASPI32Command"});
// and lists "PlatformOrdinals" in its version script beside its entry points.
//
// Paths handed back (GetModuleFileName) are Windows spellings (plat::unmap_path), so that
// mapping them again lands on the module's file.
#pragma once

#include <string>

#include "win32/types.h"

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

typedef struct _PLATFORM_ORDINAL_ENTRY {
    WORD ordinal;      // 1..0xFFFF; 0 ends the table
    const char* name;  // the name the entry is exported under
} PLATFORM_ORDINAL_ENTRY;

#define PLATFORM_ORDINAL_TABLE_NAME "PlatformOrdinals"
#define PLATFORM_ORDINAL_TABLE(...)                                                                   \
    extern "C" __attribute__((visibility("default"))) const PLATFORM_ORDINAL_ENTRY PlatformOrdinals[] = \
        {__VA_ARGS__, {0, nullptr}}

// The flags LOAD_WITH_ALTERED_SEARCH_PATH and LOAD_LIBRARY_AS_DATAFILE are accepted; the
// module is loaded as by LoadLibrary either way (dependencies are found through the
// modules' own run paths here, and a data-file load of one of our modules is its load).
// Entry notifications. A module that exports "DllMain" (BOOL DllMain(HINSTANCE, DWORD,
// LPVOID)) hears DLL_PROCESS_ATTACH after its first LoadLibrary and DLL_PROCESS_DETACH
// before the FreeLibrary of its last reference unloads it; an attach answered FALSE makes
// that LoadLibrary fail with ERROR_DLL_INIT_FAILED. Thread notifications are never sent.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#ifndef ERROR_DLL_INIT_FAILED
#define ERROR_DLL_INIT_FAILED 1114L
#endif

HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// NULL names the program.
HMODULE GetModuleHandleA(LPCSTR moduleName);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// Takes a reference (released by FreeLibrary) unless UNCHANGED_REFCOUNT is given; with
// FROM_ADDRESS the name is an address inside the module.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
// Characters copied without the terminating zero. A buffer too small gets the truncated,
// terminated path, the return value is the buffer size and the last error
// ERROR_INSUFFICIENT_BUFFER. NULL names the program.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// Accepted; there are no thread notifications to turn off.
BOOL DisableThreadLibraryCalls(HMODULE module);

namespace plat {
// Whether the folder that a module path names holds the file LoadLibrary of that path would
// take from it ("libNAME.so" or "NAME.so", compared without case); no other folder counts.
// False for a bare name without a folder.
bool module_file_exists(LPCSTR path);

// Test switches, process-wide. While a module stem ("shell32" for "shell32.dll", any case)
// is set to fail, LoadLibrary of that name fails with ERROR_MOD_NOT_FOUND; while an entry
// of it is set to fail, GetProcAddress of that entry in a module of that stem fails with
// ERROR_PROC_NOT_FOUND. module_clear_failures() lifts them all.
void module_set_load_failure(const std::string& stem, bool fail);
void module_set_proc_failure(const std::string& stem, const std::string& proc, bool fail);
void module_clear_failures();

// Casts what GetProcAddress returned to the entry's real type, without the function-cast
// warning a direct cast from FARPROC raises.
template <class Fn>
inline Fn proc_cast(FARPROC proc) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}
}  // namespace plat
