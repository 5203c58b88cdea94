// The command emulation: fixed answers, sense kinds, the job file at OBJECT POSITION, and
// the trace log.
#include <thread>

#include "job_test_support.h"

using jobtest::Cmd;
using jobtest::JobTest;

namespace {

class CommandsTest : public JobTest {
protected:
    // Takes the command by value and returns it, because the record points into the command's own
    // buffers and the answer is written there. The expected 1 holds for refused commands too; the
    // outcome is found in the status block.
    Cmd Run(Cmd c) {
        const SCSI_ESCAPE_COMMAND r = c.Record();
        EXPECT_EQ(1, func().CommandExec(r));
        return c;
    }
    // The object is made on first use, not in SetUp, because it reads the settings file and sets
    // up tracing in its constructor. A test has to write its log mode before the first call of Run
    // or func.
    CJobScanFunc& func() {
        if (!func_) func_ = std::make_unique<CJobScanFunc>();
        return *func_;
    }
    // Request status 4 reports an error with sense data, and 0xF0 is the SCSI code for a current
    // error in the fixed format. Key, code and qualifier then say which error it was.
    void ExpectSense(const Cmd& c, BYTE key, BYTE asc, BYTE ascq, const char* what) {
        EXPECT_EQ(4u, c.Request()) << what;
        EXPECT_EQ(0xF0, c.Code()) << what;
        EXPECT_EQ(key, c.Key()) << what;
        EXPECT_EQ(asc, c.Asc()) << what;
        EXPECT_EQ(ascq, c.Ascq()) << what;
    }
    std::unique_ptr<CJobScanFunc> func_;
};

TEST_F(CommandsTest, InquiryStandardRecordAndVitalProductPage) {
    Cmd standard = Run(Cmd({0x12, 0, 0, 0, 36}, 36, 0xEE));
    EXPECT_EQ(1u, standard.Request());
    const BYTE head[8] = {0x06, 0x00, 0x02, 0x02, 0x5B, 0x00, 0x00, 0x10};
    EXPECT_EQ(0, std::memcmp(standard.data.data(), head, 8));
    // Three blank-padded fields: 8 characters for the vendor, 16 for the product and 4 for the
    // revision, which together fill bytes 8 to 35.
    EXPECT_EQ("MELKORA vq-5100QZ       0500", std::string(standard.data.begin() + 8, standard.data.begin() + 36));

    Cmd full = Run(Cmd({0x12, 0, 0, 0, 100}, 100, 0xEE));
    EXPECT_EQ(0x03, full.data[44]);
    EXPECT_EQ(0x0C, full.data[45]);
    // The buffer was filled with 0xEE, so the zeros prove that the rest of the requested length is
    // cleared and not merely left out.
    for (size_t i = 46; i < 100; ++i) EXPECT_EQ(0, full.data[i]) << i;

    Cmd page = Run(Cmd({0x12, 1, 0xF0, 0, 200}, 200, 0xEE));
    EXPECT_EQ(1u, page.Request());
    const BYTE first[16] = {0x06, 0xF0, 0x02, 0x00, 0x8B, 0x02, 0x58, 0x02,
                            0x58, 0x11, 0x02, 0x58, 0x02, 0x58, 0x00, 0x32};
    EXPECT_EQ(0, std::memcmp(page.data.data(), first, 16));
    const BYTE tail[] = {0xFF, 0x00, 0x02, 0x42, 0x04, 0xA8, 0x49, 0x08, 0xC3};
    EXPECT_EQ(0, std::memcmp(page.data.data() + 91, tail, sizeof(tail)));
    EXPECT_EQ(0xC8, page.data[120]);
    EXPECT_EQ(0x89, page.data[118]);
    for (size_t i = 121; i < 200; ++i) EXPECT_EQ(0, page.data[i]) << "byte " << i;

    // Never more than the data length.
    std::vector<BYTE> buffer(20, 0xEE);
    Cmd small({0x12, 1, 0xF0, 0, 10}, 0);
    // Run would use the command's own data buffer; here the record names a 20-byte buffer but
    // announces only 10 bytes. Byte 9 must be written and byte 10 must keep its fill.
    const SCSI_ESCAPE_COMMAND r = small.Record(buffer.data(), 10);
    func().CommandExec(r);
    EXPECT_EQ(0x06, buffer[0]);
    EXPECT_EQ(0x11, buffer[9]);
    EXPECT_EQ(0xEE, buffer[10]);
}

TEST_F(CommandsTest, IllegalRequestsAnswerInvalidField) {
    Cmd vpd80 = Run(Cmd({0x12, 1, 0x80, 0, 32}, 32, 0xEE));
    ExpectSense(vpd80, 5, 0x24, 0x00, "INQUIRY page 0x80");
    EXPECT_EQ(std::vector<BYTE>(32, 0), vpd80.data) << "the buffer stays cleared";
    // Commands that the emulation does not answer are refused with sense key 5 and code 0x24, the
    // SCSI report for an invalid field in the command, as is a known command with a data type or
    // page flag it does not handle.
    const struct {
        const char* what;
        std::initializer_list<BYTE> cdb;
    } cases[] = {
        {"REQUEST SENSE", {0x03, 0, 0, 0, 18}},
        {"RESERVE UNIT", {0x16}},
        {"RELEASE UNIT", {0x17}},
        {"READ type 0x81", {0x28, 0, 0x81}},
        {"INQUIRY byte 1 = 2", {0x12, 2, 0xF0}},
    };
    for (const auto& c : cases) ExpectSense(Run(Cmd(c.cdb, 18)), 5, 0x24, 0x00, c.what);
}

TEST_F(CommandsTest, ReadAndHardwareStatusAnswers) {
    // Bytes 6 to 8 hold the transfer length, 0x001000 or 4096. The command reports success but
    // leaves the buffer as it was, so a caller cannot take the status as proof of data.
    Cmd image = Run(Cmd({0x28, 0, 0x00, 0, 0, 0, 0, 0x10, 0}, 4096, 0xAB));
    EXPECT_EQ(1u, image.Request());
    EXPECT_EQ(std::vector<BYTE>(4096, 0xAB), image.data) << "image data is never returned";

    EXPECT_EQ(std::vector<BYTE>(16, 0), Run(Cmd({0x28, 0, 0x80}, 16, 0xAB)).data);
    EXPECT_EQ(std::vector<BYTE>(16, 0xAB), Run(Cmd({0x28, 0, 0x84}, 16, 0xAB)).data);
    // Eight bytes are written and the last two keep their fill, which marks the end of the answer.
    Cmd status87 = Run(Cmd({0x28, 0, 0x87}, 10, 0xAB));
    EXPECT_EQ((std::vector<BYTE>{0, 0, 0x11, 0, 0, 0, 0, 0, 0xAB, 0xAB}), status87.data);
    // The setting stays in the object between commands, so this works only because Run uses the
    // same object each time. Byte 1 of the answer then changes from 0 to 0x80.
    Run(jobtest::ModeSelectCmd({0x2A, 6, 0xC0}));
    EXPECT_EQ(0x80, Run(Cmd({0x28, 0, 0x87}, 8, 0xAB)).data[1]) << "vertical line detection on";

    EXPECT_EQ(std::vector<BYTE>(40, 0), Run(Cmd({0xC2}, 40, 0xAB)).data);
    // The buffers here are a little longer than the answers, 70 bytes for 64, 130 for 128 and 10
    // for 8, so that a byte written too far shows as a lost 0xAB.
    Cmd c3 = Run(Cmd({0xC3}, 70, 0xAB));
    EXPECT_EQ(std::vector<BYTE>(64, 0), std::vector<BYTE>(c3.data.begin(), c3.data.begin() + 64));
    EXPECT_EQ(0xAB, c3.data[64]);
    Cmd c4 = Run(Cmd({0xC4}, 130, 0xAB));
    EXPECT_EQ(0, c4.data[127]);
    EXPECT_EQ(0xAB, c4.data[128]);
    Cmd c5 = Run(Cmd({0xC5}, 10, 0xAB));
    EXPECT_EQ(0, c5.data[7]);
    EXPECT_EQ(0xAB, c5.data[8]);
    EXPECT_EQ(std::vector<BYTE>(10, 0xAB), Run(Cmd({0xC5, 0, 1}, 10, 0xAB)).data);
    // An answer of 128 bytes is cut to the 4 bytes the caller has room for.
    Cmd shortC4 = Run(Cmd({0xC4}, 4, 0xAB));
    EXPECT_EQ(std::vector<BYTE>(4, 0), shortC4.data);

    // Commands that are simply done.
    for (BYTE op : {0x00, 0x1A, 0x1B, 0x2A, 0xC1, 0xF1, 0xF2}) {
        Cmd c = Run(Cmd({op, 0, 0xA0}, 8, 0xAB));
        EXPECT_EQ(1u, c.Request()) << std::hex << int(op);
        EXPECT_EQ(std::vector<BYTE>(8, 0xAB), c.data) << std::hex << int(op);
    }
}

// Byte 4 carries the length of the text in a single byte, so the text may have at most 255
// characters.
Cmd SendDiagnostic(const std::string& text) {
    Cmd c({0x1D, 0, 0, 0, static_cast<BYTE>(text.size())}, text.size());
    std::copy(text.begin(), text.end(), c.data.begin());
    return c;
}

TEST_F(CommandsTest, DiagnosticTextsAreAnsweredOnce) {
    EXPECT_EQ(std::vector<BYTE>(24, 0), Run(Cmd({0x1C, 0, 0, 0, 24}, 24, 0xAB)).data) << "nothing sent";

    // The blank at the end belongs to the text: it makes up the 16 bytes that are compared, and
    // without it, as tried further down, nothing matches.
    EXPECT_EQ(1u, Run(SendDiagnostic("GET FIRMVERSION ")).Request());
    Cmd firm = Run(Cmd({0x1C, 0, 0, 0, 24}, 24, 0xAB));
    EXPECT_EQ(1u, firm.Request());
    EXPECT_EQ("0R00", std::string(firm.data.begin(), firm.data.begin() + 4));
    EXPECT_EQ(std::vector<BYTE>(12, 0xFF), std::vector<BYTE>(firm.data.begin() + 4, firm.data.begin() + 16));
    EXPECT_EQ(std::vector<BYTE>(8, 0), std::vector<BYTE>(firm.data.begin() + 16, firm.data.end()));
    // Reading the answer uses it up. A second read without a new text gives zeros, just like a
    // read before any text was sent.
    EXPECT_EQ(std::vector<BYTE>(24, 0), Run(Cmd({0x1C, 0, 0, 0, 24}, 24, 0xAB)).data) << "second answer";

    Run(SendDiagnostic("FIRST READ DATE "));
    EXPECT_EQ((std::vector<BYTE>{0x00, 0x63, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0}),
              Run(Cmd({0x1C}, 9, 0xAB)).data);

    // The EEPROM image, from its first byte whatever address follows the text.
    Run(SendDiagnostic(std::string("DEBUG,E2T,RED  W") + "\x01\x00\x00\x10"));
    Cmd eeprom = Run(Cmd({0x1C}, 600, 0xAB));
    EXPECT_EQ((std::vector<BYTE>{0x4C, 0x2A, 0x43, 0x2D, 0x21, 0x1C}),
              std::vector<BYTE>(eeprom.data.begin() + 0x0E, eeprom.data.begin() + 0x14));
    EXPECT_EQ(0x88, eeprom.data[0x1DB]);
    EXPECT_EQ(0x40, eeprom.data[0x1D7]);
    EXPECT_EQ(0x03, eeprom.data[0x12D]);
    size_t nonZero = 0;
    for (BYTE b : eeprom.data) nonZero += b != 0;
    // Only nine positions are compared above; the count covers all 600 bytes, so a stray value
    // anywhere else would make it more than 38.
    EXPECT_EQ(38u, nonZero);

    Run(SendDiagnostic("GET FIRMVERSION"));  // 15 bytes match nothing
    EXPECT_EQ(std::vector<BYTE>(24, 0), Run(Cmd({0x1C}, 24, 0xAB)).data);
    Run(SendDiagnostic("READ COUNT      "));
    EXPECT_EQ(std::vector<BYTE>(24, 0), Run(Cmd({0x1C}, 24, 0xAB)).data);
}

TEST_F(CommandsTest, ObjectPositionWritesTheJobFile) {
    Cmd position = Run(Cmd({0x31, 0, 0, 0, 0, 0, 0, 0, 0}, 0));
    // This sense is how a written job file is reported, so success looks like an error to the
    // caller. Only the qualifier differs from the failure case, 0x03 here against 0x01 when the
    // file could not be written.
    ExpectSense(position, 3, 0x80, 0x03, "job file written");
    const std::string golden =
        testsupport::read_file(testsupport::from_program_folder(JOBFILE_GOLDEN_FOLDER) + "/default_job.json");
    EXPECT_EQ(golden, jobtest::read_windows_file(jobtest::job_file()));
    // The object keeps the same text that went to the file, which lets a test look at the job even
    // when writing fails.
    EXPECT_EQ(golden, func().LastJson());

    // A later job of the same process replaces the file.
    Run(jobtest::SetWindowCmd(2, [](BYTE* w) { w[2] = 0x02, w[3] = 0x58; }));
    ExpectSense(Run(Cmd({0x31}, 0)), 3, 0x80, 0x03, "second job");
    const std::string second = jobtest::read_windows_file(jobtest::job_file());
    EXPECT_NE(std::string::npos, second.find("{\"attribute\":\"resolution\",\"values\":{\"value\":\"400\"}}"));
    EXPECT_NE(std::string::npos, second.find("\"source\":\"feeder\"}"));
}

TEST_F(CommandsTest, ObjectPositionWithoutTheTmpFolderIsAPaperJam) {
    // The job folder has to exist beforehand. Without it the command reports qualifier 0x01 and
    // does not create the folder itself.
    std::filesystem::remove_all(plat::map_path(jobtest::tmp_folder()));
    ExpectSense(Run(Cmd({0x31}, 0)), 3, 0x80, 0x01, "no Tmp folder");
    EXPECT_FALSE(std::filesystem::exists(plat::map_path(jobtest::tmp_folder()))) << "the folder is not made";
    EXPECT_FALSE(func().LastJson().empty()) << "the text is kept";
}

TEST_F(CommandsTest, ShellLibraryFailuresAreTraced) {
    jobtest::write_log_mode(1);
    // The object has to be made while shell32 still loads, because its constructor needs the
    // library to find the settings file. Made later, it would have tracing off and the lines
    // expected below would be missing.
    func();
    plat::module_set_load_failure("shell32", true);
    ExpectSense(Run(Cmd({0x31}, 0)), 3, 0x80, 0x01, "no shell32");
    // The load failure has to be lifted first, or the library would fail again before the missing
    // entry point is noticed.
    plat::module_set_load_failure("shell32", false);
    plat::module_set_proc_failure("shell32", "SHGetSpecialFolderPathA", true);
    ExpectSense(Run(Cmd({0x31}, 0)), 3, 0x80, 0x01, "no entry");
    const std::string log = testsupport::read_file(jobtest::trace_file());
    const size_t two = log.find("-sendTask- GetSettingFilePath() return FALSE 2\n");
    const size_t one = log.find("-sendTask- GetSettingFilePath() return FALSE 1\n");
    EXPECT_NE(std::string::npos, two) << log;
    EXPECT_NE(std::string::npos, one) << log;
    // The two numbers tell the causes apart: 2 for a library that does not load and 1 for a
    // missing entry point. The order in the log follows the order of the two jobs.
    EXPECT_LT(two, one);
    EXPECT_FALSE(std::filesystem::exists(plat::map_path(jobtest::job_file())));

    // Without the library at construction there is no settings file: tracing stays off.
    plat::module_set_load_failure("shell32", true);
    CJobScanFunc off;
    EXPECT_TRUE(off.SettingFilePath().empty());
    EXPECT_EQ(0, off.LogMode());
}

// The lines of a trace file.
std::vector<std::string> Lines(const std::string& text) {
    // Splits at line feeds and keeps blank lines, while a line feed at the very end adds no extra
    // entry: "a\n\nb\n" gives "a", "" and "b".
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

TEST_F(CommandsTest, TraceLinesCarryTimeAndThread) {
    jobtest::write_log_mode(1);
    SYSTEMTIME t = {};
    t.wYear = 2019, t.wMonth = 1, t.wDay = 19, t.wHour = 9, t.wMinute = 5, t.wSecond = 3, t.wMilliseconds = 7;
    // With the time fixed, every expected line can carry the same stamp. Each part is padded with
    // zeros, so 9:05:03 and 7 milliseconds become 09:05:03:007.
    ASSERT_TRUE(plat::clock_set_local_time(t));
    EXPECT_EQ(1, func().LogMode());
    EXPECT_TRUE(std::filesystem::is_directory(jobtest::trace_folder()));

    DWORD thread = 0;
    // The command runs on another thread to show that the number in brackets is that of the
    // calling thread. After the join its id can be read and its lines come first in the file.
    std::thread([&] {
        thread = GetCurrentThreadId();
        Run(jobtest::SetWindowCmd(1, [](BYTE*) {}));
    }).join();
    const std::string prefix = "2019/01/19 09:05:03:007 [" + std::to_string(thread) + "] ";
    Run(Cmd({0xC1}, 0));
    Run(Cmd({0x12, 1, 0x80}, 8));
    Run(Cmd({0x2A, 0, 0x00}, 8));  // SEND of another data type: not traced
    Run(Cmd({0x28, 0, 0x81}, 8));  // an unknown READ: not traced
    Run(Cmd({0x2A, 0, 0xA0}, 8));
    Run(Cmd({0xF2}, 0));
    const std::string main = "2019/01/19 09:05:03:007 [" + std::to_string(GetCurrentThreadId()) + "] ";
    // The imprinter and restart commands write a blank line after each of their lines. The refused
    // INQUIRY puts its reason between its two lines, and the two untraced commands leave no gap.
    const std::vector<std::string> expected = {
        prefix + "-In SetWindow-",
        prefix + "-Out SetWindow-",
        main + "-In Imprinter-",
        "",
        main + "-Out Imprinter-",
        "",
        main + "-In Inquiry-",
        main + "Inquiry return FALSE 3",
        main + "-Out Inquiry-",
        main + "-In Send-",
        main + "-Out Send-",
        main + "-In DeviceRestart-",
        "",
        main + "-Out DeviceRestart-",
        "",
    };
    EXPECT_EQ(expected, Lines(testsupport::read_file(jobtest::trace_file())));
}

TEST_F(CommandsTest, TraceNamesOfEveryCommand) {
    jobtest::write_log_mode(1);
    const struct {
        std::initializer_list<BYTE> cdb;
        const char* name;
    } cases[] = {
        {{0x00}, "TestUnitReady"}, {{0x12}, "Inquiry"}, {{0x15}, "ModeSelect"}, {{0x1A}, "ModeSense"},
        {{0x1B}, "Scan"}, {{0x1C}, "ReceiveDiagnosticResult"}, {{0x1D}, "SendDiagnostic"},
        {{0x24}, "SetWindow"}, {{0x28, 0, 0x00}, "Read"}, {{0x28, 0, 0x80}, "Read80"},
        {{0x28, 0, 0x84}, "Read84"}, {{0x28, 0, 0x87}, "Read87"}, {{0x31}, "ObjectPosition"},
        {{0xC2}, "GetHardwareStatus"}, {{0xC3}, "GetHardwareStatus2"}, {{0xC4}, "GetHardwareStatus3"},
        {{0xC5}, "GetHardwareStatus4"}, {{0xF1}, "ScannerControl"},
    };
    for (const auto& c : cases) {
        // Starting without a file in each round makes the count of two lines exact, and a missing
        // file is no error for remove. The commands that add blank lines are left out of the
        // table, since they would give more than two.
        std::filesystem::remove(jobtest::trace_file());
        Run(Cmd(c.cdb, 8));
        const std::vector<std::string> lines = Lines(testsupport::read_file(jobtest::trace_file()));
        ASSERT_EQ(2u, lines.size()) << c.name;
        EXPECT_NE(std::string::npos, lines[0].find(std::string("] -In ") + c.name + "-")) << lines[0];
        EXPECT_NE(std::string::npos, lines[1].find(std::string("] -Out ") + c.name + "-")) << lines[1];
    }
}

TEST_F(CommandsTest, LogModeSettings) {
    // No settings file: off, nothing written.
    Run(Cmd({0x00}, 0));
    // The first Run made the object without a settings file, which has to mean mode 0 and not even
    // a trace folder.
    EXPECT_EQ(0, func().LogMode());
    EXPECT_FALSE(std::filesystem::exists(jobtest::trace_folder()));

    // LOGMODE 2 deletes the older log when the object is made.
    jobtest::write_log_mode(2);
    // The folder and the old logs have to exist before the object is made, because the deletion
    // happens in its constructor.
    std::filesystem::create_directories(jobtest::trace_folder());
    testsupport::write_file(jobtest::trace_folder() + "/vq-5100QZ_QZManager.log", "old");
    testsupport::write_file(jobtest::trace_folder() + "/QZManager_OutputJSON.log", "kept\n");
    CJobScanFunc two;
    EXPECT_EQ(2, two.LogMode());
    EXPECT_FALSE(std::filesystem::exists(jobtest::trace_folder() + "/vq-5100QZ_QZManager.log"));
    // Position 0 means that the old text still stands at the start of the file, so only the other
    // log was deleted.
    EXPECT_EQ(0u, testsupport::read_file(jobtest::trace_file()).find("kept\n")) << "the trace file is appended to";

    // The value is kept in 16 bits.
    jobtest::write_log_mode(65536);
    // 65536 is 0x10000, whose low 16 bits are zero, so this large value switches tracing off.
    EXPECT_EQ(0, CJobScanFunc().LogMode());

    // A trace folder that cannot be made (the temporary folder is a file) switches tracing off.
    jobtest::write_log_mode(1);
    const std::string temp = plat::temp_folder();
    std::filesystem::remove_all(temp);
    // A plain file in place of the temporary folder makes it impossible to create a folder below
    // it.
    testsupport::write_file(temp, "");
    CJobScanFunc blocked;
    // The settings ask for mode 1, but the object falls back to 0, so that later trace calls do
    // nothing instead of failing each time.
    EXPECT_EQ(0, blocked.LogMode());
    blocked.WriteTraceLine("not written");
    EXPECT_TRUE(std::filesystem::is_regular_file(temp));
}

}  // namespace
