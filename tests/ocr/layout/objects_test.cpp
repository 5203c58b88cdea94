/*
 * Checks the object lists and the life cycle of layout objects: appending, removing, union, marks,
 * ids, cloning and boxes. Lists hold pointers and own just their array, so most operations leave
 * the objects alone, while the freeing variants release them as well. The allocation limit, the
 * live block count and the thread record in layout_double let the tests force failures and prove
 * that nothing leaks or changes halfway.
 */
#include <gtest/gtest.h>

#include "layout_doubles.h"

namespace {

struct Objects : ::testing::Test {
    object_pool pool;
    ocr_object_list list{};
    // The doubles' settings are global, so they are restored here, where they are reset even if an
    // assertion ended the test early.
    void TearDown() override {
        segline_list_clear(&list);
        layout_double::allow_allocations = -1;
        layout_double::thread_missing = false;
    }
    ocr_layout_object* make(int i = 0) { return pool.make(OCR_KIND_CHARACTER, {i, i, i + 5, i + 5}); }
};

TEST_F(Objects, AppendAndRemoveKeepExactArrays) {
    ocr_layout_object* a = make();
    ASSERT_EQ(segline_list_append(&list, a), 0);
    EXPECT_EQ(list.count, 1);
    ASSERT_NE(list.items, nullptr);
    EXPECT_EQ(list.items[0], a);

    ocr_layout_object* absent = make();
    // Removing an object that is not listed counts as success and changes nothing.
    EXPECT_EQ(segline_list_remove(&list, absent), 0);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.items[0], a);

    EXPECT_EQ(segline_list_remove(&list, a), 0);
    EXPECT_EQ(list.count, 0);
    // An emptied list gives up its array and goes back to a null pointer.
    EXPECT_EQ(list.items, nullptr);

    ocr_layout_object *b = make(1), *c = make(2);
    for (ocr_layout_object* o : {a, b, c, b}) segline_list_append(&list, o);
    // Only the first match goes: a, b, c, b becomes a, c, b, with the order of the rest kept.
    EXPECT_EQ(segline_list_remove(&list, b), 0);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.items[0], a);
    EXPECT_EQ(list.items[1], c);
    EXPECT_EQ(list.items[2], b);
}

TEST_F(Objects, FailedAllocationsLeaveListsUnchanged) {
    ocr_layout_object *a = make(), *b = make(1);
    segline_list_append(&list, a);
    segline_list_append(&list, b);
    layout_double::allow_allocations = 0;
    EXPECT_EQ(segline_list_append(&list, a), 1);
    // Removal can fail too, as it needs memory for the shorter array. The old array has to survive
    // until the new one exists.
    EXPECT_EQ(segline_list_remove(&list, a), 1);
    a->mark = 7;
    EXPECT_EQ(segline_list_drop_marked(&list, 7), 1);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.items[0], a);
    EXPECT_EQ(list.items[1], b);
    EXPECT_EQ(segline_new_object(1, 1, 0), nullptr);
}

TEST_F(Objects, UnionAddsEachPointerOnce) {
    ocr_layout_object *a = make(), *b = make(1);
    segline_list_append(&list, a);
    segline_list_append(&list, b);
    // Source and destination are the same list here, which must neither grow nor be read while it
    // changes.
    EXPECT_EQ(segline_list_union(&list, &list), 0);
    EXPECT_EQ(list.count, 2);

    ocr_object_list twice{}, destination{};
    segline_list_append(&twice, b);
    segline_list_append(&twice, b);
    segline_list_append(&destination, a);
    // Duplicates within the source are caught as well: b, b joined to a gives a, b.
    EXPECT_EQ(segline_list_union(&twice, &destination), 0);
    ASSERT_EQ(destination.count, 2);
    EXPECT_EQ(destination.items[1], b);
    EXPECT_EQ(segline_list_copy(&destination, &destination), 0);
    EXPECT_EQ(destination.count, 2);
    segline_list_clear(&twice);
    segline_list_clear(&destination);
}

TEST_F(Objects, RemovalByMark) {
    ocr_layout_object* o[4];
    for (int i = 0; i < 4; ++i) {
        o[i] = make(i);
        o[i]->mark = int16_t(i % 2);
        segline_list_append(&list, o[i]);
    }
    EXPECT_EQ(segline_list_drop_marked(&list, 5), 0);
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(segline_list_drop_marked(&list, 1), 0);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.items[0], o[0]);
    EXPECT_EQ(list.items[1], o[2]);
    EXPECT_EQ(segline_list_drop_marked(&list, 0), 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.items, nullptr);

    // remove_marked frees what it drops.
    ocr_object_list owned{};
    for (int i = 0; i < 3; ++i) {
        ocr_layout_object* x = segline_new_object(OCR_KIND_LINE, 1, 1);
        x->mark = 0;
        segline_list_append(&x->children, o[0]);
        segline_list_append(&owned, x);
    }
    long before = layout_double::live_blocks();
    EXPECT_EQ(segline_list_remove_marked(&owned, 0), 0);
    EXPECT_EQ(owned.count, 0);
    EXPECT_EQ(owned.items, nullptr);
    // Seven blocks go: three objects, their three child arrays and the array of owned. The shared
    // child o[0] is not freed, because children are references.
    EXPECT_EQ(layout_double::live_blocks(), before - 7);
}

TEST_F(Objects, IdsComeFromTheThreadCounterAndWrap) {
    // The ids are 16 bits wide, so three objects take 65534, 65535 and then 0, leaving the counter
    // at 1.
    layout_double::thread().next_object_id = 65534;
    ocr_layout_object *a = make(), *b = make(), *c = make();
    EXPECT_EQ(a->id, 65534u);
    EXPECT_EQ(b->id, 65535u);
    EXPECT_EQ(c->id, 0u);
    EXPECT_EQ(c->kind, OCR_KIND_CHARACTER);
    EXPECT_EQ(c->state, OCR_STATE_FREE);
    layout_double::allow_allocations = 0;
    EXPECT_EQ(segline_new_object(1, 1, 0), nullptr);
    EXPECT_EQ(layout_double::thread().next_object_id, 1) << "a failed allocation takes no id";
    layout_double::allow_allocations = -1;
    layout_double::thread_missing = true;
    // Memory is available again here, so the missing thread record alone makes creation fail.
    EXPECT_EQ(segline_new_object(1, 1, 0), nullptr);
}

TEST_F(Objects, CloneGivesCopiesArraysOfTheirOwn) {
    ocr_layout_object *line = make(), *other = make(3), *ch1 = make(1), *ch2 = make(2);
    segline_list_append(&line->children, ch1);
    segline_list_append(&line->children, ch2);
    segline_list_append(&line->group, line);
    segline_list_append(&line->owners, other);
    line->char_size = 33;
    segline_list_append(&list, line);
    segline_list_append(&list, other);
    uint16_t counter = layout_double::thread().next_object_id;

    ocr_object_list copies{};
    ASSERT_EQ(segline_list_clone_objects(&list, &copies), 0);
    ASSERT_EQ(copies.count, 2);
    // The counter moves on by two although the copies end up with the ids of their sources,
    // because creating each copy draws an id that is then overwritten.
    EXPECT_EQ(layout_double::thread().next_object_id, uint16_t(counter + 2));
    ocr_layout_object* copy = copies.items[0];
    EXPECT_NE(copy, line);
    EXPECT_EQ(copy->id, line->id);
    EXPECT_EQ(copies.items[1]->id, other->id);
    EXPECT_EQ(copy->char_size, 33);
    ASSERT_EQ(copy->children.count, 2);
    // The copy is one level deep: each pointer array is new, but its entries still name the
    // source's children and owners.
    EXPECT_NE(copy->children.items, line->children.items);
    EXPECT_EQ(copy->children.items[1], ch2);
    EXPECT_NE(copy->group.items, line->group.items);
    EXPECT_EQ(copy->owners.items[0], other);
    // Copies, then sources: every array is freed once (the sanitizer build checks it).
    segline_free_object_list(&copies);

    // A failure on the way frees the copies made so far with their arrays.
    long before = layout_double::live_blocks();
    // A full clone takes six allocations: two objects, the three arrays of line and the array of
    // the result. Limits 0 to 5 therefore fail at each of them in turn.
    for (long allowed = 0; allowed < 6; ++allowed) {
        layout_double::allow_allocations = allowed;
        // The count of 7 is a marker showing that a failed clone does not write to its
        // destination.
        ocr_object_list untouched{7, nullptr};
        EXPECT_EQ(segline_list_clone_objects(&list, &untouched), 1) << allowed;
        EXPECT_EQ(untouched.count, 7);
        EXPECT_EQ(layout_double::live_blocks(), before) << allowed;
    }
    layout_double::allow_allocations = -1;

    ocr_object_list empty{}, result{5, nullptr};
    EXPECT_EQ(segline_list_clone_objects(&empty, &result), 0);
    EXPECT_EQ(result.count, 0);
}

TEST_F(Objects, BoxesFollowChildren) {
    ocr_layout_object *parent = make(), *lonely = make(40);
    ocr_layout_object *a = pool.make(1, {10, 20, 30, 40}), *b = pool.make(1, {5, 25, 12, 60});
    segline_list_append(&parent->children, a);
    segline_list_append(&parent->children, b);
    segline_list_append(&list, parent);
    segline_list_append(&list, lonely);
    segline_fit_boxes_to_children(&list);
    // The children alone decide the box, min(10, 5) = 5 here. The parent's old box started at 0
    // and would have given 0 had it been included. An object without children, such as lonely,
    // keeps its box.
    EXPECT_EQ(parent->x1, 5);
    EXPECT_EQ(parent->y1, 20);
    EXPECT_EQ(parent->x2, 30);
    EXPECT_EQ(parent->y2, 60);
    EXPECT_EQ(lonely->x1, 40);
    EXPECT_EQ(lonely->x2, 45);

    a->limit = {1, 2, 3, 4};
    a->limit_ok = 1;
    segline_copy_boxes(a, lonely);
    EXPECT_EQ(lonely->limit.y2, 4);
    // The limit box is carried over but its flag is not, so a copied limit does not count as valid
    // until someone sets limit_ok.
    EXPECT_EQ(lonely->limit_ok, 0);
    segline_free_object(nullptr);
    segline_free_object_list(nullptr);
    segline_report_time("Tnest", 5, 8888);
}

}  // namespace
