// Link elimination of the second pipeline.
#include "ls_eliminate.h"

#include <algorithm>

#include "bookingarea.h"
#include "cells/doc_view.h"
#include "convert_record.h"

namespace {

constexpr int32_t kAncestorSteps = 100;

bool usable(const ls_set* s) { return s && s->state.flags == 0 && s->keyword && s->keyword->flags == 0; }
bool live(const ls_set_member* m) { return m && m->booked == 1; }

void shares(const ocr_rect& a, const ocr_rect& b, uint16_t* ra, uint16_t* rb) {
    ls_calculate_bookingarea(OCR_POINT(a.left, a.top), OCR_POINT(a.right, a.bottom), OCR_POINT(b.left, b.top),
                             OCR_POINT(b.right, b.bottom), ra, rb);
}
bool touches(const ocr_rect& a, const ocr_rect& b) {
    uint16_t ra = 0, rb = 0;
    shares(a, b, &ra, &rb);
    return ra || rb;
}
ocr_rect union_box(const ocr_rect& p, const ocr_rect& q) {
    return ocr_rect{std::min(p.left, q.left), std::min(p.top, q.top), std::max(p.right, q.right),
                    std::max(p.bottom, q.bottom)};
}
// For areas side by side: the gap between them.
ocr_rect box_between(const ocr_rect& p, const ocr_rect& q) {
    const uint16_t x_in = std::max(p.left, q.left), x_out = std::min(p.right, q.right);
    const uint16_t y_in = std::max(p.top, q.top), y_out = std::min(p.bottom, q.bottom);
    return ocr_rect{std::min(x_in, x_out), std::min(y_in, y_out), std::max(x_in, x_out), std::max(y_in, y_out)};
}
const ocr_rect& area_of(const ls_set* s) { return s->keyword->area; }

// Every pair of every level of every node.
template <class F>
void for_each_pair(ls_conversion* c, F f) {
    for (int32_t n = 0; c && c->nodes && n < c->node_count; ++n) {
        ls_conv_node* node = c->nodes[n];
        for (int32_t l = 0; node && node->levels && l < node->level_count; ++l) {
            ls_set_level* level = node->levels[l];
            for (int32_t p = 0; level && level->pairs && p < level->pair_count; ++p)
                if (level->pairs[p]) f(*node, *level, *level->pairs[p]);
        }
    }
}
ls_set_member* member_at(const ls_set_pair& p, int32_t i) {
    return p.members && i >= 0 && i < p.member_count ? p.members[i] : nullptr;
}

bool descends_from(const ls_conv_node* d, const ls_conv_node* ancestor) {
    const ls_conv_node* n = d ? d->parent : nullptr;
    for (int32_t step = 0; n && step < kAncestorSteps; ++step, n = n->parent)
        if (n == ancestor) return true;
    return false;
}

}  // namespace

ocr_status ls_eliminate_across_areas(ocr_document_structure* document, ls_conversion* conversion) {
    const ocr_doc_view view{document};
    if (view.area_count() <= 1) return 0;
    for_each_pair(conversion, [&](ls_conv_node&, ls_set_level&, ls_set_pair& pair) {
        const ls_set* a = pair.ancestor_set;
        if (!a || !a->keyword) return;
        for (int32_t i = 0; i < pair.member_count; ++i) {
            ls_set_member* m = member_at(pair, i);
            const ls_set* s = m ? m->own_set : nullptr;
            if (!live(m) || !s || !s->keyword) continue;
            const ls_keyword& x = *s->keyword;
            const ls_keyword& y = *a->keyword;
            if (x.origin != 0 || y.origin != 0 || x.no_area != 1 || y.no_area != 1) continue;
            const ocr_rect u = union_box(x.area, y.area);
            int64_t covered = 0;
            for (uint32_t k = 1; k < view.area_count(); ++k) {
                const ocr_doc_block* area = view.area(k);
                if (!area) continue;
                uint16_t c = 0, other = 0;
                shares(u, ocr_doc_view::rect(area), &c, &other);
                int32_t left = c;
                for (uint32_t e = 0; e < ocr_doc_view::excluded_count(area); ++e) {
                    uint16_t ex = 0;
                    shares(u, ocr_doc_view::excluded(area)[e], &ex, &other);
                    if (ex <= left) left -= ex;
                }
                covered += left;
            }
            if (covered > 0) m->booked = 0;
        }
    });
    return 0;
}

ocr_status ls_eliminate_nearer_own(ocr_document_structure*, ls_conversion* conversion) {
    for_each_pair(conversion, [&](ls_conv_node&, ls_set_level&, ls_set_pair& pair) {
        const ls_set* a = pair.ancestor_set;
        if (!usable(a)) return;
        for (int32_t i = 0; i < pair.member_count; ++i) {
            ls_set_member* m = member_at(pair, i);
            if (!live(m) || !usable(m->own_set)) continue;
            const ocr_rect u1 = union_box(area_of(a), area_of(m->own_set));
            for (int32_t k = 0; k < pair.member_count && m->booked == 1; ++k) {
                const ls_set_member* m2 = member_at(pair, k);
                if (k == i || !live(m2) || !usable(m2->own_set) || !touches(area_of(m2->own_set), u1)) continue;
                const ocr_rect u2 = union_box(area_of(a), area_of(m2->own_set));
                if (!touches(area_of(m->own_set), u2)) m->booked = 0;
            }
        }
    });
    return 0;
}

ocr_status ls_eliminate_nearer_anchor(ocr_document_structure*, ls_conversion* conversion) {
    for_each_pair(conversion, [&](ls_conv_node&, ls_set_level& level, ls_set_pair& pair) {
        const ls_set* a = pair.ancestor_set;
        if (!usable(a)) return;
        for (int32_t l = 0; l < pair.member_count; ++l) {
            ls_set_member* m = member_at(pair, l);
            if (!live(m) || !usable(m->own_set)) continue;
            const ls_set* s = m->own_set;
            const ocr_rect u1 = union_box(area_of(a), area_of(s));
            for (int32_t p = 0; p < level.pair_count && m->booked == 1; ++p) {
                const ls_set_pair* other = level.pairs ? level.pairs[p] : nullptr;
                if (!other || other == &pair || !usable(other->ancestor_set)) continue;
                const ls_set_member* same = member_at(*other, l);
                if (!live(same) || same->own_set != s) continue;
                const ocr_rect& b = area_of(other->ancestor_set);
                if (!touches(b, u1)) continue;
                if (!touches(area_of(a), union_box(area_of(s), b))) m->booked = 0;
            }
        }
    });
    return 0;
}

ocr_status ls_eliminate_cut_links(ls_conversion* conversion) {
    for_each_pair(conversion, [&](ls_conv_node& node, ls_set_level&, ls_set_pair& pair) {
        if (node.state.decided) return;
        const ls_set* a = pair.ancestor_set;
        const ls_conv_node* owner = a && a->level ? a->level->node : nullptr;
        if (!a || !a->keyword || !owner || !owner->state.decided || owner->state.chosen_set != a) return;
        for (int32_t i = 0; i < pair.member_count; ++i) {
            ls_set_member* m = member_at(pair, i);
            if (!live(m) || !usable(m->own_set)) continue;
            const ocr_rect between = box_between(area_of(a), area_of(m->own_set));
            for (int32_t d = 0; d < conversion->node_count && m->booked == 1; ++d) {
                const ls_conv_node* other = conversion->nodes[d];
                if (!other || other == owner || !other->state.decided || !other->state.chosen_set ||
                    !other->state.chosen_set->keyword)
                    continue;
                if (touches(other->state.chosen_set->keyword->area, between) && !descends_from(other, owner))
                    m->booked = 0;
            }
        }
    });
    return 0;
}
