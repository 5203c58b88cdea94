/*
 * Runs the scanner's command methods against an emulated SCSI device and compares the bytes sent,
 * and the values read back, with expected ones written out by hand. A test calls a method on scan,
 * then takes the latest request of an opcode from the emulator's log with its CDB and data.
 * Answers are prepared before the call, as stored read data, a scripted fault or a handler. The
 * device record steers some of the commands through its model key, image options and list of
 * extended functions, so it is set before the call it should affect.
 */
#include <functional>

#include "command_set_support.h"

namespace {

using namespace command_test;
using emu::Fault;

// The parameter list of the last MODE SELECT, with CDB byte 4 checked against its length.
std::vector<BYTE> LastModeList(const emu::EmulatedScanner& scanner) {
    // 0x15 is MODE SELECT(6). With nothing logged the empty list makes the caller's comparison
    // fail, where back() on an empty log would be undefined.
    const auto log = scanner.LogOf(0x15);
    if (log.empty()) return {};
    EXPECT_EQ(log.back().cdb[1] & 0x10, 0x10);  // PF
    EXPECT_EQ(log.back().cdb[4], log.back().dataOut.size());
    return log.back().dataOut;
}

// Builds the expected list: a zero header of 4 bytes, the page code, the page length, then the
// data padded with zeros. Page 2B comes to 6 + 16 = 22 bytes, page 39 to 14 and the others to 12.
// The data must not be longer than the page, since the copy does not check it.
std::vector<BYTE> List(BYTE page, std::vector<BYTE> data) {
    const size_t pageLength = page == 0x39 ? 8 : page == 0x2B ? 16 : 6;
    std::vector<BYTE> list(6 + pageLength, 0);
    list[4] = page;
    list[5] = static_cast<BYTE>(pageLength);
    std::copy(data.begin(), data.end(), list.begin() + 6);
    return list;
}

TEST_F(CommandSetTest, ModeSelectPages) {
    const BYTE dropOut[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const vq::DATA_STATISTIC_RECORD statistic = {{1, 0, 3, 0, 1}, 0x0102, 0x0304};
    struct Case {
        const char* name;
        DWORD imageOptions;
        WORD modelKey;
        std::function<BOOL(vq::CScanFunc&)> run;
        std::vector<BYTE> list;
    };
    // The expected data starts at byte 6 of the list. Values wider than their field lose the upper
    // part: 0x105 is sent as 05 and 0x1AB as AB. Multi-byte values go out big-endian, so 0x012345
    // becomes 01 23 45. The five flags 1, 0, 3, 0, 1 of the statistic fill bits 7 down to 3, where
    // 3 counts as a plain one: 0x80 + 0x20 + 0x08 = 0xA8. The deskew flags are cut down by the
    // image options, so without options the page holds zeros.
    const std::vector<Case> cases = {
        {"page 2B: 22 bytes, 24-bit value", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectPage2B(7, 1, 0x012345); },
         List(0x2B, {7, 0, 0xC0, 0x01, 0x23, 0x45})},
        {"page 39: eight bytes", 0, 0, [&](vq::CScanFunc& s) { return s.ModeSelectDropOutColor(dropOut); },
         List(0x39, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"deskew masked by the image options", 0x05, 0,
         [](vq::CScanFunc& s) { return s.ModeSelectAutoDeskew(1, 0, 1, 1, 0, 9, 9, 9); },
         List(0x3C, {0x80, 0x00, 0x00, 0xC0})},
        {"deskew without options", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectAutoDeskew(1, 1, 1, 1, 1, 0, 0, 0); },
         List(0x3C, {0, 0, 0, 0})},
        {"size detection a3 = 1 and a4 = 0", 0x4F, 0,
         [](vq::CScanFunc& s) { return s.ModeSelectAutoSizeDetect(1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0); },
         List(0x3C, {0xC0, 0xC0, 0x04, 0xE0})},
        {"size detection with a4, byte 9 through bit 0x40", 0x4B, 0,
         [](vq::CScanFunc& s) { return s.ModeSelectAutoSizeDetect(0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0); },
         List(0x3C, {0, 0, 0x80, 0x20})},
        {"power control on model 42", 0, 42, [](vq::CScanFunc& s) { return s.ModeSelectPowerControl(0); },
         List(0x2C, {5})},
        {"power control elsewhere", 0, 41, [](vq::CScanFunc& s) { return s.ModeSelectPowerControl(0); },
         List(0x2C, {1})},
        {"reserving", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectReserving(1); }, List(0x2C, {6})},
        {"interlace mode 2", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectInterlaceRead(0x105, 2); },
         List(0x35, {0x05, 0x81})},
        {"interlace mode 3", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectInterlaceRead(4, 3); },
         List(0x35, {4, 0x00})},
        {"buffer read", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectBufferRead(1, 0x1234, 5, 6); },
         List(0x3A, {0xC0, 5, 0x12, 0x34, 6})},
        {"synchronous ejection", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectSynchronousEjection(1, 0x0203, 4); },
         List(0x3A, {0x80, 4, 0x02, 0x03, 1})},
        {"high-quality print", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectHighQualityPrint(1, 2, 3, 1); },
         List(0x3A, {0xC0, 3, 0, 2, 1})},
        {"data statistic", 0, 0, [&](vq::CScanFunc& s) { return s.ModeSelectDataStatistic(&statistic); },
         List(0x3B, {0xA8, 0, 0x01, 0x02, 0x03, 0x04})},
        {"double feed", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectDoubleFeed(1, 2, 3); },
         List(0x38, {1, 2, 0, 3})},
        {"job separation", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectJobSeparation(5); }, List(0x3E, {0x80})},
        {"page 2E", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectPage2E(9, 1, 2, 3); },
         List(0x2E, {1, 0, 1, 0, 2, 3})},
        {"page 2A other mode", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectPage2A(7); }, List(0x2A, {0xE1})},
        {"page 29", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectPage29(); }, List(0x29, {1})},
        {"page F1", 0, 0, [](vq::CScanFunc& s) { return s.ModeSelectPageF1(0x1AB); }, List(0xF1, {0xAB})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are set for each case, zeros included, because the record is shared and
        // would keep the values of the case before.
        record.dwImageOptions = c.imageOptions;
        record.wModelKey = c.modelKey;
        EXPECT_TRUE(c.run(*scan));
        EXPECT_EQ(LastModeList(scanner), c.list);
    }
}

TEST_F(CommandSetTest, LookUpTableBlocksAndTheirCache) {
    // Large enough for the longest table below, three channels of 2048 bytes.
    std::vector<BYTE> table(6144);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<BYTE>(i * 7);
    std::vector<BYTE> cached(vq::kLutBlockSize);
    EXPECT_FALSE(scan->GetCachedLut(0, cached.data()));

    // A block is a header of 10 bytes and the table. Width 8 takes 256 bytes per channel and width
    // 10 takes 2048, and code 24 has three channels: 10 + 3 * 256 = 778 and 10 + 3 * 2048 = 6154.
    const struct {
        BYTE code;
        DWORD width;
        WORD side;
        size_t length;
    } cases[] = {{16, 8, 0, 266}, {16, 10, 1, 2058}, {24, 8, 0, 778}, {24, 10, 1, 6154}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_TRUE(c.side ? scan->SendLutSide(table.data(), c.width, c.code, c.side)
                           : scan->SendLut(table.data(), c.width, c.code));
        const auto sent = scanner.LogOf(0x2A).back();
        EXPECT_EQ(sent.cdb[2], 0x83);
        EXPECT_EQ(emu::Be16(&sent.cdb[4]), c.side);
        ASSERT_EQ(sent.dataOut.size(), c.length);
        EXPECT_EQ(std::vector<BYTE>(sent.dataOut.begin(), sent.dataOut.begin() + 10),
                  (std::vector<BYTE>{0, 0, c.code, 0, 1, 0, 1, 0, 0, 0}));
        EXPECT_TRUE(std::equal(sent.dataOut.begin() + 10, sent.dataOut.end(), table.begin()));
        // The cache is kept per side and holds the whole block with its header, so the caller's
        // buffer must have room for kLutBlockSize bytes. A later send to the same side replaces
        // the entry.
        EXPECT_TRUE(scan->GetCachedLut(c.side, cached.data()));
        EXPECT_TRUE(std::equal(sent.dataOut.begin(), sent.dataOut.end(), cached.begin()));
    }

    // Sides beyond 1 go out uncached; a failed SEND keeps what was cached before it.
    EXPECT_TRUE(scan->SendLutSide(table.data(), 8, 16, 2));
    EXPECT_FALSE(scan->GetCachedLut(2, cached.data()));
    scanner.ScriptFault(0x2A, Fault::Check(5, 0x24, 0));
    EXPECT_FALSE(scan->SendLut(table.data(), 8, 16));
    EXPECT_TRUE(scan->GetCachedLut(0, cached.data()));
    // Byte 2 of a block is its code. The last successful send to side 0 used 24, so the 16 found
    // here belongs to the failed call: a cached block is no proof that the scanner accepted it.
    EXPECT_EQ(cached[2], 16);
    scan->ClearLutCache();
    EXPECT_FALSE(scan->GetCachedLut(0, cached.data()));
    EXPECT_FALSE(scan->GetCachedLut(1, cached.data()));
}

TEST_F(CommandSetTest, PatternsTurnTheirValuesBigEndian) {
    std::vector<BYTE> gamma(266);
    for (size_t i = 0; i < gamma.size(); ++i) gamma[i] = static_cast<BYTE>(i);
    EXPECT_TRUE(scan->SendGammaPattern(1, 266, gamma.data()));
    auto sent = scanner.LogOf(0x2A).back();
    EXPECT_EQ(sent.cdb[2], 0x03);
    EXPECT_EQ(sent.cdb[5], 1);
    // The first four bytes go out as they are; from byte 4 on, the 16-bit values are swapped, so 4
    // 5 6 7 becomes 5 4 7 6.
    EXPECT_EQ(std::vector<BYTE>(sent.dataOut.begin() + 4, sent.dataOut.begin() + 8), (std::vector<BYTE>{5, 4, 7, 6}));
    EXPECT_EQ(gamma[4], 4);  // the caller's buffer is left as it was
    std::vector<BYTE> cached(266);
    EXPECT_TRUE(scan->GetCachedGamma(1, cached.data()));
    // The cache keeps the swapped form that was sent, not the caller's byte order.
    EXPECT_EQ(cached, sent.dataOut);
    EXPECT_FALSE(scan->GetCachedGamma(0, cached.data()));
    // Pattern number 4 is sent but not cached, so success of the call does not mean that it can be
    // fetched later.
    EXPECT_TRUE(scan->SendGammaPattern(4, 8, gamma.data()));
    EXPECT_FALSE(scan->GetCachedGamma(4, cached.data()));
    scan->ClearGammaCache();
    EXPECT_FALSE(scan->GetCachedGamma(1, cached.data()));

    EXPECT_TRUE(scan->SendDitherPattern(2, 7, gamma.data()));  // too short for the word at 6
    sent = scanner.LogOf(0x2A).back();
    // The word at 4 is swapped. Byte 6 has no partner within the 7 bytes and stays, which keeps
    // the swap from reading past the end.
    EXPECT_EQ(sent.dataOut, (std::vector<BYTE>{0, 1, 2, 3, 5, 4, 6}));

    std::vector<BYTE> pattern(20);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<BYTE>(i);
    EXPECT_TRUE(scan->SendEndorserPattern(3, 20, pattern.data()));
    sent = scanner.LogOf(0x2A).back();
    EXPECT_EQ(sent.cdb[2], 0x90);
    // This pattern mixes widths: the 32-bit values at 2 and 6 are reversed, and so is the 16-bit
    // value at 15, which lies on an odd offset. The rest is sent unchanged.
    EXPECT_EQ(sent.dataOut, (std::vector<BYTE>{0, 1, 5, 4, 3, 2, 9, 8, 7, 6, 10, 11, 12, 13, 14, 16, 15, 17, 18, 19}));
}

TEST_F(CommandSetTest, EndorserCounterWidth) {
    // Bit 0x20 of byte 1 selects the 32-bit counter. The little-endian bytes 45 23 01 00 are
    // 0x00012345 and go out as 00 01 23 45, with 6 in CDB byte 8.
    const BYTE counter32[6] = {0x07, 0x20, 0x45, 0x23, 0x01, 0x00};
    EXPECT_TRUE(scan->SetEndorser(counter32));
    auto e = scanner.LogOf(0xC1).back();
    EXPECT_EQ(e.cdb[8], 6);
    EXPECT_EQ(e.dataOut, (std::vector<BYTE>{0x07, 0x20, 0x00, 0x01, 0x23, 0x45}));

    // Without the bit the counter has 16 bits: 45 23 turns into 23 45, the two bytes after it keep
    // their order, and CDB byte 8 is 4.
    const BYTE counter16[6] = {0x07, 0x00, 0x45, 0x23, 0x01, 0x00};
    EXPECT_TRUE(scan->SetEndorser(counter16));
    e = scanner.LogOf(0xC1).back();
    EXPECT_EQ(e.cdb[8], 4);
    EXPECT_EQ(e.dataOut, (std::vector<BYTE>{0x07, 0x00, 0x23, 0x45, 0x01, 0x00}));
}

// Lays the words out big-endian from the start and leaves the rest zero. The size must be at least
// four times the number of words, as nothing checks it.
std::vector<BYTE> Words(std::initializer_list<DWORD> words, size_t size) {
    std::vector<BYTE> out(size, 0);
    size_t i = 0;
    for (DWORD w : words) {
        vq::PutBe32(&out[i], w);
        i += 4;
    }
    return out;
}

TEST_F(CommandSetTest, ReadInformationTypes) {
    std::vector<BYTE> info = Words({100, 200, 300, 0}, 32);
    info[16] = 0x42;
    // These two values start at 22 and 26, off the four-byte grid of the words before them.
    vq::PutBe32(&info[22], 0xAAAA);
    vq::PutBe32(&info[26], 0xBBBB);
    scanner.readAnswers[0x800080] = info;  // back side
    // The front side gets other numbers than the back, so a result shows which side was read.
    scanner.readAnswers[0x800000] = Words({1, 2, 3, 4}, 32);
    scanner.readAnswers[0x810000] = {0, 0, 0x0A, 0x0B, 0x0C, 0, 0, 0};

    DWORD w0 = 0, w1 = 0, w2 = 0, w3 = 0, w4 = 0, w5 = 0;
    BYTE b16 = 0;
    EXPECT_TRUE(scan->GetReadInfo2(&w0, &w3, TRUE));
    EXPECT_EQ(w0, 100u);
    EXPECT_EQ(w3, 200u);  // word 3 is 0: word 1 instead
    EXPECT_EQ(scanner.LogOf(0x28).back().cdb[8], 16);

    // ReadPixelInfo and ReadInfoWords23 take no side argument and follow this setting. Methods
    // that have one go by the argument: GetReadInfoAfter with FALSE returns the front's 4 even
    // though the back side is set.
    scan->SetBackSide(1);
    BYTE pixel[16];
    EXPECT_TRUE(scan->ReadPixelInfo(pixel));
    EXPECT_EQ(std::vector<BYTE>(pixel, pixel + 16), std::vector<BYTE>(info.begin(), info.begin() + 16));
    EXPECT_TRUE(scan->ReadInfoWords23(&w2, &w3));
    EXPECT_EQ(w2, 300u);

    EXPECT_TRUE(scan->GetReadInfoAfter(&w0, &w1, &w2, &w3, &b16, FALSE));
    // Twenty bytes are requested because the extra byte result lies at offset 16, beyond the 16
    // bytes that the four words fill.
    EXPECT_EQ(scanner.LogOf(0x28).back().cdb[8], 20);
    EXPECT_EQ(w3, 4u);

    EXPECT_TRUE(scan->GetReadInfoEx(&w0, &w1, &w2, &w3, &w4, &w5, &b16, TRUE));
    EXPECT_EQ(b16, 0x42);
    EXPECT_EQ(w4, 300u);  // without the extended function: copies of words 2 and 3
    record.pExtFunctions = vq::kListExtFunctions29;  // lists 0x80000017
    EXPECT_TRUE(scan->GetReadInfoEx(&w0, &w1, &w2, &w3, &w4, &w5, &b16, TRUE));
    EXPECT_EQ(w4, 0xAAAAu);
    EXPECT_EQ(w5, 0xBBBBu);

    WORD r2 = 0, r3 = 0, r4 = 0;
    // The arguments are not in the order of the data: the first one receives byte 3 and the second
    // byte 2.
    EXPECT_TRUE(scan->ReadPaperSize(&r3, &r2, &r4, FALSE));
    EXPECT_EQ(r2, 0x0A);
    EXPECT_EQ(r3, 0x0B);
    EXPECT_EQ(r4, 0x0C);

    // A failed READ leaves zeros in the results.
    scanner.ScriptFault(0x28, Fault::Check(5, 0x24, 0));
    EXPECT_FALSE(scan->GetReadInfo2(&w0, &w3, FALSE));
    // w0 held 100 from the read before, so the zero shows that a failed call clears its results
    // instead of leaving old ones.
    EXPECT_EQ(w0, 0u);
    EXPECT_EQ(w3, 0u);
}

TEST_F(CommandSetTest, WaitStatusPollsUntilItsCondition) {
    int reads = 0;
    // The first two reads answer 0x80 and later ones 0x88, so mode 3 is met by the third read.
    scanner.SetHandler(0x28, [&](emu::EmulatedScanner&, const emu::ScsiRequest& r) {
        emu::ScsiAnswer a;
        a.data.assign(r.dataLength, 0);
        a.data[0] = ++reads < 3 ? 0x80 : 0x88;
        return a;
    });
    BYTE status[4];
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_TRUE(scan->WaitStatus(3, status, sizeof(status)));
    EXPECT_EQ(reads, 3);
    // Three reads have two pauses between them, which make up the 200 ms; the read that meets the
    // condition is not followed by another.
    EXPECT_EQ(plat::clock_now_ms() - start, 200u);
    EXPECT_EQ(scanner.LogOf(0x28).back().cdb[2], 0x82);
    EXPECT_TRUE(scan->WaitStatus(1, status, sizeof(status)));
    EXPECT_EQ(reads, 4);
    // A null status buffer is refused before any command goes out, so the read count stays at 4.
    EXPECT_FALSE(scan->WaitStatus(1, nullptr, 4));
    EXPECT_EQ(reads, 4);
}

}  // namespace
