// Error kinds from the source's condition code and the driver's vendor status, and the
// boxes the kinds give.
#include "ScanProc.h"
#include "ToolResources.h"
#include "profile_tool_fixture.h"
#include "ui/messages.h"

namespace tooltest {
namespace {
using profiletool::LoadText;

// Replaces the first %s only, so a text can be nested by building the inner one first; a text
// without %s is returned as it is.
std::string insert(const std::string& text, const std::string& inserted) {
    const size_t at = text.find("%s");
    return at == std::string::npos ? text : text.substr(0, at) + inserted + text.substr(at + 2);
}

// One row sets what the fake source answers to each status query, then gives the kind and detail
// expected from GetErrorCode.
struct StatusCase {
    const char* name;
    // Nonzero makes the query fail, and the vendor status alone decides: w0 of 6 still gives kind
    // 42, now with detail 1. With nothing readable the kind is 3.
    int statusResult;     // of DAT_STATUS
    int condition;
    // With condition 5, w0 chooses the group and w1, bytes swapped, the kind within it: 4,640 is f
    // 0x8002 and gives 31. w2 matters for f 0x8007, where 83 gives kind 16 and other values give
    // 17.
    const char* status2;  // "w0,w1,w2" or null: DAT_EXT_STATUS2 fails
    // Has no third word, so a double feed read this way cannot be told apart by w2 and gives kind
    // 17.
    const char* status;   // "w0,w1" or null: DAT_EXT_STATUS fails
    // A known code decides before the sense words do: 289 gives 19 and 17 gives 21. The unknown
    // code 1 falls through to w0, where 6 gives 42.
    const char* internal; // error code or null: DAT_EXT_INTERNALERROR fails
    // The detail is 0 when the kind says enough. Catch-all kinds keep the raw value: condition 7
    // gives 52 with 7, and w1 of 39 (0x0027) gives 49 with 0x2700.
    int kind, detail;
};

class ErrorCodeTest : public ToolTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ErrorCodeTest, KindFromTheStatus) {
    const StatusCase& c = GetParam();
    InstallFakes();
    CScanProc proc;
    ASSERT_EQ(proc.OpenDSM(), 0);
    // The source must be open before the status is asked for; the answers are set only afterwards,
    // so they cannot disturb the opening.
    ASSERT_EQ(proc.OpenDS("Tavolin IP vq-5100QZ #0"), 0);
    SetManager("StatusResult", std::to_string(c.statusResult));
    SetManager("Status", std::to_string(c.condition));
    // A null entry is left unset, which makes that query fail and sends GetErrorCode on to the
    // next one.
    if (c.status2) SetManager("ExtStatus2", c.status2);
    if (c.status) SetManager("ExtStatus", c.status);
    if (c.internal) SetManager("InternalError", c.internal);
    proc.GetErrorCode();
    EXPECT_EQ(proc.ErrorKind(), c.kind);
    EXPECT_EQ(proc.ErrorDetail(), c.detail);
}

// w1 carries the additional sense code in its low byte, the qualifier in its high byte:
// f 0x8007 is w1 0x0780 (1920), f 0x2400 is w1 0x0024.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorCodeTest,
    ::testing::Values(StatusCase{"PaperJam", 0, 20, nullptr, nullptr, nullptr, 15, 1},
                      StatusCase{"DoubleFeedBySensor", 0, 21, "0,1920,83", nullptr, nullptr, 16, 0},
                      StatusCase{"DoubleFeedOther", 0, 21, "0,1920,84", nullptr, nullptr, 17, 0},
                      StatusCase{"DoubleFeedTwoWords", 0, 21, nullptr, "0,1920", nullptr, 17, 0},
                      StatusCase{"CapUnsupported", 0, 13, "0,0,0", nullptr, nullptr, 59, 0},
                      StatusCase{"Success", 0, 0, "0,0,0", nullptr, nullptr, 3, 0},
                      StatusCase{"Sequence", 0, 11, "0,0,0", nullptr, nullptr, 7, 0},
                      StatusCase{"OtherCondition", 0, 7, "0,0,0", nullptr, nullptr, 52, 7},
                      StatusCase{"InternalError289", 0, 5, "0,0,0", nullptr, "289", 19, 0},
                      StatusCase{"InternalError17", 0, 5, "0,0,0", nullptr, "17", 21, 0},
                      StatusCase{"InternalErrorUnknown", 0, 5, "6,0,0", nullptr, "1", 42, 0},
                      StatusCase{"SenseInvalidField", 0, 5, "5,36,0", nullptr, nullptr, 38, 0},
                      StatusCase{"SenseUnknownIllegalRequest", 0, 5, "5,39,0", nullptr, nullptr, 49, 0x2700},
                      StatusCase{"SenseDoubleFeed", 0, 5, "3,1920,83", nullptr, nullptr, 16, 0},
                      StatusCase{"SenseDoubleFeedOther", 0, 5, "3,1920,7", nullptr, nullptr, 17, 0},
                      StatusCase{"SenseJam", 0, 5, "3,384,0", nullptr, nullptr, 15, 0},  // f 0x8001
                      StatusCase{"SenseNotReady", 0, 5, "2,36,0", nullptr, nullptr, 46, 0x2400},
                      StatusCase{"SenseNotReadyPlain", 0, 5, "2,0,0", nullptr, nullptr, 3, 0},
                      StatusCase{"SenseHardwareHigh", 0, 5, "4,640,0", nullptr, nullptr, 31, 0},  // f 0x8002
                      StatusCase{"SenseHardwareLow", 0, 5, "4,71,0", nullptr, nullptr, 29, 0},    // f 0x4700
                      StatusCase{"SenseAborted", 0, 5, "11,384,0", nullptr, nullptr, 43, 0},
                      StatusCase{"SenseOther", 0, 5, "9,0,0", nullptr, nullptr, 51, 9},
                      StatusCase{"StatusUnreadable", 1, 0, "6,0,0", nullptr, nullptr, 42, 1},
                      StatusCase{"NothingReadable", 1, 0, nullptr, nullptr, nullptr, 3, 1}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

TEST_F(ToolTest, BeforeTheManagerIsLoadedTheKindIs45) {
    CScanProc proc;
    proc.GetErrorCode();
    EXPECT_EQ(proc.ErrorKind(), 45);
    // The detail of kind 45 is the current state, and 1 means that no manager is loaded.
    EXPECT_EQ(proc.ErrorDetail(), 1);
}

TEST_F(ToolTest, CheckErrorCodeWithKind2AsksTheSource) {
    InstallFakes();
    CScanProc proc;
    ASSERT_EQ(proc.OpenDSM(), 0);
    ASSERT_EQ(proc.OpenDS("Tavolin IP vq-5100QZ #0"), 0);
    SetManager("Status", "13");
    // Kind 2 stands for a failure the source has to explain: condition 13 turns it into 59. The
    // box keeps the 77 passed in as its last number.
    proc.CheckErrorCode(2, 1, "Test", 77);
    EXPECT_EQ(proc.ErrorKind(), 59);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, insert(LoadText(102), "59-1-1-77"));
}

TEST_F(ToolTest, BoxesByKind) {
    CScanProc proc;
    struct Case {
        int kind, detail;
        std::string text;
        UINT type;
    };
    const UINT error = MB_OK | MB_ICONERROR;
    // The rows show three forms of box: a fixed text, a text with the kind and detail in it, and
    // the bare number list. In the bracketed form the detail is hexadecimal, so 0x1F appears as
    // 52-1F; 20 with detail 5 gives 20-5-1-99.
    for (const Case& c : {Case{3, 0, insert(LoadText(130), LoadText(108)), error},
                          Case{26, 0, insert(LoadText(130), LoadText(133)), error},
                          Case{11, 0, LoadText(103), error}, Case{60, 0, LoadText(139), error},
                          Case{52, 0x1F, insert(LoadText(130), LoadText(137) + " (52-1F)"), error},
                          Case{47, 0x8099, insert(LoadText(130), LoadText(134) + " (47-8099)"), error},
                          Case{54, 0, insert(LoadText(138), "the text"), error},
                          Case{20, 5, insert(LoadText(102), "20-5-1-99"), error},
                          Case{15, 0, LoadText(104), UINT(MB_YESNO | MB_ICONQUESTION)}}) {
        SCOPED_TRACE(c.kind);
        // Cleared for each row, so the count of one belongs to this call alone.
        plat::ui_clear_message_boxes();
        EXPECT_FALSE(proc.ShowErrorBox(c.kind, c.detail, "the text", 99));
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, c.text);
        EXPECT_EQ(Boxes()[0].caption, "DoduVive");
        EXPECT_EQ(Boxes()[0].type, c.type);
    }
    plat::ui_clear_message_boxes();
    // Some kinds show nothing and just give an answer: 7 gives false and 13 gives true.
    EXPECT_FALSE(proc.ShowErrorBox(7, 0, "", 1));
    EXPECT_TRUE(proc.ShowErrorBox(13, 0, "", 1));
    EXPECT_TRUE(Boxes().empty());
    m_answer = IDYES;
    // Kind 15 returns the user's choice, so Yes gives true. It shows a box and therefore comes
    // after the check for none.
    EXPECT_TRUE(proc.ShowErrorBox(15, 0, "", 1));
}

// Guards the other tests as well: with a missing text, the box and the expected string could both
// be empty and still compare equal.
TEST_F(ToolTest, EveryTextTheBoxesUseExists) {
    for (UINT id : {102u, 103u, 104u, 106u, 107u, 108u, 109u, 110u, 129u, 130u, 131u, 132u, 133u, 134u, 135u, 136u,
                    137u, 138u, 139u})
        EXPECT_FALSE(LoadText(id).empty()) << id;
}

}  // namespace
}  // namespace tooltest
