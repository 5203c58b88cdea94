/*
 * Drives article numbering from start to end. Hand-placed boxes go through segment_article_number,
 * which gives an element the index of the title it hangs from or else its own index, and
 * segment_article_collect then gathers the numbered elements into articles. Other cases feed the
 * steps around it: copying areas, linking neighbours and turning large print into titles. Links
 * and articles are handed out as buffers that go back through their own free functions, and an
 * article's pointers refer into the caller's area array.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ocr_cc.h"
#include "segment_article.h"

namespace {

constexpr int kCharSize = 10;  // reach 100 pixels

segment_article_element area(int16_t kind, int x1, int y1, int x2, int y2) {
    return {kind, uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2), 0};
}

// The numbering writes into the elements it is given. The list is taken by value, so the caller's
// elements keep the article value they came with and only the returned numbers show the result.
std::vector<uint32_t> numbers(std::vector<segment_article_element> e, std::FILE* trace = nullptr) {
    EXPECT_TRUE(segment_article_number(e.data(), uint32_t(e.size()), kCharSize, trace));
    std::vector<uint32_t> out;
    for (const auto& a : e) out.push_back(a.article);
    return out;
}

TEST(Articles, ThinTextAreasBecomeRules) {
    // The ratio is width over height and both bounds are strict: below 0.05 gives a vertical rule,
    // above 20 a horizontal one. A figure as thin as the first row keeps its kind.
    const struct {
        int16_t kind;
        uint16_t w, h;
        int16_t want;
    } cases[] = {
        {ARTICLE_TEXT, 10, 300, ARTICLE_VRULE},   // 0.033
        {ARTICLE_TEXT, 600, 20, ARTICLE_HRULE},   // 30
        {ARTICLE_TEXT, 20, 400, ARTICLE_TEXT},    // 0.05 exactly
        {ARTICLE_TEXT, 400, 20, ARTICLE_TEXT},    // 20 exactly
        {ARTICLE_FIGURE, 10, 300, ARTICLE_FIGURE},
    };
    for (const auto& c : cases) {
        ocr_result_area in{};
        in.kind = c.kind;
        // Corners are inclusive, so a width of 10 starting at column 5 ends at 14.
        in.box = {5, 5, uint16_t(5 + c.w - 1), uint16_t(5 + c.h - 1)};
        segment_article_element e{};
        segment_article_copy(&in, 1, &e, nullptr);
        EXPECT_EQ(e.kind, c.want) << c.w << " x " << c.h;
    }
}

TEST(Articles, VerticalNeighboursShareAtLeastTwoColumns) {
    // The first box ends at column 99. With shared 1 the second begins at 99 and one common column
    // is too few for a link; with 2 it begins at 98 and the pair is linked in both directions.
    for (const int shared : {1, 2}) {
        const segment_article_element e[2] = {area(ARTICLE_TEXT, 0, 0, 99, 20),
                                              area(ARTICLE_TEXT, 100 - shared, 30, 200, 50)};
        segment_article_links* links = segment_article_build_links(e, 2);
        ASSERT_NE(links, nullptr);
        EXPECT_EQ(links[0].below.count, shared == 2 ? 1u : 0u) << shared;
        EXPECT_EQ(links[1].above.count, shared == 2 ? 1u : 0u) << shared;
        if (shared == 2) {
            EXPECT_EQ(links[0].below.links[0].neighbour, 1u);
            // From bottom 20 to top 30 the gap counts as 30 - 20 + 1.
            EXPECT_EQ(links[0].below.links[0].gap, 11);
        }
        segment_article_free_links(links, 2);
    }
}

TEST(Articles, TextBelowATitleJoinsWithinReach) {
    // 0 title; 1 text 50 below; 2 text above the title; 3 text 150 below the text 1 (too far).
    const auto n = numbers({area(ARTICLE_TITLE, 100, 200, 400, 240), area(ARTICLE_TEXT, 100, 290, 400, 500),
                            area(ARTICLE_TEXT, 100, 100, 400, 180), area(ARTICLE_TEXT, 100, 650, 400, 800)});
    // Text 2 ends only 20 pixels above the title and is still not taken. Elements that no title
    // claims keep their own index, hence 2 and 3.
    EXPECT_EQ(n, (std::vector<uint32_t>{0, 0, 2, 3}));
}

TEST(Articles, VerticalRuleCutsTheLinkToTheRight) {
    const auto title = area(ARTICLE_TITLE, 100, 100, 300, 140);
    const auto text = area(ARTICLE_TEXT, 340, 100, 600, 300);
    EXPECT_EQ(numbers({title, text}), (std::vector<uint32_t>{0, 0}));
    // The rule fills columns 320 to 322, between the title's edge at 300 and the text's at 340,
    // and covers the full height of both.
    const auto n = numbers({title, text, area(ARTICLE_VRULE, 320, 50, 322, 400)});
    EXPECT_EQ(n[1], 1u);
}

TEST(Articles, ALaterReachableTitleJoinsTheEarlierArticle) {
    std::vector<segment_article_element> e = {area(ARTICLE_TITLE, 100, 100, 400, 140),
                                              area(ARTICLE_TITLE, 100, 160, 400, 200),
                                              area(ARTICLE_TEXT, 100, 220, 400, 400)};
    std::FILE* trace = std::tmpfile();
    ASSERT_TRUE(segment_article_number(e.data(), 3, kCharSize, trace));
    EXPECT_EQ(e[1].article, 0u);
    EXPECT_EQ(e[2].article, 0u);
    // A stream that was written to needs a repositioning call before it can be read.
    std::rewind(trace);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, trace)) text += buf;
    std::fclose(trace);
    // The trace also fixes the order of the walk: title 1 is labelled 0 before it serves as a
    // start, so text 2 receives 0 through it and not 1.
    EXPECT_EQ(text,
              "start 0(100,100)-(400,140)7\n"
              "labeling:1:1 -> 0\n"
              "start 1(100,160)-(400,200)7\n"
              "labeling:2:2 -> 0\n"
              "start 2(100,220)-(400,400)0\n"
              "start 0(100,100)-(400,140)7\n");

    // These areas are blank, so the roles can come only from the elements. The areas supply the
    // addresses stored in the article and must outlive it.
    std::vector<ocr_result_area> areas(3);
    ocr_article_result r{};
    ASSERT_EQ(segment_article_collect(e.data(), 3, areas.data(), &r), 0u);
    ASSERT_EQ(r.article_count, 1u);
    ASSERT_EQ(r.articles[0].title_count, 2u);
    EXPECT_EQ(r.articles[0].titles[1], &areas[1]);
    ASSERT_EQ(r.articles[0].text_count, 1u);
    EXPECT_EQ(r.articles[0].texts[0], &areas[2]);
    segment_article_free_articles(&r);
    EXPECT_EQ(r.articles, nullptr);
}

TEST(Articles, LongChainsKeepFullIndices) {
    // 3000 stacked areas, a title at 300: the chain below it takes 300, with no recursion.
    std::vector<segment_article_element> e;
    // Boxes are three columns wide and two rows high with one empty row between them. The last
    // bottom edge, 8998, still fits 16 bits.
    for (int i = 0; i < 3000; ++i) e.push_back(area(i == 300 ? ARTICLE_TITLE : ARTICLE_TEXT, 0, 3 * i, 2, 3 * i + 1));
    ASSERT_TRUE(segment_article_number(e.data(), 3000, kCharSize, nullptr));
    EXPECT_EQ(e[299].article, 299u);
    EXPECT_EQ(e[300].article, 300u);
    EXPECT_EQ(e[2999].article, 300u);
    ocr_article_result r{};
    std::vector<ocr_result_area> areas(3000);
    ASSERT_EQ(segment_article_collect(e.data(), 3000, areas.data(), &r), 0u);
    ASSERT_EQ(r.article_count, 1u);
    // Elements 301 to 2999 make 2699 texts. Elements 0 to 299 belong to no title and so add no
    // article.
    EXPECT_EQ(r.articles[0].text_count, 2699u);
    segment_article_free_articles(&r);
}

TEST(Articles, NoTitleNoArticle) {
    std::vector<segment_article_element> e = {area(ARTICLE_TEXT, 0, 0, 50, 50)};
    numbers(e);
    // The count starts at 7 to show that collecting overwrites it even when there is nothing to
    // gather.
    ocr_article_result r{7, nullptr};
    ASSERT_EQ(segment_article_collect(e.data(), 1, nullptr, &r), 0u);
    EXPECT_EQ(r.article_count, 0u);
}

TEST(Articles, LargePrintMakesATitle) {
    auto cc = [](int x1, int y1, int w, int h) {
        ocr_cc_rect c{};
        c.x1 = uint16_t(x1), c.y1 = uint16_t(y1), c.x2 = uint16_t(x1 + w - 1), c.y2 = uint16_t(y1 + h - 1);
        return c;
    };
    // Heights 15 (not over 15) and 20; specks of 5 pixels are not counted.
    const ocr_cc_rect small[] = {cc(10, 10, 10, 15), cc(30, 10, 5, 5)};
    // The 40-high box at (500,500) lies outside the 200 x 100 area; inside it, only the 20-high
    // box exceeds 15.
    const ocr_cc_rect large[] = {cc(10, 10, 10, 20), cc(30, 10, 5, 5), cc(500, 500, 10, 40)};
    for (const bool big : {false, true}) {
        segment_article_element e = area(ARTICLE_TEXT, 0, 0, 200, 100);
        segment_article_titles_by_size(&e, 1, big ? large : small, big ? 3 : 2, kCharSize, nullptr);
        EXPECT_EQ(e.kind, big ? ARTICLE_TITLE : ARTICLE_TEXT);
    }
}

}  // namespace
