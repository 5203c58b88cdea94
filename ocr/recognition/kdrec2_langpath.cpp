// The language-path reader: each line's lattice is built as the plain reader builds it, its
// cheapest path is the provisional reading, and once the next line is read the line is
// decided among its four cheapest paths by the language library's value of a three-line
// trial reading.
#include <string.h>

#include <algorithm>
#include <vector>

#include "charpost.h"
#include "checkchar2.h"
#include "globaldata.h"
#include "kdrec2_internal.h"
#include "lattice.h"
#include "line_readers.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "ocrlang.h"
#include "search_line.h"
#include "spaceins.h"

using namespace kdrec2_detail;

namespace {

// The language library's value of a trial reading (lower is better); non-zero on failure.
int lang_evaluate(const ocr_recog_options* options, ocr_result* trial, int vertical, int* value) {
    // The language record holds addresses, as in the text pass: of the vertical flag, of a
    // word with the low half of the category word and of a byte 1.
    const BYTE verticalFlag = vertical ? 1 : 0;
    const uint32_t categories = options->categories & 0xffff;
    const BYTE one = 1;
    ocrlang_language language{};
    // The record carries the addresses of the three locals above, so they have to stay in scope
    // until ocrlang_evaluate returns.
    language.words[0] = reinterpret_cast<uintptr_t>(&verticalFlag);
    language.words[1] = reinterpret_cast<uintptr_t>(&categories);
    language.words[2] = reinterpret_cast<uintptr_t>(&one);
    language.byte = 1;
    int32_t evaluated = 0;
    const int rc = ocrlang_evaluate(nullptr, options, trial, &language, &evaluated);
    *value = evaluated;
    return rc;
}
// Space insertion over the context lines: the records up to and with the end record (engine
// allocator, the caller frees); non-zero on failure.
int lang_spaces(const ocr_line_record* lines, int width, int height, int direction, int refH, int refW, int bit30,
                int keepHalf, ocr_result_char** records, int* count) {
    spaceins_output out{};
    *records = nullptr;
    *count = 0;
    // Width goes in the low half and height in the high half: 640 by 480 gives 0x01E00280. The
    // masks keep an oversized width out of the height.
    const uint32_t region = static_cast<uint32_t>(width & 0xffff) | (static_cast<uint32_t>(height & 0xffff) << 16);
    int d = spaceins_insert_spaces(lines, &out, 0, region, direction, refH, refW, bit30, keepHalf);
    if (d) {
        ocr_mem_free(out.entries, OCR_MEM_HERE);
        return d;
    }
    const int n = out.entry_count;
    // An empty result still gets one zeroed record, because build_trial takes a null array for a
    // failure.
    auto* chars = static_cast<ocr_result_char*>(ocr_mem_calloc(n > 0 ? n : 1, sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!chars) {
        ocr_mem_free(out.entries, OCR_MEM_HERE);
        return 1;
    }
    for (int i = 0; i < n; ++i) chars[i] = out.entries[i].ch;
    ocr_mem_free(out.entries, OCR_MEM_HERE);
    *records = chars;
    *count = n;
    return 0;
}
// The names count 16 higher than the bit's place in option_flags, which build_trial reads as a
// 16-bit word: kBit23 is 0x0080, bit 7, and kBit31 is 0x8000, bit 15.
constexpr uint16_t kBit23 = 0x0080, kBit26 = 0x0400, kBit27 = 0x0800, kBit30 = 0x4000,
                   kBit31 = 0x8000;

bool sjis_post(const ocr_work_area* work) {
    return (ocr_encoding_mode & OCR_ENCODING_SHIFT_JIS) && !(work->thread->option_flags & kBit31);
}

// A line record with copies of its nodes and candidates (engine allocator); null on memory.
ocr_line_record* copy_line(const ocr_line_record* line, bool withChars) {
    auto* l = static_cast<ocr_line_record*>(ocr_mem_calloc(1, sizeof(ocr_line_record), OCR_MEM_HERE));
    if (!l) return nullptr;
    *l = *line;
    // The struct copy above brought the original's pointers along. They are cleared before
    // anything else can fail, so that free_list on a copy can't release arrays, or chain on to
    // lines, that the caller's list still owns.
    l->next = nullptr;
    l->nodes = nullptr;
    l->candidates = nullptr;
    l->buffers[0] = l->buffers[1] = nullptr;
    if (!withChars) {
        l->count = 0;
        return l;
    }
    const int n = std::max<int>(0, line->count);
    if (n && line->nodes) {
        l->nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(n), sizeof(ocr_char_node), OCR_MEM_HERE));
        // Ten candidates a character is the fixed stride of this reader: list i starts at i * 10.
        // Changing it here means changing it in pack_all, build_trial and the kdrec2_write_path
        // calls as well.
        l->candidates = static_cast<ocr_candidate*>(ocr_mem_calloc(size_t(n) * 10, sizeof(ocr_candidate), OCR_MEM_HERE));
        if (!l->nodes || !l->candidates) {
            ocr_mem_free(l->nodes, OCR_MEM_HERE);
            ocr_mem_free(l->candidates, OCR_MEM_HERE);
            ocr_mem_free(l, OCR_MEM_HERE);
            return nullptr;
        }
        for (int i = 0; i < n; ++i) {
            l->nodes[i] = line->nodes[i];
            l->nodes[i].next = i + 1 < n ? &l->nodes[i + 1] : nullptr;
            l->nodes[i].prev = i ? &l->nodes[i - 1] : nullptr;
        }
        if (line->candidates) memcpy(l->candidates, line->candidates, size_t(n) * 10 * sizeof(ocr_candidate));
    } else {
        l->count = 0;
    }
    return l;
}

// Frees a context list made by copy_line. The buffers of a record aren't freed, since a copy has
// none, so a line of the caller's list must not be passed here.
void free_list(ocr_line_record* lines) {
    while (lines) {
        ocr_line_record* next = lines->next;
        ocr_mem_free(lines->nodes, OCR_MEM_HERE);
        ocr_mem_free(lines->candidates, OCR_MEM_HERE);
        ocr_mem_free(lines, OCR_MEM_HERE);
        lines = next;
    }
}

int count_lines(const ocr_line_record* l) {
    int n = 0;
    for (; l; l = l->next) ++n;
    return n;
}

void pack_all(ocr_line_record* lines) {
    for (ocr_line_record* l = lines; l; l = l->next)
        for (int i = 0; l->candidates && i < l->count; ++i) charpost_pack_codes(l->candidates + size_t(i) * 10, 10);
}

// The trial reading of one path over the context list (the header is `header`); 0 or a status.
int build_trial(ocr_cand_node* path, ocr_line_record* context, ocr_line_record* header, int vertical,
                const ocr_langpath_params* params, ocr_work_area* work, ocr_result* trial) {
    *trial = {};
    const uint16_t options = work->thread->option_flags;
    int n = 0;
    for (ocr_cand_node* p = path; p; p = p->next) {
        // Packs the lattice's own lists, not copies. With kBit23 set they are left alone here, and
        // mark_page_lattice packs them once the path is chosen.
        if (!(options & kBit23) && p->candidates) charpost_pack_codes(p->candidates, 10);
        ++n;
    }
    header->nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(std::max(1, n)), sizeof(ocr_char_node), OCR_MEM_HERE));
    header->candidates = static_cast<ocr_candidate*>(ocr_mem_calloc(size_t(std::max(1, n)) * 10, sizeof(ocr_candidate), OCR_MEM_HERE));
    // Whatever was allocated stays on the header: choose_path frees both arrays after a trial,
    // failed or not.
    if (!header->nodes || !header->candidates) return 1;
    int i = 0;
    for (ocr_cand_node* p = path; p; p = p->next, ++i) {
        // The cost has to fit the 16-bit second field of a candidate, so it is clamped: -5 becomes
        // 0 and 70000 becomes 65535. A node without a list keeps the zeroed entries.
        for (int k = 0; k < 10 && p->candidates; ++k)
            header->candidates[size_t(i) * 10 + size_t(k)] = {
                p->candidates[k].code, uint16_t(std::min(0xFFFF, std::max(0, kdrec_langpath_candidate_cost(p, k, context, work))))};
        ocr_char_node& c = header->nodes[i];
        c.x = p->x1, c.y = p->y1, c.width = int16_t(p->x2 - p->x1 + 1), c.height = int16_t(p->y2 - p->y1 + 1);
        c.ref_left = p->cx1, c.ref_top = p->cy1, c.ref_right = p->cx2, c.ref_bottom = p->cy2;
        c.next = i + 1 < n ? &header->nodes[i + 1] : nullptr;
        c.prev = i ? &header->nodes[i - 1] : nullptr;
    }
    header->count = int16_t(n);
    if (!n) {
        ocr_mem_free(header->nodes, OCR_MEM_HERE);
        header->nodes = nullptr;
    }
    // The header is already linked into the context, so the path under trial is counted too: one
    // to three lines, depending on how many neighbours the line has.
    const int lines = count_lines(context);
    std::vector<ocr_line_fit> fits[2] = {std::vector<ocr_line_fit>(size_t(lines)), std::vector<ocr_line_fit>(size_t(lines))};
    if (!vertical) {
        if (int rc = checkchar2_fit_lines(context, fits[0].data(), lines, 0)) return rc;
        checkchar2_extend_char_cells(context, fits[0].data(), params->page_height, 0);
        if (int rc = checkchar2_fit_lines(context, fits[1].data(), lines, 1)) return rc;
        checkchar2_extend_char_cells(context, fits[1].data(), params->page_height, 1);
    }
    if (sjis_post(work)) {
        for (ocr_line_record* l = context; l; l = l->next) {
            const int size = charpost_line_max_height(l);
            for (int k = 0; l->candidates && k < l->count; ++k) {
                ocr_cand_entry* list = l->candidates + size_t(k) * 10;
                checkchar2_langpath_correct_node(&l->nodes[k], list, vertical ? 2 : 1, 10, size, params->page,
                                                 params->page_width, work);
                if (vertical) map_symbols(list, 10);
                charpost_pack_codes(list, 10);
            }
        }
    } else {
        pack_all(context);
    }
    // The case and kana steps run without the extra categories. The mask isn't put back here;
    // decide saves it before the trials and restores it after them.
    if (work->thread->extra_categories) work->thread->category_mask &= ~work->thread->extra_categories;
    if (!vertical) {
        if (int rc = checkchar2_langpath_case_by_baseline(context, fits[0].data(), work)) return rc;
        if (int rc = checkchar2_langpath_small_kana(context, fits[1].data(), work)) return rc;
        pack_all(context);
    }
    std::vector<uint32_t> saved;
    const bool keep = (options & kBit26) && (options & kBit27);
    if (keep) {
        int nodes = 0;
        for (ocr_line_record* l = context; l; l = l->next) nodes += std::max<int>(0, l->count);
        // Two words a node and one more: three lines of 20 characters need 121.
        saved.assign(2 * size_t(nodes) + 1, 0);
        search_line_save_line_codes(context, saved.data());
    }
    ocr_result_char* records = nullptr;
    int count = 0;
    const int width = int(params->image.end & 0xFFFF) - int(params->image.start & 0xFFFF);
    const int height = int(params->image.end >> 16) - int(params->image.start >> 16);
    const int keepHalf = sjis_post(work) ? 0 : 1;
    const int rc = lang_spaces(context, width, height, vertical ? 2 : 1, params->reference[0], params->reference[1],
                               (options & kBit30) ? 1 : 0, keepHalf, &records, &count);
    // The codes go back before the result is looked at, so a failed space insertion leaves the
    // context restored too. The neighbour copies serve the next trial as well.
    if (keep) search_line_restore_line_codes(context, saved.data());
    if (rc || !records) {
        ocr_mem_free(records, OCR_MEM_HERE);
        return rc ? rc : 1;
    }
    int m = 0;
    while (m < count && records[m].candidates[0].code != 0xFFFE) ++m;
    // The reading is cut just behind its first end record. With 12 records and the end at index 7,
    // m becomes 8; with no end record m stays 12 and the last record is turned into the end.
    m = std::min(count, m + 1);
    if (m > 0) records[m - 1].candidates[0].code = 0xFFFE;
    // The x offset is rounded down to a multiple of 8 and the y offset is used whole: a start at x
    // 21 moves the boxes by 16.
    const int dx = int(params->image.start & 0xFFFF) & ~7, dy = int(params->image.start >> 16);
    auto move = [&](ocr_rect& r) {
        // An all-zero rectangle means no box; moving it would turn it into a box at the region's
        // corner.
        if (!r.left && !r.top && !r.right && !r.bottom) return;
        r.left = uint16_t(r.left + dx), r.right = uint16_t(r.right + dx);
        r.top = uint16_t(r.top + dy), r.bottom = uint16_t(r.bottom + dy);
    };
    for (int k = 0; k < m; ++k) {
        ocr_result_char& r = records[k];
        const uint16_t code = r.candidates[0].code;
        if (code == 10 || code == 0xFFFE) {
            r.box = {}, r.cut_box = {};
        } else if (code == 32 || code == 0x8140) {
            if (ocr_encoding_mode & OCR_ENCODING_EUC_KR)
                move(r.cut_box);
            else
                r.box = {}, r.cut_box = {};
        } else {
            move(r.box);
            move(r.cut_box);
        }
    }
    trial->chars = records;
    trial->char_count = uint32_t(m);
    return 0;
}

// The chosen path's first node, linked in line order, or null.
ocr_cand_node* choose_path(ocr_cand_node* lattice, int count, int vertical, ocr_line_record* context,
                           ocr_line_record* header, ocr_langpath_params* params, ocr_work_area* work) {
    for (int i = 0; i < count; ++i) lattice[i].on_path = 0;
    std::stable_sort(lattice, lattice + count, kdrec_compare_range);
    ocr_langpath_path paths[4];
    // A failed path search and an evaluate other than 1 end the same way: null, on which decide
    // falls back to the provisional path.
    if (kdrec_langpath_best_paths(lattice, count, context, paths, 4, work) || params->evaluate != 1) {
        kdrec_langpath_free_paths(paths, 4);
        return nullptr;
    }
    int32_t lowest = 0x7FFFFFFF;
    int kept = -1;
    for (int k = 0; k < 4 && paths[k].nodes; ++k) {
        // The paths run over the nodes of one lattice and may share some, so the links hold for
        // one path at a time and are set just before its trial.
        for (int i = 0; i < paths[k].count; ++i) {
            paths[k].nodes[i]->next = i + 1 < paths[k].count ? paths[k].nodes[i + 1] : nullptr;
            paths[k].nodes[i]->prev = i ? paths[k].nodes[i - 1] : nullptr;
        }
        ocr_result trial{};
        const int rc = build_trial(paths[k].nodes[0], context, header, vertical, params, work, &trial);
        // The header stays in the context for the next path. Its arrays are nulled as they are
        // freed, or free_list in decide would free them a second time.
        ocr_mem_free(header->nodes, OCR_MEM_HERE);
        ocr_mem_free(header->candidates, OCR_MEM_HERE);
        header->nodes = nullptr;
        header->candidates = nullptr;
        header->count = 0;
        // One failed trial gives up the whole choice, even if an earlier path already has a value:
        // the paths are compared on complete results or not at all.
        if (rc) {
            ocr_mem_free(trial.chars, OCR_MEM_HERE);
            kept = -1;
            break;
        }
        int value = 0;
        bool ok = globaldata_lock_recog() == 0;
        if (ok) {
            ok = lang_evaluate(&params->options, &trial, vertical, &value) == 0;
            // The unlock is the left operand so that it runs even when the evaluation failed;
            // swapped, the short circuit would leave the lock held.
            ok = globaldata_unlock_recog() == 0 && ok;
        }
        ocr_mem_free(trial.chars, OCR_MEM_HERE);
        if (!ok) {
            kept = -1;
            break;
        }
        // Strictly lower, so a tie keeps the earlier path: values 900, 700, 700, 800 keep index 1.
        if (value < lowest) {
            lowest = value;
            kept = k;
        }
    }
    ocr_cand_node* first = nullptr;
    if (kept >= 0) {
        for (int i = 0; i < count; ++i) lattice[i].next = lattice[i].prev = nullptr;
        for (int i = 0; i < paths[kept].count; ++i) {
            paths[kept].nodes[i]->next = i + 1 < paths[kept].count ? paths[kept].nodes[i + 1] : nullptr;
            paths[kept].nodes[i]->prev = i ? paths[kept].nodes[i - 1] : nullptr;
        }
        first = paths[kept].nodes[0];
    }
    kdrec_langpath_free_paths(paths, 4);
    return first;
}

// One line's lattice with its provisional path (node pointers into the lattice).
struct held_line {
    ocr_line_record* line = nullptr;
    // Owned from the moment the reader hands it over, like the lists. Copying a held_line copies
    // the bare pointers, so the source has to be emptied right after, or both would free them.
    ocr_cand_node* lattice = nullptr;
    ocr_cand_entry* lists = nullptr;
    int capacity = 0;
    int count = 0;
    // Kept as pointers apart from the links, which the trials overwrite; relink rebuilds the chain
    // from them.
    std::vector<ocr_cand_node*> provisional;
};

void relink(std::vector<ocr_cand_node*>& path) {
    for (size_t i = 0; i < path.size(); ++i) {
        path[i]->next = i + 1 < path.size() ? path[i + 1] : nullptr;
        path[i]->prev = i ? path[i - 1] : nullptr;
    }
}

// Decides `h` with its neighbours; writes the chosen (or provisional) path; 0 or 1.
int decide(const ocr_line_record* before, held_line& h, const ocr_line_record* after, int vertical,
           ocr_langpath_params* params, const kdrec2_read_call& c, reader_state& s) {
    // The low byte is replaced and the rest kept: 0x0412 becomes 0x0401. The change stays in the
    // caller's params.
    params->options.language = (params->options.language & ~0xFFu) | 1u;
    ocr_line_record* context = nullptr;
    ocr_line_record** tail = &context;
    ocr_line_record* header = nullptr;
    bool memory = false;
    if (before) {
        *tail = copy_line(before, true);
        memory = !*tail;
        if (*tail) tail = &(*tail)->next;
    }
    if (!memory) {
        header = copy_line(h.line, false);
        *tail = header;
        memory = !header;
        if (header) tail = &header->next;
    }
    if (!memory && after) {
        *tail = copy_line(after, true);
        memory = !*tail;
    }
    if (memory) {
        free_list(context);
        return 1;
    }
    // The trials clear bits of the mask that the lines still to come need.
    const uint32_t categories = c.work->thread->category_mask;
    ocr_cand_node* chosen = choose_path(h.lattice, h.count, vertical, context, header, params, c.work);
    c.work->thread->category_mask = categories;
    free_list(context);
    if (!chosen) {
        relink(h.provisional);
        chosen = h.provisional.empty() ? nullptr : h.provisional[0];
    }
    if ((c.work->thread->option_flags & kBit23)) {
        // mark_page_lattice works on the state's lattice, so the held one is lent to it. The swap
        // back comes before the return, because each side frees its own pointer.
        std::swap(s.lattice, h.lattice);
        const int rc = s.mark_page_lattice(chosen, h.count);
        std::swap(s.lattice, h.lattice);
        if (rc) return 1;
    }
    if (!chosen) return 0;
    return kdrec2_write_path(h.line, chosen, 10) ? 1 : 0;
}

void release(held_line& h) {
    ocr_mem_free(h.lattice, OCR_MEM_HERE);
    ocr_mem_free(h.lists, OCR_MEM_HERE);
    h = held_line{};
}

}  // namespace

// Each line is decided one step late, when its follower has a provisional reading. For lines A, B,
// C: A is decided with B after it, B with the decided A and the provisional C, and C after the
// loop with B before it. On failure status is set and the comma makes the return value 0.
int kdrec2_langpath_recognize_line(const kdrec2_read_call& c, ocr_langpath_params* params, int* status) {
    *status = 0;
    ocr_work_area* work = c.work;
    const bool sjis = sjis_post(work);
    if (sjis) work->charpost_prev_code = work->charpost_prev_copy = 0;
    reader_state s;
    kdrec2_read_call call = c;
    // A given height whose low 16 bits are zero counts as not given, which makes prepare measure
    // the sizes. The state keeps the address of this copy, so it has to live as long as the state
    // is used.
    if (!(c.given_height & 0xFFFF)) call.given_height = 0;
    if (s.prepare(call, false)) return *status = 1, 0;
    category_guard categories(work->thread);
    held_line prev, current;
    const ocr_line_record* beforePrev = nullptr;
    struct cleanup {
        held_line* a;
        held_line* b;
        ~cleanup() {
            release(*a);
            release(*b);
        }
    } guard{&prev, &current};
    const bool vertical = c.direction == 2;
    int index = 0, written = 0;
    for (ocr_line_record* l = c.lines; l; l = l->next, ++index) {
        if (sjis) categories.add();
        int total = 0, n = 0;
        if (int rc = s.build_line(l, index, true, false, &total, &n)) return *status = rc, 0;
        // The line keeps its lattice until it is decided.
        current.line = l;
        current.lattice = s.lattice;
        current.capacity = s.capacity;
        current.lists = s.lists;
        current.count = total;
        // The lattice now belongs to current. The state's pointers are nulled so that it doesn't
        // free them, and a capacity of 0 makes grow allocate instead of finding enough room.
        s.lattice = nullptr;
        s.lists = nullptr;
        s.capacity = 0;
        if (!s.grow(OCR_LATTICE_NODES)) return *status = 1, 0;
        current.provisional.clear();
        if (total) {
            ocr_cand_node* path = kdrec_best_path(current.lattice, total, vertical, l, work);
            for (ocr_cand_node* p = path; p; p = p->next) current.provisional.push_back(p);
            // Written at once, because this line is the following context when the previous one is
            // decided, and because the callback gets this provisional reading and not the later
            // choice.
            if (kdrec2_write_path(l, path, 10)) return *status = 1, 0;
        }
        if (int rc = send_line(c, l)) return *status = rc, 0;
        if (prev.line && decide(beforePrev, prev, l, vertical, params, c, s)) return *status = 1, 0;
        beforePrev = prev.line;
        // Frees the lattice and lists but not the line; beforePrev still points at its record in
        // the caller's list, as context for the next decision.
        release(prev);
        prev = current;
        current = held_line{};
    }
    if (prev.line && decide(beforePrev, prev, nullptr, vertical, params, c, s)) return *status = 1, 0;
    // Counted after the decisions, as a chosen path can have another length than the provisional
    // one.
    for (ocr_line_record* l = c.lines; l; l = l->next) written += l->count;
    if (!vertical) {
        const int lines = s.line_count;
        if (int rc = checkchar2_fit_lines(c.lines, s.fits[0], lines, 0)) return *status = rc, 0;
        checkchar2_extend_char_cells(c.lines, s.fits[0], params->page_height, 0);
        if (int rc = checkchar2_fit_lines(c.lines, s.fits[1], lines, 1)) return *status = rc, 0;
        checkchar2_extend_char_cells(c.lines, s.fits[1], params->page_height, 1);
    }
    if (sjis) {
        work->charpost_prev_code = work->charpost_prev_copy;
        for (ocr_line_record* l = c.lines; l; l = l->next) {
            const int size = charpost_line_max_height(l);
            for (int i = 0; l->candidates && i < l->count; ++i) {
                ocr_cand_entry* list = l->candidates + size_t(i) * 10;
                charpost_correct_node_candidates(&l->nodes[i], list, vertical ? 2 : 1, 10, size, params->page,
                                                 params->page_width, work);
                if (vertical) map_symbols(list, 10);
                charpost_pack_codes(list, 10);
            }
        }
    } else {
        pack_all(c.lines);
    }
    categories.remove();
    if (!vertical) {
        line_case_by_baseline(c.lines, s.fits[0], nullptr, work);
        if (int rc = checkchar2_small_kana_by_height(c.lines, s.fits[1], work)) return *status = rc, 0;
        pack_all(c.lines);
    }
    return written & 0xFFFF;
}
