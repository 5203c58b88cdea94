// The lattice line reader: line groups and their character sizes, one lattice per line
// (division, sorting, elementary and combined nodes, classification, cheapest path), the
// path written back as the line's characters, the line checks and the post pass; and the
// evaluation form that hands every lattice node to the caller.
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "charpost.h"
#include "checkchar2.h"
#include "engineparam.h"
#include "globaldata.h"
#include "kdrec2_internal.h"
#include "lattice.h"
#include "line_readers.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "otsu_threshold.h"
#include "search_line.h"
#include "tools.h"

static_assert(sizeof(ocr_eval_char) == 72, "an evaluation node is 72 bytes");

namespace {

int thickness(const ocr_line_record& l, bool vertical) { return vertical ? l.x2 - l.x1 + 1 : l.y2 - l.y1 + 1; }
int line_start(const ocr_line_record& l, bool vertical) {
    if (!l.nodes) return vertical ? l.y1 : l.x1;
    return vertical ? l.nodes->y : l.nodes->x;
}

int count_lines(const ocr_line_record* lines) {
    int n = 0;
    for (const ocr_line_record* l = lines; l; l = l->next) ++n;
    return n;
}

}  // namespace

// Numbers the lines by character size: a line gets its predecessor's group unless it differs
// enough to open the next one, so the numbers start at 0, never fall and never exceed the line's
// index. Returns the number of lines, not of groups.
int kdrec2_line_groups(const ocr_line_record* lines, int vertical, int16_t* groups) {
    int i = 0, group = 0;
    const ocr_line_record* first = lines;
    const ocr_line_record* prev = nullptr;
    for (const ocr_line_record* l = lines; l; prev = l, l = l->next, ++i) {
        if (!prev) {
            groups[i] = 0;
            continue;
        }
        const int c = thickness(*l, vertical), b = thickness(*prev, vertical);
        const int e = l->next ? thickness(*l->next, vertical) : c;
        const int bc = std::abs(b - c), ec = std::abs(e - c), be = std::abs(b - e);
        // A difference of an eighth from the previous line isn't enough alone. Thicknesses 28, 32,
        // 30 open no group at 32, as 32 is close to 30 and 30 to 28. With 40, 30, 30 the step is
        // 10: 80 passes 30 in the first two tests and 50 passes both 40 and 30 in the last, so the
        // second line opens one. A smaller step still does where the line starts more than 3 away
        // from the first line.
        const bool opens = bc * 8 >= c && (ec * 8 >= c || be * 8 >= e) &&
                           ((bc * 5 >= b && bc * 5 >= c) ||
                            std::abs(line_start(*l, vertical) - line_start(*first, vertical)) > 3);
        if (opens) ++group;
        groups[i] = int16_t(group);
    }
    return i;
}

// One entry a line is filled although the sizes are looked up by group number; a group number is
// at most its line's index, so every lookup finds a filled entry.
int kdrec2_given_char_sizes(const ocr_line_record* lines, int vertical, int16_t* widths, int16_t* heights,
                            int16_t* groups, int height, int width) {
    const int n = kdrec2_line_groups(lines, vertical, groups);
    for (int i = 0; i < n; ++i) {
        heights[i] = int16_t(height);
        widths[i] = int16_t(width);
    }
    return 0;
}

// Measures each run of lines with one group number: the mean extent of its characters, then the
// most frequent height and width from smoothed histograms. Results are stored by group number, so
// entries past the last group stay as they were. Returns 1 when a histogram fails.
int kdrec2_group_char_sizes(const ocr_line_record* lines, int vertical, int16_t* widths, int16_t* heights,
                            int16_t* groups) {
    const int n = kdrec2_line_groups(lines, vertical, groups);
    const ocr_line_record* runStart = lines;
    for (int i = 0; i < n;) {
        int j = i;
        const ocr_line_record* l = runStart;
        long sum = 0, chars = 0;
        while (j < n && groups[j] == groups[i]) {
            for (int k = 0; l->nodes && k < l->count; ++k) {
                sum += vertical ? l->nodes[k].width : l->nodes[k].height;
                ++chars;
            }
            l = l->next;
            ++j;
        }
        // The mean is passed to the histogram and kept at 1 or more, also for a run without
        // characters. Extents 31, 33 and 35 give 33.
        const int m = std::max<long>(1, chars ? sum / chars : 1);
        int modes[2] = {0, 0};
        for (int mode = 1; mode <= 2; ++mode) {
            uint16_t* h = nullptr;
            int top = 0, levels = 0;
            if (tools_node_size_histogram_smoothed(runStart, 0, j - i, mode, m, &h, &top, &levels)) return 1;
            modes[mode - 1] = top > 0 ? tools_histogram_mode(h, top) : 0;
            ocr_mem_free(h, OCR_MEM_HERE);
        }
        heights[groups[i]] = int16_t(modes[0]);
        widths[groups[i]] = int16_t(modes[1]);
        runStart = l;
        i = j;
    }
    return 0;
}

namespace kdrec2_detail {

reader_state::~reader_state() {
    ocr_mem_free(lattice, OCR_MEM_HERE);
    ocr_mem_free(lists, OCR_MEM_HERE);
    ocr_mem_free(groups, OCR_MEM_HERE);
    ocr_mem_free(widths, OCR_MEM_HERE);
    ocr_mem_free(heights, OCR_MEM_HERE);
    ocr_mem_free(fits[0], OCR_MEM_HERE);
    ocr_mem_free(fits[1], OCR_MEM_HERE);
}

// Meant to run once on a fresh state, since the pointers are overwritten without a free. It keeps
// the address of c, so the call record must outlive the work on the lines. After a failure the
// destructor frees the arrays that were allocated.
int reader_state::prepare(const kdrec2_read_call& c, bool estimate) {
    call = &c;
    vertical = c.direction == 2;
    line_count = count_lines(c.lines);
    const size_t n = size_t(std::max(1, line_count));
    groups = static_cast<int16_t*>(ocr_mem_calloc(n, sizeof(int16_t), OCR_MEM_HERE));
    widths = static_cast<int16_t*>(ocr_mem_calloc(n, sizeof(int16_t), OCR_MEM_HERE));
    heights = static_cast<int16_t*>(ocr_mem_calloc(n, sizeof(int16_t), OCR_MEM_HERE));
    fits[0] = static_cast<ocr_line_fit*>(ocr_mem_calloc(n, sizeof(ocr_line_fit), OCR_MEM_HERE));
    fits[1] = static_cast<ocr_line_fit*>(ocr_mem_calloc(n, sizeof(ocr_line_fit), OCR_MEM_HERE));
    if (!groups || !widths || !heights || !fits[0] || !fits[1]) return 1;
    if (!estimate && c.given_height)
        kdrec2_given_char_sizes(c.lines, vertical, widths, heights, groups, c.given_height, c.given_width);
    else if (kdrec2_group_char_sizes(c.lines, vertical, widths, heights, groups))
        return 1;
    return grow(OCR_LATTICE_NODES) ? 0 : 1;
}

// Doesn't carry the old nodes over: the new lattice is zeroed, so growing has to come before a
// line's nodes are made. When memory runs out the old lattice and its capacity stay valid.
bool reader_state::grow(int nodes) {
    if (nodes <= capacity) return true;
    auto* fresh = static_cast<ocr_cand_node*>(ocr_mem_calloc(size_t(nodes), sizeof(ocr_cand_node), OCR_MEM_HERE));
    if (!fresh) return false;
    ocr_mem_free(lattice, OCR_MEM_HERE);
    lattice = fresh;
    capacity = nodes;
    return true;
}

// Rebuilds the state's lattice and lists for one line, so the nodes of the line before are gone
// unless they were taken over. An empty line succeeds with both counts 0, and the counts also stay
// 0 on failure; callers have to test the count before they look for a path.
int reader_state::build_line(ocr_line_record* line, int index, bool divide, bool strictLimit, int* nodeCount,
                             int* elementary) {
    *nodeCount = *elementary = 0;
    const kdrec2_read_call& c = *call;
    const int g = groups[index];
    const int stride = c.width / 8;
    if (!line->nodes || line->count <= 0) return 0;
    if (divide && kdrec2_divide_long_chars(line, vertical, widths, heights, g, c.image, stride, c.height, c.profile))
        return 1;
    // The line's nodes as one array in reading order.
    {
        auto* nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(line->count), sizeof(ocr_char_node), OCR_MEM_HERE));
        if (!nodes) return 1;
        int k = 0;
        for (ocr_char_node* p = line->nodes; p && k < line->count; p = p->next) nodes[k++] = *p;
        int error = 0;
        kdrec_sort_line_chars(nodes, vertical, k, &error);
        if (vertical) {
            auto* merged = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(k), sizeof(ocr_char_node), OCR_MEM_HERE));
            if (!merged) {
                ocr_mem_free(nodes, OCR_MEM_HERE);
                return 1;
            }
            int m = 0;
            lattice_merge_between_full_chars(nodes, heights[g], &m, merged);
            ocr_mem_free(nodes, OCR_MEM_HERE);
            nodes = merged;
            k = m;
        }
        ocr_mem_free(line->nodes, OCR_MEM_HERE);
        line->nodes = nodes;
        line->count = int16_t(k);
    }
    const int n = line->count;
    if (n > capacity) {
        // A line of more nodes than the lattice holds is read from its elementary segments.
        if (strictLimit) return 8;
        if (!grow(n)) return 1;
    }
    // Clears the whole capacity, not just n nodes: path marks, links and lists of a longer line
    // before this one would otherwise remain behind the new nodes.
    memset(lattice, 0, size_t(capacity) * sizeof(ocr_cand_node));
    lattice_make_elementary_nodes(lattice, capacity, line->nodes);
    // Nulled as well as freed, because the returns before the next allocation would otherwise have
    // the destructor free the block twice.
    ocr_mem_free(lists, OCR_MEM_HERE);
    lists = nullptr;
    const int b = charpost_line_max_height(line);
    const int size = vertical ? widths[g] : heights[g];
    // Elementary and combined lists in one block: the combined ones follow at n.
    int combinedError = 0;
    int m = 0;
    // Combined nodes need room behind the elementary ones. The test is against the constant and
    // not the capacity, so a long line is read from its elementary nodes even after grow has
    // enlarged the lattice for it.
    if (n < OCR_LATTICE_NODES) {
        m = kdseg_make_combined_nodes(lattice + n, line->nodes, vertical, b, b, n, capacity, &combinedError, c.work);
        if (combinedError) {
            // A failure can leave half-made nodes behind the elementary ones. They are wiped, and
            // the line is read without combined nodes unless the limit is strict.
            memset(lattice + n, 0, size_t(capacity - n) * sizeof(ocr_cand_node));
            m = 0;
            if (strictLimit) return combinedError;
        }
    } else if (strictLimit) {
        return 8;
    }
    // Each node has a fixed room of OCR_LATTICE_CANDIDATES entries: with 30 elementary and 45
    // combined nodes the block holds 75 lists, and the first combined one is list 30.
    lists = static_cast<ocr_cand_entry*>(
        ocr_mem_calloc(size_t(n + m) * OCR_LATTICE_CANDIDATES, sizeof(ocr_cand_entry), OCR_MEM_HERE));
    if (!lists) return 1;
    int rc = kdrec2_classify_nodes(lattice, n, lists, line, c.ncand, c.image, stride, size, b, c.restriction, c.work);
    if (!rc && m)
        rc = kdrec2_classify_nodes(lattice + n, m, lists + size_t(n) * OCR_LATTICE_CANDIDATES, line, c.ncand, c.image,
                                   stride, size, b, c.restriction, c.work);
    if (rc) return rc;
    *nodeCount = n + m;
    *elementary = n;
    return 0;
}

int reader_state::mark_page_lattice(ocr_cand_node* path, int nodeCount) {
    // The path is marked first, as the loop over all nodes gives 4 to whatever isn't 5 by then. A
    // null path is allowed and leaves no node marked by this loop.
    for (ocr_cand_node* p = path; p; p = p->next) p->path_mark = 5;
    for (int i = 0; i < nodeCount; ++i) {
        if (lattice[i].candidates) charpost_pack_codes(lattice[i].candidates, call->ncand);
        if (lattice[i].path_mark != 5) lattice[i].path_mark = 4;
    }
    int error = 0, accumulated = call->work->page_lattice_count;
    langseg_append_page_lattice(lattice, nodeCount, &accumulated, &error, call->work);
    return error ? 1 : 0;
}

bool shift_jis_post(const ocr_work_area* work) {
    return (ocr_encoding_mode & OCR_ENCODING_SHIFT_JIS) && !(work->thread->option_flags & CHARPOST_OPTION_SKIP);
}

category_guard::category_guard(ocr_thread_data* th) : t(th), saved(th->category_mask) {}
void category_guard::add() { t->category_mask |= t->extra_categories; }
// add and remove may be repeated, since setting or clearing the same bits twice changes nothing;
// so the destructor can follow a remove the reader has already made.
void category_guard::remove() {
    if (t->extra_categories) t->category_mask &= ~t->extra_categories;
}
// The extra categories never stay added past the call, whatever path it leaves by.
category_guard::~category_guard() { remove(); }

int send_line(const kdrec2_read_call& c, const ocr_line_record* line) {
    if (!c.callback || !line->nodes || !line->candidates) return 0;
    auto* records = static_cast<ocr_result_char*>(
        ocr_mem_calloc(size_t(std::max<int>(1, line->count)), sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!records) return 1;
    int n = 0;
    for (int i = 0; i < line->count; ++i) {
        const ocr_candidate* list = line->candidates + size_t(i) * size_t(c.ncand);
        // Characters with one of these first codes are left out, so n can be smaller than the
        // line's count and a record's index isn't that of its node. 0xFFFF is what
        // kdrec2_set_unrecognised_codes writes.
        if (list[0].code == 0xFFFF || list[0].code == 0xFFFD) continue;
        const ocr_char_node& node = line->nodes[i];
        ocr_result_char& r = records[n++];
        memcpy(r.candidates, list, size_t(std::min(c.ncand, 10)) * sizeof(ocr_candidate));
        r.certainty = int32_t(tools_candidate_confidence(reinterpret_cast<const uint16_t*>(list)) * 1000.0f);
        // Adds the call's origin, with inclusive right and bottom edges: an origin of 100, x 20
        // and width 10 give 120 to 129.
        r.box = {uint16_t(c.origin_x + node.x), uint16_t(c.origin_y + node.y),
                 uint16_t(c.origin_x + node.x + node.width - 1), uint16_t(c.origin_y + node.y + node.height - 1)};
    }
    int rc = 0;
    if (n) {
        // The callback takes two 32-bit words: the records' address where it fits in one.
        const uintptr_t address = reinterpret_cast<uintptr_t>(records);
        const int32_t word = address <= 0xFFFFFFFFu ? int32_t(uint32_t(address)) : 0;
        // A callback that returns 0 stops the reading; the readers pass the -1 on as their status.
        // The records are freed right after, so the callback has to copy what it wants to keep.
        if (c.callback(word, n) == 0) rc = -1;
    }
    ocr_mem_free(records, OCR_MEM_HERE);
    return rc;
}

// Corrects and packs the lists after all lines are read. Under Shift-JIS it leaves the extra
// categories added, so the reader has to remove them before final_checks.
int post_pass(const kdrec2_read_call& c, bool skipCorrection, bool koreanGaps) {
    ocr_work_area* work = c.work;
    if (shift_jis_post(work)) {
        work->charpost_prev_code = work->charpost_prev_copy;
        for (ocr_line_record* l = c.lines; l; l = l->next) {
            if (!l->nodes || !l->candidates) continue;
            const int size = charpost_line_max_height(l);
            for (int i = 0; i < l->count; ++i) {
                ocr_cand_entry* list = l->candidates + size_t(i) * size_t(c.ncand);
                if (!(skipCorrection && c.direction != 2)) {
                    charpost_correct_node_candidates(&l->nodes[i], list, c.direction, c.ncand, size, c.image, c.width,
                                                     work);
                    if (c.direction == 2) map_symbols(list, c.ncand);
                }
                charpost_pack_codes(list, c.ncand);
                work->thread->category_mask |= work->thread->extra_categories;
            }
        }
        return 0;
    }
    // Declared outside the loop: a line without a positive gap is corrected with the threshold of
    // the line before it, or 0 if there was none.
    int threshold = 0;
    for (ocr_line_record* l = c.lines; l; l = l->next) {
        if (!l->nodes || !l->candidates) continue;
        if ((ocr_encoding_mode & OCR_ENCODING_EUC_KR) && koreanGaps) {
            int G = 0;
            for (int i = 0; i + 1 < l->count; ++i)
                G = std::max(G, l->nodes[i + 1].x - (l->nodes[i].x + l->nodes[i].width));
            if (G > 0) {
                // One bin for each gap from 0 to the widest. Gaps of 2, 3, 2 and 14 give 15 bins,
                // with 2 in bin 2 and 1 each in bins 3 and 14; Otsu's method then splits narrow
                // from wide. Overlapping characters have a negative gap and aren't counted.
                std::vector<int32_t> h(size_t(G) + 1, 0);
                for (int i = 0; i + 1 < l->count; ++i) {
                    const int g = l->nodes[i + 1].x - (l->nodes[i].x + l->nodes[i].width);
                    if (g >= 0) ++h[size_t(g)];
                }
                threshold = otsu_threshold_compute(h.data(), G, 0);
                if (threshold < 0) return 1;
            }
            const int size = charpost_line_max_height(l);
            for (int i = 0; i < l->count; ++i)
                charpost_kr_correct_node_candidates(&l->nodes[i], l->candidates + size_t(i) * size_t(c.ncand),
                                                    c.direction, c.ncand, size, c.image, c.width, threshold, work);
        }
        for (int i = 0; i < l->count; ++i) charpost_pack_codes(l->candidates + size_t(i) * size_t(c.ncand), c.ncand);
    }
    return 0;
}

// Maps up to the last non-zero code, so zeros in between are passed on too and the zero tail is
// left alone: of 65, 0, 66, 0, 0 the first three are mapped. An all-zero list is left as it is.
void map_symbols(ocr_cand_entry* list, int ncand) {
    int last = -1;
    for (int k = 0; k < ncand; ++k)
        if (list[k].code) last = k;
    for (int k = 0; k <= last; ++k) list[k].code = search_line_map_symbol_code(list[k].code);
}

// Fills the fits that final_checks reads, so it has to come first; the post pass runs in between.
// Without Shift-JIS or kanaAlways fits[1] stays zeroed. Vertical lines have no such checks.
int line_checks(const kdrec2_read_call& c, ocr_line_fit* const fits[2], bool kanaAlways) {
    if (c.direction == 2) return 0;
    if (int rc = checkchar2_fit_lines(c.lines, fits[0], count_lines(c.lines), 0)) return rc;
    checkchar2_extend_char_cells(c.lines, fits[0], c.height, 0);
    if (kanaAlways || (ocr_encoding_mode & OCR_ENCODING_SHIFT_JIS)) {
        if (int rc = checkchar2_fit_lines(c.lines, fits[1], count_lines(c.lines), 1)) return rc;
        checkchar2_extend_char_cells(c.lines, fits[1], c.height, 1);
    }
    return 0;
}

int final_checks(const kdrec2_read_call& c, ocr_line_fit* const fits[2]) {
    if (c.direction == 2) return 0;
    line_case_by_baseline(c.lines, fits[0], nullptr, c.work);
    if (int rc = checkchar2_small_kana_by_height(c.lines, fits[1], c.work)) return rc;
    for (ocr_line_record* l = c.lines; l; l = l->next)
        for (int i = 0; l->candidates && i < l->count; ++i)
            charpost_pack_codes(l->candidates + size_t(i) * size_t(c.ncand), c.ncand);
    return 0;
}

}  // namespace kdrec2_detail

using namespace kdrec2_detail;

// Both arrays are built before the line's own are freed, so on failure the line is unchanged. The
// path's nodes and lists are copied, and the lattice can be reused afterwards.
int kdrec2_write_path(ocr_line_record* line, const ocr_cand_node* path, int ncand) {
    int c = 0;
    for (const ocr_cand_node* p = path; p; p = p->next) ++c;
    auto* cands = static_cast<ocr_candidate*>(ocr_mem_calloc(size_t(std::max(1, c * ncand)), sizeof(ocr_candidate), OCR_MEM_HERE));
    auto* nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(std::max(1, c)), sizeof(ocr_char_node), OCR_MEM_HERE));
    if (!cands || !nodes) {
        ocr_mem_free(cands, OCR_MEM_HERE);
        ocr_mem_free(nodes, OCR_MEM_HERE);
        return 1;
    }
    int i = 0;
    for (const ocr_cand_node* p = path; p; p = p->next, ++i) {
        // The line's lists are ncand apart, the lattice's OCR_LATTICE_CANDIDATES; the smaller of
        // the two is copied and the rest stays zero.
        if (p->candidates)
            memcpy(cands + size_t(i) * size_t(ncand), p->candidates,
                   size_t(std::min(ncand, int(OCR_LATTICE_CANDIDATES))) * sizeof(ocr_candidate));
        ocr_char_node& n = nodes[i];
        n.x = p->x1;
        n.y = p->y1;
        n.width = int16_t(p->x2 - p->x1 + 1);
        n.height = int16_t(p->y2 - p->y1 + 1);
        n.ref_left = p->cx1;
        n.ref_top = p->cy1;
        n.ref_right = p->cx2;
        n.ref_bottom = p->cy2;
        n.next = i + 1 < c ? &nodes[i + 1] : nullptr;
        n.prev = i ? &nodes[i - 1] : nullptr;
    }
    ocr_mem_free(line->nodes, OCR_MEM_HERE);
    ocr_mem_free(line->candidates, OCR_MEM_HERE);
    // An empty path leaves null nodes, a count of 0 and a zeroed one-entry candidate block, so a
    // non-null candidates alone doesn't tell that the line has characters.
    line->nodes = c ? nodes : nullptr;
    if (!c) ocr_mem_free(nodes, OCR_MEM_HERE);
    line->candidates = cands;
    line->count = int16_t(c);
    return 0;
}

// Returns 1 on success and 0 on memory, the reverse of kdrec2_write_path. Each character gets
// 0xFFFF as its first code, which send_line skips, and zeros behind that entry.
int kdrec2_set_unrecognised_codes(ocr_line_record* line, int ncand) {
    const int n = std::max<int>(0, line->count);
    auto* cands = static_cast<ocr_candidate*>(ocr_mem_calloc(size_t(std::max(1, n * ncand)), sizeof(ocr_candidate), OCR_MEM_HERE));
    if (!cands) return 0;
    for (int i = 0; i < n; ++i) cands[size_t(i) * size_t(ncand)] = {0xFFFF, 0xFFFF};
    ocr_mem_free(line->candidates, OCR_MEM_HERE);
    line->candidates = cands;
    return 1;
}

// On failure the status is set and the comma operator makes the return value 0; a callback's stop
// arrives as status -1. Otherwise the low 16 bits of the character count are returned.
int kdrec2_recognize_line(const kdrec2_read_call& c, int* status) {
    *status = 0;
    ocr_work_area* work = c.work;
    const bool sjis = shift_jis_post(work);
    if (sjis) work->charpost_prev_code = work->charpost_prev_copy = 0;
    reader_state s;
    if (s.prepare(c, false)) return *status = 1, 0;
    category_guard categories(work->thread);
    int written = 0, index = 0;
    for (ocr_line_record* l = c.lines; l; l = l->next, ++index) {
        if (sjis) categories.add();
        int total = 0, n = 0;
        if (int rc = s.build_line(l, index, true, false, &total, &n)) return *status = rc, 0;
        if (!total) continue;
        ocr_cand_node* path = kdrec_best_path(s.lattice, total, s.vertical, l, work);
        // Marking comes before the writing, since it packs in place the lists that
        // kdrec2_write_path copies.
        if ((work->thread->option_flags & OCR_OPT_LANGUAGE_MODULE) && s.mark_page_lattice(path, total))
            return *status = 1, 0;
        if (kdrec2_write_path(l, path, c.ncand)) return *status = 1, 0;
        written += l->count;
        if (int rc = send_line(c, l)) return *status = rc, 0;
    }
    if (int rc = line_checks(c, s.fits, false)) return *status = rc, 0;
    if (post_pass(c, false, true)) return *status = 1, 0;
    categories.remove();
    if (int rc = final_checks(c, s.fits)) return *status = rc, 0;
    if ((ocr_encoding_mode & OCR_ENCODING_ASCII) && get_engine_param_UseOnlineLexicon()) {
        int sum = 0;
        for (ocr_line_record* l = c.lines; l; l = l->next) {
            const int rc = kdrec2_online_lexicon_line(l, c.ncand);
            // Status 8 from the lexicon doesn't end the reading. The count is summed anew because
            // the lexicon step may change a line's characters.
            if (rc != 0 && rc != 8) return *status = rc, 0;
            sum += l->count;
        }
        return sum & 0xFFFF;
    }
    return written & 0xFFFF;
}

// Takes the cuts as they are: no division, no combined nodes and no path search, so piece i of the
// sorted line is lattice node i and one character of the result.
int kdrec2_recognize_line_with_cuts(const kdrec2_read_call& c, int* status) {
    *status = 0;
    ocr_work_area* work = c.work;
    const bool sjis = shift_jis_post(work);
    if (sjis) work->charpost_prev_code = work->charpost_prev_copy = 0;
    reader_state s;
    if (s.prepare(c, false)) return *status = 1, 0;
    category_guard categories(work->thread);
    int written = 0, index = 0;
    for (ocr_line_record* l = c.lines; l; l = l->next, ++index) {
        if (sjis) categories.add();
        if (!l->nodes || l->count <= 0) continue;
        // The cutter's nodes, sorted (and united between full characters when vertical);
        // the candidates stay with their nodes.
        const int n = l->count;
        // Sorting indexes and not nodes lets the candidate lists move the same way: order 2, 0, 1
        // puts node 2 and list 2 first. Equal positions keep their order.
        std::vector<int> order(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) order[size_t(i)] = i;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return s.vertical ? l->nodes[a].y < l->nodes[b].y : l->nodes[a].x < l->nodes[b].x;
        });
        std::vector<ocr_char_node> nodes(static_cast<size_t>(n));
        std::vector<ocr_candidate> cands(size_t(n) * size_t(c.ncand));
        for (int i = 0; i < n; ++i) {
            nodes[size_t(i)] = l->nodes[order[size_t(i)]];
            if (l->candidates)
                memcpy(&cands[size_t(i) * size_t(c.ncand)], l->candidates + size_t(order[size_t(i)]) * size_t(c.ncand),
                       size_t(c.ncand) * sizeof(ocr_candidate));
        }
        for (int i = 0; i < n; ++i) {
            l->nodes[i] = nodes[size_t(i)];
            l->nodes[i].next = i + 1 < n ? &l->nodes[i + 1] : nullptr;
            l->nodes[i].prev = i ? &l->nodes[i - 1] : nullptr;
        }
        if (l->candidates) memcpy(l->candidates, cands.data(), cands.size() * sizeof(ocr_candidate));
        if (n > s.capacity && !s.grow(n)) return *status = 1, 0;
        memset(s.lattice, 0, size_t(s.capacity) * sizeof(ocr_cand_node));
        lattice_make_elementary_nodes(s.lattice, s.capacity, l->nodes);
        ocr_mem_free(s.lists, OCR_MEM_HERE);
        s.lists = static_cast<ocr_cand_entry*>(
            ocr_mem_calloc(size_t(n) * OCR_LATTICE_CANDIDATES, sizeof(ocr_cand_entry), OCR_MEM_HERE));
        if (!s.lists) return *status = 1, 0;
        const int g = s.groups[index];
        const int b = charpost_line_max_height(l);
        int rc;
        if (s.vertical) {
            rc = kdrec2_classify_nodes(s.lattice, n, s.lists, l, c.ncand, c.image, c.width / 8, s.widths[g], b,
                                       c.restriction, work);
            // Vertical lines are read into the line's own array, as the cut reader keeps it.
            for (int i = 0; !rc && l->candidates && i < n; ++i)
                memcpy(l->candidates + size_t(i) * size_t(c.ncand), s.lattice[i].candidates,
                       size_t(std::min(c.ncand, int(OCR_LATTICE_CANDIDATES))) * sizeof(ocr_candidate));
        } else {
            rc = kdrec2_classify_cut_nodes(s.lattice, n, s.lists, l, c.ncand, c.image, c.width / 8, s.heights[g], b,
                                           c.restriction, work);
        }
        if (rc) return *status = rc, 0;
        // Every elementary node is on the path: the boxes and cells go back in place.
        for (int i = 0; i < n; ++i) {
            ocr_char_node& d = l->nodes[i];
            const ocr_cand_node& e = s.lattice[i];
            d.ref_left = e.cx1, d.ref_top = e.cy1, d.ref_right = e.cx2, d.ref_bottom = e.cy2;
        }
        written += n;
        if (int rc2 = send_line(c, l)) return *status = rc2, 0;
    }
    if (int rc = line_checks(c, s.fits, true)) return *status = rc, 0;
    // A restriction turns the correction off for horizontal lines. Without the Korean gap step the
    // pass has no failing branch, so there is no result to test.
    post_pass(c, c.restriction != nullptr, false);
    categories.remove();
    if (int rc = final_checks(c, s.fits)) return *status = rc, 0;
    return written & 0xFFFF;
}

namespace {

void eval_record(ocr_eval_char& r, const ocr_cand_node& n, int onPath) {
    if (n.candidates) memcpy(r.candidates, n.candidates, sizeof r.candidates);
    r.certainty = int32_t(tools_candidate_confidence(reinterpret_cast<const uint16_t*>(r.candidates)) * 1000.0f);
    r.box = {uint16_t(n.x1), uint16_t(n.y1), uint16_t(n.x2), uint16_t(n.y2)};
    r.box2 = {uint16_t(n.cx1), uint16_t(n.cy1), uint16_t(n.cx2), uint16_t(n.cy2)};
    r.lattice[0] = n.first;
    r.lattice[1] = n.last;
    r.lattice[2] = onPath;
}

// Post-correction of one lattice node's list, as the path's characters get it.
void correct_node(const kdrec2_read_call& c, ocr_cand_node& n, int size, bool sjis) {
    if (!n.candidates) return;
    if (sjis) {
        const int16_t black[4] = {n.x1, n.y1, n.x2, n.y2};
        const int16_t cell[4] = {n.cx1, n.cy1, n.cx2, n.cy2};
        charpost_correct_candidates(black, cell, n.candidates, c.direction, c.ncand, size, c.image, c.width, c.work);
        if (c.direction == 2) map_symbols(n.candidates, c.ncand);
    }
    charpost_pack_codes(n.candidates, c.ncand);
    if (sjis) c.work->thread->category_mask |= c.work->thread->extra_categories;
}

}  // namespace

// Every node of a line's lattice becomes a record, not just the path. The sizes are measured even
// when the call gives them, and the strict limit turns a line with too many nodes into status 8
// instead of a reading from elementary nodes.
int kdrec2_eval_text(ocr_eval_result* result, const kdrec2_read_call& c, int* status) {
    *status = 0;
    ocr_work_area* work = c.work;
    const bool sjis = shift_jis_post(work);
    if (sjis) work->charpost_prev_code = work->charpost_prev_copy = 0;
    reader_state s;
    if (s.prepare(c, true)) return *status = 1, 0;
    // The path fits of each line, for the case correction after the loop.
    std::vector<ocr_line_fit> pathFits(size_t(std::max(1, s.line_count)));
    category_guard categories(work->thread);
    int written = 0, index = 0;
    for (ocr_line_record* l = c.lines; l; l = l->next, ++index) {
        if (sjis) categories.add();
        ocr_eval_line* out = result && index < result->line_count ? &result->lines[index] : nullptr;
        if (out) *out = {l->x1, l->y1, l->x2, l->y2, 0, 0, 0, nullptr};
        int total = 0, n = 0;
        if (int rc = s.build_line(l, index, true, true, &total, &n)) return *status = rc, 0;
        if (!total) continue;
        ocr_cand_node* path = kdrec_best_path(s.lattice, total, s.vertical, l, work);
        int pathLength = 0;
        for (ocr_cand_node* p = path; p; p = p->next) {
            p->on_path = 1;
            ++pathLength;
        }
        // Path nodes and the others together are exactly total: with 12 nodes and a path of 5,
        // records 0 to 4 are the path in reading order and 5 to 11 the rest in lattice order.
        auto* records = static_cast<ocr_eval_char*>(ocr_mem_calloc(size_t(total), sizeof(ocr_eval_char), OCR_MEM_HERE));
        if (!records) return *status = 1, 0;
        if (out) {
            out->segment_count = n;
            out->char_count = total;
            out->chosen_count = pathLength;
            // From here the records belong to the result, which is why the steps below free them
            // only when there is no entry for the line.
            out->chars = records;
        }
        const int size = charpost_line_max_height(l);
        if (sjis && !s.vertical) {
            ocr_line_fit& fit = pathFits[size_t(index)];
            int rc = checkchar2_fit_node_lines(path, &fit, 0);
            if (!rc) rc = checkchar2_extend_node_cells(path, &fit, 0);
            if (rc) {
                if (!out) ocr_mem_free(records, OCR_MEM_HERE);
                return *status = rc, 0;
            }
        }
        // The path goes first and in reading order, so that the previous-character code in the
        // work area follows the text. A node off the path has no such predecessor, and 0xFFFF is
        // set before each of them.
        for (ocr_cand_node* p = path; p; p = p->next) correct_node(c, *p, size, sjis);
        categories.remove();
        int k = 0;
        for (ocr_cand_node* p = path; p; p = p->next) eval_record(records[k++], *p, 1);
        for (int i = 0; i < total; ++i) {
            ocr_cand_node& node = s.lattice[i];
            if (node.on_path) continue;
            work->charpost_prev_code = 0xFFFF;
            correct_node(c, node, size, sjis);
            eval_record(records[k++], node, 0);
        }
        categories.remove();
        if (!out) ocr_mem_free(records, OCR_MEM_HERE);
        // Comes after the records are filled, and gives the line the path's characters alone, so
        // the returned count is that of the paths and not of the lattices.
        if (kdrec2_write_path(l, path, c.ncand)) return *status = 1, 0;
        written += l->count;
    }
    // Runs over all lines at once, after their paths are written back. It works on the lines; the
    // records filled above keep the codes they had.
    if (!s.vertical) line_case_by_baseline(c.lines, pathFits.data(), nullptr, work);
    return written & 0xFFFF;
}
