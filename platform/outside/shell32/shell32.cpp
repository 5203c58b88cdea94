// The shell entries a component looks up in "shell32.dll". GetProcAddress serves only what
// a module defines itself, so each entry is defined here, under its plain C name (the
// platform's own declarations are C++ functions of the same name), and answers through
// the platform's folder lookup.
#include "win32/errors.h"
#include "win32/shell_folders.h"

#define SHELL32_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

int with_create(int csidl, BOOL create) { return csidl | (create ? CSIDL_FLAG_CREATE : 0); }

}  // namespace

SHELL32_EXPORT BOOL Shell32SpecialFolderPathA(HWND, LPSTR, int, BOOL) __asm__("SHGetSpecialFolderPathA");
SHELL32_EXPORT BOOL Shell32SpecialFolderPathW(HWND, LPWSTR, int, BOOL) __asm__("SHGetSpecialFolderPathW");

BOOL Shell32SpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create) {
    return SUCCEEDED(SHGetFolderPathA(owner, with_create(csidl, create), nullptr, SHGFP_TYPE_CURRENT, path)) ? TRUE
                                                                                                             : FALSE;
}

BOOL Shell32SpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create) {
    return SUCCEEDED(SHGetFolderPathW(owner, with_create(csidl, create), nullptr, SHGFP_TYPE_CURRENT, path)) ? TRUE
                                                                                                             : FALSE;
}
