// The scan task: the settings SET WINDOW and the vendor mode pages leave behind, and the
// sendTask request that hands them to the scanner.
#include <cstdio>

#include "JsonUtil.h"
#include "NetworkScanFunc.h"

namespace {

// The cast widens before the shift, so the first byte lands in bits 8 to 15: be16(0x01, 0x2C)
// gives 300.
DWORD be16(BYTE a, BYTE b) { return (DWORD(a) << 8) | b; }

// TaskSettings holds its numbers as text because attribute() puts string values in the JSON.
std::string decimal(DWORD v) { return std::to_string(static_cast<unsigned long>(v)); }

// Two top bits of a byte.
int top2(BYTE b) { return b >> 6; }

// Needs the whole mask, not just one bit of it: 0x80 against the mask 0x90 gives false, 0x98 gives
// true.
bool all_bits(BYTE b, BYTE mask) { return (b & mask) == mask; }

// Builds {"attribute": name, "values": {"value": value}}, the leaf from which every settings list
// in BuildSendTaskBody is made.
picojson::value attribute(const char* name, const std::string& value) {
    picojson::object values;
    values["value"] = picojson::value(value);
    picojson::object element;
    element["attribute"] = picojson::value(name);
    element["values"] = picojson::value(values);
    return picojson::value(element);
}

// {"attributes": [elements]}
picojson::value attribute_group(std::initializer_list<picojson::value> elements) {
    picojson::object o;
    o["attributes"] = picojson::value(picojson::array(elements));
    return picojson::value(o);
}

}  // namespace

// Assigning a fresh TaskSettings drops everything earlier commands stored. StoreWindow and
// HandleModeSelect change only the fields they decode, so the others keep their defaults or what
// an earlier command left.
void CNetworkScanFunc::InitTaskSettings() { m_TaskSettings = TaskSettings(); }

// Turns the window descriptor into the text values BuildSendTaskBody later copies into the
// request. Nothing is sent from here. Only the first descriptor is read, so its size, resolution
// and compression serve for the whole task.
void CNetworkScanFunc::StoreWindow(const lanscan::CommandBlock& c) {
    // The first window descriptor follows the 8-byte header; bytes the caller did not
    // send read as 0.
    auto d = [&](size_t i) { return c.DataByte(8 + i); };
    // Big-endian: the bytes 00 00 09 60 read as 2400. Indexes count from the start of the
    // descriptor, not of the data, so be32(58) takes data bytes 66 to 69.
    auto be32 = [&](size_t i) {
        return (DWORD(d(i)) << 24) | (DWORD(d(i + 1)) << 16) | (DWORD(d(i + 2)) << 8) | d(i + 3);
    };
    TaskSettings& t = m_TaskSettings;
    // This test comes first, so "feeder" wins whatever the descriptor's first byte holds; that
    // byte only chooses between the rear and front sources.
    if (c.cdb[8] == 0x88)
        t.source = "feeder";
    else if (d(0) == 0x80)
        t.source = "feederRear";
    else
        t.source = "feederFront";
    t.resolution = decimal(be16(d(2), d(3)));
    t.offsetWidth = decimal(be32(6));
    t.offsetHeight = decimal(be32(10));
    t.width = decimal(be32(14));
    t.height = decimal(be32(18));
    t.paperWidth = decimal(be32(54));
    t.paperLength = decimal(be32(58));
    t.pixelFormat = d(25) == 5 ? "rgb24" : "gray8";

    // "none" leaves jpgSubSampling as it was, and it is still sent. Any code not listed here
    // counts as JPEG with 422.
    switch (d(32)) {
        case 0x00: t.compression = "none"; break;
        case 0x81: t.compression = "jpeg"; t.jpgSubSampling = "444"; break;
        case 0x83: t.compression = "jpeg"; t.jpgSubSampling = "411"; break;
        default: t.compression = "jpeg"; t.jpgSubSampling = "422"; break;
    }
    const BYTE argument = d(33);
    static const char* const kQuality[] = {"40", "50", "60", "70", "80", "90", "100"};
    // 14 turns on the high-speed mode and keeps the earlier jpegQuality. Any other argument turns
    // the mode off; 1 to 7 index the table, so 5 gives "80", while 0 or 8 gives "75".
    if (argument == 14) {
        t.highSpeedMode = "on";
    } else {
        t.jpegQuality = argument >= 1 && argument <= 7 ? kQuality[argument - 1] : "75";
        t.highSpeedMode = "off";
    }
}

// Each page updates its own group of settings, which reach the scanner with the next SendTask.
// Unknown pages are ignored and the command still succeeds. Two pages can also stop a running
// capture at once.
int CNetworkScanFunc::HandleModeSelect(const lanscan::CommandBlock& c) {
    c.status->RequestStatus = 1;
    // The page follows the 4-byte mode parameter header; bytes past the data read as 0.
    auto p = [&](size_t i) { return c.DataByte(4 + i); };
    TaskSettings& t = m_TaskSettings;
    switch (p(0)) {
        case 0x2A:
            // The top bit says whether the page carries a setting and the next bit gives its
            // state: 11 enables, 10 disables, and with 0x or 00 the earlier value stays.
            if (top2(p(2)) == 3) t.verticalLine = "enable";
            else if (top2(p(2)) == 2) t.verticalLine = "disable";
            break;
        case 0x2B:
            // The length is a 24-bit number used only when both top bits of byte 4 are set: 00 01
            // F4 then gives "500". Otherwise "0" replaces any earlier length.
            t.iOMFLength = top2(p(4)) == 3 ? decimal((DWORD(p(5)) << 16) | (DWORD(p(6)) << 8) | p(7)) : "0";
            break;
        case 0x2C:
            if (p(2) == 5) StopCapturing(FALSE);
            break;
        case 0x33:
            if (p(2) == 0x80) t.prePickControl = "disable";
            else if (p(2) == 0xC0) t.prePickControl = "enable";
            break;
        case 0x35:
            t.imageTransferMethod = p(3) == 0x80 ? "sequential" : "alternate";
            break;
        case 0x37:
            if (p(2) == 0x80) t.bgColor = "white";
            else if (p(2) == 0x84) t.bgColor = "forceWhite";
            else if (p(2) == 0x90 || p(2) == 0xA0 || p(2) == 0xB0) t.bgColor = "black";
            break;
        case 0x38: {
            const BYTE b2 = p(2), b3 = p(3), b5 = p(5);
            // A value of 1 changes nothing here, and 0 leaves response as an earlier page set it.
            switch (top2(b2)) {
                case 2: t.response = "stop"; break;
                case 3: t.response = "notify"; break;
                case 0: t.deviceSpecification = "enable"; break;
                default: break;
            }
            // Both masks include the top bit, so 0x10 alone leaves overlap disabled. The byte 0xD8
            // enables overlap and length, and its top bits 11 select "notify".
            t.overlap = all_bits(b2, 0x90) ? "enable" : "disable";
            t.length = all_bits(b2, 0x88) ? "enable" : "disable";
            switch (top2(b3)) {
                case 3: t.paperProtection = "enable"; break;
                case 0: t.paperProtection = "deviceSpecification"; break;
                default: t.paperProtection = "disable"; break;
            }
            // Must follow the switch on b2, because "recovery" replaces the "stop" or "notify"
            // chosen there.
            if (all_bits(b3, 0x0C)) t.response = "recovery";
            switch (top2(b5)) {
                case 3: t.soundJam = "enable"; break;
                case 2: t.soundJam = "disable"; break;
                default: t.soundJam = "deviceSpecification"; break;
            }
            break;
        }
        case 0x39:
            // Values outside these lists keep the earlier dropout colour.
            switch (p(2)) {
                case 0x00: case 0x08: case 0x80: case 0x88: t.dropoutColor = "green"; break;
                case 0x09: case 0x90: case 0x99: t.dropoutColor = "red"; break;
                case 0x0B: case 0xB0: case 0xBB: t.dropoutColor = "blue"; break;
                case 0x0D: case 0xD0: case 0xDD: t.dropoutColor = "none"; break;
                default: break;
            }
            break;
        case 0x3A: {
            // HandleObjectPosition and HandleScannerControl compare this text with "none" to
            // choose their path, so the spelling steers this program as well as the request. The
            // same holds for "detectingMultifeed" below.
            if (top2(p(2)) == 2) t.imageCacheMode = "none";
            else if (top2(p(2)) == 3) t.imageCacheMode = "scannerMemory";
            if (all_bits(p(3), 0x11)) StopCapturing(FALSE);
            const DWORD sheets = be16(p(4), p(5));
            if (sheets != 0) {
                t.sheetCounts = decimal(sheets);
                // A sheet count marks the capture idle, so the next HandleScan sends the task
                // again and starts a new capture instead of just starting the download thread. A
                // count of 0 leaves the flag alone.
                m_bCaptureIdle = 1;
            } else {
                t.sheetCounts = "0";
            }
            t.synchronousNextFeed = (p(6) & 0x80) ? "detectingMultifeed" : "disable";
            break;
        }
        case 0x3C: {
            const BYTE b2 = p(2), b3 = p(3), b4 = p(4), b5 = p(5), b6 = p(6);
            // Bit 0x80 of b3 switches detection on, and the same bit of b2 then picks which kind.
            // Automatic size and end-of-page detection are therefore never both on.
            if (!(b3 & 0x80)) {
                t.automaticSize = "disable";
                t.endOfPageDetection = "off";
            } else if (b2 & 0x80) {
                t.automaticSize = "enable";
                t.endOfPageDetection = "off";
            } else {
                t.automaticSize = "disable";
                t.endOfPageDetection = "on";
            }
            t.overscan = top2(b5) == 3 ? "on" : "off";
            t.automaticDeskew = (b4 & 0x80) ? "enable" : "disable";
            char margin[16];
            // b6 counts tenths and bit 0x10 of b5 is the sign: 25 with the bit set gives "-2.5".
            // The longest text, "-25.5", fits the buffer easily.
            std::snprintf(margin, sizeof(margin), "%s%2.1f", (b5 & 0x10) ? "-" : "", b6 / 10.0);
            t.cropMargin = margin;
            // Bits 2 and 3 of b5 decide; the value 1 keeps the earlier setting.
            switch ((b5 >> 2) & 3) {
                case 3: t.tabCropping = "on"; break;
                case 2: t.tabCropping = "off"; break;
                case 0: t.tabCropping = "deviceSpecification"; break;
                default: break;
            }
            break;
        }
        default:
            break;
    }
    return 1;
}

// Builds the JSON from the inside out, since each picojson::value copies the object it is given:
// an object must be complete before it is wrapped. It only reads the stored settings, so it can be
// called again for a repeated send.
std::string CNetworkScanFunc::BuildSendTaskBody() const {
    const TaskSettings& t = m_TaskSettings;
    picojson::object pixelFormats;
    pixelFormats["pixelFormat"] = picojson::value(t.pixelFormat);
    pixelFormats["attributes"] = picojson::value(picojson::array{
        attribute("resolution", t.resolution),
        attribute("height", t.height),
        attribute("width", t.width),
        attribute("automaticSize", t.automaticSize),
        attribute("offsetWidth", t.offsetWidth),
        attribute("offsetHeight", t.offsetHeight),
        attribute("compression", t.compression),
        attribute("dropoutColor", t.dropoutColor),
        attribute("jpgSubSampling", t.jpgSubSampling),
        attribute("endOfPageDetection", t.endOfPageDetection),
        attribute("overscan", t.overscan),
        attribute("automaticDeskew", t.automaticDeskew),
        attribute("cropMargin", t.cropMargin),
        attribute("tabCropping", t.tabCropping),
        attribute("jpegQuality", t.jpegQuality),
        attribute("highSpeedMode", t.highSpeedMode),
        attribute("paperWidth", t.paperWidth),
        attribute("paperLength", t.paperLength),
    });

    picojson::object feedControls;
    feedControls["prePick"] = attribute_group({attribute("prePickControl", t.prePickControl)});
    feedControls["background"] = attribute_group({attribute("bgColor", t.bgColor)});
    feedControls["doubleFeed"] = attribute_group({
        attribute("overlap", t.overlap),
        attribute("length", t.length),
        attribute("response", t.response),
        attribute("deviceSpecification", t.deviceSpecification),
        attribute("iOMFLength", t.iOMFLength),
    });
    feedControls["paperProtection"] =
        attribute_group({attribute("paperProtection", t.paperProtection), attribute("soundJam", t.soundJam)});
    feedControls["numberOfSheets"] = attribute_group({attribute("sheetCounts", t.sheetCounts)});
    feedControls["ejection"] = attribute_group(
        {attribute("synchronousEjection", t.synchronousEjection), attribute("synchronousNextFeed", t.synchronousNextFeed)});

    picojson::object readControls;
    readControls["imageTransferMethod"] = attribute_group({attribute("imageTransferMethod", t.imageTransferMethod)});
    readControls["imageCacheMode"] = attribute_group({attribute("imageCacheMode", t.imageCacheMode)});

    picojson::object docAnnotations;
    docAnnotations["verticalLine"] = attribute_group({attribute("verticalLine", t.verticalLine)});

    picojson::object source;
    source["source"] = picojson::value(t.source);
    source["pixelFormats"] = picojson::value(pixelFormats);
    source["feedControls"] = picojson::value(feedControls);
    source["readControls"] = picojson::value(readControls);
    source["docAnnotations"] = picojson::value(docAnnotations);

    picojson::object streams;
    streams["sources"] = picojson::value(source);
    picojson::object actions;
    actions["streams"] = picojson::value(streams);
    picojson::object task;
    task["actions"] = picojson::value(actions);

    picojson::object parameters;
    parameters["sessionId"] = picojson::value(g_szSessionId);
    parameters["task"] = picojson::value(task);
    return lanscan::envelope("sendTask", "5", parameters);
}

// Sends the current settings and reduces the outcome to one of three session results. StartCapture
// and HandleScan call it before StartCapturing and go on only after kSessionOk.
int CNetworkScanFunc::SendTask() {
    // Taken before the body is built and held until return, so the session id, the URL, the
    // request and the parsing of its answer fall under one lock.
    lanscan::RequestLock lock;
    if (!RunRequest("POST", g_szSessionUrl, BuildSendTaskBody(), "SendTask", lanscan::RequestKind::Json))
        return lanscan::kSessionFailed;
    // A request that ran but left no answer counts as a lost connection, and the global flag
    // records that.
    if (lanscan::ResponseSlotEmpty()) {
        g_bConnectionError = 1;
        Trace("-SendTask- SendTask failed. (Connection Error)");
        return lanscan::kSessionFailed;
    }
    switch (ParseRespData()) {
        case lanscan::kParseOk: return lanscan::kSessionOk;
        // An error code in the answer is reported as occupied, like a retry, and HandleScan turns
        // that into sense code 038035.
        case lanscan::kParseErrorCode: return lanscan::kSessionOccupied;
        case lanscan::kParseRetry:
            Trace("SendTask failed. (Occupation Error)");
            return lanscan::kSessionOccupied;
        default:
            Trace("SendTask failed.");
            return lanscan::kSessionFailed;
    }
}
