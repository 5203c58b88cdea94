// Small services of the image class library: worker-thread counts, file-path helpers and
// temporary names, a directory scanner, an interval timer, a holder of one loaded DLL,
// tests on 32-bit status codes and the MT19937 generator. None of them takes a lock.
#pragma once

#include <cstddef>

#include "win32/files.h"
#include "win32/types.h"

#ifndef PICTKIT_API
#define PICTKIT_API __attribute__((visibility("default")))
#endif

// Worker-thread counts for the multi-threaded image operations. The count is fixed on
// first use and kept; set the values before image operations run.
namespace ImpMultiSupport {
PICTKIT_API int GetNumberOfProcessors();
// Return the previous value.
PICTKIT_API int SetMinLineLength(int rows);
PICTKIT_API int GetMinLineLength();
PICTKIT_API int SetMaxThreadLimit(int limit);
PICTKIT_API int SetMaxThread(int count);
PICTKIT_API int GetMaxThread();
// Workers for an operation over `rows` rows, at most `maximum` (0: no maximum); at least 1.
PICTKIT_API int GetMaxThread(int rows, int maximum);
}  // namespace ImpMultiSupport

namespace ImpFilePath {
PICTKIT_API bool Suffix(const char* path, const char* extension);
PICTKIT_API int ReplaceSuffix(char* buffer, size_t size, const char* path, const char* extension);
PICTKIT_API int ReplaceSuffix(char* buffer, size_t size, const char* extension);
// From the last '/' on (the slash included), or the whole path. Without a buffer the
// result is in a shared library buffer.
PICTKIT_API const char* GetFname(const char* path, char* buffer = nullptr, size_t size = 0);
// 0 with a new unique name in buffer; 0xE0002401 bad arguments, 0xE0002402 no free name,
// or the Windows error when the temporary folder cannot be obtained.
PICTKIT_API LONG MakeTempPath(char* buffer, size_t size, const char* suffix = nullptr, int keep = 0,
                          const char* folder = nullptr, const char* prefix = nullptr);
PICTKIT_API LONG MakeTempDirectory(char* buffer, size_t size, const char* suffix = nullptr,
                               const char* folder = nullptr, const char* prefix = nullptr);

// Walks the entries of one folder that match a pattern. Raises CImpException.
class PICTKIT_API ScanDir {
public:
    ScanDir();
    ~ScanDir();
    void Set(const char* folder, const char* pattern = nullptr);
    // The current entry that is a plain file (hidden, system, directory, device, offline
    // and virtual entries are skipped); null at the end.
    const char* Get(char* buffer = nullptr, size_t size = 0, DWORD* attributes = nullptr);
    // The current entry whatever its attributes; null at the end.
    const char* GetAll(char* buffer = nullptr, size_t size = 0, DWORD* attributes = nullptr);
    void Next();
    const WIN32_FIND_DATAA& GetFindData() const { return find_; }

    ScanDir(const ScanDir&) = delete;
    ScanDir& operator=(const ScanDir&) = delete;

private:
    void Close();
    void CheckOpen() const;

    WIN32_FIND_DATAA find_;
    HANDLE handle_;
    BOOL end_;
    char pattern_[MAX_PATH];
};
}  // namespace ImpFilePath

// Interval timer on the performance counter.
class PICTKIT_API CPmCounter {
public:
    CPmCounter();
    void reset();
    LONGLONG getTick() const;
    // 0 without a performance counter.
    double getSec() const;
    LONGLONG getFreq() const { return freq_; }

private:
    LONGLONG start_;
    LONGLONG freq_;
};

// Holds one loaded module. Each loader, copies included, releases its own reference.
class PICTKIT_API DllLoader {
public:
    DllLoader();
    DllLoader(const DllLoader& other);
    DllLoader& operator=(const DllLoader& other);
    virtual ~DllLoader();
    // True when a module was loaded; the module held before is replaced, not released.
    virtual bool Load(const char* file);
    virtual bool LoadEx(const char* file, DWORD flags);
    virtual FARPROC GetProcAddress(const char* name);
    HMODULE Handle() const { return module_; }

private:
    HMODULE module_;
};

// Status codes: severity bits 31-30, customer bit 29, facility bits 27-16, code 15-0.
class PICTKIT_API CWinErr {
public:
    static DWORD GetFacility(DWORD code) { return (code >> 16) & 0xFFFu; }
    static DWORD ClrFacility(DWORD code) { return code & 0xF000FFFFu; }
    // A plain facility number is moved into place; a facility already in place is kept.
    static DWORD SetFacility(DWORD code, DWORD facility) {
        DWORD f = (facility & 0xF000FFFFu) ? (facility & 0xFFFu) << 16 : facility;
        return (code & 0xF000FFFFu) | f;
    }
    static bool IsCustom(DWORD code) { return (code & 0x20000000u) != 0; }
    static bool IsNormal(DWORD code) { return code < 0x40000000u; }
    static bool IsInfo(DWORD code) { return code >= 0x40000000u && code <= 0x7FFFFFFFu; }
    static bool IsWarning(DWORD code) { return code >= 0x80000000u && code <= 0xBFFFFFFFu; }
    static bool IsSevere(DWORD code) { return code >= 0xC0000000u; }
    // Equal in every bit outside the facility field.
    static bool Equal(DWORD a, DWORD b) { return ((a ^ b) & 0xF000FFFFu) == 0; }
};

// The MT19937 generator with one process-wide state.
class PICTKIT_API MT19937ar {
public:
    static void init_genrand(DWORD seed);
    static void init_by_array(const DWORD* key, int length);
    // The first call without seeding seeds with 5489.
    static DWORD genrand_int32();
    static LONG genrand_int31();
};
