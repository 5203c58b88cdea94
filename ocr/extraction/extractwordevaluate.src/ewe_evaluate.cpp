/*
 * Runs keyword extraction over a recognised page and turns the occurrences into nodes of a new
 * logical tree. evaluate drives both versions: the definition is converted to item sets,
 * ewe_extract_item3 searches them, extract_data searches around the DATA nodes of an answer tree,
 * and ewe_setlogicaltree copies boxes and text out of the sets before these are released. V1Data
 * and MetaData give extract_data one view of the two definition formats. The searches work on
 * extended records, which ewe_exextractinfo_to_extractinfo turns into plain ones with character
 * copies of their own. Partly built results stay reachable through the out pointers, so that they
 * can be released after a failure.
 */
#include "ewe_evaluate.h"

#include <string.h>

#include <vector>

#include "ewe_extract.h"
#include "ewe_verify.h"
#include "extractword.src/ext_set_zuvoocr_keyword.h"
#include "extractword.src/extractword.h"

namespace {

const char kSource[] = "extractwordevaluate.src/ewe_evaluate";
// Asks for at least one element, so a count of 0 still gives a pointer and null can be read as
// memory running out. The code below relies on zeroed blocks: counts, pointers and the end of the
// KWD text are not written where they start as 0.
#define EE_ALLOC(T, n) static_cast<T*>(ocr_mem_calloc(ext_at_least_one(size_t(n)), sizeof(T), kSource, __LINE__))
#define EE_FREE(p) ocr_mem_free((void*)(p), kSource, __LINE__)

constexpr ocr_status kNoArgument = 0x20002u;

// A negative count is taken as 0; cast to size_t for an allocation it would become a huge number.
int32_t count_of(int32_t n) { return n > 0 ? n : 0; }

bool same_box(const ocr_rect& a, const ocr_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

ocr_rect area_of(const ls_char_info& r) { return ocr_rect{r.left, r.top, r.right, r.bottom}; }

// Every character-information record of a node's candidates, in order.
template <class F>
void each_info(const ls_logical_node* n, F f) {
    // Null nodes, lists, candidates and records are stepped over, so a counting pass and a working
    // pass over the same node see the same records. extract_data sizes its entry arrays on that.
    for (int32_t c = 0; n && n->candidates && c < n->candidate_count; ++c) {
        const ls_candidate* cand = n->candidates[c];
        for (int32_t k = 0; cand && cand->chars && k < cand->char_count; ++k)
            if (cand->chars[k]) f(*cand->chars[k]);
    }
}

// The definition nodes as the data step reads them: identifier, strings and data groups.
struct V1Data {
    const zuvoocr_keyword* d;
    using Node = zuvoocr_keyword_entry;
    using String = zuvoocr_keyword_string;
    int32_t nodes() const { return d && d->nodes ? count_of(d->node_count) : 0; }
    const Node* node(int32_t i) const { return d->nodes[i]; }
    static int32_t id(const Node* n) { return n->meta_node_id; }
    static int32_t strings(const Node* n) { return n->strings ? count_of(n->string_count) : 0; }
    static const String* string(const Node* n, int32_t s) { return n->strings[s]; }
    static int32_t groups(const String* s) { return count_of(s->data_count); }
    // Version 1 keeps the candidate set itself in data[k], so its address is handed out; a string
    // without data yields null for each of its groups.
    static const ls_meta_string_set* group(const String* s, int32_t k) { return s->data ? &s->data[k] : nullptr; }
    static uint32_t flags(const String* s) { return s->flags; }
    // One distance holds for the whole string, so the group index is not used.
    static int32_t merge(const String* s, int32_t) { return s->merge_distance; }
};

// The same view over a meta structure. extract_data and groups_of pick the members by name, so a
// member they use has to exist in both forms with the same meaning.
struct MetaData {
    const ls_meta_logical_structure* d;
    using Node = ls_meta_node;
    using String = ls_meta_string;
    int32_t nodes() const { return d && d->nodes ? count_of(d->node_count) : 0; }
    const Node* node(int32_t i) const { return d->nodes[i]; }
    static int32_t id(const Node* n) { return n->Meta_Node_ID; }
    static int32_t strings(const Node* n) { return n->strings ? count_of(n->string_count) : 0; }
    static const String* string(const Node* n, int32_t s) { return n->strings[s]; }
    static int32_t groups(const String* s) { return count_of(s->data_count); }
    static const ls_meta_string_set* group(const String* s, int32_t k) { return s->data ? s->data[k].candidates : nullptr; }
    static uint32_t flags(const String* s) { return s->flags; }
    // Here the distance belongs to the single group and is read from its string attributes; 0 when
    // the group has none.
    static int32_t merge(const String* s, int32_t k) {
        const ls_attr_string* a = s->data ? s->data[k].attributes.string : nullptr;
        return a ? a->data_merge_param : 0;
    }
};

template <class Form>
int32_t groups_of(const typename Form::Node* n) {
    // Counts the groups just as the fill loop of extract_data walks them; if the two drift apart,
    // the entry array is overrun. A node whose strings have 1 and 3 groups gives 4.
    int32_t total = 0;
    for (int32_t s = 0; s < Form::strings(n); ++s)
        if (const auto* str = Form::string(n, s)) total += Form::groups(str);
    return total;
}

// The box lists of the data step: the page's object boxes O and, in version 1, the answer's
// item boxes I; the excluded list of one search.
struct Boxes {
    ocr_rect* objects = nullptr;
    int32_t object_count = 0;
    ocr_rect* items = nullptr;
    int32_t item_count = 0;
    ocr_rect* all = nullptr;  // I then O
    ocr_rect* list = nullptr;  // room for I and O
    // Runs on each return of extract_data, the early ones included, so none of them has to release
    // the arrays itself.
    ~Boxes() {
        EE_FREE(objects);
        EE_FREE(items);
        EE_FREE(all);
        EE_FREE(list);
    }
};

template <class Form>
ocr_status extract_data(const ocr_document_input* input, const void* options, const Form& form,
                        ocr_document_structure* doc, const ls_logical_tree* answer, bool version1,
                        ext_keyword_set** out, int32_t* out_count) {
    // The sets are indexed like the answer nodes, so the set of a node that is not DATA stays
    // empty. Once the set array exists, a failure leaves it in *out with its full count, for the
    // caller to pass to ext_freekeyword.
    if (!out || !out_count) return kNoArgument;
    *out = nullptr;
    *out_count = 0;
    Boxes b;
    ocr_status st = ewe_setoutarea(doc, &b.objects, &b.object_count);
    if (!st && version1) st = ewe_setoutareaitem(answer, &b.items, &b.item_count);
    if (st) return st;
    // With 2 item boxes and 3 object boxes, all holds the items at 0 and 1 and the objects at 2 to
    // 4; list has the same room of 5, enough even when no object is dropped. In version 2 the item
    // count stays 0.
    const int32_t both = b.item_count + b.object_count;
    b.all = EE_ALLOC(ocr_rect, both);
    b.list = EE_ALLOC(ocr_rect, both);
    if (!b.all || !b.list) return kExtNoMemory;
    // An array may be null when its count is 0, and memcpy must not be given a null pointer even
    // for no bytes.
    if (b.item_count) memcpy(b.all, b.items, sizeof(ocr_rect) * size_t(b.item_count));
    if (b.object_count) memcpy(b.all + b.item_count, b.objects, sizeof(ocr_rect) * size_t(b.object_count));
    const int32_t nodes = answer && answer->nodes ? int32_t(answer->node_count) : 0;
    if (nodes == 0) return kExtOk;
    ext_keyword_set* sets = EE_ALLOC(ext_keyword_set, nodes);
    if (!sets) return kExtNoMemory;
    *out = sets;
    *out_count = nodes;
    // Compared with the block area found later, to tell a search over the whole page from one
    // inside a block.
    const ocr_rect page = doc->root ? doc->root->rect : ocr_rect{};
    for (int32_t t = 0; !st && t < nodes; ++t) {
        const ls_logical_node* a = answer->nodes[t];
        if (!a || a->Node_TYPE != 1) continue;
        int32_t infos = 0;
        each_info(a, [&](const ls_char_info&) { ++infos; });
        // Several definition nodes may carry the same identifier and add up: 2 records and 4
        // groups over all matching nodes give 8 entries.
        int32_t total = 0;
        for (int32_t i = 0; i < form.nodes(); ++i)
            if (form.node(i) && Form::id(form.node(i)) == a->Meta_Node_ID) total += groups_of<Form>(form.node(i)) * infos;
        if (total == 0) continue;
        ext_keyword_set& set = sets[t];
        if (!(set.data = EE_ALLOC(ext_data_entry, total))) return kExtNoMemory;
        // Set before the entries are filled, so that an entry failing half way is released with
        // its set; the ones not reached are still zeroed.
        set.data_count = total;
        // Runs on across definition nodes, records, strings and groups, and stays below total
        // because the counting loop applies the same conditions.
        int32_t at = 0;
        for (int32_t i = 0; !st && i < form.nodes(); ++i) {
            const auto* dn = form.node(i);
            if (!dn || Form::id(dn) != a->Meta_Node_ID) continue;
            each_info(a, [&](const ls_char_info& r) {
                // each_info cannot be left early, so after a failure the remaining records fall
                // through here.
                if (st) return;
                // The search box and what is kept out of it.
                const ocr_rect own = area_of(r);
                ocr_rect box = own;
                const ocr_rect* excluded = nullptr;
                int32_t excluded_count = 0;
                // A flagged record is searched in exactly its own area, with the answer's item
                // boxes kept out in version 1 and nothing kept out in version 2.
                if (r.Area_flag != 0) {
                    if (version1) excluded = b.items, excluded_count = b.item_count;
                } else {
                    ewe_find_block_area(doc->root, &own, &box, nullptr);
                    // When the widened area is the page itself, the search is kept off every
                    // object box, also those that overlap the record.
                    if (same_box(box, page)) {
                        excluded = version1 ? b.all : b.objects;
                        excluded_count = version1 ? both : b.object_count;
                    } else {
                        int32_t n = 0;
                        if (version1 && b.item_count) memcpy(b.list, b.items, sizeof(ocr_rect) * size_t(b.item_count));
                        if (version1) n = b.item_count;
                        // In a smaller area an object box that overlaps the record's own area is
                        // not excluded, since that would take part of this area out of the search.
                        for (int32_t o = 0; o < b.object_count; ++o)
                            if (!ewe_overlaps(b.objects[o], own)) b.list[n++] = b.objects[o];
                        excluded = b.list;
                        excluded_count = n;
                    }
                }
                for (int32_t s = 0; !st && s < Form::strings(dn); ++s) {
                    const auto* str = Form::string(dn, s);
                    if (!str) continue;
                    for (int32_t k = 0; !st && k < Form::groups(str); ++k) {
                        ext_data_entry& e = set.data[at++];
                        st = ext_fill_data_entry(&e, Form::group(str, k), Form::flags(str), Form::merge(str, k),
                                                 Form::id(dn));
                        if (st) break;
                        // The extended entry borrows the labels of e and must not free them. Its
                        // verify_area stays 0, so extract_data_for_item skips the data area check.
                        ext_ex_data_entry x{};
                        x.labels = e.labels;
                        x.label_count = e.label_count;
                        x.in_cell = e.in_cell;
                        x.merge_distance = e.merge_distance;
                        x.min_match_permille = e.min_match_permille;
                        x.take_all = e.take_all;
                        x.node_id = e.node_id;
                        x.carried1 = e.carried1;
                        x.carried2 = e.carried2;
                        ext_ex_data_entry* list[1] = {&x};
                        st = extract_data_for_item(input, options, doc, &box, 1, excluded, excluded_count, list, 1, 0);
                        if (!st)
                            st = ewe_exextractinfo_to_extractinfo(&x.extract_infos, &x.extract_info_count,
                                                                  &e.extract_infos, &e.extract_info_count);
                        // Already empty after a successful conversion; after a failure this
                        // releases the occurrences that were not converted.
                        ewe_free_extended(&x.extract_infos, &x.extract_info_count);
                    }
                }
            });
        }
    }
    return st;
}

// The KWD text of an occurrence: lead byte (when not 0) and trail byte of each character's
// first candidate; the number of characters written.
ocr_status set_text(ls_char_info* info, const ext_extract_info& e) {
    const int32_t n = count_of(e.num);
    // Room for two bytes per character and the ending 0, which comes from the zeroed block: 3
    // characters take 7 bytes.
    info->KWD = EE_ALLOC(char, size_t(n) * 2 + 1);
    if (!info->KWD) return kExtNoMemory;
    size_t at = 0;
    uint32_t written = 0;
    for (int32_t i = 0; e.chars && i < n; ++i) {
        const ocr_doc_char* c = e.chars[i];
        if (!c) continue;
        const uint16_t code = c->candidates[0].code;
        // A code of 0x8341 adds the bytes 0x83 and 0x41, a code of 0x0041 only 0x41, so the text
        // can be shorter than two bytes per character.
        if (code >> 8) info->KWD[at++] = char(code >> 8);
        info->KWD[at++] = char(code & 0xFF);
        ++written;
    }
    // Counts characters, not bytes, and leaves out the null positions that
    // ewe_exextractinfo_to_extractinfo makes for characters without a first candidate.
    info->char_count = written;
    return kExtOk;
}

// Appends one node with one candidate and one record. Both arrays of the tree must have a free
// place, which ewe_setlogicaltree sees to. Each block is hung on the tree as soon as it exists, so
// a failure further down leaves a partial node that is released with the tree.
ocr_status add_node(ls_logical_tree* tree, uint32_t type, int32_t node_id, const ext_extract_info& e) {
    ls_logical_node* node = EE_ALLOC(ls_logical_node, 1);
    if (!node) return kExtNoMemory;
    tree->nodes[tree->node_count++] = node;
    node->Node_TYPE = type;
    node->Meta_Node_ID = node_id;
    if (!(node->candidates = EE_ALLOC(ls_candidate*, 1))) return kExtNoMemory;
    if (!(node->candidates[0] = EE_ALLOC(ls_candidate, 1))) return kExtNoMemory;
    node->candidate_count = 1;
    ls_candidate* cand = node->candidates[0];
    if (!(cand->chars = EE_ALLOC(ls_char_info*, 1))) return kExtNoMemory;
    ls_char_info* info = EE_ALLOC(ls_char_info, 1);
    if (!info) return kExtNoMemory;
    // The tree holds the record from the start, so that a refusal later leaks nothing.
    tree->records[tree->record_count++] = info;
    cand->chars[0] = info;
    cand->char_count = 1;
    // connected is the candidate's own array, not a copy: a change through one shows in the other,
    // and there is one block to release.
    node->connected = cand->chars;
    node->connected_count = 1;
    info->left = e.area.left;
    info->top = e.area.top;
    info->right = e.area.right;
    info->bottom = e.area.bottom;
    return set_text(info, e);
}

template <class Def, class Convert, class DataStep>
ocr_status evaluate(const ocr_document_input* input, const ocr_evaluate_param* param, ocr_document_structure* doc,
                    const Def* definition, const ls_logical_tree* answer, ls_logical_tree** out, Convert convert,
                    DataStep data_step) {
    // Mode 0 runs both searches, mode 1 only the items and mode 2 only the data; another value
    // gives an empty tree and status 0. *out is set once the tree exists, so after a later failure
    // the caller still holds a tree to release.
    if (!out || !param || !doc) return kNoArgument;
    const uint32_t remembered = doc->char_count;
    ls_logical_tree* tree = EE_ALLOC(ls_logical_tree, 1);
    if (!tree) return kExtNoMemory;
    *out = tree;
    const int32_t mode = param->mode;
    ext_keyword_set* items = nullptr;
    int32_t nodes = 0, classes = 0;
    ext_keyword_set* data = nullptr;
    int32_t data_count = 0;
    ocr_status st = kExtOk;
    if (mode == 0 || mode == 1) {
        st = convert(definition, &items, &nodes, &classes);
        if (!st) st = ewe_extract_item3(input, param->recognition, doc, items, nodes);
    }
    if (!st && (mode == 0 || mode == 2)) {
        const uint32_t before = doc->char_count;
        // The data step sees the character count the document came in with, whatever the item step
        // left. The count is put back before the status is looked at, so after a failure too.
        doc->char_count = remembered;
        st = data_step(input, param->recognition, definition, doc, answer, &data, &data_count);
        doc->char_count = before;
    }
    if (!st) st = ewe_setlogicaltree(items, items ? nodes : 0, data, data_count, tree);
    // The array holds the node sets and then the class sets, so releasing it takes both counts,
    // although only the node sets are searched and reported. The tree has copies of the boxes and
    // texts and does not point into either array.
    ext_freekeyword(items, nodes + classes);
    ext_freekeyword(data, data_count);
    return st;
}

}  // namespace

// Version 1 keeps these boxes out of its data searches. Without item records the result is a null
// array with count 0 and status 0, so a caller must test the count before it uses the array.
ocr_status ewe_setoutareaitem(const ls_logical_tree* answer, ocr_rect** boxes, int32_t* count) {
    if (!boxes || !count) return kExtOk;
    *boxes = nullptr;
    *count = 0;
    if (!answer || !answer->nodes) return kExtOk;
    std::vector<ocr_rect> found;
    for (uint32_t i = 0; i < answer->node_count; ++i) {
        const ls_logical_node* n = answer->nodes[i];
        if (n && n->Node_TYPE == 0) each_info(n, [&](const ls_char_info& r) { found.push_back(area_of(r)); });
    }
    if (found.empty()) return kExtOk;
    if (!(*boxes = EE_ALLOC(ocr_rect, found.size()))) return kExtNoMemory;
    memcpy(*boxes, found.data(), sizeof(ocr_rect) * found.size());
    *count = int32_t(found.size());
    return kExtOk;
}

// Works in two passes: all blocks are allocated first, and only then is anything taken from the
// extended records. That order is what lets a failed allocation leave them untouched.
ocr_status ewe_exextractinfo_to_extractinfo(ext_ex_extract_info** extended, int32_t* extended_count,
                                            ext_extract_info** out, int32_t* out_count) {
    if (!extended || !extended_count || !out || !out_count) return kNoArgument;
    const int32_t n = *extended ? count_of(*extended_count) : 0;
    *out = nullptr;
    *out_count = 0;
    // An array with a count of 0 is still released here, so the caller has nothing left to free.
    if (n == 0) {
        ewe_free_extended(extended, extended_count);
        return kExtOk;
    }
    ext_extract_info* list = EE_ALLOC(ext_extract_info, n);
    bool ok = list != nullptr;
    for (int32_t i = 0; ok && i < n; ++i) {
        const int32_t m = count_of((*extended)[i].num);
        // One block holds the pointers and the records they point at, so freeing chars releases
        // the copies too.
        list[i].chars = ewe_new_char_copies(m);
        list[i].char_values = EE_ALLOC(int32_t, m);
        ok = list[i].chars && list[i].char_values;
    }
    if (!ok) {
        for (int32_t i = 0; list && i < n; ++i) {
            EE_FREE(list[i].chars);
            EE_FREE(list[i].char_values);
        }
        EE_FREE(list);
        return kExtNoMemory;
    }
    for (int32_t i = 0; i < n; ++i) {
        ext_ex_extract_info& x = (*extended)[i];
        ext_extract_info& e = list[i];
        const int32_t m = count_of(x.num);
        for (int32_t k = 0; k < m; ++k) {
            const ext_ex_char* c = x.chars ? &x.chars[k] : nullptr;
            // A first candidate code of 0 clears the pointer, while its record stays unused in the
            // block. The rank goes to char_values either way.
            if (c && c->record.candidates[0].code != 0) *e.chars[k] = c->record;
            else e.chars[k] = nullptr;
            e.char_values[k] = c ? c->rank : 0;
        }
        // Must come before ewe_free_extended, which frees the mark arrays the extended record
        // still holds.
        ewe_move_common(x, e);
        e.num = m;
    }
    ewe_free_extended(extended, extended_count);
    *out = list;
    *out_count = n;
    return kExtOk;
}

ocr_status ewe_extract_item3(const ocr_document_input* input, const void* options, ocr_document_structure* doc,
                             ext_keyword_set* sets, int32_t node_count) {
    // The items of the node sets are flattened into one list, so that the page is prepared once
    // for all of them. Sets of 2, 0 and 3 items give 5 entries, and entry 2 is the first item of
    // the third set.
    int32_t total = 0;
    for (int32_t s = 0; sets && s < node_count; ++s) total += sets[s].items ? count_of(sets[s].item_count) : 0;
    ext_ex_item_entry* entries = EE_ALLOC(ext_ex_item_entry, total);
    ext_ex_item_entry** list = EE_ALLOC(ext_ex_item_entry*, total);
    ocr_status st = entries && list ? kExtOk : kExtNoMemory;
    int32_t at = 0;
    for (int32_t s = 0; !st && sets && s < node_count; ++s) {
        for (int32_t i = 0; sets[s].items && i < sets[s].item_count; ++i) {
            const ext_item_entry& from = sets[s].items[i];
            ext_ex_item_entry& x = entries[at];
            x.keyword = from.keyword;  // shared
            x.vertical = from.vertical;
            x.multiple = from.multiple;
            x.consistency_permille = from.consistency_permille;
            x.min_match_permille = from.min_match_permille;
            x.node_id = from.node_id;
            x.carried1 = from.carried1;
            x.carried2 = from.carried2;
            list[at] = &x;
            ++at;
        }
    }
    // Mode 0 is fixed here, whatever mode the evaluation runs in, so the item search includes the
    // extra reading of the page.
    if (!st) st = extract_items_all(input, options, doc, list, total, 0);
    // The same walk again, so at pairs each item with the entry that was filled from it.
    at = 0;
    for (int32_t s = 0; !st && sets && s < node_count; ++s)
        for (int32_t i = 0; !st && sets[s].items && i < sets[s].item_count; ++i, ++at)
            st = ewe_exextractinfo_to_extractinfo(&entries[at].extract_infos, &entries[at].extract_info_count,
                                                  &sets[s].items[i].extract_infos,
                                                  &sets[s].items[i].extract_info_count);
    // Converted entries are already empty; after a failure the others may still hold occurrences.
    for (int32_t i = 0; entries && i < total; ++i) ewe_free_extended(&entries[i].extract_infos, &entries[i].extract_info_count);
    EE_FREE(entries);
    EE_FREE(list);
    return st;
}

ocr_status ewe_extract_data_v1(const ocr_document_input* input, const void* options, const zuvoocr_keyword* definition,
                               ocr_document_structure* doc, const ls_logical_tree* answer, ext_keyword_set** sets,
                               int32_t* set_count) {
    // doc is tested here because extract_data reads doc->root without a test of its own.
    if (!doc) return kNoArgument;
    return extract_data(input, options, V1Data{definition}, doc, answer, true, sets, set_count);
}

ocr_status ewe_extract_data_v2(const ocr_document_input* input, const void* options,
                               const ls_meta_logical_structure* definition, ocr_document_structure* doc,
                               const ls_logical_tree* answer, ext_keyword_set** sets, int32_t* set_count) {
    if (!doc) return kNoArgument;
    // With false the answer's item boxes are neither collected nor excluded.
    return extract_data(input, options, MetaData{definition}, doc, answer, false, sets, set_count);
}

ocr_status ewe_setlogicaltree(const ext_keyword_set* item_sets, int32_t node_count, const ext_keyword_set* data_sets,
                              int32_t data_count, ls_logical_tree* tree) {
    // Expects a fresh tree with zero counts, as add_node appends. One occurrence makes one node
    // and one record, so 3 item and 2 data occurrences need 5 places in each array. The types
    // written, 0 for items and 1 for data, are those by which an answer tree is read above.
    if (!tree) return kNoArgument;
    size_t total = 0;
    for (int32_t s = 0; item_sets && s < node_count; ++s)
        for (int32_t i = 0; item_sets[s].items && i < item_sets[s].item_count; ++i)
            total += size_t(count_of(item_sets[s].items[i].extract_info_count));
    for (int32_t s = 0; data_sets && s < data_count; ++s)
        for (int32_t i = 0; data_sets[s].data && i < data_sets[s].data_count; ++i)
            total += size_t(count_of(data_sets[s].data[i].extract_info_count));
    // Finding nothing is no failure: the tree stays without arrays and its node count stays 0.
    if (total == 0) return kExtOk;
    tree->nodes = EE_ALLOC(ls_logical_node*, total);
    tree->records = EE_ALLOC(ls_char_info*, total);
    if (!tree->nodes || !tree->records) return kExtNoMemory;
    for (int32_t s = 0; item_sets && s < node_count; ++s)
        for (int32_t i = 0; item_sets[s].items && i < item_sets[s].item_count; ++i) {
            const ext_item_entry& e = item_sets[s].items[i];
            for (int32_t o = 0; e.extract_infos && o < e.extract_info_count; ++o)
                if (ocr_status st = add_node(tree, 0, e.node_id, e.extract_infos[o])) return st;
        }
    for (int32_t s = 0; data_sets && s < data_count; ++s)
        for (int32_t i = 0; data_sets[s].data && i < data_sets[s].data_count; ++i) {
            const ext_data_entry& e = data_sets[s].data[i];
            for (int32_t o = 0; e.extract_infos && o < e.extract_info_count; ++o)
                if (ocr_status st = add_node(tree, 1, e.node_id, e.extract_infos[o])) return st;
        }
    return kExtOk;
}

ocr_status ewe_extractwordevaluate_v1(const ocr_document_input* input, const ocr_evaluate_param* param,
                                      ocr_document_structure* doc, const zuvoocr_keyword* definition,
                                      const ls_logical_tree* answer, ls_logical_tree** out) {
    // Both versions share evaluate; only the conversion and the data step handed in differ.
    return evaluate(input, param, doc, definition, answer, out, ext_set_zuvoocr_keyword_v1, ewe_extract_data_v1);
}

ocr_status ewe_extractwordevaluate_v2(const ocr_document_input* input, const ocr_evaluate_param* param,
                                      ocr_document_structure* doc, const ls_meta_logical_structure* definition,
                                      const ls_logical_tree* answer, ls_logical_tree** out) {
    return evaluate(input, param, doc, definition, answer, out, ext_set_zuvoocr_keyword_v2, ewe_extract_data_v2);
}
