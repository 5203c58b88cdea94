// Area tree of simple segmentation: each text line is linked to the line that follows it in
// its block, the chains become groups, groups that run into other groups are split and very
// short groups are pooled.
#include <string.h>

#include <algorithm>
#include <vector>

#include "area_judge.h"
#include "memcorewrapper.h"
#include "recognition/tools.h"

namespace {

using Box = newryouiki_box;
// Turns a page's text lines into groups and rewrites the line list in group order.
// newryouiki_build_text_groups drives the work: it sorts the lines, makes boxes of them, links
// boxes that follow one another, numbers the chains and lays the boxes out group by group. From
// then on a group is a run in the box array with its length in sizes, so the two must be kept in
// step, as splitting and pooling do. Vertical text is turned so that the same top-down tests serve
// both directions. newryouiki_fit_line_boxes is a separate helper.
constexpr int16_t kNoGroup = 0x7FFF;

bool across(const Box& a, const Box& b) { return a.x1 <= b.x2 && b.x1 <= a.x2; }
bool meets(const Box& a, const Box& b) { return across(a, b) && a.y1 <= b.y2 && b.y1 <= a.y2; }
bool within(const Box& a, const Box& outer) {
    return outer.x1 <= a.x1 && a.x2 <= outer.x2 && outer.y1 <= a.y1 && a.y2 <= outer.y2;
}
void unite(Box& u, const Box& b) {
    u.x1 = std::min(u.x1, b.x1);
    u.y1 = std::min(u.y1, b.y1);
    u.x2 = std::max(u.x2, b.x2);
    u.y2 = std::max(u.y2, b.y2);
}
int height(const Box& b) { return b.y2 - b.y1; }

// b starts just below a: -m / 2 < b.y1 - a.y2 < 4 m / 3 with m the smaller height.
bool follows(const Box& a, const Box& b) {
    // Heights 30 and 40 give m = 30, so a gap from -14 to 39 passes. With a box of zero height
    // both bounds become 0 and the test fails.
    const int m = std::min(height(a), height(b));
    const int gap = b.y1 - a.y2;
    return -m / 2 < gap && gap < 4 * m / 3;
}

}  // namespace

// Mode 1 keeps the nearest boxes below: a candidate goes when an earlier one in the list overlaps
// it sideways and starts higher. Mode 2 keeps the nearest above, dropping a candidate when a later
// one overlaps it and ends lower. The tests run against the unfiltered list, so a dropped box can
// still drop others.
static void newryouiki_filter_candidates(const newryouiki_box* boxes, std::vector<int>& list, int mode) {
    std::vector<int> kept;
    kept.reserve(list.size());
    for (size_t k = 0; k < list.size(); ++k) {
        const Box& c = boxes[list[k]];
        bool dropped = false;
        if (mode == 1) {
            for (size_t e = 0; e < k && !dropped; ++e)
                dropped = across(boxes[list[e]], c) && boxes[list[e]].y1 < c.y1;
        } else {
            for (size_t e = k + 1; e < list.size() && !dropped; ++e)
                dropped = across(boxes[list[e]], c) && boxes[list[e]].y2 > c.y2;
        }
        if (!dropped) kept.push_back(list[k]);
    }
    list.swap(kept);
}

void newryouiki_link_boxes(newryouiki_box* boxes, int n) {
    std::vector<int> cands, fits, before;
    for (int j = 0; j < n; ++j) {
        Box& J = boxes[j];
        J.link = -1;
        cands.clear();
        // Candidates are looked for after j, so links point forward and chains cannot loop. This
        // relies on reading order: a follower placed earlier in the array would be missed.
        for (int l = j + 1; l < n; ++l)
            if (follows(J, boxes[l])) cands.push_back(l);
        newryouiki_filter_candidates(boxes, cands, 1);
        fits.clear();
        const int hj = height(J);
        for (int t : cands) {
            const int ht = height(boxes[t]);
            if (hj <= 0 || ht <= 0) continue;
            if (!(float(hj) / float(ht) < 1.5f && float(ht) / float(hj) < 1.5f)) continue;
            const Box& T = boxes[t];
            // One line must span the other within a slack of B on each side. Heights 20 and 25
            // give B = 40, so a line from 100 to 300 accepts one from 70 to 330.
            const int B = 2 * std::min(ht, hj);
            if ((J.x1 - B < T.x1 && T.x2 < J.x2 + B) || (T.x1 - B < J.x1 && J.x2 < T.x2 + B)) fits.push_back(t);
        }
        if (fits.empty()) continue;
        const int last = fits.back();
        // Candidates that failed the height or width test count here too: one besides the last fit
        // that lies under J makes the continuation unclear, and J stays unlinked.
        bool ambiguous = false;
        for (int t : cands)
            if (t != last && across(boxes[t], J)) ambiguous = true;
        if (ambiguous) continue;
        for (int u : fits) {
            const Box& U = boxes[u];
            before.clear();
            // The reverse check: u must not also follow another nearby box above it. J.link is
            // rewritten on each pass, so the last fit decides.
            for (int f = 0; f < u; ++f)
                if (follows(boxes[f], U)) before.push_back(f);
            newryouiki_filter_candidates(boxes, before, 2);
            bool other = false;
            for (int f : before)
                if (f != j && across(boxes[f], U)) other = true;
            J.link = other ? -1 : int16_t(u);
        }
    }
}

// Cuts a group where its growing union box runs into a box of another group. The boxes keep their
// order and sizes is rewritten, possibly with more entries, so that array needs room for box_count
// of them. Returns 1, with sizes unchanged, when the sizes are zero somewhere, do not add up to
// box_count, or memory runs out.
int newryouiki_split_groups(newryouiki_box* boxes, int box_count, uint16_t* sizes, int* group_count) {
    auto consistent = [&](const std::vector<uint16_t>& s) {
        long total = 0;
        for (uint16_t v : s) {
            if (!v) return false;
            total += v;
        }
        return total == box_count;
    };
    try {
        std::vector<uint16_t> in(sizes, sizes + *group_count);
        if (!consistent(in)) return 1;
        std::vector<int> groupOf(static_cast<size_t>(box_count));
        for (int g = 0, k = 0; g < int(in.size()); ++g)
            for (int i = 0; i < in[size_t(g)]; ++i) groupOf[size_t(k++)] = g;
        std::vector<uint16_t> out;
        int start = 0;
        for (int g = 0; g < int(in.size()); ++g) {
            const int end = start + in[size_t(g)];
            if (end - start < 2) {
                out.push_back(uint16_t(end - start));
                start = end;
                continue;
            }
            Box U{};
            bool empty = true;
            int run = 0;
            for (int b = start; b < end; ++b) {
                if (empty) {
                    U = boxes[b];
                    empty = false;
                } else {
                    unite(U, boxes[b]);
                }
                // The union also takes in later boxes of the same group that it already touches,
                // so a collision they would cause shows up early. They are counted in run when b
                // reaches them.
                for (int l = b + 1; l < end; ++l)
                    if (meets(U, boxes[l])) unite(U, boxes[l]);
                bool hit = false;
                for (int o = 0; o < box_count && !hit; ++o)
                    hit = groupOf[size_t(o)] != g && meets(U, boxes[o]);
                if (!hit) {
                    ++run;
                } else if (run > 0) {
                    // In a group of three whose third box collides, 2 goes out and a new run of 1
                    // starts at the third; the group ends as 2 and 1.
                    out.push_back(uint16_t(run));
                    run = 1;
                    U = boxes[b];
                } else {
                    out.push_back(1);
                    empty = true;
                }
            }
            if (run > 0) out.push_back(uint16_t(run));
            start = end;
        }
        if (!consistent(out) || out.size() > size_t(box_count)) return 1;
        std::copy(out.begin(), out.end(), sizes);
        *group_count = int(out.size());
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

// Gathers groups of one to four boxes into a single leading group and then splits again, since the
// pooled group can run into the others. Sizes 6, 2 and 3 become 5 and 6 before that split if no
// box of the large group lies inside a small group's union.
int newryouiki_pool_small_groups(newryouiki_box* boxes, int box_count, uint16_t* sizes, int* group_count) {
    try {
        struct Small {
            Box box;
            int order;
        };
        std::vector<Small> unions;
        std::vector<int> firstOf(static_cast<size_t>(*group_count));
        for (int g = 0, k = 0; g < *group_count; ++g) {
            firstOf[size_t(g)] = k;
            if (k + sizes[g] > box_count) return 1;
            if (sizes[g] < 5 && sizes[g] > 0) {
                Box u = boxes[k];
                for (int i = 1; i < sizes[g]; ++i) unite(u, boxes[k + i]);
                unions.push_back({u, int(unions.size())});
            }
            k += sizes[g];
        }
        if (unions.empty()) return 0;
        std::stable_sort(unions.begin(), unions.end(), [](const Small& a, const Small& b) { return a.box.y1 < b.box.y1; });
        // A box goes to the pooled chain once; a box of a large group taken into the chain
        // leaves that group.
        std::vector<char> taken(static_cast<size_t>(box_count), 0);
        std::vector<Box> chain;
        for (const Small& s : unions)
            for (int b = 0; b < box_count; ++b)
                if (!taken[size_t(b)] && within(boxes[b], s.box)) {
                    taken[size_t(b)] = 1;
                    chain.push_back(boxes[b]);
                }
        std::vector<Box> order(chain);
        std::vector<uint16_t> out;
        if (!chain.empty()) out.push_back(uint16_t(chain.size()));
        for (int g = 0; g < *group_count; ++g) {
            if (sizes[g] < 5) continue;
            int n = 0;
            for (int i = 0; i < sizes[g]; ++i) {
                const int b = firstOf[size_t(g)] + i;
                if (taken[size_t(b)]) continue;
                taken[size_t(b)] = 1;
                order.push_back(boxes[b]);
                ++n;
            }
            if (n) out.push_back(uint16_t(n));
        }
        // Boxes of small groups always lie inside their own union; anything left is a fault.
        if (int(order.size()) != box_count) return 1;
        std::copy(order.begin(), order.end(), boxes);
        std::copy(out.begin(), out.end(), sizes);
        *group_count = int(out.size());
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return newryouiki_split_groups(boxes, box_count, sizes, group_count);
}

void newryouiki_fit_line_boxes(ocr_line_record* lines, int count, int direction) {
    for (int i = 0; lines && i < count; ++i) {
        ocr_line_record& l = lines[i];
        if (!l.nodes || l.count <= 0) continue;
        int lo = 0x7FFF, hi = -0x8000;
        for (int k = 0; k < l.count; ++k) {
            const ocr_char_node& c = l.nodes[k];
            if (direction == 2) {
                lo = std::min<int>(lo, c.x);
                hi = std::max<int>(hi, c.x + c.width);
            } else {
                lo = std::min<int>(lo, c.y);
                hi = std::max<int>(hi, c.y + c.height);
            }
        }
        // Vertical lines get their x extent refitted, stored reversed with the right side in x1;
        // other lines get their y extent. A character at y 100 of height 30 yields y1 = 100 and y2
        // = 132.
        if (direction == 2) {
            l.x1 = int16_t(hi + 2);
            l.x2 = int16_t(lo);
        } else {
            l.y1 = int16_t(lo);
            l.y2 = int16_t(hi + 2);
        }
    }
}

namespace {

// Lines from `from` on are no longer part of the list: their arrays go.
void drop_tail(ocr_line_record* lines, int from, int count) {
    for (int i = from; i < count; ++i) {
        tools_release_line_arrays(&lines[i]);
        lines[i].next = nullptr;
    }
    for (int i = 0; i < from; ++i) lines[i].next = i + 1 < from ? &lines[i + 1] : nullptr;
}

}  // namespace

int newryouiki_build_text_groups(ocr_line_record** lines_in, int* count, int direction, uint16_t* sizes,
                                 int* group_count) {
    if (group_count) *group_count = 0;
    if (!lines_in || !*lines_in || !count || *count <= 0 || !sizes || !group_count) return 8;
    if (tools_sort_lines_reading_order(lines_in, *count, direction)) return 1;
    ocr_line_record* lines = *lines_in;
    const bool vertical = direction == 2;
    try {
        std::vector<Box> boxes;
        boxes.reserve(size_t(*count));
        for (int i = 0; i < *count; ++i) {
            const ocr_line_record& l = lines[i];
            // Fitted vertical lines hold x1 > x2; either order turns into an ordered box.
            const int16_t right = std::max(l.x1, l.x2), left = std::min(l.x1, l.x2);
            // Vertical lines are turned: y becomes x and negated x becomes y. A column at x 700 to
            // 740 gets y -740 to -700 and the next, at 640 to 680, gets -680 to -640, which puts
            // it 20 below the first.
            Box b = vertical ? Box{l.y1, int16_t(-right), l.y2, int16_t(-left), -1, kNoGroup}
                             : Box{l.x1, l.y1, l.x2, l.y2, -1, kNoGroup};
            if (b.x2 - b.x1 > 12 || b.y2 - b.y1 > 12) boxes.push_back(b);
        }
        const int n = int(boxes.size());
        if (n == 0) {
            drop_tail(lines, 0, *count);
            *count = 0;
            return 8;
        }
        newryouiki_link_boxes(boxes.data(), n);
        int groups = 0;
        for (int i = 0; i < n; ++i) {
            if (boxes[size_t(i)].group != kNoGroup) continue;
            // The walk stops at a box that already has a group, so a chain running into an earlier
            // one keeps its own number for the part before the junction.
            for (int k = i; k >= 0 && k < n && boxes[size_t(k)].group == kNoGroup; k = boxes[size_t(k)].link)
                boxes[size_t(k)].group = int16_t(groups);
            ++groups;
        }
        std::vector<Box> ordered;
        ordered.reserve(size_t(n));
        std::vector<uint16_t> groupSizes(size_t(groups), 0);
        for (int g = 0; g < groups; ++g)
            for (const Box& b : boxes)
                if (b.group == g) {
                    ordered.push_back(b);
                    ++groupSizes[size_t(g)];
                }
        std::copy(groupSizes.begin(), groupSizes.end(), sizes);
        int gc = groups;
        if (newryouiki_split_groups(ordered.data(), n, sizes, &gc) ||
            newryouiki_pool_small_groups(ordered.data(), n, sizes, &gc))
            return 1;
        // Line i takes the i-th box of the new order; just the four coordinates are written. For
        // vertical text the turn is undone, so y -740 to -700 gives x1 = 700 and x2 = 740.
        for (int i = 0; i < n; ++i) {
            const Box& b = ordered[size_t(i)];
            ocr_line_record& l = lines[i];
            if (vertical) {
                l.x1 = int16_t(-b.y2);
                l.y1 = b.x1;
                l.x2 = int16_t(-b.y1);
                l.y2 = b.x2;
            } else {
                l.x1 = b.x1;
                l.y1 = b.y1;
                l.x2 = b.x2;
                l.y2 = b.y2;
            }
        }
        drop_tail(lines, n, *count);
        *count = n;
        *group_count = gc;
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}
