// Memo fields: groups holding several touching lines are split along their slope.
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "ls_group_table.h"
#include "memcorewrapper.h"
#include "memo.h"

namespace {

// Preset before the slope is computed; a group whose slope still has this value is left whole.
constexpr int32_t kNoSlope = 2147483647;

// Splits one group (its members in order) into bands of corrected tops.
int split_group(ocr_memo_component* c, const std::vector<int>& members, int32_t slope, int hg, uint16_t* centres) {
    const size_t m = members.size();
    std::vector<int32_t> top(m), bottom(m);
    auto* sorted = static_cast<ls_sort_element*>(ocr_mem_calloc(m, sizeof(ls_sort_element), OCR_MEM_HERE));
    if (!sorted) return 144;
    for (size_t k = 0; k < m; ++k) {
        const ocr_memo_component& r = c[members[k]];
        const int64_t xc = (r.x1 + r.x2) / 2;
        // The slope is in thousandths, and removing it levels the line. With slope 50 and centre
        // 400, a top of 120 becomes 120 - 20 = 100, and the bottom moves by the same amount, so
        // the height is kept. The product is taken in 64 bits to avoid overflow.
        top[k] = int32_t(r.y1 - int64_t(slope) * xc / 1000);
        bottom[k] = r.y2 + top[k] - r.y1;
        // Corrected tops can be negative: the sign bit flipped keeps the unsigned order signed.
        sorted[k] = {reinterpret_cast<void*>(uintptr_t(k)), uint32_t(top[k]) ^ 0x80000000u};
    }
    ls_group_table_heap_sort(0, int(m) - 1, sorted);
    const int original = c[members[0]].group;
    int first = -1, leader = original;
    int32_t band_top = 0, band_bottom = 0;
    bool original_leads_later_band = false;
    for (size_t s = 0; s < m; ++s) {
        // The item pointer carries an index into `members`, not an address.
        const size_t k = size_t(reinterpret_cast<uintptr_t>(sorted[s].item));
        const int record = members[k];
        if (s == 0) {
            first = record;
            band_top = top[k];
            band_bottom = bottom[k];
        } else if (top[k] < band_bottom || band_bottom - band_top < 8 * hg / 10) {
            // The component joins the band if it starts above the band's bottom, or if the band is
            // still lower than 0.8 hg. With hg = 40 the limit is 32: band 100 to 120 accepts a top
            // of 125, while band 100 to 140 does not accept 140.
            band_top = std::min(band_top, top[k]);
            band_bottom = std::max(band_bottom, bottom[k]);
        } else {
            // A new band is led by its topmost record; a zero centre marks the group as created
            // here.
            leader = record;
            band_top = top[k];
            band_bottom = bottom[k];
            if (leader == original)
                original_leads_later_band = true;
            else
                centres[leader] = 0;
        }
        c[record].group = leader;
    }
    // For sorted records 7, 9, 4, 5, 6 with original leader 4 and a new band starting at 4, the
    // groups become 7, 7, 4, 4, 4. The walk stops at the original leader because its own band
    // begins there.
    if (original_leads_later_band) {
        // The first band would share the original number with the band led by the original
        // leader: it is led by its own first member instead and keeps the recorded centre.
        for (size_t s = 0; s < m; ++s) {
            const int record = members[size_t(reinterpret_cast<uintptr_t>(sorted[s].item))];
            if (c[record].group != original) continue;
            if (record == original) break;
            c[record].group = first;
        }
        // Copy before clearing: the first band takes over the centre, and the original number now
        // names a created group.
        centres[first] = centres[original];
        centres[original] = 0;
    }
    ocr_mem_free(sorted, OCR_MEM_HERE);
    return 0;
}

}  // namespace

int memo_sepline_split_groups(int n, ocr_memo_component* c, uint16_t* centres) {
    std::vector<int> order;
    order.reserve(size_t(n));
    for (int r = 1; r <= n; ++r) order.push_back(r);
    // Makes each group a contiguous run ordered by top, which the loop below relies on.
    std::stable_sort(order.begin(), order.end(), [c](int a, int b) {
        if (c[a].group != c[b].group) return c[a].group < c[b].group;
        return c[a].y1 < c[b].y1;
    });
    for (size_t s = 0; s < order.size();) {
        size_t e = s;
        while (e < order.size() && c[order[e]].group == c[order[s]].group) ++e;
        std::vector<int> members(order.begin() + long(s), order.begin() + long(e));
        // Advanced before the checks that skip a group, and before split_group rewrites the group
        // numbers that delimit the run.
        s = e;
        if (members.size() <= 4) continue;
        int lo = 65535, hi = 0, hg = 0;
        for (int r : members) {
            lo = std::min<int>(lo, c[r].y1);
            hi = std::max<int>(hi, c[r].y2);
            hg = std::max(hg, c[r].y2 - c[r].y1);
        }
        // A group no taller than twice its tallest member is taken as one line. With hg = 30 and
        // lo = 100, hi = 160 is left alone and 161 goes on to the slope.
        if (hi - lo <= 2 * hg) continue;
        std::vector<uint16_t> xs, ys;
        for (int r : members) {
            xs.push_back(uint16_t((c[r].x1 + c[r].x2) / 2));
            ys.push_back(uint16_t((c[r].y1 + c[r].y2) / 2));
        }
        int32_t slope = kNoSlope, unused = 0;
        ls_group_table_end_slope(int(members.size()), xs.data(), ys.data(), hg, lo, hi, &slope, &unused);
        if (slope == kNoSlope) continue;
        if (int rc = split_group(c, members, slope, hg, centres)) return rc;
    }
    return 0;
}
