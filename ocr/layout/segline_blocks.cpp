// Text blocks: one per line, their joining along and across the stacking axis, splitting at
// separators, the unique-line check, reading order, and the merging of overlapping blocks.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "memcorewrapper.h"
#include "recognition/tools.h"
#include "segline_pairing.h"
#include "segline_text.h"

namespace {

using obj = ocr_layout_object;

int imax(int a, int b) { return a > b ? a : b; }
int imin(int a, int b) { return a < b ? a : b; }

// Per thread: two segmentations on two threads must not read each other's rule.
thread_local int32_t join_blocks_flag = 0;

// ---- Block pairing rules.
bool stack_key_x(const obj* a) { return a->direction == OCR_DIR_HORIZONTAL; }
bool across_window_x(const obj* a) { return a->direction != OCR_DIR_HORIZONTAL; }
// The sum serves as the block's line pitch: char_size 30 with gap 10 gives 40. The reach functions
// below scale this value, so a change here moves every pairing distance at once.
int sg(const obj* a) { return a->char_size + a->gap; }

// Inclusive at the limit: sizes 20 and 26 give exactly 1.3 and pass size_13. A size of 0 matches
// only another 0, which also keeps the division away from a zero divisor.
bool ratio_within(const obj* a, const obj* b, double limit) {
    int lo = imin(a->char_size, b->char_size), hi = imax(a->char_size, b->char_size);
    return lo > 0 ? double(hi) / lo <= limit : hi == 0;
}
bool size_13(const obj* a, const obj* b) { return ratio_within(a, b, 1.3); }
bool size_15(const obj* a, const obj* b) { return ratio_within(a, b, 1.5); }

// The block with the smaller S has one line of at most two characters.
bool small_exception(const obj* a, const obj* b) {
    // On equal sizes a is the one examined, so the answer can depend on the order of the
    // arguments.
    const obj* s = a->char_size <= b->char_size ? a : b;
    return s->children.count == 1 && s->children.items[0] && s->children.items[0]->children.count <= 2;
}
// Inclusive like ratio_within, but answering the opposite question, so sizes 20 and 26 are both
// within 1.3 and different by 1.3. Such a pair passes size_13 yet needs small_exception to pass
// rule_k. When either size is 0 the answer is false.
bool differ_by(const obj* a, const obj* b, double factor) {
    double sa = a->char_size, sb = b->char_size;
    return (sb > 0 && sa / sb >= factor) || (sa > 0 && sb / sa >= factor);
}
bool rule_k(const obj* a, const obj* b) { return !differ_by(a, b, 1.3) || small_exception(a, b); }
bool rule_k30(const obj* a, const obj* b) {
    // Below 30 the ratio is not looked at: sizes 12 and 28 are accepted although they differ by
    // more than a factor of 2. From 30 upwards, 30 and 45 already count as different and need the
    // small exception.
    if (a->char_size < 30 || b->char_size < 30) return true;
    return !differ_by(a, b, 1.5) || small_exception(a, b);
}

bool same_line_test(const obj* a, const obj* b, const ocr_object_list*) { return segline_same_line_pair(a, b, 0); }
bool no_large_between(const obj* a, const obj* b, const ocr_object_list* list) {
    return segline_no_large_object_between(a, b, list);
}
bool no_large_same_line(const obj* a, const obj* b, const ocr_object_list* list) {
    return segline_no_large_object_between(a, b, list) && segline_same_line_pair(a, b, 0);
}

// Reach functions and their max partners go together: max_* takes a alone and returns the largest
// distance its reach_* can give for that a with whatever partner. Raise the partner's bound
// whenever a reach is raised.
int reach_sg(const obj* a, const obj*, const ocr_object_list*) { return sg(a); }
int max_sg(const obj* a, const ocr_object_list*) { return sg(a); }
int reach_wide(const obj* a, const obj* b, const ocr_object_list*) {
    // Two single-line blocks may lie further apart, since neither has an inner line distance to
    // compare with. With a pitch of 40 they get 60, while other pairs get 40.
    return a->children.count == 1 && b->children.count == 1 ? int(1.5 * sg(a)) : sg(a);
}
int max_wide(const obj* a, const ocr_object_list*) { return int(1.5 * sg(a)); }
int reach_tight(const obj* a, const obj*, const ocr_object_list*) { return int(0.3 * sg(a)); }
int max_tight(const obj* a, const ocr_object_list*) { return int(0.3 * sg(a)); }
int across_tight(const obj* a) { return int(0.3 * a->char_size); }

// The reach shrinks as the blocks fill up. For a pitch of 40, two single-line blocks get 120, a
// single line beside a small multi-line block gets 80, and beside a larger one 40. Two multi-line
// blocks get -1 instead of a distance.
int reach_r1(const obj* a, const obj* b, const ocr_object_list*) {
    int na = a->children.count, nb = b->children.count;
    if (na <= 1) return nb > 1 ? (segline_is_small_block(b) ? 2 * sg(a) : sg(a)) : 3 * sg(a);
    if (nb > 1) return -1;
    return segline_is_small_block(a) ? 2 * sg(a) : sg(a);
}
int max_r1(const obj* a, const ocr_object_list*) { return 3 * sg(a); }

int reach_r2(const obj* a, const obj* b, const ocr_object_list*) {
    bool small_a = segline_is_small_block(a), small_b = segline_is_small_block(b);
    if (!small_a && !small_b) return -1;  // one of the two must be small
    int na = a->children.count, nb = b->children.count;
    // The cases below reduce to one rule: a multi-line block that is not small, on either side,
    // halves the reach, and other pairs get the full pitch. With a pitch of 40 that is 20 or 40.
    int half = int(0.5 * sg(a)), full = sg(a);
    if (na > 1 && !small_a) return half;
    if (na > 1) return nb > 1 ? (small_b ? full : half) : full;
    return nb > 1 ? (small_b ? full : half) : full;
}
int max_r2(const obj* a, const ocr_object_list*) { return sg(a); }

int pair(ocr_object_list* blocks, const segline_pairing& p) { return segline_pair_objects(blocks, p); }

// ---- Splitting.
int compare_x1_lines(const void* a, const void* b) { return segline_compare_x1(a, b); }

// True when separator s cuts the box. Box and separator must each reach at least 10 pixels past
// the other's near edge on both axes, so a slight touch does not cut. A rule at y 100..102 cuts a
// box at y 50..150, because 150 >= 110 and 102 >= 60, provided that the x ranges pass too.
bool crosses(int vx1, int vy1, int vx2, int vy2, const obj* s) {
    if (!(vx2 >= s->x1 + 10 && vy2 >= s->y1 + 10 && s->x2 >= vx1 + 10 && s->y2 >= vy1 + 10)) return false;
    // A frame that encloses the box is no cut. Each frame edge may lie up to 9 pixels inside the
    // box and the frame still counts as enclosing it.
    if (ocr_kind_is_framed(s->kind) && s->x1 < vx1 + 10 && s->y1 < vy1 + 10 && vx2 < s->x2 + 10 &&
        vy2 < s->y2 + 10)
        return false;
    return true;
}

// ---- Block merging.
struct block_stats {
    // W and H are the dominant component sizes, and W == -1 marks a block already absorbed in this
    // pass. n is the component count that weights the means. lines stays at the block's own child
    // count and is not summed when blocks merge.
    int W, H, n, x1, y1, x2, y2, lines;
};

// Computed in 64 bits because coordinates are 16 bits wide: a full 65536 by 65536 box has 2^32
// pixels, too many for an int.
long long area(int x1, int y1, int x2, int y2) { return (long long)(x2 - x1 + 1) * (y2 - y1 + 1); }
bool intersect(const block_stats& a, const block_stats& b) {
    return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}
bool s_intersects(const obj* s, int x1, int y1, int x2, int y2) {
    return s->x1 <= x2 && x1 <= s->x2 && s->y1 <= y2 && y1 <= s->y2;
}
bool s_contains(const obj* s, int x1, int y1, int x2, int y2) {
    return s->x1 <= x1 && s->y1 <= y1 && x2 <= s->x2 && y2 <= s->y2;
}
// A vertical border line at x over ys..ye crosses U; likewise a horizontal one.
bool vline_crosses(int x, int ys, int ye, int ux1, int uy1, int ux2, int uy2) {
    return x >= ux1 && x <= ux2 && ys <= uy2 && ye >= uy1;
}
bool hline_crosses(int y, int xs, int xe, int ux1, int uy1, int ux2, int uy2) {
    return y >= uy1 && y <= uy2 && xs <= ux2 && xe >= ux1;
}

// The edge rule of a table or figure area that holds both blocks: true when allowed.
bool edge_rule(const block_stats& P, const block_stats& Q, const obj* s) {
    // P must span the area from side to side with margins under 50, and Q must then touch one of
    // those sides. In an area at x 100..900, P at 120..870 and Q at 130..400 pass with margins 20,
    // 30 and 30. The test is not symmetric, but merge_pass tries surviving pairs in both orders.
    // Once P spans the width, the height is not consulted.
    if (abs(P.x1 - s->x1) < 50 && abs(s->x2 - P.x2) < 50) return abs(Q.x1 - s->x1) < 50 || abs(s->x2 - Q.x2) < 50;
    if (!(abs(P.y1 - s->y1) < 50 && abs(s->y2 - P.y2) < 50)) return false;
    return abs(Q.y1 - s->y1) < 50 || abs(s->y2 - Q.y2) < 50;
}

// Table/figure handling shared by A.3 and B.2: false when the pair fails.
bool area_rule(const block_stats& P, const block_stats& Q, const obj* s, int ux1, int uy1, int ux2, int uy2) {
    // An area clear of the joined box has no say, and one that the joined box sticks out of
    // forbids the merge. Only an area holding the whole joined box is passed on to edge_rule.
    if (!s_intersects(s, ux1, uy1, ux2, uy2)) return true;
    if (!s_contains(s, ux1, uy1, ux2, uy2)) return false;
    return edge_rule(P, Q, s);
}

// True when a rule lies between the blocks: it overlaps both of them along its own length and sits
// within their combined span across it. With P at y 100..200 and Q at y 220..300, a horizontal
// rule at y 210 that reaches under both separates them.
bool separators_between(const block_stats& P, const block_stats& Q, const ocr_object_list* seps) {
    for (int i = 0; seps && i < seps->count; ++i) {
        const obj* s = seps->items[i];
        if (!s || s->excluded != 0) continue;
        // Thin lines are treated as horizontal rules. This is the one test of the merge where they
        // count, as the tests against the joined box do not look at their kind.
        if (s->kind == OCR_KIND_HRULE || s->kind == OCR_KIND_THIN_LINE) {
            bool over_p = s->x2 >= P.x1 && s->x1 <= P.x2, over_q = s->x2 >= Q.x1 && s->x1 <= Q.x2;
            if (over_p && over_q && imin(P.y1, Q.y1) <= s->y1 && s->y2 <= imax(P.y2, Q.y2)) return true;
        } else if (s->kind == OCR_KIND_VRULE) {
            bool over_p = s->y2 >= P.y1 && s->y1 <= P.y2, over_q = s->y2 >= Q.y1 && s->y1 <= Q.y2;
            if (over_p && over_q && imin(P.x1, Q.x1) <= s->x1 && s->x2 <= imax(P.x2, Q.x2)) return true;
        }
    }
    return false;
}

// Tests the joined box rather than the gap, so a rule that touches either block, or the corner
// space the join would add, also forbids the merge.
bool separators_against_union(const block_stats& P, const block_stats& Q, const ocr_object_list* seps, int ux1,
                              int uy1, int ux2, int uy2) {
    for (int i = 0; seps && i < seps->count; ++i) {
        const obj* s = seps->items[i];
        if (!s || s->excluded != 0) continue;
        if (s->kind == OCR_KIND_HRULE || s->kind == OCR_KIND_VRULE) {
            if (s_intersects(s, ux1, uy1, ux2, uy2)) return false;
        } else if (s->kind == OCR_KIND_TABLE || s->kind == OCR_KIND_FIGURE) {
            if (!area_rule(P, Q, s, ux1, uy1, ux2, uy2)) return false;
        } else if (ocr_kind_is_framed(s->kind)) {
            // All four frame edges are tested whatever side flags the kind carries. A frame that
            // surrounds the joined box without an edge running through it does not object.
            if (vline_crosses(s->x1, s->y1, s->y2, ux1, uy1, ux2, uy2) ||
                vline_crosses(s->x2, s->y1, s->y2, ux1, uy1, ux2, uy2) ||
                hline_crosses(s->y1, s->x1, s->x2, ux1, uy1, ux2, uy2) ||
                hline_crosses(s->y2, s->x1, s->x2, ux1, uy1, ux2, uy2))
                return false;
        }
    }
    return true;
}

bool pair_passes(const block_stats& P, const block_stats& Q, const ocr_object_list* seps) {
    // The smallest of the four character dimensions is the closeness limit. A block without
    // components has W and H of 0, which makes s 0, so the strict distance tests below cannot hold
    // for it.
    int s = imin(imin(P.W, P.H), imin(Q.W, Q.H));
    int ux1 = imin(P.x1, Q.x1), uy1 = imin(P.y1, Q.y1), ux2 = imax(P.x2, Q.x2), uy2 = imax(P.y2, Q.y2);
    if (intersect(P, Q)) {
        // Overlapping blocks merge only if together they cover more than 40% of the joined box.
        // Two 1000 by 10 strips forming an L cover 19900 of 1000000 pixels and stay apart. Two 100
        // by 100 squares sharing a 10 by 10 corner cover 19900 of 36100 and go on to the separator
        // tests.
        long long ip = area(imax(P.x1, Q.x1), imax(P.y1, Q.y1), imin(P.x2, Q.x2), imin(P.y2, Q.y2));
        long long covered = area(P.x1, P.y1, P.x2, P.y2) + area(Q.x1, Q.y1, Q.x2, Q.y2) - ip;
        if (covered <= (long long)(0.4 * double(area(ux1, uy1, ux2, uy2)))) return false;
        bool p_holds = P.x1 <= Q.x1 && P.y1 <= Q.y1 && Q.x2 <= P.x2 && Q.y2 <= P.y2;
        bool q_holds = Q.x1 <= P.x1 && Q.y1 <= P.y1 && P.x2 <= Q.x2 && P.y2 <= Q.y2;
        // A block inside another merges at once; separators are not consulted in this case.
        if (p_holds || q_holds) return true;
        for (int i = 0; seps && i < seps->count; ++i) {
            const obj* sp = seps->items[i];
            if (!sp || sp->excluded != 0) continue;
            if (sp->kind == OCR_KIND_TABLE || sp->kind == OCR_KIND_FIGURE) {
                if (!area_rule(P, Q, sp, ux1, uy1, ux2, uy2)) return false;
            } else if (sp->kind == OCR_KIND_HRULE || sp->kind == OCR_KIND_VRULE) {
                if (s_intersects(sp, ux1, uy1, ux2, uy2)) return false;
            } else if (ocr_kind_is_framed(sp->kind)) {
                // The low four bits hold the side flags. For overlapping blocks just the edge
                // named by a lone flag can forbid the merge, a looser test than the four edges
                // tested for blocks that lie apart.
                int side = sp->kind & 0x0F;
                if ((sp->kind & 0xF0) != OCR_KIND_FRAMED) continue;
                if (side == 1 && vline_crosses(sp->x1, sp->y1, sp->y2, ux1, uy1, ux2, uy2)) return false;
                if (side == 2 && vline_crosses(sp->x2, sp->y1, sp->y2, ux1, uy1, ux2, uy2)) return false;
                if (side == 4 && hline_crosses(sp->y1, sp->x1, sp->x2, ux1, uy1, ux2, uy2)) return false;
                if (side == 8 && hline_crosses(sp->y2, sp->x1, sp->x2, ux1, uy1, ux2, uy2)) return false;
            }
        }
        return true;
    }
    bool over_x = P.x1 <= Q.x2 && Q.x1 <= P.x2, over_y = P.y1 <= Q.y2 && Q.y1 <= P.y2;
    // Close means overlapping on one axis with facing edges less than s apart on the other. With s
    // at 20, P ending at y 100 and Q starting at y 115 qualify, because 15 < 20.
    bool close = (over_x && (abs(P.y1 - Q.y2) < s || abs(P.y2 - Q.y1) < s)) ||
                 (over_y && (abs(P.x1 - Q.x2) < s || abs(P.x2 - Q.x1) < s));
    if (!close) {
        int mw = imax(P.W, Q.W), mh = imax(P.H, Q.H);
        // The second chance is for a narrow P with Q to its right, such as a number before its
        // text. With both widths at 20, P at x 100..130 is narrow enough (30 <= 40) and Q may
        // start as far as x 170. Tops and bottoms must agree within one character height, and the
        // line counts must be equal.
        if (!(Q.x2 >= P.x1 && Q.x1 <= P.x2 + 2 * mw && abs(P.y1 - Q.y1) <= mh && abs(P.y2 - Q.y2) <= mh &&
              P.lines == Q.lines && P.x2 - P.x1 <= 2 * P.W))
            return false;
    }
    if (separators_between(P, Q, seps)) return false;
    return separators_against_union(P, Q, seps, ux1, uy1, ux2, uy2);
}

// Walks down the tree and gathers the boxes of the components, without descending below a
// component. On a failure the boxes gathered so far stay in *boxes, and the caller has to free
// them.
int collect_components(const obj* o, segline_cc_rect** boxes, int* count, int* capacity) {
    for (int k = 0; k < o->children.count; ++k) {
        const obj* c = o->children.items[k];
        if (!c) continue;
        if (c->kind == OCR_KIND_COMPONENT) {
            if (*count == *capacity) {
                // Capacity runs 16, 32, 64 and so on. The new pointer goes through p first, so a
                // failed growth does not overwrite the caller's only pointer to the old array.
                int grown = *capacity ? *capacity * 2 : 16;
                void* p = ocr_mem_realloc(*boxes, size_t(grown) * sizeof(segline_cc_rect), OCR_MEM_HERE);
                if (!p) return 1;
                *boxes = static_cast<segline_cc_rect*>(p);
                *capacity = grown;
            }
            (*boxes)[(*count)++] = {0, c->x1, c->y1, c->x2, c->y2, 0, 0};
        } else if (collect_components(c, boxes, count, capacity)) {
            return 1;
        }
    }
    return 0;
}

// Builds a size histogram of the boxes and takes its peak. The result is cut to 16 bits and thus
// not negative, which leaves -1 free as merge_pass's mark for absorbed blocks. Failures of either
// step come back as a nonzero code.
int dominant(const segline_cc_rect* boxes, int n, int mode, int* out) {
    uint16_t* histogram = nullptr;
    int largest_size = 0, largest_count = 0, lo = 0, hi = 0, status = 0;
    int rc = tools_size_histogram(boxes, n, mode, &histogram, &largest_size, &largest_count);
    if (rc) return rc;
    *out = uint16_t(tools_find_histogram_peaks(histogram, largest_size, largest_count, &lo, &hi, &status));
    ocr_mem_free(histogram, OCR_MEM_HERE);
    return status;
}

// One pass; *merged_any tells whether the list shrank.
int merge_pass(ocr_object_list* blocks, const ocr_object_list* seps, bool* shrank) {
    *shrank = false;
    int n = blocks->count;
    // One bit per block, rounded up to whole bytes: 9 blocks need 2 bytes a row. The rows share a
    // single allocation, and rows[] just points into it.
    int row_bytes = (n + 7) / 8;
    block_stats* st = static_cast<block_stats*>(ocr_mem_calloc(size_t(n), sizeof(block_stats), OCR_MEM_HERE));
    uint8_t* bits = static_cast<uint8_t*>(ocr_mem_calloc(size_t(n) * row_bytes, 1, OCR_MEM_HERE));
    uint8_t** rows = static_cast<uint8_t**>(ocr_mem_malloc(size_t(n) * sizeof(uint8_t*), OCR_MEM_HERE));
    segline_cc_rect* boxes = nullptr;
    segline_group* groups = nullptr;
    int group_count = 0, rc = 0;
    ocr_layout_object** survivors = nullptr;
    // Shared by every exit, the successful one included. A pointer that has been freed or handed
    // over must be set to null beforehand, as is done with boxes and survivors, or it would be
    // freed twice.
    auto cleanup = [&]() {
        ocr_mem_free(st, OCR_MEM_HERE);
        ocr_mem_free(bits, OCR_MEM_HERE);
        ocr_mem_free(rows, OCR_MEM_HERE);
        ocr_mem_free(boxes, OCR_MEM_HERE);
        ocr_mem_free(survivors, OCR_MEM_HERE);
        if (groups) {
            for (int g = 0; g < group_count; ++g) ocr_mem_free(groups[g].members, OCR_MEM_HERE);
            ocr_mem_free(groups, OCR_MEM_HERE);
        }
    };
    if (!st || !bits || !rows) {
        cleanup();
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        rows[i] = bits + size_t(i) * row_bytes;
        // Each block is linked to itself, so one that merges with nothing still forms a group of
        // its own. Bits count from the top of the byte: block 10 is bit 0x20 of byte 1.
        rows[i][i / 8] |= uint8_t(0x80 >> (i % 8));
        const obj* b = blocks->items[i];
        int count = 0, capacity = 0;
        if (collect_components(b, &boxes, &count, &capacity)) {
            cleanup();
            return 1;
        }
        int W = 0, H = 0;
        // A block without components has no dominant size: 0 keeps it out of every mean.
        if (count > 0) {
            // Mode 1 fills H and mode 2 fills W. Code elsewhere that passes a mode has to keep to
            // this pairing.
            if ((rc = dominant(boxes, count, 1, &H)) != 0 || (rc = dominant(boxes, count, 2, &W)) != 0) {
                cleanup();
                return rc;
            }
        }
        ocr_mem_free(boxes, OCR_MEM_HERE);
        boxes = nullptr;
        st[i] = {W, H, count, b->x1, b->y1, b->x2, b->y2, b->children.count};
    }
    for (int i = 0; i < n; ++i) {
        if (st[i].W == -1) continue;
        for (int k = 0; k < n; ++k) {
            if (k == i || st[k].W == -1 || st[i].W == -1) continue;
            // Merging is decided on the statistics alone; the blocks themselves stay untouched
            // until the groups are known, so a failure up to that point leaves the list as it was.
            if (!pair_passes(st[i], st[k], seps)) continue;
            block_stats& P = st[i];
            const block_stats& Q = st[k];
            P.x1 = imin(P.x1, Q.x1);
            P.y1 = imin(P.y1, Q.y1);
            P.x2 = imax(P.x2, Q.x2);
            P.y2 = imax(P.y2, Q.y2);
            if (P.n + Q.n > 0) {
                // The mean is weighted by component count: 30 components of width 20 and 10 of
                // width 28 give (600 + 280) / 40 = 22. The guard above avoids a division by zero
                // when neither block has components.
                P.W = int(trunc((double(P.n) * P.W + double(Q.n) * Q.W) / (P.n + Q.n)));
                P.H = int(trunc((double(P.n) * P.H + double(Q.n) * Q.H) / (P.n + Q.n)));
            }
            P.n += Q.n;
            // Q refers to this same entry, so the mark may be set only after its width has gone
            // into the mean.
            st[k].W = -1;
            // The link is entered in both rows to keep the matrix symmetric. Links can form
            // chains, since a block absorbed here may itself have absorbed others in an earlier
            // round of i.
            rows[i][k / 8] |= uint8_t(0x80 >> (k % 8));
            rows[k][i / 8] |= uint8_t(0x80 >> (i % 8));
            // P has grown, so partners rejected before may pass now. The loop still ends, because
            // every restart retires one block and retired blocks are skipped.
            k = -1;  // restart the scan of partners
        }
    }
    if (makegroup_make_groups(rows, n, &groups, &group_count) != 0) {
        groups = nullptr;
        cleanup();
        return 1;
    }
    // The survivors' list first: a failure here frees no block.
    survivors = static_cast<ocr_layout_object**>(
        ocr_mem_malloc(size_t(group_count > 0 ? group_count : 1) * sizeof(ocr_layout_object*), OCR_MEM_HERE));
    if (!survivors) {
        cleanup();
        return 1;
    }
    for (int g = 0; g < group_count; ++g) {
        // The first member of a group survives and takes on the joined box, but not the others'
        // lines. A following pass therefore measures the survivor by its own children alone, with
        // the larger box.
        obj* keep = blocks->items[groups[g].members[0]];
        survivors[g] = keep;
        for (int m = 1; m < groups[g].count; ++m) {
            const obj* other = blocks->items[groups[g].members[m]];
            keep->x1 = uint16_t(imin(keep->x1, other->x1));
            keep->y1 = uint16_t(imin(keep->y1, other->y1));
            keep->x2 = uint16_t(imax(keep->x2, other->x2));
            keep->y2 = uint16_t(imax(keep->y2, other->y2));
        }
    }
    for (int g = 0; g < group_count; ++g)
        for (int m = 1; m < groups[g].count; ++m) {
            obj* gone = blocks->items[groups[g].members[m]];
            // Its lines stay where they are; none may point at the freed block.
            for (int k = 0; k < gone->children.count; ++k)
                if (gone->children.items[k] && gone->children.items[k]->parent == gone)
                    gone->children.items[k]->parent = nullptr;
            segline_free_object(gone);
        }
    // Ownership of the new array passes to the list here. Clearing survivors keeps the cleanup
    // below from freeing what the list now uses.
    ocr_mem_free(blocks->items, OCR_MEM_HERE);
    blocks->items = survivors;
    survivors = nullptr;
    *shrank = group_count < n;
    blocks->count = uint16_t(group_count);
    cleanup();
    return 0;
}

}  // namespace

// Has to be called on the thread that will read the flag; other threads keep their own value,
// which is 0 until they set it.
void segline_set_join_blocks_flag(int32_t value) { join_blocks_flag = value; }
int32_t segline_join_blocks_flag() { return join_blocks_flag; }

// Wraps each line in a block of its own. The block's direction is the opposite of its line's
// because it names the axis along which lines stack: horizontal lines make a vertical block.
// Sorting and splitting rely on this meaning until segline_order_blocks turns it back.
int segline_make_blocks(ocr_object_list* lines, ocr_object_list* blocks) {
    if (!lines || !blocks) return 0;
    segline_list_clear(blocks);
    for (int i = 0; i < lines->count; ++i) {
        obj* l = lines->items[i];
        if (!l) continue;
        uint16_t d = l->direction == OCR_DIR_HORIZONTAL ? uint16_t(OCR_DIR_VERTICAL)
                     : l->direction == OCR_DIR_VERTICAL ? uint16_t(OCR_DIR_HORIZONTAL)
                                                        : l->direction;
        obj* b = segline_new_object(OCR_KIND_TEXT_BLOCK, OCR_STATE_FREE, d);
        if (!b) return 1;
        segline_copy_boxes(l, b);
        if (segline_list_append(&b->children, l) || segline_list_append(blocks, b)) {
            segline_free_object(b);
            return 1;
        }
        // The line is tied to the block only after both appends have worked, so the failure path
        // above can free b without leaving a line that points at it.
        l->state = OCR_STATE_ATTACHED;
        l->parent = b;
    }
    for (int i = 0; i < blocks->count; ++i) {
        obj* b = blocks->items[i];
        b->mark = 1;
        // Blocks under 10 pixels in either dimension are dropped: x 100..108 is 9 wide and goes,
        // 100..109 is 10 and stays. Their lines lose the parent first, so none keeps pointing at a
        // removed block.
        if (b->x2 - b->x1 + 1 < 10 || b->y2 - b->y1 + 1 < 10) {
            b->mark = 0;
            for (int k = 0; k < b->children.count; ++k) b->children.items[k]->parent = nullptr;
        }
    }
    return segline_list_remove_marked(blocks, 0);
}

// Basic rule set: one pitch of reach and sizes within 1.3. The functions below vary it, the wide
// ones in reach and the aligned ones by also requiring segline_same_line_pair.
int segline_pair_blocks(ocr_object_list* b) {
    return pair(b, {stack_key_x, stack_key_x, reach_sg, max_sg, nullptr, size_13, nullptr, rule_k});
}
int segline_pair_blocks_aligned(ocr_object_list* b) {
    return pair(b, {stack_key_x, stack_key_x, reach_sg, max_sg, nullptr, size_13, same_line_test, rule_k});
}
int segline_pair_blocks_wide(ocr_object_list* b) {
    return pair(b, {stack_key_x, stack_key_x, reach_wide, max_wide, nullptr, size_13, nullptr, rule_k});
}
int segline_pair_blocks_wide_aligned(ocr_object_list* b) {
    return pair(b, {stack_key_x, stack_key_x, reach_wide, max_wide, nullptr, size_13, same_line_test, rule_k});
}
// With the reach cut to 0.3 of the pitch, closeness replaces the rule_k check; only the 1.3 size
// ratio remains.
int segline_pair_blocks_tight(ocr_object_list* b) {
    return pair(b, {stack_key_x, stack_key_x, reach_tight, max_tight, across_tight, size_13, nullptr, nullptr});
}
int segline_pair_blocks_tight_aligned(ocr_object_list* b) {
    return pair(b, {stack_key_x, stack_key_x, reach_tight, max_tight, across_tight, size_13, same_line_test, nullptr});
}
// Here the line counts set the reach. No plain size ratio is applied, so rule_k30 is the only size
// check, and no large object may lie between the two blocks.
int segline_pair_blocks_by_lines(ocr_object_list* b) {
    return pair(b, {stack_key_x, across_window_x, reach_r1, max_r1, nullptr, nullptr, no_large_between, rule_k30});
}
int segline_pair_blocks_by_lines_aligned(ocr_object_list* b) {
    // The aligned family has no separate test here (the table names none).
    return segline_pair_blocks_by_lines(b);
}
int segline_pair_blocks_by_lines_close(ocr_object_list* b) {
    return pair(b, {stack_key_x, across_window_x, reach_r2, max_r2, nullptr, size_15, no_large_between, rule_k30});
}
int segline_pair_blocks_by_lines_close_aligned(ocr_object_list* b) {
    return pair(b, {stack_key_x, across_window_x, reach_r2, max_r2, nullptr, size_15, no_large_same_line, rule_k30});
}

int segline_clear_links(ocr_object_list* list) {
    if (!list) return 0;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i]) list->items[i]->next_h = list->items[i]->next_v = nullptr;
    // The result is the number of entries, null ones included, not a status like that of the list
    // operations.
    return list->count;
}

// Grows a box line by line along the stacking axis and cuts where the next line would make it
// cross a separator. With five lines and a rule between the second and third, the first two move
// to a new block and the last three stay in P. Returns 1 when memory runs out.
int segline_split_blocks_at_separators(ocr_object_list* blocks, const ocr_object_list* separators) {
    if (!blocks || !separators || separators->count == 0) return 0;
    ocr_object_list made{};
    auto fail = [&]() {
        // The lines of the pieces made so far go back to their block.
        for (int i = 0; i < made.count; ++i) {
            obj* piece = made.items[i];
            for (int k = 0; k < piece->children.count; ++k)
                if (piece->children.items[k]->parent == piece) piece->children.items[k]->parent = piece->link;
            piece->link = nullptr;
        }
        for (int i = 0; i < blocks->count; ++i)
            for (int k = 0; k < blocks->items[i]->children.count; ++k) blocks->items[i]->children.items[k]->mark = 1;
        segline_free_object_list(&made);
        return 1;
    };
    int original = blocks->count;
    for (int i = 0; i < original; ++i) {
        obj* P = blocks->items[i];
        if (!P || (P->direction != OCR_DIR_HORIZONTAL && P->direction != OCR_DIR_VERTICAL)) continue;
        if (P->children.count == 0) continue;
        // Neighbouring lines must be adjacent in the list, as a piece is a run of consecutive
        // entries. The new order stays even if nothing is split.
        qsort(P->children.items, P->children.count, sizeof(obj*),
              P->direction == OCR_DIR_HORIZONTAL ? compare_x1_lines : segline_compare_y1);
        // Mark 1 means the line stays in P and 0 that it has moved to a piece. The removal after
        // the loop goes by these marks, so leftovers from earlier steps must be overwritten.
        for (int k = 0; k < P->children.count; ++k) P->children.items[k]->mark = 1;
        const obj* first = P->children.items[0];
        int ux1 = first->x1, uy1 = first->y1, ux2 = first->x2, uy2 = first->y2;
        int piece_start = 0;
        for (int k = 1; k < P->children.count; ++k) {
            const obj* l = P->children.items[k];
            // The test box spans both the run so far and the next line, so it also covers the
            // space between them, where a separator usually lies.
            int vx1 = imin(ux1, l->x1), vy1 = imin(uy1, l->y1), vx2 = imax(ux2, l->x2), vy2 = imax(uy2, l->y2);
            bool crossing = false;
            for (int s = 0; s < separators->count && !crossing; ++s)
                if (separators->items[s]) crossing = crosses(vx1, vy1, vx2, vy2, separators->items[s]);
            if (!crossing) {
                ux1 = vx1, uy1 = vy1, ux2 = vx2, uy2 = vy2;
                continue;
            }
            obj* piece = segline_new_object(OCR_KIND_TEXT_BLOCK, OCR_STATE_FREE, P->direction);
            // The piece enters made before it receives lines, so fail can find it and give back
            // those it already holds.
            if (!piece || segline_list_append(&made, piece)) {
                segline_free_object(piece);
                return fail();
            }
            segline_copy_boxes(P, piece);
            piece->link = P;  // where its lines go back on a failure
            for (int j = piece_start; j < k; ++j) {
                obj* line = P->children.items[j];
                if (segline_list_append(&piece->children, line)) return fail();
                line->mark = 0;
                line->parent = piece;
            }
            // The next run starts with the line that caused the cut, and its box starts afresh
            // from that line. Otherwise the separator just passed would cut again at each
            // following line.
            piece_start = k;
            ux1 = l->x1, uy1 = l->y1, ux2 = l->x2, uy2 = l->y2;
        }
    }
    // Survivors keep the lines of their last piece; a failure of the removal loses nothing.
    for (int i = 0; i < original; ++i)
        if (blocks->items[i] && segline_list_drop_marked(&blocks->items[i]->children, 0)) return fail();
    for (int i = 0; i < made.count; ++i) {
        made.items[i]->link = nullptr;
        if (segline_list_append(blocks, made.items[i])) {
            // Nothing can be undone any more: keep the rest as blocks all the same.
            for (int j = i; j < made.count; ++j) made.items[j] = nullptr;
            segline_list_clear(&made);
            return 1;
        }
    }
    segline_list_clear(&made);
    // Pieces were given a copy of P's box and P still has its old one, so both must be refitted to
    // the lines they now hold.
    segline_fit_boxes_to_children(blocks);
    return 0;
}

// Returns 0 as soon as two different blocks hold lines with identical boxes, and 1 otherwise, also
// for a null list. It compares coordinates, not pointers, so separate copies of a line count as
// duplicates. Repeats within one block are not looked for.
int segline_check_unique_lines(const ocr_object_list* blocks) {
    if (!blocks) return 1;
    for (int i = 0; i < blocks->count; ++i)
        for (int j = i + 1; j < blocks->count; ++j) {
            const obj *a = blocks->items[i], *b = blocks->items[j];
            if (!a || !b || a == b) continue;
            for (int p = 0; p < a->children.count; ++p)
                for (int q = 0; q < b->children.count; ++q) {
                    const obj *l = a->children.items[p], *m = b->children.items[q];
                    if (l && m && l->x1 == m->x1 && l->y1 == m->y1 && l->x2 == m->x2 && l->y2 == m->y2) return 0;
                }
        }
    return 1;
}

int segline_compare_order(const void* a, const void* b) {
    return (*static_cast<obj* const*>(a))->excluded - (*static_cast<obj* const*>(b))->excluded;
}

// Turns each block's direction from stacking axis to line direction, then numbers and sorts the
// blocks for reading. Call it once, after pairing and splitting: a second call would flip the
// directions again. A null entry makes it return before anything changes.
void segline_order_blocks(ocr_object_list* blocks) {
    if (!blocks || blocks->count == 0) return;
    for (int i = 0; i < blocks->count; ++i)
        if (!blocks->items[i]) return;
    long h = 0, v = 0;
    for (int i = 0; i < blocks->count; ++i) {
        obj* b = blocks->items[i];
        if (b->direction == OCR_DIR_HORIZONTAL) {
            b->direction = OCR_DIR_VERTICAL;
            v += b->children.count;
        } else {
            b->direction = OCR_DIR_HORIZONTAL;
            h += b->children.count;
        }
    }
    // The direction with more lines decides for the whole page, and a tie counts as horizontal.
    bool vertical_page = h < v;
    // This order settles ties, because each round below numbers the first block in the list that
    // nothing precedes: the topmost on a vertical page, the leftmost on a horizontal one.
    qsort(blocks->items, blocks->count, sizeof(obj*), vertical_page ? segline_compare_y1 : segline_compare_x1);
    for (int i = 0; i < blocks->count; ++i) {
        blocks->items[i]->mark = 0;
        // A block that gets no number holds 0, not the overlap mark it had.
        blocks->items[i]->excluded = 0;
    }
    int n = blocks->count;
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) {
            obj* x = blocks->items[i];
            if (x->mark) continue;
            bool preceded = false;
            for (int j = 0; j < n && !preceded; ++j) {
                const obj* y = blocks->items[j];
                if (j == i || y->mark) continue;
                if (segline_boxes_intersect(x, y)) continue;
                // Block y is read before x if it starts no lower than x's bottom and lies on the
                // earlier side: left on a horizontal page, right on a vertical one. For
                // side-by-side columns at x 100..400 and 500..900 on a horizontal page, the left
                // precedes the right (100 <= 900) but not the reverse (500 > 400).
                if (y->y1 <= x->y2 && (vertical_page ? y->x2 >= x->x1 : y->x1 <= x->x2)) preceded = true;
            }
            if (!preceded) {
                x->mark = 1;
                x->excluded = int16_t(k);
                break;
            }
        }
    }
    qsort(blocks->items, blocks->count, sizeof(obj*), segline_compare_order);
}

// Repeats merge_pass until the list stops shrinking, since merged boxes can bring new pairs within
// reach. Null entries are refused with 14 at the start because merge_pass reads every block
// unchecked. If a later pass fails, the merges of earlier passes remain.
int segline_merge_blocks(ocr_object_list* blocks, const ocr_object_list* separators) {
    if (!blocks) return 0;
    for (int i = 0; i < blocks->count; ++i)
        if (!blocks->items[i]) return 14;
    while (blocks->count > 1) {
        bool shrank = false;
        int rc = merge_pass(blocks, separators, &shrank);
        if (rc) return rc;
        if (!shrank) break;
    }
    return 0;
}
