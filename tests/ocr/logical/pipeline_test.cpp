// The two logical-tree pipeline drivers on the step recorder, the cell-area step of the first,
// and the versioned exports bound to them.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "color_alloc.h"
#include "form_v1.h"
#include "location_support.h"
#include "logical_pipeline.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "set_records_v1.h"
#include "sets_v1_fixture.h"
#include "step_recorder.h"

using steprec::log;
using Steps = std::vector<std::string>;

namespace {

// The step order for a run with one matrix and no tree yet. Other tests derive their lists from
// it. ls_cell_fill, ls_set_subcell_map2 and fu_fixdatalocation2_table run once per matrix, the
// remaining steps once per run.
const Steps kFullV2 = {"ls_make_params_init", "ls_estimate_char_height_v2", "ls_make_set2_exclude_mark_lines",
                       "ls_make_set2_exclude_dotted_runs", "ls_make_subcell_v2", "ls_cell_fill",
                       "ls_keyword_pass_v2", "ls_make_params_locate_item_chars", "ls_group_table2_group_tables",
                       "ls_make_convert_record", "ls_make_set2_check_sets", "ls_reset_conversion",
                       "ls_counting_booking2_params", "ls_eliminate_run", "ls_counting_booking2_run",
                       "ls_group_table2_resolve", "ls_bp2", "ls_char", "ls_convert_build_tree",
                       "ls_set_subcell_flags2", "ls_set_subcell_map2", "fu_fixdatalocation2_all",
                       "fu_fixdatalocation2_table", "ls_itemless2_first_pass", "ls_itemless2_second_pass",
                       "ls_datarecord_widen_to_cells"};

// Removes every occurrence of each name and keeps the order of the rest. The list is taken by
// value, so the shared constant stays as it is.
Steps without(Steps s, const Steps& gone) {
    for (const std::string& g : gone) s.erase(std::remove(s.begin(), s.end(), g), s.end());
    return s;
}

// Installs the step recorder and drives the pipelines with minimal inputs, so the tests see which
// steps run, in what order and with which codes. Whatever a run leaves behind hangs on trees_, and
// TearDown releases it before it compares the block count.
class Pipelines : public ::testing::Test {
protected:
    void SetUp() override {
        steprec::install();
        mode_.f2 = 0;
        general_.resolution = 400;
        meta_.defaults.mode = &mode_;
        meta_.defaults.general = &general_;
        meta_.node_count = 3;
        meta_.class_count = 1;
        // Version 2 with only the version 2 definition set. Tests of version 1 pass def_ instead.
        ext_ = ocr_extended_param{2, 0, nullptr, &meta_};
        baseline_ = colortest::live_blocks();
    }
    void TearDown() override {
        // The trees are freed before the comparison, since a successful run leaves them to the
        // caller.
        release();
        EXPECT_EQ(colortest::live_blocks(), baseline_);
        steprec::uninstall();
    }
    ocr_status run_v2(int32_t mode = 0) {
        return ls_main2_recognize(&input_, nullptr, &doc_, &ext_, &trees_, &count_, nullptr, 0, mode);
    }
    ocr_status run_v1() { return ls_recognize_logical_tree_v1(&input_, nullptr, &doc_, &def_, &trees_, &count_); }
    void release() {
        // When the caller brings the array, the driver leaves count_ at 0 although a tree was
        // stored. One slot is therefore assumed whenever the array exists. Clearing both members
        // allows a further call from TearDown after a test has released by itself.
        zuvo_ocr_free_logical_tree(trees_, count_ ? count_ : (trees_ ? 1 : 0));
        trees_ = nullptr;
        count_ = 0;
    }
    ocr_bitmap_image image_{0, nullptr, 300, 0, 0, 99, 99, nullptr, 0};
    ocr_document_input input_{&image_, 0, 0};
    ocr_doc_area root_{};
    ocr_document_structure doc_{&root_};
    ls_attr_mode mode_{};
    ls_attr_general general_{};
    ls_meta_logical_structure meta_{};
    ocr_extended_param ext_{};
    zuvoocr_keyword def_{7, nullptr, 3, nullptr, 0};
    ls_logical_tree** trees_ = nullptr;
    uint32_t count_ = 0;
    long baseline_ = 0;
};

TEST_F(Pipelines, Version2RunsItsStepsInOrderAndReleasesAllButTheTree) {
    steprec::next.matrices = 2;
    ASSERT_EQ(run_v2(), 0u);
    Steps two = kFullV2;
    // With two matrices the per-matrix steps appear twice in a row: each insert puts a second
    // entry directly behind the first, before the step that follows it. fu_fixdatalocation2_all is
    // still expected once.
    two.insert(std::find(two.begin(), two.end(), "ls_keyword_pass_v2"), "ls_cell_fill");
    two.insert(std::find(two.begin(), two.end(), "fu_fixdatalocation2_all"), "ls_set_subcell_map2");
    two.insert(std::find(two.begin(), two.end(), "ls_itemless2_first_pass"), "fu_fixdatalocation2_table");
    EXPECT_EQ(steprec::steps_only(), two);
    EXPECT_EQ(count_, 1u);
    ASSERT_TRUE(trees_ && trees_[0]);
    // Every sub-cell map, the keyword sets, the matrices and the conversion went back.
    for (const char* r : {"release ls_free_subcell_map2", "release ls_free_convert_sets",
                          "release ls_free_cell_matrix", "release ls_free_convert_all"})
        EXPECT_NE(std::find(log.begin(), log.end(), r), log.end()) << r;
}

TEST_F(Pipelines, Version2StopsAtTheFirstFailingStepWithItsCode) {
    for (size_t i = 0; i < kFullV2.size(); ++i) {
        // Installing again clears the log and the scripted codes of the previous round, so each
        // round starts with an empty record.
        steprec::install();
        // Every step gets its own code, so the returned value names the step that failed. For i =
        // 6 ls_keyword_pass_v2 answers 0x3006 and exactly seven steps may have been logged.
        steprec::next.codes = {{kFullV2[i], ocr_status(0x3000 + i)}};
        EXPECT_EQ(run_v2(), 0x3000u + i) << kFullV2[i];
        const Steps done = steprec::steps_only();
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done.back(), kFullV2[i]);
        EXPECT_EQ(done.size(), i + 1);
        release();
        // A run that stops half way has to give back its working records itself; release() covers
        // only what was handed out through trees_.
        EXPECT_EQ(colortest::live_blocks(), baseline_) << kFullV2[i];
    }
}

TEST_F(Pipelines, Version2WithoutTablesSkipsTheCellSteps) {
    steprec::next.matrices = 0;
    ASSERT_EQ(run_v2(), 0u);
    // Only the steps that work on matrices drop out. ls_make_subcell_v2 and ls_set_subcell_flags2
    // still run without a table.
    EXPECT_EQ(steprec::steps_only(), without(kFullV2, {"ls_cell_fill", "ls_set_subcell_map2",
                                                       "fu_fixdatalocation2_all", "fu_fixdatalocation2_table"}));
}

// A tree already in slot 0 turns the call into a refresh: ls_convert_refresh_tree takes the place
// of ls_convert_build_tree, the tree pointer stays the same, and the four steps from
// ls_set_subcell_flags2 to fu_fixdatalocation2_table are left out.
TEST_F(Pipelines, SecondCallOnTheSameArrayTakesThePartialPath) {
    ASSERT_EQ(run_v2(), 0u);
    ls_logical_tree* first = trees_[0];
    // Drops the steps of the first call, so the comparison below sees the second one alone.
    log.clear();
    count_ = 5;  // the caller's count is left alone
    ASSERT_EQ(run_v2(), 0u);
    EXPECT_EQ(trees_[0], first);
    EXPECT_EQ(count_, 5u);
    Steps partial = without(kFullV2, {"ls_set_subcell_flags2", "ls_set_subcell_map2", "fu_fixdatalocation2_all",
                                      "fu_fixdatalocation2_table"});
    *std::find(partial.begin(), partial.end(), "ls_convert_build_tree") = "ls_convert_refresh_tree";
    EXPECT_EQ(steprec::steps_only(), partial);
    // The array has one slot, so the count has to be true again before release() passes it on.
    count_ = 1;
}

TEST_F(Pipelines, CallersArrayWithAnEmptySlotGetsTheTreeThere) {
    // Taken from the engine's allocator because release() later hands the array to the engine's
    // own free function.
    trees_ = static_cast<ls_logical_tree**>(ocr_mem_calloc(1, sizeof(ls_logical_tree*), OCR_MEM_HERE));
    count_ = 0;
    ASSERT_EQ(run_v2(), 0u);
    EXPECT_NE(trees_[0], nullptr);
    // The driver counts only an array it made itself; for a caller's array the count remains the
    // caller's business.
    EXPECT_EQ(count_, 0u);
    count_ = 1;
}

TEST_F(Pipelines, ModeFromTheDefinitionOnlyReplacesMode0) {
    struct Case {
        int32_t mode, flag, expected;
    };
    // The definition's flag matters for mode 0 alone: flag 1 turns it into 1, while modes 1, 2 and
    // 3 pass unchanged whatever the flag says.
    for (const Case c : {Case{0, 1, 1}, Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 1, 2}, Case{3, 1, 3}}) {
        steprec::install();
        mode_.f2 = c.flag;
        ASSERT_EQ(run_v2(c.mode), 0u);
        // A run records its mode twice, and both entries have to carry the mode after the
        // replacement, not the one passed in.
        EXPECT_EQ(steprec::modes, (std::vector<int32_t>{c.expected, c.expected})) << c.mode << " " << c.flag;
        release();
    }
}

// A null document is an error, but a null tree with a valid document is a call with nothing to do
// and answers 0. In all three calls no step may run and trees_ has to stay null.
TEST_F(Pipelines, NullDocumentOrTree) {
    EXPECT_EQ(ls_main2_recognize(&input_, nullptr, nullptr, &ext_, &trees_, &count_, nullptr, 0, 0), 0x10000u);
    EXPECT_EQ(ls_partial_recognize_logical_tree(&input_, nullptr, nullptr, &ext_, nullptr, nullptr, 0, 0), 0x10000u);
    EXPECT_EQ(ls_partial_recognize_logical_tree(&input_, nullptr, &doc_, &ext_, nullptr, nullptr, 0, 0), 0u);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(trees_, nullptr);
}

// The step order of version 1 for one matrix. Some steps log twice, first with their numbers and
// then with the bare name, so a pair such as "ls_make_tree_new 1" and "ls_make_tree_new" is a
// single call.
const Steps kFullV1 = {"ls_make_params_v1", "ls_make_params_init", "ext_set_zuvoocr_keyword_v1", "ls_read_nodeinfo",
                       "ls_estimate_char_height_v1", "ls_keyword_pass_v1", "ls_make_set_exclude_stroke_lines",
                       "ls_make_subcell_v1", "ls_cell_fill", "ls_alltbl", "ls_spot_node", "ls_innertable",
                       "ls_innertable_link_nodes", "ls_init_cell_matrix", "ls_outertable",
                       "ls_innertable_score_nodes", "ls_polate_items", "ls_make_tree_grow_array",
                       "ls_make_tree_new 1", "ls_make_tree_new", "ls_make_tree_add_table 100",
                       "ls_make_tree_add_table", "ls_refine_data_areas 100 4", "ls_refine_data_areas",
                       "ls_refine_data_areas 1 1", "ls_refine_data_areas", "ls_set_subcell_map",
                       "fu_fixdatalocation_all", "fu_fixdatalocation_table", "ls_extend_areadata",
                       "ls_itemless_first_pass", "ls_make_tree_add_table 200", "ls_make_tree_add_table",
                       "ls_itemless_second_pass", "ls_make_tree_add_table 201", "ls_make_tree_add_table"};

TEST_F(Pipelines, Version1RunsItsStepsInOrder) {
    ASSERT_EQ(run_v1(), 0u);
    EXPECT_EQ(steprec::steps_only(), kFullV1);
    EXPECT_EQ(count_, 1u);
    // The node-info tables go back last of the definition's records.
    EXPECT_EQ(log.back(), "release ls_read_nodeinfo_free");
}

// The driver reads the form's node definitions into its own record, hands that record to
// the steps after it and releases it on every path.
int32_t g_defs_seen = -1;
TEST_F(Pipelines, Version1ReadsTheNodeDefinitionsAndReleasesThem) {
    formtest::form_v1 f;
    const int root = f.node(-1, 0, "root");
    const int item = f.node(root, 0, "item");
    f.node(item, 1, "data");
    f.string(item, {"No."}, {});
    // Starts from the installed recorder's table and puts back the real reading and release of the
    // node definitions, so the driver works on true records while the other steps stay recorded.
    ls_pipeline_steps s = ls_steps();
    s.ls_read_nodeinfo = ls_default_steps().ls_read_nodeinfo;
    s.ls_read_nodeinfo_free = ls_default_steps().ls_read_nodeinfo_free;
    // A step is a plain function pointer, so the lambda cannot capture and reports through the
    // global. Three nodes in a chain, root to item to data, give two parent-child links; another
    // number fails the run.
    s.ls_alltbl = [](ls_node_defs* d, ext_keyword_set*, int32_t, int32_t, int32_t) -> ocr_status {
        g_defs_seen = d->node_count;
        return d->link_count == 2 && d->strings ? 0 : 0x10000u;
    };
    ls_set_pipeline_steps(&s);
    ASSERT_EQ(ls_recognize_logical_tree_v1(&input_, nullptr, &doc_, f.get(), &trees_, &count_), 0u);
    EXPECT_EQ(g_defs_seen, 3);
    release();
    // A parent that names no entry of the form stops the run before the next step.
    zuvoocr_keyword_entry stranger{};
    f.entry(item)->parent = &stranger;
    // Set back because the first run left 3 here; -1 at the end then proves that ls_alltbl was not
    // reached.
    g_defs_seen = -1;
    log.clear();
    EXPECT_EQ(ls_recognize_logical_tree_v1(&input_, nullptr, &doc_, f.get(), &trees_, &count_), 0x10000u);
    EXPECT_EQ(g_defs_seen, -1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "ls_estimate_char_height_v1"), 0);
}

// Without a table the tree is created directly as "ls_make_tree_new 100", whereas a run with one
// table creates it with 1 and then adds 100. The steps for filling cells, spotting nodes, inner
// tables and fixing data locations drop out, and so does the "1 1" call of ls_refine_data_areas.
TEST_F(Pipelines, Version1WithoutTablesMakesTheTreeFromTheOuterMatrix) {
    steprec::next.matrices = 0;
    ASSERT_EQ(run_v1(), 0u);
    const Steps expected = {"ls_make_params_v1", "ls_make_params_init", "ext_set_zuvoocr_keyword_v1",
                            "ls_read_nodeinfo", "ls_estimate_char_height_v1", "ls_keyword_pass_v1",
                            "ls_make_set_exclude_stroke_lines", "ls_make_subcell_v1", "ls_alltbl",
                            "ls_init_cell_matrix", "ls_outertable", "ls_innertable_score_nodes", "ls_polate_items",
                            "ls_make_tree_grow_array", "ls_make_tree_new 100", "ls_make_tree_new",
                            "ls_refine_data_areas 100 4", "ls_refine_data_areas", "ls_extend_areadata",
                            "ls_itemless_first_pass", "ls_make_tree_add_table 200", "ls_make_tree_add_table",
                            "ls_itemless_second_pass", "ls_make_tree_add_table 201", "ls_make_tree_add_table"};
    EXPECT_EQ(steprec::steps_only(), expected);
}

TEST_F(Pipelines, Version1StopsAtTheFirstFailingStep) {
    // The three steps lie near the start, in the middle and near the end, so the clean-up is tried
    // with few and with many records in hand.
    for (const char* name : {"ext_set_zuvoocr_keyword_v1", "ls_outertable", "ls_itemless_second_pass"}) {
        steprec::install();
        steprec::next.codes = {{name, 0x4444u}};
        EXPECT_EQ(run_v1(), 0x4444u) << name;
        EXPECT_EQ(steprec::steps_only().back(), name);
        release();
        EXPECT_EQ(colortest::live_blocks(), baseline_) << name;
    }
}

// The cell-area step over the node records of a ruled table's matrix: record 1 an item
// (meta 7), record 2 its datum (meta 8); the tree's node of meta 7 holds one record.
class CellAreas : public ::testing::Test {
protected:
    // Null selects the default steps, so the real cell-area code runs here and not the recorder.
    void SetUp() override { ls_set_pipeline_steps(nullptr); }
    void TearDown() override {
        if (table_) table_->mx->m.node_infos = nullptr;  // the records are the test's
    }
    void table(const colortest::grid_literal& grid) {
        // A test may build several tables. The old matrix has to let go of the records before both
        // are replaced, just as at the end of a test.
        TearDown();
        table_.reset(new loctest::ruled_table(grid));
        records_.reset(new setstest::nodes);
        ls_node_info* root = records_->add();
        item_ = records_->add(root);
        data_ = records_->add(item_);
        // The identifiers tie the matrix records to the tree's nodes. Only 7 gets a node below, so
        // a set chosen for the record with 8 finds no target.
        const_cast<ls_node_def*>(item_->def)->meta_node_id = 7;
        const_cast<ls_node_def*>(data_->def)->meta_node_id = 8;
        records_->into(&table_->mx->m);
        ls_logical_node* node = table_->t.node(0, nullptr, 7);
        // The small starting box lies outside every cell of the grids used here, so each later
        // change of the area can be read from its numbers.
        target_ = table_->t.record(node, loctest::box(50, 50, 60, 60), {&table_->p});
    }
    ls_matrix_cell* cell(char name) { return table_->mx->cell(table_->g, name); }
    const ocr_doc_area* doc_cell(char name) { return table_->g.cell(name); }
    // The record is settled as `kind` with one chosen set booked in the cells.
    void choose(ls_node_info* r, uint16_t kind, std::vector<ls_matrix_cell*> cells) {
        // Moves the cells into a member first, because the set keeps a bare pointer to them and
        // has to find them there after this call returns.
        cell_lists_.push_back(std::move(cells));
        sets_.emplace_back();
        ls_item_set& s = sets_.back();
        s.cells = cell_lists_.back().data();
        s.cell_count = uint16_t(cell_lists_.back().size());
        chosen_.push_back(&s);
        r->items = &chosen_.back();
        r->item_count = 1;
        r->origin = kind;
    }
    // The 1 is the number of matrices and the 3 covers the root, the item and the data record.
    ocr_status run() { return ls_main_set_cell_areas(&table_->mx->m, 1, 3, &table_->t.t); }
    std::vector<int> area() const {
        return {target_->left, target_->top, target_->right, target_->bottom};
    }
    std::vector<const void*> cells() const {
        std::vector<const void*> list;
        for (uint32_t i = 0; i < target_->cell_count; ++i) list.push_back(reinterpret_cast<const void*>(target_->cells[i]));
        return list;
    }
    std::unique_ptr<loctest::ruled_table> table_;
    std::unique_ptr<setstest::nodes> records_;
    ls_node_info* item_ = nullptr;
    ls_node_info* data_ = nullptr;
    ls_char_info* target_ = nullptr;
    // These are deques because the sets and records hold pointers to their elements. Adding at the
    // end of a deque leaves existing elements in place, where a vector could move them.
    std::deque<std::vector<ls_matrix_cell*>> cell_lists_;
    std::deque<ls_item_set> sets_;
    std::deque<ls_item_set*> chosen_;
};

TEST_F(CellAreas, TheOnlyRecordOfKind2TakesTheFirstCellOrEveryCellOfTheMatrix) {
    // A table of one cell: the first cell of the set, the record's cell list kept.
    table({{100, 400}, {100, 200}, "A"});
    choose(item_, 2, {cell('A')});
    ASSERT_EQ(run(), 0u);
    // The box of the cell replaces the starting box: a union would have kept 50 for left and top.
    EXPECT_EQ(area(), (std::vector<int>{100, 100, 400, 200}));
    EXPECT_EQ(cells(), (std::vector<const void*>{&table_->p}));
    EXPECT_EQ(target_->Area_flag, 1u);
    // Four cells: every cell of the matrix, table by table, and their document cells.
    table({{100, 400, 1000}, {100, 200, 300}, "AB/CD"});
    choose(item_, 2, {cell('B')});
    ASSERT_EQ(run(), 0u);
    // Here the box is widened instead. The cells span 100 to 1000 by 100 to 300, and joined with
    // the start at 50, 50 this gives 50, 50, 1000, 300.
    EXPECT_EQ(area(), (std::vector<int>{50, 50, 1000, 300}));
    EXPECT_EQ(cells(), (std::vector<const void*>{doc_cell('A'), doc_cell('B'), doc_cell('C'), doc_cell('D')}));
    EXPECT_EQ(target_->Area_flag, 1u);
}

TEST_F(CellAreas, PairedRecordsTakeTheirSetsCellsAsDocumentCells) {
    for (const uint16_t kind : {uint16_t(0x02), uint16_t(0x10)}) {
        SCOPED_TRACE(kind);
        // B and the square no cell covers (an added cell, without a document cell); a second
        // record with sets keeps the single-record rule out.
        table({{100, 400, 1000}, {100, 200, 300}, "AB/C."});
        // Checked with ASSERT because added_cells[0] is read in the next step and needs an entry.
        ASSERT_EQ(table_->mx->m.added_cell_count, 1);
        choose(item_, kind, {cell('B'), table_->mx->m.added_cells[0]});
        choose(data_, 1, {cell('C')});
        ASSERT_EQ(run(), 0u);
        // Only B widens the box: its 400, 100, 1000, 200 joined with the start gives a bottom of
        // 200. The added cell below it does not reach the area, yet it still takes an entry in the
        // cell list, as a null.
        EXPECT_EQ(area(), (std::vector<int>{50, 50, 1000, 200}));
        EXPECT_EQ(cells(), (std::vector<const void*>{doc_cell('B'), nullptr}));
        EXPECT_EQ(target_->Area_flag, 1u);
    }
}

TEST_F(CellAreas, OtherKindsUnmatchedIdentifiersAndRecordsWithoutSetsChangeNothing) {
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        // Rebuilt for each case, so the target starts again from its first box, its first cell
        // list and a cleared flag.
        table({{100, 400, 1000}, {100, 200, 300}, "AB/CD"});
        if (c == 0) choose(item_, 1, {cell('B')});             // settled by the item check
        if (c == 1) choose(data_, 0x10, {cell('B')});          // meta 8: no tree node
        if (c == 2) item_->origin = 2;                         // no chosen set
        ASSERT_EQ(run(), 0u);
        EXPECT_EQ(area(), (std::vector<int>{50, 50, 60, 60}));
        EXPECT_EQ(cells(), (std::vector<const void*>{&table_->p}));
        EXPECT_EQ(target_->Area_flag, 0u);
    }
}

// The version number in the parameter selects the pipeline: 1 needs the first definition, 2 the
// second. The full export ignores an unknown version or an absent definition and answers 0, while
// the partial export refuses version 1 with 0x10000.
TEST_F(Pipelines, VersionedExportsRunThePipelines) {
    ocr_extended_param v1{1, 0, &def_, nullptr};
    ASSERT_EQ(zuvo_ocr_extended_recognize_logical_tree(&input_, nullptr, &doc_, &trees_, &count_, &v1), 0u);
    EXPECT_EQ(steprec::steps_only(), kFullV1);
    release();
    log.clear();
    ASSERT_EQ(zuvo_ocr_extended_recognize_logical_tree(&input_, nullptr, &doc_, &trees_, &count_, &ext_), 0u);
    EXPECT_EQ(steprec::steps_only().front(), "ls_make_params_init");
    ls_logical_tree tree{};
    EXPECT_EQ(zuvo_ocr_extended_partial_recognize_logical_tree(&input_, nullptr, &doc_, &tree, &v1), 0x10000u);
    ocr_extended_param v3{3, 0, &def_, &meta_};
    EXPECT_EQ(zuvo_ocr_extended_partial_recognize_logical_tree(&input_, nullptr, &doc_, &tree, &v3), 0u);
    EXPECT_EQ(tree.nodes, nullptr);
    // An unknown version, or one without its definition, runs nothing and leaves the outputs.
    const ocr_extended_param bare{2, 0, &def_, nullptr};
    // A marker that is compared but not dereferenced. Together with the count of 7 it shows that
    // neither output was written.
    ls_logical_tree** untouched = reinterpret_cast<ls_logical_tree**>(0x5);
    uint32_t seven = 7;
    for (const ocr_extended_param* p : {static_cast<const ocr_extended_param*>(&v3), &bare})
        EXPECT_EQ(zuvo_ocr_extended_recognize_logical_tree(&input_, nullptr, &doc_, &untouched, &seven, p), 0u);
    EXPECT_EQ(untouched, reinterpret_cast<ls_logical_tree**>(0x5));
    EXPECT_EQ(seven, 7u);
    // The plain export clears the caller's outputs first.
    release();
    // The real trees are released above before the pointer is overwritten. The export has to clear
    // this made-up address before it looks at it, or a run would take it for an existing array.
    trees_ = reinterpret_cast<ls_logical_tree**>(0x8);
    count_ = 9;
    // Failing at an early step means no tree is made, so the null pointer and the zero count below
    // can come only from the clearing.
    steprec::next.codes = {{"ext_set_zuvoocr_keyword_v1", 0x10000u}};
    EXPECT_EQ(zuvo_ocr_recognize_logical_tree(&input_, nullptr, &doc_, &trees_, &count_, &def_), 0x10000u);
    EXPECT_EQ(trees_, nullptr);
    EXPECT_EQ(count_, 0u);
}

}  // namespace

#include "cell_matrix.h"
#include "subcell_map.h"

namespace {

TEST(DriverDefaults, CellMatrixStepsAreTheTableAreasOnes) {
    const long before = colortest::live_blocks();
    const ls_pipeline_steps& s = ls_default_steps();
    ls_cell_matrix* m = s.ls_cell_matrix_new();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(s.ls_init_cell_matrix(m), 0u);
    // Three different numbers, so counts stored in each other's fields would be noticed.
    s.ls_cell_matrix_set_counts(m, 3, 1, 7);
    EXPECT_EQ(m->node_count, 3);
    EXPECT_EQ(m->class_count, 1);
    EXPECT_EQ(m->keyword_count, 7);
    EXPECT_EQ(s.ls_cell_matrix_at(m, 0), m);
    s.ls_free_cell_matrix(m);
    // ls_free_cell_matrix gives back what the matrix holds but not the record itself, which needs
    // its own free. The block count at the end depends on both.
    ocr_mem_free(m, OCR_MEM_HERE);
    // Steps still to come answer 0x10000.
    EXPECT_EQ(s.ls_keyword_pass_v2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0),
              0x10000u);
    EXPECT_EQ(s.ext_set_zuvoocr_keyword_v1(nullptr, nullptr, nullptr, nullptr), 0x10000u);
    // The sub-cell maps are linked: zeroed records the driver releases.
    ls_subcell_map* maps = s.ls_subcell_maps_new(2);
    ASSERT_NE(maps, nullptr);
    // The maps are one array of records, so each map is released through its element and the array
    // is then freed once through its first.
    EXPECT_EQ(s.ls_subcell_map_at(maps, 1), maps + 1);
    EXPECT_EQ(maps[1].map_cells, nullptr);
    s.ls_free_subcell_map2(s.ls_subcell_map_at(maps, 1));
    ocr_mem_free(maps, OCR_MEM_HERE);
    EXPECT_EQ(colortest::live_blocks(), before);
}

}  // namespace

#include "convert_record.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "node_info.h"

namespace {

TEST(DriverDefaults, TreeAndKeywordListStepsAreTheLinkedOnes) {
    colortest::reset();
    const long before = colortest::live_blocks();
    const ls_pipeline_steps& s = ls_default_steps();
    ls_logical_tree** trees = nullptr;
    uint32_t count = 0;
    // Growing from a null array and a count of 0 gives one slot, still empty, for the caller to
    // fill.
    ASSERT_EQ(s.ls_make_tree_grow_array(&trees, &count), 0u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(trees[0], nullptr);
    LS_FREE(trees);
    // Steps not yet linked answer 0x10000 to null arguments, so a 0 here tells the linked check
    // from one of those.
    EXPECT_EQ(s.ls_make_set2_check_sets(nullptr), 0u) << "the class-set check, not a placeholder";
    // The driver's keyword lists are one array of records: their contents go, the array stays.
    ls_node_keywords* lists = LS_ALLOC(ls_node_keywords, 2);
    ASSERT_NE(lists, nullptr);
    for (int i = 0; i < 2; ++i) {
        lists[i].keywords = LS_ALLOC(ls_keyword*, 1);
        lists[i].keywords[0] = LS_ALLOC(ls_keyword, 1);
        lists[i].keyword_count = 1;
    }
    s.ls_free_convert_sets(lists, 2);
    EXPECT_EQ(lists[1].keywords, nullptr);
    EXPECT_EQ(lists[1].keyword_count, 0);
    // The first call left null lists and zero counts, so a repeated release finds nothing to free.
    s.ls_free_convert_sets(lists, 2);
    LS_FREE(lists);
    EXPECT_EQ(colortest::live_blocks(), before);
}

TEST(DriverDefaults, NodeRecordsGoWithTheLinkedRelease) {
    // Done before the count is taken, so the comparison starts from a known allocator state.
    colortest::reset();
    const long before = colortest::live_blocks();
    const ls_pipeline_steps& s = ls_default_steps();
    ls_v1_block5 b5{};
    b5.f25 = 2;
    ls_params_v1 p{};
    p.block5 = &b5;
    ls_node_def defs[2] = {};
    // The arrays are read in pairs, so this is a single link with record 0 as the parent of record
    // 1. It matches the counts of two nodes and one link passed below.
    const uint16_t parents[] = {0}, children[] = {1};
    ls_cell_matrix* m = s.ls_cell_matrix_new();
    ASSERT_EQ(s.ls_init_cell_matrix(m), 0u);
    ASSERT_EQ(ls_make_nodeinfo_array(&p, nullptr, m, defs, 2), 0u);
    ASSERT_EQ(ls_link_nodeinfo(&p, nullptr, m, 2, 1, parents, children), 0u);
    // The node records hang on the matrix, so they are released while it still exists; its
    // contents and the record itself follow. The parameters and definitions live on the stack and
    // have no blocks to give back.
    s.ls_free_nodeinfo(&p, nullptr, m);
    s.ls_free_cell_matrix(m);
    ocr_mem_free(m, OCR_MEM_HERE);
    EXPECT_EQ(colortest::live_blocks(), before);
}

}  // namespace
