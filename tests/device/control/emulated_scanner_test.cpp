/*
 * Checks the emulated scanner on its own, so that tests built on it can rely on its answers.
 * Requests are built by hand and passed to Execute, which takes a scripted fault for the opcode
 * first and otherwise runs the opcode's handler. Pages, the EEPROM and the log belong to one
 * EmulatedScanner and carry over between commands, so the order of the calls within a test
 * matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emulated_scanner/emulated_scanner.h"

namespace {

using emu::EmulatedScanner;
using emu::ScsiAnswer;
using emu::ScsiRequest;

// Builds a 10-byte READ command: data type in byte 2, qualifier in bytes 4 and 5, length in bytes
// 6 to 8, high bytes first. The CDB has room for 24 bits of length, while dataLength keeps the
// full value.
ScsiRequest Read(BYTE type, WORD qualifier, DWORD length) {
    ScsiRequest r;
    const BYTE cdb[10] = {0x28, 0, type, 0, BYTE(qualifier >> 8), BYTE(qualifier), BYTE(length >> 16),
                          BYTE(length >> 8), BYTE(length), 0};
    std::memcpy(r.cdb, cdb, 10);
    r.cdbLength = 10;
    r.dir = emu::DataDir::In;
    r.dataLength = length;
    return r;
}

ScsiRequest Out(std::vector<BYTE> cdb, const std::vector<BYTE>& data) {
    ScsiRequest r;
    std::memcpy(r.cdb, cdb.data(), cdb.size());
    r.cdbLength = static_cast<BYTE>(cdb.size());
    r.dir = emu::DataDir::Out;
    // The request borrows the caller's buffer, so the vector must outlive the Execute call. The
    // CDB is copied.
    r.dataOut = data.data();
    r.dataLength = static_cast<DWORD>(data.size());
    return r;
}

// The information field is the big-endian DWORD in sense bytes 3 to 6; here it holds the residue,
// the bytes asked for but not delivered.
DWORD Information(const ScsiAnswer& a) { return emu::Be32(a.sense + 3); }

TEST(EmulatedScannerTest, PageReadEndsWithResidueAndShowsThePattern) {
    EmulatedScanner s;
    s.AddPage(0, emu::MakeGradientPage(100, 10, 3));  // 3000 bytes, RGB pixels
    s.AddPage(1, emu::MakeGradientPage(100, 10, 3, true));

    ScsiAnswer a = s.Execute(Read(0, 0x00, 2000));
    ASSERT_TRUE(a.good());
    ASSERT_EQ(a.data.size(), 2000u);
    // Pixel (x, y) = (5, 2): offset (2 * 100 + 5) * 3.
    EXPECT_EQ(a.data[(2 * 100 + 5) * 3 + 0], emu::GradientSample(0, 5, 2));
    EXPECT_EQ(a.data[(2 * 100 + 5) * 3 + 1], emu::GradientSample(1, 5, 2));
    EXPECT_EQ(a.data[(2 * 100 + 5) * 3 + 2], emu::GradientSample(2, 5, 2));

    // 1000 of the 3000 bytes are left. The read delivers them and reports the other 1000 as
    // residue, with sense key 0, so a check condition here marks the end of the page and not an
    // error.
    a = s.Execute(Read(0, 0x00, 2000));
    EXPECT_EQ(a.targetStatus, emu::kTargetCheckCondition);
    EXPECT_EQ(a.data.size(), 1000u);
    EXPECT_EQ(a.sense[0], 0xF0);
    EXPECT_EQ(a.sense[2] & 0x0F, 0);
    EXPECT_EQ(Information(a), 1000u);

    // The back side: line-interleaved, line 1 of green starts at 100 * 3 + 100.
    a = s.Execute(Read(0, 0x80, 3000));
    ASSERT_TRUE(a.good());
    EXPECT_EQ(a.data[100 * 3 + 100 + 7], emu::GradientSample(1, 7, 1));

    // No page left on the front: hopper empty.
    a = s.Execute(Read(0, 0x00, 10));
    EXPECT_EQ(a.sense[2], 3);
    EXPECT_EQ(a.sense[12], 0x80);
    EXPECT_EQ(a.sense[13], 0x03);
}

TEST(EmulatedScannerTest, ScriptedFaultsComeFirstThenTheHandler) {
    EmulatedScanner s;
    // Busy(2) covers two commands and shows both forms of busy in turn: first in the request
    // status, then in the target status.
    s.ScriptFault(0x00, emu::Fault::Busy(2));
    s.ScriptFault(0x00, emu::Fault::UnitAttention());
    ScsiRequest tur;
    tur.cdbLength = 6;
    tur.dir = emu::DataDir::Out;
    EXPECT_EQ(s.Execute(tur).requestStatus, emu::kRequestBusy);
    EXPECT_EQ(s.Execute(tur).targetStatus, emu::kTargetBusy);
    ScsiAnswer a = s.Execute(tur);
    EXPECT_EQ(a.sense[2], 6);
    EXPECT_TRUE(s.Execute(tur).good());

    // End of medium on a data-in command still answers the data up to the residue.
    s.AddPage(0, emu::MakeGradientPage(10, 10, 1));
    s.ScriptFault(0x28, emu::Fault::EndOfMedium(30));
    a = s.Execute(Read(0, 0, 100));
    // 0x40 is the end-of-medium bit with sense key 0. Of the 100 bytes asked for, 70 arrive and 30
    // are the residue.
    EXPECT_EQ(a.sense[2], 0x40);
    EXPECT_EQ(Information(a), 30u);
    EXPECT_EQ(a.data.size(), 70u);
    s.ScriptFault(0x28, emu::Fault::NoDataYet());
    a = s.Execute(Read(0, 0, 10));
    EXPECT_EQ(a.sense[13], 0x13);
    // Commands answered by a scripted fault are logged too: two busy, one unit attention and one
    // good.
    EXPECT_EQ(s.LogOf(0x00).size(), 4u);
    EXPECT_EQ(s.LogOf(0x28).size(), 2u);
}

TEST(EmulatedScannerTest, DiagnosticsReadAndWriteTheEeprom) {
    EmulatedScanner s;
    // 16 bytes of text, one byte each for address and count, then three data bytes: 21 in all, the
    // length placed in byte 4 of the CDB.
    std::vector<BYTE> write(16 + 2 + 3);
    std::memcpy(write.data(), "DEBUG,E2T,WRT   ", 16);
    write[16] = 0x12;
    write[17] = 3;
    write[18] = 0xAA;
    write[19] = 0xBB;
    write[20] = 0xCC;
    const std::vector<BYTE> sendDiag = {0x1D, 0, 0, 0, BYTE(write.size()), 0};
    EXPECT_TRUE(s.Execute(Out(sendDiag, write)).good());
    EXPECT_EQ(s.Log().back().dataOut, write);

    // Reading takes two commands: this text selects the EEPROM, and the receive command fetches
    // the image from address 0. The bytes written at 0x12 therefore appear at index 0x12 of the
    // answer.
    std::vector<BYTE> read(16);
    std::memcpy(read.data(), "DEBUG,E2T,RED   ", 16);
    EXPECT_TRUE(s.Execute(Out({0x1D, 0, 0, 0, 16, 0}, read)).good());
    ScsiRequest receive;
    const BYTE cdb[6] = {0x1C, 0, 0, 0, 240, 0};
    std::memcpy(receive.cdb, cdb, 6);
    receive.cdbLength = 6;
    receive.dir = emu::DataDir::In;
    receive.dataLength = 240;
    ScsiAnswer a = s.Execute(receive);
    ASSERT_EQ(a.data.size(), 240u);
    EXPECT_EQ(a.data[0x12], 0xAA);
    EXPECT_EQ(a.data[0x14], 0xCC);

    // A write past the image is refused, not carried out.
    write[16] = 0xFF;
    write[17] = 0xFF;
    // Address 255 plus count 255 reaches 510, well past an image of 256 bytes.
    s.eeprom.resize(256);
    EXPECT_EQ(s.Execute(Out(sendDiag, write)).sense[2], 5);
}

TEST(EmulatedScannerTest, UnknownOpcodeIsAnIllegalRequest) {
    EmulatedScanner s;
    ScsiRequest r;
    r.cdb[0] = 0xEE;
    r.cdbLength = 10;
    ScsiAnswer a = s.Execute(r);
    EXPECT_EQ(a.targetStatus, emu::kTargetCheckCondition);
    EXPECT_EQ(a.sense[2], 5);
    // A later issue's handler joins the table without touching the others.
    s.SetHandler(0xEE, [](EmulatedScanner&, const ScsiRequest&) { return ScsiAnswer(); });
    EXPECT_TRUE(s.Execute(r).good());
}

}  // namespace
