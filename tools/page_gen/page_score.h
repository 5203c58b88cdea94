// Measures of a road's result on a generated page beside its truth that the road's own
// comparison leaves out: the text lines printed inside the cells, and the binary page against
// the drawn ink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "page_gen.h"

namespace pagegen {

// Where the cut lies on the sheet: a cut pixel (x, y) is the sheet's document pixel
// (x + dx, y + dy). The cut starts at the found upper-left corner, so its error, turned into
// the sheet's frame (in millimetres, each axis at its resolution), moves everything after it.
struct CutOffset {
    int dx = 0, dy = 0;
};
CutOffset OffsetOf(const pageroad::PageTruth& truth, const pageroad::RoadResult& found);

// Lines printed inside the ruled cells, and how many of them a list of found line boxes (cut
// pixels) holds: a truth line is found when a found line lying inside its cell (within the
// tolerance of the road's comparison) overlaps it by at least half its width and half its
// height and is less than twice its height (not the line with the next, nor the whole cell
// with its rules). Point it at whatever lists the cells' lines: the road's lines, or a
// per-cell list.
struct CellLines {
    int lines = 0, found = 0;
};
CellLines CountCellLines(const pageroad::PageTruth& truth, const std::vector<pageroad::Box>& foundLines,
                         const CutOffset& offset);
// The same with every found text line of the road.
CellLines CountCellLines(const pageroad::PageTruth& truth, const pageroad::RoadResult& found);

// How the cut lies on the sheet tile by tile: the cropper's cut is turned by its own angle
// and resampled, so a pixel-exact measure needs each part of it matched to the sheet. Each
// tile of the cut that shows ink takes the shift (within `radius` of the corner's offset)
// at which its grey matches the sheet's best; the others keep the corner's offset. The same
// alignment serves every binarization of that cut.
struct Alignment {
    int tile = 64, columns = 0, rows = 0;
    CutOffset base;
    std::vector<CutOffset> shifts;  // per tile, row by row
    CutOffset At(int x, int y) const;
};
Alignment Align(const Page& page, const pageroad::Image& cut, const CutOffset& base, int radius = 4);

// A binary page (cut pixels, 1 black, row by row) against the page's drawn ink: black pixels
// on ink (tp), black pixels off ink, the cut's parts beyond the sheet included (fp), ink left
// white (fn). Sums over pages add up.
struct InkScore {
    size_t tp = 0, fp = 0, fn = 0;
    double Precision() const { return tp + fp ? double(tp) / double(tp + fp) : 0; }
    double Recall() const { return tp + fn ? double(tp) / double(tp + fn) : 0; }
    double F() const {
        const double p = Precision(), r = Recall();
        return p + r > 0 ? 2 * p * r / (p + r) : 0;
    }
    InkScore& operator+=(const InkScore& o) {
        tp += o.tp, fp += o.fp, fn += o.fn;
        return *this;
    }
};
InkScore ScoreInk(const Page& page, const std::vector<uint8_t>& black, int width, int height, const Alignment& where);
// A 1-bit image (most significant bit leftmost, 1 black) as one byte a pixel.
std::vector<uint8_t> Unpack(const pageroad::Image& binary);

}  // namespace pagegen
