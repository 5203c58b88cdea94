// Status, settings and ini/registry access of the image class library.
#pragma once

#include <cstddef>

#include "win32/registry.h"
#include "win32/types.h"

#ifndef PICTKIT_API
#define PICTKIT_API __attribute__((visibility("default")))
#endif

// Process-wide status of the library. No lock: callers serialise.
namespace CImpStatus {
// The temporary folder, a backslash and the name, in a buffer shared by all calls.
PICTKIT_API const char* TempDir(const char* name);
PICTKIT_API int DebugLevel();
// Raising the level above 0 reads "PICTKIT.ini" and opens the library log; lowering it to
// 0 or below closes the log.
PICTKIT_API void SetDebugLevel(int level);
// Drive and folder of the library's own file followed by name; null when the module path
// cannot be obtained.
PICTKIT_API char* MakeModulePath(char* buffer, size_t size, const char* name);
// The bit set of the image file formats the library handles.
PICTKIT_API DWORD GetFileSupport();
}  // namespace CImpStatus

// One section of one ini file.
class PICTKIT_API ProfAccess {
public:
    ProfAccess();
    ProfAccess(const char* section, const char* file);
    // Replaces either name that is given.
    void Open(const char* section, const char* file);
    BOOL Write(const char* key, int value);
    BOOL Write(const char* key, const char* text);
    int Read(const char* key, int defaultValue);
    // 1 when the text read (or the default) fits, that is when it is shorter than size - 1.
    int Read(const char* key, char* buffer, DWORD size, const char* defaultText);

private:
    char m_file[MAX_PATH];
    char m_section[MAX_PATH];
};

// One open registry key. Failing calls return 0 with the Windows error set; success is 1.
class PICTKIT_API RegAccess {
public:
    RegAccess();
    // The copy holds its own handle to the same key.
    RegAccess(const RegAccess& other);
    RegAccess& operator=(const RegAccess& other);
    ~RegAccess();

    int Open(HKEY root, const char* subkey, REGSAM access);
    int Create(HKEY root, const char* subkey, REGSAM access);
    HKEY HKey() const { return m_key; }
    int Delete(const char* name);
    static int DeleteKey(HKEY root, const char* subkey);

    // real x scale truncated toward zero, as a DWORD.
    int Write(const char* name, double real, LONG scale);
    int Write(const char* name, LONG value);
    int Write(const char* name, const char* text);
    int Write(const char* name, const BYTE* data, DWORD size, DWORD type);

    // Succeeds only when the stored type is the expected one.
    int Read(const char* name, BYTE* data, DWORD size, DWORD* sizeRead, DWORD expectedType);
    int Read(const char* name, float* out, LONG scale);
    int Read(const char* name, double* out, LONG scale);
    int Read(const char* name, LONG* out);
    // Leaves an empty text when the read fails.
    int Read(const char* name, char* buffer, DWORD size);

    // The value read, or the default when it cannot be read.
    int GetData(const char* name, char* buffer, DWORD size, const char* defaultText);
    int GetData(const char* name, LONG* out, LONG defaultValue);
    int GetData(const char* name, double* out, LONG scale, double defaultValue);
    // The value read, or the output left as it was.
    int GetData2(const char* name, char* buffer, DWORD size);
    int GetData2(const char* name, LONG* out);
    int GetData2(const char* name, double* out, LONG scale);

private:
    void Close();

    HKEY m_key;
    REGSAM m_access;
};

namespace CRSettings {

// One reading interface over a registry key or an ini file section.
class PICTKIT_API ComReadSettings {
public:
    enum { MODE_REGISTRY = 0, MODE_INI = 1 };
    enum { OPTION_DECIMAL_REALS = 0x1 };  // reals are stored in the ini file as decimal text

    ComReadSettings();
    ~ComReadSettings();

    // 0; 0xE0002401 for a bad combination; 0xC0000008 without an inner record.
    LONG ChangeMode(int mode, DWORD options, const char* iniFile, const char* keyPrefix);
    // 1 or 0. In ini mode the section is the subkey without the key prefix, separators
    // turned into dots ("COMMON" when nothing is left).
    int Open(HKEY root, const char* subkey, REGSAM access);

    int Read(const char* name, float* out, LONG scale);
    int Read(const char* name, double* out, LONG scale);
    int Read(const char* name, char* buffer, DWORD size);
    int Read(const char* name, BYTE* data, DWORD size, DWORD* sizeRead, DWORD expectedType);
    int Read(const char* name, LONG* out);

    int GetData(const char* name, double* out, LONG scale, double defaultValue);
    int GetData(const char* name, LONG* out, LONG defaultValue);
    int GetData(const char* name, char* buffer, DWORD size, const char* defaultText);
    int GetData2(const char* name, char* buffer, DWORD size);
    int GetData2(const char* name, LONG* out);
    int GetData2(const char* name, double* out, LONG scale);

    LONG GetStatus() const;
    // The folder of module's file followed by fileName.
    static LONG MakeFullPath(char* buffer, size_t size, const char* fileName, HMODULE module);
    static void Test(HMODULE module);

    ComReadSettings(const ComReadSettings&) = delete;
    ComReadSettings& operator=(const ComReadSettings&) = delete;

    struct Record;

private:
    bool IniText(const char* name, char* text, DWORD size) const;

    Record* m_rec;
};

}  // namespace CRSettings
