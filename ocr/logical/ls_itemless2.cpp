// Item-less placement of the second pipeline.
#include "ls_itemless2.h"

#include <float.h>

#include "bookingarea.h"
#include "cells/ls_itemless.h"
#include "convert_record.h"
#include "logical_alloc.h"
#include "ls_convert.h"

namespace {

// Decides open nodes by how close a keyword lies to its expected place. Both public passes run the
// same routine and differ in which nodes take part, which candidate attributes are read and which
// code is written to decided. Each usable level-0 set is scored once into its state.belief,
// replacing what was there. Then one node is decided per round, the best score first, and every
// decision bars the keywords that overlap it from later rounds.
constexpr ocr_status kNoMemory = 0x10001u;

// The attribute sub-block of the keyword's candidate entry, or of its string when the entry
// has none.
template <class T>
const T* attribute_of(const ls_keyword* k, bool data, T* ls_attribute::*field) {
    const ls_attribute* entry = nullptr;
    const ls_meta_string* owner = nullptr;
    if (data && k->data_group && k->data_group->candidate.data) {
        entry = &k->data_group->candidate.data->attributes;
        owner = k->data_group->candidate.data->owner;
    } else if (!data && k->item_group && k->item_group->candidate.item) {
        entry = &k->item_group->candidate.item->attributes;
        owner = k->item_group->candidate.item->owner;
    }
    // The result is null when neither has the block, so position_score tests both of its blocks
    // before using them.
    if (entry && entry->*field) return entry->*field;
    return owner ? owner->attributes.*field : nullptr;
}

// The score is the reciprocal of a weighted squared distance, so it is not limited to 1. A keyword
// centre 21 units to the side at the right height, with sx 1, gives s = 441 / 21 = 21 and a score
// of about 0.048 before the size and prior factors.
float position_score(const ls_keyword* k, bool first, uint32_t a, uint32_t b, int32_t typical) {
    const ls_attr_position* rel = attribute_of(k, first, &ls_attribute::position);
    const ls_attr_string* chars = attribute_of(k, first, &ls_attribute::string);
    uint16_t x = 0, y = 0;
    float sx = 1, sy = 1;
    ls_itemless_expected_position(a, b, &x, &y, &sx, &sy, rel ? uint32_t(rel->f17) : 0u);
    const int32_t cx = k->area.left + (k->area.right - k->area.left) / 2;
    const int32_t cy = k->area.top + (k->area.bottom - k->area.top) / 2;
    const double dy = double(y) - cy, dx = double(x) - cx;
    double s = dy * dy / (21.0 * sy) + dx * dx / (21.0 * sx);
    int32_t e = 0, h = 0, ar = 0;
    ls_itemless2_mean_char_size(k, &e, &h, &ar);
    if (e >= 1) {
        const double f = typical, wf = chars ? chars->f24 : 0.0f;
        // The factor is smallest at a mean width of twice the typical height: with f 20, a width
        // of 40 gives 0.9000001 and a width of 20 gives 0.9000051. The difference matters only
        // between keywords at nearly the same distance. It divides by f, so both uses make sure
        // that f is above 0.
        const auto near = [&] { return ((2 * f - e) * (2 * f - e) / (2 * f * f) + 0.01) / 100000 + 0.9; };
        if (first) {
            // A keyword wider than both limits keeps its s unreduced and so scores lower than one
            // of normal size at the same distance.
            if (e <= 2 * f)
                s *= near();
            else if (e <= wf * f)
                s *= 0.9;
        } else {
            s *= e <= wf * f && f > 0 ? near() : 0.9;
        }
    }
    const int32_t prior = chars ? chars->prior : 0;
    // A prior of 2 halves s and so doubles the score; keywords with a rate of 0.01 or less get no
    // such gain.
    if (prior >= 1 && k->rate > 0.01f) s /= prior;
    // A keyword exactly on the expected point has s = 0 and gets FLT_MAX, and the cap keeps the
    // conversion from double to float in range.
    return s > 0 ? float(1.0 / s > FLT_MAX ? FLT_MAX : 1.0 / s) : FLT_MAX;
}

bool takes_part(const ls_conv_node* n, bool first) {
    if (!n || !n->meta_node || n->state.decided) return false;
    if (!first) return n->meta_node->type == 0 && n->child_count == 0;
    // The position block is read from the meta node itself, without the fallback to the owner that
    // attribute_of has.
    const ls_attr_position* rel = n->meta_node->attributes.position;
    return n->meta_node->type == 1 && rel && rel->f18 == 1 && n->parent && !n->parent->state.decided;
}

bool clear_of_decided(const ls_conversion* c, const ls_keyword* k) {
    // Every decided node counts, also those decided before this pass, so a keyword that overlaps a
    // chosen one is not used a second time.
    for (int32_t i = 0; i < c->node_count; ++i) {
        const ls_conv_node* n = c->nodes[i];
        const ls_set* s = n && n->state.decided ? n->state.chosen_set : nullptr;
        if (s && s->keyword && ls_rects_overlap(k->area, s->keyword->area)) return false;
    }
    return true;
}

ocr_status pass(const ocr_document_input* input, ls_conversion* c, ls_logical_tree* tree, ls_state* state, bool first) {
    if (!c || !c->nodes || c->node_count <= 0) return 0;
    const int32_t typical = state && state->char_height ? int32_t(*state->char_height) : 0;
    uint32_t a = 0, b = 0;
    ls_itemless_page_words(input, &a, &b);
    struct list {
        ls_set** sets;
        int32_t count;
    };
    // The lists must start out zeroed: nodes skipped below keep a count of 0 and so offer nothing
    // in the rounds.
    list* lists = LS_ALLOC(list, c->node_count);
    if (!lists) return kNoMemory;
    ocr_status st = 0;
    for (int32_t i = 0; st == 0 && i < c->node_count; ++i) {
        ls_conv_node* n = c->nodes[i];
        if (!takes_part(n, first) || !n->levels || n->level_count <= 0 || !n->levels[0]) continue;
        const ls_set_level* l0 = n->levels[0];
        if (!l0->sets || l0->set_count <= 0) continue;
        if (!(lists[i].sets = LS_ALLOC(ls_set*, l0->set_count))) {
            st = kNoMemory;
            break;
        }
        for (int32_t k = 0; k < l0->set_count; ++k) {
            ls_set* s = l0->sets[k];
            if (!s || s->state.flags || !s->keyword || s->keyword->flags || s->keyword->origin != 0) continue;
            s->state.belief = position_score(s->keyword, first, a, b, typical);
            lists[i].sets[lists[i].count++] = s;
        }
    }
    // Each round decides one node, so node_count rounds are enough.
    for (int32_t round = 0; st == 0 && round < c->node_count; ++round) {
        float best = -1;
        int32_t best_node = -1;
        ls_set* best_set = nullptr;
        for (int32_t i = 0; i < c->node_count; ++i) {
            if (!c->nodes[i] || c->nodes[i]->state.decided) continue;
            for (int32_t k = 0; k < lists[i].count; ++k) {
                ls_set* s = lists[i].sets[k];
                // The overlap test must be repeated in every round because each decision adds a
                // keyword to avoid. It runs only for a score above the best so far, and on a tie
                // the earlier set stays.
                if (s->state.belief > best && clear_of_decided(c, s->keyword)) {
                    best = s->state.belief;
                    best_node = i;
                    best_set = s;
                }
            }
        }
        if (!best_set || best <= 0) break;
        ls_conv_node* n = c->nodes[best_node];
        // The decision is written even when the tree has no matching node, so it still bars
        // overlapping keywords in later rounds.
        n->state.decided = int16_t(first ? 32 : 64);
        n->state.chosen_set = best_set;
        ls_logical_node* tn =
            tree && tree->nodes && uint32_t(best_node) < tree->node_count ? tree->nodes[best_node] : nullptr;
        if (!tn) continue;
        const ls_set_level* l0 = n->levels[0];
        if (l0 && l0->sets)
            st = ls_convert_prepend_candidate(best_set, tn, tree);
        else
            tn->candidates = nullptr;
    }
    // The lists are released after a failure too, while the decisions made up to then stay in the
    // conversion.
    for (int32_t i = 0; i < c->node_count; ++i) LS_FREE(lists[i].sets);
    LS_FREE(lists);
    return st;
}

}  // namespace

ocr_status ls_itemless2_mean_char_size(const ls_keyword* k, int32_t* width, int32_t* height, int32_t* area) {
    ls_itemless_mean_size(k ? k->chars : nullptr, k ? k->num : 0, width, height, area);
    return 0;
}

ocr_status ls_itemless2_first_pass(const ocr_document_input* input, ls_conversion* conversion, ls_logical_tree* tree,
                                   ls_state* state) {
    return pass(input, conversion, tree, state, true);
}

ocr_status ls_itemless2_second_pass(const ocr_document_input* input, ls_conversion* conversion,
                                    ls_logical_tree* tree, ls_state* state) {
    return pass(input, conversion, tree, state, false);
}
