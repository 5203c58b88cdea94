// The scan task: SET WINDOW and the mode pages written into the task settings, and the
// sendTask body.
#include <picojson.h>

#include "command_support.h"

using linktest::Cmd;
using linktest::LinkTest;
using linktest::ModelTest;

namespace {

// Stores v with its high byte first, the order the window block uses for its 32-bit fields: 120
// goes in as 00 00 00 78. Four writable bytes are needed at p.
void put32(BYTE* p, DWORD v) {
    p[0] = BYTE(v >> 24);
    p[1] = BYTE(v >> 16);
    p[2] = BYTE(v >> 8);
    p[3] = BYTE(v);
}

// Collects the "attribute" entry of each element in array order, so that comparing the result
// checks the order of the attributes as well as their presence. The value passed in must hold an
// array, since picojson's typed get does not accept another type.
std::vector<std::string> attribute_names(const picojson::value& attributes) {
    std::vector<std::string> names;
    for (const picojson::value& a : attributes.get<picojson::array>()) names.push_back(a.get("attribute").to_str());
    return names;
}

}  // namespace

// One link takes five window blocks in turn: first one with two descriptors and colour JPEG
// settings, then a single-descriptor block for each table row, stored on top of what the earlier
// blocks left behind.
TEST_F(LinkTest, SetWindowBecomesTaskSettings) {
    CNetworkScanFunc link;
    Cmd two = linktest::SetWindowCmd(2, [](BYTE* d) {
        d[0] = 0x80;  // window identifier of the back side: ignored with two descriptors
        d[2] = 0x01;
        d[3] = 0x2C;  // 300 dpi
        put32(d + 6, 120);
        put32(d + 10, 240);
        // As a signed number these bits would be -16; the text expected below is 2^32 - 16 =
        // 4294967280, so the field has to be handled as unsigned all the way.
        put32(d + 14, 0xFFFFFFF0u);
        put32(d + 18, 14031);
        d[25] = 5;
        // Byte 32 carries the compression and byte 33 its argument. 0x81 with 7 must give jpeg,
        // 444 and quality 100, and the first table row below relies on the last two still being
        // there.
        d[32] = 0x81;
        d[33] = 7;
        put32(d + 54, 10200);
        put32(d + 58, 13200);
    });
    link.StoreWindow(two.Block());
    // A reference and not a copy, because the loop below checks the later blocks through the same
    // name.
    const TaskSettings& t = link.m_TaskSettings;
    EXPECT_EQ("feeder", t.source);
    EXPECT_EQ("300", t.resolution);
    EXPECT_EQ("120", t.offsetWidth);
    EXPECT_EQ("240", t.offsetHeight);
    EXPECT_EQ("4294967280", t.width);  // unsigned, unchanged
    EXPECT_EQ("14031", t.height);
    EXPECT_EQ("10200", t.paperWidth);
    EXPECT_EQ("13200", t.paperLength);
    EXPECT_EQ("rgb24", t.pixelFormat);
    EXPECT_EQ("jpeg", t.compression);
    EXPECT_EQ("444", t.jpgSubSampling);
    EXPECT_EQ("100", t.jpegQuality);
    EXPECT_EQ("off", t.highSpeedMode);

    // Descriptor bytes 0, 32 and 33, then the settings they must give. The order of the rows
    // matters: argument 14 turns high speed on without touching sub-sampling or quality, so its
    // 444 and 100 come from the block above, and the row after it shows high speed going off
    // again.
    struct Row {
        BYTE id, compression, argument;
        const char *source, *compressionText, *subSampling, *quality, *highSpeed;
    } rows[] = {
        {0x80, 0x00, 14, "feederRear", "none", "444", "100", "on"},   // both left as they were
        {0x00, 0x83, 0, "feederFront", "jpeg", "411", "75", "off"},
        {0x00, 0x00, 3, "feederFront", "none", "411", "60", "off"},
        {0x00, 0x82, 6, "feederFront", "jpeg", "422", "90", "off"},
    };
    for (const Row& r : rows) {
        // With a single descriptor the window identifier does count: 0x80 selects the rear feeder
        // and 0x00 the front one.
        Cmd one = linktest::SetWindowCmd(1, [&](BYTE* d) {
            d[0] = r.id;
            d[32] = r.compression;
            d[33] = r.argument;
        });
        link.StoreWindow(one.Block());
        EXPECT_EQ(r.source, t.source);
        EXPECT_EQ(r.compressionText, t.compression);
        EXPECT_EQ(r.subSampling, t.jpgSubSampling);
        EXPECT_EQ(r.quality, t.jpegQuality);
        EXPECT_EQ(r.highSpeed, t.highSpeedMode);
        // The rows do not set byte 25, so the rgb24 of the first block must not carry over into
        // them.
        EXPECT_EQ("gray8", t.pixelFormat);
    }
}

// The handlers read fixed offsets: a short parameter list must read as zeros beyond its
// end, never the bytes after it.
TEST_F(LinkTest, ShortWindowAndModeDataReadAsZeroPastTheirEnd) {
    CNetworkScanFunc link;
    Cmd window = linktest::SetWindowCmd(1, [](BYTE* d) {
        d[0] = 0x80;
        d[2] = 0x01;
        d[3] = 0x90;
        d[25] = 5;
        d[33] = 2;
    });
    // The 20 descriptor bytes that stay are offsets 0 to 19. The identifier and the resolution
    // 0x0190 = 400 survive, while the values put at bytes 25 and 33 are cut off.
    window.data.resize(8 + 20);  // ends inside the width field
    linktest::GuardedBytes guarded(window.data);
    link.StoreWindow(window.Block(guarded.data(), guarded.size()));
    EXPECT_EQ("feederRear", link.m_TaskSettings.source);
    EXPECT_EQ("400", link.m_TaskSettings.resolution);
    EXPECT_EQ("0", link.m_TaskSettings.height);
    EXPECT_EQ("gray8", link.m_TaskSettings.pixelFormat);  // byte 25 lies past the end
    EXPECT_EQ("none", link.m_TaskSettings.compression);
    // The 2 written at byte 33 is gone, so the argument reads as 0, which gives 75 just as the row
    // with argument 0 does in the test above.
    EXPECT_EQ("75", link.m_TaskSettings.jpegQuality);

    // This page stops after two value bytes. The first still switches automatic size on, while
    // overscan and the crop margin lie beyond the end and must come out as if their bytes were
    // zero.
    Cmd page = linktest::ModeSelectCmd({0x3C, 0x06, 0x80, 0x80});
    linktest::GuardedBytes pageBytes(page.data);
    EXPECT_EQ(1, link.HandleModeSelect(page.Block(pageBytes.data(), pageBytes.size())));
    EXPECT_EQ(1u, page.Request());
    EXPECT_EQ("enable", link.m_TaskSettings.automaticSize);
    EXPECT_EQ("off", link.m_TaskSettings.overscan);
    EXPECT_EQ("0.0", link.m_TaskSettings.cropMargin);

    // A command without any parameter data is accepted like the others: it returns 1 and still
    // makes its one request.
    Cmd empty({0x15, 0x10, 0, 0, 0}, 0);
    EXPECT_EQ(1, link.HandleModeSelect(empty.Block()));
    EXPECT_EQ(1u, empty.Request());
}

// All rows go through one link in the order written, so a row marked unchanged or kept passes only
// because an earlier row set the value. For page 0x2A, 0xC0 enables, 0x40 leaves the setting alone
// and 0x80 disables. Moving a row can therefore break the ones after it.
TEST_F(LinkTest, ModePagesBecomeTaskSettings) {
    // One page and the one setting to look at afterwards, named by a pointer to member. A page
    // that affects several settings appears once for each, so it is stored repeatedly and must
    // give the same result every time. Multi-byte values are high byte first: 01 02 03 is 65536 +
    // 512 + 3 = 66051.
    struct Row {
        std::vector<BYTE> page;
        const char* what;
        std::string TaskSettings::*field;
        const char* value;
    } rows[] = {
        {{0x2A, 6, 0xC0}, "vertical line on", &TaskSettings::verticalLine, "enable"},
        {{0x2A, 6, 0x40}, "vertical line unchanged", &TaskSettings::verticalLine, "enable"},
        {{0x2A, 6, 0x80}, "vertical line off", &TaskSettings::verticalLine, "disable"},
        {{0x2B, 6, 0, 0, 0xC0, 0x01, 0x02, 0x03}, "length", &TaskSettings::iOMFLength, "66051"},
        {{0x2B, 6, 0, 0, 0x80, 0x01, 0x02, 0x03}, "length off", &TaskSettings::iOMFLength, "0"},
        {{0x33, 6, 0xC0}, "pre-pick", &TaskSettings::prePickControl, "enable"},
        {{0x35, 6, 0, 0x80}, "transfer", &TaskSettings::imageTransferMethod, "sequential"},
        {{0x35, 6, 0, 0x81}, "transfer", &TaskSettings::imageTransferMethod, "alternate"},
        {{0x37, 6, 0x84}, "background", &TaskSettings::bgColor, "forceWhite"},
        {{0x37, 6, 0x85}, "background unchanged", &TaskSettings::bgColor, "forceWhite"},
        {{0x39, 6, 0x99}, "drop-out", &TaskSettings::dropoutColor, "red"},
        {{0x39, 6, 0xD0}, "drop-out", &TaskSettings::dropoutColor, "none"},
        {{0x38, 6, 0x40}, "double feed 01: response kept", &TaskSettings::response, "stop"},
        {{0x38, 6, 0x40}, "double feed 01: deviceSpecification kept", &TaskSettings::deviceSpecification, "disable"},
        {{0x38, 6, 0x40}, "double feed 01: overlap", &TaskSettings::overlap, "disable"},
        {{0x38, 6, 0xD8}, "notify", &TaskSettings::response, "notify"},
        {{0x38, 6, 0xD8}, "overlap", &TaskSettings::overlap, "enable"},
        {{0x38, 6, 0xD8}, "length", &TaskSettings::length, "enable"},
        {{0x38, 6, 0x80, 0xCC}, "recovery over stop", &TaskSettings::response, "recovery"},
        {{0x38, 6, 0x80, 0xCC}, "protection", &TaskSettings::paperProtection, "enable"},
        {{0x38, 6, 0x00, 0x00, 0, 0x40}, "deviceSpecification", &TaskSettings::deviceSpecification, "enable"},
        {{0x38, 6, 0x80, 0x00, 0, 0x40}, "deviceSpecification stays", &TaskSettings::deviceSpecification, "enable"},
        {{0x38, 6, 0x80, 0x00, 0, 0x40}, "protection by device", &TaskSettings::paperProtection, "deviceSpecification"},
        {{0x38, 6, 0x80, 0x00, 0, 0x40}, "jam sound by device", &TaskSettings::soundJam, "deviceSpecification"},
        {{0x3A, 6, 0x80, 0, 0x00, 0x05, 0x80}, "cache", &TaskSettings::imageCacheMode, "none"},
        {{0x3A, 6, 0x80, 0, 0x00, 0x05, 0x80}, "sheets", &TaskSettings::sheetCounts, "5"},
        {{0x3A, 6, 0x80, 0, 0x00, 0x05, 0x80}, "next feed", &TaskSettings::synchronousNextFeed, "detectingMultifeed"},
        {{0x3A, 6, 0xC0, 0, 0x00, 0x00, 0x00}, "cache back", &TaskSettings::imageCacheMode, "scannerMemory"},
        {{0x3A, 6, 0xC0, 0, 0x00, 0x00, 0x00}, "sheets none", &TaskSettings::sheetCounts, "0"},
        {{0x3C, 6, 0x00, 0x80, 0x80, 0xDC, 0x05}, "end of page", &TaskSettings::endOfPageDetection, "on"},
        {{0x3C, 6, 0x00, 0x80, 0x80, 0xDC, 0x05}, "size", &TaskSettings::automaticSize, "disable"},
        {{0x3C, 6, 0x00, 0x80, 0x80, 0xDC, 0x05}, "deskew", &TaskSettings::automaticDeskew, "enable"},
        {{0x3C, 6, 0x00, 0x80, 0x80, 0xDC, 0x05}, "overscan", &TaskSettings::overscan, "on"},
        {{0x3C, 6, 0x00, 0x80, 0x80, 0xDC, 0x05}, "margin", &TaskSettings::cropMargin, "-0.5"},
        {{0x3C, 6, 0x00, 0x80, 0x80, 0xDC, 0x05}, "tab", &TaskSettings::tabCropping, "on"},
        {{0x3C, 6, 0x00, 0x00, 0x00, 0x14, 0x00}, "tab kept", &TaskSettings::tabCropping, "on"},
        {{0x3C, 6, 0x00, 0x00, 0x00, 0x14, 0x00}, "minus zero", &TaskSettings::cropMargin, "-0.0"},
        {{0x3C, 6, 0x00, 0x00, 0x00, 0x00, 0x00}, "tab by device", &TaskSettings::tabCropping, "deviceSpecification"},
        {{0x40, 6, 0xFF, 0xFF}, "unknown page", &TaskSettings::bgColor, "forceWhite"},
    };
    CNetworkScanFunc link;
    for (const Row& r : rows) {
        // The page starts behind four bytes of parameter header, which is why the buffer is four
        // bytes longer than the page and the copy begins at offset 4.
        Cmd c({0x15}, 4 + r.page.size());
        std::copy(r.page.begin(), r.page.end(), c.data.begin() + 4);
        EXPECT_EQ(1, link.HandleModeSelect(c.Block()));
        EXPECT_EQ(1u, c.Request());
        // The label tells rows with the same page apart in a failure message.
        EXPECT_EQ(r.value, link.m_TaskSettings.*(r.field)) << r.what;
    }
    // After all these pages the link must still count as idle.
    EXPECT_TRUE(link.m_bCaptureIdle);
}

TEST_F(LinkTest, DefaultTaskBody) {
    CNetworkScanFunc link;
    g_szSessionId = "S-9";
    const std::string body = link.BuildSendTaskBody();
    // The start of the body is compared as raw text because a parsed picojson object no longer
    // shows the order in which its keys were written. A find result of 0 means that the body
    // begins with this text.
    EXPECT_EQ(0u, body.find("{\"commandId\":\"Client001\",\"commandTimeOut\":\"5\",\"method\":\"sendTask\","
                            "\"parameters\":{\"sessionId\":\"S-9\",\"task\":{\"actions\":{\"streams\":{\"sources\":{"));
    picojson::value v;
    // parse returns its error message, so an empty string means success. The test has to stop here
    // otherwise, as the lookups below need real objects.
    ASSERT_EQ("", picojson::parse(v, body));
    const picojson::value& source = v.get("parameters").get("task").get("actions").get("streams").get("sources");
    EXPECT_EQ("feeder", source.get("source").to_str());
    const picojson::value& formats = source.get("pixelFormats");
    EXPECT_EQ("gray8", formats.get("pixelFormat").to_str());
    // The expected order is part of the check, and the index 0 used further down for the
    // resolution depends on it.
    const std::vector<std::string> expected = {"resolution", "height", "width", "automaticSize", "offsetWidth",
                                               "offsetHeight", "compression", "dropoutColor", "jpgSubSampling",
                                               "endOfPageDetection", "overscan", "automaticDeskew", "cropMargin",
                                               "tabCropping", "jpegQuality", "highSpeedMode", "paperWidth",
                                               "paperLength"};
    EXPECT_EQ(expected, attribute_names(formats.get("attributes")));
    EXPECT_EQ("200", formats.get("attributes").get(0).get("values").get("value").to_str());
    const picojson::value& feed = source.get("feedControls");
    EXPECT_EQ((std::vector<std::string>{"overlap", "length", "response", "deviceSpecification", "iOMFLength"}),
              attribute_names(feed.get("doubleFeed").get("attributes")));
    EXPECT_EQ((std::vector<std::string>{"synchronousEjection", "synchronousNextFeed"}),
              attribute_names(feed.get("ejection").get("attributes")));
    // Index 0 is synchronousEjection, the first name in the list just compared.
    EXPECT_EQ("disable", feed.get("ejection").get("attributes").get(0).get("values").get("value").to_str());
    EXPECT_EQ("scannerMemory",
              source.get("readControls").get("imageCacheMode").get("attributes").get(0).get("values").get("value").to_str());
    EXPECT_EQ((std::vector<std::string>{"verticalLine"}),
              attribute_names(source.get("docAnnotations").get("verticalLine").get("attributes")));
    // eepromVerticalLine is the link's own and never sent.
    EXPECT_EQ(std::string::npos, body.find("eepromVerticalLine"));
}

TEST_F(ModelTest, SendTaskResults) {
    START_MODEL("127.0.50.1");
    CNetworkScanFunc link;
    Aim(link, "127.0.50.1", FALSE);
    // The first call gets the model's own answer; the later ones get scripted replies, each pushed
    // immediately before the call that uses it.
    ASSERT_EQ(lanscan::kSessionOk, link.SendTask());
    EXPECT_NE(std::string::npos, Model().LastTask().find("\"source\":\"feeder\""));

    const char* session = "/api/privet/session";
    Scanner().Push(session, netscanner::ScriptedReply::Json("{\"method\":\"sendTask\",\"status\":\"busy\"}"));
    EXPECT_EQ(lanscan::kSessionOccupied, link.SendTask());
    // A busy reply also leaves its mark in the link, beyond the value returned.
    EXPECT_EQ(2, link.m_nOccupied.load());
    Scanner().Push(session, netscanner::ScriptedReply::Json("{\"method\":\"sendTask\",\"status\":\"failure\"}"));
    EXPECT_EQ(lanscan::kSessionFailed, link.SendTask());
    // A refusal sent by the scanner is not a connection error. The status 500 below returns the
    // same kSessionFailed, so only this flag separates the two cases.
    EXPECT_FALSE(g_bConnectionError);
    Scanner().Push(session, netscanner::ScriptedReply::Json("oops", 500));
    EXPECT_EQ(lanscan::kSessionFailed, link.SendTask());
    EXPECT_TRUE(g_bConnectionError);
}
