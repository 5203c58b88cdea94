// Fuzz target over the ruled-line steps of one table candidate on any working image: the
// whole sequence from the horizontal segments to the line ends, with dotted-line candidates
// and dash boxes taken from the input, then the thickness measures, the inner box of a cell
// between the outermost lines and the fitting of the lines to it. Every trace, window and
// arc search must stay inside the image and the candidate's box.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "../tables/line_chain.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int word(int mod) { return mod > 0 ? (byte() << 8 | byte()) % mod : 0; }
};

}  // namespace

// Seed: a ruled 3 x 2 table touching the image's edges, a rounded corner, a dotted rule.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = getenv("FUZZ_SEEDS");
    if (!dir) return 0;
    const int W = 256, H = 160;
    std::string head = {char(W / 8 - 1), char(H - 1), char(70), 0, 0, char(0xFF), char(H - 1), 0, char(1)};
    // Dotted candidate records: (x1, x2, y) words.
    for (int v : {10, 240, 80, 0, 0, 0})
        head += std::string{char(v >> 8), char(v & 0xFF)};
    std::string page(W / 8 * H, '\0');
    auto set = [&](int x, int y) { page[y * (W / 8) + x / 8] = char(page[y * (W / 8) + x / 8] | (0x80 >> (x % 8))); };
    for (int x = 0; x < W; ++x)
        for (int t = 0; t < 3; ++t) set(x, t), set(x, 70 + t), set(x, H - 1 - t);
    for (int y = 0; y < H; ++y)
        for (int t = 0; t < 3; ++t) set(t, y), set(120 + t, y), set(W - 1 - t, y);
    for (int x = 20; x < 240; x += 12)
        for (int k = 0; k < 6; ++k) set(x + k, 120);
    std::ofstream(std::string(dir) + "/table", std::ios::binary) << head + page;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    Reader in{data, size};
    const int W = 8 * (1 + in.byte() % 32);
    const int H = 1 + in.byte() % 160;
    const int dpi = 60 + in.byte() * 2;
    const int bx1 = in.byte() % W, by1 = in.byte() % H;
    const int bx2 = bx1 + in.byte() % (W - bx1), by2 = by1 + in.byte() % (H - by1);
    const uint8_t flags = in.byte();
    const int dottedCount = in.byte() % 4;
    linechain::set_globals(dpi, W, H);
    if (flags & 1) table_switch_a = 0;
    linechain::Dotted d;
    for (int k = 0; k < dottedCount; ++k) {
        const int a = in.word(W + 20) - 10, b = in.word(W + 20) - 10, y = in.word(H + 10) - 5;
        HLINE h{};
        h.leftX = a, h.rightX = b, h.y1 = y, h.y2 = y + 2;
        d.yoko.push_back(h);
        d.yokoDir.push_back(k & 1 ? -1 : 1);
        VLINE v{};
        v.x1 = y, v.x2 = y + 2, v.topY = a, v.bottomY = b;
        d.tate.push_back(v);
        d.tateDir.push_back(k & 1 ? 1 : -1);
        const int first = static_cast<int>(d.yokoBoxes.size());
        for (int j = 0; j < 3; ++j) {
            const int16_t p = static_cast<int16_t>(in.word(W)), q = static_cast<int16_t>(in.word(H));
            d.yokoBoxes.push_back(TENSENBOX{p, q, int16_t(p + 5), int16_t(q + 2)});
            d.tateBoxes.push_back(TENSENBOX{q, p, int16_t(q + 2), int16_t(p + 5)});
        }
        d.yokoSpans.push_back(TENSENSPAN{first, first + 2});
        d.tateSpans.push_back(TENSENSPAN{first, first + 2});
    }
    const size_t bytes = static_cast<size_t>(W / 8) * H;
    std::vector<uint8_t> image(bytes);
    const size_t rest = size - in.at;
    for (size_t i = 0; i < bytes && rest > 0; ++i) image[i] = data[in.at + i % rest];
    XYLABEL cand{};
    cand.x1 = static_cast<uint16_t>(bx1), cand.y1 = static_cast<uint16_t>(by1);
    cand.x2 = static_cast<uint16_t>(bx2), cand.y2 = static_cast<uint16_t>(by2);
    linechain::Run r;
    const bool linesOnly = flags & 2;
    if (linechain::run(image.data(), W / 8, dpi, cand, r, dottedCount ? &d : nullptr, linesOnly) != 0) return 0;

    // A cell between the outermost kept lines, measured and fitted.
    int top = -1, bottom = -1, left = -1, right = -1;
    for (int i = 0; i < r.hln; ++i) {
        if (r.hl[i].link == -1) continue;
        if (top < 0 || r.hl[i].order < r.hl[top].order) top = i;
        if (bottom < 0 || r.hl[i].order > r.hl[bottom].order) bottom = i;
    }
    for (int i = 0; i < r.vln; ++i) {
        if (r.vl[i].link == -1) continue;
        if (left < 0 || r.vl[i].order < r.vl[left].order) left = i;
        if (right < 0 || r.vl[i].order > r.vl[right].order) right = i;
    }
    if (top < 0 || left < 0 || top == bottom || left == right) return 0;
    CELLFRAME cell{};
    cell.left = r.vl[left].x1, cell.right = r.vl[right].x2;
    cell.top = r.hl[top].y1, cell.bottom = r.hl[bottom].y2;
    cell.topLine = top, cell.bottomLine = bottom, cell.leftLine = left, cell.rightLine = right;
    measure_cell_inner_box(image.data(), &cell, 0, r.hsn, r.hs.data(), r.hl.data(), r.vsn, r.vs.data(), r.vl.data(),
                           r.slope, image.data(), W / 8);
    if (cell.innerLeft > cell.innerRight || cell.innerTop > cell.innerBottom) abort();
    fit_lines_to_cells(r.vln, r.vl.data(), r.hln, r.hl.data(), 1, &cell);
    return 0;
}
