// The page commands: OBJECT POSITION, SCAN, READ of the image bytes, SCANNER CONTROL and
// SEND, carried over the session's task and capture requests.
#include <cstring>

#include "NetworkScanFunc.h"
#include "win32/handles.h"

namespace {

void put_be16(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}

// The answer of a READ that delivered less than was asked for.
void set_short_read(const lanscan::CommandBlock& c, DWORD residue) {
    BYTE* s = c.status->Sense;
    c.status->RequestStatus = 4;
    s[0] = 0xF0;
    s[2] = 0x60;  // end of medium, incorrect length; sense key 0
    s[3] = static_cast<BYTE>(residue >> 24);
    s[4] = static_cast<BYTE>(residue >> 16);
    s[5] = static_cast<BYTE>(residue >> 8);
    s[6] = static_cast<BYTE>(residue);
    s[12] = 0;
    s[13] = 0;
}

}  // namespace

bool CNetworkScanFunc::StartCapture(const lanscan::CommandBlock& c) {
    int result = SendTask();
    if (result == lanscan::kSessionOk) result = StartCapturing(FALSE);
    if (result == lanscan::kCaptureOk) return true;
    if (result == lanscan::kCaptureErrorCode)
        SetSenseCode(c, DetectedCode());
    else if (result == lanscan::kCaptureOccupied)
        SetSenseCode(c, "038035");
    else
        SetConnectionFailure(c);
    return false;
}

int CNetworkScanFunc::HandleObjectPosition(const lanscan::CommandBlock& c) {
    c.status->RequestStatus = 1;
    if (m_bError038031) {
        m_bError038031 = 0;
        SetSenseCode(c, "038031");
        m_bCaptureIdle = 1;
        return 0;
    }
    if (m_bError038032) {
        SetSenseCode(c, "038032");
        m_bCaptureIdle = 1;
        return 0;
    }
    const TaskSettings& t = m_TaskSettings;
    if (m_DeviceStatus.manualFeedButton && t.imageCacheMode == "none") {
        if (!StartCapture(c)) return 0;
        m_bCaptureIdle = 0;
        return 1;
    }
    // Pages not kept in scanner memory, or a multifeed to be held: the hopper decides.
    const bool checkSession =
        t.imageCacheMode == "none" || (t.synchronousNextFeed == "detectingMultifeed" && m_bMultifeed);
    if (!checkSession) {
        if (m_bCaptureIdle) {
            if (!StartCapture(c)) return 0;
            m_bCaptureIdle = 0;
            return 1;
        }
        if (!m_bEndOfScan) return 1;
        // The end of the document. The slots are the download thread's until it has ended.
        WaitForDownloadThread();
        FreePageBuffers();
        m_bCaptureIdle = 1;
        m_bEndOfScan = 0;
        SetSense(c, 3, 0x80, 0x03);
        return 0;
    }
    if (m_bCaptureIdle) return 1;
    if (GetSession(1) != lanscan::kSessionOk) {
        Trace("GetSession failed.");
        SetConnectionFailure(c);
        return 0;
    }
    if (m_DeviceStatus.hopperEmpty) {
        SetSense(c, 3, 0x80, 0x03);
        return 0;
    }
    m_bCaptureIdle = 1;
    return 1;
}

int CNetworkScanFunc::HandleScan(const lanscan::CommandBlock& c) {
    c.status->RequestStatus = 1;
    for (ReadSide& side : m_Read) {
        side.Drop();
        side.done = false;
        side.failed = false;
        side.failureCode.clear();
    }
    m_bMultifeed = 0;
    if (!m_bCaptureIdle) {
        if (StartDownloadThread()) return 1;
        SetConnectionFailure(c);
        return 0;
    }
    int result = SendTask();
    if (result != lanscan::kSessionOk) {
        if (result == lanscan::kSessionOccupied)
            SetSenseCode(c, "038035");
        else
            SetConnectionFailure(c);
        return 0;
    }
    result = StartCapturing(FALSE);
    switch (result) {
        case lanscan::kCaptureOk:
            if (StartDownloadThread()) return 1;
            SetConnectionFailure(c);
            return 0;
        case lanscan::kCaptureErrorCode: SetSenseCode(c, DetectedCode()); return 0;
        case lanscan::kCaptureOccupied: SetSenseCode(c, "038035"); return 0;
        default:
            Trace("StartCapturing failed.");
            SetConnectionFailure(c);
            return 0;
    }
}

void CNetworkScanFunc::SetUpReadSide(int side, const ImageSlot& slot) {
    ReadSide& r = m_Read[side];
    r.data = slot.data;
    r.size = slot.data ? static_cast<DWORD>(slot.data->size()) : 0;
    r.delivered = 0;

    BYTE* rec = m_PageRecord[side];
    std::memset(rec, 0, sizeof(m_PageRecord[side]));
    const SideInfo& info = m_Side[side];
    put_be16(rec + 2, slot.pixelWidth);
    put_be16(rec + 6, slot.pixelHeight);
    put_be16(rec + 10, info.adjustPixelWidth);
    put_be16(rec + 14, info.adjustPixelHeight);
    put_be16(rec + 24, info.noAdjustPixelWidth);
    put_be16(rec + 28, info.noAdjustPixelHeight);
}

void CNetworkScanFunc::SetUpPage() {
    const std::string detected = DetectedCode();
    if (detected != "success") {
        // The scanner reported an error for the page.
        m_Read[lanscan::kFront].Fail(detected);
        m_Read[lanscan::kBack].Fail(detected);
        m_bCaptureIdle = 1;
        return;
    }
    if (m_szPageSource == "feeder") {
        // Each side from its own slot: a side whose image did not arrive whole fails, and
        // the other still delivers its own bytes.
        const ImageSlot* slots[2] = {&m_FrontImage, &m_BackImage};
        bool failed = false;
        for (int side : {lanscan::kBack, lanscan::kFront}) {
            if (slots[side]->empty()) {
                m_Read[side].Fail(std::string());
                failed = true;
            } else {
                SetUpReadSide(side, *slots[side]);
            }
        }
        if (failed) m_bCaptureIdle = 1;
    } else if (m_SingleImage.empty()) {
        m_Read[lanscan::kFront].Fail(std::string());
        m_Read[lanscan::kBack].Fail(std::string());
        m_bCaptureIdle = 1;
    } else {
        SetUpReadSide(m_szBlockSource == "front" ? lanscan::kFront : lanscan::kBack, m_SingleImage);
    }
}

int CNetworkScanFunc::HandleRead(const lanscan::CommandBlock& c) {
    c.status->RequestStatus = 1;
    const int sideIndex = c.cdb[5] == 0 ? lanscan::kFront : lanscan::kBack;
    const DWORD asked = (DWORD(c.cdb[6]) << 16) | (DWORD(c.cdb[7]) << 8) | c.cdb[8];
    // A transfer longer than the caller's buffer would be written past its end.
    if (asked > c.length) {
        SetSense(c, 5, 0x24, 0);
        return 1;
    }
    const bool feeder = m_szPageSource == "feeder";
    if (WaitForDownloadThread()) SetUpPage();

    ReadSide& r = m_Read[sideIndex];
    if (r.failed) {
        // Never an end of page without the side's bytes: the driver would take it as good.
        if (r.failureCode.empty())
            SetConnectionFailure(c);
        else
            SetSenseCode(c, r.failureCode);
    } else if (r.data && r.delivered < r.size) {
        const DWORD remaining = r.size - r.delivered;
        const DWORD n = asked < remaining ? asked : remaining;
        c.PutData(r.data->data() + r.delivered, n);
        r.delivered += n;
        if (r.delivered == r.size) r.done = true;
        if (asked > remaining) set_short_read(c, asked - n);
    } else if (r.done) {
        set_short_read(c, asked);
    }

    // Release what has been delivered.
    if (!feeder) {
        for (ReadSide& side : m_Read)
            if (side.done) side.Drop();
    } else if (m_Read[lanscan::kFront].done && m_Read[lanscan::kBack].done) {
        m_Read[lanscan::kFront].Drop();
        m_Read[lanscan::kBack].Drop();
    }
    return 1;
}

int CNetworkScanFunc::HandleScannerControl(const lanscan::CommandBlock& c) {
    c.status->RequestStatus = 1;
    switch (c.cdb[1]) {
        case 4:
            Trace("***** Cancel Read *****");
            if (m_TaskSettings.imageCacheMode == "none" || !m_bCaptureIdle) StopCapturing(FALSE);
            break;
        case 9:
            if (m_bError038007) {
                m_bCaptureIdle = 1;
                m_bError038007 = 0;
                SetSenseCode(c, "038007");
                return 0;
            }
            break;
        case 13:
            if (!StopCapturing(TRUE)) {
                SetConnectionFailure(c);
                return 0;
            }
            break;
        case 14:
            if (!(c.cdb[5] & 1)) m_bRestartCapturing = 1;
            break;
        default:
            break;
    }
    return 1;
}

int CNetworkScanFunc::HandleSend(const lanscan::CommandBlock& c) {
    // The destination list is the scanner panel's business; the link takes it and goes on.
    c.status->RequestStatus = 1;
    return 1;
}
