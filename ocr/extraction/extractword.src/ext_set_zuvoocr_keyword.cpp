/*
 * Turns form definitions held in memory into arrays of keyword sets, one set per node followed by
 * one per class. Two small adapters, V1Form and MetaForm, give both kinds of definition the same
 * accessors, and the convert template walks either of them and allocates and fills the sets. Data
 * entries are built by fill_data, which copies labels through copy_label, so the result shares no
 * label storage with the definition. The exported functions check the definition pointer and
 * choose the adapter, the set type and whether attribute values are used. When an allocation fails
 * part way, what was built so far stays reachable through the output pointer.
 */
#include "ext_set_zuvoocr_keyword.h"

#include <string.h>

#include <type_traits>

#include "extractword.h"

namespace {

const char kSource[] = "ext_set_zuvoocr_keyword";
// Memory comes zeroed, and the code below counts on it: counts, pointers and string terminators
// that are not written stay 0. The macro passes the line where it is used.
#define SK_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(size_t(n), sizeof(T), kSource, __LINE__))

// Items use the vertical and multiple bits, data entries the other three. An item string with
// flags 0x12 is both vertical and multiple.
constexpr uint32_t kVertical = 0x02, kMultiple = 0x10, kInCell = 0x01, kWholeRegion = 0x04, kWholeCell = 0x08;
// Values of an entry without attribute blocks, those of the file readers.
constexpr int32_t kConsistency = 1000, kMinMatch = 500;

// A negative count is treated as an empty array, so loops and allocations never see one.
int32_t count_of(int32_t n) { return n > 0 ? n : 0; }

// The text's first whitespace-delimited token in a buffer of the text's length + 1; a null
// text gives an empty keyword.
char* first_token(const char* text) {
    const char* t = text ? text : "";
    size_t n = 0;
    const char* start = extfile::token(t, &n);
    // The token is never longer than the text, so at least one zero byte remains behind it as
    // terminator. For " abc de" the buffer has 8 bytes and receives "abc".
    char* copy = SK_ALLOC(char, strlen(t) + 1);
    if (copy) memcpy(copy, start, n);
    return copy;
}

// Expects a zeroed target, since absent or empty arrays are skipped and not cleared. On failure
// the arrays copied so far stay in it.
ocr_status copy_label(const ext_data_label& from, ext_data_label& to) {
    to.min_length = from.min_length;
    to.max_length = from.max_length;
    // A null text stays null here, unlike an item's keyword, which becomes an empty string.
    if (from.text && !(to.text = first_token(from.text))) return kExtNoMemory;
    if (from.categories && from.category_count > 0) {
        if (!(to.categories = SK_ALLOC(BYTE, from.category_count))) return kExtNoMemory;
        memcpy(to.categories, from.categories, size_t(from.category_count));
        to.category_count = from.category_count;
    }
    if (from.codes && from.code_count > 0) {
        if (!(to.codes = SK_ALLOC(uint16_t, from.code_count))) return kExtNoMemory;
        // The codes are widened one by one, which is why this is not a memcpy like the kinds; '*'
        // (0x2A) is kept as it is. Each code keeps its position and the count does not change.
        for (int32_t i = 0; i < from.code_count; ++i)
            to.codes[i] = from.codes[i] == 0x2A ? uint16_t(0x2A) : ext_to_zenkaku(from.codes[i]);
        to.code_count = from.code_count;
    }
    return kExtOk;
}

// A template because plain and extended data entries are different types that share these fields.
// A missing or empty group still gets its flags, threshold and node id, but no labels and no merge
// distance.
template <class Entry>
ocr_status fill_data(Entry& e, const ls_meta_string_set* group, uint32_t flags, int32_t merge, int32_t node_id) {
    e.in_cell = (flags & kInCell) ? 1 : 0;
    // The whole-cell bit wins over the whole-region bit: flags 0x0D give in_cell 1 and take_all 2,
    // flags 0x04 give 0 and 1.
    e.take_all = (flags & kWholeCell) ? 2 : (flags & kWholeRegion) ? 1 : 0;
    e.min_match_permille = kMinMatch;
    e.node_id = node_id;
    const int32_t n = group && group->strings ? count_of(group->count) : 0;
    if (n == 0) return kExtOk;
    if (!(e.labels = SK_ALLOC(ext_data_label, n))) return kExtNoMemory;
    // Set before the labels are filled, so that after a failure the entry still accounts for the
    // whole array.
    e.label_count = n;
    for (int32_t l = 0; l < n; ++l) {
        // The distance is written only if a label has a text; 0 becomes 100, while 250 stays 250.
        if (group->strings[l].text) e.merge_distance = merge < 1 ? 100 : merge;
        if (ocr_status st = copy_label(group->strings[l], e.labels[l])) return st;
    }
    return kExtOk;
}

// The attribute values of a meta entry; a missing sub-block gives the readers' values.
int32_t consistency_of(const ls_attribute& a) { return a.string ? a.string->f5 : kConsistency; }
int32_t min_match_of(const ls_attribute& a) { return a.string ? a.string->f6 : kMinMatch; }
int32_t verify_of(const ls_attribute& a) { return a.position ? a.position->f33 : 0; }
// Without a string block this gives 0, which fill_data then turns into 100.
int32_t merge_of(const ls_attribute& a) { return a.string ? a.string->data_merge_param : 0; }

// The two kinds of definition seen alike: nodes of strings with item texts or data groups,
// and classes of data groups.
struct V1Form {
    const zuvoocr_keyword* d;
    using Node = zuvoocr_keyword_entry;
    using String = zuvoocr_keyword_string;
    // A null node array counts as no nodes, so node() is not reached with one.
    int32_t nodes() const { return d->nodes ? count_of(d->node_count) : 0; }
    const Node* node(int32_t i) const { return d->nodes[i]; }
    static int32_t type(const Node* n) { return n->node_type; }
    static int32_t id(const Node* n) { return n->meta_node_id; }
    static int32_t strings(const Node* n) { return n->strings ? count_of(n->string_count) : 0; }
    static const String* string(const Node* n, int32_t s) { return n->strings[s]; }
    // Only the low byte of the flags is passed on.
    static uint32_t flags(const String* s) { return s->flags & 0xFF; }
    static int32_t items(const String* s) { return count_of(s->item_count); }
    // The item count does not depend on this array being present, so a null array gives null
    // texts, and those become empty keywords.
    static const char* text(const String* s, int32_t k) { return s->items ? s->items[k] : nullptr; }
    static int32_t groups(const String* s) { return count_of(s->data_count); }
    // The groups lie directly in the array, so the address of an element is returned; a null array
    // gives a null group, which fill_data accepts.
    static const ls_meta_string_set* group(const String* s, int32_t k) { return s->data ? &s->data[k] : nullptr; }
    static int32_t merge(const String* s) { return s->merge_distance; }
    // Attribute values: none in this kind.
    static int32_t item_consistency(const String*, int32_t) { return kConsistency; }
    // These constants let convert compile for this form; its caller passes false for attributes,
    // so they are not used at run time.
    static int32_t item_min_match(const String*, int32_t) { return kMinMatch; }
    static int32_t item_verify(const String*, int32_t) { return 0; }
    static int32_t group_min_match(const String*, int32_t) { return kMinMatch; }
    static int32_t group_verify(const String*, int32_t) { return 0; }
    int32_t classes() const { return d->classes ? count_of(d->class_count) : 0; }
    bool has_class(int32_t j) const { return d->classes != nullptr && j >= 0; }
    uint32_t class_flags(int32_t j) const { return d->classes[j].flags & 0xFF; }
    int32_t class_merge(int32_t j) const { return d->classes[j].merge_distance; }
    // A class without a data array reports 0 groups, which keeps class_group from being called on
    // it.
    int32_t class_groups(int32_t j) const { return d->classes[j].data ? count_of(d->classes[j].data_count) : 0; }
    const ls_meta_string_set* class_group(int32_t j, int32_t k) const { return &d->classes[j].data[k]; }
};

struct MetaForm {
    const ls_meta_logical_structure* d;
    using Node = ls_meta_node;
    using String = ls_meta_string;
    int32_t nodes() const { return d->nodes ? count_of(d->node_count) : 0; }
    const Node* node(int32_t i) const { return d->nodes[i]; }
    static int32_t type(const Node* n) { return n->type; }
    static int32_t id(const Node* n) { return n->Meta_Node_ID; }
    static int32_t strings(const Node* n) { return n->strings ? count_of(n->string_count) : 0; }
    static const String* string(const Node* n, int32_t s) { return n->strings[s]; }
    static uint32_t flags(const String* s) { return s->flags & 0xFF; }
    static int32_t items(const String* s) { return count_of(s->item_count); }
    static const char* text(const String* s, int32_t k) { return s->items ? s->items[k].text : nullptr; }
    static int32_t groups(const String* s) { return count_of(s->data_count); }
    // Here each data element refers to its group by pointer, and that pointer may be null as well.
    static const ls_meta_string_set* group(const String* s, int32_t k) { return s->data ? s->data[k].candidates : nullptr; }
    static int32_t merge(const String* s) { return merge_of(s->attributes); }
    // The null check on the array is repeated in each attribute accessor, because the item count
    // may be positive without one.
    static int32_t item_consistency(const String* s, int32_t k) {
        return s->items ? consistency_of(s->items[k].attributes) : kConsistency;
    }
    static int32_t item_min_match(const String* s, int32_t k) {
        return s->items ? min_match_of(s->items[k].attributes) : kMinMatch;
    }
    static int32_t item_verify(const String* s, int32_t k) { return s->items ? verify_of(s->items[k].attributes) : 0; }
    static int32_t group_min_match(const String* s, int32_t k) {
        return s->data ? min_match_of(s->data[k].attributes) : kMinMatch;
    }
    static int32_t group_verify(const String* s, int32_t k) { return s->data ? verify_of(s->data[k].attributes) : 0; }
    int32_t classes() const { return d->classes ? count_of(d->class_count) : 0; }
    // The classes are an array of pointers in this form, so a single slot can be empty. The other
    // class accessors dereference the slot and need this check first.
    bool has_class(int32_t j) const { return d->classes[j] != nullptr; }
    uint32_t class_flags(int32_t j) const { return d->classes[j]->flags & 0xFF; }
    int32_t class_merge(int32_t j) const { return int32_t(d->classes[j]->word4); }
    int32_t class_groups(int32_t j) const { return d->classes[j]->entries ? count_of(d->classes[j]->entry_count) : 0; }
    const ls_meta_string_set* class_group(int32_t j, int32_t k) const { return d->classes[j]->entries[k].candidates; }
};

// The attribute words only the extended entries carry.
void set_verify(ext_item_entry&, int32_t) {}
// The plain entries have no such field; these empty overloads let the same template body compile
// for both set types.
void set_verify(ext_data_entry&, int32_t) {}
void set_verify(ext_ex_item_entry& e, int32_t v) { e.verify_area = v; }
void set_verify(ext_ex_data_entry& e, int32_t v) { e.verify_area = v; }

// Set selects plain or extended entries and Form the kind of definition. Index i of the result
// belongs to node i and index n + j to class j: with 3 nodes and 2 classes, class 1 is at index 4.
template <class Set, class Form>
ocr_status convert(const Form& form, bool attributes, Set** out, int32_t* node_count, int32_t* class_count) {
    if (!out || !node_count || !class_count) return kExtFailed;
    *out = nullptr;
    const int32_t n = form.nodes(), c = form.classes();
    *node_count = n;
    *class_count = c;
    // With neither nodes nor classes the call succeeds with a null array and both counts 0.
    if (n + c == 0) return kExtOk;
    Set* sets = SK_ALLOC(Set, size_t(n) + size_t(c));
    if (!sets) return kExtNoMemory;
    *out = sets;
    for (int32_t i = 0; i < n; ++i) {
        const auto* node = form.node(i);
        // A skipped node leaves its zeroed set in place, so the later indexes do not shift.
        if (!node || (Form::type(node) != 0 && Form::type(node) != 1)) continue;
        const bool item = Form::type(node) == 0;
        Set& set = sets[i];
        // First pass: the entries of all strings of a node go into one array, so their total is
        // needed before it is allocated.
        int32_t total = 0;
        for (int32_t s = 0; s < Form::strings(node); ++s)
            if (const auto* str = Form::string(node, s)) total += item ? Form::items(str) : Form::groups(str);
        if (total == 0) continue;
        if (item) {
            set.item_count = total;
            // The element type is taken from the set's own pointer, so the size fits plain and
            // extended entries alike.
            if (!(set.items = SK_ALLOC(typename std::remove_pointer<decltype(set.items)>::type, total)))
                return kExtNoMemory;
        } else {
            set.data_count = total;
            if (!(set.data = SK_ALLOC(typename std::remove_pointer<decltype(set.data)>::type, total)))
                return kExtNoMemory;
        }
        // Runs on across the strings: with strings of 2 and 3 items the total is 5 and the second
        // string starts at index 2. Null strings must be skipped in both passes, or this index and
        // the total would disagree.
        int32_t at = 0;
        for (int32_t s = 0; s < Form::strings(node); ++s) {
            const auto* str = Form::string(node, s);
            if (!str) continue;
            const uint32_t flags = Form::flags(str);
            if (item) {
                for (int32_t k = 0; k < Form::items(str); ++k) {
                    auto& e = set.items[at++];
                    if (!(e.keyword = first_token(Form::text(str, k)))) return kExtNoMemory;
                    e.vertical = (flags & kVertical) ? 1 : 0;
                    e.multiple = (flags & kMultiple) ? 1 : 0;
                    // Without attributes the fixed values are used, even if the definition carries
                    // others.
                    e.consistency_permille = attributes ? Form::item_consistency(str, k) : kConsistency;
                    e.min_match_permille = attributes ? Form::item_min_match(str, k) : kMinMatch;
                    e.node_id = Form::id(node);
                    if (attributes) set_verify(e, Form::item_verify(str, k));
                }
            } else {
                for (int32_t k = 0; k < Form::groups(str); ++k) {
                    auto& e = set.data[at++];
                    if (ocr_status st = fill_data(e, Form::group(str, k), flags, Form::merge(str), Form::id(node)))
                        return st;
                    // Must follow fill_data, which writes the fixed threshold of 500 that is
                    // replaced here.
                    if (attributes) {
                        e.min_match_permille = Form::group_min_match(str, k);
                        set_verify(e, Form::group_verify(str, k));
                    }
                }
            }
        }
    }
    // Classes give data entries only, with node id 0. Their attributes are not consulted, so even
    // extended entries keep the threshold of 500 and a zero verify_area.
    for (int32_t j = 0; j < c; ++j) {
        if (!form.has_class(j)) continue;
        Set& set = sets[n + j];
        const int32_t groups = form.class_groups(j);
        if (groups == 0) continue;
        set.data_count = groups;
        if (!(set.data = SK_ALLOC(typename std::remove_pointer<decltype(set.data)>::type, groups))) return kExtNoMemory;
        for (int32_t k = 0; k < groups; ++k)
            if (ocr_status st = fill_data(set.data[k], form.class_group(j, k), form.class_flags(j), form.class_merge(j), 0))
                return st;
    }
    return kExtOk;
}

}  // namespace

ocr_status ext_fill_data_entry(ext_data_entry* entry, const ls_meta_string_set* group, uint32_t flags, int32_t merge,
                               int32_t node_id) {
    // The entry should be fresh and zeroed: labels it already holds are not released, and an empty
    // group leaves the label fields untouched.
    if (!entry) return kExtFailed;
    return fill_data(*entry, group, flags & 0xFF, merge, node_id);
}

ocr_status ext_set_zuvoocr_keyword_v1(const zuvoocr_keyword* definition, ext_keyword_set** sets, int32_t* node_count,
                                      int32_t* class_count) {
    if (!definition) return kExtFailed;
    return convert<ext_keyword_set>(V1Form{definition}, false, sets, node_count, class_count);
}

ocr_status ext_set_zuvoocr_keyword_v2(const ls_meta_logical_structure* meta, ext_keyword_set** sets,
                                      int32_t* node_count, int32_t* class_count) {
    if (!meta) return kExtFailed;
    // Attributes are off, so thresholds are the fixed 1000 and 500, but the merge distance of node
    // data still comes from the attribute block, as convert asks the form for it in either case.
    return convert<ext_keyword_set>(MetaForm{meta}, false, sets, node_count, class_count);
}

ocr_status ext_set_zuvoocr_keyword_from_meta(const ls_meta_logical_structure* meta, ext_ex_keyword_set** sets,
                                             int32_t* node_count, int32_t* class_count, int32_t) {
    if (!meta) return kExtFailed;
    // The extended sets with attributes on: thresholds and verify_area of node entries are taken
    // from the meta structure.
    return convert<ext_ex_keyword_set>(MetaForm{meta}, true, sets, node_count, class_count);
}
