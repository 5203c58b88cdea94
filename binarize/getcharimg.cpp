// Cleanup of a character field in place: the text line around the horizontal centre stays,
// everything that cannot be part of it goes. The limits are absolute pixel counts, as the
// fields come at one resolution.
#include <string.h>

#include "bincore.h"
#include "clabel.h"
#include "components.h"
#include "memcorewrapper.h"

namespace {

constexpr int kSpeckArea = 17;        // box areas up to this are specks
constexpr int kStrokeWidth = 843;     // boxes this wide are underlines and frame lines
constexpr int kBlockGap = 40;         // a blank stretch this wide ends the central block
constexpr int kTypicalGap = 15;       // the least gap that separates words
constexpr int kGapReach = 250;        // the typical gap is measured this far around the centre

constexpr DWORD kRemoved = 1;

bool meets_band(const CLABELCOMP& c, int top, int bottom) { return c.ymin <= bottom && c.ymax >= top; }

void mark_columns(BYTE* profile, const CLABELCOMP& c) { memset(profile + c.xmin, 1, static_cast<size_t>(c.xmax - c.xmin + 1)); }

// The pad bits after the last column of every row are set aside while the image is
// labelled, so that they cannot join or form components, and put back at the end.
class PadBits {
public:
    PadBits(BYTE* image, int width, int height, int pitch) : image_(image), height_(height), pitch_(pitch) {
        last_ = (width - 1) / 8;
        mask_ = static_cast<BYTE>(width % 8 ? 0xFF >> (width % 8) : 0);
    }
    ~PadBits() {
        if (!saved_.get()) return;
        const BYTE* saved = saved_.as<BYTE>();
        for (int y = 0; y < height_; ++y) row(y)[last_] |= saved[y];
    }
    // False when the bits could not be set aside.
    bool set_aside() {
        if (!mask_) return true;
        bool any = false;
        for (int y = 0; y < height_ && !any; ++y) any = (row(y)[last_] & mask_) != 0;
        if (!any) return true;
        saved_.reset(ocr_mem_malloc(static_cast<size_t>(height_), OCR_MEM_HERE));
        if (!saved_.get()) return false;
        BYTE* saved = saved_.as<BYTE>();
        for (int y = 0; y < height_; ++y) {
            saved[y] = row(y)[last_] & mask_;
            row(y)[last_] &= static_cast<BYTE>(~mask_);
        }
        return true;
    }

private:
    BYTE* row(int y) const { return image_ + static_cast<ptrdiff_t>(y) * pitch_; }
    BYTE* image_;
    int height_, pitch_;
    int last_ = 0;
    BYTE mask_ = 0;
    BinBlock saved_;
};

}  // namespace

BINCORE_EXPORT int WINAPI GetCharImg(char* image, int width, int height, int pitch) {
    if (!image || width < 1 || height < 1 || width > kBinLabelMaxSide || height > kBinLabelMaxSide ||
        pitch < (width + 7) / 8)
        return BINCORE_UNSUPPORTED;
    BYTE* bits = reinterpret_cast<BYTE*>(image);
    PadBits pad(bits, width, height, pitch);
    if (!pad.set_aside()) return BINCORE_NO_MEMORY;

    // 1. The components.
    CLABELCOMP* comps = nullptr;
    WORD count = 0;
    int bands = 0;
    int* starts = nullptr;
    if (clabel8_label(&comps, &count, bits, width, height, pitch, &bands, &starts) != CLABEL_OK) return BINCORE_OK;
    struct Release {
        CLABELCOMP* comps;
        WORD count;
        int* starts;
        ~Release() { clabel_free(comps, count, starts); }
    } release{comps, count, starts};
    BinBlock profileHold(ocr_mem_calloc(static_cast<size_t>(width), 1, OCR_MEM_HERE));
    if (!profileHold.get()) return BINCORE_NO_MEMORY;
    BYTE* profile = profileHold.as<BYTE>();

    // 2, 3. Specks and wide strokes.
    for (int i = 0; i < count; ++i) {
        CLABELCOMP& c = comps[i];
        const int64_t bw = c.xmax - c.xmin + 1, bh = c.ymax - c.ymin + 1;
        c.mark = bw * bh <= kSpeckArea || bw >= kStrokeWidth ? kRemoved : 0;
    }

    // 4. The columns of what meets the middle half of the height.
    const int top = height / 2 - height / 4, bottom = height / 2 + height / 4;
    for (int i = 0; i < count; ++i)
        if (!comps[i].mark && meets_band(comps[i], top, bottom)) mark_columns(profile, comps[i]);

    // 5, 6. The central block ends at the first blank stretch of kBlockGap columns on each side.
    const int c = width / 2;
    int L = 0, R = width - 1;
    for (int x = c - 1, gapRight = -1; x >= 0; --x) {
        if (!profile[x]) {
            if (gapRight < 0) gapRight = x;
            if (x == 0 && gapRight + 1 >= kBlockGap) {
                L = gapRight;
                break;
            }
        } else {
            if (gapRight >= 0 && gapRight - x >= kBlockGap) {
                L = gapRight;
                break;
            }
            gapRight = -1;
        }
    }
    for (int x = c - 1 < 0 ? 0 : c - 1, gapLeft = -1; x < width; ++x) {
        if (!profile[x]) {
            if (gapLeft < 0) gapLeft = x;
            if (x == width - 1 && x - gapLeft + 1 >= kBlockGap) {
                R = gapLeft;
                break;
            }
        } else {
            if (gapLeft >= 0 && x - gapLeft >= kBlockGap) {
                R = gapLeft;
                break;
            }
            gapLeft = -1;
        }
    }

    // 7. The line's vertical extent, from what lies in the central block.
    int bottomY = 0, topY = height;
    for (int i = 0; i < count; ++i) {
        const CLABELCOMP& k = comps[i];
        if (k.mark || !meets_band(k, top, bottom) || k.xmin < L || k.xmax > R) continue;
        if (k.ymax > bottomY) bottomY = k.ymax;
        if (k.ymin < topY) topY = k.ymin;
    }

    // 8. Off the line: outside the extent, or less than half of the height inside it. With no
    // extent found everything goes.
    for (int i = 0; i < count; ++i) {
        CLABELCOMP& k = comps[i];
        if (k.mark) continue;
        const int inside = (k.ymax < bottomY ? k.ymax : bottomY) - (k.ymin > topY ? k.ymin : topY) + 1;
        if (k.ymin > bottomY || k.ymax < topY || (k.ymax - k.ymin + 1) * 0.5 > inside) k.mark = kRemoved;
    }

    // 9. The columns of what is left.
    memset(profile, 0, static_cast<size_t>(width));
    for (int i = 0; i < count; ++i)
        if (!comps[i].mark) mark_columns(profile, comps[i]);

    // 10. The widest gap near the centre, closed inside the window, sets the cut width. The
    // window is clipped to narrow images.
    int G = kTypicalGap;
    {
        const int from = c - kGapReach < 0 ? 0 : c - kGapReach;
        const int to = c + kGapReach > width - 1 ? width - 1 : c + kGapReach;
        for (int x = from, gapLeft = -1; x <= to; ++x) {
            if (!profile[x]) {
                if (gapLeft < 0) gapLeft = x;
            } else {
                if (gapLeft >= 0 && x - gapLeft > G) G = x - gapLeft;
                gapLeft = -1;
            }
        }
    }

    // 11, 12. Beyond the window, the first gap at least that wide cuts off the rest; gaps
    // reaching the image's edge do not count.
    int B = 0, E = width - 1;
    for (int x = c - kGapReach - 1, gapRight = -1; x >= 0; --x) {
        if (!profile[x]) {
            if (gapRight < 0) gapRight = x;
        } else {
            if (gapRight >= 0 && gapRight - (x + 1) >= G) {
                B = gapRight;
                break;
            }
            gapRight = -1;
        }
    }
    for (int x = c + kGapReach + 1, gapLeft = -1; x < width; ++x) {
        if (!profile[x]) {
            if (gapLeft < 0) gapLeft = x;
        } else {
            if (gapLeft >= 0 && (x - 1) - gapLeft >= G) {
                E = gapLeft;
                break;
            }
            gapLeft = -1;
        }
    }

    // 13. Beyond the cuts.
    for (int i = 0; i < count; ++i) {
        CLABELCOMP& k = comps[i];
        if (!k.mark && (k.xmin >= E || k.xmax <= B)) k.mark = kRemoved;
    }

    for (int i = 0; i < count; ++i)
        if (comps[i].mark) component_erase(comps[i], bits, pitch, 0, 0);
    return BINCORE_OK;
}
