// The image class library's text log: a file opened for appending, printf-style lines with
// an optional time stamp, rotation into numbered copies past a size limit, a choice of
// folders and an opening banner. Every operation on the file holds the log's lock.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "win32/sync.h"
#include "win32/types.h"

#ifndef PICTKIT_API
#define PICTKIT_API __attribute__((visibility("default")))
#endif

// Flag word of CImpLog::open_log.
#define IMPLOG_DELETE_AT_OPEN 0x01   // delete the file and its copies 1 to 9 at opening
#define IMPLOG_TIME_STAMP 0x02       // time stamp before each printed text
#define IMPLOG_HOST_FOLDER 0x04      // the host program's folder
#define IMPLOG_OCR_FOLDER 0x08       // HKLM "SOFTWARE\Melkora\Valdo OCR", "InstallPath"
#define IMPLOG_TEMP_FOLDER 0x10      // %TMP%, else %TEMP%
#define IMPLOG_INI_FOLDER 0x20       // HKLM "SOFTWARE\Melkora\Vistrel EX", "IniPath"
#define IMPLOG_HUNDREDTHS 0x40       // time stamp with hundredths of a second
#define IMPLOG_PROCESS_ID 0x80       // process id appended to the base name
#define IMPLOG_COMPACT_STAMP 0x200   // compact time stamp

// Rotation options of open_log.
struct tag_LogPrintEnv {
    int nBackup;   // rotated copies to keep
    int nMaxSize;  // size limit in bytes; 0 or less: no rotation
};

// Back end of the log: where the text goes.
class PICTKIT_API FileOutIF {
public:
    FileOutIF();
    virtual ~FileOutIF();
    // 0 or -1.
    virtual int Open(const char* path) = 0;
    // 0 or a negative value.
    virtual int Write(const char* text) = 0;
    virtual void Close() = 0;
    virtual DWORD GetSize() = 0;
    virtual bool IsOpen() = 0;
    virtual const char* GetPath();

    FileOutIF(const FileOutIF&) = delete;
    FileOutIF& operator=(const FileOutIF&) = delete;

protected:
    char m_path[MAX_PATH];
};

// C run-time stream back end: appends and flushes after every text.
class PICTKIT_API FileOut : public FileOutIF {
public:
    FileOut();
    ~FileOut() override;
    int Open(const char* path) override;
    int Write(const char* text) override;
    void Close() override;
    DWORD GetSize() override;
    bool IsOpen() override;

private:
    FILE* m_fp;
};

// Windows file back end: shares the file for reading and writing, retries its opening
// while another process holds it, writes each line feed as CR LF and flushes after each
// 32 KiB.
class PICTKIT_API FileOutWin32 : public FileOutIF {
public:
    FileOutWin32();
    ~FileOutWin32() override;
    int Open(const char* path) override;
    int Write(const char* text) override;
    void Close() override;
    DWORD GetSize() override;
    bool IsOpen() override;

private:
    HANDLE m_file;
    DWORD m_unflushed;
};

// Lock interface over a Windows handle.
class PICTKIT_API ImpSyncObject {
public:
    ImpSyncObject();
    virtual ~ImpSyncObject();
    // True when the handle was signalled within the time-out.
    virtual bool Lock(DWORD timeoutMs);
    virtual void Unlock() = 0;

    ImpSyncObject(const ImpSyncObject&) = delete;
    ImpSyncObject& operator=(const ImpSyncObject&) = delete;

protected:
    HANDLE m_handle;
};

class PICTKIT_API ImpCriticalSection : public ImpSyncObject {
public:
    ImpCriticalSection();
    ~ImpCriticalSection() override;
    void Unlock() override;
    CRITICAL_SECTION m_cs;
};

class PICTKIT_API CImpLog {
public:
    // The stream back end.
    CImpLog();
    // The Windows file back end when win32 is not 0.
    explicit CImpLog(int win32);
    ~CImpLog();

    // 1 or 0. A disabled log returns 1 without opening anything.
    int open_log(const char* path, DWORD flags, int disabled, const tag_LogPrintEnv* options);
    // Characters written; 0 when the log is disabled or has no state; -1 on failure.
    int print_log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vprint_log(const char* format, va_list args);
    void close_log();
    bool islog() const;
    // Makes a relative path absolute in place.
    static void PathCanonical(char* path, size_t size);

    CImpLog(const CImpLog&) = delete;
    CImpLog& operator=(const CImpLog&) = delete;

    struct State;

private:
    void StartImpLog(int win32);
    void EndImpLog();

    State* m_state;
};
