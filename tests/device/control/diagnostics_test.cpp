/*
 * Drives the scan object's EEPROM, device log, counter and panel calls against an emulated scanner
 * and checks the exact diagnostic messages that reach it. A test sets flags or a family in the
 * shared record, fills the emulator's memory or answers, makes the call and then reads the command
 * log through Messages. SEND DIAGNOSTIC (0x1D) carries a 16-character text and its parameters;
 * RECEIVE DIAGNOSTIC (0x1C) fetches the answer. The log grows from call to call, so tests clear it
 * where they count or index from a fresh start.
 */
#include "command_set_support.h"

namespace {

using namespace command_test;
using emu::Fault;
using Bytes = std::vector<BYTE>;

// The texts and parameters of every SEND DIAGNOSTIC sent so far.
std::vector<std::pair<std::string, Bytes>> Messages(const emu::EmulatedScanner& scanner) {
    std::vector<std::pair<std::string, Bytes>> out;
    for (const auto& e : scanner.LogOf(0x1D)) out.emplace_back(TextOf(e), ParamsOf(e));
    return out;
}

class DiagnosticsTest : public CommandSetTest {
protected:
    // Lets the record's extended function list hold one more code.
    void AddExtFunction(DWORD code) {
        size_t size = 0;
        auto* list = static_cast<DWORD*>(vq::ScannerListData(vq::kListExtFunctions29, &size));
        ASSERT_NE(list, nullptr);
        // Element 0 holds the number of codes, so the index list[0] is the last code. The count
        // stays as it is, which keeps the write inside the list; with a count of 0 this line would
        // overwrite the count itself.
        list[list[0]] = code;  // takes the place of the last code
        record.pExtFunctions = vq::kListExtFunctions29;
    }
};

TEST_F(DiagnosticsTest, DeviceLogIsReadFromItsEndBackwards) {
    // 1300 bytes need three reads of at most 512: 512 at offset 788, 512 at 276 and the remaining
    // 276 at 0. The parameters after the leading 0x01 are length and offset, both big-endian, so
    // 788 appears as 0x03, 0x14.
    scanner.deviceLog.resize(1300);
    for (size_t i = 0; i < scanner.deviceLog.size(); ++i) scanner.deviceLog[i] = static_cast<BYTE>(i * 13 + 1);
    Bytes out(4096, 0);
    EXPECT_TRUE(scan->ReadDeviceLog(out.data(), 4096));
    const auto m = Messages(scanner);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0], std::make_pair(std::string("GET DEV LOG LEN "), Bytes{0x01}));
    EXPECT_EQ(m[1], std::make_pair(std::string("GET DEV LOG DAT "), Bytes{0x01, 0x02, 0x00, 0x03, 0x14}));  // 788
    EXPECT_EQ(m[2].second, (Bytes{0x01, 0x02, 0x00, 0x01, 0x14}));                                    // 276
    EXPECT_EQ(m[3].second, (Bytes{0x01, 0x01, 0x14, 0x00, 0x00}));                                    // 276 at 0
    EXPECT_TRUE(std::equal(scanner.deviceLog.begin(), scanner.deviceLog.end(), out.begin()));
    // The maximum of 4096 is larger than the log, and the byte just after the log keeps its zero.
    EXPECT_EQ(out[1300], 0);

    // A smaller maximum reads only that much.
    scanner.ClearLog();
    Bytes part(600, 0);
    EXPECT_TRUE(scan->ReadDeviceLog(part.data(), 600));
    // One length query and two data reads, since 600 bytes do not fit in one piece of 512.
    EXPECT_EQ(Messages(scanner).size(), 3u);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), scanner.deviceLog.begin()));

    // The fault sits on the receive command, so the text is accepted and the failure comes while
    // fetching the answer.
    scanner.ScriptFault(0x1C, Fault::Check(4, 0x44, 0));
    EXPECT_FALSE(scan->ReadDeviceLog(out.data(), 4096));
}

TEST_F(DiagnosticsTest, EepromOptionBitComesFromTheCache) {
    record.dwWindowOptions = vq::kDeviceFlagE2T;
    scanner.eeprom[18] = 0x81;
    // Changing one bit means writing back the whole byte. Without an earlier read there is no byte
    // to start from, so the call fails before it sends a command.
    EXPECT_FALSE(scan->SetEepromOptionBit(1, 1));  // nothing read yet
    EXPECT_EQ(kind(), vq::kTransportFailed);
    EXPECT_TRUE(scanner.Log().empty());

    BYTE bit = 0;
    EXPECT_TRUE(scan->GetEepromOptionBit(&bit));
    EXPECT_EQ(bit, 1);
    // The device byte changes behind the cache. The next query still answers 1 and the message
    // count stays at one, which shows that it was answered without a new read.
    scanner.eeprom[18] = 0;
    EXPECT_TRUE(scan->GetEepromOptionBit(&bit));
    EXPECT_EQ(bit, 1);
    auto m = Messages(scanner);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].first, "DEBUG,E2T,RED   ");
    EXPECT_EQ(scanner.LogOf(0x1C).back().dataLength, 240u);

    EXPECT_TRUE(scan->SetEepromOptionBit(0, 1));
    m = Messages(scanner);
    ASSERT_EQ(m.size(), 3u);
    // Address 0x12 is byte 18 and the count is 1. The value is the cached 0x81 with bit 7 cleared,
    // giving 0x01; the device's present 0 would have given 0x00. One more zero byte follows the
    // value.
    EXPECT_EQ(m[1], std::make_pair(std::string("DEBUG,E2T,WRT   "), Bytes{0x12, 0x01, 0x01, 0x00}));
    // The second argument of 1 asks for this commit message. The calls below that pass 0 end with
    // the write itself.
    EXPECT_EQ(m[2].first, "DEBUG,E2P,WRT   ");
}

TEST_F(DiagnosticsTest, EepromOptionBitOfTheWordAndH3Layouts) {
    record.dwWindowOptions = vq::kDeviceFlagWordLayout;
    // In the word layout the option is bit 1 of byte 210. Address and count take two bytes each,
    // high byte first, so the write below begins 0x00, 0xD2, 0x00, 0x01, and clearing the bit
    // turns 0x02 into 0x00.
    scanner.eeprom[210] = 0x02;
    BYTE bit = 0;
    EXPECT_TRUE(scan->GetEepromOptionBit(&bit));
    EXPECT_EQ(bit, 1);
    EXPECT_TRUE(scan->SetEepromOptionBit(0, 0));
    auto m = Messages(scanner);
    EXPECT_EQ(m[0].first, "DEBUG,E2T,RED  W");
    EXPECT_EQ(m.back(), std::make_pair(std::string("DEBUG,E2T,WRT  W"), Bytes{0x00, 0xD2, 0x00, 0x01, 0x00}));

    // A second scan object starts without cached EEPROM bytes, so its first query has to read the
    // device in the H3T form. It shares the record with the fixture's object.
    vq::CScanFunc h3;
    scanner.ClearLog();
    record.dwWindowOptions = vq::kDeviceFlagH3T;
    const DEVICE_DESCRIPTION d = Description("vq-415T");
    ASSERT_EQ(h3.Connect(&d), 0u);
    h3.SetScannerRecord(&record);
    for (int i = 0; i < 18; ++i) scanner.eeprom[i] = static_cast<BYTE>(i + 1);
    scanner.eeprom[18] = 0x00;
    EXPECT_TRUE(h3.GetEepromOptionBit(&bit));
    EXPECT_EQ(bit, 0);
    EXPECT_TRUE(h3.SetEepromOptionBit(1, 0));
    m = Messages(scanner);
    EXPECT_EQ(m[0].first, "DEBUG,H3T,RED   ");
    // The H3T form rewrites everything from address 0 up to the option byte: 0x13 is 19 bytes. The
    // first 18 must go back unchanged, and byte 18 goes from 0x00 to 0x80 as its bit 7 is set.
    Bytes expected{0x00, 0x13};
    for (int i = 0; i < 18; ++i) expected.push_back(static_cast<BYTE>(i + 1));
    expected.push_back(0x80);
    EXPECT_EQ(m.back(), std::make_pair(std::string("DEBUG,H3T,WRT   "), expected));
}

TEST_F(DiagnosticsTest, ChunkedEepromWriteKeepsTheFirmwareAddresses) {
    record.dwWindowOptions = vq::kDeviceFlagChunkedWrite;
    Bytes data(600);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
    DWORD length = 600;
    EXPECT_TRUE(scan->WriteEeprom(data.data(), &length));
    EXPECT_EQ(length, 600u);
    const auto m = Messages(scanner);
    ASSERT_EQ(m.size(), 6u);
    // The chunks start at 0, 255 and 510. The address field is one byte, so 510 (0x1FE) is sent as
    // 0xFE.
    const BYTE address[3] = {0x00, 0xFF, 0xFE};
    // The count field is one byte as well, which limits a chunk to 255; 255 + 255 + 90 makes 600.
    const BYTE count[3] = {255, 255, 90};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m[2 * i].first, "DEBUG,E2T,WRT   ");
        EXPECT_EQ(m[2 * i].second.size(), 2u + count[i]);
        EXPECT_EQ(m[2 * i].second[0], address[i]);
        EXPECT_EQ(m[2 * i].second[1], count[i]);
        // The data bytes equal the low byte of their index, so the first byte of a chunk tells
        // which source offset it came from.
        EXPECT_EQ(m[2 * i].second[2], static_cast<BYTE>(255 * i));
        EXPECT_EQ(m[2 * i + 1].first, "DEBUG,E2P,WRT   ");
    }
    // A commit follows each chunk, so the messages alternate between write and commit.
    EXPECT_EQ(scanner.eepromCommits, 3);

    // A failed chunk stops the write; the length tells what the completed chunks wrote.
    scanner.ScriptFault(0x1D, Fault::Raw(emu::ScsiAnswer()));  // first chunk
    scanner.ScriptFault(0x1D, Fault::Raw(emu::ScsiAnswer()));  // its commit
    // Faults for one opcode are used up in order, one per command. The two default answers above
    // are good ones and count off the first chunk and its commit, so this failure meets the second
    // chunk.
    scanner.ScriptFault(0x1D, Fault::Check(4, 0x44, 0));
    length = 600;
    EXPECT_FALSE(scan->WriteEeprom(data.data(), &length));
    EXPECT_EQ(length, 255u);

    // Family 16 writes in chunks as well.
    record.dwWindowOptions = 0;
    record.wFamily = 16;
    scanner.ClearLog();
    length = 10;
    EXPECT_TRUE(scan->WriteEeprom(data.data(), &length));
    // The second parameter byte is the chunk's count, here the whole length of 10.
    EXPECT_EQ(Messages(scanner)[0].second[1], 10);
}

TEST_F(DiagnosticsTest, WordEepromWriteHoldsAtMost524Bytes) {
    record.dwWindowOptions = vq::kDeviceFlagWordLayout;
    scanner.eeprom.resize(1024);  // room for the largest word-layout write
    Bytes data(600, 0x77);
    DWORD length = 524;
    EXPECT_TRUE(scan->WriteEeprom(data.data(), &length));
    EXPECT_EQ(length, 524u);
    auto m = Messages(scanner);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].first, "DEBUG,E2T,WRT  W");
    ASSERT_EQ(m[0].second.size(), 4u + 524u);
    // Address 0 and count 0x020C, which is 524, both as big-endian words.
    EXPECT_EQ(Bytes(m[0].second.begin(), m[0].second.begin() + 4), (Bytes{0x00, 0x00, 0x02, 0x0C}));
    EXPECT_EQ(m[1].first, "DEBUG,E2P,WRT   ");

    scanner.ClearLog();
    // One byte over the limit is refused whole, not shortened: the length comes back as 0 and no
    // command is logged.
    length = 525;
    EXPECT_FALSE(scan->WriteEeprom(data.data(), &length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(kind(), vq::kTransportFailed);
    EXPECT_TRUE(scanner.Log().empty());

    // With no layout flag set the call has no write form to use, so even a short write is refused
    // unsent.
    record.dwWindowOptions = 0;
    length = 10;
    EXPECT_FALSE(scan->WriteEeprom(data.data(), &length));
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(scanner.Log().empty());
}

TEST_F(DiagnosticsTest, ReadEepromTextByDeviceFlags) {
    // Flags and length together choose the text. With the ReadCount flag 256 bytes use the plain
    // text and 300 the W text, while the E2T flag keeps the plain text at 300. A null text marks a
    // combination that must fail without sending.
    const struct {
        DWORD flags;
        WORD length;
        const char* text;
    } cases[] = {
        {vq::kDeviceFlagWordRead, 100, "DEBUG,E2T,RED  W"},  {vq::kDeviceFlagReadCount, 300, "DEBUG,E2T,RED  W"},
        {vq::kDeviceFlagReadCount, 256, "DEBUG,E2T,RED   "}, {vq::kDeviceFlagE2T, 300, "DEBUG,E2T,RED   "},
        {vq::kDeviceFlagH3T, 240, "DEBUG,H3T,RED   "},     {0, 240, nullptr},
    };
    Bytes out(512);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        scanner.ClearLog();
        record.dwWindowOptions = c.flags;
        EXPECT_EQ(scan->ReadEeprom(out.data(), c.length), c.text ? 1 : 0);
        const auto m = Messages(scanner);
        if (!c.text) {
            EXPECT_TRUE(m.empty());
            continue;
        }
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].first, c.text);
        // The requested length must also arrive unchanged in the receive command that follows the
        // text.
        EXPECT_EQ(scanner.LogOf(0x1C).back().dataLength, c.length);
    }
}

TEST_F(DiagnosticsTest, ClearingCountersAndInk) {
    record.dwWindowOptions = vq::kDeviceFlagWordLayout;
    // The fourth argument of 3 clears both ink counters, 1 and 2, each with a clear message and a
    // query after it. The EEPROM is read before the first write, and one commit closes the whole
    // sequence.
    EXPECT_TRUE(scan->ClearEepromCounters(1, 0, 1, 3, 1, 0));
    std::vector<std::string> texts;
    const auto m = Messages(scanner);
    for (const auto& e : m) texts.push_back(e.first);
    EXPECT_EQ(texts, (std::vector<std::string>{"DEBUG,E2T,RED  W", "DEBUG,E2T,WRT  W", "DEBUG,E2T,WRT  W",
                                                "DEBUG,E2T,WRT  W", "CLEAR INK-LIFE 1", "GET IMP-LIFE 1  ",
                                                "CLEAR INK-LIFE 2", "GET IMP-LIFE 2  ", "DEBUG,E2P,WRT   "}));
    // Each counter write is a big-endian address, a count of 2 and two zero bytes.
    EXPECT_EQ(m[1].second, (Bytes{0x00, 0x3C, 0x00, 0x02, 0x00, 0x00}));  // p5 first
    EXPECT_EQ(m[2].second, (Bytes{0x00, 0x40, 0x00, 0x02, 0x00, 0x00}));
    EXPECT_EQ(m[3].second, (Bytes{0x00, 0x46, 0x00, 0x02, 0x00, 0x00}));

    // H3T commits only when asked; a failed write stops everything after it.
    record.dwWindowOptions = vq::kDeviceFlagH3T;
    scanner.ClearLog();
    EXPECT_TRUE(scan->ClearEepromCounters(1, 0, 0, 1, 0, 0));
    texts.clear();
    for (const auto& e : Messages(scanner)) texts.push_back(e.first);
    EXPECT_EQ(texts, (std::vector<std::string>{"DEBUG,H3T,RED   ", "DEBUG,H3T,WRT   ", "CLEAR INK-LIFE  ",
                                                "GET IMP-LIFE    "}));
    // The H3T form has one-byte address and count fields: address 0x7C, count 2, then two zeros.
    EXPECT_EQ(Messages(scanner)[1].second, (Bytes{0x7C, 0x02, 0x00, 0x00}));

    scanner.ClearLog();
    scanner.ScriptFault(0x1D, Fault::Raw(emu::ScsiAnswer()));  // the read text
    scanner.ScriptFault(0x1D, Fault::Check(4, 0x44, 0));
    EXPECT_FALSE(scan->ClearEepromCounters(1, 0, 0, 1, 0, 1));
    // The read text gets a good answer and the first counter write fails. Neither the ink messages
    // nor the commit asked for by the last argument may follow, so the log stops at two.
    EXPECT_EQ(Messages(scanner).size(), 2u);
}

TEST_F(DiagnosticsTest, PanelCompatibilityPixelSizeAndModel) {
    EXPECT_FALSE(scan->SetPanelDisable(-1, 0));  // the record lacks the panel function
    EXPECT_TRUE(scanner.Log().empty());
    record.pExtFunctions = vq::kListExtFunctions29;
    EXPECT_TRUE(scan->SetPanelDisable(-1, 0));
    EXPECT_TRUE(scan->SetPanelDisable(0x1234, 1));
    auto m = Messages(scanner);
    EXPECT_EQ(m[0], std::make_pair(std::string("SW PANEL DISABLE"), Bytes{0x00}));
    // The value 0x1234 follows the 0xFF with its low byte first, unlike the big-endian EEPROM
    // fields above.
    EXPECT_EQ(m[1].second, (Bytes{0xFF, 0x34, 0x12}));

    DWORD mode = 0;
    // The compatibility calls depend on a code in the extended function list. The query fails
    // until AddExtFunction puts that code in.
    EXPECT_FALSE(scan->GetImageCompatibility(&mode));
    AddExtFunction(vq::kFunctionImageCompatibility);
    scanner.ClearLog();
    // Mode 3 is refused before sending, while mode 2 is accepted and can be read back.
    EXPECT_FALSE(scan->SetImageCompatibility(3));
    EXPECT_TRUE(scanner.Log().empty());
    EXPECT_TRUE(scan->SetImageCompatibility(2));
    EXPECT_TRUE(scan->GetImageCompatibility(&mode));
    EXPECT_EQ(mode, 2u);
    scanner.diagnosticAnswers["GET IMG COMPATI "] = {0, 7};
    EXPECT_FALSE(scan->GetImageCompatibility(&mode));

    // The answer carries the kind in byte 0 and big-endian DWORDs at offsets 4, 8 and 16, the
    // offsets that the result fields are named after.
    Bytes answer(20, 0);
    answer[0] = 9;
    vq::PutBe32(&answer[4], 0x11);
    vq::PutBe32(&answer[8], 0x22);
    vq::PutBe32(&answer[16], 0x33);
    scanner.diagnosticAnswers["GET PIXEL SIZE  "] = answer;
    vq::PIXEL_SIZE_REQUEST request = {0x0102, 0x0304, 5, 6};
    vq::PIXEL_SIZE_ANSWER size;
    // The 0xEE fill makes it visible that the call clears the result even when it has nothing to
    // ask the scanner.
    std::memset(&size, 0xEE, sizeof(size));
    scanner.ClearLog();
    EXPECT_TRUE(scan->GetPixelSize(&request, &size));  // family 0: nothing to ask
    EXPECT_TRUE(scanner.Log().empty());
    EXPECT_EQ(size.dwValue4, 0u);
    record.wFamily = 13;
    EXPECT_TRUE(scan->GetPixelSize(&request, &size));
    EXPECT_EQ(Messages(scanner)[0].second, (Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    const BYTE* sent = reinterpret_cast<const BYTE*>(&request);
    // The call swaps the two words inside the caller's own request, so 0x0102 now lies in memory
    // as 0x01, 0x02. A caller must fill the request again before reusing it.
    EXPECT_EQ(Bytes(sent, sent + 4), (Bytes{0x01, 0x02, 0x03, 0x04}));  // the caller's words as sent
    EXPECT_EQ(size.bKind, 9);
    EXPECT_EQ(size.dwValue4, 0x11u);
    EXPECT_EQ(size.dwValue8, 0x22u);
    EXPECT_EQ(size.dwValue16, 0x33u);

    scanner.diagnosticAnswers["GET DEVICE MODEL"] = {0x29, 0x01};
    BYTE model = 0;
    EXPECT_TRUE(scan->GetDeviceModel(&model));
    // The model is the first byte of the answer; the 0x01 after it is not returned.
    EXPECT_EQ(model, 0x29);

    scanner.diagnosticAnswers["READ COUNT      "] = {1, 2, 3, 4};
    BYTE counts[4] = {};
    EXPECT_FALSE(scan->ReadCount(counts, 4));
    record.dwWindowOptions = vq::kDeviceFlagReadCount;
    EXPECT_TRUE(scan->ReadCount(counts, 4));
    EXPECT_EQ(counts[3], 4);
}

TEST_F(DiagnosticsTest, Flag34AndCallerMessages) {
    EXPECT_FALSE(scan->SetEepromFlag34(1, 1));
    record.dwWindowOptions = vq::kDeviceFlagFlag34 | vq::kDeviceFlagReadCount;
    EXPECT_TRUE(scan->SetEepromFlag34(0, 1));
    auto m = Messages(scanner);
    ASSERT_EQ(m.size(), 2u);
    // A first argument of 0 writes 0x80 at address 0x34. As in the other one-byte E2T write, a
    // zero byte follows the value.
    EXPECT_EQ(m[0], std::make_pair(std::string("DEBUG,E2T,WRT   "), Bytes{0x34, 0x01, 0x80, 0x00}));
    EXPECT_EQ(m[1].first, "DEBUG,E2P,WRT   ");
}

}  // namespace
