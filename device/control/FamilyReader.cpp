/*
 * Reads three-byte pixels from the scanner in blocks of whole lines and spreads them over separate
 * colour plane buffers. PrepareImage sets the line width and may enlarge the block, and both loops
 * take their fixed request length from those values, so it must run before them. Each pass reads a
 * block, stores it through Split, and treats an answer of another length than requested as a
 * reason to look at the recorded status. Once the page has ended, a loop does not return: it keeps
 * waking the planes until m_running is cleared.
 */
#include "FamilyReader.h"

#include <algorithm>

#include "Frame.h"
#include "ScanFunc.h"
#include "GeometryExports.h"
#include "capabilities/ScannerRecord.h"
#include "win32/clock.h"

namespace vq {

namespace {
constexpr WORD kFamilyEndOfMediumCheck = 16;
constexpr BYTE kEndOfMediumBit = 0x40;
constexpr DWORD kNoDataWaitMs = 10;
constexpr DWORD kEndedWaitMs = 100;

// End of medium is the normal end of a page, so it must not mark the image aborted.
bool IsError(WORD status) { return status != kStatusSuccess && status != kStatusEndOfMedium; }
}  // namespace

CSCImageReader_Torvi3C::CSCImageReader_Torvi3C(CScanFunc* scanner, CRawColorImage* image, DWORD blockSize,
                                               BOOL duplex)
    : CSCImageReader(scanner, image, blockSize, duplex) {}

BOOL CSCImageReader_Torvi3C::PrepareImage(const CSCPixelInfo_Torvi3C& record) {
    const BYTE code = record.GetLineOrderCode();
    const DWORD type = code == 1 ? 2 : code == 5 ? 6 : 1;
    CRawColorImage* image = ColourImage();
    if (!image) return 1;
    image->Reset();
    // Stays 0 when the image has no colour offset object, which leaves the line count below
    // unreduced.
    LONG maximum = 0;
    if (CColorOffset* offset = image->GetColorOffset()) {
        offset->Setup(type, LastWindow().yResolution, record.GetLineGap(), record.GetSecondLineGap());
        offset->GetInitialOffsets(&maximum, nullptr, nullptr, nullptr, nullptr);
    }
    const DWORD pixels = record.GetPixelsPerLine();
    const DWORD lines = record.GetLinesPerPage();
    image->SetBytesPerLine(pixels);
    // The largest starting offset is taken off the page length: 100 lines with a maximum of 8 give
    // 92. A maximum of 100 or more gives 0, because the unsigned subtraction would otherwise wrap.
    image->SetLines(maximum > 0 && static_cast<DWORD>(maximum) < lines ? lines - maximum : (maximum > 0 ? 0 : lines));
    // Transfers carry whole lines; a line longer than the block gets a block of its own.
    const ULONGLONG lineBytes = 3ull * pixels;
    // A line above kMaxImageBufferSize leaves the block as it is. TransferLength then answers 0
    // and the loops end the page as aborted without reading.
    if (lineBytes > m_blockSize && lineBytes <= kMaxImageBufferSize) m_blockSize = static_cast<DWORD>(lineBytes);
    return 1;
}

DWORD CSCImageReader_Torvi3C::TransferLength() const {
    const ULONGLONG lineBytes = 3ull * m_image->BytesPerLine;
    if (lineBytes == 0 || lineBytes > m_blockSize) return 0;
    // Rounds the block down to whole lines: with a block of 65536 bytes and 2550 pixels a line has
    // 7650 bytes, so 8 lines or 61200 bytes are requested.
    return static_cast<DWORD>((m_blockSize / lineBytes) * lineBytes);
}

DWORD CSCImageReader_Torvi3C::Split(const BYTE* data, DWORD length, int first) {
    CRawColorImage* image = ColourImage();
    const DWORD pixels = image->BytesPerLine;
    const DWORD lineBytes = 3 * pixels;
    if (lineBytes == 0) return 0;

    // The image is locked first, then the planes in index order. The pointers are kept in a local
    // array so that the unlocking at the end releases exactly the buffers locked here.
    image->Lock();
    CImageBuffer* routed[6];
    for (int i = 0; i < 6; ++i) {
        routed[i] = image->RoutingAt(i);
        if (routed[i]) routed[i]->Lock();
    }
    CImageBuffer* first3[3] = {routed[first], routed[first + 1], routed[first + 2]};
    DWORD count = 0;
    if (first3[0] && first3[1] && first3[2]) {
        // Whole lines, then the whole pixels of the rest; one or two bytes left over go.
        count = (length / lineBytes) * pixels + (length % lineBytes) / 3;
        // Nothing is written past a plane: what does not fit is discarded for all three.
        for (CImageBuffer* plane : first3) {
            // The smallest room decides for all three planes, which keeps them at the same pixel:
            // rooms of 500, 480 and 500 cut 600 pixels to 480. A plane without data or with a
            // negative position brings the count to 0.
            const LONG pos = plane->WritePosLocked();
            const DWORD room = pos < 0 ? 0 : plane->GetSize() - static_cast<DWORD>(pos);
            if (pos < 0 || !plane->GetData()) count = 0;
            count = std::min(count, room);
        }
        if (count) {
            BYTE* p0 = first3[0]->GetData() + first3[0]->WritePosLocked();
            BYTE* p1 = first3[1]->GetData() + first3[1]->WritePosLocked();
            BYTE* p2 = first3[2]->GetData() + first3[2]->WritePosLocked();
            for (DWORD i = 0; i < count; ++i) {
                // The first byte of a pixel goes to the third plane of the group and the last byte
                // to the first.
                p2[i] = data[3 * i];
                p1[i] = data[3 * i + 1];
                p0[i] = data[3 * i + 2];
            }
            // The position moves under the same lock as the copy, so whoever takes the plane lock
            // next finds the bytes and the position in step.
            for (CImageBuffer* plane : first3) plane->AdvanceWritePosLocked(count);
        }
    }
    image->Unlock();
    for (CImageBuffer* plane : routed)
        if (plane) plane->Unlock();
    return count;
}

// Both marks are set before the wake and under the plane's lock, so a woken thread that takes the
// lock sees the abort together with the end. Routing entries without a buffer are skipped.
void CSCImageReader_Torvi3C::EndPlanes(int first, int count, bool aborted) {
    CRawColorImage* image = ColourImage();
    for (int i = first; i < first + count; ++i) {
        CImageBuffer* plane = image->RoutingAt(i);
        if (!plane) continue;
        plane->Lock();
        if (aborted) plane->SetAbortedLocked(TRUE);
        plane->SetEndOfImageLocked(TRUE);
        plane->WakeLocked();
        plane->Unlock();
    }
}

void CSCImageReader_Torvi3C::WakePlanes() {
    CRawColorImage* image = ColourImage();
    for (int i = 0; i < 6; ++i)
        if (CImageBuffer* plane = image->RoutingAt(i)) plane->Wake();
}

BOOL CSCImageReader_Torvi3C::SimplexLoop() {
    ClearStatuses();
    CRawColorImage* image = ColourImage();
    const DWORD request = TransferLength();
    const DWORD side = LastWindow().marker ? 0 : 1;
    const SCANNER_TABLE* record = m_scanner ? m_scanner->Record() : nullptr;
    bool ended = false;
    while (m_running.load()) {
        if (ended) {
            WakePlanes();
            Pause(kEndedWaitMs);
            continue;
        }
        const LONG n = request ? ReadBlock(m_block, request, side) : -1;
        // A stop during the read discards the block and leaves the end marks unset.
        if (!m_running.load()) break;
        if (n > 0) Split(m_block, static_cast<DWORD>(n), 0);
        const BYTE* sense = m_scanner ? m_scanner->LastSense() : nullptr;
        // For this family a block of full length can also be the last one, so the sense bit is
        // tested as well as the length.
        const bool endOfMedium =
            record && record->wFamily == kFamilyEndOfMediumCheck && sense && (sense[2] & kEndOfMediumBit);
        if (n != static_cast<LONG>(request) || endOfMedium) {
            ended = true;
            // The data is already in the planes here. If 61200 bytes were requested and 15300 came
            // with end of medium, 5100 pixels per plane are offered to Split first and the page
            // then ends without an abort.
            const bool aborted = request == 0 || IsError(RecordedStatus());
            if (aborted) image->SetAborted(TRUE);
            image->SetEndOfImage(TRUE);
            EndPlanes(0, 3, aborted);
        }
    }
    return 1;
}

// The sides alternate block by block. Each side ends on its own: a side that has ended is
// no longer read, and the page ends when both have (or at the first failure).
BOOL CSCImageReader_Torvi3C::DuplexLoop() {
    ClearStatuses();
    auto* image = static_cast<CRawColorImage_Duplex*>(ColourImage());
    const DWORD request = TransferLength();
    bool sideEnded[2] = {false, false};  // front, back
    // No whole line fits the block, so both sides are ended as aborted before the first read.
    bool pageEnded = request == 0;
    if (pageEnded) {
        image->SetAborted(TRUE);
        image->SetEndOfImage(TRUE);
        EndPlanes(0, 6, true);
    }
    int side = 1;  // 1 front, 2 back
    while (m_running.load()) {
        if (pageEnded) {
            WakePlanes();
            Pause(kEndedWaitMs);
            continue;
        }
        // The other side is still open here, since the page counts as ended once both are. After
        // the front ends, each pass switches back to side 2 and the back is read alone.
        if (sideEnded[side - 1]) side = side == 1 ? 2 : 1;
        const bool front = side == 1;
        const LONG n = ReadBlock(m_block, request, front ? 1 : 0);
        if (!m_running.load()) break;
        bool sideEnds = false;
        bool noData = false;
        if (n != static_cast<LONG>(request)) {
            const WORD status = RecordedStatus();
            if (status == kStatusNoDataYet) {
                noData = true;
            } else if (status == kStatusEndOfMedium || status == kStatusSuccess) {
                sideEnds = true;
            } else {
                // A failure on one side aborts all six planes, and the continue skips Split, so
                // bytes that came with the failing answer are not stored.
                pageEnded = true;
                image->SetAborted(TRUE);
                image->SetEndOfImage(TRUE);
                EndPlanes(0, 6, true);
                continue;
            }
        }
        if (n > 0) {
            // What came before a "no data yet" answer is kept too.
            if (front)
                image->SelectFront();
            else
                image->SelectBack();
            // Routing entries 0 to 2 belong to the front and 3 to 5 to the back.
            Split(m_block, static_cast<DWORD>(n), front ? 0 : 3);
        }
        if (sideEnds) {
            sideEnded[side - 1] = true;
            // The planes of this side end at once, while the image itself waits for the second
            // side.
            EndPlanes(front ? 0 : 3, 3, false);
            if (sideEnded[0] && sideEnded[1]) {
                pageEnded = true;
                image->SetEndOfImage(TRUE);
            }
        }
        if (noData) Pause(kNoDataWaitMs);
        side = front ? 2 : 1;
    }
    return 1;
}

}  // namespace vq
