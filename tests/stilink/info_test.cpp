// Scanner information file, information resource, URLs and HTTPS trust.
#include <cstring>
#include <filesystem>

#include "link_test_support.h"
#include "TlsTrust.h"

using linktest::LinkTest;
using netscanner::ScriptedReply;

namespace {

const char* const kInfo = "/api/privet/info";

// Entry i holds (first + i) cut to a byte, so the checks on stored data can work out what to
// expect without a table. numbers(100, 1) runs from 1 to 100; numbers(300, 5) reaches 255 at entry
// 250 and goes on from 0.
std::string numbers(size_t count, int first) {
    std::string s = "[";
    for (size_t i = 0; i < count; ++i) s += (i ? "," : "") + std::to_string((first + static_cast<int>(i)) & 0xFF);
    return s + "]";
}

// Builds a complete information reply, or one that lacks only the root version when withRoot is
// false. The EEPROM entries are chosen to test number conversion: 7.9 nearly everywhere, -1 at
// entry 1 and a single 128 at entry 339.
std::string info_reply(bool withRoot, const std::string& firmware = "0123AB") {
    std::string eeprom = "[";
    for (int i = 0; i < 512; ++i) eeprom += (i ? "," : "") + std::string(i == 339 ? "128" : (i == 1 ? "-1" : "7.9"));
    eeprom += "]";
    return "{\"productData\":" + numbers(100, 1) + ",\"vitalProductData\":" + numbers(148, 2) + ",\"eeprom\":" + eeprom +
           ",\"firmwareVersion\":\"" + firmware + "\",\"ACFLinuxSubVersion\":\"L1234567890\"" +
           (withRoot ? ",\"ACFRootSubVersion\":\"R7\"" : "") + "}";
}

}  // namespace

TEST_F(LinkTest, ScannerInformationFileChecks) {
    struct Row {
        const char* mac;
        const char* ip;
        BOOL ok;
        // Null for the accepted row, whose trace is not looked at. Each refused row's text quotes
        // its own bad value, so a line logged for one row cannot satisfy the other.
        const char* trace;
    } rows[] = {
        {"00:11:22:33:44:55", "1.2.3.4", TRUE, nullptr},
        {"00:11:22:33:44:5", "127.0.0.1", FALSE, "GetScannerInfo() return FALSE (MAC ADDRESS is invalid [00:11:22:33:44:5])"},
        {"00:11:22:33:44:55", "1.2.3", FALSE, "GetScannerInfo() return FALSE (IP ADDRESS is invalid [1.2.3])"},
    };
    EnableLog();
    for (const Row& r : rows) {
        // The file is written anew and a new link is made for each row, so a refused address
        // cannot hide behind values loaded in an earlier round.
        WriteScannerInfo(r.mac, r.ip, 1);
        CNetworkScanFunc link;
        EXPECT_EQ(r.ok, link.GetScannerInfo()) << r.mac << " " << r.ip;
        if (r.ok) {
            EXPECT_EQ(r.ip, link.m_szScannerIp);
            EXPECT_EQ(1, link.m_bHttps);
            EXPECT_EQ(7, link.m_nCreateSessionTimeOut);
        } else {
            EXPECT_NE(std::string::npos, ReadLog(link).find(r.trace));
        }
    }
    // With the file gone the call has to fail. The link is a new one, so nothing read in the loop
    // above can help it.
    std::filesystem::remove(plat::map_path(linktest::info_file()));
    CNetworkScanFunc link;
    EXPECT_FALSE(link.GetScannerInfo());
}

TEST_F(LinkTest, UrlsFollowTheScheme) {
    CNetworkScanFunc link;
    link.m_szScannerIp = "127.0.0.9";
    // The address has to be set first, because the URLs are put together from it here. They go
    // into globals rather than into the link, so the latest call decides what they hold; the
    // second call below turns the same address into an http URL.
    link.SetScannerUrls(TRUE);
    EXPECT_EQ("https://127.0.0.9/api/privet/session", plat::utf16_to_utf8(g_szSessionUrl));
    EXPECT_EQ("https://127.0.0.9/api/privet/info", plat::utf16_to_utf8(g_szInfoUrl));
    link.SetScannerUrls(FALSE);
    EXPECT_EQ("http://127.0.0.9/api/privet/info", plat::utf16_to_utf8(g_szInfoUrl));
}

TEST_F(LinkTest, InformationReplyIsStored) {
    START_SCANNER(scanner, "127.0.0.21", true, false);
    // A pushed reply is used up by one request. That suits this test, which expects exactly one
    // GET to arrive.
    scanner.Push(kInfo, ScriptedReply::Json(info_reply(true)));
    CNetworkScanFunc link;
    Aim(link, "127.0.0.21", FALSE);
    ASSERT_TRUE(link.ParseGETMethod());
    auto sent = scanner.RequestsTo(kInfo);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("GET", sent[0].method);
    EXPECT_EQ("Bearer ***VORDMAPWHIGLYBUFZ***", sent[0].header("Authorization"));
    EXPECT_TRUE(link.m_bProductDataPresent && link.m_bVitalProductDataPresent && link.m_bEepromPresent &&
                link.m_bFirmwarePresent);
    // From numbers(100, 1) entry 0 is 1 and entry 99 is 100. The vital product data starts at 2,
    // so its entry 147 is 149.
    EXPECT_EQ(1, link.m_ProductData[0]);
    EXPECT_EQ(100, link.m_ProductData[99]);
    EXPECT_EQ(149, link.m_VitalProductData[147]);
    // Fractions are cut off, not rounded: 7.9 is stored as 7. A negative entry keeps its low byte,
    // so -1 becomes 0xFF.
    EXPECT_EQ(7, link.m_Eeprom[0]);
    EXPECT_EQ(0xFF, link.m_Eeprom[1]);
    EXPECT_EQ("enable", link.m_TaskSettings.eepromVerticalLine);
    // The firmware record has fixed fields. Only four characters of "0123AB" are kept at offset 0,
    // eight of "L1234567890" at offset 48, and the shorter "R7" at offset 72 is filled up with
    // zeros to eight bytes.
    EXPECT_EQ(0, std::memcmp(link.m_FirmwareRecord, "0123", 4));
    EXPECT_EQ(0, std::memcmp(link.m_FirmwareRecord + 48, "L1234567", 8));
    EXPECT_EQ(0, std::memcmp(link.m_FirmwareRecord + 72, "R7\0\0\0\0\0\0", 8));
    // The byte just behind the four-character version still holds the 0xFF fill, which shows that
    // the fifth character, 'A', was not written over it.
    EXPECT_EQ(0xFF, link.m_FirmwareRecord[4]);
}

TEST_F(LinkTest, InformationReplyWithoutRootVersionFailsButKeepsWhatItRead) {
    START_SCANNER(scanner, "127.0.0.22", true, false);
    scanner.Push(kInfo, ScriptedReply::Json(info_reply(false, "AB")));
    // The replies are handed out in the order pushed, so the first call gets the incomplete reply
    // and the second call gets status 500.
    scanner.Push(kInfo, ScriptedReply::Json("{}", 500));
    EnableLog();
    CNetworkScanFunc link;
    Aim(link, "127.0.0.22", FALSE);
    EXPECT_FALSE(link.ParseGETMethod());
    // The reply did arrive, so a missing field is a parse failure and leaves the connection-error
    // latch alone.
    EXPECT_FALSE(g_bConnectionError);
    EXPECT_TRUE(link.m_bProductDataPresent && link.m_bVitalProductDataPresent && link.m_bEepromPresent);
    // The present flag goes up only for a complete set of versions, although the two versions that
    // were found are already in the record. Code that uses the record has to look at the flag, not
    // at the bytes.
    EXPECT_FALSE(link.m_bFirmwarePresent);
    EXPECT_EQ(0, std::memcmp(link.m_FirmwareRecord, "AB\0\0", 4));
    EXPECT_EQ(0, std::memcmp(link.m_FirmwareRecord + 48, "L1234567", 8));
    EXPECT_EQ(0xFF, link.m_FirmwareRecord[72]);
    std::string log = ReadLog(link);
    EXPECT_NE(std::string::npos, log.find("ACF ROOT file system sub version Object is NULL."));
    EXPECT_NE(std::string::npos, log.find("ParseGETMethod() failed."));
    // A refused status is no JSON reply: the connection-error latch is set.
    EXPECT_FALSE(link.ParseGETMethod());
    EXPECT_TRUE(g_bConnectionError);
}

TEST_F(LinkTest, InformationReplyOfWrongTypesFailsWithoutTouchingStoredData) {
    CNetworkScanFunc link;
    link.m_ProductData[0] = 42;
    // The second element is no number, so the whole array is refused before its leading 1 can
    // replace the 42. The elements have to be checked before the first one is stored.
    EXPECT_FALSE(link.ParseInfoText("{\"productData\":[1,\"x\"]}"));
    EXPECT_EQ(42, link.m_ProductData[0]);
    EXPECT_FALSE(link.ParseInfoText("{\"productData\":{}}"));
    EXPECT_FALSE(link.ParseInfoText("[]"));
    EXPECT_FALSE(link.ParseInfoText("not json"));
    std::string longArray = "{\"productData\":" + numbers(300, 5) + "}";
    EXPECT_FALSE(link.ParseInfoText(longArray));  // fails later, on the missing vital product data
    EXPECT_TRUE(link.m_bProductDataPresent);
    // 5 + 99 = 104: an array of 300 entries is accepted and its leading entries are stored,
    // although the parse as a whole fails afterwards.
    EXPECT_EQ(104, link.m_ProductData[99]);
}

// ---- HTTPS trust ----------------------------------------------------------------------

class TlsTrustTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        EnableLog();
        WriteScannerInfo("00:11:22:33:44:55", "127.0.0.1");
    }
    // One information request over HTTPS; true when it got the reply.
    static bool Fetch(CNetworkScanFunc& link, const std::string& ip) {
        // This has to come before Aim, because it loads the address from the information file,
        // which SetUp set to 127.0.0.1. Called afterwards, it would replace the address the test
        // wants.
        link.GetScannerInfo();
        Aim(link, ip, TRUE);
        return link.ParseGETMethod() == TRUE;
    }
    // The pins are kept in the information file itself, one entry for each scanner address. An
    // empty string means that nothing is pinned for the address.
    static std::string Pin(const std::string& ip) { return ReadIni(linktest::info_file(), lanscan::kCertificateSection, ip.c_str()); }
};

TEST_F(TlsTrustTest, CertificateTheSystemTrustsPassesAndIsNotPinned) {
    const std::string ip = "127.0.0.31";
    START_SCANNER(scanner, ip, false, true);
    auto authority = netscanner::TestCertificate::Authority("Loopback Test Authority");
    scanner.SetCertificate(netscanner::TestCertificate::SignedBy(authority, ip));
    std::string anchors = root() + "/anchors.pem";
    ASSERT_TRUE(authority.write_pem(anchors));
    // Makes the test's own authority a trusted root. It has to be in place before the first
    // connection, or the certificate would be treated like an unknown one.
    lanscan::link_hooks().trust_anchors_file = anchors;
    scanner.SetDefault(kInfo, ScriptedReply::Json(info_reply(true)));
    CNetworkScanFunc link;
    EXPECT_TRUE(Fetch(link, ip));
    EXPECT_EQ("", Pin(ip));
    ASSERT_EQ(1u, scanner.RequestsTo(kInfo).size());
    EXPECT_TRUE(scanner.RequestsTo(kInfo)[0].tls);
}

TEST_F(TlsTrustTest, FirstCertificateIsPinnedAndADifferentOneLaterFails) {
    const std::string ip = "127.0.0.32";
    START_SCANNER(scanner, ip, false, true);
    auto first = netscanner::TestCertificate::SelfSigned(ip);
    scanner.SetCertificate(first);
    // A default reply rather than a pushed one, since this test connects more than once with the
    // same answer.
    scanner.SetDefault(kInfo, ScriptedReply::Json(info_reply(true)));
    CNetworkScanFunc link;
    ASSERT_TRUE(Fetch(link, ip));
    EXPECT_TRUE(lanscan::SameFingerprint(first.fingerprint(), Pin(ip)));
    EXPECT_TRUE(Fetch(link, ip));

    scanner.SetCertificate(netscanner::TestCertificate::SelfSigned(ip));
    // The latch is a global, so it is cleared here to make sure that the check below sees what the
    // refused connection did.
    g_bConnectionError = 0;
    EXPECT_FALSE(Fetch(link, ip));
    EXPECT_TRUE(g_bConnectionError);
    // Still the two requests from before the certificate was changed: the refusal comes during the
    // handshake, before a request is sent.
    EXPECT_EQ(2u, scanner.RequestsTo(kInfo).size());
    EXPECT_TRUE(lanscan::SameFingerprint(first.fingerprint(), Pin(ip)));
    std::string log = ReadLog(link);
    EXPECT_NE(std::string::npos, log.find("Certificate of " + ip + " pinned on first use"));
    EXPECT_NE(std::string::npos, log.find("Certificate of " + ip + " rejected"));
}

TEST_F(TlsTrustTest, ConfiguredFingerprintDecides) {
    const std::string ip = "127.0.0.33";
    START_SCANNER(scanner, ip, false, true);
    auto shown = netscanner::TestCertificate::SelfSigned(ip);
    scanner.SetCertificate(shown);
    scanner.SetDefault(kInfo, ScriptedReply::Json(info_reply(true)));
    // The fingerprint of another certificate made for the same address. An entry that is already
    // there is compared and not replaced, so first-use pinning does not take place.
    WriteIni(linktest::info_file(), lanscan::kCertificateSection, ip.c_str(),
             netscanner::TestCertificate::SelfSigned(ip).fingerprint());
    CNetworkScanFunc link;
    EXPECT_FALSE(Fetch(link, ip));
    EXPECT_TRUE(scanner.RequestsTo(kInfo).empty());

    // The same fingerprint in another spelling, lower case and without colons, has to match too,
    // because the entry may be typed by hand.
    std::string lowerNoColons;
    for (char c : shown.fingerprint())
        if (c != ':') lowerNoColons.push_back(static_cast<char>(std::tolower(c)));
    WriteIni(linktest::info_file(), lanscan::kCertificateSection, ip.c_str(), lowerNoColons);
    EXPECT_TRUE(Fetch(link, ip));
}

TEST_F(LinkTest, ImageBlockIsStoredOnlyWhenItsSizeIsTheAnnouncedOne) {
    START_SCANNER(scanner, "127.0.0.23", true, false);
    EnableLog();
    // The length is given because the text holds a zero byte; without it the string would end
    // there.
    std::string jpeg("\xFF\xD8\xFF\xE0 image bytes \0 \xFF\xD9", 20);
    auto reply = [&](const std::string& body) {
        ScriptedReply r = ScriptedReply::Json(body);
        r.contentType = "image/jpeg";
        return r;
    };
    scanner.Push("/api/privet/block", reply(jpeg));
    // One byte shorter than the size announced in m_dwImageSize, 19 against 20.
    scanner.Push("/api/privet/block", reply(jpeg.substr(1)));
    CNetworkScanFunc link;
    link.m_szImageUrl = "http://127.0.0.23/api/privet/block?name=front.jpeg";
    // The source name picks the side that receives the image, which is why the back image has to
    // stay empty.
    link.m_szBlockSource = "front";
    link.m_dwImageSize = static_cast<DWORD>(jpeg.size());
    ASSERT_EQ(1, link.GetImage());
    ASSERT_FALSE(link.m_FrontImage.empty());
    EXPECT_EQ(std::vector<BYTE>(jpeg.begin(), jpeg.end()), *link.m_FrontImage.data);
    EXPECT_TRUE(link.m_BackImage.empty());
    auto sent = scanner.RequestsTo("/api/privet/block");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("GET", sent[0].method);
    EXPECT_EQ("image/jpeg", sent[0].header("Content-Type"));

    // A wrong size still returns 1, so the return value does not tell whether an image is there.
    // The front image of the first round is dropped as well, and a caller has to test for an empty
    // image.
    ASSERT_EQ(1, link.GetImage());
    EXPECT_TRUE(link.m_FrontImage.empty());
    std::string log = ReadLog(link);
    EXPECT_NE(std::string::npos, log.find("*******Image Download END*******"));
    EXPECT_NE(std::string::npos, log.find("Imagedata size is incorrect."));
}
