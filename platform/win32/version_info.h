// File version information. A module has no PE version resource here: it declares its
// version values with PLATFORM_VERSION_RESOURCE in one source file, which puts one record
// into the ELF section "plat_version" of the module file. GetFileVersionInfo reads that
// section from the file (the module need not be loaded) and VerQueryValue answers the
// usual paths of it:
//   "\"                                         the VS_FIXEDFILEINFO
//   "\VarFileInfo\Translation"                  the language and code page (two WORDs)
//   "\StringFileInfo\<lang><codepage>\<Name>"   a string (hex digits, as "041104b0")
#pragma once

#include "win32/types.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "VS_FIXEDFILEINFO is 52 bytes");

#define PLATFORM_VERSION_MAGIC "PLATVER1"
#define PLATFORM_VERSION_STRINGS_MAX 1024

// The record as it lies in the section: no addresses, so the file's bytes are the record.
// `strings` holds name, NUL, value, NUL, ... ending with an empty name.
typedef struct _PLATFORM_VERSION_RECORD {
    char magic[8];
    VS_FIXEDFILEINFO fixed;
    WORD language;
    WORD codePage;
    DWORD stringBytes;
    char strings[PLATFORM_VERSION_STRINGS_MAX];
} PLATFORM_VERSION_RECORD;
static_assert(sizeof(PLATFORM_VERSION_RECORD) == 8 + 52 + 8 + PLATFORM_VERSION_STRINGS_MAX, "packed record");

// PLATFORM_VERSION_RESOURCE(fixed, language, codePage, "Name\0Value\0Name\0Value\0")
#define PLATFORM_VERSION_RESOURCE(fixedInfo, lang, cp, texts)                                                \
    extern "C" __attribute__((section("plat_version"), used, visibility("hidden")))                          \
    const PLATFORM_VERSION_RECORD PlatformVersionRecord = {{'P', 'L', 'A', 'T', 'V', 'E', 'R', '1'},         \
                                                           fixedInfo, lang, cp, sizeof(texts), texts}

// Size of the information block of the file, 0 when it has none (ERROR_RESOURCE_TYPE_NOT_FOUND)
// or cannot be read.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
// `value` points into `block`; `length` counts characters for strings (with the terminator)
// and bytes otherwise.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length);

namespace plat {
// The information block of an ELF image held in memory, as GetFileVersionInfo makes it from
// a file (for tests and the fuzz target). Empty when it has no valid record.
bool version_info_from_image(const BYTE* image, size_t bytes, PLATFORM_VERSION_RECORD* out);
}  // namespace plat
