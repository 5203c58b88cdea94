// Gathering of colour slots by category, threshold clustering, nearness merging, snapping to
// reserved colours, clustering to a count and the unification of a whole document.
#include "colorclust.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "colorchange.h"
#include "colorchange_document.h"
#include "core_services.h"
#include "makegroup.h"

// The order matters: standard_class answers with indexes into this table, and a reserved palette
// counts as standard only when its entries match it position by position.
const uint8_t colorchange_standard_colors[16][3] = {
    {255, 0, 0},   {255, 255, 0}, {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {0, 0, 0},
    {255, 255, 255}, {0, 255, 0}, {192, 192, 192}, {128, 0, 0},   {128, 128, 0}, {0, 0, 128},
    {128, 0, 128}, {0, 128, 128}, {0, 128, 0},     {128, 128, 128}};

namespace {

enum { kRoleBackground = 1, kRoleLine = 2, kRoleChar = 3 };

// One sighting of a slot during a walk: the kind of object that holds it and the pixels its box
// covers, which later weigh the colour in the means.
struct visit {
    ocr_color_slot* slot;
    int role;
    int32_t area;
};

// Corners are inclusive: 10, 5 to 19, 6 is 10 * 2 = 20. The product is taken in 64 bits and held
// within 0..INT_MAX, so no weight is negative.
int32_t box_area(int x1, int y1, int x2, int y2) {
    const int64_t a = int64_t(x2 - x1 + 1) * int64_t(y2 - y1 + 1);
    return a > INT_MAX ? INT_MAX : a < 0 ? 0 : int32_t(a);
}
int32_t rect_area(const ocr_rect& r) { return box_area(r.left, r.top, r.right, r.bottom); }
bool rect_set(const ocr_rect& r) { return r.left || r.top || r.right || r.bottom; }

// Categories choose which slots a walk collects. 1 and 14 take area backgrounds, 3 and 10
// characters, 2 ruled lines and figures, 5 lines, figures and characters, 4 the pieces of one line
// id, 8 and 9 a cell's border lines and its other lines, 255 all of these.
bool wants_backgrounds(int c) { return c == 1 || c == 14 || c == 255; }
bool wants_chars(int c) { return c == 3 || c == 5 || c == 10 || c == 255; }
bool wants_figures(int c) { return c == 2 || c == 5 || c == 255; }

uint32_t border_id(const ocr_doc_cell* cell, int k) { return cell->borders[k] ? cell->borders[k]->id : 0; }
// Compared by id, not by pointer, so another piece carrying a border's id counts as border too. A
// missing border reads as id 0.
bool is_border_line(const ocr_doc_cell* cell, const ocr_doc_rule* rule) {
    for (int k = 0; k < 4; ++k)
        if (rule->id == border_id(cell, k)) return true;
    return false;
}

// Collects the slots of a category; a rule listed by several cells is visited once per cell.
struct walker {
    int category;
    int32_t line_id;
    std::vector<visit>* out;
    bool found_line = false;

    void add(ocr_color_slot* s, int role, int32_t area) { out->push_back({s, role, area}); }

    void wants_rule(ocr_doc_cell* cell, ocr_doc_rule* r) {
        bool take = false;
        switch (category) {
        case 2: case 5: case 255: take = true; break;
        case 4: take = int64_t(r->id) == int64_t(line_id); break;
        case 8: take = is_border_line(cell, r); break;
        case 9: take = !is_border_line(cell, r); break;
        default: break;
        }
        if (take) add(&r->color, kRoleLine, box_area(r->x1, r->y1, r->x2, r->y2));
        if (category == 4 && int64_t(r->id) == int64_t(line_id)) found_line = true;
    }

    // With `descend` false the walk stays on this table's own rules; cell_line_passes relies on
    // that to treat nested tables one at a time.
    void block(ocr_doc_block* b, bool descend) {
        if (!b) return;
        if (b->kind == 0) {
            if (!wants_chars(category)) return;
            for (uint32_t l = 0; l < b->line_count; ++l) {
                ocr_doc_line* line = b->lines[l];
                for (uint32_t c = 0; line && c < line->char_count; ++c) {
                    ocr_doc_char* ch = line->chars[c];
                    if (ch && rect_set(ch->rect)) add(&ch->color, kRoleChar, rect_area(ch->rect));
                }
            }
        } else if (b->kind == 4 || b->kind == 5) {
            if (wants_figures(category)) add(&b->color, kRoleLine, rect_area(b->rect));
        } else if (b->kind == 1) {
            for (uint32_t c = 0; c < b->cell_count; ++c) {
                ocr_doc_cell* cell = b->cells[c];
                if (!cell) continue;
                for (uint32_t r = 0; r < cell->rule_count; ++r)
                    if (cell->rules[r]) wants_rule(cell, cell->rules[r]);
                // Once category 4 has met its line, later cells are no longer searched for nested
                // tables, though their own rules are still looked at.
                if (!descend || (category == 4 && found_line)) continue;
                for (uint32_t a = 0; a < cell->area_count; ++a) area(cell->areas[a]);
            }
        }
    }

    // The background comes before the blocks, and nested areas follow in document order. This
    // order decides the record numbers in gather.
    void area(ocr_doc_area* a) {
        if (!a) return;
        if (wants_backgrounds(category)) add(&a->background, kRoleBackground, rect_area(a->rect));
        for (uint32_t b = 0; b < a->block_count; ++b) block(a->blocks[b], true);
    }
};

// Every slot of the category: the whole page, or one selected block.
std::vector<visit> collect(ocr_doc_area* page, int category, int32_t line_id, ocr_doc_block* selected) {
    std::vector<visit> v;
    walker w{category, line_id, &v};
    if (selected)
        w.block(selected, category != 8 && category != 9);
    else
        w.area(page);
    return v;
}

// Null means no such block, which collect reads as the whole page; callers that must not widen
// their reach have to test for it first.
ocr_doc_block* block_at(ocr_doc_area* page, int32_t index) {
    if (index < 0 || !page || uint32_t(index) >= page->block_count) return nullptr;
    return page->blocks[index];
}

// Sums the visits into one record per distinct RGB value, numbered by first sighting, and returns
// the number of records. rec must come in zeroed because the counters are only added to. A rule
// listed by two cells is visited twice and weighs double.
int gather(const std::vector<visit>& v, ocr_color_stat* rec, int capacity) {
    int n = 0;
    for (const visit& x : v) {
        const ocr_palette_color* c = x.slot->color;
        // Only valid slots enter the statistics. The function matches has no such test, so an
        // invalid slot with the same bytes is recoloured along with them.
        if (x.slot->valid != 1 || !c) continue;
        int k = 0;
        while (k < n && !(rec[k].red == c->red && rec[k].green == c->green && rec[k].blue == c->blue)) ++k;
        if (k == n) {
            if (n == capacity) continue;  // more distinct colours than slots counted: not taken
            rec[n].red = c->red;
            rec[n].green = c->green;
            rec[n].blue = c->blue;
            ++n;
        }
        ocr_color_stat& r = rec[k];
        ++r.objects;
        if (x.role == kRoleChar) ++r.chars;
        else if (x.role == kRoleLine) ++r.lines;
        else ++r.backgrounds;
        const int64_t a = int64_t(r.area) + x.area;
        r.area = a > INT_MAX ? INT_MAX : int32_t(a);
    }
    for (int k = 0; k < n; ++k) {
        rec[k].id = rec[k].target = k;
        colorchange_rgb_to_yhs(rec[k].red / 255.0f, rec[k].green / 255.0f, rec[k].blue / 255.0f, &rec[k].hue,
                               &rec[k].chroma, &rec[k].luma);
    }
    return n;
}

// The slots to re-register, each once, with the record their colour bytes match (-1 none).
struct match {
    ocr_color_slot* slot;
    int record;
};
std::vector<match> matches(const std::vector<visit>& v, const ocr_color_stat* rec, int n) {
    std::vector<match> m;
    std::vector<ocr_color_slot*> seen;
    for (const visit& x : v) {
        const ocr_palette_color* c = x.slot->color;
        if (!c) continue;
        int k = 0;
        while (k < n && !(rec[k].red == c->red && rec[k].green == c->green && rec[k].blue == c->blue)) ++k;
        if (k == n) continue;
        m.push_back({x.slot, k});
    }
    // A slot reached twice (a rule listed by two cells) changes once.
    std::stable_sort(m.begin(), m.end(), [](const match& a, const match& b) { return a.slot < b.slot; });
    m.erase(std::unique(m.begin(), m.end(), [](const match& a, const match& b) { return a.slot == b.slot; }),
            m.end());
    (void)seen;
    return m;
}

struct rgb {
    int r, g, b;
};

// The matches are complete before the first slot changes, so a new colour cannot be taken for
// another record's old one. On failure the slots already moved keep their new colour.
int reregister(ocr_palette* p, const std::vector<match>& m, const std::vector<rgb>& colour_of_record) {
    for (const match& x : m) {
        const rgb& c = colour_of_record[size_t(x.record)];
        if (!palette_add_rgb(p, x.slot, c.r, c.g, c.b)) return 1;
    }
    return 0;
}

int32_t threshold_of(int category) {
    switch (category) {
    case 1: return 200;
    case 2: return 325;
    case 3: return 400;
    case 4:
    case 10: return 350;
    case 8:
    case 9: return 800;
    case 255: return 200;
    default: return 350;
    }
}

// Owns the record array for one step, so early returns release it. At least one element is asked
// for, which leaves null to mean failure. Pass it by reference: a copy would release the array a
// second time.
struct records {
    ocr_color_stat* r = nullptr;
    explicit records(int32_t n) : r(COLOR_ALLOC(ocr_color_stat, n > 0 ? n : 1)) {}
    ~records() { COLOR_FREE(r); }
};

// Cluster colours of the records: one record keeps its colour, more take the mean (weighted
// by area or plain), rounded.
std::vector<rgb> cluster_colours(const ocr_clust_info* cl, int k, const ocr_color_stat* rec, int n, bool weighted) {
    std::vector<rgb> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out[size_t(i)] = {rec[i].red, rec[i].green, rec[i].blue};
    for (int c = 0; c < k; ++c) {
        if (cl[c].size < 2) continue;
        double w = 0, r = 0, g = 0, b = 0;
        for (int m = 0; m < cl[c].size; ++m) {
            const ocr_color_stat& s = rec[cl[c].members[m]];
            // With weights, red 200 on 100 pixels and red 100 on 300 give 50000 / 400 = 125; the
            // plain mean is 150.
            const double f = weighted ? double(s.area) : 1.0;
            w += f;
            r += f * s.red;
            g += f * s.green;
            b += f * s.blue;
        }
        const rgb mean = w > 0 ? rgb{int(r / w + 0.5), int(g / w + 0.5), int(b / w + 0.5)} : rgb{0, 0, 0};
        for (int m = 0; m < cl[c].size; ++m) out[size_t(cl[c].members[m])] = mean;
    }
    return out;
}

// Runs one clustering step: collect the slots, gather their colours, cluster the (hue, chroma,
// luma) vectors, then move the slots to the mean colour of their cluster. slot_count is the room
// for distinct colours; with fewer than two slots or colours there is nothing to merge and the
// answer is 0.
int cluster_category(ocr_doc_area* page, int32_t slot_count, int category, int32_t line_id, ocr_doc_block* sel,
                     ocr_palette* p) {
    if (slot_count < 2) return 0;
    records rs(slot_count);
    if (!rs.r) return 1;
    const std::vector<visit> v = collect(page, category, line_id, sel);
    const int n = gather(v, rs.r, slot_count);
    if (n < 2) return 0;
    std::vector<float> vec(size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        ocr_color_stat& s = rs.r[i];
        // Backgrounds are compared with stretched chroma, which pushes it towards 0 or 1. This
        // steers only the grouping: the cluster mean is taken from the RGB bytes.
        if (category == 1 || (category == 255 && colorclust_dominant_role(s) == kRoleBackground))
            s.chroma = colorchange_normalize_chroma(s.hue, s.chroma, s.luma);
        vec[size_t(i) * 3] = s.hue;
        vec[size_t(i) * 3 + 1] = s.chroma;
        vec[size_t(i) * 3 + 2] = s.luma;
    }
    ocr_clust_info* cl = nullptr;
    const int k = colorclust_agglomerate(vec.data(), n, threshold_of(category), &cl);
    if (k < 0) return 1;
    const std::vector<rgb> colours = cluster_colours(cl, k, rs.r, n, true);
    clust_free_table(cl, k);
    return reregister(p, matches(v, rs.r, n), colours);
}

// Joins the colours that pass the near test. The near pairs form a bit matrix,
// makegroup_make_groups turns it into groups, and each group takes its area-weighted mean.
int merge_near(ocr_doc_area* page, int32_t slot_count, int category, int32_t line_id, ocr_doc_block* sel,
               ocr_palette* p) {
    if (slot_count < 2) return 0;
    records rs(slot_count);
    if (!rs.r) return 1;
    const std::vector<visit> v = collect(page, category, line_id, sel);
    const int n = gather(v, rs.r, slot_count);
    if (n < 2) return 0;
    // The value serves as both classes and as the mode, so colorchange_selector returns it
    // unchanged: category 4 joins below a distance of 0.375 (1.25 * 0.3), 10 below 0.0625 and the
    // rest below 0.025.
    const int cls = category == 4 ? 4 : category == 10 ? 133 : 14;
    // One bit per record, lowest bit first: 9 records need 2 bytes a row, and record 8 is bit 0 of
    // byte 1.
    const int bytes = (n + 7) / 8;
    uint8_t* bits = COLOR_ALLOC(uint8_t, size_t(n) * bytes);
    uint8_t** rows = COLOR_ALLOC(uint8_t*, n);
    if (!bits || !rows) {
        COLOR_FREE(bits);
        COLOR_FREE(rows);
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        rows[i] = bits + size_t(i) * bytes;
        rows[i][i / 8] |= uint8_t(1u << (i % 8));
    }
    // Each pair is tested once and written to both rows, which keeps the matrix symmetric.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const ocr_color_stat &a = rs.r[i], &b = rs.r[j];
            float d = 0;
            if (!colorchange_is_near(a.red, a.green, a.blue, a.hue, a.chroma, a.luma, cls, b.red, b.green, b.blue,
                                     b.hue, b.chroma, b.luma, cls, cls, &d))
                continue;
            rows[i][j / 8] |= uint8_t(1u << (j % 8));
            rows[j][i / 8] |= uint8_t(1u << (i % 8));
        }
    makegroup_group* groups = nullptr;
    int group_count = 0;
    const int rc = makegroup_make_groups(rows, n, &groups, &group_count);
    COLOR_FREE(bits);
    COLOR_FREE(rows);
    if (rc != 0) return 1;
    // Starts out black, so the groups must cover every record; one left out would hand black to
    // its slots.
    std::vector<rgb> colours(static_cast<size_t>(n));
    for (int g = 0; g < group_count; ++g) {
        double w = 0, r = 0, gr = 0, b = 0;
        for (int m = 0; m < groups[g].count; ++m) {
            const ocr_color_stat& s = rs.r[groups[g].members[m]];
            w += s.area;
            r += double(s.area) * s.red;
            gr += double(s.area) * s.green;
            b += double(s.area) * s.blue;
        }
        // Objects without area weigh alike.
        if (w <= 0) {
            w = r = gr = b = 0;
            for (int m = 0; m < groups[g].count; ++m) {
                const ocr_color_stat& s = rs.r[groups[g].members[m]];
                w += 1, r += s.red, gr += s.green, b += s.blue;
            }
        }
        // Truncated, where cluster_colours rounds: 200.9 becomes 200. A group of one keeps its
        // colour, since area * value / area divides evenly.
        const rgb mean{int(r / w), int(gr / w), int(b / w)};
        for (int m = 0; m < groups[g].count; ++m) colours[size_t(groups[g].members[m])] = mean;
    }
    makegroup_free_groups(groups, group_count);
    const std::vector<visit> targets = category == 14 ? collect(page, 1, line_id, sel) : v;
    return reregister(p, matches(targets, rs.r, n), colours);
}

// The smallest and largest id of the ruled lines listed by a table's cells, nested tables included.
void line_id_range(const ocr_doc_block* b, int64_t* lo, int64_t* hi) {
    if (!b || b->kind != 1) return;
    for (uint32_t c = 0; c < b->cell_count; ++c) {
        const ocr_doc_cell* cell = b->cells[c];
        if (!cell) continue;
        for (uint32_t r = 0; r < cell->rule_count; ++r) {
            if (!cell->rules[r]) continue;
            *lo = std::min<int64_t>(*lo, cell->rules[r]->id);
            *hi = std::max<int64_t>(*hi, cell->rules[r]->id);
        }
        for (uint32_t a = 0; a < cell->area_count; ++a) {
            const ocr_doc_area* area = cell->areas[a];
            for (uint32_t k = 0; area && k < area->block_count; ++k) line_id_range(area->blocks[k], lo, hi);
        }
    }
}

// Categories 8 and 9 on a block, then on every table in its cells' areas.
int cell_line_passes(ocr_doc_area* page, int32_t slot_count, ocr_doc_block* b, ocr_palette* p) {
    if (!b) return 0;
    // Border lines and inner lines are clustered in separate passes. Neither enters nested tables,
    // hence the recursion below. A text block collects nothing for these categories and yields 0.
    int rc = cluster_category(page, slot_count, 8, -1, b, p);
    if (!rc) rc = cluster_category(page, slot_count, 9, -1, b, p);
    for (uint32_t c = 0; !rc && b->kind == 1 && c < b->cell_count; ++c) {
        const ocr_doc_cell* cell = b->cells[c];
        for (uint32_t a = 0; !rc && cell && a < cell->area_count; ++a) {
            ocr_doc_area* area = cell->areas[a];
            for (uint32_t k = 0; !rc && area && k < area->block_count; ++k)
                if (area->blocks[k] && area->blocks[k]->kind == 1)
                    rc = cell_line_passes(page, slot_count, area->blocks[k], p);
        }
    }
    return rc;
}

bool same_bytes(const ocr_palette_color* a, const ocr_palette_color* b) {
    return a && b && a->red == b->red && a->green == b->green && a->blue == b->blue;
}

struct yhs3 {
    float h, c, y;
};
yhs3 convert(const ocr_palette_color* c) {
    yhs3 v{};
    colorchange_rgb_to_yhs(c->red / 255.0f, c->green / 255.0f, c->blue / 255.0f, &v.h, &v.c, &v.y);
    return v;
}

// Records of the entries in use from `first` on: the entry index in target.
int entry_records(const ocr_palette* p, uint32_t first, ocr_color_stat* rec, int capacity) {
    int n = 0;
    for (uint32_t i = first; i < p->count && n < capacity; ++i) {
        if (!palette_entry_in_use(p->entries[i])) continue;
        const ocr_palette_color* c = p->entries[i]->color;
        ocr_color_stat& r = rec[n];
        r.id = n;
        r.red = c->red;
        r.green = c->green;
        r.blue = c->blue;
        colorchange_rgb_to_yhs(c->red / 255.0f, c->green / 255.0f, c->blue / 255.0f, &r.hue, &r.chroma, &r.luma);
        r.objects = INT_MAX;
        r.target = int32_t(i);
        ++n;
    }
    return n;
}

// Slots of the whole page pointing at the colour of entry records (by entry), each once.
std::vector<match> entry_matches(ocr_doc_area* page, const ocr_palette* p, const ocr_color_stat* rec, int n) {
    // The walk covers area backgrounds, ruled lines, figures and characters. The color2 slots and
    // the colour slots of text blocks and text lines are not visited and keep what they point at.
    std::vector<visit> v = collect(page, 255, -1, nullptr);
    std::vector<match> m;
    for (const visit& x : v) {
        if (!x.slot->color) continue;
        for (int k = 0; k < n; ++k) {
            // target holds the entry until the step replaces it; the colour is the entry's.
            if (x.slot->color == p->entries[rec[k].id]->color) {
                m.push_back({x.slot, k});
                break;
            }
        }
    }
    std::stable_sort(m.begin(), m.end(), [](const match& a, const match& b) { return a.slot < b.slot; });
    m.erase(std::unique(m.begin(), m.end(), [](const match& a, const match& b) { return a.slot == b.slot; }),
            m.end());
    return m;
}

// Answers with an index into colorchange_standard_colors. Colours within 0.025 of white, black or
// one of the two greys are picked out first; the others go by hue into one of six sectors, where
// luma chooses the bright or the dark colour.
int standard_class(const ocr_color_stat& r) {
    static const int greys[4][2] = {{255, 6}, {0, 5}, {128, 15}, {192, 8}};
    for (const auto& g : greys) {
        float h, c, y, d;
        const float v = g[0] / 255.0f;
        colorchange_rgb_to_yhs(v, v, v, &h, &c, &y);
        if (colorchange_is_near(r.red, r.green, r.blue, r.hue, r.chroma, r.luma, 131, g[0], g[0], g[0], h, c, y, 131,
                                131, &d))
            return g[1];
    }
    const float h = r.hue, y = r.luma;
    if (h >= 0 && h < 71.166f) return y > 0.441f ? 7 : 14;
    if (h >= 0 && h < 127.116f) return y > 0.6655f ? 1 : 10;
    // Pure red has hue 156.9 and luma 0.299, above 0.2245, and gets index 0; 128, 0, 0 has the
    // same hue but luma 0.150 and gets 9.
    if (h >= 0 && h < 190.95f) return y > 0.2245f ? 0 : 9;
    if (h >= 0 && h < 251.166f) return y > 0.31f ? 3 : 12;
    if (h >= 0 && h < 307.116f) return y > 0.0855f ? 2 : 11;
    if (h >= 0 && h < 360.0f) return y > 0.5265f ? 4 : 13;
    return 5;
}

}  // namespace

// Ties go to the background first and then to lines: counts of 2, 2 and 2 mean background.
int colorclust_dominant_role(const ocr_color_stat& r) {
    if (r.backgrounds >= r.chars && r.backgrounds >= r.lines) return kRoleBackground;
    if (r.lines >= r.chars) return kRoleLine;
    return kRoleChar;
}

// The cast only serves the shared walker, which hands out writable slots; the page is not changed
// here. A block index that names no block gathers from the whole page.
int colorclust_gather(const ocr_doc_area* page, int category, int32_t line_id, int32_t block, ocr_color_stat* records,
                      int capacity) {
    ocr_doc_area* a = const_cast<ocr_doc_area*>(page);
    return gather(collect(a, category, line_id, block_at(a, block)), records, capacity);
}

int colorclust_cluster_category(ocr_doc_area* page, int32_t slot_count, int category, int32_t line_id, int32_t block,
                                ocr_palette* palette) {
    // An index that names no block has to stop here, since a null block would widen the step to
    // the whole page.
    if (block >= 0 && !block_at(page, block)) return 0;
    return cluster_category(page, slot_count, category, line_id, block_at(page, block), palette);
}

int colorclustisnear_merge_near(ocr_doc_area* page, int32_t slot_count, int category, int32_t line_id, int32_t block,
                                ocr_palette* palette) {
    if (block >= 0 && !block_at(page, block)) return 0;
    return merge_near(page, slot_count, category, line_id, block_at(page, block), palette);
}

// Works from narrow to wide: the pieces of one line, border and inner lines table by table, then
// all lines and figures, characters, backgrounds and, after the snapping, everything together.
// Each step reads the colours left by the one before, so the order affects the result. The first
// error skips the rest and leaves the changes made. With slot_count below 2 only the snapping has
// an effect.
int colorclustisnear_unify_document(ocr_doc_area* page, int32_t slot_count, ocr_palette* palette) {
    if (!page) return 0;
    int rc = 0;
    // Pieces of one ruled line: one pass per id of the table's range.
    for (uint32_t b = 0; !rc && b < page->block_count; ++b) {
        ocr_doc_block* block = page->blocks[b];
        if (!block || block->kind != 1) continue;
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        line_id_range(block, &lo, &hi);
        for (int64_t id = lo; !rc && id <= hi; ++id) rc = merge_near(page, slot_count, 4, int32_t(id), block, palette);
    }
    for (uint32_t b = 0; !rc && b < page->block_count; ++b) rc = cell_line_passes(page, slot_count, page->blocks[b], palette);
    if (!rc) rc = cluster_category(page, slot_count, 2, -1, nullptr, palette);
    // Characters, and backgrounds two steps on, are first joined under the strict near limits and
    // then clustered with the thresholds of threshold_of.
    if (!rc) rc = merge_near(page, slot_count, 10, -1, nullptr, palette);
    if (!rc) rc = cluster_category(page, slot_count, 3, -1, nullptr, palette);
    if (!rc) rc = merge_near(page, slot_count, 14, -1, nullptr, palette);
    if (!rc) rc = cluster_category(page, slot_count, 1, -1, nullptr, palette);
    if (!rc) rc = colorchange_snap_document(page, palette);
    // This pass mixes the roles, so a character and a background can end up sharing one colour.
    if (!rc) rc = cluster_category(page, slot_count, 255, -1, nullptr, palette);
    return rc;
}

// Moves the colours in use to palette entries. Type 1 chooses by standard_class, type 2 takes the
// nearest reserved colour however far it lies, and type 3 takes it only within a limit. A record
// whose target stays its own entry keeps its colour.
int colorclustreservedcolor_snap(ocr_doc_area* page, int32_t used_entries, int type, int32_t color_option,
                                 ocr_palette* p) {
    const int capacity = int(std::max<int64_t>(used_entries, p->count));
    records rs(capacity);
    if (!rs.r) return 1;
    const int n = entry_records(p, 0, rs.r, capacity);
    for (int k = 0; k < n; ++k) rs.r[k].id = rs.r[k].target;  // remember the entry of each record
    const uint32_t R = p->reserved_count;
    int standard_matches = 0;
    if (R == 16)
        for (int k = 0; k < 16; ++k) {
            const ocr_palette_color* c = p->entries[k]->color;
            if (c->red == colorchange_standard_colors[k][0] && c->green == colorchange_standard_colors[k][1] &&
                c->blue == colorchange_standard_colors[k][2])
                ++standard_matches;
        }
    const bool exactly_standard = R == 16 && standard_matches == 16;
    const ocr_palette_color* bg = page ? page->background.color : nullptr;
    for (int k = 0; k < n; ++k) {
        ocr_color_stat& r = rs.r[k];
        const ocr_palette_color* own = p->entries[r.id]->color;
        const bool is_background = same_bytes(own, bg);
        if (type == 1) {
            const int c = standard_class(r);
            // c is used as an entry index without a look at the colour there, so for type 1 the
            // palette must start with the standard colours in table order.
            if (uint32_t(c) < p->count) r.target = c;
            continue;
        }
        float best = 0;
        int best_scaled = INT_MAX, best_index = -1;
        for (uint32_t i = 0; i < R; ++i) {
            const ocr_palette_color* q = p->entries[i]->color;
            const yhs3 t = convert(q);
            // Only the distance is wanted, so the near answers are ignored. Mode 128 gives the
            // plain distance; under type 3 and option 4 the page background's colour goes through
            // class 1, which may stretch the chromas.
            float d = 0;
            if (type == 3 && color_option == 4 && is_background)
                colorchange_is_near(r.red, r.green, r.blue, r.hue, r.chroma, r.luma, 1, q->red, q->green, q->blue, t.h,
                                    t.c, t.y, 1, 1, &d);
            else
                colorchange_is_near(r.red, r.green, r.blue, r.hue, r.chroma, r.luma, 0, q->red, q->green, q->blue, t.h,
                                    t.c, t.y, 0, 128, &d);
            if (type == 2) {
                // Compared in whole thousandths: 0.1234 and 0.1239 both become 123, and the lower
                // index wins.
                const int scaled = int(d * 1000.0f);
                if (best_index < 0 || scaled < best_scaled) best_scaled = scaled, best_index = int(i);
            } else if (best_index < 0 || d < best) {
                best = d, best_index = int(i);
            }
        }
        if (best_index < 0) continue;
        if (type == 2) {
            r.objects = best_scaled;
            r.target = best_index;
        } else if (type == 3) {
            // The wide limit applies only under option 4 with reserved colours other than the
            // standard set.
            const float limit = (color_option == 4 && !exactly_standard) ? 0.15f : 0.05f;
            if (best < limit) r.target = best_index;
        }
    }
    // Every slot of a record's colour moves to the colour of its target entry.
    const std::vector<match> m = entry_matches(page, p, rs.r, n);
    for (const match& x : m) {
        const int32_t t = rs.r[x.record].target;
        if (!palette_register(p->entries[t], x.slot, t)) return 1;
    }
    return 0;
}

// Reserved entries stay out: the records start at reserved_count, so only the other colours are
// merged down to `wanted`, and slots on reserved colours match no record.
int colorclust_cluster_to_count(ocr_doc_area* page, int32_t used_colors, int32_t wanted, ocr_palette* p) {
    const int capacity = int(std::max<int64_t>(used_colors, p->count));
    records rs(capacity);
    if (!rs.r) return 1;
    const int n = entry_records(p, p->reserved_count, rs.r, capacity);
    if (n < 2) return 0;
    for (int k = 0; k < n; ++k) rs.r[k].id = rs.r[k].target;
    std::vector<float> vec(size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        vec[size_t(i) * 3] = rs.r[i].hue;
        vec[size_t(i) * 3 + 1] = rs.r[i].chroma;
        vec[size_t(i) * 3 + 2] = rs.r[i].luma;
    }
    ocr_clust_info* cl = nullptr;
    const int k = colorclust_agglomerate_to_count(vec.data(), n, wanted, &cl);
    if (k < 0) return 1;
    // Unweighted, since entry_records fills in no area: 10 and 13 give 11.5, rounded to 12.
    const std::vector<rgb> colours = cluster_colours(cl, k, rs.r, n, false);
    clust_free_table(cl, k);
    const std::vector<match> m = entry_matches(page, p, rs.r, n);
    for (const match& x : m) {
        const rgb& c = colours[size_t(x.record)];
        if (!palette_add_rgb(p, x.slot, c.r, c.g, c.b)) return 1;
    }
    return 0;
}
