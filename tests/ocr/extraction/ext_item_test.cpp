/*
 * Builds small synthetic pages and checks how the item and data searches find keywords and digit
 * runs on them. Page places characters through DocumentBuilder, and Item owns the search request
 * and collects what is found. The tests start at the level they need: a ready-made slot record,
 * one sub_extract_item call, or the drivers with a region and whole keyword sets. Results are
 * appended to the entry, so a test that expects a count from zero needs a fresh entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "color_alloc.h"
#include "document_builder.h"
#include "sjis_text.h"
#include "extractword.src/ext_drivers.h"
#include "extractword.src/ext_item.h"
#include "keyword_support.h"

namespace {

using exttest::Keyword;
using ocrtest::CharEntry;
using ocrtest::DocumentBuilder;

// Sizes measured in inches depend on this value: a twentieth of an inch is 400 / 20 = 20 dots.
constexpr int kDpi = 400;

using exttest::sjis_text;

// An item entry owning its keyword and occurrences.
struct Item {
    // Taken from the engine's allocator because ext_freeitem gives it back. The count of
    // occurrences has to start at zero, since the searches add to it.
    ext_item_entry& e = *EXT_ALLOC(ext_item_entry, 1);
    explicit Item(const std::string& keyword, int32_t vertical = 0) {
        e.keyword = sjis_text(keyword);
        e.vertical = vertical;
        // Thousandths: 1000 stands for the whole and 500 for half.
        e.consistency_permille = 1000;
        e.min_match_permille = 500;
    }
    ~Item() {
        // The occurrences go first, because this call reaches them through the entry that
        // ext_freeitem then releases.
        ext_freecharinfo(&e, 1, nullptr, 0);
        ext_freeitem(&e, 1);
    }
    // A copy would refer to the same entry and release it a second time.
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
};

struct Page {
    DocumentBuilder doc{ocr_rect{0, 0, 4000, 4000}};
    // Must stay declared after doc: members are initialised in order of declaration, and this one
    // calls doc.
    int block = doc.add_block(0, 0, ocr_rect{0, 0, 4000, 4000});

    // Boxes are 20 wide at a pitch of 24, so four characters from 100 start at 100, 124, 148 and
    // 172.
    void text(const std::string& utf8, int left, int top) {
        const int line = doc.add_line(block, ocr_rect{uint16_t(left), uint16_t(top), 4000, uint16_t(top + 20)});
        doc.add_text(line, utf8, left, top, 20, 20, 24);
    }
    // One character per entry, stacked from the top at a pitch of 24.
    void column(const std::string& utf8, int left, int top) {
        const std::vector<uint16_t> codes = ocrtest::sjis_codes(utf8);
        const int line = doc.add_line(block, ocr_rect{uint16_t(left), uint16_t(top), uint16_t(left + 20), 4000}, true);
        size_t i = 0;
        // p counts bytes and i counts characters, since the boxes are placed by character. The
        // lead byte gives the length: 請求日 is nine bytes, read as three steps of 3, with tops at
        // 100, 124 and 148 for a column starting at 100.
        for (size_t p = 0; p < utf8.size(); ++i) {
            size_t len = (uint8_t(utf8[p]) >= 0xF0) ? 4 : (uint8_t(utf8[p]) >= 0xE0) ? 3 : (uint8_t(utf8[p]) >= 0xC0) ? 2 : 1;
            const uint16_t y = uint16_t(top + 24 * int(i));
            doc.add_char(line, CharEntry{utf8.substr(p, len), ocr_rect{uint16_t(left), y, uint16_t(left + 20), uint16_t(y + 20)}, 100});
            p += len;
        }
    }
    // Line index -1 attaches the character to no line. extract() still offers it to the search,
    // because it passes the document's whole character list.
    int chr(const std::string& c, ocr_rect box) { return doc.add_char(-1, CharEntry{c, box, 100}); }
    ocr_status extract(Item& item, int32_t mode = 0) {
        ocr_document_structure* d = doc.get();
        // Copies the pointers, not the characters, so the occurrences found still point at the
        // document's own characters.
        std::vector<ocr_doc_char*> chars(d->chars, d->chars + d->char_count);
        return sub_extract_item(kDpi, chars.data(), int32_t(chars.size()), d, &item.e, mode);
    }
};

TEST(ItemExtraction, TwoOccurrencesOfAHorizontalKeyword) {
    Page p;
    p.text("金額XX", 100, 100);
    p.text("XX金額", 100, 400);
    Item item("金額");
    // Remembers the address of the list, to show that the search leaves the document with the same
    // array and not a temporary one.
    ocr_doc_char** before = p.doc.get()->chars;
    ASSERT_EQ(p.extract(item), 0u);
    EXPECT_EQ(p.doc.get()->chars, before);  // the document's list is back
    ASSERT_EQ(item.e.extract_info_count, 2);
    for (int i = 0; i < 2; ++i) {
        const ext_extract_info& x = item.e.extract_infos[i];
        EXPECT_EQ(x.tate, 0);
        EXPECT_FLOAT_EQ(x.rate, 1.0f);
        EXPECT_FLOAT_EQ(x.density, 1.0f);
        EXPECT_EQ(x.num, 2);
        EXPECT_EQ(x.cell_no, 1);
        ASSERT_NE(x.chars[0], nullptr);
        ASSERT_NE(x.chars[1], nullptr);
        EXPECT_EQ(x.marks_a[0] + x.marks_a[1] + x.marks_b[0] + x.marks_b[1], 4);
        // Slots follow the keyword's order, which is left to right here: 100 and 124 in the first
        // line, 148 and 172 in the second.
        EXPECT_LT(x.chars[0]->rect.left, x.chars[1]->rect.left);
    }
    // Two calls accumulate.
    ASSERT_EQ(p.extract(item), 0u);
    // The second search finds the same two places again and adds them without dropping duplicates:
    // 2 + 2 = 4.
    EXPECT_EQ(item.e.extract_info_count, 4);
}

TEST(ItemExtraction, VerticalWritingOnlyWhenAsked) {
    Page p;
    p.column("請求日", 100, 100);
    Item plain("請求日");
    ASSERT_EQ(p.extract(plain), 0u);
    EXPECT_EQ(plain.e.extract_info_count, 0);
    // A fresh entry with the flag set, over the same column, so the flag alone accounts for the
    // different result.
    Item vertical("請求日", 1);
    ASSERT_EQ(p.extract(vertical), 0u);
    ASSERT_EQ(vertical.e.extract_info_count, 1);
    EXPECT_EQ(vertical.e.extract_infos[0].tate, 1);
    EXPECT_FLOAT_EQ(vertical.e.extract_infos[0].rate, 1.0f);
}

// With one character there is no pitch to compare, so the pitch ratio must not reject the match.
TEST(ItemExtraction, OneCharacterKeywordPasses) {
    Page p;
    p.text("X計X", 100, 100);
    Item item("計");
    ASSERT_EQ(p.extract(item), 0u);
    ASSERT_EQ(item.e.extract_info_count, 1);
    EXPECT_EQ(item.e.extract_infos[0].num, 1);
}

TEST(ItemExtraction, SearchModeFourRelaxesThePitchRatioForItsOwnSearch) {
    Page p;
    // Pitches 10 and 22: within 3.0 but not within 2.1.
    for (int x : {100, 110, 132}) p.chr(x == 100 ? "A" : x == 110 ? "B" : "C", ocr_rect{uint16_t(x), 100, uint16_t(x + 8), 120});
    Item relaxed("ABC");
    // The ratio of the pitches is 22 / 10 = 2.2. The relaxed search runs first on purpose: if its
    // limit outlived the call, the plain search below would find the keyword too.
    ASSERT_EQ(p.extract(relaxed, 4), 0u);
    EXPECT_EQ(relaxed.e.extract_info_count, 1);
    Item plain("ABC");
    ASSERT_EQ(p.extract(plain, 0), 0u);
    EXPECT_EQ(plain.e.extract_info_count, 0);
}

TEST(ItemExtraction, PartialSlotRatioDensityAndMissingPositions) {
    Page p;
    p.text("ABCD", 100, 100);
    ocr_document_structure* d = p.doc.get();
    Keyword k("ABCD");
    // Each slot is an index into the character list, and -1 means that the keyword's character was
    // not found. Two of four slots are live, hence the 0.5 expected below.
    k.set_slots({{0, -1, -1, 3}});
    Item item("ABCD");
    ASSERT_EQ(ext_setitemextractinfo(d->chars, int32_t(d->char_count), &k.m, 1, &item.e, 0), 0u);
    ASSERT_EQ(item.e.extract_info_count, 1);
    const ext_extract_info& x = item.e.extract_infos[0];
    EXPECT_FLOAT_EQ(x.rate, 0.5f);
    EXPECT_FLOAT_EQ(x.density, 0.5f);
    EXPECT_EQ(x.chars[0], d->chars[0]);
    // Gaps stay as null entries instead of being closed up, so an index into chars is still a
    // position in the keyword. Readers have to test for null.
    EXPECT_EQ(x.chars[1], nullptr);
    EXPECT_EQ(x.chars[2], nullptr);
    EXPECT_EQ(x.chars[3], d->chars[3]);
    EXPECT_EQ(x.marks_a[1], 0);
    EXPECT_EQ(x.marks_b[3], 1);
    // A record without live slots changes nothing.
    Keyword none("ABCD");
    none.set_slots({{-1, -1, -1, -1}});
    ASSERT_EQ(ext_setitemextractinfo(d->chars, int32_t(d->char_count), &none.m, 1, &item.e, 0), 0u);
    EXPECT_EQ(item.e.extract_info_count, 1);
}

TEST(ItemExtraction, DataLabelPatterns) {
    ext_data_label labels[2] = {};
    labels[0].text = sjis_text("*円");
    labels[1].text = sjis_text("年 ignored");
    BYTE kinds[3] = {EXT_KIND_NUM, EXT_KIND_KJI, EXT_KIND_ALL};
    uint16_t extra[2] = {0x815E, 0x2C};
    // These arrays live on the stack, so the labels are taken apart by hand at the end and only
    // their texts are freed.
    labels[0].categories = kinds;
    labels[0].category_count = 3;
    labels[0].codes = extra;
    labels[0].code_count = 2;
    ext_data_entry data{};
    data.labels = labels;
    data.label_count = 2;

    keyword_match all{};
    // Joins the patterns of both labels: * becomes code 0, 円 follows, and the second label gives
    // only 年, as its text ends at the blank. That makes 2 + 1 = 3 characters.
    ASSERT_EQ(ext_setdateitem(&data, &all), 0u);
    ASSERT_EQ(all.char_count, 3);
    EXPECT_EQ(all.chars[0].code, 0);
    EXPECT_EQ(all.chars[1].code, ocrtest::sjis_code("円"));
    EXPECT_EQ(all.chars[2].code, ocrtest::sjis_code("年"));
    free_keyword_match(&all);

    keyword_match one{};
    keyword_def def{};
    // Takes only the label at index 0, so the count is 2, and also fills the definition from that
    // label's categories and codes.
    ASSERT_EQ(ext_setdateitemhier(&data, &def, &one, 0), 0u);
    ASSERT_EQ(one.char_count, 2);
    EXPECT_EQ(one.chars[0].code, 0);
    EXPECT_EQ(def.class_flags[KW_NUM][0], 1);
    EXPECT_EQ(def.class_flags[KW_NUM][1], 1);
    EXPECT_EQ(def.class_flags[KW_KJI][0], 1);
    EXPECT_EQ(def.class_flags[KW_DAT][0], 0);
    EXPECT_EQ(def.class_flags[KW_YEN][0], 0);
    // The all-kinds category is recorded in all_flags alone; it does not switch on the flags of
    // classes that were not listed.
    EXPECT_EQ(def.class_flags[KW_ALP][0], 0);
    EXPECT_EQ(def.all_flags[0], 1);
    ASSERT_EQ(def.extra_code_count, 2);
    EXPECT_EQ(def.extra_codes[0], 0x815E);
    EXPECT_EQ(def.extra_codes[1], 0x2C);
    EXPECT_EQ(def.up, 0);
    free_keyword_match(&one);
    // The definition holds its own allocated copy of the codes, which free_keyword_match on the
    // match does not cover.
    EXT_FREE(def.extra_codes);
    EXT_FREE(labels[0].text);
    EXT_FREE(labels[1].text);
}

TEST(ItemExtraction, RefusedMemoryIsReportedAndLeaksNothing) {
    Page p;
    p.text("金額XX金額", 100, 100);
    p.column("金額", 600, 100);
    Item* item = nullptr;
    ocr_status last = 0;
    bool bad_status = false;
    // Each round needs a new Item, because a refused search may leave it partly filled. The
    // vertical flag is set so that the search also covers the column.
    const long runs = colortest::memory_sweep(
        [&] { item = new Item("金額", 1); },
        [&] {
            last = p.extract(*item);
            if (last != 0 && last != 0x10001u && last != 0x3D03E9u) bad_status = true;
        },
        [&] {
            delete item;
            item = nullptr;
        });
    EXPECT_GT(runs, 0);
    EXPECT_FALSE(bad_status) << std::hex << last;
    // The last round runs with no allocation refused, so it has to succeed.
    EXPECT_EQ(last, 0u);
}

TEST(ExtractWordDrivers, SetsOfItemsAndDataOverTheRegion) {
    Page p;
    // Pitches 10 and 22 (within 3.0, not 2.1) on a line, a number run further down.
    const int line = p.doc.add_line(p.block, ocr_rect{100, 100, 3000, 120});
    for (int x : {100, 110, 132})
        p.doc.add_char(line, CharEntry{x == 100 ? "A" : x == 110 ? "B" : "C", ocr_rect{uint16_t(x), 100, uint16_t(x + 8), 120}, 100});
    // Digits big enough to count (a twentieth of an inch).
    const int digits = p.doc.add_line(p.block, ocr_rect{100, 300, 3000, 324});
    // The boxes are 24 dots high, above the 20 that a twentieth of an inch makes at this
    // resolution.
    p.doc.add_char(digits, CharEntry{"1", ocr_rect{100, 300, 124, 324}, 100});
    p.doc.add_char(digits, CharEntry{"2", ocr_rect{128, 300, 152, 324}, 100});
    p.chr("7", ocr_rect{600, 300, 624, 324});  // on no line: left out of the data
    // Everything below the set is allocated, unlike the stack arrays of the label test, because
    // ext_freekeyword releases the whole tree.
    ext_keyword_set* sets = EXT_ALLOC(ext_keyword_set, 1);
    sets[0].items = EXT_ALLOC(ext_item_entry, 2);
    sets[0].item_count = 2;
    for (int i = 0; i < 2; ++i) {
        sets[0].items[i].keyword = sjis_text("ABC");
        sets[0].items[i].consistency_permille = 1000;
        sets[0].items[i].min_match_permille = 500;
    }
    // The two items are otherwise identical, and the relaxed one comes first, so a limit carried
    // over would show in the second.
    sets[0].items[0].search_mode = 4;
    sets[0].data = EXT_ALLOC(ext_data_entry, 1);
    sets[0].data_count = 1;
    ext_data_entry& d = sets[0].data[0];
    d.labels = EXT_ALLOC(ext_data_label, 1);
    d.label_count = 1;
    d.labels[0].text = sjis_text("*");
    d.labels[0].categories = EXT_ALLOC(BYTE, 1);
    d.labels[0].categories[0] = EXT_KIND_NUM;
    d.labels[0].category_count = 1;
    d.labels[0].min_length = 1;
    // A maximum of -1 does not stop the run of two digits from being accepted.
    d.labels[0].max_length = -1;
    ocr_document_structure* doc = p.doc.get();
    const uint32_t chars_before = doc->char_count;
    ASSERT_EQ(extract_word(kDpi, OCR_POINT(0, 0), OCR_POINT(3999, 3999), nullptr, 0, doc, sets, 1, 0), 0u);
    EXPECT_EQ(doc->char_count, chars_before);
    EXPECT_EQ(sets[0].items[0].extract_info_count, 1);  // mode 4: the relaxed ratio
    EXPECT_EQ(sets[0].items[1].extract_info_count, 0);  // the next item: 2.1 again
    ASSERT_EQ(d.extract_info_count, 1);
    EXPECT_EQ(d.extract_infos[0].num, 2);
    // A hint rectangle over the keyword leaves it out.
    const ocr_rect hint{90, 90, 150, 130};
    Item item("ABC");
    item.e.search_mode = 4;  // extract_item always searches in mode 0
    ASSERT_EQ(extract_item(kDpi, OCR_POINT(0, 0), OCR_POINT(3999, 3999), &hint, 1, doc, &item.e), 0u);
    EXPECT_EQ(item.e.extract_info_count, 0);
    ASSERT_EQ(extract_data(kDpi, OCR_POINT(0, 0), OCR_POINT(3999, 3999), nullptr, 0, doc, &d), 0u);
    EXPECT_EQ(d.extract_info_count, 2);  // every character of the region: 12 and 7
    ext_freekeyword(sets, 1);
}

TEST(ExtractWordDrivers, TwoExtractItemCallsAccumulate) {
    Page p;
    p.text("金額", 100, 100);
    Item item("金額");
    // The same entry serves both rounds, so the single occurrence is counted once per call.
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(extract_item(kDpi, OCR_POINT(0, 0), OCR_POINT(3999, 3999), nullptr, 0, p.doc.get(), &item.e), 0u);
        EXPECT_EQ(item.e.extract_info_count, i);
    }
}

// The search reads only the region's characters: the lower occurrence lies outside it.
TEST(ExtractWordDrivers, TheSearchKeepsToItsRegion) {
    Page p;
    p.text("金額", 100, 100);
    p.text("金額", 100, 900);
    ext_keyword_set* sets = EXT_ALLOC(ext_keyword_set, 1);
    sets[0].items = EXT_ALLOC(ext_item_entry, 1);
    sets[0].item_count = 1;
    sets[0].items[0].keyword = sjis_text("金額");
    sets[0].items[0].consistency_permille = 1000;
    sets[0].items[0].min_match_permille = 500;
    // The region ends at row 500: the text at 100 to 120 lies inside, the one at 900 below it.
    ASSERT_EQ(extract_word(kDpi, OCR_POINT(0, 0), OCR_POINT(3999, 500), nullptr, 0, p.doc.get(), sets, 1, 0), 0u);
    EXPECT_EQ(sets[0].items[0].extract_info_count, 1);
    // Has to precede ext_freekeyword, which releases the item array this call reads.
    ext_freecharinfo(sets[0].items, 1, nullptr, 0);
    ext_freekeyword(sets, 1);
}

// Left and top are rounded down: 3 / 2 gives 1 and 10 / 3 gives 3. Right and bottom are not simply
// cut, as 11 / 2 gives 6. That could carry an edge past the image, 99 / 2 to 50 on a reduced width
// of 50, so it is held at the last column, 49.
TEST(ExtractWordDrivers, ScaledRectanglesStayOnTheReducedImage) {
    struct Case {
        ocr_rect in;
        int32_t factor, width, height;
        ocr_rect out;
    } cases[] = {
        {{3, 5, 10, 11}, 2, 100, 100, {1, 2, 5, 6}},
        {{0, 0, 99, 99}, 2, 100, 100, {0, 0, 49, 49}},        // edge scaling to the width: last column
        {{0, 0, 100, 100}, 1, 100, 100, {0, 0, 99, 99}},      // right equal to the width, unscaled
        {{10, 10, 299, 200}, 3, 300, 200, {3, 3, 99, 66}},
    };
    for (const Case& c : cases) {
        // Works on a copy because ext_scale_rect changes the rectangle in place, and the message
        // below still prints the input.
        ocr_rect r = c.in;
        ext_scale_rect(&r, c.factor, c.width, c.height);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right) << c.in.right << " / " << c.factor;
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
}

}  // namespace
