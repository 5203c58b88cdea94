// Form discrimination by logical structure, on the extraction library's clique search and a
// scripted layout-structure reading of the data areas.
#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "color_alloc.h"
#include "doc_trees.h"
#include "document_services.h"
#include "extraction_helpers.h"
#include "logical_tree.h"
#include "memcorewrapper.h"
#include "recognizedocument.h"

namespace {

using colortest::box;

// ---- Scripted reading of the data areas.
struct reading {
    ocr_bitmap_image image{};
    uint32_t steps = 0;
    ocr_document_progress_fn progress = nullptr;
    uint32_t categories = 0;
    int calls = 0;
    std::vector<uint16_t> codes = {0x8250, 0x000A};
    ocr_status status = 0;
};
reading g_read;

ocr_status build_reading(ocr_document_structure** out);
int caller_progress(void*) { return 1; }
ocr_status read_layout(const ocr_document_input* input, const void* param, ocr_document_structure** out) {
    ++g_read.calls;
    g_read.image = *input->image;
    const auto* options = static_cast<const ocr_document_params*>(param);
    g_read.steps = options->steps;
    g_read.progress = options->progress;
    g_read.categories = options->categories;
    if (g_read.status) return g_read.status;
    return build_reading(out);
}

// Allocation checked at every step: the memory sweep refuses the double's blocks too.
ocr_status build_reading(ocr_document_structure** out) {
    auto zeroed = [](size_t n, size_t size) { return ocr_mem_calloc(n, size, OCR_MEM_HERE); };
    ocr_doc_area* root = static_cast<ocr_doc_area*>(zeroed(1, sizeof(ocr_doc_area)));
    if (!root) return 0x10001u;
    root->rect = box(0, 0, 99, 99);
    const size_t n = g_read.codes.size();
    ocr_doc_block* b = nullptr;
    bool ok = (root->blocks = static_cast<ocr_doc_block**>(zeroed(1, sizeof(ocr_doc_block*)))) &&
              (b = root->blocks[0] = static_cast<ocr_doc_block*>(zeroed(1, sizeof(ocr_doc_block))));
    if (ok) {
        root->block_count = 1;
        b->area = root;
        ok = (b->chars = static_cast<ocr_doc_char**>(zeroed(n, sizeof(ocr_doc_char*)))) != nullptr;
    }
    for (size_t i = 0; ok && i < n; ++i) {
        ocr_doc_char* c = static_cast<ocr_doc_char*>(zeroed(1, sizeof(ocr_doc_char)));
        if (!(ok = c != nullptr)) break;
        c->block = b;
        c->candidates[0].code = g_read.codes[i];
        c->rect = box(int(i), 0, int(i), 0);
        b->chars[b->char_count++] = c;
    }
    ocr_document_structure* doc = ok ? recognizedocument_build_structure(root, 1, nullptr) : nullptr;
    if (!doc) {
        recognizedocument_free_area_tree(root, nullptr);
        return 0x10001u;
    }
    // The structure marks its last character as the end of the text; the reading keeps it.
    if (doc->char_count) doc->chars[doc->char_count - 1]->candidates[0].code = g_read.codes.back();
    *out = doc;
    return 0;
}

}  // namespace

// The colour-document services as this program sees them: the layout-structure reading only.
const ocr_color_document_services* ocr_color_document_services_get() {
    static ocr_color_document_services s{};
    s.recognize_layout_structure2 = read_layout;
    return &s;
}

namespace {

struct node_spec {
    int32_t id;
    uint32_t type;  // 0 item, 1 data
    bool has_area;
    ocr_rect area;
    const char* text = nullptr;
    const char* kwd = nullptr;
    uint32_t area_flag = 1;
};

template <class T>
T* zalloc(size_t n = 1) {
    return static_cast<T*>(ocr_mem_calloc(n, sizeof(T), OCR_MEM_HERE));
}
char* dup(const char* s) {
    if (!s) return nullptr;
    char* d = zalloc<char>(strlen(s) + 1);
    memcpy(d, s, strlen(s) + 1);
    return d;
}

ls_logical_tree* make_tree(const std::vector<node_spec>& nodes, uint32_t word = 0) {
    ls_logical_tree* t = zalloc<ls_logical_tree>();
    t->word = word;
    t->node_count = uint32_t(nodes.size());
    t->nodes = zalloc<ls_logical_node*>(nodes.size());
    t->records = zalloc<ls_char_info*>(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const node_spec& s = nodes[i];
        ls_logical_node* n = t->nodes[i] = zalloc<ls_logical_node>();
        n->Node_ID = int32_t(i);
        n->Meta_Node_ID = s.id;
        n->Node_TYPE = s.type;
        n->class_number = -1;
        if (!s.has_area) continue;
        ls_char_info* r = t->records[t->record_count++] = zalloc<ls_char_info>();
        r->Area_flag = s.area_flag;
        r->left = s.area.left, r->top = s.area.top, r->right = s.area.right, r->bottom = s.area.bottom;
        r->text = dup(s.text);
        r->KWD = dup(s.kwd);
        r->parents = zalloc<ls_logical_node*>(1);
        r->parents[0] = n;
        r->parent_count = 1;
        r->meta_st_no = r->meta_id_no = -1;
        n->candidates = zalloc<ls_candidate*>(1);
        n->candidates[0] = zalloc<ls_candidate>();
        n->candidates[0]->chars = zalloc<ls_char_info*>(1);
        n->candidates[0]->chars[0] = r;
        n->candidates[0]->char_count = 1;
        n->candidate_count = 1;
        n->connected = n->candidates[0]->chars;
        n->connected_count = 1;
    }
    return t;
}

void free_tree(ls_logical_tree* t) {
    ls_free_logical_tree_contents(t);
    ocr_mem_free(t, OCR_MEM_HERE);
}

ocr_rect shifted(ocr_rect r, int dx, int dy) {
    return ocr_rect{uint16_t(r.left + dx), uint16_t(r.top + dy), uint16_t(r.right + dx), uint16_t(r.bottom + dy)};
}

struct discrimination : ::testing::Test {
    long live = colortest::live_blocks();
    std::vector<ls_logical_tree*> trees;
    std::vector<std::vector<uint16_t>> flags;
    std::vector<ls_form_candidate> forms;
    ls_logical_tree* page = nullptr;
    ls_logical_tree* result = nullptr;
    ocr_bitmap_image image{};
    ocr_document_input input{};
    ocr_document_params params{};

    void SetUp() override {
        g_read = reading{};
        image.resolution = 300;
        image.end_x = 999, image.end_y = 999;
        static ocr_rect hint{1, 1, 2, 2};
        image.rects = &hint;
        image.rect_count = 1;
        input.image = &image;
        params.size = OCR_DOCUMENT_PARAMS_SIZE;
        params.categories = 0x10001u;
        params.steps = 0x2C7;
        params.progress = caller_progress;
    }
    void TearDown() override {
        if (result) free_tree(result);
        for (ls_logical_tree* t : trees) free_tree(t);
        if (page) free_tree(page);
        EXPECT_EQ(colortest::live_blocks(), live);
    }
    void add_form(const std::vector<node_spec>& nodes, uint32_t word = 0) {
        trees.push_back(make_tree(nodes, word));
        flags.emplace_back(nodes.size(), 7);
    }
    ocr_status run(uint32_t mode = 0, std::vector<uint16_t> ids = {}, ocr_document_structure* doc = nullptr) {
        forms.assign(trees.size(), ls_form_candidate{});
        std::vector<ls_form_candidate*> pointers;
        for (size_t i = 0; i < trees.size(); ++i) {
            forms[i].tree = trees[i];
            forms[i].flags = flags[i].data();
            pointers.push_back(&forms[i]);
        }
        ocr_document_structure* holder[1] = {doc};
        return zuvo_ocr_form_discrimination_by_logical_structure(&input, &params, doc ? holder : nullptr, 0, &page,
                                                                 pointers.data(), uint32_t(pointers.size()),
                                                                 ids.empty() ? nullptr : ids.data(), uint32_t(ids.size()),
                                                                 mode, &result);
    }
};

const ocr_rect kA = box(100, 110, 150, 160);
const ocr_rect kB = box(300, 110, 350, 160);
const ocr_rect kC = box(500, 300, 550, 360);

TEST_F(discrimination, EqualBestScoresChooseTheEarlierForm) {
    add_form({{1, 0, true, kA}, {2, 0, true, kB}}, 1);
    add_form({{1, 0, true, kA}, {2, 0, true, kB}}, 2);
    page = make_tree({{1, 0, true, shifted(kA, 5, 5)}, {2, 0, true, shifted(kB, 5, 5)}});
    ASSERT_EQ(run(), 0u);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->word, 1u);
    EXPECT_EQ(forms[0].matched, 2);
    EXPECT_EQ(flags[0], (std::vector<uint16_t>{1, 1}));
    // Moved onto the page by the mean centre displacement.
    // The mean displacement -5 rounds as -5 + 0.5 truncated: -4.
    EXPECT_EQ(result->records[0]->left, 104);
    EXPECT_EQ(result->records[0]->bottom, 164);
}

TEST_F(discrimination, ScoreMustBeAboveSixtySixHundredths) {
    // 50 counted nodes; the first k are displaced alike, the others each their own way.
    for (int k : {33, 34}) {
        std::vector<node_spec> ref, seen;
        for (int i = 0; i < 50; ++i) {
            const ocr_rect r = box(10 * i, 10, 10 * i + 5, 15);
            ref.push_back({i + 1, 0, true, r});
            seen.push_back({i + 1, 0, true, i < k ? shifted(r, 3, 3) : shifted(r, 0, 50 + 40 * i)});
        }
        add_form(ref);
        page = make_tree(seen);
        EXPECT_EQ(run(), 0u);
        EXPECT_EQ(forms[0].matched, k);
        EXPECT_EQ(result != nullptr, k == 34) << k;
        if (result) free_tree(result);
        result = nullptr;
        free_tree(page);
        page = nullptr;
        free_tree(trees.back());
        trees.clear();
        flags.clear();
    }
}

TEST_F(discrimination, CentreDifferencesOfTwelveFifteenAreCompatible) {
    for (int dy : {15, 16}) {
        add_form({{1, 0, true, kA}, {2, 0, true, kB}});
        page = make_tree({{1, 0, true, kA}, {2, 0, true, shifted(kB, -12, -dy)}});
        EXPECT_EQ(run(), 0u);
        EXPECT_EQ(forms[0].matched, dy == 15 ? 2 : 1) << dy;
        EXPECT_EQ(result != nullptr, dy == 15);
        if (result) free_tree(result);
        result = nullptr;
        free_tree(page);
        page = nullptr;
        free_tree(trees.back());
        trees.clear();
        flags.clear();
    }
}

TEST_F(discrimination, CornerModeAddsBothCornerDistances) {
    add_form({{1, 0, true, kA}, {2, 0, true, kB}});
    // Same centres, corners 10 + 10 apart: compatible by centres, not by corners.
    page = make_tree({{1, 0, true, kA}, {2, 0, true, box(300 - 10, 110 - 10, 350 + 10, 160 + 10)}});
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(forms[0].matched, 1);
    EXPECT_EQ(run(0), 0u);
    EXPECT_EQ(forms[0].matched, 2);
}

TEST_F(discrimination, ShiftsPastTheEdgesStopAtZero) {
    // A and C move by (-100, -100); B does not move and is left out, but is shifted too.
    add_form({{1, 0, true, kA}, {2, 0, true, box(30, 30, 60, 60)}, {3, 0, true, kC}});
    page = make_tree({{1, 0, true, shifted(kA, -100, -100)}, {2, 0, true, box(30, 30, 60, 60)},
                      {3, 0, true, shifted(kC, -100, -100)}});
    ASSERT_EQ(run(), 0u);
    ASSERT_TRUE(result);
    EXPECT_EQ(flags[0], (std::vector<uint16_t>{1, 0, 1}));
    const ls_char_info* b = result->records[1];
    EXPECT_EQ((std::vector<int>{b->left, b->top, b->right, b->bottom}), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(result->records[0]->left, 0);
    EXPECT_EQ(result->records[0]->right, 50);
}

TEST_F(discrimination, DataAreasAreReadAgainAndItemsKeepTheirKeyword) {
    add_form({{1, 0, true, kA, "Total", "Sum"}, {2, 0, true, kB, "Name", ""}, {3, 1, true, kC, "old", "old"}});
    page = make_tree({{1, 0, true, kA}, {2, 0, true, kB}, {3, 1, true, kC}});
    ASSERT_EQ(run(), 0u);
    ASSERT_TRUE(result);
    EXPECT_STREQ(result->records[0]->KWD, "Sum");
    EXPECT_STREQ(result->records[1]->KWD, "Name");
    const ls_char_info* data = result->records[2];
    ASSERT_TRUE(data->KWD);
    EXPECT_EQ(std::string(data->KWD), "\x82\x50\x0A");
    ASSERT_EQ(data->char_count, 2u);
    EXPECT_EQ(data->chars[0]->candidates[0].code, 0x8250);
    EXPECT_EQ(data->chars[0]->block, nullptr);
    EXPECT_EQ(g_read.calls, 1);
    EXPECT_EQ((std::vector<int>{g_read.image.start_x, g_read.image.start_y, g_read.image.end_x, g_read.image.end_y}),
              (std::vector<int>{kC.left, kC.top, kC.right, kC.bottom}));
    EXPECT_EQ(g_read.image.rects, nullptr);
    EXPECT_EQ(g_read.image.rect_count, 0);
    // The reading gets the caller's whole record with its own steps: every other field,
    // the progress callback at the end too, is the caller's.
    EXPECT_EQ(g_read.steps, 0x00Cu);
    EXPECT_EQ(g_read.progress, &caller_progress);
    EXPECT_EQ(g_read.categories, 0x10001u);
    // The caller's records are read, not changed.
    EXPECT_EQ(image.end_x, 999);
    EXPECT_EQ(image.rect_count, 1);
    EXPECT_EQ(params.steps, 0x2C7u);
}

TEST_F(discrimination, AFailedReadingLeavesTheRecordEmpty) {
    g_read.status = 0x20008u;
    add_form({{1, 0, true, kA}, {3, 1, true, kC, "old", "old"}});
    page = make_tree({{1, 0, true, kA}, {3, 1, true, kC}});
    ASSERT_EQ(run(), 0u);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->records[1]->KWD, nullptr);
    EXPECT_EQ(result->records[1]->char_count, 0u);
}

TEST_F(discrimination, NoFormsOrNoCountedNodes) {
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(result, nullptr);
    add_form({{1, 0, false, {}}, {2, 0, false, {}}});
    page = make_tree({{1, 0, true, kA}});
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(result, nullptr);
    // A later form with counted nodes still wins.
    add_form({{1, 0, true, kA}});
    EXPECT_EQ(run(), 0u);
    EXPECT_TRUE(result);
}

TEST_F(discrimination, NodeListSelectsTheNodes) {
    add_form({{1, 0, true, kA}, {2, 0, true, kB}, {3, 0, true, kC}});
    page = make_tree({{1, 0, true, kA}, {2, 0, true, shifted(kB, 0, 300)}, {3, 0, true, kC}});
    ASSERT_EQ(run(0, {3, 1}), 0u);
    EXPECT_EQ(forms[0].matched, 2);
    EXPECT_EQ(flags[0], (std::vector<uint16_t>{1, 0, 1}));
    EXPECT_TRUE(result);
}

TEST_F(discrimination, SnapsCellRecordsToAreasAndItemRecordsToCharacters) {
    ocr_doc_area* root = colortest::make_area(box(0, 0, 999, 999));
    ocr_doc_block* text = colortest::add_block(root, 0, box(0, 0, 999, 999));
    colortest::add_char(text, 'x', box(310, 120, 320, 150));
    colortest::add_char(text, 'y', box(325, 118, 345, 152));
    colortest::add_char(text, 'z', box(700, 700, 710, 710));
    ocr_doc_block* table = colortest::add_block(root, 1, box(90, 100, 170, 170));
    ocr_doc_area* cell = colortest::make_area(box(95, 105, 155, 168), table);
    table->areas = static_cast<ocr_doc_area**>(ocr_mem_calloc(1, sizeof(ocr_doc_area*), OCR_MEM_HERE));
    table->areas[0] = cell;
    table->area_count = 1;
    colortest::add_char(colortest::add_block(root, 2, box(900, 900, 909, 909)), 'E', box(900, 900, 909, 909));
    ocr_document_structure* doc = recognizedocument_build_structure(root, 1, nullptr);
    ASSERT_TRUE(doc);
    node_spec item{2, 0, true, kB};
    item.area_flag = 0;
    add_form({{1, 0, true, kA}, item});
    page = make_tree({{1, 0, true, kA}, {2, 0, true, kB}});
    EXPECT_EQ(run(0, {}, doc), 0u);
    ASSERT_TRUE(result);
    const ls_char_info* a = result->records[0];
    EXPECT_EQ((std::vector<int>{a->left, a->top, a->right, a->bottom}), (std::vector<int>{95, 105, 155, 168}));
    const ls_char_info* b = result->records[1];
    EXPECT_EQ((std::vector<int>{b->left, b->top, b->right, b->bottom}), (std::vector<int>{310, 118, 345, 152}));
    recognizedocument_free_layout_structure(doc, nullptr);
}

TEST_F(discrimination, EveryMemoryFailureLeavesNothing) {
    add_form({{1, 0, true, kA}, {2, 0, true, kB}, {3, 1, true, kC}});
    page = make_tree({{1, 0, true, kA}, {2, 0, true, kB}, {3, 1, true, kC}});
    ocr_status last = 0;
    const long refused = colortest::memory_sweep([] {}, [&] { last = run(); },
                                                 [&] {
                                                     if (last) EXPECT_EQ(last, 0x20001u);
                                                     if (last) EXPECT_EQ(result, nullptr);
                                                     if (result) free_tree(result);
                                                     result = nullptr;
                                                 });
    EXPECT_GT(refused, 0);
}

}  // namespace
