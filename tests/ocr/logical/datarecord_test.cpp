// Data records of the second pipeline on hand-made conversion records.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "cells/cell_matrix.h"
#include "color_alloc.h"
#include "convert_record.h"
#include "ls_datarecord.h"

namespace {

// Narrows through uint16_t, so coordinates have to lie in 0..65535; a negative one would wrap to a
// large value.
ocr_rect box(int x1, int y1, int x2, int y2) { return ocr_rect{uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)}; }

// Node entries with level-0 sets; meta nodes carry type, node flag and the record-row word.
struct form {
    // The records live in deques because the code keeps pointers to their elements: growth at the
    // end of a deque leaves existing elements in place, where a vector could move them.
    std::deque<ls_meta_node> metas;
    std::deque<ls_attr_node> node_words;
    std::deque<ls_conv_node> nodes;
    std::deque<ls_set_level> levels;
    std::deque<ls_set_level*> level_slots;
    // One list per node, made in the same step as its level, so both have the same index.
    std::deque<std::vector<ls_set*>> set_lists;
    std::deque<std::vector<ls_conv_node*>> child_lists;
    std::deque<ls_keyword> keywords;
    std::deque<ls_set> sets;
    std::deque<ls_cell_matrix*> area_matrices;
    std::deque<ls_matrix_cell*> area_cells;
    std::deque<ls_matrix_cell> cells;
    // Nodes in creation order. A parent has to exist before its children, so it stands before them
    // here.
    std::vector<ls_conv_node*> order;
    ls_conversion conversion{};

    // Makes the node with its meta node, attribute words, one empty level and an empty child list,
    // and links node and meta node to the parent alike. The type is 0 for an item and 1 for data;
    // flag goes to kind, rows to f2.
    ls_conv_node* node(ls_conv_node* parent, int32_t type, int32_t flag = 0, int32_t rows = 0) {
        metas.emplace_back();
        ls_meta_node& m = metas.back();
        m.type = type;
        m.kind = flag;
        node_words.emplace_back();
        node_words.back().f2 = rows;
        m.attributes.node = &node_words.back();
        nodes.emplace_back();
        ls_conv_node& n = nodes.back();
        n.meta_node = &m;
        levels.emplace_back();
        levels.back().node = &n;
        set_lists.emplace_back();
        level_slots.push_back(&levels.back());
        // levels is an array of pointers, so the node points at a slot that holds the level's
        // address; with one level, one slot is the whole array.
        n.levels = &level_slots.back();
        n.level_count = 1;
        child_lists.emplace_back();
        if (parent) {
            n.parent = parent;
            m.parent = parent->meta_node;
            auto* list = child_lists_of(parent);
            list->push_back(&n);
            // Pointer and count are renewed after each push, as the vector may have moved its
            // storage.
            parent->children = list->data();
            parent->child_count = int32_t(list->size());
        }
        // Registered after the parent's list was looked up; later calls find this node's own child
        // list through the entry.
        owners.push_back({&n, &child_lists.back()});
        order.push_back(&n);
        return &n;
    }
    // Adds a set to the node's single level, with a keyword of its own. Sets given the same
    // candidate pointer share one keyword group, which marks them as repeats of one item; without
    // a candidate the group is null.
    ls_set* set(ls_conv_node* n, ocr_rect area, const void* candidate = nullptr) {
        keywords.emplace_back();
        ls_keyword& k = keywords.back();
        k.area = k.e_area = area;
        k.item_group = groups_for(candidate);
        sets.emplace_back();
        ls_set& s = sets.back();
        s.keyword = &k;
        ls_set_level* level = n->levels[0];
        s.level = level;
        auto& list = set_lists[size_t(level - &levels[0])];
        list.push_back(&s);
        // Renewed for the same reason as the child pointers: a push can move the list.
        level->sets = list.data();
        level->set_count = int32_t(list.size());
        return &s;
    }
    // Puts the set's keyword in one cell of the matrix over the rows.
    void in_rows(ls_set* s, ls_cell_matrix* m, int start, int end) {
        // The end row is exclusive: 1, 3 stands for rows 1 and 2. A second call for the same set
        // would replace the first cell, since area_count is set to 1 and not raised.
        cells.emplace_back();
        cells.back().start_y = uint16_t(start);
        cells.back().end_y = uint16_t(end);
        area_matrices.push_back(m);
        area_cells.push_back(&cells.back());
        s->keyword->area_matrices = &area_matrices.back();
        s->keyword->area_cells = &area_cells.back();
        s->keyword->area_count = 1;
    }
    // Takes the node array as it is now. Call it again after adding nodes, because a push to order
    // can move the storage that conversion.nodes points to.
    ls_conversion* get() {
        conversion.nodes = order.data();
        conversion.node_count = int32_t(order.size());
        return &conversion;
    }

private:
    // Maps a node to its child list. The pointers stay good while both containers grow, since
    // nodes and lists are deque elements.
    std::vector<std::pair<ls_conv_node*, std::vector<ls_conv_node*>*>> owners;
    std::deque<ls_keyword_group> groups;
    std::vector<ls_keyword_group*> group_of;
    // Linear search, enough for a few hundred nodes. It gives null for a node this form did not
    // make, and node() uses the result unchecked, so a parent has to come from the same form.
    std::vector<ls_conv_node*>* child_lists_of(ls_conv_node* n) {
        for (auto& o : owners)
            if (o.first == n) return o.second;
        return nullptr;
    }
    // Looks for the group of this candidate and makes one at its first use. The address alone
    // identifies the candidate; nothing is read through it here.
    ls_keyword_group* groups_for(const void* candidate) {
        if (!candidate) return nullptr;
        for (ls_keyword_group* g : group_of)
            if (g->candidate.item == candidate) return g;
        groups.emplace_back();
        // The casts turn the untyped const pointer into the field's type.
        groups.back().candidate.item = static_cast<ls_meta_logical_item*>(const_cast<void*>(candidate));
        group_of.push_back(&groups.back());
        return &groups.back();
    }
};

TEST(DataRecords, StackedItemsPairWithDataByTheBestPairsOffset) {
    colortest::reset();
    // Taken before the form exists, and compared after both the refused runs and the successful
    // one.
    const long live = colortest::live_blocks();
    form f;
    ls_meta_logical_item item_text{};
    ls_conv_node* root = f.node(nullptr, 0);
    // An item node with flag 1 and a data node below it: the repeats of the record are paired
    // between these two.
    ls_conv_node* record = f.node(root, 0, 1);
    ls_conv_node* data = f.node(record, 1);
    // Two stacked repeats of one item, 100 apart. Each has a data set 60 to its right, d1 and d2;
    // d3 stands beside neither.
    ls_set* i1 = f.set(record, box(0, 0, 50, 20), &item_text);
    ls_set* i2 = f.set(record, box(0, 100, 50, 120), &item_text);
    ls_set* d1 = f.set(data, box(60, 0, 110, 20));
    ls_set* d2 = f.set(data, box(60, 100, 110, 120));
    ls_set* d3 = f.set(data, box(300, 300, 350, 320));
    // d2 has the best score and i2 is nearest to it, which gives the offset (60, 0). Applied to i1
    // at (0, 0) it leads to (60, 0), where d1 stands.
    d1->state.path_score = 0.5f, d2->state.path_score = 0.9f, d3->state.path_score = 0.7f;
    // A set of another node booked by the first item: it loses its usability.
    ls_conv_node* other = f.node(root, 1);
    ls_set* booked = f.set(other, box(0, 0, 50, 20));
    // The booking hangs on i1, which is paired by the offset but not chosen. The flag expected on
    // booked therefore shows that bookings of paired items count, not just those of the chosen
    // one.
    ls_set* bookings[] = {booked};
    i1->state.item_bookings = bookings;
    i1->state.item_booking_count = 1;
    // Refuses a different allocation in each pass, on the same form. The untouched decided value
    // matters twice: it shows that refusal comes before any decision, and it leaves the form fit
    // for the successful run below.
    for (long k : {0L, 1L}) {
        colortest::fail_at(k);
        EXPECT_EQ(ls_datarecord_pair_repeats(nullptr, f.get(), nullptr), 0x10001u);
        // Ends the refusal before the next pass or the final run.
        colortest::reset();
        EXPECT_EQ(record->state.decided, 0) << "nothing decided on a refusal";
    }
    ASSERT_EQ(ls_datarecord_pair_repeats(nullptr, f.get(), nullptr), 0u);
    EXPECT_EQ(record->state.decided, 8);
    EXPECT_EQ(data->state.decided, 8);
    EXPECT_EQ(record->state.chosen_set, i2) << "the item nearest the best data set";
    EXPECT_EQ(data->state.chosen_set, d2);
    EXPECT_EQ(booked->state.flags, 1u) << "booked by a paired item";
    // The chosen sets and the unpaired d3 get bit 2 as well, so the bit does not tell a paired set
    // from an unpaired one.
    for (ls_set* s : {i1, i2, d1, d2, d3}) EXPECT_TRUE(s->state.flags & 2);
    // Working memory is given back after refusals and after success.
    EXPECT_EQ(colortest::live_blocks(), live);
}

class RecordRows : public ::testing::Test {
protected:
    // A parent with a record item child whose two sets stand in rows 1 and 2 of the table,
    // threshold 2; a DATA node elsewhere with a set in row 1.
    void build(int table_end_row) {
        // Has to run before the form is used: the end row given here decides whether a row without
        // record sets follows rows 1 and 2.
        matrix_.start_y = 0;
        matrix_.end_y = uint16_t(table_end_row);
        root_ = f_.node(nullptr, 0);
        // The last argument is the threshold of 2. Rows 1 and 2 hold two sets each and reach it;
        // row 0 holds none.
        parent_ = f_.node(root_, 0, 0, 2);
        child_ = f_.node(parent_, 0, 1);
        a_ = f_.set(child_, box(0, 20, 50, 40));
        b_ = f_.set(child_, box(60, 20, 110, 40));
        f_.in_rows(a_, &matrix_, 1, 3);
        f_.in_rows(b_, &matrix_, 1, 3);
        // Below the root and not below parent_, so its set is no part of the record item, though
        // it shares row 1 with it.
        data_ = f_.node(root_, 1);
        value_ = f_.set(data_, box(200, 20, 250, 40));
        f_.in_rows(value_, &matrix_, 1, 2);
        // Not zero, so that the score being cleared can be seen.
        value_->state.score = 0.5f;
    }
    form f_;
    // The cells' area_matrices refer to this object, so it has to live as long as the form is in
    // use.
    ls_cell_matrix matrix_{};
    ls_conv_node *root_ = nullptr, *parent_ = nullptr, *child_ = nullptr, *data_ = nullptr;
    ls_set *a_ = nullptr, *b_ = nullptr, *value_ = nullptr;
};

TEST_F(RecordRows, RowsBetweenTheRiseAndTheFallDecideTheRecordItem) {
    // Rows 0 to 3 hold 0, 2, 2 and 0 record sets: the count rises at row 1 and falls at row 3,
    // inside the table.
    build(4);
    ASSERT_EQ(ls_datarecord_find_records(nullptr, f_.get(), &matrix_), 0u);
    EXPECT_EQ(child_->state.decided, 16);
    EXPECT_EQ(child_->state.chosen_set, b_) << "the last qualifying set";
    EXPECT_EQ(a_->state.flags, 2u);
    // The data set stands in a record row: it gets flag 0x2000 and its score drops from 0.5 to 0.
    EXPECT_EQ(value_->state.flags, 0x2000u);
    EXPECT_FLOAT_EQ(value_->state.score, 0.0f);
}

TEST_F(RecordRows, RowsRunningToTheTablesLastRowGiveNone) {
    // Rows 0 to 2 hold 0, 2 and 2 sets. The table ends before the count can fall, so neither the
    // item nor the data set changes.
    build(3);
    ASSERT_EQ(ls_datarecord_find_records(nullptr, f_.get(), &matrix_), 0u);
    EXPECT_EQ(child_->state.decided, 0);
    EXPECT_EQ(value_->state.flags, 0u);
}

TEST_F(RecordRows, MoreThanTwoHundredRecordParentsGiveOne) {
    build(4);
    // Each round adds an item below the root and a flagged item below that. With parent_ this
    // makes 201 record parents, one above the 200 allowed, and the call returns 1.
    for (int i = 0; i < 200; ++i) f_.node(f_.node(root_, 0), 0, 1);
    EXPECT_EQ(ls_datarecord_find_records(nullptr, f_.get(), &matrix_), 1u);
}

// Widening to cells: one text area with characters; DATA node n below an ITEM node mid.
struct widen_tree {
    ocr_doc_area cell{};
    ocr_doc_block block{};
    std::deque<ocr_doc_char> chars;
    std::vector<ocr_doc_char*> char_list;
    // Block addresses kept as integers. Records that point at this list stand in the same area;
    // the cases change who points here.
    intptr_t area_list[1] = {};
    ls_char_info own{}, second{}, held{}, other{};
    // Two entries, though the candidate starts with a count of 1; raising the count to 2 brings
    // second in without other changes.
    ls_char_info* own_list[2] = {&own, &second};
    ls_char_info* held_list[1] = {&held};
    ls_char_info* other_list[1] = {&other};
    ls_candidate own_cand{}, held_cand{}, other_cand{};
    ls_candidate* own_cands[1] = {&own_cand};
    ls_candidate* held_cands[1] = {&held_cand};
    ls_candidate* other_cands[1] = {&other_cand};
    ls_logical_node root{}, mid{}, n{}, rival{};
    ls_logical_node* nodes[4] = {&root, &mid, &n, &rival};
    ls_logical_tree tree{};
    ls_meta_node meta{};
    ls_attr_position meta_rel{}, string_rel{};
    ls_meta_string string{};
    ls_meta_logical_data data{};
    ls_keyword_group group{};
    ls_keyword keyword{};
    ls_set chosen{};
    ls_conv_node entry{};
    ls_conv_node* entries[1] = {&entry};
    ls_conversion conversion{};

    // Builds a tree in which widening depends on the limit alone. The members point at one
    // another, so an object must be built in place and never copied or moved.
    explicit widen_tree(int32_t limit) {
        block.kind = 0;
        block.area = &cell;
        block.rect = box(0, 0, 200, 50);
        area_list[0] = reinterpret_cast<intptr_t>(&block);
        for (ls_char_info* r : {&own, &second, &held, &other}) r->cells = area_list, r->cell_count = 1;
        // Well inside the block's 0, 0, 200, 50, so that widening changes all four sides.
        own.left = 10, own.top = 10, own.right = 60, own.bottom = 40;
        // Copied after cells and rectangle are set, so second stands in the same area at the same
        // place.
        second = own;
        // Covers the character at 150..170, the one outside own.
        held.left = 140, held.top = 0, held.right = 200, held.bottom = 50;
        // Takes the area away from the rival DATA node again; sharing it would prevent widening
        // whatever the limit.
        other.cells = nullptr, other.cell_count = 0;
        own_cand.chars = own_list, own_cand.char_count = 1;
        held_cand.chars = held_list, held_cand.char_count = 1;
        other_cand.chars = other_list, other_cand.char_count = 1;
        root.children = nullptr;
        mid.parent = &root, mid.Node_TYPE = 0, mid.candidates = held_cands, mid.candidate_count = 1;
        n.parent = &mid, n.Node_TYPE = 1, n.Meta_Node_ID = 7, n.candidates = own_cands, n.candidate_count = 1;
        // The same array as the candidate's chars. A node whose connected list is a different one
        // is not widened.
        n.connected = own_list, n.connected_count = 1;
        rival.parent = &root, rival.Node_TYPE = 1, rival.Meta_Node_ID = 8;
        rival.candidates = other_cands, rival.candidate_count = 1;
        mid.candidate_count = 0;  // no ancestor holding the area unless a case says so
        tree.nodes = nodes, tree.node_count = 4;
        // ID 7 joins this meta node to the tree node n; the limit is found through that match.
        meta.Meta_Node_ID = 7, meta.type = 1;
        meta_rel.f19 = limit;
        meta.attributes.position = &meta_rel;
        entry.meta_node = &meta;
        conversion.nodes = entries, conversion.node_count = 1;
        // Two characters inside the record, one outside it.
        add(box(12, 12, 30, 38)), add(box(32, 12, 58, 38)), add(box(150, 10, 170, 40));
        add(box(0, 0, 0, 0));  // no rectangle: not a character
    }
    void add(ocr_rect r) {
        chars.emplace_back();
        chars.back().rect = r;
        char_list.push_back(&chars.back());
        // Renewed at each call, since char_list may have moved.
        block.chars = char_list.data(), block.char_count = uint32_t(char_list.size());
    }
    // Gives the chosen set a string with a limit of its own, reached through keyword, data group,
    // candidate and owner. It takes the place of the node's limit: 0 on the node and 1 here widens
    // over one foreign character.
    void choose(int32_t limit) {
        string_rel.f19 = limit;
        string.attributes.position = &string_rel;
        data.owner = &string;
        group.candidate.data = &data;
        keyword.data_group = &group;
        chosen.keyword = &keyword;
        entry.state.chosen_set = &chosen;
    }
    ocr_status run() { return ls_datarecord_widen_to_cells(&tree, &conversion, nullptr); }
};

TEST(DataRecords, WideningToCells) {
    struct test_case {
        const char* name;
        int32_t limit;
        void (*prepare)(widen_tree&);
        bool widened;
    };
    // The tree starts with one foreign character, so limit 1 lets it widen and limit 0 does not.
    // Two records count as 2000 whatever the characters are, so 1999 fails and 2000 passes.
    const test_case cases[] = {
        {"one foreign character within the limit", 1, [](widen_tree&) {}, true},
        {"one foreign character above the limit", 0, [](widen_tree&) {}, false},
        {"an ancestor in the same area holds it", 0, [](widen_tree& w) { w.mid.candidate_count = 1; }, true},
        {"an ancestor in another area does not", 0,
         [](widen_tree& w) {
             // Static because held.cells still points at the list after prepare has returned. The
             // rectangle of held is unchanged; just the area differs.
             static ocr_doc_block elsewhere{};
             static intptr_t list[1] = {reinterpret_cast<intptr_t>(&elsewhere)};
             w.mid.candidate_count = 1;
             w.held.cells = list;
         },
         false},
        {"another DATA node shares the area", 100, [](widen_tree& w) { w.other.cells = w.area_list, w.other.cell_count = 1; },
         false},
        {"the chosen set's string gives the limit", 0, [](widen_tree& w) { w.choose(1); }, true},
        {"two records count 2000: 1999 is short", 1999, [](widen_tree& w) { w.own_cand.char_count = 2; }, false},
        {"two records count 2000: 2000 is enough", 2000, [](widen_tree& w) { w.own_cand.char_count = 2; }, true},
        {"cell based already", 100, [](widen_tree& w) { w.own.Area_flag = 1; }, false},
        {"not the node's connected records", 100, [](widen_tree& w) { w.n.connected = w.held_list; }, false},
    };
    for (const test_case& c : cases) {
        // A new tree per case, as both prepare and the run change it.
        widen_tree w(c.limit);
        c.prepare(w);
        // Read after prepare, because one case sets the flag itself and has to find it unchanged.
        const uint32_t flag = w.own.Area_flag;
        ASSERT_EQ(w.run(), 0u) << c.name;
        EXPECT_EQ(w.own.Area_flag, c.widened ? 1u : flag) << c.name;
        if (c.widened) {
            EXPECT_EQ(w.own.left, 0) << c.name;
            EXPECT_EQ(w.own.top, 0) << c.name;
            EXPECT_EQ(w.own.right, 200) << c.name;
            EXPECT_EQ(w.own.bottom, 50) << c.name;
        } else {
            // An unchanged right side tells the already flagged case, where the flag is 1 either
            // way, from a widened one.
            EXPECT_EQ(w.own.right, 60) << c.name;
        }
    }
}

TEST(DataRecords, WideningStopsAtTwoThousandForeignCharactersOrNoMemory) {
    colortest::reset();
    const long live = colortest::live_blocks();
    {
        widen_tree w(5000);
        // With the one from the constructor these make 1999. The limit of 5000 is out of reach, so
        // the fixed bound of 2000 is what is tested.
        for (int k = 0; k < 1998; ++k) w.add(box(100, 10, 110, 20));
        ASSERT_EQ(w.run(), 0u) << "1999 foreign characters";
        EXPECT_EQ(w.own.Area_flag, 1u);
    }
    {
        widen_tree w(5000);
        // One more than above: 1999 added and one built in make 2000, and the call ends with 1 and
        // no widening.
        for (int k = 0; k < 1999; ++k) w.add(box(100, 10, 110, 20));
        EXPECT_EQ(w.run(), 1u) << "the 2000th";
        EXPECT_EQ(w.own.Area_flag, 0u);
    }
    {
        widen_tree w(5000);
        // Refuses the first allocation; the status differs from the 1 given for too many
        // characters.
        colortest::fail_at(0);
        EXPECT_EQ(w.run(), 0x10001u);
        colortest::reset();
        EXPECT_EQ(w.own.Area_flag, 0u);
    }
    EXPECT_EQ(colortest::live_blocks(), live);
}

}  // namespace
