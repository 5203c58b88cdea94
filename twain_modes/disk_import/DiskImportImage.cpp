// The image triplets: the loaded pages handed to the driver as if scanned, in blocks of
// its buffer, with their description and extended information, and the end of an import
// turned into TWAIN return and condition codes.
#include <cstring>

#include "CapContainers.h"
#include "DebugLog.h"
#include "DiskImportFiles.h"
#include "win32/clock.h"
#include "win32/memory.h"

using tvip::CMyLog;
using tvip::kLogError;

namespace CDiskImport {

// Hands loaded pages to the driver as if they came from a scanner. ImageMemXfer drives the work:
// it fetches the next page when the current one is used up, runs AfterImport once a file's last
// page is in memory, and copies the data out block by block. ImageInfo and ExtImageInfo only
// describe the page and entry held in the core at that moment, so they depend on what was loaded
// before. Failures leave their reason in the core's condition code next to the TWAIN return code.
// The message argument is ignored, and several image operations simply report success.
TW_UINT16 CSupply::DispatchImageEvent(TW_UINT16 DAT, TW_UINT16, TW_MEMREF data) {
    switch (DAT) {
        case DAT_IMAGEINFO: return ImageInfo(static_cast<pTW_IMAGEINFO>(data));
        case DAT_IMAGELAYOUT:
        case DAT_IMAGENATIVEXFER:
        case DAT_IMAGEFILEXFER:
        case DAT_PALETTE8: return TWRC_SUCCESS;
        case DAT_IMAGEMEMXFER: return ImageMemXfer(static_cast<pTW_IMAGEMEMXFER>(data));
        case DAT_EXTIMAGEINFO: return ExtImageInfo(static_cast<pTW_EXTIMAGEINFO>(data));
        default:
            CMyLog::Print(kLogError, "%s Error 0x%08X", "CCore::DispatchImageEvent", unsigned(TWCC_BADPROTOCOL));
            m_core.m_conditionCode = TWCC_BADPROTOCOL;
            return TWRC_FAILURE;
    }
}

// Describes the page now in the core without loading one. Both axes get the same resolution, and
// the compression is reported as JPEG whatever kind of file the page came from.
TW_UINT16 CSupply::ImageInfo(pTW_IMAGEINFO info) {
    if (!info) {
        m_core.m_conditionCode = TWCC_BADPROTOCOL;
        return TWRC_FAILURE;
    }
    const LoadedPage& p = m_core.m_page;
    info->XResolution = DoubleToFix32(p.resolution);
    info->YResolution = DoubleToFix32(p.resolution);
    info->ImageWidth = TW_INT32(p.width);
    info->ImageLength = TW_INT32(p.height);
    // Cleared first, so a gray page reports 8 bits for its one sample and 0 for the unused ones.
    for (auto& b : info->BitsPerSample) b = 0;
    info->BitsPerSample[0] = 8;
    info->BitsPerPixel = TW_INT16(p.bitsPerPixel);
    // Only 8 bits per pixel counts as gray; any other depth is described as RGB with three samples
    // of 8 bits.
    if (p.bitsPerPixel == 8) {
        info->SamplesPerPixel = 1;
        info->PixelType = TWPT_GRAY;
    } else {
        info->SamplesPerPixel = 3;
        info->BitsPerSample[1] = 8;
        info->BitsPerSample[2] = 8;
        info->PixelType = TWPT_RGB;
    }
    info->Compression = TWCP_JPEG;
    return TWRC_SUCCESS;
}

// Copies one block per call. With a 65536-byte buffer, a page of 100000 bytes takes two calls:
// 65536 bytes with TWRC_SUCCESS, then 34464 with TWRC_XFERDONE. The call after that starts the
// next page.
TW_UINT16 CSupply::ImageMemXfer(pTW_IMAGEMEMXFER xfer) {
    // A null buffer is accepted only together with a length of 0.
    if (!xfer || (xfer->Memory.Length && !xfer->Memory.TheMem)) {
        m_core.m_conditionCode = TWCC_BADPROTOCOL;
        return TWRC_FAILURE;
    }
    CCore& c = m_core;
    TW_UINT16 afterCode = 0;
    // Entered when there is no page or the current one has been handed out in full. It repeats
    // over skipped files until a page is ready or a result ends the transfer.
    while (!c.m_page.data || c.m_transferredBytes >= c.m_page.size) {
        c.ReleasePage();
        const TW_UINT16 load = c.m_watchMode ? LoadNextImageFileDynamic() : LoadNextImageFile();
        if (load == 0) {
            char created[64] = "";
            const FILETIME& t = c.m_currentEntry.creationTime;
            // An entry without a creation time leaves the text empty, so the log line simply lacks
            // that part.
            if (t.dwLowDateTime || t.dwHighDateTime) {
                FILETIME local = t;
                SYSTEMTIME s;
                // FILETIME is UTC; shift it by the local zone as the wall clock shows it.
                SYSTEMTIME nowLocal, nowUtc;
                FILETIME fl, fu;
                GetLocalTime(&nowLocal);
                GetSystemTime(&nowUtc);
                SystemTimeToFileTime(&nowLocal, &fl);
                SystemTimeToFileTime(&nowUtc, &fu);
                const int64_t shift = int64_t((ULONGLONG(fl.dwHighDateTime) << 32) | fl.dwLowDateTime) -
                                      int64_t((ULONGLONG(fu.dwHighDateTime) << 32) | fu.dwLowDateTime);
                const ULONGLONG v = ((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) + shift / 10000000 * 10000000;
                local.dwLowDateTime = DWORD(v);
                local.dwHighDateTime = DWORD(v >> 32);
                if (FileTimeToSystemTime(&local, &s))
                    snprintf(created, sizeof(created), ", CreatedTime %04u/%02u/%02u-%02u:%02u:%02u.%03u", s.wYear,
                             s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds);
            }
            WriteDailyLog(7001, c.m_currentImagePath.c_str(), int(m_filePageNumber ? m_filePageNumber : 1), created);
            // The file's last page is in memory: rename or move it now.
            if (PagesRemaining() == 0) afterCode = AfterImport();
        }
        // afterCode can be non-zero only when the load returned 0, so the larger value is
        // whichever of the two reports something.
        const TW_UINT16 result = load > afterCode ? load : afterCode;
        if (result == 0) break;
        c.ReleasePage();
        switch (result) {
            // This continue belongs to the while loop, not the switch: the skipped file's page is
            // gone and the next one is loaded.
            case kResultSkipped: continue;
            // A stop and an unreadable file share the condition code TWCC_PAPERJAM; the return
            // code separates them, TWRC_CANCEL here and TWRC_FAILURE below.
            case kResultStop: c.m_conditionCode = TWCC_PAPERJAM; return TWRC_CANCEL;
            case TWCC_LOWMEMORY: c.m_conditionCode = TWCC_LOWMEMORY; return TWRC_CANCEL;
            case kResultNoFolder:
            case kResultUnreadable: c.m_conditionCode = TWCC_PAPERJAM; return TWRC_FAILURE;
            case kResultListEmpty:
            case kResultWaitTimeOut:
            case kResultEndMark: {
                // An empty list, a wait that timed out and the end mark all end the import alike,
                // with the details in the extended status. Copying bytes fixes their order in
                // memory, whatever the machine's byte order.
                static const BYTE kWord[4] = {0x03, 0x00, 0x80, 0x03};
                c.m_conditionCode = TWCC_OPERATIONERROR;
                std::memcpy(&c.m_extStatus1, kWord, 4);
                std::memcpy(&c.m_extStatus2, kWord, 4);
                c.m_extStatus3 = 0x0020;
                return TWRC_FAILURE;
            }
            // Other results serve directly as the condition code.
            default: c.m_conditionCode = result; return TWRC_FAILURE;
        }
    }
    // No bytes sent yet means this is the page's first block, so the counters move before any
    // copying. The sheet count rises only with a file's last page: a file of three pages adds
    // three pages but one sheet.
    if (c.m_transferredBytes == 0) {
        ++c.m_pageNumber;
        ++c.m_pagesTransferred;
        if (PagesRemaining() == 0) ++c.m_sheetCount;
    }
    const TW_UINT32 remaining = c.m_page.size - c.m_transferredBytes;
    if (remaining > 0) {
        const TW_UINT32 length = xfer->Memory.Length;  // a packed field: copied, not bound
        const TW_UINT32 n = remaining < length ? remaining : length;
        xfer->Compression = TWCP_JPEG;
        // A block of a JPEG stream is a plain range of bytes, so it has no rows, columns or
        // offsets to report. BytesWritten is the field that counts.
        xfer->BytesPerRow = xfer->Columns = xfer->Rows = xfer->XOffset = xfer->YOffset = 0xFFFFFFFFu;
        xfer->BytesWritten = n;
        TW_MEMREF to = xfer->Memory.TheMem;
        if (n) std::memcpy(to, c.m_page.data + c.m_transferredBytes, n);
        c.m_transferredBytes += n;
    }
    // The page stays in memory after TWRC_XFERDONE and is released by the next transfer call, so
    // its description can still be asked for in between.
    return c.m_transferredBytes >= c.m_page.size ? TWRC_XFERDONE : TWRC_SUCCESS;
}

// Fills in the requested entries one by one. A value that is unknown or unavailable is marked in
// its own ReturnCode, while the call as a whole still succeeds.
TW_UINT16 CSupply::ExtImageInfo(pTW_EXTIMAGEINFO info) {
    if (!info) {
        m_core.m_conditionCode = TWCC_BADPROTOCOL;
        return TWRC_FAILURE;
    }
    const CCore& c = m_core;
    for (TW_UINT32 i = 0; i < info->NumInfos; ++i) {
        TW_INFO& r = info->Info[i];
        // Defaults for the cases below, which change only what differs: a 32-bit value of 0, one
        // item, success.
        r.ItemType = TWTY_UINT32;
        r.NumItems = 1;
        r.ReturnCode = TWRC_SUCCESS;
        r.Item = 0;
        switch (r.InfoID) {
            case TWEI_DESKEWSTATUS:
                r.ItemType = TWTY_UINT16;
                // The companion's value is used only with automatic border detection on, giving 2
                // or 0; otherwise the entry holds 1 and is marked as not available.
                if (c.m_autoBorderDetection) {
                    r.Item = m_companion.value16 ? 2 : 0;
                } else {
                    r.Item = 1;
                    r.ReturnCode = TWRC_DATANOTAVAILABLE;
                }
                break;
            case TWEI_SKEWORIGINALANGLE: r.ReturnCode = TWRC_DATANOTAVAILABLE; break;
            case TWEI_DOCUMENTNUMBER: r.Item = c.m_documentNumber; break;
            case TWEI_PAGENUMBER: r.Item = c.m_pageNumber; break;
            case TWEI_CAMERA: {
                r.ItemType = TWTY_STR255;
                // GHND gives a movable, zeroed block. On success its handle, not the locked
                // pointer, goes into Item and the block is left for the receiver; only a failed
                // lock frees it here.
                HGLOBAL block = GlobalAlloc(GHND, 256);
                char* text = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
                if (!text) {
                    if (block) GlobalFree(block);
                    r.ReturnCode = TWRC_FAILURE;
                    break;
                }
                // Color or grayscale follows the pixel type set in the core, not the bit depth of
                // the loaded page.
                snprintf(text, 256, "%s%s", c.m_pixelType == TWPT_RGB ? "/Camera_Color_" : "/Camera_Grayscale_",
                         c.m_currentEntry.front ? "Front" : "Rear");
                GlobalUnlock(block);
                r.Item = reinterpret_cast<TW_UINTPTR>(block);
                break;
            }
            case TWEI_FRAMENUMBER: r.ItemType = TWTY_UINT16; r.Item = 1; break;
            case TWEI_FRAME: {
                r.ItemType = TWTY_FRAME;
                HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(TW_FRAME));
                auto* frame = block ? static_cast<TW_FRAME*>(GlobalLock(block)) : nullptr;
                if (!frame) {
                    if (block) GlobalFree(block);
                    r.ReturnCode = TWRC_FAILURE;
                    break;
                }
                frame->Left = DoubleToFix32(c.m_frame.left);
                frame->Top = DoubleToFix32(c.m_frame.top);
                // The core keeps left, top, width and height, while TW_FRAME wants edges: left 0.5
                // and width 8 give right 8.5.
                frame->Right = DoubleToFix32(c.m_frame.left + c.m_frame.width);
                frame->Bottom = DoubleToFix32(c.m_frame.top + c.m_frame.height);
                GlobalUnlock(block);
                r.Item = reinterpret_cast<TW_UINTPTR>(block);
                break;
            }
            // Item keeps the preset 0, which is TWPF_CHOCOLATE.
            case TWEI_PIXELFLAVOR: r.ItemType = TWTY_UINT16; break;
            case TWEI_PAGESIDE: r.Item = c.m_currentEntry.front ? 1 : 2; break;
            case 0x8001: r.Item = m_companion.value5; break;
            case 0x8002: r.Item = m_companion.value6; break;
            case 0x8003:
                // Scales from 1200 per inch to the companion's own resolution and drops the
                // fraction: 1000 at 200 gives 166. A companion without a resolution gives 0.
                r.Item = static_cast<TW_UINT32>(double(m_companion.value8) / 1200.0 * m_companion.xResolution);
                break;
            case 0x8004: r.Item = c.m_page.width; break;
            case 0x8005: r.Item = c.m_page.height; break;
            case 0x8006: r.Item = m_companion.value56 ? 2 : 0; break;
            case 0x8801:
                // With automatic discarding on, 1 stands for a marked entry and 0 for an unmarked
                // one; 2 means the setting is not automatic, so the mark is not consulted.
                r.Item = c.m_autoDiscardBlankPages == TWBP_AUTO ? (c.m_currentEntry.mark ? 1 : 0) : 2;
                break;
            default: r.ReturnCode = TWRC_INFONOTSUPPORTED; break;
        }
    }
    return TWRC_SUCCESS;
}

}  // namespace CDiskImport
