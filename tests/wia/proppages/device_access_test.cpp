// The pages' device access through the minidriver on the emulated scanner.
#include <cstring>

#include "PageCommands.h"
#include "child_process.h"
#include "pages_test_support.h"

namespace {

using namespace proppages;
using pagetest::PagesTest;

// Sends the pages' commands through CStiAccess and checks them at both ends: backend_ records the
// block that reaches the driver, and scanner_ shows what the device received. Open has to come
// first in a DeviceAccessTest, since it lists the device, looks it up and creates it. The later
// tests leave the scanner aside and check the sense texts, the search for mutexes held by another
// process, and the model table with its look-up.
class DeviceAccessTest : public PagesTest {
protected:
    // The device must be listed before GetDeviceInfo can find it. Failures are only expectations
    // here, because a gtest assertion cannot leave a function that returns a value.
    CStiAccess& Open(const std::u16string& product = u"vq-g20-01", bool driver = true) {
        ListDevice(product, driver);
        sti_.reset(new CStiAccess);
        EXPECT_TRUE(sti_->GetDeviceInfo(pagetest::DeviceId()));
        EXPECT_TRUE(sti_->CreateDevice());
        return *sti_;
    }
    void TearDown() override {
        // The access object is released before the base fixture takes down what it talks to.
        sti_.reset();
        PagesTest::TearDown();
    }
    std::unique_ptr<CStiAccess> sti_;
};

TEST_F(DeviceAccessTest, ReadOf511BytesGets537FromTheDriverAnd511ToTheCaller) {
    // The pattern wraps at 256, so byte 510 holds 254 and a shifted copy would show.
    for (int i = 0; i < 511; ++i) scanner_->eeprom[size_t(i)] = BYTE(i);
    CStiAccess& sti = Open();
    // The text tells the scanner what to hand out, so it has to go before the read.
    ASSERT_TRUE(SendDiagnosticText(sti, 20, 7));
    std::vector<BYTE> data(511, 0xEE);
    // Bytes 3 and 4 are the length, high byte first: 0x01FF is 511.
    PageCommand c{0x1C, 0x00, 0x00, 0x01, 0xFF, 0x00};
    DWORD returned = 0;
    ASSERT_TRUE(sti.Escape(kEscapeRead, &c.record, data.data(), 511, &returned));
    EXPECT_EQ(returned, 511u);
    const auto& last = backend_->records.back();
    EXPECT_EQ(last.code, 4u);
    EXPECT_EQ(last.inSize, 40u);
    // The driver puts 26 bytes of status before the data: 26 + 511 = 537. The caller sees only the
    // 511.
    EXPECT_EQ(last.outSize, 537u);
    EXPECT_EQ(last.actual, 537u);
    EXPECT_EQ(data, scanner_->eeprom);
    EXPECT_EQ(c.status.RequestStatus & 0xFF, 1u);
    // Each lock taken on the way has been given back.
    EXPECT_EQ(sti.LockCount(), 0);
}

TEST_F(DeviceAccessTest, WriteOf336PayloadBytesGoesWithCode3Block392Output26) {
    CStiAccess& sti = Open(u"vq-g15-01");
    // Four bytes of head and 332 of image, so image byte k stands at payload[4 + k].
    std::vector<BYTE> payload(336);
    payload[0] = 0x00;
    payload[1] = 0x10;  // start offset 16
    payload[2] = 0x01;
    payload[3] = 0x4C;  // 332 bytes
    for (size_t i = 4; i < payload.size(); ++i) payload[i] = BYTE(i);
    ASSERT_TRUE(SendDiagnosticText(sti, 15, 8, payload));
    const auto& last = backend_->records.back();
    EXPECT_EQ(last.code, 3u);
    // 40 bytes of header, 16 of text and 336 of payload make 392. The answer is the 26 status
    // bytes alone.
    EXPECT_EQ(last.inSize, 392u);
    EXPECT_EQ(last.outSize, 26u);
    ASSERT_EQ(last.in.size(), 392u);
    // Size, function with bit 31, the CDB at 22 with the length's two bytes, the text at 40.
    EXPECT_EQ(last.in[0] | (last.in[1] << 8), 392);
    // The function number is stored low byte first, so bit 31 falls into byte 7 while the 2 stays
    // in byte 4.
    EXPECT_EQ(last.in[7], 0x80);
    EXPECT_EQ(last.in[4], 2);
    const std::vector<BYTE> cdb(last.in.begin() + 22, last.in.begin() + 28);
    // 0x0160 is 352, the text and the payload together without the header.
    EXPECT_EQ(cdb, (std::vector<BYTE>{0x1D, 0x00, 0x00, 0x01, 0x60, 0x00}));
    EXPECT_EQ(std::string(last.in.begin() + 40, last.in.begin() + 56), "DEBUG,E2T,WRT  W");
    // The scanner took the image bytes at their offset.
    EXPECT_EQ(scanner_->eeprom[16], payload[4]);
    // The last of the 332 bytes lands at 16 + 331 = 347.
    EXPECT_EQ(scanner_->eeprom[16 + 331], payload[335]);
}

TEST_F(DeviceAccessTest, DataAboveTheBuffersIsRefusedAndNothingIsSent) {
    CStiAccess& sti = Open(u"vq-g20-01", false);
    std::vector<BYTE> big(kMaxCommandData + 1);
    PageCommand read{0x1C, 0x00, 0x00, 0xFF, 0xFF, 0x00};
    DWORD returned = 7;
    // A read is measured by the size argument. A write, below, brings its data and length in the
    // record and leaves the buffer arguments empty.
    EXPECT_FALSE(sti.Escape(kEscapeRead, &read.record, big.data(), DWORD(big.size()), &returned));
    PageCommand write{0x1D, 0x00, 0x00, 0xFF, 0xFF, 0x00};
    write.record.DataLength = DWORD(big.size());
    write.record.DataAddress = big.data();
    EXPECT_FALSE(sti.Escape(kEscapeWrite, &write.record, nullptr, 0, &returned));
    // The refusal comes before the driver is called, so not even a record is left.
    EXPECT_TRUE(backend_->records.empty());
    // The largest command still goes.
    write.record.DataLength = kMaxCommandData;
    EXPECT_TRUE(sti.Escape(kEscapeWrite, &write.record, nullptr, 0, &returned));
    EXPECT_EQ(backend_->records.size(), 1u);
    // At the limit, header and data fill the block exactly; one byte more would not fit.
    EXPECT_EQ(backend_->records[0].inSize, kEscapeBufferSize);
}

TEST_F(DeviceAccessTest, NoMoreThanTheCallersSizeIsCopiedBack) {
    CStiAccess& sti = Open(u"vq-g20-01", false);
    // The backend answers with 64 data bytes after the 26 of status, while the caller has room for
    // 16.
    backend_->answerSize = 26 + 64;  // more than asked for
    // The seventeenth byte is a guard that must keep its 0x11.
    std::vector<BYTE> data(17, 0x11);
    PageCommand c{0x03, 0x00, 0x00, 0x00, 0x12, 0x00};
    DWORD returned = 0;
    ASSERT_TRUE(sti.Escape(kEscapeRead, &c.record, data.data(), 16, &returned));
    // The count is what the driver delivered, 64, and not the 16 that were copied. A caller must
    // not take it as the number of valid bytes in its buffer.
    EXPECT_EQ(returned, 64u);
    EXPECT_EQ(data[15], 0xAB);
    EXPECT_EQ(data[16], 0x11);
}

TEST_F(DeviceAccessTest, LogLinesAndFailures) {
    // Cleared before Open, because the lines written while opening are among those looked for.
    plat::sti_clear_error_log();
    CStiAccess& sti = Open(u"vq-g20-01", false);
    SCSI_ESCAPE_COMMAND64 odd{};
    odd.Function = 9;
    EXPECT_FALSE(sti.Escape(kEscapeNoData, &odd, nullptr, 0, nullptr));
    bool online = false;
    EXPECT_TRUE(sti.GetStatus(&online));
    EXPECT_TRUE(online);
    backend_->online = false;
    // The return value says whether the question could be asked, and the flag holds the answer:
    // offline is a success with false, while a failing poll below returns false itself.
    EXPECT_TRUE(sti.GetStatus(&online));
    EXPECT_FALSE(online);
    backend_->statusFailure = E_FAIL;
    EXPECT_FALSE(sti.GetStatus(&online));
    std::vector<std::string> lines;
    for (const auto& l : plat::sti_error_log()) lines.push_back(l.text);
    // Compares whole lines, blanks in the brackets included.
    const auto has = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) != lines.end(); };
    EXPECT_TRUE(has("[INFORMATION] StiCreateInstance"));
    EXPECT_TRUE(has("[INFORMATION] CreateDevice"));
    EXPECT_TRUE(has("[INFORMATION] Escape"));
    EXPECT_TRUE(has("[   ERROR   ] Escape"));
    EXPECT_TRUE(has("[   ERROR   ] GetStatus"));
    EXPECT_TRUE(has("[INFORMATION] LockDevice"));
}

// The online state is the driver's own status poll, which asks the scanner.
TEST_F(DeviceAccessTest, OnlineStateComesFromTheDriversStatusPoll) {
    CStiAccess& sti = Open();
    bool online = false;
    // Drops what opening sent, so that the count below is of this poll alone.
    scanner_->ClearLog();
    EXPECT_TRUE(sti.GetStatus(&online));
    EXPECT_TRUE(online);
    EXPECT_EQ(scanner_->LogOf(0x00).size(), 1u);

    struct Case {
        const char* name;
        bool ready;
        bool fault;
    } cases[] = {{"not ready", false, false}, {"becoming ready", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanner_->ready = c.ready;
        // In this case the scanner counts as ready, and the scripted sense data alone makes the
        // poll fail.
        if (c.fault) scanner_->ScriptFault(0x00, emu::Fault::Check(2, 0x04, 0x01, 3));
        scanner_->ClearLog();
        // Set to true so that false can only come from the call.
        online = true;
        EXPECT_TRUE(sti.GetStatus(&online));
        EXPECT_FALSE(online);
        EXPECT_EQ(scanner_->LogOf(0x00).size(), 3u);  // the driver's three tries
    }
    // Back on line, the next poll says so.
    scanner_->ready = true;
    EXPECT_TRUE(sti.GetStatus(&online));
    EXPECT_TRUE(online);
    EXPECT_GE(backend_->statusPolls, 4);
}

TEST_F(DeviceAccessTest, PageSessionValuesAreSixteenByteBlocksWithCodeZero) {
    CStiAccess& sti = Open();
    ASSERT_TRUE(sti.SetPageSession(1));
    // One call gives two records: value 5 takes the argument, 1, and value 6 takes 0. Opening the
    // device has left none of its own.
    ASSERT_EQ(backend_->records.size(), 2u);
    for (const auto& r : backend_->records) {
        EXPECT_EQ(r.code, 0u);
        EXPECT_EQ(r.inSize, 16u);
    }
    EXPECT_EQ(backend_->records[0].in[4], 5);
    EXPECT_EQ(backend_->records[0].in[8], 1);
    EXPECT_EQ(backend_->records[1].in[4], 6);
    EXPECT_EQ(backend_->records[1].in[8], 0);
}

TEST_F(DeviceAccessTest, EepromImageIsReadAsTheGroupAsks) {
    // Byte i holds i + 1, so the last byte read equals the length cut to a byte: 96 for 96 bytes,
    // 0xFF for 511.
    for (int i = 0; i < 511; ++i) scanner_->eeprom[size_t(i)] = BYTE(i + 1);
    CStiAccess& sti = Open();
    struct Case {
        WORD group;
        const char* text;
        DWORD length;
    };
    // The group decides both the text and the length, and the texts ending in W go with the long
    // image of 511 bytes.
    const Case cases[] = {{8, "DEBUG,E2T,RED   ", 96}, {7, "DEBUG,H3T,RED   ", 127}, {12, "DEBUG,H3T,RED   ", 127},
                          {1, "DEBUG,E2T,RED   ", 127}, {15, "DEBUG,E2T,RED  W", 511}, {20, "DEBUG,E2T,RED  W", 511}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        backend_->records.clear();
        BYTE image[kEepromImageSize];
        DWORD length = 0;
        ASSERT_TRUE(ReadEepromImage(sti, c.group, image, &length));
        EXPECT_EQ(length, c.length);
        ASSERT_EQ(backend_->records.size(), 2u);
        EXPECT_EQ(std::string(backend_->records[0].in.begin() + 40, backend_->records[0].in.begin() + 56), c.text);
        EXPECT_EQ(image[length - 1], BYTE(length));
        // The array starts uninitialised, so the zero after a short image has to come from
        // ReadEepromImage.
        if (length < kEepromImageSize) EXPECT_EQ(image[length], 0);
    }
    BYTE image[kEepromImageSize];
    DWORD length = 9;
    backend_->records.clear();
    // Group 22 stands for no known model: the call succeeds, sets the length to 0 and sends
    // nothing.
    EXPECT_TRUE(ReadEepromImage(sti, 22, image, &length));
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(backend_->records.empty());
}

TEST(SenseTextTest, KeysGiveTheirTextsAndOthersUnknown) {
    HMODULE module = pagetest::LoadPagesModule();
    ASSERT_NE(module, nullptr);
    // The number packs sense key, additional code and qualifier, a byte each: 0x052C02 is key 5,
    // code 2C, qualifier 02.
    const auto text = [&](DWORD key) { return SenseText(reinterpret_cast<HINSTANCE>(module), key); };
    EXPECT_EQ(text(0x038001), "JAM");
    EXPECT_EQ(text(0x052C02), "Wrong window combination");
    EXPECT_EQ(text(0x030000), "Device I/O error");
    EXPECT_EQ(text(0x200000), "Device I/O error");
    EXPECT_EQ(text(0x000000), "NO SENSE");
    EXPECT_EQ(text(0x0B4300), "Message err");
    EXPECT_EQ(text(0x123456), "Unknown Error");
    // A key with known neighbours, such as 0x038001, does not lend its text to an unlisted
    // qualifier.
    EXPECT_EQ(text(0x038009), "Unknown Error");
    FreeLibrary(module);
}

// The TWAIN driver's mutexes, held by another process.
class InUseTest : public PagesTest {
protected:
    // The test makes the mutex; the child owns it; both let go in Stop.
    PROCESS_INFORMATION Hold(const std::string& mutex) {
        // Created without ownership, so that the child can take it.
        mutex_ = CreateMutexA(nullptr, FALSE, mutex.c_str());
        EXPECT_NE(mutex_, nullptr);
        const std::string ready = childtest::unique_name("ready");
        // The event exists before the child starts, so the child finds it and the wait below
        // cannot miss the signal.
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
        PROCESS_INFORMATION child = childtest::start_child("hold-mutex \"" + mutex + "\" \"" + ready + "\"");
        if (WaitForSingleObject(event, 10000) != WAIT_OBJECT_0) {
            // Never leave a child behind: it would keep the test's output open.
            ADD_FAILURE() << "the child did not take " << mutex;
            TerminateProcess(child.hProcess, 0);
        }
        CloseHandle(event);
        return child;
    }
    void Stop(PROCESS_INFORMATION& child) {
        // Ending the child while it owns the mutex frees it as abandoned. Closing the test's
        // handle afterwards lets the name disappear, which Exists relies on.
        TerminateProcess(child.hProcess, 0);
        childtest::finish_child(child);
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
    HANDLE mutex_ = nullptr;
    bool Exists(const char* name) {
        // Opens without creating, and closes at once so that the probe does not keep the mutex
        // alive.
        HANDLE h = OpenMutexA(SYNCHRONIZE, FALSE, name);
        if (h) CloseHandle(h);
        return h != nullptr;
    }
};

TEST_F(InUseTest, DataSourceNamesGiveTheMutexesLookedFor) {
    const std::string folder = TwainFolder();
    TouchFile(folder + "\\abc.ds");
    EXPECT_FALSE(TwainHoldsScanner());
    EXPECT_FALSE(Exists("WqtwStiMutex0102"));
    TouchFile(folder + "\\Wqtw0102.ds");
    // The data source is there, but nobody holds its mutex. The digits of the file name, 0102,
    // become the end of the mutex name.
    EXPECT_FALSE(TwainHoldsScanner());
    PROCESS_INFORMATION child = Hold("WqtwStiMutex0102");
    EXPECT_TRUE(TwainHoldsScanner());
    Stop(child);
    EXPECT_FALSE(TwainHoldsScanner());
    // Would fail if the search had created the mutex or kept a handle to it.
    EXPECT_FALSE(Exists("WqtwStiMutex0102"));
    EXPECT_FALSE(Exists("RovaradMutexObeject"));
}

TEST_F(InUseTest, UpperCaseNamesLookForTheOtherMutex) {
    const std::string folder = TwainFolder();
    TouchFile(folder + "\\WQTW0305.ds");
    PROCESS_INFORMATION other = Hold("WqtwStiMutex0305");
    EXPECT_FALSE(TwainHoldsScanner());
    // Stopped before the next Hold, because mutex_ has room for one handle.
    Stop(other);
    PROCESS_INFORMATION child = Hold("RovaradMutex0305");
    EXPECT_TRUE(TwainHoldsScanner());
    Stop(child);
    EXPECT_FALSE(TwainHoldsScanner());
    EXPECT_FALSE(Exists("RovaradMutex0305"));
}

TEST(ModelTableTest, BuiltInTableHas127RowsInTheirGroups) {
    const ModelTables& t = BuiltInModelTables();
    // An assertion, since the loop below indexes 127 rows.
    ASSERT_EQ(ModelRowCount(t), 127);
    std::map<WORD, int> perGroup;
    int noSettings = 0, forced = 0;
    for (int i = 0; i < 127; ++i) {
        ++perGroup[t.models[i].group];
        EXPECT_STREQ(t.models[i].vendor, "MELKORA");
        if (t.models[i].flags & kNoSettingsPage) {
            ++noSettings;
            EXPECT_EQ(t.models[i].group, 12);
        }
        if (t.models[i].flags & kForcedFlatbed) {
            ++forced;
            EXPECT_EQ(t.models[i].group, 8);
        }
    }
    // The counts add up to 127. Groups 4, 11 and 18 have no rows, and comparing whole maps would
    // also catch a group too many.
    const std::map<WORD, int> expected = {{1, 16}, {2, 4}, {3, 9},  {5, 1},  {6, 12}, {7, 6},  {8, 3},
                                          {9, 28}, {10, 1}, {12, 7}, {13, 3}, {14, 1}, {15, 2}, {16, 3},
                                          {17, 1}, {19, 1}, {20, 27}, {21, 2}};
    EXPECT_EQ(perGroup, expected);
    EXPECT_EQ(noSettings, 4);
    EXPECT_EQ(forced, 1);
}

TEST(ModelTableTest, LookUpIgnoresCaseAndGivesTwentyTwoForNoneOrGroupZero) {
    // The second row matches by name but has group 0, which counts as not found. The empty row
    // ends the table.
    const PROPPAGE_MODEL models[] = {{7, "MELKORA", 9, "vq-g09-03", "a.dll", 9, 0},
                                     {7, "MELKORA", 5, "vq-zz", "b.dll", 0, 0},
                                     {}};
    const PROPPAGE_MODEL_INFO info[3] = {};
    const ModelTables small{models, info};
    SetModelTables(&small);
    WORD group = 0;
    int row = 5;
    LookUpModel(u"melkora", u"VQ-G09-03", &group, &row);
    EXPECT_EQ(group, 9);
    EXPECT_EQ(row, 0);
    LookUpModel(u"MELKORA", u"vq-zz", &group, &row);
    EXPECT_EQ(group, 22);
    EXPECT_EQ(row, -1);
    LookUpModel(u"OTHER", u"vq-g09-03", &group, &row);
    EXPECT_EQ(group, 22);
    // Trailing blanks are not trimmed away to make a match.
    LookUpModel(u"MELKORA", u"vq-g09-03" + std::u16string(100, u' '), &group, &row);
    EXPECT_EQ(group, 22);
    // The tables live on this test's stack, so the pointer to them must not outlast it.
    SetModelTables(nullptr);
}

}  // namespace
