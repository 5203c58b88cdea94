// The session protocol over the loopback scanner, and the reply parser.
#include <picojson.h>

#include <filesystem>

#include "link_test_support.h"
#include "win32/handles.h"
#include "win32/sync.h"
#include "win32/threads.h"

using linktest::LinkTest;
using netscanner::ScriptedReply;

namespace {

const char* const kSession = "/api/privet/session";

// Puts the fixture library where the link looks for it under the mapped system folder. Overwriting
// lets the copy succeed when the folder already holds one from an earlier call. A test that skips
// this step gets empty destination names.
void install_scan_presets() {
    std::string folder = plat::map_path("C:\\Windows\\System32");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(testsupport::program_folder() + "/fixtures/libScanPresets.so", folder + "/libScanPresets.so",
                               std::filesystem::copy_options::overwrite_existing);
}

// Builds the whole createSession body as text, so the comparison also covers key order, which is
// alphabetical at each level, and the types: ids and time-outs are strings here. The time is a
// constant, so the match holds as long as the link sees that same instant and a bias of -330
// minutes, which is written as -5:30.
std::string expected_create_session_body() {
    const char* names[] = {"Desk PC", "\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB\xE9\x80\x81\xE4\xBF\xA1", "AB",
                           "Share\\/Folder"};
    std::string sendTo;
    // The list has a fixed length of 51. Entries 4 to 50 have no name but keep their id and
    // locale, so the i < 4 test also keeps the index inside the names array.
    for (int i = 0; i < 51; ++i) {
        if (i) sendTo += ",";
        sendTo += "{\"id\":\"" + std::to_string(i) + "\",\"locale\":\"0x0411\",\"name\":\"" +
                  std::string(i < 4 ? names[i] : "") + "\"}";
    }
    return "{\"commandId\":\"Client001\",\"commandTimeOut\":\"5\",\"method\":\"createSession\",\"parameters\":{"
           "\"connect\":\"TVIP\",\"sendTo\":[" + sendTo + "],\"sessionTimeOut\":\"1\","
           "\"systemTime\":\"2024-03-05T14:07:09-5:30\",\"userId\":\"KVXLimited\"}}";
}

}  // namespace

TEST_F(LinkTest, CreateSessionSendsTheExactBodyKeepsTheSessionAndStartsPollingOnce) {
    START_SCANNER(scanner, "127.0.0.11", true, false);
    install_scan_presets();
    EnableLog();
    const std::string id = "SESSION-7f3a9c-0001";
    // One reply for each of the two CreateSession calls below. Both carry the same id, so
    // g_szSessionId is the same after either call.
    scanner.Push(kSession, ScriptedReply::Json(linktest::create_session_reply(id)));
    scanner.Push(kSession, ScriptedReply::Json(linktest::create_session_reply(id)));
    {
        CNetworkScanFunc link;
        Aim(link, "127.0.0.11", FALSE);
        ASSERT_EQ(lanscan::kSessionOk, link.CreateSession(7));
        // The argument 7 is the time-out used for that one request, while the object's own
        // time-out stands at 20 afterwards.
        EXPECT_EQ(7, link.LastClientTimeOut());
        EXPECT_EQ(20, link.RequestTimeOut());
        EXPECT_EQ(id, g_szSessionId);
        HANDLE polling = link.PollingThread();
        ASSERT_NE(nullptr, polling);
        // A second session on the same object must keep the running polling thread. An equal
        // handle shows that no second thread replaced the first.
        ASSERT_EQ(lanscan::kSessionOk, link.CreateSession(2));
        EXPECT_EQ(polling, link.PollingThread());

        auto sent = scanner.RequestsTo(kSession);
        // Exactly two requests also means that the polling thread has not posted to the session
        // address by this point.
        ASSERT_EQ(2u, sent.size());
        EXPECT_EQ("POST", sent[0].method);
        EXPECT_EQ(expected_create_session_body(), sent[0].body);
        EXPECT_EQ("Bearer ***VORDMAPWHIGLYBUFZ***", sent[0].header("Authorization"));
        EXPECT_EQ("application/json", sent[0].header("Content-Type"));
        // Passes when the header is absent as well as when it has another value. Connection: Close
        // belongs to the closing request, which the teardown test checks.
        EXPECT_FALSE(sent[0].has_header("Connection") && sent[0].header("Connection") == "Close");

        std::string log = ReadLog(link);
        // The key stays readable in the log and its value is masked. The two searches after it
        // make sure that neither the id nor the token shows up anywhere else in the text.
        EXPECT_NE(std::string::npos, log.find("\"sessionId\":\"********\""));
        EXPECT_EQ(std::string::npos, log.find(id));
        EXPECT_EQ(std::string::npos, log.find("VORDMAPWHIGLYBUFZ"));
    }
}

// The preset library is not installed here, so there is no source for names. The list must still
// have its full 51 entries, each with its locale.
TEST_F(LinkTest, WithoutDownloadDataEveryDestinationIsUnnamed) {
    START_SCANNER(scanner, "127.0.0.12", true, false);
    scanner.Push(kSession, ScriptedReply::Json(linktest::create_session_reply("S1")));
    CNetworkScanFunc link;
    Aim(link, "127.0.0.12", FALSE);
    ASSERT_EQ(lanscan::kSessionOk, link.CreateSession(7));
    picojson::value body;
    // picojson::parse returns its error text, so an empty string means the body was read without
    // error.
    ASSERT_EQ("", picojson::parse(body, scanner.RequestsTo(kSession).at(0).body));
    // The array is a reference into body, which therefore has to outlive the loop.
    const picojson::array& sendTo = body.get("parameters").get("sendTo").get<picojson::array>();
    ASSERT_EQ(51u, sendTo.size());
    for (const picojson::value& d : sendTo) {
        EXPECT_EQ("", d.get("name").get<std::string>());
        EXPECT_EQ("0x0411", d.get("locale").get<std::string>());
    }
}

// The first answer is a 401, and the link must repeat the request by itself within the one
// CreateSession call. The second reply is a success, so the caller sees no trace of the refusal.
TEST_F(LinkTest, TokenComesFromTheSettingAndA401IsRetriedOnceWithOneAuthorizationHeader) {
    START_SCANNER(scanner, "127.0.0.13", true, false);
    EnableLog();
    linktest::LinkTest::WriteIni(linktest::settings_file(), "Common", "BearerToken", "Tok-Setting-42");
    scanner.Push(kSession, ScriptedReply::Json("{}", 401));
    scanner.Push(kSession, ScriptedReply::Json(linktest::create_session_reply("S2")));
    CNetworkScanFunc link;
    Aim(link, "127.0.0.13", FALSE);
    ASSERT_EQ(lanscan::kSessionOk, link.CreateSession(7));
    auto sent = scanner.RequestsTo(kSession);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("Bearer Tok-Setting-42", sent[0].header("Authorization"));
    // The retry repeats the body but not the headers: Content-Type is gone, and the Authorization
    // value still begins with Bearer (found at position 0) but no longer holds the token from the
    // setting.
    EXPECT_EQ(sent[0].body, sent[1].body);
    EXPECT_FALSE(sent[1].has_header("Content-Type"));
    EXPECT_EQ(0u, sent[1].header("Authorization").find("Bearer"));
    EXPECT_EQ(std::string::npos, sent[1].header("Authorization").find("Tok-Setting-42"));
    EXPECT_EQ(std::string::npos, ReadLog(link).find("Tok-Setting-42"));
}

// One scripted answer after another for getSession: what reaches the caller and the latch.
TEST_F(LinkTest, GetSessionJudgesEveryKindOfAnswer) {
    START_SCANNER(scanner, "127.0.0.14", true, false);
    // Two outcomes are told apart. An answer that is readable but unusable, such as null or
    // missing keys, fails with the connection latch left at 0. Status 500, text that is not JSON
    // and a dropped connection fail and set the latch to 1. The slow row waits 15000 ms, which is
    // below the usual time-out of 20 seconds.
    struct Case {
        const char* what;
        ScriptedReply reply;
        int result;
        BOOL connectionError;
    } cases[] = {
        {"success", ScriptedReply::Json(linktest::get_session_reply()), lanscan::kSessionOk, 0},
        {"slow but within the time-out", [] { auto r = ScriptedReply::Json(linktest::get_session_reply()); r.delayMs = 15000; return r; }(), lanscan::kSessionOk, 0},
        {"busy", ScriptedReply::Json("{\"method\":\"getSession\",\"status\":\"scanner_busy\"}"), lanscan::kSessionOccupied, 0},
        {"null", ScriptedReply::Json("null"), lanscan::kSessionFailed, 0},
        {"missing keys", ScriptedReply::Json("{\"method\":\"getSession\",\"status\":\"success\",\"results\":{}}"), lanscan::kSessionFailed, 0},
        {"status 500", ScriptedReply::Json("{}", 500), lanscan::kSessionFailed, 1},
        {"not JSON", ScriptedReply::Json("<html>"), lanscan::kSessionFailed, 1},
        {"dropped connection", ScriptedReply::Dropped(), lanscan::kSessionFailed, 1},
    };
    CNetworkScanFunc link;
    Aim(link, "127.0.0.14", FALSE);
    for (const Case& c : cases) {
        // The latch is global. Without this reset the 1 left by the status 500 row could satisfy
        // the rows after it, which expect 1 too.
        g_bConnectionError = 0;
        scanner.Push(kSession, c.reply);
        EXPECT_EQ(c.result, link.GetSession(1)) << c.what;
        EXPECT_EQ(c.connectionError, g_bConnectionError) << c.what;
    }
    // One request per row: neither status 500 nor a dropped connection leads to a retry here,
    // unlike the 401 in the test above.
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), scanner.RequestsTo(kSession).size());
    const auto first = scanner.RequestsTo(kSession).front();
    // The argument of GetSession goes out as operationCode, a bare number, and this command has no
    // commandTimeOut, which createSession and closeSession do carry.
    EXPECT_EQ("{\"commandId\":\"Client001\",\"method\":\"getSession\",\"parameters\":{\"operationCode\":1,\"sessionId\":\"\"}}",
              first.body);
}

TEST_F(LinkTest, RequestTimeOutAppliesToOneRequestOnly) {
    START_SCANNER(scanner, "127.0.0.15", true, false);
    scanner.SetDefault(kSession, ScriptedReply::Json(linktest::get_session_reply()));
    CNetworkScanFunc link;
    Aim(link, "127.0.0.15", FALSE);
    // The value holds for the next request and is then used up: the first GetSession runs with 60,
    // the second is back at 20.
    link.SetRequestTimeOut(60);
    link.GetSession(1);
    EXPECT_EQ(60, link.LastClientTimeOut());
    link.GetSession(1);
    EXPECT_EQ(20, link.LastClientTimeOut());
}

TEST_F(LinkTest, TeardownClosesTheSessionWithConnectionClose) {
    START_SCANNER(scanner, "127.0.0.16", true, false);
    scanner.Push(kSession, ScriptedReply::Json(linktest::create_session_reply("S3")));
    scanner.Push(kSession, ScriptedReply::Json("{\"method\":\"closeSession\",\"status\":\"success\",\"results\":{\"session\":{}}}"));
    {
        // The inner scope ends the link's life before the requests are read, because it is the
        // destructor that sends closeSession.
        CNetworkScanFunc link;
        Aim(link, "127.0.0.16", FALSE);
        ASSERT_EQ(lanscan::kSessionOk, link.CreateSession(7));
        // The flag is raised by hand so that teardown starts from an open session. The last check
        // of the test then sees it go back to 0.
        g_bSessionOpen = 1;
    }
    auto sent = scanner.RequestsTo(kSession);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("{\"commandId\":\"Client001\",\"commandTimeOut\":\"5\",\"method\":\"closeSession\",\"parameters\":{\"sessionId\":\"S3\"}}",
              sent[1].body);
    EXPECT_EQ("Close", sent[1].header("Connection"));
    EXPECT_EQ(0, g_bSessionOpen);
}

TEST_F(LinkTest, PollingThreadPollsWhileTheDriverMutexExistsAndEndsWithTheObject) {
    START_SCANNER(scanner, "127.0.0.17", true, false);
    EnableLog();
    scanner.Push(kSession, ScriptedReply::Json(linktest::create_session_reply("S4")));
    scanner.SetDefault(kSession, ScriptedReply::Json(linktest::get_session_reply()));
    // The name ends in this process's own id, so test programs running side by side do not keep
    // each other's polling alive. The mutex must exist before CreateSession starts the thread.
    std::string mutexName = "Global\\TavolinIPMutex_Lot6_" + std::to_string(GetCurrentProcessId());
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    ASSERT_NE(nullptr, mutex);
    std::string log;
    {
        CNetworkScanFunc link;
        Aim(link, "127.0.0.17", FALSE);
        ASSERT_EQ(lanscan::kSessionOk, link.CreateSession(7));
        // The first request is createSession and the second is the first poll, so this waits up to
        // 20 seconds for the thread to do some work before it is told to end.
        ASSERT_TRUE(scanner.WaitForRequests(2, 20000));
        // This is the test's handle to the mutex. It is closed before the thread is stopped, and
        // the log is read after the stop so that the thread's exit line is already in it.
        CloseHandle(mutex);
        link.StopPollingThread();
        log = ReadLog(link);
    }
    auto sent = scanner.RequestsTo(kSession);
    // The number of polls depends on timing, so the count has a lower bound and the checks look at
    // sent[1], the first poll.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_NE(std::string::npos, sent[1].body.find("\"method\":\"getSession\""));
    // Polls carry operation code 2, which tells them apart from the GetSession(1) calls made
    // directly by other tests.
    EXPECT_NE(std::string::npos, sent[1].body.find("\"operationCode\":2"));
    EXPECT_NE(std::string::npos, log.find("**********GETSESSION_POLLING**********"));
    EXPECT_NE(std::string::npos, log.find("EXIT POLLING THREAD [0]"));
}

// ---- The reply parser on its own -------------------------------------------------------

TEST_F(LinkTest, ReplyParserTable) {
    // Status words are searched for inside the text and case matters: device.busyNow contains busy
    // and gives a retry with occupied 2, while Busy does not match and is a plain failure. The two
    // results are independent: xconnectionErrorx is a retry with occupied 0, and invalidState is a
    // failure with occupied 2. A createSession success needs a sessionId that is a string, so 7
    // fails, whereas closeSession accepts an empty session object.
    struct Row {
        const char* reply;
        int result;
        int occupied;
    } rows[] = {
        {"null", lanscan::kParseFailed, 0},
        {"NULL", lanscan::kParseFailed, 0},
        {"{\"method\":\"getSession\",\"status\":\"device.busyNow\"}", lanscan::kParseRetry, 2},
        {"{\"method\":\"getSession\",\"status\":\"Busy\"}", lanscan::kParseFailed, 0},
        {"{\"method\":\"getSession\",\"status\":\"xconnectionErrorx\"}", lanscan::kParseRetry, 0},
        {"{\"method\":\"getSession\",\"status\":\"invalidState\"}", lanscan::kParseFailed, 2},
        {"{\"method\":\"createSession\",\"status\":\"success\",\"results\":{\"session\":{}}}", lanscan::kParseFailed, 0},
        {"{\"method\":\"createSession\",\"status\":\"success\",\"results\":{\"session\":{\"sessionId\":7}}}", lanscan::kParseFailed, 0},
        {"{\"method\":\"getSession\",\"status\":\"success\",\"results\":{\"session\":{\"deviceStatus\":{}}}}", lanscan::kParseFailed, 0},
        {"{\"status\":\"success\"}", lanscan::kParseFailed, 0},
        {"{\"method\":\"getSession\"}", lanscan::kParseFailed, 0},
        {"{\"method\":\"getSession\",\"status\":\"success\"}", lanscan::kParseFailed, 0},
        {"{\"method\":\"fly\",\"status\":\"success\",\"results\":{\"session\":{}}}", lanscan::kParseFailed, 0},
        {"[1,2]", lanscan::kParseFailed, 0},
        {"{\"method\":", lanscan::kParseFailed, 0},
        {"{\"method\":\"closeSession\",\"status\":\"success\",\"results\":{\"session\":{}}}", lanscan::kParseOk, 0},
    };
    EnableLog();
    for (const Row& r : rows) {
        // A new object for each row, so that an occupied value of 2 from one row cannot show up in
        // the next.
        CNetworkScanFunc link;
        EXPECT_EQ(r.result, link.ParseRespText(r.reply)) << r.reply;
        EXPECT_EQ(r.occupied, link.m_nOccupied) << r.reply;
    }
    WriteIni(linktest::settings_file(), "Common", "LOGMODE", "2");  // a fresh log for this one
    CNetworkScanFunc link;
    link.ParseRespText("NULL");
    std::string log = ReadLog(link);
    // The text NULL is caught before the JSON parser sees it, so its own message is logged and the
    // parse error is not. Lines from the table's broken replies would spoil the second check,
    // hence the new log.
    EXPECT_NE(std::string::npos, log.find("ResponseData is NULL."));
    EXPECT_EQ(std::string::npos, log.find("Failed to parse JSON Data."));
}

TEST_F(LinkTest, SessionIdIsKeptAndClearsTheOccupiedState) {
    CNetworkScanFunc link;
    // Starts from the occupied state to show that a successful createSession reply resets it to 0.
    link.m_nOccupied = 2;
    EXPECT_EQ(lanscan::kParseOk, link.ParseRespText(linktest::create_session_reply("abc")));
    EXPECT_EQ("abc", g_szSessionId);
    EXPECT_EQ(0, link.m_nOccupied);
    // An id of 260 characters is refused as a whole, not cut to fit, and the id stored before it
    // stays in force.
    EXPECT_EQ(lanscan::kParseFailed, link.ParseRespText(linktest::create_session_reply(std::string(260, 'x'))));
    EXPECT_EQ("abc", g_szSessionId);
}

TEST_F(LinkTest, DeviceStatusFlags) {
    CNetworkScanFunc link;
    // The preset values show what a reply touches: cleaning is not among the flags passed below
    // and drops to 0, while functionNumber keeps its 9.
    link.m_DeviceStatus.cleaning = 1;
    link.m_DeviceStatus.functionNumber = 9;
    // Flag values are compared with case: on sets hopperEmpty, ON leaves adfCover at 0. The word
    // duplex stands for both sides and sets the front and back line flags together.
    ASSERT_EQ(lanscan::kParseOk,
              link.ParseRespText(linktest::get_session_reply(",\"verticalLine\":\"duplex\"",
                                                             "\"adfCover\":\"ON\",\"hopperEmpty\":\"on\"")));
    // A reference, so the checks after the next reply read the new state and not a copy of this
    // one.
    const DeviceStatus& d = link.m_DeviceStatus;
    EXPECT_EQ(1u, d.verticalLineFront);
    EXPECT_EQ(1u, d.verticalLineBack);
    EXPECT_EQ(0u, d.adfCover);
    EXPECT_EQ(1u, d.hopperEmpty);
    EXPECT_EQ(0u, d.cleaning);
    EXPECT_EQ(9, d.functionNumber);
    EXPECT_STREQ("0", d.deviceErrorCode);

    // The front flag was 1 from the duplex reply. It must fall back to 0, so the flags are set
    // anew by each reply and do not add up.
    ASSERT_EQ(lanscan::kParseOk, link.ParseRespText(linktest::get_session_reply(",\"verticalLine\":\"back\"")));
    EXPECT_EQ(0u, d.verticalLineFront);
    EXPECT_EQ(1u, d.verticalLineBack);

    std::string noErrors = linktest::get_session_reply();
    // Cuts the errors object out of an otherwise good reply. The text must match the helper's
    // output exactly: if find failed, replace would throw std::out_of_range.
    noErrors.replace(noErrors.find(",\"errors\""), std::string(",\"errors\":{\"device\":{\"code\":\"0\"}}").size(), "");
    EXPECT_EQ(lanscan::kParseFailed, link.ParseRespText(noErrors));
}

TEST_F(LinkTest, SystemTimeSuffixAndLocaleText) {
    // The sign is that of the bias in minutes, hours have no leading zero and minutes have two
    // digits: -330 is 5 hours and 30 minutes, so -5:30. Zero gets no sign at all.
    EXPECT_EQ("-5:30", lanscan::TimeZoneSuffix(-330));
    EXPECT_EQ("-9:00", lanscan::TimeZoneSuffix(-540));
    EXPECT_EQ("+5:00", lanscan::TimeZoneSuffix(300));
    EXPECT_EQ("0:00", lanscan::TimeZoneSuffix(0));
    EXPECT_EQ("0x0411", lanscan::LocaleText(0x411));
    // Stands in for the system's time zone query. In daylight time the two values are added: 300 +
    // (-60) = 240.
    lanscan::link_hooks().time_zone = [](lanscan::TimeZoneInfo& z) {
        z.Bias = 300;
        z.DaylightBias = -60;
        return DWORD(lanscan::kTimeZoneDaylight);
    };
    EXPECT_EQ(240, lanscan::CurrentTimeZoneBias());
    // When the query fails the bias is 0, so a time can still be written.
    lanscan::link_hooks().time_zone = [](lanscan::TimeZoneInfo&) { return DWORD(lanscan::kTimeZoneInvalid); };
    EXPECT_EQ(0, lanscan::CurrentTimeZoneBias());
}

TEST_F(LinkTest, DownloadDataNamesStayWithinTheBuffer) {
    // Appends one record: an 8-byte header whose last two bytes hold the name's length in bytes,
    // high byte first, then the name as big-endian UTF-16. A length of 600 is stored as 0x02,
    // 0x58. The length is passed separately so that it can disagree with the name.
    auto entry = [](std::vector<BYTE>& b, const std::u16string& name, size_t declaredBytes) {
        BYTE h[8] = {0, 0, 0, 0, 0, 0, static_cast<BYTE>(declaredBytes >> 8), static_cast<BYTE>(declaredBytes)};
        b.insert(b.end(), h, h + 8);
        for (char16_t c : name) {
            b.push_back(static_cast<BYTE>(c >> 8));
            b.push_back(static_cast<BYTE>(c));
        }
    };
    // The records start after 8 leading bytes.
    std::vector<BYTE> buf(8, 0);
    entry(buf, std::u16string(300, u'a'), 600);   // longer than 255 characters: cut
    entry(buf, std::u16string(200, u'\u3042'), 400);  // 600 bytes of UTF-8: cut to 255 bytes
    entry(buf, u"xy", 5);                          // odd length: two characters
    entry(buf, u"zzzz", 8);
    buf.resize(buf.size() - 2);                    // the last name runs past the end
    auto names = lanscan::DownloadDataNames(buf.data(), buf.size());
    ASSERT_EQ(51u, names.size());
    EXPECT_EQ(std::string(255, 'a'), names[0]);
    EXPECT_EQ(255u, names[1].size());
    // Each character of this name takes 3 bytes in UTF-8, so 255 bytes are 85 whole characters. A
    // remainder would mean the cut went through the middle of one.
    EXPECT_EQ(0u, names[1].size() % 3);
    EXPECT_EQ("xy", names[2]);
    EXPECT_EQ("", names[3]);
    // No data still gives 51 empty names, not an empty list, so callers can index the result in
    // the same way.
    EXPECT_EQ(std::vector<std::string>(51), lanscan::DownloadDataNames(nullptr, 0));
}

TEST_F(LinkTest, LogMaskingHidesSessionIdsAndTokens) {
    lanscan::log_set_secret(lanscan::SecretSlot::BearerToken, "TOKEN-123");
    // Three separate ways of masking: abc is found by its sessionId key, even with a space after
    // the colon, TOKEN-123 by its registered value under an unrelated key, and other-token, which
    // was never registered, by the word Bearer before it.
    std::string masked = lanscan::mask_secrets(
        "{\"sessionId\": \"abc\",\"x\":\"TOKEN-123\"} Authorization: Bearer other-token");
    EXPECT_EQ(std::string::npos, masked.find("abc"));
    EXPECT_EQ(std::string::npos, masked.find("TOKEN-123"));
    EXPECT_EQ(std::string::npos, masked.find("other-token"));
}

TEST_F(LinkTest, RequestRefusedBeforeSendingNeverReusesAnEarlierReply) {
    // The guard gets the address as a number with the first octet in the high byte, so the last
    // byte 0x63 is 99.
    lanscan::link_hooks().destination_guard = [](uint32_t ip) { return ip != 0x7F000063u; };  // refuses 127.0.0.99
    // Leaves a good reply in the shared slot first. If the refused request went on to parse that
    // slot, GetSession would report success.
    ASSERT_TRUE(lanscan::SetResponseSlotFromText(linktest::get_session_reply()));
    CNetworkScanFunc link;
    Aim(link, "127.0.0.99", FALSE);
    EXPECT_EQ(lanscan::kSessionFailed, link.GetSession(1));
    EXPECT_TRUE(lanscan::ResponseSlotEmpty());
    // A refusal counts as a connection error, just like a dropped connection.
    EXPECT_EQ(1, g_bConnectionError);
}
