// Registration of a page as a form: its ruled lines go into a form of the dictionary and
// every pair of its long lines into the pair-hash tables. The change is prepared in full
// before anything of the dictionary is touched, so that a failure leaves it as it was.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "fpcore.h"

// Registers a page's ruled lines as a new or relearned form. TrainByRuledLine extracts the lines
// from the bitmap, and fp_train_lines copies them, builds a new form array and asks mark_pairs
// which hash cells must gain the form's index. A pair of long lines yields two ratios, which
// fp_hash_key puts on a log scale to serve as row and column. New blocks are recorded in a
// DictionaryUndo, so that a failure can free them; after the swap that record goes to the caller
// or to CommitDictionaryChange.
int fp_hash_key(double ratio) {
    // A factor of ten spans 250 keys: ratio 2 gives 75.26, cut to 75, and ratios beyond 0.1 and 10
    // are held at -250 and 250. Zero, negative and infinite ratios give -250.
    const double v = 250.0 * log10(ratio);
    if (!(ratio > 0) || !isfinite(v)) return -250;
    return static_cast<int>(trunc(std::min(250.0, std::max(-250.0, v))));
}

namespace {

const char* const kTag = "[TrainByRuledLine]";

struct ExtractedLines {
    RuledLine *dh = nullptr, *dv = nullptr, *lh = nullptr, *lv = nullptr;
    int ndh = 0, ndv = 0, nlh = 0, nlv = 0;
    // Frees the extractor's arrays on every return; a copy of this struct would free them twice.
    ~ExtractedLines() { free(dh), free(dv), free(lh), free(lv); }
};

// Marks the cells of the 9 x 9 window around every pair's keys that do not yet list d.
void mark_pairs(const PairHashTable& t, const RuledLine* lines, int n, bool horizontal, int d,
                std::vector<uint8_t>& marked, std::vector<int>& order) {
    if (!t.cells || t.dim_x <= 0 || t.dim_y <= 0) return;
    for (int i = 0; i < n; ++i) {
        const RuledLine& a = lines[i];
        const double len = horizontal ? fabs(a.x2 - a.x1) : fabs(a.y2 - a.y1);
        if (!(len > 0)) continue;
        for (int j = i + 1; j < n; ++j) {
            const RuledLine& b = lines[j];
            // For a horizontal pair the column is the length ratio and the row the signed offset;
            // a vertical pair has them the other way round. With horizontal lengths 1000 and 500
            // and an offset of 200, g is -75 and l is -174.
            const int g = horizontal ? fp_hash_key(fabs(b.x2 - b.x1) / len) : fp_hash_key((b.x1 - a.x1) / len);
            const int l = horizontal ? fp_hash_key((b.y1 - a.y1) / len) : fp_hash_key(fabs(b.y2 - b.y1) / len);
            // Adding 250 moves a key to 0..500, and four cells either way make the window: g = -75
            // covers columns 171 to 179. The window is clipped at the table's edges.
            const int r1 = std::min(l + 254, t.dim_y - 1), c1 = std::min(g + 254, t.dim_x - 1);
            for (int r = std::max(0, l + 246); r <= r1; ++r)
                for (int c = std::max(0, g + 246); c <= c1; ++c) {
                    const int idx = r * t.dim_x + c;
                    // A cell may enter order only once, because the caller adds one to its count
                    // per entry.
                    if (marked[idx]) continue;
                    const HashCell& cell = t.cells[idx];
                    bool present = false;
                    for (int k = 0; k < cell.count && !present; ++k) present = cell.forms[k] == d;
                    if (present) continue;
                    marked[idx] = 1;
                    order.push_back(idx);
                }
        }
    }
}

// Null means either no lines or no memory; the caller tells them apart by the counts.
RuledLine* copy_lines(const RuledLine* a, int na, const RuledLine* b, int nb) {
    if (na + nb == 0) return nullptr;
    RuledLine* out = static_cast<RuledLine*>(fp_malloc(sizeof(RuledLine) * (na + nb)));
    if (!out) return nullptr;
    if (na) memcpy(out, a, sizeof(RuledLine) * na);
    if (nb) memcpy(out + na, b, sizeof(RuledLine) * nb);
    return out;
}

}  // namespace

int TrainByRuledLine(const BITMAPINFOHEADER* page, int formId, int* wantedIndex, const char* uuid,
                     FormDictionary* dictionary, const LogContext* context, int* reason, int minLinesSlice,
                     unsigned extractLineMode, int deletePaperEdge, DictionaryUndo* undo) {
    if (!dictionary || !wantedIndex) return 54;
    const int n = dictionary->form_id_num;
    // An index outside the stored forms asks for a new one: with 12 forms, -1 and 40 both become
    // 12. The caller sees this even if extraction fails.
    if (*wantedIndex < 0 || *wantedIndex >= n) *wantedIndex = n;
    WriteLogF(0x80, context, "CSL - %s form_id=%4d", kTag, *wantedIndex);

    ExtractedLines x;
    const int ec = RuledLineExtract_Projected_hv(page, &x.dh, &x.ndh, &x.dv, &x.ndv, &x.lh, &x.nlh, &x.lv, &x.nlv,
                                                 context, extractLineMode, deletePaperEdge);
    if (ec != 0) return ec;
    const PageLines lines{x.dh, x.ndh, x.dv, x.ndv, x.lh, x.nlh, x.lv, x.nlv};
    return fp_train_lines(lines, page->biXPelsPerMeter, page->biWidth, page->biHeight < 0 ? -page->biHeight : page->biHeight,
                          formId, wantedIndex, uuid, dictionary, context, reason, minLinesSlice, undo);
}

int fp_train_lines(const PageLines& x, LONG p, int pageW, int pageH, int formId, int* wantedIndex, const char* uuid,
                   FormDictionary* dictionary, const LogContext* context, int* reason, int minLinesSlice,
                   DictionaryUndo* undo) {
    if (!dictionary || !wantedIndex) return 54;
    const int n = dictionary->form_id_num;
    int d = *wantedIndex;
    if (d < 0 || d >= n) d = n;
    *wantedIndex = d;
    // Only long lines count here, as they alone feed the hash tables. Nothing is allocated yet, so
    // there is nothing to free.
    if (x.nlh + x.nlv < minLinesSlice) {
        WriteLogF(4, context, "CSL - %s The image has too few lines to regist as new forms.", kTag);
        if (reason) *reason = 2;
        return 1;
    }
    if (reason) *reason = 0;
    WriteLogF(0x80, context, "CSL - %s dictionary->form_id_num=%4d", kTag, n);

    int width = pageW, height = pageH;
    // Page sizes are scaled by resolution: at 7874 pixels per metre (200 dpi) a width of 1654
    // becomes 2481, and at 3937 (100 dpi) 827 becomes 2481 too. From 11800 up they stay as they
    // are.
    if (p < 7800)
        width *= 3, height *= 3;
    else if (p < 11800)
        width = width * 3 / 2, height = height * 3 / 2;

    DictionaryUndo change;
    auto fail = [&]() {
        for (void* q : change.made) free(q);
        return 34;
    };
    const int total = d == n ? n + 1 : n;
    FormInfo* forms = nullptr;
    struct NewCell {
        HashCell* cell;
        int32_t* list;
    };
    std::vector<NewCell> cells;
    try {
        // Room is taken first, so that the next push_back calls cannot throw between an allocation
        // and its entry in made, which would leak the block.
        change.made.reserve(8);
        forms = static_cast<FormInfo*>(fp_malloc(sizeof(FormInfo) * total));
        if (!forms) return fail();
        change.made.push_back(forms);
        RuledLine* lines = copy_lines(x.dh, x.ndh, x.dv, x.ndv);
        if (!lines && x.ndh + x.ndv) return fail();
        if (lines) change.made.push_back(lines);
        RuledLine* longLines = copy_lines(x.lh, x.nlh, x.lv, x.nlv);
        if (!longLines && x.nlh + x.nlv) return fail();
        if (longLines) change.made.push_back(longLines);
        // Stable, so that among lines with equal y1 the horizontal ones stay first. longLines is
        // left unsorted: its first long_h_count entries must be the horizontal ones.
        std::stable_sort(lines, lines + x.ndh + x.ndv,
                         [](const RuledLine& a, const RuledLine& b) { return a.y1 < b.y1; });
        for (int i = 0; i < x.ndh + x.ndv; ++i) lines[i].count = 1;

        // A bytewise copy: both arrays share the line pointers of the other forms, so the old
        // array must be released without freeing those.
        if (n) memcpy(forms, dictionary->form_id_info, sizeof(FormInfo) * n);
        FormInfo& f = forms[d];
        if (d == n) {
            WriteLogF(0x80, context, "CSL - %s form_id=%4d --> Newlly regist to List[form_id_info]", kTag, d);
            memset(&f, 0, sizeof f);
            if (uuid) {
                strncpy(f.uuid, uuid, sizeof f.uuid - 1);
            }
        } else {
            WriteLogF(0x80, context, "CSL - %s form_id=%4d --> ReLearned with new image", kTag, d);
            if (f.lines) change.dropped.push_back(f.lines);
            if (f.long_lines) change.dropped.push_back(f.long_lines);
        }
        f.form_id = formId;
        f.count = 1;
        f.width = width;
        f.height = height;
        f.line_count = x.ndh + x.ndv;
        f.lines = lines;
        f.long_line_count = x.nlh + x.nlv;
        f.long_h_count = x.nlh;
        f.long_v_count = x.nlv;
        f.long_lines = longLines;
        if (d == n) {
            const long long q = static_cast<long long>(p) * 254 / 10000;
            const long long dpi = q == 254 * (static_cast<long long>(p) * 254 / 2540000) ? q : q + 1;
            WriteLogF(0x40, context,
                      "INF - %s Resolution biXPelsPerMeter=%5d[pix/m] %3d[dpi] W[%5d->%5d] H[%5d->%5d]", kTag,
                      static_cast<int>(p), static_cast<int>(dpi), pageW, width, pageH, height);
        }

        for (int pass = 0; pass < 2; ++pass) {
            PairHashTable& t = pass == 0 ? dictionary->hash_h : dictionary->hash_v;
            if (!t.cells || t.dim_x <= 0 || t.dim_y <= 0) continue;
            std::vector<uint8_t> marked(static_cast<size_t>(t.dim_x) * t.dim_y, 0);
            std::vector<int> order;
            if (pass == 0)
                mark_pairs(t, x.lh, x.nlh, true, d, marked, order);
            else
                mark_pairs(t, x.lv, x.nlv, false, d, marked, order);
            cells.reserve(cells.size() + order.size());
            change.made.reserve(change.made.size() + order.size());
            for (int idx : order) {
                HashCell& c = t.cells[idx];
                // A longer copy is made because the live list must stay intact until the swap, and
                // after it for undo: {0, 2, 5} with d = 7 becomes {0, 2, 5, 7}.
                int32_t* list = static_cast<int32_t*>(fp_malloc(sizeof(int32_t) * (c.count + 1)));
                if (!list) return fail();
                change.made.push_back(list);
                if (c.count) memcpy(list, c.forms, sizeof(int32_t) * c.count);
                list[c.count] = d;
                cells.push_back({&c, list});
            }
        }
        // Reserved while a throw can still be handled, so that push_back in the swap loop cannot
        // fail halfway.
        change.cells.reserve(cells.size());
    } catch (const std::bad_alloc&) {
        return fail();
    }

    // Nothing below can fail.
    for (const NewCell& c : cells) {
        change.cells.push_back({c.cell, *c.cell});
        c.cell->forms = c.list;
        c.cell->count += 1;
    }
    change.old_forms = dictionary->form_id_info;
    change.old_form_id_num = n;
    change.active = true;
    dictionary->form_id_info = forms;
    dictionary->form_id_num = total;
    // With undo given, the record of old and new blocks passes to the caller; without it the
    // change is committed at once.
    if (undo)
        *undo = std::move(change);
    else
        CommitDictionaryChange(&change);

    WriteLogF(0x80, context, "CSL - %s form_id=%4d", kTag, d);
    WriteLogF(0x80, context, "CSL - %s dictionary->form_id_info[%d].count=%d", kTag, d, forms[d].count);
    WriteLogF(0x80, context, "CSL - %s dictionary->form_id_num=%d", kTag, total);
    return 0;
}
