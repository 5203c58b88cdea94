// Capture and image blocks: startCapturing, stopCapturing, readImageBlock with its
// metadata, the no-image reply, releaseImageBlocks, and the page download thread.
#include <cpprest/base_uri.h>

#include <cmath>

#include "JsonUtil.h"
#include "NetworkScanFunc.h"
#include "win32/clock.h"
#include "win32/handles.h"
#include "win32/threads.h"

using lanscan::json_member;
using lanscan::json_object;
using lanscan::json_string;

namespace {

// Longest image address accepted, counting scheme and host: with https and a 12-character host, 20
// characters are used and 239 remain for the path.
constexpr size_t kMaxImageUrlChars = 259;
constexpr size_t kMaxBlockSourceChars = 7;
constexpr size_t kMaxDetectedChars = 7;

// A JSON number, fraction dropped, as a 32-bit value (low bits of a wider one); false for
// a missing key or another type.
bool json_dword(const picojson::value* v, const char* key, DWORD& out) {
    const picojson::value* m = json_member(v, key);
    if (!m || !m->is<double>()) return false;
    // The fraction goes toward zero, and the range check keeps the value within int64_t, where the
    // cast is defined. 4294967301 becomes 5 and -1 becomes 0xFFFFFFFF.
    double d = std::trunc(m->get<double>());
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return false;
    out = static_cast<DWORD>(static_cast<int64_t>(d) & 0xFFFFFFFF);
    return true;
}

// The block's "uri" must name a path on the scanner itself: the bearer token goes with
// the image request, so an address that leads anywhere else is refused.
bool uri_is_local_path(const std::string& uri) {
    // A second slash is refused because "//name/path" names another host. A lone "/" passes.
    if (uri.empty() || uri[0] != '/' || (uri.size() > 1 && uri[1] == '/')) return false;
    // Read as unsigned so that bytes from 0x80 up do not turn negative and fall under the control
    // character test.
    for (unsigned char ch : uri)
        if (ch <= 0x20 || ch == 0x7F || ch == '\\') return false;
    return true;
}

// Second check, on the assembled address: the parsed host must be exactly the scanner's, with no
// user part and no explicit port. An address that web::uri cannot parse throws and counts as not
// on the host.
bool url_is_on_host(const std::string& url, const std::string& host) {
    try {
        web::uri u(url);
        return u.host() == host && u.user_info().empty() && u.port() <= 0;
    } catch (...) {
        return false;
    }
}

// The requests carry these flags as the strings "true" and "false", not as JSON booleans.
std::string bool_text(BOOL b) { return b ? "true" : "false"; }

}  // namespace

int CNetworkScanFunc::StartCapturing(BOOL pause) {
    lanscan::RequestLock lock;
    // Cleared before the request, so that a later StopCapturing sends its own request even when
    // this one fails.
    m_bCaptureStopped = 0;
    const BYTE feedClass = m_Eeprom[295];
    // Bit 0x20 of this byte, or the manual feed button, selects a new time-out from the low five
    // bits. For example 0x27 has the bit set and a low part of 7, giving 100. When neither holds,
    // m_nRequestTimeOut keeps its earlier value.
    if (m_DeviceStatus.manualFeedButton || (feedClass & 0x20)) {
        const int low = feedClass & 0x1F;
        m_nRequestTimeOut = low <= 5 ? 60 : (low <= 9 ? 100 : 130);
    }
    picojson::object p;
    p["sessionId"] = picojson::value(g_szSessionId);
    p["restartCapturing"] = picojson::value(bool_text(m_bRestartCapturing));
    p["pauseScanning"] = picojson::value(bool_text(pause));
    const std::string timeOut = std::to_string(m_nRequestTimeOut);
    if (!RunRequest("POST", g_szSessionUrl, lanscan::envelope("startCapturing", timeOut.c_str(), p),
                    "StartCapturing", lanscan::RequestKind::Json)) {
        Trace("-StartCapturing- m_hRequestThread == NULL");
        return lanscan::kCaptureFailed;
    }
    // The request ran but brought no response. This is recorded as a connection error, unlike the
    // case above where the request could not be run.
    if (lanscan::ResponseSlotEmpty()) {
        Trace("-StartCapturing- StartCapturing failed.(Connection Error)");
        g_bConnectionError = 1;
        return lanscan::kCaptureFailed;
    }
    // Parse results are mapped to capture results here; one without a case of its own, such as
    // kParseNoImage, counts as a failure.
    switch (ParseRespData()) {
        case lanscan::kParseOk: return lanscan::kCaptureOk;
        case lanscan::kParseErrorCode: return lanscan::kCaptureErrorCode;
        case lanscan::kParseRetry: return lanscan::kCaptureOccupied;
        default:
            Trace("StartCapturing failed.");
            return lanscan::kCaptureFailed;
    }
}

int CNetworkScanFunc::ParseStartCapturingReply(const picojson::value& session) {
    const picojson::value* detected = json_member(&session, "detected");
    // A reply without "detected" is a success; only a value of the wrong type makes the reply
    // itself invalid.
    if (!detected) return lanscan::kParseOk;
    if (!detected->is<std::string>()) {
        Trace("Respbody has a DETECTED OBJECT that is not a string.");
        return lanscan::kParseFailed;
    }
    const std::string& code = detected->get<std::string>();
    // "success" may stand anywhere in the text. Other text is taken as the scanner's code and kept
    // in m_szDetected, cut to 7 characters.
    if (code.find("success") != std::string::npos) return lanscan::kParseOk;
    m_szDetected = code.substr(0, kMaxDetectedChars);
    return lanscan::kParseErrorCode;
}

int CNetworkScanFunc::StopCapturing(BOOL pause) {
    // A capture already stopped needs no second request, so repeated calls succeed at once.
    if (m_bCaptureStopped) return 1;
    // Must come before the lock: the download thread takes RequestLock for its own requests, so
    // waiting for it with the lock held could leave both stuck.
    WaitForDownloadThread();
    lanscan::RequestLock lock;
    // A pause keeps the block number so that reading goes on from there; a full stop resets it,
    // and the next read asks for block 1. Both happen before the request, whatever its outcome.
    if (pause) {
        m_bCaptureIdle = 0;
    } else {
        m_bCaptureIdle = 1;
        m_nImageBlockNum = 0;
    }
    picojson::object p;
    p["sessionId"] = picojson::value(g_szSessionId);
    p["pauseScanning"] = picojson::value(bool_text(pause));
    if (!RunRequest("POST", g_szSessionUrl, lanscan::envelope("stopCapturing", "5", p), "StopCapturing",
                    lanscan::RequestKind::Json))
        return 0;
    if (lanscan::ResponseSlotEmpty()) {
        Trace("-StopCapturing- StopCapturing failed.(Connection Error)");
        g_bConnectionError = 1;
        return 0;
    }
    // Only an unusable reply is a failure here; error codes from the scanner still count as
    // stopped.
    if (ParseRespData() == lanscan::kParseFailed) {
        Trace("StopCapturing failed.");
        return 0;
    }
    // Set only after success, so a failed stop can be tried again.
    m_bCaptureStopped = 1;
    return 1;
}

int CNetworkScanFunc::ReadImageBlock() {
    lanscan::RequestLock lock;
    // Cleared for each read, so the flag speaks only of the latest block.
    m_bBlockRefused = 0;
    // Numbers start at 1 after a reset. The count moves before the request, and ParseNoImageReply
    // takes it back when the block was not ready.
    const int block = ++m_nImageBlockNum;
    picojson::object p;
    p["sessionId"] = picojson::value(g_szSessionId);
    p["imageBlockNum"] = picojson::value(static_cast<int64_t>(block));
    p["withMetadata"] = picojson::value("enable");
    if (!RunRequest("POST", g_szSessionUrl, lanscan::envelope("readImageBlock", nullptr, p), "ReadImageBlock",
                    lanscan::RequestKind::Json))
        return lanscan::kParseFailed;
    if (lanscan::ResponseSlotEmpty()) {
        Trace("-readImageBlock- ReadImageBlock failed.(Connection Error)");
        g_bConnectionError = 1;
        return lanscan::kParseFailed;
    }
    return ParseRespData();
}

int CNetworkScanFunc::ParseReadImageBlockReply(const picojson::value& results) {
    const int result = ParseBlockMetadata(results);
    // The scanner has handed the block over; one the link cannot take is still to be released.
    if (result == lanscan::kParseFailed) m_bBlockRefused = 1;
    return result;
}

// Checks the reply step by step and stores values as it goes, so a failure late in the reply can
// leave earlier members already updated. A failed result must therefore end the page, as
// DownloadPage does.
int CNetworkScanFunc::ParseBlockMetadata(const picojson::value& results) {
    const picojson::value* metadata = json_object(&results, "metadata");
    if (!metadata) {
        Trace("Respbody does not have METADATA OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* address = json_object(metadata, "address");
    if (!address) {
        Trace("Respbody does not have ADDRESS OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* image = json_object(metadata, "image");
    if (!image) {
        Trace("Respbody does not have IMAGE OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* status = json_object(metadata, "status");
    if (!status) {
        Trace("Respbody does not have STATUS OBJECT.");
        return lanscan::kParseFailed;
    }

    std::string uri;
    if (!json_string(address, "uri", uri)) {
        Trace("Respbody does not have URI OBJECT.");
        return lanscan::kParseFailed;
    }
    const std::string url = std::string(m_bHttps ? "https://" : "http://") + m_szScannerIp + uri;
    if (!uri_is_local_path(uri) || url.size() > kMaxImageUrlChars || !url_is_on_host(url, m_szScannerIp)) {
        // Only the first 64 characters are logged, since the text comes from the reply and may be
        // long.
        m_log.TraceF("Respbody has an URI that is not a path on the scanner (%s).", uri.substr(0, 64).c_str());
        return lanscan::kParseFailed;
    }
    m_szImageUrl = url;
    m_log.TraceF("Image URL: %s", m_szImageUrl.c_str());

    std::string source;
    if (!json_string(address, "source", source)) {
        Trace("Respbody does not have SOURCE OBJECT.");
        return lanscan::kParseFailed;
    }
    if (source.size() > kMaxBlockSourceChars) {
        Trace("Respbody has a SOURCE OBJECT longer than 7 characters.");
        return lanscan::kParseFailed;
    }
    m_szBlockSource = source;

    DWORD size = 0;
    if (!json_dword(image, "size", size)) {
        Trace("Respbody does not have SIZE OBJECT.");
        return lanscan::kParseFailed;
    }
    std::string crop;
    DWORD paperHeight = 0, noAdjustHeight = 0, noAdjustWidth = 0, adjustHeight = 0, adjustWidth = 0;
    DWORD pixelWidth = 0, pixelHeight = 0;
    // Everything is read into locals first, so one missing value leaves the side's information
    // unchanged.
    if (!json_string(image, "requestDriverCropDeskew", crop) || !json_dword(image, "paperHeight", paperHeight) ||
        !json_dword(image, "noAdjustPixelHeight", noAdjustHeight) ||
        !json_dword(image, "noAdjustPixelWidth", noAdjustWidth) ||
        !json_dword(image, "adjustPixelHeight", adjustHeight) || !json_dword(image, "adjustPixelWidth", adjustWidth) ||
        !json_dword(image, "pixelWidth", pixelWidth) || !json_dword(image, "pixelHeight", pixelHeight)) {
        Trace("Respbody does not have OBJ.");
        return lanscan::kParseFailed;
    }
    // Any source other than "front" counts as the back.
    SideInfo& side = m_Side[m_szBlockSource == "front" ? lanscan::kFront : lanscan::kBack];
    if (crop == "success") side.cropDeskew = 1;
    side.paperHeight = paperHeight;
    side.noAdjustPixelHeight = noAdjustHeight;
    side.noAdjustPixelWidth = noAdjustWidth;
    side.adjustPixelHeight = adjustHeight;
    side.adjustPixelWidth = adjustWidth;

    ImageSlot* slot = &m_SingleImage;
    // Feeder pages keep front and back apart; for other page sources the block goes to the single
    // slot whatever its own source says. m_szPageSource was fixed when the download started.
    if (m_szPageSource == "feeder") slot = m_szBlockSource == "front" ? &m_FrontImage : &m_BackImage;
    slot->size = size;
    slot->pixelWidth = static_cast<WORD>(pixelWidth);
    slot->pixelHeight = static_cast<WORD>(pixelHeight);
    m_dwImageSize = size;

    std::string detected;
    if (!json_string(status, "detected", detected)) {
        Trace("Respbody does not have DETECTED OBJECT.");
        return lanscan::kParseFailed;
    }
    // These codes raise a flag but do not reject the block: its image is still fetched. Other
    // codes are passed over.
    if (detected != "success") {
        if (detected == "038007") m_bError038007 = 1;
        else if (detected == "038031") m_bError038031 = 1;
        else if (detected == "038032") m_bError038032 = 1;
    }
    // The two flags are only ever raised here; a later block without them does not clear them.
    if (lanscan::json_string_is(status, "multifeed", "true")) m_bMultifeed = 1;
    if (lanscan::json_string_is(status, "endOfScan", "true")) m_bEndOfScan = 1;
    return lanscan::kParseOk;
}

int CNetworkScanFunc::ParseNoImageReply(const picojson::value& reply) {
    // Gives the number back so the next read asks for the same block: a failed read of block 4
    // leaves 3, and the retry makes it 4 again.
    --m_nImageBlockNum;
    const picojson::value* results = json_object(&reply, "results");
    if (!results) {
        Trace("Respbody does not have RESULTS OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* metadata = json_object(results, "metadata");
    if (!metadata) {
        // Without metadata the reply says nothing about the block: the page gives up.
        Trace("Respbody does not have METADATA OBJECT.");
        return lanscan::kParseFailed;
    }
    std::string detected;
    if (!json_string(json_object(metadata, "status"), "detected", detected)) {
        Trace("Respbody does not have DETECTED OBJECT.");
        return lanscan::kParseNoImage;
    }
    // "success" here means that nothing is wrong and the block is just not ready, so
    // WaitForImageBlock asks again. Another text is an error code and ends the waiting.
    if (detected == "success") return lanscan::kParseNoImage;
    m_szDetected = detected.substr(0, kMaxDetectedChars);
    return lanscan::kParseErrorCode;
}

int CNetworkScanFunc::ReleaseImageBlocks() {
    lanscan::RequestLock lock;
    picojson::object p;
    p["sessionId"] = picojson::value(g_szSessionId);
    // Names the block read last without changing the count, so it has to run after a read and
    // before the next one.
    p["imageBlockNum"] = picojson::value(static_cast<int64_t>(m_nImageBlockNum.load()));
    if (!RunRequest("POST", g_szSessionUrl, lanscan::envelope("releaseImageBlocks", "60", p), "ReleaseImageBlocks",
                    lanscan::RequestKind::Json))
        return 0;
    if (lanscan::ResponseSlotEmpty()) {
        Trace("-releaseImageBlocks- releaseImageBlocks failed. (Connection Error)");
        g_bConnectionError = 1;
        return 0;
    }
    if (ParseRespData() == lanscan::kParseFailed) {
        Trace("ReleaseImageBlocks failed.");
        return 0;
    }
    return 1;
}

// Repeats the read while the scanner reports no image yet. Any other result ends the loop at once;
// an abort or time-out returns kParseNoImage, which DownloadPage treats as a failed page.
int CNetworkScanFunc::WaitForImageBlock() {
    const ULONGLONG start = GetTickCount64() / 1000;
    int result = ReadImageBlock();
    while (result == lanscan::kParseNoImage) {
        // The object is going away: nobody waits for this page any more.
        if (m_bAbortDownload) break;
        // Checked between reads in whole seconds: with a limit of 30 and a start at 100, the loop
        // gives up once the clock shows 131. A request in progress is not cut short.
        if (GetTickCount64() / 1000 - start > static_cast<ULONGLONG>(m_nBlockTimeOut)) break;
        result = ReadImageBlock();
    }
    return result;
}

int CNetworkScanFunc::DownloadPage() {
    // Nothing of an earlier page may stand for a block of this one that does not arrive.
    FreePageBuffers();
    // A feeder sheet arrives as two blocks, front and back; other sources deliver one.
    const int blocks = m_szPageSource == "feeder" ? 2 : 1;
    for (int b = 0; b < blocks; ++b) {
        if (WaitForImageBlock() != lanscan::kParseOk) {
            // Nothing was delivered, as after a time-out, an error code or a lost connection, so
            // there is nothing to release.
            if (!m_bBlockRefused) return 0;
            // A refused block is released before the next is asked for, and its sheet fails
            // as a whole: the rest of the sheet's blocks are taken and released unread, so
            // that the next page starts from the next sheet's front and no two sheets are
            // paired.
            ReleaseImageBlocks();
            // If the front was refused, this takes and releases the back; if the back was refused,
            // the loop has nothing left to do.
            for (int rest = b + 1; rest < blocks; ++rest) {
                const int result = WaitForImageBlock();
                // A refused block goes on to the release as well; only a block that never arrived
                // ends the loop.
                if (result != lanscan::kParseOk && !m_bBlockRefused) break;
                if (!ReleaseImageBlocks()) break;
            }
            return 0;
        }
        if (!GetImage()) return 0;
        if (!ReleaseImageBlocks()) return 0;
    }
    return 1;
}

DWORD WINAPI CNetworkScanFunc::ImageDownloadThread(LPVOID self) {
    CNetworkScanFunc* link = static_cast<CNetworkScanFunc*>(self);
    // The outcome is reported through m_bCaptureIdle, not the exit code, which is 0 either way. A
    // failed page drops its buffers, so a front without its back is not left behind.
    if (link->DownloadPage()) {
        link->m_bCaptureIdle = 0;
    } else {
        link->m_bCaptureIdle = 1;
        link->FreePageBuffers();
    }
    return 0;
}

BOOL CNetworkScanFunc::StartDownloadThread() {
    // Two downloads would fill the same slots: a page still on its way is waited for.
    WaitForDownloadThread();
    // Copied after the wait, so that a running download keeps its source to the end and later
    // changes to the task settings do not affect the new one.
    m_szPageSource = m_TaskSettings.source;
    // Created suspended so that m_hDownloadThread is stored before the thread runs.
    HANDLE thread = CreateThread(nullptr, 0, &CNetworkScanFunc::ImageDownloadThread, this, CREATE_SUSPENDED, nullptr);
    if (!thread) return FALSE;
    m_hDownloadThread = thread;
    if (ResumeThread(thread) == static_cast<DWORD>(-1)) {
        // A thread that never ran cannot be waited for: forget it.
        CloseHandle(thread);
        m_hDownloadThread = nullptr;
        return FALSE;
    }
    return TRUE;
}

// Returns FALSE when there is no thread to wait for. The handle is closed once and cleared, so
// repeated calls are harmless. The download thread must not call this itself, as it would wait for
// its own end without limit.
BOOL CNetworkScanFunc::WaitForDownloadThread() {
    if (!m_hDownloadThread) return FALSE;
    WaitForSingleObject(m_hDownloadThread, INFINITE);
    CloseHandle(m_hDownloadThread);
    m_hDownloadThread = nullptr;
    return TRUE;
}

void CNetworkScanFunc::FreePageBuffers() {
    // All three slots: the page source a later SET WINDOW writes may not be the one the
    // page was downloaded with, and a slot of the other layout holds nothing to keep.
    for (ImageSlot* slot : {&m_FrontImage, &m_BackImage, &m_SingleImage}) {
        // Releases the image data and zeroes the sizes with it, so a slot never announces an image
        // it no longer holds.
        slot->data.reset();
        slot->size = 0;
        slot->pixelWidth = 0;
        slot->pixelHeight = 0;
    }
}
