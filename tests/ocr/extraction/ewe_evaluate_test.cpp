// The extract-word evaluation through its two exports: hand-built definitions and answer
// trees on pages of the document builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color_alloc.h"
#include "dib_paint.h"
#include "ext_document_services.h"
#include "ewe_support.h"
#include "extraction_helpers.h"
#include "extractwordevaluate.src/ewe_evaluate.h"
#include "extractwordevaluate.src/ewe_extract.h"
#include "form_defs.h"
#include "page_support.h"
#include "recognizedocument_layout.h"

namespace {

using ewetest::Scene;
using formdefs::Answer;
using formdefs::Forms;
using formdefs::Node;

// Coordinates are narrowed to 16 bits without a check, so a negative edge or one above 65535 wraps
// instead of failing.
ocr_rect box(int l, int t, int r, int b) { return ocr_rect{uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}; }

// Succeeds without touching the document, so the item search sees just the characters the scene
// put on the page.
ocr_status no_reading(const ocr_document_input*, const void*, ocr_document_structure**, const uint16_t*, int32_t,
                      int32_t) {
    return 0;
}
// Its status is used nowhere else in these tests, so seeing it come out of the export shows that
// the reading's own error is passed on unchanged.
ocr_status failed_reading(const ocr_document_input*, const void*, ocr_document_structure**, const uint16_t*, int32_t,
                          int32_t) {
    return 0x60005u;
}

using formdefs::texts;

// One label, the text "*" with the single category 1, which matches the digit strings in the
// scenes below.
const std::vector<formdefs::Label> kDigits = {{"*", {}, {1}}};

// The parameter picks the export: 1 takes the plain one with the first-version definitions, and 2
// the extended one with the same forms handed over through its extra parameter. Expectations that
// differ between the two branch on GetParam().
class Evaluation : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ewe_set_makeresult(no_reading);
    }
    void TearDown() override {
        // The reading is a process-wide setting, so the double is taken out again before another
        // suite runs.
        ewe_set_makeresult(nullptr);
    }
    // One evaluation through the export of the version under test; the document's character
    // list must be the same afterwards.
    ocr_status run(Scene& s, Forms& f, Answer& a, int32_t mode, ls_logical_tree*** trees) {
        ocr_evaluate_param param{s.options, mode, 0, 0};
        // The pointer is compared as well as the count, so a reallocated list with equal contents
        // would fail too. Because the checks sit in this helper, they also cover the runs that end
        // in an error.
        ocr_doc_char** list = s.doc()->chars;
        const uint32_t count = s.doc()->char_count;
        ocr_extended_param ext{2, 0, nullptr, f.meta()};
        const ocr_status st =
            GetParam() == 1 ? zuvo_ocr_extract_word_evaluate(&s.input, &param, s.doc(), f.v1(), a.get(), trees)
                            : zuvo_ocr_extended_extract_word_evaluate(&s.input, &param, s.doc(), &ext, a.get(), trees);
        EXPECT_EQ(s.doc()->chars, list);
        EXPECT_EQ(s.doc()->char_count, count);
        return st;
    }
};

// "No" and "12" on one row; the answer's DATA node holds the cell around "12".
struct ItemAndData {
    Scene s;
    Forms f{{{0, 10, {{0, 0, {{"No"}}}}}, {1, 11, {{0, 0, {}, {{kDigits}}}}}}, {}};
    Answer a;
    ItemAndData() {
        s.text("No", 100, 100);
        s.text("12", 200, 100);
        // "No" starts at x 100, left of the cell's edge at 190, so the data search of this cell
        // can only meet "12".
        a.node(1, 11, {{{1, box(190, 90, 300, 130)}}});
    }
};

TEST_P(Evaluation, TheModeChoosesItemsDataBothOrNeither) {
    struct Case {
        int32_t mode;
        std::vector<std::string> items, data;
    };
    // Each case builds its own scene, forms and answer, so nothing an earlier mode did can carry
    // over.
    for (const Case& c : {Case{0, {"No"}, {"12"}}, Case{1, {"No"}, {}}, Case{2, {}, {"12"}}, Case{3, {}, {}}}) {
        ItemAndData p;
        ls_logical_tree** trees = nullptr;
        ASSERT_EQ(run(p.s, p.f, p.a, c.mode, &trees), 0u) << "mode " << c.mode;
        EXPECT_EQ(texts(trees, 0), c.items) << "mode " << c.mode;
        EXPECT_EQ(texts(trees, 1), c.data) << "mode " << c.mode;
        ASSERT_NE(trees[0]->root, nullptr);
        // The extra node is the root: mode 0 gives one item, one data node and the root, so 3,
        // while mode 3 still gives a tree of 1.
        EXPECT_EQ(trees[0]->node_count, c.items.size() + c.data.size() + 1);
        // The root comes last and is left out, as it has neither a definition ID nor candidates to
        // check. Writing the bound as i + 1 keeps the unsigned count from wrapping when it is
        // zero.
        for (uint32_t i = 0; i + 1 < trees[0]->node_count; ++i) {
            const ls_logical_node* n = trees[0]->nodes[i];
            EXPECT_EQ(n->Meta_Node_ID, n->Node_TYPE == 0 ? 10 : 11);
            ASSERT_EQ(n->candidate_count, 1);
            // The candidate refers to the very same character info as the connected list, not to
            // an equal copy.
            EXPECT_EQ(n->candidates[0]->chars[0], n->connected[0]);
            EXPECT_EQ(n->connected[0]->Area_flag, 0u);
        }
        zuvo_ocr_free_logical_tree(trees, 1);
    }
}

TEST_P(Evaluation, EveryRecordOfEveryCandidateWithEveryGroupIsSearched) {
    Scene s;
    const char* digits[4] = {"1", "2", "3", "4"};
    for (int i = 0; i < 4; ++i) s.text(digits[i], 100 + 200 * i, 100);
    // One string of three groups, each the whole region.
    Forms f({{1, 11, {{0x04, 0, {}, {{kDigits}, {kDigits}, {kDigits}}}}}}, {});
    Answer a;
    // Cell i spans x 90 + 200i to 150 + 200i around the digit at 100 + 200i, so cell 2 runs from
    // 490 to 550 and holds only the "3" at 500.
    auto cell = [](int i) { return Answer::Record{1, box(90 + 200 * i, 90, 150 + 200 * i, 130)}; };
    a.node(1, 11, {{cell(0), cell(1)}, {cell(2), cell(3)}});
    // Cell 0 holds "1", so a search made for this node would show up as further "1" entries in the
    // list below.
    a.node(1, 12, {{cell(0)}});  // no definition node: no search
    ls_logical_tree** trees = nullptr;
    ASSERT_EQ(run(s, f, a, 2, &trees), 0u);
    // Two candidates of two records with three groups each make 12 results, ordered by candidate,
    // then by record, with a record's groups kept together.
    EXPECT_EQ(texts(trees, 1),
              (std::vector<std::string>{"1", "1", "1", "2", "2", "2", "3", "3", "3", "4", "4", "4"}));
    zuvo_ocr_free_logical_tree(trees, 1);
}

// The answer's item area covers "34" beside "12"; a cell of both is searched.
TEST_P(Evaluation, OnlyTheFirstVersionKeepsTheAnswersItemAreasOut) {
    Scene s;
    s.text("12", 100, 100);
    s.text("34", 400, 100);
    Forms f({{1, 11, {{0, 0, {}, {{kDigits}}}}}}, {});
    Answer a;
    // The item area covers "34", which starts at 400, but ends well clear of "12". The data cell
    // added next spans both, so only the exclusion can separate the versions.
    a.node(0, 10, {{{1, box(390, 90, 460, 130)}}});
    a.node(1, 11, {{{1, box(90, 90, 500, 130)}}});
    ls_logical_tree** trees = nullptr;
    ASSERT_EQ(run(s, f, a, 2, &trees), 0u);
    EXPECT_EQ(texts(trees, 1), GetParam() == 1 ? std::vector<std::string>{"12"}
                                               : (std::vector<std::string>{"12", "34"}));
    zuvo_ocr_free_logical_tree(trees, 1);
}

// "34" in the answer's item area, "56" free, "78" in a figure, "90" in a table cell.
TEST_P(Evaluation, CharacterBasedAreasAreSearchedInTheirBlockArea) {
    for (const bool in_cell : {false, true}) {
        Scene s(1, box(0, 0, 2999, 999));
        const int free_block = s.b.add_block(0, 0, box(0, 0, 999, 999));
        s.text("34", 400, 100, free_block);
        s.text("56", 100, 700, free_block);
        const int figure = s.b.add_block(0, 2, box(1000, 0, 1999, 999));
        s.text("78", 1850, 455, figure);
        const int table = s.b.add_block(0, 1, box(2100, 100, 2500, 300));
        const int cell = s.b.add_sub_area(table, box(2100, 100, 2300, 300));
        // The characters of a cell belong to a block nested in the cell's sub area, not to the
        // table block itself.
        s.text("90", 2150, 150, s.b.add_block(cell, 0, box(2100, 100, 2300, 300)));
        Forms f({{1, 11, {{0, 0, {}, {{kDigits}}}}}}, {});
        Answer a;
        a.node(0, 10, {{{1, box(390, 90, 460, 130)}}});
        // Half in the figure, half outside every block: its block area is the page, and every
        // object box is kept out, the figure it touches included.
        a.node(1, 11, {{{0, in_cell ? box(2140, 140, 2200, 180) : box(1900, 450, 2050, 480)}}});
        ls_logical_tree** trees = nullptr;
        ASSERT_EQ(run(s, f, a, 2, &trees), 0u);
        const std::vector<std::string> expected = in_cell ? std::vector<std::string>{"90"}
                                                  : GetParam() == 1 ? std::vector<std::string>{"56"}
                                                                    : std::vector<std::string>{"34", "56"};
        EXPECT_EQ(texts(trees, 1), expected) << (in_cell ? "in the cell" : "on the page");
        zuvo_ocr_free_logical_tree(trees, 1);
    }
}

TEST_P(Evaluation, FailuresGiveTheDocumentItsListBack) {
    ItemAndData p;
    ewe_set_makeresult(failed_reading);
    ls_logical_tree** trees = nullptr;
    EXPECT_EQ(run(p.s, p.f, p.a, 0, &trees), 0x60005u);
    zuvo_ocr_free_logical_tree(trees, 1);
    ewe_set_makeresult(no_reading);
    trees = nullptr;
    ocr_evaluate_param param{p.s.options, 0, 0, 0};
    // Called directly, since run() takes the document from the scene and reads its list before the
    // call.
    EXPECT_EQ(zuvo_ocr_extract_word_evaluate(&p.s.input, &param, nullptr, p.f.v1(), p.a.get(), &trees), 0x20002u);
    zuvo_ocr_free_logical_tree(trees, 1);
}

TEST_P(Evaluation, RefusedMemoryIsReportedAndLeaksNothing) {
    ItemAndData* p = nullptr;
    ls_logical_tree** trees = nullptr;
    bool bad = false;
    long k = -1;  // the refused allocation of this run
    const long runs = colortest::memory_sweep(
        [&] {
            p = new ItemAndData;
            trees = nullptr;
            // Counts from 0 in step with the sweep: the first run refuses call 0, the second call
            // 1, and so on.
            ++k;
        },
        [&] {
            const long start = colortest::allocation_calls();
            const ocr_status st = run(p->s, p->f, p->a, 0, &trees);
            // The call with index k was reached only if more than k calls were made. With 25 calls
            // in a full evaluation, k = 24 is still refused, while k = 25 is not and must end with
            // status 0.
            const bool refused = colortest::allocation_calls() - start > k;
            // A refusal may surface as either of two statuses, and a run without one has to
            // succeed.
            if (refused ? st != 0x10001u && st != 0x3D03E9u : st != 0) {
                bad = true;
                ADD_FAILURE() << "refused call " << k << " status " << std::hex << st;
            }
        },
        [&] {
            zuvo_ocr_free_logical_tree(trees, 1);
            delete p;
        });
    // Guards against a sweep that ends early, for instance because the evaluation stopped before
    // doing its work.
    EXPECT_GT(runs, 20);
    EXPECT_FALSE(bad);
}

INSTANTIATE_TEST_SUITE_P(Versions, Evaluation, ::testing::Values(1, 2));

TEST(EvaluationTree, OneNodePerOccurrenceWithItsText) {
    // Everything is built and released in the inner scope, so the final comparison shows that
    // freeing the tree also frees all that filling it allocated.
    const long before = colortest::live_blocks();
    {
        ocr_doc_char a{}, kana{};
        a.candidates[0].code = 'A';
        kana.candidates[0].code = 0x82A0;
        ocr_doc_char* chars[3] = {&a, nullptr, &kana};
        ext_extract_info e{};
        e.chars = chars;
        e.num = 3;
        e.area = box(5, 6, 7, 8);
        ext_item_entry item{};
        item.extract_infos = &e;
        item.extract_info_count = 1;
        item.node_id = 42;
        ext_keyword_set set{&item, 1, nullptr, 0};
        ls_logical_tree tree{};
        ASSERT_EQ(ewe_setlogicaltree(&set, 1, nullptr, 0, &tree), 0u);
        // Called on its own, the function adds just the occurrence's node. The root counted in the
        // exports' trees is not among them here.
        ASSERT_EQ(tree.node_count, 1u);
        const ls_logical_node* n = tree.nodes[0];
        EXPECT_EQ(n->Node_TYPE, 0u);
        EXPECT_EQ(n->Meta_Node_ID, 42);
        ASSERT_EQ(n->connected_count, 1u);
        const ls_char_info* info = n->connected[0];
        EXPECT_EQ(std::string(info->KWD), "A\x82\xA0") << "three bytes, the null entry skipped";
        // Characters are counted, not bytes or list entries: the list has 3 entries and the text 3
        // bytes, but only 2 characters.
        EXPECT_EQ(info->char_count, 2u);
        EXPECT_EQ(info->left + info->top + info->right + info->bottom, 26);
        EXPECT_EQ(info->meta_st_no, 0);
        // The release function frees the trees as well as their contents, so the stack tree is
        // moved into allocated memory first. From then on the copy owns the nodes, and the local
        // must not be freed.
        ls_logical_tree* list = static_cast<ls_logical_tree*>(ocr_mem_calloc(1, sizeof(ls_logical_tree), OCR_MEM_HERE));
        *list = tree;
        ls_logical_tree** trees = static_cast<ls_logical_tree**>(ocr_mem_calloc(1, sizeof(ls_logical_tree*), OCR_MEM_HERE));
        trees[0] = list;
        zuvo_ocr_free_logical_tree(trees, 1);
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

}  // namespace
