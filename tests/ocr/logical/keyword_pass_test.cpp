// The keyword pass over the real word extraction: the version-1 pass, the conversion and
// searches with the release of keyword sets, and the version-2 pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "color_alloc.h"
#include "convert_record.h"
#include "doc_trees.h"
#include "blank_page.h"
#include "document_builder.h"
#include "keyword_pass_fixture.h"
#include "keyword_checks.h"
#include "logical_pipeline.h"
#include "logical_services.h"
#include "logical_builders.h"
#include "make_params.h"
#include "memcorewrapper.h"

namespace {

using colortest::box;

// The real conversion and searches of word extraction, as the version-2 pass calls them.
TEST(KeywordSets, SetsFollowTheFormAndTheReleaseFreesThemWhole) {
    const long before = colortest::live_blocks();
    {
        formtest::form_v2 form;
        ls_meta_node* item = form.node(nullptr, 0, 10, "item");
        ls_meta_node* tuple = form.node(item, 1, 11, "tuple", 1);
        ls_meta_node* data = form.node(item, 1, 12, "data");
        form.string(item, {"No", "Number"});
        form.string(item, {"Num"});
        form.string(data, {}, {{"*", "#"}, {"12*"}});
        form.string(tuple, {}, {{"X"}});
        form.add_class(3, "class", {{"A*"}});
        ext_ex_keyword_set* sets = nullptr;
        int32_t nodes = 0, classes = 0;
        ASSERT_EQ(ext_set_zuvoocr_keyword_from_meta(form.get(), &sets, &nodes, &classes, 0), 0u);
        ASSERT_EQ(nodes, form.get()->node_count);
        ASSERT_EQ(classes, 1);
        const ext_ex_keyword_set& is = sets[form.index_of(item)];
        ASSERT_EQ(is.item_count, 3);
        EXPECT_STREQ(is.items[1].keyword, "Number");
        EXPECT_STREQ(is.items[2].keyword, "Num");
        EXPECT_EQ(is.items[0].node_id, 10);
        const ext_ex_keyword_set& ds = sets[form.index_of(data)];
        ASSERT_EQ(ds.data_count, 2);
        ASSERT_EQ(ds.data[0].label_count, 2);
        EXPECT_STREQ(ds.data[0].labels[1].text, "#");
        EXPECT_EQ(sets[form.index_of(tuple)].data_count, 1) << "every node keeps its place";
        EXPECT_EQ(sets[nodes].data_count, 1);
        EXPECT_STREQ(sets[nodes].data[0].labels[0].text, "A*");
        // Extracts of every kind go with the release, the array stays the caller's.
        ocrtest::DocumentBuilder b(box(0, 0, 999, 999));
        b.add_text(b.add_line(b.add_block(0, 0, box(0, 0, 600, 200)), box(10, 10, 400, 30)), "No:123#", 10, 10, 10,
                   20, 12);
        ocr_bitmap_image image{0, nullptr, 300, 0, 0, 999, 999, nullptr, 0};
        const ocr_document_input input{&image, 0, 0};
        ext_ex_item_entry* items[1] = {&sets[form.index_of(item)].items[0]};
        ASSERT_EQ(extract_items_all(&input, nullptr, b.get(), items, 1, 1), 0u);
        ASSERT_EQ(items[0]->extract_info_count, 1);
        EXPECT_EQ(items[0]->extract_infos[0].chars[1].source_record, b.chr(1));
        EXPECT_EQ(items[0]->extract_infos[0].rate, 1.0f);
        ext_ex_data_entry* data_entries[2] = {&sets[form.index_of(data)].data[0], &sets[form.index_of(data)].data[1]};
        const ocr_rect page = box(0, 0, 999, 999);
        ASSERT_EQ(extract_data_for_item(&input, nullptr, b.get(), &page, 1, nullptr, 0, data_entries, 2, 1), 0u);
        const auto spelled_extract = [](const ext_ex_data_entry* e) {
            std::string t;
            for (int32_t c = 0; e->extract_info_count == 1 && c < e->extract_infos[0].num; ++c)
                t += char(e->extract_infos[0].chars[c].record.candidates[0].code);
            return t;
        };
        // Every part of a label is matched: "*" then "#", and "12" then a run.
        ASSERT_EQ(data_entries[0]->extract_info_count, 1);
        EXPECT_EQ(spelled_extract(data_entries[0]), "No:123#");
        ASSERT_EQ(data_entries[1]->extract_info_count, 1);
        EXPECT_EQ(spelled_extract(data_entries[1]), "123#");
        EXPECT_EQ(ls_free_data_extracts(sets[form.index_of(data)].data, 2), 0u);
        EXPECT_EQ(data_entries[0]->extract_infos, nullptr);
        EXPECT_EQ(data_entries[0]->extract_info_count, 0);
        EXPECT_EQ(ls_free_keyword_sets(sets, nodes + classes), 0u);
        EXPECT_EQ(sets[form.index_of(item)].items, nullptr);
        ocr_mem_free(sets, OCR_MEM_HERE);
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

// The version-1 pass reads the page (nothing drawn here), searches the items over every
// character of the page and prunes only what the reading added; the release frees the
// version-1 sets.
TEST(KeywordPassV1, SearchesTheWholePageAndKeepsTheLayoutCharacters) {
    const long before = colortest::live_blocks();
    {
        ocrtest::DocumentBuilder b(box(0, 0, 999, 999));
        const int block = b.add_block(0, 0, box(0, 0, 600, 400));
        b.add_text(b.add_line(block, box(10, 10, 400, 30)), "No", 10, 10, 10, 20, 12);
        b.add_text(b.add_line(block, box(10, 300, 400, 320)), "xNoy", 10, 300, 10, 20, 12);
        logicaltest::blank_page page(1000, 1000);
        auto* sets = static_cast<ext_keyword_set*>(ocr_mem_calloc(1, sizeof(ext_keyword_set), OCR_MEM_HERE));
        sets[0].items = static_cast<ext_item_entry*>(ocr_mem_calloc(1, sizeof(ext_item_entry), OCR_MEM_HERE));
        sets[0].item_count = 1;
        sets[0].items[0].keyword = static_cast<char*>(ocr_mem_calloc(3, 1, OCR_MEM_HERE));
        sets[0].items[0].keyword[0] = 'N', sets[0].items[0].keyword[1] = 'o';
        ext_keyword_set* list[1] = {sets};
        int32_t counts[2] = {1, 0};
        ls_params_v1 params{};
        ls_state* state = nullptr;
        ASSERT_EQ(ls_make_params_init(&state), 0u);
        EXPECT_EQ(ls_keyword_pass_v1(&page.input, &page.options, b.get(), &params, state, list, counts, 1, 0), 0u);
        ls_free_params_state(state);
        const ext_item_entry& item = sets[0].items[0];
        ASSERT_EQ(item.extract_info_count, 2) << "both lines are read";
        std::vector<const ocr_doc_char*> firsts;
        for (int32_t i = 0; i < 2; ++i) firsts.push_back(item.extract_infos[i].chars[0]);
        // Version 1 borrows the document's characters: the "N" of each line.
        EXPECT_EQ(firsts, (std::vector<const ocr_doc_char*>{b.chr(3), b.chr(0)}));
        EXPECT_EQ(item.extract_infos[0].area.top, 300);
        EXPECT_EQ(b.get()->char_count, 6u) << "x and y were there before the pass";
        EXPECT_EQ(ls_ext_free_keyword_sets(sets, 1), 0u);
        ocr_mem_free(sets, OCR_MEM_HERE);
    }
    EXPECT_EQ(colortest::live_blocks(), before);
}

// A page the reading refuses ends the pass with the reading's status before any search: the
// document and the sets stay as they were.
TEST(KeywordPassV1, AReadingThatFailsIsThePassStatus) {
    ocrtest::DocumentBuilder b(box(0, 0, 999, 999));
    b.add_text(b.add_line(b.add_block(0, 0, box(0, 0, 600, 400)), box(10, 10, 400, 30)), "No", 10, 10, 10, 20, 12);
    logicaltest::blank_page page(200, 200);
    // A page whose header claims 16 bits per pixel: refused before any pixel is read.
    logicaltest::blank_page deep(200, 200);
    deep.dib.header()->biBitCount = 16;
    const ocr_document_input& unsupported = deep.input;
    const ocr_document_input no_image{nullptr, {0}, 0};
    const struct {
        const char* what;
        const ocr_document_input* input;
        const void* options;
        ocr_status status;
    } cases[] = {
        {"no image", &no_image, &page.options, 0x20002u},
        {"no options", &page.input, nullptr, 0x20002u},
        {"16 bits per pixel", &unsupported, &page.options, 0x20008u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char keyword[] = "No";
        ext_item_entry item{};
        item.keyword = keyword;
        ext_keyword_set set{&item, 1, nullptr, 0};
        ext_keyword_set* list[1] = {&set};
        int32_t counts[2] = {1, 0};
        ls_params_v1 params{};
        ls_state* state = nullptr;
        ASSERT_EQ(ls_make_params_init(&state), 0u);
        EXPECT_EQ(ls_keyword_pass_v1(c.input, c.options, b.get(), &params, state, list, counts, 1, 0), c.status);
        ls_free_params_state(state);
        EXPECT_EQ(item.extract_info_count, 0);
        EXPECT_EQ(b.get()->char_count, 2u);
    }
}

// ---- The version-2 pass.

using passtest::pass_form;
using passtest::pass_page;
using passtest::pass_run;

// The texts of a record's keywords with their top-left corners.
std::string text_of(const ls_keyword* k) {
    std::string t;
    for (int32_t i = 0; i < k->num; ++i) t += k->chars[i] ? char(k->chars[i]->candidates[0].code) : '?';
    return t;
}
bool has(const ls_node_keywords& r, const std::string& text, int left, int top) {
    for (int32_t k = 0; k < r.keyword_count; ++k)
        if (text_of(r.keywords[k]) == text && r.keywords[k]->area.left == left && r.keywords[k]->area.top == top)
            return true;
    return false;
}

bool same(const ocr_rect& a, const ocr_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

using passtest::no_extra_reading;

// Data lying only where one kind of search looks: "8" in the band below the third block
// (outside the box around "Code"), "9" beyond every box of mode 0, each on a line of its own
// in a block of its own.
void add_search_marks(pass_page& p) {
    p.b.add_text(p.b.add_line(p.b.add_block(0, 0, box(600, 600, 990, 690)), box(650, 650, 659, 669)), "8", 650, 650,
                 10, 20, 12);
    p.b.add_text(p.b.add_line(p.b.add_block(0, 0, box(600, 800, 990, 900)), box(800, 850, 809, 869)), "9", 800, 850,
                 10, 20, 12);
}

TEST(KeywordPassV2, GroupsSearchBoxesBandsAndLevels) {
    pass_page p;
    add_search_marks(p);
    pass_form f;
    no_extra_reading reading;
    pass_run r;
    ASSERT_EQ(r.run(p, f, 0), 0u);
    // Item groups in string and candidate order, a keyword per extract.
    const ls_node_keywords& x = r.records[f.at(f.x)];
    ASSERT_EQ(x.item_group_count, 3);
    EXPECT_EQ(x.item_groups[0]->candidate.item, &f.first->items[0]);
    EXPECT_EQ(x.item_groups[1]->candidate.item, &f.first->items[1]);
    EXPECT_EQ(x.item_groups[2]->candidate.item, &f.second->items[0]);
    ASSERT_EQ(x.item_groups[0]->keyword_count, 1);
    EXPECT_EQ(x.item_groups[1]->keyword_count, 0);
    ASSERT_EQ(x.item_groups[2]->keyword_count, 1);
    const ls_keyword* no = x.item_groups[0]->keywords[0];
    EXPECT_EQ(text_of(no), "No");
    EXPECT_EQ(no->item_group, x.item_groups[0]);
    EXPECT_EQ(no->data_group, nullptr);
    ASSERT_EQ(no->num, 2);
    EXPECT_NE(no->chars[0], p.b.chr(0)) << "the keyword's own copy";
    EXPECT_EQ(no->chars[0]->block, p.b.block(0));
    EXPECT_EQ(no->char_values[0], 0) << "matched at the first candidate";
    EXPECT_EQ(no->area_count, 1) << "its layout area";
    EXPECT_EQ(text_of(x.item_groups[2]->keywords[0]), "Code");
    // Mode 0: around each item keyword (-500 and +1000, clipped to the page), then the band
    // below its one area: "8" lies only in the band below the third block, "9" in no box.
    const ls_node_keywords& d = r.records[f.at(f.d)];
    ASSERT_EQ(d.data_group_count, 1);
    EXPECT_EQ(d.data_groups[0]->candidate.data, &f.form.get()->nodes[f.at(f.d)]->strings[0]->data[0]);
    for (int32_t k = 0; k < d.keyword_count; ++k) EXPECT_EQ(d.keywords[k]->data_group, d.data_groups[0]);
    EXPECT_EQ(d.data_groups[0]->keyword_count, d.keyword_count);
    EXPECT_TRUE(has(d, "123", 124, 100));
    EXPECT_TRUE(has(d, "456", 100, 450));
    EXPECT_TRUE(has(d, "8", 650, 650)) << "the band below the third block";
    EXPECT_FALSE(has(d, "9", 800, 850)) << "outside every box";
    // Two levels below are searched, three are not.
    EXPECT_TRUE(has(r.records[f.at(f.d2)], "456", 100, 450));
    EXPECT_EQ(r.records[f.at(f.d3)].keyword_count, 0);
    EXPECT_EQ(r.records[f.at(f.d3)].data_group_count, 0);
}

TEST(KeywordPassV2, OtherModesSearchDirectChildrenOverThePage) {
    for (const int32_t mode : {1, 2}) {
        pass_page p;
        add_search_marks(p);
        pass_form f;
        pass_run r;
        ASSERT_EQ(r.run(p, f, mode), 0u);
        const ls_node_keywords& d = r.records[f.at(f.d)];
        EXPECT_TRUE(has(d, "9", 800, 850)) << "the whole page, mode " << mode;
        EXPECT_TRUE(has(d, "8", 650, 650)) << mode;
        EXPECT_EQ(r.records[f.at(f.d2)].keyword_count, 0) << "only direct children, mode " << mode;
    }
}

TEST(KeywordPassV2, CallerAreasOfMode3) {
    pass_page p;
    // Two characters without a layout area inside the caller area.
    p.b.add_char(-1, ocrtest::CharEntry{"7", box(720, 720, 729, 739), 100});
    p.b.add_char(-1, ocrtest::CharEntry{"8", box(732, 720, 741, 739), 100});
    pass_form f;
    pass_run r;
    const ocr_rect caller = box(700, 700, 800, 800);
    ASSERT_EQ(r.run(p, f, 3, nullptr, &caller, 1), 0u);
    const ls_node_keywords& d = r.records[f.at(f.d)];
    const ls_keyword* made = nullptr;
    const ls_keyword* inside = nullptr;
    for (int32_t k = 0; k < d.keyword_count; ++k) {
        if (d.keywords[k]->origin == 2) made = d.keywords[k];
        if (d.keywords[k]->origin == 0 && d.keywords[k]->area.left == 720) inside = d.keywords[k];
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->area_count, 0);
    EXPECT_EQ(made->no_area, 1);
    EXPECT_FLOAT_EQ(made->rate, 10000.0f);
    EXPECT_TRUE(same(made->area, caller));
    ASSERT_NE(inside, nullptr);
    EXPECT_TRUE(inside->flags & 0x80u);
    // Mode 2 makes none.
    pass_page q;
    pass_form g;
    pass_run s;
    ASSERT_EQ(s.run(q, g, 2, nullptr, &caller, 1), 0u);
    for (int32_t k = 0; k < s.records[g.at(g.d)].keyword_count; ++k)
        EXPECT_NE(s.records[g.at(g.d)].keywords[k]->origin, 2);
}

TEST(KeywordPassV2, AFormOfTupleNodesGivesRecordsWithoutGroups) {
    pass_page p;
    formtest::form_v2 form;
    ls_meta_node* x = form.node(nullptr, 0, 10, "item", 1);
    form.string(x, {"No"});
    form.string(form.node(x, 1, 11, "data", 1), {}, {{"*"}});
    form.add_class(1, "class", {});
    no_extra_reading reading;
    ls_state* state = nullptr;
    ls_make_params_init(&state);
    ls_node_keywords* records = nullptr;
    ASSERT_EQ(ls_keyword_pass_v2(&p.input, nullptr, p.doc(), form.get(), nullptr, state, &records, nullptr, 0, 0), 0u);
    ASSERT_NE(records, nullptr);
    const int32_t total = form.get()->node_count + form.get()->class_count;
    for (int32_t i = 0; i < total; ++i) {
        EXPECT_EQ(records[i].item_group_count + records[i].data_group_count + records[i].keyword_count, 0) << i;
        ls_free_node_keywords_contents(&records[i]);
    }
    EXPECT_EQ(p.doc()->char_count, 13u) << "the page's characters stay as they were";
    ocr_mem_free(records, OCR_MEM_HERE);
    ls_free_params_state(state);
}

TEST(KeywordPassV2, KeywordsFromExtractsAndFromTreeRecords) {
    // A missing position gives a null entry and 0xFFFF, an unowned copy the value 0 and no
    // owner; a present one its rank and the page record's owner.
    ocr_doc_block block{};
    ocr_doc_char page_char{};
    page_char.block = &block;
    ext_ex_char chars[3]{};
    chars[0].record.rect = box(10, 10, 19, 29), chars[0].rank = 7, chars[0].source_record = &page_char;
    chars[1].missing = 1;
    chars[2].record.rect = box(30, 10, 39, 29), chars[2].record.block = &block, chars[2].unowned = 1;
    int32_t parts[1] = {1}, marks[3] = {1, 0, 1};
    ext_ex_extract_info e{};
    e.chars = chars, e.num = 3, e.marks_a = parts, e.mark_a_count = 1, e.marks_b = marks, e.mark_b_count = 3;
    e.rate = 0.5f, e.lineage = 1;
    ls_keyword* k = nullptr;
    ASSERT_EQ(ls_keyword_from_extract(&e, &k), 0u);
    ASSERT_EQ(k->num, 3);
    EXPECT_EQ(k->chars[1], nullptr);
    EXPECT_EQ(k->char_values[0], 7);
    EXPECT_EQ(k->char_values[1], 0xFFFF);
    EXPECT_EQ(k->char_values[2], 0);
    EXPECT_EQ(k->chars[0]->block, &block);
    EXPECT_EQ(k->chars[2]->block, nullptr) << "an unowned copy keeps no owner";
    EXPECT_EQ(k->char_marks[1], 0);
    EXPECT_EQ(k->flags, 0u);
    EXPECT_EQ(k->origin, 0);
    ls_free_keyword_contents(k);
    ocr_mem_free(k, OCR_MEM_HERE);

    // A tree record: a character with a zero right edge leaves the left and top alone.
    ocr_doc_char a{}, b{};
    a.rect = box(50, 60, 59, 79);
    b.rect = box(5, 5, 0, 90);
    ocr_doc_char* record_chars[3] = {&a, nullptr, &b};
    ls_char_info info{};
    info.left = 40, info.top = 50, info.right = 100, info.bottom = 95;
    info.chars = record_chars, info.char_count = 3, info.cell_count = 2;
    ext_ex_extract_info made{};
    ASSERT_EQ(ls_extract_from_char_info(&info, &made), 0u);
    EXPECT_TRUE(same(made.area, box(40, 50, 100, 95)));
    EXPECT_TRUE(same(made.e_area, box(50, 60, 59, 90)));
    EXPECT_EQ(made.num, 3);
    EXPECT_EQ(made.w_num, 0);
    EXPECT_EQ(made.cell_no, 2);
    EXPECT_EQ(made.chars[1].missing, 1);
    EXPECT_EQ(made.chars[0].unowned, 1);
    EXPECT_EQ(made.marks_b[2], 1);
    ocr_mem_free(made.chars, OCR_MEM_HERE);
    ocr_mem_free(made.marks_a, OCR_MEM_HERE);
    ocr_mem_free(made.marks_b, OCR_MEM_HERE);
}

// A tree with one node per meta node, all fixed but the data node D.
struct fixed_tree {
    std::vector<ls_logical_node> nodes;
    std::vector<ls_logical_node*> slots;
    ocr_doc_char c{};
    ocr_doc_char* chars[1] = {&c};
    ls_char_info info{};
    ls_char_info* records[2] = {&info, &info};
    ls_logical_tree tree{};
    fixed_tree(const pass_form& f, int32_t st_no, int32_t id_no, uint32_t record_count = 1)
        : nodes(size_t(f.form.get()->node_count)) {
        for (auto& n : nodes) slots.push_back(&n);
        c.candidates[0].code = 'C';
        c.rect = box(800, 500, 809, 519);
        info.chars = chars, info.char_count = 1;
        info.left = 800, info.top = 500, info.right = 809, info.bottom = 519;
        info.meta_st_no = st_no, info.meta_id_no = id_no;
        ls_logical_node& x = nodes[size_t(f.at(f.x))];
        x.connected = records, x.connected_count = record_count;
        nodes[size_t(f.at(f.d))].rerecognize = 1;
        tree.nodes = slots.data();
        tree.node_count = uint32_t(slots.size());
    }
};

TEST(KeywordPassV2, FixedNodesKeepTheirRecordAndABadIndexChangesNothing) {
    pass_form f;
    no_extra_reading reading;
    ext_ex_keyword_set* sets = nullptr;
    int32_t nodes = 0, classes = 0;
    ASSERT_EQ(ext_set_zuvoocr_keyword_from_meta(f.form.get(), &sets, &nodes, &classes, 0), 0u);
    const ext_ex_keyword_set& xs = sets[f.at(f.x)];
    struct bad {
        int32_t st_no, id_no;
        uint32_t records;
    };
    // The third entry is the last; string 3 or a second record are refused.
    for (const bad& c : {bad{2, 1, 1}, bad{3, 0, 1}, bad{1, 3, 1}, bad{1, 0, 2}}) {
        fixed_tree t(f, c.st_no, c.id_no, c.records);
        EXPECT_EQ(ls_keep_fixed_nodes(&t.tree, f.form.get(), sets), 0x10000u) << c.st_no << c.id_no;
        for (int32_t j = 0; j < xs.item_count; ++j) EXPECT_EQ(xs.items[j].extract_info_count, 0);
    }
    fixed_tree t(f, 2, -1);  // "Code": the first candidate of the second string
    ASSERT_EQ(ls_keep_fixed_nodes(&t.tree, f.form.get(), sets), 0u);
    EXPECT_EQ(xs.items[0].extract_info_count, 0);
    ASSERT_EQ(xs.items[2].extract_info_count, 1);
    EXPECT_EQ(xs.items[2].extract_infos[0].chars[0].record.candidates[0].code, 'C');
    ls_free_keyword_sets(sets, nodes + classes);
    ocr_mem_free(sets, OCR_MEM_HERE);

    // Through the pass: X is not searched, its fixed record becomes the keyword of "Code";
    // D is still searched over X's keywords.
    pass_page p;
    pass_run r;
    fixed_tree tree(f, 2, 0);
    ASSERT_EQ(r.run(p, f, 0, &tree.tree), 0u);
    const ls_node_keywords& x = r.records[f.at(f.x)];
    ASSERT_EQ(x.item_group_count, 3);
    EXPECT_EQ(x.item_groups[0]->keyword_count, 0);
    ASSERT_EQ(x.item_groups[2]->keyword_count, 1);
    EXPECT_EQ(x.item_groups[2]->keywords[0]->char_values[0], 0);
    EXPECT_FALSE(has(r.records[f.at(f.d)], "123", 124, 100)) << "X is fixed: no search around \"No\"";
    // A record naming no entry stops the pass before the records are filled.
    pass_run bad_run;
    fixed_tree wrong(f, 5, 0);
    EXPECT_EQ(bad_run.run(p, f, 0, &wrong.tree), 0x10000u);
    ASSERT_NE(bad_run.records, nullptr);
    EXPECT_EQ(bad_run.records[f.at(f.x)].item_group_count, 0);
}

TEST(KeywordPassV2, EveryRefusedAllocationOfTheWholePassGivesMemoryExhausted) {
    std::unique_ptr<pass_page> p;
    std::unique_ptr<pass_form> f;
    std::unique_ptr<pass_run> r;
    const ocr_rect caller = box(700, 700, 800, 800);
    long failures = 0;
    const long refused = colortest::memory_sweep(
        [&] {
            p = std::make_unique<pass_page>();
            p->b.add_char(-1, ocrtest::CharEntry{"7", box(720, 720, 729, 739), 100});
            f = std::make_unique<pass_form>();
            f->form.add_class(1, "class", {{"45*"}});
            r = std::make_unique<pass_run>();
        },
        [&] {
            const ocr_status st = r->run(*p, *f, 3, nullptr, &caller, 1);
            if (st) {
                EXPECT_EQ(st, 0x10001u);
                ++failures;
            }
        },
        [&] {
            r.reset();
            f.reset();
            p.reset();
        });
    EXPECT_GT(refused, 20);
    EXPECT_EQ(failures, refused) << "every refusal is reported";
}

// The version-2 driver up to the step after the pass: the keyword records of
// the nodes and of the classes go with the run.
int32_t g_class_record = 0, g_class_keywords = -1;
TEST(KeywordPassV2, TheDriverRunsThePassAndReleasesEveryRecord) {
    const long before = colortest::live_blocks();
    {
        pass_page p;
        pass_form f;
        f.form.add_class(1, "class", {{"45*"}});
        f.form.get()->defaults.string->histogram_size = 100;  // for the character height
        ls_pipeline_steps steps = ls_default_steps();
        steps.ls_make_params_locate_item_chars = [](ocr_document_structure*, const ls_meta_logical_structure*,
                                                    ls_state*, ls_node_keywords* sets, ls_cell_matrix*, uint16_t) {
            g_class_keywords = sets[g_class_record].keyword_count;
            return ocr_status(0x10000u);  // the run ends here
        };
        ls_set_pipeline_steps(&steps);
        g_class_record = f.form.get()->node_count;
        ls_logical_tree tree{};
        EXPECT_EQ(ls_recognize_logical_tree_v2(&p.input, nullptr, p.doc(), f.form.ext(), &tree, nullptr, 0, 1),
                  0x10000u);
        ls_set_pipeline_steps(nullptr);
    }
    EXPECT_EQ(g_class_keywords, 1) << "the class record holds a keyword";
    EXPECT_EQ(colortest::live_blocks(), before);
}

}  // namespace
