#include "clabel.h"

#include <string.h>

#include <algorithm>

#include "memcorewrapper.h"
#include "pixel_words.h"

namespace {

constexpr clabel_byte_run_entry make_entry(unsigned v) {
    clabel_byte_run_entry e{};
    int bit = 0;
    while (bit < 8) {
        while (bit < 8 && !(v & (0x80u >> bit))) ++bit;
        if (bit == 8) break;
        const int first = bit;
        while (bit < 8 && (v & (0x80u >> bit))) ++bit;
        e.first[e.count] = uint8_t(first);
        e.last[e.count] = uint8_t(bit - 1);
        ++e.count;
    }
    e.starts_set = (v & 0x80u) ? 1 : 0;
    e.ends_set = (v & 1u) ? 1 : 0;
    return e;
}

struct table_builder {
    clabel_byte_run_entry t[256];
    constexpr table_builder() : t() {
        for (unsigned v = 0; v < 256; ++v) t[v] = make_entry(v);
    }
};
constexpr table_builder kRuns{};

struct run_t {
    int32_t x1, x2, comp;
};
constexpr int32_t kBeyond = 1 << 30;  // a column past any row
// Provisional component of the current band. emitted: index of the component it went into
// at the flush (-1: dropped or not yet flushed).
struct prov_t {
    int32_t parent, x1, y1, x2, y2, emitted;
};
struct wide_t {
    int32_t x1, y1, x2, y2;
};

template <class T>
bool grow(T*& p, size_t& cap, size_t need) {
    if (need <= cap) return true;
    void* q = ocr_mem_realloc(p, need * sizeof(T), OCR_MEM_HERE);
    if (!q) return false;
    p = static_cast<T*>(q);
    cap = need;
    return true;
}

// The first byte at or after b that does not start eight bytes equal to `fill` (0 or all
// ones) lying before `bytes`: four words at a time, then one.
int skip_words(const uint8_t* row, int b, int bytes, uint64_t fill) {
    auto word = [&](int at) {
        uint64_t w;
        memcpy(&w, row + at, 8);
        return w ^ fill;
    };
    while (b + 8 <= bytes && word(b) == 0) {
        b += 8;
        while (b + 32 <= bytes && (word(b) | word(b + 8) | word(b + 16) | word(b + 24)) == 0) b += 32;
    }
    return b;
}

// Cuts one row into runs of black columns, left to right; a run crossing byte boundaries is
// one run. Sixty-four pixels at a time: a run starts at a black pixel after a white one (or
// the row's start) and ends before a white pixel after a black one (or at the row's end), so
// the starts and the ends are the set bits of two masks, read left to right (a loop per run
// rather than a branch per byte). Words of white outside a run, or of black inside one (an
// inverted page), hold neither and are passed over at once.
int row_runs(const uint8_t* row, int bytes, run_t* out) {
    int starts = 0, ends = 0;
    uint64_t before = 0;  // the pixel before the word, 0 or 1
    auto cut = [&](uint64_t w, int base) {
        uint64_t m = w & ~((w >> 1) | (before << 63));
        while (m) {
            const int at = __builtin_clzll(m);
            out[starts++] = {base + at, 0, 0};
            m &= ~(uint64_t(1) << (63 - at));
        }
        m = ~w & ((w >> 1) | (before << 63));
        while (m) {
            const int at = __builtin_clzll(m);
            out[ends++].x2 = base + at - 1;
            m &= ~(uint64_t(1) << (63 - at));
        }
        before = w & 1;
    };
    const int whole = bytes & ~7;
    int b = 0;
    while (b < whole) {
        const uint64_t w = ocr_pixel_word(row + b);
        if (w == (before ? ~uint64_t(0) : 0)) {
            b = skip_words(row, b + 8, whole, w);
            continue;
        }
        cut(w, b * 8);
        b += 8;
    }
    if (whole < bytes) {
        // The last bytes with white after them, which ends a run still open.
        uint8_t last[8] = {};
        memcpy(last, row + whole, size_t(bytes - whole));
        cut(ocr_pixel_word(last), whole * 8);
    } else if (before) {
        out[ends++].x2 = bytes * 8 - 1;
    }
    return starts;
}

struct labeller {
    // Inputs.
    const uint8_t* region = nullptr;
    int width = 0, height = 0, stride = 0, bytes = 0;
    uint8_t first_mask = 0xFF, last_mask = 0xFF;
    bool keep_single = false;
    bool fixed = false;
    size_t capacity = 0;             // fixed: records of `out`
    ocr_cc_rect* out = nullptr;      // fixed: caller's records
    bool want_bands = false;
    int32_t* map = nullptr;          // working map: > 0 final label, < 0 -(provisional + 1)
    uint16_t* map16 = nullptr;       // the returned map, written band by band

    uint8_t* row = nullptr;
    run_t* prev = nullptr;
    run_t* cur = nullptr;
    int nprev = 0;
    prov_t* prov = nullptr;
    size_t nprov = 0, prov_cap = 0, prov_step = 0;
    wide_t* emit = nullptr;
    size_t nemit = 0, emit_cap = 0, emit_step = 0;
    int32_t* bands = nullptr;
    int nbands = 0;
    int band_y0 = 0, band_minx = 0, band_maxx = 0;

    ~labeller() {
        ocr_mem_free(row, OCR_MEM_HERE);
        ocr_mem_free(prev, OCR_MEM_HERE);
        ocr_mem_free(cur, OCR_MEM_HERE);
        ocr_mem_free(prov, OCR_MEM_HERE);
        ocr_mem_free(emit, OCR_MEM_HERE);
        ocr_mem_free(bands, OCR_MEM_HERE);
    }

    int32_t find(int32_t p) {
        while (prov[p].parent >= 0) {
            const int32_t q = prov[p].parent;
            if (prov[q].parent >= 0) prov[p].parent = prov[q].parent;
            p = q;
        }
        return p;
    }
    void join(int32_t a, int32_t b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (a < b)
            prov[b].parent = a;
        else
            prov[a].parent = b;
    }

    int setup(const ocr_rect* clip) {
        bytes = (width + 7) / 8;
        if (clip) {
            first_mask = uint8_t(0xFFu >> (clip->left % 8));
            if ((clip->right + 1) % 8) last_mask = uint8_t(0xFFu << (8 - (clip->right + 1) % 8));
        }
        // Bits beyond the width are not part of the region.
        if (width % 8) last_mask &= uint8_t(0xFFu << (8 - width % 8));
        const size_t row_runs_max = size_t(bytes) * 4 + 1;
        row = static_cast<uint8_t*>(ocr_mem_malloc(size_t(bytes) + 8, OCR_MEM_HERE));
        prev = static_cast<run_t*>(ocr_mem_malloc(row_runs_max * sizeof(run_t), OCR_MEM_HERE));
        cur = static_cast<run_t*>(ocr_mem_malloc(row_runs_max * sizeof(run_t), OCR_MEM_HERE));
        if (!row || !prev || !cur) return 1;
        prev[0] = {kBeyond, kBeyond, 0};
        if (fixed) {
            prov_cap = capacity * 2 + row_runs_max;
        } else {
            emit_step = std::min<size_t>(size_t(width + height) * 8, 0xFFFF);
            if (emit_step == 0) emit_step = 1;
            emit = static_cast<wide_t*>(ocr_mem_malloc(emit_step * sizeof(wide_t), OCR_MEM_HERE));
            if (!emit) return 1;
            emit_cap = emit_step;
            prov_step = emit_step * 2;
            prov_cap = prov_step + row_runs_max;
        }
        prov = static_cast<prov_t*>(ocr_mem_malloc(prov_cap * sizeof(prov_t), OCR_MEM_HERE));
        if (!prov) return 1;
        if (want_bands) {
            bands = static_cast<int32_t*>(ocr_mem_calloc(size_t(height + 1) / 2 + 2, sizeof(int32_t), OCR_MEM_HERE));
            if (!bands) return 1;
        }
        return 0;
    }


    int flush(int y_end) {
        const size_t first = nemit;
        for (size_t p = 0; p < nprov; ++p) {
            prov_t& c = prov[p];
            if (c.parent < 0) {
                if (!keep_single && c.x1 == c.x2 && c.y1 == c.y2) {
                    c.emitted = -1;
                    continue;
                }
                if (fixed) {
                    if (nemit >= capacity) return 8;
                    ocr_cc_rect& r = out[nemit];
                    r.label = uint16_t(nemit + 1);
                    r.x1 = uint16_t(c.x1);
                    r.y1 = uint16_t(c.y1);
                    r.x2 = uint16_t(c.x2);
                    r.y2 = uint16_t(c.y2);
                    r.attribute = 0;
                    r.work = 0;
                } else {
                    if (nemit == emit_cap && !grow(emit, emit_cap, emit_cap + emit_step)) return 1;
                    emit[nemit] = {c.x1, c.y1, c.x2, c.y2};
                }
                c.emitted = int32_t(nemit++);
            } else {
                const int32_t e = prov[find(int32_t(p))].emitted;
                c.emitted = e;
                if (e < 0) continue;
                if (fixed) {
                    ocr_cc_rect& r = out[e];
                    r.x1 = uint16_t(std::min<int32_t>(r.x1, c.x1));
                    r.y1 = uint16_t(std::min<int32_t>(r.y1, c.y1));
                    r.x2 = uint16_t(std::max<int32_t>(r.x2, c.x2));
                    r.y2 = uint16_t(std::max<int32_t>(r.y2, c.y2));
                } else {
                    wide_t& r = emit[e];
                    r.x1 = std::min(r.x1, c.x1);
                    r.y1 = std::min(r.y1, c.y1);
                    r.x2 = std::max(r.x2, c.x2);
                    r.y2 = std::max(r.y2, c.y2);
                }
            }
        }
        if (bands && (fixed || nemit > first)) bands[nbands++] = int32_t(first);
        if (map) {
            for (int y = band_y0; y < y_end; ++y) {
                int32_t* m = map + size_t(y) * width;
                uint16_t* o = map16 + size_t(y) * width;
                for (int x = 0; x < width; ++x) {
                    int32_t v = m[x];
                    if (v < 0) {
                        const int32_t e = prov[-v - 1].emitted;
                        v = e >= 0 ? e + 1 : 0;
                        m[x] = v;
                    }
                    o[x] = uint16_t(v);
                }
            }
        }
        nprov = 0;
        return 0;
    }

    // Room for `more` components of the next row: 8 when a fixed store is full, 1
    // when memory runs out, else 0.
    int make_room(size_t more) {
        if (fixed) {
            if (nprov > capacity * 2) return 8;
        } else if (nprov + more > prov_cap) {
            if (!grow(prov, prov_cap, std::max(prov_cap + prov_step, nprov + more) + size_t(bytes) * 4)) return 1;
        }
        return 0;
    }

    int run() {
        for (int y = 0; y < height; ++y) {
            const uint8_t* src = region + size_t(y) * stride;
            // A row equal to the one above has the same runs: each run touches only its own
            // run above (runs are at least one white pixel apart), so it joins that run's
            // component and only the component's bottom moves. The runs above stay as they are.
            if (y > 0 && bytes > 0 && memcmp(src, src - stride, size_t(bytes)) == 0) {
                if (nprev == 0) {
                    if (map) {
                        memset(map + size_t(y) * width, 0, size_t(width) * sizeof(int32_t));
                        memset(map16 + size_t(y) * width, 0, size_t(width) * sizeof(uint16_t));
                    }
                    continue;
                }
                if (const int rc = make_room(size_t(nprev))) return rc;
                if (map) memcpy(map + size_t(y) * width, map + size_t(y - 1) * width, size_t(width) * sizeof(int32_t));
                for (int i = 0; i < nprev; ++i) prov[prev[i].comp].y2 = y;
                continue;
            }
            if (bytes > 0) {
                memcpy(row, src, size_t(bytes));
                row[0] &= first_mask;
                row[bytes - 1] &= last_mask;
            }
            const int ncur = bytes > 0 ? row_runs(row, bytes, cur) : 0;
            if (map) {
                memset(map + size_t(y) * width, 0, size_t(width) * sizeof(int32_t));
                if (ncur == 0) memset(map16 + size_t(y) * width, 0, size_t(width) * sizeof(uint16_t));
            }
            if (ncur == 0) {
                if (nprov) {
                    const int rc = flush(y);
                    if (rc) return rc;
                }
                nprev = 0;
                prev[0] = {kBeyond, kBeyond, 0};
                continue;
            }
            if (const int rc = make_room(size_t(ncur))) return rc;
            if (nprov == 0) {
                band_y0 = y;
                band_minx = cur[0].x1;
                band_maxx = cur[ncur - 1].x2;
            } else {
                band_minx = std::min(band_minx, cur[0].x1);
                band_maxx = std::max(band_maxx, cur[ncur - 1].x2);
            }
            // The runs above end in a run beyond every column (written after each row's
            // runs), which stops both scans without a count check.
            cur[ncur] = {kBeyond, kBeyond, 0};
            int j = 0;
            for (int i = 0; i < ncur; ++i) {
                run_t& c = cur[i];
                // 8-connected: a run above touches c when it ends at or after c.x1 - 1 and
                // starts at or before c.x2 + 1.
                const int32_t lo = c.x1 - 1, hi = c.x2 + 1;
                while (prev[j].x2 < lo) ++j;
                int32_t comp;
                if (prev[j].x1 <= hi) {
                    comp = prev[j].comp;
                    prov_t& p = prov[comp];
                    p.x1 = std::min(p.x1, c.x1);
                    p.x2 = std::max(p.x2, c.x2);
                    p.y2 = y;
                    int k = j + 1;
                    for (; prev[k].x1 <= hi; ++k)
                        if (prev[k].comp != comp) join(comp, prev[k].comp);
                    // Of the runs above touching c, only the last can reach the next run.
                    j = k - 1;
                } else {
                    comp = int32_t(nprov++);
                    prov[comp] = {-1, c.x1, y, c.x2, y, -1};
                }
                c.comp = comp;
                if (map) {
                    int32_t* m = map + size_t(y) * width;
                    const int32_t v = -(comp + 1);
                    for (int x = c.x1; x <= c.x2; ++x) m[x] = v;
                }
            }
            std::swap(prev, cur);
            nprev = ncur;
        }
        if (nprov) {
            const int rc = flush(height);
            if (rc) return rc;
        }
        if (bands) bands[nbands] = int32_t(nemit);
        return 0;
    }
};

void clear_outputs(ocr_cc_rect** components, int* count, int* band_count, int32_t** band_table,
                   uint16_t** label_map) {
    if (components) *components = nullptr;
    if (count) *count = 0;
    if (band_count) *band_count = 0;
    if (band_table) *band_table = nullptr;
    if (label_map) *label_map = nullptr;
}

}  // namespace

const clabel_byte_run_entry clabel_byte_runs[256] = {
#define E(i) kRuns.t[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192)
#undef E64
#undef E8
#undef E
};

int clabel_label_components_ex(ocr_cc_rect** components, int* count, const uint8_t* region, uint16_t width,
                               uint16_t height, uint16_t row_distance, int* band_count, int32_t** band_table,
                               const ocr_rect* clip, uint16_t** label_map, int keep) {
    clear_outputs(components, count, band_count, band_table, label_map);
    if (!components || !count) return 8;
    if (!region || height == 0 || width == 0) return 8;
    labeller L;
    L.region = region;
    L.width = width;
    L.height = height;
    L.stride = row_distance;
    L.keep_single = keep == 1;
    L.want_bands = band_count && band_table;
    int32_t* map32 = nullptr;
    uint16_t* map16 = nullptr;
    auto fail = [&](int rc) {
        ocr_mem_free(map32, OCR_MEM_HERE);
        ocr_mem_free(map16, OCR_MEM_HERE);
        return rc;
    };
    int rc = L.setup(clip);
    if (rc) return fail(rc);
    if (label_map) {
        map32 = static_cast<int32_t*>(ocr_mem_malloc(size_t(width) * height * sizeof(int32_t), OCR_MEM_HERE));
        map16 = static_cast<uint16_t*>(ocr_mem_malloc(size_t(width) * height * sizeof(uint16_t), OCR_MEM_HERE));
        if (!map32 || !map16) return fail(1);
        L.map = map32;
        L.map16 = map16;
    }
    rc = L.run();
    if (rc) return fail(rc);
    size_t n = L.nemit;
    if (n == 0) return fail(8);

    // Cap: keep the largest boxes, then renumber in label order.
    const size_t cap = L.keep_single ? 65535 : 32767;
    int32_t* relabel = nullptr;  // old label -> new label (0 dropped), index by old label
    if (n > cap) {
        relabel = static_cast<int32_t*>(ocr_mem_calloc(n + 1, sizeof(int32_t), OCR_MEM_HERE));
        int32_t* order = static_cast<int32_t*>(ocr_mem_malloc(n * sizeof(int32_t), OCR_MEM_HERE));
        if (!relabel || !order) {
            ocr_mem_free(relabel, OCR_MEM_HERE);
            ocr_mem_free(order, OCR_MEM_HERE);
            return fail(1);
        }
        for (size_t i = 0; i < n; ++i) order[i] = int32_t(i);
        const wide_t* e = L.emit;
        auto area = [e](int32_t i) {
            return int64_t(e[i].x2 - e[i].x1 + 1) * int64_t(e[i].y2 - e[i].y1 + 1);
        };
        // Only which ones are kept matters (they keep label order), and the order is total:
        // a partition at the cap picks the same set as a full sort.
        std::nth_element(order, order + cap, order + n, [&](int32_t a, int32_t b) {
            const int64_t aa = area(a), ab = area(b);
            return aa != ab ? aa > ab : a < b;
        });
        for (size_t i = 0; i < cap; ++i) relabel[order[i] + 1] = 1;
        ocr_mem_free(order, OCR_MEM_HERE);
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            if (relabel[i + 1]) {
                L.emit[kept] = L.emit[i];
                relabel[i + 1] = int32_t(++kept);
            }
        }
        if (L.bands) {
            // Entry e (the first index of a band) becomes the number of kept components before it.
            int out = 0;
            for (int b = 0; b <= L.nbands; ++b) {
                const int32_t old = L.bands[b];
                int32_t v = 0;
                if (old > 0) {
                    // relabel is increasing over kept labels: scan back to the last kept one at or before old.
                    int32_t i = old;
                    while (i > 0 && relabel[i] == 0) --i;
                    v = i > 0 ? relabel[i] : 0;
                }
                if (out > 0 && L.bands[out - 1] == v) continue;
                L.bands[out++] = v;
            }
            L.nbands = out - 1;
        }
        n = kept;
    }

    ocr_cc_rect* result = static_cast<ocr_cc_rect*>(ocr_mem_malloc(n * sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (!result) {
        ocr_mem_free(relabel, OCR_MEM_HERE);
        return fail(1);
    }
    for (size_t i = 0; i < n; ++i) {
        const wide_t& w = L.emit[i];
        result[i] = {uint16_t(i + 1), uint16_t(w.x1), uint16_t(w.y1), uint16_t(w.x2), uint16_t(w.y2), 0, 0};
    }
    if (map16) {
        // Written by the flushes; after a cap the kept components are renumbered.
        if (relabel) {
            const size_t cells = size_t(width) * height;
            for (size_t i = 0; i < cells; ++i) {
                const int32_t v = map32[i];
                map16[i] = uint16_t(v > 0 ? relabel[v] : 0);
            }
        }
        *label_map = map16;
        map16 = nullptr;
    }
    ocr_mem_free(relabel, OCR_MEM_HERE);
    ocr_mem_free(map32, OCR_MEM_HERE);
    *components = result;
    *count = int(n);
    if (L.bands) {
        *band_count = L.nbands;
        *band_table = L.bands;
        L.bands = nullptr;
    }
    return 0;
}

int clabel_label_components(ocr_cc_rect** components, int* count, const uint8_t* region, uint16_t width,
                            uint16_t height, uint16_t row_distance, int* band_count, int32_t** band_table,
                            const ocr_rect* clip) {
    return clabel_label_components_ex(components, count, region, width, height, row_distance, band_count,
                                      band_table, clip, nullptr, 0);
}

int clabel_label_components_with_map(ocr_cc_rect** components, int* count, const uint8_t* region, uint16_t width,
                                     uint16_t height, uint16_t row_distance, int* band_count, int32_t** band_table,
                                     const ocr_rect* clip, uint16_t** label_map, int keep) {
    if (label_map) *label_map = nullptr;
    const int rc = clabel_label_components_ex(components, count, region, width, height, row_distance, band_count,
                                              band_table, clip, nullptr, keep);
    if (rc || !label_map) return rc;
    uint16_t* map = static_cast<uint16_t*>(ocr_mem_calloc(size_t(width) * height, 2, OCR_MEM_HERE));
    if (!map) {
        ocr_mem_free(*components, OCR_MEM_HERE);
        if (band_table) ocr_mem_free(*band_table, OCR_MEM_HERE);
        clear_outputs(components, count, band_count, band_table, nullptr);
        return 1;
    }
    // Every box row is painted through a row of pixel masks (0 or 0xFFFF) made a byte at a
    // time, so that both loops run without a branch per pixel and vectorise.
    static const auto masks = [] {
        struct table {
            uint16_t m[256][8];
        } t{};
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k) t.m[b][k] = (b >> (7 - k)) & 1 ? 0xFFFF : 0;
        return t;
    }();
    uint16_t* on = static_cast<uint16_t*>(ocr_mem_malloc((size_t(width) + 16) * 2, OCR_MEM_HERE));
    if (!on) {
        ocr_mem_free(map, OCR_MEM_HERE);
        ocr_mem_free(*components, OCR_MEM_HERE);
        if (band_table) ocr_mem_free(*band_table, OCR_MEM_HERE);
        clear_outputs(components, count, band_count, band_table, nullptr);
        return 1;
    }
    for (int i = 0; i < *count; ++i) {
        const ocr_cc_rect& c = (*components)[i];
        const int b1 = c.x1 >> 3, b2 = c.x2 >> 3;
        for (int y = c.y1; y <= c.y2; ++y) {
            const uint8_t* src = region + size_t(y) * row_distance;
            for (int b = b1; b <= b2; ++b) memcpy(on + 8 * (b - b1), masks.m[src[b]], 16);
            const uint16_t* e = on + (c.x1 - 8 * b1);
            uint16_t* m = map + size_t(y) * width + c.x1;
            const uint16_t label = c.label;
            for (int x = 0; x <= c.x2 - c.x1; ++x) m[x] = uint16_t((m[x] & ~e[x]) | (label & e[x]));
        }
    }
    ocr_mem_free(on, OCR_MEM_HERE);
    *label_map = map;
    return 0;
}

namespace {
int label_fixed(ocr_cc_rect* records, size_t capacity, int* found, const uint8_t* region, uint16_t width,
                uint16_t height, uint16_t row_distance, int* band_count, int32_t** band_table, const ocr_rect* clip) {
    if (band_count) *band_count = 0;
    if (band_table) *band_table = nullptr;
    *found = 0;
    if (!region || height == 0 || width == 0) return 0;
    labeller L;
    L.region = region;
    L.width = width;
    L.height = height;
    L.stride = row_distance;
    L.fixed = true;
    L.capacity = capacity;
    L.out = records;
    L.want_bands = band_count && band_table;
    int rc = L.setup(clip);
    if (!rc) rc = L.run();
    if (rc) return rc;
    *found = int(L.nemit);
    if (L.bands) {
        *band_count = L.nbands;
        *band_table = L.bands;
        L.bands = nullptr;
    }
    return 0;
}
}  // namespace

int clabel_label_components_fixed(ocr_cc_rect** components, int* count, const uint8_t* region, uint16_t width,
                                  uint16_t height, uint16_t row_distance, int* band_count, int32_t** band_table,
                                  const ocr_rect* clip) {
    clear_outputs(components, count, band_count, band_table, nullptr);
    if (!components || !count) return 8;
    constexpr size_t kCapacity = 0x60000;
    auto* table = static_cast<ocr_cc_rect*>(ocr_mem_malloc(kCapacity * sizeof(ocr_cc_rect), OCR_MEM_HERE));
    if (!table) return 1;
    int found = 0;
    int rc = label_fixed(table, kCapacity, &found, region, width, height, row_distance, band_count, band_table, clip);
    if (rc == 0 && found == 0) rc = 8;
    if (rc) {
        ocr_mem_free(table, OCR_MEM_HERE);
        if (band_table) ocr_mem_free(*band_table, OCR_MEM_HERE);
        clear_outputs(components, count, band_count, band_table, nullptr);
        return rc;
    }
    void* shrunk = ocr_mem_realloc(table, size_t(found) * sizeof(ocr_cc_rect), OCR_MEM_HERE);
    *components = shrunk ? static_cast<ocr_cc_rect*>(shrunk) : table;
    *count = found;
    return 0;
}

int clabel_label_components_simple(const uint8_t* region, uint16_t width, uint16_t height, uint16_t row_distance,
                                   int* count, ocr_cc_rect* components, int* band_count, int32_t** band_table,
                                   const ocr_rect* clip) {
    if (!count || *count < 0 || (!components && *count > 0)) {
        if (band_count) *band_count = 0;
        if (band_table) *band_table = nullptr;
        return 8;
    }
    int found = 0;
    const int rc = label_fixed(components, size_t(*count), &found, region, width, height, row_distance, band_count,
                               band_table, clip);
    if (rc) {
        if (band_table) ocr_mem_free(*band_table, OCR_MEM_HERE);
        if (band_count) *band_count = 0;
        if (band_table) *band_table = nullptr;
        return rc;
    }
    *count = found;
    return 0;
}
