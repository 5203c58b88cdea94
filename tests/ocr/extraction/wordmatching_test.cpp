// Word matching: label slots linked to numbers by direction and limit, the gap check, the
// direction and ratio choices, the value blocks; the date and company choices; and the
// character areas, pruning, tuples and writers of the extract-word extraction.
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "document_builder.h"
#include "extractword.src/ext_chars.h"
#include "keyword.src/estimation.h"
#include "keyword.src/wordmatching.h"
#include "keyword_support.h"

namespace {

using ocrtest::CharEntry;
using ocrtest::DocumentBuilder;

// Corners are inclusive pixels, so a box 30 px high at top 100 has bottom 129. The casts keep only
// 16 bits, so coordinates must lie in 0..65535.
ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }

// A page of free-standing lines; characters 30 px high.
struct Page {
    DocumentBuilder b{box(0, 0, 1999, 1999)};
    int block;
    // The single block spans the whole page. Its index is kept because each later line is added to
    // it.
    Page() { block = b.add_block(0, 0, box(0, 0, 1999, 1999)); }
    // One line of text at (left, top), characters w wide with the pitch.
    void text(const std::string& utf8, int left, int top, int w = 20, int pitch = 25) {
        // The line box is a fixed 1000 px wide whatever the text length, while its height matches
        // the 30 px characters: top 100 gives bottom 129.
        const int line = b.add_line(block, box(left, top, left + 1000, top + 29));
        b.add_text(line, utf8, left, top, w, 30, pitch);
    }
    void add(const std::string& candidates, ocr_rect r) {
        // Each character gets a line of its own with the same box, so line n holds character n on
        // a page built only with this method. Tests rely on that when they look up the line of a
        // removed character.
        const int line = b.add_line(block, r);
        b.add_char(line, CharEntry{candidates, r, 100});
    }
    ocr_document_structure* doc() { return b.get(); }
};

// A keyword with one label spelling read through the label and number steps of the driver.
struct Label {
    keyword_def k{};
    keyword_value_def v{};
    // Zeroed working array that run() hands first to the label step and then to the number step,
    // so both see the same contents.
    std::vector<int32_t> areas = std::vector<int32_t>(400, 0);
    explicit Label(const std::string& spelling) {
        k.label_matches = EXT_ALLOC(keyword_match, 1);
        k.label_match_count = 1;
        const std::vector<uint16_t> codes = ocrtest::sjis_codes(spelling);
        keyword_match& m = k.label_matches[0];
        m.char_count = int32_t(codes.size());
        m.chars = EXT_ALLOC(keyword_char, codes.size());
        // The label is stored in full-width codes, so half-width letters in a spelling are
        // converted before any matching.
        for (size_t i = 0; i < codes.size(); ++i) m.chars[i].code = ext_to_zenkaku(codes[i]);
        k.class_flags[KW_NUM][0] = 1;
    }
    ~Label() {
        // The keyword and value definition are members of this object, so they cannot be released
        // through the allocator. Shallow copies go into heap arrays instead, and freekeyword gets
        // those. The copies point to the same inner arrays as the members, which must therefore
        // not be used or freed again afterwards.
        keyword_list list{&k, 1, &v, nullptr};
        keyword_def* one = EXT_ALLOC(keyword_def, 1);
        keyword_value_def* values = EXT_ALLOC(keyword_value_def, 1);
        *one = k;
        *values = v;
        list.keywords = one;
        list.value_defs = values;
        freekeyword(&list);
    }
    void separators(std::vector<uint16_t> codes) {
        k.separators = EXT_ALLOC(uint16_t, codes.size());
        for (size_t i = 0; i < codes.size(); ++i) k.separators[i] = codes[i];
        k.separator_count = int32_t(codes.size());
    }
    // The steps must run in this order: labels are located first, then numbers are built, linked
    // to label slots, checked for characters in the gap, and at last reduced to one direction. A
    // failing ASSERT leaves only this method, not the calling test, so the test goes on with
    // half-filled results.
    void run(ocr_document_structure* doc, int32_t r = 300) {
        ASSERT_EQ(keyword_estimate_label_matches(doc, r, &k, areas.data()), 0u);
        ASSERT_EQ(numbersegmentation(r, doc, &k, &v, &k.numbers, areas.data()), 0u);
        ASSERT_EQ(keyword_link_numbers(r, &k, &k.numbers), 0u);
        ASSERT_EQ(keyword_check_number_gap(doc, &k, &k.numbers), 0u);
        ASSERT_EQ(keyword_keep_nearest_direction(&k, &k.numbers), 0u);
    }
    const keyword_match& m() const { return k.label_matches[0]; }
    // Returns the number linked to slot s in each of the four directions, with -1 for none. Index
    // 1 is right and index 3 is down.
    std::vector<int> links(int s = 0) const {
        std::vector<int> out;
        for (int d = 0; d < 4; ++d) out.push_back(m().slot_links[d][s]);
        return out;
    }
    // The page characters of number n.
    std::vector<int> number(int n) const {
        std::vector<int> out;
        // The digits of a number form a chain: number_heads gives the first entry, next_digit the
        // following one, and a negative index ends it. Each entry is turned into a page character
        // index through digits, not returned itself.
        for (int c = k.numbers.number_heads[n]; c >= 0; c = k.numbers.next_digit[c]) out.push_back(k.numbers.digits[c]);
        return out;
    }
};

TEST(WordMatching, LabelKeepsTheNearestDirectionWithinItsLimits) {
    Page p;
    p.text("合計", 100, 100, 30, 30);  // 100..159 x 100..129
    p.text("12", 199, 100);          // 40 px to the right
    p.text("34", 100, 159);          // 30 px below
    Label l("合計");
    l.k.right = 2, l.k.down = 2;  // 75 px at 300 dpi
    l.run(p.doc());
    ASSERT_EQ(l.m().slot_count, 1);
    ASSERT_EQ(l.k.numbers.number_count, 2);
    // Page characters count in the order they were added: the label takes 0 and 1, "12" takes 2
    // and 3, "34" takes 4 and 5. So number 1 is the one below.
    EXPECT_EQ(l.number(1), (std::vector<int>{4, 5}));
    // Both numbers are within 75 px, but 30 px below beats 40 px to the right. The right link is
    // cleared and only the down entry keeps number 1.
    EXPECT_EQ(l.links(), (std::vector<int>{-1, -1, -1, 1}));
}

TEST(WordMatching, DownLimitOffNeverAndUnlimitedAlways) {
    struct row {
        int limit, gap;
        bool linked;
    } const rows[] = {{0, 5, false}, {-1, 5, true}, {-1, 900, true}, {2, 75, true}, {2, 76, false}};
    for (const row& r : rows) {
        Page p;
        p.text("合計", 100, 100, 30, 30);
        // The gap is the number's top minus the label's bottom, 129, so a gap of 75 puts the
        // number at top 204.
        p.text("12", 100, 129 + r.gap);
        Label l("合計");
        l.k.down = r.limit;
        l.run(p.doc());
        ASSERT_EQ(l.m().slot_count, 1);
        // The page has only one number, so the down entry is either 0 for a link or -1 for none.
        EXPECT_EQ(l.links()[3] == 0, r.linked) << r.limit << " " << r.gap;
    }
}

TEST(WordMatching, SeparatorsBetweenLabelAndNumberKeepTheLinkOthersShortenThenDrop) {
    struct row {
        const char* between;
        const char* number;
        int kept, value;
    } const rows[] = {
        {":", "1234", 0, 0},     // a separator of the keyword
        {"X", "1234", -1, 0},    // one box only: dropped at once
        {"X", "12Z|34", -1, 1},  // the shorter prefix box is tried, then dropped
    };
    for (const row& r : rows) {
        Page p;
        p.text("合計", 100, 100, 30, 30);
        p.add(r.between, box(165, 100, 174, 129));
        const std::string n = r.number;
        int x = 180;
        for (size_t i = 0; i < n.size(); ++i) {
            std::string c(1, n[i]);
            // A '|' joins two readings of one character into a single box. "12Z|34" becomes four
            // boxes, "1", "2", "Z|3" and "4": at i = 2 three letters are taken and i moves on to
            // the 3, so the loop continues with the 4.
            if (i + 1 < n.size() && n[i + 1] == '|') c = n.substr(i, 3), i += 2;
            p.add(c, box(x, 100, x + 19, 129));
            x += 25;
        }
        Label l("合計");
        l.k.right = 4;
        // This is the full-width colon in Shift-JIS. The first row writes a plain ':' on the page
        // and still expects it to count as this separator.
        l.separators({0x8146});
        l.run(p.doc());
        ASSERT_EQ(l.m().slot_count, 1) << r.between;
        EXPECT_EQ(l.links()[1], r.kept) << r.between << r.number;
        // The value index tells which box of the number was tried last. It stays at 1 in the third
        // row although the link itself has been dropped.
        EXPECT_EQ(l.m().slot_link_values[1][0], r.value) << r.between << r.number;
    }
}

// Two label spellings with hand-made results: ratio best_size / char_count and one link.
struct Spellings {
    keyword_def k{};
    // Each pair is matched characters, then spelling length, so {3, 4} means three of four
    // characters found.
    Spellings(std::pair<int, int> a, std::pair<int, int> b) {
        k.label_matches = EXT_ALLOC(keyword_match, 2);
        k.label_match_count = 2;
        const std::pair<int, int> given[2] = {a, b};
        for (int i = 0; i < 2; ++i) {
            keyword_match& m = k.label_matches[i];
            m.char_count = given[i].second;
            m.best_size = given[i].first;
            m.chars = EXT_ALLOC(keyword_char, m.char_count);
            // EXPECT is used because the ASSERT macros return from the function and cannot be used
            // in a constructor.
            EXPECT_EQ(ext_alloc_match_slots(&m, 1), 0u);
            m.slot_count = 1;
            m.slot_matched[0] = m.best_size;
            // Spelling i links to number i on its right, so kept() would be {0, 1} before the
            // choice and a -1 shows which spelling lost.
            m.slot_links[1][0] = i;
        }
    }
    ~Spellings() {
        for (int i = 0; i < 2; ++i) free_keyword_match(&k.label_matches[i]);
        EXT_FREE(k.label_matches);
    }
    std::vector<int> kept() const {
        return {k.label_matches[0].slot_links[1][0], k.label_matches[1].slot_links[1][0]};
    }
};

TEST(WordMatching, BestRatioAndThenTheLongerSpellingKeepTheirLinks) {
    {
        // 3/4 is below 4/4, so the complete spelling wins.
        Spellings s({3, 4}, {4, 4});
        keyword_keep_best_ratio(&s.k, nullptr);
        EXPECT_EQ(s.kept(), (std::vector<int>{-1, 1}));
    }
    {
        // Both ratios are 1, so length decides and three characters beat two. The next case swaps
        // the two spellings to show that their position in the list does not matter.
        Spellings s({2, 2}, {3, 3});
        keyword_keep_best_ratio(&s.k, nullptr);
        EXPECT_EQ(s.kept(), (std::vector<int>{-1, 1}));
    }
    {
        Spellings s({3, 3}, {2, 2});
        keyword_keep_best_ratio(&s.k, nullptr);
        EXPECT_EQ(s.kept(), (std::vector<int>{0, -1}));
    }
}

// The blocks appended to a builder page are released with the page.
void release_new_blocks(ocr_document_structure* doc, uint32_t from) {
    // Frees the blocks from index `from` on with their characters and tag records, then cuts the
    // count so the builder does not release them again. The tag records are also listed in
    // doc->lines, so the caller must take them out of line_count as well.
    for (uint32_t i = from; i < doc->block_count; ++i) {
        ocr_doc_block* b = doc->blocks[i];
        for (uint32_t e = 0; e < b->char_count; ++e) EXT_FREE(b->chars[e]);
        EXT_FREE(b->chars);
        for (uint32_t t = 0; t < b->line_count; ++t) EXT_FREE(b->lines[t]);
        EXT_FREE(b->lines);
        EXT_FREE(b);
    }
    doc->block_count = from;
}

TEST(WordMatching, KeywordAndValueBlocksCopyTheCharactersAndOneDigitIsNoValue) {
    Page p;
    p.text("合計", 100, 100, 30, 30);
    p.text("1234", 170, 100);
    p.text("合計", 100, 300, 30, 30);
    p.text("5", 170, 300);
    Label l("合計");
    l.k.right = 4;
    l.run(p.doc());
    ASSERT_EQ(l.k.numbers.number_count, 1);  // the lone 5 is dropped
    ocr_document_structure* doc = p.doc();
    const uint32_t blocks = doc->block_count, lines = doc->line_count;
    int32_t a = 0, b = 0;
    ASSERT_EQ(setwordmatchingresult(&l.k, 1, doc, &a), 0u);
    ASSERT_EQ(setarearesult(&l.k, &l.k.numbers, 1, doc, &b), 0u);
    EXPECT_EQ(a, 2);  // both labels
    EXPECT_EQ(b, 1);  // the value of the first
    ASSERT_EQ(doc->block_count, blocks + 3);
    // The order of the two label blocks is left open, so the upper one is found by its top edge.
    // The value block comes after both, as it is written by the second call.
    const bool first_above = doc->blocks[blocks]->rect.top == 100;
    const ocr_doc_block* key = doc->blocks[first_above ? blocks : blocks + 1];
    const ocr_doc_block* value = doc->blocks[blocks + 2];
    EXPECT_EQ(doc->blocks[first_above ? blocks + 1 : blocks]->rect.top, 300);
    EXPECT_EQ(key->kind, 8);
    EXPECT_EQ(key->area, doc->root);
    EXPECT_EQ(key->char_count, 2u);
    EXPECT_EQ(key->chars[0]->candidates[0].code, ocrtest::sjis_code("合"));
    EXPECT_EQ(value->kind, 9);
    ASSERT_EQ(value->char_count, 4u);
    EXPECT_EQ(value->chars[3]->candidates[0].code, '4');
    EXPECT_EQ(value->rect.left, 170);
    EXPECT_EQ(value->line_count, 1u);
    EXPECT_EQ(doc->line_count, lines + 3);  // one cell-tag record per block, also listed here
    // The document lists the very same record as the block, not a copy. It must therefore be freed
    // only once.
    EXPECT_EQ(doc->lines[lines], doc->blocks[blocks]->lines[0]);
    // The document's line list is cut back before the records are freed, so that it does not keep
    // pointers to them.
    doc->line_count = lines;
    release_new_blocks(doc, blocks);
    // Padding blocks have no cell-tag record.
    ASSERT_EQ(setdummyresult(doc, 9, 2), 0u);
    EXPECT_EQ(doc->block_count, blocks + 2);
    EXPECT_EQ(doc->blocks[blocks + 1]->kind, 9);
    EXPECT_EQ(doc->blocks[blocks + 1]->line_count, 0u);
    EXPECT_EQ(doc->line_count, lines);
    release_new_blocks(doc, blocks);
}

// ---- The date and company choice among pattern slots.

struct Choice {
    exttest::Keyword a{"X"}, b{"X"};
    keyword_match both[2];
    keyword_value_def v{};
    Choice(ocr_rect ra, ocr_rect rb) {
        a.set_slots({{0}});
        b.set_slots({{1}});
        a->slot_area = EXT_ALLOC(ocr_rect, 1);
        b->slot_area = EXT_ALLOC(ocr_rect, 1);
        a->slot_area[0] = ra;
        b->slot_area[0] = rb;
        // These are shallow copies that share the slot arrays with the originals. A slot cleared
        // through the value definition is therefore visible to live(), which reads a and b; a
        // change to a plain field of the copy would not be.
        both[0] = a.m;
        both[1] = b.m;
        v.patterns = both;
        v.pattern_count = 2;
    }
    std::vector<int> live() { return {a->slot_matched[0] > 0, b->slot_matched[0] > 0}; }
};

TEST(ValueBlocks, DatesKeepTheUpperCompaniesTheOneFurtherRight) {
    struct row {
        ocr_rect a, b;
        std::vector<int> topmost, rightmost;
    } const rows[] = {
        {box(0, 50, 99, 79), box(200, 10, 250, 39), {0, 1}, {0, 1}},
        {box(300, 50, 399, 79), box(200, 10, 250, 39), {0, 1}, {1, 0}},
        {box(0, 10, 99, 39), box(200, 10, 250, 39), {0, 1}, {0, 1}},   // equal tops: further right
        {box(0, 50, 250, 79), box(100, 10, 250, 39), {0, 1}, {0, 1}},  // equal rights: the upper
        {box(0, 10, 250, 39), box(100, 50, 250, 79), {1, 0}, {1, 0}},
    };
    for (const row& r : rows) {
        // Each choice clears the losing slot, so the second one needs a freshly built pair. In the
        // second row the topmost rule keeps b (10 against 50), while the rightmost rule keeps a
        // (399 against 250).
        Choice top(r.a, r.b);
        keyword_keep_topmost_value(nullptr, &top.v);
        EXPECT_EQ(top.live(), r.topmost);
        Choice right(r.a, r.b);
        keyword_keep_rightmost_value(&right.v);
        EXPECT_EQ(right.live(), r.rightmost);
    }
}

// ---- Character areas, pruning, tuples and writers.

TEST(CharAreas, HintCornersSeparatorsAndTheRegion) {
    Page p;
    p.add("A", box(10, 10, 19, 19));   // touches the hint at one corner pixel
    p.add("B", box(40, 10, 49, 19));
    p.add("　", box(60, 10, 69, 19));  // a full-width space
    p.add("C", box(80, 10, 99, 19));   // leaves the region
    // The hint starts at pixel (19, 19), which is also the last pixel of A. Sharing that one pixel
    // is enough to exclude A.
    const ocr_rect hint = box(19, 19, 30, 30);
    ocr_doc_char** chars = nullptr;
    int32_t count = 0;
    ASSERT_EQ(ext_extractareacharacter(OCR_POINT(0, 0), OCR_POINT(95, 50), &hint, 1, p.doc(), &chars, &count), 0u);
    ASSERT_EQ(count, 1);
    // Only B remains: C ends at 99, past the region's right edge of 95, and the space is skipped.
    // The result points to the page's own records, so only the array is freed.
    EXPECT_EQ(chars[0], p.b.chr(1));
    EXT_FREE(chars);
}

TEST(CharAreas, DirectionDistanceAndObstacles) {
    const ocr_rect a = box(100, 100, 149, 129);
    const ext_distance_limits limits{0, 2, -1, 0, 1};  // above 75 px, below none, left off, right 37 px
    struct row {
        ocr_rect b;
        int direction, gap;
    } const rows[] = {
        {box(186, 100, 199, 129), 1, 37}, {box(187, 100, 199, 129), 1, -1}, {box(10, 100, 50, 129), 0, -1},
        {box(100, 900, 120, 930), 3, 771}, {box(100, 25, 120, 50), 2, 50},  {box(200, 900, 220, 930), 3, -1},
    };
    // Directions are 0 left, 1 right, 2 up and 3 down, and -1 means out of reach. To the right,
    // 186 - 149 = 37 is accepted and 38 refused. The last box is far enough down but shares no
    // column with the first, so it does not count as below.
    for (const row& r : rows) EXPECT_EQ(ext_getdirectiondistance(&a, &r.b, &limits, 300, r.direction), r.gap);
    Page p;
    p.add(":", box(160, 105, 165, 125));
    const ocr_rect value = box(180, 100, 199, 129);
    // No separator list is passed, yet the colon is not taken as an obstacle. A letter in the same
    // gap is.
    EXPECT_EQ(ext_checkcharbetween(p.doc(), &a, &value), 0);
    p.add("x", box(170, 105, 175, 125));
    EXPECT_EQ(ext_checkcharbetween(p.doc(), &a, &value), 1);
}

TEST(CharAreas, ItemPairsWithTheNearerDatumBelowBeforeTheRight) {
    Page p;
    ext_extract_info item_at{}, data_at[2]{};
    item_at.area = box(100, 100, 159, 129);
    data_at[0].area = box(199, 100, 250, 129);  // 40 px right
    data_at[1].area = box(100, 159, 150, 188);  // 30 px below
    ext_item_entry item{};
    char name[] = "item";
    item.keyword = name;
    item.extract_infos = &item_at;
    item.extract_info_count = 1;
    ext_data_entry data{};
    data.extract_infos = data_at;
    data.extract_info_count = 2;
    ext_keyword_set set{&item, 1, &data, 1};
    // The list array comes from the allocator because ext_freetuple releases it together with its
    // tuples. That is why a new one is allocated for the second round.
    ext_tuple_list* lists = EXT_ALLOC(ext_tuple_list, 1);
    ASSERT_EQ(get_tuples(p.doc(), &set, 1, lists), 0u);
    ASSERT_EQ(lists[0].count, 1);
    EXPECT_EQ(lists[0].tuples[0]->data->extract_infos, &data_at[1]);
    // The tuple holds the same string pointer as the set. The name is a local array here, so
    // releasing the tuples must leave it alone.
    EXPECT_EQ(lists[0].tuples[0]->item->keyword, name);
    EXPECT_EQ(ext_freetuple(lists, 1), 0u);
    // Nothing to the right or below: an empty, null list.
    data_at[0].area = box(0, 100, 50, 129);
    data.extract_info_count = 1;
    lists = EXT_ALLOC(ext_tuple_list, 1);
    ASSERT_EQ(get_tuples(p.doc(), &set, 1, lists), 0u);
    EXPECT_EQ(lists[0].tuples, nullptr);
    EXPECT_EQ(lists[0].count, 0);
    ext_freetuple(lists, 1);
    EXPECT_EQ(ext_freetuple(nullptr, 3), 0u);
}

// Freed characters leave every cell-tag record that listed them.
void expect_lines_list_only(const ocr_document_structure* doc, const std::vector<const ocr_doc_char*>& alive) {
    // Only pointer values are compared, so an entry for a freed character is reported without
    // being read.
    for (uint32_t l = 0; l < doc->line_count; ++l)
        for (uint32_t i = 0; i < doc->lines[l]->char_count; ++i) {
            const ocr_doc_char* c = doc->lines[l]->chars[i];
            EXPECT_NE(std::find(alive.begin(), alive.end(), c), alive.end());
        }
}

TEST(CharAreas, CutCharsFreesTheUnlistedAndTheirTagEntries) {
    // Counted before the page exists and compared after the inner scope has destroyed it, so a
    // record that is leaked shows up as a difference.
    const long start = colortest::live_blocks();
    {
        Page p;
        p.text("ABCD", 10, 10);
        ocr_document_structure* doc = p.doc();
        ocr_doc_char* kept = doc->chars[2];
        ocr_doc_char* listed[1] = {kept};
        ext_extract_info at{};
        at.chars = listed;
        at.num = 1;
        ext_item_entry item{};
        item.extract_infos = &at;
        item.extract_info_count = 1;
        ext_keyword_set set{&item, 1, nullptr, 0};
        // Detach the block's own element list, so the builder frees each record once.
        p.b.block(0)->char_count = 0;
        // The last argument is the first index open to pruning. A at 0 stays although no set lists
        // it, B and D are freed, and C moves from index 2 to 1.
        ext_cut_chars(doc, &set, 1, 1);
        ASSERT_EQ(doc->char_count, 2u);
        EXPECT_EQ(doc->chars[1], kept);
        EXPECT_EQ(doc->lines[0]->char_count, 2u);
        expect_lines_list_only(doc, {doc->chars[0], kept});
    }
    EXPECT_EQ(colortest::live_blocks(), start);
}

TEST(CharAreas, SecondPassDropsDuplicatesAndTheirTagEntries) {
    Page p;
    p.text("AB", 10, 10);
    Page second;
    second.add("Q", box(10, 10, 29, 39));   // the same box as A: a duplicate whatever its code
    second.add("B", box(29, 10, 48, 39));   // touches B with the same code
    second.add("C", box(35, 50, 54, 79));   // new
    second.add("Z", box(49, 10, 60, 39));   // touches B with another code: added
    ocr_document_structure* temp = second.doc();
    // The call below frees Q and the second B, which this block would otherwise still list when
    // its builder cleans up.
    second.b.block(0)->char_count = 0;
    EXPECT_EQ(ext_deleteduplicatecharacter(p.doc(), temp, 0), 0u);
    // The survivors close up in their old order, so C and Z move from indexes 2 and 3 to 0 and 1.
    ASSERT_EQ(temp->char_count, 2u);
    EXPECT_EQ(temp->chars[0]->candidates[0].code, 'C');
    EXPECT_EQ(temp->chars[1]->candidates[0].code, 'Z');
    expect_lines_list_only(temp, {temp->chars[0], temp->chars[1]});
    // The merged list: the document's characters, then the new ones without owner.
    ocr_doc_char** merged = nullptr;
    int32_t count = 0;
    ASSERT_EQ(ext_addocrcharacter(p.doc(), temp, &merged, &count), 0u);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(merged[2], temp->chars[0]);
    EXPECT_EQ(merged[2]->block, nullptr);
    // The merged array points to records that still belong to the two pages, so only the array
    // itself is freed.
    EXT_FREE(merged);
}

TEST(CharAreas, EquivalentCharactersAndResultWriters) {
    Page p;
    p.add("A", box(10, 10, 29, 39));
    p.add("A", box(10, 10, 29, 39));
    p.add("B", box(40, 10, 59, 39));
    ocr_document_structure* doc = p.doc();
    p.b.block(0)->char_count = 0;
    EXPECT_EQ(ext_deleteequivalentcharacter(doc), 0u);
    EXPECT_EQ(doc->char_count, 2u);
    EXPECT_EQ(doc->lines[1]->char_count, 0u);  // the cleared copy's line
    const uint32_t blocks = doc->block_count;
    int32_t n = -1;
    // The first argument divides the coordinates: B's left edge of 40 becomes 20 in its block. One
    // block is written per character.
    ASSERT_EQ(ext_setcharresult(2, doc, &n), 0u);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(doc->blocks[blocks]->kind, -10);
    EXPECT_EQ(doc->blocks[blocks + 1]->rect.left, 20);
    EXPECT_EQ(doc->blocks[blocks + 1]->char_count, 1u);
    doc->line_count -= 2;
    release_new_blocks(doc, blocks);
    ext_extract_info at[2]{};
    // After the duplicate is gone, B is character 1. The null entry stands for a position without
    // a character; it is written as a character with code 0, so the block still has two.
    ocr_doc_char* chars[2] = {doc->chars[1], nullptr};
    at[0].area = box(40, 10, 59, 39);
    at[0].chars = chars;
    at[0].num = 2;
    ext_item_entry item{};
    item.extract_infos = at;
    item.extract_info_count = 2;
    ASSERT_EQ(ext_setitemresult(&item, 1, 1, doc, &n), 0u);
    // The second occurrence has no characters and an empty area, yet it gets a block too, so
    // results stay in step with the occurrences.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(doc->blocks[blocks]->kind, 8);
    ASSERT_EQ(doc->blocks[blocks]->char_count, 2u);
    EXPECT_EQ(doc->blocks[blocks]->chars[0]->candidates[0].code, 'B');
    EXPECT_EQ(doc->blocks[blocks]->chars[1]->candidates[0].code, 0);
    doc->line_count -= 2;
    release_new_blocks(doc, blocks);
    // No characters: no block.
    DocumentBuilder empty(box(0, 0, 99, 99));
    ASSERT_EQ(ext_setcharresult(1, empty.get(), &n), 0u);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(empty.get()->block_count, 0u);
}

}  // namespace

namespace {

// Without sets nothing from `first` on is kept; the characters before it and their line stay.
TEST(CharAreas, PruningWithoutOccurrencesReleasesEverythingFromFirstOn) {
    Page p;
    p.text("AB", 10, 10);
    p.b.block(0)->char_count = 0;
    // A null set pointer is accepted with a count of 0. B at index 1 is freed and A at index 0
    // stays.
    ext_cut_chars(p.doc(), nullptr, 0, 1);
    EXPECT_EQ(p.doc()->char_count, 1u);
    EXPECT_EQ(p.doc()->lines[0]->char_count, 1u);
}

}  // namespace
