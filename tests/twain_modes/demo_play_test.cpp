// The demo-mode player on recordings the tests write: reading, stores and answers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "DemoLog.h"
#include "DemoModeCodes.h"
#include "DemoPlay.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/memory.h"
#include "win32/paths.h"

namespace {

using CDemoMode::CPlay;
using testsupport::copy_of;

// Data files lie directly in this folder and the recording in its dat subfolder. The lines of a
// recording name their data files without a path, so both constants must keep the same root.
const char* const kFolder = "C:\\Demo";
const char* const kRecording = "C:\\Demo\\dat\\vq-5100QZ.dat";

// Builds one recording line: a fixed 15-digit time, a TAB before each field, then CR LF. An empty
// field still adds its TAB, so a block without a data file ends in a TAB and keeps its field
// count.
std::string Line(const std::vector<std::string>& fields) {
    std::string text = "240102030405006";
    for (const std::string& f : fields) text += "\t" + f;
    return text + "\r\n";
}
// Gives the two lines that open a session: the Start line and the scanner line, whose fields are
// result, data group, data type and message, then the scanner id and, last, the count. Passing 43
// makes the recorded id differ from the configured 42.
std::string Head(int scannerId = 42, int count = 1) {
    return Line({"Start", "1.1.0.1", "7", "1", "0", "2", "1", "app", "2", "4", "3", "Maker", "Family", "Product"}) +
           Line({"0", "1", "32772", "6", std::to_string(scannerId), "0", "0", std::to_string(count)});
}
// A memory-transfer line of the recorder's form.
std::string Block(int rc, const std::string& file) {
    // After result, group, type and message come compression 0, 100 bytes per row, 800 columns, 40
    // rows, two offsets, bytes written, memory flags and the data file. Bytes written stays 0 even
    // with a file, because the replay takes the length from the file itself.
    return Line({std::to_string(rc), "2", "259", "1", "0", "100", "800", "40", "0", "0", "0", "8", file});
}
// The two fixed ones are DG_CONTROL and DAT_CAPABILITY. The container fields follow the message:
// capability, container type, item type, values. {"257", "5", "4", "0"} is capability 0x0101 as a
// one-value (5) of TWTY_UINT16 (4) holding 0.
std::string Cap(int rc, int msg, const std::vector<std::string>& container) {
    std::vector<std::string> f{std::to_string(rc), "1", "1", std::to_string(msg)};
    f.insert(f.end(), container.begin(), container.end());
    return Line(f);
}

// Drives one player directly, without the core's mode check. Tests write the recording after
// SetUp, so the player must not need the file before its first read or call.
class DemoPlayTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        // The player's waits are measured on this clock. ALongRecordingSleepsOncePerRead expects
        // exactly 100 ms, which a real clock could not promise.
        plat::clock_set_virtual(true);
        std::filesystem::create_directories(plat::map_path(std::string(kFolder) + "\\dat"));
        qmprofile::CMyLog::SetLogFolder("C:\\Logs");
        // The id given here outranks the recorded one: a recording made with Head(43) still leaves
        // ScannerId at 42.
        m_play.Configure(42, 101, kFolder, kRecording);
    }
    void Write(const std::string& text) { testsupport::write_file(plat::map_path(kRecording), text); }
    void WriteData(const std::string& name, const std::string& bytes) {
        testsupport::write_file(plat::map_path(std::string(kFolder) + "\\" + name), bytes);
    }
    std::string Log() const { return testsupport::read_file(plat::map_path("C:\\Logs\\TVIPDemoMode.log")); }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
    TW_UINT16 Call(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) {
        return m_play.Entry(&m_app, DG, DAT, MSG, data);
    }
    // Returns the condition left by the call before it. Asking does not clear it, but another call
    // in between replaces it, so tests ask straight after the call they check.
    TW_UINT16 Status() {
        TW_STATUS s{};
        EXPECT_EQ(Call(DG_CONTROL, DAT_STATUS, MSG_GET, &s), TWRC_SUCCESS);
        return s.ConditionCode;
    }
    // Offers the vector as an application-owned buffer whose size is the limit for one block. The
    // record is cleared first, so figures from an earlier block cannot pass for new ones.
    TW_UINT16 Transfer(std::vector<TW_UINT8>& buffer, TW_IMAGEMEMXFER& x) {
        x = TW_IMAGEMEMXFER{};
        x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        x.Memory.Length = static_cast<TW_UINT32>(buffer.size());
        x.Memory.TheMem = buffer.data();
        return Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
    }

    CPlay m_play;
    TW_IDENTITY m_app{};
};

// A session of under 150 lines with two data files, as a scanner session leaves it.
TEST_F(DemoPlayTest, ReplaysAHandWrittenSession) {
    std::string caps;
    // 4101 is 0x1005, CAP_SUPPORTEDCAPS, as an array (3) of TWTY_UINT16 (4) with 30 items. The
    // loop adds the ids 0x1000 to 0x101D.
    std::vector<std::string> supported{"4101", "3", "4", "30"};
    for (int i = 0; i < 30; ++i) supported.push_back(std::to_string(0x1000 + i));
    const std::string page(65536, '\x5A');
    WriteData("TVIP_DM_240102030405006001img.dat", page);
    WriteData("TVIP_DM_240102030405006002inqvpd.dat", std::string("\x01\x02\x03\x04\x05\x06", 6));
    // The comment line and the blank line must be skipped by the reader. In the range for 4376
    // (0x1118) each fixed-point value is a pair with the fraction first: "0", "75" is 75.0,
    // followed by 600, step 1, and 300 twice.
    Write(Head(43) + "# a comment\r\n\r\n" + Cap(0, MSG_GET, supported) +
          Cap(0, MSG_GET, {"4098", "4", "6", "2", "0", "0", "1", "0"}) +
          Cap(0, MSG_GET, {"4376", "6", "7", "0", "75", "0", "600", "0", "1", "0", "300", "0", "300"}) +
          Line({"0", "1", "32795", "1", "6", "TVIP_DM_240102030405006002inqvpd.dat", "3"}) +
          Line({"0", "1", "32791", "1", "0", "TVIP_DM_240102030405006003deviceinfo.dat", "255"}) +
          Line({"0", "1", "5", "1", "1", "0"}) + Line({"0", "2", "257", "1", "0", "200", "0", "200", "1700", "2200",
                                                    "1", "1", "0", "0", "0", "0", "0", "0", "0", "1", "0", "0", "0"}) +
          Block(0, "TVIP_DM_240102030405006001img.dat") + Block(6, "") + Line({"0", "1", "0", "257", ""}));

    // The session opens with the first call; reading stops before the first block.
    TW_IDENTITY ds{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &ds), TWRC_SUCCESS);
    EXPECT_EQ(m_play.MemXfer(), nullptr);
    EXPECT_EQ(m_play.ScannerId(), 42);
    EXPECT_EQ(m_play.ScannerName(), "vq-5100QZ");
    EXPECT_TRUE(Logged("CDemoMode::CCore::CPlay::ReadLine scanner-id-not-match line=2 id=43->42\r\n")) << Log();

    // The supported capabilities gain the replay's own.
    TW_CAPABILITY cap{CAP_SUPPORTEDCAPS, 0, nullptr};
    ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_SUCCESS);
    ASSERT_EQ(cap.ConType, TWON_ARRAY);
    {
        auto* a = static_cast<TW_ARRAY*>(GlobalLock(cap.hContainer));
        // The 30 recorded ids and one added by the replay make 31. The added one, 0x8123, comes
        // last, as it does in CapOrder.
        ASSERT_EQ(copy_of(a->NumItems), 31u);
        TW_UINT16 items[31];
        std::memcpy(items, a->ItemList, sizeof(items));
        EXPECT_EQ(items[0], 0x1000);
        EXPECT_EQ(items[30], 0x8123);
        // A container returned by a get belongs to the caller, who has to unlock it and free it.
        GlobalUnlock(cap.hContainer);
        GlobalFree(cap.hContainer);
    }
    // The resolution range comes back as recorded.
    TW_CAPABILITY res{0x1118, 0, nullptr};
    ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &res), TWRC_SUCCESS);
    {
        auto* r = static_cast<TW_RANGE*>(GlobalLock(res.hContainer));
        TW_FIX32 max;
        // A range keeps its values as 32-bit words. For TWTY_FIX32 the same four bytes are a
        // TW_FIX32, so the bits are copied, not converted as a number; the recorded pair 0, 600
        // then reads as Whole 600.
        const TW_UINT32 bits = r->MaxValue;
        std::memcpy(&max, &bits, sizeof(max));
        EXPECT_EQ(copy_of(max.Whole), 600);
        GlobalUnlock(res.hContainer);
        GlobalFree(res.hContainer);
    }

    // The feeder of this scanner cannot be switched off; the condition is kept for the status.
    TW_HANDLE off = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    auto* one = static_cast<TW_ONEVALUE*>(GlobalLock(off));
    one->ItemType = TWTY_BOOL;
    one->Item = 0;
    GlobalUnlock(off);
    TW_CAPABILITY feeder{CAP_FEEDERENABLED, TWON_ONEVALUE, off};
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &feeder), TWRC_FAILURE);
    // The failed set left this condition. The status has to be read before the next call, which
    // would replace it.
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    // After a set the container still belongs to the application, whether the set succeeded or
    // not.
    GlobalFree(off);

    // Vital product data: a size of 0 asks for the length only.
    TW_UINT16 size = 0;
    TW_UINT8 vpd[8] = {};
    // size goes both ways: the room in the buffer on the way in, the recorded length on the way
    // out. The flag byte comes from the last field of the recorded line, here 3.
    TW_EXT_INQUIRYVPD request{&size, vpd, 0};
    EXPECT_EQ(Call(DG_CONTROL, DAT_EXT_INQUIRYVPD, MSG_GET, &request), TWRC_SUCCESS);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(vpd[0], 0);
    EXPECT_EQ(copy_of(request.byFlag), 3);
    // With room for 4 of the 6 recorded bytes, 1 to 4 are copied and vpd[4] keeps its 0: nothing
    // is written past the given size.
    size = 4;
    EXPECT_EQ(Call(DG_CONTROL, DAT_EXT_INQUIRYVPD, MSG_GET, &request), TWRC_SUCCESS);
    EXPECT_EQ(std::vector<TW_UINT8>(vpd, vpd + 5), (std::vector<TW_UINT8>{1, 2, 3, 4, 0}));
    // The device information line as the recorder writes it (size 0) holds no block.
    ASSERT_NE(m_play.Data(DAT_EXT_DEVICEINFO), nullptr);
    EXPECT_TRUE(m_play.Data(DAT_EXT_DEVICEINFO)->block.empty());

    // Nothing recorded for the inquiry: the fixed block with the scanner's name.
    TW_UINT8 inquiry[96];
    // The fill makes untouched bytes visible. Byte 95 must come back as 0, so the answer reaches
    // the end of the 96-byte block.
    std::memset(inquiry, 0xEE, sizeof(inquiry));
    EXPECT_EQ(Call(DG_CONTROL, DAT_INQUIRY, MSG_GET, inquiry), TWRC_SUCCESS);
    // The text starts at byte 8 as in a SCSI inquiry: 8 characters of vendor, 16 of product padded
    // with blanks, 4 of revision, 28 together.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 28), "MELKORA vq-5100QZ       0500");
    EXPECT_EQ(inquiry[0], 6);
    EXPECT_EQ(inquiry[95], 0);

    TW_PENDINGXFERS pending{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(pending.Count), 1);
    TW_IMAGEINFO info{};
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(info.ImageWidth), 1700);

    // A 4096-byte buffer for the recorded 65536-byte block takes what fits.
    std::vector<TW_UINT8> buffer(4096);
    TW_IMAGEMEMXFER x;
    EXPECT_EQ(Transfer(buffer, x), TWRC_SUCCESS);
    // The byte counts are cut to the buffer, while the columns still come from the recorded line.
    EXPECT_EQ(copy_of(x.BytesWritten), 4096u);
    EXPECT_EQ(copy_of(x.Columns), 800u);
    EXPECT_EQ(copy_of(x.Memory.Length), 4096u);
    EXPECT_EQ(buffer[4095], 0x5A);
    EXPECT_TRUE(Logged("CDemoMode::DispatchImageEvent too-large-image-data 4096/65536\r\n"));
    // The next block ends the page.
    EXPECT_EQ(Transfer(buffer, x), TWRC_XFERDONE);
    EXPECT_EQ(copy_of(x.BytesWritten), 0u);
    // Both blocks count, the empty one that ended the page included.
    EXPECT_EQ(m_play.ImageBlocks(), 2u);
}

// A read first stores the block at which the one before stopped, then runs on to just before the
// next. The first read therefore leaves no block, the second gives a.dat after passing the second
// header, and the third gives b.dat.
TEST_F(DemoPlayTest, EachReadStopsBeforeTheNextBlock) {
    WriteData("a.dat", "AAAA");
    WriteData("b.dat", "BBBBBB");
    // A second session in the same file replays after the first.
    Write(Head() + Block(0, "a.dat") + Head() + Block(6, "b.dat"));
    ASSERT_EQ(m_play.ReadLines(), DM_RC_SUCCESS);
    EXPECT_EQ(m_play.MemXfer(), nullptr);
    ASSERT_EQ(m_play.ReadLines(), DM_RC_SUCCESS);
    ASSERT_NE(m_play.MemXfer(), nullptr);
    EXPECT_EQ(std::string(m_play.MemXfer()->block.begin(), m_play.MemXfer()->block.end()), "AAAA");
    ASSERT_EQ(m_play.ReadLines(), DM_RC_SUCCESS);
    EXPECT_EQ(std::string(m_play.MemXfer()->block.begin(), m_play.MemXfer()->block.end()), "BBBBBB");
    EXPECT_EQ(m_play.MemXfer()->rc, TWRC_XFERDONE);
    // Past the end the recording starts over, without its start and scanner lines, and
    // that read too stops before the first block.
    EXPECT_EQ(m_play.Passes(), 1u);
    // The third read had already gone past the end to look for the next block, which is why the
    // pass was counted before this read.
    ASSERT_EQ(m_play.ReadLines(), DM_RC_SUCCESS);
    EXPECT_EQ(std::string(m_play.MemXfer()->block.begin(), m_play.MemXfer()->block.end()), "AAAA");
}

TEST_F(DemoPlayTest, ALongRecordingSleepsOncePerRead) {
    std::string text = Head();
    for (int i = 3; i <= 200; ++i)
        text += i == 160 || i == 170 ? Block(0, "") : Cap(0, MSG_SET, {"257", "5", "4", "0"});
    Write(text);
    for (int read = 0; read < 2; ++read) {
        const ULONGLONG before = plat::clock_now_ms();
        ASSERT_EQ(m_play.ReadLines(), DM_RC_SUCCESS);
        EXPECT_EQ(plat::clock_now_ms() - before, 100u) << read;
    }
    EXPECT_EQ(m_play.ImageBlocks(), 1u);
}

// The recording starts over at its end, so a read looking for a block that does not exist could go
// round without end. Here the read comes back and the transfer reports the failure.
TEST_F(DemoPlayTest, WithoutAFurtherBlockAReadEndsAndTheTransferFails) {
    Write(Head() + Cap(0, MSG_SET, {"257", "5", "4", "0"}));
    std::vector<TW_UINT8> buffer(16);
    TW_IMAGEMEMXFER x;
    EXPECT_EQ(Transfer(buffer, x), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    EXPECT_TRUE(Logged("CDemoMode::DispatchImageEvent Error DAT_IMAGEMEMXFER\r\n"));
}

TEST_F(DemoPlayTest, AMissingRecordingFailsEveryCallUntilItExists) {
    for (TW_UINT16 msg : {MSG_PROCESSEVENT, MSG_OPENDS}) EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, msg, nullptr), TWRC_FAILURE);
    EXPECT_TRUE(Logged("CDemoMode::CCore::CPlay::ReadLines ifs(\"C:\\Demo\\dat\\vq-5100QZ.dat\") LastError="));
    Write(Head());
    // The same player succeeds without a new Configure: a failed open is tried again at the next
    // call. TWRC_NOTDSEVENT means the event was not one for the source.
    EXPECT_EQ(Call(DG_CONTROL, DAT_NULL, MSG_PROCESSEVENT, nullptr), TWRC_NOTDSEVENT);
    EXPECT_TRUE(m_play.Started());
}

TEST_F(DemoPlayTest, TheStatusReportsTheLastCallOnly) {
    Write(Head());
    TW_SETUPMEMXFER setup{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_SET, &setup), TWRC_FAILURE);
    EXPECT_TRUE(Logged("DispatchControlEvent unsupported-msg dat=DAT_SETUPMEMXFER msg=MSG_SET\r\n"));
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    // Asked a second time, the condition is the same, so a status query does not count as the last
    // call. The successful get below replaces it.
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    EXPECT_EQ(Status(), TWCC_SUCCESS);
}

TEST_F(DemoPlayTest, AnswersThatWriteThroughTheDataPointerRefuseANullOne) {
    Write(Head());
    const TW_UINT16 dats[] = {DAT_EXT_STATUS,    DAT_EXT_STATUS2, DAT_STATUS,      DAT_SETUPMEMXFER, DAT_PENDINGXFERS,
                              DAT_INQUIRY,       DAT_EXT_INQUIRY2, DAT_EXT_ENDORSER, DAT_EXT_HWSTATUS, DAT_IDENTITY,
                              DAT_EXT_INQUIRYVPD, DAT_CAPABILITY};
    // The type number is added to a failure message, since one loop covers all these data types.
    for (TW_UINT16 dat : dats) {
        EXPECT_EQ(Call(DG_CONTROL, dat, MSG_GET, nullptr), TWRC_FAILURE) << dat;
        EXPECT_EQ(Status(), TWCC_BADPROTOCOL) << dat;
    }
}

TEST_F(DemoPlayTest, RegistersTheReplayedCapabilitiesOnce) {
    ASSERT_EQ(m_play.CapOrder().size(), 84u);
    EXPECT_EQ(m_play.CapOrder().front(), 0x0001);
    EXPECT_EQ(m_play.CapOrder().back(), 0x8123);
    // 0x1005 is already registered, so a second registration is refused and logged instead of
    // replacing the entry.
    EXPECT_EQ(m_play.SetTwCapItem(0x1005, 1, TWTY_UINT16, TWON_ARRAY), DM_RC_ERR_CAP_DUPLEX);
    EXPECT_TRUE(Logged("SetTwCapItem cap-suplex cap=CAP_SUPPORTEDCAPS msg-mask=1 type=TWTY_UINT16 con-type=TWON_ARRAY"));
    // A failed line makes a capability unsupported, except a refused feeder switch.
    Write(Head() + Cap(1, MSG_GET, {"4115", "4", "6", "0", "0", "0"}) + Cap(1, MSG_SET, {"4098", "5", "6", "1"}));
    ASSERT_EQ(m_play.ReadLines(), DM_RC_SUCCESS);
    // Both lines carry result 1, TWRC_FAILURE. 4115 is 0x1013, CAP_DUPLEXENABLED, and loses its
    // support; 4098 is 0x1002, CAP_FEEDERENABLED, whose refused set leaves it supported.
    EXPECT_FALSE(m_play.Cap(CAP_DUPLEXENABLED)->supported);
    EXPECT_TRUE(m_play.Cap(CAP_FEEDERENABLED)->supported);
    TW_CAPABILITY cap{CAP_DUPLEXENABLED, 0, nullptr};
    EXPECT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &cap), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_CAPUNSUPPORTED);
}

// The manager entry of these tests: it notes the message, the identities and the time.
struct ManagerCall {
    // Guards the fields below, which the manager entry writes on another thread while the test
    // waits.
    std::mutex lock;
    std::condition_variable done;
    // The wait tests this flag, so neither an early call nor a spurious wake-up misleads it.
    bool called = false;
    TW_UINT16 msg = 0;
    TW_IDENTITY origin{}, dest{};
    ULONGLONG at = 0;
} g_manager;

TW_UINT16 WINAPI TestManager(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
    std::lock_guard<std::mutex> hold(g_manager.lock);
    g_manager.msg = msg;
    // The identities are copied because the pointers need not outlive the call. called is set
    // after the other fields and under the same lock, so the test sees a complete record.
    g_manager.origin = *origin;
    g_manager.dest = *dest;
    g_manager.at = plat::clock_now_ms();
    g_manager.called = true;
    g_manager.done.notify_all();
    return TWRC_SUCCESS;
}

// The player learns its source identity from MSG_OPENDS and the manager from DAT_ENTRYPOINT, so
// both calls come before the source is enabled. The message then goes from the source, id 55, to
// the application, id 7.
TEST_F(DemoPlayTest, EnablingTheSourcePostsTransferReadyAfter300Ms) {
    Write(Head());
    TW_IDENTITY ds{};
    ds.Id = 55;
    m_app.Id = 7;
    std::strcpy(m_app.ProductName, "Scanning app");
    TW_ENTRYPOINT ep{};
    ep.Size = sizeof(ep);
    ep.DSM_Entry = TestManager;
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &ds), TWRC_SUCCESS);
    ASSERT_EQ(Call(DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &ep), TWRC_SUCCESS);
    const ULONGLONG before = plat::clock_now_ms();
    TW_USERINTERFACE ui{};
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    std::unique_lock<std::mutex> hold(g_manager.lock);
    // The ten seconds are real time and keep a missing message from hanging the test. The delay
    // itself is checked on the clock that before was read from.
    ASSERT_TRUE(g_manager.done.wait_for(hold, std::chrono::seconds(10), [] { return g_manager.called; }));
    EXPECT_EQ(g_manager.msg, MSG_XFERREADY);
    EXPECT_GE(g_manager.at - before, 300u);
    EXPECT_LT(g_manager.at - before, 1000u);
    EXPECT_EQ(copy_of(g_manager.origin.Id), 55u);
    EXPECT_EQ(copy_of(g_manager.dest.Id), 7u);
    EXPECT_STREQ(g_manager.dest.ProductName, "Scanning app");
}

}  // namespace
