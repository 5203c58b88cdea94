/*
 * Divides a text area of a page image into blocks that each carry a character size, and joins
 * blocks that lie close together. The division is recursive: connected components give ink
 * projections on both axes, the projections give runs, like runs give groups, and the column and
 * row groups span a grid whose filled cells are divided again. Cells that cannot be split further
 * are collected in one shared output, which is copied into engine memory only when the whole
 * recursion has succeeded. The two merging functions work on block lists and mark an absorbed
 * block through its index before the survivors are copied out.
 */
#include "divide_textarea2.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "apitools.h"
#include "clabel.h"
#include "memcorewrapper.h"
#include "nest2d.h"
#include "ocr_allocator.h"
#include "tools.h"

namespace {

// Containers take their memory through the engine's allocator. Helpers let std::bad_alloc pass,
// and the functions outside this namespace turn it into a return code.
template <class T>
using evector = std::vector<T, ocr_allocator<T>>;
using ivector = evector<int32_t>;

// Stands for a missing neighbour gap, a component without a group and a group or block that was
// merged away. It cannot be mistaken for a real gap, since two runs have at least one position
// between them and so a gap of 3 or more.
constexpr int kNone = -1;
// Cells divide again inside cells; a region that keeps coming back the same stops here.
constexpr int kMaxDepth = 32;

// Corners are inclusive, so a width is x2 - x1 + 1.
struct box {
    int x1, y1, x2, y2;
};

// One run of ink of a projection: a strip on the x axis, a band on the y axis (region
// coordinates of that axis).
struct run {
    // The run's position in its vector; component_groups uses it to look up the run's group, so it
    // must be renewed whenever runs are removed.
    int index = 0;
    int start = 0, end = 0, width = 0;
    int gap_before = kNone, gap_after = kNone;
    int count = 0;
    // Positions in the component list. A component that touches several runs is listed in each of
    // them.
    ivector members;
    int mean_size = 0, variance = 0;
};

// The runs field holds positions in the run vector, not copies, so that vector must stay unchanged
// while groups exist. An index of kNone marks a group whose runs went to another one.
struct group {
    int index = 0;
    ivector runs;
    int start = 0, end = 0;
    int mean_width = 0, width_variance = 0;
    int mean_size = 0, size_variance = 0;
    int mean_gap = kNone;
};

// Intervals that only share an end do not overlap: 0..5 and 5..9 give false.
bool overlap_strict(int a1, int a2, int b1, int b2) { return a1 < b2 && b1 < a2; }

// Axis 0 reads x, any other value reads y, so the same run and group code serves columns and rows.
int lo(const box& b, int axis) { return axis ? b.y1 : b.x1; }
int hi(const box& b, int axis) { return axis ? b.y2 : b.x2; }

// A gap is the difference of the facing ends plus one: a run ending at 10 and the next starting at
// 15 have a gap of 6, with 4 empty positions between them. The thresholds on gaps count in this
// measure.
void renumber_runs(evector<run>& runs) {
    for (size_t i = 0; i < runs.size(); ++i) {
        run& r = runs[i];
        r.index = int(i);
        r.width = r.end - r.start + 1;
        r.gap_before = i ? r.start - runs[i - 1].end + 1 : kNone;
        r.gap_after = i + 1 < runs.size() ? runs[i + 1].start - r.end + 1 : kNone;
    }
}

// Steps of one axis: runs above 5 % of the highest value, the narrow ones dropped, the
// close ones chained, and the components of each run.
evector<run> find_runs(const evector<uint32_t>& projection, int origin, const evector<box>& comps, int axis) {
    // The threshold is cut to an integer and must be exceeded: a top of 50 gives 2, so entries
    // from 3 on count as ink. Below a top of 20 it is 0 and every non-zero entry counts; an
    // all-zero projection gives no run.
    uint32_t top = 0;
    for (uint32_t v : projection) top = std::max(top, v);
    const uint32_t t = uint32_t(double(top) * 0.05);
    evector<run> runs;
    const int n = int(projection.size());
    for (int i = 0; i < n;) {
        if (projection[i] <= t) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < n && projection[j + 1] > t) ++j;
        run r;
        r.start = origin + i;
        r.end = origin + j;
        runs.push_back(std::move(r));
        i = j + 1;
    }
    // Runs under 3 wide go before the joining, so that a speck between two runs cannot bridge
    // them.
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const run& r) { return r.end - r.start + 1 < 3; }),
               runs.end());
    // The joining reads gap_after, which has to be measured between the runs that are left.
    renumber_runs(runs);
    // Joining: a gap below 10 chains the next run onto the first run of the current chain.
    evector<char> joined(runs.size(), 0);
    // Only the head of a chain grows. With runs A, B and C and both gaps below 10, A takes the end
    // of B and then that of C, and B and C are marked. A gap below 10 means at most 7 empty
    // positions.
    size_t head = 0;
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        if (runs[i].gap_after != kNone && runs[i].gap_after < 10) {
            runs[head].end = runs[i + 1].end;
            joined[i + 1] = 1;
        } else {
            head = i + 1;
        }
    }
    evector<run> kept;
    for (size_t i = 0; i < runs.size(); ++i)
        if (!joined[i]) kept.push_back(std::move(runs[i]));
    // The joined runs have new ends and positions, so index, width and gaps are computed afresh
    // before anyone uses them.
    renumber_runs(kept);
    for (run& r : kept) {
        int64_t sum = 0, squares = 0;
        for (size_t c = 0; c < comps.size(); ++c) {
            const box& b = comps[c];
            // Ends are inclusive here, so sharing a single position is enough to belong to the
            // run.
            if (lo(b, axis) > r.end || r.start > hi(b, axis)) continue;
            r.members.push_back(int32_t(c));
            // The larger side counts on both axes, so a flat or narrow component is not taken for
            // a small one.
            const int size = std::max(b.x2 - b.x1 + 1, b.y2 - b.y1 + 1);
            sum += size;
            squares += int64_t(size) * size;
        }
        r.count = int(r.members.size());
        // Without members the count, mean and variance stay 0; this also avoids the division by
        // zero when the caller passes no components.
        if (r.count) {
            r.mean_size = int(sum / r.count);
            // The mean is already truncated, which can lift the variance: sizes 10 and 13 give
            // mean 11 and 269 / 2 - 121 = 13. It cannot fall below 0.
            r.variance = int(squares / r.count - int64_t(r.mean_size) * r.mean_size);
        }
    }
    return kept;
}

// Needs at least one run in the group, since it divides by their number. Sizes and variances are
// weighted by the member count of each run, so a run with many components counts for more than a
// sparse one.
void group_statistics(group& g, const evector<run>& runs) {
    int64_t widths = 0, width_squares = 0, sizes = 0, variances = 0, members = 0, gaps = 0, gap_count = 0;
    g.start = INT32_MAX;
    g.end = INT32_MIN;
    for (int32_t k : g.runs) {
        const run& r = runs[k];
        g.start = std::min(g.start, r.start);
        g.end = std::max(g.end, r.end);
        widths += r.width;
        width_squares += int64_t(r.width) * r.width;
        sizes += int64_t(r.mean_size) * r.count;
        variances += int64_t(r.variance) * r.count;
        members += r.count;
        // The last run of the axis has no gap after it and is left out of the average. The last
        // run of a group does contribute its gap to the following group.
        if (r.gap_after > 0) {
            gaps += r.gap_after;
            ++gap_count;
        }
    }
    const int64_t n = int64_t(g.runs.size());
    g.mean_width = int(widths / n);
    g.width_variance = int(width_squares / n - int64_t(g.mean_width) * g.mean_width);
    g.mean_size = members ? int(sizes / members) : 0;
    g.size_variance = members ? int(variances / members) : 0;
    g.mean_gap = gap_count ? int(gaps / gap_count) : kNone;
}

// Closes the holes left by absorb and makes index equal to position again; component_groups later
// hands these numbers out as grid coordinates.
void drop_merged(evector<group>& groups) {
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const group& g) { return g.index == kNone; }),
                 groups.end());
    for (size_t i = 0; i < groups.size(); ++i) groups[i].index = int(i);
}

// Moves the runs but leaves the bounds and statistics of the receiving group as they were. A
// caller that wants later tests to see the larger extent must widen start and end itself, as the
// last pass of make_groups does.
void absorb(group& into, group& from) {
    into.runs.insert(into.runs.end(), from.runs.begin(), from.runs.end());
    from.index = kNone;
}

// Runs of like width and spacing form groups; groups one apart, contained or close merge.
evector<group> make_groups(const evector<run>& runs, int s) {
    // Needs at least one run, because it divides by their number and reads the first. The caller
    // makes sure of that with every_run_single, which is also true for an empty list.
    evector<group> groups;
    const int n = int(runs.size());
    int64_t widths = 0, gaps = 0, gap_count = 0;
    for (const run& r : runs) {
        widths += r.width;
        if (r.gap_after > 0) {
            gaps += r.gap_after;
            ++gap_count;
        }
    }
    const int mean_width = int(widths / n);
    const int mean_gap = n > 1 && gap_count ? int(gaps / gap_count) : kNone;
    // Half the first run's width, but at least 10: a width of 15 gives 10, a width of 40 gives 20.
    // The same tolerance serves widths and gaps.
    const int tol = std::max(10, int(runs[0].width * 0.5));
    group first;
    first.runs.push_back(0);
    groups.push_back(std::move(first));
    // Reference width and gap of the group being filled. Runs are compared with these and not with
    // their direct predecessor, so a slow drift in width ends the group.
    int rw = runs[0].width, rg = mean_gap;
    for (int i = 1; i < n; ++i) {
        const run& r = runs[i];
        // One matching side is enough, so the run at the edge of a regular series still belongs to
        // it.
        const bool like_gap = (r.gap_before != kNone && abs(r.gap_before - rg) < tol) ||
                              (r.gap_after != kNone && abs(r.gap_after - rg) < tol);
        // The last condition keeps out runs whose width is 50 or more away from the mean size of
        // their components, even when width and spacing fit.
        if (abs(r.width - rw) < tol && like_gap && abs(r.width - r.mean_size) < 50) {
            groups.back().runs.push_back(i);
            continue;
        }
        group g;
        g.runs.push_back(i);
        groups.push_back(std::move(g));
        rw = r.width;
        // A new group of ordinary width is measured against the averages of the whole axis; an
        // unusual one sets its own width and surrounding gaps as reference.
        if (abs(rw - mean_width) < tol) {
            rw = mean_width;
            rg = mean_gap;
        } else if (r.gap_before != kNone && r.gap_after != kNone) {
            rg = (r.gap_before + r.gap_after) / 2;
        } else if (r.gap_before != kNone) {
            rg = r.gap_before;
        } else if (r.gap_after != kNone) {
            rg = r.gap_after;
        } else {
            rg = r.width;
        }
    }
    // The merging passes below compare bounds and mean widths, so the statistics have to be
    // complete first.
    for (size_t i = 0; i < groups.size(); ++i) {
        groups[i].index = int(i);
        group_statistics(groups[i], runs);
    }
    // Across one group: columns of a table with a different one between them.
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].index == kNone) continue;
        // Starts two further on, since the direct neighbour is the differing group in between.
        for (size_t j = i + 2; j < groups.size(); ++j) {
            if (groups[j].index == kNone) continue;
            // Measured like a gap between runs. With mean_width 40, mean_gap 30 and tol 20, a
            // distance from 11 to 49 passes both distance tests.
            const int d = groups[j].start - groups[i].end + 1;
            if (d < 2 * mean_width && abs(groups[i].mean_width - groups[j].mean_width) < tol &&
                abs(d - mean_gap) < tol)
                absorb(groups[i], groups[j]);
        }
    }
    drop_merged(groups);
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].index == kNone) continue;
        for (size_t j = i + 1; j < groups.size(); ++j)
            if (groups[j].index != kNone && groups[j].start >= groups[i].start && groups[j].end <= groups[i].end)
                absorb(groups[i], groups[j]);
    }
    drop_merged(groups);
    // With s = 42 this is 25, so groups whose facing ends differ by up to 24 merge.
    const int close = int(0.6 * s);
    for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].index == kNone) continue;
        for (size_t j = i + 1; j < groups.size(); ++j) {
            if (groups[j].index == kNone || abs(groups[i].end - groups[j].start) >= close) continue;
            // The extent grows before the next comparison, so a chain of close groups ends up in
            // one: each following group is measured from the new end.
            groups[i].start = std::min(groups[i].start, groups[j].start);
            groups[i].end = std::max(groups[i].end, groups[j].end);
            absorb(groups[i], groups[j]);
        }
    }
    drop_merged(groups);
    return groups;
}

// Also true when there are no runs, which spares make_groups an empty list.
bool every_run_single(const evector<run>& runs) {
    for (const run& r : runs)
        if (r.count != 1) return false;
    return true;
}

// The group of every component on one axis: that of the last run it lies in, else that of
// the nearest run.
ivector component_groups(const evector<run>& runs, const evector<group>& groups, const evector<box>& comps,
                         int axis) {
    ivector group_of_run(runs.size(), 0);
    for (const group& g : groups)
        for (int32_t k : g.runs) group_of_run[k] = g.index;
    // Starting from kNone tells the components that lie in no run, for instance those in dropped
    // narrow runs, from those in group 0.
    ivector result(comps.size(), kNone);
    for (const run& r : runs)
        for (int32_t c : r.members) result[c] = group_of_run[r.index];
    for (size_t c = 0; c < comps.size(); ++c) {
        if (result[c] != kNone) continue;
        int best = INT32_MAX;
        for (const run& r : runs) {
            // A component still without a group overlaps no run, so it lies wholly before or
            // wholly after this one and the distance is positive. On a tie the earlier run stays.
            const int d = r.start > hi(comps[c], axis) ? r.start - hi(comps[c], axis) : lo(comps[c], axis) - r.end;
            if (d < best) {
                best = d;
                result[c] = group_of_run[r.index];
            }
        }
        if (result[c] == kNone) result[c] = 0;
    }
    return result;
}

// The two lists run in parallel: entry i of sizes belongs to entry i of rects. Going through add
// keeps them in step.
struct output {
    evector<divide_textarea2_rect> rects;
    ivector sizes;
    void add(int x1, int y1, int x2, int y2, int size) {
        rects.push_back({OCR_POINT(x1, y1), OCR_POINT(x2, y2)});
        sizes.push_back(size);
    }
};

// w or h when they differ by more than a factor of 1.45, else `otherwise`.
int size_from(int w, int h, bool take_width, int otherwise) {
    // The lower bound is 1 / 1.45, so the test treats wide and tall alike. For h = 20, w = 30 has
    // ratio 1.5 and picks one side, while w = 28 has 1.4 and gives the fallback.
    const float ratio = float(w) / float(h);
    if (ratio > 1.45f || ratio < 0.6896552f) return take_width ? w : h;
    return otherwise;
}

ocr_status divide(const ocr_image_args* image, const divide_textarea2_area* areas, int count, int index, int depth,
                  output& out);

// The components of the area's region: labelled, their overlapping boxes merged.
ocr_status area_components(const ocr_image_args* image, const divide_textarea2_area& a, const BYTE** first,
                           int32_t* stride, evector<box>& comps) {
    int32_t width, height, line_width;
    ocrapi_region_layout(image->resolution_and_stride, image->bits, OCR_POINT(a.left, a.top),
                         OCR_POINT(a.right, a.bottom), first, &width, &height, &line_width, stride);
    ocr_cc_rect* labelled = nullptr;
    int n = 0;
    int rc = clabel_label_components(&labelled, &n, *first, uint16_t(width), uint16_t(height), uint16_t(*stride),
                                     nullptr, nullptr, nullptr);
    if (rc) {
        ocr_status st = ocr_status(rc);
        return apitools_make_status(&st, OCR_STAGE_API);
    }
    // Passed by address to the merging call, so the pointer freed later is the one that call
    // leaves here.
    auto* merged = static_cast<ocr_cc_rect*>(ocr_mem_calloc(size_t(n), sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (!merged) {
        ocr_mem_free(labelled, OCR_MEM_HERE);
        return OCR_STATUS_NO_MEMORY;
    }
    uint16_t m = 0;
    rc = nest2d_merge_overlapping_boxes(labelled, uint16_t(n), &merged, &m);
    ocr_mem_free(labelled, OCR_MEM_HERE);
    if (rc) {
        ocr_mem_free(merged, OCR_MEM_HERE);
        return ocr_status(rc);
    }
    // The array is a plain pointer that no destructor frees, so it is released by hand before the
    // exception goes on to the entry point.
    try {
        for (int i = 0; i < m; ++i) comps.push_back({merged[i].x1, merged[i].y1, merged[i].x2, merged[i].y2});
    } catch (const std::bad_alloc&) {
        ocr_mem_free(merged, OCR_MEM_HERE);
        throw;
    }
    ocr_mem_free(merged, OCR_MEM_HERE);
    return 0;
}

// The larger of the mean and the dominant size of the trimmed histogram (mode 1 heights,
// 2 widths).
ocr_status dominant_size(const evector<box>& comps, int mode, int* size) {
    // The histogram works on 16-bit records. The corners fit because divide has already limited
    // the region's width to 0xFFFF and the page height comes from a 16-bit value.
    evector<ocr_cc_rect> records(comps.size());
    int64_t sum = 0;
    for (size_t i = 0; i < comps.size(); ++i) {
        const box& b = comps[i];
        records[i].x1 = uint16_t(b.x1);
        records[i].y1 = uint16_t(b.y1);
        records[i].x2 = uint16_t(b.x2);
        records[i].y2 = uint16_t(b.y2);
        sum += mode == 1 ? b.y2 - b.y1 + 1 : b.x2 - b.x1 + 1;
    }
    uint16_t* histogram = nullptr;
    int top = 0, level = 0;
    int rc = tools_size_histogram_trimmed(records.data(), int(records.size()), mode, &histogram, &top, &level);
    if (rc) return ocr_status(rc);
    int low = 0, high = 0, st = 0;
    const int peak = tools_find_histogram_peaks(histogram, top, level, &low, &high, &st);
    // Freed before the status is looked at, so the failing path releases it too.
    ocr_mem_free(histogram, OCR_MEM_HERE);
    if (st) return ocr_status(st);
    *size = std::max(int(sum / int64_t(comps.size())), peak);
    return 0;
}

// True when another area lies less than one character away: a horizontal gap is compared with the
// character width, a vertical one with the height. The two must overlap on the other axis, and
// touching areas have gap 0 and do not count.
bool near_other_area(const divide_textarea2_area* areas, int count, int index, int cw, int ch) {
    const divide_textarea2_area& a = areas[index];
    for (int j = 0; j < count; ++j) {
        if (j == index) continue;
        const divide_textarea2_area& o = areas[j];
        if (overlap_strict(a.top, a.bottom, o.top, o.bottom)) {
            const int gap = o.left > a.right ? o.left - a.right : a.left > o.right ? a.left - o.right : 0;
            if (gap > 0 && gap < cw) return true;
        }
        if (overlap_strict(a.left, a.right, o.left, o.right)) {
            const int gap = o.top > a.bottom ? o.top - a.bottom : a.top > o.bottom ? a.top - o.bottom : 0;
            if (gap > 0 && gap < ch) return true;
        }
    }
    return false;
}

// Appends the blocks of areas[index] to out. The other entries serve only as neighbours for
// near_other_area; in the recursion they are the sibling cells. After an error out may already
// hold blocks of earlier cells, so the caller must discard it.
ocr_status divide(const ocr_image_args* image, const divide_textarea2_area* areas, int count, int index, int depth,
                  output& out) {
    const divide_textarea2_area& a = areas[index];
    // The upper 16 bits of the packed field hold the row length in bytes, the lower ones the
    // resolution.
    const int bytes_per_line = int16_t(image->resolution_and_stride >> 16);
    const int page_height = int16_t(image->height);
    // The region is widened to whole bytes, and that width is checked as well, because it goes to
    // the labelling as a 16-bit number.
    if (a.left > a.right || a.top > a.bottom || bytes_per_line <= 0 || a.right >= bytes_per_line * 8 ||
        a.bottom >= page_height || (a.right / 8 - a.left / 8 + 1) * 8 > 0xFFFF)
        return OCR_STAGE_API | OCR_DETAIL_RANGE;
    const BYTE* first = nullptr;
    int32_t stride = 0;
    evector<box> comps;
    ocr_status st = area_components(image, a, &first, &stride, comps);
    if (st) return st;
    int cw = 0, ch = 0;
    if ((st = dominant_size(comps, 2, &cw)) != 0 || (st = dominant_size(comps, 1, &ch)) != 0) return st;
    // The area's size: along the writing direction when it is known, else the smaller
    // dimension of elongated characters or the mean of both.
    int s;
    if (a.direction == 0) s = ch;
    else if (a.direction == 1) s = cw;
    else s = size_from(cw, ch, cw < ch, (cw + ch) / 2);
    const int aw = a.right - a.left + 1, ah = a.bottom - a.top + 1;
    // Reports the area undivided. It captures s by reference and may only be called once s is set,
    // which is why the depth limit is tested after the components are measured.
    auto whole = [&]() {
        out.add(a.left, a.top, a.right, a.bottom, s);
        return ocr_status(0);
    };
    if (depth > kMaxDepth) return whole();
    // An area within 10 pixels of one character in height or width is a single line or column:
    // height 38 with ch = 30 differs by 8 and stays whole. With a neighbour closer than a
    // character it is examined further all the same.
    if (!near_other_area(areas, count, index, cw, ch) && (abs(ah - ch) < 10 || abs(aw - cw) < 10)) return whole();

    // Projections of the black pixels inside the (disjoint) merged boxes over their union.
    box u = comps[0];
    for (const box& b : comps) u = {std::min(u.x1, b.x1), std::min(u.y1, b.y1), std::max(u.x2, b.x2),
                                    std::max(u.y2, b.y2)};
    // Entry 0 stands for u.x1 or u.y1; find_runs gets the same origin and so returns region
    // coordinates.
    evector<uint32_t> columns(size_t(u.x2 - u.x1 + 1), 0), rows(size_t(u.y2 - u.y1 + 1), 0);
    for (const box& b : comps) {
        for (int y = b.y1; y <= b.y2; ++y) {
            const BYTE* row = first + size_t(y) * stride;
            uint32_t black = 0;
            uint32_t* col = columns.data() - u.x1;
            for (int x = b.x1; x <= b.x2; ++x) {
                // The leftmost pixel sits in the top bit: x = 10 is read from byte 1 with a shift
                // of 5.
                const uint32_t bit = (row[x >> 3] >> (7 - (x & 7))) & 1u;
                col[x] += bit;
                black += bit;
            }
            rows[size_t(y - u.y1)] += black;
        }
    }
    const evector<run> strips = find_runs(columns, u.x1, comps, 0);
    // When no strip holds more than one component there is nothing to separate, and the area stays
    // whole. The bands are tested in the same way below.
    if (every_run_single(strips)) return whole();
    const evector<group> column_groups = make_groups(strips, s);
    const evector<run> bands = find_runs(rows, u.y1, comps, 1);
    if (every_run_single(bands)) return whole();
    const evector<group> row_groups = make_groups(bands, s);
    const int C = int(column_groups.size()), R = int(row_groups.size());
    // One column group and one row group would give a single cell with all the components.
    if (C * R == 1) return whole();

    // The grid: one cell per pair of a column group and a row group.
    const ivector column_of = component_groups(strips, column_groups, comps, 0);
    const ivector row_of = component_groups(bands, row_groups, comps, 1);
    struct cell {
        box b{};
        int64_t widths = 0, heights = 0;
        int count = 0;
    };
    evector<cell> cells(size_t(C) * size_t(R));
    for (size_t c = 0; c < comps.size(); ++c) {
        // Cells are stored column by column: with R = 3, column 2 and row 1 give cell 7. The same
        // order decides the order of the resulting blocks.
        cell& k = cells[size_t(column_of[c]) * R + size_t(row_of[c])];
        const box& b = comps[c];
        // The first component sets the box; a union with the zeroed one would pull the corner to
        // 0, 0.
        k.b = k.count ? box{std::min(k.b.x1, b.x1), std::min(k.b.y1, b.y1), std::max(k.b.x2, b.x2),
                            std::max(k.b.y2, b.y2)}
                      : b;
        k.widths += b.x2 - b.x1 + 1;
        k.heights += b.y2 - b.y1 + 1;
        ++k.count;
    }
    // Region x starts at the byte that holds a.left, region y at a.top itself. For a.left = 21 the
    // offset is 16, so a component at x = 5 lies at page column 21.
    const int dx = a.left & ~7, dy = a.top;
    evector<divide_textarea2_area> next;
    ivector next_sizes;
    for (const cell& k : cells) {
        if (!k.count) continue;
        const int mw = int(k.widths / k.count), mh = int(k.heights / k.count);
        divide_textarea2_area n{};
        n.left = uint16_t(k.b.x1 + dx);
        n.top = uint16_t(k.b.y1 + dy);
        n.right = uint16_t(k.b.x2 + dx);
        n.bottom = uint16_t(k.b.y2 + dy);
        next.push_back(n);
        // This size is used only for a cell that equals the area; a cell that is divided again
        // measures its own.
        next_sizes.push_back(size_from(mw, mh, cw < ch, (mw + mh) / 2));
    }
    const size_t before = out.rects.size();
    for (size_t i = 0; i < next.size(); ++i) {
        const divide_textarea2_area& n = next[i];
        // Dividing the same rectangle again would give the same cells until the depth limit, so it
        // is reported at once.
        if (n.left == a.left && n.top == a.top && n.right == a.right && n.bottom == a.bottom) {
            out.add(n.left, n.top, n.right, n.bottom, next_sizes[i]);
            continue;
        }
        // The full list of cells goes along, so each one is tested for closeness against its
        // siblings, not against the areas of the level above.
        st = divide(image, next.data(), int(next.size()), int(i), depth + 1, out);
        if (st) return st;
    }
    if (out.rects.size() == before) return whole();
    return 0;
}

// Copies bytewise, so T must be trivially copyable. At least one element is requested even for n =
// 0, so a null result means failure and not an empty list.
template <class T>
T* engine_copy(const T* from, size_t n) {
    auto* to = static_cast<T*>(ocr_mem_malloc(sizeof(T) * (n ? n : 1), OCR_MEM_HERE));
    if (to && n) memcpy(to, from, sizeof(T) * n);
    return to;
}

// Hands the live blocks over in new arrays; 1 when they cannot be had.
int hand_over(const divide_textarea2_block* blocks, const int32_t* sizes, size_t count,
              divide_textarea2_block** out_blocks, int32_t* out_count, int32_t** out_sizes) {
    // Both copies are made before any output is written, so a failure leaves the caller's
    // variables untouched and frees the copy that succeeded.
    divide_textarea2_block* b = engine_copy(blocks, count);
    int32_t* z = engine_copy(sizes, count);
    if (!b || !z) {
        ocr_mem_free(b, OCR_MEM_HERE);
        ocr_mem_free(z, OCR_MEM_HERE);
        return 1;
    }
    *out_blocks = b;
    *out_sizes = z;
    *out_count = int32_t(count);
    return 0;
}

// Changes the corners only; index and direction of the receiving block stay.
void unite(divide_textarea2_block& into, const divide_textarea2_block& other) {
    into.left = std::min(into.left, other.left);
    into.top = std::min(into.top, other.top);
    into.right = std::max(into.right, other.right);
    into.bottom = std::max(into.bottom, other.bottom);
}

bool overlaps_strict(const divide_textarea2_block& a, const divide_textarea2_block& b) {
    return overlap_strict(a.left, a.right, b.left, b.right) && overlap_strict(a.top, a.bottom, b.top, b.bottom);
}

// Positive distance between [a1, a2] and [b1, b2] when they are apart, else 0.
int gap_between(int a1, int a2, int b1, int b2) { return b1 > a2 ? b1 - a2 : a1 > b2 ? a1 - b2 : 0; }

// Near means overlapping, or less than t apart on one axis while overlapping on the other. Blocks
// that are only diagonal neighbours are not near, nor are blocks that just share an edge, since
// their gap is 0.
bool near_blocks(const divide_textarea2_block& a, const divide_textarea2_block& b, int t) {
    const bool ox = overlap_strict(a.left, a.right, b.left, b.right);
    const bool oy = overlap_strict(a.top, a.bottom, b.top, b.bottom);
    if (ox && oy) return true;
    if (oy) {
        const int gap = gap_between(a.left, a.right, b.left, b.right);
        if (gap > 0 && gap < t) return true;
    }
    if (ox) {
        const int gap = gap_between(a.top, a.bottom, b.top, b.bottom);
        if (gap > 0 && gap < t) return true;
    }
    return false;
}

// Edges may coincide, so two equal blocks each lie inside the other.
bool inside(const divide_textarea2_block& inner, const divide_textarea2_block& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

}  // namespace

// The outputs are written only when everything has succeeded. On success the caller owns both
// arrays, which come from the engine's allocator.
ocr_status divide_textarea2_divide_text_areas(const ocr_image_args* image, const divide_textarea2_area* areas,
                                              int count, int index, int32_t* block_count,
                                              divide_textarea2_rect** rects, int32_t** sizes) {
    if (!image || !image->bits || !areas || !block_count || !rects || !sizes) return OCR_STATUS_NULL_POINTER;
    if (index < 0 || index >= count) return OCR_STAGE_API | OCR_DETAIL_RANGE;
    try {
        output out;
        const ocr_status st = divide(image, areas, count, index, 0, out);
        if (st) return st;
        divide_textarea2_rect* r = engine_copy(out.rects.data(), out.rects.size());
        int32_t* z = engine_copy(out.sizes.data(), out.sizes.size());
        if (!r || !z) {
            ocr_mem_free(r, OCR_MEM_HERE);
            ocr_mem_free(z, OCR_MEM_HERE);
            return 1;
        }
        *rects = r;
        *sizes = z;
        *block_count = int32_t(out.rects.size());
        return 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// Joins blocks that follow one another, to the right for direction 1 and downwards for direction
// 0. It works in place: the caller's blocks are widened, and absorbed ones get index kNone. Blocks
// with another direction collect nothing but can be absorbed. The result is a packed copy in the
// same order with the index values and sizes of the survivors.
int divide_textarea2_merge_near_areas(divide_textarea2_block* blocks, int count, const int32_t* sizes,
                                      divide_textarea2_block** out_blocks, int32_t* out_count, int32_t** out_sizes) {
    if (count < 0 || (count && (!blocks || !sizes)) || !out_blocks || !out_count || !out_sizes) return 1;
    for (int i = 0; i < count; ++i) {
        divide_textarea2_block& b = blocks[i];
        if (b.index == kNone || b.direction > 1) continue;
        const int g = sizes[i];
        if (b.direction == 1) {
            // A tenth of the height the block has before anything joins, at least 10: a height of
            // 240 allows the bottom edges to differ by up to 23. It stays fixed while the block
            // grows.
            const int f = std::max(10, int((b.bottom - b.top + 1) * 0.1));
            // These follow the block absorbed last, not the union, so each new block is compared
            // with its direct predecessor. The list is scanned once per starting block, so its
            // order decides how far a chain reaches.
            int X = b.right, T = b.top, B = b.bottom;
            for (int j = 0; j < count; ++j) {
                divide_textarea2_block& o = blocks[j];
                if (j == i || o.index == kNone) continue;
                // Must be positive, so the next block begins beyond the current right edge: with X
                // = 100 and g = 30, a left edge from 101 to 129 qualifies.
                const int step = o.left - X;
                if (step > 0 && step < g && abs(T - o.top) < g && abs(B - o.bottom) < f) {
                    unite(b, o);
                    o.index = kNone;
                    X = o.right;
                    T = o.top;
                    B = o.bottom;
                }
            }
        } else {
            // The same scheme turned by a quarter: the step is taken downwards, the left edges may
            // differ by less than g and the right edges by less than f.
            const int f = std::max(10, int((b.right - b.left + 1) * 0.1));
            int L = b.left, R = b.right, B = b.bottom;
            for (int j = 0; j < count; ++j) {
                divide_textarea2_block& o = blocks[j];
                if (j == i || o.index == kNone) continue;
                const int step = o.top - B;
                if (step > 0 && step < g && abs(L - o.left) < g && abs(R - o.right) < f) {
                    unite(b, o);
                    o.index = kNone;
                    L = o.left;
                    R = o.right;
                    B = o.bottom;
                }
            }
        }
    }
    try {
        evector<divide_textarea2_block> live;
        ivector live_sizes;
        for (int i = 0; i < count; ++i) {
            if (blocks[i].index == kNone) continue;
            live.push_back(blocks[i]);
            live_sizes.push_back(sizes[i]);
        }
        return hand_over(live.data(), live_sizes.data(), live.size(), out_blocks, out_count, out_sizes);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// Joins near blocks of similar size, and blocks lying inside others, until a pass changes nothing.
// It works on copies, so the input stays as it is. The index values are replaced by positions in
// the result.
int divide_textarea2_make_area_list(const divide_textarea2_block* blocks, int count, const int32_t* sizes,
                                    divide_textarea2_block** out_blocks, int32_t* out_count, int32_t** out_sizes) {
    if (count < 0 || (count && (!blocks || !sizes)) || !out_blocks || !out_count || !out_sizes) return 1;
    try {
        evector<divide_textarea2_block> b(blocks, blocks + count);
        ivector z(sizes, sizes + count);
        for (int i = 0; i < count; ++i) b[i].index = i;
        // Every pass that joins something removes at least one block, so the loop ends.
        for (bool joined = true; joined;) {
            joined = false;
            const int n = int(b.size());
            for (int i = 0; i < n; ++i) {
                if (b[i].index == kNone) continue;
                const int ti = int(z[i] * 0.3);
                // Block i can itself be the one that is absorbed, when j is smaller; the condition
                // then leaves the loop.
                for (int j = 0; j < n && b[i].index != kNone; ++j) {
                    if (j == i || b[j].index == kNone) continue;
                    const int t = std::min(ti, int(z[j] * 0.3));
                    const int low = std::min(i, j), high = std::max(i, j);
                    // For sizes 40 and 30 the allowed distance is the smaller of 12 and 9, and the
                    // size difference of 10 is below the limit of 15, so the two may join.
                    if (near_blocks(b[i], b[j], t) && abs(z[i] - z[j]) < int(std::min(z[i], z[j]) * 0.5)) {
                        // The union is built in a copy, because it may still be rejected by a
                        // third block that it would overlap.
                        divide_textarea2_block u = b[i];
                        unite(u, b[j]);
                        const int a = (z[i] + z[j]) / 2;
                        bool blocked = false;
                        // A third block blocks the join only when its size is very different: with
                        // a = 20, a size of 45 differs by 25, more than 20, and blocks, while 35
                        // differs by 15 and does not.
                        for (int k = 0; k < n && !blocked; ++k)
                            blocked = k != i && k != j && b[k].index != kNone && overlaps_strict(b[k], u) &&
                                      abs(a - z[k]) > std::min(a, int(z[k]));
                        if (blocked) continue;
                        // The copy started from block i, which may be the later of the two; the
                        // survivor has to keep the index and direction of the earlier one.
                        const int32_t keep = b[low].index;
                        const uint8_t direction = b[low].direction;
                        b[low] = u;
                        b[low].index = keep;
                        b[low].direction = direction;
                        z[low] = a;
                        b[high].index = kNone;
                        joined = true;
                    } else if (inside(b[j], b[i])) {
                        // Reached when distance or size ruled out the first case, so containment
                        // joins blocks whatever their sizes. The earlier entry survives and keeps
                        // its own size value.
                        unite(b[low], b[high]);
                        b[high].index = kNone;
                        joined = true;
                    }
                }
            }
            if (!joined) break;
            // Packing renumbers the blocks and moves the sizes along, so that index, position and
            // size entry agree again for the next pass.
            evector<divide_textarea2_block> packed;
            ivector packed_sizes;
            for (size_t k = 0; k < b.size(); ++k) {
                if (b[k].index == kNone) continue;
                packed.push_back(b[k]);
                packed.back().index = int32_t(packed.size() - 1);
                packed_sizes.push_back(z[k]);
            }
            b.swap(packed);
            z.swap(packed_sizes);
        }
        return hand_over(b.data(), z.data(), b.size(), out_blocks, out_count, out_sizes);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}

// Writes start and end of each strip, both inclusive, as pairs, so bounds needs room for 2 *
// capacity values. The return value is the number of strips found, which can exceed capacity; a
// caller can tell from it that some were left out. It is -1 when memory runs out.
int divide_textarea2_find_strips(const uint32_t* projection, int n, int32_t* bounds, int capacity) {
    if (!projection || n <= 0) return 0;
    try {
        const evector<uint32_t> p(projection, projection + n);
        // With no components given, the runs carry bounds only. Origin 0 makes them plain
        // positions in the projection.
        const evector<run> strips = find_runs(p, 0, evector<box>(), 0);
        for (int k = 0; k < int(strips.size()) && k < capacity; ++k) {
            bounds[2 * k] = strips[k].start;
            bounds[2 * k + 1] = strips[k].end;
        }
        return int(strips.size());
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
