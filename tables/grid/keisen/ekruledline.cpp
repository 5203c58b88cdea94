// Cell lines to ruled lines, and the merge of collinear lines that every producer of lines
// runs on its array.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "ekcellline.h"
#include "memcorewrapper.h"

namespace {

// Solid and class 4 lines count as one kind while merging; any other pair must be equal.
inline int compatible_kinds(int a, int b) {
    return a == b || (a == WORKKEISEN_SOLID && b == WORKKEISEN_CELL_CLASS4) ||
           (a == WORKKEISEN_CELL_CLASS4 && b == WORKKEISEN_SOLID);
}

// Line ends are stored in 16 bits. A value outside is held at the limit, -3 becoming 0 and 70000
// becoming 65535, where a plain cast would wrap round.
inline uint16_t clamp16(int v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

// Along and across ends of a line.
struct Ends {
    int s0, s1, c0, c1;
};
// Sorts the ends, so a line stored from right to left is measured like any other. With d = 1 the
// along axis is x, otherwise y.
inline Ends ends_of(const WORKKEISEN& k, int d) {
    const int x1 = std::min(k.x1, k.x2), x2 = std::max(k.x1, k.x2);
    const int y1 = std::min(k.y1, k.y2), y2 = std::max(k.y1, k.y2);
    return d == 1 ? Ends{x1, x2, y1, y2} : Ends{y1, y2, x1, x2};
}

struct MergeEntry {
    int32_t line;   // position in the array
    int32_t thick;  // whole pixels before the merge
    // Position in the sorted array of the entry that heads the group; an entry is a head while
    // this equals its own position.
    int32_t group;
    int32_t members;
};

}  // namespace

// Grows the array by one and stores a copy whose index is its position. On 1 the array and the
// count are as before. The source is read after the growth, so it must not point into the array
// itself.
int AppendWorkLine(int* count, WORKKEISEN** lines, const WORKKEISEN* line) {
    WORKKEISEN* grown =
        static_cast<WORKKEISEN*>(ocr_mem_realloc(*lines, sizeof(WORKKEISEN) * (*count + 1), OCR_MEM_HERE));
    if (!grown) return 1;
    *lines = grown;
    grown[*count] = *line;
    grown[*count].index = *count;
    ++*count;
    return 0;
}

// Counts live lines of class cls that are shorter than limit, pass over the centre of the given
// line and lie less than limit / 2 away across it.
int CountStackedShortLines(const CELLLINELIST* list, int index, int cls, int limit) {
    const CELLLINE& l = list->lines[index];
    const bool h = l.direction == 1;
    const int centre = h ? (l.bx1 + l.bx2) / 2 : (l.by1 + l.by2) / 2;
    int n = 0;
    for (int i = 0; i < list->count; ++i) {
        const CELLLINE& o = list->lines[i];
        if (i == index || o.candidate == -1 || o.cellClass != cls) continue;
        const int a0 = h ? o.bx1 : o.by1, a1 = h ? o.bx2 : o.by2;
        if (a0 > centre || a1 < centre || a1 - a0 + 1 >= limit) continue;
        // For lines lying apart one of the two differences is negative and the larger is the gap:
        // rows 100..103 against 110..112 give -12 and 7, so 7. Overlapping lines give a negative
        // gap and are counted.
        const int above = h ? l.by1 - o.by2 : l.bx1 - o.bx2;
        const int below = h ? o.by1 - l.by2 : o.bx1 - l.bx2;
        if (std::max(above, below) < limit / 2) ++n;
    }
    return n;
}

// Returns 0 for class 5 and leaves out unwritten, so the caller must skip such a line.
int CellLineToWork(const CELLLINE* c, WORKKEISEN* out, const KEISENPARAM* kp) {
    auto kind_of = [](int cls) {
        switch (cls) {
            case 3: return static_cast<int>(WORKKEISEN_CELL_CLASS3);
            case 4: return static_cast<int>(WORKKEISEN_CELL_CLASS4);
            default: return static_cast<int>(WORKKEISEN_SOLID);
        }
    };
    if (c->cellClass == 5) return 0;
    memset(out, 0, sizeof *out);
    out->x1 = clamp16(c->lx1);
    out->y1 = clamp16(c->ly1);
    out->x2 = clamp16(c->lx2);
    out->y2 = clamp16(c->ly2);
    out->thickness = static_cast<int32_t>(c->lineThickness);
    out->score = 100;
    out->kind = kind_of(c->cellClass);
    const int c2 = c->cellClass2;
    if (c2 == c->cellClass) out->kind2 = out->kind;
    else if (c2 == 1) out->kind2 = WORKKEISEN_SOLID;
    else if (c2 == 3) out->kind2 = WORKKEISEN_CELL_CLASS3;
    else if (c2 == 4) out->kind2 = WORKKEISEN_CELL_CLASS4;
    else out->kind2 = out->kind;
    const bool h = c->direction == 1;
    const int reach = kp->gapReach;
    // The free distance between a line end and the crossing position, at most reach. With reach
    // 25, an end at 100 gives 10 for a crossing at 90 and 25 for one at 40; an unknown crossing
    // (-1) counts as 12.
    auto clearance = [&](int cross, int pos) {
        int g = cross == -1 ? reach / 2 : abs(cross - pos);
        return static_cast<int16_t>(std::min(g, reach));
    };
    if (c->startFlagA || c->startFlagB) {
        const int16_t g = clearance(c->startCross, h ? c->lx1 : c->ly1);
        if (c->startFlagA) out->gap1a = g;
        if (c->startFlagB) out->gap1b = g;
    }
    if (c->endFlagA || c->endFlagB) {
        const int16_t g = clearance(c->endCross, h ? c->lx2 : c->ly2);
        if (c->endFlagA) out->gap2a = g;
        if (c->endFlagB) out->gap2b = g;
    }
    return 1;
}

// Appends the lines that pass the length tests to whatever the array already holds. A null list
// adds nothing; 1 means that memory ran out, with the lines added so far still in the array.
int CellLinesToRuledLines(const CELLLINELIST* list, int* count, WORKKEISEN** lines, const KEISENPARAM* kp) {
    if (!list) return 0;
    const int shortLen = kp->shortLen;
    for (int i = 0; i < list->count; ++i) {
        const CELLLINE& c = list->lines[i];
        if (c.candidate == -1) continue;
        const int L = std::max(abs(c.lx2 - c.lx1), abs(c.ly2 - c.ly1)) + 1;
        // A whole line with neither end connected has to be twice as long as shortLen to count.
        if (c.whole && !c.startConnected && !c.endConnected && L < 2 * shortLen) continue;
        // Short lines stacked beside each other are dropped. With shortLen 30, a class 4 line of
        // 45 pixels goes when one short class 4 line is beside it, while a line of another class
        // must be under 30 and have two short class 1 neighbours.
        if (c.cellClass == 4) {
            if (L < 2 * shortLen && CountStackedShortLines(list, i, 4, shortLen) >= 1) continue;
        } else if (L < shortLen && CountStackedShortLines(list, i, 1, shortLen) >= 2) {
            continue;
        }
        WORKKEISEN w;
        if (!CellLineToWork(&c, &w, kp)) continue;
        if (AppendWorkLine(count, lines, &w)) return 1;
    }
    return 0;
}

// Tells MergeCollinearLines what to do with a pair: 0 nothing, 1 or 2 merge with the kind of A or
// of B leading, -1 cut B back against A, -2 cut A back against B.
int LineRelation(const WORKKEISEN* A, const WORKKEISEN* B, const KEISENPARAM* kp, int d) {
    const Ends a = ends_of(*A, d), b = ends_of(*B, d);
    const int lenA = a.s1 - a.s0 + 1, lenB = b.s1 - b.s0 + 1;
    // Tolerance along the line: lengths 80 and 400 give 80 / 8 = 10, held down to mergeOverlap
    // when that is smaller.
    const int l = std::min(std::min(lenA, lenB) / 8, kp->mergeOverlap);
    if (b.s0 > a.s1 + l || b.s1 < a.s0 - l) return 0;
    // Negative when the two overlap across. Two class 4 lines may lie mergeOverlap apart, other
    // pairs mergeGap.
    const int gap = std::max(b.c0 - a.c1, a.c0 - b.c1);
    const bool both100 = A->kind == WORKKEISEN_CELL_CLASS4 && B->kind == WORKKEISEN_CELL_CLASS4;
    if (gap > (both100 ? kp->mergeOverlap : kp->mergeGap)) return 0;

    const int overlap = std::min(a.s1, b.s1) - std::max(a.s0, b.s0) + 1;
    // t is 0 for lines end to end, 1 or 2 for equal extents, 3 for B within A, 4 for A within B,
    // and 5 or 6 for a partial overlap. Among the nonzero values, odd means that A leads and even
    // that B does.
    int t;
    if (overlap <= l) {
        t = 0;
    } else if (abs(a.s0 - b.s0) < l && abs(a.s1 - b.s1) < l) {
        t = lenA >= lenB ? 1 : 2;
    } else if (d == 1 && b.s0 > a.s0 && b.s1 < a.s1) {
        t = 3;
    } else if (d == 1 && a.s0 > b.s0 && a.s1 < b.s1) {
        t = 4;
    } else if (d != 1 && b.s0 > a.s0 - l && b.s1 < a.s1 + l) {
        t = 3;
    } else if (d != 1 && b.s0 < a.s0 - l && b.s1 > a.s1 + l) {
        t = 4;
    } else {
        t = lenA >= lenB ? 5 : 6;
    }

    if (compatible_kinds(A->kind, B->kind)) return (t == 2 || t == 4 || t == 6) ? 2 : 1;
    if (t != 0) {
        const bool aDot = A->kind == WORKKEISEN_DOTTED, bDot = B->kind == WORKKEISEN_DOTTED;
        // Two dotted lines are compatible and have returned above, so from here on exactly one of
        // the two is dotted.
        if (!aDot && !bDot) return 0;
        switch (t) {
            case 1: return aDot ? -1 : 1;
            case 2: return bDot ? -2 : 2;
            case 3: return 1;
            case 4: return 2;
            // In a partial overlap the dotted line is the one cut back.
            default: return aDot ? -2 : -1;
        }
    }
    // Lines of different kinds that only meet end to end still join if a second kind of one
    // matches a kind of the other.
    return (compatible_kinds(A->kind, B->kind2) || compatible_kinds(A->kind2, B->kind) ||
            compatible_kinds(A->kind2, B->kind2))
               ? 1
               : 0;
}

namespace {

// Cuts b back to the parts outside a.
void cut_against(WORKKEISEN* b, const WORKKEISEN* a, int d) {
    const Ends ea = ends_of(*a, d);
    uint16_t& s = d == 1 ? b->x1 : b->y1;
    uint16_t& e = d == 1 ? b->x2 : b->y2;
    // Against a at 100..200, b at 150..300 becomes 201..300. If b lies wholly inside at 120..180,
    // the limit at its own other end leaves the single point 180 instead of crossed ends.
    if (s > ea.s0 && s < ea.s1) s = clamp16(std::min(ea.s1 + 1, static_cast<int>(e)));
    if (e > ea.s0 && e < ea.s1) e = clamp16(std::max(ea.s0 - 1, static_cast<int>(s)));
}

}  // namespace

// Merges in place for one direction, d = 1 horizontal and 2 vertical. Both buffers are taken
// before a line is touched, so a return of 1 leaves the array unchanged.
int MergeCollinearLines(int* count, WORKKEISEN* lines, const KEISENPARAM* kp, int d) {
    const int n = *count;
    if (n <= 0 || !lines) return 0;
    MergeEntry* e = static_cast<MergeEntry*>(ocr_mem_malloc(sizeof(MergeEntry) * n, OCR_MEM_HERE));
    if (!e) return 1;
    {
        struct Key {
            int k[7];
            int line;
        };
        Key* keys = static_cast<Key*>(ocr_mem_malloc(sizeof(Key) * n, OCR_MEM_HERE));
        if (!keys) {
            ocr_mem_free(e, OCR_MEM_HERE);
            return 1;
        }
        for (int i = 0; i < n; ++i) {
            const Ends x = ends_of(lines[i], d);
            keys[i] = Key{{x.s0, x.s1, x.c0, x.c1, lines[i].thickness, lines[i].kind, lines[i].index}, i};
        }
        // std::sort is not stable; the position as last key makes the order, and with it the merge
        // result, repeatable.
        std::sort(keys, keys + n, [](const Key& a, const Key& b) {
            for (int i = 0; i < 7; ++i)
                if (a.k[i] != b.k[i]) return a.k[i] < b.k[i];
            return a.line < b.line;
        });
        for (int i = 0; i < n; ++i) e[i] = MergeEntry{keys[i].line, lines[keys[i].line].thickness, i, 1};
        ocr_mem_free(keys, OCR_MEM_HERE);
    }
    // Tenths of a pixel during the merge, so that repeated averaging keeps a fraction: 3 and 4
    // become 30 and 40 and average to 35.
    for (int i = 0; i < n; ++i) lines[i].thickness *= 10;

    for (int h = 0; h < n; ++h) {
        if (e[h].group != h) continue;
        WORKKEISEN* A = &lines[e[h].line];
        for (int j = 0; j < n; ++j) {
            if (j == h || e[j].group != j || e[h].group != h) continue;
            WORKKEISEN* B = &lines[e[j].line];
            const int rel = LineRelation(A, B, kp, d);
            if (rel == 1 || rel == 2) {
                const Ends a = ends_of(*A, d), b = ends_of(*B, d);
                const int64_t lenA = a.s1 - a.s0 + 1, lenB = b.s1 - b.s0 + 1;
                // The end point moves with both its coordinates and its two gaps, which belong to
                // that end.
                if (b.s0 < a.s0) {
                    A->x1 = B->x1, A->y1 = B->y1;
                    A->gap1a = B->gap1a, A->gap1b = B->gap1b;
                }
                if (b.s1 > a.s1) {
                    A->x2 = B->x2, A->y2 = B->y2;
                    A->gap2a = B->gap2a, A->gap2b = B->gap2b;
                }
                A->thickness = (A->thickness + B->thickness + 1) / 2;
                // Weighted by length: score 100 over 300 pixels and 60 over 100 give (30000 + 6000
                // + 200) / 400 = 90.
                A->score = static_cast<int32_t>((A->score * lenA + B->score * lenB + (lenA + lenB) / 2) / (lenA + lenB));
                if (rel == 2) {
                    if (A->kind == B->kind) {
                        A->kind2 = B->kind2;
                    } else {
                        A->kind2 = A->kind;
                        A->kind = B->kind;
                    }
                } else if (A->kind != B->kind) {
                    A->kind2 = B->kind;
                }
                // Marks the line as absorbed; the compaction at the end drops it.
                B->index = -1;
                // B's own members follow it into h's group.
                for (int k = 0; k < n; ++k)
                    if (e[k].group == j) e[k].group = h;
                e[h].members += e[j].members;
                e[j].members = 0;
            } else if (rel == -1) {
                cut_against(B, A, d);
            } else if (rel == -2) {
                cut_against(A, B, d);
            }
        }
    }

    for (int h = 0; h < n; ++h) {
        WORKKEISEN& head = lines[e[h].line];
        if (e[h].group != h) {
            head.thickness /= 10;
            continue;
        }
        const int avg = head.thickness / 10;
        int64_t sum = 0;
        int m = 0;
        for (int j = h; j < n; ++j) {
            if (e[j].group != h || abs(e[j].thick - avg) > kp->mergeGap) continue;
            sum += e[j].thick;
            ++m;
        }
        // The mean of the original thicknesses near the running average. When none is near, the
        // average stays: 3, 4 and 20 run through 35 and 118 tenths to 11, and with mergeGap 3 no
        // member counts, so the result is 11.
        head.thickness = m > 0 ? static_cast<int32_t>((sum + m / 2) / m) : avg;
    }
    ocr_mem_free(e, OCR_MEM_HERE);

    int out = 0;
    for (int i = 0; i < n; ++i) {
        if (lines[i].index == -1) continue;
        lines[out] = lines[i];
        lines[out].index = out;
        ++out;
    }
    *count = out;
    return 0;
}

// Appends the cell lines to both arrays, which may already hold dotted lines, and merges each
// direction before kinds and coordinates are finished. The arrays stay with the caller on failure
// too.
int AssembleRuledLines(const CELLLINELIST* h, const CELLLINELIST* v, int* hCount, WORKKEISEN** hLines, int* vCount,
                       WORKKEISEN** vLines, const HRREGION* region, const KEISENPARAM* kp) {
    if (CellLinesToRuledLines(h, hCount, hLines, kp)) return 1;
    if (CellLinesToRuledLines(v, vCount, vLines, kp)) return 1;
    if (MergeCollinearLines(hCount, *hLines, kp, 1)) return 1;
    if (MergeCollinearLines(vCount, *vLines, kp, 2)) return 1;
    for (int pass = 0; pass < 2; ++pass) {
        WORKKEISEN* a = pass == 0 ? *hLines : *vLines;
        const int n = pass == 0 ? *hCount : *vCount;
        for (int i = 0; i < n; ++i) {
            WORKKEISEN& k = a[i];
            // Has to follow the merge, because LineRelation gives class 4 pairs the wider gap.
            if (k.kind == WORKKEISEN_CELL_CLASS4) k.kind = WORKKEISEN_SOLID;
            if (!region) continue;
            // Every coordinate into the region: a line beside it lands on its edge instead of
            // coming out with its ends crossed.
            auto clip = [](uint16_t v, uint16_t lo, uint16_t hi) { return std::min(std::max(v, lo), hi); };
            k.x1 = clip(k.x1, region->x1, region->x2);
            k.x2 = clip(k.x2, region->x1, region->x2);
            k.y1 = clip(k.y1, region->y1, region->y2);
            k.y2 = clip(k.y2, region->y1, region->y2);
        }
    }
    return 0;
}
