// Rows are scanned top to bottom as lists of runs. A run that touches a run of the row
// above joins its provisional label; labels that meet later are united (the larger root
// points to the smaller one). An empty row ends a band: its labels become final components
// and all band state is dropped, so memory follows the largest band, not the page.
#include <stdint.h>
#include <string.h>

#include <new>
#include <utility>

#include "clabel.h"
#include "memcorewrapper.h"

namespace clabel_detail {

// A growable array in engine blocks.
template <class T>
struct Grow {
    T* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    bool reserve(size_t n) {
        if (n <= capacity) return true;
        size_t c = capacity ? capacity : 16;
        while (c < n) c *= 2;
        // A fresh block and a copy: a reallocation would zero-fill what is written anyway.
        T* p = static_cast<T*>(ocr_mem_malloc(c * sizeof(T), OCR_MEM_HERE));
        if (!p) return false;
        if (size) memcpy(p, data, size * sizeof(T));
        ocr_mem_free(data, OCR_MEM_HERE);
        data = p;
        capacity = c;
        return true;
    }
    bool push(const T& v) {
        if (!reserve(size + 1)) return false;
        data[size++] = v;
        return true;
    }
    void release() {
        if (data) ocr_mem_free(data, OCR_MEM_HERE);
        data = nullptr;
        size = capacity = 0;
    }
};

struct RowRun {
    int xs;
    int xe;
    int label;  // -1 until the run has one
};

// A provisional label: its parent (-1 for a root), box and list of runs in the band pool.
struct Label {
    int parent;
    int xmin, xmax, ymin, ymax;
    int head, tail;
    int count;
    int component;  // index of the component it lands in, while the band is flushed
};

struct PoolRun {
    CLABELRUN run;
    int next;
};

}  // namespace clabel_detail

using namespace clabel_detail;

// The work arrays, which outlive one labelling when a workspace is reused.
struct ClabelWorkspace::Arrays {
    Grow<CLABELCOMP> components;  // the components found so far, before the exact copy
    Grow<Label> labels;           // the band's provisional labels
    Grow<PoolRun> pool;           // the band's runs
    Grow<RowRun> prev, cur;       // runs of the row above and of this row
    Grow<int> totals;             // run counts of the band's components while it is flushed

    void release() {
        components.release();
        labels.release();
        pool.release();
        prev.release();
        cur.release();
        totals.release();
    }
};

namespace {

class Labeller {
public:
    Labeller(ClabelWorkspace::Arrays& arrays, bool eight, const BYTE* image, int width, int height, int pitch)
        : components_(arrays.components),
          labels_(arrays.labels),
          pool_(arrays.pool),
          prev_(arrays.prev),
          cur_(arrays.cur),
          totals_(arrays.totals),
          eight_(eight),
          image_(image),
          width_(static_cast<WORD>(width)),
          height_(static_cast<WORD>(height)),
          pitch_(pitch),
          bytes_((static_cast<int>(width_) + 7) / 8) {
        components_.size = labels_.size = pool_.size = prev_.size = cur_.size = 0;
    }
    // Whatever was not handed over goes; the work arrays stay for the next labelling.
    ~Labeller() {
        for (size_t i = 0; i < components_.size; ++i) ocr_mem_free(components_.data[i].runs, OCR_MEM_HERE);
        components_.size = 0;
        bands_.release();
    }

    int run(CLABELCOMP** records, WORD* count, int* bandCount, int** bandStarts) {
        int rc = scan();
        if (rc != CLABEL_OK) return rc;
        if (components_.size == 0) return CLABEL_NONE;
        // Hand over an array of exactly the count found, copying no more than the old block
        // holds.
        const size_t n = components_.size;
        CLABELCOMP* exact = static_cast<CLABELCOMP*>(ocr_mem_calloc(n, sizeof(CLABELCOMP), OCR_MEM_HERE));
        if (!exact || !bands_.push(static_cast<int>(n))) {
            ocr_mem_free(exact, OCR_MEM_HERE);
            return CLABEL_NO_MEMORY;
        }
        size_t bytes = n * sizeof(CLABELCOMP);
        const size_t held = ocr_mem_msize(components_.data, OCR_MEM_HERE);
        if (held < bytes) bytes = held;
        memcpy(exact, components_.data, bytes);
        components_.size = 0;
        *records = exact;
        *count = static_cast<WORD>(n);
        *bandCount = static_cast<int>(bands_.size) - 1;
        *bandStarts = bands_.data;
        bands_.data = nullptr;
        return CLABEL_OK;
    }

private:
    int scan() {
        const size_t maxRuns = 4 * static_cast<size_t>(bytes_) + 1;
        if (!prev_.reserve(maxRuns) || !cur_.reserve(maxRuns)) return CLABEL_NO_MEMORY;
        prev_.size = 0;
        for (int y = 0; y < height_; ++y) {
            const BYTE* row = image_ + static_cast<ptrdiff_t>(y) * pitch_;
            if (rowIsEmpty(row)) {
                if (labels_.size) {
                    const int rc = flushBand();
                    if (rc != CLABEL_OK) return rc;
                }
                prev_.size = 0;
                continue;
            }
            if (labels_.size > static_cast<size_t>(kClabelMaxBandLabels)) return CLABEL_NONE;
            rowRuns(row, &cur_);
            const int rc = connect(static_cast<WORD>(y));
            if (rc != CLABEL_OK) return rc;
            std::swap(prev_, cur_);
        }
        if (labels_.size) return flushBand();
        return CLABEL_OK;
    }

    // Compared with zero a machine word at a time.
    bool rowIsEmpty(const BYTE* row) const {
        uint64_t any = 0;
        int i = 0;
        for (; i + 8 <= bytes_; i += 8) {
            uint64_t v;
            memcpy(&v, row + i, 8);
            any |= v;
        }
        for (; i < bytes_; ++i) any |= row[i];
        return any == 0;
    }

    // The row eight bytes at a time, as a word whose top bit is the first pixel: the bits
    // where a pixel differs from the one before it (the row starts white) are where runs start
    // and end, taken one by one from the top; a word with none (white outside a run, black
    // inside one) is passed at once. The last word's missing bytes read white, which ends a
    // run still open at the row's last pixel.
    void rowRuns(const BYTE* row, Grow<RowRun>* out) const {
        RowRun* runs = out->data;
        size_t count = 0;
        int start = 0;
        uint64_t last = 0;  // the previous pixel, in the top bit
        for (int i = 0; i < bytes_; i += 8) {
            uint64_t word = 0;
            if (i + 8 <= bytes_) {
                memcpy(&word, row + i, 8);
            } else {
                BYTE tail[8] = {};
                memcpy(tail, row + i, static_cast<size_t>(bytes_ - i));
                memcpy(&word, tail, 8);
            }
            word = __builtin_bswap64(word);
            uint64_t changes = word ^ ((word >> 1) | last);
            last = word << 63;
            const int base = 8 * i;
            while (changes) {
                const int at = __builtin_clzll(changes);
                changes &= ~(UINT64_C(0x8000000000000000) >> at);
                if ((word << at) >> 63) {
                    start = base + at;
                } else {
                    runs[count++] = RowRun{start, base + at - 1, -1};
                }
            }
        }
        if (last) runs[count++] = RowRun{start, 8 * bytes_ - 1, -1};
        out->size = count;
    }

    bool touches(const RowRun& upper, const RowRun& lower) const {
        return eight_ ? !(upper.xe + 1 < lower.xs || lower.xe + 1 < upper.xs) : !(upper.xe < lower.xs || lower.xe < upper.xs);
    }

    int connect(WORD y) {
        RowRun* p = prev_.data;
        RowRun* c = cur_.data;
        const size_t np = prev_.size, nc = cur_.size;
        size_t i = 0, j = 0;
        const int reach = eight_ ? 1 : 0;
        while (i < np && j < nc) {
            if (p[i].xe + reach < c[j].xs) {  // the run above ends before this one begins
                ++i;
                continue;
            }
            if (c[j].xe + reach < p[i].xs) {  // this run ends before the one above begins
                if (c[j].label < 0) {
                    const int rc = newLabel(&c[j], y);
                    if (rc != CLABEL_OK) return rc;
                }
                ++j;
                continue;
            }
            if (c[j].label < 0) {
                const int rc = join(p[i].label, &c[j], y);
                if (rc != CLABEL_OK) return rc;
            } else if (c[j].label != p[i].label) {
                unite(c[j].label, p[i].label);
            }
            if (p[i].xe < c[j].xe)
                ++i;
            else
                ++j;
        }
        for (; j < nc; ++j) {
            if (c[j].label >= 0) continue;
            const int rc = newLabel(&c[j], y);
            if (rc != CLABEL_OK) return rc;
        }
        return CLABEL_OK;
    }

    int appendRun(int label, const RowRun& r, WORD y) {
        Label& l = labels_.data[label];
        if (l.count >= kClabelMaxRuns) return CLABEL_NONE;
        // Written field by field in place: a record put together on the stack and copied
        // would be read back as a whole before its narrow stores reach it.
        if (!pool_.reserve(pool_.size + 1)) return CLABEL_NO_MEMORY;
        PoolRun& run = pool_.data[pool_.size++];
        run.run.row = y;
        run.run.xs = static_cast<WORD>(r.xs);
        run.run.xe = static_cast<WORD>(r.xe);
        run.run.pad = 0;
        run.run.label = label;
        run.next = -1;
        const int at = static_cast<int>(pool_.size - 1);
        if (l.count == 0)
            l.head = at;
        else
            pool_.data[l.tail].next = at;
        l.tail = at;
        ++l.count;
        return CLABEL_OK;
    }

    int newLabel(RowRun* r, WORD y) {
        if (!labels_.reserve(labels_.size + 1)) return CLABEL_NO_MEMORY;
        Label& l = labels_.data[labels_.size++];
        l.parent = -1;
        l.xmin = r->xs;
        l.xmax = r->xe;
        l.ymin = l.ymax = y;
        l.head = l.tail = -1;
        l.count = 0;
        l.component = 0;
        r->label = static_cast<int>(labels_.size - 1);
        return appendRun(r->label, *r, y);
    }

    int join(int label, RowRun* r, WORD y) {
        Label& l = labels_.data[label];
        if (r->xs < l.xmin) l.xmin = r->xs;
        if (r->xe > l.xmax) l.xmax = r->xe;
        l.ymax = y;
        r->label = label;
        return appendRun(label, *r, y);
    }

    int root(int label) {
        Label* l = labels_.data;
        while (l[label].parent >= 0) {
            const int parent = l[label].parent;
            if (l[parent].parent >= 0) l[label].parent = l[parent].parent;  // halve the path
            label = parent;
        }
        return label;
    }

    void unite(int a, int b) {
        a = root(a);
        b = root(b);
        if (a == b) return;
        if (a < b)
            labels_.data[b].parent = a;
        else
            labels_.data[a].parent = b;
    }

    // The band's labels in creation order: a root opens the next component; a merged label
    // adds its box and runs to its root's component, which an earlier root opened.
    int flushBand() {
        const size_t first = components_.size;
        Label* l = labels_.data;
        const int n = static_cast<int>(labels_.size);
        if (!totals_.reserve(static_cast<size_t>(n))) return CLABEL_NO_MEMORY;
        int* total = totals_.data;
        for (int i = 0; i < n; ++i) {
            if (l[i].parent < 0) {
                if (components_.size >= static_cast<size_t>(kClabelMaxComponents)) return CLABEL_NONE;
                CLABELCOMP rec{};
                rec.label = static_cast<WORD>(components_.size + 1);
                rec.xmin = static_cast<WORD>(l[i].xmin);
                rec.xmax = static_cast<WORD>(l[i].xmax);
                rec.ymin = static_cast<WORD>(l[i].ymin);
                rec.ymax = static_cast<WORD>(l[i].ymax);
                if (!components_.push(rec)) return CLABEL_NO_MEMORY;
                l[i].component = static_cast<int>(components_.size - 1);
                total[l[i].component - first] = l[i].count;
            } else {
                const int c = l[root(i)].component;
                l[i].component = c;
                CLABELCOMP& rec = components_.data[c];
                if (l[i].xmin < rec.xmin) rec.xmin = static_cast<WORD>(l[i].xmin);
                if (l[i].ymin < rec.ymin) rec.ymin = static_cast<WORD>(l[i].ymin);
                if (l[i].xmax > rec.xmax) rec.xmax = static_cast<WORD>(l[i].xmax);
                if (l[i].ymax > rec.ymax) rec.ymax = static_cast<WORD>(l[i].ymax);
                total[c - first] += l[i].count;
                if (total[c - first] > kClabelMaxRuns) return CLABEL_NONE;
            }
        }
        CLABELCOMP* comps = components_.data;
        for (size_t c = first; c < components_.size; ++c) {
            // A failed allocation here is a failure, never an empty band.
            comps[c].runs = static_cast<CLABELRUN*>(
                ocr_mem_malloc(static_cast<size_t>(total[c - first]) * sizeof(CLABELRUN), OCR_MEM_HERE));
            if (!comps[c].runs) return CLABEL_NO_MEMORY;
        }
        for (int i = 0; i < n; ++i) {
            CLABELCOMP& rec = comps[l[i].component];
            for (int at = l[i].head; at >= 0; at = pool_.data[at].next) rec.runs[rec.runCount++] = pool_.data[at].run;
        }
        if (!bands_.push(static_cast<int>(first))) return CLABEL_NO_MEMORY;
        labels_.size = 0;
        pool_.size = 0;
        return CLABEL_OK;
    }

    Grow<CLABELCOMP>& components_;
    Grow<Label>& labels_;
    Grow<PoolRun>& pool_;
    Grow<RowRun>& prev_;
    Grow<RowRun>& cur_;
    Grow<int>& totals_;
    const bool eight_;
    const BYTE* image_;
    const WORD width_;
    const WORD height_;
    const int pitch_;
    const int bytes_;
    Grow<int> bands_;  // handed over with the records
};

}  // namespace

ClabelWorkspace::~ClabelWorkspace() {
    if (!arrays_) return;
    arrays_->release();
    arrays_->~Arrays();
    ocr_mem_free(arrays_, OCR_MEM_HERE);
}

int ClabelWorkspace::label(bool eightConnected, CLABELCOMP** records, WORD* count, const BYTE* image, int width,
                           int height, int pitch, int* bandCount, int** bandStarts) {
    *records = nullptr;
    *count = 0;
    if (bandCount) *bandCount = 0;
    if (bandStarts) *bandStarts = nullptr;
    if (!arrays_) {
        void* block = ocr_mem_malloc(sizeof(Arrays), OCR_MEM_HERE);
        if (!block) return CLABEL_NO_MEMORY;
        arrays_ = new (block) Arrays();
    }
    int bands = 0;
    int* starts = nullptr;
    Labeller labeller(*arrays_, eightConnected, image, width, height, pitch);
    const int rc = labeller.run(records, count, &bands, &starts);
    if (rc != CLABEL_OK) return rc;
    if (bandCount) *bandCount = bands;
    if (bandStarts)
        *bandStarts = starts;
    else
        ocr_mem_free(starts, OCR_MEM_HERE);
    return CLABEL_OK;
}

void clabel_free(CLABELCOMP* records, WORD count, int* bandStarts) {
    if (records)
        for (WORD i = 0; i < count; ++i) ocr_mem_free(records[i].runs, OCR_MEM_HERE);
    ocr_mem_free(records, OCR_MEM_HERE);
    ocr_mem_free(bandStarts, OCR_MEM_HERE);
}
