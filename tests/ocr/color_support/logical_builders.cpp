/*
 * Builds forms, keyword lists, conversion records, extracts and sets from plain values. Records
 * and their arrays come zeroed from the engine allocator, so a field that is not set below stays
 * zero or null. The order of calls matters: the form is completed first, keyword_lists is sized
 * from it, groups and keywords are filed in those lists, and make_conversion joins the two.
 * Candidate texts exist only as temporaries around the export that adds them.
 */
#include "logical_builders.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "attribute.h"
#include "cells/set_records_v1.h"
#include "convert_record.h"
#include "keyword_records.h"
#include "memcorewrapper.h"
#include "meta_structure.h"
#include "word_extract.h"

namespace formtest {

namespace {

template <class T>
T* engine_new(size_t n = 1) {
    // A count of 0 still asks for one element, so an empty list gets a block of its own whatever
    // the allocator does with size zero.
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Null stays null, so an unnamed node or class keeps a null name instead of an empty one.
char* engine_strdup(const char* s) {
    if (!s) return nullptr;
    char* d = engine_new<char>(strlen(s) + 1);
    memcpy(d, s, strlen(s) + 1);
    return d;
}

template <class T>
void append(T**& list, int32_t& count, T* entry) {
    // The cast lets one helper serve lists of different entry types; the list and its count go by
    // address because appending may move the array.
    ls_meta_append(reinterpret_cast<void***>(&list), &count, entry);
}

ocr_rect box_of(const ocr_doc_char* const* chars, size_t n) {
    // The box starts inside out, so the first character replaces all four sides: spans 10 to 20
    // and 30 to 45 give left 10 and right 45. Without a non-null character the inverted box is
    // returned as it is.
    ocr_rect r{0xFFFF, 0xFFFF, 0, 0};
    for (size_t i = 0; i < n; ++i) {
        if (!chars[i]) continue;
        r.left = std::min(r.left, chars[i]->rect.left);
        r.top = std::min(r.top, chars[i]->rect.top);
        r.right = std::max(r.right, chars[i]->rect.right);
        r.bottom = std::max(r.bottom, chars[i]->rect.bottom);
    }
    return r;
}

int32_t* ones(int32_t n) {
    int32_t* m = engine_new<int32_t>(size_t(n));
    for (int32_t i = 0; i < n; ++i) m[i] = 1;
    return m;
}

}  // namespace

ls_meta_char_string char_string(const std::string& text) {
    ls_meta_char_string s{};
    s.text = engine_strdup(text.c_str());
    s.category_count = int32_t(text.size());
    s.categories = engine_new<BYTE>(text.size());
    // Categories go by byte, not by character: "A*1" gives 0, 8, 0, and a two-byte Shift-JIS
    // character takes two entries.
    for (size_t i = 0; i < text.size(); ++i) s.categories[i] = text[i] == '*' ? 8 : 0;
    return s;
}

void free_char_string(ls_meta_char_string* s) {
    ocr_mem_free(s->text, OCR_MEM_HERE);
    ocr_mem_free(s->categories, OCR_MEM_HERE);
    ocr_mem_free(s->codes, OCR_MEM_HERE);
    *s = ls_meta_char_string{};
}

attribute_block::attribute_block(int32_t resolution) {
    general.resolution = resolution;
    general.f4 = 0.7f;
    general.f5 = 10;
    string.f15 = 0.5f;
    string.f16 = 5.0f;
    cell.f8 = 900;
    position.f21 = 700;  // character share
    position.f22 = 2;    // search levels
    position.min_dx = -500, position.min_dy = -100, position.max_dx = 1000, position.max_dy = 400;
    node.f2 = 3, node.f3 = 2, node.f4 = 15, node.f5 = 0.7f;
    // The block only points at the members, so it is valid just as long as this object; a copied
    // object would still point into its source.
    block = {&general, &mode, &string, &cell, &position, &node, &extra};
}

form_v2::form_v2(int32_t resolution) {
    // The defaults end with the constructor, so the form relies on the export taking its own copy.
    // Nodes are later filled from meta_->defaults, not from here.
    attribute_block defaults(resolution);
    zuvo_ocr_meta_logical_structure_make_root_node(&meta_, &defaults.block);
    ext_ = {2, 0, nullptr, meta_};
}

form_v2::~form_v2() { ls_meta_free_structure(meta_); }

// Clears both pointers, so the destructor no longer frees what the caller now owns and ext() no
// longer hands it out. Adding nodes, strings or classes afterwards is not allowed, since they work
// on meta_.
ls_meta_logical_structure* form_v2::release() {
    ls_meta_logical_structure* m = meta_;
    meta_ = nullptr;
    ext_.definition_v2 = nullptr;
    return m;
}

// The node goes into two lists, its parent's children and the form's flat node list. Its place in
// the flat list is what index_of returns and which keyword list belongs to it, so the order of
// calls decides the numbering.
ls_meta_node* form_v2::node(ls_meta_node* parent, int32_t type, int32_t id, const char* name, int32_t kind) {
    ls_meta_node* n = engine_new<ls_meta_node>();
    n->kind = kind;
    n->type = type;
    n->Meta_Node_ID = id;
    n->Meta_Node_char = engine_strdup(name);
    n->parent = parent ? parent : meta_->root;
    ls_copy_attribute(&meta_->defaults, &n->attributes);
    append(n->parent->children, n->parent->child_count, n);
    append(meta_->nodes, meta_->node_count, n);
    return n;
}

ls_meta_string* form_v2::string(ls_meta_node* node, const std::vector<std::string>& items,
                                const std::vector<std::vector<std::string>>& data, uint32_t flags) {
    ls_meta_string* s = engine_new<ls_meta_string>();
    s->owner = node;
    s->flags = flags;
    for (const std::string& t : items) zuvo_ocr_meta_logical_structure_add_logical_item(s, t.c_str());
    for (const std::vector<std::string>& labels : data) {
        // Each inner list becomes one data entry: {{"A", "B"}, {"C"}} makes two entries, with two
        // candidates and one.
        std::vector<ls_meta_char_string> parts;
        for (const std::string& t : labels) parts.push_back(char_string(t));
        // The set only borrows the parts, which are freed right after the call, so the entry has
        // to hold copies of the texts.
        ls_meta_string_set set{parts.data(), int32_t(parts.size())};
        zuvo_ocr_meta_logical_structure_add_logical_data(s, &set);
        for (ls_meta_char_string& p : parts) free_char_string(&p);
    }
    zuvo_ocr_meta_logical_structure_add_string(meta_, node, s);
    return s;
}

ls_meta_class* form_v2::add_class(int32_t number, const char* name, const std::vector<std::vector<std::string>>& data) {
    // The class entries are made as a string's data entries and moved over.
    ls_meta_string holder{};
    for (const std::vector<std::string>& labels : data) {
        std::vector<ls_meta_char_string> parts;
        for (const std::string& t : labels) parts.push_back(char_string(t));
        ls_meta_string_set set{parts.data(), int32_t(parts.size())};
        zuvo_ocr_meta_logical_structure_add_logical_data(&holder, &set);
        for (ls_meta_char_string& p : parts) free_char_string(&p);
    }
    ls_meta_class* c = engine_new<ls_meta_class>();
    c->number = number;
    c->name = engine_strdup(name);
    // The entry array changes owner here: holder is dropped without being freed, and the class
    // carries the array from now on.
    c->entries = holder.data;
    c->entry_count = holder.data_count;
    // The holder is a local variable, so no entry may keep it as its owner after the return.
    for (int32_t i = 0; i < c->entry_count; ++i) c->entries[i].owner = nullptr;
    append(meta_->classes, meta_->class_count, c);
    return c;
}

// A form whose structure was released answers -1 for every node.
int32_t form_v2::index_of(const ls_meta_node* node) const {
    for (int32_t i = 0; meta_ && i < meta_->node_count; ++i)
        if (meta_->nodes[i] == node) return i;
    return -1;
}

ls_keyword* make_keyword(std::initializer_list<const ocr_doc_char*> chars, float rate, const ocr_rect* area) {
    ls_keyword* k = engine_new<ls_keyword>();
    const std::vector<const ocr_doc_char*> list(chars);
    k->num = int32_t(list.size());
    k->chars = engine_new<ls_keyword_char*>(list.size());
    k->char_values = engine_new<int32_t>(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // A missing character still counts in num, and its chars slot stays null. Three characters
        // with the middle one null give num 3 and values 0, 0xFFFF, 0.
        if (!list[i]) {
            k->char_values[i] = 0xFFFF;
            continue;
        }
        k->chars[i] = engine_new<ls_keyword_char>();
        *k->chars[i] = *list[i];
    }
    k->e_area = box_of(list.data(), list.size());
    // A given area replaces only this field; e_area stays the box of the characters.
    k->area = area ? *area : k->e_area;
    k->rate = rate;
    k->lineage = 1;
    return k;
}

ls_keyword* make_keyword(ocr_rect area, int32_t num, uint16_t code, float rate) {
    std::vector<ocr_doc_char> chars(size_t(num > 0 ? num : 0));
    // The division rounds down, and num 0 skips it. An area from 0 to 100 with three characters
    // gives width 33 and spans 0 to 32, 33 to 65 and 66 to 100.
    const int32_t width = num > 0 ? (area.right - area.left) / num : 0;
    for (int32_t i = 0; i < num; ++i) {
        ocr_doc_char& c = chars[size_t(i)];
        c.candidates[0].code = code;
        c.certainty = 1000;
        // Every character but the last ends one pixel early, so neighbours do not share a column.
        c.rect = {uint16_t(area.left + i * width), area.top, uint16_t(area.left + (i + 1) * width - (i + 1 < num)),
                  area.bottom};
        // The last character takes up the remainder of the division, so the characters together
        // reach the right side of the area.
        if (i + 1 == num) c.rect.right = area.right;
    }
    ls_keyword* k = engine_new<ls_keyword>();
    k->num = num;
    k->chars = engine_new<ls_keyword_char*>(size_t(num));
    k->char_values = engine_new<int32_t>(size_t(num));
    for (int32_t i = 0; i < num; ++i) {
        k->chars[i] = engine_new<ls_keyword_char>();
        *k->chars[i] = chars[size_t(i)];
    }
    k->area = k->e_area = area;
    k->rate = rate;
    k->lineage = 1;
    return k;
}

// The count is taken once, here; nodes or classes added to the form later have no list.
keyword_lists::keyword_lists(const ls_meta_logical_structure* form)
    : count_(form->node_count + form->class_count) {
    records_ = engine_new<ls_node_keywords>(size_t(count_));
}

// The index is used as given and must lie between 0 and size() - 1.
ls_node_keywords* keyword_lists::operator[](int32_t i) const { return &records_[i]; }

keyword_lists::~keyword_lists() {
    // The contents go before the array that holds them. Keywords filed with add_keyword are
    // released here too, so a test must not free them itself.
    for (int32_t i = 0; i < count_; ++i) ls_free_node_keywords_contents(&records_[i]);
    ocr_mem_free(records_, OCR_MEM_HERE);
}

// The array a group is filed in, not a mark in the group, later tells add_keyword which kind it
// is.
ls_keyword_group* add_item_group(ls_node_keywords* list, ls_meta_logical_item* item) {
    ls_keyword_group* g = engine_new<ls_keyword_group>();
    g->candidate.item = item;
    append(list->item_groups, list->item_group_count, g);
    return g;
}

ls_keyword_group* add_data_group(ls_node_keywords* list, ls_meta_logical_data* data) {
    ls_keyword_group* g = engine_new<ls_keyword_group>();
    g->candidate.data = data;
    append(list->data_groups, list->data_group_count, g);
    return g;
}

ls_keyword* add_keyword(ls_node_keywords* list, ls_keyword_group* group, ls_keyword* keyword) {
    bool item = false;
    // The group is looked up by address among the item groups, and whatever is not found counts as
    // a data group. The group must therefore have been made for this same list.
    for (int32_t i = 0; i < list->item_group_count; ++i) item = item || list->item_groups[i] == group;
    (item ? keyword->item_group : keyword->data_group) = group;
    // The group and the list hold the same pointer, not two copies.
    append(group->keywords, group->keyword_count, keyword);
    append(list->keywords, list->keyword_count, keyword);
    return keyword;
}

ls_conversion* make_conversion(form_v2& form, keyword_lists& lists, ls_state* state) {
    ls_conversion* c = nullptr;
    // A non-zero answer means failure: what was made so far is released, and c becomes null
    // through the reference.
    if (ls_make_convert_record(form.ext(), state, &c, nullptr, lists.data())) free_conversion(c);
    return c;
}

// Takes the pointer by reference so that the caller's variable ends up null. The contents are
// released first, then the record itself.
void free_conversion(ls_conversion*& conversion) {
    ls_free_convert_all(conversion);
    ocr_mem_free(conversion, OCR_MEM_HERE);
    conversion = nullptr;
}

ext_word_extract* make_extract(std::initializer_list<ocr_doc_char*> chars, float rate, const ocr_rect* area) {
    ext_word_extract* e = engine_new<ext_word_extract>();
    const std::vector<ocr_doc_char*> list(chars);
    e->num = int32_t(list.size());
    e->chars = engine_new<ocr_doc_char*>(list.size());
    e->char_values = engine_new<int32_t>(list.size());
    // Unlike make_keyword, a null character is simply stored and its value stays 0.
    for (size_t i = 0; i < list.size(); ++i) e->chars[i] = list[i];
    // The two mark lists are separate blocks because free_extract frees each of them.
    e->marks_a = ones(e->num), e->mark_a_count = e->num;
    e->marks_b = ones(e->num), e->mark_b_count = e->num;
    e->e_area = box_of(list.data(), list.size());
    e->area = area ? *area : e->e_area;
    e->rate = rate;
    e->lineage = 1;
    return e;
}

void free_extract(ext_word_extract* e) {
    if (!e) return;
    // Only the pointer array is freed; the characters stay with whoever lent them.
    ocr_mem_free(e->chars, OCR_MEM_HERE);
    ocr_mem_free(e->char_values, OCR_MEM_HERE);
    ocr_mem_free(e->marks_a, OCR_MEM_HERE);
    ocr_mem_free(e->marks_b, OCR_MEM_HERE);
    ocr_mem_free(e, OCR_MEM_HERE);
}

ls_item_set* make_item_set(ext_word_extract* extract, void* entry, ls_string_def* def) {
    ls_item_set* s = engine_new<ls_item_set>();
    s->extract = extract;
    s->keyword_entry = entry;
    s->string_def = def;
    // The weight is derived from the definition by the engine's own function, so it cannot be set
    // through a parameter here.
    s->weight = ls_set_weight_of(def);
    s->score = 1.0f;
    return s;
}

ls_data_set* make_data_set(ext_word_extract* extract, void* entry, ls_string_def* def) {
    ls_data_set* s = engine_new<ls_data_set>();
    s->extract = extract;
    s->keyword_entry = entry;
    s->string_def = def;
    s->weight = ls_set_weight_of(def);
    // Data sets carry a ratio besides the weight, also taken from the definition.
    s->ratio = ls_set_ratio_of(def);
    s->score = 1.0f;
    return s;
}

}  // namespace formtest
