// Table groups of the second pipeline.
#include "ls_group_table2.h"

#include <algorithm>
#include <cstdlib>

#include "cells/cell_matrix.h"
#include "convert_record.h"
#include "keyword_records.h"
#include "ls_counting_booking2.h"
#include "ls_datarecord.h"
#include "ls_eliminate.h"
#include "logical_alloc.h"

namespace {

// Numbers neighbouring tables as groups, then settles which keyword set each node of the
// conversion tree gets. ls_group_table2_resolve works in rounds: it recomputes support, ranks and
// scores over the booked links between sets, lets each open node offer its best set, and decides
// at most one node. Each decision flags the competing sets, which changes the scores of the next
// round. The shared state lives in the sets and nodes themselves: flags only accumulate, while the
// scores of open nodes are reset each round. ls_bp2 decides clear-cut item nodes by bookings
// alone.
struct table_box {
    int32_t left, top, right, bottom;
};

// A missing edge array or an index past its end yields 0 for that side, so an incomplete matrix
// still gives a box.
table_box box_of(const ls_cell_matrix& m) {
    const auto edge = [](const uint16_t* edges, int16_t n, uint16_t i) { return edges && i < n ? int32_t(edges[i]) : 0; };
    return table_box{edge(m.x_edges, m.x_edge_count, m.start_x), edge(m.y_edges, m.y_edge_count, m.start_y),
                     edge(m.x_edges, m.x_edge_count, m.end_x), edge(m.y_edges, m.y_edge_count, m.end_y)};
}

// Bounds are given at the form resolution. Signed 64-bit, so negative bounds stay negative.
int32_t scaled(int32_t bound, int32_t page, int32_t form) {
    if (form <= 0) return bound;
    // The product is formed in 64 bits and the quotient truncates towards zero: a bound of 20 on a
    // 300 page with a 200 form becomes 30.
    return int32_t(int64_t(bound) * page / form);
}

// Top and bottom edges must agree within vtol, and the horizontal gap must lie between 0 and htol.
// Tables at 100 to 300 and 310 to 500 have a gap of 10 and pass with htol = 20; overlapping tables
// fail because both gaps are negative.
bool side_by_side(const table_box& a, const table_box& b, int32_t htol, int32_t vtol) {
    if (std::abs(b.top - a.top) > vtol || std::abs(b.bottom - a.bottom) > vtol) return false;
    const int32_t gap1 = a.left - b.right, gap2 = b.left - a.right;
    return (gap1 >= 0 && gap1 <= htol) || (gap2 >= 0 && gap2 <= htol);
}

}  // namespace

ocr_status ls_group_table2_group_tables(const ls_meta_logical_structure* definition, const ls_attribute* defaults,
                                        ls_state*, ls_node_keywords* sets, ls_cell_matrix* matrices,
                                        uint16_t count, int32_t resolution) {
    if (!matrices || count == 0) return 0;
    int32_t* labels = LS_ALLOC(int32_t, count);
    int32_t* renumbered = LS_ALLOC(int32_t, count);
    if (!labels || !renumbered) {
        LS_FREE(labels);
        LS_FREE(renumbered);
        return 0x10001u;
    }
    // Each table starts as its own group, so with grouping switched off every table still gets a
    // distinct number.
    for (int32_t i = 0; i < count; ++i) labels[i] = i;
    const ls_attr_cell* cell = defaults ? defaults->cell : nullptr;
    if (cell && cell->f1 == 1) {
        const int32_t form = defaults->general ? defaults->general->resolution : 0;
        // Without a page resolution the form's own is used, which leaves the bounds unscaled.
        const int32_t page = resolution > 0 ? resolution : form;
        const int32_t htol = scaled(cell->f2, page, form), vtol = scaled(cell->f3, page, form);
        for (int32_t i = 0; i < count; ++i)
            for (int32_t j = i + 1; j < count; ++j) {
                if (!side_by_side(box_of(matrices[i]), box_of(matrices[j]), htol, vtol)) continue;
                // While table i is handled, no other table can carry the label j, since j is
                // larger than i and labels come from tables up to i. Relabelling j alone is
                // therefore enough here.
                if (labels[j] == j) {
                    labels[j] = labels[i];
                } else if (labels[j] != labels[i]) {
                    // Table j already belongs to another group, so that whole group is renamed. If
                    // 0 and 2 are neighbours and then 1 and 2, the labels go from 0, 1, 0 to 1, 1,
                    // 1; changing only table 2 would tear it away from table 0.
                    const int32_t from = labels[j];
                    for (int32_t k = 0; k < count; ++k)
                        if (labels[k] == from) labels[k] = labels[i];
                }
            }
    }
    // Dense numbers in ascending order of the old labels (each below count).
    int32_t next = 0;
    // Labels 0, 0, 2, 3, 2 become 0, 0, 1, 2, 1.
    for (int32_t old = 0; old < count; ++old) {
        bool used = false;
        for (int32_t k = 0; k < count; ++k)
            if (labels[k] == old) renumbered[k] = next, used = true;
        if (used) ++next;
    }
    // sets is indexed by definition node, so it must hold at least node_count lists; without a
    // definition no keyword is touched.
    const int32_t lists = definition && definition->node_count > 0 ? definition->node_count : 0;
    for (int32_t n = 0; sets && n < lists; ++n) {
        const ls_node_keywords& list = sets[n];
        for (int32_t k = 0; list.keywords && k < list.keyword_count; ++k) {
            ls_keyword* kw = list.keywords[k];
            if (!kw || kw->area_count <= 0 || !kw->area_matrices || !kw->table_groups) continue;
            for (int32_t l = 0; l < kw->area_count; ++l) {
                const ls_cell_matrix* m = kw->area_matrices[l];
                // The matrix's position in the array gives its table number. An area whose matrix
                // lies outside the array keeps its present group.
                if (m >= matrices && m < matrices + count) kw->table_groups[l] = renumbered[m - matrices];
            }
        }
    }
    LS_FREE(labels);
    LS_FREE(renumbered);
    return 0;
}

namespace {

// The test most steps below rely on: any flag on the set or on its keyword takes the set out of
// the running, and so does a missing keyword.
bool usable(const ls_set* s) { return s && s->state.flags == 0 && s->keyword && s->keyword->flags == 0; }

}  // namespace

// Decides an open item node when exactly one usable set at level 0 has no usable item set booked
// against it. With three sets of which two are booked, the third is chosen; with two free sets the
// node stays open. The value 128 is nonzero, so later steps treat the node as decided.
ocr_status ls_bp2(ocr_document_structure*, ls_conversion* conversion) {
    for (int32_t i = 0; conversion && conversion->nodes && i < conversion->node_count; ++i) {
        ls_conv_node* n = conversion->nodes[i];
        if (!n || !n->meta_node || n->meta_node->type != 0 || n->state.decided) continue;
        if (!n->levels || n->level_count <= 0 || !n->levels[0]) continue;
        const ls_set_level& level = *n->levels[0];
        ls_set* only = nullptr;
        int32_t free_sets = 0;
        for (int32_t k = 0; level.sets && k < level.set_count; ++k) {
            ls_set* s = level.sets[k];
            if (!usable(s)) continue;
            bool booked = false;
            for (uint16_t b = 0; s->state.item_bookings && b < s->state.item_booking_count && !booked; ++b)
                booked = usable(s->state.item_bookings[b]);
            if (booked) continue;
            only = s;
            ++free_sets;
        }
        if (free_sets == 1) {
            n->state.chosen_set = only;
            n->state.decided = 128;
        }
    }
    return 0;
}

// Measures how far keyword k lies from the place in r that code selects. The middle codes measure
// from the box centre to the keyword's top or left edge, not to its centre: a box from 100 to 300
// and a keyword top at 180 give 20. Codes 1 and 256 leave the horizontal offset at 0, and an
// unlisted code leaves both at 0.
void ls_group_table2_position_offsets(const ocr_rect& r, const ocr_rect& k, uint32_t code, uint16_t* vertical,
                                      uint16_t* horizontal) {
    const auto centre = [](uint16_t a, uint16_t b) { return int32_t((int32_t(a) + b) / 2); };
    const auto absolute = [](int32_t v) { return uint16_t(v < 0 ? -v : v); };
    // The edge differences are unsigned 16-bit values, so a keyword reaching outside the box
    // counts as very far away: 10 - 15 becomes 65531.
    const uint16_t from_top = uint16_t(k.top - r.top), to_bottom = uint16_t(r.bottom - k.bottom);
    const uint16_t middle_row = absolute(centre(r.top, r.bottom) - k.top);
    const uint16_t from_left = uint16_t(k.left - r.left), to_right = uint16_t(r.right - k.right);
    const uint16_t middle_column = absolute(centre(r.left, r.right) - k.left);
    uint16_t v = 0, h = 0;
    switch (code) {
        case 1: v = from_top; break;
        case 2: v = from_top, h = from_left; break;
        case 4: v = from_top, h = middle_column; break;
        case 8: v = from_top, h = to_right; break;
        case 16:
        case 64: v = middle_row, h = middle_column; break;
        case 32: v = middle_row, h = from_left; break;
        case 128: v = middle_row, h = to_right; break;
        case 256: v = to_bottom; break;
        case 512: v = to_bottom, h = from_left; break;
        case 1024: v = to_bottom, h = middle_column; break;
        case 2048: v = to_bottom, h = to_right; break;
        default: break;
    }
    if (vertical) *vertical = v;
    if (horizontal) *horizontal = h;
}

// ---- The decision loop.

namespace {

// Bounds the tree walks and also ends reaches() should booked links lead in a circle.
constexpr int32_t kDepthLimit = 1000;

bool open_node(const ls_conv_node* n) { return n && !n->state.decided; }
bool is_item_node(const ls_conv_node* n) { return n && n->meta_node && n->meta_node->type == 0; }
const ls_conv_node* owner_of(const ls_set* s) { return s && s->level ? s->level->node : nullptr; }
float rate_of(const ls_set* s) { return s->keyword ? s->keyword->rate : 0.0f; }
// A set's own strength without its neighbours; it seeds both score directions and is divided out
// again in beliefs().
float evidence(const ls_set* s) { return rate_of(s) * s->state.score; }
// The skip test: a usable set of an open node, or the chosen set of a decided one.
bool passes(const ls_conv_node* n, const ls_set* s) {
    return n && s && (n->state.decided ? n->state.chosen_set == s : usable(s));
}
ls_set_level* level0(const ls_conv_node* n) { return n && n->levels && n->level_count > 0 ? n->levels[0] : nullptr; }
template <class F>
void each_set0(const ls_conv_node* n, F f) {
    ls_set_level* l = level0(n);
    for (int32_t i = 0; l && l->sets && i < l->set_count; ++i)
        if (l->sets[i]) f(l->sets[i]);
}
template <class F>
void each_member(const ls_conv_node* n, F f) {
    for (int32_t l = 0; n && n->levels && l < n->level_count; ++l) {
        ls_set_level* level = n->levels[l];
        for (int32_t p = 0; level && level->pairs && p < level->pair_count; ++p) {
            ls_set_pair* pair = level->pairs[p];
            for (int32_t m = 0; pair && pair->members && m < pair->member_count; ++m)
                if (pair->members[m]) f(*level, *pair, *pair->members[m]);
        }
    }
}
template <class F>
void each_descendant(const ls_conv_node* n, F f, int32_t depth = 0) {
    for (int32_t c = 0; n && n->children && c < n->child_count && depth < kDepthLimit; ++c) {
        f(n->children[c]);
        each_descendant(n->children[c], f, depth + 1);
    }
}
template <class F>
void post_order(ls_conv_node* n, F f, int32_t depth = 0) {
    if (!n || depth >= kDepthLimit) return;
    for (int32_t c = 0; n->children && c < n->child_count; ++c) post_order(n->children[c], f, depth + 1);
    f(n);
}
template <class F>
void pre_order(ls_conv_node* n, F f, int32_t depth = 0) {
    if (!n || depth >= kDepthLimit) return;
    f(n);
    for (int32_t c = 0; n->children && c < n->child_count; ++c) pre_order(n->children[c], f, depth + 1);
}

// The owner's type decides whether the item or the data group supplies the attributes; null means
// the set has no relation list.
const ls_attr_position* relation_block(const ls_set* s) {
    const ls_keyword* k = s->keyword;
    const bool item = is_item_node(owner_of(s));
    const ls_keyword_group* g = item ? k->item_group : k->data_group;
    if (!g) return nullptr;
    const ls_attribute* a = item ? (g->candidate.item ? &g->candidate.item->attributes : nullptr)
                                 : (g->candidate.data ? &g->candidate.data->attributes : nullptr);
    return a ? a->position : nullptr;
}
bool lists_meta(const ls_attr_position* r, const ls_conv_node* n) {
    for (int32_t i = 0; r && r->eliminate && n && i < r->eliminate_no; ++i)
        if (r->eliminate[i] == n->meta_node) return true;
    return false;
}
// Checked in both directions, because a listing on either side is enough to excuse a conflict
// between the two sets.
bool related(const ls_set* s, const ls_set* t) {
    return lists_meta(relation_block(s), owner_of(t)) || lists_meta(relation_block(t), owner_of(s));
}

// Climbs from start over booked links between usable sets until it meets target; a set reaches
// itself. each_member cannot stop early, so the found flag keeps the remaining members from
// starting further climbs.
bool reaches(const ls_set* target, const ls_set* start, int32_t depth = 0) {
    if (start == target) return true;
    if (depth >= kDepthLimit) return false;
    bool found = false;
    each_member(owner_of(start), [&](ls_set_level&, ls_set_pair& pair, ls_set_member& m) {
        if (!found && m.own_set == start && usable(start) && m.booked == 1 && usable(pair.ancestor_set))
            found = reaches(target, pair.ancestor_set, depth + 1);
    });
    return found;
}

// Drops a direct link when an earlier level already leads to the same ancestor. If C is linked to
// B on level 0 and to A on level 1, and B is linked to A, the link from C to A is cleared.
// Otherwise support() would count C for A twice, once directly and once through B.
void prune_links(ls_conv_node* n) {
    for (int32_t i = 0; n->levels && i < n->level_count; ++i) {
        ls_set_level* level = n->levels[i];
        for (int32_t p = 0; level && level->pairs && p < level->pair_count; ++p) {
            ls_set_pair* pair = level->pairs[p];
            for (int32_t m = 0; pair && pair->members && m < pair->member_count; ++m) {
                ls_set_member* mm = pair->members[m];
                if (!mm || mm->booked != 1 || !usable(mm->own_set) || !usable(pair->ancestor_set)) continue;
                for (int32_t l = 0; l < i && mm->booked == 1; ++l) {
                    ls_set_level* earlier = n->levels[l];
                    for (int32_t q = 0; earlier && earlier->pairs && q < earlier->pair_count && mm->booked == 1; ++q) {
                        ls_set_pair* other = earlier->pairs[q];
                        for (int32_t k = 0; other && other->members && k < other->member_count; ++k) {
                            const ls_set_member* m2 = other->members[k];
                            if (!m2 || m2->own_set != mm->own_set || m2->booked != 1 || !usable(other->ancestor_set))
                                continue;
                            // The climb starts at the ancestor of the earlier level. If both links
                            // name the same ancestor it succeeds at once, so a repeated link goes
                            // too.
                            if (reaches(pair->ancestor_set, other->ancestor_set)) {
                                mm->booked = 0;
                                break;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Decided nodes keep the scores they were decided with. For open nodes the reset is essential, as
// bottom_up adds to support_score and top_down takes maxima, so values of the last round would
// leak into this one.
void reset_scores(ls_conv_node* n) {
    if (!open_node(n)) return;
    for (int32_t l = 0; n->levels && l < n->level_count; ++l) {
        ls_set_level* level = n->levels[l];
        for (int32_t i = 0; level && level->sets && i < level->set_count; ++i)
            if (ls_set* s = level->sets[i])
                s->state.path_score = s->state.support_score = s->state.belief = 0.0f, s->state.support = 0,
                s->state.rank = 0;
    }
    each_member(n, [](ls_set_level&, ls_set_pair&, ls_set_member& m) { m.message = 0.0f, m.flags = 0; });
}

// Needs post order, since the support of the sets below must be final. Each descendant node adds
// only its best linked set, worth that set's support plus 2 for an item node or 1 otherwise. A
// data set under an item set gives the item 1, and the item then gives the set above it 1 + 2 = 3.
void support(ls_conv_node* n) {
    each_set0(n, [&](ls_set* s) {
        int32_t sum = 0;
        if (passes(n, s))
            each_descendant(n, [&](ls_conv_node* d) {
                int32_t best = 0;
                each_member(d, [&](ls_set_level&, ls_set_pair& pair, ls_set_member& m) {
                    if (pair.ancestor_set == s && m.booked == 1 && passes(d, m.own_set))
                        best = std::max(best, m.own_set->state.support + (is_item_node(d) ? 2 : 1));
                });
                sum += best;
            });
        s->state.support = sum;
        // The rank starts as the set's own support; rank() may raise it afterwards, so support
        // must have run for the whole tree first.
        s->state.rank = uint32_t(sum);
    });
}

// Hands ranks downwards in pre order, so a set takes over the highest rank among the sets it hangs
// from: a set of rank 2 linked under one of rank 5 becomes 5.
void rank(ls_conv_node* n) {
    each_set0(n, [&](ls_set* s) {
        if (!passes(n, s)) return;
        each_descendant(n, [&](ls_conv_node* d) {
            each_member(d, [&](ls_set_level&, ls_set_pair& pair, ls_set_member& m) {
                if (pair.ancestor_set == s && m.booked == 1 && passes(d, m.own_set))
                    m.own_set->state.rank = std::max(m.own_set->state.rank, s->state.rank);
            });
        });
    });
}
// Must follow rank() for the whole tree, because drop_outranked and offer compare sets with this
// node maximum.
void best_rank(ls_conv_node* n) {
    uint32_t best = 0;
    each_set0(n, [&](ls_set* s) { best = std::max(best, s->state.rank); });
    n->state.rank = best;
}

// A set is flagged when a node it is linked to has a better-ranked set, for example rank 3 against
// a node rank of 5. Flags survive reset_scores, so the set stays out in later rounds.
void drop_outranked(ls_conv_node* n) {
    each_set0(n, [&](ls_set* s) {
        each_descendant(n, [&](ls_conv_node* d) {
            // Tested again for each descendant, because the flag set below can disqualify s during
            // this very walk.
            if (!passes(n, s)) return;
            bool linked = false;
            each_member(d, [&](ls_set_level&, ls_set_pair& pair, ls_set_member& m) {
                linked = linked || (pair.ancestor_set == s && m.booked == 1);
            });
            if (linked && s->state.rank < d->state.rank) s->state.flags |= 0x20000400u;
        });
    });
}

// Passes path scores from ancestor sets to the sets linked below them, in pre order so the
// ancestor's value is complete. An ancestor score of 0.8, an own score of 0.5, a rate of 0.9 and a
// cost of 2 give a message of 0.18.
void top_down(ls_conv_node* n) {
    each_member(n, [&](ls_set_level&, ls_set_pair& pair, ls_set_member& m) {
        ls_set* a = pair.ancestor_set;
        ls_set* t = m.own_set;
        if (!usable(a) || !usable(t)) return;
        const ls_conv_node* up = owner_of(a);
        if (!(open_node(up) || (up && up->state.chosen_set == a)) || m.booked != 1) return;
        // A path score near zero means that nothing arrived from above, so the set starts a path
        // with its own evidence.
        if (a->state.path_score < 1e-5f) a->state.path_score = evidence(a);
        if (open_node(n) && m.cost != 0.0f) m.message = a->state.path_score * t->state.score * rate_of(t) / m.cost;
    });
    // The strongest message wins instead of a sum, so many weak links cannot outweigh one good
    // one. Pairs of level 0 are left out.
    for (int32_t l = 1; n->levels && l < n->level_count; ++l) {
        ls_set_level* level = n->levels[l];
        for (int32_t p = 0; level && level->pairs && p < level->pair_count; ++p)
            for (int32_t m = 0; level->pairs[p] && level->pairs[p]->members && m < level->pairs[p]->member_count; ++m) {
                ls_set_member* mm = level->pairs[p]->members[m];
                if (mm && mm->own_set) mm->own_set->state.path_score = std::max(mm->own_set->state.path_score, mm->message);
            }
    }
}

// The counterpart of top_down: collects support scores from the sets below, in post order. Each
// pair contributes only its best member while different pairs add up, so best values of 0.2 and
// 0.3 make 0.5.
void bottom_up(ls_conv_node* n) {
    each_descendant(n, [&](ls_conv_node* d) {
        for (int32_t l = 0; d->levels && l < d->level_count; ++l) {
            ls_set_level* level = d->levels[l];
            for (int32_t p = 0; level && level->pairs && p < level->pair_count; ++p) {
                ls_set_pair* pair = level->pairs[p];
                ls_set* s = pair ? pair->ancestor_set : nullptr;
                if (!s || owner_of(s) != n) continue;
                float best = 0.0f;
                for (int32_t m = 0; pair->members && m < pair->member_count; ++m) {
                    ls_set_member* mm = pair->members[m];
                    ls_set* t = mm ? mm->own_set : nullptr;
                    if (!t || !usable(t) || !usable(s) || mm->booked != 1 || !passes(d, t)) continue;
                    // A set with no support from below starts with its own evidence, otherwise the
                    // product would be 0 for every leaf.
                    if (t->state.support_score < 1e-8f) t->state.support_score = evidence(t);
                    if (open_node(n) && mm->cost != 0.0f)
                        best = std::max(best, rate_of(s) * s->state.score * t->state.support_score / mm->cost);
                }
                s->state.support_score += best;
            }
        }
    });
}

void beliefs(ls_conv_node* n) {
    if (!open_node(n)) return;
    each_set0(n, [&](ls_set* s) {
        const float e = evidence(s);
        // Both scores already contain the set's own evidence, so one share is divided out. With
        // evidence 0.5, support 0.5 and path 0.2 the belief is 0.2. A set without any links keeps
        // a support score of 0 and so a belief of 0.
        if (usable(s) && e != 0.0f) s->state.belief = s->state.support_score * s->state.path_score / e;
    });
}

// Picks the eligible set closest to the position its item attributes ask for. Ineligible sets keep
// the cost 1e10, which can never beat the starting value, so null comes back when none is
// eligible.
ls_set* pick_by_position(const ls_conv_node* n, const ocr_rect& text_box) {
    ls_set* winner = nullptr;
    ls_set* second = nullptr;
    double least = 1e10, next = 1e10;
    each_set0(n, [&](ls_set* s) {
        double cost = 1e10;
        if (is_item_node(n) && usable(s) && s->state.rank == n->state.rank && s->state.belief > 0.01f) {
            const ls_keyword_group* g = s->keyword->item_group;
            const ls_attribute* a = g && g->candidate.item ? &g->candidate.item->attributes : nullptr;
            const uint32_t code = a && a->position ? uint32_t(a->position->f17) : 0;
            uint16_t v = 0, h = 0;
            ls_group_table2_position_offsets(text_box, s->keyword->area, code, &v, &h);
            // f25 weighs the vertical offset against the horizontal one: 2.0 with offsets 10 and 5
            // costs 25. Without string attributes only the horizontal offset counts.
            cost = double(a && a->string ? a->string->f25 : 0.0f) * v + h;
        }
        if (cost < least) {
            next = least, second = winner;
            least = cost, winner = s;
        } else if (cost < next) {
            next = cost, second = s;
        }
    });
    if (!winner || least >= 1e9) return nullptr;
    const ls_keyword_group* g = winner->keyword->item_group;
    const ls_attribute* a = g && g->candidate.item ? &g->candidate.item->attributes : nullptr;
    const uint32_t code = a && a->position ? uint32_t(a->position->f17) : 0;
    // For code 1 the runner-up replaces the winner if both share some rows and its rate is higher
    // by more than 0.001; the vertical distance says little between keywords on one line.
    if (code == 1 && second && next < 1e9) {
        const ocr_rect& w = winner->keyword->area;
        const ocr_rect& o = second->keyword->area;
        if (o.top < w.bottom && w.top < o.bottom && rate_of(second) - rate_of(winner) > 0.001f) return second;
    }
    return winner;
}

// The strongest offers of one round; they are kept apart because an item is decided before any
// data node.
struct slots {
    ls_conv_node* item = nullptr;
    ls_conv_node* data = nullptr;
};

void offer(ls_conv_node* n, const ocr_rect& text_box, slots* slot) {
    if (!open_node(n)) return;
    ls_set* candidate = nullptr;
    each_set0(n, [&](ls_set* s) {
        // Only sets at the node's top rank with a belief above 0.01 compete, and the highest
        // belief wins; a tie keeps the earlier set.
        if (!usable(s) || n->state.rank == 0 || s->state.rank != n->state.rank || s->state.belief <= 0.01f) return;
        if (evidence(s) == 0.0f) return;
        if (!candidate || s->state.belief > candidate->state.belief) candidate = s;
    });
    const ls_attr_position* own = n->meta_node ? n->meta_node->attributes.position : nullptr;
    // For item nodes with a position code, the position replaces the choice by belief, even when
    // it yields no set at all.
    if (is_item_node(n) && own && own->f17) candidate = pick_by_position(n, text_box);
    if (!candidate) return;
    const bool item = is_item_node(n);
    ls_set** list = item ? candidate->state.item_bookings : candidate->state.data_bookings;
    const uint16_t count = item ? candidate->state.item_booking_count : candidate->state.data_booking_count;
    for (uint16_t b = 0; list && b < count; ++b) {
        const ls_set* t = list[b];
        if (!usable(candidate) || !usable(t)) continue;
        const ls_conv_node* tn = owner_of(t);
        bool conflict;
        // An item set yields to a booked rival whose node ranks higher, or to one of equal rank
        // with a better path score; data sets compare path scores only. One unexcused conflict
        // withdraws the node's offer for this round.
        if (item)
            conflict = (tn && n->state.rank < tn->state.rank) ||
                       (candidate->state.rank == t->state.rank && t->state.path_score > candidate->state.path_score);
        else
            conflict = t->state.path_score > candidate->state.path_score;
        if (conflict && !related(candidate, t)) return;
    }
    // Provisional until decide() runs: passes() and top_down consult chosen_set only once the node
    // is decided, and a later round may replace it.
    n->state.chosen_set = candidate;
    ls_conv_node*& s = item ? slot->item : slot->data;
    if (!s || s->state.chosen_set->state.path_score < candidate->state.path_score) s = n;
}

// Makes the offer final. The node's other usable sets are flagged, and so are sets of open nodes
// booked against the chosen one, unless a relation list on either side names the other's node.
void decide(ls_conv_node* n) {
    n->state.decided = 1;
    ls_set* chosen = n->state.chosen_set;
    each_set0(n, [&](ls_set* s) {
        if (s != chosen && usable(s)) s->state.flags = 0x800;
    });
    for (int kind = 0; kind < 2 && chosen; ++kind) {
        ls_set** list = kind == 0 ? chosen->state.item_bookings : chosen->state.data_bookings;
        const uint16_t count = kind == 0 ? chosen->state.item_booking_count : chosen->state.data_booking_count;
        for (uint16_t b = 0; list && b < count; ++b) {
            ls_set* t = list[b];
            if (!t || !open_node(owner_of(t)) || t->state.flags != 0) continue;
            if (lists_meta(relation_block(chosen), owner_of(t)) || lists_meta(relation_block(t), n)) continue;
            t->state.flags = 0x20000001u;
        }
    }
}

}  // namespace

// A null root falls back to the conversion's own. Links are pruned once up front, as support()
// relies on it. Every round decides at most one node, so node_count rounds are enough.
ocr_status ls_group_table2_resolve(ocr_document_structure* document, ls_conversion* conversion, ls_conv_node* root,
                                   const ls_meta_logical_structure* definition, ls_state* state,
                                   ls_cell_matrix* matrices, uint16_t count) {
    if (!conversion || !conversion->nodes || conversion->node_count <= 0) return 0;
    if (!root) root = conversion->root_node;
    if (!root) return 0;
    for (int32_t c = 0; root->children && c < root->child_count; ++c)
        pre_order(root->children[c], [](ls_conv_node* n) { prune_links(n); });
    for (int32_t r = 0; r < conversion->node_count; ++r) {
        // The order matters: ranks build on support, node maxima on ranks, and the elimination on
        // those maxima. Only then are scores computed, so sets dropped here no longer send any
        // messages.
        post_order(root, reset_scores);
        post_order(root, support);
        pre_order(root, [](ls_conv_node* n) { rank(n); });
        post_order(root, best_rank);
        post_order(root, drop_outranked);
        for (int32_t c = 0; root->children && c < root->child_count; ++c) {
            pre_order(root->children[c], top_down);
        }
        for (int32_t c = 0; root->children && c < root->child_count; ++c) post_order(root->children[c], bottom_up);
        // Beliefs multiply the results of both directions, so both walks have to be complete.
        for (int32_t c = 0; root->children && c < root->child_count; ++c) pre_order(root->children[c], beliefs);
        for (uint16_t k = 0; k < count; ++k) {
            ocr_status st = ls_datarecord_pair_repeats(document, conversion, &matrices[k]);
            if (!st) st = ls_datarecord_find_records(document, conversion, &matrices[k]);
            // An error returns at once; nodes decided in earlier rounds stay decided.
            if (st) return st;
        }
        ocr_rect text_box{};
        ls_tall_chars_box(document, &text_box, definition ? &definition->defaults : nullptr, state);
        slots slot;
        for (int32_t c = 0; root->children && c < root->child_count; ++c)
            pre_order(root->children[c], [&](ls_conv_node* n) { offer(n, text_box, &slot); });
        // The data offer is used only in a round without an item offer. With neither, r is set to
        // the limit, so the loop ends after the link cut below has run once more.
        if (slot.item && open_node(slot.item)) decide(slot.item);
        else if (slot.data && open_node(slot.data)) decide(slot.data);
        else r = conversion->node_count;
        ls_eliminate_cut_links(conversion);
    }
    return 0;
}
