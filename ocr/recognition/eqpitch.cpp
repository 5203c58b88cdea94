// Equal-pitch reading of horizontal lines: cuts at the whitest columns of a fixed pitch,
// the pitch refined, cells read over a small lattice, and the pitch with the smallest mean
// distance kept; and the union of stacked one-character lines into one box.
#include <string.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "charpost.h"
#include "div.h"
#include "globaldata.h"
#include "kdrec2_internal.h"
#include "lattice.h"
#include "line_readers.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "search_line.h"

using namespace kdrec2_detail;

namespace {

// Reads lines as cells on a regular grid of cuts, given by a pitch and an offset. For each line
// read_lines builds a column profile, ranks grids by the ink under their cuts, regroups the nodes
// into cells for each grid tried, and lets install replace the line's nodes and candidates with
// the best reading. While grids are tried the line points at temporary nodes, so node_keeper has
// to put the original ones back before install frees them. The automatic mode also filters the
// grids and may reject the result. Separately, eqpitch_estimate_pitch merges stacked lines into
// one box.
constexpr float kEmpty = 255.0f;

// The score of an empty slot is also a limit: a pitch has to score below 255 to be stored, and
// empty slots sort behind the stored ones.
eqpitch_pitch empty_pitch() { return {kEmpty, kEmpty, 0, 0}; }

struct box {
    int x, y, w, h;
    // Right and bottom are the last pixels inside the box: x = 10 and w = 5 give 14.
    int right() const { return x + w - 1; }
    int bottom() const { return y + h - 1; }
};

std::vector<box> boxes_of(const ocr_line_record* line) {
    std::vector<box> out;
    // Nodes are read by index and not through next, so they must lie in one array of count
    // entries.
    for (int i = 0; line->nodes && i < line->count; ++i)
        out.push_back({line->nodes[i].x, line->nodes[i].y, line->nodes[i].width, line->nodes[i].height});
    return out;
}

}  // namespace

// Returns -1 for an empty list or when a line does not hold exactly one node, otherwise 0, whether
// or not the box was widened. Lines are taken from top to bottom, as the height runs from the
// first node's top to the last one's bottom.
int eqpitch_estimate_pitch(ocr_line_record* lines) {
    for (const ocr_line_record* l = lines; l; l = l->next)
        if (l->count != 1 || !l->nodes) return -1;
    if (!lines) return -1;
    int a = 0, least = 0x7FFF;
    const ocr_char_node* first = lines->nodes;
    const ocr_char_node* last = first;
    for (const ocr_line_record* l = lines; l; l = l->next) {
        a = std::max<int>(a, l->nodes->width);
        least = std::min<int>(least, l->nodes->x);
        last = l->nodes;
    }
    const int c = (last->y + last->height) - first->y;
    // The joined box must be roughly square: for a width of 42, heights 39 to 46 pass. Then the
    // first line's node takes the joined box; the other lines are left untouched.
    if (float(c) >= float(a) / 1.1f && float(a) * 1.1f >= float(c)) {
        ocr_char_node* n = lines->nodes;
        n->x = int16_t(least);
        n->width = int16_t(a);
        n->height = int16_t(c);
    }
    return 0;
}

// Mean ink per cell of the grid with cuts at p - s, 2p - s and so on. For W = 100, p = 30 and s =
// 10 the cuts fall at 20, 50 and 80, giving four cells and a sum divided by 4. The pitch must be
// above 0, or the loop would not reach W.
float eqpitch_cut_score(const uint16_t* profile, int W, float p, int s, int* cells) {
    long sum = 0;
    int cuts = 0;
    for (int k = 0;; ++k) {
        const float at = p - float(s) + float(k) * p;
        // Keeps the index inside the profile at both ends; an offset larger than the pitch makes
        // the first cut negative.
        if (!(at < float(W)) || at < 0) break;
        sum += profile[int(at)];
        ++cuts;
    }
    *cells = cuts + 1;
    return float(sum) / float(cuts + 1);
}

// The caller frees the returned array with ocr_mem_free. Its count includes the empty slots, which
// come last; on failed allocation the result is null and error is 1.
eqpitch_pitch* eqpitch_find_pitches(const ocr_line_record* line, const uint16_t* profile, int H, int* count,
                                    int* error) {
    *error = 0;
    *count = 0;
    const int W = line->x2 - line->x1 + 1;
    const std::vector<box> b = boxes_of(line);
    int wide = 0, gw = 0, gn = 0;
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        const int g = b[i + 1].x - (b[i].x + b[i].w);
        // Gaps of at least one and a half line heights count as wide and are kept apart, so that a
        // single word space does not stretch the largest ordinary gap, gn.
        if (double(g) >= 1.5 * double(H)) {
            ++wide;
            gw = g;
        } else {
            gn = std::max(gn, g);
        }
    }
    // At least 1, because it is a divisor below and the smallest pitch tried.
    const int pmin = std::max(1, int(0.5 * H));
    // The upper limit follows the ordinary gaps while fewer than 30% of the gaps are wide. With 11
    // nodes, two wide gaps give H + gn and four give H + gw, where gw is the last wide gap.
    const int pmax = 0.3 * double(int(b.size()) - 1) > double(wide) ? H + gn : H + gw;
    // Slots are indexed by cell count, so the array has to hold the count of the smallest pitch.
    // For pmin = 10, pmax = 24 and W = 200 there are 24 slots, while pitch 10 with offset 10 cuts
    // at 0 to 190 and makes 21 cells.
    const int slots = std::max(1, (pmax - pmin + W + 1) / pmin + 3);
    auto* out = static_cast<eqpitch_pitch*>(ocr_mem_calloc(size_t(slots), sizeof(eqpitch_pitch), OCR_MEM_HERE));
    if (!out) {
        *error = 1;
        return nullptr;
    }
    for (int i = 0; i < slots; ++i) out[i] = empty_pitch();
    for (float p = float(pmin); p <= float(pmax); p += 0.5f)
        for (int s = 0; s <= int(p); ++s) {
            int cells = 0;
            const float score = eqpitch_cut_score(profile, W, p, s, &cells);
            if (cells >= slots) continue;
            // One winner per cell count. The strict comparison keeps the smaller pitch, then the
            // smaller offset, on equal scores.
            if (score < out[cells].score) out[cells] = {score, p, s, cells};
        }
    // After sorting, the index no longer equals the cell count. The sort is stable, so equal
    // scores leave fewer cells first.
    std::stable_sort(out, out + slots, [](const eqpitch_pitch& x, const eqpitch_pitch& y) { return x.score < y.score; });
    *count = slots;
    return out;
}

// Walks the pitch in steps of 0.3 while the score falls, with the offset held fixed. The cell
// count may change on the way; c stays as it was when no nearby pitch scores lower.
void eqpitch_refine_pitch(const ocr_line_record* line, const uint16_t* profile, eqpitch_pitch* c) {
    const int W = line->x2 - line->x1 + 1;
    struct probe {
        float score, pitch;
        int cells;
        bool found;
    };
    auto best_of = [&](float base, float dir, float against) {
        probe b{against, 0, 0, false};
        // Probes 0.1, 0.2 and 0.3 away from base; a result counts only if it is strictly below the
        // score to beat.
        for (float d = 0.1f; d < 0.4f; d += 0.1f) {
            int cells = 0;
            const float p = base + dir * d;
            if (p <= 0) continue;
            const float s = eqpitch_cut_score(profile, W, p, c->offset, &cells);
            if (s < b.score) b = {s, p, cells, true};
        }
        return b;
    };
    const probe up = best_of(c->pitch, 1.0f, c->score), down = best_of(c->pitch, -1.0f, c->score);
    if (!up.found && !down.found) return;
    // The direction is settled once, by the better side; a tie goes to the smaller pitch.
    const float dir = (down.found && (!up.found || down.score <= up.score)) ? -1.0f : 1.0f;
    probe best = dir < 0 ? down : up;
    float base = c->pitch;
    for (int round = 0; round < 10000; ++round) {
        base += dir * 0.3f;
        // Both sides of the new base are probed. Starting from 20 and going up, the first round
        // has base 20.3 and covers about 20.0 to 20.6. Since each accepted score is strictly
        // lower, the walk ends at the first round without a gain.
        const probe a = best_of(base, 1.0f, best.score), b = best_of(base, -1.0f, best.score);
        const probe* lower = nullptr;
        if (a.found) lower = &a;
        if (b.found && (!lower || b.score < lower->score)) lower = &b;
        if (!lower) break;
        best = *lower;
    }
    c->score = best.score;
    c->pitch = best.pitch;
    c->cells = best.cells;
}

namespace {

// The pieces of the line's nodes cut at pitch p, offset s.
std::vector<box> cut_at_pitch(const ocr_line_record* line, float p, int s) {
    std::vector<box> out;
    // Profile column 0 is line->x1, so the cuts move by that much: x1 = 100, p = 30 and s = 10 put
    // them at 120, 150 and so on.
    float b = p - float(s) + float(line->x1);
    const std::vector<box> nodes = boxes_of(line);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const box& n = nodes[i];
        if (i)
            while (int(b) <= n.x) b += p;
        int d = int(b);
        // With those cuts a node over 100 to 159 becomes 100 to 119, 120 to 149 and 150 to 159,
        // all with the node's full top and height. A node without a cut inside passes through
        // whole.
        if (n.x <= d && d < n.right()) {
            int from = n.x;
            while (d < n.right()) {
                // A cut right on the node's left edge would give a piece of width 0, so it is
                // skipped.
                if (d > from) out.push_back({from, n.y, d - from, n.h});
                from = std::max(from, d);
                b += p;
                d = int(b);
            }
            out.push_back({from, n.y, n.right() - from + 1, n.h});
        } else {
            out.push_back(n);
        }
    }
    return out;
}

std::vector<box> group_cells(const std::vector<box>& pieces, float p, int s) {
    std::vector<box> cells;
    if (pieces.empty()) return cells;
    // The cell end is counted from the first piece's left edge, not from line->x1.
    float e = p - float(s) + float(pieces[0].x);
    while (int(e) <= pieces[0].x) e += p;
    cells.push_back(pieces[0]);
    bool got = true;
    auto join = [&](const box& q) {
        if (!got) {
            cells.push_back(q);
        } else {
            box& c = cells.back();
            const int x1 = std::min(c.x, q.x), y1 = std::min(c.y, q.y);
            const int x2 = std::max(c.right(), q.right()), y2 = std::max(c.bottom(), q.bottom());
            c = {x1, y1, x2 - x1 + 1, y2 - y1 + 1};
        }
        got = true;
    };
    for (size_t i = 1; i < pieces.size(); ++i) {
        const box& q = pieces[i];
        // A piece that ends by the current cell's end joins it; one that reaches further opens a
        // cell, and e moves to the first cut beyond its left edge. For p = 30, s = 10 and a start
        // at 100, pieces 100-119, 120-149 and 150-159 make three cells, and a fourth piece 165-175
        // joins the third because e is then 180.
        if (q.right() <= int(e)) {
            join(q);
            continue;
        }
        if (got) got = false;  // the next piece opens a cell
        while (int(e) <= q.x) e += p;
        join(q);
    }
    return cells;
}

// The line points into storage afterwards, so storage must outlive that use and a further call
// invalidates the earlier node pointers.
void set_nodes(std::vector<ocr_char_node>& storage, ocr_line_record* line, const std::vector<box>& b) {
    storage.assign(std::max<size_t>(1, b.size()), ocr_char_node{});
    for (size_t i = 0; i < b.size(); ++i) {
        ocr_char_node& n = storage[i];
        n.x = int16_t(b[i].x), n.y = int16_t(b[i].y), n.width = int16_t(b[i].w), n.height = int16_t(b[i].h);
        n.next = i + 1 < b.size() ? &storage[i + 1] : nullptr;
        n.prev = i ? &storage[i - 1] : nullptr;
    }
    line->nodes = b.empty() ? nullptr : storage.data();
    line->count = int16_t(b.size());
}

// One entry of a reading: box, cell and its candidate list.
struct entry {
    box b;
    int16_t cell[4];
    ocr_cand_entry list[OCR_LATTICE_CANDIDATES];
};

// Reads the line at its current cells; the path's entries and their mean first distance.
int read_trial(ocr_line_record* line, const kdrec2_read_call& c, int H, std::vector<entry>* out, int* score) {
    const int n = line->count;
    // Two places beyond the n cells, for the pairs that may be added at either end of the line.
    std::vector<ocr_cand_node> lattice(size_t(n) + 2);
    std::vector<ocr_cand_entry> lists((size_t(n) + 2) * OCR_LATTICE_CANDIDATES);
    lattice_make_elementary_nodes(lattice.data(), n, line->nodes);
    int total = n;
    if (int rc = kdrec2_classify_nodes(lattice.data(), n, lists.data(), line, c.ncand, c.image, c.width / 8, 0, H,
                                       nullptr, c.work))
        return rc;
    const ocr_char_node* nodes = line->nodes;
    // An end cell narrower than a fifth of the line height, below 8 for H = 40, may be just part
    // of a character. It is therefore also offered joined to its neighbour, and the path search
    // decides between the two forms.
    const double narrow = 0.2 * H;
    bool pairFirst = false;
    auto add_pair = [&](int a) {
        ocr_cand_node& e = lattice[size_t(total)];
        e = {};
        e.first = int16_t(a), e.last = int16_t(a + 1);
        e.x1 = nodes[a].x;
        e.y1 = std::min(nodes[a].y, nodes[a + 1].y);
        e.x2 = int16_t(nodes[a + 1].x + nodes[a + 1].width - 1);
        e.y2 = int16_t(std::max(nodes[a].y + nodes[a].height, nodes[a + 1].y + nodes[a + 1].height) - 1);
        ++total;
    };
    if (n > 1 && (narrow > nodes[0].width || narrow > nodes[n - 1].width)) {
        if (narrow > nodes[0].width) {
            add_pair(0);
            pairFirst = true;
        }
        // With two cells both ends name the same pair, so it is not added twice.
        if (narrow > nodes[n - 1].width && !(n == 2 && pairFirst)) add_pair(n - 2);
        // Only the added pairs are classified here; their lists start behind those of the n single
        // cells.
        if (total > n)
            if (int rc = kdrec2_classify_nodes(lattice.data() + n, total - n, lists.data() + size_t(n) * OCR_LATTICE_CANDIDATES,
                                               line, c.ncand, c.image, c.width / 8, 0, H, nullptr, c.work))
                return rc;
    }
    ocr_cand_node* path = kdrec_best_path(lattice.data(), total, 0, line, c.work);
    out->clear();
    long sum = 0;
    for (ocr_cand_node* p = path; p; p = p->next) {
        entry e{};
        e.b = {p->x1, p->y1, p->x2 - p->x1 + 1, p->y2 - p->y1 + 1};
        e.cell[0] = p->cx1, e.cell[1] = p->cy1, e.cell[2] = p->cx2, e.cell[3] = p->cy2;
        // Copied because the lattice and its lists are local and end with this call. An entry
        // without candidates keeps a zeroed list.
        if (p->candidates) memcpy(e.list, p->candidates, sizeof e.list);
        sum += e.list[0].distance;
        out->push_back(e);
    }
    *score = out->empty() ? 0xFFFF : int(sum / long(out->size()));
    return 0;
}

// The pitches to try: at most six, refined, without repeats, by score.
std::vector<eqpitch_pitch> choose(const ocr_line_record* line, const uint16_t* profile, eqpitch_pitch* found, int count) {
    std::vector<eqpitch_pitch> chosen;
    // The limit of six counts distinct pitches kept, not slots looked at. The slots arrive sorted,
    // so the first empty one ends the search.
    for (int i = 0; i < count && chosen.size() < 6; ++i) {
        eqpitch_pitch p = found[i];
        if (p.score >= kEmpty || p.cells == 0) break;
        // Scores are means of unsigned counts, so 0 cannot be improved.
        if (p.score > 0) eqpitch_refine_pitch(line, profile, &p);
        bool seen = false;
        // Neighbouring starting pitches can be refined to the same grid; equal score and cell
        // count are taken as a repeat.
        for (const eqpitch_pitch& q : chosen) seen = seen || (q.score == p.score && q.cells == p.cells);
        if (!seen) chosen.push_back(p);
    }
    // Refining lowers scores by different amounts, so the order has to be made again.
    std::stable_sort(chosen.begin(), chosen.end(), [](const eqpitch_pitch& a, const eqpitch_pitch& b) { return a.score < b.score; });
    return chosen;
}

// Profile, size and chosen pitches of a line; 0 or 1 on memory.
int pitches_of(const ocr_line_record* line, const kdrec2_read_call& c, int* H, std::vector<eqpitch_pitch>* chosen) {
    const int W = line->x2 - line->x1 + 1;
    chosen->clear();
    *H = charpost_line_max_height(line);
    // An empty line is no error: it returns 0 with no chosen pitch, and the caller handles that
    // case.
    if (W <= 0 || *H <= 0) return 0;
    std::vector<uint16_t> profile(size_t(W), 0);
    const int16_t b[4] = {line->x1, line->y1, line->x2, line->y2};
    div_yoko_column_profile(c.image, c.width / 8, b, profile.data());
    int count = 0, error = 0;
    eqpitch_pitch* found = eqpitch_find_pitches(line, profile.data(), *H, &count, &error);
    if (!found) return 1;
    *chosen = choose(line, profile.data(), found, count);
    ocr_mem_free(found, OCR_MEM_HERE);
    return 0;
}

// Installs a reading: the line's nodes and candidates, post-corrected; 0, 1 memory, -2 the
// callback asked to stop.
int install(ocr_line_record* line, std::vector<entry>& path, const kdrec2_read_call& c, int H,
            category_guard& categories) {
    ocr_work_area* work = c.work;
    if (shift_jis_post(work)) {
        // Correction starts again from the saved previous code before the entries are handled in
        // reading order.
        work->charpost_prev_code = work->charpost_prev_copy;
        for (entry& e : path) {
            const int16_t black[4] = {int16_t(e.b.x), int16_t(e.b.y), int16_t(e.b.right()), int16_t(e.b.bottom())};
            charpost_correct_candidates(black, e.cell, e.list, 1, c.ncand, H, c.image, c.width, work);
            charpost_pack_codes(e.list, c.ncand);
            categories.add();
        }
    } else {
        for (entry& e : path) charpost_pack_codes(e.list, c.ncand);
    }
    categories.remove();
    const int n = int(path.size());
    auto* cands = static_cast<ocr_candidate*>(ocr_mem_calloc(size_t(std::max(1, n * c.ncand)), sizeof(ocr_candidate), OCR_MEM_HERE));
    auto* nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(size_t(std::max(1, n)), sizeof(ocr_char_node), OCR_MEM_HERE));
    // Both blocks are checked before the line is touched, so a memory failure here leaves its old
    // nodes and candidates in place.
    if (!cands || !nodes) {
        ocr_mem_free(cands, OCR_MEM_HERE);
        ocr_mem_free(nodes, OCR_MEM_HERE);
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        const entry& e = path[size_t(i)];
        // Each node owns c.ncand consecutive candidates. Places beyond OCR_LATTICE_CANDIDATES stay
        // zero from the calloc.
        memcpy(cands + size_t(i) * size_t(c.ncand), e.list, size_t(std::min(c.ncand, int(OCR_LATTICE_CANDIDATES))) * sizeof(ocr_candidate));
        ocr_char_node& d = nodes[i];
        d.x = int16_t(e.b.x), d.y = int16_t(e.b.y), d.width = int16_t(e.b.w), d.height = int16_t(e.b.h);
        d.ref_left = e.cell[0], d.ref_top = e.cell[1], d.ref_right = e.cell[2], d.ref_bottom = e.cell[3];
        d.next = i + 1 < n ? &nodes[i + 1] : nullptr;
        d.prev = i ? &nodes[i - 1] : nullptr;
    }
    ocr_mem_free(line->nodes, OCR_MEM_HERE);
    ocr_mem_free(line->candidates, OCR_MEM_HERE);
    line->nodes = n ? nodes : nullptr;
    if (!n) ocr_mem_free(nodes, OCR_MEM_HERE);
    line->candidates = cands;
    line->count = int16_t(n);
    const int rc = send_line(c, line);
    return rc == -1 ? -2 : rc;
}

// The line's own nodes while trials replace them, restored at the end.
struct node_keeper {
    ocr_line_record* line;
    ocr_char_node* nodes;
    int16_t count;
    std::vector<ocr_char_node> storage;
    explicit node_keeper(ocr_line_record* l) : line(l), nodes(l->nodes), count(l->count) {}
    void cells(const std::vector<box>& b) { set_nodes(storage, line, b); }
    void restore() {
        line->nodes = nodes;
        line->count = count;
    }
    // Runs on early returns too, and before storage is destroyed, so the line is not left pointing
    // at freed trial nodes.
    ~node_keeper() { restore(); }
};

// Returns the number of nodes installed over all lines. Early exits return 0 and leave the reason
// in status, even when earlier lines have already been replaced.
int read_lines(const kdrec2_read_call& c, int* status, bool automatic) {
    *status = 0;
    ocr_work_area* work = c.work;
    const bool sjis = shift_jis_post(work);
    if (sjis) work->charpost_prev_code = work->charpost_prev_copy = 0;
    category_guard categories(work->thread);
    int installed = 0;
    for (ocr_line_record* l = c.lines; l; l = l->next) {
        if (sjis) categories.add();
        if (!l->nodes || l->count <= 0) continue;
        int H = 0;
        std::vector<eqpitch_pitch> chosen;
        // The comma expression stores the status and returns 0; later exits use the same form.
        if (pitches_of(l, c, &H, &chosen)) return *status = 1, 0;
        std::vector<entry> best, trial;
        int bestScore = 0xFFFF;
        bool any = false;
        {
            // This block must close before install runs, since install frees l->nodes and they
            // have to be the line's own again by then.
            node_keeper keep(l);
            std::vector<eqpitch_pitch> tried = chosen;
            if (automatic) {
                std::vector<ocr_pitch_candidate> records(std::max<size_t>(1, chosen.size()));
                for (size_t i = 0; i < chosen.size(); ++i) {
                    ocr_pitch_candidate& r = records[i];
                    // Zeroed so that the memcmp below also finds the unused boxes equal.
                    r = {};
                    const std::vector<box> cells = group_cells(cut_at_pitch(l, chosen[i].pitch, chosen[i].offset),
                                                               chosen[i].pitch, chosen[i].offset);
                    for (size_t k = 0; k < cells.size() && k < 30; ++k)
                        r.boxes[k] = {int16_t(cells[k].x), int16_t(cells[k].y), int16_t(cells[k].w), int16_t(cells[k].h), 0};
                    r.values[0] = chosen[i].score;
                    r.values[1] = chosen[i].pitch;
                    r.values[2] = float(chosen[i].offset);
                    r.values[3] = float(cells.size());
                }
                if (chosen.empty() || search_line_count_pitch_lines(records.data(), int(chosen.size())) == 0)
                    return *status = 8, 0;
                // Among marked grids with the same cell count and the same first 30 boxes, the
                // earliest stays. Since chosen is sorted, that is the one with the lowest cut
                // score.
                for (size_t i = 0; i < chosen.size(); ++i)
                    for (size_t j = 0; j < i && records[i].mark == 1; ++j) {
                        if (records[j].mark != 1 || records[j].values[3] != records[i].values[3]) continue;
                        if (!memcmp(records[j].boxes, records[i].boxes, sizeof records[i].boxes)) records[i].mark = 255;
                    }
                tried.clear();
                for (size_t i = 0; i < chosen.size(); ++i)
                    if (records[i].mark == 1) tried.push_back(chosen[i]);
            }
            for (const eqpitch_pitch& p : tried) {
                // Cutting reads l->nodes, so the original nodes must be back before the next grid
                // is applied; otherwise it would cut the previous trial's cells.
                keep.restore();
                keep.cells(group_cells(cut_at_pitch(l, p.pitch, p.offset), p.pitch, p.offset));
                int score = 0;
                if (int rc = read_trial(l, c, H, &trial, &score)) return *status = rc, 0;
                // On equal distances the earlier pitch wins, the one with less ink under its cuts.
                // An empty reading scores 0xFFFF and so cannot be chosen.
                if (score < bestScore) {
                    bestScore = score;
                    best = trial;
                    any = true;
                }
            }
        }
        if (!any) {
            // No pitch to read at: the line keeps its nodes, unread.
            if (automatic) return *status = 8, 0;
            if (!kdrec2_set_unrecognised_codes(l, c.ncand)) return *status = 1, 0;
            continue;
        }
        if (automatic) {
            std::vector<entry> kept;
            for (entry& e : best) {
                ocr_char_node n{};
                n.x = int16_t(e.b.x), n.width = int16_t(e.b.w);
                int above = 0, below = 0;
                // Trims empty rows above and below the box. Only x and width of the temporary node
                // are filled in, as the vertical range is passed separately.
                if (kdrec2_ink_margins(c.image, c.width / 8, e.b.y, e.b.h, &above, &below, &n)) return *status = 1, 0;
                e.b.y += above;
                e.b.h -= above + below;
                // Specks of at most 3 by 3 pixels after trimming are dropped from the reading.
                if (e.b.w <= 3 && e.b.h <= 3) continue;
                kept.push_back(e);
            }
            best = kept;
            // The mean still includes dropped specks, while the limit of 1500 is tested on the
            // kept entries. One poor character is enough to reject the line.
            bool reject = bestScore > 1300;
            for (const entry& e : best) reject = reject || e.list[0].distance > 1500;
            if (reject) {
                // The line keeps the trimmed boxes of its best reading.
                const size_t n = best.size();
                auto* nodes = static_cast<ocr_char_node*>(ocr_mem_calloc(std::max<size_t>(1, n), sizeof(ocr_char_node), OCR_MEM_HERE));
                if (!nodes) return *status = 1, 0;
                for (size_t i = 0; i < n; ++i) {
                    const box& x = best[i].b;
                    nodes[i].x = int16_t(x.x), nodes[i].y = int16_t(x.y), nodes[i].width = int16_t(x.w),
                    nodes[i].height = int16_t(x.h);
                    nodes[i].next = i + 1 < n ? &nodes[i + 1] : nullptr;
                    nodes[i].prev = i ? &nodes[i - 1] : nullptr;
                }
                // The new boxes are complete before the old nodes are freed. The line's candidates
                // are not replaced on this path.
                ocr_mem_free(l->nodes, OCR_MEM_HERE);
                l->nodes = n ? nodes : nullptr;
                if (!n) ocr_mem_free(nodes, OCR_MEM_HERE);
                l->count = int16_t(n);
                return *status = 8, 0;
            }
        }
        const int rc = install(l, best, c, H, categories);
        // A stop asked for by the callback is reported as status 0 with a count of 0, not as an
        // error.
        if (rc == -2) return *status = 0, 0;
        if (rc) return *status = rc, 0;
        installed += l->count;
    }
    return installed;
}

}  // namespace

// Tries all chosen pitches and accepts the best whatever its distance; the automatic form below
// ends with status 8 when no pitch passes or the reading is rejected.
int eqpitch_recognize_line(const kdrec2_read_call& c, int* status) { return read_lines(c, status, false); }
int eqpitch_recognize_line_auto(const kdrec2_read_call& c, int* status) { return read_lines(c, status, true); }

namespace eqpitch_test {
// Gives the left and the inclusive right edge of each box in turn, before or after grouping.
std::vector<int> cut_boxes(const ocr_line_record* line, float p, int s, bool grouped) {
    std::vector<box> b = cut_at_pitch(line, p, s);
    if (grouped) b = group_cells(b, p, s);
    std::vector<int> out;
    for (const box& x : b) {
        out.push_back(x.x);
        out.push_back(x.right());
    }
    return out;
}
// Reads the line at the nodes it already has; an empty result can mean a failed read.
std::vector<int> read_cells(ocr_line_record* line, const kdrec2_read_call& c, int H, int* score) {
    std::vector<entry> path;
    std::vector<int> out;
    if (read_trial(line, c, H, &path, score)) return out;
    for (const entry& e : path) {
        out.push_back(e.b.x);
        out.push_back(e.b.right());
    }
    return out;
}
}  // namespace eqpitch_test
