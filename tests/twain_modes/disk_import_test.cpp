// The disk-import core as the driver calls it (ExtraMode_DS_Entry), linked in so that the
// file side can be replaced by a double.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CapContainers.h"
#include "DiskImportApp.h"
#include "DiskImportCore.h"
#include "disk_import_support.h"
#include "test_root.h"
#include "win32/memory.h"
#include "win32/paths.h"
#include "win32/version.h"

namespace {

using CDiskImport::CCore;
using ditest::Cap;
using testsupport::copy_of;

// What the file-side double has seen, and the answers it is to give. It lives in the fixture
// rather than in the double, because the core takes ownership of the double and a test could not
// reach it easily afterwards. A test sets dynamicResult and pagesRemaining to steer the core.
struct SupplyLog {
    int stops = 0;
    int listReads = 0;
    int dynamicRequests = 0;
    int imageEvents = 0;
    std::string taskPath;
    TW_UINT16 dynamicResult = CDiskImport::kResultListEmpty;
    TW_UINT32 pagesRemaining = 0;
};

// Stands in for the file side: it counts requests and answers from the log without touching a
// disk. It holds a reference, so the log must outlive the core that owns this object.
class FakeSupply : public CDiskImport::ISupply {
public:
    explicit FakeSupply(SupplyLog& log) : m_log(log) {}
    void LoadNextImageFileDynamicStop() override { ++m_log.stops; }
    TW_UINT16 ReadImageListFile() override {
        ++m_log.listReads;
        return 0;
    }
    TW_UINT16 LoadNextImageFileDynamic() override {
        ++m_log.dynamicRequests;
        return m_log.dynamicResult;
    }
    TW_UINT32 PagesRemaining() override { return m_log.pagesRemaining; }
    TW_UINT16 DispatchImageEvent(TW_UINT16, TW_UINT16, TW_MEMREF) override {
        ++m_log.imageEvents;
        return TWRC_XFERDONE;
    }
    TW_UINT16 WriteTaskFile(const char* path, TW_UINT16* condition) override {
        m_log.taskPath = path;
        *condition = 0;
        return TWRC_SUCCESS;
    }
    void ClosePipe() override {}

private:
    SupplyLog& m_log;
};

class DiskImportTest : public testsupport::RootedTest {
protected:
    // The core is destroyed while m_supply still exists, since its double refers to that log. The
    // list of manager calls is shared by the whole process and would otherwise carry over into the
    // next test.
    void TearDown() override {
        CDiskImport::DestroyCore();
        ditest::DsmCalls().clear();
        testsupport::RootedTest::TearDown();
    }
    TW_UINT16 Call(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) {
        return CDiskImport::ExtraModeEntry(&m_app, DG, DAT, MSG, data);
    }
    TW_UINT16 Control(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) { return Call(DG_CONTROL, DAT, MSG, data); }
    TW_UINT16 CapCall(Cap& cap, TW_UINT16 MSG) { return Control(DAT_CAPABILITY, MSG, &cap.rec); }
    // Reading clears the code, so a second call answers 0.
    TW_UINT16 Condition() {
        TW_STATUS status{};
        EXPECT_EQ(Control(DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        return status.ConditionCode;
    }
    // The first entry call creates the core. The status request, which would also clear a pending
    // condition, is sent only if there is no core yet.
    CCore& Core() {
        if (!CDiskImport::TheCore()) {
            TW_STATUS status{};
            Control(DAT_STATUS, MSG_GET, &status);
        }
        return *CDiskImport::TheCore();
    }
    // The core with the supply double in place.
    CCore& WithSupply() {
        // The core is brought up first and its own supply replaced afterwards; SetSupply takes the
        // double over, while the log stays with the fixture.
        CCore& core = Core();
        core.SetSupply(std::unique_ptr<CDiskImport::ISupply>(new FakeSupply(m_supply)));
        return core;
    }
    // The id selects the mode: the tests below use '>' and '+' for the two import modes and '='
    // for the feeder mode.
    TW_UINT16 ChooseMode(TW_UINT16 id) {
        TW_EXT_SCANNERINFO info{id, 0, 0, 1};
        return Control(DAT_EXT_SCANNERINFO, MSG_SET, &info);
    }
    // Stores the recorder as the manager's entry, so that a transfer-ready notification ends up in
    // DsmCalls().
    void StoreEntryPoint() {
        TW_ENTRYPOINT ep{};
        ep.Size = sizeof(ep);
        ep.DSM_Entry = ditest::RecordingDsmEntry;
        ASSERT_EQ(Control(DAT_ENTRYPOINT, MSG_SET, &ep), TWRC_SUCCESS);
    }
    // Reads the enumeration by its layout: the item count is the 4-byte word at offset 2, after
    // the item type, and EnumItem then takes the 2-byte items from offset 14.
    std::vector<uint32_t> FeederEnabledAnswer() {
        Cap cap(CAP_FEEDERENABLED);
        EXPECT_EQ(CapCall(cap, MSG_GET), TWRC_SUCCESS);
        std::vector<uint32_t> items;
        for (uint32_t i = 0; i < cap.Word(2); ++i) items.push_back(cap.EnumItem(i));
        return items;
    }

    TW_IDENTITY m_app{};
    SupplyLog m_supply;
};

// ---- Entry and control triplets ----

TEST_F(DiskImportTest, FirstCallCreatesTheCoreAndProcessEventTouchesOnlyTheApplicationIdentity) {
    // The core does not exist until something calls the entry. Even a call with an unknown data
    // group creates it, and the failure leaves its condition code behind.
    EXPECT_EQ(CDiskImport::TheCore(), nullptr);
    EXPECT_EQ(Call(0x10, DAT_NULL, MSG_GET, nullptr), TWRC_FAILURE);  // an unknown data group
    ASSERT_NE(CDiskImport::TheCore(), nullptr);
    CCore& core = Core();
    EXPECT_EQ(core.m_conditionCode, TWCC_BADPROTOCOL);
    // A marker: ordinary control triplets clear this word, and the check further down shows that
    // MSG_PROCESSEVENT does not.
    core.m_extStatus2 = 0x1234;

    std::strcpy(m_app.ProductName, "Scan App");
    std::strcpy(m_app.Version.Info, "1.0");
    m_app.Id = 99;
    m_app.ProtocolMajor = 2;
    // The message gets the same answer in each group, even the unknown 0x40, and the null data
    // pointer is no error here. The condition read afterwards is still the one from the very first
    // call.
    for (TW_UINT32 dg : {TW_UINT32(DG_CONTROL), TW_UINT32(DG_IMAGE), TW_UINT32(0x40)})
        EXPECT_EQ(Call(dg, DAT_STATUS, MSG_PROCESSEVENT, nullptr), TWRC_NOTDSEVENT) << dg;
    EXPECT_STREQ(core.m_appIdentity.ProductName, "Scan App");
    EXPECT_STREQ(core.m_appIdentity.Version.Info, "1.0");
    EXPECT_EQ(copy_of(core.m_appIdentity.ProtocolMajor), 2);
    EXPECT_EQ(copy_of(core.m_appIdentity.Id), 0u);  // not copied
    EXPECT_EQ(core.m_extStatus2, 0x1234u);
    EXPECT_EQ(Condition(), TWCC_BADPROTOCOL);
    EXPECT_EQ(Condition(), 0);  // read once
}

TEST_F(DiskImportTest, ControlTripletsOfFixedAnswers) {
    TW_SETUPMEMXFER setup{};
    EXPECT_EQ(Control(DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
    // The sizes are 512 KB at least, 32 MB at most and 16 MB preferred.
    EXPECT_EQ(copy_of(setup.MinBufSize), 524288u);
    EXPECT_EQ(copy_of(setup.MaxBufSize), 33554432u);
    EXPECT_EQ(copy_of(setup.Preferred), 16777216u);

    uint8_t inquiry[100];
    // The fill value differs from the expected zeros, so both a byte left unwritten and a write
    // past the end can be noticed.
    std::memset(inquiry, 0xEE, sizeof inquiry);
    EXPECT_EQ(Control(DAT_INQUIRY, MSG_GET, inquiry), TWRC_SUCCESS);
    const uint8_t head[8] = {0x06, 0x00, 0x02, 0x02, 0x5B, 0x00, 0x00, 0x10};
    EXPECT_EQ(std::memcmp(inquiry, head, 8), 0);
    // The names are fixed-width fields padded with spaces and have no terminator, so they are
    // compared by length: 8, 16 and 4 characters.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 8), "MELKORA ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 16), 16), "vq-4185Kdj      ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 32), 4), "0500");
    for (int i = 36; i < 96; ++i) EXPECT_EQ(inquiry[i], 0) << i;
    EXPECT_EQ(inquiry[96], 0xEE);  // 96 bytes, no more

    uint8_t inquiry2[104];
    std::memset(inquiry2, 0xEE, sizeof inquiry2);
    EXPECT_EQ(Control(DAT_EXT_INQUIRY2, MSG_GET, inquiry2), TWRC_SUCCESS);
    EXPECT_EQ(inquiry2[0], 0x06);
    EXPECT_EQ(inquiry2[86], 0x42);
    EXPECT_EQ(inquiry2[98], 0x02);
    // This answer is 100 bytes long, so byte 100 must still hold the fill value.
    EXPECT_EQ(inquiry2[100], 0xEE);

    TW_IDENTITY own;
    // Filled with 0x55 first, so the zeros checked below must have been written by the call.
    std::memset(&own, 0x55, sizeof own);
    EXPECT_EQ(Control(DAT_IDENTITY, MSG_GET, &own), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(own.Id), 0u);
    EXPECT_EQ(own.ProductName[0], 0);

    // Triplets that are accepted and do nothing, and the file transfer that is refused
    // without a condition.
    uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (TW_UINT16 dat : {DAT_EXT_ENDORSER, DAT_EXT_ENDORSER32, DAT_EXT_INTERNALERROR, DAT_EXT_EEPROMDATA,
                          DAT_EXT_INQUIRYVPD})
        EXPECT_EQ(Control(dat, MSG_GET, untouched), TWRC_SUCCESS);
    EXPECT_EQ(untouched[7], 8);
    EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_DISABLEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(Control(DAT_IDENTITY, MSG_OPENDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(Control(DAT_IDENTITY, MSG_CLOSEDS, nullptr), TWRC_SUCCESS);
    // A known code is planted to show that the refusal below keeps the earlier condition instead
    // of setting its own.
    Core().m_conditionCode = TWCC_BADVALUE;
    EXPECT_EQ(Control(DAT_SETUPFILEXFER, MSG_GET, untouched), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
}

TEST_F(DiskImportTest, UnsupportedTripletsFailWithBadProtocol) {
    struct Case {
        TW_UINT16 dat, msg;
    };
    // Serves as valid data for each call in the loop, so the failures come from the message and
    // not from a null pointer.
    TW_PENDINGXFERS pending{};
    for (Case c : {Case{DAT_IDENTITY, MSG_SET}, Case{DAT_USERINTERFACE, MSG_GET}, Case{DAT_ENTRYPOINT, MSG_GET},
                   Case{DAT_EXT_SCANNERINFO, MSG_GET}, Case{DAT_EVENT, MSG_GET}, Case{DAT_EXT_DIAGNOSE, MSG_SET}}) {
        EXPECT_EQ(Control(c.dat, c.msg, &pending), TWRC_FAILURE) << c.dat;
        EXPECT_EQ(Condition(), TWCC_BADPROTOCOL) << c.dat;
    }
    pending.Count = 7;
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_FAILURE);
    EXPECT_EQ(copy_of(pending.Count), 0);  // zeroed first
    EXPECT_EQ(Condition(), TWCC_BADPROTOCOL);
    TW_UINT16 answer = 5;
    EXPECT_EQ(Control(DAT_EXT_PAGEREADY, MSG_SET, &answer), TWRC_FAILURE);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Condition(), TWCC_BADPROTOCOL);

    // The four readers answer other messages with success yet keep condition 9.
    uint8_t buffer[100] = {};
    for (TW_UINT16 dat : {DAT_INQUIRY, DAT_EXT_STATUS, DAT_EXT_INQUIRY2, DAT_EXT_STATUS2}) {
        EXPECT_EQ(Control(dat, MSG_SET, buffer), TWRC_SUCCESS) << dat;
        EXPECT_EQ(Condition(), TWCC_BADPROTOCOL) << dat;
    }
}

// The messages in this list are ones the entry supports, which leaves the null pointer as the
// reason for each refusal. The entry point record is the exception: there null is accepted as a
// request to forget the stored one.
TEST_F(DiskImportTest, NullDataPointersFailWithBadProtocolInsteadOfBeingWritten) {
    struct Case {
        TW_UINT16 dat, msg;
    };
    for (Case c : {Case{DAT_IDENTITY, MSG_GET}, Case{DAT_STATUS, MSG_GET}, Case{DAT_PENDINGXFERS, MSG_ENDXFER},
                   Case{DAT_SETUPMEMXFER, MSG_GET}, Case{DAT_INQUIRY, MSG_GET}, Case{DAT_EXT_STATUS, MSG_GET},
                   Case{DAT_EXT_INQUIRY2, MSG_GET}, Case{DAT_EXT_STATUS2, MSG_GET}, Case{DAT_EXT_HWSTATUS, MSG_GET},
                   Case{DAT_EXT_HWSTATUS_OMNIX, MSG_GET}, Case{DAT_EXT_PAGEREADY, MSG_GET},
                   Case{DAT_EXT_SCANNERINFO, MSG_SET}, Case{DAT_EXT_TASKFILE, MSG_SET}, Case{DAT_CAPABILITY, MSG_GET}}) {
        EXPECT_EQ(Control(c.dat, c.msg, nullptr), TWRC_FAILURE) << c.dat;
        EXPECT_EQ(Condition(), TWCC_BADPROTOCOL) << c.dat;
    }
    // A null entry point record clears the stored one.
    StoreEntryPoint();
    EXPECT_EQ(Control(DAT_ENTRYPOINT, MSG_SET, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(Core().m_entryPoints.DSM_Entry), nullptr);
}

TEST_F(DiskImportTest, StatusIsReadOnceAndExtendedStatusSurvivesOnlyTheStatusReaders) {
    CCore& core = Core();
    core.m_conditionCode = TWCC_BADVALUE;
    EXPECT_EQ(Condition(), TWCC_BADVALUE);
    EXPECT_EQ(Condition(), 0);

    core.m_extStatus1 = 0x11223344;
    core.m_extStatus2 = 0x03800003;
    core.m_extStatus3 = 0x0020;
    uint8_t status2[6] = {};
    EXPECT_EQ(Control(DAT_EXT_STATUS2, MSG_GET, status2), TWRC_SUCCESS);
    // The second status word comes first, low byte first: 0x03800003 gives 03 00 80 03. The third
    // follows as a 16-bit value, 0x0020 giving 20 00, which makes six bytes.
    const uint8_t expected[6] = {0x03, 0x00, 0x80, 0x03, 0x20, 0x00};
    EXPECT_EQ(std::memcmp(status2, expected, 6), 0);
    uint32_t status1 = 0;
    EXPECT_EQ(Control(DAT_EXT_STATUS, MSG_GET, &status1), TWRC_SUCCESS);
    EXPECT_EQ(status1, 0x11223344u);
    // Like the two status readers, this triplet leaves the words alone, so they can be read one
    // after another.
    EXPECT_EQ(Control(DAT_EXT_INTERNALERROR, MSG_GET, &status1), TWRC_SUCCESS);
    EXPECT_EQ(core.m_extStatus1, 0x11223344u);

    TW_SETUPMEMXFER setup{};
    Control(DAT_SETUPMEMXFER, MSG_GET, &setup);  // any other control triplet clears them
    EXPECT_EQ(Control(DAT_EXT_STATUS2, MSG_GET, status2), TWRC_SUCCESS);
    for (uint8_t b : status2) EXPECT_EQ(b, 0);
    EXPECT_EQ(core.m_extStatus1, 0u);
}

// An unknown id such as 63 is refused with TWCC_BADVALUE and the previous mode stays in force. The
// feeder answer must then fit that kept mode: the import modes offer just 1, while the feeder mode
// offers 1 and 0.
TEST_F(DiskImportTest, ScannerInfoChoosesTheModeAndRebuildsTheFeederAnswer) {
    struct Case {
        TW_UINT16 previous;
        std::vector<uint32_t> afterRefusal;
    };
    for (const Case& c : {Case{'>', {1}}, Case{'+', {1}}, Case{'=', {1, 0}}}) {
        SCOPED_TRACE(c.previous);
        ASSERT_EQ(ChooseMode(c.previous), TWRC_SUCCESS);
        EXPECT_EQ(ChooseMode(63), TWRC_FAILURE);
        EXPECT_EQ(Condition(), TWCC_BADVALUE);
        EXPECT_EQ(Core().m_scannerId, c.previous);
        EXPECT_EQ(FeederEnabledAnswer(), c.afterRefusal);
    }
    EXPECT_EQ(Core().m_numOfSameScanners, 1);
    // Any message of the triplet rebuilds the answer from the kept mode.
    ChooseMode('=');
    // A wrong answer for mode '=' is planted so that the rebuild becomes visible; it takes place
    // even though the MSG_GET itself fails.
    Core().m_feederEnabledAnswer = {1};
    TW_EXT_SCANNERINFO info{};
    EXPECT_EQ(Control(DAT_EXT_SCANNERINFO, MSG_GET, &info), TWRC_FAILURE);
    EXPECT_EQ(FeederEnabledAnswer(), (std::vector<uint32_t>{1, 0}));
}

TEST_F(DiskImportTest, HardwareStatusShowsTheEndOfTheImport) {
    uint8_t hw[12];
    // The answer is ten bytes long, so byte 10 must keep its fill value.
    std::memset(hw, 0xEE, sizeof hw);
    EXPECT_EQ(Control(DAT_EXT_HWSTATUS, MSG_GET, hw), TWRC_SUCCESS);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(hw[i], 0) << i;
    EXPECT_EQ(hw[10], 0xEE);
    // The end of the import shows as 0x80 in byte 3, which was 0 in the reading before; the second
    // triplet gives the same view.
    Core().m_noMoreImages = 1;
    EXPECT_EQ(Control(DAT_EXT_HWSTATUS_OMNIX, MSG_GET, hw), TWRC_SUCCESS);
    EXPECT_EQ(hw[3], 0x80);
}

// ---- Import start and the transfer-ready notification ----

TEST_F(DiskImportTest, EnableInImportModeStartsAnImportAndNotifiesTheApplication) {
    CCore& core = WithSupply();
    StoreEntryPoint();
    ASSERT_EQ(ChooseMode('>'), TWRC_SUCCESS);
    // Leftovers of an earlier import, all different from their starting values. Enabling has to
    // reset each of them, or the new import would begin stopped, finished or with an old file
    // list.
    core.m_stopFlag = 3;
    core.m_pageNumber = 4;
    core.m_noMoreImages = 1;
    core.m_sheetCount = 2;
    core.m_fileList.push_back(CDiskImport::ImageListEntry());
    TW_USERINTERFACE ui{};
    EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);  // the manager's answer is ignored
    EXPECT_EQ(m_supply.stops, 1);
    EXPECT_EQ(m_supply.listReads, 1);
    EXPECT_EQ(core.m_documentNumber, 1u);
    EXPECT_EQ(core.m_stopFlag, 0);
    EXPECT_EQ(core.m_pageNumber, 0u);
    EXPECT_EQ(core.m_noMoreImages, 0);
    EXPECT_EQ(core.m_sheetCount, 0u);
    EXPECT_TRUE(core.m_fileList.empty());

    ASSERT_EQ(ditest::DsmCalls().size(), 1u);
    const ditest::DsmCall& call = ditest::DsmCalls()[0];
    // The notification comes from the core's own identity and goes to the application's. The
    // addresses are compared, so the call must pass the identities held in the core and not copies
    // of them.
    EXPECT_EQ(call.origin, &core.m_ownIdentity);
    EXPECT_EQ(call.dest, &core.m_appIdentity);
    EXPECT_EQ(call.DG, TW_UINT32(DG_CONTROL));
    EXPECT_EQ(call.DAT, DAT_NULL);
    EXPECT_EQ(call.MSG, MSG_XFERREADY);
    EXPECT_EQ(call.data, nullptr);
}

// The application is told that a transfer is ready just as in import mode, but no list is read and
// the document number stays 0.
TEST_F(DiskImportTest, EnableInFeederModeNotifiesWithoutAnImport) {
    WithSupply();
    StoreEntryPoint();
    ASSERT_EQ(ChooseMode('='), TWRC_SUCCESS);
    EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(m_supply.listReads, 0);
    EXPECT_EQ(m_supply.stops, 0);
    EXPECT_EQ(ditest::DsmCalls().size(), 1u);
    EXPECT_EQ(Core().m_documentNumber, 0u);
}

// The import itself still starts, as the list read shows; a missing manager entry drops the
// notification without making the enable fail.
TEST_F(DiskImportTest, WithoutAStoredEntryPointNothingIsNotified) {
    WithSupply();
    ASSERT_EQ(ChooseMode('+'), TWRC_SUCCESS);
    EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(m_supply.listReads, 1);
    EXPECT_TRUE(ditest::DsmCalls().empty());
}

// Opening before a mode is chosen stops nothing. In mode '>' each of two cancels raises the stop
// flag and stops the file side, opening stops it a third time and resets the flag to 0, and
// closing makes the fourth stop.
TEST_F(DiskImportTest, OpenCloseAndCancelStopTheWatchedFolderOnlyInImportModes) {
    CCore& core = WithSupply();
    Control(DAT_IDENTITY, MSG_OPENDS, nullptr);
    EXPECT_EQ(m_supply.stops, 0);
    ChooseMode('>');
    EXPECT_EQ(Control(DAT_EXT_READCANCEL, MSG_SET, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(Control(DAT_EXT_READCANCEL, MSG_SET, nullptr), TWRC_SUCCESS);
    EXPECT_EQ(core.m_stopFlag, 2);
    EXPECT_EQ(m_supply.stops, 2);
    Control(DAT_IDENTITY, MSG_OPENDS, nullptr);
    EXPECT_EQ(core.m_stopFlag, 0);
    Control(DAT_IDENTITY, MSG_CLOSEDS, nullptr);
    EXPECT_EQ(m_supply.stops, 4);
}

TEST_F(DiskImportTest, GetLangIdFoldsTheUserLanguage) {
    struct Case {
        WORD user, expected;
    };
    // A language id holds the primary language in its low ten bits and the region above them.
    // Regions fold onto one id per language, 0x080C to 0x040C for French, while Chinese keeps two:
    // 0x0404 and 0x0804. Dutch, 0x0413, falls back to US English, 0x0409.
    for (Case c : {Case{0x0C04, 0x0404}, Case{0x1404, 0x0404}, Case{0x0404, 0x0404}, Case{0x1004, 0x0804},
                   Case{0x0804, 0x0804}, Case{0x080C, 0x040C}, Case{0x0413, 0x0409}, Case{0x0809, 0x0409},
                   Case{0x0411, 0x0411}, Case{0x0C0A, 0x040A}, Case{0x041F, 0x041F}, Case{0x0419, 0x0419}}) {
        plat::set_user_default_lang_id(c.user);
        EXPECT_EQ(GetLangId(), c.expected) << std::hex << c.user;
    }
    // The language set here is not part of the fixture, so it is put back for the tests that
    // follow.
    plat::set_user_default_lang_id(0x0409);
}

// ---- End of a transfer and the page look-ahead ----

TEST_F(DiskImportTest, EndOfTransferInListModeAsksTheFileSide) {
    CCore& core = WithSupply();
    TW_PENDINGXFERS pending{};
    // Two things keep a list import going: pages left in the current file, tried here with an
    // empty list, and entries left in the list, tried next with no pages left. The import ends
    // when both are used up.
    m_supply.pagesRemaining = 2;
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(pending.Count), 0xFFFF);
    m_supply.pagesRemaining = 0;
    core.m_fileList.push_back(CDiskImport::ImageListEntry());
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(pending.Count), 0xFFFF);
    core.ClearFileList();
    // Planted so that the 0 expected below must have been written by the call.
    pending.EOJ = 9;
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(pending.Count), 0);
    EXPECT_EQ(copy_of(pending.EOJ), 0u);
    EXPECT_EQ(core.m_noMoreImages, 1);
    uint8_t hw[10] = {};
    Control(DAT_EXT_HWSTATUS, MSG_GET, hw);
    EXPECT_EQ(hw[3], 0x80);
    m_supply.pagesRemaining = 5;  // once ended, the import stays ended
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(pending.Count), 0);
}

TEST_F(DiskImportTest, EndOfTransferInWatchedFolderModeKeepsGoingUntilTheSheetLimit) {
    CCore& core = WithSupply();
    core.m_watchMode = 1;
    // The page is handed over to the core, which releases it at the end of the transfer, so the
    // test does not free it.
    core.m_page.data = static_cast<BYTE*>(malloc(100));
    core.m_page.size = 100;
    core.m_transferredBytes = 40;
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(pending.Count), 0xFFFF);
    EXPECT_EQ(core.m_page.data, nullptr);  // the partly sent page is released
    EXPECT_EQ(core.m_transferredBytes, 0u);
    // Reaching the limit is enough: with two sheets counted and a limit of two the import ends,
    // although the watched folder itself has no natural end.
    core.m_sheetLimit = 2;
    core.m_sheetCount = 2;
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(pending.Count), 0);
    EXPECT_EQ(core.m_noMoreImages, 1);
}

// The answer is 0xFFFF when a page is there and 0 when none is. In list mode the question is
// answered with 0 without asking the file side.
TEST_F(DiskImportTest, PageLookAheadOfTheWatchedFolder) {
    CCore& core = WithSupply();
    TW_UINT16 answer = 7;
    EXPECT_EQ(Control(DAT_EXT_PAGEREADY, MSG_GET, &answer), TWRC_SUCCESS);  // list mode
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(m_supply.dynamicRequests, 0);

    core.m_watchMode = 1;
    // No bytes of this page have been sent, so it still counts as ready and no further file may be
    // requested; a new one would take its place.
    core.m_page.data = static_cast<BYTE*>(malloc(10));
    EXPECT_EQ(Control(DAT_EXT_PAGEREADY, MSG_GET, &answer), TWRC_SUCCESS);  // an untouched page waits
    EXPECT_EQ(answer, 0xFFFF);
    EXPECT_EQ(m_supply.dynamicRequests, 0);

    core.m_transferredBytes = 3;  // partly sent: released, then the next file is asked for
    m_supply.dynamicResult = 0;
    EXPECT_EQ(Control(DAT_EXT_PAGEREADY, MSG_GET, &answer), TWRC_SUCCESS);
    EXPECT_EQ(answer, 0xFFFF);
    EXPECT_EQ(m_supply.dynamicRequests, 1);
    EXPECT_EQ(core.m_page.data, nullptr);

    // A stop is a normal end: the call succeeds and says that no page is ready. A timeout makes
    // the call fail and is handed on as the condition code.
    m_supply.dynamicResult = CDiskImport::kResultStop;
    EXPECT_EQ(Control(DAT_EXT_PAGEREADY, MSG_GET, &answer), TWRC_SUCCESS);
    EXPECT_EQ(answer, 0);
    m_supply.dynamicResult = CDiskImport::kResultWaitTimeOut;
    EXPECT_EQ(Control(DAT_EXT_PAGEREADY, MSG_GET, &answer), TWRC_FAILURE);
    EXPECT_EQ(Condition(), CDiskImport::kResultWaitTimeOut);
    core.m_noMoreImages = 1;
    EXPECT_EQ(Control(DAT_EXT_PAGEREADY, MSG_GET, &answer), TWRC_SUCCESS);
    // The count is still three, from the loaded file, the stop and the timeout: once the import
    // has ended, the file side is not asked again.
    EXPECT_EQ(m_supply.dynamicRequests, 3);
}

TEST_F(DiskImportTest, ImageTripletsAndTheTaskFileGoToTheSupply) {
    WithSupply();
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, nullptr), TWRC_XFERDONE);
    EXPECT_EQ(m_supply.imageEvents, 1);
    char path[] = "C:\\task.json";
    // A leftover condition that has to be replaced by the one WriteTaskFile reports, which is 0 in
    // the double.
    Core().m_conditionCode = 5;
    EXPECT_EQ(Control(DAT_EXT_TASKFILE, MSG_SET, path), TWRC_SUCCESS);
    EXPECT_EQ(m_supply.taskPath, path);
    EXPECT_EQ(Condition(), 0);
    EXPECT_EQ(Control(DAT_EXT_TASKFILE, MSG_GET, path), TWRC_SUCCESS);
}

// Runs with the module's real file side instead of the double, to show that a missing list,
// folder, page or data pointer leads to a plain answer at the entry.
TEST_F(DiskImportTest, TheModulesOwnSupplyWithoutFiles) {
    ChooseMode('>');
    EXPECT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, nullptr), TWRC_SUCCESS);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(pending.Count), 0);  // no list file: an empty list
    // Switches the same core to the watched folder and reopens the import that the call above has
    // ended; otherwise the look-ahead would answer 0 without looking at the folder.
    Core().m_watchMode = 1;
    Core().m_noMoreImages = 0;
    Core().m_errorMode = 3;  // no box
    Core().m_importPath = root() + "/absent";
    TW_UINT16 answer = 0;
    EXPECT_EQ(Control(DAT_EXT_PAGEREADY, MSG_GET, &answer), TWRC_FAILURE);
    EXPECT_EQ(Condition(), CDiskImport::kResultNoFolder);
    TW_IMAGEINFO info{};
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(copy_of(info.ImageWidth), 0);  // nothing loaded yet
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Condition(), TWCC_BADPROTOCOL);
    // The task writer takes the template shipped beside the module (here: the test program).
    char path[] = "C:\\task.json";
    EXPECT_EQ(Control(DAT_EXT_TASKFILE, MSG_SET, path), TWRC_SUCCESS);
    EXPECT_EQ(Condition(), 0);
    // The path given to the entry is a Windows path, so it is mapped to find the file on the host.
    // Twelve characters are compared, enough to see the compact form without spaces.
    EXPECT_EQ(testsupport::read_file(plat::map_path(path)).compare(0, 12, "{\"actions\":{"), 0);
}

}  // namespace
