/*
 * Checks what the traces record for a command: the file trace, the event trace and the operations
 * trace, each with its own level, and the separate location report. RunCommand replays one
 * command's calls in order, first the request and the data sent, then the status and the data
 * received, and finally the event trace's report. The tests then compare the file, the text held
 * in memory or the event log entries. The trace objects are shared by the process, so SetUp sets
 * the levels to 0, resets the file trace and clears the event log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Trace.h"
#include "VQ415T.h"
#include "test_root.h"
#include "win32/errors.h"
#include "win32/eventlog.h"
#include "win32/paths.h"
#include "win32/registry.h"

namespace {

// Knows two opcodes and returns nullptr for others, such as the 0x2A of the memory trace test.
const char* TestNames(BYTE op) { return op == 0x00 ? "Test Unit Ready" : op == 0x28 ? "Read" : nullptr; }

SRB_ExecSCSICmd MakeRequest(BYTE opcode, BYTE flags = SRB_DIR_OUT, DWORD len = 0) {
    SRB_ExecSCSICmd srb;
    // The dump tests compare raw bytes, so the whole structure is cleared before fields are set,
    // unused ones included.
    std::memset(&srb, 0, sizeof(srb));
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = flags;
    srb.SRB_BufLen = len;
    srb.SRB_SenseLen = 18;
    srb.SRB_CDBLen = 6;
    srb.CDBByte[0] = opcode;
    return srb;
}

// What the command procedure hands the traces for one command.
void RunCommand(const SRB_ExecSCSICmd& srb, BYTE status, const std::vector<BYTE>& sent = {},
                const std::vector<BYTE>& received = {}) {
    // The casts to the common base give both list elements one type, which the braced list needs.
    for (vq::CCommandTrace* t : {static_cast<vq::CCommandTrace*>(&vq::FileTrace()),
                                 static_cast<vq::CCommandTrace*>(&vq::EventTrace())}) {
        t->TraceRequest(srb);
        if (!sent.empty()) t->TraceDataSent(sent.data(), static_cast<DWORD>(sent.size()));
    }
    // The operations trace gets the request alone. Tests that want its sent data or its report
    // call it directly.
    vq::OperationsTrace().TraceRequest(srb);
    for (vq::CCommandTrace* t : {static_cast<vq::CCommandTrace*>(&vq::FileTrace()),
                                 static_cast<vq::CCommandTrace*>(&vq::EventTrace())}) {
        t->TraceStatus(status, srb);
        if (!received.empty()) t->TraceDataReceived(received.data(), static_cast<DWORD>(received.size()));
    }
    // The event trace collects its text in memory until this call, which needs to know whether the
    // command succeeded to decide on an entry.
    vq::EventTrace().Report(status == SS_COMP);
}

// Splits at line feeds. Blank lines stay as empty strings, a closing line feed adds none, and a
// last line without one is kept: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    // compare() cuts the length to what the line has, so a line shorter than the prefix is simply
    // unequal and needs no check of its own.
    for (const auto& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

class TraceTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        vq::SetOpcodeNameLookup(TestNames);
        // The first write of a process empties the file and later ones append. Without this reset
        // the outcome would depend on which test ran before.
        vq::CFileTrace::ResetProcessState();
        SC_SaveLoggingInfo("C:\\t\\trace.log", 0);
        SC_SaveLoggingInfoEvt(0);
        SC_SaveLoggingInfoEvt2(0);
        plat::eventlog_clear();
    }
    // The trace is not written to the configured name but to one derived from it: trace.log
    // becomes traces.log.
    std::string TraceFile() { return testsupport::read_file(plat::map_path("C:\\t\\traces.log")); }
    void MakeTraceFolder() { std::filesystem::create_directories(plat::map_path("C:\\t")); }
};

TEST_F(TraceTest, FileTraceLevelOneWritesHeaderAndStatusOnly) {
    MakeTraceFolder();
    SC_SaveLoggingInfo("C:\\t\\trace.log", 1);
    RunCommand(MakeRequest(0x00), SS_COMP);
    std::string text = TraceFile();
    auto lines = Lines(text);
    EXPECT_EQ(1u, CountPrefix(lines, "[Command] : Test Unit Ready"));
    EXPECT_EQ(1u, CountPrefix(lines, "            Status = 1"));
    EXPECT_EQ(0u, CountPrefix(lines, "            SRB  :"));
    EXPECT_EQ(0u, CountPrefix(lines, "            CDB  :"));
    // The time stamps frame the texts: OUT before the command, IN after the status.
    size_t out = text.find("\n\n- OUT -  ");
    size_t cmd = text.find("[Command]");
    size_t status = text.find("Status = 1\n");
    size_t in = text.find("- IN -  ");
    ASSERT_NE(std::string::npos, out);
    EXPECT_LT(out, cmd);
    EXPECT_LT(status, in);
    EXPECT_EQ("C:\\t\\traces.log", vq::CFileTrace::DerivedFileName());
}

TEST_F(TraceTest, FileTraceLevelTwoAddsRequestAndCdbDumps) {
    MakeTraceFolder();
    SC_SaveLoggingInfo("C:\\t\\trace.log", 2);
    SRB_ExecSCSICmd srb = MakeRequest(0x00);
    // This address is never followed, because the buffer length is 0; it is there for its bytes to
    // be recognised in the dump.
    srb.SRB_BufPointer = reinterpret_cast<BYTE*>(static_cast<uintptr_t>(0x1122334455667788ull));
    RunCommand(srb, SS_COMP);
    auto lines = Lines(TraceFile());
    std::vector<std::string> dump;
    for (const auto& l : lines)
        if (l.rfind("            SRB  :", 0) == 0 || l.rfind("            CDB  :", 0) == 0 ||
            l.rfind("                 :", 0) == 0)
            dump.push_back(l);
    ASSERT_EQ(4u, dump.size());
    EXPECT_EQ("            SRB  :02 00 00 10 00 00 00 00 00 00 00 00 00 00 00 00 ", dump[0]);
    // The buffer address is dumped as its low 32 bits at offset 16; sense length 18 at 20.
    EXPECT_EQ("                 :88 77 66 55 12 06 00 00 00 00 00 00 00 00 00 00 ", dump[1]);
    EXPECT_EQ("                 :00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ", dump[2]);
    EXPECT_EQ("            CDB  :00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ", dump[3]);
}

TEST_F(TraceTest, FailedStatusAddsSenseAndDataBlocksFollowLevels) {
    MakeTraceFolder();
    SC_SaveLoggingInfo("C:\\t\\trace.log", 3);
    SRB_ExecSCSICmd srb = MakeRequest(0x28, SRB_DIR_IN, 20);
    srb.SenseArea[0] = 0x70;
    srb.SenseArea[2] = 0x03;
    // At 16 bytes a line, 20 received bytes take two lines, 16 and 4, which is why the count of
    // lines starting with "ab ab" below is 2.
    std::vector<BYTE> received(20, 0xAB);
    RunCommand(srb, SS_ERR, {}, received);
    auto lines = Lines(TraceFile());
    EXPECT_EQ(1u, CountPrefix(lines, "            Sense:70 00 03 "));
    EXPECT_EQ(1u, CountPrefix(lines, "            Data [Receive]"));
    EXPECT_EQ(2u, CountPrefix(lines, "                 :ab ab "));
    // Level 3 does not write tick times yet.
    EXPECT_EQ(0u, CountPrefix(lines, "            TickTime1 : "));
}

TEST_F(TraceTest, FirstWriteTruncatesLaterWritesAppend) {
    MakeTraceFolder();
    // Planted contents tell emptying from appending: they must vanish with the first command,
    // while the second command's title joins the first.
    testsupport::write_file(plat::map_path("C:\\t\\traces.log"), "old contents of an earlier run\n");
    SC_SaveLoggingInfo("C:\\t\\trace.log", 1);
    RunCommand(MakeRequest(0x00), SS_COMP);
    RunCommand(MakeRequest(0x00), SS_COMP);
    std::string text = TraceFile();
    EXPECT_EQ(std::string::npos, text.find("old contents"));
    EXPECT_EQ(2u, CountPrefix(Lines(text), "[Command] : Test Unit Ready"));
}

TEST_F(TraceTest, TimeStampsFollowTextContent) {
    MakeTraceFolder();
    SC_SaveLoggingInfo("C:\\t\\trace.log", 1);
    vq::FileTrace().WriteText("[Message] hello\n");
    vq::FileTrace().WriteText("TWCC 4\n");
    std::string text = TraceFile();
    // The text decides where its stamp goes. A "[Message]" text gets an IN stamp in front, here at
    // the very start of the file, and a "TWCC" text gets an OUT stamp behind it.
    EXPECT_EQ(0u, text.find("\n- IN -  "));
    size_t twcc = text.find("TWCC 4\n");
    ASSERT_NE(std::string::npos, twcc);
    // "TWCC 4" and its line feed are 7 characters, so the stamp follows with nothing in between.
    EXPECT_EQ(twcc + 7, text.find("- OUT -  ", twcc));
    EXPECT_EQ(text.size() - 2, text.rfind("\n\n"));
}

TEST_F(TraceTest, UnknownOpcodeAndResetDeviceTitles) {
    SC_SaveLoggingInfoEvt(1);
    // Without a lookup function the title falls back to the opcode in hex.
    vq::SetOpcodeNameLookup(nullptr);
    vq::EventTrace().TraceRequest(MakeRequest(0xF2));
    EXPECT_EQ("[Command] : Unknown Command. [0xF2]\n", vq::EventTrace().Text());
    SRB_ExecSCSICmd reset = MakeRequest(0);
    reset.SRB_Cmd = SC_RESET_DEV;
    reset.SRB_HaId = 1;
    reset.SRB_Target = 5;
    vq::EventTrace().TraceRequest(reset);
    // A reset is titled by adapter and target instead of by opcode. The comparison covers the
    // whole text, so it also shows that a new request discards the text of the one before.
    EXPECT_EQ("[Command] : Reset Device\n            HaID = 1 / TargetId = 5\n", vq::EventTrace().Text());
}

TEST_F(TraceTest, EventTraceReportsFailuresAtLevelOneAndSuccessesAtTwo) {
    SC_SaveLoggingInfoEvt(1);
    RunCommand(MakeRequest(0x00), SS_COMP);
    EXPECT_TRUE(plat::eventlog_entries().empty());
    RunCommand(MakeRequest(0x00), SS_ERR);
    auto entries = plat::eventlog_entries();
    ASSERT_EQ(1u, entries.size());
    // The two event ids of this test share the code 0xC8 (200) and differ in the top two bits, the
    // severity: 0x8... is a warning, 0x4... is informational.
    EXPECT_EQ(0x800200C8u, entries[0].event_id);
    EXPECT_EQ(EVENTLOG_WARNING_TYPE, entries[0].type);
    EXPECT_EQ("Tavolin", entries[0].source);
    ASSERT_EQ(1u, entries[0].strings.size());
    EXPECT_EQ("[Command] : Test Unit Ready\n  Status = 4\n", entries[0].strings[0]);

    plat::eventlog_clear();
    // From level 2 on, successes are reported as well, with the informational id.
    SC_SaveLoggingInfoEvt(2);
    RunCommand(MakeRequest(0x00), SS_COMP);
    entries = plat::eventlog_entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(0x400200C8u, entries[0].event_id);
    EXPECT_EQ(EVENTLOG_INFORMATION_TYPE, entries[0].type);
}

TEST_F(TraceTest, LocationReportFollowsEventLevelAndRegistersSource) {
    // At level 0 the call must leave no entry; the same call at level 1 makes one.
    vq::LocationReport(vq::kLocCommandRetry, 12, 3);
    EXPECT_TRUE(plat::eventlog_entries().empty());
    SC_SaveLoggingInfoEvt(1);
    vq::LocationReport(vq::kLocCommandRetry, 12, 3);
    auto entries = plat::eventlog_entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(0x4002012Cu, entries[0].event_id);
    EXPECT_EQ(EVENTLOG_INFORMATION_TYPE, entries[0].type);
    EXPECT_EQ(0, entries[0].category);
    ASSERT_EQ(1u, entries[0].strings.size());
    // The three values are written as eight hex digits each: the location code, then 12 as
    // 0000000c and 3 as 00000003.
    EXPECT_EQ("[Trace] : 10000004-0000000c-00000003", entries[0].strings[0]);

    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                           "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Tavolin\\Tavolin", 0,
                                           KEY_READ, &key));
    char buf[MAX_PATH];
    DWORD type = 0, size = sizeof(buf);
    for (const char* name : {"EventMessageFile", "CategoryMessageFile", "ParameterMessageFile"}) {
        // RegQueryValueExA overwrites size with the length of the stored value, so the full buffer
        // size is set again for each name.
        size = sizeof(buf);
        ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size));
        EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), type);
        std::string value(buf);
        // An expandable string is returned without expanding its variables, so only the fixed end
        // of the path is compared.
        EXPECT_NE(std::string::npos, value.find("\\system32\\wqtwevtmsg.dll")) << value;
    }
    DWORD dw = 0;
    size = sizeof(dw);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&dw), &size));
    // 7 is error (1), warning (2) and information (4) together.
    EXPECT_EQ(7u, dw);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "CategoryCount", nullptr, &type, reinterpret_cast<BYTE*>(&dw), &size));
    EXPECT_EQ(3u, dw);
    RegCloseKey(key);
}

TEST_F(TraceTest, AllLevelsZeroWriteAndReportNothing) {
    // The folder exists, so a missing file at the end is due to the level and not to the path. The
    // command fails and carries data both ways, giving each trace something it could have written.
    MakeTraceFolder();
    RunCommand(MakeRequest(0x00), SS_ERR, {1, 2, 3}, {4, 5, 6});
    vq::OperationsTrace().Report();
    vq::LocationReport(vq::kLocExportStep, 1, 2);
    EXPECT_TRUE(plat::eventlog_entries().empty());
    EXPECT_FALSE(std::filesystem::exists(plat::map_path("C:\\t\\traces.log")));
}

// Sent data appears at level 1 already, while the command bytes need level 3. The second request
// starts a new text, so the sent data of the first is gone from it.
TEST_F(TraceTest, OperationsTraceHoldsCdbAtLevelThreeAndDataSentAtAnyLevel) {
    SC_SaveLoggingInfoEvt2(1);
    SRB_ExecSCSICmd srb = MakeRequest(0x00);
    vq::OperationsTrace().TraceRequest(srb);
    BYTE data[6] = {1, 2, 3, 4, 5, 6};
    vq::OperationsTrace().TraceDataSent(data, 6);
    EXPECT_EQ("[Command] : Test Unit Ready\n  Data [Send]\n  : 01 02 03 04 05 06 \n", vq::OperationsTrace().Text());
    SC_SaveLoggingInfoEvt2(3);
    vq::OperationsTrace().TraceRequest(srb);
    EXPECT_EQ("[Command] : Test Unit Ready\n  CDB\n  : 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n",
              vq::OperationsTrace().Text());
    vq::OperationsTrace().Report();
    auto entries = plat::eventlog_entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(0x400200C8u, entries[0].event_id);
}

TEST_F(TraceTest, LongPathIsCutToTheField) {
    std::string longPath = "C:\\" + std::string(400, 'a') + ".log";
    SC_SaveLoggingInfo(longPath.c_str(), 1);
    // 259 characters and the terminator fill a field of 260 bytes, which is MAX_PATH.
    EXPECT_EQ(259u, std::strlen(vq::FileTrace().ConfiguredPath()));
    EXPECT_EQ(0, std::strncmp(longPath.c_str(), vq::FileTrace().ConfiguredPath(), 259));
}

TEST_F(TraceTest, MemoryTraceNeverPassesItsBuffer) {
    SC_SaveLoggingInfoEvt(4);
    SRB_ExecSCSICmd srb = MakeRequest(0x2A, SRB_DIR_OUT, 100000);
    // Dumped at three characters a byte, this block would need 300000 characters. The text must
    // stop at one less than the buffer size, leaving room for the terminator, and the status that
    // follows must not push it further.
    std::vector<BYTE> big(100000, 0x5A);
    vq::EventTrace().TraceRequest(srb);
    vq::EventTrace().TraceDataSent(big.data(), static_cast<DWORD>(big.size()));
    vq::EventTrace().TraceStatus(SS_COMP, srb);
    EXPECT_EQ(vq::kMemoryTraceSize - 1, vq::EventTrace().Text().size());
    // The next command starts a fresh text.
    vq::EventTrace().TraceRequest(MakeRequest(0x00));
    EXPECT_EQ(0u, vq::EventTrace().Text().find("[Command] : Test Unit Ready\n  SRB\n"));
}

}  // namespace
