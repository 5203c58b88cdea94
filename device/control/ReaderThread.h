// The reader thread of a scan session: reads image data from the scanner block by block
// under the command lock and writes it into the session's image buffer, from which
// SC_ReadImage takes it. Its read statuses are queued for SC_ReadImage, which reports them.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "ImageBuffer.h"
#include "win32/types.h"

namespace vq {

class CScanFunc;

constexpr size_t kReaderStatusQueue = 255;
constexpr WORD kStatusNoDataYet = 0x8003;

struct ReaderStatus {
    WORD status = 0;
    BYTE senseKey = 0;
    WORD ascAscq = 0;
};

class CSCImageReader {
public:
    // Takes ownership of `image`; the block buffer is allocated by Start.
    CSCImageReader(CScanFunc* scanner, CImageBuffer* image, DWORD blockSize, BOOL duplex);

    // Virtual operations in their order.
    virtual ~CSCImageReader();
    virtual void RecordStatus(WORD status);
    // The driver's read: a queued failure first (-1, its status becomes the last status),
    // then the image data; `pageEnd` is set when fewer bytes than asked came or the buffer
    // reported its end.
    virtual LONG ReadForDriver(BYTE* destination, DWORD length, BOOL* pageEnd);
    virtual BOOL Reserved() { return 1; }
    // Starts the thread suspended, resumes it and yields once.
    virtual BOOL Start();
    virtual BOOL SimplexLoop();
    virtual BOOL DuplexLoop();
    // READ of image data under the command lock (side 1 front, 0 back): the bytes read, or
    // -1; a short or failed read records its status.
    virtual LONG ReadBlock(BYTE* buffer, DWORD length, DWORD side);
    // Clears the running flag and wakes the thread's waits.
    virtual void MarkStopped();

    // Stops the thread and waits for it; afterwards the reader no longer touches the
    // scanner or the buffer.
    void Stop();
    bool Running() const { return m_running.load(); }
    HANDLE Thread() const { return m_thread; }
    CImageBuffer* Image() const { return m_image; }
    // The status SC_ReadImage reports for a failed read.
    WORD LastStatus();
    // The status the last short or failed block read recorded (0 after a full one).
    WORD RecordedStatus() const { return m_recorded.load(); }
    bool PopStatus(ReaderStatus* out);
    void ClearStatuses();

    CSCImageReader(const CSCImageReader&) = delete;
    CSCImageReader& operator=(const CSCImageReader&) = delete;

protected:
    // Waits `ms` on the stop event: false when the reader is being stopped.
    bool Pause(DWORD ms);

    CScanFunc* m_scanner;
    CImageBuffer* m_image;
    BYTE* m_block = nullptr;
    DWORD m_blockSize;
    BOOL m_duplex;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    HANDLE m_stopEvent = nullptr;
    std::atomic<bool> m_running{false};
    std::atomic<WORD> m_recorded{0};

private:
    static DWORD WINAPI ThreadMain(LPVOID self);

    std::mutex m_statusLock;
    WORD m_lastStatus = 0;
    BYTE m_lastSense[16] = {};
    WORD m_lastSenseWord = 0;
    std::deque<ReaderStatus> m_queue;
};

// The session's status of a scanner operation that did not deliver all it was asked for:
// transport error kind 0 is no failure here (0), otherwise the frame's mapping.
WORD ReadStatusOf(CScanFunc* scanner);

}  // namespace vq
