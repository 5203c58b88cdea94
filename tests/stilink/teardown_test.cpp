// The HTTP clients of the link end with their request: when a request returns, neither the
// client nor its connection pool, connections or answer chain is still at work on a thread
// of the client library, whatever way the request ended.
#include "link_test_support.h"

using linktest::LinkTest;
using netscanner::ScriptedReply;

namespace {

const char* const kInfo = "/api/privet/info";
const char* const kSession = "/api/privet/session";

const std::string kInfoReply = [] {
    std::string bytes = "[";
    for (int i = 0; i < 100; ++i) bytes += (i ? "," : "") + std::to_string(i);
    return "{\"productData\":" + bytes + "]}";
}();

}  // namespace

class ClientEndTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        // The client library's threads work in real time; the scanner's delays too.
        plat::clock_set_virtual(false);
        WriteScannerInfo("00:11:22:33:44:55", "127.0.0.1");
    }
};

TEST_F(ClientEndTest, EveryRequestReturnsWithItsClientGone) {
    const std::string ip = "127.0.0.41";
    START_SCANNER(scanner, ip, true, true);
    const netscanner::TestCertificate shown = netscanner::TestCertificate::SelfSigned(ip);
    scanner.SetCertificate(shown);
    struct Case {
        const char* what;
        BOOL https;
        ScriptedReply reply;
        bool answered;  // the reply reached the response slot
    } cases[] = {
        {"HTTPS reply", TRUE, ScriptedReply::Json(kInfoReply), true},
        {"HTTP reply", FALSE, ScriptedReply::Json(kInfoReply), true},
        {"HTTPS status 500", TRUE, ScriptedReply::Json("{}", 500), false},
        {"HTTPS status 401, then the reply", TRUE, ScriptedReply::Json("{}", 401), true},
        {"HTTPS connection dropped", TRUE, ScriptedReply::Dropped(), false},
        {"HTTPS body not JSON", TRUE, ScriptedReply::Json("<html>"), false},
    };
    CNetworkScanFunc link;
    ASSERT_TRUE(link.GetScannerInfo());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scanner.Push(kInfo, c.reply);
        if (c.reply.status == 401) scanner.Push(kInfo, ScriptedReply::Json(kInfoReply));
        Aim(link, ip, c.https);
        lanscan::RequestLock lock;
        ASSERT_TRUE(link.RunRequest("GET", g_szInfoUrl, std::string(), "GETmethod", lanscan::RequestKind::Json));
        EXPECT_EQ(0u, lanscan::HttpClientsAlive());
        EXPECT_EQ(c.answered, !lanscan::ResponseSlotEmpty());
    }

    // A certificate other than the pinned one: refused during the handshake.
    scanner.SetCertificate(netscanner::TestCertificate::SelfSigned(ip));
    Aim(link, ip, TRUE);
    {
        lanscan::RequestLock lock;
        ASSERT_TRUE(link.RunRequest("GET", g_szInfoUrl, std::string(), "GETmethod", lanscan::RequestKind::Json));
        EXPECT_EQ(0u, lanscan::HttpClientsAlive());
        EXPECT_TRUE(lanscan::ResponseSlotEmpty());
        EXPECT_TRUE(link.m_bCertificateRejected);
    }
}

TEST_F(ClientEndTest, RequestsToAnAddressWithoutAScannerReturnWithTheirClientsGone) {
    // Nothing listens on this address: both schemes are refused at once.
    CNetworkScanFunc link;
    ASSERT_TRUE(link.GetScannerInfo());
    for (BOOL https : {TRUE, FALSE}) {
        Aim(link, "127.0.0.42", https);
        EXPECT_EQ(lanscan::kSessionFailed, link.CreateSession(2));
        EXPECT_EQ(0u, lanscan::HttpClientsAlive()) << (https ? "HTTPS" : "HTTP");
    }
}

TEST_F(ClientEndTest, SessionObjectTeardownClosesOverHttpsAndLeavesNoClient) {
    const std::string ip = "127.0.0.43";
    START_SCANNER(scanner, ip, false, true);
    scanner.Push(kSession, ScriptedReply::Json(linktest::create_session_reply("S9")));
    scanner.Push(kSession, ScriptedReply::Json(
                               "{\"method\":\"closeSession\",\"status\":\"success\",\"results\":{\"session\":{}}}"));
    {
        CNetworkScanFunc link;
        ASSERT_TRUE(link.GetScannerInfo());
        Aim(link, ip, TRUE);
        ASSERT_EQ(lanscan::kSessionOk, link.CreateSession(7));
        g_bSessionOpen = 1;
    }
    EXPECT_EQ(0u, lanscan::HttpClientsAlive());
    const auto sent = scanner.RequestsTo(kSession);
    ASSERT_EQ(2u, sent.size());
    EXPECT_TRUE(sent[1].tls);
    EXPECT_EQ("Close", sent[1].header("Connection"));
    EXPECT_EQ(0, g_bSessionOpen);
}
