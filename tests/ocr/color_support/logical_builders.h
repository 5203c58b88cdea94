// Builders of the logical-structure work records for tests, without word extraction:
// version-2 form definitions, keywords and keyword lists, extracts and the set records of
// both pipelines. Records that the pipeline's own release frees come from the engine
// allocator, so the release under test frees them; Shift-JIS texts are byte strings.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "O9ipocrcore.h"

struct ls_keyword;
struct ls_keyword_group;
struct ls_node_keywords;
struct ls_conversion;
struct ls_state;
struct ls_item_set;
struct ls_data_set;
struct ls_string_def;
struct ext_word_extract;

namespace formtest {

// One candidate of a data entry: its text ("*" a wildcard) with one mark byte per byte of
// the text, 8 where the text holds '*', else 0.
ls_meta_char_string char_string(const std::string& text);
// Releases what char_string made.
void free_char_string(ls_meta_char_string* s);

// An attribute block with every sub-block holding the defaults of the built-in builder:
// form resolution, mark ratio 0.7 and minimum count 10; item share 900; character share 700,
// search levels 2, search offsets -500, -100, 1000, 400; band step 3, column margin 2, column
// rows 15, column ratio 0.7; line-height factor 0.5, gap factor 5.0.
struct attribute_block {
    ls_attr_general general{};
    ls_attr_mode mode{};
    ls_attr_string string{};
    ls_attr_cell cell{};
    ls_attr_position position{};
    ls_attr_node node{};
    ls_attr_extra extra{};
    ls_attribute block{};
    explicit attribute_block(int32_t resolution = 400);
    attribute_block(const attribute_block&) = delete;
    attribute_block& operator=(const attribute_block&) = delete;
};

// A version-2 form definition made through the meta-structure exports: the root holds the
// default block, every node a copy of it. The form releases the structure unless it was
// handed over.
class form_v2 {
public:
    explicit form_v2(int32_t resolution = 400);
    ~form_v2();
    form_v2(const form_v2&) = delete;
    form_v2& operator=(const form_v2&) = delete;

    // A node under parent (null: the root), type 0 ITEM or 1 DATA; kind 0 takes part in the
    // keyword pass, others carry tuples.
    ls_meta_node* node(ls_meta_node* parent, int32_t type, int32_t id, const char* name = nullptr, int32_t kind = 0);
    // A string of the node: its item texts, then its data entries (each a list of candidate
    // texts, the first being the data text).
    ls_meta_string* string(ls_meta_node* node, const std::vector<std::string>& items,
                           const std::vector<std::vector<std::string>>& data = {}, uint32_t flags = 0);
    // A class with its data entries.
    ls_meta_class* add_class(int32_t number, const char* name, const std::vector<std::vector<std::string>>& data);

    ls_meta_logical_structure* get() const { return meta_; }
    ocr_extended_param* ext() { return &ext_; }
    // Index of the node in the definition's node list, -1 when absent.
    int32_t index_of(const ls_meta_node* node) const;
    // Hands the structure to the caller (ls_meta_free_structure releases it).
    ls_meta_logical_structure* release();

private:
    ls_meta_logical_structure* meta_ = nullptr;
    ocr_extended_param ext_{};
};

// An engine-allocated keyword over the characters (each copied; null gives a missing
// position with value 0xFFFF): area and e_area their bounding box unless area is given.
ls_keyword* make_keyword(std::initializer_list<const ocr_doc_char*> chars, float rate = 1.0f,
                         const ocr_rect* area = nullptr);
// A keyword of num characters spread evenly over the area, each with the code.
ls_keyword* make_keyword(ocr_rect area, int32_t num = 1, uint16_t code = 'A', float rate = 1.0f);

// The keyword lists of a form as the drivers hold them: one engine-allocated array of
// node count + class count records (list i for node i, node_count + c for class c). The
// lists release their keywords, groups and the array.
class keyword_lists {
public:
    explicit keyword_lists(const ls_meta_logical_structure* form);
    ~keyword_lists();
    keyword_lists(const keyword_lists&) = delete;
    keyword_lists& operator=(const keyword_lists&) = delete;
    ls_node_keywords* operator[](int32_t i) const;
    ls_node_keywords* data() const { return records_; }
    int32_t size() const { return count_; }

private:
    ls_node_keywords* records_ = nullptr;
    int32_t count_ = 0;
};
// A group of the list for an item candidate or a data (or class) candidate.
ls_keyword_group* add_item_group(ls_node_keywords* list, ls_meta_logical_item* item);
ls_keyword_group* add_data_group(ls_node_keywords* list, ls_meta_logical_data* data);
// Files the keyword (taken over) in the group and the list's keyword array; the group side
// it is held by follows the group's kind.
ls_keyword* add_keyword(ls_node_keywords* list, ls_keyword_group* group, ls_keyword* keyword);

// The conversion record of the form over the lists (its node entries point into them);
// null when it could not be made. free_conversion releases it.
ls_conversion* make_conversion(form_v2& form, keyword_lists& lists, ls_state* state);
void free_conversion(ls_conversion*& conversion);

// A version-1 extract over document characters (borrowed; null: a missing position),
// engine-allocated arrays, marks all 1, lineage 1; area and e_area the characters' box
// unless area is given. free_extract releases the arrays and the record.
ext_word_extract* make_extract(std::initializer_list<ocr_doc_char*> chars, float rate = 1.0f,
                               const ocr_rect* area = nullptr);
void free_extract(ext_word_extract* extract);

// Version-1 sets as the set steps make them (engine-allocated: the cell matrix that lists
// them frees them), over an extract, the keyword entry and the string definition.
ls_item_set* make_item_set(ext_word_extract* extract, void* entry = nullptr, ls_string_def* def = nullptr);
ls_data_set* make_data_set(ext_word_extract* extract, void* entry = nullptr, ls_string_def* def = nullptr);

}  // namespace formtest
