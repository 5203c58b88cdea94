/*
 * Drives the line readers from outside: each test builds a small bitmap page and a list of lines
 * with character boxes, calls one reader, then checks the status, the counts and what was written
 * back into the lines. The fixtures gather the page, lines and work area into one call record,
 * which has to be built after the lines it points to. Dictionary-based reading uses generated
 * glyphs, while the outside engines and the single-character reader are replaced through global
 * hooks. Those hooks, the callback log and the engine globals are shared by the tests, so whoever
 * changes them sets them back.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <string>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "dictionary_fixture.h"
#include "lattice.h"
#include "line_readers.h"
#include "ocr_regions.h"
#include "recognition_doubles.h"
#include "search_line.h"

using namespace ocrtest;
using namespace dictest;

namespace {

// A page of generated glyphs (28 x 36 each) at the given left edges, on rows of lines.
struct glyph_page {
    region page;
    glyph_page(int width, int height) : page(blank_region(width, height)) {}
    // Bits run from the most significant down: x = 10 is byte 1, mask 0x20. Only black pixels are
    // written, so a glyph drawn over another adds to it and erases nothing.
    void draw(int glyph, int x0, int y0) {
        const dictmaker::glyph g = dictmaker::draw_glyph(glyph);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (g.bits[size_t(y) * size_t(g.bytes_per_line) + size_t(x / 8)] & (0x80u >> (x % 8)))
                    page.set(x0 + x, y0 + y);
    }
};

// Gives the first index whose code matches, or -1. Callers pass the result to draw unchecked, so
// the code asked for must be one the dictionary maker can draw.
int glyph_of(uint16_t code) {
    for (int i = 0; i < dictmaker::glyph_count(); ++i)
        if (dictmaker::glyph_code(i) == code) return i;
    return -1;
}

// Lines whose candidates the tests release with the list.
struct read_lines : line_list {
    // Candidates are reached through the line records, so they are freed before the list is
    // released. The check on lines lets drop() run on a list that was never filled, as two_lines
    // does at its start.
    ~read_lines() { drop(); }
    void drop() {
        for (int i = 0; lines && i < count; ++i) ocr_mem_free(lines[i].candidates, OCR_MEM_HERE), lines[i].candidates = nullptr;
        release();
    }
};

// The reader takes a plain function pointer, so the log has to be static. It outlives a test, and
// a test that uses it relies on SetUp to empty it.
struct callback_log {
    static std::vector<std::vector<ocr_result_char>> lines;
    static int stop_at;  // 1-based line that answers 0
    // The record address arrives as a 32-bit integer. Where pointers are wider and the value is 0,
    // blank records are logged instead, so the number of characters sent can still be checked.
    static int WINAPI call(int32_t records, int32_t count) {
        std::vector<ocr_result_char> got;
        if (sizeof(void*) == 4 || records)
            got.assign(reinterpret_cast<ocr_result_char*>(intptr_t(records)),
                       reinterpret_cast<ocr_result_char*>(intptr_t(records)) + count);
        else
            got.resize(size_t(count));
        lines.push_back(got);
        // The size is taken after the push, so the first line counts as 1 and a stop_at of 0 never
        // matches.
        return int(lines.size()) == stop_at ? 0 : 1;
    }
};
std::vector<std::vector<ocr_result_char>> callback_log::lines;
int callback_log::stop_at = 0;

// Candidates lie flat, ten to a character and best first, so the third character's best code is at
// index 20. The 10 has to equal the ncand set in call(). An unread line gives an empty list.
std::vector<uint16_t> first_codes(const ocr_line_record& l) {
    std::vector<uint16_t> out;
    for (int i = 0; l.candidates && i < l.count; ++i) out.push_back(l.candidates[size_t(i) * 10].code);
    return out;
}

class LatticeReader : public ::testing::Test {
protected:
    loaded_set s;
    glyph_page p{400, 200};
    read_lines lines;
    // Two entries for each of the page's 400 columns. A test that puts in a wider page has to
    // resize this by the same rule.
    std::vector<uint16_t> profile = std::vector<uint16_t>(800);
    void SetUp() override {
        ASSERT_EQ(s.load(standard_paths()), 0);
        callback_log::lines.clear();
        callback_log::stop_at = 0;
        // Gives the reader something to add to category_mask while it reads a line. Without it,
        // finding the mask unchanged afterwards would prove little.
        s.thread.extra_categories = 0x00010000;
    }
    // The page lattice hangs on the work area inside s, so it is freed here, before the fixture's
    // members are destroyed.
    void TearDown() override { langseg_free_page_lattice(&s.work); }
    // Copies the current pointers of the lines, the page and the profile. Build a new call after
    // refilling any of them; one made earlier would still hold the old addresses.
    kdrec2_read_call call(int direction = 1) {
        kdrec2_read_call c{};
        c.lines = lines.lines;
        c.direction = direction;
        c.image = p.page.data();
        // The width is the full stride in pixels, so it is a multiple of 8 and can exceed the
        // width the page was asked for.
        c.width = p.page.stride * 8;
        c.height = p.page.height;
        c.ncand = 10;
        c.profile = profile.data();
        // The two origins differ from each other and from 0, so a missing or swapped offset shows
        // in the boxes sent to the callback.
        c.origin_x = 100;
        c.origin_y = 200;
        c.work = &s.work;
        return c;
    }
    // "AB C" on line 0 (A and B touching: one node), "C" on line 1 further down; with
    // `split`, that C comes as two halves.
    void two_lines(bool split = false) {
        lines.drop();
        p.draw(glyph_of('A'), 10, 10);
        // A's cell covers columns 10 to 37 and B's starts at 38, so the box 10 to 65 holds both
        // and the reader has to find the cut itself.
        p.draw(glyph_of('B'), 38, 10);
        p.draw(glyph_of('C'), 90, 10);
        p.draw(glyph_of('C'), 10, 80);
        if (split)
            lines_from_boxes(lines, {{{10, 10, 65, 45}, {90, 10, 117, 45}}, {{10, 80, 23, 115}, {24, 80, 37, 115}}});
        else
            lines_from_boxes(lines, {{{10, 10, 65, 45}, {90, 10, 117, 45}}, {{10, 80, 37, 115}}});
        // The line bounds are set by hand to the union of the boxes, with inclusive ends: 10 to
        // 117 across for the first line.
        for (int i = 0; i < 2; ++i) {
            const box b = i ? box{10, 80, 37, 115} : box{10, 10, 117, 45};
            lines[i].x1 = int16_t(b.x1), lines[i].y1 = int16_t(b.y1), lines[i].x2 = int16_t(b.x2),
            lines[i].y2 = int16_t(b.y2);
        }
    }
};

TEST_F(LatticeReader, TouchingCharactersAreCutAndSentInPageCoordinates) {
    two_lines();
    kdrec2_read_call c = call();
    c.callback = callback_log::call;
    const uint32_t categories = s.thread.category_mask;
    int status = -1;
    // The return value counts characters over both lines: A, B and C from the first, C from the
    // second.
    EXPECT_EQ(kdrec2_recognize_line(c, &status), 4);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(first_codes(lines[0]), (std::vector<uint16_t>{'A', 'B', 'C'}));
    EXPECT_EQ(first_codes(lines[1]), (std::vector<uint16_t>{'C'}));
    ASSERT_EQ(callback_log::lines.size(), 2u);
    // On builds with wide pointers the log may hold blank records, and then there are no
    // coordinates to compare.
    if (sizeof(void*) == 4 || callback_log::lines[0][0].candidates[0].code) {
        const ocr_result_char& a = callback_log::lines[0][0];
        EXPECT_EQ(a.candidates[0].code, 'A');
        EXPECT_EQ(a.box.left, 100 + lines[0].nodes[0].x);
        // Boxes have inclusive ends, hence the -1: a node at y 10 with height 36 ends at 200 + 10
        // + 36 - 1 = 245.
        EXPECT_EQ(a.box.bottom, 200 + lines[0].nodes[0].y + lines[0].nodes[0].height - 1);
    }
    EXPECT_EQ(s.thread.category_mask, categories);

    // A callback answering 0 on the first line: -1, the second line is not read.
    lines.drop();
    two_lines();
    callback_log::lines.clear();
    callback_log::stop_at = 1;
    c = call();
    c.callback = callback_log::call;
    // The encoding mode is global to the test program, so it goes back to 0 right after the call,
    // before any check.
    ocr_globals.encoding_mode = OCR_ENCODING_SHIFT_JIS;
    // A stopped call reports 0 characters, although the first line had already been sent.
    EXPECT_EQ(kdrec2_recognize_line(c, &status), 0);
    ocr_globals.encoding_mode = 0;
    EXPECT_EQ(status, -1);
    EXPECT_EQ(lines[1].candidates, nullptr);
    // The extra categories added for the line are gone again.
    EXPECT_EQ(s.thread.category_mask, categories);
}

TEST_F(LatticeReader, NoiseSendsNothingAndKeepsItsCharacters) {
    // Three single pixels 40 columns apart, each a node of 1 x 1, stand for specks on the page.
    for (int x : {20, 60, 100}) p.page.set(x, 20);
    lines_from_boxes(lines, {{{20, 20, 20, 20}, {60, 20, 60, 20}, {100, 20, 100, 20}}});
    lines[0].x1 = 20, lines[0].x2 = 100, lines[0].y1 = lines[0].y2 = 20;
    kdrec2_read_call c = call();
    c.callback = callback_log::call;
    int status = -1;
    kdrec2_recognize_line(c, &status);
    EXPECT_EQ(status, 0);
    // The nodes stay in the line even though the callback was never called for it.
    EXPECT_EQ(lines[0].count, 3);
    EXPECT_TRUE(callback_log::lines.empty());
}

TEST_F(LatticeReader, EveryNodeReachesThePageLatticeMarkedWithTheLanguageOption) {
    two_lines(true);
    // s is a member of the fixture and is made anew for each test, so the flag needs no resetting.
    s.thread.option_flags |= OCR_OPT_LANGUAGE_MODULE;
    int status = -1;
    kdrec2_recognize_line(call(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(first_codes(lines[1]), (std::vector<uint16_t>{'C'}));
    // The split line gives three nodes, the two halves and the whole C. The other three are A, B
    // and C of the first line.
    ASSERT_EQ(s.work.page_lattice_count, 6);
    int onPath = 0;
    for (int i = 0; i < s.work.page_lattice_count; ++i) {
        const int mark = s.work.page_lattice[i].path_mark;
        // Mark 5 is a node on the chosen path and mark 4 one that was passed over; no node may be
        // left with another value.
        EXPECT_TRUE(mark == 5 || mark == 4) << i;
        onPath += mark == 5;
    }
    // Three on the first line and one on the second: the whole C wins, and its two halves carry
    // mark 4.
    EXPECT_EQ(onPath, 4);
}

TEST_F(LatticeReader, EvaluationListsPathNodesFirstThenTheRest) {
    two_lines(true);
    // The caller supplies the line records, while the reader allocates the chars of each one. They
    // are freed at the end of the test.
    ocr_eval_line out[2] = {};
    ocr_eval_result r{};
    r.line_count = 2;
    r.lines = out;
    int status = -1;
    EXPECT_EQ(kdrec2_eval_text(&r, call(), &status), 4);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out[0].chosen_count, 3);
    // The evaluation keeps image coordinates: the origin of 100 in the call is not added.
    EXPECT_EQ(out[0].x1, 10);
    EXPECT_EQ(out[0].chars[0].candidates[0].code, 'A');
    // The split C: its path node first, then the two halves.
    EXPECT_EQ(out[1].segment_count, 2);
    // Two segments give three nodes, since the halves are listed beside the character they form
    // together. Only one of the three is chosen.
    EXPECT_EQ(out[1].char_count, 3);
    EXPECT_EQ(out[1].chosen_count, 1);
    // lattice[2] is 1 for a node on the path and 0 for the rest, so the path node has to be at
    // index 0.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[1].chars[i].lattice[2], i < 1 ? 1 : 0) << i;
    EXPECT_EQ(out[1].chars[0].candidates[0].code, 'C');
    // lattice[0] and lattice[1] are the first and last segment the node covers, both inclusive: 0
    // to 1 is both halves.
    EXPECT_EQ(out[1].chars[0].lattice[0], 0);
    EXPECT_EQ(out[1].chars[0].lattice[1], 1);
    for (auto& l : out) ocr_mem_free(l.chars, OCR_MEM_HERE);
}

TEST_F(LatticeReader, ALineOverTheNodeLimitIsReadFromItsSegmentsButFailsTheEvaluation) {
    std::vector<box> dots;
    // One dot in every third column gives 3501 separate nodes. The last one is at column 10500,
    // which still fits the 16-bit line bounds.
    glyph_page wide(3501 * 3 + 16, 8);
    for (int i = 0; i < 3501; ++i) {
        wide.page.set(i * 3, 2);
        dots.push_back({i * 3, 2, i * 3, 2});
    }
    // call() reads the fixture's page, so the wide one replaces it, and the profile then has to
    // grow to twice the new width.
    p.page = wide.page;
    profile.assign(size_t(2 * p.page.stride * 8), 0);
    lines_from_boxes(lines, {dots});
    lines[0].x1 = 0, lines[0].x2 = int16_t(3500 * 3), lines[0].y1 = lines[0].y2 = 2;
    int status = -1;
    kdrec2_recognize_line(call(), &status);
    EXPECT_EQ(status, 0);
    // Plain reading succeeds over the limit, one character for each segment.
    EXPECT_EQ(lines[0].count, 3501);
    // The first reading wrote its results into the lines, so the evaluation starts from a fresh
    // list.
    lines.drop();
    lines_from_boxes(lines, {dots});
    lines[0].x1 = 0, lines[0].x2 = int16_t(3500 * 3), lines[0].y1 = lines[0].y2 = 2;
    ocr_eval_line out[1] = {};
    ocr_eval_result r{};
    r.line_count = 1;
    r.lines = out;
    kdrec2_eval_text(&r, call(), &status);
    // The same line gives status 8 here, where the plain reading gave 0.
    EXPECT_EQ(status, 8);
    ocr_mem_free(out[0].chars, OCR_MEM_HERE);
}

TEST(LineGroups, ThicknessChangesOpenGroups) {
    struct row {
        std::vector<int> thickness;
        std::vector<int16_t> groups;
    };
    // Going from 40 to 50 rows opens a group, from 40 to 42 does not. In the first row the third
    // line is as thick as the first and still gets group 2, so a group is not reopened for a size
    // seen earlier.
    for (const row& r : {row{{40, 50, 40}, {0, 1, 2}}, row{{40, 42, 40}, {0, 0, 0}}}) {
        std::vector<std::vector<box>> boxes;
        int y = 0;
        for (int t : r.thickness) {
            boxes.push_back({{0, y, 20, y + t - 1}});
            y += t + 10;
        }
        line_list l;
        lines_from_boxes(l, boxes);
        // Walks the same tops again, with the same gap of 10 rows, so that the line bounds match
        // the boxes made above.
        y = 0;
        for (size_t i = 0; i < r.thickness.size(); ++i) {
            l[int(i)].x1 = 0, l[int(i)].x2 = 20, l[int(i)].y1 = int16_t(y), l[int(i)].y2 = int16_t(y + r.thickness[i] - 1);
            y += r.thickness[i] + 10;
        }
        std::vector<int16_t> groups(r.thickness.size());
        kdrec2_line_groups(l.lines, 0, groups.data());
        EXPECT_EQ(groups, r.groups);
        // Given sizes: every group takes them.
        std::vector<int16_t> w(3), h(3);
        kdrec2_given_char_sizes(l.lines, 0, w.data(), h.data(), groups.data(), 40, 30);
        // Sizes are stored by group, not by line: the last line's group is 2 in the first row and
        // 0 in the second.
        EXPECT_EQ(h[size_t(groups.back())], 40);
        EXPECT_EQ(w[size_t(groups.back())], 30);
    }
}

// Outside engines, scripted.
struct engine_script {
    static std::string lexicon_text;
    static int lexicon_out;  // records the lexicon claims to answer
    static std::vector<kdrec2_alnum_record> alnum;
    static std::vector<kdrec2_anks_record> anks;
    static int freed;
    // Arguments come as an array of machine words: slot 10 takes the address of the records, slot
    // 11 their count. An empty script answers address 0 and count 0 and still returns 0, so the
    // reader has to notice the missing records itself.
    static int alnum_string(const uintptr_t a[12]) {
        auto* recs = reinterpret_cast<uintptr_t*>(a[10]);
        auto* count = reinterpret_cast<int32_t*>(a[11]);
        *recs = alnum.empty() ? 0 : reinterpret_cast<uintptr_t>(alnum.data());
        *count = int32_t(alnum.size());
        return 0;
    }
    // The records belong to the static vectors, so a release is counted and nothing is freed.
    static void free_mem(uintptr_t) { ++freed; }
    // Keeps the text it was given and hands the records back unchanged. It copies only the n
    // records it received, even when lexicon_out makes it claim more, so the false count alone is
    // under test.
    static int process_line(const uintptr_t a[10]) {
        lexicon_text = reinterpret_cast<const char*>(a[0]);
        const int n = int(a[2]);
        auto* out = reinterpret_cast<kdrec2_alnum_record*>(a[4]);
        memcpy(out, reinterpret_cast<const void*>(a[1]), size_t(n) * sizeof(kdrec2_alnum_record));
        *reinterpret_cast<int32_t*>(a[5]) = lexicon_out ? lexicon_out : n;
        return 0;
    }
    static int recog_anks(const uintptr_t a[10]) {
        *reinterpret_cast<uintptr_t*>(a[8]) = anks.empty() ? 0 : reinterpret_cast<uintptr_t>(anks.data());
        *reinterpret_cast<int32_t*>(a[9]) = int32_t(anks.size());
        return 0;
    }
    static void free_anks(uintptr_t, uintptr_t) { ++freed; }
};
std::string engine_script::lexicon_text;
int engine_script::lexicon_out = 0;
std::vector<kdrec2_alnum_record> engine_script::alnum;
std::vector<kdrec2_anks_record> engine_script::anks;
int engine_script::freed = 0;
// The entries are matched by position, so their order has to follow the members of
// kdrec2_outside_engines.
const kdrec2_outside_engines kScripted = {engine_script::alnum_string, engine_script::free_mem,
                                          engine_script::process_line, engine_script::recog_anks,
                                          engine_script::free_anks};

class OutsideEngines : public ::testing::Test {
protected:
    void SetUp() override {
        kdrec2_set_outside_engines(&kScripted);
        engine_script::alnum.clear();
        engine_script::anks.clear();
        engine_script::lexicon_out = 0;
        engine_script::freed = 0;
    }
    // The engine table and the lexicon switch are both global; left set, they would change how
    // later tests read.
    void TearDown() override {
        kdrec2_set_outside_engines(nullptr);
        recognition_double::use_online_lexicon = 0;
    }
    // One record for each byte of text, 9 columns wide at steps of 10: the second covers 10 to 18.
    // The confidence of 0.5 comes out as distance 50 in the lines.
    static std::vector<kdrec2_alnum_record> records(const std::string& text) {
        std::vector<kdrec2_alnum_record> out(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            out[i].code = uint8_t(text[i]);
            out[i].x1 = int32_t(10 * i), out[i].x2 = int32_t(10 * i + 8), out[i].y1 = 0, out[i].y2 = 9;
            out[i].confidence = 0.5f;
        }
        return out;
    }
};

TEST_F(OutsideEngines, TheLexiconGetsTheLineWithItsLookalikesSettled) {
    struct row {
        const char* read;
        const char* passed;
    };
    for (const row& r : {row{"bIt", "blt"}, row{"b It", "b It"}, row{"Ib", "Ib"}, row{"a1b", "alb"}}) {
        std::vector<kdrec2_alnum_record> in = records(r.read);
        // The block is passed by address along with its count, so the call can put another in its
        // place. It therefore comes from the engine's allocator, and whatever block points to
        // afterwards is freed the same way.
        auto* block = static_cast<kdrec2_alnum_record*>(ocr_mem_calloc(in.size(), sizeof(kdrec2_alnum_record), OCR_MEM_HERE));
        memcpy(block, in.data(), in.size() * sizeof(kdrec2_alnum_record));
        int n = int(in.size());
        ASSERT_EQ(kdrec2_online_lexicon_correct(&block, &n, 1), 1);
        EXPECT_EQ(engine_script::lexicon_text, r.passed);
        EXPECT_EQ(n, int(in.size()));
        ocr_mem_free(block, OCR_MEM_HERE);
    }
    // An answer claiming more records than it was given room for is held to its room.
    engine_script::lexicon_out = 1000000;
    std::vector<kdrec2_alnum_record> in = records("ab");
    auto* block = static_cast<kdrec2_alnum_record*>(ocr_mem_calloc(2, sizeof(kdrec2_alnum_record), OCR_MEM_HERE));
    memcpy(block, in.data(), 2 * sizeof(kdrec2_alnum_record));
    int n = 2;
    ASSERT_EQ(kdrec2_online_lexicon_correct(&block, &n, 1), 1);
    // The claim of 1000000 is cut to 4, twice the two records passed in.
    EXPECT_EQ(n, 4);
    ocr_mem_free(block, OCR_MEM_HERE);
}

TEST_F(OutsideEngines, AThousandRecordsStayOffTheLexiconAndTheLineUnchanged) {
    recognition_double::use_online_lexicon = 1;
    engine_script::alnum = records(std::string(1000, 'x'));
    read_lines l;
    lines_from_boxes(l, {{{10, 10, 19, 29}, {30, 10, 39, 29}}});
    l[0].x1 = 10, l[0].x2 = 39, l[0].y1 = 10, l[0].y2 = 29;
    // Keeps the address itself, to show that the node array was not replaced by an equal copy.
    ocr_char_node* before = l[0].nodes;
    region page = blank_region(64, 48);
    int status = -1;
    // The 2 is the line's own two characters, untouched; the thousand scripted records are not
    // counted.
    EXPECT_EQ(kdrec2_recognize_lines_alnum_engine(l.lines, page.data(), 64, 48, 10, &status), 2);
    EXPECT_EQ(status, 8);
    EXPECT_EQ(l[0].nodes, before);
    EXPECT_EQ(l[0].candidates, nullptr);

    // Read without the lexicon: boxes move by the line corner less the margin, held in the page.
    recognition_double::use_online_lexicon = 0;
    engine_script::alnum = records("ab");
    engine_script::alnum[1].x2 = 5000;
    EXPECT_EQ(kdrec2_recognize_lines_alnum_engine(l.lines, page.data(), 64, 48, 10, &status), 2);
    EXPECT_EQ(status, 0);
    // The first record starts at 0 and the line at 10, so x = 2 shows a margin of 8. The width is
    // 8 - 0 + 1 = 9.
    EXPECT_EQ(l[0].nodes[0].x, 2);
    EXPECT_EQ(l[0].nodes[0].width, 9);
    // The second box starts at 10 + 10 - 8 = 12, and its far end of 5000 is held to the page,
    // which leaves a width of 52.
    EXPECT_EQ(l[0].nodes[1].x + l[0].nodes[1].width, 64);
    EXPECT_EQ(first_codes(l[0]), (std::vector<uint16_t>{'a', 'b'}));
    EXPECT_EQ(l[0].candidates[0].distance, 50);
}

TEST_F(OutsideEngines, HalfWidthRecordsAndAnEmptyAnswer) {
    read_lines l;
    lines_from_boxes(l, {{{10, 10, 19, 29}, {30, 10, 39, 29}}, {{10, 40, 19, 59}}});
    l[0].x1 = 10, l[0].x2 = 39, l[0].y1 = 10, l[0].y2 = 29;
    l[1].x1 = 10, l[1].x2 = 19, l[1].y1 = 40, l[1].y2 = 59;
    region page = blank_region(64, 64);
    kdrec2_anks_record r{};
    // Codes and distances alternate, best first: 0xB1 at 100, then 0xB2 at 200.
    r.e[0] = 0xB1, r.e[1] = 100, r.e[2] = 0xB2, r.e[3] = 200;
    // The character's box as left, top, right and bottom, counted from the line's corner. No
    // margin is taken off here: x is 10 + 1 = 11 and the height 18 - 2 + 1 = 17.
    r.e[22] = 1, r.e[23] = 2, r.e[24] = 8, r.e[25] = 18;
    // A second box in the same order gives the reference edges, so ref_right is 10 + 10 = 20.
    r.e[26] = 0, r.e[27] = 0, r.e[28] = 10, r.e[29] = 20;
    engine_script::anks = {r};
    int status = -1;
    // Both lines get the one record: the last line's status is the call's.
    EXPECT_EQ(kdrec2_recognize_lines_halfwidth_engine(l.lines, page.data(), 64, 64, 10, &status, nullptr), 2);
    EXPECT_EQ(status, 0);
    // The line came with two nodes and now has one: the engine's records replace the characters it
    // had.
    EXPECT_EQ(l[0].count, 1);
    EXPECT_EQ(l[0].nodes[0].x, 11);
    EXPECT_EQ(l[0].nodes[0].height, 17);
    EXPECT_EQ(l[0].nodes[0].ref_right, 20);
    EXPECT_EQ(l[0].candidates[1].code, 0xB2);
    // No records: every character (0xFFFF, 0xFFFF), status 8.
    engine_script::anks.clear();
    // Each line still holds the one character from the call before, so 2 is returned although
    // nothing was recognised.
    EXPECT_EQ(kdrec2_recognize_lines_halfwidth_engine(l.lines, page.data(), 64, 64, 10, &status, nullptr), 2);
    EXPECT_EQ(status, 8);
    EXPECT_EQ(l[0].candidates[0].code, 0xFFFF);
    EXPECT_EQ(l[0].candidates[0].distance, 0xFFFF);
    EXPECT_EQ(l[0].candidates[1].code, 0);
}

TEST_F(OutsideEngines, AMissingLibraryLeavesLinesUnread) {
    kdrec2_set_outside_engines(nullptr);
    read_lines l;
    lines_from_boxes(l, {{{10, 10, 19, 29}}});
    l[0].x1 = 10, l[0].x2 = 19, l[0].y1 = 10, l[0].y2 = 29;
    region page = blank_region(64, 48);
    int status = -1;
    // The missing engine shows in the status, not in the return value, which still counts the
    // line's one character.
    EXPECT_EQ(kdrec2_recognize_lines_alnum_engine(l.lines, page.data(), 64, 48, 10, &status), 1);
    EXPECT_EQ(status, 8);
    // Not read: its character is marked unrecognised.
    ASSERT_NE(l[0].candidates, nullptr);
    EXPECT_EQ(l[0].candidates[0].code, 0xFFFF);
    EXPECT_EQ(l[0].candidates[0].distance, 0xFFFF);
    EXPECT_EQ(kdrec2_recognize_lines_halfwidth_engine(l.lines, page.data(), 64, 48, 10, &status, nullptr), 1);
    EXPECT_EQ(status, 8);
    EXPECT_EQ(l[0].count, 1);
}

}  // namespace

namespace eqpitch_test {
// Declared by hand, so the parameter lists have to match the definitions or the test will not
// link.
std::vector<int> cut_boxes(const ocr_line_record* line, float p, int s, bool grouped);
std::vector<int> read_cells(ocr_line_record* line, const kdrec2_read_call& c, int H, int* score);
}  // namespace eqpitch_test

namespace {

// A reader double for the pitch tests: distances by box.
struct pitch_reader {
    static int (*distance)(const uint16_t box[4]);
    // Stands in for the single-character reader: the first candidate is A with the distance chosen
    // for the box, the others are empty at 0xFFFF. The distance hook starts as null and has to be
    // set before anything is read.
    static int read(const uint16_t* box, ocr_cand_entry* c, const uint8_t*, int, int count, int, int* status,
                    const ocr_code_restriction*, ocr_read_options*, ocr_work_area*) {
        const int d = distance(box);
        for (int i = 0; i < count; ++i) c[i] = {uint16_t(i ? 0 : 'A'), uint16_t(i ? 0xFFFF : d)};
        *status = 0;
        return d;
    }
};
int (*pitch_reader::distance)(const uint16_t box[4]) = nullptr;

class EqualPitch : public ::testing::Test {
protected:
    ocr_thread_data thread{};
    ocr_work_area work{};
    read_lines lines;
    region page = blank_region(96, 24);
    void SetUp() override {
        work.thread = &thread;
        kdrec2_read_char = pitch_reader::read;
    }
    // The reader hook is global, so the real one goes back in for the tests that follow.
    void TearDown() override { kdrec2_read_char = search_line_recognize_char; }
    kdrec2_read_call call() {
        kdrec2_read_call c{};
        c.lines = lines.lines;
        c.direction = 1;
        c.image = page.data();
        c.width = page.stride * 8;
        c.height = page.height;
        c.ncand = 10;
        c.work = &work;
        return c;
    }
    // The bounds come from the first and last box, so boxes are given from left to right. The
    // height is fixed at rows 0 to 19.
    void one_line(const std::vector<box>& boxes) {
        lines.drop();
        lines_from_boxes(lines, {boxes});
        lines[0].x1 = int16_t(boxes.front().x1), lines[0].x2 = int16_t(boxes.back().x2);
        lines[0].y1 = 0, lines[0].y2 = 19;
    }
};

TEST_F(EqualPitch, ARegularWhiteProfileGivesAScoreZeroCandidateLeftAsItIs) {
    one_line({{0, 0, 8, 19}, {10, 0, 18, 19}, {20, 0, 28, 19}, {30, 0, 38, 19}});
    std::vector<uint16_t> profile(39, 5);
    // The white columns between the boxes are the only ones without ink, and they lie exactly 10
    // apart.
    for (int x : {9, 19, 29}) profile[size_t(x)] = 0;
    int count = 0, error = 0;
    eqpitch_pitch* found = eqpitch_find_pitches(&lines[0], profile.data(), 20, &count, &error);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found[0].score, 0.0f);
    // Several pitches may come back, so the one that makes four cells is looked up by its cell
    // count, not by its place in the list.
    const eqpitch_pitch* ten = nullptr;
    for (int i = 0; i < count; ++i)
        if (found[i].cells == 4) ten = &found[i];
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->score, 0.0f);
    EXPECT_EQ(ten->pitch, 10.0f);
    EXPECT_EQ(ten->offset, 1);
    eqpitch_pitch refined = *ten;
    eqpitch_refine_pitch(&lines[0], profile.data(), &refined);
    EXPECT_EQ(refined.pitch, 10.0f);
    EXPECT_EQ(refined.score, 0.0f);
    ocr_mem_free(found, OCR_MEM_HERE);
}

TEST_F(EqualPitch, ACutSplitsANodeOnlyInsideIt) {
    one_line({{0, 0, 19, 19}});
    // The result is a flat list of left and right edges. A pitch of 19 would cut at the node's
    // last column, which leaves it whole; a pitch of 10 cuts between columns 9 and 10.
    EXPECT_EQ(eqpitch_test::cut_boxes(&lines[0], 19.0f, 0, false), (std::vector<int>{0, 19}));
    EXPECT_EQ(eqpitch_test::cut_boxes(&lines[0], 10.0f, 0, false), (std::vector<int>{0, 9, 10, 19}));
    EXPECT_EQ(eqpitch_test::cut_boxes(&lines[0], 10.0f, 0, true), (std::vector<int>{0, 9, 10, 19}));
}

TEST_F(EqualPitch, ANarrowFirstCellIsReadWithTheSecondWhenCheaper) {
    one_line({{0, 0, 2, 19}, {3, 0, 22, 19}, {23, 0, 42, 19}});
    struct row {
        int pair;  // distance of the pair (0..22)
        std::vector<int> cells;
    };
    // Every other box costs 1000, so the first two cells cost 2000 apart. A pair at 10 is cheaper
    // and they join as 0 to 22; at 5000 they stay separate.
    for (const row& r : {row{10, {0, 22, 23, 42}}, row{5000, {0, 2, 3, 22, 23, 42}}}) {
        // The hook is a plain function pointer, so the lambda cannot capture and reads a static.
        // It is assigned on its own line because a static initialiser would run only for the first
        // row.
        static int pair;
        pair = r.pair;
        pitch_reader::distance = [](const uint16_t b[4]) { return b[0] == 0 && b[2] == 22 ? pair : 1000; };
        int score = 0;
        EXPECT_EQ(eqpitch_test::read_cells(&lines[0], call(), 20, &score), r.cells) << r.pair;
    }
}

TEST_F(EqualPitch, TheAutomaticReaderRefusesDistantReadings) {
    struct row {
        int distance;
        int status;
        int chars;
    };
    // Of the three distances, 1300 is the only one accepted. Just above it, at 1301, the reader
    // gives status 8 and no characters.
    for (const row& r : {row{1501, 8, 0}, row{1301, 8, 0}, row{1300, 0, 4}}) {
        // Four 16 x 20 blobs at a pitch of 20 joined by a one-pixel rule: one node.
        page = blank_region(96, 24);
        for (int k = 0; k < 4; ++k)
            for (int y = 0; y < 20; ++y)
                for (int x = 2 + 20 * k; x < 18 + 20 * k; ++x) page.set(x, y);
        // The rule on row 10 leaves no white column between the blobs, so only the pitch can tell
        // where the four characters part.
        for (int x = 2; x < 78; ++x) page.set(x, 10);
        one_line({{2, 0, 77, 19}});
        static int d;
        d = r.distance;
        pitch_reader::distance = [](const uint16_t*) { return d; };
        int status = -1;
        EXPECT_EQ(eqpitch_recognize_line_auto(call(), &status), r.chars) << r.distance;
        EXPECT_EQ(status, r.status) << r.distance;
        if (r.chars) {
            EXPECT_EQ(first_codes(lines[0]), (std::vector<uint16_t>(4, 'A')));
        }
    }
}

TEST(PitchUnion, StackedOneCharacterLinesBecomeOneBox) {
    struct row {
        std::vector<std::vector<box>> lines;
        int result;
        box first;
    };
    // One empty row between the boxes joins them, thirty do not, and both return 0. The joined box
    // grows down to 19 but keeps the first box's columns, so its right edge stays 19 and not 21. A
    // line of two characters gives -1 and is left alone.
    for (const row& r : {row{{{{0, 0, 19, 9}}, {{2, 11, 21, 19}}}, 0, {0, 0, 19, 19}},
                         row{{{{0, 0, 19, 9}}, {{2, 40, 21, 49}}}, 0, {0, 0, 19, 9}},
                         row{{{{0, 0, 9, 9}, {12, 0, 19, 9}}, {{2, 11, 21, 19}}}, -1, {0, 0, 9, 9}}}) {
        line_list l;
        lines_from_boxes(l, r.lines);
        EXPECT_EQ(eqpitch_estimate_pitch(l.lines), r.result);
        EXPECT_TRUE(node_boxes(l[0])[0] == r.first);
    }
}

}  // namespace

namespace {

// k-best paths over hand-made lattices.
struct path_lattice {
    // Each node's candidates point into lists, so neither vector may be resized after
    // construction, and a copied lattice would still point into the one it came from.
    std::vector<ocr_cand_node> nodes;
    std::vector<ocr_cand_entry> lists;
    ocr_line_record line{};
    ocr_thread_data thread{};
    ocr_work_area work{};
    path_lattice(const std::vector<std::array<int, 3>>& ranges, int direction = 1) {
        nodes.assign(ranges.size(), ocr_cand_node{});
        lists.assign(ranges.size() * OCR_LATTICE_CANDIDATES, ocr_cand_entry{0, 0xFFFF});
        line.direction = int16_t(direction);
        line.x2 = 1000, line.y2 = 100;
        work.thread = &thread;
        for (size_t i = 0; i < ranges.size(); ++i) {
            ocr_cand_node& n = nodes[i];
            // Each range is the first segment, the last segment (inclusive) and the distance of
            // the best candidate. A segment is 10 units wide, so a node over 1 to 3 runs from 10
            // to 38.
            n.first = int16_t(ranges[i][0]), n.last = int16_t(ranges[i][1]);
            n.x1 = int16_t(10 * n.first), n.x2 = int16_t(10 * n.last + 8), n.y2 = 50;
            n.candidates = &lists[i * OCR_LATTICE_CANDIDATES];
            n.candidates[0] = {uint16_t('A' + i), uint16_t(ranges[i][2])};
        }
    }
};

TEST(LanguagePaths, KBestPathsOverTheLattice) {
    // Every node spans the whole line: one path per node, cheapest first, four at most.
    path_lattice all({{0, 2, 50}, {0, 2, 10}, {0, 2, 40}, {0, 2, 20}, {0, 2, 30}});
    ocr_langpath_path paths[4];
    ASSERT_EQ(kdrec_langpath_best_paths(all.nodes.data(), 5, &all.line, paths, 4, &all.work), 0);
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(paths[k].count, 1);
        // The distance is charged for each segment covered: a node over three segments at distance
        // 10 costs 30, the next 60. The node at 50 is fifth and drops out.
        EXPECT_EQ(paths[k].cost, 3 * 10 * (k + 1));
        EXPECT_EQ(paths[k].nodes[0]->candidates[0].distance, 10 * (k + 1));
    }
    // The array is used again by the next call, which would lose the node lists of this one.
    kdrec_langpath_free_paths(paths, 4);
    // A node after a gap is on no path.
    path_lattice gap({{0, 0, 10}, {1, 3, 10}, {2, 3, 1}});
    ASSERT_EQ(kdrec_langpath_best_paths(gap.nodes.data(), 3, &gap.line, paths, 4, &gap.work), 0);
    ASSERT_EQ(paths[0].count, 2);
    // The third node has the lowest distance, 1, but starts at segment 2 and no node ends at 1.
    // The path has to take the second node.
    EXPECT_EQ(paths[0].nodes[1], &gap.nodes[1]);
    EXPECT_EQ(paths[1].nodes, nullptr);
    kdrec_langpath_free_paths(paths, 4);
    // A path of more than 200 nodes.
    std::vector<std::array<int, 3>> long_line;
    for (int i = 0; i < 201; ++i) long_line.push_back({i, i, 1});
    path_lattice many(long_line);
    // The last node ends at 2008, past the line's usual right edge of 1000, so the line is made
    // longer.
    many.line.x2 = 30000;
    // With one node per segment, the only way across has 201 nodes. The call fails as a whole and
    // leaves no path to free.
    EXPECT_EQ(kdrec_langpath_best_paths(many.nodes.data(), 201, &many.line, paths, 4, &many.work), -2);
    EXPECT_EQ(paths[0].nodes, nullptr);
}

TEST(LanguagePaths, AFlatNodeOfAVerticalLineCostsMore) {
    path_lattice v({{0, 0, 100}}, 2);
    v.line.x1 = 0, v.line.x2 = 40;
    v.nodes[0].x1 = 0, v.nodes[0].x2 = 30, v.nodes[0].y1 = 0, v.nodes[0].y2 = 20;
    // The node is 31 wide and 21 high in a vertical line, and its distance of 100 is raised to
    // 220. At 31 by 31 the same node costs the plain 100.
    EXPECT_EQ(kdrec_langpath_candidate_cost(&v.nodes[0], 0, &v.line, &v.work), 220);
    v.nodes[0].y2 = 30;  // not flat
    EXPECT_EQ(kdrec_langpath_candidate_cost(&v.nodes[0], 0, &v.line, &v.work), 100);
}

// The language-path reader itself is read with the core (tests/ocr/text).

}  // namespace
