// The scan exports: SC_BeginScan, SC_ReadImage, SC_ReadImageHandle, SC_EndScan and
// SC_SetCancelXfer, with the duplex read through the page pool, the reading of the rest of
// a page into the pool, the JFIF header and the colour reorder.
#include "ScanSession.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "Colour.h"
#include "FamilyReader.h"
#include "Frame.h"
#include "GeometryExports.h"
#include "ReadSettings.h"
#include "ScanFunc.h"
#include "TempBuffer.h"
#include "Transport.h"
#include "VQ415T.h"
#include "WindowParams.h"
#include "capabilities/ScannerRecord.h"
#include "win32/clock.h"
#include "win32/memory.h"

namespace vq {

namespace {

constexpr DWORD kFunctionColourReorder = 0x80000024;
constexpr DWORD kFunctionColourReorder2 = 0x8000002D;
constexpr DWORD kFunctionMask2DirectJpeg = 0x4000;
constexpr DWORD kNoDataWaitMs = 10;
// A scanner that keeps answering "no data yet" is asked this often (30 s of 10 ms waits)
// before the read gives the answer back to the driver, so no export loops for ever.
constexpr int kNoDataRetries = 3000;
constexpr WORD kStatusPoolFull = 265;
// Sides of a duplex sheet in the session's per-side state.
constexpr int kFront = 0;
constexpr int kBack = 1;

ScanSessionState g_session;
// Guards the reader pointer between the export threads (a cancel may come from another
// thread than the read it ends).
std::mutex g_readerLock;

bool IsJpeg(WORD compression) { return compression >= 128 && compression <= 132; }

bool IsColourPixelType() {
    const DWORD t = Settings().readPixelType;
    return t == 2 || t == 3;
}

bool RecordListsReorder(CScanFunc* scanner) {
    const SCANNER_TABLE* record = scanner ? scanner->Record() : FrameRecord();
    return record && (IsScannerFunctionSupported(record, kFunctionColourReorder) ||
                      IsScannerFunctionSupported(record, kFunctionColourReorder2));
}

void FreeGlobal(HGLOBAL& memory) {
    if (memory) GlobalFree(memory);
    memory = nullptr;
}

void FreeStaging() {
    ScanSessionState& s = g_session;
    if (s.staging) {
        GlobalUnlock(s.staging);
        FreeGlobal(s.staging);
    }
    s.stagingData = nullptr;
    s.stagingRead = 0;
    s.stagingLeft = 0;
}

bool AllocateStaging() {
    ScanSessionState& s = g_session;
    FreeStaging();
    s.staging = GlobalAlloc(GMEM_MOVEABLE, s.blockSize ? s.blockSize : 1);
    if (!s.staging) return false;
    s.stagingData = static_cast<BYTE*>(GlobalLock(s.staging));
    if (!s.stagingData) {
        FreeGlobal(s.staging);
        return false;
    }
    return true;
}

void FreeSplitBuffers() {
    JpegSplitState& split = g_session.split;
    std::vector<BYTE>().swap(split.mine);
    std::vector<BYTE>().swap(split.other);
    split.allocated = false;
}

void ClearSplitState() {
    FreeSplitBuffers();
    JpegSplitState& split = g_session.split;
    split.headerDone = false;
    split.otherOpen = false;
    split.counter[0] = split.counter[1] = 0;
    split.pending = false;
    split.pendingCode = 0;
    split.carry.clear();
}

// Stops the reader (session lock, no command lock held by this thread for it) and lets it
// go; a read in progress on another thread keeps the object until it returns.
void StopAndDropReader() {
    std::shared_ptr<CSCImageReader_Torvi3C> reader;
    {
        std::lock_guard<std::mutex> lock(g_readerLock);
        reader = std::move(g_session.reader);
        g_session.reader.reset();
    }
    if (!reader) return;
    SessionLockGuard session;
    reader->Stop();
}

// Releases the command lock while the reader is stopped, so that it can finish its block.
void StopReaderOutsideCommandLock() {
    UnlockCommand();
    StopAndDropReader();
    LockCommand();
}

void EmptyStaging() {
    g_session.stagingRead = 0;
    g_session.stagingLeft = 0;
}

// A sheet starts with nothing stored of any other sheet: the pool and the staging buffer
// are emptied (their memory is kept) and no side has failed.
void StartSheetBuffers() {
    ScanSessionState& s = g_session;
    PagePool().Clear();
    EmptyStaging();
    s.sideFailure[kFront] = 0;
    s.sideFailure[kBack] = 0;
}

// A side whose data did not arrive whole answers `status` from now on, and what was kept
// of it goes: the staging buffer holds the front's bytes, the pool the back's.
void FailFront(WORD status) {
    ScanSessionState& s = g_session;
    if (!s.sideFailure[kFront]) s.sideFailure[kFront] = status;
    EmptyStaging();
}

void FailBack(WORD status) {
    ScanSessionState& s = g_session;
    if (!s.sideFailure[kBack]) s.sideFailure[kBack] = status;
    PagePool().Clear();
}

bool IsFailure(WORD status) {
    return status != kStatusSuccess && status != kStatusEndOfMedium && status != kStatusNoDataYet;
}

// The back side is read on from now: what the staging buffer still holds is the front's.
void OpenBackSide() {
    ScanSessionState& s = g_session;
    s.frontOpen = 0;
    s.backOpen = 1;
    EmptyStaging();
}

// What the staging buffer holds goes first.
DWORD ServeStaging(BYTE* out, DWORD length) {
    ScanSessionState& s = g_session;
    const DWORD n = std::min(length, s.stagingLeft);
    if (n && out && s.stagingData) std::memcpy(out, s.stagingData + s.stagingRead, n);
    s.stagingRead += n;
    s.stagingLeft -= n;
    if (s.stagingLeft == 0) s.stagingRead = 0;
    return n;
}

// Keeps bytes that came without a caller's buffer; the staging buffer holds one block.
void PutStaging(const BYTE* data, DWORD length) {
    ScanSessionState& s = g_session;
    if (!s.stagingData) return;
    const DWORD size = s.blockSize;
    if (s.stagingLeft == 0) s.stagingRead = 0;
    if (s.stagingRead && s.stagingRead + s.stagingLeft + length > size) {
        std::memmove(s.stagingData, s.stagingData + s.stagingRead, s.stagingLeft);
        s.stagingRead = 0;
    }
    const DWORD room = size - s.stagingRead - s.stagingLeft;
    const DWORD n = std::min(length, room);
    std::memcpy(s.stagingData + s.stagingRead + s.stagingLeft, data, n);
    s.stagingLeft += n;
}

// One READ of image data of a side into the transport's buffer of that side, no longer
// than that buffer; the bytes come back through `data`.
LONG ReadSide(CScanFunc* scanner, DWORD side, DWORD length, BYTE** data, WORD* status) {
    CASPI* t = scanner->Transport();
    const int index = side ? kFrontImageBuffer : kBackImageBuffer;
    const DWORD room = t ? t->BufferSize(index) : 0;
    length = std::min(length, room);
    *data = t ? t->BufferAddress(index) : nullptr;
    if (length == 0) {
        *status = kStatusSuccess;
        return 0;
    }
    const LONG n = scanner->ReadImage(side, nullptr, length, ReadReverse());
    *status = n == static_cast<LONG>(length) ? kStatusSuccess : ReadStatusOf(scanner);
    return n;
}

WORD PoolStore(const BYTE* data, DWORD length) {
    if (length == 0) return kStatusSuccess;
    return PagePool().Store(data, length);
}

// The piece of the pool read: the READ block size of the current bit depth, whole pairs
// of pixels in colour-reorder sessions, no more than a side's buffer.
DWORD PoolPiece(CScanFunc* scanner) {
    DWORD piece = CurrentReadBlockSize();
    if (piece == 0) piece = kDefaultReadBlockSize;
    if (CASPI* t = scanner->Transport()) piece = std::min(piece, t->BufferSize(kBackImageBuffer));
    if (IsColourReorderSession(scanner)) piece -= piece % 6;
    return piece;
}

// Serves the back side of a sheet from the page pool.
WORD ServePool(BYTE* out, DWORD length, DWORD* got) {
    DWORD n = 0;
    std::vector<BYTE> scratch;
    if (!out) {
        scratch.resize(length);
        out = scratch.data();
    }
    const WORD status = PagePool().Take(out, length, &n);
    *got += n;
    return status;
}

// Reads the front to the end of its page and drops it: 0, or the status that stopped it.
WORD DrainFront(CScanFunc* scanner, DWORD piece) {
    for (int attempt = 0;; ++attempt) {
        BYTE* data = nullptr;
        WORD status = 0;
        const LONG n = ReadSide(scanner, 1, piece, &data, &status);
        if (status == kStatusEndOfMedium) return kStatusSuccess;
        if (status == kStatusSuccess) {
            if (static_cast<DWORD>(std::max<LONG>(n, 0)) < piece) return kStatusSuccess;
            continue;
        }
        if (status == kStatusNoDataYet && attempt < kNoDataRetries) continue;
        return status;
    }
}

// Reads the back to the end of its page into the pool: 0, 8 when the read that ended it
// brought nothing, or the status that stopped it.
WORD ReadBackIntoPool(CScanFunc* scanner, DWORD piece, bool reorder) {
    ScanSessionState& s = g_session;
    for (int attempt = 0;; ++attempt) {
        BYTE* data = nullptr;
        WORD status = 0;
        LONG n = ReadSide(scanner, 0, piece, &data, &status);
        if (n < 0) n = 0;
        if (IsFailure(status)) return status;
        if (n && reorder) ReorderColours(data, static_cast<DWORD>(n));
        if (PoolStore(data, static_cast<DWORD>(n)) != kStatusSuccess) return kStatusPoolFull;
        if (status == kStatusNoDataYet) {
            if (attempt >= kNoDataRetries) return status;
            Sleep(kNoDataWaitMs);
            continue;
        }
        if (static_cast<DWORD>(n) == piece && status == kStatusSuccess) continue;
        // A short piece ends the page (what it carried is kept).
        s.pageEnd = 1;
        PagePool().Position = 0;
        return (status == kStatusEndOfMedium && n == 0) ? kStatusEndOfMedium : kStatusSuccess;
    }
}

// The front failed with `status`: the back may still have come whole, so it is read on
// into the pool; when it does not end whole, it fails too.
void ReadBackAfterFailedFront(CScanFunc* scanner, WORD status) {
    ScanSessionState& s = g_session;
    if (s.sideFailure[kBack]) return;
    const WORD back = ReadBackIntoPool(scanner, PoolPiece(scanner), IsColourReorderSession(scanner));
    if (IsFailure(back)) FailBack(back);
    else if (back == kStatusNoDataYet || PagePool().End == 0) FailBack(status);
}

WORD DuplexRead(CScanFunc* scanner, BYTE* out, DWORD length, DWORD* got) {
    ScanSessionState& s = g_session;
    *got = ServeStaging(out, length);
    if (*got == length) return (s.stagingLeft == 0 && (s.pageEnd || s.readDone)) ? kStatusEndOfMedium : 0;
    if (s.frontOpen) {
        if (s.sideFailure[kFront]) return s.sideFailure[kFront];
        if (s.readDone || s.pageEnd) return kStatusEndOfMedium;
        const bool reorder = IsColourReorderSession(scanner);
        DWORD want = length - *got;
        if (!out) want = std::min(want, s.blockSize - std::min(s.blockSize, s.stagingLeft));
        BYTE* data = nullptr;
        WORD status = 0;
        LONG n = ReadSide(scanner, 1, want, &data, &status);
        if (n < 0) n = 0;
        if (n && reorder) ReorderColours(data, static_cast<DWORD>(n));
        if (status == kStatusSuccess || status == kStatusEndOfMedium) {
            if (out) std::memcpy(out + *got, data, n);
            else PutStaging(data, static_cast<DWORD>(n));
            if (out) *got += static_cast<DWORD>(n);
            if (static_cast<DWORD>(n) < want) {
                // The front page has ended: the rest of the sheet goes to the pool.
                WORD rest = ReadRestOfPageIntoPool(scanner);
                s.readDone = 1;
                if (rest != kStatusNoDataYet) {
                    if (s.sideFailure[kFront]) return s.sideFailure[kFront];
                    // The front is whole; a back that failed answers for itself.
                    if (IsFailure(rest)) rest = kStatusSuccess;
                    return (rest == 0 && s.stagingLeft == 0) ? kStatusEndOfMedium : rest;
                }
            }
        } else if (status == kStatusNoDataYet) {
            Sleep(kNoDataWaitMs);
            if (!out) {
                PutStaging(data, static_cast<DWORD>(n));
                return kStatusNoDataYet;
            }
            std::memcpy(out + *got, data, n);
            *got += static_cast<DWORD>(n);
        } else {
            s.pageEnd = 1;
            s.readDone = 1;
            FailFront(status);
            ReadBackAfterFailedFront(scanner, status);
            return status;
        }
        // The back side of the same length goes to the pool, unless it has failed already.
        DWORD backLength = length;
        for (int attempt = 0; !s.sideFailure[kBack]; ++attempt) {
            BYTE* back = nullptr;
            WORD backStatus = 0;
            LONG b = ReadSide(scanner, 0, backLength, &back, &backStatus);
            if (b < 0) b = 0;
            if (backStatus == kStatusEndOfMedium) backStatus = kStatusSuccess;
            if (backStatus != kStatusSuccess && backStatus != kStatusNoDataYet) {
                // The back did not come whole; the front, which did so far, goes on.
                FailBack(backStatus);
                break;
            }
            if (b && reorder) ReorderColours(back, static_cast<DWORD>(b));
            if (PoolStore(back, static_cast<DWORD>(b)) != kStatusSuccess) {
                s.pageEnd = 1;
                s.readDone = 1;
                FailFront(kStatusPoolFull);
                FailBack(kStatusPoolFull);
                return kStatusPoolFull;
            }
            if (backStatus == kStatusNoDataYet && n == 0 && static_cast<DWORD>(b) < backLength) {
                if (attempt >= kNoDataRetries) return kStatusNoDataYet;
                Sleep(kNoDataWaitMs);
                backLength -= static_cast<DWORD>(b);
                continue;
            }
            break;
        }
        return 0;
    }
    if (s.backOpen) {
        if (s.sideFailure[kBack]) return s.sideFailure[kBack];
        return ServePool(out ? out + *got : nullptr, length - *got, got);
    }
    return kStatusEndOfMedium;
}

WORD SplitRead(CScanFunc* scanner, BYTE* out, DWORD length, DWORD* got) {
    ScanSessionState& s = g_session;
    *got = ServeStaging(out, length);
    if (*got == length) return (s.stagingLeft == 0 && (s.pageEnd || s.readDone)) ? kStatusEndOfMedium : 0;
    if (s.frontOpen) {
        if (s.sideFailure[kFront]) return s.sideFailure[kFront];
        if (s.readDone) return kStatusEndOfMedium;
        const DWORD want = length - *got;
        BYTE* data = nullptr;
        WORD status = 0;
        JpegSplitState& split = s.split;
        // Bytes held back from the last read (a header segment or marker cut by its end)
        // count toward the request; when they fill it, a header segment longer than the
        // caller's buffer is still waiting for its rest, so the read goes on anyway and the
        // excess is served first by the next read.
        const DWORD held = static_cast<DWORD>(std::min<size_t>(split.carry.size(), want));
        const DWORD ask = held < want ? want - held : want;
        LONG n = ReadSide(scanner, 1, out ? ask : std::min(want, s.blockSize), &data, &status);
        if (n < 0) n = 0;
        split.allocated = true;
        if (!out) {
            PutStaging(data, static_cast<DWORD>(n));
            if (PoolStore(data, static_cast<DWORD>(n)) != kStatusSuccess) {
                s.pageEnd = 1;
                s.readDone = 1;
                FailFront(kStatusPoolFull);
                FailBack(kStatusPoolFull);
                return kStatusPoolFull;
            }
        } else {
            split.mine.clear();
            split.other.clear();
            SplitJpegStream(split, data, static_cast<DWORD>(n), split.mine, split.other);
            // A marker held back from the last read can make this side's part longer than
            // the request; the excess is served first by the next read.
            const DWORD mine = static_cast<DWORD>(std::min<size_t>(split.mine.size(), want));
            std::memcpy(out + *got, split.mine.data(), mine);
            *got += mine;
            if (split.mine.size() > mine) PutStaging(split.mine.data() + mine, static_cast<DWORD>(split.mine.size() - mine));
            if (PoolStore(split.other.data(), static_cast<DWORD>(split.other.size())) != kStatusSuccess) {
                s.pageEnd = 1;
                s.readDone = 1;
                FailFront(kStatusPoolFull);
                FailBack(kStatusPoolFull);
                return kStatusPoolFull;
            }
        }
        if (status == kStatusEndOfMedium) {
            s.readDone = 1;
            PagePool().Position = 0;
            FreeSplitBuffers();
        } else if (status != kStatusSuccess) {
            s.readDone = 1;
            // Both sides come in the one stream: neither is whole now.
            if (IsFailure(status)) {
                FailFront(status);
                FailBack(status);
            }
        }
        return status;
    }
    if (s.backOpen) {
        if (s.sideFailure[kBack]) return s.sideFailure[kBack];
        return ServePool(out ? out + *got : nullptr, length - *got, got);
    }
    return kStatusEndOfMedium;
}

bool UsesSplitRead(CScanFunc* scanner, WORD compression) {
    if (!IsJpeg(compression)) return false;
    const SCANNER_TABLE* record = scanner->Record();
    if (record && (record->dwFunctionMask2 & kFunctionMask2DirectJpeg) && (compression == 129 || compression == 130))
        return false;
    return g_session.splitMode == 0;
}

// Runs one read with the JFIF rule: the first data of a JPEG page lands 18 bytes into the
// buffer and the header goes in front of it. The header goes in only while nothing of the
// page has been delivered (a counter of at most 20 would let a page whose first read
// brought two bytes or less get a second header) and only into a buffer that holds all of
// it; a smaller buffer gets the scanner's stream as it comes.
template <typename ReadFn>
WORD ReadWithJfif(DWORD* counter, BYTE* buffer, DWORD maxLength, DWORD* got, ReadFn read) {
    const WindowValues& window = LastWindow();
    const bool header = IsJpeg(window.compression) && *counter == 0 && buffer && maxLength >= kJfifHeaderBytes;
    WORD status;
    if (header) {
        status = read(buffer + kJfifShift, maxLength - kJfifShift, got);
        if (*got >= 2) {
            WriteJfifHeader(buffer, static_cast<WORD>(window.xResolution), static_cast<WORD>(window.yResolution));
            *got += kJfifShift;
        } else if (*got) {
            std::memmove(buffer, buffer + kJfifShift, *got);
        }
    } else {
        status = read(buffer, maxLength, got);
    }
    if (IsJpeg(window.compression)) *counter += *got;
    return status;
}

void StartNewSheet() {
    ClearDeviceNotReady();
    ClearSplitState();
}

WORD BeginScanLocked(CScanFunc* scanner, DWORD mode, DWORD scanArgA, DWORD scanArgB) {
    ScanSessionState& s = g_session;
    s.duplex = 0;
    s.jfifCounter[0] = s.jfifCounter[1] = 0;
    LastWindow().jpegPageCounter = 0;
    HANDLE handle = HandleOfScanner(scanner);
    if (mode == 0) {
        StartNewSheet();
        BYTE ids[1] = {0x00};
        const DWORD status = SC_Scan(handle, 1, scanArgA, scanArgB, ids);
        if (status) return static_cast<WORD>(status);
    } else if (mode == 1) {
        s.duplex = 1;
        if (s.frontOpen) {
            OpenBackSide();
            PagePool().Position = 0;
            // A two-side colour image serves its back planes from now on.
            if (auto reader = CurrentScanReader())
                if (auto* image = dynamic_cast<CRawColorImage_Duplex*>(reader->Image())) image->SetReadBackSide(1);
            return 0;
        }
        if (s.backOpen) return kStatusBackAlreadyStarted;
        StartNewSheet();
        BYTE ids[2] = {0x00, 0x80};
        const DWORD status = SC_Scan(handle, 2, scanArgA, scanArgB, ids);
        if (status) return static_cast<WORD>(status);
    } else {
        s.duplex = 1;
        return 0;
    }

    // A reader left from an earlier page that was never ended goes first.
    StopReaderOutsideCommandLock();
    FreeStaging();
    FreeGlobal(s.duplexPage);

    const WindowValues& window = LastWindow();
    const bool needReader = window.compression == 0 && IsColourPixelType() && !RecordListsReorder(scanner);
    std::shared_ptr<CSCImageReader_Torvi3C> reader;
    CRawColorImage* image = nullptr;
    if (needReader) {
        image = s.duplex ? static_cast<CRawColorImage*>(new (std::nothrow) CColorImage_Duplex_Torvi3C())
                         : new (std::nothrow) CRawColorImage();
        if (!image) return kStatusNoObject;
        CColorOffset* offset = (s.duplex || window.holdValue == 1)
                                   ? static_cast<CColorOffset*>(new (std::nothrow) CColorOffs_Torvi3C_ADF())
                                   : static_cast<CColorOffset*>(new (std::nothrow) CColorOffs_Torvi3C_FB());
        if (!offset) {
            delete image;
            return kStatusNoObject;
        }
        image->SetColorOffset(offset);
        try {
            reader = std::make_shared<CSCImageReader_Torvi3C>(scanner, image, s.blockSize, s.duplex);
        } catch (...) {
            delete image;
            return kStatusNoObject;
        }
    }

    scanner->SetBackSide(window.marker ? 1 : 0);
    CSCPixelInfo_Torvi3C info;
    if (!scanner->ReadPixelInfo(info.Bytes())) return MapScannerStatus(scanner);

    if (s.duplex) {
        const ULONGLONG bytesPerLine = ULONGLONG(info.GetPixelsPerLine()) * window.bitsPerPixel / 8;
        const ULONGLONG pageBytes = bytesPerLine * info.GetLinesPerPage() * 2;
        if (pageBytes > kMaxImageBufferSize) return kStatusNoObject;
        s.duplexPage = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(pageBytes ? pageBytes : 1));
        if (!s.duplexPage) return kStatusNoObject;
    }
    if (reader) {
        const DWORD planeSize = PlaneBytes(info.GetPixelsPerLine(), info.GetLinesPerPage());
        if (planeSize == 0) {
            FreeGlobal(s.duplexPage);
            return kStatusNoObject;
        }
        image->SetPlaneSize(planeSize);
        image->SetPixelsPerLine(info.GetPixelsPerLine());
        image->SetPlaneLines(info.GetLinesPerPage());
        image->SetBitsPerPixel(24);
        reader->PrepareImage(info);
        bool planes = image->AllocatePlanes(0) != nullptr;
        if (!planes) {
            image->SetPlanesInMemory(0);
            planes = image->CreateTempNames(nullptr) && image->AllocatePlanes(1) != nullptr;
        }
        if (!planes) {
            FreeGlobal(s.duplexPage);
            return kStatusNoObject;
        }
        image->Reset();
        image->ApplyLineOffsets();
        image->SetMergeOrder(Settings().colorXferOrder);
        if (!reader->Start()) {
            FreeGlobal(s.duplexPage);
            return kStatusNoObject;
        }
        std::lock_guard<std::mutex> lock(g_readerLock);
        s.reader = reader;
    } else if (s.duplex && !AllocateStaging()) {
        FreeGlobal(s.duplexPage);
        return kStatusNoObject;
    }
    if (s.duplex) {
        s.pageEnd = 0;
        s.readDone = 0;
        s.frontOpen = 1;
        s.backOpen = 0;
        StartSheetBuffers();
    }
    return 0;
}

}  // namespace

ScanSessionState& ScanSession() { return g_session; }

void SetScanBlockSize(DWORD size) { g_session.blockSize = size ? size : kDefaultScanBlockSize; }
DWORD ScanBlockSize() { return g_session.blockSize; }
void ClearSheetFlags() {
    g_session.frontOpen = 0;
    g_session.backOpen = 0;
}
void SetSplitReadMode(WORD mode) { g_session.splitMode = mode; }

std::shared_ptr<CSCImageReader_Torvi3C> CurrentScanReader() {
    std::lock_guard<std::mutex> lock(g_readerLock);
    return g_session.reader;
}

void StopScanReader() { StopAndDropReader(); }

void ResetScanSession() {
    StopAndDropReader();
    FreeStaging();
    FreeGlobal(g_session.duplexPage);
    ClearSplitState();
    g_session = ScanSessionState();
    PagePool().FreeAll();
}

bool IsColourReorderSession(CScanFunc* scanner) {
    return RecordListsReorder(scanner) && LastWindow().compression == 0 && IsColourPixelType();
}

void ReorderColours(BYTE* data, DWORD length, DWORD from, DWORD to) {
    // Position of each colour component in a pixel, by order code.
    static const BYTE kPositions[7][3] = {{0, 1, 2}, {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
    const BYTE* src = kPositions[from <= 6 ? from : 0];
    const BYTE* dst = kPositions[to <= 6 ? to : 0];
    if (std::memcmp(src, dst, 3) == 0) return;
    const DWORD pixels = length / 3;
    BYTE pick[3];
    for (int k = 0; k < 3; ++k) pick[dst[k]] = src[k];
    for (DWORD p = 0; p < pixels; ++p) {
        BYTE* px = data + 3 * p;
        const BYTE a = px[pick[0]], b = px[pick[1]], c = px[pick[2]];
        px[0] = a;
        px[1] = b;
        px[2] = c;
    }
}

void ReorderColours(BYTE* data, DWORD length) {
    ReorderColours(data, length, ScannerColorOrder(), Settings().colorXferOrder);
}

void WriteJfifHeader(BYTE* out, WORD xDensity, WORD yDensity) {
    const BYTE header[kJfifHeaderBytes] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02, 0x01,
                                           static_cast<BYTE>(xDensity >> 8), static_cast<BYTE>(xDensity),
                                           static_cast<BYTE>(yDensity >> 8), static_cast<BYTE>(yDensity), 0x00, 0x00};
    std::memcpy(out, header, sizeof(header));
}

WORD ReadRestOfPageIntoPool(CScanFunc* scanner) {
    ScanSessionState& s = g_session;
    if (!scanner || !scanner->Transport()) return kStatusNullHandle;
    const DWORD piece = PoolPiece(scanner);
    // The front: read and dropped until its page ends.
    const WORD drained = DrainFront(scanner, piece);
    if (drained != kStatusSuccess) {
        // The back cannot be read past a front that did not end: what the pool holds of
        // it is not the whole side.
        if (IsFailure(drained)) {
            FailFront(drained);
            FailBack(drained);
        }
        return drained;
    }
    // A back that failed already is not read on; its reads answer its failure.
    if (s.sideFailure[kBack]) return kStatusSuccess;
    // The back: every piece into the pool until its page ends.
    const WORD back = ReadBackIntoPool(scanner, piece, IsColourReorderSession(scanner));
    if (IsFailure(back)) FailBack(back);
    return back;
}

}  // namespace vq

using namespace vq;

VQ_EXPORT DWORD WINAPI SC_BeginScan(HANDLE handle, DWORD mode, DWORD scanArgA, DWORD scanArgB) {
    try {
        CScanFunc* scanner = ScannerFromHandle(handle);
        if (!scanner) {
            ClearSplitState();
            return kStatusNullHandle;
        }
        CommandLockGuard lock;
        return BeginScanLocked(scanner, mode, scanArgA, scanArgB);
    } catch (...) {
        StopAndDropReader();
        return kStatusNoObject;
    }
}

VQ_EXPORT DWORD WINAPI SC_ReadImage(HANDLE handle, DWORD maxLength, BYTE* buffer, DWORD* length, DWORD* pageEnd) {
    try {
        CScanFunc* scanner = ScannerFromHandle(handle);
        if (!scanner) return kStatusNullHandle;
        if (pageEnd) *pageEnd = 0;
        ScanSessionState& s = g_session;
        std::shared_ptr<CSCImageReader_Torvi3C> reader = CurrentScanReader();
        const bool locked = !reader;
        if (locked) LockCommand();
        const WORD compression = LastWindow().compression;
        if (compression != 0) SetReadReverse(0);
        DWORD got = 0;
        WORD status = 0;
        if (!reader || compression != 0) {
            if (s.duplex) {
                DWORD* counter = &s.jfifCounter[s.backOpen ? 1 : 0];
                const bool split = UsesSplitRead(scanner, compression);
                status = ReadWithJfif(counter, buffer, maxLength, &got, [&](BYTE* out, DWORD n, DWORD* g) {
                    return split ? SplitRead(scanner, out, n, g) : DuplexRead(scanner, out, n, g);
                });
            } else {
                status = ReadWithJfif(&LastWindow().jpegPageCounter, buffer, maxLength, &got,
                                      [&](BYTE* out, DWORD n, DWORD* g) {
                                          const DWORD side = LastWindow().marker ? 0 : 1;
                                          LONG r = scanner->ReadImage(side, out, n, ReadReverse());
                                          if (r > 0 && out && IsColourReorderSession(scanner))
                                              ReorderColours(out, static_cast<DWORD>(r));
                                          *g = r > 0 ? static_cast<DWORD>(r) : 0;
                                          return r == static_cast<LONG>(n) ? WORD(0) : ReadStatusOf(scanner);
                                      });
            }
        } else {
            BOOL end = FALSE;
            const LONG n = reader->ReadForDriver(buffer, maxLength, &end);
            if (n < 0) {
                got = 0;
                status = reader->LastStatus();
            } else {
                got = static_cast<DWORD>(n);
                status = end ? kStatusEndOfMedium : kStatusSuccess;
            }
        }
        if (length) *length = got;
        if (IsDeviceNotReady()) status = kStatusNotReadyAfterRetries;
        if (locked) UnlockCommand();
        return status;
    } catch (...) {
        return kStatusNoObject;
    }
}

VQ_EXPORT DWORD WINAPI SC_ReadImageHandle(HANDLE handle, DWORD length, HGLOBAL memory, DWORD* count) {
    try {
        CScanFunc* scanner = ScannerFromHandle(handle);
        if (!scanner) return kStatusNullHandle;
        if (g_session.duplex) return 0;
        CommandLockGuard lock;
        const LONG n = scanner->ReadImageToMemory(1, memory, length);
        if (n == static_cast<LONG>(length)) {
            if (count) *count = static_cast<DWORD>(n);
            return kStatusSuccess;
        }
        const WORD status = n < 0 ? MapScannerStatus(scanner) : ReadStatusOf(scanner);
        // The last block of a page keeps its bytes; a failure delivers none.
        if (count) *count = (status == kStatusEndOfMedium && n > 0) ? static_cast<DWORD>(n) : 0;
        return status;
    } catch (...) {
        return kStatusNoObject;
    }
}

VQ_EXPORT DWORD WINAPI SC_EndScan(HANDLE handle, DWORD finish) {
    try {
        CScanFunc* scanner = ScannerFromHandle(handle);
        if (!scanner) return kStatusNullHandle;
        CommandLockGuard lock;
        ScanSessionState& s = g_session;
        WORD result = 0;
        if (finish || !s.frontOpen) {
            FreeStaging();
            StopReaderOutsideCommandLock();
            FreeGlobal(s.duplexPage);
            s.frontOpen = 0;
            s.backOpen = 0;
            PagePool().Position = 0;
        } else {
            OpenBackSide();
            if (!(IsColourPixelType() && !RecordListsReorder(scanner))) {
                if (s.duplex && !s.pageEnd && !IsJpeg(LastWindow().compression)) {
                    result = ReadRestOfPageIntoPool(scanner);
                    s.readDone = 1;
                    if (result == kStatusSuccess) result = kStatusEndOfMedium;
                }
                PagePool().Position = 0;
            }
            if (IsColourPixelType())
                if (auto reader = CurrentScanReader())
                    if (auto* image = dynamic_cast<CRawColorImage_Duplex*>(reader->Image())) image->SetReadBackSide(1);
            if (result == kStatusEndOfMedium) result = 0;
        }
        FreeSplitBuffers();
        return result;
    } catch (...) {
        return kStatusNoObject;
    }
}

VQ_EXPORT DWORD WINAPI SC_SetCancelXfer(HANDLE handle) {
    try {
        StopAndDropReader();
        if (CScanFunc* scanner = ScannerFromHandle(handle)) {
            CommandLockGuard lock;
            const BYTE function = 1;
            SC_ScannerControl(HandleOfScanner(scanner), 4, &function);
        }
    } catch (...) {
    }
    return 1;
}
