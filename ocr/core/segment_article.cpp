/*
 * Groups the areas of a page into articles, one per leading title. segment_article_copy turns
 * result areas into elements and marks very thin text areas as rules,
 * segment_article_titles_by_size promotes text with large characters to titles,
 * segment_article_number spreads title numbers over neighbour links, and segment_article_collect
 * builds the output lists. The element array runs parallel to the area array, and an element's
 * article field holds the index of the title it belongs to, or its own index. Numbering builds the
 * links, cuts those that are too long or cross a rule, and frees them again.
 */
#include "segment_article.h"

#include <algorithm>
#include <vector>

#include "memcorewrapper.h"
#include "ocr_allocator.h"
#include "ocr_cc.h"

namespace {

template <class T>
using ocr_vector = std::vector<T, ocr_allocator<T>>;

bool is_rule(int16_t kind) { return kind == ARTICLE_HRULE || kind == ARTICLE_VRULE; }

void trace_box(std::FILE* trace, const char* prefix, uint32_t i, const segment_article_element& a) {
    if (!trace) return;
    std::fprintf(trace, "%s%u(%u,%u)-(%u,%u)%d\n", prefix, i, a.x1, a.y1, a.x2, a.y2, a.kind);
    // Flushing line by line keeps the trace complete up to the point where a run stops.
    std::fflush(trace);
}

enum class side { above, below, left, right };

// Per column (above, below) or row (left, right) of n's shared range, the nearest area wins;
// the winners form the list in index order.
bool build_list(const segment_article_element* e, uint32_t n, uint32_t self, side d, segment_article_list& out) {
    const segment_article_element& a = e[self];
    const bool vertical = d == side::above || d == side::below;
    const int lo = vertical ? a.x1 : a.y1;
    const int hi = vertical ? a.x2 : a.y2;
    // An inverted box has no range to share, so it gets no neighbours; this is not an error.
    if (hi < lo) return true;
    // One slot per column or row of the area, holding the index of the nearest area so far, or -1
    // for none.
    ocr_vector<int64_t> best(size_t(hi - lo + 1), -1);
    for (uint32_t i = 0; i < n; ++i) {
        if (i == self) continue;
        const segment_article_element& b = e[i];
        const int b_lo = vertical ? b.x1 : b.y1, b_hi = vertical ? b.x2 : b.y2;
        const int from = std::max(lo, b_lo), to = std::min(hi, b_hi);
        // At least two shared columns or rows are needed. Ranges 10 to 20 and 20 to 30 share only
        // 20, so they are not neighbours.
        if (to - from + 1 < 2) continue;
        bool beside = false;
        switch (d) {
            // Equal edges count as beside, so areas that touch are linked, while areas that
            // overlap further in this direction are not.
            case side::above: beside = b.y2 <= a.y1; break;
            case side::below: beside = b.y1 >= a.y2; break;
            case side::left: beside = b.x2 <= a.x1; break;
            case side::right: beside = b.x1 >= a.x2; break;
        }
        if (!beside) continue;
        // Above and left keep the largest far edge, below and right the smallest.
        const int key = vertical ? b.y2 : b.x2;
        // The end of the shared range is left out: a share of 10 to 12 claims slots 10 and 11.
        for (int c = from; c < to; ++c) {
            int64_t& w = best[size_t(c - lo)];
            if (w < 0) {
                w = i;
                continue;
            }
            const int wkey = vertical ? e[w].y2 : e[w].x2;
            // The comparison is strict, so on equal edges the area with the lower index keeps the
            // slot.
            if ((d == side::above || d == side::left) ? key > wkey : key < wkey) w = i;
        }
    }
    // Sorting puts the empty slots in front and brings repeats together, so an area that won many
    // columns appears once, in index order.
    std::sort(best.begin(), best.end());
    const auto last = std::unique(best.begin(), best.end());
    ocr_vector<int64_t> winners;
    for (auto it = best.begin(); it != last; ++it)
        if (*it >= 0) winners.push_back(*it);
    out = {};
    if (winners.empty()) return true;
    out.links = static_cast<segment_article_link*>(
        ocr_mem_calloc(winners.size(), sizeof(segment_article_link), OCR_MEM_HERE));
    // False means out of memory, while an area without neighbours returns true with an empty list.
    if (!out.links) return false;
    out.count = uint32_t(winners.size());
    for (size_t k = 0; k < winners.size(); ++k) {
        const segment_article_element& b = e[winners[k]];
        // The gap counts from 1 for touching edges: with a.y1 at 100 and b.y2 at 90 it is 11.
        int gap = 0;
        switch (d) {
            case side::above: gap = a.y1 - b.y2 + 1; break;
            case side::below: gap = b.y1 - a.y2 + 1; break;
            case side::left: gap = a.x1 - b.x2 + 1; break;
            case side::right: gap = b.x1 - a.x2 + 1; break;
        }
        // State 0 is an active link; cutting sets it to -1 and keeps the entry in the list.
        out.links[k] = {uint32_t(winners[k]), gap, 0};
    }
    return true;
}

// Depth-first search along left (or right) links for a vertical rule within reach of the
// edge x. An explicit stack with a visited mark: a page may hold areas that are each
// other's neighbours (zero-width areas in one column).
int64_t find_rule_beside(const segment_article_element* e, uint32_t n, const segment_article_links* links,
                         uint32_t from, bool left, int x, int r) {
    struct frame {
        uint32_t area, next;
    };
    ocr_vector<frame> stack{{from, 0}};
    ocr_vector<char> seen(n, 0);
    seen[from] = 1;
    while (!stack.empty()) {
        frame& f = stack.back();
        const segment_article_list& l = left ? links[f.area].left : links[f.area].right;
        if (f.next >= l.count) {
            stack.pop_back();
            continue;
        }
        // The position moves on before a push, because push_back may reallocate the stack and
        // leave f dangling.
        const uint32_t nb = l.links[f.next++].neighbour;
        const segment_article_element& b = e[nb];
        // Horizontal rules are neither a result nor a way through. Link states are not looked at,
        // so links already cut still lead onwards.
        if (b.kind == ARTICLE_HRULE) continue;
        // Reach is measured from the starting edge x, not from the area last visited, so a chain
        // of areas cannot extend it. With x at 500 and r at 200, a left neighbour ending at 290 is
        // 210 away and is skipped.
        if (left ? x - int(b.x2) > r : int(b.x1) - x > r) continue;
        // The first rule met in depth-first order is returned, which need not be the nearest one.
        if (b.kind == ARTICLE_VRULE) return nb;
        if (!seen[nb]) {
            seen[nb] = 1;
            stack.push_back({nb, 0});
        }
    }
    return -1;
}

// The first vertical rule among the right links, going on into neighbours whose article
// number equals the index of the area whose links are walked.
int64_t find_rule_in_article(const segment_article_element* e, uint32_t n, const segment_article_links* links,
                             uint32_t from) {
    struct frame {
        uint32_t area, next;
    };
    ocr_vector<frame> stack{{from, 0}};
    ocr_vector<char> seen(n, 0);
    seen[from] = 1;
    while (!stack.empty()) {
        frame& f = stack.back();
        const segment_article_list& l = links[f.area].right;
        if (f.next >= l.count) {
            stack.pop_back();
            continue;
        }
        // Copied out of the frame because the comparison below needs the index of the area whose
        // links are being read.
        const uint32_t walked = f.area;
        const uint32_t nb = l.links[f.next++].neighbour;
        if (e[nb].kind == ARTICLE_HRULE) continue;
        if (e[nb].kind == ARTICLE_VRULE) return nb;
        if (e[nb].article == walked && !seen[nb]) {
            seen[nb] = 1;
            stack.push_back({nb, 0});
        }
    }
    return -1;
}

bool overlaps_height(const segment_article_element& b, const segment_article_element& v) {
    // Both tests are strict, so ranges that only touch do not overlap: 0 to 10 against 10 to 20
    // fails.
    return b.y1 < v.y2 && b.y2 > v.y1;
}
bool overlaps_width(const segment_article_element& b, const segment_article_element& h) {
    return b.x1 < h.x2 && b.x2 > h.x1;
}

void cut_far(segment_article_list& l, int r) {
    // A gap equal to r is already too far: with r at 300, a gap of 299 stays and 300 is cut.
    for (uint32_t k = 0; k < l.count; ++k)
        if (l.links[k].gap >= r) l.links[k].state = -1;
}

// Cuts links to rules of `rule_kind` and links to areas beyond the rule `v`.
template <class Beyond>
void cut_beyond(const segment_article_element* e, segment_article_list& l, int16_t rule_kind, Beyond beyond) {
    for (uint32_t k = 0; k < l.count; ++k) {
        segment_article_link& lk = l.links[k];
        if (lk.state != 0) continue;
        const segment_article_element& b = e[lk.neighbour];
        // The link to the rule itself is cut as well, so no active link of this list leads to a
        // rule of that kind afterwards.
        if (b.kind == rule_kind || beyond(b)) lk.state = -1;
    }
}

int64_t first_active_rule(const segment_article_element* e, const segment_article_list& l, int16_t kind) {
    // Lists are in index order, so this is the rule with the lowest index among the active direct
    // neighbours, not the closest.
    for (uint32_t k = 0; k < l.count; ++k)
        if (l.links[k].state == 0 && e[l.links[k].neighbour].kind == kind) return l.links[k].neighbour;
    return -1;
}

// Hands t's number to everything reachable over active left, below and right links, depth
// first in list order (the upper links are never followed).
void propagate(segment_article_element* e, const segment_article_links* links, uint32_t t, std::FILE* trace) {
    // A frame remembers which of the three lists is being read and the position in it, standing in
    // for a recursive call.
    struct frame {
        uint32_t area, list, next;
    };
    const uint32_t number = e[t].article;
    ocr_vector<frame> stack;
    auto enter = [&](uint32_t a) {
        trace_box(trace, "start ", a, e[a]);
        const segment_article_links& L = links[a];
        // An area without onward links needs no frame; it has its number already.
        if (L.left.count || L.below.count || L.right.count) stack.push_back({a, 0, 0});
    };
    enter(t);
    while (!stack.empty()) {
        frame& f = stack.back();
        const segment_article_links& L = links[f.area];
        const segment_article_list* lists[3] = {&L.left, &L.below, &L.right};
        if (f.list == 3) {
            stack.pop_back();
            continue;
        }
        const segment_article_list& l = *lists[f.list];
        if (f.next >= l.count) {
            ++f.list;
            f.next = 0;
            continue;
        }
        const segment_article_link& lk = l.links[f.next++];
        segment_article_element& b = e[lk.neighbour];
        // Skipping areas that already carry the number is what ends the walk when areas link back
        // to each other. Any other number is overwritten, so a later title can take over areas,
        // even titles, that an earlier one had numbered.
        if (lk.state != 0 || is_rule(b.kind) || b.article == number) continue;
        if (trace) {
            std::fprintf(trace, "labeling:%u:%u -> %u\n", lk.neighbour, b.article, number);
            std::fflush(trace);
        }
        b.article = number;
        enter(lk.neighbour);  // may reallocate the stack: f is not used after this
    }
}

}  // namespace

void segment_article_copy(const ocr_result_area* areas, uint32_t n, segment_article_element* e, std::FILE* trace) {
    for (uint32_t i = 0; i < n; ++i) {
        const ocr_result_area& a = areas[i];
        e[i] = {a.kind, a.box.left, a.box.top, a.box.right, a.box.bottom, i};
        trace_box(trace, "", i, e[i]);
        // Only text areas are judged by shape; the other kinds keep the kind they came with.
        if (a.kind != ARTICLE_TEXT) continue;
        // Width over height with both edges counted. An area 10 wide and 300 high gives 0.033 and
        // becomes a vertical rule; one 630 by 30 gives 21 and becomes a horizontal rule.
        const float ratio = float(int(a.box.right) - a.box.left + 1) / float(int(a.box.bottom) - a.box.top + 1);
        if (ratio < 0.05f)
            e[i].kind = ARTICLE_VRULE;
        else if (ratio > 20.0f)
            e[i].kind = ARTICLE_HRULE;
    }
}

void segment_article_titles_by_size(segment_article_element* e, uint32_t n, const ocr_cc_rect* comps, int count,
                                    int s, std::FILE* trace) {
    for (uint32_t i = 0; i < n; ++i) {
        segment_article_element& a = e[i];
        if (a.kind != ARTICLE_TEXT) continue;
        int64_t heights = 0, inside = 0;
        for (int k = 0; k < count; ++k) {
            const ocr_cc_rect& c = comps[k];
            // Only components lying wholly inside the area count, edges included.
            if (c.x1 < a.x1 || c.x2 > a.x2 || c.y1 < a.y1 || c.y2 > a.y2) continue;
            const int w = c.x2 - c.x1 + 1, h = c.y2 - c.y1 + 1;
            // Small pieces such as dots would pull the mean height down. With s at 30, a component
            // 15 or less in either direction is left out.
            if (w <= s / 2 || h <= s / 2) continue;
            heights += h;
            ++inside;
        }
        // Both sides are whole numbers with the fraction dropped. With s at 31 the limit is 46, so
        // a mean height of 47 makes a title and 46 does not. An area without counted components
        // stays text.
        if (inside && heights / inside > int64_t(1.5 * s)) {
            a.kind = ARTICLE_TITLE;
            trace_box(trace, "TITLE by size:", i, a);
        }
    }
}

segment_article_links* segment_article_build_links(const segment_article_element* e, uint32_t n) {
    // At least one entry is requested, so a null result means out of memory even when there are no
    // areas. The zeroed entries are valid empty lists, which is why a partly built table can still
    // be used and freed.
    auto* links = static_cast<segment_article_links*>(ocr_mem_calloc(n ? n : 1, sizeof(segment_article_links), OCR_MEM_HERE));
    if (!links) return nullptr;
    try {
        for (uint32_t i = 0; i < n; ++i) {
            links[i].index = i;
            if (!build_list(e, n, i, side::above, links[i].above) || !build_list(e, n, i, side::below, links[i].below) ||
                !build_list(e, n, i, side::left, links[i].left) || !build_list(e, n, i, side::right, links[i].right))
                break;  // the call goes on with the lists built so far
        }
    } catch (const std::bad_alloc&) {
    }
    return links;
}

// n must be the count the table was built with, since the lists of that many entries are released.
void segment_article_free_links(segment_article_links* links, uint32_t n) {
    if (!links) return;
    for (uint32_t i = 0; i < n; ++i) {
        ocr_mem_free(links[i].above.links, OCR_MEM_HERE);
        ocr_mem_free(links[i].below.links, OCR_MEM_HERE);
        ocr_mem_free(links[i].left.links, OCR_MEM_HERE);
        ocr_mem_free(links[i].right.links, OCR_MEM_HERE);
    }
    ocr_mem_free(links, OCR_MEM_HERE);
}

void segment_article_cut_links(const segment_article_element* e, uint32_t n, segment_article_links* links, int s) {
    // With s at 30, links with a gap of 300 or more are cut.
    const int r = 10 * s;
    for (uint32_t i = 0; i < n; ++i) {
        const segment_article_element& a = e[i];
        // The lists of rules themselves are left uncut; segment_article_number later reads a
        // rule's left list.
        if (is_rule(a.kind)) continue;
        segment_article_links& L = links[i];
        cut_far(L.left, r);
        // The search ignores link states, so the rule found for an area does not depend on which
        // areas were cut before it.
        int64_t v = find_rule_beside(e, n, links, i, true, a.x1, r);
        if (v >= 0) {
            const segment_article_element& V = e[v];
            // Only areas past the rule that share some of its height are cut; one lying above or
            // below the rule's ends stays linked.
            cut_beyond(e, L.left, ARTICLE_VRULE,
                       [&](const segment_article_element& b) { return b.x2 <= V.x1 && overlaps_height(b, V); });
        }
        cut_far(L.right, r);
        v = find_rule_beside(e, n, links, i, false, a.x2, r);
        if (v >= 0) {
            const segment_article_element& V = e[v];
            cut_beyond(e, L.right, ARTICLE_VRULE,
                       [&](const segment_article_element& b) { return b.x1 >= V.x2 && overlaps_height(b, V); });
        }
        cut_far(L.below, r);
        // This has to run between the two cuts: after cut_far, so that distant rules do not count,
        // and before cut_beyond, which cuts the link to the rule itself.
        int64_t h = first_active_rule(e, L.below, ARTICLE_HRULE);
        if (h >= 0) {
            const segment_article_element& H = e[h];
            cut_beyond(e, L.below, ARTICLE_HRULE,
                       [&](const segment_article_element& b) { return b.y1 >= H.y2 && overlaps_width(b, H); });
        }
        cut_far(L.above, r);
        h = first_active_rule(e, L.above, ARTICLE_HRULE);
        if (h >= 0) {
            const segment_article_element& H = e[h];
            cut_beyond(e, L.above, ARTICLE_HRULE,
                       [&](const segment_article_element& b) { return b.y2 <= H.y1 && overlaps_width(b, H); });
        }
    }
}

bool segment_article_number(segment_article_element* e, uint32_t n, int s, std::FILE* trace) {
    segment_article_links* links = segment_article_build_links(e, n);
    if (!links) return false;
    try {
        segment_article_cut_links(e, n, links, s);
        // Starting with its own index makes an element its own article, and a title that still has
        // its own index later marks the head of an article.
        for (uint32_t i = 0; i < n; ++i) e[i].article = i;
        for (uint32_t t = 0; t < n; ++t) {
            // A title that was reached from another title has lost its own number and starts no
            // article of its own.
            if (e[t].kind != ARTICLE_TITLE || e[t].article != t) continue;
            propagate(e, links, t, trace);
            trace_box(trace, "start ", t, e[t]);
            if (!links[t].right.count) continue;
            // Text on the left side of a vertical rule found to the right of the title joins the
            // title's article, even where propagation did not reach it.
            const int64_t v = find_rule_in_article(e, n, links, t);
            if (v < 0) continue;
            const segment_article_list& l = links[v].left;
            for (uint32_t k = 0; k < l.count; ++k) {
                segment_article_element& b = e[l.links[k].neighbour];
                if (l.links[k].state == 0 && b.kind == ARTICLE_TEXT && b.article != e[t].article) b.article = e[t].article;
            }
        }
    } catch (const std::bad_alloc&) {
        // On false the article numbers may be only partly spread, so the elements should not be
        // collected.
        segment_article_free_links(links, n);
        return false;
    }
    segment_article_free_links(links, n);
    return true;
}

ocr_status segment_article_collect(const segment_article_element* e, uint32_t n, ocr_result_area* areas,
                                   ocr_article_result* out) {
    // Emptied first, so that returning early, with no title or no memory, leaves a result that can
    // be freed.
    out->article_count = 0;
    out->articles = nullptr;
    uint32_t count = 0;
    // Counts with the same test as the filling loop below; the two must stay alike, or k would run
    // past the array.
    for (uint32_t t = 0; t < n; ++t)
        if (e[t].kind == ARTICLE_TITLE && e[t].article == t) ++count;
    if (!count) return 0;
    out->articles = static_cast<ocr_article*>(ocr_mem_calloc(count, sizeof(ocr_article), OCR_MEM_HERE));
    if (!out->articles) return OCR_DETAIL_MEMORY;
    out->article_count = count;
    uint32_t k = 0;
    for (uint32_t t = 0; t < n; ++t) {
        if (e[t].kind != ARTICLE_TITLE || e[t].article != t) continue;
        ocr_article& art = out->articles[k++];
        // One table drives the same two passes for the four kinds. Rules are not in it, so they do
        // not appear in an article.
        struct {
            int16_t kind;
            uint32_t* count;
            ocr_result_area*** list;
        } lists[4] = {{ARTICLE_TITLE, &art.title_count, &art.titles},
                      {ARTICLE_TEXT, &art.text_count, &art.texts},
                      {ARTICLE_FIGURE, &art.figure_count, &art.figures},
                      {ARTICLE_TABLE, &art.table_count, &art.tables}};
        for (auto& l : lists) {
            uint32_t m = 0;
            // Kinds come from the elements, so a text area promoted to title is listed among the
            // titles although its result area is unchanged.
            for (uint32_t i = 0; i < n; ++i) m += e[i].article == t && e[i].kind == l.kind;
            if (!m) continue;
            *l.list = static_cast<ocr_result_area**>(ocr_mem_calloc(m, sizeof(ocr_result_area*), OCR_MEM_HERE));
            if (!*l.list) {
                // article_count is already set and lists not yet built are null from the zeroed
                // allocation, so the partial result can go through the normal release.
                segment_article_free_articles(out);
                return OCR_DETAIL_MEMORY;
            }
            for (uint32_t i = 0; i < n; ++i)
                if (e[i].article == t && e[i].kind == l.kind) (*l.list)[(*l.count)++] = &areas[i];
        }
    }
    return 0;
}

void segment_article_free_articles(ocr_article_result* out) {
    // A result without articles returns at once, and so does a second call, since the pointer is
    // cleared at the end.
    if (!out || !out->articles) return;
    for (uint32_t k = 0; k < out->article_count; ++k) {
        ocr_article& a = out->articles[k];
        // Only the pointer lists are freed; the areas they point to belong to the caller.
        ocr_mem_free(a.titles, OCR_MEM_HERE);
        ocr_mem_free(a.texts, OCR_MEM_HERE);
        ocr_mem_free(a.figures, OCR_MEM_HERE);
        ocr_mem_free(a.tables, OCR_MEM_HERE);
    }
    ocr_mem_free(out->articles, OCR_MEM_HERE);
    out->articles = nullptr;
}
