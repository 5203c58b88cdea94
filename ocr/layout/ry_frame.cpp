// Frame judgement: a large area that encloses ordinary text lines is a frame (its contents
// are segmented again), any other is a figure.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "area_judge.h"
#include "memcorewrapper.h"
#include "recognition/detect_o.h"
#include "recognition/nest2d.h"
#include "recognition/search_line.h"
#include "recognition/tools.h"

namespace {

// A count of zero still asks for one element, so callers can take a null result as lack of memory.
template <class T>
T* alloc_zero(size_t n) {
    return static_cast<T*>(ocr_mem_calloc(n ? n : 1, sizeof(T), OCR_MEM_HERE));
}

// Thin characters and similar neighbours along a line; `signed_difference` as the
// single-line test counts, else the absolute difference.
bool regular_characters(const ocr_line_record& line, int direction, bool signed_difference) {
    const int n = line.count;
    // Sorting works on a copy, so the line's own node order stays. The copy can throw bad_alloc,
    // which callers have to handle.
    std::vector<ocr_char_node> chars(line.nodes, line.nodes + n);
    qsort(chars.data(), size_t(n), sizeof(ocr_char_node),
          direction == 2 ? ryoiki_s_compare_char_y : ryoiki_s_compare_char_x);
    int thin = 0, similar = 0;
    for (int i = 0; i + 1 < n; ++i) {
        // Sizes are taken along the line: heights for direction 2, widths otherwise. A character
        // under 5 pixels counts as thin and its pair is not compared.
        const int z = direction == 2 ? chars[size_t(i)].height : chars[size_t(i)].width;
        const int z2 = direction == 2 ? chars[size_t(i) + 1].height : chars[size_t(i) + 1].width;
        if (z < 5)
            ++thin;
        else if ((signed_difference ? z2 - z : abs(z2 - z)) < 10)
            ++similar;
    }
    // Long lines need more than a third of the characters left after the thin ones, short lines
    // nearly all pairs: m = 9 needs 4 similar pairs, m = 5 needs 3.
    const int m = n - thin;
    return (m >= 7 && similar > m / 3) || (m < 7 && similar > m - 3);
}

// Extent across the line as a plain coordinate difference; callers that want a pixel count add 1.
int thickness(const ocr_line_record& l, int direction) { return direction == 2 ? l.x2 - l.x1 : l.y2 - l.y1; }

// The larger may be less than one and a half times the smaller: 20 and 29 match, 20 and 30 do not.
// The lo test keeps the division from a zero divisor.
bool similar_thickness(int t, int u) {
    const int hi = std::max(t, u), lo = std::min(t, u);
    return lo > 0 && float(hi) / float(lo) < 1.5f;
}

}  // namespace

// Order for qsort by left edge. Comparing instead of subtracting avoids integer overflow.
int ryoiki_s_compare_char_x(const void* a, const void* b) {
    const auto* p = static_cast<const ocr_char_node*>(a);
    const auto* q = static_cast<const ocr_char_node*>(b);
    return (p->x > q->x) - (p->x < q->x);
}

int ryoiki_s_compare_char_y(const void* a, const void* b) {
    const auto* p = static_cast<const ocr_char_node*>(a);
    const auto* q = static_cast<const ocr_char_node*>(b);
    return (p->y > q->y) - (p->y < q->y);
}

// Linear in the resolution between the two clamps: 200 gives 750, and the ends are 375 and 1500.
int ry_frame_frame_threshold(int resolution) {
    const int r = resolution & 0xFFFF;
    if (r >= 400) return 1500;
    if (r <= 100) return 375;
    return int(r / 400.0 * 1500);
}

// With flags 0 the component must lie strictly inside on all four sides. Otherwise a shared edge
// is allowed, except on sides whose bit is set: 1 left, 2 right, 4 top, 8 bottom. With flags 1,
// equal left edges are refused but equal top edges pass.
bool ry_frame_inside(const ocr_cc_rect& c, const ocr_area_item& b, int flags) {
    if (flags == 0) return b.x1 < c.x1 && b.y1 < c.y1 && c.x2 < b.x2 && c.y2 < b.y2;
    if (c.x1 < b.x1 || (c.x1 == b.x1 && (flags & 1))) return false;
    if (c.y1 < b.y1 || (c.y1 == b.y1 && (flags & 4))) return false;
    if (c.x2 > b.x2 || (c.x2 == b.x2 && (flags & 2))) return false;
    if (c.y2 > b.y2 || (c.y2 == b.y2 && (flags & 8))) return false;
    return true;
}

// Uses the signed size comparison. Lack of memory surfaces as bad_alloc, caught in judge_contents,
// since the return value carries only the answer.
int ry_frame_single_line_test(const ocr_line_record& line, int direction) {
    if (line.count < 3 || !line.nodes) return 0;
    return regular_characters(line, direction, true) ? 1 : 0;
}

// The return value is an error code and the verdict goes to *answer. Two lines are judged by
// thickness alone; three or more need two similar neighbouring pairs, and then the line with the
// most characters has to look regular as well.
int ry_frame_few_lines_test(const ocr_line_record* lines, int count, int direction, int* answer) {
    *answer = 0;
    if (!lines || count < 2) return 0;
    int pairs = 0;
    for (int i = 0; i + 1 < count; ++i)
        if (similar_thickness(thickness(lines[i], direction) + 1, thickness(lines[i + 1], direction) + 1)) ++pairs;
    if (count == 2) {
        const int t = thickness(lines[0], direction) + 1, u = thickness(lines[1], direction) + 1;
        *answer = pairs == 1 || (t > 20 && u > 20 && (t > 20 * u || u > 20 * t));
        return 0;
    }
    if (pairs < 2) return 0;
    int best = 0;
    // On a tie the earlier line stays, because only a greater count replaces it.
    for (int i = 1; i < count; ++i)
        if (lines[i].count > lines[best].count) best = i;
    if (lines[best].count < 2 || !lines[best].nodes) return 0;
    try {
        *answer = regular_characters(lines[best], direction, false) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

namespace {

// The lines of one candidate's inner boxes: 0 with *frame set, or an error.
int judge_contents(ocr_cc_rect* boxes, int n, int direction_option, int width, int height, bool large, int* frame) {
    *frame = 0;
    uint16_t* hist = nullptr;
    int top = 0, level = 0;
    if (tools_size_histogram_large(boxes, n, 1, &hist, &top, &level)) return 1;
    int status = 0, lo = 0, hi = 0;
    // J, the size taken from the histogram's peaks, is the scale for all later steps. Without a
    // histogram it is 0, which ends the judgement as no frame.
    const int J = hist ? tools_find_histogram_peaks(hist, top, level, &lo, &hi, &status) : 0;
    ocr_mem_free(hist, OCR_MEM_HERE);
    if (status) return status;
    if (J <= 0) return 0;  // no box tall enough for a line: every box would be cleared
    // Boxes too big to be characters are zeroed in place rather than removed, so n and the indexes
    // stay valid. With J = 30, a box whose side differences add up to more than 120 is cleared.
    for (int i = 0; i < n; ++i)
        if ((boxes[i].x2 - boxes[i].x1) + (boxes[i].y2 - boxes[i].y1) > 4 * J) {
            boxes[i].x1 = boxes[i].y1 = boxes[i].x2 = boxes[i].y2 = 0;
        }
    ocr_cc_neighbour* table = alloc_zero<ocr_cc_neighbour>(size_t(n));
    uint16_t* ids = alloc_zero<uint16_t>(OCR_MAX_LINES);
    ocr_line_record* lines = nullptr;
    int lineCount = 0, rc = 0;
    // Common exit for everything allocated from here on. It captures by reference, so it frees
    // what lines and lineCount hold at that moment.
    auto done = [&](int code) {
        ryoiki_s_free_lines(lines, lineCount);
        ocr_mem_free(table, OCR_MEM_HERE);
        ocr_mem_free(ids, OCR_MEM_HERE);
        return code;
    };
    if (!table || !ids) return done(1);
    if ((rc = tools_build_neighbour_table_grid(boxes, n, table, J, width, height)) != 0) return done(rc);
    // Options 0 and 1 map to directions 1 and 2, and option 2 asks for detection. Anything that
    // ends up outside 1 and 2 falls back to 1.
    int direction = direction_option + 1;
    if (direction_option == 2) {
        direction = detect_o_detect_direction(table, boxes, n, J, &status);
        if (status) return done(status);
    }
    if (direction != 1 && direction != 2) direction = 1;
    if ((rc = search_line_build_lines(table, n, direction, ids, &lineCount)) != 0) {
        // lines is still null here, so the count is cleared before done passes both to the free
        // function.
        lineCount = 0;
        return done(rc);
    }
    if (lineCount <= 0) return done(0);
    lines = alloc_zero<ocr_line_record>(size_t(lineCount));
    if (!lines) {
        lineCount = 0;
        return done(1);
    }
    if ((rc = tools_make_line_records(table, boxes, n, ids, lineCount, lines, direction)) != 0) return done(rc);
    uint16_t emptied = 0;
    // lines goes in by address because the sort may change the pointer; done then frees the
    // current one.
    if ((rc = ryoiki_s_sort_line_boxes(&lines, lineCount, direction, &emptied)) != 0) return done(rc);
    // The lines that stayed, in their sorted order.
    std::vector<ocr_line_record> kept;
    try {
        for (int i = 0; i < lineCount; ++i) {
            const ocr_line_record& l = lines[i];
            // An emptied line is recognised by its exact pattern: no nodes, count 0 and the box 0,
            // 0, 1, 1.
            const bool dropped = !l.nodes && l.count == 0 && l.x1 == 0 && l.y1 == 0 && l.x2 == 1 && l.y2 == 1;
            // The copies share their nodes with lines, so every test on kept has to finish before
            // done frees them.
            if (!dropped) kept.push_back(l);
        }
        if (kept.empty()) return done(0);
        int thick = 0;
        for (const ocr_line_record& l : kept)
            if (thickness(l, direction) > 15) ++thick;
        // For a large candidate one thick line is proof enough; smaller ones must pass a test
        // chosen by the number of thick lines.
        if (large) {
            *frame = thick > 0;
        } else if (thick == 1) {
            *frame = ry_frame_single_line_test(kept[0], direction);
        } else if (thick >= 2 && thick <= 5) {
            // All kept lines are passed, not just the thick ones, so thin lines between them take
            // part in the pairing.
            rc = ry_frame_few_lines_test(kept.data(), int(kept.size()), direction, frame);
        } else {
            // Reached with six or more thick lines, but also with none. Three similar neighbouring
            // pairs are needed, for example four successive lines of like thickness.
            int similar = 0;
            for (size_t i = 0; i + 1 < kept.size(); ++i) {
                const int t = thickness(kept[i], direction) + 1, u = thickness(kept[i + 1], direction) + 1;
                if (t >= 16 && u >= 16 && similar_thickness(t, u)) ++similar;
            }
            *frame = similar >= 3;
        }
    } catch (const std::bad_alloc&) {
        return done(1);
    }
    return done(rc);
}

}  // namespace

// Sorts the candidates of pair 1 into figures (pair 2) and frames (pair 3) and writes the merged
// inner boxes of each frame to out, which needs room for count records. out and out_count may be
// null. An error ends the loop, leaving later candidates in neither pair.
int ry_frame_judge_frames(const ocr_cc_rect* components, int count, ocr_area_class_lists* lists, ocr_cc_rect* out,
                          uint16_t* out_count, int direction_option, int resolution, int width, int height,
                          int nesting_limit) {
    if (out_count) *out_count = 0;
    if (!lists) return 8;
    ocr_area_pair& candidates = lists->pairs[1];
    ocr_area_pair& figures = lists->pairs[2];
    ocr_area_pair& frames = lists->pairs[3];
    figures.kind = 2;
    frames.kind = 3;
    // Cleared before the early return, so a call without candidates leaves no figures, while
    // earlier frames stay.
    figures.count = 0;
    if (!candidates.count || !candidates.boxes) return 0;
    const int F = ry_frame_frame_threshold(resolution);
    const int capacity = components && count > 0 ? count : 0;
    // Fresh arrays with room for every candidate: the figures start over, the frames go on.
    auto* figureBoxes = alloc_zero<ocr_area_item>(candidates.count);
    auto* frameBoxes = alloc_zero<ocr_area_item>(size_t(candidates.count) + frames.count);
    if (!figureBoxes || !frameBoxes) {
        ocr_mem_free(figureBoxes, OCR_MEM_HERE);
        ocr_mem_free(frameBoxes, OCR_MEM_HERE);
        return 1;
    }
    // Earlier frames are copied before their array is freed; new ones are added behind them.
    if (frames.count && frames.boxes) memcpy(frameBoxes, frames.boxes, sizeof(ocr_area_item) * frames.count);
    ocr_mem_free(figures.boxes, OCR_MEM_HERE);
    ocr_mem_free(frames.boxes, OCR_MEM_HERE);
    figures.boxes = figureBoxes;
    frames.boxes = frameBoxes;
    int outCount = 0, rc = 0;
    std::vector<ocr_cc_rect> inner, merged;
    try {
        // Neither vector ever holds more than capacity boxes, so reserving here means filling them
        // in the loop cannot throw. The pairs already own the new arrays, so returning leaks
        // nothing.
        inner.reserve(size_t(capacity));
        merged.reserve(size_t(capacity));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    for (int c = 0; c < candidates.count && !rc; ++c) {
        const ocr_area_item& cand = candidates.boxes[c];
        const int flags = cand.sides & 0xFF;
        bool frame = false;
        // A candidate with no side bits and width plus height under 3000 goes straight to the
        // figures: 1400 by 1500 is not examined. Any side bit lifts that limit.
        if (!(flags == 0 && (cand.x2 - cand.x1 + 1) + (cand.y2 - cand.y1 + 1) < 3000) && capacity > 0) {
            ocr_area_item box = cand;
            int passes = 0;
            // Collects and merges the components inside box. When they merge into a single one,
            // box narrows to it and the search repeats, at most nesting_limit times; cand itself
            // stays unchanged for the size test and the record.
            for (;;) {
                inner.clear();
                for (int i = 0; i < capacity; ++i)
                    if (ry_frame_inside(components[i], box, flags)) {
                        ocr_cc_rect r = components[i];
                        r.label = uint16_t(inner.size() + 1);
                        inner.push_back(r);
                    }
                merged.assign(inner.size(), ocr_cc_rect{});
                uint16_t nMerged = 0;
                if (!inner.empty()) {
                    ocr_cc_rect* m = merged.data();
                    if (nest2d_merge_overlapping_boxes(inner.data(), uint16_t(inner.size()), &m, &nMerged)) {
                        rc = 1;
                        break;
                    }
                }
                merged.resize(nMerged);
                if (nMerged == 1 && passes < nesting_limit) {
                    // A frame inside the frame: look inside it.
                    ++passes;
                    box.x1 = merged[0].x1;
                    box.y1 = merged[0].y1;
                    box.x2 = merged[0].x2;
                    box.y2 = merged[0].y2;
                    continue;
                }
                break;
            }
            if (rc) break;
            if (!merged.empty()) {
                // judge_contents zeroes oversized boxes, so it gets a copy; merged must stay
                // intact for the output.
                std::vector<ocr_cc_rect> work;
                try {
                    work = merged;
                } catch (const std::bad_alloc&) {
                    rc = 1;
                    break;
                }
                // Size is judged on the outer candidate, not the narrowed box, and both sides must
                // exceed F.
                const bool large = (cand.x2 - cand.x1 + 1) > F && (cand.y2 - cand.y1 + 1) > F;
                int answer = 0;
                rc = judge_contents(work.data(), int(work.size()), direction_option, width, height, large, &answer);
                if (rc) break;
                frame = answer != 0;
            }
        }
        if (frame) {
            frames.boxes[frames.count++] = {cand.x1, cand.y1, cand.x2, cand.y2, 3, cand.sides};
            // One record per input component: the output never grows past that.
            for (size_t k = 0; out && k < merged.size() && outCount < capacity; ++k) {
                // Labels restart at 1 for each frame, while outCount runs on across all of them.
                ocr_cc_rect r = merged[k];
                r.label = uint16_t(k + 1);
                out[outCount++] = r;
            }
        } else {
            figures.boxes[figures.count++] = {cand.x1, cand.y1, cand.x2, cand.y2, 2, cand.sides};
        }
    }
    // Set on an error too, giving the number of records written so far.
    if (out_count) *out_count = uint16_t(outCount);
    return rc;
}
