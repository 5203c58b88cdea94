// Chaining band pieces into lines: a piece joins the line when it overlaps or touches the
// piece that joined last. Pieces come band by band, so one pass in array order suffices.
#include <algorithm>

#include "memcorewrapper.h"
#include "srccolortbl/senbunfbmain.h"

namespace {

// Links pieces into lines: an unused piece starts a line, and later pieces join it when they meet
// the one added last. Links and first are 1-based, run forwards, and end with 0. A call starts
// afresh from the pieces, so it can be repeated after they change, but rejected pieces stay out.
// It returns 0 only when the allocation fails.
template <bool Horizontal>
int32_t chain(int32_t n, SEGPIECE* pieces, int32_t* nl, SEGCHAIN* lines, int32_t limit) {
    *nl = 0;
    if (n <= 0) return 1;
    int32_t* list = static_cast<int32_t*>(ocr_mem_calloc(static_cast<size_t>(n), sizeof(int32_t), OCR_MEM_HERE));
    if (!list) return 0;
    // Only the taken mark is cleared; rejections from verification or an earlier length test must
    // last.
    for (int32_t i = 0; i < n; ++i) pieces[i].flags &= ~kSegPieceTaken;
    const int32_t minLength = Horizontal ? kSegHLineMin : kSegVLineMin;
    for (int32_t i = 0; i < n && *nl < kSegChainCapacity; ++i) {
        SEGPIECE& first = pieces[i];
        if (first.flags & (kSegPieceTaken | kSegPieceRejected)) continue;
        first.flags |= kSegPieceTaken;
        SEGCHAIN line{i + 1, 0, first.x1, first.y1, first.x2, first.y2};
        int32_t count = 0;
        list[count++] = i + 1;
        SEGWINDOW cur{first.x1, first.y1, first.x2, first.y2};
        for (int32_t j = i + 1; j < n; ++j) {
            SEGPIECE& p = pieces[j];
            if (p.flags & (kSegPieceTaken | kSegPieceRejected)) continue;
            bool joins;
            if (Horizontal)
                joins = p.x1 <= cur.x2 + 1 && p.x2 >= cur.x1 - 1 && p.y1 <= cur.y2 + 1 && p.y2 >= cur.y1 - 1;
            else
                joins = p.y2 >= cur.y1 && p.y1 <= cur.y2 + 1 && p.x1 <= cur.x2 + 1 && p.x2 >= cur.x1 - 1;
            if (!joins) continue;
            p.flags |= kSegPieceTaken;
            list[count++] = j + 1;
            if (Horizontal) {
                line.x2 = p.x2;
                line.y1 = std::min(line.y1, p.y1);
                line.y2 = std::max(line.y2, p.y2);
            } else {
                line.y2 = p.y2;
                line.x1 = std::min(line.x1, p.x1);
                line.x2 = std::max(line.x2, p.x2);
            }
            // Comparing with the newest piece alone lets a line drift sideways step by step.
            cur = SEGWINDOW{p.x1, p.y1, p.x2, p.y2};
        }
        const int32_t length = Horizontal ? line.x2 - line.x1 + 1 : line.y2 - line.y1 + 1;
        if (limit == 1 && length < minLength) {
            // With limit 1, pieces of a short line are barred from later chaining, and the line
            // uses no slot.
            for (int32_t m = 0; m < count; ++m) pieces[list[m] - 1].flags |= kSegPieceRejected;
            continue;
        }
        for (int32_t m = 0; m < count; ++m) pieces[list[m] - 1].link = m + 1 < count ? list[m + 1] : 0;
        lines[(*nl)++] = line;
    }
    ocr_mem_free(list, OCR_MEM_HERE);
    return 1;
}

}  // namespace

int32_t segmtougou_h(int32_t n, SEGPIECE* pieces, int32_t* nl, SEGCHAIN* lines, int32_t limit) {
    return chain<true>(n, pieces, nl, lines, limit);
}

int32_t segmtougou_v(int32_t n, SEGPIECE* pieces, int32_t* nl, SEGCHAIN* lines, int32_t limit) {
    return chain<false>(n, pieces, nl, lines, limit);
}
