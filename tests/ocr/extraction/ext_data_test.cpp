/*
 * Tests how characters of a page become occurrences of a data entry, both through the whole search
 * and through two of its steps. A built page supplies the characters, a data entry supplies labels
 * and limits, and the search writes its occurrences back into that entry, where the tests read
 * them. The linking of characters into runs and the length filter on runs are also called
 * directly, with their index arrays checked. The last test repeats the search while memory is
 * refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color_alloc.h"
#include "document_builder.h"
#include "sjis_text.h"
#include "extractword.src/ext_data.h"
#include "extractword.src/extractword.h"

namespace {

using ocrtest::CharEntry;
using ocrtest::DocumentBuilder;

constexpr int kDpi = 300;

using exttest::sjis_text;

// A data entry owning its labels and occurrences: labels of number kind with length bounds.
struct Data {
    // Tests rely on the entry starting zeroed: a field left unset, such as merge_distance, reads 0
    // and selects the default.
    ext_data_entry& e = *EXT_ALLOC(ext_data_entry, 1);
    struct Label {
        std::string text;
        // A max of -1 sets no upper bound, so by default a label takes one or more characters.
        int32_t min = 1, max = -1;
    };
    explicit Data(const std::vector<Label>& labels) {
        // One element more than needed, so that an entry without labels, as the take_all cases
        // use, still gets an array.
        e.labels = EXT_ALLOC(ext_data_label, labels.size() + 1);
        e.label_count = int32_t(labels.size());
        for (size_t i = 0; i < labels.size(); ++i) {
            ext_data_label& l = e.labels[i];
            l.text = sjis_text(labels[i].text);
            l.categories = EXT_ALLOC(BYTE, 1);
            l.categories[0] = EXT_KIND_NUM;
            l.category_count = 1;
            l.min_length = labels[i].min;
            l.max_length = labels[i].max;
        }
    }
    // The occurrences go first, while the entry that lists them still exists.
    ~Data() {
        ext_freecharinfo(nullptr, 0, &e, 1);
        ext_freedata(&e, 1);
    }
    // A copy would refer to the same entry, and both destructors would release it.
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    // The codes of occurrence i's characters.
    std::string text(int i) const {
        std::string s;
        const ext_extract_info& x = e.extract_infos[i];
        // Only the low byte of the best candidate is kept, so the result is readable for
        // single-byte codes only; a two-byte character loses its first half.
        for (int32_t c = 0; c < x.num; ++c) s += char(x.chars[c]->candidates[0].code & 0xFF);
        return s;
    }
};

struct Page {
    DocumentBuilder doc{ocr_rect{0, 0, 3000, 3000}};
    int block = doc.add_block(0, 0, ocr_rect{0, 0, 3000, 3000});
    // Characters 20 x 20 at the given left edges, one line at top.
    void at(const std::string& codes, const std::vector<int>& lefts, int top = 100) {
        // The count comes from lefts, so codes must hold at least as many bytes. The gap between
        // neighbours is the difference of their left edges less the width 20: 100 and 150 leave 30
        // px.
        for (size_t i = 0; i < lefts.size(); ++i)
            doc.add_char(-1, CharEntry{std::string(1, codes[i]), ocr_rect{uint16_t(lefts[i]), uint16_t(top),
                                                                           uint16_t(lefts[i] + 20), uint16_t(top + 20)}, 100});
    }
    // Characters 20 wide at a pitch of 24 leave gaps of 4 px, well within one run.
    void text(const std::string& utf8, int left, int top) {
        const int line = doc.add_line(block, ocr_rect{uint16_t(left), uint16_t(top), 3000, uint16_t(top + 20)});
        doc.add_text(line, utf8, left, top, 20, 20, 24);
    }
    ocr_status extract(Data& d) {
        ocr_document_structure* s = doc.get();
        // The search gets its own array of pointers, but the character records are still those of
        // the page.
        std::vector<ocr_doc_char*> chars(s->chars, s->chars + s->char_count);
        return sub_extract_data(kDpi, chars.data(), int32_t(chars.size()), s, &d.e);
    }
};

// Runs of the given admitted page characters.
struct Runs {
    // Filled by ext_maketruelink and owned here, so they are released even when an assertion
    // leaves the test early.
    int32_t *next = nullptr, *prev = nullptr, *of = nullptr, *heads = nullptr;
    int32_t count = 0;
    ~Runs() {
        EXT_FREE(next), EXT_FREE(prev), EXT_FREE(of), EXT_FREE(heads);
    }
};

TEST(DataExtraction, RunsByGapAdmissionAndCell) {
    struct Case {
        std::string codes;
        std::vector<int> lefts;
        std::vector<uint16_t> admitted;
        std::vector<int32_t> areas;
        int32_t in_cell;
        int32_t runs;
    } cases[] = {
        {"12", {100, 150}, {0, 1}, {0, 0}, 0, 1},            // 30 px apart: within 75
        {"12", {100, 200}, {0, 1}, {0, 0}, 0, 2},            // 80 px apart
        {"1X2", {100, 125, 150}, {0, 2}, {0, 0, 0}, 0, 2},    // a character not admitted between
        {"12", {100, 130}, {0, 1}, {1, 2}, 1, 2},            // neighbouring cells
        {"12", {100, 130}, {0, 1}, {1, 2}, 0, 1},            // the same without the cell rule
    };
    // In the third case 1 and 2 are only 30 px apart, so it is the X between them, not the
    // distance, that splits the run. The last two cases differ only in the cell flag.
    for (const Case& c : cases) {
        Page p;
        p.at(c.codes, c.lefts);
        Runs r;
        ASSERT_EQ(ext_maketruelink(kDpi, p.doc.get(), c.admitted.data(), int32_t(c.admitted.size()), &r.next, &r.prev,
                                   &r.of, &r.heads, &r.count, c.areas.data(), c.in_cell, 100),
                  0u);
        EXPECT_EQ(r.count, c.runs) << c.codes << " " << c.lefts[1];
        if (c.runs == 1) {
            EXPECT_EQ(r.heads[0], 0);
            EXPECT_EQ(r.next[0], 1);
            EXPECT_EQ(r.prev[1], 0);
        }
    }
}

// The entry's merge distance 0 stands for 100: at 300 dpi digits up to 75 px apart are one
// datum.
TEST(DataExtraction, DefaultMergeDistanceOverTheWholeSearch) {
    const struct {
        std::vector<int> lefts;
        std::vector<std::string> found;
    } cases[] = {
        {{100, 150}, {"12"}},      // 30 px apart
        {{100, 195}, {"12"}},      // 75 px
        {{100, 200}, {"1", "2"}},  // 80 px
    };
    for (const auto& c : cases) {
        Page p;
        p.at("12", c.lefts);
        Data d({{"*"}});
        ASSERT_EQ(d.e.merge_distance, 0);
        ASSERT_EQ(p.extract(d), 0u);
        std::vector<std::string> found;
        for (int i = 0; i < d.e.extract_info_count; ++i) found.push_back(d.text(i));
        EXPECT_EQ(found, c.found) << c.lefts[1];
    }
}

TEST(DataExtraction, RunLengthBounds) {
    // Runs 0-1 (two) and 2-4 (three).
    int32_t next[5] = {1, -1, 3, 4, -1}, prev[5] = {-1, 0, -1, 2, 3}, of[5] = {0, 0, 1, 1, 1}, heads[5] = {0, 2};
    int32_t count = 2;
    // With a minimum of 3 the run of two goes: its characters lose their links and get run -1. The
    // run of three moves down from number 1 to 0, and its head, character 2, moves to heads[0].
    checknumberlength(next, prev, of, heads, &count, 3, -1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(heads[0], 2);
    EXPECT_EQ(of[0], -1);
    EXPECT_EQ(next[0], -1);
    EXPECT_EQ(of[3], 0);
    // Works on the arrays as the first call left them; the remaining run of three exceeds the
    // maximum of 2.
    checknumberlength(next, prev, of, heads, &count, 1, 2);
    EXPECT_EQ(count, 0);
}

TEST(DataExtraction, MinimumLengthRejectsTheSlot) {
    Page p;
    p.text("12円", 100, 100);
    Data loose({{"*"}, {"円"}});
    ASSERT_EQ(p.extract(loose), 0u);
    ASSERT_EQ(loose.e.extract_info_count, 1);
    EXPECT_EQ(loose.e.extract_infos[0].num, 3);
    EXPECT_EQ(loose.e.extract_infos[0].w_num, 2);
    EXPECT_FLOAT_EQ(loose.e.extract_infos[0].rate, 1.0f);
    // The digit run has two characters, below the minimum of 4, so the label 円 has no number to
    // follow and the whole pattern fails.
    Data strict({{"*", 4}, {"円"}});
    ASSERT_EQ(p.extract(strict), 0u);
    EXPECT_EQ(strict.e.extract_info_count, 0);
}

TEST(DataExtraction, PlaceholderOnlyPatternGivesOneOccurrencePerRunAndASecondRunReplaces) {
    Page p;
    // 2 ends at 144 and 3 starts at 600, far beyond the 75 px limit; the other gaps are 4 px.
    p.at("12345", {100, 124, 600, 624, 648});
    Data d({{"*"}});
    ASSERT_EQ(p.extract(d), 0u);
    ASSERT_EQ(d.e.extract_info_count, 2);
    EXPECT_EQ(d.text(0), "12");
    EXPECT_EQ(d.text(1), "345");
    EXPECT_EQ(d.e.extract_infos[1].marks_b[0], 2);
    // The entry still holds the first two occurrences; appending would make the count 4.
    ASSERT_EQ(p.extract(d), 0u);
    EXPECT_EQ(d.e.extract_info_count, 2);
}

TEST(DataExtraction, TakeAllModes) {
    // Spaces only: one empty occurrence with a zero box.
    {
        Page p;
        p.at("  ", {100, 130});
        Data d({});
        d.e.take_all = 1;
        ASSERT_EQ(p.extract(d), 0u);
        ASSERT_EQ(d.e.extract_info_count, 1);
        const ext_extract_info& x = d.e.extract_infos[0];
        EXPECT_EQ(x.num, 0);
        EXPECT_EQ(x.area.left + x.area.top + x.area.right + x.area.bottom, 0);
    }
    // Three cells: characters, separators only, characters.
    Page p;
    const int g = p.doc.add_block(0, 1, ocr_rect{0, 0, 3000, 3000});
    p.doc.add_sub_area(g, ocr_rect{0, 0, 500, 500});
    p.doc.add_sub_area(g, ocr_rect{600, 0, 1000, 500});
    p.doc.add_sub_area(g, ocr_rect{1100, 0, 1500, 500});
    // A and B fall in the first cell, the space in the second, C and D in the third. The second
    // cell therefore yields no occurrence in mode 2.
    p.at("AB CD", {100, 130, 700, 1200, 1230});
    Data d({});
    d.e.take_all = 2;
    ASSERT_EQ(p.extract(d), 0u);
    ASSERT_EQ(d.e.extract_info_count, 2);
    EXPECT_EQ(d.text(0), "AB");
    EXPECT_EQ(d.text(1), "CD");
    // Copies, not the page's records; the release frees them with the list.
    EXPECT_NE(d.e.extract_infos[0].chars[0], p.doc.get()->chars[0]);
    EXPECT_EQ(d.e.extract_infos[0].area.left, 100);
    // The box spans the characters, not the cell: B starts at 130 and is 20 wide.
    EXPECT_EQ(d.e.extract_infos[0].area.right, 150);
    // Mode 1 on the same entry joins all cells into one occurrence, which replaces the two found
    // before.
    d.e.take_all = 1;
    ASSERT_EQ(p.extract(d), 0u);
    ASSERT_EQ(d.e.extract_info_count, 1);
    EXPECT_EQ(d.text(0), "ABCD");
}

TEST(DataExtraction, RefusedMemoryIsReportedAndLeaksNothing) {
    Page p;
    p.text("12円", 100, 100);
    p.at("345", {100, 124, 148}, 400);
    // Covers both the label search and the copying of whole cells.
    for (int32_t take_all : {0, 2}) {
        Data* d = nullptr;
        bool bad = false;
        ocr_status last = 0;
        const long runs = colortest::memory_sweep(
            [&] {
                // A new entry for each pass, so that nothing a failed search left behind reaches
                // the next one.
                d = new Data({{"*"}, {"円"}});
                d->e.take_all = take_all;
            },
            [&] {
                last = p.extract(*d);
                // The flag stays set once raised, because last keeps only the status of the latest
                // pass.
                if (last != 0 && last != 0x10001u && last != 0x3D03E9u) bad = true;
            },
            [&] {
                delete d;
                d = nullptr;
            });
        EXPECT_GT(runs, 0);
        EXPECT_FALSE(bad) << std::hex << last;
        // The final pass must succeed, which shows that the sweep got through the whole search.
        EXPECT_EQ(last, 0u);
    }
}

}  // namespace
