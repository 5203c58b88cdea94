/*
 * Sorts long thin components out of the text, cuts neighbour links that reach too far, measures
 * the angle of the text from its nodes and merges line records along that angle. Angles are in
 * radians, 0 being level and pi / 2 upright, and the regrouping takes them in the form the
 * estimate returns. Both regrouping functions run one shared loop that marks an absorbed line
 * through its line_id, so they number the lines afresh first. A merge replaces the line array and
 * the node arrays involved, so pointers into the old ones must not be kept.
 */
#include "slant.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "engineparam.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "node_box.h"

namespace {
constexpr double kQuarterTurn = 0.7853981852531433;  // pi / 4 in single precision
constexpr double kHalfTurn = 1.57079632675;
constexpr float kVerticalDefault = 1.5707964f;
// Stands in line_id for an absorbed line. Ids are array indices, so they stay clear of it up to
// 65535 lines.
constexpr int32_t kMerged = 0xFFFF;

int width_of(const ocr_cc_rect& c) { return c.x2 - c.x1 + 1; }
int height_of(const ocr_cc_rect& c) { return c.y2 - c.y1 + 1; }

int split(ocr_cc_rect** components, uint16_t* count, uint16_t char_size, ocr_cc_rect** rules, uint16_t* rule_count,
          int32_t* band_count, int32_t* band_table) {
    ocr_cc_rect* source = *components;
    const int n = source ? *count : 0;
    int kept = 0;
    for (int i = 0; i < n; ++i) kept += slant_is_rule_like(source[i], char_size) ? 0 : 1;
    if (band_count && band_table && *band_count >= 0) {
        const int bands = *band_count;
        auto* fresh = static_cast<int32_t*>(ocr_mem_calloc(size_t(bands) + 2, sizeof(int32_t), OCR_MEM_HERE));
        if (!fresh) return 1;
        int written = 0, running = 0;
        fresh[0] = 0;
        for (int b = 0; b < bands; ++b) {
            const int from = std::clamp<int>(band_table[b], 0, n), to = std::clamp<int>(band_table[b + 1], from, n);
            for (int i = from; i < to; ++i) running += slant_is_rule_like(source[i], char_size) ? 0 : 1;
            // A band that adds no kept component gets no entry: the table 0, 3, 5, 8 with
            // components 3 and 4 rule-like becomes 0, 3, 6, and the count drops from 3 to 2.
            if (running > fresh[written]) fresh[++written] = running;
        }
        memcpy(band_table, fresh, (size_t(written) + 1) * sizeof(int32_t));
        *band_count = written;
        ocr_mem_free(fresh, OCR_MEM_HERE);
    }
    ocr_cc_rect* keep = nullptr;
    ocr_cc_rect* thin = nullptr;
    if (kept > 0) keep = static_cast<ocr_cc_rect*>(ocr_mem_malloc(size_t(kept) * sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (n - kept > 0)
        thin = static_cast<ocr_cc_rect*>(ocr_mem_malloc(size_t(n - kept) * sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if ((kept > 0 && !keep) || (n - kept > 0 && !thin)) {
        ocr_mem_free(keep, OCR_MEM_HERE);
        ocr_mem_free(thin, OCR_MEM_HERE);
        return 1;
    }
    int k = 0, t = 0;
    for (int i = 0; i < n; ++i) {
        if (slant_is_rule_like(source[i], char_size))
            thin[t++] = source[i];
        else
            keep[k++] = source[i];
    }
    ocr_mem_free(source, OCR_MEM_HERE);
    *components = keep;
    *count = uint16_t(kept);
    *rules = thin;
    *rule_count = uint16_t(n - kept);
    return 0;
}

// Drops a link of `self` to `target` and whatever of the pair names the other side.
void drop_link(uint16_t& link, uint16_t& own_back, uint16_t target, uint16_t& other_back, uint16_t& other_link,
            uint16_t self) {
    // target is a copy because link, the field it was read from, is cleared first. The other side
    // is cleared only where it names self, so its links to third components stay.
    link = OCR_NONE16;
    if (own_back == target) own_back = OCR_NONE16;
    if (other_back == self) other_back = OCR_NONE16;
    if (other_link == self) other_link = OCR_NONE16;
}

// Beyond any image coordinate: keeps the band tests exact while the slope is huge.
int truncate_shift(float product) {
    // Only NaN differs from itself. Converting NaN or a float beyond int's range is undefined, so
    // both cases are settled before the cast.
    if (!(product == product)) return 0;
    if (product > 1e6f) return 1000000;
    if (product < -1e6f) return -1000000;
    return int(product);
}

bool marked(const ocr_line_record& l) { return l.line_id == kMerged; }

// Joins line j into line i: one node array, i's nodes then j's, linked both ways; j keeps
// no nodes and is marked.
bool merge_lines(ocr_line_record& i, ocr_line_record& j) {
    const int ni = i.nodes ? std::max<int>(i.count, 0) : 0, nj = j.nodes ? std::max<int>(j.count, 0) : 0;
    const int total = ni + nj;
    ocr_char_node* nodes = nullptr;
    if (total > 0) {
        nodes = static_cast<ocr_char_node*>(ocr_mem_malloc(size_t(total) * sizeof(ocr_char_node), OCR_MEM_HERE));
        // Neither line has been changed yet.
        if (!nodes) return false;
        if (ni) memcpy(nodes, i.nodes, size_t(ni) * sizeof(ocr_char_node));
        if (nj) memcpy(nodes + ni, j.nodes, size_t(nj) * sizeof(ocr_char_node));
        int x1 = nodes[0].x, y1 = nodes[0].y, x2 = nodes[0].x + nodes[0].width - 1,
            y2 = nodes[0].y + nodes[0].height - 1;
        for (int k = 0; k < total; ++k) {
            ocr_char_node& n = nodes[k];
            // The copied links still point into the two old arrays, so each is set again before
            // those are released.
            n.next = k + 1 < total ? &nodes[k + 1] : nullptr;
            n.prev = k > 0 ? &nodes[k - 1] : nullptr;
            node_box_include(n, x1, y1, x2, y2);
        }
        i.x1 = int16_t(x1);
        i.y1 = int16_t(y1);
        i.x2 = int16_t(x2);
        i.y2 = int16_t(y2);
    }
    ocr_mem_free(i.nodes, OCR_MEM_HERE);
    ocr_mem_free(j.nodes, OCR_MEM_HERE);
    i.nodes = nodes;
    i.count = int16_t(total);
    // The released array must not stay reachable from the marked record.
    j.nodes = nullptr;
    j.count = 0;
    j.line_id = kMerged;
    return true;
}

// Passes of merges until one merges nothing, compacting the array after every pass that
// merged. `prepare(line, ref)` takes line i's values for the pass (false: i is not
// extended); `joins(ref, line j)` decides a merge.
template <class Ref, class Prepare, class Joins>
int regroup(ocr_line_record** lines, int32_t* count, Prepare prepare, Joins joins) {
    // Line i's values are taken once per pass, so what it absorbs extends its reach only in the
    // next pass: with A, B and C in this order, if B continues A and C lies in the band of B
    // alone, A takes B first and C a pass later. Each further pass has fewer lines, so the loop
    // ends.
    for (;;) {
        ocr_line_record* a = *lines;
        const int n = *count;
        bool merged = false;
        for (int i = 0; i < n; ++i) {
            if (marked(a[i])) continue;
            Ref ref{};
            if (!prepare(a[i], ref)) continue;
            for (int j = 0; j < n; ++j) {
                if (j == i || marked(a[j]) || !joins(ref, a[j])) continue;
                if (!merge_lines(a[i], a[j])) return 1;
                merged = true;
            }
        }
        if (!merged) return 0;
        int alive = 0;
        for (int i = 0; i < n; ++i) alive += marked(a[i]) ? 0 : 1;
        auto* fresh = static_cast<ocr_line_record*>(ocr_mem_malloc(size_t(alive) * sizeof(ocr_line_record), OCR_MEM_HERE));
        if (!fresh) return 1;
        int k = 0;
        // The record copy takes over the node array; marked records hold none, so releasing the
        // old records loses nothing.
        for (int i = 0; i < n; ++i)
            if (!marked(a[i])) fresh[k++] = a[i];
        for (int i = 0; i < alive; ++i) fresh[i].next = i + 1 < alive ? &fresh[i + 1] : nullptr;
        ocr_mem_free(a, OCR_MEM_HERE);
        *lines = fresh;
        *count = alive;
    }
}

void number_lines(ocr_line_record* lines, int count) {
    // Also clears a kMerged mark left in line_id, which would make regroup skip the line.
    for (int i = 0; i < count; ++i) lines[i].line_id = i;
}

struct reference_node {
    int x, y, right, bottom;
};

// The last node of the chain that is larger than cs / 2 across the line.
bool last_reference(const ocr_line_record& l, int half, bool by_width, reference_node& ref) {
    // Small nodes are passed over, so a dot at the end of a line does not set the band for its
    // continuation. With cs 40 a node must measure at least 21.
    bool found = false;
    const ocr_char_node* n = l.nodes;
    for (int k = 0; n && k < l.count; ++k, n = n->next) {
        if ((by_width ? n->width : n->height) > half) {
            ref = {n->x, n->y, n->x + n->width - 1, n->y + n->height - 1};
            found = true;
        }
    }
    return found;
}
}  // namespace

bool slant_is_rule_like(const ocr_cc_rect& c, int char_size) {
    const int w = width_of(c), h = height_of(c);
    // With cs 20, a box of 100 x 3 passes (ratio 0.03) and one of 100 x 4 does not; a width of 60
    // is still too short.
    if (w <= 3 * char_size) return false;
    if (!(double(float(h) / float(w)) < 0.031)) return false;
    const int32_t limit = get_engine_param_KeisenHeightMax();
    return limit <= 0 || h < limit;
}

int slant_split_thin_components(ocr_cc_rect** components, uint16_t* count, uint16_t char_size, ocr_cc_rect** rules,
                                uint16_t* rule_count) {
    return split(components, count, char_size, rules, rule_count, nullptr, nullptr);
}

int slant_split_thin_components_grouped(ocr_cc_rect** components, uint16_t* count, uint16_t char_size,
                                        ocr_cc_rect** rules, uint16_t* rule_count, int32_t* band_count,
                                        int32_t* band_table) {
    return split(components, count, char_size, rules, rule_count, band_count, band_table);
}

// Each of the four links is handled alike, paired with the neighbour's fields for the opposite
// side. With cs 20 a gap of 60 stays and one of 61 is cut.
void slant_prune_neighbour_links(ocr_cc_neighbour* table, const ocr_cc_rect* c, uint16_t count, uint16_t char_size) {
    const int D = 3 * char_size;
    for (int i = 0; i < count; ++i) {
        ocr_cc_neighbour& t = table[i];
        const uint16_t self = uint16_t(i);
        // The test against count keeps table[n] and c[n] in range.
        if (t.above != OCR_NONE16 && t.above < count) {
            const uint16_t n = t.above;
            if (t.above_gap > D || width_of(c[i]) > D || width_of(c[n]) > D)
                drop_link(t.above, t.above_of, n, table[n].below_of, table[n].below, self);
        }
        if (t.below != OCR_NONE16 && t.below < count) {
            const uint16_t n = t.below;
            if (t.below_gap > D || width_of(c[i]) > D || width_of(c[n]) > D)
                drop_link(t.below, t.below_of, n, table[n].above_of, table[n].above, self);
        }
        if (t.left != OCR_NONE16 && t.left < count) {
            const uint16_t n = t.left;
            if (t.left_gap > D || height_of(c[i]) > D || height_of(c[n]) > D)
                drop_link(t.left, t.left_of, n, table[n].right_of, table[n].right, self);
        }
        if (t.right != OCR_NONE16 && t.right < count) {
            const uint16_t n = t.right;
            if (t.right_gap > D || height_of(c[i]) > D || height_of(c[n]) > D)
                drop_link(t.right, t.right_of, n, table[n].left_of, table[n].left, self);
        }
    }
}

// Divides the covariance of x and y by the variance of x to get the slope. Points (0, 0) and (100,
// 10) have variance 2500 and covariance 250, which gives atan(0.1), about 0.0997.
void slant_fit_angle(const slant_point* points, int count, float* angle, int32_t* spare, int direction) {
    const float fallback = direction == 2 ? kVerticalDefault : 0.0f;
    *spare = 0;
    *angle = fallback;
    if (count <= 0) return;
    float sx = 0, sy = 0;
    for (int i = 0; i < count; ++i) {
        sx += float(points[i].x);
        sy += float(points[i].y);
    }
    const float mx = sx / float(count), my = sy / float(count);
    float var = 0, cov = 0;
    for (int i = 0; i < count; ++i) {
        const float dx = float(points[i].x) - mx, dy = float(points[i].y) - my;
        var += dx * dx;
        cov += dx * dy;
    }
    var /= float(count);
    cov /= float(count);
    if (var == 0 && cov == 0) return;
    const double v = var, c = cov;
    double a;
    // The larger of the two is the divisor, so the quotient stays within 1 in size. Below 1000 the
    // points are too little spread and the default stands.
    if (fabs(v) >= fabs(c)) {
        if (fabs(v) < 1000) return;
        a = atan(c / v);
    } else {
        if (fabs(c) < 1000) return;
        const double b = atan(v / c);
        // Turns the angle of v / c into that of c / v: v 2000 and c -4000 give b -0.4636 and a
        // -1.1071.
        a = c >= 0 ? kHalfTurn - b : fabs(b) - kHalfTurn;
    }
    // Upright text is reported between 0 and pi, so -1.1071 becomes 2.0344.
    if (direction == 2 && a < 0) a += 3.1415927;
    *angle = float(a);
}

float slant_estimate_angle(const ocr_line_record* lines, int count, uint16_t char_size, int direction,
                           int32_t* error) {
    *error = 0;
    const float fallback = direction == 2 ? kVerticalDefault : 0.0f;
    const int half = char_size / 2;
    int most = 0;
    for (int i = 0; i < count; ++i) most = std::max<int>(most, lines[i].count);
    if (most < 2) return fallback;
    auto* points = static_cast<slant_point*>(ocr_mem_malloc(size_t(most) * sizeof(slant_point), OCR_MEM_HERE));
    if (!points) {
        *error = 1;
        return 0;
    }
    float sum = 0;
    int fitted = 0;
    for (int i = 0; i < count; ++i) {
        int n = 0;
        const ocr_char_node* node = lines[i].nodes;
        for (int k = 0; node && k < lines[i].count; ++k, node = node->next)
            if (node->width >= half && node->height >= half) points[n++] = {node->x, node->y};
        if (n < 2) continue;
        float a = 0;
        int32_t spare = 0;
        slant_fit_angle(points, n, &a, &spare, direction);
        sum += a;
        // A line whose points were too little spread still counts, with the default angle.
        ++fitted;
    }
    ocr_mem_free(points, OCR_MEM_HERE);
    return fitted ? sum / float(fitted) : fallback;
}

int slant_regroup_lines_by_angle(ocr_line_record** lines, int32_t* count, float angle, uint16_t char_size,
                                 int direction) {
    if (!lines || !*lines || *count <= 0) return 0;
    number_lines(*lines, *count);
    const int half = char_size / 2;
    if (direction != 2) {
        if (angle > kQuarterTurn || angle < -kQuarterTurn) return 0;
        const float t = tanf(angle);
        return regroup<reference_node>(
            lines, count, [&](const ocr_line_record& l, reference_node& r) { return last_reference(l, half, false, r); },
            [&](const reference_node& r, const ocr_line_record& j) {
                const ocr_char_node* f = j.nodes;
                if (!f || j.count <= 0) return false;
                // Distance from the right edge of the reference node to the first node of j, 1
                // when they share a column; a line that begins further left is not a continuation.
                const int d = f->x - r.right + 1;
                if (d <= 0) return false;
                const int v = truncate_shift(float(d) * t);
                // The band is the reference node's height plus a margin of 10, shifted by the
                // slope. With y 100, bottom 139, right 200, slope 0.1 and a first node at x 249, d
                // is 50 and v is 5, so the node must lie within rows 96 to 153.
                return r.y - 10 + v < f->y && f->y + f->height - 1 < r.bottom + 10 + v;
            });
    }
    if ((angle > 0 && angle < kQuarterTurn) || (angle < 0 && angle > -kQuarterTurn)) return 0;
    // The lean from the vertical, positive when x grows with y: 1.4708 gives 0.1 and -1.4708 gives
    // -0.1.
    const double deviation = angle >= 0 ? kHalfTurn - angle : fabs(double(angle)) - kHalfTurn;
    const float t = float(tan(deviation));
    return regroup<reference_node>(
        lines, count, [&](const ocr_line_record& l, reference_node& r) { return last_reference(l, half, true, r); },
        [&](const reference_node& r, const ocr_line_record& j) {
            const ocr_char_node* f = j.nodes;
            if (!f || j.count <= 0) return false;
            // The same test as for horizontal text, with x and y exchanged.
            const int d = f->y - r.bottom + 1;
            if (d <= 0) return false;
            const int v = truncate_shift(float(d) * t);
            return r.x - 10 + v < f->x && f->x + f->width - 1 < r.right + 10 + v;
        });
}

int slant_regroup_lines_small_angle(ocr_line_record** lines, int32_t* count, double angle, uint16_t,
                                    int direction) {
    if (!lines || !*lines || *count <= 0) return 0;
    // Tested before the tangent, which is also close to 0 near a half circle.
    if (angle > kQuarterTurn || angle < -kQuarterTurn) return 0;
    const float t = float(tan(angle));
    if (t > 0.01 || t < -0.01) return 0;
    number_lines(*lines, *count);
    if (direction != 1) return 0;
    struct box_ref {
        int x1, y1, x2, y2, h;
    };
    return regroup<box_ref>(
        lines, count,
        [](const ocr_line_record& l, box_ref& r) {
            r = {l.x1, l.y1, l.x2, l.y2, l.y2 - l.y1 + 1};
            return true;
        },
        [](const box_ref& r, const ocr_line_record& j) {
            const int hj = j.y2 - j.y1 + 1;
            const int low = std::min(r.h, hj), high = std::max(r.h, hj);
            // Two boxes without height would divide by zero.
            if (high <= 0) return false;
            // Heights 10 and 40 (0.25) may join, 15 and 40 (0.375) stay apart.
            if (!(double(float(low) / float(high)) < 0.3)) return false;
            // Corners are inclusive, so boxes that share a single pixel overlap.
            return r.x1 <= j.x2 && r.y1 <= j.y2 && r.x2 >= j.x1 && r.y2 >= j.y1;
        });
}
