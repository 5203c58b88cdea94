// What every binarization export shares: the input checks, the grey working image, the
// 1-bit output and row helpers on packed bits. Part of the engine's kernel library.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "O9ipbincore.h"
#include "win32/types.h"

// The grey working image of a rectangle: w columns, h rows, rows of ((w + 3) / 4) * 4
// bytes. `owned` is the engine block holding it, or null when the caller's 8-bit buffer is
// read in place (a whole-image rectangle).
struct BinGrey {
    const BYTE* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    BYTE* owned = nullptr;
    // Rows 0 .. ready - 1 are made; the others, when made on demand (bincore_start_grey),
    // come from the input's rows as bincore_grey_ready asks for them.
    int ready = 0;
    const BYTE* source = nullptr;  // the rectangle's first pixel in the input
    size_t sourceStride = 0;
    int sourceBits = 0;
    int formula = 0;
};

// How 24-bit pixels become grey: the common rounding (299 R + 587 G + 114 B + 500) / 1000,
// or the shift form (306 R + 601 G + 117 B + 512) >> 10.
enum BinGreyFormula { BIN_GREY_COMMON, BIN_GREY_FAST };

// A new zero-filled (white) 1-bit image.
struct BinOutput {
    BYTE* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
};

// The largest rectangle side the labeller's 16-bit fields hold.
constexpr int kBinLabelMaxSide = 65535;

// BINCORE_OK when the pointers are set, the depth is 8 or 24, the row length fits in 32
// bits and 0 <= x0 <= x1 < biWidth, 0 <= y0 <= y1 < |biHeight|; with `labelled` also
// w, h <= 65535. BINCORE_UNSUPPORTED otherwise.
int bincore_check_input(const BITMAPINFOHEADER* header, const void* pixels, char** out, const int* outPitch, int x0,
                        int y0, int x1, int y1, bool labelled);
// Row length of the input in bytes (after a successful check).
int bincore_input_stride(const BITMAPINFOHEADER* header);
// Builds the grey working image of a checked rectangle: BINCORE_OK or BINCORE_NO_MEMORY.
int bincore_make_grey(const BITMAPINFOHEADER* header, const BYTE* pixels, int x0, int y0, int x1, int y1,
                      BinGreyFormula formula, BinGrey* grey);
// The same with no row made yet: a pass that reads the rows in order makes each one just
// before it reads it (bincore_grey_ready), while the row is still in the cache, instead of
// reading back a page's worth written long before. The input must stay until all are made.
int bincore_start_grey(const BITMAPINFOHEADER* header, const BYTE* pixels, int x0, int y0, int x1, int y1,
                       BinGreyFormula formula, BinGrey* grey);
void bincore_make_grey_rows(BinGrey* grey, int last);
// Makes the rows up to `last` (at most the last row) where they are not made yet.
inline void bincore_grey_ready(BinGrey* grey, int last) {
    if (last >= grey->ready) bincore_make_grey_rows(grey, last < grey->height ? last : grey->height - 1);
}
void bincore_release_grey(BinGrey* grey);
// One 24-bit pixel (stored blue, green, red) as grey.
inline int bincore_grey_of(BYTE blue, BYTE green, BYTE red, BinGreyFormula formula) {
    if (formula == BIN_GREY_FAST) return (306 * red + 601 * green + 117 * blue + 512) >> 10;
    return (299 * red + 587 * green + 114 * blue + 500) / 1000;
}

inline int bincore_pitch(int width) { return static_cast<int>(((static_cast<int64_t>(width) + 31) / 32) * 4); }
// `white` false leaves the bits as the allocator gives them, for a caller that writes or
// clears every byte itself.
int bincore_alloc_output(int width, int height, BinOutput* out, bool white = true);
void bincore_release_output(BinOutput* out);
// Hands a finished output to the caller.
inline int bincore_hand_over(BinOutput* image, char** out, int* outPitch) {
    *out = reinterpret_cast<char*>(image->bits);
    *outPitch = image->pitch;
    image->bits = nullptr;
    return BINCORE_OK;
}

// Hot kernels get a second copy for AVX2 (twice the lanes, byte shuffles, 32-bit maxima),
// chosen at load time where the processor has it; the baseline copy runs everywhere else.
// x86-64 with GCC only.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define BINCORE_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BINCORE_ROW_CLONES
#endif

// Row loops run in blocks of kBinBlock elements, a trip count the compiler vectorises, then
// a shorter tail: fn(count constant, start, count) with the constant kBinBlock for whole
// blocks and 0 (count given at run time) for the tail.
constexpr int kBinBlock = 64;
template <class Fn>
inline void bincore_for_blocks(int n, Fn fn) {
    int x = 0;
    for (; x + kBinBlock <= n; x += kBinBlock) fn(std::integral_constant<int, kBinBlock>(), x, kBinBlock);
    if (x < n) fn(std::integral_constant<int, 0>(), x, n - x);
}

// Packed 1-bit rows: pixel x is bit 0x80 >> (x % 8) of byte x / 8.
inline bool bincore_bit(const BYTE* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void bincore_set_bit(BYTE* row, int x) { row[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7)); }
// Clears the inclusive run xs..xe of a row.
void bincore_clear_run(BYTE* row, int xs, int xe);
// Writes `count` pixels from x on from flags (0 or 1 per byte): set where 1, cleared where
// 0; the row's other pixels keep their value.
void bincore_pack_flags(const BYTE* flags, int count, BYTE* row, int x);

// The start every producing export shares: the checks, the grey working image and a
// white w x h output, all released with the object unless the output is handed over.
class BinCall {
public:
    BinCall() = default;
    ~BinCall() {
        bincore_release_grey(&grey);
        bincore_release_output(&image);
    }
    BinCall(const BinCall&) = delete;
    BinCall& operator=(const BinCall&) = delete;

    // With `onDemand` the grey rows are made as they are first read (bincore_grey_ready).
    int start(const BITMAPINFOHEADER* header, const BYTE* pixels, char** out, const int* outPitch, int x0, int y0,
              int x1, int y1, BinGreyFormula formula, bool labelled, bool onDemand = false) {
        int rc = bincore_check_input(header, pixels, out, outPitch, x0, y0, x1, y1, labelled);
        if (rc != BINCORE_OK) return rc;
        rc = onDemand ? bincore_start_grey(header, pixels, x0, y0, x1, y1, formula, &grey)
                      : bincore_make_grey(header, pixels, x0, y0, x1, y1, formula, &grey);
        if (rc != BINCORE_OK) return rc;
        return bincore_alloc_output(grey.width, grey.height, &image, whiteOutput);
    }
    int finish(char** out, int* outPitch) { return bincore_hand_over(&image, out, outPitch); }

    BinGrey grey;
    BinOutput image;
    bool whiteOutput = true;  // false before start() when the export clears the output itself
};

// Keeps an engine block for the length of a scope.
class BinBlock {
public:
    BinBlock() = default;
    explicit BinBlock(void* block) : block_(block) {}
    ~BinBlock() { reset(); }
    BinBlock(const BinBlock&) = delete;
    BinBlock& operator=(const BinBlock&) = delete;
    void reset(void* block = nullptr);
    void* get() const { return block_; }
    template <class T>
    T* as() const {
        return static_cast<T*>(block_);
    }

private:
    void* block_ = nullptr;
};
