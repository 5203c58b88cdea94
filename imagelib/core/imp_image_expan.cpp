// Dilation of 1-bit images: the square, the cross, horizontal and vertical segments and
// the corner square. Spreading by n is done by doubling: a union of shifts by 1, 2, 4 ...
// pixels or rows, so the cost grows with log n, not with n.
#include <algorithm>
#include <memory>

#include "imp_internal.h"

namespace {

// Common checks of the dilation helpers; false when nothing is to be done.
bool helper_checks(const CImpImage& im, int n) {
    if (im.width < 0 || im.height < 0 || !im.img || n < 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    return im.width > 0 && im.height > 0 && n > 0;
}

// One row as native words between `pad` zero words on either side, so that shifts by up
// to the row's length read zeros from beyond it.
class BitStream {
public:
    BitStream(LONG bytes) : bytes_(bytes), nw_((bytes + 3) / 4), pad_(nw_ + 1) {
        const size_t total = (size_t)(nw_ + 2 * pad_);
        a_.reset(new (std::nothrow) uint32_t[total]());
        b_.reset(new (std::nothrow) uint32_t[total]());
        if (!a_ || !b_) IMP_RAISE(IMP_ERR_NO_MEMORY);
    }

    LONG bits() const { return bytes_ * 8; }

    void load(const BYTE* row) {
        uint32_t* w = a_.get() + pad_;
        const LONG full = bytes_ / 4;
        for (LONG i = 0; i < full; i++) w[i] = imp::load_be32(row + 4 * (size_t)i);
        if (full < nw_) {
            uint32_t v = 0;
            for (LONG k = 0; k < bytes_ - 4 * full; k++) v |= (uint32_t)row[4 * full + k] << (24 - 8 * k);
            w[full] = v;
        }
    }

    void store(BYTE* row) const {
        const uint32_t* w = a_.get() + pad_;
        const LONG full = bytes_ / 4;
        for (LONG i = 0; i < full; i++) imp::store_be32(row + 4 * (size_t)i, w[i]);
        for (LONG k = 0; k < bytes_ - 4 * full; k++) row[4 * full + k] = (BYTE)(w[full] >> (24 - 8 * k));
    }

    // Every black pixel also covers the `right` pixels after it and the `left` before it.
    void spread(LONG left, LONG right) {
        spread_one(right, true);
        spread_one(left, false);
    }

private:
    void spread_one(LONG n, bool toRight) {
        if (n > bits()) n = bits();
        LONG covered = 0;
        while (covered < n) {
            const LONG k = std::min(covered + 1, n - covered);
            or_shifted(k, toRight);
            covered += k;
        }
    }

    // b = a | (a shifted by k pixels), then b becomes a.
    void or_shifted(LONG k, bool toRight) {
        const uint32_t* __restrict a = a_.get() + pad_;
        uint32_t* __restrict b = b_.get() + pad_;
        const LONG q = k / 32;
        const unsigned r = (unsigned)(k & 31);
        if (toRight) {
            const uint32_t* s = a - q;
            if (r == 0) {
                for (LONG i = 0; i < nw_; i++) b[i] = a[i] | s[i];
            } else {
                for (LONG i = 0; i < nw_; i++) b[i] = a[i] | (s[i] >> r) | (s[i - 1] << (32 - r));
            }
        } else {
            const uint32_t* s = a + q;
            if (r == 0) {
                for (LONG i = 0; i < nw_; i++) b[i] = a[i] | s[i];
            } else {
                for (LONG i = 0; i < nw_; i++) b[i] = a[i] | (s[i] << r) | (s[i + 1] >> (32 - r));
            }
        }
        // Bits pushed past the end of the stream are lost.
        if (bytes_ & 3) b[nw_ - 1] &= ~(0xFFFFFFFFu >> (8 * (bytes_ & 3)));
        std::swap(a_, b_);
    }

    LONG bytes_, nw_, pad_;
    std::unique_ptr<uint32_t[]> a_, b_;
};

void spread_rows(CImpImage& im, LONG bytes, LONG left, LONG right) {
    BitStream row(bytes);
    for (LONG y = 0; y < im.height; y++) {
        row.load(im.lp(y));
        row.spread(left, right);
        row.store(im.lp(y));
    }
}

// Every black pixel also covers the `down` rows below it and the `up` rows above it, over
// the first `bytes` bytes of every row.
void spread_columns(CImpImage& im, size_t bytes, LONG up, LONG down) {
    const LONG H = im.height;
    if (down > H) down = H;
    if (up > H) up = H;
    for (LONG covered = 0; covered < down;) {
        const LONG k = std::min(covered + 1, down - covered);
        for (LONG y = H - 1; y >= k; y--) imp::op_span(im.lp(y), im.lp(y - k), bytes, [](BYTE d, BYTE s) { return (BYTE)(d | s); });
        covered += k;
    }
    for (LONG covered = 0; covered < up;) {
        const LONG k = std::min(covered + 1, up - covered);
        for (LONG y = 0; y + k < H; y++) imp::op_span(im.lp(y), im.lp(y + k), bytes, [](BYTE d, BYTE s) { return (BYTE)(d | s); });
        covered += k;
    }
}

}  // namespace

CImpImage& CImpImage::Expand(int n, const char* kind) {
    if (!img || m_bitcnt != 1) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (kind) {
        switch (kind[0]) {
        case 'h': return hExpand(n);
        case 'k': return kExpand(n);
        case 'v': return vExpand(n);
        default: IMP_RAISE(IMP_ERR_INVALID_ARG);
        }
    }
    StandAlone(this);
    if (n <= 0) return *this;
    // n passes of the 3 x 3 square are the square of side 2n + 1, over the words that hold
    // pixels.
    const LONG words = (width + 31) / 32;
    spread_rows(*this, words * 4, n, n);
    spread_columns(*this, (size_t)words * 4, n, n);
    return *this;
}

CImpImage& CImpImage::hExpand(int n) {
    StandAlone(this);
    if (!helper_checks(*this, n)) return *this;
    spread_rows(*this, (width + 7) / 8, n, n);
    return *this;
}

CImpImage& CImpImage::vExpand(int n) {
    StandAlone(this);
    if (!helper_checks(*this, n) || xbyte < 4) return *this;
    spread_columns(*this, (size_t)(xbyte / 4) * 4, n, n);
    return *this;
}

CImpImage& CImpImage::kExpand(int n) {
    StandAlone(this);
    if (!helper_checks(*this, n)) return *this;
    spread_rows(*this, (width + 7) / 8, n, 0);
    spread_columns(*this, (size_t)(width + 7) / 8, n, 0);
    return *this;
}

CImpImage& CImpImage::Expand4(int n) {
    if (m_bitcnt != 1) throw CImpException(IMP_ERR_INVALID_ARG, __LINE__, "%s: bpp != 1", "Expand4");
    StandAlone(this);
    if (!helper_checks(*this, n)) return *this;
    const LONG nw = xbyte / 4;
    const size_t stride = (size_t)nw + 2;
    std::unique_ptr<uint32_t[]> block(new (std::nothrow) uint32_t[stride * 3]());
    if (!block) IMP_RAISE(IMP_ERR_NO_MEMORY);
    for (int it = 0; it < n; it++) {
        // Rows before this pass: the one above and the current one; the one below is read
        // from the image, which is rewritten only up to the current row.
        uint32_t* up = block.get();
        uint32_t* cur = up + stride;
        uint32_t* down = cur + stride;
        std::memset(up, 0, stride * sizeof(uint32_t));
        for (LONG i = 0; i < nw; i++) cur[i + 1] = imp::load_be32(lp(0) + 4 * (size_t)i);
        for (LONG y = 0; y < height; y++) {
            if (y + 1 < height) {
                for (LONG i = 0; i < nw; i++) down[i + 1] = imp::load_be32(lp(y + 1) + 4 * (size_t)i);
            } else {
                std::memset(down, 0, stride * sizeof(uint32_t));
            }
            BYTE* row = lp(y);
            for (LONG i = 1; i <= nw; i++) {
                const uint32_t c = cur[i];
                const uint32_t v = c | (c >> 1) | (cur[i - 1] << 31) | (c << 1) | (cur[i + 1] >> 31) | up[i] | down[i];
                imp::store_be32(row + 4 * (size_t)(i - 1), v);
            }
            uint32_t* t = up;
            up = cur;
            cur = down;
            down = t;
            down[0] = down[nw + 1] = 0;
        }
    }
    return *this;
}
