/*
 * Joins short lines to neighbours when characters of both, taken as one box, read better than they
 * do apart. The merge function copies the records, sorts the lines across the line direction and,
 * for each small line, gathers close neighbours first towards the lower coordinates and then
 * towards the higher ones, trying each gathered list as a group. A trial stacks the character
 * boxes of the group, reads each stack against its parts and builds one joined record from the
 * lines that hold an accepted stack. The caller's list is rewritten at the end, from the working
 * copy, and only if some merge took place.
 */
#include "integ_small_strings.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "O9ipocrcore_recog.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "tools.h"
#include "up_down_rect_integ_out.h"

namespace {

constexpr int kSmallString = 5;       // a small string has fewer characters
constexpr int kCleared = -1;          // a small-list entry whose line has grown
constexpr uint16_t kNoDistance = 10000;  // part readings at or above this do not count

struct extent_box {
    int x1, y1, x2, y2;
};
extent_box box_of(const ocr_line_record& l) { return {l.x1, l.y1, l.x2, l.y2}; }
void unite(extent_box& g, const extent_box& b) {
    g.x1 = std::min(g.x1, b.x1);
    g.y1 = std::min(g.y1, b.y1);
    g.x2 = std::max(g.x2, b.x2);
    g.y2 = std::max(g.y2, b.y2);
}
// Across the line direction (a) and along it (b).
int a1(const extent_box& b, bool vertical) { return vertical ? b.x1 : b.y1; }
int a2(const extent_box& b, bool vertical) { return vertical ? b.x2 : b.y2; }
int b1(const extent_box& b, bool vertical) { return vertical ? b.y1 : b.x1; }
int b2(const extent_box& b, bool vertical) { return vertical ? b.y2 : b.x2; }

bool is_merged(const ocr_line_record& l) { return l.line_id == INTEG_SMALL_STRINGS_MERGED; }

// Codes whose stacked parts are taken as one character whatever the distances say: i, j,
// their full-width forms and the kanji of three mouths, compared as they stand.
bool stacked_code(uint16_t c) { return c == 0x69 || c == 0x6A || c == 0x8289 || c == 0x828A || c == 0x9569; }

// Reads the box (region coordinates) as one character; *first gets the best candidate, code
// 0 and distance 0xFFFF when nothing was returned.
ocr_status read_box(const ocr_image_args& image, const ocr_recog_options& options, int x, int y, int width,
                    int height, ocr_candidate* first) {
    // The start x is rounded down to a multiple of eight, so box coordinates count from that
    // column and not from the start itself. With a start x of 21, left is 16, and a box at x 5
    // with width 12 covers 21 to 32, both ends included.
    const int left = OCR_POINT_X(image.start) & ~7, top = OCR_POINT_Y(image.start);
    ocr_image_args args = image;
    args.start = OCR_POINT(x + left, y + top);
    args.end = OCR_POINT(x + width - 1 + left, y + height - 1 + top);
    const ocr_recog_options o{options.mode, 0x1FFFFu, options.language, nullptr};
    ocr_candidate slots[10];
    // A slot that the reading leaves untouched keeps distance 0xFFFF, which is above kNoDistance,
    // so as a part it drops out of the average.
    for (ocr_candidate& s : slots) s = {0, 0xFFFF};
    ocr_char_result out{};
    out.count = 10;
    out.candidates = slots;
    const ocr_status status = zuvo_ocr_char_1(args, o, nullptr, &out);
    *first = out.count > 0 ? slots[0] : ocr_candidate{0, 0xFFFF};
    return status;
}

// Each group owns its saved array, so these are released before the array of groups that points to
// them.
void free_groups(ocr_rect_merge_group* groups, int count) {
    for (int i = 0; i < count; ++i) ocr_mem_free(groups[i].saved, OCR_MEM_HERE);
    ocr_mem_free(groups, OCR_MEM_HERE);
}

// Releases what a line merged away still holds; its nodes live on in the merged line.
void empty_line(ocr_line_record& l) { tools_release_line_arrays(&l); }

}  // namespace

// Flattens the members' nodes into one item list, has it grouped into stacks, judges each stack by
// reading it, and then joins the lines concerned. The records in work are changed only near the
// end, when the joined line is complete, so an earlier return leaves them as they were.
int integ_small_strings_try_group(ocr_line_record* work, int32_t, int32_t member_count, const int32_t* members,
                                  const ocr_image_args* image, const ocr_recog_options* options, int,
                                  const int32_t*, int32_t, int32_t* survivor, int* merged,
                                  ocr_line_record* merged_line) {
    *merged = 0;
    if (member_count <= 0) return 0;
    int total = 0;
    for (int i = 0; i < member_count; ++i)
        if (work[members[i]].nodes) total += std::max<int>(work[members[i]].count, 0);
    // At least one item is requested, since a zero-byte request could give null and be mistaken
    // for a lack of memory.
    auto* items = static_cast<up_down_rect_item*>(
        ocr_mem_malloc(size_t(std::max(total, 1)) * sizeof(up_down_rect_item), OCR_MEM_HERE));
    auto* set = static_cast<int32_t*>(ocr_mem_malloc(size_t(member_count) * sizeof(int32_t), OCR_MEM_HERE));
    if (!items || !set) {
        ocr_mem_free(items, OCR_MEM_HERE);
        ocr_mem_free(set, OCR_MEM_HERE);
        return 1;
    }
    int n = 0;
    for (int i = 0; i < member_count; ++i) {
        const ocr_line_record& l = work[members[i]];
        for (int k = 0; l.nodes && k < l.count; ++k, ++n) {
            const ocr_char_node& c = l.nodes[k];
            items[n] = {k, members[i], nullptr, nullptr, c.x, c.y, c.width, c.height};
        }
    }
    for (int i = 0; i < n; ++i) {
        items[i].next = i + 1 < n ? &items[i + 1] : nullptr;
        items[i].prev = i > 0 ? &items[i - 1] : nullptr;
    }
    int group_count = 0;
    ocr_rect_merge_group* groups = nullptr;
    if (up_down_rect_integ_out_merge(items, n, work[members[0]].direction, &group_count, &groups)) {
        ocr_mem_free(items, OCR_MEM_HERE);
        ocr_mem_free(set, OCR_MEM_HERE);
        return 1;
    }
    // The stacks are read from here on through their own saved items, using just the box and the
    // line index, so the item list can go.
    ocr_mem_free(items, OCR_MEM_HERE);

    int in_set = 0;
    int result = 0;
    bool accepted_any = false;
    for (int g = 0; g < group_count && !result; ++g) {
        const ocr_rect_merge_group& stack = groups[g];
        ocr_candidate whole{};
        if ((result = int(read_box(*image, *options, stack.x, stack.y, stack.width, stack.height, &whole)))) break;
        // For a stacked code the parts are not read at all, which also spares those readings.
        bool accepted = stacked_code(whole.code);
        if (!accepted) {
            // The stack must read better than its parts do on average.
            int64_t sum = 0, parts = 0;
            for (int k = 0; k < stack.count; ++k) {
                const up_down_rect_item& it = stack.saved[k];
                ocr_candidate part{};
                if ((result = int(read_box(*image, *options, it.x, it.y, it.width, it.height, &part)))) break;
                if (part.distance < kNoDistance) {
                    sum += part.distance;
                    ++parts;
                }
            }
            if (result) break;
            // Comparing the sum with a product avoids the rounding of a division. Parts at 300 and
            // 500 give 800: a whole at 390 is accepted, since 800 exceeds 780, while one at 400 is
            // not, since equality fails. If no part has a usable distance, the stack is refused.
            accepted = parts > 0 && sum > parts * int64_t(whole.distance);
        }
        if (!accepted) continue;
        accepted_any = true;
        for (int k = 0; k < stack.count; ++k) {
            const int32_t line = stack.saved[k].line_index;
            // Each line enters the set once, however many accepted stacks it takes part in. That
            // keeps its nodes from being copied twice and the set within its member_count slots.
            if (std::find(set, set + in_set, line) == set + in_set) set[in_set++] = line;
        }
    }
    free_groups(groups, group_count);
    if (result || !accepted_any) {
        ocr_mem_free(set, OCR_MEM_HERE);
        return result;
    }

    int32_t keep = set[0];
    int nodes = 0;
    extent_box box = box_of(work[set[0]]);
    for (int i = 0; i < in_set; ++i) {
        const ocr_line_record& l = work[set[i]];
        // The line with the most characters survives and lends the joined record its remaining
        // fields. On a tie the one found first stays: counts of 3, 7 and 7 choose the second line.
        if (l.count > work[keep].count) keep = set[i];
        nodes += l.nodes ? std::max<int>(l.count, 0) : 0;
        unite(box, box_of(l));
    }
    // A line counts its nodes in 16 bits; a union past that stays apart.
    if (nodes > 0x7FFF) {
        ocr_mem_free(set, OCR_MEM_HERE);
        return 0;
    }
    auto* joined = static_cast<ocr_char_node*>(
        ocr_mem_calloc(size_t(std::max(nodes, 1)), sizeof(ocr_char_node), OCR_MEM_HERE));
    if (!joined) {
        ocr_mem_free(set, OCR_MEM_HERE);
        return 1;
    }
    int at = 0;
    for (int i = 0; i < in_set; ++i) {
        const ocr_line_record& l = work[set[i]];
        if (l.nodes && l.count > 0) memcpy(joined + at, l.nodes, size_t(l.count) * sizeof(ocr_char_node));
        at += l.nodes ? std::max<int>(l.count, 0) : 0;
    }
    // The copied links still point into the old node arrays, which are released after the merge,
    // so they are set again within the joined array.
    for (int i = 0; i < nodes; ++i) {
        joined[i].next = i + 1 < nodes ? &joined[i + 1] : nullptr;
        joined[i].prev = i > 0 ? &joined[i - 1] : nullptr;
    }
    ocr_line_record line = work[keep];
    line.x1 = int16_t(box.x1);
    line.y1 = int16_t(box.y1);
    line.x2 = int16_t(box.x2);
    line.y2 = int16_t(box.y2);
    line.count = int16_t(nodes);
    line.nodes = nodes ? joined : nullptr;
    if (!nodes) ocr_mem_free(joined, OCR_MEM_HERE);
    // The id must be the plain index: this record later overwrites the entry at keep, which by
    // then carries the merged marker.
    line.line_id = keep;
    // The candidate and step buffers hold one entry per node of the old line: later steps
    // make them again for the merged one.
    line.candidates = nullptr;
    line.buffers[0] = line.buffers[1] = nullptr;
    if (tools_sort_line_chars(&line)) {
        ocr_mem_free(line.nodes, OCR_MEM_HERE);
        ocr_mem_free(set, OCR_MEM_HERE);
        return 1;
    }
    // The survivor is marked too, because its old node array has been replaced by the joined one
    // and has to be released like the others.
    for (int i = 0; i < in_set; ++i) work[set[i]].line_id = INTEG_SMALL_STRINGS_MERGED;
    ocr_mem_free(set, OCR_MEM_HERE);
    *survivor = keep;
    *merged_line = line;
    *merged = 1;
    return 0;
}

namespace {

// State shared by the two steps of a search: scan fills members and try_members uses them up. The
// sorted table maps a position across the line direction to a line index, where is its inverse,
// and small holds the indices of lines still to be tried. The tables belong to the merge function,
// which allocates and frees them.
struct merge_run {
    ocr_line_record* work;
    int32_t count;
    int32_t* sorted;
    int32_t* where;
    int32_t* small;
    int32_t small_count;
    int32_t* members;
    int32_t member_count;
    const ocr_image_args* image;
    const ocr_recog_options* options;
    int direction;
    bool vertical;
    int lim;
    bool changed;

    // Tries the member list and applies a merge to the working copy.
    int try_members() {
        if (member_count < 2) return 0;
        int32_t keep = -1;
        int merged = 0;
        ocr_line_record line{};
        int r = integ_small_strings_try_group(work, count, member_count, members, image, options, direction, small,
                                              small_count, &keep, &merged, &line);
        if (r || !merged) return r;
        // Only the lines whose characters went into the merged line leave; a member without
        // an accepted stack keeps its own.
        for (int i = 0; i < member_count; ++i)
            if (is_merged(work[members[i]])) empty_line(work[members[i]]);
        // This store has to follow the release loop, as keep is among the marked lines and its old
        // arrays would otherwise be lost. It also takes the marker off that entry.
        work[keep] = line;
        changed = true;
        // A line that has grown to five characters starts no search of its own any more. One
        // joined from 1 and 2 characters stays listed and still gets its turn if that has not
        // passed.
        if (line.count >= kSmallString)
            for (int i = 0; i < small_count; ++i)
                if (small[i] == keep) small[i] = kCleared;
        return 0;
    }

    // One scan of the sorted copy from position p away from it (step -1 or +1), growing the
    // member list and the group box g with the lines that lie close across the line direction.
    void scan(int p, int step, extent_box& g, int own) {
        for (int q = p + step; q >= 0 && q < count; q += step) {
            const ocr_line_record& c = work[sorted[q]];
            if (is_merged(c)) continue;
            const extent_box cb = box_of(c);
            const int c1 = a1(cb, vertical), c2 = a2(cb, vertical), g1 = a1(g, vertical), g2 = a2(g, vertical);
            // The allowed gap is the smaller of the starting line's and the candidate's extent,
            // but at least 10. A start of 30 and a candidate of 18 allow 18; a candidate of 6
            // allows 10.
            const int gap_limit = std::max(10, std::min(own, c2 - c1 + 1));
            const int span = std::max(g2, c2) - std::min(g1, c1) + 1;
            // Gap is positive only when the boxes are apart, and reach measures from the group's
            // far edge to the candidate's. Going up from a group at 100 to 130, a candidate at 136
            // to 150 has gap 6, reach 50 and span 51.
            const int gap = step < 0 ? g1 - c2 : c1 - g2;
            const int reach = step < 0 ? g2 - c1 : c2 - g1;
            const bool near_gap = gap > 0 && gap <= gap_limit && span <= lim;
            const bool near_reach = reach > 0 && reach <= lim;
            // The order by leading edge lets the scan stop here instead of trying every line. A
            // candidate that fails both tests but starts within gap_limit of the group's start
            // still goes on to the overlap test.
            if (!near_gap && !near_reach && std::abs(g1 - c1) >= gap_limit) break;
            // Sharing a single coordinate along the line is enough. A line that does not overlap
            // is passed over without ending the scan, while one that does widens the box against
            // which the next are measured.
            if (b1(cb, vertical) <= b2(g, vertical) && b2(cb, vertical) >= b1(g, vertical)) {
                members[member_count++] = sorted[q];
                unite(g, cb);
            }
        }
    }
};

}  // namespace

int integ_small_strings_merge(ocr_line_record** lines, int32_t* count, uint16_t cs, uint16_t cw, int direction,
                              const ocr_image_args* image, const ocr_recog_options* options) {
    if (!lines || !*lines || !count || *count <= 0 || !image || !options) return 0;
    const int32_t n = *count;
    // Line ids hold indices, and the marker of a merged line must not be one of them.
    if (n >= INTEG_SMALL_STRINGS_MERGED) return 0;
    ocr_line_record* list = *lines;
    int total = 0;
    bool any_small = false;
    for (int i = 0; i < n; ++i) {
        // The ids are renumbered even when the call goes on to merge nothing.
        list[i].line_id = i;
        total += list[i].count;
        any_small = any_small || list[i].count < kSmallString;
    }
    if (!any_small) return 0;

    const bool vertical = direction == 2;
    const int along = vertical ? cw : cs, other = vertical ? cs : cw;
    // Limit for the group's extent across the line direction. For horizontal lines with cs 20 and
    // cw 24 it is 26 up to 30 characters, from 1.1 times 24 cut to a whole number, and 20 beyond
    // that.
    const int lim = total > 30 ? along : std::max(along, int(1.1f * float(other)));

    merge_run run{};
    run.count = n;
    run.image = image;
    run.options = options;
    run.direction = direction;
    run.vertical = vertical;
    run.lim = lim;
    run.work = static_cast<ocr_line_record*>(ocr_mem_malloc(size_t(n) * sizeof(ocr_line_record), OCR_MEM_HERE));
    // One block serves four tables of n entries. A scan visits each position at most once, so the
    // member list cannot outgrow its quarter.
    auto* index = static_cast<int32_t*>(ocr_mem_malloc(size_t(n) * 4 * sizeof(int32_t), OCR_MEM_HERE));
    if (!run.work || !index) {
        ocr_mem_free(run.work, OCR_MEM_HERE);
        ocr_mem_free(index, OCR_MEM_HERE);
        return 1;
    }
    // The copy is shallow: both sets of records point to the same node arrays. Once a merge
    // releases arrays through the copy, the pointers in the caller's list are stale until it is
    // rewritten below.
    memcpy(run.work, list, size_t(n) * sizeof(ocr_line_record));
    run.sorted = index;
    run.where = index + n;
    run.small = index + 2 * n;
    run.members = index + 3 * n;
    for (int i = 0; i < n; ++i) run.sorted[i] = i;
    std::stable_sort(run.sorted, run.sorted + n, [&](int32_t x, int32_t y) {
        const ocr_line_record &a = list[x], &b = list[y];
        if (vertical) {
            if (a.x1 != b.x1) return a.x1 < b.x1;
            if (a.x2 != b.x2) return a.x2 < b.x2;
            if (a.y1 != b.y1) return a.y1 < b.y1;
            return a.y2 < b.y2;
        }
        if (a.y1 != b.y1) return a.y1 < b.y1;
        if (a.y2 != b.y2) return a.y2 < b.y2;
        if (a.x1 != b.x1) return a.x1 < b.x1;
        return a.x2 < b.x2;
    });
    // Inverse of the order: sorted 2, 0, 1 gives where[2] = 0, where[0] = 1 and where[1] = 2.
    // Neither table is rebuilt after a merge; merged lines keep their position and are skipped by
    // their marker.
    for (int i = 0; i < n; ++i) run.where[run.sorted[i]] = i;
    for (int i = 0; i < n; ++i)
        if (list[i].count < kSmallString) run.small[run.small_count++] = i;

    int result = 0;
    for (int e = 0; e < run.small_count && !result; ++e) {
        const int32_t w = run.small[e];
        if (w == kCleared || is_merged(run.work[w])) continue;
        extent_box g = box_of(run.work[w]);
        const int own = a2(g, vertical) - a1(g, vertical) + 1;
        const int p = run.where[w];
        run.member_count = 0;
        run.members[run.member_count++] = w;
        run.scan(p, -1, g, own);
        if ((result = run.try_members())) break;
        run.member_count = 0;
        // The first try may have merged the starting line into another, and then it must not be
        // listed again. The box g keeps what the first scan added to it, so the second scan
        // measures from the grown box.
        if (!is_merged(run.work[w])) run.members[run.member_count++] = w;
        run.scan(p, +1, g, own);
        result = run.try_members();
    }

    if (run.changed) {
        int kept = 0;
        for (int i = 0; i < n; ++i) kept += is_merged(run.work[i]) ? 0 : 1;
        auto* fresh = result ? nullptr
                             : static_cast<ocr_line_record*>(
                                   ocr_mem_calloc(size_t(std::max(kept, 1)), sizeof(ocr_line_record), OCR_MEM_HERE));
        if (!fresh) {
            // Whatever went wrong, the caller's records take over the working state, so that
            // the list it releases holds every node array exactly once.
            for (int i = 0; i < n; ++i) {
                // The chain through the caller's array is kept and *count stays as it was, so
                // lines merged away remain as entries with the marker id.
                ocr_line_record* next = list[i].next;
                list[i] = run.work[i];
                list[i].next = next;
            }
            if (!result) result = 1;
        } else {
            int k = 0;
            for (int i = 0; i < n; ++i) {
                if (is_merged(run.work[i])) continue;
                fresh[k] = run.work[i];
                // Ids have to be indices into the shortened array, so they are given anew as the
                // records close up.
                fresh[k].line_id = k;
                ++k;
            }
            for (int i = 0; i < kept; ++i) fresh[i].next = i + 1 < kept ? &fresh[i + 1] : nullptr;
            // Only the old record array is freed; the node arrays now belong to the fresh records.
            ocr_mem_free(list, OCR_MEM_HERE);
            *lines = fresh;
            *count = kept;
        }
    }
    ocr_mem_free(run.work, OCR_MEM_HERE);
    ocr_mem_free(index, OCR_MEM_HERE);
    return result;
}
