// The table and figure exports that hand their work on to the segmentation, tagging and
// keyword bodies, as a host calls them on the engine of the build: second-generation
// segmentation of a drawn grid with the real table library, the tags poured into its cells,
// the record's release, the keyword entries' own answers, the extract-word keyword entry over
// a page it recognises first, and the grey-page text image whose candidate boxes are chosen
// by recognition.
#include <gtest/gtest.h>

#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "cells/cells.h"
#include "road_support.h"

namespace roadtest {
namespace {

using segment4_fn = ocr_status(WINAPI*)(const ocr_image_args, uint32_t, int32_t, int32_t, ocr_segment_result*);
using tag_fn = ocr_status(WINAPI*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
using release_fn = ocr_status(WINAPI*)(void*);
using keyword_fn = ocr_status(WINAPI*)(void*, void*, void*);
using free_doc_fn = ocr_status(WINAPI*)(ocr_document_structure*, void*);
using text_para_fn = ocr_status(WINAPI*)(uint32_t, int32_t, int32_t, ocr_text_image_param*, int32_t*, int32_t*,
                                         int32_t*);
using grey_text_fn = ocr_status(WINAPI*)(const BYTE*, int32_t, int32_t, uint32_t, ocr_text_image_param, BYTE*);

class ForwardingRoad : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        ocr_.reset(new engine);
        ASSERT_EQ(ocr_->failure(), "");
    }
    void TearDown() override {
        ocr_.reset();
        RootedTest::TearDown();
    }
    template <class Fn>
    Fn entry(const char* name) {
        Fn f = ocr_->entry<Fn>(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    std::unique_ptr<engine> ocr_;
};

// A 3 x 2 ruled grid at 300 dpi: its cells come back as the second list of the record, the
// tag call pours a character into the cell it lies in, and the release empties the record.
TEST_F(ForwardingRoad, AGridIsSegmentedTaggedAndReleased) {
    auto segment4 = entry<segment4_fn>("zuvo_ocr_segment4");
    auto tag = entry<tag_fn>("zuvo_ocr_tag");
    auto release = entry<release_fn>("zuvo_ocr_free_segment4_result");
    ASSERT_TRUE(segment4 && tag && release);
    canvas c(1000, 700);
    const std::vector<int> xs{101, 401, 701}, ys{101, 301, 501};
    c.grid(xs, ys, 3);
    int stride = 0;
    const std::vector<uint8_t> bits = c.rows(&stride);
    ocr_image_args a{};
    a.resolution_and_stride = OCR_IMAGE_WORD(300, stride);
    a.height = c.height();
    a.bits = bits.data();
    a.start = OCR_POINT(0, 0);
    a.end = OCR_POINT(c.width() - 1, c.height() - 1);
    ocr_segment_result r{};
    ASSERT_EQ(segment4(a, 4, 1, 0, &r), 0u);
    // The drawn cells, each inside the grid.
    tbl_cell4* cells = reinterpret_cast<tbl_cell4*>(r.groups);
    int drawn = 0;
    for (int i = 0; i < r.group_count; ++i) {
        const tbl_cell4& v = cells[i];
        if (v.row < 0) continue;
        ++drawn;
        EXPECT_TRUE(v.x1 >= 95 && v.x2 <= 710 && v.y1 >= 95 && v.y2 <= 510) << v.x1 << "," << v.y1;
    }
    EXPECT_EQ(drawn, 4);
    ASSERT_GE(r.group_count, 4);
    // The lower right cell made an item cell: it takes the character drawn in it, and the
    // other cells are tagged.
    cells[3].attribute = 3;
    const ocr_tag_options options{'/', ':', '/', 0, -1, -1, 0};
    ocr_result_char ch{};
    ch.candidates[0] = {'A', 100};
    ch.box = ocr_rect{500, 380, 520, 410};
    EXPECT_EQ(tag(1, uintptr_t(&options), uintptr_t(&r), uintptr_t(&ch), 1), 0u);
    EXPECT_STREQ(cells[3].tags.text, "A");
    // A mode other than 1 is refused by the tagging itself.
    EXPECT_EQ(tag(2, uintptr_t(&options), uintptr_t(&r), uintptr_t(&ch), 1), 0x20013u);
    EXPECT_EQ(release(&r), 0u);
    EXPECT_EQ(r.areas, nullptr);
    EXPECT_EQ(r.groups, nullptr);
    EXPECT_EQ(r.group_count, 0);
}

// The keyword entries reach their bodies: a request without its page is refused by the
// argument checks of each, and the plain one has made the result's record before it looks.
TEST_F(ForwardingRoad, TheKeywordEntriesCheckTheirOwnArguments) {
    auto keyword = entry<keyword_fn>("zuvo_ocr_extract_keyword");
    auto ext_keyword = entry<keyword_fn>("zuvo_ext_ocr_extract_keyword");
    auto free_doc = entry<free_doc_fn>("zuvo_ocr_free_document_structure");
    ASSERT_TRUE(keyword && ext_keyword && free_doc);
    ocr_document_structure* doc = nullptr;
    EXPECT_EQ(keyword(nullptr, nullptr, &doc), 0x20002u);
    EXPECT_NE(doc, nullptr);
    EXPECT_EQ(free_doc(doc, nullptr), 0u);
    EXPECT_EQ(keyword(nullptr, nullptr, nullptr), 0x20002u);
    EXPECT_EQ(ext_keyword(nullptr, nullptr, nullptr), 0x20002u);
}

// The extract-word keyword entry as a host calls it without a result: the page goes through
// the engine's layout-structure recognition first, then the item of the definition file in
// the current folder is found on it, its value to its right.
TEST_F(ForwardingRoad, TheExtractWordKeywordEntryRecognisesThePageFirst) {
    auto ext_keyword = entry<keyword_fn>("zuvo_ext_ocr_extract_keyword");
    auto free_doc = entry<free_doc_fn>("zuvo_ocr_free_document_structure");
    ASSERT_TRUE(ext_keyword && free_doc);
    struct folder_guard {
        char before[4096] = {};
        ~folder_guard() { EXPECT_EQ(chdir(before), 0); }
    } guard;
    ASSERT_NE(getcwd(guard.before, sizeof guard.before), nullptr);
    ASSERT_EQ(chdir(root().c_str()), 0);
    {
        FILE* f = fopen("tokutei_keyword.txt", "wb");
        ASSERT_NE(f, nullptr);
        fputs("V2\n1\nS1\n1\nABCD\n1\ntat0\n1\n*\n3\nnum1\nmin1\nmax4\n0\n", f);
        fclose(f);
    }
    canvas c(800, 300);
    c.text(100, 100, "ABCD");
    c.text(400, 100, "1234");
    const std::vector<uint32_t> dib = c.dib(1);
    const ocr_bitmap_image image{28, reinterpret_cast<const BYTE*>(dib.data()), 300, 0, 0, 799, 299, nullptr, 0};
    const ocr_bitmap_image* holder = &image;
    ocr_document_params params{};
    params.size = 40;
    params.categories = kCategories;
    params.max_colors = 16;
    params.steps = 0x00F;
    ocr_document_structure* doc = nullptr;
    ASSERT_EQ(ext_keyword(&holder, &params, &doc), 0u);
    ASSERT_NE(doc, nullptr);
    const auto text_of = [](const ocr_doc_block* b) {
        std::string t;
        for (uint32_t e = 0; e < b->char_count; ++e) t += char(b->chars[e]->candidates[0].code);
        return t;
    };
    std::vector<std::string> keywords, values;
    for (uint32_t i = 0; i < doc->block_count; ++i) {
        if (doc->blocks[i]->kind == 8) keywords.push_back(text_of(doc->blocks[i]));
        if (doc->blocks[i]->kind == 9) values.push_back(text_of(doc->blocks[i]));
    }
    EXPECT_EQ(keywords, std::vector<std::string>{"ABCD"});
    EXPECT_EQ(values, std::vector<std::string>{"1234"});
    // The recognised page's own blocks come first; a second call searches that result again
    // rather than recognising the page anew.
    ASSERT_GT(doc->block_count, 0u);
    EXPECT_NE(doc->blocks[0]->kind, 8);
    ocr_doc_block* const first = doc->blocks[0];
    const uint32_t blocks = doc->block_count;
    ASSERT_EQ(ext_keyword(&holder, &params, &doc), 0u);
    EXPECT_EQ(doc->blocks[0], first);
    EXPECT_GT(doc->block_count, blocks);
    EXPECT_EQ(free_doc(doc, nullptr), 0u);
    ASSERT_EQ(remove("tokutei_keyword.txt"), 0);
}

// Card matching as a host runs it: the page read by the engine, the database of the current
// folder searched in it; the card whose text is on the page comes first.
TEST_F(ForwardingRoad, CardMatchingRanksTheCardWhoseTextIsOnThePage) {
    using matching_fn = ocr_status(WINAPI*)(const ocr_document_input*, const void*, ocr_document_structure**,
                                            mis_match_entry**, uint32_t*);
    using free_matches_fn = void(WINAPI*)(mis_match_entry*);
    auto matching = entry<matching_fn>("zuvo_ocr_document_matching");
    auto free_matches = entry<free_matches_fn>("zuvo_ocr_free_match_result");
    auto free_doc = entry<free_doc_fn>("zuvo_ocr_free_document_structure");
    ASSERT_TRUE(matching && free_matches && free_doc);
    // The database is read from the current folder: the test's own, given back at the end.
    struct folder_guard {
        char before[4096] = {};
        ~folder_guard() { EXPECT_EQ(chdir(before), 0); }
    } guard;
    ASSERT_NE(getcwd(guard.before, sizeof guard.before), nullptr);
    ASSERT_EQ(chdir(root().c_str()), 0);
    {
        FILE* f = fopen("meishi_db.txt", "wb");
        ASSERT_NE(f, nullptr);
        fputs("11\n1 1234\n\n22\n1 ABCD\n", f);
        fclose(f);
    }
    canvas c(800, 300);
    c.text(100, 100, "ABCD");
    const std::vector<uint32_t> dib = c.dib(1);
    const ocr_bitmap_image image{28, reinterpret_cast<const BYTE*>(dib.data()), 300, 0, 0, 799, 299, nullptr, 0};
    const ocr_document_input input{&image, {0}, 0};
    ocr_document_params params{};
    params.size = 40;
    params.categories = kCategories;
    params.max_colors = 16;
    params.steps = 0x00F;
    const std::string locale_before = setlocale(LC_ALL, nullptr);
    ocr_document_structure* doc = nullptr;
    mis_match_entry* matches = nullptr;
    uint32_t count = 2;
    ocr_status st = matching(&input, &params, &doc, &matches, &count);
    EXPECT_EQ(setlocale(LC_ALL, nullptr), locale_before);
    ASSERT_EQ(st, 0u);
    ASSERT_NE(matches, nullptr);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(matches[0].number, 22u);
    EXPECT_EQ(matches[1].number, 11u);
    EXPECT_GT(matches[0].score, matches[1].score);
    free_matches(matches);
    EXPECT_EQ(free_doc(doc, nullptr), 0u);
    // Failures leave the caller's array and count: a page the recognition refuses (its
    // structure prepared all the same), then no database.
    std::vector<uint32_t> bad = dib;
    reinterpret_cast<BITMAPINFOHEADER*>(bad.data())->biBitCount = 3;
    const ocr_bitmap_image refused{28, reinterpret_cast<const BYTE*>(bad.data()), 300, 0, 0, 799, 299, nullptr, 0};
    const ocr_document_input refused_input{&refused, {0}, 0};
    doc = nullptr;
    matches = nullptr;
    count = 4;
    st = matching(&refused_input, &params, &doc, &matches, &count);
    EXPECT_NE(st, 0u);
    EXPECT_EQ(matches, nullptr);
    EXPECT_EQ(count, 4u);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->root, doc->areas[0]);
    EXPECT_EQ(free_doc(doc, nullptr), 0u);
    ASSERT_EQ(remove("meishi_db.txt"), 0);
    doc = nullptr;
    EXPECT_EQ(matching(&input, &params, &doc, &matches, &count), 0x10000u);
    EXPECT_EQ(matches, nullptr);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(free_doc(doc, nullptr), 0u);
}

// The grey page of a text in a wide frame at 150 dpi: with the recognition selection (flag 1)
// the text image holds the glyphs and nothing of the frame.
TEST_F(ForwardingRoad, TheRecognitionSelectionDropsAFrameAroundText) {
    auto para = entry<text_para_fn>("zuvo_ocr_ExtractTextPara");
    auto grey_text = entry<grey_text_fn>("zuvo_ocr_GrayToTextImg");
    ASSERT_TRUE(para && grey_text);
    canvas c(600, 200);
    const box ring{60, 40, 540, 160};  // a frame of 6-pixel rules
    c.fill(ring.x1, ring.y1, ring.x2, ring.y2, kBlack);
    c.fill(ring.x1 + 6, ring.y1 + 6, ring.x2 - 6, ring.y2 - 6, kWhite);
    const box text = c.text(150, 80, "AB");
    // Grey rows of the page, top row first, padded to 4 bytes.
    const std::vector<uint32_t> dib = c.dib(24);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    const BYTE* rows = reinterpret_cast<const BYTE*>(dib.data()) + header->biSize;
    const int w = c.width(), h = c.height(), in_stride = (w * 3 + 3) & ~3, stride = (w + 3) & ~3;
    std::vector<BYTE> grey(size_t(stride) * h, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grey[size_t(y) * stride + x] = rows[size_t(h - 1 - y) * in_stride + x * 3 + 1];
    ocr_text_image_param p{};
    int32_t W = 0, H = 0, size = 0;
    ASSERT_EQ(para(150, w, h, &p, &W, &H, &size), 0u);
    const int m = p.magnification;
    const size_t row = size_t((W + 31) / 32) * 4;
    auto count = [&](const std::vector<BYTE>& img, const box& b) {
        int n = 0;
        for (int y = b.y1 * m; y <= b.y2 * m && y < H; ++y)
            for (int x = b.x1 * m; x <= b.x2 * m && x < W; ++x) n += img[size_t(y) * row + size_t(x) / 8] >> (7 - x % 8) & 1;
        return n;
    };
    // Without the selection the frame's box is binarised with the text; the recognition
    // selection drops the frame, too long a box to be a character, and keeps the glyphs.
    std::vector<BYTE> plain(size_t(size), 0), chosen(size_t(size), 0);
    ASSERT_EQ(grey_text(grey.data(), w, h, 0, p, plain.data()), 0u);
    ASSERT_EQ(grey_text(grey.data(), w, h, 1, p, chosen.data()), 0u);
    EXPECT_GT(count(plain, ring) - count(plain, text), 10000);
    const int glyphs = count(chosen, text);
    EXPECT_GT(glyphs, 1000);
    EXPECT_LT(count(chosen, ring) - glyphs, glyphs / 10);
}

}  // namespace
}  // namespace roadtest
