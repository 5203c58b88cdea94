// Numbers and dates of keyword values: admission, the three linkings, cuts at pattern
// characters and number boxes; the date and company cliques, placeholder numbers and the
// overlap rules over extract words.
#include <gtest/gtest.h>

#include <vector>

#include "color_alloc.h"
#include "document_builder.h"
#include "keyword.src/numbers.h"
#include "keyword_support.h"

namespace {

using ocrtest::CharEntry;
using ocrtest::DocumentBuilder;

// Tests how digits and date characters on a page become numbers, and how those numbers and literal
// characters are fitted to value patterns. The first half builds a page, extracts the admitted
// characters into a number table, links them into chains and then boxes or cuts the chains; each
// step reads the arrays of the one before, so the order is fixed. The second half works on extract
// words: patterns are labelled with words, consistent groups become slots, and later rules fill
// placeholders or reject slots through slot_matched. All distances derive from the resolution kR.
constexpr int32_t kR = 300;  // 15 px least size, 75 px reach, 150 px bound, 187 px word gap

ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }

// A page of one line whose characters are given with their boxes.
struct Page {
    DocumentBuilder b{box(0, 0, 999, 999)};
    int line;
    Page() {
        const int block = b.add_block(0, 0, box(0, 0, 999, 999));
        line = b.add_line(block, box(0, 0, 999, 999));
    }
    // Candidates are separated by a bar, best first: "Z|3" reads as Z at rank 0 and 3 at rank 1.
    // The order of the add calls sets the page index that the tests compare with.
    void add(const std::string& candidates, ocr_rect r) { b.add_char(line, CharEntry{candidates, r, 100}); }
    ocr_document_structure* doc() { return b.get(); }
    // One area number for each page character, all 0, so areas separate nothing unless a test
    // changes an entry. The list must be at least as long as the page has characters.
    std::vector<int32_t> areas() const { return std::vector<int32_t>(1000, 0); }
};

// A number table built by the label-path steps; released with the test.
struct Numbers {
    number_table t{};
    ~Numbers() { freenumbertbl(&t); }
    // Comes first on a table, since the linkings work on the digits and ranks it fills. Column 0
    // reads the label flags of the keyword, column 1 the value flags.
    void extract(int32_t r, const ocr_document_structure* doc, const keyword_def& k, int column = 0) {
        ASSERT_EQ(extractnumber(r, doc, &k, &t.digits, &t.digit_ranks, &t.digit_count, column, nullptr, 0, nullptr, 0),
                  0u);
    }
    void link(int32_t r, const ocr_document_structure* doc, const int32_t* areas) {
        ASSERT_EQ(makelink(r, doc, t.digits, t.digit_ranks, t.digit_count, &t.next_digit, &t.prev_digit, &t.number_of,
                           &t.number_heads, &t.number_count, areas),
                  0u);
    }
    // Takes the place of link on a table, not a further step after it: both create the same link
    // and number arrays from the extracted digits.
    void true_link(int32_t r, const ocr_document_structure* doc, const int32_t* areas) {
        ASSERT_EQ(maketruelink(r, doc, t.digits, t.digit_ranks, t.digit_count, &t.next_digit, &t.prev_digit,
                               &t.number_of, &t.number_heads, &t.number_count, areas),
                  0u);
    }
    // Needs the arrays of an earlier linking: they are passed as they are, and only the number
    // count goes in by address to be changed.
    void rank_link(int32_t r, const ocr_document_structure* doc, const int32_t* areas) {
        makelinkrank(r, doc, t.digits, t.digit_ranks, t.digit_count, t.next_digit, t.prev_digit, t.number_of,
                     t.number_heads, &t.number_count, 1, areas);
    }
    // The page characters of number n along its chain.
    std::vector<int> chain(int n) const {
        // Heads and links are positions in the digit table, and digits[c] turns them into page
        // indexes. The step limit ends the walk even if the links formed a ring, so a bad chain
        // fails the comparison instead of hanging the test.
        std::vector<int> out;
        for (int c = t.number_heads[n], steps = 0; c >= 0 && steps <= t.digit_count; c = t.next_digit[c], ++steps)
            out.push_back(t.digits[c]);
        return out;
    }
};

keyword_def classes(std::initializer_list<keyword_class> on, int column = 0) {
    keyword_def k{};
    for (keyword_class c : on) k.class_flags[c][column] = 1;
    return k;
}

// The comma's box is 6 x 10, under the least size of 15, so without KW_PER it would be missing
// from the chain. All characters share one line and are read at rank 0, which leaves a single box
// ending at the 4's right edge, 109.
TEST(Numbers, CommaNumberIsOneNumberOfFiveCharacters) {
    Page p;
    p.add("1", box(10, 10, 29, 39));
    p.add(",", box(33, 32, 38, 41));  // small: admitted through "per" only
    p.add("2", box(42, 10, 61, 39));
    p.add("3", box(66, 10, 85, 39));
    p.add("4", box(90, 10, 109, 39));
    const auto areas = p.areas();
    const keyword_def k = classes({KW_NUM, KW_PER});
    Numbers n;
    n.extract(kR, p.doc(), k);
    ASSERT_EQ(n.t.digit_count, 5);
    n.link(kR, p.doc(), areas.data());
    n.rank_link(kR, p.doc(), areas.data());
    ASSERT_EQ(setnumbertblarea(p.doc(), &n.t), 0u);
    ASSERT_EQ(n.t.number_count, 1);
    EXPECT_EQ(n.chain(0), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(n.t.number_box_counts[0], 1);
    EXPECT_EQ(n.t.number_boxes[0][0].right, 109);
}

// The 2 ends at 54 and the 4 starts at 85, a gap of 31 and well within the reach of 75. That is
// why the first linking can pass over the Z, and rank linking then has to insert the 3 between two
// characters that are already joined.
TEST(Numbers, SecondCandidateJoinsOnlyThroughRankLinkingAndGivesAPrefixBox) {
    Page p;
    p.add("1", box(10, 10, 29, 39));
    p.add("2", box(35, 10, 54, 39));
    p.add("Z|3", box(60, 10, 79, 39));
    p.add("4", box(85, 10, 104, 39));
    const auto areas = p.areas();
    Numbers n;
    n.extract(kR, p.doc(), classes({KW_NUM}));
    ASSERT_EQ(n.t.digit_count, 4);
    EXPECT_EQ(n.t.digit_ranks[2], 1);
    n.link(kR, p.doc(), areas.data());
    // By first candidates the 2 reaches over the Z to the 4.
    EXPECT_EQ(n.chain(0), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(n.t.number_of[2], -1);
    n.rank_link(kR, p.doc(), areas.data());
    EXPECT_EQ(n.chain(0), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(n.t.number_of[2], 0);
    ASSERT_EQ(setnumbertblarea(p.doc(), &n.t), 0u);
    // A number with a lower-ranked digit gets two boxes: the full one, and one for the part that
    // rests on first candidates alone, here the 1 and the 2.
    ASSERT_EQ(n.t.number_box_counts[0], 2);
    EXPECT_EQ(n.t.number_boxes[0][0].right, 104);
    EXPECT_EQ(n.t.number_boxes[0][1].right, 54);  // ends before the second-candidate digit
}

TEST(Numbers, SmallCharactersPassOnlyAsSeparatorsHyphensOrExtraCodes) {
    struct row {
        const char* text;
        keyword_class cls;
        int size;
        bool admitted;
    } const rows[] = {
        {".", KW_PER, 5, true},  {"7", KW_NUM, 5, false}, {"7", KW_NUM, 15, true},
        {"-", KW_HYP, 3, true},  {"A", KW_ALP, 14, false}, {"A", KW_ALP, 15, true},
        {"年", KW_DAT, 5, false}, {"年", KW_DAT, 20, true},
    };
    for (const row& r : rows) {
        Page p;
        // The size in a row is the difference of the edges, so the limit lies between 14, which is
        // refused, and 15, which passes.
        p.add(r.text, box(10, 10, 10 + r.size, 10 + r.size));
        Numbers n;
        n.extract(kR, p.doc(), classes({r.cls}));
        EXPECT_EQ(n.t.digit_count, r.admitted ? 1 : 0) << r.text << " " << r.size;
    }
    // Extra codes also pass small; the value column reads the second flag.
    Page p;
    p.add("#", box(10, 10, 13, 13));
    keyword_def k{};
    // The extra code goes through the same conversion as keyword codes. The array is a local that
    // the definition only points to, so it has to outlive the extract call.
    uint16_t extra[] = {ext_to_zenkaku('#')};
    k.extra_codes = extra;
    k.extra_code_count = 1;
    Numbers n;
    n.extract(kR, p.doc(), k);
    EXPECT_EQ(n.t.digit_count, 1);
    Page q;
    q.add("5", box(10, 10, 29, 39));
    // The flag is set in column 1 alone, so the same page gives nothing for labels and one digit
    // for values.
    Numbers col0, col1;
    col0.extract(kR, q.doc(), classes({KW_NUM}, 1), 0);
    col1.extract(kR, q.doc(), classes({KW_NUM}, 1), 1);
    EXPECT_EQ(col0.t.digit_count, 0);
    EXPECT_EQ(col1.t.digit_count, 1);
}

TEST(Numbers, NumberHoldingThePatternsLastCharacterIsCutAfterIt) {
    Page p;
    p.add("1", box(10, 10, 29, 39));
    p.add("2", box(35, 10, 54, 39));
    p.add("年", box(60, 10, 89, 39));
    p.add("3", box(95, 10, 114, 39));
    const auto areas = p.areas();
    Numbers n;
    n.extract(kR, p.doc(), classes({KW_NUM, KW_DAT}));
    n.link(kR, p.doc(), areas.data());
    ASSERT_EQ(n.t.number_count, 1);
    exttest::Keyword pattern("*年");
    // A placeholder is a character with code 0. The text constructor stores the asterisk as an
    // ordinary code, so it is replaced by hand.
    pattern->chars[0].code = 0;
    keyword_value_def v{};
    v.patterns = &pattern.m;
    v.pattern_count = 1;
    EXPECT_EQ(cutnumberbykeyword(p.doc(), &v, &n.t), 0u);
    ASSERT_EQ(n.t.number_count, 2);
    EXPECT_EQ(n.chain(0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(n.chain(1), (std::vector<int>{3}));
    // The digit behind the cut must also point to its new number; changing the heads and chains
    // alone would leave it assigned to number 0.
    EXPECT_EQ(n.t.number_of[3], 1);
}

// The 1, 2 and 3 are stacked at the same left edge, and the tall 4 stands 100 - 89 = 11 to the
// right of each. With three claims on one successor none is kept, so each character stays a number
// of its own.
TEST(Numbers, ThreeCharactersChoosingOneSuccessorLeaveItWithoutPredecessor) {
    Page p;
    p.add("1", box(70, 0, 89, 19));
    p.add("2", box(70, 35, 89, 54));
    p.add("3", box(70, 70, 89, 89));
    p.add("4", box(100, 0, 119, 89));
    const auto areas = p.areas();
    Numbers n;
    n.extract(kR, p.doc(), classes({KW_NUM}));
    n.link(kR, p.doc(), areas.data());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(n.t.next_digit[i], -1) << i;
        EXPECT_EQ(n.t.prev_digit[i], -1) << i;
    }
    EXPECT_EQ(n.t.number_count, 4);
}

// The reach is measured from the 1's right edge, 29: a left edge of 104 is 75 away and links, 105
// is 76 away and does not. The X between them stops true linking at any distance.
TEST(Numbers, LeftEdgeLinkingJumpsAForeignCharacterTrueLinkingNever) {
    struct row {
        int second_left;
        bool linked;
    } const rows[] = {{60, true}, {104, true}, {105, false}};
    for (const row& r : rows) {
        Page p;
        p.add("1", box(10, 10, 29, 39));
        p.add("X", box(35, 10, 54, 39));
        p.add("2", box(r.second_left, 10, r.second_left + 19, 39));
        const auto areas = p.areas();
        Numbers a, b;
        a.extract(kR, p.doc(), classes({KW_NUM}));
        a.link(kR, p.doc(), areas.data());
        EXPECT_EQ(a.t.next_digit[0] == 1, r.linked) << r.second_left;
        b.extract(kR, p.doc(), classes({KW_NUM}));
        b.true_link(kR, p.doc(), areas.data());
        EXPECT_EQ(b.t.next_digit[0], -1) << r.second_left;
        EXPECT_EQ(b.t.number_count, 2);
    }
    // Without the foreign character both link.
    Page p;
    p.add("1", box(10, 10, 29, 39));
    p.add("2", box(35, 10, 54, 39));
    const auto areas = p.areas();
    Numbers n;
    n.extract(kR, p.doc(), classes({KW_NUM}));
    n.true_link(kR, p.doc(), areas.data());
    EXPECT_EQ(n.chain(0), (std::vector<int>{0, 1}));
}

TEST(Numbers, OverlappingNumbersAreJoinedAndDatesTakeLineBoxes) {
    // Two stacked parts touching each other, neither the other's successor: the second joins
    // behind the first.
    Page p;
    p.add("1", box(10, 10, 29, 39));
    // The top row of the 2 is the bottom row of the 1, 39, so the boxes share a row and count as
    // overlapping.
    p.add("2", box(10, 39, 29, 68));
    const auto areas = p.areas();
    Numbers n;
    n.extract(kR, p.doc(), classes({KW_NUM}));
    n.link(kR, p.doc(), areas.data());
    EXPECT_EQ(n.t.next_digit[0], 1);
    EXPECT_EQ(n.t.number_count, 2);  // the joined number keeps its own head entry
    // Date characters are the page characters equal to a pattern character.
    Page d;
    d.add("年", box(10, 10, 39, 39));
    d.add("X", box(45, 10, 74, 39));
    d.add("月", box(80, 10, 109, 39));
    exttest::Keyword pattern("*年*月");
    pattern->chars[0].code = pattern->chars[2].code = 0;
    keyword_value_def v{};
    v.patterns = &pattern.m;
    v.pattern_count = 1;
    // extractdate allocates both arrays and the caller frees them. The entries are page indexes,
    // hence 0 and 2 with the X left out.
    uint16_t* chars = nullptr;
    uint16_t* ranks = nullptr;
    int32_t count = 0;
    ASSERT_EQ(extractdate(kR, d.doc(), &v, &chars, &ranks, &count), 0u);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(chars[0], 0);
    EXPECT_EQ(chars[1], 2);
    EXT_FREE(chars);
    EXT_FREE(ranks);
}

TEST(Numbers, RefusedMemoryLeavesNoArrays) {
    Page p;
    for (int i = 0; i < 6; ++i) p.add("1|7", box(10 + 25 * i, 10, 29 + 25 * i, 39));
    const auto areas = p.areas();
    const keyword_def k = classes({KW_NUM});
    Numbers n;
    // The three steps run as in normal use, and a refused step must leave its own outputs null
    // while the arrays of earlier steps remain in the table. The cleanup frees those after each
    // round, and the destructor of n runs over the same table once more, so freeing has to leave
    // it empty.
    const long refused = colortest::memory_sweep(
        [] {},
        [&] {
            ocr_status st = extractnumber(kR, p.doc(), &k, &n.t.digits, &n.t.digit_ranks, &n.t.digit_count, 0,
                                          nullptr, 0, nullptr, 0);
            if (st) {
                EXPECT_EQ(st, 0x10001u);
                EXPECT_EQ(n.t.digits, nullptr);
                return;
            }
            st = makelink(kR, p.doc(), n.t.digits, n.t.digit_ranks, n.t.digit_count, &n.t.next_digit,
                          &n.t.prev_digit, &n.t.number_of, &n.t.number_heads, &n.t.number_count, areas.data());
            if (st) {
                EXPECT_EQ(n.t.next_digit, nullptr);
                return;
            }
            st = setnumbertblarea(p.doc(), &n.t);
            if (st) {
                EXPECT_EQ(n.t.number_boxes, nullptr);
            }
        },
        [&] { freenumbertbl(&n.t); });
    EXPECT_GT(refused, 5);
}

// ---- Extract words of the date and company paths.

extract_word_entry number_word(ocr_rect b) {
    extract_word_entry e{};
    e.is_number = 1;
    e.box = b;
    return e;
}
extract_word_entry char_word(const char* utf8, ocr_rect b) {
    extract_word_entry e{};
    e.code = ocrtest::sjis_code(utf8);
    e.box = b;
    return e;
}

// A value pattern whose "*" are placeholders.
struct Pattern : exttest::Keyword {
    // The asterisk is converted before the comparison because the base constructor has already
    // converted each code; comparing with the plain character would depend on the conversion
    // leaving it alone.
    explicit Pattern(const std::string& utf8) : exttest::Keyword(utf8) {
        for (int32_t c = 0; c < m.char_count; ++c)
            if (m.chars[c].code == ext_to_zenkaku('*')) m.chars[c].code = 0;
    }
};

// Labelling comes first: it notes which words each pattern character could stand for, and the
// estimation builds its groups from those labels.
ocr_status estimate_date(std::vector<extract_word_entry>& w, Pattern& p) {
    if (ocr_status st = setlabelextractword(w.data(), int32_t(w.size()), &p.m, 1)) return st;
    return consistencyestimationdate(w.data(), int32_t(w.size()), kR, &p.m, 1);
}

// The pattern has three placeholders and three literals. Two of each pass in the first case. In
// the second, all three literals are there but only one number of three, so a group of four is
// found and still gives no slot.
TEST(DateEstimation, CliqueNeedsHalfTheNumbersAndHalfTheLiterals) {
    {
        Pattern p("*年*月*日");
        std::vector<extract_word_entry> w{number_word(box(0, 0, 29, 29)), char_word("年", box(35, 0, 64, 29)),
                                          number_word(box(70, 0, 89, 29)), char_word("月", box(95, 0, 124, 29))};
        ASSERT_EQ(estimate_date(w, p), 0u);
        ASSERT_EQ(p->slot_count, 1);
        EXPECT_EQ(p->slot_matched[0], 4);
        // Slot entries are positions in the word list, not page characters; -1 marks pattern
        // characters without a word.
        EXPECT_EQ(p.slot(0), (std::vector<int>{0, 1, 2, 3, -1, -1}));
    }
    {
        Pattern p("*年*月*日");
        std::vector<extract_word_entry> w{number_word(box(0, 0, 29, 29)), char_word("年", box(35, 0, 64, 29)),
                                          char_word("月", box(70, 0, 99, 29)), char_word("日", box(105, 0, 134, 29))};
        ASSERT_EQ(estimate_date(w, p), 0u);
        EXPECT_EQ(p->best_size, 4);
        EXPECT_EQ(p->slot_count, 0);
    }
}

TEST(DateEstimation, CompanyAcceptsOnlyTheLargestCliquesFromHalfTheLiterals) {
    // The words are passed by value and are gone when the lambda returns. The slots stay readable
    // because they hold positions, not pointers, into the list.
    const auto run = [](std::vector<extract_word_entry> w, Pattern& p) {
        ASSERT_EQ(setlabelextractword(w.data(), int32_t(w.size()), &p.m, 1), 0u);
        ASSERT_EQ(consistencyestimationcompany(w.data(), int32_t(w.size()), kR, &p.m, 1, 500), 0u);
    };
    std::vector<extract_word_entry> four_and_two;
    // Letters in a row are 11 apart, while the second row lies 271 below the first, so its A and B
    // cannot join the four above. They form a smaller group, which gets no slot.
    for (int i = 0; i < 4; ++i) four_and_two.push_back(char_word(std::string(1, char('A' + i)).c_str(), box(40 * i, 0, 40 * i + 29, 29)));
    for (int i = 0; i < 2; ++i) four_and_two.push_back(char_word(std::string(1, char('A' + i)).c_str(), box(40 * i, 300, 40 * i + 29, 329)));
    Pattern p("ABCDEF");
    run(four_and_two, p);
    ASSERT_EQ(p->slot_count, 1);
    EXPECT_EQ(p->slot_matched[0], 4);
    EXPECT_EQ(p.slot(0), (std::vector<int>{0, 1, 2, 3, -1, -1}));
    Pattern q("ABCDEF");
    run({char_word("A", box(0, 0, 29, 29)), char_word("B", box(40, 0, 69, 29))}, q);
    EXPECT_EQ(q->best_size, 2);
    EXPECT_EQ(q->slot_count, 0);  // below three of six
}

// The number is appended after the estimation, so it takes no part in the grouping and is only
// offered to the placeholder. Filling the placeholder leaves slot_matched at 2, the count of the
// literals; with a gap of 187 no number is near enough and the slot is rejected with -1.
TEST(DateEstimation, TrailingPlaceholderNeedsANumberWithinTheWordGap) {
    for (int gap : {10, 186, 187}) {
        Pattern p("AB*");
        std::vector<extract_word_entry> w{char_word("A", box(0, 0, 29, 29)), char_word("B", box(40, 0, 69, 29))};
        ASSERT_EQ(setlabelextractword(w.data(), 2, &p.m, 1), 0u);
        ASSERT_EQ(consistencyestimationcompany(w.data(), 2, kR, &p.m, 1, 500), 0u);
        ASSERT_EQ(p->slot_count, 1);
        w.push_back(number_word(box(69 + gap, 0, 99 + gap, 29)));
        EXPECT_EQ(setnumbercompany(&p.m, 1, w.data(), 3, kR), 0u);
        if (gap < 187) {
            EXPECT_EQ(p->slot_matched[0], 2) << gap;
            EXPECT_EQ(p->chars[2].slot_target[0], 2) << gap;
        } else {
            EXPECT_EQ(p->slot_matched[0], -1) << gap;
        }
    }
    // A placeholder between literals takes the nearest number ending left of the next one.
    Pattern p("A*B");
    std::vector<extract_word_entry> w{char_word("A", box(0, 0, 29, 29)), char_word("B", box(200, 0, 229, 29))};
    ASSERT_EQ(setlabelextractword(w.data(), 2, &p.m, 1), 0u);
    ASSERT_EQ(consistencyestimationcompany(w.data(), 2, kR, &p.m, 1, 500), 0u);
    ASSERT_EQ(p->slot_count, 1);
    w.push_back(number_word(box(40, 0, 99, 29)));
    w.push_back(number_word(box(110, 0, 180, 29)));
    // The number at position 3 ends at 180, 20 left of the B; the one at position 2 ends at 99,
    // 101 away.
    setnumbercompany(&p.m, 1, w.data(), 4, kR);
    EXPECT_EQ(p->chars[1].slot_target[0], 3);
}

// Two patterns with one slot each over hand-made words; areas from the words.
struct Overlap {
    Pattern a{"XY"}, b{"XY"};
    std::vector<extract_word_entry> w;
    void slots(std::vector<int> sa, std::vector<int> sb) {
        a.set_slots({sa});
        b.set_slots({sb});
        // The rules expect patterns side by side in one array, but a and b are separate objects.
        // The copies share the slot arrays with them, while slot_area is set in the copies only
        // and must be handed back so that a and b own it.
        keyword_match both[2] = {a.m, b.m};
        ASSERT_EQ(setkeywordareadate(both, 2, w.data(), int32_t(w.size())), 0u);
        a.m.slot_area = both[0].slot_area;
        b.m.slot_area = both[1].slot_area;
    }
    // Runs the rule over both patterns as one array and copies the verdicts back.
    template <class Rule>
    void run(Rule&& rule) {
        keyword_match both[2] = {a.m, b.m};
        rule(both);
        a.m.slot_matched[0] = both[0].slot_matched[0];
        b.m.slot_matched[0] = both[1].slot_matched[0];
    }
};

TEST(DateEstimation, OverlappingDatesWithEqualCountsKeepTheOneFurtherRight) {
    Overlap o;
    o.w = {char_word("X", box(0, 0, 29, 29)), char_word("Y", box(35, 0, 64, 29)), char_word("Y", box(70, 0, 99, 29))};
    // Both slots use word 1 and match two characters, so the count cannot decide. Slot a spans 0
    // to 64 and slot b 35 to 99, so b stays and a drops to 0.
    o.slots({0, 1}, {1, 2});
    o.run([](keyword_match* p) { deleteoverlapdate(p, 2); });
    EXPECT_EQ(o.a->slot_matched[0], 0);
    EXPECT_EQ(o.b->slot_matched[0], 2);
    // Fewer matched characters lose first.
    Overlap f;
    f.w = o.w;
    f.slots({0, 1}, {-1, 1});
    f.run([](keyword_match* p) { deleteoverlapdate(p, 2); });
    EXPECT_EQ(f.a->slot_matched[0], 2);
    EXPECT_EQ(f.b->slot_matched[0], 0);
}

TEST(DateEstimation, CompanyOverlapComparesHeightsWithoutDividing) {
    // In these rows the slot with the lower X stays, and equal heights keep the first. The shared
    // Y has height 0 in each row, so a quotient of heights could end up with a zero divisor.
    struct row {
        int height_a, height_b;
        bool a_stays;
    } const rows[] = {{0, 0, true}, {10, 30, true}, {30, 10, false}, {0, 5, true}};
    for (const row& r : rows) {
        Overlap o;
        o.w = {char_word("X", box(0, 0, 29, r.height_a)), char_word("Y", box(35, 0, 64, 0)),
               char_word("X", box(70, 0, 99, r.height_b))};
        o.slots({0, 1}, {2, 1});
        o.run([&](keyword_match* p) { deleteoverlapcompany(p, 2, o.w.data(), 3); });
        EXPECT_EQ(o.a->slot_matched[0] > 0, r.a_stays) << r.height_a << "/" << r.height_b;
        EXPECT_NE(o.a->slot_matched[0] > 0, o.b->slot_matched[0] > 0);
    }
}

// Follows the value path in its required order: numbers and date characters are extracted
// separately, joined into one word list, labelled and then estimated. The digits 1 and 2 become
// one word ending at 54, and the date character a second word that keeps its page index 2.
TEST(DateEstimation, WordsAndSameArea) {
    Page p;
    p.add("1", box(10, 10, 29, 39));
    p.add("2", box(35, 10, 54, 39));
    p.add("年", box(60, 10, 89, 39));
    keyword_value_def v{};
    Pattern pattern("*年");
    v.patterns = &pattern.m;
    v.pattern_count = 1;
    const auto areas = p.areas();
    keyword_def k = classes({KW_NUM}, 1);
    // An alias, not a copy: makeextractword finds the numbers through v, so they have to be built
    // inside it.
    number_table& nt = v.value_numbers;
    ASSERT_EQ(extractnumber(kR, p.doc(), &k, &nt.digits, &nt.digit_ranks, &nt.digit_count, 1, nullptr, 0, nullptr, 0),
              0u);
    ASSERT_EQ(maketruelink(kR, p.doc(), nt.digits, nt.digit_ranks, nt.digit_count, &nt.next_digit, &nt.prev_digit,
                           &nt.number_of, &nt.number_heads, &nt.number_count, areas.data()),
              0u);
    ASSERT_EQ(setnumbertblarea(p.doc(), &nt), 0u);
    ASSERT_EQ(extractdate(kR, p.doc(), &v, &v.found.digits, &v.found.digit_ranks, &v.found.digit_count), 0u);
    ASSERT_EQ(makeextractword(p.doc(), &v), 0u);
    ASSERT_EQ(v.extract_word_count, 2);
    EXPECT_EQ(v.extract_words[0].is_number, 1);
    EXPECT_EQ(v.extract_words[0].box.right, 54);
    EXPECT_EQ(v.extract_words[1].target, 2);
    ASSERT_EQ(setlabelextractword(v.extract_words, 2, v.patterns, 1), 0u);
    ASSERT_EQ(consistencyestimationdate(v.extract_words, 2, kR, v.patterns, 1), 0u);
    ASSERT_EQ(pattern->slot_count, 1);
    // The number's first character in another area rejects the slot.
    std::vector<int32_t> split = areas;
    // Area numbers go by page character, so the word's box is not enough: the check needs the
    // digit table to get from the number to its first character, index 0.
    split[0] = 1;
    checksameareadate(p.doc(), v.patterns, 1, v.extract_words, 2, nt.digits, split.data());
    EXPECT_EQ(pattern->slot_matched[0], 0);
    ASSERT_EQ(addextractwordnumber(p.doc(), &v), 0u);
    EXPECT_EQ(v.extract_word_count, 3);
    // The value definition has no destructor at work here, so its two tables and the word list are
    // freed by hand. The pattern belongs to the local object and frees itself.
    freenumbertbl(&v.value_numbers);
    freenumbertbl(&v.found);
    EXT_FREE(v.extract_words);
}

}  // namespace
