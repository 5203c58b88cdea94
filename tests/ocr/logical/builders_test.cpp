// The shared builders of logical-structure records make what the steps and releases expect.
#include <gtest/gtest.h>

#include <string.h>

#include "cells/set_records_v1.h"
#include "color_alloc.h"
#include "convert_record.h"
#include "doc_trees.h"
#include "form_v1.h"
#include "logical_builders.h"
#include "logical_services.h"
#include "memcorewrapper.h"
#include "node_info.h"
#include "word_extract.h"

namespace {

using namespace formtest;

TEST(Builders, Version2FormKeywordListsAndConversionReleaseClean) {
    colortest::reset();
    // The baseline is taken after the reset and before the first builder allocates, so the last
    // check can compare against it. The builders live in the inner block because their destructors
    // must run before that check.
    const long live = colortest::live_blocks();
    {
        form_v2 form;
        ls_meta_node* item = form.node(nullptr, 0, 10, "item");
        ls_meta_node* data = form.node(item, 1, 11, "data");
        // The literal is split after \x9f because a hex escape takes in every hex digit that
        // follows it, and the A would become part of the number.
        ls_meta_string* is = form.string(item, {"\x8a\x9f" "A", "B"});
        // No item texts here, but two data entries: the first has the candidates "*" and "x", the
        // second only "12". The last argument comes back as the record's flags.
        ls_meta_string* ds = form.string(data, {}, {{"*", "x"}, {"12"}}, 1);
        ls_meta_class* cls = form.add_class(3, "cls", {{"C"}});
        ls_meta_logical_structure* m = form.get();
        ASSERT_EQ(m->node_count, 3);
        EXPECT_EQ(m->root->children[0], item);
        EXPECT_EQ(item->parent, m->root);
        EXPECT_EQ(form.index_of(data), 2);
        ASSERT_NE(data->attributes.position, nullptr);
        EXPECT_EQ(data->attributes.position->f22, 2);
        EXPECT_EQ(data->attributes.position->min_dx, -500);
        EXPECT_EQ(m->defaults.general->resolution, 400);
        ASSERT_EQ(is->item_count, 2);
        EXPECT_STREQ(is->items[0].text, "\x8a\x9f" "A");
        ASSERT_EQ(ds->data_count, 2);
        EXPECT_EQ(ds->flags, 1u);
        const ls_meta_char_string& star = ds->data[0].candidates->strings[0];
        EXPECT_STREQ(star.text, "*");
        // Categories are kept per character: "*" gets category 8, the ordinary "x" gets 0.
        ASSERT_EQ(star.category_count, 1);
        EXPECT_EQ(star.categories[0], 8);
        EXPECT_EQ(ds->data[0].candidates->strings[1].categories[0], 0);
        ASSERT_EQ(cls->entry_count, 1);
        EXPECT_EQ(cls->entries[0].owner, nullptr);

        keyword_lists lists(m);
        // One list for each of the three nodes in the order they were added, then one for the
        // class: lists[1] is the item's, lists[2] the data node's, lists[3] the class's.
        ASSERT_EQ(lists.size(), 4);
        ocr_doc_char a{}, b{};
        a.rect = {10, 10, 20, 30}, b.rect = {22, 12, 30, 28};
        ls_keyword_group* ig = add_item_group(lists[1], &is->items[0]);
        // A null character keeps its place: num counts it and its value is 0xFFFF, but it adds
        // nothing to the area, which runs from a's left 10 to the larger bottom, 30.
        ls_keyword* k = add_keyword(lists[1], ig, make_keyword({&a, nullptr, &b}));
        EXPECT_EQ(k->item_group, ig);
        EXPECT_EQ(k->data_group, nullptr);
        EXPECT_EQ(k->num, 3);
        EXPECT_EQ(k->chars[1], nullptr);
        EXPECT_EQ(k->char_values[1], 0xFFFF);
        EXPECT_EQ(k->e_area.left, 10);
        EXPECT_EQ(k->e_area.bottom, 30);
        ls_keyword_group* dg = add_data_group(lists[2], &ds->data[0]);
        // Given a box and a count, the keyword gets characters of its own, the last of the three
        // ending at the box's right edge, 160.
        ls_keyword* d = add_keyword(lists[2], dg, make_keyword(colortest::box(100, 10, 160, 30), 3));
        EXPECT_EQ(d->data_group, dg);
        EXPECT_EQ(d->chars[2]->rect.right, 160);
        add_keyword(lists[3], add_data_group(lists[3], &cls->entries[0]), make_keyword(colortest::box(0, 0, 9, 9)));

        ls_state state{};
        ls_conversion* c = make_conversion(form, lists, &state);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->node_count, 3);
        // The conversion points at the caller's list instead of copying it, so form and lists have
        // to outlive it.
        EXPECT_EQ(c->nodes[1]->keywords, lists[1]);
        ASSERT_EQ(c->nodes[2]->level_count, 3);  // itself, the item, the root
        EXPECT_EQ(c->nodes[2]->levels[0]->set_count, 1);
        ASSERT_EQ(c->class_set_count, 1);
        EXPECT_EQ(c->class_sets[0]->member_count, 1);
        // Freeing also sets the caller's pointer to null.
        free_conversion(c);
        EXPECT_EQ(c, nullptr);
    }
    EXPECT_EQ(colortest::live_blocks(), live);
}

TEST(Builders, Version1FormTextsClassesExtractsAndSets) {
    colortest::reset();
    const long live = colortest::live_blocks();
    form_v1 f;
    // Nodes are named by the index that node() returns, with -1 for no parent; the same index
    // finds them in k->nodes and in the definitions read below.
    const int root = f.node(-1, 0, "root");
    const int item = f.node(root, 0, "item");
    const int data = f.node(item, 1, "data");
    f.string(item, {"No."}, {});
    zuvoocr_keyword_string& s = f.string(data, {}, {{"*", "a*"}}, 0x20);
    f.add_class({{"X"}, {"Y"}});
    f.class_ref(data, 4, "kind");
    zuvoocr_keyword* k = f.get();
    ASSERT_EQ(k->class_count, 1);
    EXPECT_EQ(k->classes[0].data_count, 2);
    EXPECT_STREQ(k->classes[0].data[1].strings[0].text, "Y");
    EXPECT_STREQ(k->nodes[1]->strings[0]->items[0], "No.");
    EXPECT_EQ(s.data_count, 1);
    EXPECT_EQ(s.flags, 0x20u);
    const ls_meta_char_string& part = s.data[0].strings[1];
    // "a*" has one category per character, 0 for the letter and 8 for the star.
    EXPECT_EQ(part.category_count, 2);
    EXPECT_EQ(part.categories[0], 0);
    EXPECT_EQ(part.categories[1], 8);
    EXPECT_EQ(k->nodes[2]->class_ref->number, 4);
    ls_node_defs o{};
    ASSERT_EQ(ls_read_nodeinfo(k, &o), 0u);
    EXPECT_EQ(o.node_strings[2].data_string_count, 1);
    // The definitions refer to the class record inside k, so k must still exist while they are
    // used.
    EXPECT_EQ(o.defs[2].class_record, k->nodes[2]->class_ref);
    ls_free_node_defs(k, &o);

    ocr_doc_char a{}, b{};
    a.rect = {5, 5, 15, 25}, b.rect = {16, 5, 26, 25};
    ext_word_extract* e = make_extract({&a, &b}, 0.5f);
    EXPECT_EQ(e->chars[0], &a) << "version-1 extracts borrow the document's characters";
    EXPECT_EQ(e->area.right, 26);
    EXPECT_EQ(e->mark_a_count, 2);
    EXPECT_EQ(ext_expected_chars(e), 1);
    ls_string_def def{};
    def.weight = 250;
    ls_item_set* is = make_item_set(e, nullptr, &def);
    ls_data_set* ds = make_data_set(e);
    // The definition's weight counts in thousandths: 250 gives 0.25.
    EXPECT_FLOAT_EQ(is->weight, 0.25f);
    EXPECT_EQ(ds->ratio, 100);
    EXPECT_EQ(ds->flags, 0);
    ocr_mem_free(is, OCR_MEM_HERE);
    ocr_mem_free(ds, OCR_MEM_HERE);
    free_extract(e);
    // Unlike the test above, the form is still alive here, so this equality also requires that
    // whatever it holds is not counted as a live block.
    EXPECT_EQ(colortest::live_blocks(), live);
}

}  // namespace
