/*
 * Checks event reporting and captured debug output through the Win32 calls, then through the
 * plat:: lists behind them. Events from narrow and wide sources must appear both in the in-memory
 * list and as one escaped line each in a text file under the test root. Refused calls must leave
 * both places empty. Debug strings are collected in a list of their own and are also echoed to
 * stderr when an environment variable is set. The lists are shared by all tests in the process, so
 * each test begins by clearing them.
 */
#include "win32/eventlog.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "test_root.h"
#include "win32/debug.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/strings.h"

namespace {

class EventLogTest : public testsupport::RootedTest {
protected:
    // Base set-up runs first, then both captures are emptied so that the exact counts in the tests
    // start from zero.
    void SetUp() override {
        RootedTest::SetUp();
        plat::eventlog_clear();
        plat::debug_output_clear();
    }
};

TEST_F(EventLogTest, EntriesReachTheListAndOneLineEachInTheFile) {
    HANDLE source = RegisterEventSourceA(nullptr, "Tavolin");
    ASSERT_NE(nullptr, source);
    // Line breaks and quotes are chosen on purpose: written raw, they would break the rule of one
    // line per entry or end a quoted string early.
    LPCSTR strings[2] = {"[Command] : Inquiry\n  Status = 1\n", "second \"quoted\""};
    // The leading zero byte shows that the data is taken by its length and not up to a terminator.
    const BYTE data[3] = {0x00, 0xAB, 0x7F};
    ASSERT_TRUE(ReportEventA(source, EVENTLOG_WARNING_TYPE, 2, 0x800200C8u, nullptr, 2, sizeof(data), strings,
                             const_cast<BYTE*>(data)));
    // With both counts 0, the null string array and null data pointer are valid.
    ASSERT_TRUE(ReportEventA(source, EVENTLOG_INFORMATION_TYPE, 0, 0x40020001u, nullptr, 0, 0, nullptr, nullptr));

    std::u16string wsource = plat::utf8_to_utf16("Wide Source");
    // Two characters of two UTF-8 bytes each; they must come back unchanged after passing through
    // the wide call as UTF-16.
    std::u16string wtext = plat::utf8_to_utf16("gr\xC3\xBC\xC3\x9F");
    HANDLE wide = RegisterEventSourceW(nullptr, wsource.c_str());
    ASSERT_NE(nullptr, wide);
    LPCWSTR wstrings[1] = {wtext.c_str()};
    ASSERT_TRUE(ReportEventW(wide, EVENTLOG_ERROR_TYPE, 1, 7, nullptr, 1, 0, wstrings, nullptr));
    EXPECT_TRUE(DeregisterEventSource(wide));
    EXPECT_TRUE(DeregisterEventSource(source));

    // Both sources are already deregistered, so recorded entries must not depend on their handles.
    auto entries = plat::eventlog_entries();
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("Tavolin", entries[0].source);
    EXPECT_EQ(EVENTLOG_WARNING_TYPE, entries[0].type);
    EXPECT_EQ(2, entries[0].category);
    EXPECT_EQ(0x800200C8u, entries[0].event_id);
    EXPECT_EQ(std::vector<std::string>(strings, strings + 2), entries[0].strings);
    EXPECT_EQ(std::vector<BYTE>(data, data + 3), entries[0].data);
    EXPECT_TRUE(entries[1].strings.empty());
    EXPECT_TRUE(entries[1].data.empty());
    EXPECT_EQ("Wide Source", entries[2].source);
    EXPECT_EQ(std::vector<std::string>{"gr\xC3\xBC\xC3\x9F"}, entries[2].strings);

    std::string log = testsupport::read_file(plat::eventlog_file());
    EXPECT_EQ(root() + "/logs/eventlog.txt", plat::eventlog_file());
    std::vector<std::string> lines;
    // Only text closed by a newline becomes a line, so the count of 3 also proves that the last
    // entry ends with one.
    for (size_t pos = 0, next; (next = log.find('\n', pos)) != std::string::npos; pos = next + 1)
        lines.push_back(log.substr(pos, next - pos));
    ASSERT_EQ(3u, lines.size());
    // A substring search leaves whatever stands before "type=" on the line unchecked. The doubled
    // backslashes in the literal mean that the file holds a backslash and an n, not a line break.
    EXPECT_NE(std::string::npos,
              lines[0].find("type=WARNING category=2 id=0x800200C8 source=\"Tavolin\" strings=[\"[Command] : "
                            "Inquiry\\n  Status = 1\\n\", \"second \\\"quoted\\\"\"] data=00AB7F"))
        << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("type=INFORMATION category=0 id=0x40020001")) << lines[1];
    // The id is padded to eight hex digits, so 7 is written as 0x00000007.
    EXPECT_NE(std::string::npos, lines[2].find("type=ERROR category=1 id=0x00000007 source=\"Wide Source\""))
        << lines[2];

    plat::eventlog_clear();
    EXPECT_TRUE(plat::eventlog_entries().empty());
}

TEST_F(EventLogTest, BadHandlesAndArgumentsRecordNothing) {
    // An empty server name means the local machine, just as null does.
    HANDLE source = RegisterEventSourceA("", "Tavolin");
    ASSERT_NE(nullptr, source);
    LPCSTR missing[2] = {"one", nullptr};
    LPCSTR one[1] = {"one"};
    // Clearing the last error makes sure that the code read below was set by this call.
    SetLastError(0);
    // The first string is fine and the second is null; the whole event is refused instead of being
    // recorded with one string.
    EXPECT_FALSE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 2, 0, missing, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // Four data bytes are announced with a null data pointer; the next call announces one string
    // with a null array.
    EXPECT_FALSE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 4, one, nullptr));
    EXPECT_FALSE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, nullptr, nullptr));

    ASSERT_TRUE(DeregisterEventSource(source));
    SetLastError(0);
    EXPECT_FALSE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, one, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    // The first deregistration used the handle up, so a second one fails.
    EXPECT_FALSE(DeregisterEventSource(source));

    // Another kind of kernel object is not an event source.
    HANDLE process = GetCurrentProcess();
    EXPECT_FALSE(ReportEventA(process, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, one, nullptr));
    // Sources on another machine are refused, and the next call shows that a source name is
    // required.
    EXPECT_EQ(nullptr, RegisterEventSourceA("\\\\otherhost", "Tavolin"));
    EXPECT_EQ(nullptr, RegisterEventSourceA(nullptr, nullptr));

    EXPECT_TRUE(plat::eventlog_entries().empty());
    EXPECT_EQ("", testsupport::read_file(plat::eventlog_file()));
}

TEST_F(EventLogTest, DebugOutputIsCaptured) {
    // Unset first, so that a value inherited from the environment cannot switch the echo on.
    unsetenv("SCANSUITE_DEBUG_STDERR");
    OutputDebugStringA("first\n");
    std::u16string wide = plat::utf8_to_utf16("zw\xC3\xB6lf");
    OutputDebugStringW(wide.c_str());
    // A null string adds nothing: the list below holds two entries after three calls.
    OutputDebugStringA(nullptr);
    // The extra parentheses stop the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((std::vector<std::string>{"first\n", "zw\xC3\xB6lf"}), plat::debug_output());
    plat::debug_output_clear();
    EXPECT_TRUE(plat::debug_output().empty());

    // Debug output was already written before this point, so the variable has to be looked up
    // again on later calls, not remembered from the first.
    setenv("SCANSUITE_DEBUG_STDERR", "1", 1);
    testing::internal::CaptureStderr();
    OutputDebugStringA("to stderr");
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SCANSUITE_DEBUG_STDERR");
    // The echo ends the text with a newline, while the list keeps the string exactly as it was
    // passed.
    EXPECT_EQ("to stderr\n", err);
    EXPECT_EQ(std::vector<std::string>{"to stderr"}, plat::debug_output());
}

}  // namespace
