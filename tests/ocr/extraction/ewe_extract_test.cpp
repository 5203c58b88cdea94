// Item and data extraction for the evaluation: extended occurrences, the mode-0 reading of
// the page, re-admitted slots kept only when their area verifies, data searched box by box.
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "ewe_support.h"
#include "extractwordevaluate.src/ewe_extract.h"
#include "logical/keyword_checks.h"

namespace {

using ewetest::Scene;

// Both edges belong to the box, so left 199 with right 199 is one pixel wide.
ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }

// The page reading of the mode-0 search: appends copies of the scripted records.
std::vector<ocr_doc_char> g_read;
// A nonzero value makes the reading fail before it touches the list, though the call is still
// counted.
ocr_status g_read_status = 0;
int g_read_calls = 0;
// It reallocates the list it is given, which may move it. The search must therefore pass a list of
// its own if the page's pointer is to be unchanged afterwards, as the tests demand. The appended
// copies are separate allocations that the search has to release.
ocr_status read_double(const ocr_document_input*, const void*, ocr_document_structure** doc, const uint16_t*,
                       int32_t, int32_t mode) {
    ++g_read_calls;
    // The reading is asked for with its own mode 1, although the search that calls it runs in mode
    // 0.
    EXPECT_EQ(mode, 1);
    if (g_read_status) return g_read_status;
    ocr_document_structure* d = *doc;
    // The spare entry keeps the size above zero even when page and script are both empty. With 5
    // page characters and 1 scripted record, 7 entries are requested and 6 used.
    auto* grown = static_cast<ocr_doc_char**>(
        ocr_mem_realloc(d->chars, sizeof(ocr_doc_char*) * (d->char_count + g_read.size() + 1), OCR_MEM_HERE));
    // After a failed reallocation the old list is still valid and still held by the document, so
    // the caller can clean up as usual.
    if (!grown) return 0x10001u;
    d->chars = grown;
    for (const ocr_doc_char& c : g_read) {
        auto* copy = static_cast<ocr_doc_char*>(ocr_mem_calloc(1, sizeof(ocr_doc_char), OCR_MEM_HERE));
        if (!copy) return 0x10001u;
        *copy = c;
        // The count grows with each copy, so if a later allocation is refused it covers exactly
        // the records already appended.
        d->chars[d->char_count++] = copy;
    }
    return 0;
}

class EvaluationSearch : public ::testing::Test {
protected:
    void SetUp() override {
        // The script and counters are globals that outlive a test, so each test starts from an
        // empty script and a reading that succeeds.
        g_read.clear();
        g_read_status = 0;
        g_read_calls = 0;
        ewe_set_makeresult(read_double);
    }
    void TearDown() override { ewe_set_makeresult(nullptr); }
};

// An extended item entry owning its keyword.
struct Item {
    ext_ex_item_entry e{};
    // The defaults ask for half of the keyword to match, 500 permille, and for no verification.
    explicit Item(const char* keyword, int32_t min_match = 500, int32_t verify = 0) {
        e.keyword = ewetest::sjis_text(keyword);
        e.consistency_permille = 1000;
        e.min_match_permille = min_match;
        e.verify_area = verify;
    }
    ~Item() {
        // The occurrences are released through the code under test and the keyword through the
        // allocator, so an Item leaves no block behind even after a failed search.
        ewe_free_extended(&e.extract_infos, &e.extract_info_count);
        ocr_mem_free(e.keyword, OCR_MEM_HERE);
    }
    // A copy would share the keyword and the occurrences, and both destructors would free them.
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    // Matches the top edge exactly and gives null when no occurrence starts on that row, which the
    // cases use to tell a dropped row from a kept one.
    const ext_ex_extract_info* at_row(int top) const {
        for (int32_t i = 0; i < e.extract_info_count; ++i)
            if (e.extract_infos[i].area.top == top) return &e.extract_infos[i];
        return nullptr;
    }
};

// "AxB" (row 100, the recogniser reading B two pixels wider) and "AB" (row 300).
struct TwoRows : Scene {
    TwoRows() {
        text("AxB", 100, 100);
        // Only the recogniser's glyph is widened; the document's record keeps the old edge. A box
        // ending at 169 instead of 167 can therefore only come from the verification's answer.
        page.glyphs[2].box.right = uint16_t(page.glyphs[2].box.right + 2);
        text("AB", 100, 300);
    }
    ocr_status search(Item& item, int32_t mode) {
        ext_ex_item_entry* list[1] = {&item.e};
        return extract_items_all(&input, options, doc(), list, 1, mode);
    }
};

TEST_F(EvaluationSearch, ReadmittedSlotsComeBackOnlyWhenTheirAreaVerifies) {
    struct Case {
        const char* keyword;
        int32_t min_match, verify, mode;
        bool first_row, second_row, read;
    };
    // In the last case, A and B are 2 of the 4 keyword characters, 500 permille against the 750
    // asked for, so neither row survives. In the others "AB" matches in full on both rows, and
    // only the extra x in the first row decides.
    const Case cases[] = {
        // Rejected by the insertion check: back when verified, rewritten from the answer.
        {"AB", 500, 1, 0, true, true, true},
        // The answer fails the score gate: deleted.
        {"AB", 900, 1, 0, false, true, true},
        {"AB", 500, 0, 0, false, true, false},
        // Modes 1 to 3 never verify.
        {"AB", 500, 1, 1, false, true, false},
        {"AB", 500, 1, 2, false, true, false},
        {"AB", 500, 1, 3, false, true, false},
        // Removed by the match count after its re-admission: never back, never read.
        {"ABCD", 750, 1, 0, false, false, false},
    };
    for (const Case& c : cases) {
        g_read_calls = 0;
        TwoRows p;
        Item item(c.keyword, c.min_match, c.verify);
        ASSERT_EQ(p.search(item, c.mode), 0u);
        const std::string what = std::string(c.keyword) + " " + std::to_string(c.min_match) + " mode " +
                                 std::to_string(c.mode);
        EXPECT_EQ(item.e.extract_info_count, int32_t(c.first_row) + int32_t(c.second_row)) << what;
        // Two readings are told apart here: text_calls grows when an area is verified, while
        // g_read_calls counts the reading of the whole page, made once in mode 0 even if the item
        // asks for no verification.
        EXPECT_EQ(p.page.text_calls > 0, c.read) << what;
        EXPECT_EQ(g_read_calls, c.mode == 0 ? 1 : 0);
        const ext_ex_extract_info* second = item.at_row(300);
        ASSERT_EQ(second != nullptr, c.second_row) << what;
        if (second) {
            ASSERT_EQ(second->num, 2);
            // The first row takes records 0 to 2, so record 3 is the A of the second row. An
            // occurrence that was not rewritten still points at the page's own record.
            EXPECT_EQ(second->chars[0].source_record, p.b.chr(3)) << "a page character";
            EXPECT_EQ(second->chars[0].unowned, 0);
            EXPECT_EQ(second->chars[1].record.candidates[0].code, 'B');
        }
        const ext_ex_extract_info* first = item.at_row(100);
        ASSERT_EQ(first != nullptr, c.first_row) << what;
        if (first) {
            EXPECT_EQ(first, &item.e.extract_infos[1]) << "the verified slot keeps its place, after the other's";
            EXPECT_EQ(first->area.left, 100);
            EXPECT_EQ(first->area.right, 169) << "the answer's box";
            // The x between the letters is not part of the occurrence, only the two keyword
            // characters are.
            ASSERT_EQ(first->num, 2);
            // Characters are 20 pixels wide and 24 apart: B starts at 148 and ends at 167, and the
            // two extra pixels make it 169.
            EXPECT_EQ(first->chars[1].record.rect.right, 169);
            EXPECT_EQ(first->chars[1].source_record, nullptr) << "a copy of the reading";
            EXPECT_EQ(first->chars[1].unowned, 1);
            EXPECT_FLOAT_EQ(first->rate, 1.0f);
        }
    }
}

TEST_F(EvaluationSearch, ModeZeroReadsThePageAgainAndGivesItsListBack) {
    const long before = colortest::live_blocks();
    {
        Scene p;
        // The page has no character in common with the keyword, so an occurrence can only come
        // from the records the reading adds.
        p.text("Cx", 100, 100);
        ocr_doc_char r{};
        r.candidates[0].code = 'N';
        r.rect = r.rect2 = box(100, 500, 119, 519);
        g_read.push_back(r);
        r.candidates[0].code = 'o';
        r.rect = r.rect2 = box(124, 500, 143, 519);
        g_read.push_back(r);
        ocr_doc_char** list = p.doc()->chars;
        Item item("No");
        ext_ex_item_entry* items[1] = {&item.e};
        ASSERT_EQ(extract_items_all(&p.input, p.options, p.doc(), items, 1, 0), 0u);
        EXPECT_EQ(p.doc()->chars, list);
        EXPECT_EQ(p.doc()->char_count, 2u);
        ASSERT_EQ(item.e.extract_info_count, 1) << "found among the added characters";
        const ext_ex_extract_info& e = item.e.extract_infos[0];
        EXPECT_EQ(e.area.top, 500);
        EXPECT_EQ(e.chars[0].record.candidates[0].code, 'N');
        // The occurrence outlives the added records, so it has to carry its own copy of each and
        // no pointer back to them.
        EXPECT_EQ(e.chars[0].source_record, nullptr) << "the added records are gone";
        // A failing reading is passed on; the list is the page's again.
        g_read_status = 0x60003u;
        EXPECT_EQ(extract_items_all(&p.input, p.options, p.doc(), items, 1, 0), 0x60003u);
        EXPECT_EQ(p.doc()->chars, list);
        EXPECT_EQ(p.doc()->char_count, 2u);
        // Without an image argument nothing is searched.
        EXPECT_EQ(extract_items_all(nullptr, p.options, p.doc(), items, 1, 1), 0x20002u);
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

// Covers the four kinds of position by hand: a page character, a record outside the page's list,
// and gaps with and without a value of their own.
TEST_F(EvaluationSearch, AMissingPositionIsAZeroedMissingCharacter) {
    Scene p;
    p.text("AB", 100, 100);
    ocr_doc_char loose{};
    loose.candidates[0].code = 'C';
    ext_extract_info e{};
    // The zeroed allocation leaves entries 2 and 3 null, which marks them as positions with no
    // character found.
    ocr_doc_char** chars = static_cast<ocr_doc_char**>(ocr_mem_calloc(4, sizeof(ocr_doc_char*), OCR_MEM_HERE));
    chars[0] = p.b.chr(0);
    chars[1] = &loose;
    e.chars = chars;
    e.char_values = static_cast<int32_t*>(ocr_mem_calloc(4, sizeof(int32_t), OCR_MEM_HERE));
    // The value belongs to a missing position and has to survive as its rank, even though the
    // record there is all zero.
    e.char_values[2] = 7;
    e.num = 4;
    e.area = box(1, 2, 3, 4);
    e.rate = 0.5f;
    ext_ex_extract_info x{};
    ASSERT_EQ(ewe_extend_occurrences(&e, 1, &x), 0u);
    ASSERT_EQ(x.num, 4);
    EXPECT_EQ(x.chars[0].source_record, p.b.chr(0));
    EXPECT_EQ(x.chars[1].unowned, 1) << "a record without owner";
    EXPECT_EQ(x.chars[1].source_record, nullptr);
    EXPECT_EQ(x.chars[1].record.candidates[0].code, 'C');
    EXPECT_EQ(x.chars[2].missing, 1);
    EXPECT_EQ(x.chars[2].rank, 7);
    EXPECT_EQ(x.chars[2].record.candidates[0].code, 0);
    EXPECT_EQ(x.chars[2].record.rect.right, 0);
    EXPECT_EQ(x.chars[2].unowned, 0);
    EXPECT_EQ(x.chars[2].source_record, nullptr);
    EXPECT_FLOAT_EQ(x.rate, 0.5f);
    EXPECT_EQ(e.chars, nullptr) << "the plain lists are released";
    // The extended list now belongs to the caller. The plain ones were taken over by the
    // conversion, so freeing them here as well would be a double release.
    ocr_mem_free(x.chars, OCR_MEM_HERE);
}

// A data entry of the label "*" (digits).
struct Data {
    std::string text = "*";
    BYTE kind = 1;
    ext_data_label label{};
    ext_ex_data_entry e{};
    explicit Data(int32_t verify = 0) {
        // The label points at this object's own text and kind, and the entry at its label, so a
        // Data must stay where it was built while a search uses it.
        label.text = &text[0];
        label.categories = &kind;
        label.category_count = 1;
        label.min_length = 1;
        label.max_length = -1;
        e.labels = &label;
        e.label_count = 1;
        e.min_match_permille = 500;
        e.verify_area = verify;
    }
    ~Data() { ewe_free_extended(&e.extract_infos, &e.extract_info_count); }
    std::string read(int i) const {
        std::string s;
        // Each code is cut to one byte, which is enough for the digits these entries search for.
        for (int32_t k = 0; k < e.extract_infos[i].num; ++k) s += char(e.extract_infos[i].chars[k].record.candidates[0].code);
        return s;
    }
};

// Numbers "12" and "34" (300 pixels apart) on row 100, "56" and "78" on row 300.
struct Numbers : Scene {
    Numbers() {
        text("12", 100, 100);
        text("34", 400, 100);
        text("56", 100, 300);
        text("78", 400, 300);
    }
};

TEST_F(EvaluationSearch, DataOfEverySearchBoxInBoxOrder) {
    // The lower row comes first on purpose: results must follow the order of the boxes, so "56"
    // and "78" precede "12" and "34".
    const ocr_rect boxes[2] = {box(0, 250, 999, 399), box(0, 50, 999, 199)};
    struct Case {
        std::vector<ocr_rect> excluded;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {{}, {"56", "78", "12", "34"}},
        // Excluded boxes count inside the search box only; one covering a whole box empties it.
        {{box(0, 0, 1999, 220)}, {"56", "78"}},
        {{box(380, 280, 1999, 1999)}, {"56", "12", "34"}},
    };
    for (const Case& c : cases) {
        Numbers p;
        Data d;
        ext_ex_data_entry* list[1] = {&d.e};
        ASSERT_EQ(extract_data_for_item(&p.input, p.options, p.doc(), boxes, 2,
                                        c.excluded.empty() ? nullptr : c.excluded.data(), int32_t(c.excluded.size()),
                                        list, 1, 1),
                  0u);
        std::vector<std::string> found;
        for (int32_t i = 0; i < d.e.extract_info_count; ++i) found.push_back(d.read(i));
        EXPECT_EQ(found, c.found);
    }
}

// The excluded boxes as one search box's hint rectangles: only those overlapping it, each
// cut to it.
TEST(EvaluationExcludedBoxes, ClippedToTheSearchBox) {
    const ocr_rect search = box(100, 100, 199, 149);
    struct Case {
        ocr_rect excluded;
        int32_t count;
        ocr_rect hint;
    };
    const Case cases[] = {
        {box(0, 0, 99, 999), 0, {}},                          // wholly left of it
        {box(0, 150, 999, 200), 0, {}},                       // wholly below it
        {box(0, 0, 999, 999), 1, search},                     // covering it: the search box itself
        {box(150, 0, 999, 120), 1, box(150, 100, 199, 120)},  // across its top right corner
        {box(199, 149, 300, 300), 1, box(199, 149, 199, 149)},  // sharing one pixel
        {box(120, 110, 130, 120), 1, box(120, 110, 130, 120)},  // inside it
    };
    for (const Case& c : cases) {
        // The output needs room for as many rectangles as there are excluded boxes, since each of
        // them may overlap.
        ocr_rect out{};
        ASSERT_EQ(ewe_clip_excluded(search, &c.excluded, 1, &out), c.count)
            << c.excluded.left << " " << c.excluded.top << " " << c.excluded.right << " " << c.excluded.bottom;
        if (c.count) {
            EXPECT_TRUE(out.left == c.hint.left && out.top == c.hint.top && out.right == c.hint.right &&
                        out.bottom == c.hint.bottom)
                << out.left << " " << out.top << " " << out.right << " " << out.bottom;
        }
    }
    // In list order, the ones apart left out.
    const ocr_rect list[3] = {box(0, 0, 999, 999), box(0, 0, 50, 50), box(150, 0, 999, 120)};
    ocr_rect out[3] = {};
    ASSERT_EQ(ewe_clip_excluded(search, list, 3, out), 2);
    EXPECT_EQ(out[0].left, 100);
    EXPECT_EQ(out[1].left, 150);
}

TEST_F(EvaluationSearch, DataAreVerifiedInModeZeroOnly) {
    for (const int32_t mode : {0, 1, 2, 3}) {
        Numbers p;
        Data d(1);
        ext_ex_data_entry* list[1] = {&d.e};
        const ocr_rect page = box(0, 0, 1999, 999);
        ASSERT_EQ(extract_data_for_item(&p.input, p.options, p.doc(), &page, 1, nullptr, 0, list, 1, mode), 0u);
        // The recogniser reads back the same digits as the page holds, so verification drops none
        // and the count is 4 in every mode.
        EXPECT_EQ(d.e.extract_info_count, 4);
        EXPECT_EQ(p.page.text_calls > 0, mode == 0) << "mode " << mode;
        EXPECT_EQ(g_read_calls, 0) << "the data search reads nothing of the page itself";
    }
}

TEST_F(EvaluationSearch, RefusedMemoryLeavesNoOccurrenceAndNoBlock) {
    // Kind 0 sweeps the item search and kind 1 the data search, both in mode 0 with verification
    // asked for.
    for (const int kind : {0, 1}) {
        TwoRows* p = nullptr;
        Item* item = nullptr;
        Data* d = nullptr;
        bool bad = false;
        long k = -1;  // the refused allocation of this run
        const long runs = colortest::memory_sweep(
            [&] {
                ++k;
                p = new TwoRows;
                item = new Item("AB", 500, 1);
                d = new Data(1);
                // The preparation runs again for each refused call, so without clearing, the
                // script would grow by a record per run and shift the allocation being refused.
                g_read.clear();
                ocr_doc_char r{};
                r.candidates[0].code = 'A';
                r.rect = r.rect2 = box(100, 500, 119, 519);
                g_read.push_back(r);
            },
            [&] {
                ext_ex_item_entry* items[1] = {&item->e};
                ext_ex_data_entry* data[1] = {&d->e};
                const ocr_rect page = box(0, 0, 1999, 999);
                const long start = colortest::allocation_calls();
                const ocr_status st =
                    kind == 0 ? extract_items_all(&p->input, p->options, p->doc(), items, 1, 0)
                              : extract_data_for_item(&p->input, p->options, p->doc(), &page, 1, nullptr, 0, data, 1, 0);
                // Calls are counted from after the preparation, so the allocations made for the
                // fixtures do not enter the comparison with k.
                const bool refused = colortest::allocation_calls() - start > k;
                if (refused ? st != 0x10001u && st != 0x3D03E9u : st != 0) {
                    bad = true;
                    ADD_FAILURE() << "refused call " << k << " status " << std::hex << st;
                }
                // An error must leave no partial result: occurrences stored before the refusal
                // have to be released and their count set back to zero.
                if (st != 0 && (item->e.extract_info_count != 0 || d->e.extract_info_count != 0)) bad = true;
                // The rows hold 3 and 2 characters. Any other count means that the scripted record
                // stayed in the document or that a page character was lost, whether or not the
                // search succeeded.
                if (p->doc()->char_count != 5) bad = true;
            },
            [&] {
                // The entries go before the scene, as their occurrences may still point at its
                // character records.
                delete item;
                delete d;
                delete p;
            });
        // Each kind must go through more than ten runs, so a search that returned at once could
        // not pass unnoticed.
        EXPECT_GT(runs, 10) << kind;
        EXPECT_FALSE(bad) << kind;
    }
}

}  // namespace
