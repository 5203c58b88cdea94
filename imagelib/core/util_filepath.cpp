// ImpFilePath: suffixes, file names, unique temporary names and the directory scanner.
#include <cstdio>
#include <cstring>

#include "ImpImage.h"
#include "ImpRandom.h"
#include "ImpUtil.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/strings.h"

namespace {

// The sum of 0x2, 0x4, 0x10, 0x40, 0x1000 and 0x10000. Read-only and archive files are not in it,
// so Get still returns them.
const DWORD kSkippedAttributes = 0x11056;  // hidden, system, directory, device, offline, virtual
char g_fnameBuffer[MAX_PATH];

// Needs a size of at least 1, as size - 1 would otherwise wrap. Text that is too long is cut, and
// memmove allows source and target to be the same buffer.
void copy_cut(char* dst, size_t size, const char* src) {
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memmove(dst, src, n);
    dst[n] = 0;
}

// Seconds since 1970 by the platform clock, as the time() of the C run time gives them.
int now_seconds() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // A FILETIME counts 100 ns steps from 1601: 10,000,000 make a second, and 11,644,473,600
    // seconds lie between 1601 and 1970.
    ULONGLONG t = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<int>(t / 10000000ull - 11644473600ull);
}

// Tries up to 1024 random names. Creation itself is the test for uniqueness, since CREATE_NEW and
// CreateDirectoryA both fail on a name that exists; checking first and creating later would leave
// a gap for another process.
LONG make_temp(char* buffer, size_t size, const char* suffix, int keep, const char* folder, const char* prefix,
               bool directory) {
    // 14 bytes hold the shortest full name with an empty folder: backslash 1, prefix 3, number 5,
    // suffix 4 and the final zero.
    if (!buffer || size < 14) return LONG(0xE0002401);

    char dir[MAX_PATH];
    if (folder && *folder) {
        copy_cut(dir, sizeof(dir), folder);
    } else {
        DWORD n = GetTempPathA(sizeof(dir), dir);
        if (n == 0 || n >= sizeof(dir)) return LONG(GetLastError() ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
    }
    // The name is joined with one backslash, whether or not the folder ends with one.
    size_t dl = strlen(dir);
    while (dl > 0 && (dir[dl - 1] == '\\' || dir[dl - 1] == '/')) dir[--dl] = 0;

    char pre[4] = "VTL";
    if (prefix) {
        size_t n = strlen(prefix);
        if (n > 3) n = 3;
        memcpy(pre, prefix, n);
        pre[n] = 0;
    }
    char suf[5] = ".TMP";
    // A suffix without a leading dot is ignored and .TMP stays; a longer one is cut to four
    // characters, so ".jpeg" becomes ".jpe".
    if (suffix && suffix[0] == '.') {
        size_t n = strlen(suffix);
        if (n > 4) n = 4;
        memcpy(suf, suffix, n);
        suf[n] = 0;
    }

    imp_srand(now_seconds());
    for (int attempt = 0; attempt < 1024; ++attempt) {
        unsigned r1 = static_cast<unsigned>(imp_rand());
        unsigned r2 = static_cast<unsigned>(imp_rand());
        // The mask keeps 20 bits, which is exactly the five hex digits printed below: 0x100005
        // becomes 00005.
        unsigned number = (2u * r1 + r2) & 0xFFFFFu;
        snprintf(buffer, size, "%s\\%s%05x%s", dir, pre, number, suf);
        if (directory) {
            if (CreateDirectoryA(buffer, nullptr)) return 0;
            continue;
        }
        HANDLE h = CreateFileA(buffer, GENERIC_READ, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        // The file was opened without sharing, so the handle must be closed before DeleteFileA can
        // succeed. With keep at 0 the caller gets a name that was free a moment ago, not a file.
        CloseHandle(h);
        if (!keep) DeleteFileA(buffer);
        return 0;
    }
    return LONG(0xE0002402);
}

}  // namespace

namespace ImpFilePath {

// The extension includes its dot, case is ignored and only the last dot counts: "a.tar.GZ" matches
// ".gz" but not ".tar.gz".
bool Suffix(const char* path, const char* extension) {
    if (!path || !extension || extension[0] != '.') return false;
    const char* dot = strrchr(path, '.');
    return dot && _stricmp(dot, extension) == 0;
}

int ReplaceSuffix(char* buffer, size_t size, const char* path, const char* extension) {
    if (!buffer || !size || !path || !extension) return 0;
    copy_cut(buffer, size, path);
    char* dot = strrchr(buffer, '.');
    if (dot) *dot = 0;
    size_t len = strlen(buffer);
    size_t ext = strlen(extension);
    // "scan.bmp" with ".tif" needs 4 + 4 + 1 = 9 bytes. When the result does not fit, 0 is
    // returned and the buffer keeps the path without its suffix.
    if (len + ext + 1 > size) return 0;
    memcpy(buffer + len, extension, ext + 1);
    return 1;
}

int ReplaceSuffix(char* buffer, size_t size, const char* extension) {
    return ReplaceSuffix(buffer, size, buffer, extension);
}

const char* GetFname(const char* path, char* buffer, size_t size) {
    if (!path) return nullptr;
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash : path;
    if (buffer && size) {
        copy_cut(buffer, size, name);
        return buffer;
    }
    // Without a caller's buffer the result lives in one shared buffer and lasts until the next
    // such call.
    copy_cut(g_fnameBuffer, sizeof(g_fnameBuffer), name);
    return g_fnameBuffer;
}

LONG MakeTempPath(char* buffer, size_t size, const char* suffix, int keep, const char* folder, const char* prefix) {
    return make_temp(buffer, size, suffix, keep, folder, prefix, false);
}

LONG MakeTempDirectory(char* buffer, size_t size, const char* suffix, const char* folder, const char* prefix) {
    return make_temp(buffer, size, suffix, 1, folder, prefix, true);
}

// A new scanner counts as ended, so Get and GetAll return null and Next does nothing until Set is
// called.
ScanDir::ScanDir() : handle_(INVALID_HANDLE_VALUE), end_(TRUE) {
    memset(&find_, 0, sizeof(find_));
    pattern_[0] = 0;
}

ScanDir::~ScanDir() { Close(); }

void ScanDir::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    end_ = TRUE;
}

void ScanDir::Set(const char* folder, const char* pattern) {
    if (!folder) folder = "";
    // Only an existing path that is not a directory throws, and it does so before Close, so the
    // previous scan survives. A missing folder gives a scan that has already ended.
    DWORD attributes = GetFileAttributesA(folder);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw CImpException(2, 0, "\"%s\" can't open.\n", folder);
    Close();
    snprintf(pattern_, sizeof(pattern_), "%s\\%s", folder, pattern ? pattern : "*.*");
    handle_ = FindFirstFileA(pattern_, &find_);
    end_ = handle_ == INVALID_HANDLE_VALUE;
}

void ScanDir::CheckOpen() const {
    if (!end_ && handle_ == INVALID_HANDLE_VALUE)
        throw CImpException(LONG(GetLastError()), __LINE__, "\"%s\" can't open.\n", pattern_);
}

// Returns the current entry without moving on; the caller steps with Next. Without a buffer the
// pointer leads into find_, which Next and Set overwrite.
const char* ScanDir::GetAll(char* buffer, size_t size, DWORD* attributes) {
    CheckOpen();
    if (end_) return nullptr;
    if (attributes) *attributes = find_.dwFileAttributes;
    if (buffer && size) {
        copy_cut(buffer, size, find_.cFileName);
        return buffer;
    }
    return find_.cFileName;
}

const char* ScanDir::Get(char* buffer, size_t size, DWORD* attributes) {
    CheckOpen();
    while (!end_ && (find_.dwFileAttributes & kSkippedAttributes)) Next();
    return GetAll(buffer, size, attributes);
}

void ScanDir::Next() {
    CheckOpen();
    if (end_) return;
    if (!FindNextFileA(handle_, &find_)) end_ = TRUE;
}

}  // namespace ImpFilePath
