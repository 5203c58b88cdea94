// The device-access layer: command kinds, both transports, sense handling, the
// pass-through forms and the device-API mutex.
#include <gtest/gtest.h>

#include <thread>

#include "DriverSettings.h"
#include "EscapeBlocks.h"
#include "KVXScanAPI.h"
#include "SenseCodes.h"
#include "driver_test_support.h"
#include "wia_service/power_service.h"
#include "win32/filemap.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/sync.h"

namespace {

using namespace drvtest;
using wiadrv::CKVXScanAPI;

constexpr LONG kIoctlRow = 3;  // scanner-class pass-through, no-sense counts as success
constexpr LONG kUsbRow = 2;    // USB command blocks

// Takes ints so that the tables can write values such as 0x80 without casts; each is cut to its
// low 8 bits.
std::vector<BYTE> Bytes(std::initializer_list<int> v) {
    std::vector<BYTE> out;
    for (int b : v) out.push_back(BYTE(b));
    return out;
}

// Base fixture for both transports. It opens the emulated port, builds one api on that handle and
// starts on the pass-through row; a test that wants USB blocks changes the model index first.
// PortTest supplies the scripted scanner and the record of what reached the port.
class DeviceCommandTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        handle = CreateFileA(portName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        // The api keeps reporting driver error codes through lastError, so that member has to live
        // as long as the api does.
        ASSERT_EQ(CKVXScanAPI::Create(portName.c_str(), handle, 100, &lastError, &api), S_OK);
        api->SetModelIndex(kIoctlRow);
    }
    void TearDown() override {
        // The api goes before the handle it was built on. If SetUp stopped before Create, api is
        // still null and the delete does nothing.
        delete api;
        CloseHandle(handle);
        PortTest::TearDown();
    }
    // Data from the device lands in buffer, while data holds what is sent or the parameter of the
    // kind. SCANNER CONTROL is the exception and takes its function byte from buffer.
    HRESULT Run(int kind, BYTE* buffer, DWORD length, BYTE* data, DWORD dataLength, DWORD* out = nullptr) {
        return api->DeviceCommand(kind, buffer, length, data, dataLength, out);
    }
    // A READ answer that ends with CHECK CONDITION and the given sense (no sense key).
    void ScriptReadEnd(BYTE responseCode, BYTE keyByte, DWORD information, size_t dataBytes) {
        emu::ScsiAnswer a = emu::EmulatedScanner::CheckCondition(0, 0, 0, information, responseCode);
        // In fixed-format sense, byte 2 holds the sense key in its low four bits and the ILI flag
        // at 0x20. Writing the whole byte lets a test set ILI while the key stays 0. The valid
        // flag is the top bit of the response code, so 0xF0 has it and 0x70 does not.
        a.sense[2] = keyByte;
        a.data.assign(dataBytes, 0x5A);
        scanner.ScriptFault(0x28, emu::Fault::Raw(a));
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD lastError = 0;
    CKVXScanAPI* api = nullptr;
};

struct KindCase {
    const char* name;
    int kind;
    DWORD length;                 // data-in length
    std::vector<BYTE> data;       // data / parameter
    std::vector<BYTE> cdb;        // expected CDB
    // 0x40 is data in, 0x80 data out and 0 no transfer, as in the Windows SRB flags.
    DWORD srbFlags;
    DWORD transferLength;
    std::vector<BYTE> payload;    // expected data out (when flags say out)
};

// Builds the expected MODE SELECT list: four zero header bytes, the page code at 4, the page
// length at 5 and the value where the page wants it. The length leaves out the header and the two
// page bytes, so a list of 12 states 6 and one of 14 states 8.
std::vector<BYTE> ModeList(BYTE page, BYTE valueAt, BYTE value, size_t size = 12) {
    std::vector<BYTE> l(size, 0);
    l[4] = page;
    l[5] = BYTE(size - 6);
    l[valueAt] = value;
    return l;
}

TEST_F(DeviceCommandTest, EveryKindBuildsItsCommand) {
    // The first four bytes are a header that goes into the CDB and is not sent. Both pairs are low
    // byte first: 05 00 becomes 00 05 in CDB bytes 4 and 5, and 0A 01 is 0x010A = 266, which
    // becomes 00 01 0A in bytes 6 to 8. The remaining 270 - 4 = 266 bytes are the payload.
    std::vector<BYTE> tone(270, 0x11);
    tone[0] = 0x05;
    tone[1] = 0x00;
    tone[2] = 0x0A;
    tone[3] = 0x01;
    const std::vector<BYTE> toneData(tone.begin() + 4, tone.end());
    const std::vector<BYTE> window(72, 0x22);
    // Byte 0 ends up in CDB byte 4 and the data starts after four bytes. The three 9s appear
    // neither in the expected CDB nor in the payload.
    const std::vector<BYTE> headed = {0x07, 9, 9, 9, 1, 2, 3, 4};
    const std::vector<BYTE> profile(16, 0x33);
    // Lengths in the ten-byte commands go high byte first into bytes 6 to 8, so 0x012345 becomes
    // 01 23 45, and byte 5 is 0x80 for a READ of the back. SCAN sends two bytes only when given
    // exactly two: without data it sends a single 0, and of three bytes it sends the first.
    const KindCase cases[] = {
        {"TEST UNIT READY", 0, 0, {}, Bytes({0x00, 0, 0, 0, 0, 0}), 0, 0, {}},
        {"INQUIRY", 1, 36, {}, Bytes({0x12, 0, 0, 0, 36, 0}), 0x40, 36, {}},
        {"INQUIRY page F0", 2, 100, {}, Bytes({0x12, 1, 0xF0, 0, 100, 0}), 0x40, 100, {}},
        {"MODE SELECT 3D", 3, 0, {7}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12,
         Bytes({0, 0, 0, 0, 0x3D, 6, 7, 0, 0, 0, 0, 0})},
        {"MODE SELECT 3E", 4, 0, {1}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x3E, 6, 1)},
        {"RESERVE UNIT", 5, 0, {}, Bytes({0x16, 0, 0, 0, 0, 0}), 0, 0, {}},
        {"RELEASE UNIT", 6, 0, {}, Bytes({0x17, 0, 0, 0, 0, 0}), 0, 0, {}},
        {"OBJECT POSITION load", 7, 0, {}, Bytes({0x31, 1, 0, 0, 0, 0, 0, 0, 0, 0}), 0, 0, {}},
        {"OBJECT POSITION discharge", 8, 0, {}, Bytes({0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0, 0, {}},
        {"SCAN without data", 9, 0, {}, Bytes({0x1B, 0, 0, 0, 1, 0}), 0x80, 1, Bytes({0})},
        {"SCAN duplex", 9, 0, {0x00, 0x80}, Bytes({0x1B, 0, 0, 0, 2, 0}), 0x80, 2, Bytes({0x00, 0x80})},
        {"SCAN three bytes sends one", 9, 0, {0x80, 1, 2}, Bytes({0x1B, 0, 0, 0, 1, 0}), 0x80, 1, Bytes({0x80})},
        {"READ front", 10, 0x012345, {}, Bytes({0x28, 0, 0, 0, 0, 0, 0x01, 0x23, 0x45, 0}), 0x40, 0x012345, {}},
        {"READ back", 11, 4096, {}, Bytes({0x28, 0, 0, 0, 0, 0x80, 0, 0x10, 0, 0}), 0x40, 4096, {}},
        {"SET WINDOW", 12, 0, window, Bytes({0x24, 0, 0, 0, 0, 0, 0, 0, 72, 0}), 0x80, 72, window},
        {"SEND 02", 13, 0, headed, Bytes({0x2A, 0, 0x02, 0, 0x07, 0, 0, 0, 4, 0}), 0x80, 4, Bytes({1, 2, 3, 4})},
        {"SEND 03 tone", 14, 0, tone, Bytes({0x2A, 0, 0x03, 0, 0x00, 0x05, 0x00, 0x01, 0x0A, 0}), 0x80, 266, toneData},
        {"SEND DIAGNOSTIC self test", 15, 0, {}, Bytes({0x1D, 0x04, 0, 0, 0, 0}), 0, 0, {}},
        {"SEND 90 short", 16, 0, profile, Bytes({0x2A, 0, 0x90, 0, 0, 0, 0, 0, 16, 0}), 0x80, 16, profile},
        {"SEND 90 long", 17, 0, profile, Bytes({0x2A, 0, 0x90, 0, 0, 0, 0, 0, 16, 0}), 0x80, 16, profile},
        {"READ 81", 18, 16, {}, Bytes({0x28, 0, 0x81, 0, 0, 0, 0, 0, 16, 0}), 0x40, 16, {}},
        {"READ 80", 19, 16, {}, Bytes({0x28, 0, 0x80, 0, 0, 0, 0, 0, 16, 0}), 0x40, 16, {}},
        {"REQUEST SENSE", 20, 18, {}, Bytes({0x03, 0, 0, 0, 18, 0}), 0x40, 18, {}},
        {"GET HARDWARE STATUS", 21, 16, {}, Bytes({0xC2, 0, 0, 0, 0, 0, 0, 0, 16, 0}), 0x40, 16, {}},
        {"SEND 83 tone", 23, 0, tone, Bytes({0x2A, 0, 0x83, 0, 0x00, 0x05, 0x00, 0x01, 0x0A, 0}), 0x80, 266, toneData},
        {"page 33", 24, 0, {1}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x33, 6, 1)},
        {"page 34", 25, 0, {2}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x34, 6, 2)},
        {"page 37", 26, 0, {3}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x37, 6, 3)},
        {"page 39 of 14", 27, 0, {4}, Bytes({0x15, 0x10, 0, 0, 14, 0}), 0x80, 14, ModeList(0x39, 6, 4, 14)},
        {"page 38", 28, 0, {5}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x38, 6, 5)},
        {"page 3C value at 7", 29, 0, {6}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x3C, 7, 6)},
        {"ENDORSER", 30, 0, {}, Bytes({0xC1, 0, 0, 0, 0, 0, 0, 0, 4, 0}), 0x80, 4, Bytes({0x00, 0xC0, 0x00, 0x00})},
        {"page 3A", 31, 0, {7}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x3A, 6, 7)},
        {"page 32", 38, 0, {1}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x32, 6, 1)},
        {"page 2F", 39, 0, {1}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x2F, 6, 1)},
        {"SEND A0 profile", 40, 0, profile, Bytes({0x2A, 0, 0xA0, 0, 0, 0, 0, 0, 16, 0}), 0x80, 16, profile},
        {"acquisition begins", 41, 0, {}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x2C, 6, 6)},
        {"acquisition ends", 42, 0, {}, Bytes({0x15, 0x10, 0, 0, 12, 0}), 0x80, 12, ModeList(0x2C, 6, 7)},
    };
    // Sized for the longest data-in case, the front READ of 0x012345 bytes, and shared by all the
    // cases.
    std::vector<BYTE> in(0x012345);
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        scanner.ClearLog();
        const size_t before = port->Ioctls().size();
        std::vector<BYTE> data = c.data;
        // Kinds without data get a null pointer, as a real caller would pass, and not the address
        // of an empty vector.
        Run(c.kind, in.data(), c.length, data.empty() ? nullptr : data.data(), DWORD(data.size()));
        const auto ioctls = port->Ioctls();
        ASSERT_EQ(ioctls.size(), before + 1);
        const auto& sent = ioctls.back();
        EXPECT_EQ(sent.code, IOCTL_SCSISCAN_CMD);
        EXPECT_EQ(sent.input.size(), sizeof(SCSISCAN_CMD));
        EXPECT_EQ(sent.cdb, c.cdb);
        EXPECT_EQ(sent.srbFlags, c.srbFlags);
        EXPECT_EQ(sent.transferLength, c.transferLength);
        // The log was cleared at the start of the round, so its single entry is this command and
        // its dataOut is exactly what left the driver.
        if (c.srbFlags == 0x80) {
            const auto log = scanner.Log();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].dataOut, c.payload);
        }
    }
    // SCANNER CONTROL takes its function from the buffer.
    BYTE function = 5;
    Run(22, &function, 1, nullptr, 0);
    EXPECT_EQ(port->Ioctls().back().cdb, Bytes({0xF1, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(port->Ioctls().back().srbFlags, 0u);

    // Kinds outside the table, and parameters a kind cannot do without, send nothing.
    const size_t before = port->Ioctls().size();
    EXPECT_EQ(Run(43, nullptr, 0, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(Run(-1, nullptr, 0, nullptr, 0), E_INVALIDARG);
    BYTE three[3] = {1, 2, 3};
    // In turn: a tone block of 3 bytes, shorter than its 4-byte header; a mode page without its
    // value; SCANNER CONTROL without a function byte; and a READ of 4096 bytes with no buffer to
    // put them in.
    EXPECT_EQ(Run(14, nullptr, 0, three, 3), E_INVALIDARG);
    EXPECT_EQ(Run(3, nullptr, 0, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(Run(22, nullptr, 0, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(Run(10, nullptr, 4096, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(port->Ioctls().size(), before);
}

TEST_F(DeviceCommandTest, ReadLengthFollowsTheSenseOfItsEnd) {
    std::vector<BYTE> buffer(4096);
    DWORD length = 0;
    // Valid and ILI with information 100: the request less the residue, marked.
    ScriptReadEnd(0xF0, 0x20, 100, 3996);
    // Here the bytes returned and the request less the residue are both 3996, so this case cannot
    // tell which was used. The next one can: 500 bytes come back with the same residue of 100, and
    // the length is 500 because the information field is not marked valid.
    EXPECT_EQ(Run(10, buffer.data(), 4096, nullptr, 0, &length), S_OK);
    EXPECT_EQ(length, 3996u | wiadrv::kEndOfPageMark);
    // Without the valid bit: what came back, still marked.
    ScriptReadEnd(0x70, 0x20, 100, 500);
    EXPECT_EQ(Run(11, buffer.data(), 4096, nullptr, 0, &length), S_OK);
    EXPECT_EQ(length, 500u | wiadrv::kEndOfPageMark);
    // A residue beyond the request leaves nothing rather than a wrapped length.
    ScriptReadEnd(0xF0, 0x20, 5000, 0);
    // Unsigned, 4096 - 5000 would wrap to 0xFFFFFC78, so the length has to be held at 0 before the
    // mark is added.
    EXPECT_EQ(Run(10, buffer.data(), 4096, nullptr, 0, &length), S_OK);
    EXPECT_EQ(length, 0u | wiadrv::kEndOfPageMark);
    // A plain short read without ILI: the bytes returned, unmarked.
    ScriptReadEnd(0x70, 0x00, 0, 1000);
    EXPECT_EQ(Run(10, buffer.data(), 4096, nullptr, 0, &length), S_OK);
    EXPECT_EQ(length, 1000u);
}

TEST_F(DeviceCommandTest, SenseKeysBecomeDriverErrors) {
    struct Case {
        BYTE key, asc, ascq;
        DWORD code;
    };
    // The key takes part in the choice as well as the two code bytes: 80/01 gives 5012 under key
    // 3, 5032 under key 6 and 5011 under key 2. Different senses may also share a code, as 2/80/02
    // and 9/00/00 both give 5106.
    const Case cases[] = {
        {3, 0x80, 0x01, 5012}, {6, 0x29, 0x00, 5032}, {6, 0x80, 0x01, 5032}, {2, 0x80, 0x02, 5106},
        {2, 0x00, 0x02, 5010}, {2, 0x80, 0x01, 5011}, {3, 0x80, 0x13, 5039}, {4, 0x80, 0x14, 5026},
        {5, 0x2C, 0x02, 5031}, {11, 0x47, 0x00, 5033}, {11, 0x80, 0x03, 5042}, {9, 0x00, 0x00, 5106},
    };
    for (const Case& c : cases) {
        // Packs key and codes into one number for the trace, so 3/80/01 is 0x038001 and prints as
        // 229377.
        SCOPED_TRACE(int(c.key) * 0x10000 + c.asc * 0x100 + c.ascq);
        EXPECT_EQ(wiadrv::DriverErrorFromSense(c.key, c.asc, c.ascq), c.code);
    }
    // Through a command: E_FAIL, the code in the last-error cell.
    scanner.ScriptFault(0x00, emu::Fault::Check(3, 0x80, 0x01));
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), E_FAIL);
    EXPECT_EQ(lastError, 5012u);
}

TEST_F(DeviceCommandTest, FailureWithoutSenseDependsOnTheRow) {
    emu::ScsiAnswer conflict;
    conflict.requestStatus = emu::kRequestError;
    conflict.targetStatus = emu::kTargetReservationConflict;
    // The target reports a reservation conflict but supplies no sense data. The 2 makes the answer
    // last for both runs below, one on each row.
    scanner.ScriptFault(0x00, emu::Fault::Raw(conflict, 2));
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), S_OK);  // row 3 counts it as success
    api->SetModelIndex(kUsbRow);
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), wiadrv::kNoSenseFailure);
}

TEST_F(DeviceCommandTest, StandardInquiryOfFullLengthNamesTheProduct) {
    scanner.inquiry.assign(96, ' ');
    // The product id of a standard INQUIRY is the 16 bytes from offset 16. The text is exactly 16
    // characters long, so its terminator is not copied.
    std::memcpy(scanner.inquiry.data() + 16, "vq-g09-03 model ", 16);
    std::vector<BYTE> buffer(96);
    // One byte short of 96 the data still arrives, but the product id stays empty; at 96 it is
    // taken, trailing blank included.
    EXPECT_EQ(Run(1, buffer.data(), 95, nullptr, 0), S_OK);
    EXPECT_STREQ(api->ProductId(), "");
    EXPECT_EQ(Run(1, buffer.data(), 96, nullptr, 0), S_OK);
    EXPECT_STREQ(api->ProductId(), "vq-g09-03 model ");
    // The vital-product page does not.
    scanner.vpdPages[0xF0] = std::vector<BYTE>(100, 'x');
    EXPECT_EQ(Run(2, buffer.data(), 96, nullptr, 0), S_OK);
    EXPECT_STREQ(api->ProductId(), "vq-g09-03 model ");
}

TEST_F(DeviceCommandTest, HardwareStatusAskingForTheErrorLogRunsTheRequest) {
    std::vector<BYTE> status(16, 0);
    // Bit 0x10 of byte 6 is the scanner's request to have its error log fetched.
    status[6] = 0x10;
    scanner.hardwareStatus[0xC2] = status;
    std::vector<BYTE> buffer(16);
    // No power-management service: the bit reaches the caller.
    wiasvc::ErrorLogLinkLock link;
    EXPECT_EQ(Run(21, buffer.data(), 16, nullptr, 0), S_OK);
    EXPECT_EQ(buffer[6], 0x10);
    std::vector<std::string> asked;
    // Takes the place of the request to the service. Since it returns true, the driver clears the
    // bit in the caller's buffer, whereas above, with nobody to answer, the bit was passed on.
    api->errorLogRequestForTests = [&](const char* product, HANDLE mapping) {
        asked.push_back(product);
        EXPECT_NE(mapping, nullptr);
        return true;
    };
    EXPECT_EQ(Run(21, buffer.data(), 16, nullptr, 0), S_OK);
    EXPECT_EQ(buffer[6], 0x00);
    EXPECT_EQ(asked.size(), 1u);
    // Fewer than 8 bytes do not ask.
    EXPECT_EQ(Run(21, buffer.data(), 7, nullptr, 0), S_OK);
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(DeviceCommandTest, UsbBlocksCarryTheCommandAndBusyIsRepeatedEvery50ms) {
    api->SetModelIndex(kUsbRow);
    // Two busy answers and then a good one, which makes three identical blocks with a 50 ms gap
    // after each busy answer.
    scanner.ScriptFault(0x00, emu::Fault::Busy(2));
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), S_OK);
    const auto blocks = port->UsbCommands();
    ASSERT_EQ(blocks.size(), 3u);
    // A block is 31 bytes long. The CDB of TEST UNIT READY is all zeros, so nothing but the first
    // byte differs from 0.
    std::vector<BYTE> expected(31, 0);
    expected[0] = 0x43;
    for (const auto& b : blocks) EXPECT_EQ(b.block, expected);
    EXPECT_EQ(blocks[1].time - blocks[0].time, 50u);
    EXPECT_EQ(blocks[2].time - blocks[1].time, 50u);
    EXPECT_TRUE(port->Ioctls().empty());

    // INQUIRY: the CDB from byte 19, data read at once, then the 13-byte status.
    std::vector<BYTE> buffer(96);
    EXPECT_EQ(Run(1, buffer.data(), 96, nullptr, 0), S_OK);
    const auto inquiryBlock = port->UsbCommands().back().block;
    EXPECT_EQ(std::vector<BYTE>(inquiryBlock.begin() + 19, inquiryBlock.begin() + 25), Bytes({0x12, 0, 0, 0, 96, 0}));
    EXPECT_EQ(std::memcmp(buffer.data(), scanner.inquiry.data(), 96), 0);
    const auto reads = port->UsbReads();
    // The last two reads are the 96 bytes of data and the 13-byte status. The status has to be
    // read after the data, since both come through the same exchange.
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads[reads.size() - 2], 96u);
    EXPECT_EQ(reads.back(), 13u);
}

TEST_F(DeviceCommandTest, UsbBusyPastTheDeadlineFails) {
    api->SetModelIndex(kUsbRow);
    // At 50 ms a repeat, 100000 busy answers would last 5000 seconds, so only the deadline of
    // 30000 ms can end the run. The 200 ms allowed above it are four repeats.
    scanner.ScriptFault(0x00, emu::Fault::Busy(100000));
    const ULONGLONG start = plat::clock_now_ms();
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), E_FAIL);
    const ULONGLONG waited = plat::clock_now_ms() - start;
    EXPECT_GE(waited, 30000u);
    EXPECT_LT(waited, 30200u);
}

TEST_F(DeviceCommandTest, UsbCheckConditionFetchesTheSenseAndRepeatsABusySense) {
    api->SetModelIndex(kUsbRow);
    // Over USB the sense does not come with the failed command: the driver sends REQUEST SENSE by
    // itself. That command is scripted to be busy once, so the port sees the failed command and
    // then two sense requests.
    scanner.ScriptFault(0x00, emu::Fault::Check(3, 0x80, 0x01));
    scanner.ScriptFault(0x03, emu::Fault::Busy(1));
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), E_FAIL);
    EXPECT_EQ(lastError, 5012u);
    const auto blocks = port->UsbCommands();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].opcode(), 0x03);
    // The CDB starts at byte 19 of the block, so byte 23 is CDB byte 4, the 18 bytes of sense
    // asked for.
    EXPECT_EQ(blocks[1].block[23], 18);
    EXPECT_EQ(blocks[2].opcode(), 0x03);
    EXPECT_EQ(blocks[2].time - blocks[1].time, 50u);
}

TEST_F(DeviceCommandTest, UsbImageReadIsAnnouncedAfterOtherCommands) {
    api->SetModelIndex(kUsbRow);
    scanner.AddPage(0, emu::MakeGradientPage(64, 200, 1));
    std::vector<BYTE> buffer(4096);
    DWORD length = 0;
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), S_OK);  // sets both announce flags
    EXPECT_EQ(Run(10, buffer.data(), 4096, nullptr, 0, &length), S_OK);
    EXPECT_EQ(length, 4096u);
    EXPECT_EQ(Run(10, buffer.data(), 4096, nullptr, 0, &length), S_OK);
    const auto blocks = port->UsbCommands();
    ASSERT_EQ(blocks.size(), 4u);
    // The announcement is a SCANNER CONTROL with function 0x10. Its CDB byte 2 names the side, 0
    // for the front, and bytes 6 to 8 carry the length of the READ that follows: 00 10 00 is 4096.
    EXPECT_EQ(std::vector<BYTE>(blocks[1].block.begin() + 19, blocks[1].block.begin() + 29),
              Bytes({0xF1, 0x10, 0x00, 0, 0, 0, 0x00, 0x10, 0x00, 0}));
    EXPECT_EQ(blocks[2].opcode(), 0x28);
    EXPECT_EQ(blocks[3].opcode(), 0x28);  // a good READ needs no second announcement
    // The back side's announcement names the back.
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), S_OK);
    scanner.AddPage(1, emu::MakeGradientPage(64, 200, 1));
    EXPECT_EQ(Run(11, buffer.data(), 4096, nullptr, 0, &length), S_OK);
    // Byte 21 of the block is CDB byte 2, the side.
    EXPECT_EQ(port->UsbCommands()[5].block[21], 0x80);
}

TEST_F(DeviceCommandTest, UsbDataInComesInReadBufSizePieces) {
    api->SetModelIndex(kUsbRow);
    const std::string ini = plat::map_path(wiadrv::SettingsFilePath("\\vqMiniDrvUsb.ini"));
    // The api already exists at this point, so the size takes effect without building it anew.
    ASSERT_TRUE(WritePrivateProfileStringA("Env", "ReadBufSize", "1000",
                                           wiadrv::SettingsFilePath("\\vqMiniDrvUsb.ini").c_str()));
    std::vector<BYTE> answer(4096);
    // The pattern repeats after 256 bytes, which does not divide the piece size of 1000, so a
    // piece stored at the wrong place would not match.
    for (size_t i = 0; i < answer.size(); ++i) answer[i] = BYTE(i * 13);
    scanner.readAnswers[0x81u << 16] = answer;
    std::vector<BYTE> buffer(4096);
    DWORD length = 0;
    EXPECT_EQ(Run(18, buffer.data(), 4096, nullptr, 0, &length), S_OK);
    EXPECT_EQ(length, 4096u);
    EXPECT_EQ(buffer, answer);
    // 4096 bytes are four pieces of 1000 and one of 96, followed by the 13-byte status.
    EXPECT_EQ(port->UsbReads(), (std::vector<DWORD>{1000, 1000, 1000, 1000, 96, 13}));
    // A short answer ends the pieces early.
    scanner.readAnswers[0x81u << 16] = std::vector<BYTE>(1500, 1);
    EXPECT_EQ(Run(18, buffer.data(), 4096, nullptr, 0, &length), S_OK);
    EXPECT_EQ(length, 1500u);
}

TEST_F(DeviceCommandTest, UsbPipeFailuresEndTheExchange) {
    api->SetModelIndex(kUsbRow);
    // First the command block cannot be written, then the status arrives with a wrong first byte.
    // Both are reported as a failure without sense, and once the signature is 0x53 again the next
    // command works, so neither failure leaves the api stuck.
    port->FailNextWrite();
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), wiadrv::kNoSenseFailure);
    port->SetStatusSignature(0x00);
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), wiadrv::kNoSenseFailure);
    port->SetStatusSignature(0x53);
    EXPECT_EQ(Run(0, nullptr, 0, nullptr, 0), S_OK);
}

// Pass-through blocks as IStiUSD::Escape hands them over.
class PassThroughTest : public DeviceCommandTest {
protected:
    // The escape code selects both form and direction. Codes 0, 1 and 2 are the pointer form with
    // no data, data in and data out; 5, 4 and 3 are the same three for the inline form.
    HRESULT Pass(DWORD code, std::vector<BYTE>& request, std::vector<BYTE>& output, DWORD* returned) {
        return api->FakeScanner_PassThrough(code, request.data(), DWORD(request.size()), output.data(),
                                            DWORD(output.size()), returned);
    }
    // The block carries raw addresses, not the data. Whatever dataAddress and status point to must
    // therefore outlive the call to Pass, and moving a payload vector would leave the block with a
    // stale address.
    std::vector<BYTE> PointerBlock(const std::vector<BYTE>& cdb, DWORD dataLength, BYTE* dataAddress,
                                   SCSI_ESCAPE_STATUS* status) {
        wiadrv::SCSI_ESCAPE_COMMAND64 block;
        std::memset(&block, 0, sizeof(block));
        block.RecordSize = sizeof(block);
        block.Function = 2;
        block.CdbLength = WORD(cdb.size());
        block.DataLength = dataLength;
        block.DataAddress = dataAddress;
        block.StatusAddress = status;
        // The copy is capped at the size of the Cdb field, while CdbLength keeps the length given.
        std::memcpy(block.Cdb, cdb.data(), std::min<size_t>(cdb.size(), sizeof(block.Cdb)));
        const BYTE* p = reinterpret_cast<const BYTE*>(&block);
        return std::vector<BYTE>(p, p + sizeof(block));
    }
};

TEST_F(PassThroughTest, BlocksThatCannotBeCarriedOutAreRefusedUnsent) {
    SCSI_ESCAPE_STATUS status;
    struct Case {
        const char* name;
        DWORD code;
        std::vector<BYTE> request;
        DWORD outputSize;
    };
    auto longCdb = InlineBlock(std::vector<BYTE>(16, 0), 0);
    // Byte 8 of the inline block is the CDB length; 17 is one more than the 16 bytes a CDB may
    // have.
    longCdb[8] = 17;
    auto shortBlock = InlineBlock({0, 0, 0, 0, 0, 0}, 0);
    shortBlock.resize(39);
    auto shortData = InlineBlock({0x2A, 0, 0x82, 0, 0, 0, 0, 0, 8, 0}, 8, std::vector<BYTE>(7, 1));
    // The size cases sit one byte under their limit: 39 of 40 for the block, 25 of 26 for the
    // status, 61 of 26 + 36 = 62 for status and data, 35 of 36 for pointer data in, and 7 of the 8
    // data bytes the inline command promises.
    const Case cases[] = {
        {"inline block under 40 bytes", 5, shortBlock, 26},
        {"data out missing from the block", 3, shortData, 26},
        {"CDB length above 16", 5, longCdb, 26},
        {"inline without room for the status", 5, InlineBlock({0, 0, 0, 0, 0, 0}, 0), 25},
        {"inline data in without room for the data", 4, InlineBlock({0x12, 0, 0, 0, 36, 0}, 36), 26 + 35},
        {"pointer form without status address", 0, PointerBlock({0, 0, 0, 0, 0, 0}, 0, nullptr, nullptr), 0},
        {"pointer data out without its address", 2,
         PointerBlock({0x2A, 0, 0x82, 0, 0, 0, 0, 0, 4, 0}, 4, nullptr, &status), 0},
        {"pointer data in beyond the output", 1, PointerBlock({0x12, 0, 0, 0, 36, 0}, 36, nullptr, &status), 35},
        {"pointer block too short", 0, std::vector<BYTE>(39, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> request = c.request;
        std::vector<BYTE> output(c.outputSize);
        DWORD returned = 77;
        EXPECT_EQ(Pass(c.code, request, output, &returned), E_INVALIDARG);
    }
    // A refusal after sending would also return E_INVALIDARG; the empty list shows that the checks
    // come before the command.
    EXPECT_TRUE(port->Ioctls().empty());
}

TEST_F(PassThroughTest, PointerFormRepliesInItsStatusBlock) {
    SCSI_ESCAPE_STATUS status;
    // The 0xEE fill tells fields the driver wrote from those it left alone: the request status and
    // the sense change, the target status does not.
    std::memset(&status, 0xEE, sizeof(status));
    // Data in (escape code 1): into the caller's output.
    std::vector<BYTE> request = PointerBlock({0x12, 0, 0, 0, 36, 0}, 36, nullptr, &status);
    std::vector<BYTE> output(36);
    DWORD returned = 0;
    EXPECT_EQ(Pass(1, request, output, &returned), S_OK);
    EXPECT_EQ(returned, 36u);
    EXPECT_EQ(std::memcmp(output.data(), scanner.inquiry.data(), 36), 0);
    EXPECT_EQ(status.RequestStatus, 1u);
    EXPECT_EQ(status.TargetStatus, 0xEE);  // not written
    EXPECT_EQ(status.Sense[0], 0);

    // Data out (escape code 2): from the block's data address.
    std::vector<BYTE> payload = {9, 8, 7, 6};
    request = PointerBlock({0x2A, 0, 0x82, 0, 0, 0, 0, 0, 4, 0}, 4, payload.data(), &status);
    EXPECT_EQ(Pass(2, request, output, &returned), S_OK);
    // In this form the count is the data length even for data out, because the status travels in
    // its own block.
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(scanner.LogOf(0x2A).back().dataOut, payload);

    // A failing command: the outcome is in the status block.
    scanner.ScriptFault(0x00, emu::Fault::Check(2, 0x80, 0x01));
    request = PointerBlock({0, 0, 0, 0, 0, 0}, 0, nullptr, &status);
    EXPECT_EQ(Pass(0, request, output, &returned), E_FAIL);
    EXPECT_EQ(status.RequestStatus, 4u);
    // Byte 2 holds the sense key and byte 12 the additional code. Key 2 with 80/01 is the entry
    // 5011 of the sense table, so the last-error cell agrees with the status block.
    EXPECT_EQ(status.Sense[2], 2);
    EXPECT_EQ(status.Sense[12], 0x80);
    EXPECT_EQ(lastError, 5011u);
}

TEST_F(PassThroughTest, InlineFormRepliesAtTheStartOfTheOutput) {
    std::vector<BYTE> request = InlineBlock({0x12, 0, 0, 0, 36, 0}, 36);
    // The reply is a 26-byte status with the data directly behind it, so the output needs 26 + 36
    // bytes.
    std::vector<BYTE> output(26 + 36, 0xEE);
    DWORD returned = 0;
    EXPECT_EQ(Pass(4, request, output, &returned), S_OK);
    EXPECT_EQ(returned, 26u + 36u);
    EXPECT_EQ(output[0], 1);
    EXPECT_EQ(output[4], 0xEE);  // target status not written
    EXPECT_EQ(std::memcmp(output.data() + 26, scanner.inquiry.data(), 36), 0);

    // An image READ on a row that counts a no-sense end as success: length from the sense.
    scanner.AddPage(0, emu::MakeGradientPage(100, 10, 1));
    emu::ScsiAnswer end = emu::EmulatedScanner::CheckCondition(0, 0, 0, 100, 0xF0);
    // ILI set, key 0 and a valid residue of 100, the same page end that
    // ReadLengthFollowsTheSenseOfItsEnd uses on the command path.
    end.sense[2] = 0x20;
    end.data.assign(3996, 1);
    scanner.ScriptFault(0x28, emu::Fault::Raw(end));
    request = InlineBlock({0x28, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
    output.assign(26 + 4096, 0);
    EXPECT_EQ(Pass(4, request, output, &returned), S_OK);
    // The mark is combined with the data length first and the 26 status bytes are added
    // afterwards. A caller has to take off 26 before testing the mark or reading the length.
    EXPECT_EQ(returned, 26u + (3996u | wiadrv::kEndOfPageMark));
    // The request status still says 4 although the call returned S_OK, so the two must not be
    // taken for one another.
    EXPECT_EQ(output[0], 4);

    // Data out behind the header; no data.
    request = InlineBlock({0x2A, 0, 0x82, 0, 0, 0, 0, 0, 3, 0}, 3, {1, 2, 3});
    output.assign(26, 0);
    EXPECT_EQ(Pass(3, request, output, &returned), S_OK);
    // Data out counts just the status here, not the 3 bytes sent, unlike the pointer form, which
    // returned its data length.
    EXPECT_EQ(returned, 26u);
    EXPECT_EQ(scanner.LogOf(0x2A).back().dataOut, Bytes({1, 2, 3}));
    request = InlineBlock({0, 0, 0, 0, 0, 0}, 0);
    EXPECT_EQ(Pass(5, request, output, &returned), S_OK);
    EXPECT_EQ(returned, 26u);
}

TEST_F(DeviceCommandTest, DeviceApiMutexIsSharedByThePortAndTimesOut) {
    DWORD otherError = 0;
    CKVXScanAPI* other = nullptr;
    ASSERT_EQ(CKVXScanAPI::Create(portName.c_str(), handle, 100, &otherError, &other), S_OK);
    ASSERT_EQ(api->LockDeviceApi(), S_OK);
    HRESULT waited = S_OK;
    // The attempt needs a thread of its own: a Windows mutex belongs to a thread, and its owner
    // would get it again at once instead of waiting.
    std::thread t([&] { waited = other->LockDeviceApi(); });
    t.join();
    // The timeout is reported as the HRESULT of ERROR_LOCK_VIOLATION, both as the result and in
    // the last-error cell of the api that waited.
    EXPECT_EQ(waited, HRESULT(0x80070021));
    EXPECT_EQ(otherError, 0x80070021u);
    // Released here because the main thread took it; the mutex cannot be released from another
    // thread.
    EXPECT_EQ(api->UnlockDeviceApi(), S_OK);
    std::thread again([&] {
        waited = other->LockDeviceApi();
        // The thread gives the mutex back before it ends, as a mutex left by a finished thread
        // would count as abandoned.
        other->UnlockDeviceApi();
    });
    again.join();
    EXPECT_EQ(waited, S_OK);
    delete other;

    // Built without a port there is no mutex: nothing is sent.
    CKVXScanAPI* bare = nullptr;
    ASSERT_EQ(CKVXScanAPI::Create(portName.c_str(), nullptr, 100, nullptr, &bare), S_OK);
    std::vector<BYTE> request = InlineBlock({0, 0, 0, 0, 0, 0}, 0);
    std::vector<BYTE> output(26);
    DWORD returned = 0;
    EXPECT_EQ(bare->FakeScanner_PassThrough(5, request.data(), 40, output.data(), 26, &returned),
              HRESULT(0x80070015));
    EXPECT_EQ(bare->UnlockDeviceApi(), HRESULT(0x80070015));
    delete bare;
}

TEST_F(DeviceCommandTest, SettersKeepTheSettingsAndTheRowFillsAMissingHeight) {
    EXPECT_EQ(api->FakeScanner_SetXYResolution(300, 200), S_OK);
    EXPECT_EQ(api->FakeScanner_SetSelectionArea(1, 2, 300, 0), S_OK);
    // A height of 0 is filled in from the row's length in thousandths of an inch and the vertical
    // resolution, here 200 and not 300. Row 3 gives 11692 * 200 / 1000 = 2338 after integer
    // division, and row 23 below gives 3400.
    EXPECT_EQ(api->m_lHeight, 11692 * 200 / 1000);
    api->SetModelIndex(23);
    EXPECT_EQ(api->FakeScanner_SetSelectionArea(1, 2, 300, 0), S_OK);
    EXPECT_EQ(api->m_lHeight, 17000 * 200 / 1000);
    // A height that is given wins over the row's.
    EXPECT_EQ(api->FakeScanner_SetSelectionArea(1, 2, 300, 40), S_OK);
    EXPECT_EQ(api->m_lHeight, 40);
    api->FakeScanner_SetDataType(3);
    api->FakeScanner_SetContrast(-5);
    api->FakeScanner_SetIntensity(4);
    EXPECT_EQ(api->m_lDataType, 3);
    EXPECT_EQ(api->m_lContrast, -5);
    EXPECT_EQ(api->m_lIntensity, 4);
    EXPECT_EQ(api->FakeScanner_IsFeederAbsent(), S_OK);
    EXPECT_EQ(api->UnnamedOperation6(), E_NOTIMPL);
    EXPECT_EQ(api->UnnamedOperation21(), S_OK);
    api->m_bFeederSelected = TRUE;
    // 5 is 1 with bit 4 added, the duplex bit of the WIA document handling values. Without it the
    // pending flag is still set, but no back side is reported.
    api->m_lDocumentHandling = 5;
    api->m_bBackSidePending = TRUE;
    EXPECT_TRUE(api->FakeScanner_IsBackSidePending());
    api->m_lDocumentHandling = 1;
    EXPECT_FALSE(api->FakeScanner_IsBackSidePending());
}

TEST_F(DeviceCommandTest, ConstructionMakesTheSharedErrorLogMapping) {
    EXPECT_TRUE(api->HasErrorLogMapping());
    HANDLE m = OpenFileMappingA(FILE_MAP_READ, FALSE, "Global\\KVX_ERPLOT6_MAPFILE");
    // Stops the test on null, so the CloseHandle below always has a valid handle. The mutex check
    // goes on after a failure and therefore guards its close.
    ASSERT_NE(m, nullptr);
    CloseHandle(m);
    // The name ends in the tail of the port name, so it is one name for all who open the same
    // port.
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, ("Global\\P" + wiadrv::PortTail(portName)).c_str());
    EXPECT_NE(mutex, nullptr);
    if (mutex) CloseHandle(mutex);
}

}  // namespace
