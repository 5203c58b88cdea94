// The command emulation: the dispatcher with its session open, the answers from the
// scanner information and the session state, the sense forms, the information-tool path.
#include <filesystem>

#include "LanScanLinkCom.h"
#include "TlsTrust.h"
#include "command_support.h"
#include "win32/handles.h"
#include "win32/sync.h"
#include "win32/threads.h"

using linktest::Cmd;
using linktest::LinkTest;
using linktest::ModelTest;
using netscanner::ScriptedReply;

namespace {

const char* const kSession = "/api/privet/session";
const char* const kInfo = "/api/privet/info";

// Exec hands the command straight to CommandExec, so a test sees the return value next to the
// request status in the Cmd; the Escape tests build a Record instead. Block and Record both hold
// pointers into the Cmd, which therefore has to outlive the call.
class CommandTest : public ModelTest {
protected:
    int Exec(CNetworkScanFunc& link, Cmd& c) { return link.CommandExec(c.Block()); }
    std::string VlInfo(const char* key) {
        return ReadIni(linktest::common_folder() + "\\Melkora\\Quillmoor\\vlinfo.ini", "CheckVL", key);
    }
};

// The length goes into one CDB byte as well as into the buffer size, so the two agree only up to
// 255: a length of 160 gives 0xA0 in byte 4 and a buffer of 160 bytes.
Cmd inquiry(BYTE evpd, BYTE page, size_t length) { return Cmd({0x12, evpd, page, 0, static_cast<BYTE>(length)}, length); }

}  // namespace

TEST_F(LinkTest, WithoutTheScannerInformationFileEveryCommandIsAConnectionFailure) {
    EnableLog();
    CNetworkScanFunc link;
    Cmd tur({0x00}, 0);
    EXPECT_EQ(0, link.CommandExec(tur.Block()));
    // Status 40 with sense byte 0 still zero is the form of a connection failure; a refused
    // command has 0xF0 there.
    EXPECT_EQ(40u, tur.Request());
    EXPECT_EQ(0, tur.status.Sense[0]);
    const std::string log = ReadLog(link);
    EXPECT_NE(std::string::npos, log.find("**********Enter CopyInfoIniFile()**********"));
    EXPECT_FALSE(g_bSessionOpen);
}

TEST_F(CommandTest, InquiryIsAnsweredFromTheInformation) {
    START_MODEL("127.0.50.20");
    CNetworkScanFunc link;
    Cmd page = inquiry(1, 0xF0, 160);
    // The filler tells bytes the link cleared from bytes it left alone; a zeroed buffer would pass
    // the tail check either way. The tail starts at offset 148, so 160 - 148 = 12 bytes must
    // change from 0xEE to 0.
    std::fill(page.data.begin(), page.data.end(), 0xEE);
    Exec(link, page);
    ASSERT_EQ(1u, page.Request());
    const std::vector<uint8_t> vpd = Model().VitalProductData();
    EXPECT_TRUE(std::equal(vpd.begin(), vpd.end(), page.data.begin()));
    EXPECT_EQ(std::vector<BYTE>(12, 0), std::vector<BYTE>(page.data.begin() + 148, page.data.end()));
    EXPECT_EQ(1u, Scanner().RequestsTo(kInfo).size());

    Cmd standard = inquiry(0, 0, 36);
    Exec(link, standard);
    const std::vector<uint8_t> product = Model().ProductData();
    // The range compared is the 36 bytes asked for, so ProductData has to be at least that long
    // and may be longer.
    EXPECT_TRUE(std::equal(standard.data.begin(), standard.data.end(), product.begin()));
    EXPECT_EQ(1u, Scanner().RequestsTo(kInfo).size());  // read once

    // The rows give just the leading CDB bytes; the rest stay zero from Cmd({}, 8). They cover an
    // EVPD byte above 1, an unsupported page, two operation codes refused on this path and a READ
    // with an unknown data type.
    struct Row {
        std::vector<BYTE> cdb;
    } invalid[] = {{{0x12, 2, 0}}, {{0x12, 1, 0x80}}, {{0x08}}, {{0x28, 0, 0x99}}, {{0xFE}}};
    for (Row& r : invalid) {
        Cmd c({}, 8);
        std::copy(r.cdb.begin(), r.cdb.end(), c.cdb);
        Exec(link, c);
        EXPECT_EQ(4u, c.Request()) << int(r.cdb[0]);
        EXPECT_EQ(0xF0, c.status.Sense[0]);
        EXPECT_EQ(5, c.Key());
        EXPECT_EQ(0x24, c.Asc());
        EXPECT_EQ(0, c.Ascq());
    }
}

TEST_F(CommandTest, DiagnosticResultsAnswerThePendingCommandOnce) {
    START_MODEL("127.0.50.21");
    // The driver's EEPROM mutex keeps the stored image between commands.
    const std::string name = "Global\\TavolinIPMutex_EEPROM_" + std::to_string(GetCurrentProcessId());
    // The name ends in this process's id, so it has to be built at run time. The handle stays open
    // until the EEPROM image has been read back, because the stored image is what the last
    // comparison relies on.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(nullptr, mutex);
    CNetworkScanFunc link;
    Cmd send({0x1D, 0, 0, 0, 16}, 16);
    // The command text is exactly 16 bytes, padded with blanks and copied without its terminator,
    // to match the length 16 in CDB byte 4.
    std::memcpy(send.data.data(), "GET FIRMVERSION ", 16);
    Exec(link, send);
    Cmd first({0x1C, 0, 0, 0, 100}, 100);
    Exec(link, first);
    EXPECT_EQ(0, std::memcmp(first.data.data(), "0100", 4));
    EXPECT_EQ(0, std::memcmp(first.data.data() + 48, "L0000001", 8));
    // Byte 4, right behind the four version characters, is 0xFF, whereas byte 80 is 0, so the
    // unused parts of the answer do not share one filler value.
    EXPECT_EQ(0xFF, first.data[4]);
    EXPECT_EQ(0, first.data[80]);
    // The first read used up the pending command. The same read again still answers, but with 100
    // zero bytes instead of the old text.
    Cmd second({0x1C, 0, 0, 0, 100}, 100);
    Exec(link, second);
    EXPECT_EQ(std::vector<BYTE>(100, 0), second.data);

    // Two GET HARDWARE STATUS 3 alike; the EEPROM read afterwards is the stored image.
    Cmd h1({0xC4}, 128), h2({0xC4}, 128);
    Exec(link, h1);
    Exec(link, h2);
    EXPECT_EQ(h1.data, h2.data);
    const std::vector<uint8_t> eeprom = Model().Eeprom();
    // The first byte is stored with its top bit inverted relative to the EEPROM, so 0x05 there
    // would read as 0x85 here; the byte after it is copied unchanged.
    EXPECT_EQ(eeprom[427] ^ 0x80, h1.data[43]);
    EXPECT_EQ(eeprom[412], h1.data[44]);
    std::memcpy(send.data.data(), "DEBUG,E2T,RED   ", 16);
    Exec(link, send);
    // The length spans CDB bytes 3 and 4, high byte first: 2 * 256 + 0 = 512, the size of the
    // buffer.
    Cmd e2({0x1C, 0, 0, 2, 0}, 512);
    Exec(link, e2);
    EXPECT_EQ(std::vector<BYTE>(eeprom.begin(), eeprom.end()), e2.data);
    CloseHandle(mutex);
}

TEST_F(CommandTest, HardwareStatusBits) {
    START_MODEL("127.0.50.22");
    CNetworkScanFunc link;
    // Between them the rows pin the conversions. An open cover adds 0x60 to the 0x80 of an empty
    // hopper, giving 0xE0. The error code is read as hexadecimal, so "1a" becomes 0x1A and "zz"
    // becomes 0. The function number is decimal: "3" goes to byte 5, while "12" leaves byte 5 at 0
    // and arrives as 12 in byte 15, with 0x04 in byte 14. In byte 4 the send-to button is 0x04 and
    // the scan button 0x01, together 0x05.
    struct Row {
        netscanner::DeviceState state;
        std::vector<std::pair<int, BYTE>> bytes;  // answer offset and value
    } rows[] = {
        {[] { netscanner::DeviceState s; s.adfCover = s.hopperEmpty = true; return s; }(), {{3, 0xE0}, {19, 1}}},
        {[] { netscanner::DeviceState s; s.hopperEmpty = true; s.deviceErrorCode = "1a"; return s; }(),
         {{3, 0x80}, {7, 0x1A}}},
        {[] { netscanner::DeviceState s; s.sendToButton = true; s.functionNumber = "12"; return s; }(),
         {{4, 0x04}, {5, 0x00}, {14, 0x04}, {15, 12}}},
        {[] { netscanner::DeviceState s; s.sendToButton = s.scanButton = true; s.functionNumber = "3"; s.deviceErrorCode = "zz"; return s; }(),
         {{4, 0x05}, {5, 0x03}, {7, 0}, {14, 0}, {15, 0}}},
    };
    for (const Row& r : rows) {
        // All rows share one link, so a status answer kept from the previous row would fail the
        // next one.
        Model().SetDeviceState(r.state);
        Cmd c({0xC2}, 40);
        std::fill(c.data.begin(), c.data.end(), 0xEE);
        Exec(link, c);
        ASSERT_EQ(1u, c.Request());
        for (const auto& b : r.bytes) EXPECT_EQ(b.second, c.data[b.first]) << "byte " << b.first;
        // The status takes 32 of the 40 bytes asked for; the remaining 8 must be cleared, not left
        // at 0xEE.
        EXPECT_EQ(std::vector<BYTE>(8, 0), std::vector<BYTE>(c.data.begin() + 32, c.data.end()));
    }

    // The vertical-line alarm of both sides goes to vlinfo.ini, except for CDB byte 2 of 3.
    netscanner::DeviceState duplex;
    duplex.verticalLine = "duplex";
    Model().SetDeviceState(duplex);
    // This case runs first on purpose: the empty MAC_ADDRESS below proves that nothing was
    // recorded, which it could not do once the second command has written the file. The request
    // succeeds, yet the buffer keeps its filler.
    Cmd skip({0xC5, 0, 3}, 9);
    std::fill(skip.data.begin(), skip.data.end(), 0xEE);
    Exec(link, skip);
    EXPECT_EQ(1u, skip.Request());
    EXPECT_EQ(std::vector<BYTE>(9, 0xEE), skip.data);
    EXPECT_EQ("", VlInfo("MAC_ADDRESS"));
    Cmd vl({0xC5, 0, 0}, 9);
    Exec(link, vl);
    EXPECT_EQ(0x11, vl.data[2]);
    EXPECT_EQ(0, vl.data[1]);
    EXPECT_EQ(linktest::kMac, VlInfo("MAC_ADDRESS"));
    EXPECT_EQ("1", VlInfo("Front"));
    EXPECT_EQ("1", VlInfo("Back"));
}

TEST_F(CommandTest, SessionOpensOnTheOtherSchemeAndRemembersIt) {
    START_MODEL("127.0.50.23");
    // This follows START_MODEL because that writes the information file. The model serves plain
    // HTTP, so the open has to fail on HTTPS first and then succeed on the other scheme.
    WriteIni(linktest::info_file(), "vq-5100QZ", "HTTPS", "1");  // nothing listens on 443
    CNetworkScanFunc link;
    Cmd tur({0x00}, 0);
    Exec(link, tur);
    EXPECT_EQ(1u, tur.Request());
    EXPECT_TRUE(g_bSessionOpen);
    EXPECT_EQ("0", ReadIni(linktest::info_file(), "vq-5100QZ", "HTTPS"));
    EXPECT_EQ(2, link.LastClientTimeOut());
}

// A certificate other than the pinned one fails the session open with the connection
// failure: no fall-back to plain HTTP (where the token would travel in clear), no search
// for the scanner, and the scheme stays HTTPS in the information file.
TEST_F(CommandTest, RejectedCertificateNeverFallsBackToPlainHttp) {
    const std::string ip = "127.0.51.10";
    // Both ports are served, so a fall-back to HTTP would succeed and leave a request behind
    // instead of failing unnoticed.
    START_SCANNER(scanner, ip, true, true);
    netscanner::ScannerModel model(scanner);
    EnableLog();
    WriteScannerInfo(linktest::kMac, ip, 1);
    // The pinned fingerprint belongs to a certificate made here for the same address, not to the
    // one the scanner presents, so the mismatch lies in the fingerprint and not in the host name.
    WriteIni(linktest::info_file(), lanscan::kCertificateSection, ip.c_str(),
             netscanner::TestCertificate::SelfSigned(ip).fingerprint());
    int searches = 0;
    // The hook counts searches and offers no adapters, so an unwanted search is noticed without
    // sending anything.
    lanscan::link_hooks().adapters = [&](std::vector<lanscan::AdapterEntry>& out) {
        ++searches;
        out.clear();
        return true;
    };
    CNetworkScanFunc link;
    Cmd tur({0x00}, 0);
    EXPECT_EQ(0, Exec(link, tur));
    EXPECT_EQ(40u, tur.Request());
    EXPECT_EQ(0, tur.status.Sense[2]);
    EXPECT_FALSE(g_bSessionOpen);
    // The scanner side notes the broken handshake on its own time, hence the wait. It also proves
    // that the link did try HTTPS, which makes the empty request list below meaningful.
    EXPECT_TRUE(scanner.WaitForFailedHandshakes(1, 5000));
    EXPECT_TRUE(scanner.Requests().empty());  // nothing reached the HTTP port, nor the HTTPS one
    EXPECT_EQ(0, searches);
    EXPECT_EQ("1", ReadIni(linktest::info_file(), "vq-5100QZ", "HTTPS"));
    const std::string log = ReadLog(link);
    EXPECT_NE(std::string::npos, log.find("Certificate of " + ip + " rejected"));
    EXPECT_NE(std::string::npos, log.find("certificate was rejected"));

    // The information tool's read of the information resource does not fall back either.
    Cmd info({0xFE}, 0);
    EXPECT_EQ(0, link.InfoToolExec(info.Block()));
    EXPECT_EQ(40u, info.Request());
    EXPECT_TRUE(scanner.Requests().empty());
}

TEST_F(CommandTest, ScannerHeldByItsPanelAndAFailedClose) {
    START_MODEL("127.0.50.24");
    CNetworkScanFunc link;
    // A scripted reply stands in for the model's own answer to the next request on that path and
    // is then used up, so the command after it meets the model again.
    Scanner().Push(kSession, ScriptedReply::Json("{\"method\":\"createSession\",\"status\":\"busy\"}"));
    Cmd held({0x00}, 0);
    EXPECT_EQ(0, Exec(link, held));
    EXPECT_EQ(39u, held.Request());
    EXPECT_EQ(3, held.Key());
    EXPECT_EQ(0x80, held.Asc());
    EXPECT_EQ(0x35, held.Ascq());

    // The busy answer does not stick: the same link asks for a session again with its next
    // command.
    Cmd tur({0x00}, 0);
    Exec(link, tur);
    ASSERT_TRUE(g_bSessionOpen);
    g_bRestartLauncher = 1;
    Scanner().Push(kSession, ScriptedReply::Json("{\"method\":\"closeSession\",\"status\":\"failure\"}"));
    Cmd end({0xFF}, 0);
    EXPECT_EQ(0, Exec(link, end));
    EXPECT_EQ(40u, end.Request());
    EXPECT_TRUE(g_bRestartLauncher);  // no launcher start
    // The flag is global, so it is put back by hand before the close that succeeds and before
    // later tests run.
    g_bRestartLauncher = 0;

    Cmd close({0xFF}, 0);
    EXPECT_EQ(1, Exec(link, close));
    EXPECT_FALSE(g_bSessionOpen);
    // The successful close returns 1 and still carries sense key 5, so the key alone does not tell
    // a failed close from a good one.
    EXPECT_EQ(5, close.Key());
    Cmd reopen({0x00}, 0);
    Exec(link, reopen);
    EXPECT_TRUE(g_bSessionOpen);
    EXPECT_EQ(2u, Model().BlockNumbers("createSession").size());  // the busy answer was scripted
}

// A request status 4 with empty sense is the one case in which Escape fails; with the
// scanner reporting itself busy the same sense comes with status 39 and Escape succeeds.
TEST_F(CommandTest, EmptySenseErrorFailsEscapeUnlessTheScannerIsOccupied) {
    START_MODEL("127.0.50.25");
    void* object = nullptr;
    ASSERT_EQ(S_OK, CLANSCANLINKStiObj::Create(nullptr, lanscan::IID_ILANSCANLINKStiDev, &object));
    auto* device = static_cast<ILANSCANLINKStiDev*>(object);
    Model().SetStartDetected("000000");
    Cmd op({0x31}, 0);
    SCSI_ESCAPE_COMMAND record = op.Record();
    // Empty sense refers to the key and codes; byte 0 still holds 0xF0, as the check below
    // expects.
    EXPECT_EQ(E_OUTOFMEMORY, device->Escape(kScsiEscapeNoData, &record, sizeof(record), nullptr, 0, nullptr));
    EXPECT_EQ(4u, op.Request());
    EXPECT_EQ(0xF0, op.status.Sense[0]);

    // The reply is consumed by the 0xC2 command, which itself ends in status 40. The link
    // remembers the occupied scanner from it: the second 0x31 has the same CDB as the first but
    // now gets status 39.
    Scanner().Push(kSession, ScriptedReply::Json("{\"method\":\"getSession\",\"status\":\"invalidState\"}"));
    Cmd status({0xC2}, 32);
    SCSI_ESCAPE_COMMAND statusRecord = status.Record();
    EXPECT_EQ(S_OK, device->Escape(kScsiEscapeDataIn, &statusRecord, sizeof(statusRecord), nullptr, 0, nullptr));
    EXPECT_EQ(40u, status.Request());
    Cmd op2({0x31}, 0);
    SCSI_ESCAPE_COMMAND record2 = op2.Record();
    EXPECT_EQ(S_OK, device->Escape(kScsiEscapeNoData, &record2, sizeof(record2), nullptr, 0, nullptr));
    EXPECT_EQ(39u, op2.Request());
    device->Release();
}

TEST_F(CommandTest, InformationToolHostAnswersWithoutASession) {
    START_MODEL("127.0.50.26");
    // The host program's file name is what selects the information-tool path, so the hook is set
    // before the object exists and before its first Escape.
    lanscan::link_hooks().host_program_path = [] { return std::string("C:\\Program Files\\Tools\\DevInfoTool.EXE"); };
    void* object = nullptr;
    ASSERT_EQ(S_OK, CLANSCANLINKStiObj::Create(nullptr, lanscan::IID_ILANSCANLINKStiDev, &object));
    auto* device = static_cast<ILANSCANLINKStiDev*>(object);
    auto escape = [&](Cmd& c) {
        SCSI_ESCAPE_COMMAND r = c.Record();
        return device->Escape(kScsiEscapeDataIn, &r, sizeof(r), nullptr, 0, nullptr);
    };
    // On this path 0xFE succeeds, whereas CommandExec refuses the same code with status 4.
    Cmd info({0xFE}, 0);
    EXPECT_EQ(S_OK, escape(info));
    EXPECT_EQ(1u, info.Request());
    Cmd standard = inquiry(0, 0, 36);
    escape(standard);
    EXPECT_EQ(Model().ProductData()[8], standard.data[8]);
    Cmd status2({0xC3}, 64);
    std::fill(status2.data.begin(), status2.data.end(), 0xEE);
    escape(status2);
    EXPECT_EQ(std::vector<BYTE>(64, 0), status2.data);
    // Byte 1 is 0xFF here, against 0 when the answer comes from a scanner session.
    Cmd vl({0xC5, 0, 1}, 9);
    escape(vl);
    EXPECT_EQ(0xFF, vl.data[1]);
    // A buffer of 72 bytes has room for the 8-byte header and one 64-byte descriptor, but SET
    // WINDOW is refused on this path with sense key 5.
    Cmd window({0x24}, 72);
    escape(window);
    EXPECT_EQ(5, window.Key());
    EXPECT_TRUE(Scanner().RequestsTo(kSession).empty());
    EXPECT_FALSE(g_bSessionOpen);
    device->Release();
}
