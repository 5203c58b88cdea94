// The scanner search with injected loopback adapters and the loopback search responder.
#include "link_test_support.h"

using linktest::LinkTest;

namespace {

const uint8_t kAdapterMac[6] = {0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
// The information file holds this address as text, AC:DE:48:0A:0B:FC; a test that wants a foreign
// scanner changes the last digit there.
const uint8_t kScannerMac[6] = {0xAC, 0xDE, 0x48, 0x0A, 0x0B, 0xFC};

// One Ethernet adapter 127.0.N.1/24: its broadcast address is 127.0.N.255.
void inject_adapter(int n, DWORD type = lanscan::kAdapterTypeEthernet) {
    // The hook runs long after this function has returned, so n and type are captured by value. It
    // replaces the list on each call, so repeated searches do not pile up adapters.
    lanscan::link_hooks().adapters = [n, type](std::vector<lanscan::AdapterEntry>& out) {
        lanscan::AdapterEntry e;
        e.type = type;
        e.addresses.push_back({"127.0." + std::to_string(n) + ".1", "255.255.255.0"});
        e.hardware.assign(kAdapterMac, kAdapterMac + 6);
        out.assign(1, e);
        return true;
    };
}

// The responder is declared outside the do block so that it lives to the end of the test.
// GTEST_SKIP returns from the enclosing function, so the macro belongs in a test body.
#define START_RESPONDER(var, listen, from)                                               \
    netscanner::DiscoveryResponder var(listen, from);                                    \
    do {                                                                                 \
        std::string why_;                                                                \
        if (!var.Start(&why_)) GTEST_SKIP() << "search responder skipped: " << why_;     \
    } while (0)

}  // namespace

TEST_F(LinkTest, SearchSendsThreePassesToTheAdapterBroadcastAddress) {
    inject_adapter(41);
    START_RESPONDER(responder, "127.0.41.255", "127.0.41.5");
    CNetworkScanFunc link;
    // No reply is queued, so the search runs through all its passes and reports failure.
    EXPECT_FALSE(link.Rediscover());
    auto requests = responder.Requests();
    ASSERT_EQ(3u, requests.size());
    const uint8_t expected[32] = {0x4B, 0x56, 0x58, 0x31, 0, 0, 0, 0, 127, 0, 41, 1, 0x02, 0x00, 0x5E, 0x10,
                                  0x20, 0x30, 0, 0, 0, 0, 0, 0xFF, 0x02, 0x00, 0, 0, 0, 0, 0, 0};
    for (const auto& r : requests) EXPECT_EQ(std::vector<uint8_t>(expected, expected + 32), r);
}

TEST_F(LinkTest, MatchingReplyMovesTheLinkToHttpsAndRecordsTheAddress) {
    inject_adapter(42);
    WriteScannerInfo("AC:DE:48:0A:0B:FC", "127.0.0.200");
    START_RESPONDER(responder, "127.0.42.255", "127.0.42.5");
    // Replies are handed out one per request. The wrong key code uses up the first pass and the
    // good reply ends the search on the second, hence two requests but a single accepted reply.
    responder.PushReply(netscanner::DiscoveryResponder::MakeReply(0x12345678, "127.0.42.5", kScannerMac, 0x10));
    responder.PushReply(netscanner::DiscoveryResponder::MakeReply(lanscan::kSearchKeyCode, "127.0.42.5", kScannerMac, 0x10));
    EnableLog();
    CNetworkScanFunc link;
    // This loads the configured scanner, whose hardware address the replies are matched against,
    // so it comes before the search.
    ASSERT_TRUE(link.GetScannerInfo());
    ASSERT_TRUE(link.Rediscover());
    EXPECT_EQ(2u, responder.Requests().size());
    EXPECT_EQ(1, link.m_bHttps);
    EXPECT_EQ("127.0.42.5", link.m_szScannerIp);
    EXPECT_EQ("https://127.0.42.5/api/privet/session", plat::utf16_to_utf8(g_szSessionUrl));
    EXPECT_EQ("https://127.0.42.5/api/privet/info", plat::utf16_to_utf8(g_szInfoUrl));
    EXPECT_EQ("127.0.42.5", ReadIni(linktest::info_file(), "vq-5100QZ", "NW_IPaddr"));
    ASSERT_EQ(1u, link.SearchReplies().size());
    std::string log = ReadLog(link);
    EXPECT_NE(std::string::npos, log.find("[ERR] 00006:_DoSearchScanner:Received invalid data(keycode=12345678).\n"));
    EXPECT_NE(std::string::npos, log.find("[INFO]00003:_ConvertMACaddr:Success to _ConvertMACaddr.\n"));
}

TEST_F(LinkTest, RepliesWithUnusableOrForeignAddressesNeverReachTheAddressFile) {
    inject_adapter(43);
    WriteScannerInfo("ac:de:48:0a:0b:fc", "127.0.0.200");
    START_RESPONDER(responder, "127.0.43.255", "127.0.43.5");
    const char* bad[] = {"0.0.0.0", "255.255.255.255", "224.0.0.251", "127.0.43.6", "127.0.43.255"};
    for (const char* ip : bad)
        responder.PushReply(netscanner::DiscoveryResponder::MakeReply(lanscan::kSearchKeyCode, ip, kScannerMac, 0));
    CNetworkScanFunc link;
    ASSERT_TRUE(link.GetScannerInfo());
    EXPECT_FALSE(link.Rediscover());  // three passes take the first three
    EXPECT_FALSE(link.Rediscover());  // and the last two
    // The second search also sends three requests although two replies are left, so 3 + 3 = 6; its
    // last pass goes unanswered.
    EXPECT_EQ(6u, responder.Requests().size());
    EXPECT_EQ("127.0.0.200", ReadIni(linktest::info_file(), "vq-5100QZ", "NW_IPaddr"));
    EXPECT_EQ("127.0.0.200", link.m_szScannerIp);
}

TEST_F(LinkTest, ReplyOfAnotherScannerIsIgnored) {
    inject_adapter(44);
    // The configured address ends in fd and the replying scanner's in FC. The reply is otherwise
    // valid, and the search goes on through its remaining passes instead of stopping at it.
    WriteScannerInfo("ac:de:48:0a:0b:fd", "127.0.0.200");
    START_RESPONDER(responder, "127.0.44.255", "127.0.44.5");
    responder.PushReply(netscanner::DiscoveryResponder::MakeReply(lanscan::kSearchKeyCode, "127.0.44.5", kScannerMac, 0));
    CNetworkScanFunc link;
    ASSERT_TRUE(link.GetScannerInfo());
    EXPECT_FALSE(link.Rediscover());
    EXPECT_EQ(3u, responder.Requests().size());
    EXPECT_EQ("127.0.0.200", ReadIni(linktest::info_file(), "vq-5100QZ", "NW_IPaddr"));
}

TEST_F(LinkTest, OnlyEthernetAndWirelessAdaptersWithAHardwareAddressAreSearched) {
    inject_adapter(45, lanscan::kAdapterTypeLoopback);
    START_RESPONDER(responder, "127.0.45.255", "127.0.45.5");
    CNetworkScanFunc link;
    EXPECT_FALSE(link.Rediscover());
    EXPECT_TRUE(responder.Requests().empty());

    // The same link and responder are used again, so the count of 3 below also confirms that the
    // loopback adapter added nothing.
    inject_adapter(45, lanscan::kAdapterTypeIeee80211);
    EXPECT_FALSE(link.Rediscover());
    EXPECT_EQ(3u, responder.Requests().size());
}

TEST_F(LinkTest, SearchParametersAreChecked) {
    CNetworkScanFunc link;
    lanscan::SEARCH_ERROR error{};
    // Each call spoils one argument of an otherwise usable set: the missing error record, then 0
    // and 10001 in place of 100, 21 in place of 3, 301 in place of 5, a malformed address, and a
    // mode other than 0 or 1.
    EXPECT_EQ(lanscan::kSearchParameterError, link.SearchScanner(0, nullptr, 100, 3, 5, nullptr));
    EXPECT_EQ(lanscan::kSearchParameterError, link.SearchScanner(0, nullptr, 0, 3, 5, &error));
    EXPECT_EQ(lanscan::kSearchParameterError, link.SearchScanner(0, nullptr, 10001, 3, 5, &error));
    EXPECT_EQ(lanscan::kSearchParameterError, link.SearchScanner(0, nullptr, 100, 21, 5, &error));
    EXPECT_EQ(lanscan::kSearchParameterError, link.SearchScanner(0, nullptr, 100, 3, 301, &error));
    EXPECT_EQ(lanscan::kSearchParameterError, link.SearchScanner(1, "127.0.0.999", 100, 3, 5, &error));
    EXPECT_EQ(lanscan::kSearchParameterError, link.SearchScanner(2, nullptr, 100, 3, 5, &error));
}

TEST_F(LinkTest, UnicastSearchKeepsTheConfiguredAddress) {
    lanscan::link_hooks().adapters = [](std::vector<lanscan::AdapterEntry>& out) {
        lanscan::AdapterEntry e;
        e.type = lanscan::kAdapterTypeEthernet;
        e.addresses.push_back({"127.0.0.1", "255.0.0.0"});
        e.hardware.assign(kAdapterMac, kAdapterMac + 6);
        out.assign(1, e);
        return true;
    };
    WriteScannerInfo("ac:de:48:0a:0b:fc", "127.0.0.200");
    START_RESPONDER(responder, "127.0.46.5", "127.0.46.5");
    responder.PushReply(netscanner::DiscoveryResponder::MakeReply(lanscan::kSearchKeyCode, "127.0.46.5", kScannerMac, 0));
    CNetworkScanFunc link;
    ASSERT_TRUE(link.GetScannerInfo());
    lanscan::SEARCH_ERROR error{};
    ASSERT_EQ(lanscan::kSearchOk, link.SearchScanner(1, "127.0.46.5", 100, 3, 5, &error));
    // The first call returns while its search is still running, so a second start is turned away.
    // WaitForSearch has to come before the requests are counted.
    EXPECT_EQ(lanscan::kSearchStartError, link.SearchScanner(1, "127.0.46.5", 100, 3, 5, &error));
    ASSERT_TRUE(link.WaitForSearch());
    ASSERT_EQ(1u, responder.Requests().size());
    EXPECT_EQ(127, responder.Requests()[0][8]);
    // A search started directly only collects replies. Unlike Rediscover, it leaves the link's
    // address, its URLs and the information file as configured, even though a matching scanner
    // answered.
    EXPECT_EQ("127.0.0.200", link.m_szScannerIp);
    EXPECT_EQ("http://127.0.0.200/api/privet/session", plat::utf16_to_utf8(g_szSessionUrl));
    EXPECT_EQ("127.0.0.200", ReadIni(linktest::info_file(), "vq-5100QZ", "NW_IPaddr"));
}
