// The tool's log file "DoduVive.log" in the temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstring>

#include "ScanProc.h"
#include "profile_tool_fixture.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace tooltest {
namespace {
namespace fs = std::filesystem;

std::string log_file(const std::string& suffix = "") { return plat::temp_folder() + "/DoduVive.log" + suffix; }

// Four digits are the least, not the most: 0x2A gives "0x002A", while 0x12345 keeps its five
// digits.
std::string hex4(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(v));
    return text;
}

class ToolLogTest : public ToolTest {
protected:
    CScanProc m_proc;
};

// Logs from a second thread so that its line must carry another thread id. The caller has to keep
// the CScanProc alive until the thread has ended.
DWORD WINAPI write_from_worker(LPVOID p) {
    static_cast<CScanProc*>(p)->WriteToolLog(1, "from %s", "worker");
    return GetCurrentThreadId();
}

TEST_F(ToolLogTest, LinesCarryTimeProcessThreadAndLevel) {
    // The message ends in a line feed, but "hello 5" is expected below: the log puts its own CR LF
    // in place of it.
    m_proc.WriteToolLog(4, "hello %d\n", 5);
    DWORD workerId = 0;
    HANDLE t = CreateThread(nullptr, 0, write_from_worker, &m_proc, 0, &workerId);
    ASSERT_NE(t, nullptr);
    // Waiting here fixes the number of lines before the file is read, and the worker's thread has
    // ended before its id is compared.
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    const std::string text = testsupport::read_file(log_file());
    const std::string pid = hex4(GetCurrentProcessId());
    // "YYYY/MM/DD hh:mm:ss.mmm, x86, 0xPID, 0xTID, 0xLV, message\r\n"
    struct Line {
        std::string pid, tid, level, message;
    };
    std::vector<Line> lines;
    size_t start = 0;
    // Each turn takes the text up to the next CR LF and moves start past it. Text left over
    // without a line end would keep start below text.size().
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        int y, mo, d, h, mi, sec, ms, used = 0;
        unsigned p = 0, t = 0, l = 0;
        // Ten conversions are expected although eleven addresses follow, because %n stores the
        // position reached and is not counted. That position is where the message starts.
        ASSERT_EQ(std::sscanf(line.c_str(), "%4d/%2d/%2d %2d:%2d:%2d.%3d, x86, 0x%X, 0x%X, 0x%X, %n", &y, &mo, &d, &h,
                              &mi, &sec, &ms, &p, &t, &l, &used),
                  10)
            << line;
        ASSERT_EQ(line[4], '/');
        ASSERT_EQ(line[19], '.');
        // The fields are cut out again as text because the scanned numbers have lost their leading
        // zeros. Adding 2 skips the comma and blank, so each field starts at its "0x".
        const size_t pidAt = line.find(", 0x") + 2;
        const size_t tidAt = line.find(", 0x", pidAt) + 2;
        const size_t levelAt = line.find(", 0x", tidAt) + 2;
        lines.push_back({line.substr(pidAt, line.find(',', pidAt) - pidAt), line.substr(tidAt, line.find(',', tidAt) - tidAt),
                         line.substr(levelAt, 4), line.substr(size_t(used))});
    }
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_EQ(lines[0].pid, pid);
    EXPECT_EQ(lines[0].tid, hex4(GetCurrentThreadId()));
    EXPECT_EQ(lines[0].level, "0x04");
    EXPECT_EQ(lines[0].message, "hello 5");
    EXPECT_EQ(lines[1].pid, pid);
    EXPECT_EQ(lines[1].tid, hex4(workerId));
    EXPECT_EQ(lines[1].level, "0x01");
    EXPECT_EQ(lines[1].message, "from worker");
}

TEST_F(ToolLogTest, LevelsWithoutAWrittenBitAndEmptyMessagesWriteNothing) {
    m_proc.WriteToolLog(0, "none");
    m_proc.WriteToolLog(8, "only the break bit");
    m_proc.WriteToolLog(16, "other bit");
    // The format is not empty but the finished message is. Nothing may be written for it, and the
    // log file must not even be created.
    m_proc.WriteToolLog(1, "%s", "");
    m_proc.WriteToolLog(1, "\n");
    EXPECT_FALSE(fs::exists(log_file()));
    m_proc.WriteToolLog(2, "two");
    EXPECT_NE(testsupport::read_file(log_file()).find(", 0x02, two\r\n"), std::string::npos);
}

TEST_F(ToolLogTest, ALevel9LineIsWrittenAndTheToolGoesOnWithoutADebugger) {
    // 9 is 8 + 1: bit 1 gets the line written, and bit 8 is the break bit that writes nothing
    // alone. The line shows the whole level, 0x09.
    m_proc.WriteToolLog(9, "error with break");
    EXPECT_NE(testsupport::read_file(log_file()).find(", 0x09, error with break\r\n"), std::string::npos);
}

TEST_F(ToolLogTest, ALogOver10MBIsEmptiedBeforeTheNextLine) {
    fs::create_directories(plat::temp_folder());
    // truncate needs an existing file, so one byte is written first; it then stretches the file to
    // the wanted size without writing 10 MB.
    testsupport::write_file(log_file(), "x");
    ASSERT_EQ(::truncate(log_file().c_str(), 10485760), 0);
    m_proc.WriteToolLog(4, "kept");
    EXPECT_GT(fs::file_size(log_file()), 10485760u);  // exactly 10 MB is not over
    // One byte over 10 * 1024 * 1024 = 10485760, the smallest size that must empty the log.
    ASSERT_EQ(::truncate(log_file().c_str(), 10485761), 0);
    m_proc.WriteToolLog(4, "fresh");
    const std::string text = testsupport::read_file(log_file());
    EXPECT_LT(text.size(), 200u);
    EXPECT_NE(text.find(", 0x04, fresh\r\n"), std::string::npos);
}

TEST_F(ToolLogTest, AnUnopenableLogMovesToTheNumberedNames) {
    fs::create_directories(log_file());  // a folder where the file should be
    m_proc.WriteToolLog(1, "first");
    EXPECT_NE(testsupport::read_file(log_file(".0")).find("first"), std::string::npos);
    fs::remove(log_file(".0"));
    // Now both the plain name and ".0" are folders, so the second line has to go one number
    // further, to ".1".
    fs::create_directories(log_file(".0"));
    m_proc.WriteToolLog(1, "second");
    EXPECT_NE(testsupport::read_file(log_file(".1")).find("second"), std::string::npos);
}

TEST_F(ToolLogTest, ThePathIsTheTemporaryFolders) {
    EXPECT_EQ(plat::map_path(CScanProc::LogFilePath()), fs::path(log_file()).lexically_normal().string());
}

}  // namespace
}  // namespace tooltest
