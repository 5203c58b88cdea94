// The version-1 keyword pass over word extraction's page reading, search and pruning, and
// the parts of the version-2 pass that work on its keyword lists: caller-area keywords,
// covered keywords of partial recognition and the conversion reset.
#include <algorithm>
#include <vector>

#include "bookingarea.h"
#include "convert_record.h"
#include "core/extraction_helpers.h"
#include "keyword_checks.h"
#include "logical_alloc.h"
#include "make_params.h"

namespace {


// Grows a pointer list by exactly one slot, copying the old entries into a new block and freeing
// the old one, so pointers into the old array are invalid afterwards. On failure the list and its
// count are untouched and the entry still belongs to the caller.
template <class T>
bool append(T**& list, int32_t& count, T* entry) {
    T** grown = LS_ALLOC(T*, size_t(count) + 1);
    if (!grown) return false;
    if (list && count > 0) std::copy(list, list + count, grown);
    grown[count] = entry;
    LS_FREE(list);
    list = grown;
    count += 1;
    return true;
}

}  // namespace

// Reads the page, then searches and prunes one keyword set. The index is 1-based: index 1 selects
// sets[0] and counts[0]. The stages hand their result on through doc and the selected set, and the
// first nonzero status ends the pass.
ocr_status ls_keyword_pass_v1(const ocr_document_input* input, const void* params, ocr_document_structure* document,
                              ls_params_v1* record, ls_state* state, ext_keyword_set** sets, int32_t* counts,
                              int32_t index, int32_t class_count) {
    if (!document || !sets || !counts || index < 1) return 0x10000u;
    // Taken before the reading appends its characters, so the search and the cut know where the
    // new ones begin. With 40 characters already present, first is 40.
    const int32_t first = int32_t(document->char_count);
    ocr_document_structure* doc = document;
    // No code list: every character the reading finds is kept.
    if (ocr_status st = ext_makeresult(input, params, &doc, nullptr, 0, 1)) return st;
    const ocr_bitmap_image* image = input ? input->image : nullptr;
    // The whole image's region (inclusive corners), no hint rectangles.
    const ocr_point start = image ? OCR_POINT(image->start_x, image->start_y) : OCR_POINT(0, 0);
    // Without an image both corners are (0, 0) and the resolution passed below is 0.
    const ocr_point end = image ? OCR_POINT(image->end_x, image->end_y) : OCR_POINT(0, 0);
    ext_keyword_set* selected = sets[index - 1];
    // The class sets follow the selected node sets in the same array, so they are searched
    // together: 12 node sets and 3 classes give n = 15.
    const int32_t n = counts[index - 1] + class_count;
    if (ocr_status st = extract_word(image ? image->resolution : 0, start, end, nullptr, 0, doc, selected, n, first))
        return st;
    ext_cut_chars(doc, selected, n, first);
    return ls_extend_wildcards_v1(doc, record, state, selected, n);
}

// Puts the conversion back to its state before booking: nothing decided, no bookings, no chosen
// set. The set, level and pair structure stays. A null conversion or node array counts as nothing
// to do.
ocr_status ls_reset_conversion(const ls_meta_logical_structure*, ls_state*, ls_conversion* conversion) {
    if (!conversion || !conversion->nodes) return 0;
    for (int32_t i = 0; i < conversion->node_count; ++i) {
        ls_conv_node* n = conversion->nodes[i];
        if (!n) continue;
        ls_set_state& s = n->state;
        s.decided = 0;
        // Both booking arrays belong to the node state; they are freed and then nulled with their
        // counts, so running the reset again frees nothing twice.
        LS_FREE(s.item_bookings);
        LS_FREE(s.data_bookings);
        s.item_bookings = s.data_bookings = nullptr;
        s.item_booking_count = s.data_booking_count = 0;
        s.chosen_set = nullptr;
        for (int32_t l = 0; n->levels && l < n->level_count; ++l) {
            ls_set_level* level = n->levels[l];
            for (int32_t p = 0; level && level->pairs && p < level->pair_count; ++p) {
                ls_set_pair* pair = level->pairs[p];
                // Each member restarts unbooked at a cost of 1000000, so no cost from an earlier
                // booking is carried over.
                for (int32_t m = 0; pair && pair->members && m < pair->member_count; ++m)
                    if (ls_set_member* member = pair->members[m]) member->cost = 1000000.0f, member->booked = 0;
            }
        }
    }
    return 0;
}

// Files the caller's areas as ready-made keywords of the data nodes and marks found keywords that
// lie mostly inside them. It needs the data groups, so it runs after the data search; a node that
// has none by then is skipped. Keywords added before a failure stay filed.
ocr_status ls_keywords_add_caller_areas(const ocr_document_structure* doc, const ls_meta_logical_structure* meta,
                                        ls_node_keywords* lists, const ocr_rect* areas, int32_t count) {
    if (!meta || !meta->nodes || !lists || !areas) return 0;
    for (int32_t i = 0; i < meta->node_count; ++i) {
        const ls_meta_node* node = meta->nodes[i];
        ls_node_keywords& l = lists[i];
        if (!node || node->kind != 0 || node->type != 1 || l.data_group_count <= 0 || !l.data_groups) continue;
        for (int32_t a = 0; a < count; ++a) {
            ocr_rect area = areas[a];
            const ocr_doc_block** found = nullptr;
            int32_t n = 0;
            if (ocr_status st = ls_find_overlapping_areas(doc, &area, &found, &n)) return st;
            // Only the number of overlapping areas is wanted, so the list goes at once; the count
            // feeds cell_no, area_count and no_area below.
            LS_FREE(found);
            ls_keyword* k = LS_ALLOC(ls_keyword, 1);
            if (!k) return 0x10001u;
            k->area = k->e_area = area;
            k->rate = 10000.0f;
            k->cell_no = n;
            k->area_count = n;
            k->no_area = n == 0 ? 1 : 0;
            // Origin 2 marks a caller area; the loop further down uses it to leave such keywords
            // unflagged, including the one just added.
            k->origin = 2;
            // The area names no candidate, so it goes into the first data group even when the node
            // has several.
            ls_keyword_group* g = l.data_groups[0];
            k->data_group = g;
            if (!append(g->keywords, g->keyword_count, k)) {
                LS_FREE(k);
                return 0x10001u;
            }
            if (!append(l.keywords, l.keyword_count, k)) {
                // Takes the keyword back out of the group before freeing it, since the group would
                // otherwise keep a dangling pointer.
                g->keywords[--g->keyword_count] = nullptr;
                LS_FREE(k);
                return 0x10001u;
            }
            for (int32_t j = 0; l.keywords && j < l.keyword_count; ++j) {
                ls_keyword* other = l.keywords[j];
                if (!other || other->origin == 2) continue;
                uint16_t share = 0, of_area = 0;
                ls_rect_shares(other->area, area, &share, &of_area);
                // Only the first share counts, and the limit is strict: 851 sets the flag, 850
                // does not.
                if (share > 850) other->flags |= 0x80u;
            }
        }
    }
    return 0;
}

// For nodes being read again in a partial run, flags the keywords that the node's existing records
// already cover. It is the last check of the pass and changes nothing but flags.
ocr_status ls_flag_covered_keywords(const ls_logical_tree* tree, const ls_meta_logical_structure* meta,
                                    ls_node_keywords* lists) {
    if (!tree || !tree->nodes || !meta || !lists) return 0;
    // A negative node count is raised to 0 before the unsigned conversion; -1 would otherwise
    // become 4294967295 and the tree's count alone would bound the loop.
    const uint32_t n = std::min<uint32_t>(tree->node_count, uint32_t(std::max(meta->node_count, 0)));
    for (uint32_t i = 0; i < n; ++i) {
        const ls_logical_node* node = tree->nodes[i];
        if (!node || node->rerecognize != 1) continue;
        const ls_node_keywords& l = lists[i];
        for (int32_t k = 0; l.keywords && k < l.keyword_count; ++k) {
            ls_keyword* kw = l.keywords[k];
            if (!kw) continue;
            uint16_t sum = 0;
            // The node's records: those it is connected to, else its first candidate's.
            ls_char_info* const* records = node->connected;
            uint32_t count = node->connected_count;
            if (!records && node->candidates && node->candidate_count > 0 && node->candidates[0])
                records = node->candidates[0]->chars, count = uint32_t(std::max(node->candidates[0]->char_count, 0));
            for (uint32_t r = 0; records && r < count; ++r) {
                const ls_char_info* info = records[r];
                if (!info) continue;
                uint16_t share = 0, other = 0;
                ls_rect_shares(kw->area, ocr_rect{info->left, info->top, info->right, info->bottom}, &share, &other);
                // Shares add up over the records, so several partial covers can flag a keyword
                // together: 300 and 250 make 550, which is above the limit of 500, though neither
                // is alone.
                sum = uint16_t(sum + share);
            }
            if (sum > 500) kw->flags |= 0x1000u;
        }
    }
    return 0;
}

namespace {

// Takes the pointer and count by reference and resets both, so the owner is left with an empty
// list that can be released again.
void free_labels(ext_data_label*& labels, int32_t& count) {
    for (int32_t l = 0; labels && l < count; ++l) {
        LS_FREE(labels[l].text);
        LS_FREE(labels[l].categories);
        LS_FREE(labels[l].codes);
    }
    LS_FREE(labels);
    labels = nullptr;
    count = 0;
}

// Frees the arrays inside each extract and then the extract array. The characters of these
// extracts are stored by value in chars, so one free per extract covers them.
void free_ex_extracts(ext_ex_extract_info*& infos, int32_t& count) {
    for (int32_t i = 0; infos && i < count; ++i) {
        LS_FREE(infos[i].chars);
        LS_FREE(infos[i].marks_a);
        LS_FREE(infos[i].marks_b);
    }
    LS_FREE(infos);
    infos = nullptr;
    count = 0;
}

// Version-1 extracts borrow the document's characters: only the pointer block goes.
void free_v1_extracts(ext_word_extract*& infos, int32_t& count) {
    for (int32_t i = 0; infos && i < count; ++i) {
        LS_FREE(infos[i].chars);
        LS_FREE(infos[i].char_values);
        LS_FREE(infos[i].marks_a);
        LS_FREE(infos[i].marks_b);
    }
    LS_FREE(infos);
    infos = nullptr;
    count = 0;
}

}  // namespace

// Releases what the version-2 sets hold and resets each to an empty set. The sets array itself
// stays with the caller, which frees it separately, as release_sets in the version-2 pass does.
ocr_status ls_free_keyword_sets(ext_ex_keyword_set* sets, int32_t count) {
    for (int32_t s = 0; sets && s < count; ++s) {
        ext_ex_keyword_set& set = sets[s];
        for (int32_t i = 0; set.items && i < set.item_count; ++i) {
            LS_FREE(set.items[i].keyword);
            free_ex_extracts(set.items[i].extract_infos, set.items[i].extract_info_count);
        }
        LS_FREE(set.items);
        for (int32_t i = 0; set.data && i < set.data_count; ++i) {
            free_labels(set.data[i].labels, set.data[i].label_count);
            free_ex_extracts(set.data[i].extract_infos, set.data[i].extract_info_count);
        }
        LS_FREE(set.data);
        set = ext_ex_keyword_set{};
    }
    return 0;
}

// Drops only the extracts and leaves labels and entries in place, so the same entries can serve
// the next search.
ocr_status ls_free_data_extracts(ext_ex_data_entry* entries, int32_t count) {
    for (int32_t i = 0; entries && i < count; ++i) free_ex_extracts(entries[i].extract_infos, entries[i].extract_info_count);
    return 0;
}

// The version-1 counterpart of ls_free_keyword_sets. The extract type differs, having char_values
// and borrowed characters, so the two functions cannot be exchanged.
ocr_status ls_ext_free_keyword_sets(ext_keyword_set* sets, int32_t count) {
    for (int32_t s = 0; sets && s < count; ++s) {
        ext_keyword_set& set = sets[s];
        for (int32_t i = 0; set.items && i < set.item_count; ++i) {
            LS_FREE(set.items[i].keyword);
            free_v1_extracts(set.items[i].extract_infos, set.items[i].extract_info_count);
        }
        LS_FREE(set.items);
        for (int32_t i = 0; set.data && i < set.data_count; ++i) {
            free_labels(set.data[i].labels, set.data[i].label_count);
            free_v1_extracts(set.data[i].extract_infos, set.data[i].extract_info_count);
        }
        LS_FREE(set.data);
        set = ext_keyword_set{};
    }
    return 0;
}

// ---- The version-2 pass.
namespace {

constexpr int32_t kDefaultLevels = 2;
// Offsets added to the edges of a found item keyword to get the search box for its data. Negative
// values reach left and up, so the default box extends further right and down than left and up.
constexpr int32_t kDefaultLeft = -500, kDefaultTop = -100, kDefaultRight = 1000, kDefaultBottom = 400;

// Kind 0 nodes take part in the search; the type, tested separately, then tells item nodes (0)
// from data nodes (1).
bool takes_part(const ls_meta_node* node) { return node && node->kind == 0; }

// The character records of a tree node: those it is connected to, else its first
// candidate's.
void node_records(const ls_logical_node* node, ls_char_info* const** records, uint32_t* count) {
    *records = node->connected;
    *count = node->connected ? node->connected_count : 0;
    if (!node->connected && node->candidates && node->candidate_count > 0 && node->candidates[0]) {
        *records = node->candidates[0]->chars;
        *count = uint32_t(std::max(node->candidates[0]->char_count, 0));
    }
}

// A node array in the tree is what makes a run partial; a tree that was only allocated for a new
// result does not count.
bool partial(const ls_logical_tree* tree) { return tree && tree->nodes; }

// Item node i is searched: always without a tree node array, else when its tree node is to
// be read again.
bool searched(const ls_logical_tree* tree, int32_t i) {
    // In a partial run a node outside the tree's range, or with an empty slot, is not searched.
    // For example, node 7 of the definition is skipped when the tree holds 5 nodes.
    if (!partial(tree)) return true;
    if (uint32_t(i) >= tree->node_count || !tree->nodes[i]) return false;
    return tree->nodes[i]->rerecognize != 0;
}

// Gives the data or the item candidate count of a string, with null and negative counts taken as
// 0, so loops and index sums can use it unchecked.
int32_t candidates_of(const ls_meta_string* s, bool data) { return s ? std::max(data ? s->data_count : s->item_count, 0) : 0; }

// Zero means unset, so an attribute cannot ask for an offset or level count of exactly 0; it gets
// the default instead.
int32_t or_default(int32_t v, int32_t d) { return v ? v : d; }

// The box of the characters; characters with a zero right or bottom edge leave the left and
// top alone.
ocr_rect char_box(ocr_doc_char* const* chars, int32_t count) {
    // Starts inverted so the first usable character sets the edges. With no characters the result
    // stays inverted, left and top at 0xFFFF and right and bottom at 0.
    ocr_rect r{0xFFFF, 0xFFFF, 0, 0};
    for (int32_t i = 0; chars && i < count; ++i) {
        const ocr_doc_char* c = chars[i];
        if (!c) continue;
        if (c->rect.right != 0 && c->rect.bottom != 0) {
            r.left = std::min(r.left, c->rect.left);
            r.top = std::min(r.top, c->rect.top);
        }
        r.right = std::max(r.right, c->rect.right);
        r.bottom = std::max(r.bottom, c->rect.bottom);
    }
    return r;
}

// Null can mean either nothing to copy or no memory, so failed tells them apart. It is only ever
// set, never cleared, which lets a caller make several copies and test once.
int32_t* copy_ints(const int32_t* from, int32_t n, bool* failed) {
    if (!from || n <= 0) return nullptr;
    int32_t* to = LS_ALLOC(int32_t, n);
    if (!to) {
        *failed = true;
        return nullptr;
    }
    std::copy(from, from + n, to);
    return to;
}

// Reports failure through the flag in the same way as copy_ints, and gives null without failure
// for an empty length.
int32_t* ones(int32_t n, bool* failed) {
    if (n <= 0) return nullptr;
    int32_t* to = LS_ALLOC(int32_t, n);
    if (!to) {
        *failed = true;
        return nullptr;
    }
    std::fill(to, to + n, 1);
    return to;
}

// Files a new keyword in the record's list and the group; nothing kept on a refusal.
ocr_status file_keyword(ls_node_keywords& record, ls_keyword_group* group, ls_keyword* k) {
    // The function takes over the keyword: once it returns an error the keyword is freed and the
    // caller must not touch it. Both lists refer to the same object, which is why a failed second
    // append first undoes the record's entry.
    if (!append(record.keywords, record.keyword_count, k)) {
        ls_free_keyword_contents(k);
        LS_FREE(k);
        return 0x10001u;
    }
    if (!append(group->keywords, group->keyword_count, k)) {
        record.keywords[--record.keyword_count] = nullptr;
        ls_free_keyword_contents(k);
        LS_FREE(k);
        return 0x10001u;
    }
    return 0;
}

// Creates a group and lists it in one step. Null means out of memory, and then the list is as it
// was and the group is already freed.
ls_keyword_group* new_group(ls_keyword_group**& groups, int32_t& count) {
    ls_keyword_group* g = LS_ALLOC(ls_keyword_group, 1);
    if (!g) return nullptr;
    if (!append(groups, count, g)) {
        LS_FREE(g);
        return nullptr;
    }
    return g;
}

// One keyword per extract of the entry, in the group.
ocr_status file_extracts(ls_node_keywords& record, ls_keyword_group* group, const ext_ex_extract_info* infos,
                         int32_t count, bool data) {
    // Keywords are filed in extract order, which search_around relies on when it pairs extract i
    // with keyword i of the group. Those filed before a failure remain in the record.
    for (int32_t e = 0; infos && e < count; ++e) {
        ls_keyword* k = nullptr;
        if (ocr_status st = ls_keyword_from_extract(&infos[e], &k)) return st;
        (data ? k->data_group : k->item_group) = group;
        if (ocr_status st = file_keyword(record, group, k)) return st;
    }
    return 0;
}

// The data groups of a record: one per candidate, made once.
ocr_status make_data_groups(ls_node_keywords& record, const std::vector<ls_meta_logical_data*>& candidates) {
    // A data node can be searched many times, and each search adds its keywords to these same
    // groups; making them again would double the list.
    if (record.data_groups) return 0;
    for (ls_meta_logical_data* d : candidates) {
        ls_keyword_group* g = new_group(record.data_groups, record.data_group_count);
        if (!g) return 0x10001u;
        g->candidate.data = d;
    }
    return 0;
}

// Entry j of the set belongs to group j, because both follow the candidate order. The loop stops
// at the shorter of the two, so surplus entries are not filed.
ocr_status add_data(ls_node_keywords& record, const std::vector<ls_meta_logical_data*>& candidates,
                    ext_ex_keyword_set& set) {
    if (ocr_status st = make_data_groups(record, candidates)) return st;
    for (int32_t j = 0; set.data && j < set.data_count && j < record.data_group_count; ++j)
        if (ocr_status st = file_extracts(record, record.data_groups[j], set.data[j].extract_infos,
                                          set.data[j].extract_info_count, true))
            return st;
    return 0;
}

// Flattens the candidates of all the node's strings into one list in string order. With strings of
// 2 and 3 data candidates, the second string's first one gets index 2, and the group index follows
// this numbering.
std::vector<ls_meta_logical_data*> node_data_candidates(const ls_meta_node* node) {
    std::vector<ls_meta_logical_data*> out;
    for (int32_t s = 0; node->strings && s < node->string_count; ++s)
        for (int32_t k = 0; k < candidates_of(node->strings[s], true); ++k) out.push_back(&node->strings[s]->data[k]);
    return out;
}

// The whole search: the run's fixed arguments and what it searches with.
struct pass_run {
    const ocr_document_input* input;
    const void* params;
    ocr_document_structure* doc;
    const ls_meta_logical_structure* meta;
    ls_node_keywords* records;
    ext_ex_keyword_set* sets;
    ocr_rect page;
    // Owned by search_and_check, which allocates the list before the searches and frees it right
    // after them; the searches only read it.
    ocr_rect* excluded = nullptr;
    int32_t excluded_count = 0;
    int32_t mode;

    // One search of D's data entries, its filing and the release of the extracts.
    ocr_status search(int32_t d, const ocr_rect& box) {
        // Searches one box for the data entries of node d. The entries are passed as a temporary
        // pointer list, and the hits are turned into keywords of record d, which gathers them over
        // repeated calls.
        ext_ex_keyword_set& set = sets[d];
        if (!set.data || set.data_count <= 0) return 0;
        ext_ex_data_entry** entries = LS_ALLOC(ext_ex_data_entry*, set.data_count);
        if (!entries) return 0x10001u;
        for (int32_t j = 0; j < set.data_count; ++j) entries[j] = &set.data[j];
        ocr_status st = extract_data_for_item(input, params, doc, &box, 1, excluded, excluded_count, entries,
                                              set.data_count, mode);
        LS_FREE(entries);
        if (!st) st = ls_keywords_add_node_data(records[d], meta->nodes[d], set);
        // Runs whether or not the search and filing succeeded. The keywords hold their own copies,
        // and the emptied entries keep a later search from filing the same hits again.
        ls_free_data_extracts(set.data, set.data_count);
        return st;
    }
};

// Sums are made in 32 bits and limited to the page before narrowing to 16 bits. An edge at 300
// with offset -500 gives -200, which becomes the page's left edge instead of wrapping to a large
// value.
ocr_rect clip_to(const ocr_rect& page, int32_t l, int32_t t, int32_t r, int32_t b) {
    const auto u16 = [](int32_t v) { return uint16_t(std::clamp(v, 0, 0xFFFF)); };
    return ocr_rect{u16(std::max<int32_t>(page.left, l)), u16(std::max<int32_t>(page.top, t)),
                    u16(std::min<int32_t>(page.right, r)), u16(std::min<int32_t>(page.bottom, b))};
}

// Mode 0 search of D around the keywords of X.
ocr_status search_around(pass_run& run, int32_t x, int32_t d) {
    const ls_meta_node* dn = run.meta->nodes[d];
    const ls_attr_position* own = dn->attributes.position;
    // The box starts from the node's own offsets and is then widened to contain those of each data
    // candidate. It can only grow: if the node asks for -200 on the left and a candidate sets
    // nothing, the candidate's default gives -500.
    int32_t left = or_default(own ? own->min_dx : 0, kDefaultLeft);
    int32_t top = or_default(own ? own->min_dy : 0, kDefaultTop);
    int32_t right = or_default(own ? own->max_dx : 0, kDefaultRight);
    int32_t bottom = or_default(own ? own->max_dy : 0, kDefaultBottom);
    for (const ls_meta_logical_data* c : node_data_candidates(dn)) {
        const ls_attr_position* p = c->attributes.position;
        left = std::min(left, or_default(p ? p->min_dx : 0, kDefaultLeft));
        top = std::min(top, or_default(p ? p->min_dy : 0, kDefaultTop));
        right = std::max(right, or_default(p ? p->max_dx : 0, kDefaultRight));
        bottom = std::max(bottom, or_default(p ? p->max_dy : 0, kDefaultBottom));
    }
    ext_ex_keyword_set& xs = run.sets[x];
    const ls_node_keywords& xr = run.records[x];
    // Item entry j and item group j stand for the same candidate, since the groups were made in
    // entry order.
    for (int32_t j = 0; xs.items && j < xs.item_count && j < xr.item_group_count; ++j) {
        const ls_keyword_group* g = xr.item_groups[j];
        const ext_ex_item_entry& entry = xs.items[j];
        for (int32_t i = 0; entry.extract_infos && i < entry.extract_info_count && g && i < g->keyword_count; ++i) {
            const ls_keyword* k = g->keywords[i];
            // A keyword with any flag set is not used as a starting point, so no data is searched
            // around it.
            if (!k || k->flags != 0) continue;
            const ocr_rect& e = entry.extract_infos[i].e_area;
            // Built on the extract's e_area rather than on the filed keyword's, which is why the
            // sets must outlive the data search.
            const ocr_rect around = clip_to(run.page, e.left + left, e.top + top, e.right + right, e.bottom + bottom);
            if (ocr_status st = run.search(d, around)) return st;
            if (k->area_count == 1 && k->areas && k->areas[0]) {
                const ocr_rect& a = k->areas[0]->rect;
                // When the keyword lies in exactly one area, the strip below that area is searched
                // too, at the area's full width. With the area's bottom at 900 and a bottom offset
                // of 400 it runs from 900 to 1300, or to the page's end if that comes first.
                const ocr_rect band{a.left, a.bottom, a.right,
                                    uint16_t(std::min<int32_t>(run.page.bottom, int32_t(a.bottom) + bottom))};
                if (ocr_status st = run.search(d, band)) return st;
            }
        }
    }
    return 0;
}

// D lies at most the search levels of its relation block below X.
bool below_within(const ls_meta_node* d, const ls_meta_node* x) {
    const ls_attr_position* p = d->attributes.position;
    const int32_t levels = or_default(p ? p->f22 : 0, kDefaultLevels);
    const ls_meta_node* a = d;
    // Climbs one parent per step. With the default of 2 levels the parent and the grandparent
    // match but the next ancestor does not; the climb also ends at the root.
    for (int32_t step = 0; step < levels && a; ++step) {
        a = a->parent;
        if (a == x) return true;
    }
    return false;
}

// Pairs each searched item node with the data nodes that depend on it and picks the search box by
// mode. Whether the data node itself is to be read again is not tested; only the item node X is.
ocr_status data_search(pass_run& run, const ls_logical_tree* tree) {
    const ls_meta_logical_structure* meta = run.meta;
    for (int32_t x = 0; x < meta->node_count; ++x) {
        const ls_meta_node* xn = meta->nodes[x];
        if (!takes_part(xn) || xn->type != 0 || !searched(tree, x)) continue;
        for (int32_t d = 0; d < meta->node_count; ++d) {
            const ls_meta_node* dn = meta->nodes[d];
            if (!takes_part(dn) || dn->type != 1) continue;
            const ls_attr_position* p = dn->attributes.position;
            ocr_status st = 0;
            // Outside mode 0 the data of a direct child is looked for on the whole page, and
            // deeper descendants are not searched.
            if (run.mode != 0) {
                if (dn->parent == xn) st = run.search(d, run.page);
            } else if (dn->parent == xn && p && p->f20 == 1) {
                // In mode 0, f20 equal to 1 on a direct child asks for the whole page as well.
                // This test has to precede below_within, which is also true for a direct child and
                // would narrow the search to the surroundings of the keywords.
                st = run.search(d, run.page);
            } else if (below_within(dn, xn)) {
                st = search_around(run, x, d);
            }
            if (st) return st;
        }
    }
    return 0;
}

// Classes have no item keyword to start from, so each is searched over the whole page. Their sets
// and records follow those of the nodes: with 10 nodes, class 2 is at index 12.
ocr_status class_search(pass_run& run) {
    const ls_meta_logical_structure* meta = run.meta;
    for (int32_t c = 0; meta->classes && c < meta->class_count; ++c) {
        ext_ex_keyword_set& set = run.sets[meta->node_count + c];
        if (!set.data || set.data_count <= 0) continue;
        ext_ex_data_entry** entries = LS_ALLOC(ext_ex_data_entry*, set.data_count);
        if (!entries) return 0x10001u;
        for (int32_t j = 0; j < set.data_count; ++j) entries[j] = &set.data[j];
        ocr_status st = extract_data_for_item(run.input, run.params, run.doc, &run.page, 1, run.excluded,
                                              run.excluded_count, entries, set.data_count, run.mode);
        LS_FREE(entries);
        if (!st) st = ls_keywords_add_class_data(run.records[meta->node_count + c], meta->classes[c], set);
        // As in the node search, the extracts are released before the status is looked at, so a
        // failure leaves none behind.
        ls_free_data_extracts(set.data, set.data_count);
        if (st) return st;
    }
    return 0;
}

// Steps 7 to 10 over the filed item keywords.
ocr_status search_and_check(pass_run& run, const ls_logical_tree* tree, ls_state* state, const ocr_rect* areas,
                            int32_t area_count) {
    ls_state_header* head = ls_state_head(state);
    // A missing state header or list, or a negative count, is taken as no excluded areas.
    const int32_t held = head && head->excluded_areas ? std::max(head->excluded_area_count, 0) : 0;
    run.excluded = LS_ALLOC(ocr_rect, held + 1);
    if (!run.excluded) return 0x10001u;
    if (held) std::copy(head->excluded_areas, head->excluded_areas + held, run.excluded);
    run.excluded_count = held + 1;
    ocr_status st = data_search(run, tree);
    if (!st) st = class_search(run);
    // The list is needed only by the two searches, and it is freed before their status is tested
    // so that both outcomes release it.
    LS_FREE(run.excluded);
    run.excluded = nullptr;
    if (st) return st;
    ocr_document_structure* doc = run.doc;
    const ls_meta_logical_structure* meta = run.meta;
    ls_node_keywords* records = run.records;
    // The checks depend on this order. They change the filed keywords in place, and each one works
    // on what the previous one left.
    if ((st = ls_trim_tall_chars(doc, meta, state, records))) return st;
    if ((st = ls_make_set2_data_chars(doc, meta, state, records))) return st;
    // Caller areas count only in mode 3. They are added before the data area step, so that step
    // sees them along with the keywords that were found.
    if (run.mode == 3 && (st = ls_keywords_add_caller_areas(doc, meta, records, areas, area_count))) return st;
    if ((st = ls_make_set2_data_areas(doc, meta, records))) return st;
    if ((st = ls_extend_wildcards_v2(doc, meta, state, records))) return st;
    if ((st = ls_make_set2_extend_items(doc, meta, state, records))) return st;
    if ((st = ls_make_set2_trim_wildcards(doc, meta, state, records))) return st;
    // Comes last so that it measures the keyword areas as the extending and trimming steps have
    // left them.
    if (partial(tree)) st = ls_flag_covered_keywords(tree, meta, records);
    return st;
}

// Takes the image's corners when there is an image, otherwise the rectangle of the document's root
// block, and an empty rectangle if neither exists.
ocr_rect page_area(const ocr_document_input* input, const ocr_document_structure* doc) {
    if (input && input->image)
        return ocr_rect{input->image->start_x, input->image->start_y, input->image->end_x, input->image->end_y};
    return doc && doc->root ? doc->root->rect : ocr_rect{};
}

}  // namespace

// Rebuilds an extract from a record of the tree, so a node that is not read again can go through
// the same filing as fresh hits. The output is written only on success, and its arrays then belong
// to the caller.
ocr_status ls_extract_from_char_info(const ls_char_info* info, ext_ex_extract_info* out) {
    if (!info || !out) return 0x10000u;
    ext_ex_extract_info e{};
    e.area = ocr_rect{info->left, info->top, info->right, info->bottom};
    // The record's count is unsigned, so it is capped at the largest signed value to keep n from
    // turning negative.
    const int32_t n = int32_t(std::min<uint32_t>(info->char_count, 0x7FFFFFFF));
    e.e_area = char_box(info->chars, n);
    bool failed = false;
    if (n > 0) {
        e.chars = LS_ALLOC(ext_ex_char, n);
        failed = !e.chars;
    }
    e.marks_a = ones(n, &failed);
    e.marks_b = ones(n, &failed);
    // A single test covers all three allocations, since the flag stays set once any of them has
    // failed.
    if (failed) {
        LS_FREE(e.chars);
        LS_FREE(e.marks_a);
        LS_FREE(e.marks_b);
        return 0x10001u;
    }
    for (int32_t i = 0; i < n; ++i) {
        const ocr_doc_char* c = info->chars ? info->chars[i] : nullptr;
        if (!c) {
            // A gap keeps its position, so the characters and both mark arrays still line up by
            // index.
            e.chars[i].missing = 1;
            continue;
        }
        e.chars[i].record = *c;
        e.chars[i].unowned = 1;  // a copy the tree holds: no page record behind it
    }
    e.num = n;
    e.mark_a_count = e.mark_b_count = n;
    // These are fixed values for a kept record; the tree's own rate is not carried over.
    e.rate = 1.0f;
    e.lineage = 1;
    e.cell_no = int32_t(std::min<uint32_t>(info->cell_count, 0x7FFFFFFF));
    *out = e;
    return 0;
}

// Makes a keyword with its own copies of the marks and characters, so the extract can be freed
// right afterwards. On failure all of it is released and out stays null.
ocr_status ls_keyword_from_extract(const ext_ex_extract_info* e, ls_keyword** out) {
    if (!e || !out) return 0x10000u;
    *out = nullptr;
    ls_keyword* k = LS_ALLOC(ls_keyword, 1);
    if (!k) return 0x10001u;
    k->area = e->area;
    k->e_area = e->e_area;
    k->w_num = e->w_num;
    k->rate = e->rate;
    k->lineage = e->lineage;
    k->cell_no = e->cell_no;
    k->tate = e->tate;
    bool failed = false;
    k->part_marks = copy_ints(e->marks_a, e->mark_a_count, &failed);
    // The count follows the copy, so a null or empty source gives 0 and never a length without an
    // array.
    k->part_mark_count = k->part_marks ? e->mark_a_count : 0;
    k->char_marks = copy_ints(e->marks_b, e->mark_b_count, &failed);
    k->char_mark_count = k->char_marks ? e->mark_b_count : 0;
    const int32_t n = e->chars ? std::max(e->num, 0) : 0;
    if (!failed && n > 0) {
        k->chars = LS_ALLOC(ls_keyword_char*, n);
        k->char_values = LS_ALLOC(int32_t, n);
        failed = !k->chars || !k->char_values;
        // Set only when both arrays exist, so a failed allocation does not give the keyword a
        // length for arrays it lacks.
        if (!failed) k->num = n;
    }
    for (int32_t i = 0; !failed && i < n; ++i) {
        const ext_ex_char& x = e->chars[i];
        if (x.missing) {
            // 0xFFFF marks a position without a character; no character record is made for it.
            k->char_values[i] = 0xFFFF;
            continue;
        }
        ls_keyword_char* c = LS_ALLOC(ls_keyword_char, 1);
        if (!c) {
            failed = true;
            break;
        }
        *c = x.record;
        // The owner and the line are the page record's, never the copy's.
        c->block = x.source_record ? x.source_record->block : nullptr;
        // Without a source record, as for characters copied from the tree, both block and line
        // become null rather than keeping what the copy held.
        c->line = x.source_record ? x.source_record->line : nullptr;
        k->chars[i] = c;
        // An unowned character gets the value 0 because its rank does not come from a reading of
        // this page.
        k->char_values[i] = x.unowned ? 0 : x.rank;
    }
    if (failed) {
        ls_free_keyword_contents(k);
        LS_FREE(k);
        return 0x10001u;
    }
    *out = k;
    return 0;
}

// Makes one group per item candidate across all the node's strings and files that candidate's
// extracts in it. Groups are made even for candidates without hits, so the group index stays equal
// to the entry index.
ocr_status ls_keywords_make_item_groups(const ls_meta_logical_structure* meta, ext_ex_keyword_set* sets,
                                        ls_node_keywords* records) {
    if (!meta || !meta->nodes || !sets || !records) return 0;
    for (int32_t i = 0; i < meta->node_count; ++i) {
        const ls_meta_node* node = meta->nodes[i];
        ext_ex_keyword_set& set = sets[i];
        if (!takes_part(node) || !set.items || set.item_count <= 0) continue;
        ls_node_keywords& record = records[i];
        // Runs on over the strings without restarting. With strings of 2 and 3 candidates, the
        // second string uses entries 2 to 4.
        int32_t j = 0;
        for (int32_t s = 0; node->strings && s < node->string_count; ++s) {
            for (int32_t c = 0; c < candidates_of(node->strings[s], false); ++c, ++j) {
                ls_keyword_group* g = new_group(record.item_groups, record.item_group_count);
                if (!g) return 0x10001u;
                g->candidate.item = &node->strings[s]->items[c];
                // Candidates beyond the set's entries still get a group, but it stays empty.
                if (j < set.item_count)
                    if (ocr_status st = file_extracts(record, g, set.items[j].extract_infos,
                                                      set.items[j].extract_info_count, false))
                        return st;
            }
        }
    }
    return 0;
}

ocr_status ls_keywords_add_node_data(ls_node_keywords& record, const ls_meta_node* node, ext_ex_keyword_set& set) {
    if (!node) return 0;
    return add_data(record, node_data_candidates(node), set);
}

ocr_status ls_keywords_add_class_data(ls_node_keywords& record, const ls_meta_class* cls, ext_ex_keyword_set& set) {
    if (!cls) return 0;
    std::vector<ls_meta_logical_data*> candidates;
    // A class lists its candidates directly, without strings, so the index in entries is also the
    // group index.
    for (int32_t k = 0; cls->entries && k < cls->entry_count; ++k) candidates.push_back(&cls->entries[k]);
    return add_data(record, candidates, set);
}

// In a partial run, replaces the extracts of each node that is not read again with its one
// existing record. It runs after the item extraction and before the groups are made, so the kept
// record is filed like an ordinary hit.
ocr_status ls_keep_fixed_nodes(const ls_logical_tree* tree, const ls_meta_logical_structure* meta,
                               ext_ex_keyword_set* sets) {
    if (!partial(tree) || !meta || !meta->nodes || !sets) return 0;
    const int32_t n = int32_t(std::min<uint32_t>(tree->node_count, uint32_t(std::max(meta->node_count, 0))));
    // Every fixed node is checked before any entry changes.
    struct fixed {
        const ls_char_info* info;
        ext_ex_extract_info** infos;
        int32_t* count;
    };
    std::vector<fixed> found;
    for (int32_t i = 0; i < n; ++i) {
        const ls_logical_node* t = tree->nodes[i];
        const ls_meta_node* node = meta->nodes[i];
        if (!t || t->rerecognize != 0 || !node) continue;
        ls_char_info* const* records = nullptr;
        uint32_t count = 0;
        node_records(t, &records, &count);
        // A fixed node must have settled on a single record; more than one is refused, while a
        // node without any is passed over.
        if (count > 1) return 0x10000u;
        if (count == 0 || !records || !records[0]) continue;
        const ls_char_info* info = records[0];
        const bool data = node->type == 1;
        // Turns the record's string number, counted from 1, and its candidate number, counted from
        // 0, into a flat entry index. With strings of 3 and 2 candidates, string 2 and candidate 1
        // give 3 + 1 = 4.
        int32_t index = std::max(info->meta_id_no, 0);
        for (int32_t s = 0; node->strings && s < node->string_count && s < info->meta_st_no - 1; ++s)
            index += candidates_of(node->strings[s], data);
        ext_ex_keyword_set& set = sets[i];
        if (data) {
            // An index past the entries means the tree does not fit this definition, so the call
            // is refused while the sets are still unchanged.
            if (!set.data || index >= set.data_count) return 0x10000u;
            found.push_back({info, &set.data[index].extract_infos, &set.data[index].extract_info_count});
        } else {
            if (!set.items || index >= set.item_count) return 0x10000u;
            found.push_back({info, &set.items[index].extract_infos, &set.items[index].extract_info_count});
        }
    }
    for (const fixed& f : found) {
        ext_ex_extract_info* one = LS_ALLOC(ext_ex_extract_info, 1);
        if (!one) return 0x10001u;
        // The new extract is complete before the old ones are freed, so a failure here leaves the
        // entry with its previous extracts.
        if (ocr_status st = ls_extract_from_char_info(f.info, one)) {
            LS_FREE(one);
            return st;
        }
        free_ex_extracts(*f.infos, *f.count);
        *f.infos = one;
        *f.count = 1;
    }
    return 0;
}

// Builds the search sets from the definition, extracts items, files them as keywords, then
// searches for the data around them and runs the checks. The sets live only during this call; the
// records go to the caller through out, also when a later stage fails, and the caller has to
// release them.
ocr_status ls_keyword_pass_v2(const ocr_document_input* input, const void* params, ocr_document_structure* doc,
                              const ls_meta_logical_structure* meta, ls_logical_tree* tree, ls_state* state,
                              ls_node_keywords** out, const ocr_rect* areas, int32_t area_count, int32_t mode) {
    if (out) *out = nullptr;
    if (!doc || !meta || !out || meta->node_count < 0 || meta->class_count < 0 || (meta->node_count && !meta->nodes))
        return 0x10000u;
    ext_ex_keyword_set* sets = nullptr;
    int32_t nodes = 0, classes = 0;
    ocr_status st = ext_set_zuvoocr_keyword_from_meta(meta, &sets, &nodes, &classes, mode);
    // Computed from the counts reported by the builder, even when it failed, so that release_sets
    // covers whatever was made.
    const int32_t set_count = std::max(nodes, 0) + std::max(classes, 0);
    const auto release_sets = [&] {
        ls_free_keyword_sets(sets, set_count);
        LS_FREE(sets);
    };
    // The rest of the pass indexes the sets by the definition's own counts, so a mismatch has to
    // stop it here.
    if (!st && (nodes != meta->node_count || classes != meta->class_count || (set_count && !sets))) st = 0x10000u;
    if (st) {
        release_sets();
        return st;
    }
    // The records do not exist yet and are filled in below; the excluded list stays empty until
    // search_and_check builds it.
    pass_run run{input, params, doc, meta, nullptr, sets, page_area(input, doc), nullptr, 0, mode};

    // Item extraction over every searched item node.
    std::vector<ext_ex_item_entry*> items;
    for (int32_t i = 0; i < meta->node_count; ++i) {
        const ls_meta_node* node = meta->nodes[i];
        if (!takes_part(node) || node->type != 0 || !searched(tree, i)) continue;
        // Pointers into the sets are collected, so the extraction writes its hits straight into
        // the entries that the grouping reads later.
        for (int32_t j = 0; sets[i].items && j < sets[i].item_count; ++j) items.push_back(&sets[i].items[j]);
    }
    // One slot more than needed keeps the request above zero when no item node is searched.
    ext_ex_item_entry** list = LS_ALLOC(ext_ex_item_entry*, items.size() + 1);
    if (!list) {
        st = 0x10001u;
    } else {
        std::copy(items.begin(), items.end(), list);
        st = extract_items_all(input, params, doc, list, int32_t(items.size()), mode);
        LS_FREE(list);
    }
    if (!st && partial(tree)) st = ls_keep_fixed_nodes(tree, meta, sets);

    const int32_t total = meta->node_count + meta->class_count;
    // One record per node and then one per class, the same layout as the sets, so one index serves
    // both arrays.
    ls_node_keywords* records = total > 0 ? LS_ALLOC(ls_node_keywords, total) : nullptr;
    if (total > 0 && !records) {
        release_sets();
        return st ? st : 0x10001u;
    }
    *out = records;
    run.records = records;
    // From here each stage runs only if all before it succeeded. The groups must come first,
    // because the item steps and the data search work on the keywords filed in them.
    if (!st) st = ls_keywords_make_item_groups(meta, sets, records);
    if (!st) st = ls_make_set2_item_chars(doc, meta, state, records);
    if (!st) st = ls_make_set2_item_areas(doc, meta, records);
    if (!st) st = search_and_check(run, tree, state, areas, area_count);
    // Reached on success and failure alike; by now the data search, the last user of the extracts,
    // is over.
    release_sets();
    return st;
}
