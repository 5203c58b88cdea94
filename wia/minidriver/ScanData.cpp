// Reading a page: FakeScanner_ScanData and its reads. A simplex page is read side by side
// with nothing kept; a duplex page's back is read together with its front and kept in the
// back-image mapping, to be handed out as the next page.
#include <atomic>
#include <cstring>

#include "CommandKinds.h"
#include "KVXScanAPI.h"
#include "win32/clock.h"
#include "win32/errors.h"

namespace wiadrv {

namespace {

// One per loaded driver module: the scan of the current page goes on.
std::atomic<LONG> g_bScanOk{0};

constexpr DWORD kNoDataPause = 10;
// A page whose data never comes is given up after this long on the platform clock.
constexpr ULONGLONG kNoDataDeadline = 30000;
const HRESULT kNotReady = HRESULT_FROM_WIN32(ERROR_NOT_READY);

}  // namespace

HRESULT CKVXScanAPI::ReadSide(bool back, BYTE* to, DWORD length, DWORD* got, bool* end, bool noDataOk,
                              bool* noData) {
    *got = 0;
    *end = false;
    if (noData) *noData = false;
    // The cell tells this READ's driver error from an older one.
    const DWORD before = LastErrorCell();
    SetLastErrorCell(0);
    DWORD out = 0;
    const HRESULT hr = DeviceCommand(back ? BuildKind(kind::kReadBack) : BuildKind(kind::kReadFront), to, length, nullptr, 0, &out);
    const DWORD error = LastErrorCell();
    if (error == 0) SetLastErrorCell(before);
    if (FAILED(hr)) {
        if (noDataOk && hr == E_FAIL && error == kDriverErrorNoDataYet) {
            if (noData) *noData = true;
            return S_OK;
        }
        return hr;
    }
    *end = (out & kEndOfPageMark) != 0;
    const DWORD bytes = out & ~kEndOfPageMark;
    *got = bytes < length ? bytes : length;
    return hr;
}

HRESULT CKVXScanAPI::ReadBackIntoMapping(DWORD length, DWORD* got, bool* end, bool* noData) {
    SCAN_SIDE_BUFFER& b = m_Back;
    const size_t used = b.buffer ? static_cast<size_t>(b.cursor - b.buffer) : 0;
    const size_t room = b.buffer && static_cast<size_t>(b.bufferSize) > used ? b.bufferSize - used : 0;
    // Data beyond the mapping's room is read all the same (the scanner moves on) and
    // dropped; the front buffer is free at this point and holds it.
    BYTE* to = room >= length ? b.cursor : m_Front.buffer;
    const HRESULT hr = ReadSide(true, to, length, got, end, true, noData);
    if (FAILED(hr)) return hr;
    const DWORD keep = *got < room ? *got : static_cast<DWORD>(room);
    if (keep && to != b.cursor) std::memcpy(b.cursor, to, keep);
    if (keep) {
        b.cursor += keep;
        b.count += static_cast<LONG>(keep);
    }
    return hr;
}

void CKVXScanAPI::Deliver(const SCAN_SIDE_BUFFER& side, const BYTE* from, DWORD bytes, BYTE* to) const {
    // Line art arrives with 1 = white; the client wants 1 = black. Grey and colour pass.
    if (side.bitsPerPixel == 1) {
        for (DWORD i = 0; i < bytes; ++i) to[i] = static_cast<BYTE>(~from[i]);
    } else if (side.bitsPerPixel == 24 && ThisBuild().singleModel && side.bytesPerLine >= 3) {
        // The single-model scanner sends a colour line as three planes of equal length; each
        // pixel takes the third, second and first plane's byte, inverted.
        const DWORD line = static_cast<DWORD>(side.bytesPerLine);
        const DWORD plane = line / 3;
        const DWORD whole = bytes / line * line;
        for (DWORD at = 0; at < whole; at += line) {
            const BYTE* p0 = from + at;
            const BYTE* p1 = p0 + plane;
            const BYTE* p2 = p1 + plane;
            BYTE* out = to + at;
            for (DWORD i = 0; i < plane; ++i) {
                out[3 * i] = static_cast<BYTE>(~p2[i]);
                out[3 * i + 1] = static_cast<BYTE>(~p1[i]);
                out[3 * i + 2] = static_cast<BYTE>(~p0[i]);
            }
        }
        if (bytes > whole) std::memcpy(to + whole, from + whole, bytes - whole);
    } else if (bytes) {
        std::memcpy(to, from, bytes);
    }
}

HRESULT CKVXScanAPI::SimplexRead(BYTE* buffer, LONG length, LONG* returned) {
    if (!m_Front.buffer || m_Front.blockSize <= 0) return kNotReady;
    const LONG block = m_Front.blockSize;
    const LONG blocks = length / block;
    const LONG rest = length % block;
    DWORD got = 0;
    bool end = false;
    for (LONG i = 0; i < blocks; ++i) {
        const HRESULT hr = ReadSide(false, m_Front.buffer, static_cast<DWORD>(block), &got, &end, false, nullptr);
        if (FAILED(hr)) return hr;
        Deliver(m_Front, m_Front.buffer, got, buffer + *returned);
        *returned += static_cast<LONG>(got);
        m_Front.count += static_cast<LONG>(got);
        if (end) break;
    }
    // The remainder is asked for in every case, also after the end of the page.
    const HRESULT hr = ReadSide(false, m_Front.buffer, static_cast<DWORD>(rest), &got, &end, false, nullptr);
    if (FAILED(hr)) return hr;
    Deliver(m_Front, m_Front.buffer, got, buffer + *returned);
    *returned += static_cast<LONG>(got);
    m_Front.count += static_cast<LONG>(got);
    return S_OK;
}

HRESULT CKVXScanAPI::DuplexRead(BYTE* buffer, LONG length, LONG* returned) {
    if (!m_Front.buffer || m_Front.blockSize <= 0) return kNotReady;
    const ULONGLONG deadline = plat::clock_now_ms() + kNoDataDeadline;
    while (*returned < length) {
        const LONG left = length - *returned;
        const DWORD ask = static_cast<DWORD>(left < m_Front.blockSize ? left : m_Front.blockSize);
        DWORD gotFront = 0;
        DWORD gotBack = 0;
        bool endFront = false;
        bool endBack = false;
        HRESULT hr = ReadSide(false, m_Front.buffer, ask, &gotFront, &endFront, true, nullptr);
        if (FAILED(hr)) return hr;
        Deliver(m_Front, m_Front.buffer, gotFront, buffer + *returned);
        *returned += static_cast<LONG>(gotFront);
        m_Front.count += static_cast<LONG>(gotFront);
        hr = ReadBackIntoMapping(ask, &gotBack, &endBack, nullptr);
        if (FAILED(hr)) return hr;
        if (endFront || endBack) break;
        if (m_Front.count == 0 && m_Back.count == 0) {
            // The sheet is still on its way.
            if (plat::clock_now_ms() >= deadline) return E_FAIL;
            Sleep(kNoDataPause);
            continue;
        }
        if (gotFront == 0) break;
    }
    return S_OK;
}

HRESULT CKVXScanAPI::BackDelivery(BYTE* buffer, LONG length, LONG* returned) {
    SCAN_SIDE_BUFFER& b = m_Back;
    if (!b.buffer || b.bytesPerLine <= 0) return S_OK;
    const LONG left = b.imageSize - b.count;
    if (left < b.bytesPerLine) return S_OK;  // the end of the back page
    const LONG wanted = length / b.bytesPerLine;
    const LONG lines = wanted < left / b.bytesPerLine ? wanted : left / b.bytesPerLine;
    const LONG bytes = lines * b.bytesPerLine;
    Deliver(b, b.cursor, static_cast<DWORD>(bytes), buffer);
    b.cursor += bytes;
    b.count += bytes;
    *returned = bytes;
    return S_OK;
}

HRESULT CKVXScanAPI::DuplexDrain() {
    HRESULT result = S_OK;
    const ULONGLONG deadline = plat::clock_now_ms() + kNoDataDeadline;
    // A scanner that never ends its page is not drained for ever: a side of the window's
    // size and the buffer's is all a page can hold.
    const long long limit = static_cast<long long>(m_Front.imageSize) + m_Front.bufferSize;
    long long drained = 0;
    while (g_bScanOk && m_Front.buffer && m_Front.blockSize > 0 && drained <= limit) {
        DWORD gotFront = 0;
        DWORD gotBack = 0;
        bool endFront = false;
        bool endBack = false;
        bool waitFront = false;
        bool waitBack = false;
        const DWORD ask = static_cast<DWORD>(m_Front.blockSize);
        HRESULT hr = ReadSide(false, m_Front.buffer, ask, &gotFront, &endFront, true, &waitFront);
        if (SUCCEEDED(hr)) hr = ReadBackIntoMapping(ask, &gotBack, &endBack, &waitBack);
        if (FAILED(hr)) {
            g_bScanOk = 0;
            result = hr;
            break;
        }
        drained += gotFront > gotBack ? gotFront : gotBack;
        if (endFront && endBack) break;
        // A side that answers "no data yet" is not at its end.
        if (gotFront == 0 && gotBack == 0 && !waitFront && !waitBack) break;
        if (gotFront == 0 && gotBack == 0) {
            if (plat::clock_now_ms() >= deadline) {
                result = E_FAIL;
                break;
            }
            Sleep(kNoDataPause);
        }
    }
    m_bBackSidePending = m_bCancelRequested ? FALSE : TRUE;
    return result;
}

HRESULT CKVXScanAPI::SimplexDrain() {
    const long long limit = static_cast<long long>(m_Front.imageSize) + m_Front.bufferSize;
    long long drained = 0;
    while (g_bScanOk && m_Front.buffer && drained <= limit) {
        DWORD got = 0;
        bool end = false;
        const HRESULT hr =
            ReadSide(false, m_Front.buffer, static_cast<DWORD>(m_Front.bufferSize), &got, &end, false, nullptr);
        if (FAILED(hr)) {
            g_bScanOk = 0;
            return hr;
        }
        if (end || got == 0) break;
        drained += got;
    }
    return S_OK;
}

HRESULT CKVXScanAPI::FakeScanner_ScanData(LONG phase, BYTE* buffer, LONG length, LONG* returned) {
    if (returned) *returned = 0;
    if (phase != kScanFirstBlock && phase != kScanNextBlock && phase != kScanFinish) return E_NOTIMPL;
    if (phase != kScanFinish && (!returned || length < 0 || (length > 0 && !buffer))) return E_INVALIDARG;
    HRESULT hr = LockDeviceApi();
    if (FAILED(hr)) return hr;
    const bool duplex = DuplexFeeder();
    LONG got = 0;
    if (phase == kScanFinish) {
        if (duplex && m_bBackSidePending) {
            m_bBackSidePending = FALSE;
            hr = S_OK;
        } else if (duplex) {
            hr = DuplexDrain();
        } else {
            hr = SimplexDrain();
        }
        UnlockDeviceApi();
        return hr;
    }
    if (phase == kScanFirstBlock) {
        g_bScanOk = 1;
        if (Model().UsbTransport) {
            m_bAnnounceFront = TRUE;
            m_bAnnounceBack = TRUE;
        }
        if (!duplex) {
            m_Front.count = 0;
            hr = DeviceCommand(BuildKind(kind::kScan), nullptr, 0, nullptr, 0, nullptr);
            if (SUCCEEDED(hr)) hr = SimplexRead(buffer, length, &got);
        } else if (m_bBackSidePending) {
            // The back stored with the front is the next page.
            m_Back.imageSize = m_Back.count;
            m_Back.count = 0;
            m_Back.cursor = m_Back.buffer;
            hr = BackDelivery(buffer, length, &got);
        } else {
            m_bCancelRequested = FALSE;
            m_Front.count = 0;
            m_Back.count = 0;
            m_Back.cursor = m_Back.buffer;
            BYTE windows[2] = {0x00, 0x80};
            hr = DeviceCommand(BuildKind(kind::kScan), nullptr, 0, windows, sizeof(windows), nullptr);
            if (SUCCEEDED(hr)) hr = DuplexRead(buffer, length, &got);
        }
    } else if (!duplex) {
        hr = SimplexRead(buffer, length, &got);
    } else if (m_bBackSidePending) {
        hr = BackDelivery(buffer, length, &got);
    } else {
        hr = DuplexRead(buffer, length, &got);
    }
    g_bScanOk = hr >= 0 ? 1 : 0;
    *returned = got;
    UnlockDeviceApi();
    return hr;
}

}  // namespace wiadrv
