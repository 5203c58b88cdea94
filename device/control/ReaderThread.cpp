/*
 * Runs a producer thread that reads blocks from the scanner and appends them to an image buffer,
 * while a consumer takes the bytes out through ReadForDriver. Start prepares the block and the
 * thread; the loop then calls ReadBlock until a block comes short, marks the end of the image and
 * idles until it is stopped. Failures reach the consumer through a queue guarded by m_statusLock,
 * with the atomic m_recorded as a second source. Stop has to join the thread before the buffers
 * are freed.
 */
#include "ReaderThread.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Frame.h"
#include "ReadSettings.h"
#include "ScanFunc.h"
#include "win32/clock.h"
#include "win32/handles.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace vq {

WORD ReadStatusOf(CScanFunc* scanner) {
    if (!scanner || !scanner->Transport()) return kStatusNullHandle;
    if (scanner->Transport()->ErrorKind() == kTransportOk) return kStatusSuccess;
    return MapScannerStatus(scanner);
}

CSCImageReader::CSCImageReader(CScanFunc* scanner, CImageBuffer* image, DWORD blockSize, BOOL duplex)
    : m_scanner(scanner), m_image(image), m_blockSize(blockSize), m_duplex(duplex) {
    // A manual-reset event stays set once signalled, so after a stop each later Pause returns at
    // once until Start resets it.
    m_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CSCImageReader::~CSCImageReader() {
    // The thread uses the image, the block and the event until it exits, so it is joined before
    // they are released.
    Stop();
    delete m_image;
    delete[] m_block;
    if (m_stopEvent) CloseHandle(m_stopEvent);
}

void CSCImageReader::RecordStatus(WORD status) {
    // Stored for each status, including the two that are kept out of the queue below.
    m_recorded = status;
    std::lock_guard<std::mutex> lock(m_statusLock);
    const BYTE* sense = m_scanner ? m_scanner->LastSense() : nullptr;
    ReaderStatus entry;
    entry.status = status;
    if (sense) {
        std::memcpy(m_lastSense, sense, sizeof(m_lastSense));
        m_lastSenseWord = static_cast<WORD>(sense[16] | (sense[17] << 8));
        entry.senseKey = sense[2];
        // The byte at 12 goes low and the one at 13 high: 0x3A and 0x01 give 0x013A.
        entry.ascAscq = static_cast<WORD>(sense[12] | (sense[13] << 8));
    }
    if (status == kStatusSuccess || status == kStatusNoDataYet) return;
    // A full queue drops the new entry, so the earliest failures are the ones kept.
    if (m_queue.size() < kReaderStatusQueue) m_queue.push_back(entry);
}

bool CSCImageReader::PopStatus(ReaderStatus* out) {
    std::lock_guard<std::mutex> lock(m_statusLock);
    if (m_queue.empty()) return false;
    if (out) *out = m_queue.front();
    m_queue.pop_front();
    return true;
}

void CSCImageReader::ClearStatuses() {
    m_recorded = 0;
    std::lock_guard<std::mutex> lock(m_statusLock);
    m_queue.clear();
}

WORD CSCImageReader::LastStatus() {
    std::lock_guard<std::mutex> lock(m_statusLock);
    return m_lastStatus;
}

LONG CSCImageReader::ReadForDriver(BYTE* destination, DWORD length, BOOL* pageEnd) {
    if (pageEnd) *pageEnd = FALSE;
    ReaderStatus queued;
    // One entry is taken for each call. An end-of-medium entry is used up here without failing the
    // read, because the buffer may still hold data.
    if (PopStatus(&queued) && queued.status != kStatusSuccess && queued.status != kStatusEndOfMedium) {
        std::lock_guard<std::mutex> lock(m_statusLock);
        m_lastStatus = queued.status;
        return -1;
    }
    if (!m_image || !destination) return -1;
    BOOL end = FALSE;
    const LONG n = m_image->ReadChunk(destination, length, &end);
    if (n < 0) {
        // A failure the thread did not queue (it ended, or the wait ran out) is still one.
        std::lock_guard<std::mutex> lock(m_statusLock);
        // A failure already taken from the queue is not overwritten. Otherwise the thread's last
        // recorded status is used, and if that is no failure either, the null-handle status, so
        // that a failed read does not report success.
        if (m_lastStatus == kStatusSuccess || m_lastStatus == kStatusEndOfMedium) {
            const WORD recorded = m_recorded.load();
            m_lastStatus = recorded != kStatusSuccess && recorded != kStatusEndOfMedium ? recorded : kStatusNullHandle;
        }
        return -1;
    }
    if (pageEnd && (static_cast<DWORD>(n) < length || end)) *pageEnd = TRUE;
    return n;
}

DWORD WINAPI CSCImageReader::ThreadMain(LPVOID self) {
    auto* reader = static_cast<CSCImageReader*>(self);
    try {
        if (reader->m_duplex)
            reader->DuplexLoop();
        else
            reader->SimplexLoop();
    } catch (...) {
        // The thread never throws into the platform; the consumer sees the thread end.
    }
    return 0;
}

BOOL CSCImageReader::Start() {
    // A held handle means the reader was started and not yet stopped. Stop clears it, after which
    // Start works again and reuses the block.
    if (m_thread) return 0;
    if (!m_block) {
        m_block = new (std::nothrow) BYTE[m_blockSize ? m_blockSize : 1];
        if (!m_block) return 0;
    }
    ClearStatuses();
    // The event and the running flag must be set up before the thread runs; with m_running still
    // false the loop would exit at once.
    if (m_stopEvent) ResetEvent(m_stopEvent);
    m_running = true;
    // Created suspended so that its handle is registered as the producer before its first
    // instruction runs.
    m_thread = CreateThread(nullptr, 0, &CSCImageReader::ThreadMain, this, CREATE_SUSPENDED, &m_threadId);
    if (!m_thread) {
        m_running = false;
        return 0;
    }
    SetProducerThread(m_thread);
    ResumeThread(m_thread);
    Sleep(0);
    return 1;
}

void CSCImageReader::MarkStopped() {
    m_running = false;
    if (m_stopEvent) SetEvent(m_stopEvent);
}

void CSCImageReader::Stop() {
    MarkStopped();
    if (!m_thread) return;
    // Every wait of the thread ends at the stop event and each block read is bounded by
    // the transport's time-outs, so the thread ends.
    WaitForSingleObject(m_thread, INFINITE);
    // The handle is withdrawn from its registration before it is closed, so no closed handle stays
    // registered.
    SetProducerThread(nullptr);
    CloseHandle(m_thread);
    m_thread = nullptr;
}

bool CSCImageReader::Pause(DWORD ms) {
    if (!m_running.load()) return false;
    // A stop cuts the wait short, so the flag is read again afterwards to tell a stop from a
    // time-out.
    if (m_stopEvent) WaitForSingleObject(m_stopEvent, ms);
    return m_running.load();
}

LONG CSCImageReader::ReadBlock(BYTE* buffer, DWORD length, DWORD side) {
    if (!m_scanner) return -1;
    CommandLockGuard lock;
    // Tested under the lock because a stop may have come while the thread waited for it; no
    // command is then sent and no status recorded.
    if (!m_running.load()) return -1;
    BYTE* sense = m_scanner->Transport() ? m_scanner->Transport()->SenseBuffer() : nullptr;
    // Sense bytes of an earlier command must not be taken for the result of this read.
    if (sense) std::memset(sense, 0, kSenseSize);
    const LONG n = m_scanner->ReadImage(side, buffer, length, ReadReverse());
    // A full block skips the queue and the status lock. Asking for 0x10000 bytes and getting
    // 0x4000 goes on to record a status, although those bytes are still returned.
    if (n == static_cast<LONG>(length)) {
        m_recorded = kStatusSuccess;
        return n;
    }
    RecordStatus(ReadStatusOf(m_scanner));
    return n;
}

// The plain loops: blocks go to the image as they come; after the first short block the
// thread only waits to be stopped.
BOOL CSCImageReader::SimplexLoop() {
    bool ended = false;
    while (m_running.load()) {
        if (ended) {
            if (m_image) m_image->Wake();
            Pause(100);
            continue;
        }
        const LONG n = ReadBlock(m_block, m_blockSize, 1);
        if (n > 0 && m_image) m_image->Append(m_block, static_cast<DWORD>(n));
        if (n != static_cast<LONG>(m_blockSize)) {
            ended = true;
            const WORD status = m_recorded.load();
            if (m_image) {
                // The abort mark is set before the end mark, so a consumer that sees the end can
                // already see the failure. A short last block with end of medium is appended and
                // ends the image normally.
                if (status != kStatusSuccess && status != kStatusEndOfMedium) m_image->SetAborted(TRUE);
                m_image->SetEndOfImage(TRUE);
            }
        }
    }
    return 1;
}

BOOL CSCImageReader::DuplexLoop() { return SimplexLoop(); }

}  // namespace vq
