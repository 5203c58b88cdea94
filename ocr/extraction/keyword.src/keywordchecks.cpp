// The checks that reject implausible match slots, and the keyword areas of the slots.
#include <string.h>

#include "keyword.src/estimation.h"

namespace {

// Tests candidate placements of keywords on the page and rejects implausible ones. A slot s is one
// placement: slot_target[s] of each keyword character holds a page character index, negative when
// unmatched, and slot_matched[s] above zero keeps the slot alive. A check rejects by writing 0
// there, and the checks after it skip that slot. setkeywordarea has to run before the area
// extension, the duplicate removal and checkcharinarea, which pass over matches without areas. The
// yoko and tate entry points share one body and differ in a flag that swaps the axes.
bool live(const keyword_match& m, int32_t s) { return m.slot_matched && m.slot_matched[s] > 0; }

// Walks the matched characters of a slot in keyword order: f(previous page index, current
// page index, skipped) for every consecutive pair; f returns false to reject.
template <class F>
bool each_pair(const keyword_match& m, int32_t s, F&& f) {
    // Unmatched characters before the first match are not counted, and those after the last are
    // never reported. Targets {-1, 4, -1, -1, 7} give the single call f(4, 7, 2).
    int32_t prev = -1, skipped = 0;
    for (int32_t c = 0; c < m.char_count; ++c) {
        const int32_t target = m.chars[c].slot_target ? m.chars[c].slot_target[s] : -1;
        if (target < 0) {
            if (prev >= 0) ++skipped;
            continue;
        }
        if (prev >= 0 && !f(prev, target, skipped)) return false;
        prev = target;
        skipped = 0;
    }
    return true;
}

// Counts from the targets themselves instead of trusting slot_matched; a character without a
// target array counts as unmatched.
int32_t matched_count(const keyword_match& m, int32_t s) {
    int32_t n = 0;
    for (int32_t c = 0; c < m.char_count; ++c) n += m.chars[c].slot_target && m.chars[c].slot_target[s] >= 0;
    return n;
}

bool is_member(const keyword_match& m, int32_t s, uint32_t page) {
    for (int32_t c = 0; c < m.char_count; ++c)
        if (m.chars[c].slot_target && m.chars[c].slot_target[s] == int32_t(page)) return true;
    return false;
}

// There is no range check, so p must be a matched target or a loop index below char_count, never
// the -1 of an unmatched character.
const ocr_rect& box(const ocr_document_structure* doc, int32_t p) { return doc->chars[p]->rect; }

// Rejects a slot when two neighbouring matched characters do not share a line (a column when
// vertical), or when the spacing changes too sharply from one pair to the next.
ocr_status check_pitch(const ocr_document_structure* doc, keyword_match* matches, int32_t count, double ratio,
                       bool vertical) {
    if (!doc || !matches) return kExtOk;
    for (int32_t i = 0; i < count; ++i) {
        keyword_match& m = matches[i];
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            if (matched_count(m, s) == 0) {
                // A slot that claims matches but has no target left would pass the pair walk with
                // no pair to fail on, so it is rejected here.
                m.slot_matched[s] = 0;
                continue;
            }
            bool have_pitch = false;
            int32_t last_pitch = 0;
            const bool ok = each_pair(m, s, [&](int32_t prev, int32_t cur, int32_t skipped) {
                const ocr_rect &a = box(doc, prev), &b = box(doc, cur);
                const bool overlap = vertical ? (a.left <= b.right && a.right >= b.left)
                                              : (a.top <= b.bottom && a.bottom >= b.top);
                if (!overlap) return false;
                // Each sum is twice the centre of its box; the 2 in the divisor below takes that
                // out again, so no half pixel is lost early.
                const int32_t sum_a = vertical ? a.top + a.bottom : a.left + a.right;
                const int32_t sum_b = vertical ? b.top + b.bottom : b.left + b.right;
                // The distance is shared among the skipped characters. Boxes 10..30 and 70..90
                // with one character skipped give (160 - 40) / 4 = 30 per step.
                const int32_t pitch = (sum_b - sum_a) / (2 * (skipped + 1));
                // The first pair has nothing to compare with, so a slot with a single pair is
                // judged on overlap alone.
                if (have_pitch) {
                    const int32_t big = pitch > last_pitch ? pitch : last_pitch;
                    int32_t small = pitch > last_pitch ? last_pitch : pitch;
                    if (!vertical && small == 0) small = 1;
                    // Each pitch is compared only with the one before it, so a slow drift passes.
                    // With ratio 1.5, pitches 20, 28, 40 are kept (28 <= 30, 40 <= 42), while 20
                    // followed by 31 is rejected.
                    if (double(big) > ratio * double(small)) return false;
                }
                have_pitch = true;
                last_pitch = pitch;
                return true;
            });
            if (!ok) m.slot_matched[s] = 0;
        }
    }
    return kExtOk;
}

// The space between two matched boxes. It is tested with strict comparisons, so a character that
// merely touches an edge is outside.
struct GapBox {
    int32_t x0, x1, y0, y1;
};

int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }

// Foreign characters of one pair; vertical mirrors the axes (tate), cross the stacked or
// side-by-side case.
int32_t foreign_between(const ocr_document_structure* doc, const keyword_match& m, int32_t s, int32_t prev,
                        int32_t cur, bool vertical, bool cross_allowed, bool owned_only) {
    const ocr_rect &a = box(doc, prev), &b = box(doc, cur);
    GapBox g;
    bool cross = false;
    if (!vertical) {
        // The crossed case applies when the next character starts wholly below the previous one,
        // as after a line break; the gap then runs downwards and spans the width of both boxes.
        cross = cross_allowed && a.bottom < b.top;
        g = cross ? GapBox{min32(a.left, b.left), max32(a.right, b.right), a.bottom, b.top}
                  : GapBox{a.right, b.left, min32(a.top, b.top), max32(a.bottom, b.bottom)};
    } else {
        cross = cross_allowed && a.right < b.left;
        g = cross ? GapBox{a.right, b.left, min32(a.top, b.top), max32(a.bottom, b.bottom)}
                  : GapBox{min32(a.left, b.left), max32(a.right, b.right), a.bottom, b.top};
    }
    // When the pair overlaps, the gap is inverted and no box can lie strictly between its edges,
    // so the count stays 0.
    int32_t foreign = 0;
    for (uint32_t p = 0; p < doc->char_count; ++p) {
        const ocr_doc_char* c = doc->chars[p];
        const ocr_rect& r = c->rect;
        // With owned_only set, characters that belong to no block are ignored.
        if (owned_only && !c->block) continue;
        // Characters matched elsewhere in the same slot are part of the keyword and not foreign,
        // even if they lie in this gap.
        if (is_member(m, s, p)) continue;
        if (!(r.right > g.x0 && r.left < g.x1 && r.bottom > g.y0 && r.top < g.y1)) continue;
        // Strictly between along the gap; across it (the cross case) mostly inside.
        const bool along_x = vertical ? cross : !cross;
        if (along_x) {
            if (!(r.left > g.x0 && r.right < g.x1)) continue;
            if (cross) {
                const int32_t overlap = min32(r.bottom, g.y1) - max32(r.top, g.y0) + 1;
                // At least three quarters of the character must lie within the gap across its
                // direction. A box of rows 10..29 in a gap starting at row 15 overlaps 15 of 20
                // rows, and 15 < 15 is false, so it counts.
                if (double(overlap) < 0.75 * double(r.bottom - r.top + 1)) continue;
            }
        } else {
            if (!(r.top > g.y0 && r.bottom < g.y1)) continue;
            if (cross) {
                const int32_t overlap = min32(r.right, g.x1) - max32(r.left, g.x0) + 1;
                if (double(overlap) < 0.75 * double(r.right - r.left + 1)) continue;
            }
        }
        ++foreign;
    }
    return foreign;
}

ocr_status check_insert(const ocr_document_structure* doc, keyword_match* matches, int32_t count, bool vertical,
                        bool cross, bool owned_only) {
    if (!doc || !matches) return kExtOk;
    for (int32_t i = 0; i < count; ++i) {
        keyword_match& m = matches[i];
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            const bool ok = each_pair(m, s, [&](int32_t prev, int32_t cur, int32_t skipped) {
                const int32_t n = foreign_between(doc, m, s, prev, cur, vertical, cross, owned_only);
                // Adjacent keyword characters tolerate nothing in between. Where characters were
                // skipped, their misread forms may stand there, so one skipped character allows up
                // to 4 foreign ones.
                return skipped == 0 ? n <= 0 : n <= skipped + 3;
            });
            if (!ok) m.slot_matched[s] = 0;
        }
    }
    return kExtOk;
}

int32_t centre(int32_t a, int32_t b) { return (a + b) / 2; }

// Area completion along x (vertical: along y).
void extend_slot(keyword_match& m, int32_t s, const ocr_document_structure* doc, const int32_t* areas,
                 bool vertical) {
    // Finds the outermost matched keyword positions; the pitch between them predicts where the
    // unmatched characters at either end should stand.
    int32_t first = -1, last = -1;
    for (int32_t c = 0; c < m.char_count; ++c)
        if (m.chars[c].slot_target[s] >= 0) {
            if (first < 0) first = c;
            last = c;
        }
    // Two matched positions are needed to derive a pitch, and something must be missing at an end;
    // gaps in the middle already lie inside the slot's area.
    if (first < 0 || last <= first || (first == 0 && last == m.char_count - 1)) return;
    const int32_t F = m.chars[first].slot_target[s], L = m.chars[last].slot_target[s];
    // These four readers hide the axis: lo and hi run along the text and cross_lo and cross_hi
    // across it, so the code below serves both directions.
    auto lo = [&](const ocr_rect& r) { return vertical ? int32_t(r.top) : int32_t(r.left); };
    auto hi = [&](const ocr_rect& r) { return vertical ? int32_t(r.bottom) : int32_t(r.right); };
    auto cross_lo = [&](const ocr_rect& r) { return vertical ? int32_t(r.left) : int32_t(r.top); };
    auto cross_hi = [&](const ocr_rect& r) { return vertical ? int32_t(r.right) : int32_t(r.bottom); };
    const ocr_rect &fb = box(doc, F), &lb = box(doc, L);
    const int32_t cf = centre(lo(fb), hi(fb)), cl = centre(lo(lb), hi(lb));
    const int32_t span = last - first;
    // The average step per keyword position, with half the span added for rounding. Positions 1
    // and 4 with centres 100 and 190 give (1 + 90) / 3 = 30.
    const int32_t g = (span / 2 + cl - cf) / span;
    const ocr_rect& area = m.slot_area[s];
    const int32_t band_lo = cross_lo(area), band_hi = cross_hi(area), band_c = centre(band_lo, band_hi);
    // Only the search area grows; slot_area stays the union of the matched boxes and keeps
    // supplying the band.
    ocr_rect& search = m.slot_search_area[s];
    auto widen = [&](const ocr_rect& r) {
        search.left = r.left < search.left ? r.left : search.left;
        search.top = r.top < search.top ? r.top : search.top;
        search.right = r.right > search.right ? r.right : search.right;
        search.bottom = r.bottom > search.bottom ? r.bottom : search.bottom;
    };
    // The nearest fitting character to the predicted centre, or -1.
    auto nearest = [&](int32_t p, auto&& fits) {
        int32_t best = -1;
        int64_t best_d = 0;
        for (uint32_t q = 0; q < doc->char_count; ++q) {
            const ocr_rect& r = box(doc, int32_t(q));
            // A candidate must carry the same area number as the first matched character, so the
            // search never crosses into another area.
            if (areas[q] != areas[F] || !fits(r)) continue;
            if (cross_lo(r) > band_hi || cross_hi(r) < band_lo) continue;
            // The squares are taken in 64 bits because page distances squared can exceed 32.
            const int64_t dx = int64_t(centre(lo(r), hi(r))) - p, dy = int64_t(centre(cross_lo(r), cross_hi(r))) - band_c;
            const int64_t d = dx * dx + dy * dy;
            // The strict comparison keeps the lowest page index when two characters are equally
            // near.
            if (best < 0 || d < best_d) best = int32_t(q), best_d = d;
        }
        return best;
    };
    // Starts at the outermost missing character and stops at the first hit, since widening to that
    // one also takes in the span of those nearer to the match.
    for (int32_t pos = 0; pos < first; ++pos) {
        // With first = 2, pos = 0 and g = 30, the offset is 60 and the predicted centre lies 60
        // before that of the first match.
        const int32_t o = (first - pos) * g, p = cf - o;
        // The box has to reach the predicted centre, and its start moved forward by the offset may
        // not pass the end of the first matched box.
        const int32_t q = nearest(p, [&](const ocr_rect& r) { return lo(r) + o <= hi(fb) && hi(r) >= p; });
        if (q >= 0) {
            widen(box(doc, q));
            break;
        }
    }
    // The same search after the last match, again from the outermost position inwards, with the
    // two edge conditions mirrored.
    for (int32_t pos = m.char_count - 1; pos > last; --pos) {
        const int32_t o = (pos - last) * g, p = cl + o;
        const int32_t q = nearest(p, [&](const ocr_rect& r) { return hi(r) >= lo(lb) + o && lo(r) <= p; });
        if (q >= 0) {
            widen(box(doc, q));
            break;
        }
    }
}

ocr_status extend_areas(keyword_match* matches, int32_t count, const ocr_document_structure* doc,
                        const int32_t* areas, bool vertical) {
    if (!doc || !matches || !areas) return kExtOk;
    for (int32_t i = 0; i < count; ++i) {
        keyword_match& m = matches[i];
        // A keyword of one or two characters has either no pitch or nothing missing, so there is
        // nothing to extend.
        if (m.char_count < 3 || !m.slot_area || !m.slot_search_area) continue;
        for (int32_t s = 0; s < m.slot_count; ++s)
            if (live(m, s)) extend_slot(m, s, doc, areas, vertical);
    }
    return kExtOk;
}

}  // namespace

ocr_status checkpitchyoko(const ocr_document_structure* doc, keyword_match* matches, int32_t count, double ratio) {
    return check_pitch(doc, matches, count, ratio, false);
}

ocr_status checkpitchtate(const ocr_document_structure* doc, keyword_match* matches, int32_t count, double ratio) {
    return check_pitch(doc, matches, count, ratio, true);
}

// Rejects a slot whose matched characters carry different area numbers; areas is indexed by page
// character.
ocr_status checksamearea(const ocr_document_structure*, keyword_match* matches, int32_t count, const int32_t* areas) {
    if (!matches || !areas) return kExtOk;
    for (int32_t i = 0; i < count; ++i) {
        keyword_match& m = matches[i];
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            int32_t area = -1;
            for (int32_t c = 0; c < m.char_count; ++c) {
                const int32_t t = m.chars[c].slot_target[s];
                if (t < 0) continue;
                // Comparing with the previous matched character is enough: any mix of areas shows
                // up as at least one change along the way.
                if (area >= 0 && areas[t] != area) m.slot_matched[s] = 0;
                area = areas[t];
            }
        }
    }
    return kExtOk;
}

// Only the value 1 switches on the stacked case, whereas any non-zero owned_only takes effect.
ocr_status checkinsertcharyoko(const ocr_document_structure* doc, keyword_match* matches, int32_t count,
                               int32_t stacked, int32_t owned_only) {
    return check_insert(doc, matches, count, false, stacked == 1, owned_only != 0);
}

// The vertical check has no owned_only choice and counts characters with or without a block.
ocr_status checkinsertchartate(const ocr_document_structure* doc, keyword_match* matches, int32_t count,
                               int32_t side_by_side) {
    return check_insert(doc, matches, count, true, side_by_side == 1, false);
}

ocr_status checkmatchcount(keyword_match* matches, int32_t count, int32_t minimum, int32_t permille) {
    if (!matches) return kExtOk;
    for (int32_t i = 0; i < count; ++i) {
        keyword_match& m = matches[i];
        const int32_t need = permille_threshold(permille, m.char_count);
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            const int32_t n = matched_count(m, s);
            // The absolute minimum binds only keywords longer than it, as shorter ones could never
            // exceed it. With minimum 2, a five-character keyword needs 3 matches, while a
            // two-character one answers only to the permille threshold.
            if ((m.char_count > minimum && n <= minimum) || n < need) m.slot_matched[s] = 0;
        }
    }
    return kExtOk;
}

// Sets both areas of every live slot to the union of its matched boxes. Slots already rejected are
// not written, so their areas must not be relied on.
ocr_status setkeywordarea(keyword_match* matches, int32_t count, const ocr_document_structure* doc) {
    if (!matches || !doc) return kExtOk;
    for (int32_t i = 0; i < count; ++i) {
        keyword_match& m = matches[i];
        if (m.slot_count <= 0) continue;
        // Releasing the earlier arrays first lets this be called again for the same matches.
        EXT_FREE(m.slot_area);
        EXT_FREE(m.slot_search_area);
        m.slot_area = EXT_ALLOC(ocr_rect, m.slot_count);
        m.slot_search_area = EXT_ALLOC(ocr_rect, m.slot_count);
        if (!m.slot_area || !m.slot_search_area) return kExtNoMemory;
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            bool any = false;
            ocr_rect u{};
            for (int32_t c = 0; c < m.char_count; ++c) {
                const int32_t t = m.chars[c].slot_target[s];
                if (t < 0) continue;
                const ocr_rect& r = box(doc, t);
                // The first box seeds the union; starting from the zeroed rectangle would pin left
                // and top at 0.
                if (!any) u = r, any = true;
                u.left = r.left < u.left ? r.left : u.left;
                u.top = r.top < u.top ? r.top : u.top;
                u.right = r.right > u.right ? r.right : u.right;
                u.bottom = r.bottom > u.bottom ? r.bottom : u.bottom;
            }
            m.slot_area[s] = m.slot_search_area[s] = u;
        }
    }
    return kExtOk;
}

// Among live slots of one match that cover exactly the same rectangle, keeps the best one. Slots
// of different matches are not compared.
ocr_status deleteduplicatearea(const ocr_document_structure* doc, keyword_match* matches, int32_t count) {
    if (!doc || !matches) return kExtOk;
    auto certainty = [&](const keyword_match& m, int32_t s) {
        int64_t sum = 0;
        for (int32_t c = 0; c < m.char_count; ++c)
            if (m.chars[c].slot_target[s] >= 0) sum += doc->chars[m.chars[c].slot_target[s]]->certainty;
        return sum;
    };
    for (int32_t i = 0; i < count; ++i) {
        keyword_match& m = matches[i];
        if (!m.slot_area) continue;
        // The inner loop also ends as soon as slot j itself is dropped, so a rejected slot cannot
        // remove others.
        for (int32_t j = 0; j < m.slot_count; ++j)
            for (int32_t l = j + 1; l < m.slot_count && live(m, j); ++l) {
                if (!live(m, l) || memcmp(&m.slot_area[j], &m.slot_area[l], sizeof(ocr_rect)) != 0) continue;
                const int32_t nj = matched_count(m, j), nl = matched_count(m, l);
                // More matched characters win, then the higher certainty sum; on a full tie the
                // earlier slot j stays.
                bool drop_j;
                if (nj != nl) drop_j = nj < nl;
                else drop_j = certainty(m, j) < certainty(m, l);
                if (drop_j) m.slot_matched[j] = 0;
                else m.slot_matched[l] = 0;
            }
    }
    return kExtOk;
}

// Works on the areas from setkeywordarea and widens only the search areas, so slots are neither
// rejected nor rematched here.
ocr_status extendkeywordareayoko(keyword_match* matches, int32_t count, const ocr_document_structure* doc,
                                 const int32_t* areas) {
    return extend_areas(matches, count, doc, areas, false);
}

ocr_status extendkeywordareatate(keyword_match* matches, int32_t count, const ocr_document_structure* doc,
                                 const int32_t* areas) {
    return extend_areas(matches, count, doc, areas, true);
}

// Rejects a slot whose area holds too many page characters that do not belong to the match.
ocr_status checkcharinarea(const ocr_document_structure* doc, keyword_match* matches, int32_t count) {
    if (!doc || !matches) return kExtOk;
    for (int32_t i = 0; i < count; ++i) {
        keyword_match& m = matches[i];
        if (!m.slot_area) continue;
        for (int32_t s = 0; s < m.slot_count; ++s) {
            if (!live(m, s)) continue;
            const ocr_rect& a = m.slot_area[s];
            int32_t inside = 0;
            for (uint32_t p = 0; p < doc->char_count; ++p) {
                const ocr_rect& r = box(doc, int32_t(p));
                // Only characters wholly inside the area are considered.
                if (r.left < a.left || r.top < a.top || r.right > a.right || r.bottom > a.bottom) continue;
                bool touches = false;
                // Touching any matched box excuses a character. This also covers the matched
                // characters themselves, which touch their own boxes.
                for (int32_t c = 0; c < m.char_count && !touches; ++c) {
                    const int32_t t = m.chars[c].slot_target[s];
                    if (t < 0) continue;
                    const ocr_rect& b = box(doc, t);
                    touches = r.left <= b.right && r.right >= b.left && r.top <= b.bottom && r.bottom >= b.top;
                }
                inside += !touches;
            }
            // Three strangers are allowed per unmatched character, so slot_matched must hold the
            // real count here. With 5 characters and 3 matched, 6 pass and 7 reject; a full match
            // allows none.
            if (inside > (m.char_count - m.slot_matched[s]) * 3) m.slot_matched[s] = 0;
        }
    }
    return kExtOk;
}
