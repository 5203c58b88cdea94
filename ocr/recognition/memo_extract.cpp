// Memo fields: components grouped into lines, each line judged regular or irregular from
// the spreads of its members' positions, heights and pitch.
#include <string.h>

#include <algorithm>
#include <vector>

#include "memcorewrapper.h"
#include "memo.h"

namespace {

struct line_work {
    ocr_memo_line line{};
    std::vector<int> members;  // record numbers, by x centre
};

int xc(const ocr_memo_component& r) { return (r.x1 + r.x2) / 2; }

// 0, or the error of a value above 2999.
int judge(const ocr_memo_component* c, line_work& l, int mode_height) {
    std::vector<uint16_t> mid, bottom, heights, pitch;
    for (size_t k = 0; k < l.members.size(); ++k) {
        const ocr_memo_component& r = c[l.members[k]];
        const int m = (r.y1 + r.y2) / 2, h = r.y2 - r.y1 + 1, w = r.x2 - r.x1 + 1;
        if (m >= kMemoMaxSize) return 48;
        if (r.y2 >= kMemoMaxSize) return 49;
        if (h >= kMemoMaxSize) return 50;
        mid.push_back(uint16_t(m));
        bottom.push_back(r.y2);
        // Shapes that say little about letter height stay out of the height sample but still count
        // for centres, bottoms and pitch. With a mode height of 40, tiny means at most 10 both
        // ways, and thin means at most 10 wide and over 20 high.
        const bool wide = double(w) / double(h) > 3.5;
        const bool tiny = h <= mode_height / 4 && w <= mode_height / 4;
        const bool thin = w <= mode_height / 4 && h > mode_height / 2;
        if (!wide && !tiny && !thin) heights.push_back(uint16_t(h));
        if (k > 0) {
            // Members arrive sorted by x centre, so the distance is never negative and fits the
            // unsigned sample.
            const int d = xc(r) - xc(c[l.members[k - 1]]);
            if (d >= kMemoMaxSize) return 51;
            pitch.push_back(uint16_t(d));
        }
    }
    float mid1, mid2, bot1, bot2, h1, h2, p1, p2;
    memo_spread(int(mid.size()), mid.data(), &mid1, &mid2);
    memo_spread(int(bottom.size()), bottom.data(), &bot1, &bot2);
    // Both ways of being regular test h1, so a line whose height spread is undefined comes out
    // irregular whatever the other spreads are.
    memo_spread(int(heights.size()), heights.data(), &h1, &h2);
    memo_spread(int(pitch.size()), pitch.data(), &p1, &p2);
    // Undefined spreads are NaN, which fails every comparison.
    const bool regular = ((mid1 < 3 || bot1 < 3) && p1 < 10 && h1 < 3.3f) || (h2 < 1 && h1 < 5);
    l.line.judgement = regular ? 1 : 2;
    return 0;
}

// The steps depend on their order: grouping sets the leaders, splitting refines them, dropping
// works on the final groups, and only then are lines built from `group` and `index`.
int run(int n, ocr_memo_component* c, std::vector<line_work>& lines) {
    for (int r = 1; r <= n; ++r)
        if (c[r].x2 - c[r].x1 + 1 >= kMemoMaxSize || c[r].y2 - c[r].y1 + 1 >= kMemoMaxSize) return 112;
    const int mode_height = memo_util_mode_height(n, c);
    // Indexed by record number, which starts at 1; the limit checked in
    // memo_extract_extract_fields keeps n inside it.
    auto* centres = static_cast<uint16_t*>(ocr_mem_calloc(size_t(kMemoMaxComponents) + 1, sizeof(uint16_t), OCR_MEM_HERE));
    if (!centres) return 1;
    int rc = memo_util_group_components(n, c, mode_height, centres);
    if (!rc) rc = memo_sepline_split_groups(n, c, centres);
    if (!rc) memo_util_drop_small(n, c, mode_height, centres);
    // Freed before the status is looked at, so the error path needs no cleanup of its own.
    ocr_mem_free(centres, OCR_MEM_HERE);
    if (rc) return rc;

    // One line per group leader, in leader order.
    std::vector<int> line_of(size_t(n) + 1, -1);
    // This pass finds the distinct leaders and enforces the line limit; the slots are then
    // renumbered by leader. Groups 3, 3, 1 first give leader 3 slot 0 and leader 1 slot 1, and the
    // renumbering reverses them.
    for (int r = 1; r <= n; ++r) {
        const int g = c[r].group;
        if (g < 1 || g > n || line_of[size_t(g)] >= 0) continue;
        if (int(lines.size()) >= kMemoMaxLines) return 80;
        line_of[size_t(g)] = int(lines.size());
        lines.emplace_back();
    }
    std::vector<int> leaders;
    for (int g = 1; g <= n; ++g)
        if (line_of[size_t(g)] >= 0) leaders.push_back(g);
    std::vector<line_work> ordered(lines.size());
    for (size_t k = 0; k < leaders.size(); ++k) line_of[size_t(leaders[k])] = int(k);
    lines.swap(ordered);
    for (int r = 1; r <= n; ++r) {
        // Excluded components join no line, though their leader may already have been given one,
        // which can then stay empty.
        if (!c[r].index) continue;
        line_work& l = lines[size_t(line_of[size_t(c[r].group)])];
        if (int(l.members.size()) >= kMemoMaxMembers) return 81;
        if (l.members.empty()) {
            l.line.x1 = c[r].x1, l.line.y1 = c[r].y1, l.line.x2 = c[r].x2, l.line.y2 = c[r].y2;
        } else {
            l.line.x1 = std::min(l.line.x1, c[r].x1), l.line.y1 = std::min(l.line.y1, c[r].y1);
            l.line.x2 = std::max(l.line.x2, c[r].x2), l.line.y2 = std::max(l.line.y2, c[r].y2);
        }
        l.members.push_back(r);
    }
    for (line_work& l : lines) {
        // Must precede judge, which measures pitch between neighbours. Equal centres keep record
        // order.
        std::stable_sort(l.members.begin(), l.members.end(), [c](int a, int b) { return xc(c[a]) < xc(c[b]); });
        l.line.count = uint16_t(l.members.size());
        if (l.members.size() > 4)
            if (int e = judge(c, l, mode_height)) return e;
    }
    // Lines left unjudged go by their members' measures; a line whose members were all
    // excluded stays unjudged and marks no memo.
    for (line_work& l : lines) {
        if (l.line.judgement || l.members.empty()) continue;
        size_t low = 0;
        for (int r : l.members)
            if ((c[r].stats[0] >> 16) < 1500) ++low;
        // Half is enough: with four members, two low measures make the line regular and one makes
        // it irregular.
        l.line.judgement = 2 * low >= l.members.size() ? 1 : 2;
    }
    return 0;
}

}  // namespace

// When a step fails after lines were created, they are still handed out together with the error,
// so the caller has to free *lines whenever it is not null.
int memo_extract_extract_fields(int n, ocr_memo_component* components, ocr_memo_line** lines, int* count) {
    if (lines) *lines = nullptr;
    if (count) *count = 0;
    if (!components || !lines || !count || n < 0) return 1;
    if (n >= kMemoMaxComponents) return 16;
    std::vector<line_work> work;
    const int rc = run(n, components, work);
    if (work.empty()) return rc;
    auto* out = static_cast<ocr_memo_line*>(ocr_mem_calloc(work.size(), sizeof(ocr_memo_line), OCR_MEM_HERE));
    // An earlier error takes precedence over this allocation failure.
    if (!out) return rc ? rc : 1;
    for (size_t k = 0; k < work.size(); ++k) out[k] = work[k].line;
    *lines = out;
    *count = int(work.size());
    return rc;
}
