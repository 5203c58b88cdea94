// The demo-mode entry: the mode check, the recording format, and a session recorded
// through the driver fake and replayed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "DemoCore.h"
#include "DemoLog.h"
#include "DemoModeCodes.h"
#include "FakeDriverState.h"
#include "mode_source_fixture.h"
#include "win32/memory.h"
#include "win32/paths.h"

namespace {

using CDemoMode::CCore;
using CDemoMode::CRec;
using testsupport::copy_of;
namespace fs = std::filesystem;

// getline cuts at LF, so the CR stays on each line and the expected texts end in \r. The final LF
// adds no empty line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The text after the time and its TAB.
std::string Body(const std::string& line) { return line.size() > 16 ? line.substr(16) : std::string(); }

// Builds a one-value container that the caller must free. 1.5 gives Whole 1 and Frac 0.5 * 65536 =
// 32768, copied bit by bit into Item. The value must not be negative, since Whole is cut toward
// zero and Frac is unsigned.
TW_HANDLE OneValueFix32(double value) {
    TW_HANDLE h = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(h));
    one->ItemType = TWTY_FIX32;
    TW_FIX32 f;
    f.Whole = static_cast<TW_INT16>(value);
    f.Frac = static_cast<TW_UINT16>((value - f.Whole) * 65536);
    TW_UINT32 bits;
    std::memcpy(&bits, &f, 4);
    one->Item = bits;
    GlobalUnlock(h);
    return h;
}

// Stands in memory for a TW_EXTIMAGEINFO, whose own array is declared with one entry. NumInfos
// must stay first and the entries must follow it.
struct TwoInfos {
    TW_UINT32 NumInfos = 2;
    TW_INFO Info[2] = {};
};

class DemoRecordTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        // The recorder does not create this folder; without it the recording cannot be opened for
        // writing.
        fs::create_directories(plat::map_path("C:\\Rec\\dat"));
        qmprofile::CMyLog::SetLogFolder("C:\\Logs");
        m_rec.Configure(42, 101, "C:\\Rec", "C:\\Rec\\dat\\vq-5100QZ.dat");
    }
    std::string Log() const { return testsupport::read_file(plat::map_path("C:\\Logs\\TVIPDemoMode.log")); }
    // Lists the files directly in C:\Rec, where the data files go. The recording lies in dat below
    // it and is not listed.
    std::vector<std::string> DataFiles() const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(plat::map_path("C:\\Rec")))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        return out;
    }
    CRec m_rec;
};

TEST_F(DemoRecordTest, DataTexts) {
    TW_CAPABILITY cap{0x1101, TWON_ONEVALUE, OneValueFix32(1.5)};
    // 0x1101 is 4353, then come container type 5 and item type 7. The fraction is written before
    // the whole part, so 1.5 reads 32768, 1; the replay relies on this order.
    EXPECT_EQ(m_rec.ConvPDATA(DAT_CAPABILITY, &cap), "4353\t5\t7\t32768\t1");
    GlobalFree(cap.hContainer);
    cap.hContainer = nullptr;
    // Without a container the text stops after the container type and its TAB; without a data
    // pointer it is empty altogether.
    EXPECT_EQ(m_rec.ConvPDATA(DAT_CAPABILITY, &cap), "4353\t5\t");
    EXPECT_EQ(m_rec.ConvPDATA(DAT_CAPABILITY, nullptr), "");
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(m_rec.ConvPDATA(DAT_JPEGCOMPRESSION, &pending), "NOT-SUPPORTED");

    // An empty transfer names no data file.
    TW_UINT8 buffer[16] = {1, 2, 3};
    TW_IMAGEMEMXFER x{};
    x.Columns = 800;
    x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    x.Memory.Length = sizeof(buffer);
    x.Memory.TheMem = buffer;
    // The last number is the memory flags, TWMF_APPOWNS 1 and TWMF_POINTER 8 added to 9. The TAB
    // after it ends in an empty file name.
    EXPECT_EQ(m_rec.ConvPDATA(DAT_IMAGEMEMXFER, &x), "0\t0\t800\t0\t0\t0\t0\t9\t");
    EXPECT_TRUE(DataFiles().empty());
    // BytesWritten, not the buffer's length, decides what is saved: three of the 16 bytes go to
    // the file.
    x.BytesWritten = 3;
    const std::string text = m_rec.ConvPDATA(DAT_IMAGEMEMXFER, &x);
    ASSERT_TRUE(std::regex_match(text, std::regex("0\t0\t800\t0\t0\t0\t3\t9\tTVIP_DM_[0-9]{15}0001img\\.dat"))) << text;
    EXPECT_EQ(testsupport::read_file(plat::map_path("C:\\Rec\\" + text.substr(text.rfind('\t') + 1))),
              std::string("\x01\x02\x03", 3));

    // An information of several items ends the text before it.
    TwoInfos infos;
    infos.Info[0] = {0x1201, TWTY_UINT16, 1, {0}, 5};
    infos.Info[1] = {0x1202, TWTY_UINT16, 2, {0}, 0};
    // The text holds the number of entries, then id 0x1201 as 4609, type, item count, result and
    // item. The second entry has two items, so nothing is written for it and the log names its
    // index, 1 of 2.
    EXPECT_EQ(m_rec.ConvPDATA(DAT_EXTIMAGEINFO, &infos), "2\t4609\t4\t1\t0\t5");
    EXPECT_NE(Log().find(", 0x01, CDemoMode::CCore::CRec::ConvPDATA DAT_EXTIMAGEINFO 1/2 ID=4610 NumItems=2\r\n"),
              std::string::npos)
        << Log();

    // Pointers print at pointer width.
    TW_ENTRYPOINT ep{};
    ep.Size = sizeof(ep);
    EXPECT_EQ(m_rec.ConvPDATA(DAT_ENTRYPOINT, &ep),
              std::to_string(sizeof(ep)) + "\t0000000000000000\t0000000000000000\t0000000000000000\t"
                                           "0000000000000000\t0000000000000000");
    // A null size pointer is written as 0 with an empty file name; the flag byte still follows.
    TW_EXT_INQUIRYVPD vpd{nullptr, buffer, 3};
    EXPECT_EQ(m_rec.ConvPDATA(DAT_EXT_INQUIRYVPD, &vpd), "0\t\t3");
}

TEST_F(DemoRecordTest, AnUnwritableRecordingKeepsTheResultAndRetriesTheStartLine) {
    // The folder does not exist yet, so opening the recording fails. The driver returns
    // TWRC_CHECKSTATUS, which makes it visible that its result comes through unchanged.
    m_rec.Configure(42, 101, "C:\\Rec", "C:\\Missing\\dat\\vq-5100QZ.dat");
    auto driver = [](pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) -> TW_UINT16 { return TWRC_CHECKSTATUS; };
    EXPECT_EQ(m_rec.Record(nullptr, DG_CONTROL, DAT_NULL, MSG_GET, nullptr, driver), TWRC_CHECKSTATUS);
    EXPECT_FALSE(m_rec.Started());
    EXPECT_NE(Log().find(", 0x01, CDemoMode::CRec::Write CreateFile(\"C:\\Missing\\dat\\vq-5100QZ.dat\") LastError="),
              std::string::npos);
    fs::create_directories(plat::map_path("C:\\Missing\\dat"));
    // Started stayed false after the failed write, so this call tries the Start line again, now
    // with the folder in place.
    EXPECT_EQ(m_rec.Record(nullptr, DG_CONTROL, DAT_NULL, MSG_GET, nullptr, driver), TWRC_CHECKSTATUS);
    EXPECT_TRUE(m_rec.Started());
}

// The mode check, on the process's core with the scanner chosen in the tool.
TEST_F(DemoRecordTest, TheScannerRecordChoosesReplayOrPassThrough) {
    CCore& core = CCore::Instance();
    core.SetEnvironment({[] { return std::string("vq-5100QZ"); }, [] { return std::string("C:\\Rec"); }});
    // Static, because the lambda must capture nothing to convert to a plain function pointer.
    static int driverCalls = 0;
    auto driver = [](pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) -> TW_UINT16 {
        ++driverCalls;
        return TWRC_SUCCESS;
    };
    // The chosen scanner's name stands for id 42. Replay needs that id together with a count of
    // 101.
    TW_EXT_SCANNERINFO info{42, 0, 0, 101};
    // The result is not checked, as C:\Rec holds no recording to replay. What counts is the mode,
    // and that the driver was not called.
    core.DemoMode_DS_Entry(nullptr, DG_CONTROL, DAT_EXT_SCANNERINFO, MSG_SET, &info, driver);
    EXPECT_EQ(core.Mode(), CDemoMode::kReplay);
    EXPECT_EQ(driverCalls, 0);
    EXPECT_EQ(core.Play().ScannerId(), 42);

    // The id still matches but the count does not, so the call goes to the driver. The log shows
    // the expected value before the arrow and the given one after it.
    info.NumOfSameScanners = 1;
    EXPECT_EQ(core.DemoMode_DS_Entry(nullptr, DG_CONTROL, DAT_EXT_SCANNERINFO, MSG_SET, &info, driver), TWRC_SUCCESS);
    EXPECT_EQ(core.Mode(), CDemoMode::kPassThrough);
    EXPECT_EQ(driverCalls, 1);
    EXPECT_NE(Log().find("CDemoMode::CCore::CheckDemoMode invalid-ds scanner-id=42->42 num-of-same-scanners=101->1\r\n"),
              std::string::npos);

    info.NumOfSameScanners = 101;
    core.DemoMode_DS_Entry(nullptr, DG_CONTROL, DAT_EXT_SCANNERINFO, MSG_SET, &info, driver);
    // A null record counts as id 0 and count 0, so it ends the replay mode that the call before
    // had chosen.
    core.DemoMode_DS_Entry(nullptr, DG_CONTROL, DAT_EXT_SCANNERINFO, MSG_SET, nullptr, driver);
    EXPECT_EQ(core.Mode(), CDemoMode::kPassThrough);
    EXPECT_NE(Log().find("invalid-ds scanner-id=42->0 num-of-same-scanners=101->0\r\n"), std::string::npos);
}

// A session through the installed profile data source and the driver fake in demo mode.
class DemoSessionTest : public modetest::ModeSourceTest {};

// Notes the message and the receiver's id in the fake's journal, where the test looks them up
// later; a missing receiver is noted as 0.
TW_UINT16 WINAPI NoteManager(pTW_IDENTITY, pTW_IDENTITY dest, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
    twainfake::AppendJournal({"manager", std::to_string(msg), std::to_string(dest ? dest->Id : 0)});
    return TWRC_SUCCESS;
}

TEST_F(DemoSessionTest, RecordsASessionThatReplays) {
    modetest::Layout layout;
    layout.dsFolderName = "Profile";
    Install(testsupport::from_program_folder(QMTVIPPROFILE_DS), layout);
    twainfake::WriteSetting("ModeConfig", "QmTVIPProfile", "1");
    twainfake::WriteSetting("ModeConfig", "ScannerName", "vq-5100QZ");
    twainfake::WriteSetting("Driver", "DemoMode", "1");
    twainfake::WriteSetting("Driver", "DemoScannerInfo", "42,0,0,1");
    // Switches recording on. This file, the dat folder and the fake's settings are all in place
    // before Load.
    testsupport::write_file(Linux(DsFolder() + "\\QmTVIPProfile.ini"), "[DemoMode]\r\nRecord=1\r\n");
    fs::create_directories(Linux(DsFolder() + "\\dat"));
    std::strcpy(m_app.ProductName, "Scanning app");
    Load();

    TW_IDENTITY ds{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &ds), TWRC_SUCCESS);
    TW_ENTRYPOINT ep{};
    ep.Size = sizeof(ep);
    ep.DSM_Entry = NoteManager;
    ASSERT_EQ(Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep), TWRC_SUCCESS);
    TW_CAPABILITY width{0x1111, TWON_ONEVALUE, OneValueFix32(1.5)};
    ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &width), TWRC_SUCCESS);
    GlobalFree(width.hContainer);
    TW_USERINTERFACE ui{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    TW_UINT8 buffer[16] = {'W', 'X', 'Y', 'Z'};
    TW_IMAGEMEMXFER x{};
    x.Memory.Length = sizeof(buffer);
    x.Memory.TheMem = buffer;
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
    // The fake leaves the transfer record as it was passed, so the test sets the count itself. The
    // first transfer is recorded as an empty block, the second saves the four bytes WXYZ.
    x.BytesWritten = 4;
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);

    // The driver reached the application's manager through the relay.
    bool told = false;
    // 257 is MSG_XFERREADY and 7 the application's id.
    for (auto& line : twainfake::ReadJournal())
        if (line == modetest::JournalLine{"manager", "257", "7"}) told = true;
    EXPECT_TRUE(told);

    const std::string recording = DsFolder() + "\\dat\\vq-5100QZ.dat";
    const std::vector<std::string> lines = Lines(ReadText(Linux(recording)));
    // Start line, scanner line, open, entry point, capability, the driver's message, enable and
    // two transfers make nine lines, numbered from 0 below.
    ASSERT_GE(lines.size(), 9u);
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]{15}\t.*\r"))) << line;
    EXPECT_EQ(Body(lines[0]), "Start\t1.1.0.1\t7\t0\t0\t0\t0\t\t0\t0\t0\t\t\tScanning app\r");
    EXPECT_EQ(Body(lines[1]), "0\t1\t32772\t6\t42\t0\t0\t1\r");
    EXPECT_EQ(Body(lines[4]), "0\t1\t1\t1\t4369\t5\t7\t32768\t1\r");
    EXPECT_EQ(Body(lines[5]), "0\t1\t0\t257\t\r");  // the driver's message, before the call that caused it
    EXPECT_EQ(Body(lines[7]), "0\t2\t259\t1\t0\t0\t0\t0\t0\t0\t0\t0\t\r");

    // The replay reads it back.
    CDemoMode::CPlay play;
    play.Configure(42, 101, DsFolder(), recording);
    ASSERT_EQ(play.ReadLines(), DM_RC_SUCCESS);
    const CDemoMode::CapItem* cap = play.Cap(0x1111);
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(copy_of(cap->fix32.Whole), 1);
    EXPECT_EQ(copy_of(cap->fix32.Frac), 32768);
    // The first read stopped before the empty block at index 7. This one takes it and stops before
    // index 8, and the next one takes the block with WXYZ.
    play.ReadLines();
    play.ReadLines();
    ASSERT_NE(play.MemXfer(), nullptr);
    EXPECT_EQ(std::string(play.MemXfer()->block.begin(), play.MemXfer()->block.end()), "WXYZ");
}

}  // namespace
