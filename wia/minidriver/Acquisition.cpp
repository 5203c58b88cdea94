// A WIA client's scan: the feeder's page loop, each page from the device-access layer into
// the transfer buffer (file transfers) or through the client's callback, the line layout
// of the bitmap formats, and the item size that the property code keeps current.
#include <cstring>
#include <vector>

#include "CommandKinds.h"
#include "DriverBuild.h"
#include "DriverLog.h"
#include "WiaScannerDevice.h"
#include "com/com.h"

namespace wiadrv {

// Process-wide mark that a scan is running. drvAcquireItemData sets it together with
// FakeScanner_SetAcquiring(1), once the buffer and image information are ready, and clears both
// together. The one exit that can leave them set is the normal end with a back side still pending.
std::atomic<LONG> g_bAcquiring{0};

namespace {

// Command codes for DeviceCommand. They are sent as a pair around a scan, and only in builds whose
// acquisitionMode is set.
constexpr int kAcquisitionBegins = 41;
constexpr int kAcquisitionEnds = 42;
// Two values because the measured length is truncated to whole hundredths: the test asks for more
// than 1168, and the replacement length is computed from 1169. At 300 lines per inch, 3506 lines
// measure 1168 and stay, while 3507 measure 1169 and come out as 3507 again.
constexpr LONG kFlatbedMaxHundredthsOfInch = 1168;
constexpr LONG kFlatbedLengthHundredths = 1169;

bool IsBitmap(const GUID& format) { return format == WiaImgFmt_BMP || format == WiaImgFmt_MEMORYBMP; }

}  // namespace

// Spreads tightly packed lines to their padded length inside the same buffer and returns the new
// byte count. The buffer must have room for alignedLine times the number of lines; the callers
// ensure this by sizing their requests in padded lines. With rawLine 5, alignedLine 8 and length
// 10, the second line moves from offset 5 to 8 and the result is 16. Arguments that make no sense
// return the length unchanged.
LONG AlignInPlace(BYTE* buffer, LONG length, LONG alignedLine, LONG rawLine) {
    if (!buffer || length <= 0 || rawLine <= 0 || alignedLine < rawLine) return length;
    // A raw line that is already a multiple of four needs no padding, so the data stays where it
    // is.
    if (rawLine % 4 == 0) return length;
    // Counts whole lines only; bytes of an incomplete last line are not part of the returned
    // length.
    const LONG lines = length / rawLine;
    // Last line first, so no line is overwritten before it moved; the pads become zero.
    for (LONG i = lines - 1; i >= 0; --i) {
        BYTE* to = buffer + static_cast<size_t>(i) * alignedLine;
        // Source and target can overlap, as with bytes 5 to 9 moving to 8 to 12, so memmove is
        // required rather than memcpy.
        std::memmove(to, buffer + static_cast<size_t>(i) * rawLine, static_cast<size_t>(rawLine));
        std::memset(to + rawLine, 0, static_cast<size_t>(alignedLine - rawLine));
    }
    return alignedLine * lines;
}

// Accepts only the pairs of transfer type and format that the scan code can serve: file with BMP
// or TIFF, callback with memory bitmap, and both multipage types with TIFF. Other transfer types
// pass without a format check. drvAcquireItemData calls this before it first dereferences the
// transfer context, so the null test here protects the code after it.
HRESULT ValidateDataTransferContext(PMINIDRV_TRANSFER_CONTEXT transfer, IWiaLog* log) {
    if (!transfer || transfer->lSize != static_cast<LONG>(sizeof(MINIDRV_TRANSFER_CONTEXT))) {
        LogError(log, "ValidateDataTransferContext, invalid data transfer context");
        return E_INVALIDARG;
    }
    const GUID& f = transfer->guidFormatID;
    switch (transfer->tymed) {
    case TYMED_FILE:
        if (f != WiaImgFmt_BMP && f != WiaImgFmt_TIFF) {
            LogError(log, "ValidateDataTransferContext, invalid format for TYMED_FILE");
            return E_INVALIDARG;
        }
        break;
    case TYMED_MULTIPAGE_FILE:
        if (f != WiaImgFmt_TIFF) {
            LogError(log, "ValidateDataTransferContext, invalid format for TYMED_MULTIPAGE_FILE");
            return E_INVALIDARG;
        }
        break;
    case TYMED_CALLBACK:
        if (f != WiaImgFmt_MEMORYBMP) {
            LogError(log, "ValidateDataTransferContext, invalid format for TYMED_CALLBACK");
            return E_INVALIDARG;
        }
        break;
    case TYMED_MULTIPAGE_CALLBACK:
        if (f != WiaImgFmt_TIFF) {
            LogError(log, "ValidateDataTransferContext, invalid format for TYMED_MULTIPAGE_CALLBACK");
            return E_INVALIDARG;
        }
        break;
    default:
        break;
    }
    return S_OK;
}

// Exchanges the first and third byte of each three-byte pixel in place. The buffer must start on a
// pixel boundary; one or two bytes left over at the end are not touched.
void CWIAScannerDevice::SwapBuffer24(BYTE* buffer, LONG length) {
    if (!buffer) return;
    for (LONG i = 0; i + 2 < length; i += 3) {
        const BYTE t = buffer[i];
        buffer[i] = buffer[i + 2];
        buffer[i + 2] = t;
    }
}

// Turns the finished image upside down by exchanging lines from both ends towards the middle,
// because a bitmap with a positive height stores its bottom line first. It works on the padded
// line length, so it must run after AlignInPlace has handled the whole page. When a check fails
// the image is left as it is and no error is reported.
void CWIAScannerDevice::VerticalFlip(MINIDRV_ITEM_CONTEXT* item, PMINIDRV_TRANSFER_CONTEXT transfer) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::VerticalFlip");
    if (!item || !transfer || !transfer->pTransferBuffer) return;
    // In a file transfer the BITMAPINFOHEADER follows the file header; in a TYMED_HGLOBAL transfer
    // it is at the start of the buffer.
    LONG infoOffset = 0;
    if (transfer->tymed == TYMED_FILE)
        infoOffset = sizeof(BITMAPFILEHEADER);
    else if (transfer->tymed != TYMED_HGLOBAL)
        return;
    if (transfer->lBufferSize < infoOffset + static_cast<LONG>(sizeof(BITMAPINFOHEADER))) return;
    BITMAPINFOHEADER info;
    // Copied out instead of read through a pointer, since behind the 14-byte file header the
    // structure is not aligned for its LONG fields.
    std::memcpy(&info, transfer->pTransferBuffer + infoOffset, sizeof(info));
    // A negative height marks a top-down bitmap; only the number of lines matters here.
    const LONG h = info.biHeight < 0 ? -info.biHeight : info.biHeight;
    const LONG line = item->lBytesPerScanLine;
    if (h <= 1 || line <= 0 || transfer->lHeaderSize < 0) return;
    // Only the lines that lie within the buffer are exchanged.
    const long long room = static_cast<long long>(transfer->lBufferSize) - transfer->lHeaderSize;
    if (static_cast<long long>(h) * line > room) return;
    std::vector<BYTE> temp;
    // The exception is caught here so that it can't leave through the driver's COM entry point;
    // the page then stays unflipped.
    try {
        temp.assign(static_cast<size_t>(line), 0);
    } catch (...) {
        LogError(m_pIWiaLog, "VerticalFlip, LocalAlloc failed allocating %d bytes", line);
        return;
    }
    BYTE* pixels = transfer->pTransferBuffer + transfer->lHeaderSize;
    // With an odd number of lines the middle one stays: for h = 5 the pairs are 0 and 4, then 1
    // and 3.
    for (LONG top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
        BYTE* a = pixels + static_cast<size_t>(top) * line;
        BYTE* b = pixels + static_cast<size_t>(bottom) * line;
        std::memcpy(temp.data(), a, static_cast<size_t>(line));
        std::memcpy(a, b, static_cast<size_t>(line));
        std::memcpy(b, temp.data(), static_cast<size_t>(line));
    }
}

// Sends the header as the first piece of a callback transfer. The client receives lines in the
// order they were scanned and nothing is flipped afterwards, so a bitmap header gets a negative
// height instead: 3507 becomes -3507.
HRESULT CWIAScannerDevice::SendBitmapHeader(PMINIDRV_TRANSFER_CONTEXT transfer) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::SendBitmapHeader");
    if (!transfer->pTransferBuffer || transfer->lHeaderSize < 0 || transfer->lHeaderSize > transfer->lBufferSize)
        return E_INVALIDARG;
    // The height occupies bytes 8 to 11 of a BITMAPINFOHEADER, so the header must have at least 12
    // bytes. This relies on the buffer starting with that structure, with no file header before
    // it.
    if (IsBitmap(transfer->guidFormatID) && transfer->lHeaderSize >= 12) {
        // The header then describes a top-down image.
        LONG height = 0;
        std::memcpy(&height, transfer->pTransferBuffer + 8, sizeof(height));
        height = -height;
        std::memcpy(transfer->pTransferBuffer + 8, &height, sizeof(height));
    }
    const HRESULT hr = transfer->pIWiaMiniDrvCallBack->MiniDrvCallback(
        IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, 0, 0, transfer->lHeaderSize, transfer, 0);
    // Counting the header here makes the first image data go out at the offset just behind it.
    if (hr == S_OK) transfer->cbOffset += transfer->lHeaderSize;
    return hr;
}

// Scans one page into the transfer buffer behind the header, chunk after chunk, then flips a BMP
// and writes the page to the file. The client's callback gets progress messages only, no data. A
// cancel returns S_FALSE, which is a success code, so the caller must test for it separately from
// FAILED.
HRESULT CWIAScannerDevice::ScanItem(MINIDRV_ITEM_CONTEXT* item, PMINIDRV_TRANSFER_CONTEXT transfer, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::ScanItem");
    // The raw line may not be longer than the padded one, or a request counted in padded lines
    // could exceed the space left.
    if (!item || !transfer || !transfer->pTransferBuffer || transfer->lHeaderSize < 0 ||
        transfer->lHeaderSize > transfer->lBufferSize || item->lBytesPerScanLine <= 0 ||
        item->lBytesPerScanLineRaw <= 0 || item->lBytesPerScanLineRaw > item->lBytesPerScanLine)
        return E_INVALIDARG;
    BYTE* dest = transfer->pTransferBuffer + transfer->lHeaderSize;
    LONG space = transfer->lBufferSize - transfer->lHeaderSize;
    LONG written = transfer->lHeaderSize;
    const bool bitmap = IsBitmap(transfer->guidFormatID);
    // TIFF stores colour pixels red first and bitmaps blue first, so the exchange is limited to
    // 24-bit TIFF.
    const bool swap = transfer->lDepth == 24 && transfer->guidFormatID == WiaImgFmt_TIFF;
    HRESULT hr = S_OK;
    bool cancelled = false;
    bool first = true;
    LONG got = 0;
    while (first || got > 0) {
        // The number of lines is counted at padded length, but the scanner is asked for raw bytes,
        // which leaves room for AlignInPlace. With 100 bytes available, raw 5 and padded 8, that
        // is 12 lines: 60 bytes are requested and grow to 96. The result is 0 when not even one
        // line fits, and the loop ends.
        const LONG request = (std::min(m_lTransferBufferSize, space) / item->lBytesPerScanLine) *
                             item->lBytesPerScanLineRaw;
        if (request <= 0) break;
        got = 0;
        // The first argument follows the course of the page: 0 for the first chunk, 1 for later
        // ones, and 3 in the closing call after the loop.
        hr = m_pScanAPI->FakeScanner_ScanData(first ? 0 : 1, dest, request, &got);
        first = false;
        if (FAILED(hr)) {
            if (devErrVal) *devErrVal = hr;
            LogError(m_pIWiaLog, "ScanItem, data transfer failed, status: 0x%X", static_cast<unsigned>(hr));
            break;
        }
        if (got <= 0) break;
        if (got > request) got = request;  // never past what was asked
        if (swap) SwapBuffer24(dest, got);
        if (bitmap) got = AlignInPlace(dest, got, item->lBytesPerScanLine, item->lBytesPerScanLineRaw);
        // From here got is the padded size, so position, space and total all count bytes as they
        // lie in the buffer.
        dest += got;
        space -= got;
        written += got;
        if (transfer->pIWiaMiniDrvCallBack) {
            LONG percent = 0;
            // The header counts as done: a 1000-byte buffer with a 40-byte header and 480 image
            // bytes gives 52 percent. The 64-bit product keeps large images from overflowing.
            if (transfer->lBufferSize)
                percent = static_cast<LONG>(static_cast<long long>(transfer->lBufferSize - space) * 100 /
                                            transfer->lBufferSize);
            else
                LogWarning(m_pIWiaLog, "ScanItem, lBufferSize is 0");
            const HRESULT cb = transfer->pIWiaMiniDrvCallBack->MiniDrvCallback(
                IT_MSG_STATUS, IT_STATUS_TRANSFER_TO_CLIENT, percent, 0, 0, nullptr, 0);
            // S_FALSE from the callback is the client's request to stop. The flag passes it on to
            // the device layer, and cancelled is needed because SUCCEEDED(S_FALSE) is true and
            // would let the partial page be written.
            if (cb == S_FALSE) {
                LogTrace(m_pIWiaLog, kProgressDetail, "ScanItem, Transfer canceled by client (IT_MSG_STATUS callback)");
                m_pScanAPI->m_bCancelRequested = TRUE;
                hr = S_FALSE;
                cancelled = true;
                break;
            }
            if (FAILED(cb)) {
                LogError(m_pIWiaLog, "ScanItem, MiniDrvCallback failed (IT_MSG_STATUS callback)");
                LogHResult(m_pIWiaLog, cb);
                hr = cb;
                break;
            }
        }
    }
    if (!cancelled && SUCCEEDED(hr)) {
        // Only the BMP file format is turned; a memory bitmap keeps the scanned line order.
        if (transfer->guidFormatID == WiaImgFmt_BMP) VerticalFlip(item, transfer);
        if (!transfer->bClassDrvAllocBuf) {
            // The size is set to the bytes really produced, header included, before the page is
            // written. A buffer supplied through bClassDrvAllocBuf is not written here.
            transfer->lItemSize = written;
            LogTrace(m_pIWiaLog, kProgressDetail, "ScanItem, Final lItemSize = %d bytes", written);
            const HRESULT w = wiasWritePageBufToFile(transfer);
            if (FAILED(w)) {
                LogError(m_pIWiaLog, "ScanItem, WritePageBufToFile failed");
                LogHResult(m_pIWiaLog, w);
            }
            LogTrace(m_pIWiaLog, kProgressDetail, "ScanItem, page %d", transfer->lPage);
        }
    }
    // Once the loop has been reached, the session is closed on success, cancel and failure alike.
    // If closing fails, that error replaces the earlier result.
    LONG none = 0;
    const HRESULT end = m_pScanAPI->FakeScanner_ScanData(3, nullptr, 0, &none);
    if (FAILED(end)) {
        LogError(m_pIWiaLog, "ScanItem, Ending a scanning session failed");
        hr = end;
    }
    return hr;
}

// Scans one page and hands the data to the client chunk by chunk. Unlike ScanItem, it refills the
// transfer buffer from its start each time, and cbOffset tells the client where the chunk belongs
// in the image. The header goes out first and uses the same buffer, so it must be sent before the
// first scan call overwrites it.
HRESULT CWIAScannerDevice::ScanItemCB(MINIDRV_ITEM_CONTEXT* item, PMINIDRV_TRANSFER_CONTEXT transfer,
                                      LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::ScanItemCB");
    if (!transfer || !transfer->pIWiaMiniDrvCallBack || !transfer->bTransferDataCB) {
        LogError(m_pIWiaLog, "ScanItemCB, invalid callback params");
        return E_INVALIDARG;
    }
    if (!item || !transfer->pTransferBuffer || item->lBytesPerScanLine <= 0 || item->lBytesPerScanLineRaw <= 0 ||
        item->lBytesPerScanLineRaw > item->lBytesPerScanLine)
        return E_INVALIDARG;
    transfer->cbOffset = 0;
    // Counts padded bytes still to be delivered; when less than one padded line remains, the
    // request becomes 0 and the loop ends.
    LONG remaining = transfer->lImageSize;
    HRESULT hr = SendBitmapHeader(transfer);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "ScanItemCB, SendBitmapHeader failed");
        LogHResult(m_pIWiaLog, hr);
        return hr;
    }
    const bool swap = transfer->lDepth == 24 && transfer->guidFormatID == WiaImgFmt_TIFF;
    bool first = true;
    LONG got = 0;
    while (first || got > 0) {
        const LONG request =
            (std::min(transfer->lBufferSize, remaining) / item->lBytesPerScanLine) * item->lBytesPerScanLineRaw;
        if (request <= 0) break;
        got = 0;
        hr = m_pScanAPI->FakeScanner_ScanData(first ? 0 : 1, transfer->pTransferBuffer, request, &got);
        first = false;
        if (FAILED(hr)) {
            if (devErrVal) *devErrVal = hr;
            LogError(m_pIWiaLog, "ScanItemCB, data transfer failed, status: 0x%X", static_cast<unsigned>(hr));
            break;
        }
        if (got <= 0) break;
        if (got > request) got = request;
        if (swap) SwapBuffer24(transfer->pTransferBuffer, got);
        // Runs for TIFF as well: SetItemSize gives TIFF equal raw and padded lengths, so its lines
        // stay in place.
        got = AlignInPlace(transfer->pTransferBuffer, got, item->lBytesPerScanLine, item->lBytesPerScanLineRaw);
        remaining -= got;
        const long long total = static_cast<long long>(transfer->lHeaderSize) + transfer->lImageSize;
        LONG percent = 0;
        if (total)
            percent = static_cast<LONG>((static_cast<long long>(got) + transfer->cbOffset) * 100 / total);
        else
            LogWarning(m_pIWiaLog, "ScanItemCB, lHeaderSize + lImageSize is 0");
        const HRESULT cb = transfer->pIWiaMiniDrvCallBack->MiniDrvCallback(
            IT_MSG_DATA, IT_STATUS_TRANSFER_TO_CLIENT, percent, transfer->cbOffset, got, transfer, 0);
        if (cb == S_FALSE) {
            LogTrace(m_pIWiaLog, kProgressDetail, "ScanItemCB, Transfer canceled by client (IT_MSG_DATA callback)");
            m_pScanAPI->m_bCancelRequested = TRUE;
            hr = S_FALSE;
            break;
        }
        if (FAILED(cb)) {
            LogError(m_pIWiaLog, "ScanItemCB, MiniDrvCallback failed (IT_MSG_DATA callback)");
            LogHResult(m_pIWiaLog, cb);
            hr = cb;
            break;
        }
        // Moves on only after the client has accepted the chunk, so the offset passed above is
        // where that chunk begins.
        transfer->cbOffset += got;
    }
    LONG none = 0;
    const HRESULT end = m_pScanAPI->FakeScanner_ScanData(3, nullptr, 0, &none);
    if (FAILED(end)) {
        LogError(m_pIWiaLog, "ScanItemCB, Ending a scanning session failed");
        hr = end;
    }
    return hr;
}

// The preview property belongs to the root item, not to the item being scanned. A failed read
// counts as no preview; drvAcquireItemData uses the answer only for its trace.
bool CWIAScannerDevice::IsPreviewScan(BYTE* wiasContext) {
    BYTE* root = nullptr;
    if (FAILED(wiasGetRootItem(wiasContext, &root)) || !root) return false;
    LONG preview = 0;
    return wiasReadPropLong(root, WIA_DPS_PREVIEW, &preview, nullptr, FALSE) == S_OK && preview > 0;
}

// Reads the page count from the root item and falls back to 1 when it can't be read. A 0 is passed
// on unchanged: drvAcquireItemData takes it as every page in the feeder.
LONG CWIAScannerDevice::GetPageCount(BYTE* wiasContext) {
    BYTE* root = nullptr;
    if (FAILED(wiasGetRootItem(wiasContext, &root)) || !root) return 1;
    LONG pages = 1;
    return wiasReadPropLong(root, WIA_DPS_PAGES, &pages, nullptr, FALSE) == S_OK ? pages : 1;
}

// Recomputes the size properties from the item's current format, transfer type and image
// information, and stores the line lengths and sizes in the item context. drvAcquireItemData
// allocates its buffer from that context and the scan loops take their line lengths from it, so
// this has to run before a scan and after changes to those settings. The context is updated last;
// an earlier error leaves its old values in place.
HRESULT CWIAScannerDevice::SetItemSize(BYTE* wiasContext) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::SetItemSize");
    if (!wiasContext) return E_INVALIDARG;
    LONG format = 0;
    GUID formatId = GUID_NULL;
    HRESULT hr = wiasReadPropGuid(wiasContext, WIA_IPA_FORMAT, &formatId, nullptr, TRUE);
    (void)format;
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "SetItemSize, ReadPropLong WIA_IPA_FORMAT error");
        return hr;
    }
    LONG tymed = 0;
    hr = wiasReadPropLong(wiasContext, WIA_IPA_TYMED, &tymed, nullptr, TRUE);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "SetItemSize, ReadPropLong WIA_IPA_TYMED error");
        return hr;
    }
    MINIDRV_TRANSFER_CONTEXT info{};
    // The context is a local, zeroed one, hence WIAS_INIT_CONTEXT; drvAcquireItemData passes 0
    // with the context it was given.
    hr = wiasGetImageInformation(wiasContext, WIAS_INIT_CONTEXT, &info);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "SetItemSize, could not get image information");
        return hr;
    }
    LONG lines = info.lLines;
    BYTE* root = nullptr;
    LONG select = 0;
    // A flatbed page is at most 11.69 inches long; the single-model branch has no such limit.
    if (!ThisBuild().singleModel && SUCCEEDED(wiasGetRootItem(wiasContext, &root)) && root &&
        wiasReadPropLong(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, &select, nullptr, FALSE) == S_OK &&
        (select & FLATBED) && info.lYRes > 0 &&
        static_cast<long long>(lines) * 100 / info.lYRes > kFlatbedMaxHundredthsOfInch)
        lines = static_cast<LONG>(static_cast<long long>(info.lYRes) * kFlatbedLengthHundredths / 100);

    // A file transfer needs the whole image with its header in one buffer, while a callback
    // transfer reuses one of fixed size.
    LONG bufferSize = 0;
    switch (tymed) {
    case TYMED_FILE:
    case TYMED_MULTIPAGE_FILE:
        bufferSize = info.lImageSize + info.lHeaderSize;
        break;
    case TYMED_CALLBACK:
    case TYMED_MULTIPAGE_CALLBACK:
        bufferSize = m_lTransferBufferSize;
        break;
    default:
        LogError(m_pIWiaLog, "SetItemSize, unknown tymed: 0x%08X", static_cast<unsigned>(tymed));
        return E_INVALIDARG;
    }
    // The ids and values are matched by position, so both arrays must keep the same order. One
    // call writes all four.
    PROPSPEC specs[4] = {};
    PROPVARIANT values[4] = {};
    const PROPID ids[4] = {WIA_IPA_ITEM_SIZE, WIA_IPA_BYTES_PER_LINE, WIA_IPA_BUFFER_SIZE, WIA_IPS_YEXTENT};
    const LONG v[4] = {info.lItemSize, info.cbWidthInBytes, bufferSize, lines};
    for (int i = 0; i < 4; ++i) {
        specs[i].ulKind = PRSPEC_PROPID;
        specs[i].propid = ids[i];
        values[i].vt = VT_I4;
        values[i].lVal = v[i];
    }
    hr = wiasWriteMultiple(wiasContext, 4, specs, values);
    if (FAILED(hr)) {
        LogError(m_pIWiaLog, "SetItemSize, WriteMultiple failed");
        return hr;
    }
    IWiaDrvItem* item = nullptr;
    BYTE* raw = nullptr;
    if (FAILED(wiasGetDrvItem(wiasContext, &item)) || FAILED(item->GetDeviceSpecContext(&raw)) || !raw) {
        LogError(m_pIWiaLog, "drvWriteItemProperties, NULL item context");
        return E_POINTER;
    }
    auto* context = reinterpret_cast<MINIDRV_ITEM_CONTEXT*>(raw);
    const long long bits = static_cast<long long>(info.lDepth) * info.lWidthInPixels;
    // Rounds up to whole bytes: 1001 pixels of 24 bits are 24024 bits, or 3003 bytes.
    context->lBytesPerScanLineRaw = static_cast<LONG>((bits + 7) / 8);
    // TIFF lines stay packed; other formats are padded to a multiple of four, so the same 3003
    // bytes become 3004. AlignInPlace depends on this pair of lengths.
    context->lBytesPerScanLine = formatId == WiaImgFmt_TIFF ? context->lBytesPerScanLineRaw
                                                            : static_cast<LONG>(((bits + 31) / 8) & ~3LL);
    context->lRawImageSize = static_cast<LONG>(static_cast<long long>(context->lBytesPerScanLineRaw) * lines);
    context->lImageSize = info.lImageSize;
    context->lHeaderSize = info.lHeaderSize;
    return S_OK;
}

// Runs a complete acquisition: enters acquisition mode, suspends polling, checks the request,
// provides a buffer, then scans page by page and undoes these steps. Errors before the acquiring
// flags are raised go through errorExit, later ones through leave, and a cancelled or failed page
// breaks out to the common ending. The result can be S_FALSE for a cancel or
// WIA_STATUS_END_OF_MEDIA when the feeder ran empty, both of which are success codes.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvAcquireItemData(BYTE* wiasContext, LONG,
                                                                PMINIDRV_TRANSFER_CONTEXT transfer, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvAcquireItemData");
    if (devErrVal) *devErrVal = 0;
    LONG scratch = 0;
    if (!devErrVal) devErrVal = &scratch;
    // Tested before any state is changed, so there is nothing to undo.
    if (!m_pScanAPI) return HRESULT_FROM_WIN32(ERROR_NOT_READY);
    // Only the master puts the scanner into acquisition mode; the single-model branch keeps
    // polling suspended from its initialisation instead.
    const bool acquisitionMode = ThisBuild().acquisitionMode;
    const bool suspendPolling = !ThisBuild().singleModel;
    if (acquisitionMode) {
        // A refused begin command is reported as an empty feeder, whatever the actual error was.
        // Polling is not suspended yet, so a plain return is enough.
        if (FAILED(m_pScanAPI->DeviceCommand(kAcquisitionBegins, nullptr, 0, nullptr, 0, nullptr)))
            return WIA_ERROR_PAPER_EMPTY;
        m_bAcquireActive = 1;
    }
    if (suspendPolling) m_lPollSuspend = 1;

    // Undoes the two steps above, each under the condition it was done. m_bAcquireActive stays set
    // when the device does not accept the end command.
    auto endAcquisition = [&]() {
        if (suspendPolling) m_lPollSuspend = 0;
        if (acquisitionMode && SUCCEEDED(m_pScanAPI->DeviceCommand(kAcquisitionEnds, nullptr, 0, nullptr, 0, nullptr)))
            m_bAcquireActive = 0;
    };
    auto errorExit = [&](const char* text, HRESULT hr) {
        LogError(m_pIWiaLog, "%s", text);
        LogHResult(m_pIWiaLog, hr);
        endAcquisition();
        return hr;
    };

    IWiaDrvItem* item = nullptr;
    HRESULT hr = wiasGetDrvItem(wiasContext, &item);
    if (FAILED(hr)) return errorExit("drvAcquireItemData, wiasGetDrvItem() failed.", hr);
    hr = ValidateDataTransferContext(transfer, m_pIWiaLog);
    if (FAILED(hr)) return errorExit("drvAcquireItemData, ValidateDataTransferContext() failed.", hr);
    BYTE* raw = nullptr;
    if (FAILED(item->GetDeviceSpecContext(&raw)) || !raw)
        return errorExit("drvAcquireItemData, NULL item context", E_POINTER);
    auto* context = reinterpret_cast<MINIDRV_ITEM_CONTEXT*>(raw);

    bool allocated = false;
    // Without a buffer from the caller, the driver allocates one for the header and the whole
    // image, using the sizes SetItemSize left in the item context.
    if (!transfer->bClassDrvAllocBuf) {
        LogTrace(m_pIWiaLog, kProgressDetail, "drvAcquireItemData, lImageSize  = %d", context->lImageSize);
        LogTrace(m_pIWiaLog, kProgressDetail, "drvAcquireItemData, lHeaderSize = %d", context->lHeaderSize);
        const long long size = static_cast<long long>(context->lImageSize) + context->lHeaderSize;
        LogTrace(m_pIWiaLog, kProgressDetail, "drvAcquireItemData, attempting to allocate %lld bytes", size);
        // The sum is formed in 64 bits and must fit a LONG, because lBufferSize is one. Negative
        // parts are refused separately, as they could still add up to a plausible size.
        BYTE* buffer = (size > 0 && size <= 0x7FFFFFFF && context->lImageSize >= 0 && context->lHeaderSize >= 0)
                           ? static_cast<BYTE*>(CoTaskMemAlloc(static_cast<size_t>(size)))
                           : nullptr;
        if (!buffer) {
            LogError(m_pIWiaLog, "drvAcquireItemData, unable to allocate temp transfer buffer, size: %d",
                     static_cast<int>(size));
            if (acquisitionMode) m_pScanAPI->DeviceCommand(kAcquisitionEnds, nullptr, 0, nullptr, 0, nullptr);
            if (suspendPolling) m_lPollSuspend = 0;
            return E_OUTOFMEMORY;
        }
        transfer->pTransferBuffer = buffer;
        transfer->lBufferSize = static_cast<LONG>(size);
        allocated = true;
    }
    // Releases only a buffer allocated in this call. Clearing allocated makes a second call
    // harmless, which matters because one failure path in the loop frees the buffer before leave
    // does so again.
    auto freeBuffer = [&]() {
        if (!allocated) return;
        LogTrace(m_pIWiaLog, kProgressDetail,
                 "drvAcquireItemData, Freeing any allocated memory (entire scan operation complete)");
        CoTaskMemFree(transfer->pTransferBuffer);
        transfer->pTransferBuffer = nullptr;
        allocated = false;
    };

    hr = wiasGetImageInformation(wiasContext, 0, transfer);
    // Success codes other than S_OK are also refused here and turned into E_FAIL, so the caller
    // does not take the aborted scan for a success.
    if (hr != S_OK) {
        if (SUCCEEDED(hr)) hr = E_FAIL;
        freeBuffer();
        return errorExit("drvAcquireItemData, wiasGetImageInformation failed.", hr);
    }
    LogTrace(m_pIWiaLog, kProgressDetail, IsPreviewScan(wiasContext) ? "drvAcquireItemData, Preview Property is SET"
                                                                     : "drvAcquireItemData, Preview Property is NOT SET");
    g_bAcquiring = 1;
    m_pScanAPI->FakeScanner_SetAcquiring(1);

    // Leaving the loop on a failure.
    auto leave = [&](const char* text, HRESULT failure) {
        LogError(m_pIWiaLog, "%s", text);
        LogHResult(m_pIWiaLog, failure);
        // Both acquiring flags are lowered before the buffer is freed and acquisition mode ends,
        // the reverse of the order in which they were set up.
        m_pScanAPI->FakeScanner_SetAcquiring(0);
        g_bAcquiring = 0;
        freeBuffer();
        endAcquisition();
        return failure;
    };

    LONG pages = GetPageCount(wiasContext);
    const bool allPages = pages == 0;
    // The count 1 merely lets the loop start; with keepGoing it is not decremented, so the feeder
    // decides when to stop.
    if (allPages) pages = 1;
    LogTrace(m_pIWiaLog, kProgressDetail, "drvAcquireItemData, Pages to Scan = %d", pages);
    const bool feeder = m_bADFEnabled != FALSE;
    if (feeder) {
        LogTrace(m_pIWiaLog, kProgressDetail, "drvAcquireItemData, Feeder is enabled for use");
        hr = m_pScanAPI->ADFUnFeedPage();
        if (FAILED(hr)) return leave("drvAcquireItemData, ADFUnFeedPage (begin transfer) Failed", hr);
    } else {
        LogTrace(m_pIWiaLog, kProgressDetail, "drvAcquireItemData, Feeder is disabled or no feeder exists");
        // Without the feeder there is one page, whatever the property asks for.
        pages = 1;
    }
    const bool keepGoing = allPages && feeder;

    hr = S_OK;
    LONG page = 0;
    while (pages > 0) {
        if (feeder) {
            hr = m_pScanAPI->ADFStatus();
            if (FAILED(hr)) return leave("drvAcquireItemData, ADFStatus Failed", hr);
            // The device is enabled again for the second and later pages only; a three-page job
            // does this twice.
            if (page > 0) {
                hr = m_pScanAPI->FakeScanner_EnableDevice();
                if (FAILED(hr)) return leave("drvAcquireItemData, FakeScanner_EnableDevice failed", hr);
            }
            hr = m_pScanAPI->ADFFeedPage();
            // When all pages were asked for, an empty feeder is the normal end of the job. With a
            // fixed count the same code means that pages are missing, and it leaves as an error.
            if (hr == WIA_ERROR_PAPER_EMPTY && keepGoing) {
                hr = WIA_STATUS_END_OF_MEDIA;
                break;
            }
            if (FAILED(hr)) return leave("drvAcquireItemData, ADFFeedPage Failed", hr);
        }
        // Refreshed for each page, since the scan functions change fields of the context such as
        // cbOffset and lItemSize.
        hr = wiasGetImageInformation(wiasContext, 0, transfer);
        if (FAILED(hr)) {
            freeBuffer();
            return leave("drvAcquireItemData, wiasGetImageInformation Failed", hr);
        }
        const bool callback = transfer->tymed == TYMED_CALLBACK || transfer->tymed == TYMED_MULTIPAGE_CALLBACK;
        hr = callback ? ScanItemCB(context, transfer, devErrVal) : ScanItem(context, transfer, devErrVal);
        // S_FALSE has to be named because FAILED does not cover it. The break skips the unfeed and
        // the end-of-page message, and hr keeps the reason for the return value.
        if (hr == S_FALSE || FAILED(hr)) {
            g_bAcquiring = 0;
            m_pScanAPI->FakeScanner_SetAcquiring(0);
            if (suspendPolling) m_lPollSuspend = 0;
            break;
        }
        if (!keepGoing) --pages;
        LogTrace(m_pIWiaLog, kProgressDetail, "drvAcquireItemData, Pages left to scan = %d", pages);
        if (feeder) {
            LogTrace(m_pIWiaLog, kProgressDetail, "drvAcquireItemData, Unloading a page from the feeder");
            // The page has already been delivered, so a failed unfeed is logged but does not
            // change the result.
            const HRESULT un = m_pScanAPI->ADFUnFeedPage();
            if (FAILED(un)) {
                LogError(m_pIWiaLog, "drvAcquireItemData, ADFUnFeedPage (end transfer) Failed");
                LogHResult(m_pIWiaLog, un);
            }
        }
        if (callback) {
            // Page numbers sent to the client start at 0, as page is raised only afterwards.
            const HRESULT eop = wiasSendEndOfPage(wiasContext, page, transfer);
            if (FAILED(eop)) {
                LogError(m_pIWiaLog, "drvAcquireItemData, wiasSendEndOfPage Failed");
                LogHResult(m_pIWiaLog, eop);
                ++page;
                break;
            }
        }
        ++page;
    }

    // While a back side is still pending, both acquiring flags stay set beyond this call; the
    // buffer and acquisition mode are released regardless.
    if (!m_pScanAPI->FakeScanner_IsBackSidePending()) {
        m_pScanAPI->FakeScanner_SetAcquiring(0);
        g_bAcquiring = 0;
    }
    freeBuffer();
    endAcquisition();
    return hr;
}

}  // namespace wiadrv
