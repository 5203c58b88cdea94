// The scan session: SC_BeginScan starts a scan and prepares its buffers, SC_ReadImage (or
// SC_ReadImageHandle) hands the page to the driver block by block, SC_EndScan ends a page
// or the session, SC_SetCancelXfer cancels. One session per process; its state is guarded
// by the command lock, the reader object by the session lock.
//
// In a duplex session the scanner delivers both sides at once: while the front is read,
// the back is kept in the page pool (TempBuffer.h) and served when the back is read.
// Colour scans that need line reassembly are read by a reader thread into a colour image
// (Colour.h, FamilyReader.h).
#pragma once

#include <memory>
#include <vector>

#include "win32/types.h"

namespace vq {

class CScanFunc;
class CSCImageReader;
class CSCImageReader_Torvi3C;

constexpr DWORD kDefaultScanBlockSize = 0x8000;
constexpr WORD kStatusBackAlreadyStarted = 257;
constexpr DWORD kJfifHeaderBytes = 20;
// The header's last two bytes take the place of the stream's own SOI.
constexpr DWORD kJfifShift = 18;

// The marker state of the split read of an interleaved two-side JPEG stream; it carries
// over from one read to the next.
struct JpegSplitState {
    bool headerDone = false;      // the SOS segment has been passed
    bool otherOpen = false;       // the open restart interval belongs to the other side
    BYTE counter[2] = {0, 0};     // renumbering counters: requested side, other side
    // The code byte of the requested side's last restart marker waits until that side
    // gets more data (then it goes out) or the stream ends (then it becomes EOI), so the
    // side ends with EOI whichever read sees the stream's end.
    bool pending = false;
    BYTE pendingCode = 0;
    std::vector<BYTE> carry;      // the start of a marker or segment cut by the block end
    std::vector<BYTE> mine;       // the split buffers, made on first use
    std::vector<BYTE> other;
    bool allocated = false;
};

struct ScanSessionState {
    BOOL duplex = 0;
    BOOL frontOpen = 0;
    BOOL backOpen = 0;
    BOOL pageEnd = 0;
    BOOL readDone = 0;
    DWORD blockSize = kDefaultScanBlockSize;
    // The staging buffer: block-size bytes of movable memory, its read pointer and count.
    HGLOBAL staging = nullptr;
    BYTE* stagingData = nullptr;
    DWORD stagingRead = 0;
    DWORD stagingLeft = 0;
    HGLOBAL duplexPage = nullptr;
    DWORD jfifCounter[2] = {0, 0};  // front, back of a duplex sheet
    // The status with which a side of the current duplex sheet failed (front, back; 0: it
    // has not): a side whose data did not arrive whole answers it on every read, so that
    // the driver never gets another sheet's bytes, or none, as a good page.
    WORD sideFailure[2] = {0, 0};
    JpegSplitState split;
    WORD splitMode = 0;             // the mode word of SC_Escape function 14
    std::shared_ptr<CSCImageReader_Torvi3C> reader;
};

// The process-wide session (callers hold the command lock).
ScanSessionState& ScanSession();

// The session's transfer unit (0x8000 at load); the scanner record completion sets it.
void SetScanBlockSize(DWORD size);
DWORD ScanBlockSize();
// SC_Escape function 1: no sheet is open.
void ClearSheetFlags();
// SC_Escape function 14 stores the mode word that sends JPEG pages past the split read.
void SetSplitReadMode(WORD mode);
// Reads what is left of the current page into the page pool: the front is drained, the
// back stored (SC_EndScan, SC_Escape function 0x1308). 0, 8 or a status.
WORD ReadRestOfPageIntoPool(CScanFunc* scanner);
// The current reader, if any (shared: a read in progress keeps it alive).
std::shared_ptr<CSCImageReader_Torvi3C> CurrentScanReader();
// Stops and frees the reader thread of the session under the session lock, without
// waiting for the command lock; SC_Terminate calls it before it closes the locks.
void StopScanReader();
// Back to the state at load (tests).
void ResetScanSession();

// Helpers of the reads, shared with the split read.
// Whether the session rearranges the colours of what it reads.
bool IsColourReorderSession(CScanFunc* scanner);
// Rearranges whole 3-byte pixels from the scanner's colour order to the transfer order.
void ReorderColours(BYTE* data, DWORD length);
void ReorderColours(BYTE* data, DWORD length, DWORD from, DWORD to);
// Writes SOI and the JFIF APP0 segment (20 bytes) with the given densities.
void WriteJfifHeader(BYTE* out, WORD xDensity, WORD yDensity);
// Splits `length` bytes of an interleaved two-side stream: the requested side's bytes go
// to `mine`, the other side's to `other` (both appended). The SOF0 width is halved in
// `data`; a marker or header segment cut by the end of the data waits in the state.
void SplitJpegStream(JpegSplitState& state, BYTE* data, DWORD length, std::vector<BYTE>& mine,
                     std::vector<BYTE>& other);

}  // namespace vq
