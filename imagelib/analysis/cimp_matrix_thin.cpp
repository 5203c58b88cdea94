// Thinning by table-driven parallel deletion. Each sub-iteration decides every black
// pixel on the image as it stood when the sub-iteration began: the deletions of a row are
// held back until the row below has been examined, so two rows of pending changes are all
// the extra memory needed.
//
// A pixel's decision depends only on its neighbour code and on the sub-iteration's kind.
// A word whose 3 x 3 word neighbourhood did not change during the two previous
// sub-iterations therefore gets the same answer as two sub-iterations before, which
// deleted nothing in it: such words are passed over, which leaves the result unchanged.
#include <strings.h>

#include <cstdlib>
#include <vector>

#include "cimp_matrix_internal.h"
#include "cimp_matrix_tables.h"

namespace CImpMatrix {

namespace {

using cimp_matrix::fail;
using cimp_matrix::Table;

const Table* deletion_table(const char* method) {
    if (!method || strcasecmp(method, "deutsch") == 0) return &cimp_matrix::kDeutsch;
    if (strcasecmp(method, "zhang_and_suen") == 0) return &cimp_matrix::kZhangSuen;
    if (strcasecmp(method, "tamura") == 0) return &cimp_matrix::kTamura;
    fail(IMP_ERR_INVALID_ARG, __LINE__);
}

struct Change {
    LONG word;
    uint32_t value;
};

// The pending changes of one row, in a block that the caller frees.
struct RowChanges {
    Change* items = nullptr;
    LONG count = 0;
};

class Thinner {
public:
    Thinner(CImpImage& image, const Table& table) : im_(image), tab_(table) {
        words_ = cimp_matrix::last_word(im_) + 1;
        rows_ = im_.height;
        const size_t cells = (size_t)words_ * (size_t)rows_;
        // Changes of the last two sub-iterations: bit 0 the latest, bit 1 the one before.
        // Everything counts as changed before the first two.
        hist_ = static_cast<uint8_t*>(std::malloc(cells + 2 * (size_t)words_ + (size_t)rows_));
        for (int i = 0; i < 2; i++) pending_[i].items = static_cast<Change*>(std::malloc(sizeof(Change) * (size_t)words_));
        if (!hist_ || !pending_[0].items || !pending_[1].items) {
            release();
            cimp_matrix::out_of_memory();
        }
        need_ = hist_ + cells;
        vert_ = need_ + words_;
        rowHist_ = vert_ + words_;
        std::memset(hist_, 3, cells);
        std::memset(rowHist_, 3, (size_t)rows_);
    }
    ~Thinner() { release(); }

    void run() {
        if (rows_ < 3) return;
        unsigned mask = 1;
        for (;;) {
            const bool changed = sub_iteration(mask);
            age();
            mask ^= 3;
            if (!changed) break;
        }
    }

private:
    Thinner(const Thinner&) = delete;
    Thinner& operator=(const Thinner&) = delete;

    void release() {
        std::free(hist_);
        std::free(pending_[0].items);
        std::free(pending_[1].items);
        hist_ = nullptr;
        pending_[0].items = pending_[1].items = nullptr;
    }

    uint32_t load(LONG y, LONG w) const { return imp::load_be32(im_.lp(y) + 4 * (ptrdiff_t)w); }

    // The words of row y to examine: those with a change in their neighbourhood.
    bool row_needed(LONG y) const { return (rowHist_[y - 1] | rowHist_[y] | rowHist_[y + 1]) != 0; }

    void mark_needed(LONG y) {
        const uint8_t* h0 = hist_ + (size_t)(y - 1) * words_;
        const uint8_t* h1 = h0 + words_;
        const uint8_t* h2 = h1 + words_;
        for (LONG w = 0; w < words_; w++) vert_[w] = h0[w] | h1[w] | h2[w];
        for (LONG w = 0; w < words_; w++) {
            uint8_t v = vert_[w];
            if (w > 0) v |= vert_[w - 1];
            if (w + 1 < words_) v |= vert_[w + 1];
            need_[w] = v;
        }
    }

    // Deletes, in a copy of row y's words, every black pixel whose code the table marks.
    void examine_row(LONG y, unsigned mask, RowChanges& out) {
        out.count = 0;
        const BYTE* ra = im_.lp(y - 1);
        const BYTE* rc = im_.lp(y);
        const BYTE* rb = im_.lp(y + 1);
        const LONG last = words_ - 1;
        for (LONG w = 0; w <= last; w++) {
            const uint32_t c = imp::load_be32(rc + 4 * w);
            if (c == 0 || !need_[w]) continue;
            const uint32_t a = imp::load_be32(ra + 4 * w), b = imp::load_be32(rb + 4 * w);
            // 34-column windows: the column left of the word at bit 33, the word's columns
            // at 32 .. 1, the column right of it at bit 0. Outside the row reads white.
            uint64_t wa = (uint64_t)a << 1, wc = (uint64_t)c << 1, wb = (uint64_t)b << 1;
            if (w > 0) {
                wa |= (uint64_t)(ra[4 * w - 1] & 1) << 33;
                wc |= (uint64_t)(rc[4 * w - 1] & 1) << 33;
                wb |= (uint64_t)(rb[4 * w - 1] & 1) << 33;
            }
            if (w < last) {
                wa |= ra[4 * w + 4] >> 7;
                wc |= rc[4 * w + 4] >> 7;
                wb |= rb[4 * w + 4] >> 7;
            }
            uint32_t keep = c, left = c;
            while (left) {
                const unsigned k = (unsigned)__builtin_clz(left);
                const unsigned sh = 31 - k;
                const unsigned ta = (unsigned)(wa >> sh) & 7u, tc = (unsigned)(wc >> sh) & 7u,
                               tb = (unsigned)(wb >> sh) & 7u;
                const unsigned code = ta << 5 | (tc & 4u) << 2 | (tc & 1u) << 3 | tb;
                const uint32_t bit = 0x80000000u >> k;
                if (tab_[code] & mask) keep &= ~bit;
                left &= ~bit;
            }
            if (keep != c) out.items[out.count++] = {w, keep};
        }
    }

    void apply(LONG y, const RowChanges& ch) {
        if (ch.count == 0) return;
        BYTE* row = im_.lp(y);
        uint8_t* h = hist_ + (size_t)y * words_;
        for (LONG i = 0; i < ch.count; i++) {
            imp::store_be32(row + 4 * ch.items[i].word, ch.items[i].value);
            h[ch.items[i].word] |= 4;
        }
        rowHist_[y] |= 4;
    }

    bool sub_iteration(unsigned mask) {
        bool changed = false;
        const LONG last = rows_ - 2;
        for (LONG y = 1; y <= last; y++) {
            RowChanges& cur = pending_[y & 1];
            cur.count = 0;
            if (row_needed(y)) {
                mark_needed(y);
                examine_row(y, mask, cur);
                changed = changed || cur.count > 0;
            }
            if (y > 1) apply(y - 1, pending_[(y - 1) & 1]);
            if (y == last) apply(y, cur);
        }
        return changed;
    }

    // Shifts the change history by one sub-iteration (bit 2 holds the one just done).
    void age() {
        const size_t cells = (size_t)words_ * (size_t)rows_;
        for (size_t i = 0; i < cells; i++) hist_[i] = (uint8_t)((hist_[i] >> 1) & 3);
        for (LONG y = 0; y < rows_; y++) rowHist_[y] = (uint8_t)((rowHist_[y] >> 1) & 3);
    }

    CImpImage& im_;
    const Table& tab_;
    LONG words_ = 0;
    LONG rows_ = 0;
    uint8_t* hist_ = nullptr;
    uint8_t* need_ = nullptr;
    uint8_t* vert_ = nullptr;
    uint8_t* rowHist_ = nullptr;
    RowChanges pending_[2];
};

}  // namespace

void Thinning(CImpImage& dst, const CImpImage& src, const char* method) {
    if (!cimp_matrix::is_bitmap(src)) fail(IMP_ERR_INVALID_ARG, __LINE__);
    const Table* table = deletion_table(method);

    CImpImage work = src.Copy();
    cimp_matrix::clear_padding(work);
    const LONG r = work.width - 1, b = work.height - 1;
    work.Line(0, 0, r, 0, 0, 1, 0);
    work.Line(0, b, r, b, 0, 1, 0);
    work.Line(0, 0, 0, b, 0, 1, 0);
    work.Line(r, 0, r, b, 0, 1, 0);
    {
        Thinner t(work, *table);
        t.run();
    }
    dst.Set(work);
}

}  // namespace CImpMatrix
