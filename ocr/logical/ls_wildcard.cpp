// Wildcard extension of data keywords (both pipelines), the trimming of over-tall
// characters (version 2) and the per-keyword character edits.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "core/extraction_helpers.h"
#include "keyword_checks.h"
#include "logical_alloc.h"
#include "make_params.h"
#include "word_extract.h"

namespace {

// Multiples of the character height used when the definition gives no positive value of its own.
// At a height of 20 they make a gap limit of 30, an alignment limit of 26 and a height limit of
// 100.
constexpr float kGapFactor = 1.5f, kAlignFactor = 1.3f, kHeightFactor = 5.0f;

// The fields of a keyword or an extract that the edits change; the characters of a
// version-1 extract are the document's (borrowed), those of a keyword its own copies.
struct edit_view {
    // The members are references, so a view passed by value still changes the keyword or extract
    // it was made from, and it must not outlive that object.
    ocr_doc_char**& chars;
    int32_t*& values;
    int32_t& num;
    int32_t& w_num;
    int32_t*& part_marks;
    int32_t& part_mark_count;
    int32_t*& char_marks;
    int32_t& char_mark_count;
    ocr_rect& area;
    ocr_rect& e_area;
    // Decides whether add copies a character and whether remove_at frees it; the two must agree,
    // or a document character would be freed through an extract.
    bool owns;
};

edit_view view_of(ls_keyword* k) {
    return {k->chars, k->char_values, k->num, k->w_num, k->part_marks, k->part_mark_count, k->char_marks,
            k->char_mark_count, k->area, k->e_area, true};
}
edit_view view_of(ext_word_extract* e) {
    return {e->chars, e->char_values, e->num, e->w_num, e->marks_a, e->mark_a_count, e->marks_b,
            e->mark_b_count, e->area, e->e_area, false};
}

// A rectangle whose right or bottom is 0 counts as having no position and is kept out of bounding
// boxes, height tests and alignment references.
bool has_corner(const ocr_rect& r) { return r.right != 0 && r.bottom != 0; }

// A copy of n entries with `value` put in at `at` (n + 1 entries); null when refused.
template <class T>
T* inserted(const T* list, int32_t n, int32_t at, T value) {
    T* grown = LS_ALLOC(T, size_t(n) + 1);
    if (!grown) return nullptr;
    if (list && at > 0) memcpy(grown, list, size_t(at) * sizeof(T));
    grown[at] = value;
    if (list && n > at) memcpy(grown + at + 1, list + at, size_t(n - at) * sizeof(T));
    return grown;
}
// A copy of n entries without entry `at` (n - 1 entries, at least one slot); null when refused.
template <class T>
T* removed(const T* list, int32_t n, int32_t at) {
    // Removing the sole entry still asks for one slot, so a null result means a refusal and not an
    // empty list.
    T* kept = LS_ALLOC(T, n > 1 ? size_t(n) - 1 : 1);
    if (!kept) return nullptr;
    if (list && at > 0) memcpy(kept, list, size_t(std::min(at, n)) * sizeof(T));
    if (list && n > at + 1) memcpy(kept + at, list + at + 1, size_t(n - at - 1) * sizeof(T));
    return kept;
}

// Puts one character at the front or the end and keeps the parallel arrays in step: value 0 and
// character mark 2 go in at the same end. All new arrays are made before an old one is freed, so a
// refusal returns 0x10001 with the target unchanged.
ocr_status add(edit_view v, const ocr_doc_char* c, bool front) {
    if (!c) return 0x10000u;
    const int32_t n = v.chars ? std::max(v.num, 0) : 0;
    // Missing arrays count as empty, so the first character added to a keyword without values or
    // marks creates both lists with one entry.
    const int32_t vn = v.values ? n : 0;
    const int32_t mn = v.char_marks ? std::max(v.char_mark_count, 0) : 0;
    ocr_doc_char* entry = const_cast<ocr_doc_char*>(c);
    // A keyword gets its own copy because remove_at frees what it takes out; an extract stores the
    // document's pointer itself, which is why the const is cast away.
    if (v.owns) {
        entry = LS_ALLOC(ocr_doc_char, 1);
        if (!entry) return 0x10001u;
        *entry = *c;
    }
    ocr_doc_char** chars = inserted<ocr_doc_char*>(v.chars, n, front ? 0 : n, entry);
    int32_t* values = inserted<int32_t>(v.values, vn, front ? 0 : vn, 0);
    int32_t* marks = inserted<int32_t>(v.char_marks, mn, front ? 0 : mn, 2);
    if (!chars || !values || !marks) {
        LS_FREE(chars);
        LS_FREE(values);
        LS_FREE(marks);
        if (v.owns) LS_FREE(entry);
        return 0x10001u;
    }
    LS_FREE(v.chars);
    LS_FREE(v.values);
    LS_FREE(v.char_marks);
    v.chars = chars, v.values = values, v.char_marks = marks;
    v.num = n + 1;
    v.w_num += 1;
    v.char_mark_count = mn + 1;
    // The part list keeps its length, since the new character joins the existing first or last
    // part; only that part's mark changes to 2.
    if (v.part_marks && v.part_mark_count > 0) v.part_marks[front ? 0 : v.part_mark_count - 1] = 2;
    // Only the side that grew moves horizontally, while top and bottom may both widen. The
    // extension loop depends on this, because the wider area is what its next scan measures from.
    for (ocr_rect* r : {&v.area, &v.e_area}) {
        if (front)
            r->left = std::min(r->left, c->rect.left);
        else
            r->right = std::max(r->right, c->rect.right);
        r->top = std::min(r->top, c->rect.top);
        r->bottom = std::max(r->bottom, c->rect.bottom);
    }
    return 0;
}

// Takes out character i and rebuilds both areas from the characters that remain, so an e_area that
// differed from area becomes equal to it. An index outside 0 to num - 1 answers 0x10000 and
// changes nothing.
ocr_status remove_at(edit_view v, int32_t i) {
    if (!v.chars || i < 0 || i >= v.num) return 0x10000u;
    // Starts inverted so that the first positioned character sets all four sides. If none remains,
    // the box stays 0xFFFF, 0xFFFF, 0, 0.
    ocr_rect box{0xFFFF, 0xFFFF, 0, 0};
    for (int32_t j = 0; j < v.num; ++j) {
        const ocr_doc_char* c = v.chars[j];
        if (j == i || !c || !has_corner(c->rect)) continue;
        box.left = std::min(box.left, c->rect.left);
        box.top = std::min(box.top, c->rect.top);
        box.right = std::max(box.right, c->rect.right);
        box.bottom = std::max(box.bottom, c->rect.bottom);
    }
    ocr_doc_char* gone = v.chars[i];
    // The last character needs no new arrays, so this path cannot run out of memory. The pointer
    // array is kept with a null slot and num 0, and the values are freed.
    if (v.num == 1) {
        if (v.owns) LS_FREE(gone);
        v.chars[0] = nullptr;
        LS_FREE(v.values);
        v.values = nullptr;
        v.num = 0;
        v.area = v.e_area = box;
        return 0;
    }
    // The kept arrays first: a refusal leaves the keyword whole.
    const int32_t mn = v.char_marks ? v.char_mark_count : 0;
    ocr_doc_char** chars = removed(v.chars, v.num, i);
    int32_t* values = v.values ? removed(v.values, v.num, i) : nullptr;
    // The mark list may be shorter than the character list; an index past its end leaves the marks
    // as they are.
    int32_t* marks = mn > 0 && i < mn ? removed(v.char_marks, mn, i) : nullptr;
    if (!chars || (v.values && !values) || (mn > 0 && i < mn && !marks)) {
        LS_FREE(chars);
        LS_FREE(values);
        LS_FREE(marks);
        return 0x10001u;
    }
    // Freed only now that every new array exists, since the old list still points to this
    // character until it is replaced.
    if (v.owns) LS_FREE(gone);
    LS_FREE(v.chars);
    v.chars = chars;
    if (v.values) {
        LS_FREE(v.values);
        v.values = values;
    }
    if (marks) {
        LS_FREE(v.char_marks);
        v.char_marks = marks;
        v.char_mark_count = mn - 1;
    }
    v.num -= 1;
    v.w_num -= 1;
    v.area = v.e_area = box;
    return 0;
}

// The layout area a character belongs to, or null; extension compares these pointers to stay
// inside one area.
const ocr_doc_area* block_of(const ocr_doc_char* c) { return c && c->block ? c->block->area : nullptr; }

struct wildcard_rule {
    bool leading = false, trailing = false;
};

bool has_mark8(const BYTE* marks, int32_t n) {
    for (int32_t i = 0; marks && i < n; ++i)
        if (marks[i] == 8) return true;
    return false;
}

// The leading star is looked for in the first string and the trailing one in the last, so a
// keyword of several strings grows only at its outer ends. A star counts only when its string also
// carries a mark 8 somewhere: "*AB" with such a mark extends to the left only, and a lone "*"
// extends both ways.
wildcard_rule rule_of(const char* first_text, const BYTE* first_marks, int32_t first_n, const char* last_text,
                      const BYTE* last_marks, int32_t last_n) {
    wildcard_rule r;
    r.leading = first_text && first_text[0] == '*' && has_mark8(first_marks, first_n);
    const size_t n = last_text ? strlen(last_text) : 0;
    r.trailing = n && last_text[n - 1] == '*' && has_mark8(last_marks, last_n);
    return r;
}

struct factors {
    float gap, align, height;  // times the character height
    bool v2;
};

// Grows the keyword or extract over the document characters next to it until a scan adds
// nothing.
template <class K>
ocr_status extend(const ocr_document_structure* doc, K* k, const wildcard_rule& rule, const factors& f) {
    edit_view v = view_of(k);
    for (int side = 0; side < 2; ++side) {
        const bool front = side == 0;
        if (front ? !rule.leading : !rule.trailing) continue;
        // Each round adds at most one character and then measures again. An added character moves
        // the area's edge to or past its own, so it no longer passes the gap test and cannot be
        // taken twice; this is what ends the loop.
        for (bool grew = true; grew;) {
            grew = false;
            // The references are the highest top and lowest bottom in rect2 over all positioned
            // characters, and own ends as the layout area of the last character that has one.
            int32_t top_ref = 0xFFFF, bottom_ref = 0;
            const ocr_doc_area* own = nullptr;
            for (int32_t i = 0; v.chars && i < v.num; ++i) {
                const ocr_doc_char* c = v.chars[i];
                if (!c) continue;
                if (block_of(c)) own = block_of(c);
                if (!has_corner(c->rect)) continue;
                top_ref = std::min<int32_t>(top_ref, c->rect2.top);
                bottom_ref = std::max<int32_t>(bottom_ref, c->rect2.bottom);
            }
            if (!own && !f.v2) break;  // version 1 does not extend a keyword without a block
            const int32_t n = doc && doc->chars ? int32_t(doc->char_count) : 0;
            for (int32_t s = 0; s < n && !grew; ++s) {
                // The leading side scans the document list from its end and the trailing side from
                // its start; the first character that passes every test is taken, even if a closer
                // one comes later in the list.
                const ocr_doc_char* c = doc->chars[front ? n - 1 - s : s];
                if (!c || !block_of(c)) continue;
                const ocr_rect& a = v.area;
                const int32_t cl = c->rect.left, cr = c->rect.right, ct = c->rect.top, cb = c->rect.bottom;
                // The character must lie strictly outside the area and nearer than the gap limit.
                // With a right edge at 100 and a limit of 30, a left edge from 101 to 129 passes
                // and 130 does not. A limit of 0, as with no character height, admits nothing.
                if (front ? !(cr < a.left && a.left < cr + f.gap) : !(a.right < cl && cl < a.right + f.gap)) continue;
                // Requires real vertical overlap with the area; rows that merely touch do not
                // count.
                if (!(ct < a.bottom && a.top < cb)) continue;
                // Both edges must agree with the references, so a character of much different size
                // on the same row is refused. With a limit of 26, a difference of 25 passes.
                if (!(std::abs(int32_t(c->rect2.bottom) - bottom_ref) < f.align &&
                      std::abs(int32_t(c->rect2.top) - top_ref) < f.align))
                    continue;
                if (f.v2 && !(float(cb - ct) < f.height)) continue;
                // A version-2 keyword without a layout area of its own may take only characters
                // that lie directly in the document's root area.
                if (block_of(c) != (own ? own : (doc->root))) continue;
                if (ocr_status st = add(v, c, front)) return st;
                grew = true;
            }
        }
    }
    return 0;
}

float char_height(const ls_state* state) { return state && state->char_height ? float(*state->char_height) : 0.0f; }

// Zero and negative settings count as not given.
float or_default(float v, float d) { return v > 0.0f ? v : d; }

struct data_candidate {
    const ls_meta_char_string* first = nullptr;
    const ls_meta_char_string* last = nullptr;
    bool permitted = false;
    const ls_attr_string* attr = nullptr;
};

// Gathers what the group's definition says about wildcards. Without candidate strings first and
// last stay null, which callers use as the sign to skip the group; with a single string both point
// to it.
data_candidate candidate_of(const ls_keyword_group* g) {
    data_candidate d;
    const ls_meta_logical_data* data = g ? g->candidate.data : nullptr;
    if (!data || !data->candidates || data->candidates->count <= 0 || !data->candidates->strings) return d;
    d.first = &data->candidates->strings[0];
    d.last = &data->candidates->strings[data->candidates->count - 1];
    d.permitted = data->owner && (data->owner->flags & 1u);
    d.attr = data->attributes.string;
    return d;
}

// The keyword lists are indexed over nodes and classes together, so the array passed in must hold
// at least this many entries. A negative count is taken as 0.
int32_t list_count(const ls_meta_logical_structure* meta) {
    return meta ? std::max(meta->node_count, 0) + std::max(meta->class_count, 0) : 0;
}

}  // namespace

ocr_status ls_keyword_append_char(ls_keyword* k, const ocr_doc_char* c) { return k ? add(view_of(k), c, false) : 0x10000u; }
ocr_status ls_keyword_prepend_char(ls_keyword* k, const ocr_doc_char* c) { return k ? add(view_of(k), c, true) : 0x10000u; }
ocr_status ls_keyword_remove_char(ls_keyword* k, int32_t i) { return k ? remove_at(view_of(k), i) : 0x10000u; }
ocr_status ls_extract_append_char(ext_word_extract* e, ocr_doc_char* c) { return e ? add(view_of(e), c, false) : 0x10000u; }
ocr_status ls_extract_prepend_char(ext_word_extract* e, ocr_doc_char* c) { return e ? add(view_of(e), c, true) : 0x10000u; }

// Drops characters taller than the limit from keywords of origin 0 whose first candidate string
// has a mark 8. Unlike the extension, it asks for neither a star nor the owner's permission flag.
ocr_status ls_trim_tall_chars(const ocr_document_structure*, const ls_meta_logical_structure* meta, ls_state* state,
                              ls_node_keywords* lists) {
    if (!lists) return 0;
    const float h = char_height(state);
    for (int32_t l = 0; l < list_count(meta); ++l)
        for (int32_t g = 0; lists[l].data_groups && g < lists[l].data_group_count; ++g) {
            ls_keyword_group* group = lists[l].data_groups[g];
            const data_candidate d = candidate_of(group);
            if (!group || !d.first || !has_mark8(d.first->categories, d.first->category_count)) continue;
            const float limit = or_default(d.attr ? d.attr->f16 : 0.0f, kHeightFactor) * h;
            for (int32_t k = 0; group->keywords && k < group->keyword_count; ++k) {
                ls_keyword* kw = group->keywords[k];
                if (!kw || kw->origin != 0) continue;
                for (int32_t i = 0; kw->chars && i < kw->num;) {
                    const ocr_doc_char* c = kw->chars[i];
                    // Strictly taller: at a limit of 100 a height of 100 stays and 101 goes. The
                    // version-2 extension is stricter and adds only heights below its limit.
                    if (c && has_corner(c->rect) && float(c->rect.bottom - c->rect.top) > limit) {
                        // The index is not advanced after a removal, because the next character
                        // has moved into this slot.
                        if (ocr_status st = ls_keyword_remove_char(kw, i)) return st;
                        if (kw->num == 0) break;
                    } else {
                        ++i;
                    }
                }
            }
        }
    return 0;
}

// Extends the keywords of origin 0 in groups whose data owner has flag bit 0 set. The group's
// attributes can replace each of the three factors separately; the rest keep their defaults.
ocr_status ls_extend_wildcards_v2(const ocr_document_structure* doc, const ls_meta_logical_structure* meta,
                                  ls_state* state, ls_node_keywords* lists) {
    if (!lists) return 0;
    const float h = char_height(state);
    for (int32_t l = 0; l < list_count(meta); ++l)
        for (int32_t g = 0; lists[l].data_groups && g < lists[l].data_group_count; ++g) {
            ls_keyword_group* group = lists[l].data_groups[g];
            const data_candidate d = candidate_of(group);
            if (!group || !d.first || !d.permitted) continue;
            const wildcard_rule rule = rule_of(d.first->text, d.first->categories, d.first->category_count,
                                               d.last->text, d.last->categories, d.last->category_count);
            const factors f{or_default(d.attr ? d.attr->f23 : 0.0f, kGapFactor) * h,
                            or_default(d.attr ? d.attr->f24 : 0.0f, kAlignFactor) * h,
                            or_default(d.attr ? d.attr->f16 : 0.0f, kHeightFactor) * h, true};
            for (int32_t k = 0; group->keywords && k < group->keyword_count; ++k) {
                ls_keyword* kw = group->keywords[k];
                if (!kw || kw->origin != 0) continue;
                if (ocr_status st = extend(doc, kw, rule, f)) return st;
            }
        }
    return 0;
}

ocr_status ls_extend_wildcards_v1(const ocr_document_structure* doc, const ls_params_v1* params, ls_state* state,
                                  ext_keyword_set* sets, int32_t count) {
    if (!sets) return 0;
    const float h = char_height(state);
    const ls_v1_characters* c = params ? params->characters : nullptr;
    // The height factor is 0 because version 1 skips the height test altogether; passing it with
    // v2 set would refuse every character with a height of 0 or more.
    const factors f{or_default(c ? c->f24 : 0.0f, kGapFactor) * h, or_default(c ? c->f25 : 0.0f, kAlignFactor) * h,
                    0.0f, false};
    for (int32_t s = 0; s < count; ++s) {
        // A version-1 data entry: its labels are the string parts (text, one mark byte per
        // character, their count), the third word is the connection word.
        for (int32_t e = 0; sets[s].data && e < sets[s].data_count; ++e) {
            ext_data_entry& entry = sets[s].data[e];
            if (entry.in_cell != 1 || !entry.labels || entry.label_count <= 0) continue;
            const ext_data_label& first = entry.labels[0];
            const ext_data_label& last = entry.labels[entry.label_count - 1];
            const wildcard_rule rule = rule_of(first.text, first.categories, first.category_count, last.text,
                                               last.categories, last.category_count);
            // The extracts are changed in place and only borrow the added characters, so the
            // document must outlive them.
            for (int32_t x = 0; entry.extract_infos && x < entry.extract_info_count; ++x)
                if (ocr_status st = extend(doc, &entry.extract_infos[x], rule, f)) return st;
        }
    }
    return 0;
}
