// The work of the run-length tables, written once for CRunlen32 and CRunlen. The two
// classes differ only in the width of their run coordinates and in the source names of
// their errors; each public member is a one-line call into Ops<Table>.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ImpRunlen.h"
#include "imp_internal.h"

namespace runlen {

// Turns 1-bit image rows into runs of set pixels and works on the table that holds them. Scans and
// add_runlen fill the run array; make_runlen or make_rnp builds an index with one entry per row of
// rect and a last one for the total; Labeling then links the indexed runs into components. Index
// entries, links and labels are plain pointers into the other arrays, so a step that moves or
// reorders runs has to drop or remake them. Scan helpers return error codes, which the functions
// above them raise as CImpException.
template <class Tab>
struct Traits;

template <>
struct Traits<CRunlen32> {
    typedef RUNLENGTH32 Run;
    typedef RUNLENPTR32 Ptr;
    typedef RUNLINK32 Link;
    typedef RUNLABEL32 Label;
    typedef LONG Coord;
    // Switches the range checks off: fits accepts any value and Offset skips its checking pass.
    static constexpr bool narrow = false;
    static constexpr const char* src = "imp_runlen32";
    static constexpr const char* src_build = "imp_runlen32_build";
    static constexpr const char* src_connect = "imp_runlen32_connect";
    static constexpr const char* src_copy = "imp_runlen32_copy";
    static constexpr const char* src_draw = "imp_runlen32_draw";
    static constexpr const char* src_label = "imp_runlen32_label";
    static constexpr const char* src_region = "imp_runlen32_region";
    static constexpr const char* src_rotate = "imp_runlen32_rotate";
    static constexpr const char* src_vertical = "imp_runlen32_vertical";
};

template <>
struct Traits<CRunlen> {
    typedef RUNLENGTH Run;
    typedef RUNLENPTR Ptr;
    typedef RUNLINK Link;
    typedef RUNLABEL Label;
    typedef SHORT Coord;
    // Coordinates are stored as SHORT, so values must lie in -32768 .. 32767 and pass fits before
    // store casts them.
    static constexpr bool narrow = true;
    static constexpr const char* src = "imp_runlen";
    static constexpr const char* src_build = "imp_runlen_build";
    static constexpr const char* src_connect = "imp_runlen_connect";
    static constexpr const char* src_copy = "imp_runlen_copy";
    static constexpr const char* src_draw = "imp_runlen_draw";
    static constexpr const char* src_label = "imp_runlen_label";
    static constexpr const char* src_region = "imp_runlen_region";
    static constexpr const char* src_rotate = "imp_runlen_rotate";
    static constexpr const char* src_vertical = "imp_runlen_vertical";
};

// Callers need no return after it. The line comes from __LINE__ at the call and so counts lines of
// this header, although src names the source of the table member.
[[noreturn]] inline void raise(LONG code, const char* src, int line) { throw CImpException(code, src, line); }

// Entry v: (leading 0 bits of v) * 16 + (leading 1 bits of v), from the most significant
// bit: the length of the stretch of equal pixels that starts the byte.
struct StretchTable {
    // One half of an entry is always 0, since a byte starts with either a 0 or a 1. 0x1F gives 3 *
    // 16 + 0 = 48, 0xE0 gives 0 * 16 + 3 = 3, and 0x00 gives 128, which still fits a BYTE.
    BYTE v[256];
    constexpr StretchTable() : v() {
        for (int i = 0; i < 256; i++) {
            int zeros = 0, ones = 0;
            while (zeros < 8 && !(i & (0x80 >> zeros))) zeros++;
            while (ones < 8 && (i & (0x80 >> ones))) ones++;
            v[i] = (BYTE)(zeros * 16 + ones);
        }
    }
};
inline constexpr StretchTable kStretch{};

// All zero stands for a rectangle not set yet, as zero and delete_run leave it; make_rnp then
// takes the bounds from the runs.
inline bool rect_is_zero(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// Adds without the undefined behaviour of signed overflow (coordinates wrap as the
// 32-bit table always did).
inline LONG wrap_add(LONG a, LONG b) { return (LONG)((uint32_t)a + (uint32_t)b); }

// Pixels xs .. xe of a 1-bit row set or cleared. Only the bytes that hold the run are
// touched: the two end bytes under masks, the bytes between filled whole.
inline void bit_run(BYTE* row, LONG xs, LONG xe, bool set) {
    const size_t b0 = (size_t)xs >> 3, b1 = (size_t)xe >> 3;
    // The top bit of a byte is its leftmost pixel, so m0 keeps xs and what follows, m1 what leads
    // up to xe. For xs = 3, xe = 12 the run covers bytes 0 and 1 with m0 = 0x1F and m1 = 0xF8.
    const BYTE m0 = (BYTE)(0xFFu >> (xs & 7));
    const BYTE m1 = (BYTE)(0xFFu << (7 - (xe & 7)));
    // With both ends in one byte the masks must be combined, or pixels beside the run would
    // change: xs = 2, xe = 5 gives 0x3F & 0xFC = 0x3C.
    if (b0 == b1) {
        const BYTE m = (BYTE)(m0 & m1);
        row[b0] = set ? (BYTE)(row[b0] | m) : (BYTE)(row[b0] & ~m);
        return;
    }
    row[b0] = set ? (BYTE)(row[b0] | m0) : (BYTE)(row[b0] & ~m0);
    if (b1 > b0 + 1) std::memset(row + b0 + 1, set ? 0xFF : 0x00, b1 - b0 - 1);
    row[b1] = set ? (BYTE)(row[b1] | m1) : (BYTE)(row[b1] & ~m1);
}

// One run cut to the row's columns 0 .. width - 1 and drawn at depth bpp.
inline void draw_span(BYTE* row, LONG width, LONG bpp, int64_t xs, int64_t xe, LONG value) {
    if (!row || width <= 0) return;
    // The ends are 64-bit because callers have already subtracted an origin from them. A run
    // wholly left or right of the row ends up with xs > xe and draws nothing.
    if (xs < 0) xs = 0;
    if (xe > (int64_t)width - 1) xe = (int64_t)width - 1;
    if (xs > xe) return;
    if (bpp == 1) {
        bit_run(row, (LONG)xs, (LONG)xe, value != 0);
    } else if (bpp == 8) {
        std::memset(row + xs, (BYTE)value, (size_t)(xe - xs + 1));
    } else {
        // Depths other than 1 and 8 are taken as three bytes per pixel: value 0x102030 writes
        // 0x10, 0x20, 0x30 in that order.
        const BYTE r = (BYTE)(value >> 16), g = (BYTE)(value >> 8), b = (BYTE)value;
        BYTE* p = row + 3 * xs;
        for (int64_t n = xe - xs + 1; n > 0; n--, p += 3) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
}

// Centroid sums: a run of n pixels from xs in row y adds n, n * y and
// n * xs + (xe - xs) * n / 2 (exact: (n - 1) * n is even).
struct Moments {
    // Doubles, because the coordinate sums of a large table can outgrow a LONG.
    double count = 0, xsum = 0, ysum = 0;
    void add(int64_t xs, int64_t xe, int64_t y) {
        const int64_t n = xe - xs + 1;
        count += (double)n;
        ysum += (double)(n * y);
        // For the run 2 .. 5 this is 4 * 2 + 3 * 4 / 2 = 14, the same as 2 + 3 + 4 + 5.
        xsum += (double)(n * xs + (xe - xs) * n / 2);
    }
    POINT centroid() const {
        POINT p = {0, 0};
        // No pixels gives (0, 0) instead of a division by zero. The added 0.5 rounds: a mean of
        // 3.5 becomes 4.
        if (count != 0) {
            p.x = imp::trunc_to_int(xsum / count + 0.5);
            p.y = imp::trunc_to_int(ysum / count + 0.5);
        }
        return p;
    }
};

// Holds no state of its own: the functions are static and work on the table passed in. The table's
// blocks come from malloc, calloc or realloc and go back through std::free, so new and delete must
// not be mixed in.
template <class Tab>
struct Ops {
    typedef Traits<Tab> T;
    typedef typename T::Run Run;
    typedef typename T::Ptr Ptr;
    typedef typename T::Link Link;
    typedef typename T::Label Label;
    typedef typename T::Coord Coord;

    // Takes 64 bits so that a sum such as r.xs + dx can be tested before it is narrowed.
    static bool fits(int64_t v) { return !T::narrow || (v >= SHRT_MIN && v <= SHRT_MAX); }
    // The zero rectangle of an empty table still counts as one row, so callers first make sure
    // that rnp exists.
    static LONG rows_of(const Tab& t) { return t.rect.bottom - t.rect.top + 1; }

    // Overwrites the pointers without freeing them, so it is for tables that own nothing yet, as
    // in constructors; Delete is the one that frees.
    static void zero(Tab& t) {
        t.run = nullptr;
        t.rnp = nullptr;
        t.label = nullptr;
        t.link = nullptr;
        t.rect = RECT{0, 0, 0, 0};
        t.nrun = 0;
        t.nlabel = 0;
        t.region = nullptr;
        // Capacity of run in entries, where nrun is the part in use; copy_table refuses a table
        // with nrun above it.
        t.maxrun = 0;
    }

    // ---- Freeing

    static void delete_region(Tab& t) {
        std::free(t.region);
        t.region = nullptr;
    }
    // Labels point into the link array, so both blocks go together; nlabel 0 then stops the loops
    // over labels.
    static void delete_label(Tab& t) {
        std::free(t.label);
        std::free(t.link);
        t.label = nullptr;
        t.link = nullptr;
        t.nlabel = 0;
    }
    // With with_runs 0 the array and its capacity stay for the next scan to fill. The index goes
    // in both cases, because it describes runs that no longer count.
    static void delete_run(Tab& t, int with_runs) {
        std::free(t.rnp);
        t.rnp = nullptr;
        if (with_runs) {
            std::free(t.run);
            t.run = nullptr;
            t.maxrun = 0;
        }
        t.rect = RECT{0, 0, 0, 0};
        t.nrun = 0;
    }
    static void Delete(Tab& t, int with_runs) {
        delete_region(t);
        delete_label(t);
        delete_run(t, with_runs);
    }

    // Only ownership changes hands: no block moves, so the pointers between blocks stay valid.
    // Assignments and Rotate build a result in a local table, swap it in and leave the old content
    // to the local's destructor.
    static void swap(Tab& a, Tab& b) {
        std::swap(a.run, b.run);
        std::swap(a.rnp, b.rnp);
        std::swap(a.label, b.label);
        std::swap(a.link, b.link);
        std::swap(a.rect, b.rect);
        std::swap(a.nrun, b.nrun);
        std::swap(a.nlabel, b.nlabel);
        std::swap(a.region, b.region);
        std::swap(a.maxrun, b.maxrun);
    }

    // ---- Growth and appending

    static bool grow_to(Tab& t, int64_t cap) {
        if (cap > INT32_MAX || (uint64_t)cap > SIZE_MAX / sizeof(Run)) return false;
        // The result goes into a separate pointer, so on failure the table still owns its old
        // array. On success the array may have moved, and pointers into it from rnp or links are
        // then stale.
        Run* grown = static_cast<Run*>(std::realloc(t.run, (size_t)cap * sizeof(Run)));
        if (!grown) return false;
        t.run = grown;
        t.maxrun = (LONG)cap;
        return true;
    }

    // Grows by factor when that is above 1, else by add entries, and by at least 512 in both
    // cases. From maxrun = 2000, factor 1.5 gives 3000 and add = 100 gives 2512. Returns 0 with
    // the old array kept if memory runs out.
    static int realloc_run(Tab& t, LONG add, double factor) {
        // Without an array the old counts mean nothing, and a stale maxrun would enter the new
        // size.
        if (!t.run) {
            t.maxrun = 0;
            t.nrun = 0;
        }
        const int64_t inc = factor > 1 ? (int64_t)((factor - 1) * t.maxrun) : (int64_t)add;
        const int64_t cap = inc <= 512 ? (int64_t)t.maxrun + 512 : (int64_t)t.maxrun + inc;
        return grow_to(t, cap) ? 1 : 0;
    }

    // Casts without a check, so callers of the narrow table test fits first. link stays 0 until a
    // later step numbers the run.
    static void store(Run& r, LONG xs, LONG xe, LONG y) {
        r.xs = (Coord)xs;
        r.xe = (Coord)xe;
        r.y = (Coord)y;
        r.link = 0;
    }

    // One run of a row scan; the scans grow the array by 512 runs while it is small, then
    // double it (the column scan always adds 512).
    static LONG push(Tab& t, LONG xs, LONG xe, LONG y, bool by512) {
        // Tested before growing and storing, so an error code means that this run was not added.
        if (T::narrow && (!fits(xs) || !fits(xe) || !fits(y))) return IMP_ERR_INVALID_ARG;
        if (t.nrun >= t.maxrun) {
            // Row scans go 512, 1024, 2048, 4096; the column scan goes 512, 1024, 1536.
            const int64_t cap = (by512 || t.maxrun <= 512) ? (int64_t)t.maxrun + 512 : 2 * (int64_t)t.maxrun;
            if (!grow_to(t, cap)) return IMP_ERR_NO_MEMORY;
        }
        store(t.run[t.nrun++], xs, xe, y);
        return 0;
    }

    // Unlike the scans, this widens rect with each run. An empty table starts from inverted
    // extremes, so that the first run sets all four sides.
    static void add_runlen(Tab& t, LONG xs, LONG xe, LONG y) {
        if (T::narrow && (!fits(xs) || !fits(xe) || !fits(y))) raise(IMP_ERR_INVALID_ARG, T::src_copy, __LINE__);
        if (!t.run) t.nrun = 0;
        if (t.nrun == 0) t.rect = RECT{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        if (!t.run || t.nrun >= t.maxrun) {
            // The 2 * maxrun is an increment, not the new size: a full array of 512 gets 1024 more
            // and then holds 1536.
            if (!realloc_run(t, t.maxrun ? 2 * t.maxrun : 512, 0)) raise(IMP_ERR_NO_MEMORY, T::src_copy, __LINE__);
        }
        store(t.run[t.nrun++], xs, xe, y);
        t.rect.left = std::min(t.rect.left, xs);
        t.rect.right = std::max(t.rect.right, xe);
        t.rect.top = std::min(t.rect.top, y);
        t.rect.bottom = std::max(t.rect.bottom, y);
    }

    // ---- Row and column scans

    // Runs of pixels xs .. xe of one 1-bit row, appended with row number y. The row is
    // read word by word; only the bytes that hold pixels up to xe are read.
    static LONG make_runlen_one(Tab& t, const BYTE* row, LONG xs, LONG xe, LONG y) {
        // The row's length is not known here; the caller vouches that row reaches pixel xe.
        if (xs < 0 || xe < xs) return IMP_ERR_INVALID_ARG;
        if (!t.run) {
            t.nrun = 0;
            t.maxrun = 0;
            if (!grow_to(t, 512)) return IMP_ERR_NO_MEMORY;
        }
        // Words start at multiples of 32: xs = 37, xe = 70 gives first = 32 and last = 64, and the
        // pixels outside the range are masked off below.
        const int64_t first = xs & ~31, last = xe & ~31;
        bool black = false;
        LONG start = 0;
        // The run array and its fill are kept in locals: stores into runs could otherwise
        // alias the table's own counters.
        Run* out = t.run + t.nrun;
        Run* end = t.run + t.maxrun;
        auto emit = [&](LONG s, LONG e) -> LONG {
            // push may move a full array, so the count is written back before the call and both
            // locals are taken anew after it.
            if (out == end) {
                t.nrun = (LONG)(out - t.run);
                const LONG rc = push(t, s, e, y, false);
                out = t.run + t.nrun;
                end = t.run + t.maxrun;
                return rc;
            }
            if (T::narrow && (!fits(s) || !fits(e) || !fits(y))) return IMP_ERR_INVALID_ARG;
            store(*out++, s, e, y);
            return 0;
        };
        LONG rc = 0;
        for (int64_t w = first; w <= last && !rc; w += 32) {
            const BYTE* p = row + (w >> 3);
            uint32_t v;
            if (w != last) {
                v = imp::load_be32(p);
            } else {
                // The last word is put together byte by byte, since a four-byte load could read
                // past the end of the row. For xe = 70 and w = 64 one byte is read, n is 7, and
                // the mask clears the pixels after xe.
                const int64_t bytes = ((xe - w) >> 3) + 1;
                v = 0;
                for (int64_t i = 0; i < bytes; i++) v |= (uint32_t)p[i] << (24 - 8 * i);
                const int64_t n = xe - w + 1;
                // n = 32 needs no mask and must not reach the shift: shifting a 32-bit value by 32
                // is undefined.
                if (n < 32) v &= ~(0xFFFFFFFFu >> n);
            }
            // Clears the pixels before xs. When first is also the last word, both masks apply.
            if (w == first) v &= 0xFFFFFFFFu >> (xs - first);
            // A word wholly in the current colour changes nothing: an open run goes on across it,
            // and between runs none starts.
            if (v == (black ? 0xFFFFFFFFu : 0u)) continue;
            for (int b = 0; b < 4 && !rc; b++) {
                unsigned byte = (v >> (24 - 8 * b)) & 0xFFu;
                if (byte == (black ? 0xFFu : 0u)) continue;
                LONG pos = (LONG)(w + 8 * b);
                int left = 8;
                // Each pass takes one stretch of the current colour, then flips it. 0x3C met in
                // white at pos 0: two zeros, start = 2, byte becomes 0xF0; four ones, run 2 .. 5
                // is emitted, byte becomes 0x00; the two pixels left are white and end the byte.
                for (;;) {
                    const unsigned e = kStretch.v[byte];
                    // Shifting brings in zeros from the right, so the zero count can exceed the
                    // pixels left and is cut; the ones count cannot. A count of 0 means the byte
                    // starts with the other colour, and the pass only flips the state.
                    const int n = black ? (int)(e & 15) : std::min(left, (int)(e >> 4));
                    pos += n;
                    left -= n;
                    if (left == 0) break;
                    byte = (byte << n) & 0xFFu;
                    if (!black) {
                        start = pos;
                        black = true;
                    } else {
                        black = false;
                        if ((rc = emit(start, pos - 1)) != 0) break;
                    }
                }
            }
        }
        // Pixels after xe were masked to white, so a run is still open here only when xe is the
        // last pixel of its word.
        if (!rc && black) rc = emit(start, xe);
        // Also done after an error, so runs emitted before it are counted; OneLine sets the count
        // back and make_runlen empties the table.
        t.nrun = (LONG)(out - t.run);
        return rc;
    }

    // Stores the column with the axes exchanged: xs and xe of its runs are image rows, and y is
    // the column x. Nothing is checked here; OneLineY tests the range before the call and takes
    // back the runs of a failed scan.
    static LONG make_vrunlen_one(Tab& t, IMP_IMAGE* im, LONG ys, LONG ye, LONG x) {
        const BYTE* col = im->img + (x >> 3);
        const BYTE mask = (BYTE)(0x80u >> (x & 7));
        // Row where the current run began, or -1 between runs, which works because the rows
        // OneLineY admits start at 0.
        LONG open = -1, rc;
        for (LONG r = ys; r <= ye; r++) {
            const bool b = (col[(ptrdiff_t)r * im->xbyte] & mask) != 0;
            if (b && open < 0) {
                open = r;
            } else if (!b && open >= 0) {
                if ((rc = push(t, open, r - 1, x, true)) != 0) return rc;
                open = -1;
            }
        }
        if (open >= 0 && (rc = push(t, open, ye, x, true)) != 0) return rc;
        return 0;
    }

    // Replaces the content with the runs of the area and fills the index on the way; rows are
    // scanned from the top and each from the left, so no sort is needed. A failure leaves the
    // table empty but with its run array.
    static LONG make_runlen(Tab& t, const IMP_IMAGE* image, const RECT* area) {
        delete_region(t);
        delete_label(t);
        delete_run(t, 0);
        RECT r;
        LONG rc = CImpImage::checkRect(image, area, &r);
        if (rc) return rc;
        const LONG rows = r.bottom - r.top + 1;
        // One entry more than there are rows. The last carries the total count, and calloc leaves
        // its run null, as for empty rows.
        Ptr* index = static_cast<Ptr*>(std::calloc((size_t)rows + 1, sizeof(Ptr)));
        if (!index) return IMP_ERR_NO_MEMORY;
        t.rnp = index;
        // This is the scanned area and not the box of the runs found; RectRegion works out the
        // latter.
        t.rect = r;
        for (LONG i = 0; i < rows; i++) {
            const LONG y = r.top + i;
            const LONG before = t.nrun;
            rc = make_runlen_one(t, image->img + (ptrdiff_t)y * image->xbyte, r.left, r.right, y);
            if (rc) {
                delete_region(t);
                delete_label(t);
                delete_run(t, 0);
                return rc;
            }
            index[i].count = t.nrun - before;
        }
        // The run array may have moved while growing: pointers are set once it is done.
        LONG k = 0;
        for (LONG i = 0; i < rows; i++) {
            // Counts 2, 0, 3 give t.run, null and t.run + 2.
            index[i].run = index[i].count ? t.run + k : nullptr;
            k += index[i].count;
        }
        index[rows].count = t.nrun;
        return 0;
    }

    static void Build(Tab& t, const IMP_IMAGE* image, const RECT* area) {
        if (!image || !image->img) raise(IMP_ERR_INVALID_ARG, T::src_build, __LINE__);
        const LONG rc = make_runlen(t, image, area);
        if (rc) raise(rc, T::src_build, __LINE__);
    }

    // Appending to an indexed table would leave the index (and the labels' run pointers)
    // pointing into a run array that may move: they are dropped and made afresh later.
    static void before_append(Tab& t, int append) {
        // Starting afresh also drops the region and rect but keeps the run array's memory;
        // appending keeps region, rect and runs.
        if (!append) {
            Delete(t, 0);
        } else if (t.rnp || t.label || t.link) {
            delete_label(t);
            std::free(t.rnp);
            t.rnp = nullptr;
        }
    }

    // Leaves rect as it is and builds no index; make_rnp does both later and can sort rows that
    // were added out of order.
    static void OneLine(Tab& t, const BYTE* row, LONG xs, LONG xe, LONG y, int append) {
        if (!row || xe < xs || xs < 0) raise(IMP_ERR_INVALID_ARG, T::src_build, __LINE__);
        before_append(t, append);
        const LONG kept = t.nrun;
        const LONG rc = make_runlen_one(t, row, xs, xe, y);
        if (rc) {
            t.nrun = kept;  // a failed row adds none of its runs
            raise(rc, T::src_build, __LINE__);
        }
    }

    static void OneLineY(Tab& t, IMP_IMAGE* image, LONG ys, LONG ye, LONG x, int append) {
        // Tested in full, because make_vrunlen_one computes addresses from ys, ye and x without
        // any test.
        if (!image || !image->img || ys < 0 || ys > ye || ye >= image->height || x < 0 || x >= image->width)
            raise(IMP_ERR_INVALID_ARG, T::src_vertical, __LINE__);
        before_append(t, append);
        const LONG kept = t.nrun;
        const LONG rc = make_vrunlen_one(t, image, ys, ye, x);
        if (rc) {
            t.nrun = kept;
            raise(rc, T::src_vertical, __LINE__);
        }
    }

    // ---- Row index

    static bool in_order(const Run& a, const Run& b) { return b.y > a.y || (b.y == a.y && b.xs > a.xe); }

    // Indexes the run array as it stands. With sort 0 the runs of one row must already be
    // adjacent, since a second group of the same row would overwrite the first group's entry. A
    // table without runs ends with rnp null, which callers test.
    static void make_rnp(Tab& t, int sort) {
        std::free(t.rnp);
        t.rnp = nullptr;
        if (!t.run || t.nrun <= 0) return;
        Run* r = t.run;
        const LONG n = t.nrun;
        if (sort && n > 1) {
            // The first pair that is out of order, or overlaps within a row, leads to one sort of
            // the whole array. Sorting changes which run sits at an address, so labels have to be
            // made after it.
            for (LONG i = 1; i < n; i++) {
                if (!in_order(r[i - 1], r[i])) {
                    std::sort(r, r + n, [](const Run& a, const Run& b) { return a.y != b.y ? a.y < b.y : a.xs < b.xs; });
                    break;
                }
            }
        }
        LONG ymin = r[0].y, ymax = r[0].y, xmin = r[0].xs, xmax = r[0].xe;
        for (LONG i = 1; i < n; i++) {
            ymin = std::min<LONG>(ymin, r[i].y);
            ymax = std::max<LONG>(ymax, r[i].y);
            xmin = std::min<LONG>(xmin, r[i].xs);
            xmax = std::max<LONG>(xmax, r[i].xe);
        }
        // An unset rectangle starts at column 0 and not at the leftmost run: runs 5 .. 9 in rows 3
        // and 4 give {0, 3, 9, 4}.
        if (rect_is_zero(t.rect)) t.rect = RECT{0, ymin, std::max<LONG>(0, xmax), ymax};
        // Every run must lie in a row of the index: a rectangle that does not hold them
        // (moved by Offset before the first index) is widened rather than overrun.
        t.rect.top = std::min(t.rect.top, ymin);
        t.rect.bottom = std::max(t.rect.bottom, ymax);
        t.rect.left = std::min(t.rect.left, xmin);
        t.rect.right = std::max(t.rect.right, xmax);
        // The rows plus the closing entry: rows 3 .. 4 need 4 - 3 + 2 = 3. The sum is 64-bit, as
        // the height can exceed a LONG.
        const uint64_t entries = (uint64_t)((int64_t)t.rect.bottom - t.rect.top + 2);
        if (entries > SIZE_MAX / sizeof(Ptr)) raise(IMP_ERR_NO_MEMORY, T::src_copy, __LINE__);
        Ptr* index = static_cast<Ptr*>(std::calloc((size_t)entries, sizeof(Ptr)));
        if (!index) raise(IMP_ERR_NO_MEMORY, T::src_copy, __LINE__);
        index[entries - 1].count = n;
        // Each pass takes the runs i .. j - 1 that share a row. Rows without runs keep the null
        // pointer and count 0 from calloc.
        for (LONG i = 0; i < n;) {
            LONG j = i + 1;
            while (j < n && r[j].y == r[i].y) j++;
            Ptr& e = index[(int64_t)r[i].y - t.rect.top];
            e.run = r + i;
            e.count = j - i;
            i = j;
        }
        t.rnp = index;
    }

    // ---- Labelling

    static void Labeling(Tab& t) {
        // A table without a run array is refused; one with an array but no runs ends with nlabel
        // 0.
        if (!t.run) raise(IMP_ERR_INVALID_ARG, T::src_label, __LINE__);
        // An existing index is used as it stands, and the sweep below relies on its rows running
        // from left to right without overlap.
        if (!t.rnp) make_rnp(t, 1);
        delete_label(t);
        const LONG rows = t.rnp ? rows_of(t) : 0;
        int64_t total = 0;
        for (LONG i = 0; i < rows; i++) total += t.rnp[i].count;
        // At least one, since malloc(0) may return null and would look like a failure.
        const int64_t nlinks = std::max<int64_t>(total, 1);
        if ((uint64_t)nlinks > SIZE_MAX / sizeof(Link)) raise(IMP_ERR_NO_MEMORY, T::src_label, __LINE__);
        Link* links = static_cast<Link*>(std::malloc((size_t)nlinks * sizeof(Link)));
        if (!links) raise(IMP_ERR_NO_MEMORY, T::src_label, __LINE__);
        t.link = links;

        // Pass 1: one link per run in row order, then the union of touching runs of
        // neighbouring rows. A run of the lower row becomes the root of all it touches.
        LONG k = 0;
        for (LONG i = 0; i < rows; i++) {
            Run* r = t.rnp[i].run;
            for (LONG j = 0; j < t.rnp[i].count; j++) {
                links[k].root = nullptr;
                links[k].next = nullptr;
                links[k].run = r + j;
                // The union below gets from a run to its link by this number.
                r[j].link = k;
                k++;
            }
        }
        for (LONG i = 0; i + 1 < rows; i++) {
            const Ptr& U = t.rnp[i];
            const Ptr& L = t.rnp[i + 1];
            if (!U.count || !L.count) continue;
            // First upper run that the next lower run can still touch; it lets both rows be swept
            // together from left to right.
            LONG c = 0;
            for (LONG qi = 0; qi < L.count; qi++) {
                const Run& q = L.run[qi];
                Link* R = &links[q.link];
                Link* tail = R;
                // One pixel more on each side makes diagonal neighbours touch. Upper runs 0 .. 2
                // and 6 .. 8 above a lower run 3 .. 5 give lo = 2 and hi = 6: both touch, the
                // chain becomes lower, first upper, second upper, and the component has 9 pixels.
                const int64_t lo = (int64_t)q.xs - 1, hi = (int64_t)q.xe + 1;
                LONG pi = c;
                for (; pi < U.count; pi++) {
                    const Run& p = U.run[pi];
                    if (p.xe < lo) continue;
                    if (p.xs > hi) break;
                    Link* pl = &links[p.link];
                    Link* root = pl;
                    // Each link passed on the way up is pointed straight at R, which holds because
                    // its whole component is about to belong to R; later walks are shorter.
                    while (root->root) {
                        Link* up = root->root;
                        root->root = R;
                        root = up;
                    }
                    // Already joined through another upper run; appending the chain again would
                    // close it into a ring.
                    if (root == R) continue;
                    while (tail->next) tail = tail->next;
                    // Hangs the other component's whole chain behind R's. tail then moves to pl,
                    // which lies in that chain, so the next search for the end need not start at
                    // R.
                    tail->next = root;
                    root->root = R;
                    tail = pl;
                }
                // The upper row ran out and nothing touched q, so what is left of it ends before q
                // and cannot touch lower runs further right either.
                if (pi >= U.count && !R->next) break;
                // One step back, since the last upper run passed may be long enough to touch the
                // next lower run as well.
                if (pi > 0) c = pi - 1;
            }
        }

        // Pass 2: one component per root, numbered in the order of the root runs.
        LONG n = 0;
        for (LONG i = 0; i < k; i++)
            if (!links[i].root) n++;
        const size_t cap = (size_t)std::max<LONG>(n, 1024);
        Label* labels = static_cast<Label*>(std::malloc(cap * sizeof(Label)));
        if (!labels) {
            delete_label(t);
            raise(IMP_ERR_NO_MEMORY, T::src_label, __LINE__);
        }
        t.label = labels;
        // The component of every link, in two sequential passes rather than a walk of
        // each chain: a root pointer always leads to a later link (the union makes a run
        // of the lower row the root), so going backwards every root is known in time.
        LONG* comp = static_cast<LONG*>(std::malloc((size_t)nlinks * sizeof(LONG)));
        if (!comp) {
            delete_label(t);
            raise(IMP_ERR_NO_MEMORY, T::src_label, __LINE__);
        }
        LONG m = 0;
        for (LONG i = 0; i < k; i++) {
            if (links[i].root) continue;
            comp[i] = m;
            Label& lb = labels[m++];
            // Boxes start from the extremes so that components at negative coordinates
            // get boxes that hold them.
            lb.left = INT32_MAX;
            lb.top = INT32_MAX;
            lb.right = INT32_MIN;
            lb.bottom = INT32_MIN;
            lb.pixels = 0;
            // The root leads the chain, so following next from here visits the whole component. It
            // lies in the component's lowest row, so the chain does not run from top to bottom.
            lb.first = &links[i];
            lb.flags = 0;
        }
        for (LONG i = k - 1; i >= 0; i--)
            if (links[i].root) comp[i] = comp[links[i].root - links];
        for (LONG i = 0; i < k; i++) {
            const Run& r = *links[i].run;
            Label& lb = labels[comp[i]];
            lb.left = std::min<LONG>(lb.left, r.xs);
            lb.right = std::max<LONG>(lb.right, r.xe);
            lb.top = std::min<LONG>(lb.top, r.y);
            lb.bottom = std::max<LONG>(lb.bottom, r.y);
            lb.pixels = wrap_add(lb.pixels, r.xe - r.xs + 1);
        }
        std::free(comp);
        // Set last: until now it is 0 from delete_label, so no loop over labels reaches entries
        // that are not filled.
        t.nlabel = n;
    }

    // ---- Copies

    static void copy_component(Tab& t, const Label& comp) {
        // Expects a table without runs, since the component's runs are appended and all runs then
        // become one component.
        if (!comp.first) raise(IMP_ERR_INVALID_ARG, T::src, __LINE__);
        for (const Link* l = comp.first; l; l = l->next) add_runlen(t, l->run->xs, l->run->xe, l->run->y);
        // A chain from Labeling starts in the lowest row, so the runs need sorting. This has to
        // come before the links, which take the runs' final addresses.
        make_rnp(t, 1);
        const LONG n = t.nrun;
        Link* links = static_cast<Link*>(std::malloc((size_t)n * sizeof(Link)));
        Label* labels = static_cast<Label*>(std::malloc(sizeof(Label)));
        if (!links || !labels) {
            std::free(links);
            std::free(labels);
            raise(IMP_ERR_NO_MEMORY, T::src, __LINE__);
        }
        // The copy is one labelled component: link 0 is its root and first link, and
        // every run knows its link as after Labeling.
        for (LONG j = 0; j < n; j++) {
            links[j].root = j ? &links[0] : nullptr;
            links[j].next = j + 1 < n ? &links[j + 1] : nullptr;
            links[j].run = &t.run[j];
            t.run[j].link = j;
        }
        // Box, pixel count and flags carry over; first must lead into the new links and not into
        // the source's.
        labels[0] = comp;
        labels[0].first = &links[0];
        t.link = links;
        t.label = labels;
        t.nlabel = 1;
    }

    // `t` is all zero; on failure it is left all zero.
    static void construct_component(Tab& t, const Label& comp) {
        zero(t);
        try {
            copy_component(t, comp);
        } catch (...) {
            // No destructor runs for an object whose constructor throws, so the blocks taken so
            // far are freed here.
            Delete(t, 1);
            throw;
        }
    }

    static void assign_component(Tab& t, const Label& comp) {
        Tab tmp;  // built before the old tables go: the component may be this table's own
        copy_component(tmp, comp);
        // tmp now holds the old content, region included, and frees it at the end of the scope.
        swap(t, tmp);
    }

    // `d` is all zero; on failure it is left all zero.
    static void copy_table(Tab& d, const Tab& s) {
        zero(d);
        // Contradicting counts would give wrong sizes below. d owns nothing yet, so raising
        // outside the try needs no clean-up.
        if (s.nrun < 0 || s.maxrun < s.nrun || s.nlabel < 0) raise(IMP_ERR_MISSING, T::src, __LINE__);
        try {
            if (s.run && s.maxrun > 0) {
                // The copy gets the source's full capacity, though only the nrun entries in use
                // are filled.
                d.run = static_cast<Run*>(std::malloc((size_t)s.maxrun * sizeof(Run)));
                if (!d.run) raise(IMP_ERR_NO_MEMORY, T::src, __LINE__);
                if (s.nrun) std::memcpy(d.run, s.run, (size_t)s.nrun * sizeof(Run));
                d.maxrun = s.maxrun;
                d.nrun = s.nrun;
            }
            // The region is not part of the copy: it stays null until CreateRegion is called on
            // the new table.
            d.rect = s.rect;
            // Carries a pointer over by its distance from the array's start: s.run + 7 becomes
            // d.run + 7. Null, as in empty rows, stays null.
            auto run_of = [&](const Run* p) -> Run* { return p ? d.run + (p - s.run) : nullptr; };
            if (s.rnp && d.run) {
                // Includes the closing entry that holds the total.
                const size_t entries = (size_t)((int64_t)s.rect.bottom - s.rect.top + 2);
                d.rnp = static_cast<Ptr*>(std::malloc(entries * sizeof(Ptr)));
                if (!d.rnp) raise(IMP_ERR_NO_MEMORY, T::src, __LINE__);
                for (size_t i = 0; i < entries; i++) {
                    d.rnp[i].run = run_of(s.rnp[i].run);
                    d.rnp[i].count = s.rnp[i].count;
                }
            }
            // Labels and links are copied only as a pair, and only with runs, because each points
            // into the next.
            if (s.label && s.link && s.nlabel > 0 && d.run) {
                d.label = static_cast<Label*>(std::malloc((size_t)s.nlabel * sizeof(Label)));
                d.link = static_cast<Link*>(std::malloc((size_t)std::max<LONG>(s.nrun, 1) * sizeof(Link)));
                if (!d.label || !d.link) raise(IMP_ERR_NO_MEMORY, T::src, __LINE__);
                auto link_of = [&](const Link* p) -> Link* { return p ? d.link + (p - s.link) : nullptr; };
                for (LONG i = 0; i < s.nrun; i++) {
                    d.link[i].root = link_of(s.link[i].root);
                    d.link[i].next = link_of(s.link[i].next);
                    d.link[i].run = run_of(s.link[i].run);
                }
                for (LONG i = 0; i < s.nlabel; i++) {
                    d.label[i] = s.label[i];
                    d.label[i].first = link_of(s.label[i].first);
                }
                d.nlabel = s.nlabel;
            }
        } catch (...) {
            Delete(d, 1);
            throw;
        }
    }

    static void assign_table(Tab& t, const Tab& s) {
        if (&t == &s) return;
        // The copy is finished before t changes, so a failure leaves t as it was.
        Tab tmp(s);
        swap(t, tmp);
    }

    // ---- Connect, Rotate, Offset

    static void connect_row(Run* r, LONG& n, LONG gap, int white_gap) {
        // Works in place on the runs of one row, which must be sorted by xs; n is the caller's own
        // count and shrinks with each join.
        if (!r || n < 2 || gap <= 0) return;
        LONG k = 0;
        for (LONG i = 1; i < n; i++) {
            // white_gap chooses the measure. For runs 2 .. 5 and 8 .. 9 with gap 2, white_gap 1
            // tests the white pixels between, 8 - 5 - 1 = 2, and joins them into 2 .. 9; white_gap
            // 0 tests 8 - 5 = 3 and keeps them apart.
            if ((int64_t)r[i].xs - r[k].xe - white_gap <= gap) {
                // A run that ends inside the kept one must not shorten it.
                if (r[i].xe > r[k].xe) r[k].xe = r[i].xe;
            } else if (++k != i) {
                r[k] = r[i];
            }
        }
        n = k + 1;
    }

    static void Connect(Tab& t, LONG gap, Run* runs, LONG* count) {
        // Given an array and a count, only those are worked on; the table is left alone and needs
        // no index.
        if (runs && count) {
            connect_row(runs, *count, gap, 0);
            return;
        }
        if (!t.rnp) raise(IMP_ERR_INVALID_ARG, T::src_connect, __LINE__);
        if (gap <= 0) return;
        const LONG rows = rows_of(t);
        bool merged = false;
        for (LONG i = 0; i < rows; i++) {
            const LONG before = t.rnp[i].count;
            // The entry's count is passed by reference, so the index shrinks at once, while the
            // run array keeps holes that are closed below.
            connect_row(t.rnp[i].run, t.rnp[i].count, gap, 0);
            merged |= t.rnp[i].count != before;
        }
        // No run vanished, so labels and links still fit and are kept.
        if (!merged) return;
        // The runs kept move together, so that nrun and every walk over the array see
        // only them; the old links pointed at runs that are gone.
        LONG dst = 0;
        for (LONG i = 0; i < rows; i++) {
            Ptr& e = t.rnp[i];
            if (!e.count) continue;
            // Source and target may overlap, hence memmove. If a first row of three runs shrinks
            // to one, the second row moves from t.run + 3 to t.run + 1.
            if (e.run != t.run + dst) std::memmove(t.run + dst, e.run, (size_t)e.count * sizeof(Run));
            e.run = t.run + dst;
            dst += e.count;
        }
        t.nrun = dst;
        t.rnp[rows].count = dst;
        delete_label(t);
    }

    // Sweeps the rows downwards with one state per column: a vertical run opens at the first row
    // that covers the column and closes at the first that does not. Run 3 .. 4 in rows 0 and 1
    // becomes run 0 .. 1 in rows 3 and 4. The result has an index but no labels and no region.
    static void Rotate(Tab& t) {
        if (!t.rnp) make_rnp(t, 1);
        Tab tmp;
        if (!t.rnp) {
            swap(t, tmp);  // no runs: the table becomes empty
            return;
        }
        const LONG left = t.rect.left, right = t.rect.right;
        const int64_t cols = (int64_t)right - left + 1;
        if (cols <= 0 || (uint64_t)cols > SIZE_MAX / sizeof(LONG)) raise(IMP_ERR_NO_MEMORY, T::src_rotate, __LINE__);
        LONG* open = static_cast<LONG*>(std::malloc((size_t)cols * sizeof(LONG)));
        if (!open) raise(IMP_ERR_NO_MEMORY, T::src_rotate, __LINE__);
        // add_runlen can raise inside the loops, so open is handed to an owner together with the
        // function that frees it.
        ImpAutoRelease free_open(std::free, open);
        for (int64_t c = 0; c < cols; c++) open[c] = -1;
        // Ends the runs open in columns cur .. upto - 1, whose last row was prev_y, and leaves cur
        // at upto. Rows become xs and xe of the new run, the column its y.
        auto close_to = [&](int64_t& cur, int64_t upto, LONG prev_y) {
            for (; cur < upto; cur++) {
                if (open[cur] >= 0) {
                    add_runlen(tmp, open[cur], prev_y, (LONG)(left + cur));
                    open[cur] = -1;
                }
            }
        };
        const LONG rows = rows_of(t);
        bool prev_had = false;
        LONG prev_y = 0;
        for (LONG i = 0; i < rows; i++) {
            const Ptr& e = t.rnp[i];
            int64_t cur = 0;
            if (!e.count) {
                // The first blank row closes what is open; further blank rows have nothing left to
                // close.
                if (!prev_had) continue;
                close_to(cur, cols, prev_y);
                prev_had = false;
                continue;
            }
            const LONG y = e.run[0].y;
            for (LONG j = 0; j < e.count; j++) {
                // Columns count from left, and runs are cut to the rectangle so that they stay
                // inside open.
                const int64_t s = std::max<int64_t>(e.run[j].xs, left) - left;
                const int64_t f = std::min<int64_t>(e.run[j].xe, right) - left;
                if (s > f) continue;
                close_to(cur, s, prev_y);
                for (; cur <= f; cur++)
                    if (open[cur] < 0) open[cur] = y;
            }
            close_to(cur, cols, prev_y);
            prev_had = true;
            prev_y = y;
        }
        if (prev_had) {
            int64_t cur = 0;
            close_to(cur, cols, prev_y);
        }
        // Runs were added in the order in which they closed, which need not be the new row order,
        // so they are sorted.
        make_rnp(tmp, 1);
        swap(t, tmp);
    }

    // The index stays valid, as runs and rect.top move together and y - rect.top does not change;
    // links hold pointers, and the array stays where it is. The region keeps its coordinates.
    static void Offset(Tab& t, LONG dx, LONG dy) {
        if (!dx && !dy) return;
        // A pass that only checks comes first, so a raise leaves the table unmoved: xe = 32760
        // with dx = 10 would give 32770 and is refused.
        if (T::narrow) {
            for (LONG i = 0; i < t.nrun; i++) {
                const Run& r = t.run[i];
                if (!fits((int64_t)r.xs + dx) || !fits((int64_t)r.xe + dx) || !fits((int64_t)r.y + dy))
                    raise(IMP_ERR_INVALID_ARG, T::src, __LINE__);
            }
        }
        for (LONG i = 0; i < t.nrun; i++) {
            Run& r = t.run[i];
            r.xs = (Coord)wrap_add(r.xs, dx);
            r.xe = (Coord)wrap_add(r.xe, dx);
            r.y = (Coord)wrap_add(r.y, dy);
        }
        t.rect.left = wrap_add(t.rect.left, dx);
        t.rect.right = wrap_add(t.rect.right, dx);
        t.rect.top = wrap_add(t.rect.top, dy);
        t.rect.bottom = wrap_add(t.rect.bottom, dy);
        for (LONG i = 0; i < t.nlabel; i++) {
            Label& l = t.label[i];
            l.left = wrap_add(l.left, dx);
            l.right = wrap_add(l.right, dx);
            l.top = wrap_add(l.top, dy);
            l.bottom = wrap_add(l.bottom, dy);
        }
    }

    // ---- Regions and measurements

    static void CreateRegion(Tab& t, const POINT* pts, LONG count) {
        // The old region goes before the points are tested, so a refused call leaves the table
        // without one.
        delete_region(t);
        if (!pts || count < 3 || count > 32) raise(IMP_ERR_INVALID_ARG, T::src_region, __LINE__);
        LONG top = pts[0].y, bottom = pts[0].y, left = pts[0].x, right = pts[0].x;
        bool same = true;
        for (LONG i = 1; i < count; i++) {
            top = std::min(top, pts[i].y);
            bottom = std::max(bottom, pts[i].y);
            left = std::min(left, pts[i].x);
            right = std::max(right, pts[i].x);
            same = same && pts[i].x == pts[0].x && pts[i].y == pts[0].y;
        }
        // An edge is x = s * y + t for rows y0 .. y1. From (10, 2) to (14, 10): dy = -8, s = -4 /
        // -8 = 0.5, t = (2 * 14 - 10 * 10) / -8 = 9, so row 6 gives x = 12. The array size matches
        // the limit of 32 points.
        struct Edge {
            LONG y0, y1;
            double s, t;
        } edges[32];
        int ne = 0;
        if (!same) {
            for (LONG i = 0; i < count; i++) {
                const POINT& a = pts[i];
                const POINT& b = pts[(i + 1) % count];
                // A horizontal edge has no single x per row and would divide by zero. Ends it
                // shares with sloping edges are still covered, since y0 .. y1 includes both ends.
                if (a.y == b.y) continue;
                const int64_t dy = (int64_t)a.y - b.y;
                edges[ne].y0 = std::min(a.y, b.y);
                edges[ne].y1 = std::max(a.y, b.y);
                edges[ne].s = (double)((int64_t)a.x - b.x) / (double)dy;
                edges[ne].t = (double)((int64_t)a.y * b.x - (int64_t)b.y * a.x) / (double)dy;
                ne++;
            }
            // Points that differ but all lie in one row leave no edge and are refused here.
            if (ne < 2) raise(IMP_ERR_INVALID_ARG, T::src_region, __LINE__);
        }
        const uint64_t rows = (uint64_t)((int64_t)bottom - top + 1);
        if (rows > (SIZE_MAX - sizeof(RUNREGION)) / sizeof(RUNXPOS)) raise(IMP_ERR_NO_MEMORY, T::src_region, __LINE__);
        // Header and row spans share one block, so delete_region frees both with one call.
        RUNREGION* g = static_cast<RUNREGION*>(std::malloc(sizeof(RUNREGION) + (size_t)rows * sizeof(RUNXPOS)));
        if (!g) raise(IMP_ERR_NO_MEMORY, T::src_region, __LINE__);
        g->top = top;
        g->bottom = bottom;
        g->left = left;
        g->right = right;
        RUNXPOS* span = g->span();
        if (same) {
            span[0].xs = span[0].xe = pts[0].x;
        } else {
            for (uint64_t i = 0; i < rows; i++) {
                const int64_t y = (int64_t)top + (int64_t)i;
                // Each row gets a single span from its leftmost to its rightmost edge, so notches
                // in the sides of a concave outline are filled.
                LONG xs = INT32_MAX, xe = INT32_MIN;
                for (int e = 0; e < ne; e++) {
                    if (y < edges[e].y0 || y > edges[e].y1) continue;
                    const LONG x = imp::trunc_to_int(edges[e].s * (double)y + edges[e].t + 0.5);
                    xs = std::min(xs, x);
                    xe = std::max(xe, x);
                }
                span[i].xs = xs;
                span[i].xe = xe;
            }
        }
        t.region = g;
    }

    // The span of row y of the region, or null outside it.
    static const RUNXPOS* span_of(const RUNREGION* g, int64_t y) {
        if (y < g->top || y > g->bottom) return nullptr;
        return &g->span()[y - g->top];
    }

    // Sets bit 0 in the flags of components with at least one run overlapping the region and keeps
    // the other bits. The flags describe the region and labels of this moment; a change of either
    // needs a new call.
    static void LblInRegion(Tab& t) {
        if (!t.label || !t.region || !t.run) raise(IMP_ERR_INVALID_ARG, T::src_region, __LINE__);
        const RUNREGION* g = t.region;
        for (LONG i = 0; i < t.nlabel; i++) {
            Label& lb = t.label[i];
            lb.flags &= ~1u;
            // Boxes that lie apart settle the case without a walk; overlapping boxes do not, since
            // the runs may still miss the spans.
            if (lb.right < g->left || lb.left > g->right || lb.bottom < g->top || lb.top > g->bottom) continue;
            for (const Link* l = lb.first; l; l = l->next) {
                const Run& r = *l->run;
                const RUNXPOS* s = span_of(g, r.y);
                if (s && r.xe >= s->xs && r.xs <= s->xe) {
                    lb.flags |= 1u;
                    break;
                }
            }
        }
    }

    static void check_component(const Tab& t, LONG index) {
        if (!t.run || !t.label || index < 0 || index >= t.nlabel) raise(IMP_ERR_INVALID_ARG, T::src_region, __LINE__);
    }

    static LONG CountInRegion(const Tab& t, LONG index, RECT* box) {
        if (!t.region) raise(IMP_ERR_INVALID_ARG, T::src_region, __LINE__);
        check_component(t, index);
        int64_t count = 0;
        // Inverted extremes let the first part set all sides. If nothing overlaps, *box receives
        // them as they are and the count is 0, so callers should look at the count first.
        RECT b = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const Link* l = t.label[index].first; l; l = l->next) {
            const Run& r = *l->run;
            const RUNXPOS* s = span_of(t.region, r.y);
            if (!s || r.xe < s->xs || r.xs > s->xe) continue;
            // Only the common part counts: run 4 .. 12 with span 8 .. 20 adds columns 8 .. 12,
            // which is 5 pixels.
            const LONG xs = std::max<LONG>(r.xs, s->xs), xe = std::min<LONG>(r.xe, s->xe);
            count += (int64_t)xe - xs + 1;
            b.left = std::min(b.left, xs);
            b.right = std::max(b.right, xe);
            b.top = std::min<LONG>(b.top, r.y);
            b.bottom = std::max<LONG>(b.bottom, r.y);
        }
        if (box) *box = b;
        return (LONG)count;
    }

    // Collects the parts of the table's runs inside the region, marking each run with the
    // index of its part (-1 outside), and adds them to the sums.
    static void collect_parts(const Tab& t, Moments* m, int64_t* count) {
        // Walks the row index, so Build or make_rnp must have run; labels are not needed.
        if (!t.region || !t.run || !t.rnp) raise(IMP_ERR_INVALID_ARG, T::src_region, __LINE__);
        const RUNREGION* g = t.region;
        MEM_BUFFER<RUNXPOS> parts;
        const LONG rows = rows_of(t);
        for (LONG i = 0; i < rows; i++) {
            const int64_t y = (int64_t)t.rect.top + i;
            // Rows go downwards: those above the region are skipped, and the first one below it
            // ends the loop.
            if (y < g->top) continue;
            if (y > g->bottom) break;
            const RUNXPOS& s = g->span()[y - g->top];
            Run* r = t.rnp[i].run;
            for (LONG j = 0; j < t.rnp[i].count; j++) {
                if (r[j].xe < s.xs || r[j].xs > s.xe) {
                    r[j].link = -1;
                    continue;
                }
                const unsigned at = parts.size();
                parts.resize(at + 1);
                parts[at].xs = std::max<LONG>(r[j].xs, s.xs);
                parts[at].xe = std::min<LONG>(r[j].xe, s.xe);
                // Overwrites the link number that Labeling stored; the table is const, but its run
                // pointer still allows writing. Labeling numbers the runs afresh before it reads
                // them.
                r[j].link = (LONG)at;
                *count += (int64_t)parts[at].xe - parts[at].xs + 1;
                if (m) m->add(parts[at].xs, parts[at].xe, y);
            }
        }
    }

    static LONG CountInRegion(const Tab& t) {
        int64_t count = 0;
        collect_parts(t, nullptr, &count);
        return (LONG)count;
    }

    static LONG Count(const Tab& t) {
        // Reads the run array alone, so no index is needed; pixels covered by two overlapping runs
        // would count twice.
        if (!t.run) raise(IMP_ERR_INVALID_ARG, T::src_region, __LINE__);
        int64_t n = 0;
        for (LONG i = 0; i < t.nrun; i++) n += (int64_t)t.run[i].xe - t.run[i].xs + 1;
        return (LONG)n;
    }

    static POINT Centroid(const Tab& t, LONG index) {
        check_component(t, index);
        Moments m;
        for (const Link* l = t.label[index].first; l; l = l->next) m.add(l->run->xs, l->run->xe, l->run->y);
        return m.centroid();
    }

    // in_region takes the parts inside the region, which needs region and index; otherwise whole
    // runs are read straight from the array. *pixels = 0 tells an empty result from a real
    // centroid at (0, 0).
    static POINT CentroidRegion(const Tab& t, LONG* pixels, int in_region) {
        if (!t.run) raise(IMP_ERR_INVALID_ARG, T::src_region, __LINE__);
        Moments m;
        if (in_region) {
            int64_t count = 0;
            collect_parts(t, &m, &count);
        } else {
            for (LONG i = 0; i < t.nrun; i++) m.add(t.run[i].xs, t.run[i].xe, t.run[i].y);
        }
        if (pixels) *pixels = (LONG)m.count;
        return m.centroid();
    }

    // Width and height are maximised separately and may come from different components.
    // flagged_only looks at the bit set by LblInRegion, which has to run first. Without labels
    // both results are 0.
    static void MaxLabel(Tab& t, LONG* max_width, LONG* max_height, int flagged_only) {
        LONG w = 0, h = 0;
        for (LONG i = 0; t.label && i < t.nlabel; i++) {
            const Label& l = t.label[i];
            if (flagged_only && !(l.flags & 1u)) continue;
            w = std::max(w, l.right - l.left + 1);
            h = std::max(h, l.bottom - l.top + 1);
        }
        if (max_width) *max_width = w;
        if (max_height) *max_height = h;
    }

    static RECT RectRegion(const Run* runs, LONG count) {
        if (!runs || count <= 0) return RECT{0, 0, 0, 0};
        RECT r = {runs[0].xs, runs[0].y, runs[0].xe, runs[0].y};
        for (LONG i = 1; i < count; i++) {
            r.left = std::min<LONG>(r.left, runs[i].xs);
            r.top = std::min<LONG>(r.top, runs[i].y);
            r.right = std::max<LONG>(r.right, runs[i].xe);
            r.bottom = std::max<LONG>(r.bottom, runs[i].y);
        }
        return r;
    }

    static RECT RectRegion(const Tab& t) {
        if (!t.run || t.nrun <= 0) return RECT{0, 0, 0, 0};
        if (!t.rnp) return RectRegion(t.run, t.nrun);
        RECT r = {INT32_MAX, 0, INT32_MIN, 0};
        bool any = false;
        const LONG rows = rows_of(t);
        for (LONG i = 0; i < rows; i++) {
            const Ptr& e = t.rnp[i];
            if (!e.count) continue;
            // The first row with runs gives the top. rect cannot be returned itself, as after
            // Build it is the whole scanned area.
            if (!any) r.top = t.rect.top + i;
            r.bottom = t.rect.top + i;
            // Rows are sorted from left to right, so the first and last run give the row's extent.
            r.left = std::min<LONG>(r.left, e.run[0].xs);
            r.right = std::max<LONG>(r.right, e.run[e.count - 1].xe);
            any = true;
        }
        return any ? r : RECT{0, 0, 0, 0};
    }

    // ---- Drawing

    static void origin_of(const POINT* origin, int64_t& ox, int64_t& oy) {
        // origin is the table point drawn at pixel (0, 0), and null means (0, 0): with x = 8, run
        // 10 .. 14 lands on columns 2 .. 6.
        ox = origin ? origin->x : 0;
        oy = origin ? origin->y : 0;
    }

    static void draw_table(const Tab& t, const IMP_IMAGE& im, LONG bpp, LONG value, const POINT* origin) {
        if (!t.rnp) raise(IMP_ERR_INVALID_ARG, T::src_draw, __LINE__);
        int64_t ox, oy;
        origin_of(origin, ox, oy);
        const LONG rows = rows_of(t);
        for (LONG i = 0; i < rows; i++) {
            const int64_t y = (int64_t)t.rect.top + i - oy;
            if (y < 0) continue;
            // Rows only go down from here, so none of the rest can fall inside the image.
            if (y >= im.height) break;
            BYTE* row = im.img + (ptrdiff_t)y * im.xbyte;
            const Ptr& e = t.rnp[i];
            for (LONG j = 0; j < e.count; j++) draw_span(row, im.width, bpp, e.run[j].xs - ox, e.run[j].xe - ox, value);
        }
    }

    static void draw_component(const IMP_IMAGE& im, LONG bpp, const Label& comp, LONG value, const POINT* origin) {
        int64_t ox, oy;
        origin_of(origin, ox, oy);
        for (const Link* l = comp.first; l; l = l->next) {
            const Run& r = *l->run;
            const int64_t y = (int64_t)r.y - oy;
            // Links need not be in row order, so a row outside the image is skipped and does not
            // end the loop.
            if (y < 0 || y >= im.height) continue;
            draw_span(im.img + (ptrdiff_t)y * im.xbyte, im.width, bpp, r.xs - ox, r.xe - ox, value);
        }
    }

    static void Draw(const Tab& t, CImpImage& image, LONG value, const POINT* origin) {
        if (!image.img) raise(IMP_ERR_INVALID_ARG, T::src_draw, __LINE__);
        draw_table(t, image, image.bpp(), value, origin);
    }
    // Draws at 1 bit per pixel without looking at the image's depth, so the caller must pass a
    // 1-bit image.
    static void Draw(const Tab& t, IMP_IMAGE* image, const POINT* origin, int set) {
        if (!image || !image->img) raise(IMP_ERR_INVALID_ARG, T::src_draw, __LINE__);
        draw_table(t, *image, 1, set ? 1 : 0, origin);
    }
    static void Draw(CImpImage& image, const Label* comp, LONG value, const POINT* origin) {
        if (!image.img || !comp) raise(IMP_ERR_INVALID_ARG, T::src_draw, __LINE__);
        draw_component(image, image.bpp(), *comp, value, origin);
    }
    static void Draw(IMP_IMAGE* image, const Label* comp, const POINT* origin, int set) {
        if (!image || !image->img || !comp) raise(IMP_ERR_INVALID_ARG, T::src_draw, __LINE__);
        draw_component(*image, 1, *comp, set ? 1 : 0, origin);
    }
};

}  // namespace runlen
