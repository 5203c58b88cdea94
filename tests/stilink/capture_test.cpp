// Capture requests, the readImageBlock metadata, the no-image reply and the page download.
#include <picojson.h>

#include "command_support.h"

using linktest::LinkTest;
using linktest::ModelTest;
using netscanner::ScriptedReply;

namespace {

const char* const kSession = "/api/privet/session";

// The arguments go into the JSON as they are, without escaping. extra follows the closing quote of
// detected, so it has to begin with its own comma. The image numbers are picked to show
// conversions: one has a fraction and two do not fit in 16 bits.
std::string block_reply(const std::string& uri, const std::string& source = "front",
                        const std::string& detected = "success", const std::string& extra = "") {
    return "{\"method\":\"readImageBlock\",\"status\":\"success\",\"results\":{\"session\":{},\"metadata\":{"
           "\"address\":{\"uri\":\"" + uri + "\",\"source\":\"" + source + "\"},"
           "\"image\":{\"size\":1234.7,\"requestDriverCropDeskew\":\"success\",\"paperHeight\":16909060,"
           "\"noAdjustPixelHeight\":70001,\"noAdjustPixelWidth\":11,\"adjustPixelHeight\":12,\"adjustPixelWidth\":13,"
           "\"pixelWidth\":65537,\"pixelHeight\":480},"
           "\"status\":{\"detected\":\"" + detected + "\"" + extra + "}}}}";
}

// metadata is placed between the braces of results, so it must be a complete key with its value.
std::string no_image(const std::string& metadata) {
    return "{\"method\":\"readImageBlock\",\"status\":\"noImage\",\"results\":{" + metadata + "}}";
}

// The value comes back as JSON text. A string therefore keeps its quotes, and "60" in quotes can
// be told from the number 60.
std::string body_of(const netscanner::RecordedRequest& r, const char* key) {
    picojson::value v;
    picojson::parse(v, r.body);
    return v.get(key).serialize();
}

}  // namespace

TEST_F(LinkTest, ReadImageBlockMetadataFillsTheSideAndTheSlot) {
    CNetworkScanFunc link;
    Aim(link, "127.0.50.9", FALSE);
    ASSERT_EQ(lanscan::kParseOk,
              link.ParseRespText(block_reply("/img/1.jpeg", "back", "038031", ",\"multifeed\":\"true\"")));
    EXPECT_EQ("http://127.0.50.9/img/1.jpeg", link.m_szImageUrl);
    EXPECT_EQ("back", link.m_szBlockSource);
    // The fraction of 1234.7 is cut off; rounding would have given 1235.
    EXPECT_EQ(1234u, link.m_dwImageSize);
    EXPECT_EQ(1234u, link.m_BackImage.size);
    EXPECT_EQ(1u, link.m_BackImage.pixelWidth);  // 16 bits kept
    EXPECT_EQ(480u, link.m_BackImage.pixelHeight);
    EXPECT_EQ(0u, link.m_FrontImage.size);
    // The source text picks both the side record and the image slot, so the values land under
    // kBack while the front slot stays at 0.
    const SideInfo& back = link.m_Side[lanscan::kBack];
    EXPECT_EQ(1u, back.cropDeskew.load());
    EXPECT_EQ(16909060u, back.paperHeight.load());
    // Kept whole, unlike the slot's pixel sizes: cut to 16 bits, 70001 would be 4465.
    EXPECT_EQ(70001u, back.noAdjustPixelHeight.load());
    EXPECT_EQ(13u, back.adjustPixelWidth.load());
    // In a success reply this code sets a flag and the parse still returns kParseOk with the image
    // address filled in.
    EXPECT_TRUE(link.m_bError038031);
    EXPECT_TRUE(link.m_bMultifeed);
    EXPECT_FALSE(link.m_bEndOfScan);

    // A missing image key, or one of another type, fails the block.
    std::string bad = block_reply("/img/2.jpeg");
    // 17 is the length of the quoted key, the colon and 480. The opening quote and small p keep
    // the search away from the two adjusted heights.
    bad.replace(bad.find("\"pixelHeight\":480"), 17, "\"pixelHeight\":\"480\"");
    EXPECT_EQ(lanscan::kParseFailed, link.ParseRespText(bad));
}

// The image request carries the bearer token, so the address must stay on the scanner.
TEST_F(LinkTest, ImageAddressMustBeAPathOnTheScanner) {
    CNetworkScanFunc link;
    Aim(link, "127.0.50.9", TRUE);
    // The uri is put straight behind the scheme and host, so it must begin with a single slash. A
    // leading @ would turn the scanner's address into user information, a dot would lengthen the
    // host name and a colon would set a port. Blanks and backslashes are refused too, and so is
    // the last row, which is 256 characters long.
    struct Row {
        std::string uri;
        bool accepted;
    } rows[] = {
        {"/api/privet/images/block-1.jpeg?x=1", true},
        {"@198.51.100.7/steal.jpeg", false},
        {"//198.51.100.7/steal.jpeg", false},
        {".198.51.100.7/x.jpeg", false},
        {":8443/x.jpeg", false},
        {"", false},
        {"/a b.jpeg", false},
        {"/a\\\\b.jpeg", false},
        {"/" + std::string(250, 'a') + ".jpeg", false},
    };
    for (const Row& r : rows) {
        // The marker shows that a refused reply leaves the earlier address untouched.
        link.m_szImageUrl = "unchanged";
        const int result = link.ParseRespText(block_reply(r.uri));
        EXPECT_EQ(r.accepted ? lanscan::kParseOk : lanscan::kParseFailed, result) << r.uri;
        if (r.accepted)
            EXPECT_EQ("https://127.0.50.9" + r.uri, link.m_szImageUrl);
        else
            EXPECT_EQ("unchanged", link.m_szImageUrl) << r.uri;
    }
}

TEST_F(LinkTest, NoImageReplies) {
    CNetworkScanFunc link;
    struct Row {
        std::string metadata;
        int result;
        const char* detected;
    } rows[] = {
        {"\"metadata\":{\"status\":{\"detected\":\"success\"}}", lanscan::kParseNoImage, "success"},
        {"\"metadata\":{\"status\":{}}", lanscan::kParseNoImage, "success"},
        {"\"metadata\":{\"status\":{\"detected\":\"038035\"}}", lanscan::kParseErrorCode, "038035"},
        {"\"metadata\":{\"status\":{\"detected\":\"0380350000\"}}", lanscan::kParseErrorCode, "0380350"},
        {"\"other\":{}", lanscan::kParseFailed, "success"},
    };
    // An absent detected counts as success and means no image yet, while any other text is an
    // error code, of which seven characters are kept: 0380350000 becomes 0380350. Without metadata
    // the parse fails.
    for (const Row& r : rows) {
        link.m_nImageBlockNum = 5;
        EXPECT_EQ(r.result, link.ParseRespText(no_image(r.metadata))) << r.metadata;
        // Each no-image reply takes the block number back by one, even when the parse fails, so
        // that the next request can ask for the same block again.
        EXPECT_EQ(4, link.m_nImageBlockNum.load());
        EXPECT_EQ(r.detected, link.m_szDetected);
    }
    link.m_nImageBlockNum = 5;
    EXPECT_EQ(lanscan::kParseFailed, link.ParseRespText("{\"method\":\"readImageBlock\",\"status\":\"noImage\"}"));
    EXPECT_EQ(4, link.m_nImageBlockNum.load());
}

TEST_F(ModelTest, DuplexPageDownloadAsksAgainForABlockNotReady) {
    START_MODEL("127.0.50.2");
    Model().SetNotReadyCount(2);
    CNetworkScanFunc link;
    Aim(link, "127.0.50.2", FALSE);
    ASSERT_EQ(lanscan::kSessionOk, link.SendTask());
    ASSERT_EQ(1, link.DownloadPage());
    // The model answers not ready twice for each block, so each number is asked for three times
    // before the next one starts.
    EXPECT_EQ((std::vector<int>{1, 1, 1, 2, 2, 2}), Model().BlockNumbers("readImageBlock"));
    EXPECT_EQ((std::vector<int>{1, 2}), Model().BlockNumbers("releaseImageBlocks"));
    auto gets = Scanner().RequestsTo(std::string(netscanner::kImagePathPrefix) + "block-1.jpeg");
    ASSERT_EQ(1u, gets.size());
    EXPECT_EQ("GET", gets[0].method);
    EXPECT_EQ("Bearer ***VORDMAPWHIGLYBUFZ***", gets[0].header("Authorization"));
    ASSERT_FALSE(link.m_FrontImage.empty());
    ASSERT_FALSE(link.m_BackImage.empty());
    // Block 1 is the front and block 2 the back, and both slots hold the JPEG bytes just as the
    // scanner sent them.
    EXPECT_EQ(Model().BlockBytes(1), *link.m_FrontImage.data);
    EXPECT_EQ(Model().BlockBytes(2), *link.m_BackImage.data);
    EXPECT_EQ(320u, link.m_BackImage.pixelWidth);
    auto releases = Scanner().RequestsTo(kSession);
    EXPECT_EQ("\"60\"", body_of(releases.back(), "commandTimeOut"));
}

// The second block never comes: after 240 seconds the page fails and both buffers go.
TEST_F(ModelTest, BlockNeverReadyFailsThePageAndFreesItsBuffers) {
    START_MODEL("127.0.50.3");
    Model().SetNeverReadyFrom(2);
    // Four asks make 200 seconds and a fifth makes 250, which is the first total past the
    // 240-second limit.
    Model().SetNotReadyDelayMs(50000);
    CNetworkScanFunc link;
    Aim(link, "127.0.50.3", FALSE);
    ASSERT_EQ(lanscan::kSessionOk, link.SendTask());
    // Cleared by hand, so that finding it set after the wait shows the download thread did it.
    link.m_bCaptureIdle = 0;
    ASSERT_TRUE(link.StartDownloadThread());
    EXPECT_TRUE(link.WaitForDownloadThread());
    EXPECT_TRUE(link.m_bCaptureIdle);
    // The front had arrived in full, but half a duplex page is of no use, so its buffer is freed
    // along with the back's and its size returns to 0.
    EXPECT_TRUE(link.m_FrontImage.empty());
    EXPECT_TRUE(link.m_BackImage.empty());
    EXPECT_EQ(0u, link.m_FrontImage.size);
    const std::vector<int> asked = Model().BlockNumbers("readImageBlock");
    // Block 1 once, then block 2 until more than 240 s have passed: 5 or 6 asks of 50 s.
    ASSERT_GE(asked.size(), 6u);
    EXPECT_LE(asked.size(), 7u);
    for (size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(2, asked[i]);
    // Block 1 was released on the scanner as soon as it was fetched. Block 2 was never received,
    // so there is nothing to release.
    EXPECT_EQ((std::vector<int>{1}), Model().BlockNumbers("releaseImageBlocks"));
}

TEST_F(ModelTest, StartAndStopCapturing) {
    START_MODEL("127.0.50.4");
    CNetworkScanFunc link;
    Aim(link, "127.0.50.4", FALSE);
    link.m_DeviceStatus.manualFeedButton = 1;
    link.m_Eeprom[295] = 0x27;  // class 7
    link.m_bRestartCapturing = 1;
    ASSERT_EQ(lanscan::kCaptureOk, link.StartCapturing(TRUE));
    EXPECT_EQ(100, link.LastClientTimeOut());
    EXPECT_EQ(20, link.RequestTimeOut());
    auto sent = Scanner().RequestsTo(kSession);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("\"100\"", body_of(sent[0], "commandTimeOut"));
    // Both flags travel as the strings true and not as JSON booleans, and one search over the pair
    // also fixes their order.
    EXPECT_NE(std::string::npos, sent[0].body.find("\"pauseScanning\":\"true\",\"restartCapturing\":\"true\""));

    Model().SetStartDetected("038032");
    // The scanner answers but reports a code, so the result is kCaptureErrorCode and the code
    // itself is read through DetectedCode.
    EXPECT_EQ(lanscan::kCaptureErrorCode, link.StartCapturing(FALSE));
    EXPECT_EQ("038032", link.DetectedCode());

    link.m_nImageBlockNum = 7;
    EXPECT_EQ(1, link.StopCapturing(FALSE));
    // The second stop reports success without sending anything, as the single stopCapturing
    // request below confirms.
    EXPECT_EQ(1, link.StopCapturing(FALSE));
    EXPECT_EQ(1u, Model().BlockNumbers("stopCapturing").size());
    EXPECT_TRUE(link.m_bCaptureIdle);
    link.SendTask();
    link.ReadImageBlock();
    // The counter stood at 7 before the stop, yet the new task's first request asks for block 1.
    EXPECT_EQ((std::vector<int>{1}), Model().BlockNumbers("readImageBlock"));
}
