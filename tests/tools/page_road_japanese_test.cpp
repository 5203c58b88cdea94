// The road's Japanese page as the demo reads it: lines and a vertical column in held-out
// fonts, read by O9ipocrcore loaded by name with the small Japanese set of the build folder.
#include <gtest/gtest.h>

#include <string>

#include "japanese_page.h"
#include "page_road.h"
#include "support/test_root.h"

namespace {

class PageRoadJapanese : public testsupport::RootedTest {};

TEST_F(PageRoadJapanese, LinesAndColumnAreReadInTheirDirections) {
    pageroad::JapaneseReading jp;
    std::string failure;
    ASSERT_TRUE(pageroad::ReadJapanesePage(testsupport::from_program_folder(OCR_JAPANESE_CI_DICTIONARIES), &jp,
                                           &failure))
        << failure;
    EXPECT_EQ(jp.linesDirection, 0);
    EXPECT_EQ(jp.columnDirection, 1);
    ASSERT_EQ(jp.lines.size(), 3u);
    std::string report;
    for (const auto& l : jp.lines) {
        EXPECT_FALSE(l.read.empty()) << l.drawn;
        EXPECT_EQ(l.read.find('\n'), std::string::npos) << "one line read as several: " << l.read;
        report += l.drawn + " | " + l.read + "\n";
    }
    report += jp.column.drawn + " | " + jp.column.read + "\n";
    EXPECT_GT(jp.score.inkChars, 70u);
    EXPECT_LT(jp.score.InkErrorRate(), 0.03) << report;
    EXPECT_NE(jp.Summary().find("column found vertical"), std::string::npos) << jp.Summary();
}

// The engine is one per process: as in the demo, the page is read after the road has
// started the engine with other dictionaries and ended it, and reads as it does alone.
TEST_F(PageRoadJapanese, TheSameTextIsReadAfterTheRoadHasEndedTheEngine) {
    const std::string folder = testsupport::from_program_folder(OCR_JAPANESE_CI_DICTIONARIES);
    pageroad::JapaneseReading alone, after;
    std::string failure;
    ASSERT_TRUE(pageroad::ReadJapanesePage(folder, &alone, &failure)) << failure;
    {
        pageroad::PageRoad road;
        ASSERT_TRUE(road.Load(testsupport::from_program_folder(OCR_TEST_DICTIONARIES), &failure)) << failure;
    }
    ASSERT_TRUE(pageroad::ReadJapanesePage(folder, &after, &failure)) << failure;
    ASSERT_EQ(alone.lines.size(), after.lines.size());
    for (size_t i = 0; i < alone.lines.size(); ++i) EXPECT_EQ(alone.lines[i].read, after.lines[i].read);
    EXPECT_EQ(alone.column.read, after.column.read);
    EXPECT_EQ(after.columnDirection, 1);
}

}  // namespace
