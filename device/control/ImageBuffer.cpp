/*
 * Passes an image as a byte stream from a producer to a consumer, through heap memory or a mapped
 * file. The producer appends bytes and moves the write position; the read methods block until
 * enough is stored, the image ends, the buffer is full or the page is aborted. A waiting reader
 * publishes a wake position and an event under the buffer's lock, and the writers signal that
 * event. There is one event and one read position, so only one consumer may wait at a time. The
 * size, and for a mapped file also the name, must be set before Allocate.
 */
#include "ImageBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "Colour.h"
#include "win32/debug.h"
#include "win32/filemap.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/threads.h"

namespace vq {

namespace {

// 0 means that no limit beyond kMaxImageBufferSize applies.
std::atomic<DWORD> g_memoryLimit{0};
std::mutex g_producerLock;
// Guarded by g_producerLock. The handle is not closed here, so whoever registers it keeps it valid
// and later clears it.
HANDLE g_producerThread = nullptr;

// What the signed write position means as a count of stored bytes.
DWORD Stored(LONG writePos) { return writePos > 0 ? static_cast<DWORD>(writePos) : 0; }

// The CFileMappedMemory constructor has no return value, so it reports a failed Open by throwing
// this.
struct MappingFailed : std::runtime_error {
    MappingFailed() : std::runtime_error("file mapping") {}
};

}  // namespace

void SetProducerThread(HANDLE thread) {
    std::lock_guard<std::mutex> lock(g_producerLock);
    g_producerThread = thread;
}

// Gives 0 when no thread is registered, 1 while it runs, and 2 once it has ended or cannot be
// queried. A producer must not exit with code 259 (STILL_ACTIVE), which would count as running.
int ProducerThreadState() {
    std::lock_guard<std::mutex> lock(g_producerLock);
    if (!g_producerThread) return 0;
    DWORD code = 0;
    if (!GetExitCodeThread(g_producerThread, &code)) return 2;
    return code == STILL_ACTIVE ? 1 : 2;
}

// ---------------------------------------------------------------------------------------
// CImageBuffer

CImageBuffer::CImageBuffer() { InitializeCriticalSection(&m_lock); }

// Wraps the caller's memory: with m_ownsData at 0, neither Release nor the destructor frees it.
CImageBuffer::CImageBuffer(DWORD size, BYTE* data) : m_size(size), m_data(data), m_ownsData(0) {
    InitializeCriticalSection(&m_lock);
}

CImageBuffer::~CImageBuffer() {
    // For a mapped buffer the derived destructor has already closed the mapping and set m_data to
    // null.
    if (m_ownsData) delete[] m_data;
    m_data = nullptr;
    delete m_colorOffset;
    m_colorOffset = nullptr;
    if (m_waitEvent) CloseHandle(m_waitEvent);
    DeleteCriticalSection(&m_lock);
}

void SetMemoryBufferLimit(DWORD bytes) { g_memoryLimit = bytes; }
DWORD GetMemoryBufferLimit() { return g_memoryLimit.load(); }

BYTE* CImageBuffer::Allocate() {
    if (m_size == 0 || m_size > kMaxImageBufferSize) return nullptr;
    const DWORD limit = g_memoryLimit.load();
    if (limit && m_size > limit) return nullptr;
    BYTE* data = new (std::nothrow) BYTE[m_size];
    if (!data) return nullptr;
    // The old block goes only once the new one exists, so a failed call leaves the buffer as it
    // was.
    if (m_ownsData) delete[] m_data;
    m_data = data;
    m_ownsData = 1;
    return m_data;
}

// Keeps the size, so a later Allocate asks for the same amount. A repeated call finds a null
// pointer and frees nothing.
BOOL CImageBuffer::Release() {
    if (m_size == 0) return 0;
    if (m_ownsData) delete[] m_data;
    m_data = nullptr;
    return 1;
}

// The caller holds the lock. True when waiting can bring nothing more: the wanted bytes are
// stored, the image ended or was aborted, or the buffer is full. Readers test it before they wait,
// because the event tells only of changes made after it was registered.
bool CImageBuffer::WakeDueLocked() const {
    return m_endOfImage || m_aborted || static_cast<ULONGLONG>(Stored(m_writePos)) >= m_wakeAt ||
           Stored(m_writePos) >= m_size;
}

void CImageBuffer::WakeLocked() {
    if (m_waitEvent) SetEvent(m_waitEvent);
}

void CImageBuffer::Wake() {
    Lock();
    WakeLocked();
    Unlock();
}

void CImageBuffer::AdvanceWritePosLocked(DWORD count) {
    // Added in 64 bits, so a large count cannot wrap before the clamp to the size. A negative
    // position climbs towards 0: -100 plus 60 gives -40, which still counts as nothing stored.
    const LONGLONG next = static_cast<LONGLONG>(m_writePos) + count;
    m_writePos = static_cast<LONG>(std::min<LONGLONG>(next, m_size));
    if (m_waitEvent && Stored(m_writePos) >= m_wakeAt) SetEvent(m_waitEvent);
}

LONG CImageBuffer::WriteAt(DWORD position, const BYTE* source, DWORD length) {
    Lock();
    // Never past the data area: only the room from `position` to Size is written.
    DWORD count = 0;
    if (m_data && position < m_size) count = std::min<DWORD>(length, m_size - position);
    if (count) std::memcpy(m_data + position, source, count);
    // The write position becomes the end of this piece, so a write at an earlier place moves it
    // back.
    m_writePos = static_cast<LONG>(std::min<ULONGLONG>(ULONGLONG(position) + count, m_size));
    // A write cut short also wakes the reader, since the buffer can take no more. With size 1000,
    // 200 bytes at 900 store 100 and signal whatever the wake position is.
    if (m_waitEvent && (count < length || Stored(m_writePos) >= m_wakeAt)) SetEvent(m_waitEvent);
    Unlock();
    return static_cast<LONG>(count);
}

// Returns the bytes stored, without the discarded ones; fewer than given means that some were
// skipped or the buffer is full.
LONG CImageBuffer::Append(const BYTE* source, DWORD length) {
    Lock();
    LONG writePos = m_writePos;
    if (writePos < 0) {
        // Leading bytes to discard; only what lies past them is stored.
        const DWORD skip = static_cast<DWORD>(std::min<LONGLONG>(-static_cast<LONGLONG>(writePos), length));
        // From -10, a piece of 30 bytes skips 10, brings the position to 0 and stores 20. A piece
        // of 5 only moves it to -5 and returns 0.
        m_writePos = static_cast<LONG>(writePos + static_cast<LONGLONG>(skip));
        writePos = m_writePos;
        source += skip;
        length -= skip;
        if (length == 0 || writePos < 0) {
            Unlock();
            return 0;
        }
    }
    Unlock();

    // Only the producer moves the write position and the consumer never reads beyond it,
    // so the copy is made without the lock.
    const DWORD position = static_cast<DWORD>(writePos);
    if (!m_data || position >= m_size) {
        Lock();
        // Nothing more can be stored, so a reader waiting for a later position is released instead
        // of sitting out its timeout.
        WakeLocked();
        Unlock();
        return 0;
    }
    if (ULONGLONG(position) + length > m_size) {
        const DWORD room = m_size - position;
        // Fills the buffer to its end and drops the rest. The reader is then woken regardless of
        // its wake position.
        std::memcpy(m_data + position, source, room);
        Lock();
        m_writePos += static_cast<LONG>(room);
        WakeLocked();
        Unlock();
        return static_cast<LONG>(room);
    }
    // The copy has to come before the write position moves, because that position tells the reader
    // which bytes are ready.
    std::memcpy(m_data + position, source, length);
    Lock();
    m_writePos += static_cast<LONG>(length);
    if (m_waitEvent && Stored(m_writePos) >= m_wakeAt) SetEvent(m_waitEvent);
    Unlock();
    return static_cast<LONG>(length);
}

void CImageBuffer::SetWritePos(LONG position) {
    Lock();
    // Compared as signed numbers, so a negative position passes through; it makes Append discard
    // that many leading bytes.
    m_writePos = std::min<LONG>(position, static_cast<LONG>(m_size));
    if (m_waitEvent && Stored(m_writePos) >= m_wakeAt) SetEvent(m_waitEvent);
    Unlock();
}

DWORD CImageBuffer::WaitRegisteredLocked(DWORD ms) {
    HANDLE event = m_waitEvent;
    // The producer needs the lock to store bytes and signal, so holding it during the wait would
    // block both sides until the timeout. It is taken again before returning, and the caller must
    // then read the state afresh.
    Unlock();
    const DWORD result = WaitForSingleObject(event, ms);
    Lock();
    return result;
}

// Reads at a given position with at most one wait of kConsumerWaitMs, and leaves the read position
// behind the bytes delivered. Gives -1 if the page was already aborted and the request is not
// fully stored.
LONG CImageBuffer::ReadAt(DWORD position, BYTE* destination, DWORD length, BOOL* end) {
    if (end) *end = FALSE;
    Lock();
    const DWORD size = m_size;
    if (position > size) position = size;
    // Bytes already stored are served first, even after an abort or the end of the image.
    if (ULONGLONG(Stored(m_writePos)) >= ULONGLONG(position) + length) {
        if (length) std::memcpy(destination, m_data + position, length);
        m_readPos = position + length;
        Unlock();
        return static_cast<LONG>(length);
    }
    if (m_aborted) {
        Unlock();
        return -1;
    }
    if (!m_endOfImage && Stored(m_writePos) < size) {
        // A request past the end is cut to what the buffer can ever hold. With size 1000, 200
        // bytes at 900 become 100 and the wake position is 1000.
        length = std::min<DWORD>(length, size - position);
        m_wakeAt = position + length;
        // Created under the lock, so the producer cannot pass the wake position unseen between the
        // test and the registration.
        m_waitEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (m_waitEvent && !WakeDueLocked()) WaitRegisteredLocked(kConsumerWaitMs);
        if (m_waitEvent) CloseHandle(m_waitEvent);
        m_waitEvent = nullptr;
        // The wait may have timed out or ended early, so the count comes from what is stored now
        // and can be short or 0.
        const DWORD stored = Stored(m_writePos);
        const DWORD available = stored > position ? stored - position : 0;
        if (m_aborted) {
            length = available;
            if (end) *end = TRUE;
        } else {
            length = std::min(length, available);
        }
        if (length) std::memcpy(destination, m_data + position, length);
        m_readPos = position + length;
        Unlock();
        return static_cast<LONG>(length);
    }
    const DWORD stored = Stored(m_writePos);
    // The image has ended or the buffer is full with less than was asked for, so this tail is all
    // there is.
    length = stored > position ? stored - position : 0;
    if (length) std::memcpy(destination, m_data + position, length);
    m_readPos = stored;
    if (end && (m_endOfImage || m_aborted)) *end = TRUE;
    Unlock();
    return static_cast<LONG>(length);
}

// Reads on from the current read position and, unlike ReadAt, watches the producer thread while it
// waits. Gives -1 for an abort, a timeout or a missing producer. State is taken under the lock but
// bytes are copied outside it, which relies on stored bytes not being rewritten while the consumer
// reads.
LONG CImageBuffer::Read(BYTE* destination, DWORD length, BOOL* end) {
    Lock();
    const DWORD readPos = m_readPos;
    const DWORD writePos = Stored(m_writePos);
    const BOOL aborted = m_aborted;
    const BOOL endOfImage = m_endOfImage;
    const DWORD size = m_size;
    Unlock();
    if (end) *end = FALSE;

    if (readPos > size) {
        if (end) *end = TRUE;
        return 0;
    }
    // Tested before the stored bytes, so an aborted page delivers nothing more here, whereas
    // ReadAt still serves complete requests.
    if (aborted) return -1;
    if (ULONGLONG(writePos) >= ULONGLONG(readPos) + length) {
        if (length) std::memcpy(destination, m_data + readPos, length);
        Lock();
        m_readPos = readPos + length;
        Unlock();
        return static_cast<LONG>(length);
    }
    if (endOfImage || writePos >= size) {
        const DWORD n = writePos > readPos ? std::min(length, writePos - readPos) : 0;
        if (n) std::memcpy(destination, m_data + readPos, n);
        Lock();
        m_readPos = readPos + n;
        Unlock();
        // A full buffer without the end flag reports its last bytes first and the end only on the
        // next call, which finds none left.
        if (end && (endOfImage || n == 0)) *end = TRUE;
        return static_cast<LONG>(n);
    }

    // Wait for the producer, looking after the reader thread every 100 ms.
    length = std::min(length, size - readPos);
    Lock();
    // The length was cut to the room behind the read position, so the producer can reach this wake
    // position.
    m_wakeAt = readPos + length;
    m_waitEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE event = m_waitEvent;
    Unlock();
    if (!event) return -1;
    bool signalled = false;
    for (int i = 0; i < kConsumerPolls && !signalled; ++i) {
        const int producer = ProducerThreadState();
        // Without a running producer nobody would signal the event, so the wait stops at once
        // instead of using up its polls. Only a thread that has ended is noted in the debug
        // output.
        if (producer == 0 || producer == 2) {
            Lock();
            // Closed and cleared under the lock, because writers signal m_waitEvent under the same
            // lock and must not meet a closed handle.
            CloseHandle(m_waitEvent);
            m_waitEvent = nullptr;
            Unlock();
            if (producer == 2) OutputDebugStringA(kConsumerTimeoutText);
            return -1;
        }
        Lock();
        // The producer may have got there before the event was seen.
        const bool due = WakeDueLocked();
        Unlock();
        if (due) break;
        signalled = WaitForSingleObject(event, kConsumerPollMs) == WAIT_OBJECT_0;
    }
    Lock();
    CloseHandle(m_waitEvent);
    m_waitEvent = nullptr;
    // The second test accepts bytes that arrived after the last poll ran out.
    if (!signalled && !WakeDueLocked()) {
        Unlock();
        OutputDebugStringA(kConsumerTimeoutText);
        return -1;
    }
    // The producer woke us to abort: that is the page's failure, not its end.
    if (m_aborted) {
        Unlock();
        return -1;
    }
    const DWORD stored = Stored(m_writePos);
    // The end of the image may have caused the wake-up, so the count can be short. The end is not
    // reported here; the next call finds the flag and sets it.
    const DWORD n = stored > readPos ? std::min(length, stored - readPos) : 0;
    Unlock();
    if (n) std::memcpy(destination, m_data + readPos, n);
    Lock();
    m_readPos = readPos + n;
    Unlock();
    return static_cast<LONG>(n);
}

LONG CImageBuffer::ReadChunk(BYTE* destination, DWORD length, BOOL* end) { return Read(destination, length, end); }

// Waits without copying anything. The return value is a position, not a result: a timeout shows
// only in the debug output, so the caller has to look at the write position and the flags itself.
DWORD CImageBuffer::WaitForData(DWORD position) {
    Lock();
    const DWORD stored = Stored(m_writePos);
    if (stored > position || m_endOfImage || stored >= m_size) {
        Unlock();
        return position;
    }
    if (ULONGLONG(m_readPos) + position > m_size) position = m_size > m_readPos ? m_size - m_readPos : 0;
    m_wakeAt = position;
    m_waitEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DWORD result = WAIT_OBJECT_0;
    if (m_waitEvent && !WakeDueLocked()) result = WaitRegisteredLocked(kConsumerWaitMs);
    if (m_waitEvent) CloseHandle(m_waitEvent);
    m_waitEvent = nullptr;
    Unlock();
    if (result != WAIT_OBJECT_0) OutputDebugStringA(kConsumerTimeoutText);
    return position;
}

// Changes the number, not the memory. Bounds checks follow it, so it belongs before Allocate.
void CImageBuffer::SetSize(DWORD size) { m_size = size; }
DWORD CImageBuffer::GetSize() { return m_size; }
void CImageBuffer::SetBytesPerLine(DWORD bytes) { BytesPerLine = bytes; }
DWORD CImageBuffer::GetBytesPerLine() { return BytesPerLine; }
void CImageBuffer::SetLines(DWORD lines) { Lines = lines; }
DWORD CImageBuffer::GetLines() { return Lines; }
void CImageBuffer::SetBitsPerPixel(WORD bits) { BitsPerPixel = bits; }
WORD CImageBuffer::GetBitsPerPixel() { return BitsPerPixel; }
void CImageBuffer::SetAttribute1(DWORD value) { Attribute1 = value; }
DWORD CImageBuffer::GetAttribute1() { return Attribute1; }
void CImageBuffer::SetAttribute2(DWORD value) { Attribute2 = value; }
DWORD CImageBuffer::GetAttribute2() { return Attribute2; }

void CImageBuffer::SetColorOffset(CColorOffset* offset) {
    // The buffer owns the offset object and frees the one it replaces; the test keeps setting the
    // same object again from deleting it.
    if (offset != m_colorOffset) delete m_colorOffset;
    m_colorOffset = offset;
}

BYTE* CImageBuffer::GetData() { return m_data; }

// Restarts the positions and leaves the data and the end and abort flags as they are. No reader
// may be waiting, because its event registration is dropped.
void CImageBuffer::Reset() {
    Lock();
    m_writePos = 0;
    m_readPos = 0;
    m_wakeAt = 0;
    m_waitEvent = nullptr;
    Unlock();
}

void CImageBuffer::SetEndOfImage(BOOL on) {
    Lock();
    m_endOfImage = on;
    // Wakes the reader whatever its wake position, since the bytes it waits for may never come.
    WakeLocked();
    Unlock();
}

BOOL CImageBuffer::GetEndOfImage() {
    Lock();
    const BOOL on = m_endOfImage;
    Unlock();
    return on;
}

void CImageBuffer::SetAborted(BOOL on) {
    Lock();
    m_aborted = on;
    // Releases a waiting reader, which then finds the flag under the lock.
    WakeLocked();
    Unlock();
}

BOOL CImageBuffer::GetAborted() {
    Lock();
    const BOOL on = m_aborted;
    Unlock();
    return on;
}

LONG CImageBuffer::GetWritePos() {
    Lock();
    const LONG pos = m_writePos;
    Unlock();
    return pos;
}

DWORD CImageBuffer::GetReadPos() {
    Lock();
    const DWORD pos = m_readPos;
    Unlock();
    return pos;
}

bool CImageBuffer::HasWaiter() {
    Lock();
    const bool waiting = m_waitEvent != nullptr;
    Unlock();
    return waiting;
}

void CImageBuffer::SetReadPos(DWORD position) {
    Lock();
    // Not checked against the size; Read answers a position past it with the end of the image and
    // 0 bytes.
    m_readPos = position;
    Unlock();
}

// ---------------------------------------------------------------------------------------
// CFileMappedMemory

char* CopyPath(LPCSTR path) {
    if (!path) return nullptr;
    const size_t n = std::strlen(path);
    // One byte more for the terminator. The caller frees the copy with delete[].
    char* copy = new (std::nothrow) char[n + 1];
    if (copy) std::memcpy(copy, path, n + 1);
    return copy;
}

char* MakeTempFileName(LPCSTR folder) {
    char temp[MAX_PATH] = {};
    if (!folder) {
        const DWORD n = GetTempPathA(MAX_PATH, temp);
        // A result of MAX_PATH or more is the length needed, which means the path did not fit.
        if (n == 0 || n >= MAX_PATH) return nullptr;
        folder = temp;
    }
    char name[MAX_PATH] = {};
    if (GetTempFileNameA(folder, kTempFilePrefix, 0, name) == 0) return nullptr;
    char* copy = CopyPath(name);
    // GetTempFileNameA with number 0 also creates the file, so it is removed when its name cannot
    // be handed on.
    if (!copy) DeleteFileA(name);
    return copy;
}

CFileMappedMemory::CFileMappedMemory(ULONGLONG size, LPCSTR path) {
    if (!Open(size, path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
              FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL))
        throw MappingFailed();
}

CFileMappedMemory::~CFileMappedMemory() { Close(); }

// Takes file, mapping, view and name in that order and sets the members only when all four exist.
// A failure releases what was taken and leaves the object closed, because any earlier mapping was
// closed first.
BYTE* CFileMappedMemory::Open(ULONGLONG size, LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                              DWORD disposition, DWORD flags) {
    Close();
    if (!path) return nullptr;
    HANDLE file = CreateFileA(path, access, share, sa, disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // Size 0 means the file's present size. An empty file is refused, as Windows cannot map one.
    if (size == 0) {
        LARGE_INTEGER current = {};
        if (!GetFileSizeEx(file, &current) || current.QuadPart <= 0) {
            CloseHandle(file);
            return nullptr;
        }
        size = static_cast<ULONGLONG>(current.QuadPart);
    }
    // The size goes in as two 32-bit halves. A mapping larger than the file extends it, which is
    // how a newly created file gets its length.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                        static_cast<DWORD>(size), nullptr);
    if (!mapping) {
        CloseHandle(file);
        return nullptr;
    }
    BYTE* view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, static_cast<SIZE_T>(size)));
    char* name = view ? CopyPath(path) : nullptr;
    if (!view || !name) {
        if (view) UnmapViewOfFile(view);
        CloseHandle(mapping);
        CloseHandle(file);
        return nullptr;
    }
    m_size = size;
    m_file = file;
    m_mapping = mapping;
    m_view = view;
    m_fileName = name;
    return m_view;
}

void CFileMappedMemory::Close() {
    // Released in the reverse order of Open. Each member is reset, so a second call does nothing.
    if (m_view) UnmapViewOfFile(m_view);
    m_view = nullptr;
    if (m_mapping) CloseHandle(m_mapping);
    m_mapping = nullptr;
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    delete[] m_fileName;
    m_fileName = nullptr;
    m_size = 0;
}

// ---------------------------------------------------------------------------------------
// CImageFileMappedBuffer

CImageFileMappedBuffer::~CImageFileMappedBuffer() {
    CloseMapping();
    // Frees only the name; the file itself stays on disk unless CloseAndDelete was called.
    delete[] m_fileName;
    m_fileName = nullptr;
}

BYTE* CImageFileMappedBuffer::Allocate() { return OpenMapping() ? m_data : nullptr; }

BOOL CImageFileMappedBuffer::Release() {
    CloseMapping();
    return 1;
}

BOOL CImageFileMappedBuffer::OpenMapping() {
    CloseMapping();
    if (m_size == 0 || m_size > kMaxImageBufferSize || !m_fileName) return 0;
    try {
        // If the constructor throws, no destructor runs for the object, but Open has already
        // released its handles.
        m_mapping = new CFileMappedMemory(m_size, m_fileName);
    } catch (...) {
        m_mapping = nullptr;
        return 0;
    }
    m_data = m_mapping->GetView();
    // The data points into the mapped view, so the base class must not free it with delete[].
    m_ownsData = 0;
    return 1;
}

BOOL CImageFileMappedBuffer::CloseMapping() {
    delete m_mapping;
    m_mapping = nullptr;
    m_data = nullptr;
    return 1;
}

BOOL CImageFileMappedBuffer::CloseAndDelete() {
    // The mapping has to go first: the file is opened without delete sharing, so Windows would
    // refuse to delete it. Having no name counts as success.
    CloseMapping();
    if (m_fileName && !DeleteFileA(m_fileName)) return 0;
    return 1;
}

BOOL CImageFileMappedBuffer::CreateTempName(LPCSTR folder) {
    char* name = MakeTempFileName(folder);
    if (!name) return 0;
    // The old name is given up only after the new one exists. A file under the old name is not
    // deleted.
    delete[] m_fileName;
    m_fileName = name;
    return 1;
}

BOOL CImageFileMappedBuffer::SetFileName(LPCSTR path) {
    // Copied before the old name is freed, so a path that points to the present name still works.
    char* copy = CopyPath(path);
    if (!copy) return 0;
    delete[] m_fileName;
    m_fileName = copy;
    return 1;
}

BOOL CImageFileMappedBuffer::GetFileName(LPSTR destination) {
    if (!destination) return 0;
    destination[0] = '\0';
    if (!m_fileName) return 0;
    // The destination needs room for MAX_PATH characters even for a short name, because strncpy
    // fills the rest with zeros.
    std::strncpy(destination, m_fileName, MAX_PATH - 1);
    destination[MAX_PATH - 1] = '\0';
    return 1;
}

}  // namespace vq
