// The hand-over buffers between the reader thread (the producer) and the SC_ReadImage
// caller (the consumer): one byte area with a write and a read position, end and abort
// flags, a lock and a one-shot wake-up event, so that the consumer can block until the
// producer has written enough. CImageFileMappedBuffer keeps the area in a mapped
// temporary file, for pages whose memory cannot be had.
#pragma once

#include "win32/sync.h"
#include "win32/types.h"

namespace vq {

class CColorOffset;

// The largest data area a buffer takes: positions are signed 32-bit values.
constexpr ULONGLONG kMaxImageBufferSize = 0x7FFFFFFFull;

// Waits of a consumer: one wait of ten minutes (ReadAt, WaitForData), or 6000 waits of
// 100 ms that look after the reader thread in between (Read).
constexpr DWORD kConsumerWaitMs = 600000;
constexpr DWORD kConsumerPollMs = 100;
constexpr int kConsumerPolls = 6000;
constexpr const char* kConsumerTimeoutText = "Cause Error / Timeout\n";

// The thread that fills the scan's buffers. Read looks at it while it waits, so that a
// consumer never waits for a producer that is gone. The reader thread registers itself
// when it starts and unregisters before its handle is closed; null: no producer.
void SetProducerThread(HANDLE thread);
// 0: no producer thread, 1: it runs, 2: it has ended.
int ProducerThreadState();

// The largest data area a memory buffer takes (0: no ceiling beyond the positions). A
// colour page whose planes pass it is kept in mapped temporary files, as when memory runs
// out; tests use it to take that road.
void SetMemoryBufferLimit(DWORD bytes);
DWORD GetMemoryBufferLimit();

// The image description the buffers carry.
struct tagVQP_IMAGE {
    DWORD Attribute1 = 0;
    DWORD Attribute2 = 0;
    WORD BitsPerPixel = 0;
    DWORD Lines = 0;
    DWORD BytesPerLine = 0;
};

class CImageBuffer : public tagVQP_IMAGE {
public:
    CImageBuffer();
    // A view over an area owned by someone else.
    CImageBuffer(DWORD size, BYTE* data);

    // Virtual operations in their order.
    virtual ~CImageBuffer();
    virtual BYTE* Allocate();
    virtual BOOL Release();
    virtual LONG WriteAt(DWORD position, const BYTE* source, DWORD length);
    virtual LONG Append(const BYTE* source, DWORD length);
    virtual void SetWritePos(LONG position);
    virtual LONG ReadAt(DWORD position, BYTE* destination, DWORD length, BOOL* end);
    virtual LONG Read(BYTE* destination, DWORD length, BOOL* end);
    virtual LONG ReadChunk(BYTE* destination, DWORD length, BOOL* end);
    virtual DWORD WaitForData(DWORD position);
    virtual void SetSize(DWORD size);
    virtual DWORD GetSize();
    virtual void SetBytesPerLine(DWORD bytes);
    virtual DWORD GetBytesPerLine();
    virtual void SetLines(DWORD lines);
    virtual DWORD GetLines();
    virtual void SetBitsPerPixel(WORD bits);
    virtual WORD GetBitsPerPixel();
    virtual void SetAttribute1(DWORD value);
    virtual DWORD GetAttribute1();
    virtual void SetAttribute2(DWORD value);
    virtual DWORD GetAttribute2();
    virtual void SetColorOffset(CColorOffset* offset);
    virtual BYTE* GetData();
    virtual void Reset();
    virtual void SetEndOfImage(BOOL on);
    virtual BOOL GetEndOfImage();

    // The buffer lock; the reader and the colour image take several of them in a fixed
    // order (the image first, then the planes in routing order).
    void Lock() { EnterCriticalSection(&m_lock); }
    void Unlock() { LeaveCriticalSection(&m_lock); }

    // Producer side, with the lock held.
    void SetAbortedLocked(BOOL on) { m_aborted = on; }
    void SetEndOfImageLocked(BOOL on) { m_endOfImage = on; }
    LONG WritePosLocked() const { return m_writePos; }
    // Moves the write position and wakes a consumer whose wake position was reached.
    void AdvanceWritePosLocked(DWORD count);
    // Signals a registered event whatever the positions.
    void WakeLocked();
    // Under the lock: signals a registered event (the reader's page-end loop).
    void Wake();

    void SetAborted(BOOL on);
    BOOL GetAborted();
    LONG GetWritePos();
    DWORD GetReadPos();
    void SetReadPos(DWORD position);
    CColorOffset* GetColorOffset() { return m_colorOffset; }
    // Whether a consumer waits for data now.
    bool HasWaiter();

    CImageBuffer(const CImageBuffer&) = delete;
    CImageBuffer& operator=(const CImageBuffer&) = delete;

protected:
    // Waits once for the registered event; the lock is held on entry and on return.
    DWORD WaitRegisteredLocked(DWORD ms);
    bool WakeDueLocked() const;

    DWORD m_size = 0;
    BYTE* m_data = nullptr;
    CColorOffset* m_colorOffset = nullptr;
    LONG m_writePos = 0;
    DWORD m_readPos = 0;
    HANDLE m_waitEvent = nullptr;
    DWORD m_wakeAt = 0;
    BOOL m_endOfImage = 0;
    BOOL m_aborted = 0;
    BOOL m_ownsData = 1;
    CRITICAL_SECTION m_lock;
};

// The owner of a mapped temporary file: file, mapping and one view of all of it.
class CFileMappedMemory {
public:
    CFileMappedMemory() = default;
    // Opens read-write, shared reading, always creating, sequential scan; throws when the
    // file or mapping cannot be made.
    CFileMappedMemory(ULONGLONG size, LPCSTR path);
    virtual ~CFileMappedMemory();

    // Size 0 takes the file's current size. Answers the view, or null.
    virtual BYTE* Open(ULONGLONG size, LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                       DWORD disposition, DWORD flags);
    virtual void Close();
    virtual BYTE* GetView() { return m_view; }

    ULONGLONG Size() const { return m_size; }

    CFileMappedMemory(const CFileMappedMemory&) = delete;
    CFileMappedMemory& operator=(const CFileMappedMemory&) = delete;

private:
    ULONGLONG m_size = 0;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    BYTE* m_view = nullptr;
    HANDLE m_mapping = nullptr;
    char* m_fileName = nullptr;
};

class CImageFileMappedBuffer : public CImageBuffer {
public:
    CImageFileMappedBuffer() = default;
    ~CImageFileMappedBuffer() override;

    BYTE* Allocate() override;
    BOOL Release() override;
    virtual BOOL OpenMapping();
    virtual BOOL CloseMapping();
    virtual BOOL CloseAndDelete();
    // Null: the user's temporary folder.
    virtual BOOL CreateTempName(LPCSTR folder);
    virtual BOOL SetFileName(LPCSTR path);
    // `destination` holds MAX_PATH characters.
    virtual BOOL GetFileName(LPSTR destination);

private:
    CFileMappedMemory* m_mapping = nullptr;
    char* m_fileName = nullptr;
};

// The prefix of the temporary files of image planes.
constexpr const char* kTempFilePrefix = "~VQ";

// Makes a unique temporary file name in `folder` (null: the user's temporary folder), as
// GetTempFileName does, which creates the empty file. Answers a copy the caller frees
// with delete[], or null.
char* MakeTempFileName(LPCSTR folder);
// A copy of a path the caller frees with delete[], or null.
char* CopyPath(LPCSTR path);

}  // namespace vq
