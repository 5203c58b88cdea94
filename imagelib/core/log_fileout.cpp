// Back ends of the library log and its lock.
#include <sys/stat.h>

#include <cstring>

#include "ImpLog.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"

// Writes log text to a file through one of two interchangeable back ends, stdio or file handles,
// and wraps the locks. Either Open first closes what was open, positions for appending and stores
// the path only once it has succeeded. Write and Open return 0 or -1, and a file that is not open
// reports size 0.
FileOutIF::FileOutIF() { m_path[0] = 0; }
FileOutIF::~FileOutIF() = default;
const char* FileOutIF::GetPath() { return m_path; }

namespace {
// A path of MAX_PATH characters or more is cut to MAX_PATH - 1, leaving room for the terminator.
void store_path(char* dst, const char* path) {
    size_t n = strlen(path);
    if (n >= MAX_PATH) n = MAX_PATH - 1;
    memcpy(dst, path, n);
    dst[n] = 0;
}
}  // namespace

FileOut::FileOut() : m_fp(nullptr) {}
FileOut::~FileOut() { Close(); }

int FileOut::Open(const char* path) {
    Close();
    if (!path || !*path) return -1;
    m_fp = fopen(plat::map_path(path).c_str(), "a");
    if (!m_fp) {
        plat::set_last_error_from_errno();
        return -1;
    }
    store_path(m_path, path);
    return 0;
}

int FileOut::Write(const char* text) {
    if (!m_fp || !text) return -1;
    if (fputs(text, m_fp) < 0) return -1;
    // Flushing after each text hands it to the system at once, so it outlives a crash of the
    // process and GetSize counts it.
    return fflush(m_fp) == 0 ? 0 : -1;
}

void FileOut::Close() {
    if (m_fp) fclose(m_fp);
    m_fp = nullptr;
}

DWORD FileOut::GetSize() {
    if (!m_fp) return 0;
    struct stat st;
    if (fstat(fileno(m_fp), &st) != 0) return 0;
    return static_cast<DWORD>(st.st_size);
}

bool FileOut::IsOpen() { return m_fp != nullptr; }

FileOutWin32::FileOutWin32() : m_file(INVALID_HANDLE_VALUE), m_unflushed(0) {}
FileOutWin32::~FileOutWin32() { Close(); }

namespace {
// Errors that mean another process holds the file for the moment.
bool is_busy_error(DWORD e) {
    return e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION || e == 54 ||
           e == 167 || e == ERROR_BUSY;
}
const int kOpenAttempts = 10;
const DWORD kOpenRetryMs = 20;
}  // namespace

int FileOutWin32::Open(const char* path) {
    Close();
    if (!path || !*path) return -1;
    HANDLE h = INVALID_HANDLE_VALUE;
    // Only busy errors are retried: ten attempts with nine pauses of 20 ms, so at most about 180
    // ms of sleeping. Other errors fail at once.
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (h != INVALID_HANDLE_VALUE) break;
        if (!is_busy_error(GetLastError()) || attempt == kOpenAttempts) return -1;
        Sleep(kOpenRetryMs);
    }
    // INVALID_SET_FILE_POINTER can also be the low half of a real position, so the last error
    // decides.
    if (SetFilePointer(h, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        CloseHandle(h);
        return -1;
    }
    m_file = h;
    m_unflushed = 0;
    store_path(m_path, path);
    return 0;
}

int FileOutWin32::Write(const char* text) {
    if (m_file == INVALID_HANDLE_VALUE || !text) return -1;
    const char* p = text;
    // Turns each LF into CR LF by writing line text and line ends as separate pieces: "ab\ncd"
    // goes out as "ab", "\r\n", "cd".
    while (*p) {
        const char* lf = strchr(p, '\n');
        size_t n = lf ? size_t(lf - p) : strlen(p);
        const char* piece = p;
        if (n == 0 && lf) {
            piece = "\r\n";
            n = 2;
        }
        DWORD written = 0;
        if (!WriteFile(m_file, piece, static_cast<DWORD>(n), &written, nullptr) || written != n) return -1;
        m_unflushed += written;
        // Forces the data to disk about once per 32768 bytes; a count of 33000 flushes and goes on
        // from 232.
        if (m_unflushed > 0x7FFF) {
            FlushFileBuffers(m_file);
            m_unflushed %= 0x8000;
        }
        // After a substituted line end only the one LF in the source is skipped, not the two bytes
        // written.
        p = piece == p ? p + n : p + 1;
    }
    return 0;
}

void FileOutWin32::Close() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_unflushed = 0;
}

DWORD FileOutWin32::GetSize() {
    if (m_file == INVALID_HANDLE_VALUE) return 0;
    DWORD size = GetFileSize(m_file, nullptr);
    // A failed query counts as 0, which keeps vprint_log from rotating the file on it.
    return size == INVALID_FILE_SIZE ? 0 : size;
}

bool FileOutWin32::IsOpen() { return m_file != INVALID_HANDLE_VALUE; }

ImpSyncObject::ImpSyncObject() : m_handle(nullptr) {}

ImpSyncObject::~ImpSyncObject() {
    if (m_handle) CloseHandle(m_handle);
}

bool ImpSyncObject::Lock(DWORD timeoutMs) {
    return m_handle && WaitForSingleObject(m_handle, timeoutMs) == WAIT_OBJECT_0;
}

ImpCriticalSection::ImpCriticalSection() { InitializeCriticalSection(&m_cs); }
ImpCriticalSection::~ImpCriticalSection() { DeleteCriticalSection(&m_cs); }
void ImpCriticalSection::Unlock() { LeaveCriticalSection(&m_cs); }
