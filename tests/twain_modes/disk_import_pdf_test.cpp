// PDF files through the converter pipe (with the fake converter program), and the task
// file written from the template beside the module.
#include <gtest/gtest.h>
#include <picojson.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DiskImportCore.h"
#include "DiskImportFiles.h"
#include "disk_import_support.h"
#include "test_root.h"
#include "ui/ui.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/pipes.h"
#include "win32/registry.h"

namespace {

using CDiskImport::CCore;
using CDiskImport::CMyNamedPipe;
using CDiskImport::CSupply;
using testsupport::read_file;
using testsupport::write_file;
namespace fs = std::filesystem;

// Answering a box with this command id makes the load return kResultSkipped, as the converter
// fault cases below show.
constexpr int kIgnore = 2;
const char* kInstall = "C:\\Program Files\\Tavolin Capture";

// The page count appears twice, once in /Count and once as one /Type /Page object per page. Object
// 1 is the page tree, so pages are numbered from 2: Pdf(3) writes objects 2, 3 and 4. There is no
// cross-reference table, so a strict PDF reader may refuse the text.
std::string Pdf(int pages) {
    std::string s = "%PDF-1.4\n1 0 obj << /Type /Pages /Count " + std::to_string(pages) + " >> endobj\n";
    for (int i = 0; i < pages; ++i) s += std::to_string(i + 2) + " 0 obj << /Type /Page /Parent 1 0 R >> endobj\n";
    return s + "%%EOF\n";
}

// Fixture with its own module folder inside the temporary root, holding a converter and a
// template, so a test can damage either without touching the shipped files. Message boxes are
// recorded in m_boxes and answered at once. The core is one object per process, reached through
// TheCore(), which is why each test ends by destroying it.
class DiskPdfTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        m_in = root() + "/in";
        m_mod = root() + "/module";
        fs::create_directories(m_in);
        fs::create_directories(m_mod);
        fs::create_symlink(testsupport::from_program_folder(FAKE_PDF_CONVERTER), m_mod + "/TVIPConvertPDF");
        fs::copy_file(testsupport::from_program_folder("SampleFile_ScannerSettingInfo.json"),
                      m_mod + "/SampleFile_ScannerSettingInfo.json");
        // A child process receives its environment when it is created, so this has to be set
        // before the first load starts the converter. The folder is also where Script() writes and
        // ConverterLog() reads.
        setenv("FAKE_CONVERTER_DIR", m_mod.c_str(), 1);
        // Without this hook a box would wait for a user. It copies the text of control 3002 into
        // m_boxes, then sends the Ignore command to close the box. The lambda captures the
        // fixture, so it must be removed before the fixture goes away.
        plat::ui_set_dialog_hook([this](HWND dialog, UINT) {
            char text[4096] = "";
            GetDlgItemTextA(dialog, 3002, text, sizeof(text));
            m_boxes.push_back(text);
            SendMessageA(dialog, WM_COMMAND, WPARAM(kIgnore), 0);
        });
    }
    // The core goes first, while the hook, the environment and the folders are still there for
    // anything it does on the way out. The base class comes last because it owns the root folder.
    void TearDown() override {
        CDiskImport::DestroyCore();  // closes the pipe: the converter ends
        plat::ui_set_dialog_hook(nullptr);
        unsetenv("FAKE_CONVERTER_DIR");
        testsupport::RootedTest::TearDown();
    }
    TW_UINT16 Control(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) {
        return CDiskImport::ExtraModeEntry(&m_app, DG_CONTROL, DAT, MSG, data);
    }
    // Reading the status also resets it, so a second call in a row gives 0. Store the value if it
    // is needed twice.
    TW_UINT16 Condition() {
        TW_STATUS status{};
        Control(DAT_STATUS, MSG_GET, &status);
        return status.ConditionCode;
    }
    // The first entry call creates the core, so a plain status request is enough to bring it up.
    // The module folder belongs to that new core and is set again whenever a test has destroyed
    // the old one.
    CCore& Core() {
        if (!CDiskImport::TheCore()) {
            Condition();
            CDiskImport::SetModuleFolder(m_mod);
        }
        return *CDiskImport::TheCore();
    }
    // The cast to a reference throws std::bad_cast if some other supply is installed, so a test
    // cannot go on with the wrong object.
    CSupply& Supply() { return dynamic_cast<CSupply&>(Core().Supply()); }
    // It returns void because ASSERT_EQ leaves the function with a bare return. The stored size
    // counts the terminating zero, as REG_SZ data should, so an empty value is one byte long.
    static void SetInstallLocation(const char* value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KVX\\Tavolin Capture", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1));
        RegCloseKey(key);
    }
    void Script(const std::string& words) { write_file(m_mod + "/script", words); }
    // The file is read afresh on each call, because the converter is another process that adds
    // lines while the test runs.
    std::vector<std::string> ConverterLog() {
        std::vector<std::string> lines;
        std::istringstream in(read_file(m_mod + "/converter.log"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Adds one for each log line that starts with `head`. The trailing space in heads such as
    // "sent BMP " keeps longer words with the same beginning from being counted.
    int Count(const std::string& head) {
        int n = 0;
        for (const std::string& l : ConverterLog()) n += l.compare(0, head.size(), head) == 0;
        return n;
    }
    // Loads one page. Calling it again with the same PDF name gives the next page, so three calls
    // walk through a three-page file. The companion path is emptied so that nothing from an
    // earlier record is used.
    TW_UINT16 Load(const std::string& name) {
        Core().m_currentImagePath = m_in + "/" + name;
        Core().m_companionPath.clear();
        return Supply().LoadImageFile();
    }
    // The supply keeps the prefix as a Windows path; the mapped form is what std::filesystem can
    // look up on the host.
    std::string Prefix() { return plat::map_path(Supply().m_pdfPrefix); }

    TW_IDENTITY m_app{};
    std::string m_in, m_mod;
    std::vector<std::string> m_boxes;
};

// ---- The pipe object, with the test as the converter ----

class PipeEnds {
public:
    // The order lets a single thread play both ends: the server must exist before its name can be
    // opened, and with the client already connected WaitClient returns instead of blocking.
    PipeEnds() {
        EXPECT_EQ(server.OpenServer(), 0);
        client = CreateFileA(("\\\\.\\pipe\\" + server.Name()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(client, INVALID_HANDLE_VALUE);
        EXPECT_EQ(server.WaitClient(), 0);  // the client came first: ERROR_PIPE_CONNECTED
    }
    // HangUp() resets the handle to INVALID_HANDLE_VALUE, so a client that has already hung up is
    // not closed a second time here.
    ~PipeEnds() {
        if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    }
    void Put(const std::string& bytes) {
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(client, bytes.data(), DWORD(bytes.size()), &n, nullptr));
    }
    // One ReadFile may deliver fewer bytes than asked for, so reading goes on until `size` bytes
    // are there or a read fails. The result is then cut to what really came, which makes a short
    // message show up as a mismatch.
    std::string Take(size_t size) {
        std::string out(size, '\0');
        size_t got = 0;
        DWORD n = 0;
        while (got < size && ReadFile(client, &out[got], DWORD(size - got), &n, nullptr)) got += n;
        out.resize(got);
        return out;
    }
    void HangUp() {
        CloseHandle(client);
        client = INVALID_HANDLE_VALUE;
    }
    CMyNamedPipe server;
    HANDLE client = INVALID_HANDLE_VALUE;
};

TEST(DiskPipe, HandshakeGoesOutAsNineBytesAndPassesOverShortLines) {
    testsupport::TempRoot root;
    PipeEnds ends;
    // 24 is the length of the literal; whatever follows it in the name is left unchecked.
    EXPECT_EQ(ends.server.Name().compare(0, 24, "Tavolin_IP_TVConvertPDF_"), 0);
    int result = 99;
    // InitClient sends its line and then waits for a reply, so it needs its own thread while the
    // test answers as the converter. `result` is read after the join, when that thread can no
    // longer write it.
    std::thread init([&] { result = ends.server.InitClient(); });
    // A line is five decimal digits giving the text length, then the text without a terminator:
    // "INIT" has 4 characters, so 5 + 4 = 9 bytes travel.
    EXPECT_EQ(ends.Take(9), "00004INIT");
    ends.Put("00003OK!");  // shorter than "ERR n": passed over
    ends.Put("00005ERR 3");
    init.join();
    EXPECT_EQ(result, 0);
}

// A good line returns its text length, and a refusal returns a negative code with the text
// emptied: -2 for a length that is not all decimal digits, -3 for one that is too small, -4 for
// text that ends early, -5 for one that is too large. The upper limit lies between the last two
// rows: 999 is taken, 1000 is refused. Of these refusals, -5 is the one that also closes the pipe.
TEST(DiskPipe, ReceivedLinesAndTheirRefusals) {
    struct Case {
        std::string bytes;
        int result;
        std::string text;
        bool stillOpen;
    } cases[] = {
        {"00005ERR 0", 5, "ERR 0", true},
        {"00002ab", -3, "", true},
        {"0x005ERR 0", -2, "", true},
        {"00009BMP", -4, "", true},  // the text ends early: the sender hung up
        {"05000" + std::string(5000, 'B'), -5, "", false},
        {"01000" + std::string(1000, 'B'), -5, "", false},
        {"00999" + std::string(999, 'B'), 999, std::string(999, 'B'), true},
    };
    for (const Case& c : cases) {
        testsupport::TempRoot root;
        PipeEnds ends;
        ends.Put(c.bytes);
        // "00009BMP" promises nine characters and brings three. With the client still connected
        // the reader would wait for the other six, so the end of the text has to be a hang-up.
        if (c.result == -4) ends.HangUp();
        // The old content shows that a refused line empties the string instead of leaving it as it
        // was.
        std::string text = "old";
        EXPECT_EQ(ends.server.RecvLine(&text), c.result) << c.bytes.substr(0, 12);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(ends.server.IsOpen(), c.stillOpen) << c.bytes.substr(0, 12);
    }
    // No server was opened on this object: receiving and sending answer -1, while the handshake
    // reports its failure as 1.
    CMyNamedPipe closed;
    std::string text;
    EXPECT_EQ(closed.RecvLine(&text), -1);
    EXPECT_EQ(closed.SendLine("INIT"), -1);
    EXPECT_EQ(closed.InitClient(), 1);
}

// ---- Pages through the fake converter ----

TEST_F(DiskPdfTest, ThreePagesOneAheadThenASecondPdfOnTheSameConverter) {
    SetInstallLocation(kInstall);
    // The leading ";" is the point of this value: joining the install folder and the old path with
    // another ";" would leave an empty entry between them.
    SetEnvironmentVariableA("Path", ";C:\\old");
    write_file(m_in + "/doc.pdf", Pdf(3));
    write_file(m_in + "/two.pdf", Pdf(2));
    CSupply& s = Supply();

    ASSERT_EQ(Load("doc.pdf"), 0);
    const std::string prefix = Prefix();
    EXPECT_EQ(s.m_pdfPrefix.compare(0, 8, "C:\\Temp\\"), 0);
    // The first request took two answers: page 1 is loaded and deleted, page 2 waits.
    EXPECT_EQ(Core().m_page.width, 8u);
    // The first grey value tells which page was loaded: 40 times the page number, so 40, 80 and
    // 120 for the three pages.
    EXPECT_EQ(Core().m_page.data[0], 40);
    EXPECT_FALSE(fs::exists(prefix + "_p1.bmp"));
    EXPECT_TRUE(fs::exists(prefix + "_p2.bmp"));
    EXPECT_EQ(plat::map_path(s.m_pdfNextPagePath), prefix + "_p2.bmp");
    // This counts the page already fetched and waiting, not the rest of the document: two pages of
    // doc.pdf are still to come, yet the answer is 1.
    EXPECT_EQ(s.PagesRemaining(), 1u);
    // The converter had the install folder before the old "Path", without a second ";",
    // and the module's own "Path" is back at once.
    EXPECT_EQ(Count(std::string("path ") + kInstall + ";C:\\old"), 1);
    char path[64] = "";
    GetEnvironmentVariableA("Path", path, sizeof(path));
    EXPECT_STREQ(path, ";C:\\old");

    // Each load takes the page that waits, deletes its file and asks for the one after it.
    for (int page = 2; page <= 3; ++page) {
        ASSERT_EQ(Load("doc.pdf"), 0) << page;
        EXPECT_EQ(Core().m_page.data[0], 40 * page);
        EXPECT_FALSE(fs::exists(prefix + "_p" + std::to_string(page) + ".bmp"));
    }
    // "ERR 0" after page 3: no page waits, the file is done.
    EXPECT_TRUE(s.m_pdfNextPagePath.empty());
    EXPECT_EQ(s.PagesRemaining(), 0u);
    EXPECT_EQ(Count("sent BMP "), 3);

    ASSERT_EQ(Load("two.pdf"), 0);
    ASSERT_EQ(Load("two.pdf"), 0);
    EXPECT_EQ(s.PagesRemaining(), 0u);
    EXPECT_EQ(Count("start "), 1);  // no new process
    EXPECT_EQ(Count("recv INIT"), 2);  // one exchange per PDF
    // Three pages of doc.pdf and two of two.pdf make five in the whole log.
    EXPECT_EQ(Count("sent BMP "), 5);
    EXPECT_TRUE(m_boxes.empty());
    // Destroyed here, ahead of TearDown, so that the end of the converter can still be seen in its
    // log.
    CDiskImport::DestroyCore();
    // The converter ends in its own time, so the log is polled for up to 200 x 10 ms, about two
    // seconds, before the check.
    for (int i = 0; i < 200 && Count("exit") == 0; ++i) Sleep(10);
    EXPECT_EQ(Count("exit"), 1);  // the closed pipe ends the converter
}

TEST_F(DiskPdfTest, ListImportHandsOnEveryPdfPage) {
    SetInstallLocation(kInstall);
    write_file(m_in + "/doc.pdf", Pdf(3));
    write_file(m_in + "/two.pdf", Pdf(2));
    write_file(m_in + "/list.csv",
               "\"image\",\"side\",\"mark\",\"companion\"\n"
               "\"doc.pdf\",\"front\",\"0\",\"scan.dat\"\n"
               "\"two.pdf\",\"front\",\"0\",\"scan.dat\"\n");
    write_file(m_in + "/scan.dat", std::string(59, '\0'));
    CCore& core = Core();
    core.m_importPath = m_in + "/list.csv";
    TW_EXT_SCANNERINFO mode{'>', 0, 0, 1};
    ASSERT_EQ(Control(DAT_EXT_SCANNERINFO, MSG_SET, &mode), TWRC_SUCCESS);
    ASSERT_EQ(Control(DAT_USERINTERFACE, MSG_ENABLEDS, nullptr), TWRC_SUCCESS);
    // The levels restart at 40 with the second PDF, so a lost, repeated or swapped page shows up
    // at its index.
    const int levels[] = {40, 80, 120, 40, 80};
    for (int page = 0; page < 5; ++page) {
        // The buffer is larger than the 96 bytes of a page, so a single transfer call finishes
        // each page with TWRC_XFERDONE.
        std::vector<uint8_t> buffer(4096);
        TW_IMAGEMEMXFER x{};
        x.Memory.Length = TW_UINT32(buffer.size());
        x.Memory.TheMem = buffer.data();
        ASSERT_EQ(CDiskImport::ExtraModeEntry(&m_app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_XFERDONE) << page;
        EXPECT_EQ(testsupport::copy_of(x.BytesWritten), 96u);
        EXPECT_EQ(buffer[0], levels[page]) << page;
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(Control(DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        // 0xFFFF means that more pages follow without saying how many. After index 2 the next page
        // lies in the other PDF, so the answer has to look past the end of the current file; 0
        // comes after the fifth page.
        EXPECT_EQ(testsupport::copy_of(pending.Count), page < 4 ? 0xFFFF : 0) << page;
    }
    EXPECT_EQ(Count("start "), 1);
    EXPECT_TRUE(m_boxes.empty());
}

// The first four cases start a converter that misbehaves as scripted. The last one has no fault
// but an empty install location, and there no converter may be started at all. Whatever the cause,
// the user sees exactly one box.
TEST_F(DiskPdfTest, ConverterFaultsFailThePageWithBox6105) {
    struct Case {
        const char* fault;
        bool install;
    } cases[] = {{"long-length", true}, {"outside", true}, {"no-page", true}, {"no-answer", true}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // A converter left from the previous case would be used again, so the core is dropped
        // first; the log is then removed to let "start " be counted from zero.
        CDiskImport::DestroyCore();
        m_boxes.clear();
        fs::remove(m_mod + "/converter.log");
        Script(c.fault);
        SetInstallLocation(c.install ? kInstall : "");
        write_file(m_in + "/doc.pdf", Pdf(2));
        EXPECT_EQ(Load("doc.pdf"), CDiskImport::kResultSkipped);  // the box was answered Ignore
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_NE(m_boxes[0].find("Invalid or unsupported file format."), std::string::npos);
        EXPECT_EQ(Count("start "), c.install ? 1 : 0);
        // An over-long length closes the pipe here just as in the -5 rows of the pipe test.
        if (std::string(c.fault) == "long-length") {
            EXPECT_FALSE(Supply().m_pipe.IsOpen());
        }
        if (std::string(c.fault) == "outside") {
            // Refused and left alone: only the module's own page files are deleted.
            const std::string elsewhere = plat::map_path("C:\\Temp\\elsewhere_p1.bmp");
            EXPECT_TRUE(fs::exists(elsewhere));
            EXPECT_TRUE(Supply().m_pdfPagePath.empty());
        }
    }
}

// The page path must begin with the requested prefix, compared without regard to case, and must
// have something after it: the bare prefix is refused. The row with ".." begins correctly but
// resolves to C:\Windows\win.ini, so comparing the beginning is not enough. "ERR 0" is a success
// with an empty path, meaning that no further page comes.
TEST(DiskPipePrefix, PagesOutsideTheRequestedPrefixAreRefused) {
    testsupport::TempRoot root;
    struct Case {
        const char* answer;
        TW_UINT16 result;
        const char* path;
    } cases[] = {
        {"BMP C:\\Temp\\pfx_p1.bmp", 0, "C:\\Temp\\pfx_p1.bmp"},
        {"BMP c:\\temp\\PFX_p1.bmp", 0, "c:\\temp\\PFX_p1.bmp"},
        {"BMP C:\\Temp\\other.bmp", 6105, ""},
        {"BMP C:\\Temp\\pfx\\..\\..\\Windows\\win.ini", 6105, ""},
        {"BMP C:\\Temp\\pfx", 6105, ""},
        {"ERR 0", 0, ""},
        {"ERR 7", 6105, ""},
        {"HELLO", 9, ""},
    };
    for (const Case& c : cases) {
        CCore core;
        CSupply supply(core);
        // The pipe is opened and the prefix set by hand, so ConvertPdfRecvPage runs without a
        // converter process or a PDF.
        ASSERT_EQ(supply.m_pipe.OpenServer(), 0);
        HANDLE client = CreateFileA(("\\\\.\\pipe\\" + supply.m_pipe.Name()).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_EQ(supply.m_pipe.WaitClient(), 0);
        supply.m_pdfPrefix = "C:\\Temp\\pfx";
        char head[8];
        // Builds the length field of the pipe protocol: "ERR 0" has 5 characters and goes out as
        // "00005ERR 0".
        snprintf(head, sizeof(head), "%05u", unsigned(strlen(c.answer)));
        const std::string line = head + std::string(c.answer);
        DWORD n = 0;
        WriteFile(client, line.data(), DWORD(line.size()), &n, nullptr);
        std::string path = "old";
        EXPECT_EQ(supply.ConvertPdfRecvPage(&path), c.result) << c.answer;
        EXPECT_EQ(path, c.path) << c.answer;
        CloseHandle(client);
    }
}

// ---- Task file ----

class DiskTaskTest : public DiskPdfTest {
protected:
    // Core() comes first because it sets the module folder, where the template is looked for. The
    // cast is needed as the entry takes a pointer to non-const data.
    TW_UINT16 Task(const std::string& out) {
        Core();
        return Control(DAT_EXT_TASKFILE, MSG_SET, const_cast<char*>(out.c_str()));
    }
    // The raw text stays in m_text for checks of the layout, which the parsed object no longer
    // shows. If the file holds no JSON object, the caller gets an empty one.
    picojson::object Written(const std::string& out) {
        m_text = read_file(out);
        picojson::value v;
        EXPECT_EQ(picojson::parse(v, m_text), "");
        return v.is<picojson::object>() ? v.get<picojson::object>() : picojson::object();
    }
    // The result refers into `doc`, which must therefore outlive it. A missing level fails in
    // picojson's type check, since operator[] adds a null value that is not an object.
    static picojson::object& Sources(picojson::object& doc) {
        return doc["actions"].get<picojson::object>()["streams"].get<picojson::object>()["sources"]
            .get<picojson::object>();
    }
    // The value of an attribute in a block's "attributes" array.
    static std::string Value(picojson::object& block, const std::string& name) {
        // Each entry has the form {"attribute": name, "values": {"value": v}}. to_str() lets
        // numbers and strings be compared alike, and "<missing>" keeps an absent attribute apart
        // from an empty one.
        for (picojson::value& a : block["attributes"].get<picojson::array>()) {
            picojson::object& o = a.get<picojson::object>();
            if (o["attribute"].to_str() == name) return o["values"].get<picojson::object>()["value"].to_str();
        }
        return "<missing>";
    }
    static std::string Image(picojson::object& doc, const std::string& name) {
        return Value(Sources(doc)["pixelFormats"].get<picojson::object>(), name);
    }
    static std::string In(picojson::object& doc, const char* group, const char* block, const std::string& name) {
        return Value(Sources(doc)[group].get<picojson::object>()[block].get<picojson::object>(), name);
    }
    TW_UINT16 SetCap(TW_UINT16 id, TW_UINT16 type, TW_UINT32 value) {
        ditest::Cap cap(id);
        cap.OneValue(type, value);
        return Control(DAT_CAPABILITY, MSG_SET, &cap.rec);
    }
    std::string m_text;
};

TEST_F(DiskTaskTest, TemplateFilledFromTheCapabilities) {
    CCore& c = Core();
    ASSERT_EQ(SetCap(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
    // As a signed 16-bit item 0xFFFF is -1, which in TWAIN asks for all pages; it reappears below
    // as a sheetCounts of "-1".
    ASSERT_EQ(SetCap(CAP_XFERCOUNT, TWTY_INT16, 0xFFFF), TWRC_SUCCESS);
    c.m_duplexEnabled = 0;
    c.m_feedSideOrder = 0;
    c.m_paperWidth = 8.5;
    c.m_paperLength = 11;
    c.m_overUnderCrop = 2;
    c.m_overUnderCropSize = 3;
    // The three status words get nonzero values so that their clearing can be seen; the OR further
    // down is 0 only if each of them is 0.
    c.m_extStatus1 = 0x11223344;
    c.m_extStatus2 = 0x03800003;
    c.m_extStatus3 = 0x20;
    const std::string out = root() + "/task.json";
    ASSERT_EQ(Task(out), TWRC_SUCCESS);
    EXPECT_EQ(Condition(), 0);
    EXPECT_EQ(c.m_extStatus1 | c.m_extStatus2 | c.m_extStatus3, 0u);  // cleared like by any control triplet

    picojson::object doc = Written(out);
    EXPECT_EQ(Sources(doc)["source"].to_str(), "feederFront");
    EXPECT_EQ(Sources(doc)["pixelFormats"].get<picojson::object>()["pixelFormat"].to_str(), "gray8");
    // Lengths are written in 1/1200 inch: 8.5 x 1200 = 10200 for the width and 11 x 1200 = 13200
    // for the height. The crop size of 3 comes out as -3 with m_overUnderCrop at 2.
    struct Row {
        const char* name;
        const char* value;
    } rows[] = {{"width", "10200"},   {"paperWidth", "10200"},  {"offsetWidth", "0"}, {"height", "13200"},
                {"cropMargin", "-3"}, {"resolution", "300"},    {"gammaCorrection", "2.2"},
                {"dropoutColor", "green"}, {"jpgSubSampling", "444"}};
    for (const Row& r : rows) EXPECT_EQ(Image(doc, r.name), r.value) << r.name;
    EXPECT_EQ(In(doc, "feedControls", "numberOfSheets", "sheetCounts"), "-1");
    EXPECT_EQ(In(doc, "feedControls", "background", "bgColor"), "black");
    EXPECT_EQ(In(doc, "feedControls", "Ejection", "synchronousEjection"), "disable");  // left as it is
    EXPECT_EQ(In(doc, "docAnnotation", "verticalLine", "verticalLine"), "deviceSpecification");
    EXPECT_DOUBLE_EQ(c.m_frame.width, 8.5);
    // Compact, members in key order: the parser's own compact form of the same document.
    EXPECT_EQ(m_text, picojson::value(doc).serialize());
    EXPECT_EQ(m_text.find_first_of("\n "), std::string::npos);
    EXPECT_LT(m_text.find("\"Ejection\""), m_text.find("\"background\""));  // upper case sorts first
}

// The forced quality is stored in the core, so 80 becomes 50 and stays 50 after the ini file is
// gone. The subsampling changes from "422" to "411" on the second run, which shows that the
// setting is looked up for each task file.
TEST_F(DiskTaskTest, SpeedSettingForcesQualityFiftyAndItStays) {
    CCore& c = Core();
    c.m_jpegQuality = 80;
    c.m_qTable = 3;
    const std::string ini = plat::map_path("C:\\oxwReadThreadParam.ini");  // "..\" of the Windows folder
    write_file(ini, "[Common]\r\nSpeedPriorityMode=1\r\n");
    const std::string out = root() + "/task.json";
    ASSERT_EQ(Task(out), TWRC_SUCCESS);
    picojson::object doc = Written(out);
    EXPECT_EQ(Image(doc, "jpegQuality"), "50");
    EXPECT_EQ(Image(doc, "jpgSubSampling"), "422");
    EXPECT_EQ(c.m_jpegQuality, 50);
    fs::remove(ini);
    ASSERT_EQ(Task(out), TWRC_SUCCESS);
    doc = Written(out);
    EXPECT_EQ(Image(doc, "jpegQuality"), "50");
    EXPECT_EQ(Image(doc, "jpgSubSampling"), "411");
}

TEST_F(DiskTaskTest, BadTemplatesAndOutputsFailWithConditionOneAndWriteNothing) {
    const std::string templatePath = m_mod + "/SampleFile_ScannerSettingInfo.json";
    const std::string good = read_file(templatePath);
    std::string noFeed = good;
    noFeed.replace(noFeed.find("\"feedControls\""), 14, "\"feedControlz\"");
    std::string badAttributes = good;
    // The replacement keeps the JSON well formed: "attributes" becomes the number 7 and the old
    // array moves to a member "x". The template thus parses and fails on the type alone.
    badAttributes.replace(badAttributes.find("\"attributes\": ["), 15, "\"attributes\": 7, \"x\": [");
    struct Case {
        const char* what;
        std::string text;  // empty: no template
        std::string out;
    } cases[] = {
        {"missing", "", root() + "/task.json"},
        {"not JSON", "{\"actions\": ", root() + "/task.json"},
        {"an array", "[1, 2]", root() + "/task.json"},
        {"no feedControls", noFeed, root() + "/task.json"},
        {"attributes of another type", badAttributes, root() + "/task.json"},
        {"deep", std::string(100000, '['), root() + "/task.json"},
        {"number beyond a double", "{\"actions\": 1e999}", root() + "/task.json"},
        {"unwritable output", good, root() + "/no/such/folder/task.json"},
    };
    for (const Case& c : cases) {
        // The template is removed or rewritten in each round, so no case depends on what the one
        // before it left behind.
        if (c.text.empty()) fs::remove(templatePath);
        else write_file(templatePath, c.text);
        EXPECT_EQ(Task(c.out), TWRC_FAILURE) << c.what;
        EXPECT_EQ(Condition(), TWCC_BUMMER) << c.what;
        EXPECT_FALSE(fs::exists(c.out)) << c.what;
    }
}

}  // namespace
