// The JSON session protocol: the request envelope, createSession, getSession,
// closeSession and the reply parser.
#include <cstring>

#include "JsonUtil.h"
#include "NetworkScanFunc.h"
#include "ProfileData.h"
#include "win32/strings.h"

using lanscan::json_member;
using lanscan::json_object;
using lanscan::json_string;
using lanscan::json_string_is;

namespace lanscan {
namespace {

// This limit counts UTF-16 units and the next one UTF-8 bytes. Both are needed, since 255 units
// that take three bytes each would make 765 bytes.
constexpr size_t kMaxNameChars = 255;
constexpr size_t kMaxNameBytes = 255;
constexpr size_t kMaxSessionIdChars = 259;

// UTF-16 units to UTF-8 of at most kMaxNameBytes, cut at a character boundary; a lone
// surrogate becomes U+FFFD.
std::string name_to_utf8(const std::u16string& units) {
    std::string out = plat::utf16_to_utf8(units);
    if (out.size() > kMaxNameBytes) {
        // The byte at `cut` is the first one dropped. While it is a continuation byte, the cut
        // moves back to the start of that character. With a three-byte character at 254 to 256,
        // the cut goes from 255 to 254 and the whole character is left out.
        size_t cut = kMaxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

}  // namespace

// Wraps the parameters of one command into the request text. A null `commandTimeOut` omits that
// member altogether, which getSession relies on.
std::string envelope(const char* method, const char* commandTimeOut, const picojson::object& parameters) {
    picojson::object o;
    o["commandId"] = picojson::value("Client001");
    if (commandTimeOut) o["commandTimeOut"] = picojson::value(commandTimeOut);
    o["method"] = picojson::value(method);
    o["parameters"] = picojson::value(parameters);
    return picojson::value(o).serialize();
}

// The result has kDestinationCount elements whatever the input, so callers can index it without a
// check. Null data or a buffer shorter than the head gives only empty names.
std::vector<std::string> DownloadDataNames(const BYTE* data, size_t size) {
    std::vector<std::string> names(kDestinationCount);
    if (!data || size < kDownloadDataHeadSize) return names;
    size_t pos = kDownloadDataHeadSize;
    for (size_t i = 0; i < kDestinationCount; ++i) {
        if (pos + kDownloadEntryHeaderSize > size) break;
        // The length is big-endian and counts bytes, not characters: 0x00 0x0A means 10 bytes, so
        // 5 units.
        size_t length = (size_t(data[pos + 6]) << 8) | data[pos + 7];
        size_t chars = length / 2;
        pos += kDownloadEntryHeaderSize;
        // An entry that runs past the buffer ends the list: its name and the rest stay empty.
        if (pos + chars * 2 > size) break;
        std::u16string units;
        for (size_t c = 0; c < chars; ++c) {
            char16_t u = static_cast<char16_t>((data[pos + 2 * c] << 8) | data[pos + 2 * c + 1]);
            // Zero units are skipped rather than taken as the end, so text after one is still
            // read. Units beyond the limit are dropped as well, but the position later advances by
            // the entry's full text, which keeps the next header aligned.
            if (u == 0) continue;
            if (units.size() < kMaxNameChars) units.push_back(u);
        }
        names[i] = name_to_utf8(units);
        pos += chars * 2;
    }
    return names;
}

std::string TimeZoneSuffix(LONG bias) {
    char buf[32];
    // The sign is printed apart from the digits because dividing a negative bias would put a minus
    // on the minutes too. A magnitude of 330 prints as 5:30, with the hours unpadded, and a bias
    // of 0 prints as 0:00 with no sign.
    LONG a = bias < 0 ? -bias : bias;
    std::snprintf(buf, sizeof(buf), "%s%d:%02d", bias > 0 ? "+" : (bias < 0 ? "-" : ""), static_cast<int>(a / 60),
                  static_cast<int>(a % 60));
    return buf;
}

// The seasonal part is added to the base bias: a base of 300 with a daylight bias of -60 gives
// 240. When the season is unknown the base stands alone, and a result outside the three known
// cases counts as 0.
LONG CurrentTimeZoneBias() {
    TimeZoneInfo tz;
    switch (hook_time_zone(tz)) {
        case kTimeZoneUnknown: return tz.Bias;
        case kTimeZoneStandard: return tz.Bias + tz.StandardBias;
        case kTimeZoneDaylight: return tz.Bias + tz.DaylightBias;
        default: return 0;
    }
}

// The prefix already holds one zero, so a three-digit identifier comes out with four digits: 0x409
// becomes 0x0409.
std::string LocaleText(LCID lcid) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "0x0%x", static_cast<unsigned>(lcid));
    return buf;
}

}  // namespace lanscan

// Fails only when the local time cannot be read or formatted. Missing destination names do not
// stop the session: they are sent as empty strings.
bool CNetworkScanFunc::BuildCreateSessionBody(std::string& body) {
    std::tm tm;
    if (!lanscan::hook_local_time(tm)) return false;
    char when[64];
    // "%X" of the C locale, spelled out so that no other locale changes it.
    if (std::strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%S", &tm) == 0) return false;
    std::string systemTime = std::string(when) + lanscan::TimeZoneSuffix(lanscan::CurrentTimeZoneBias());
    std::string locale = lanscan::LocaleText(lanscan::hook_user_default_lcid());

    std::vector<BYTE> data;
    // The return value is not needed, because a library that is absent or cannot be used leaves
    // `data` empty, and DownloadDataNames turns that into empty names.
    LoadDownloadData(data);
    std::vector<std::string> names = lanscan::DownloadDataNames(data.data(), data.size());
    data.clear();

    picojson::array sendTo;
    // Every destination is sent, named or not, and its id is its index written as a string. The
    // position in the download data therefore decides which id a name gets.
    for (size_t i = 0; i < lanscan::kDestinationCount; ++i) {
        picojson::object d;
        d["id"] = picojson::value(std::to_string(i));
        d["locale"] = picojson::value(locale);
        d["name"] = picojson::value(names[i]);
        sendTo.push_back(picojson::value(d));
    }
    picojson::object p;
    p["systemTime"] = picojson::value(systemTime);
    p["userId"] = picojson::value("KVXLimited");
    p["sessionTimeOut"] = picojson::value("1");
    p["connect"] = picojson::value("TVIP");
    p["sendTo"] = picojson::value(sendTo);
    body = lanscan::envelope("createSession", "5", p);
    return true;
}

// Opens a session and sorts the outcome into failed, occupied, certificate rejected or ok. The
// lock is held from the sending until the reply is parsed, because the polling thread sends its
// requests under the same lock and the response slot is not tied to one request.
int CNetworkScanFunc::CreateSession(int timeOutSeconds) {
    lanscan::RequestLock lock;
    std::string body;
    if (!BuildCreateSessionBody(body)) return lanscan::kSessionFailed;
    m_nRequestTimeOut = timeOutSeconds;
    if (!RunRequest("POST", g_szSessionUrl, body, "CreateSession", lanscan::RequestKind::Json))
        return lanscan::kSessionFailed;
    // RunRequest can succeed and still leave no reply. The certificate flag then separates a
    // refused certificate from a plain lack of response, so that the caller can report it
    // differently.
    if (lanscan::ResponseSlotEmpty()) {
        if (m_bCertificateRejected) {
            Trace("CreateSession failed (the scanner's certificate was rejected).");
            return lanscan::kSessionCertificateRejected;
        }
        Trace("CreateSession failed (response is null).");
        return lanscan::kSessionFailed;
    }
    int parsed = ParseRespData();
    if (parsed == lanscan::kParseFailed) {
        Trace("CreateSession failed (PraseRespData() returned failure).");
        return lanscan::kSessionFailed;
    }
    // A retry stands for a busy scanner or a connection error reported by the scanner. Both reach
    // the caller as occupied, not as failed.
    if (parsed == lanscan::kParseRetry) {
        Trace("CreateSession failed (PraseRespData() returned retry).");
        return lanscan::kSessionOccupied;
    }
    // Polling starts only once the scanner has accepted the session, since the poll sends the
    // session id that ParseRespData has just stored. The result is not checked, so a thread that
    // fails to start does not fail the session.
    if (!m_hPollingThread) StartPollingThread();
    return lanscan::kSessionOk;
}

namespace {

// The operation code goes out as a JSON number, while the timeouts in the other commands are
// strings.
std::string get_session_body(int operationCode) {
    picojson::object p;
    p["sessionId"] = picojson::value(g_szSessionId);
    p["operationCode"] = picojson::value(static_cast<int64_t>(operationCode));
    return lanscan::envelope("getSession", nullptr, p);
}

}  // namespace

// Asks for the device status and stores it through ParseRespData and ParseDeviceStatus. Unlike
// CreateSession, it records an empty response in g_bConnectionError.
int CNetworkScanFunc::GetSession(int operationCode) {
    lanscan::RequestLock lock;
    if (!RunRequest("POST", g_szSessionUrl, get_session_body(operationCode), "GetSession",
                    lanscan::RequestKind::Json))
        return lanscan::kSessionFailed;
    if (lanscan::ResponseSlotEmpty()) {
        g_bConnectionError = 1;
        Trace("-GetSession- GetSession failed. (Connection Error)");
        return lanscan::kSessionFailed;
    }
    int parsed = ParseRespData();
    if (parsed == lanscan::kParseFailed) {
        Trace("GetSession failed.");
        return lanscan::kSessionFailed;
    }
    if (parsed == lanscan::kParseRetry) {
        Trace("Panel occupied the scanner in GetSession.");
        return lanscan::kSessionOccupied;
    }
    return lanscan::kSessionOk;
}

// Sends the same request as GetSession but leaves the reply unparsed. The device status and the
// occupied state are therefore not changed from the polling thread, and the result tells only
// whether the request ran.
int CNetworkScanFunc::GetSessionForPolling(int operationCode) {
    lanscan::RequestLock lock;
    if (!RunRequest("POST", g_szSessionUrl, get_session_body(operationCode), "GetSession_ForPolling",
                    lanscan::RequestKind::Json))
        return lanscan::kSessionFailed;
    Trace("**********GETSESSION_POLLING**********");
    return lanscan::kSessionOk;
}

int CNetworkScanFunc::CloseSession() {
    Trace("Close Session Enter.");
    lanscan::RequestLock lock;
    picojson::object p;
    p["sessionId"] = picojson::value(g_szSessionId);
    if (!RunRequest("POST", g_szSessionUrl, lanscan::envelope("closeSession", "5", p), "CloseSession",
                    lanscan::RequestKind::Json))
        return lanscan::kSessionFailed;
    if (lanscan::ResponseSlotEmpty() || ParseRespData() == lanscan::kParseFailed) {
        Trace("-CloseSession- CloseSession failed.");
        return lanscan::kSessionFailed;
    }
    // Reached only after a reply was parsed without failure, so a failed close leaves the session
    // marked as open.
    g_bSessionOpen = 0;
    return lanscan::kSessionOk;
}

int CNetworkScanFunc::ParseRespData() { return ParseRespText(lanscan::ResponseSlotText()); }

// Checks the envelope first, then the status, and only for a success the results, which are
// handled according to the method named in the reply. The caller must have sent the matching
// request, because the method is not compared with the one sent.
int CNetworkScanFunc::ParseRespText(const std::string& text) {
    Trace(text);
    // The bare word null is valid JSON and would pass the parser, so it is caught here and gets a
    // trace of its own.
    if (plat::equals_nocase(text, "null")) {
        Trace("ResponseData is NULL.");
        return lanscan::kParseFailed;
    }
    picojson::value reply;
    std::string error = picojson::parse(reply, text);
    if (!error.empty()) {
        Trace("Failed to parse JSON Data.");
        return lanscan::kParseFailed;
    }
    std::string method;
    if (!json_string(&reply, "method", method)) {
        Trace("Respbody does not have METHOD OBJECT.");
        return lanscan::kParseFailed;
    }
    // The cut at 31 characters does not disturb the comparisons below: the longest name among
    // them, releaseImageBlocks, has 18.
    m_szMethod = method.substr(0, 31);
    m_szDetected = "success";
    std::string status;
    if (!json_string(&reply, "status", status)) {
        Trace("Respbody does not have STATUS OBJECT.");
        return lanscan::kParseFailed;
    }
    // A status containing busy marks the scanner as occupied and asks for a retry. The status
    // invalidState sets the same mark but still ends as a failure, while connectionError asks for
    // a retry without touching the mark. The status noImage has its own parser, and anything else
    // fails.
    if (status != "success") {
        if (status.find("busy") != std::string::npos) {
            m_nOccupied = 2;
            return lanscan::kParseRetry;
        }
        if (status == "invalidState") m_nOccupied = 2;
        if (status.find("connectionError") != std::string::npos) return lanscan::kParseRetry;
        if (status == "noImage") return ParseNoImageReply(reply);
        return lanscan::kParseFailed;
    }
    const picojson::value* results = json_object(&reply, "results");
    if (!results) {
        Trace("Respbody does not have RESULTS OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* session = json_object(results, "session");
    if (!session) {
        Trace("Respbody does not have SESSION OBJECT.");
        return lanscan::kParseFailed;
    }
    // Only this reply sets the session id that later requests send. The occupied mark is cleared
    // here too, once the id has been accepted.
    if (m_szMethod == "createSession") {
        std::string id;
        if (!json_string(session, "sessionId", id)) {
            Trace("Respbody does not have SESSION_ID OBJECT.");
            return lanscan::kParseFailed;
        }
        // A longer identifier would not be this session's once cut: refuse the reply.
        if (id.size() > 259) {
            Trace("Respbody has a SESSION_ID longer than 259 characters.");
            return lanscan::kParseFailed;
        }
        g_szSessionId = id;
        lanscan::log_set_secret(lanscan::SecretSlot::SessionId, id);
        m_nOccupied = 0;
        return lanscan::kParseOk;
    }
    // For these commands the reply needs no more than a session object. Its contents are not
    // looked at.
    if (m_szMethod == "closeSession" || m_szMethod == "stopCapturing" || m_szMethod == "sendTask" ||
        m_szMethod == "releaseImageBlocks")
        return lanscan::kParseOk;
    if (m_szMethod == "startCapturing") return ParseStartCapturingReply(*session);
    if (m_szMethod == "getSession") return ParseDeviceStatus(*session);
    // This parser gets the whole results object, while the two above get only the session inside
    // it.
    if (m_szMethod == "readImageBlock") return ParseReadImageBlockReply(*results);
    m_log.TraceF("-ParseRespData- RET_PARSE_FAILURE (Method is %s)", m_szMethod.c_str());
    return lanscan::kParseFailed;
}

// Every required section is looked up before the first field is filled. A reply lacking one fails
// with the status already reset, so callers see default values and not those of an earlier reply.
int CNetworkScanFunc::ParseDeviceStatus(const picojson::value& session) {
    DeviceStatus& d = m_DeviceStatus;
    // The function number survives the reset because a reply may leave it out. It is replaced only
    // when the info section carries a new one.
    BYTE functionNumber = d.functionNumber;
    d = DeviceStatus();
    d.functionNumber = functionNumber;
    m_bError038032 = 0;

    const picojson::value* status = json_object(&session, "deviceStatus");
    if (!status) {
        Trace("Respbody does not have DEVICESTATUS OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* errors = json_object(&session, "errors");
    if (!errors) {
        Trace("Respbody does not have ERRORS OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* sensor = json_object(status, "sensor");
    if (!sensor) {
        Trace("Respbody does not have SENSOR OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* button = json_object(status, "button");
    if (!button) {
        Trace("Respbody does not have BUTTON OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* device = json_object(status, "device");
    if (!device) {
        Trace("Respbody does not have DEVICE OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* info = json_object(status, "info");
    if (!info) {
        Trace("Respbody does not have INFO OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* request = json_object(status, "request");
    if (!request) {
        Trace("Respbody does not have REQUEST OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* alarm = json_object(status, "alarm");
    if (!alarm) {
        Trace("Respbody does not have ALARM OBJECT.");
        return lanscan::kParseFailed;
    }
    const picojson::value* consumables = json_object(alarm, "consumables");
    if (!consumables) {
        Trace("Respbody does not have CONSUMABLES OBJECT.");
        return lanscan::kParseFailed;
    }

    std::string code;
    // The error code is optional: without it the reply still parses and the code keeps its reset
    // value.
    if (json_string(json_object(errors, "device"), "code", code)) {
        std::strncpy(d.deviceErrorCode, code.c_str(), sizeof(d.deviceErrorCode) - 1);
        // strncpy writes no terminator when the code fills the space it was given, so the last
        // byte is set by hand.
        d.deviceErrorCode[sizeof(d.deviceErrorCode) - 1] = '\0';
    }
    // The flags arrive as strings, not JSON booleans. Sensors and buttons use "on", and the
    // consumables, alarm, device and request flags use "true", apart from the vertical line, which
    // names a side.
    d.adfCover = json_string_is(sensor, "adfCover", "on");
    d.hopperEmpty = json_string_is(sensor, "hopperEmpty", "on");
    d.scanButton = json_string_is(button, "scan", "on");
    d.sendToButton = json_string_is(button, "sendTo", "on");
    d.pauseButton = json_string_is(button, "pause", "on");
    d.manualFeedButton = json_string_is(button, "manualFeed", "on");
    d.pickRollerExist = json_string_is(consumables, "pickRollerExist", "true");
    d.pickRollerAlarm = json_string_is(consumables, "pickRollerAlarm", "true");
    d.pickRollerError = json_string_is(consumables, "pickRollerError", "true");
    d.brakeRollerExist = json_string_is(consumables, "brakeRollerExist", "true");
    d.brakeRollerAlarm = json_string_is(consumables, "brakeRollerAlarm", "true");
    d.brakeRollerError = json_string_is(consumables, "brakeRollerError", "true");
    d.cleaning = json_string_is(alarm, "cleaning", "true");
    // The value duplex stands for both sides, so it sets this flag and the next one.
    d.verticalLineFront = json_string_is(alarm, "verticalLine", "front") || json_string_is(alarm, "verticalLine", "duplex");
    d.verticalLineBack = json_string_is(alarm, "verticalLine", "back") || json_string_is(alarm, "verticalLine", "duplex");
    d.sleep = json_string_is(device, "sleep", "true");
    d.manualFeedTimeOut = json_string_is(device, "manualFeedTimeOut", "true");
    d.mfImageHolding = json_string_is(request, "mfImageHolding", "true");
    std::string number;
    if (json_string(info, "functionNumber", number)) {
        // Three characters at most keep the conversion within range. The mask then fits the number
        // into a byte: "12" gives 12, "300" gives 44, and text without leading digits gives 0.
        number = number.substr(0, 3);
        d.functionNumber = static_cast<BYTE>(std::strtol(number.c_str(), nullptr, 10) & 0xFF);
    }
    return lanscan::kParseOk;
}
