#include "spaceins.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "globaldata.h"
#include "line_records.h"
#include "ocr_allocator.h"
#include "otsu_threshold.h"
#include "tools.h"

namespace {
// The recogniser reads a candidate list as (code, distance) word pairs; only the first two
// pairs count.
float record_confidence(const ocr_candidate* candidates) {
    const uint16_t pairs[4] = {candidates[0].code, candidates[0].distance, candidates[1].code,
                               candidates[1].distance};
    return tools_candidate_confidence(pairs);
}

constexpr uint16_t kLineEnd = 10;
constexpr uint16_t kTextEnd = 0xfffe;
constexpr uint16_t kHalfSpace = 0x20;
constexpr uint16_t kFullSpace = 0x8140;
constexpr long kMaxCount = 65535;

template <class T>
using evector = std::vector<T, ocr_allocator<T>>;
using group = evector<spaceins_entry>;

spaceins_entry inserted(uint16_t code) {
    spaceins_entry e{};
    e.ch.candidates[0].code = code;
    e.ch.candidates[0].distance = 1;
    for (int i = 1; i < 10; ++i) e.ch.candidates[i].distance = 0xffff;
    e.ch.certainty = 999;
    return e;
}

uint16_t code_of(const spaceins_entry& e) { return e.ch.candidates[0].code; }
bool is_space(uint16_t c) { return c == kHalfSpace || c == kFullSpace; }
bool is_latin(uint16_t c) {
    return (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a) || (c >= 0x8260 && c <= 0x8279) ||
           (c >= 0x8281 && c <= 0x829a);
}
// Printed half-width letters, digits and signs: the characters of Latin text.
bool is_half_width_sign(uint16_t c) { return c >= 0x21 && c <= 0x7e; }
bool is_digit(uint16_t c) { return c >= 0x30 && c <= 0x39; }

struct geometry {
    bool horizontal;
    int start(const ocr_rect& r) const { return horizontal ? r.left : r.top; }
    int end(const ocr_rect& r) const { return horizontal ? r.right : r.bottom; }
};

// Index of a line's first character (its first entry that is not a space), or -1.
long first_char(const group& g) {
    for (size_t i = 0; i + 1 < g.size(); ++i)
        if (!is_space(code_of(g[i]))) return static_cast<long>(i);
    return -1;
}

int centre(int s, int e) { return s + (e - s) / 2; }

// The column of entry k of a line: the widths of the entries in front of it.
int column(const group& g, size_t k) {
    int n = 0;
    for (size_t i = 0; i < k; ++i) {
        uint16_t c = code_of(g[i]);
        n += (c == kHalfSpace || c < 256) ? 1 : 2;
    }
    return n;
}

// Line g re-indented to the column of a matching character of line other, into fresh;
// false when none matches.
bool align(const group& g, const group& other, const geometry& geo, bool keepHalf, group& fresh) {
    long f = first_char(g);
    if (f < 0) return false;
    const ocr_rect& fr = g[f].ch.cut_box;
    int fs = geo.start(fr), fe = geo.end(fr), fc = centre(fs, fe);
    for (size_t k = 0; k + 1 < other.size(); ++k) {
        uint16_t c = code_of(other[k]);
        if (is_space(c)) continue;
        const ocr_rect& r = other[k].ch.cut_box;
        int rs = geo.start(r), re = geo.end(r), rc = centre(rs, re);
        if (!(rs < fc && fc < re && fs < rc && rc < fe)) continue;
        int n = column(other, k);
        fresh.clear();
        if (is_latin(code_of(g[f]))) {
            fresh.assign(static_cast<size_t>(n), inserted(kHalfSpace));
        } else {
            fresh.assign(static_cast<size_t>(n / 2), inserted(keepHalf ? kHalfSpace : kFullSpace));
            if (n % 2) fresh.push_back(inserted(kHalfSpace));
        }
        fresh.insert(fresh.end(), g.begin() + f, g.end());
        return true;
    }
    return false;
}

long total_entries(const evector<group>& groups) {
    long n = 1;
    for (const group& g : groups) n += static_cast<long>(g.size());
    return n;
}

// Spaces of one line: how many go in front of each character.
struct gap_spaces {
    int units;       // spaces of the unit's kind
    bool half_unit;  // the unit was the half unit: its spaces are half-width
    int extra;       // one half-width space of a rounded-up remainder
};

int run(const ocr_line_record* lines, spaceins_output* out, uint32_t region1, uint32_t region2, int direction,
        int charHeight, int charWidth, bool keepHalf) {
    const geometry geo{direction == 1};
    const int regionX1 = region1 & 0xffff, regionY1 = region1 >> 16, regionX2 = region2 & 0xffff;
    const int size = geo.horizontal ? charHeight : charWidth;
    const int ref = std::max(1, 14 * size / 10);
    const uint32_t mode = ocr_encoding_mode;

    // Step 1: blank lines and the counts.
    long lineTotal = 0, entryTotal = 1;
    evector<int> blanks;
    int prev = geo.horizontal ? regionY1 : regionX2;
    for (const ocr_line_record* l = lines; l; l = l->next) {
        int blank = geo.horizontal ? (l->y1 - prev - 1) / ref : (prev - l->x2 - 1) / ref;
        if (blank < 0) blank = 0;
        blanks.push_back(blank);
        prev = geo.horizontal ? l->y2 : l->x1;
        long chars = l->count > 0 ? l->count : 0;
        lineTotal += blank + 1;
        entryTotal += blank + chars + 1;
        if (lineTotal > kMaxCount || entryTotal > kMaxCount) return 8;
    }

    // Step 2: one group per line (blank lines included), each closed by its line end.
    evector<group> groups;
    evector<char> isText;
    size_t lineIndex = 0;
    for (const ocr_line_record* l = lines; l; l = l->next, ++lineIndex) {
        for (int b = 0; b < blanks[lineIndex]; ++b) {
            groups.emplace_back(1, inserted(kLineEnd));
            isText.push_back(0);
        }
        group g;
        const ocr_char_node* n = l->nodes;
        for (int k = 0; k < l->count && n; ++k, n = n->next) {
            spaceins_entry e{};
            if (l->candidates) {
                memcpy(e.ch.candidates, l->candidates + static_cast<size_t>(k) * OCR_LINE_CANDIDATE_WORDS,
                       sizeof e.ch.candidates);
            } else {
                for (ocr_candidate& c : e.ch.candidates) c = {0, 0xffff};
            }
            e.ch.certainty = static_cast<int32_t>(record_confidence(e.ch.candidates) * 1000.0f);
            e.ch.box = {static_cast<uint16_t>(n->x), static_cast<uint16_t>(n->y),
                        static_cast<uint16_t>(n->x + n->width - 1), static_cast<uint16_t>(n->y + n->height - 1)};
            e.ch.cut_box = {static_cast<uint16_t>(n->ref_left), static_cast<uint16_t>(n->ref_top),
                            static_cast<uint16_t>(n->ref_right), static_cast<uint16_t>(n->ref_bottom)};
            for (int w = 0; w < 2; ++w) e.words[w] = l->buffers[w] ? l->buffers[w][k] : 0;
            g.push_back(e);
        }
        g.push_back(inserted(kLineEnd));
        groups.push_back(std::move(g));
        isText.push_back(1);
    }

    // Steps 3 to 5: spaces between characters.
    if (!(mode & OCR_ENCODING_ASCII)) {
        const int p0 = geo.horizontal ? regionX1 : regionY1;
        evector<evector<gap_spaces>> spaces(groups.size());
        long added = 0;
        for (size_t gi = 0; gi < groups.size(); ++gi) {
            group& g = groups[gi];
            size_t chars = g.size() - 1;
            spaces[gi].assign(chars, gap_spaces{0, false, 0});
            if (!isText[gi] || chars == 0) continue;
            if (mode & OCR_ENCODING_EUC_KR) {
                evector<int> gaps(chars);
                int prevEnd = p0, largest = 0;
                for (size_t k = 0; k < chars; ++k) {
                    gaps[k] = geo.start(g[k].ch.box) - prevEnd;
                    prevEnd = geo.end(g[k].ch.box);
                    largest = std::max(largest, gaps[k]);
                }
                if (largest < 1) continue;
                evector<int32_t> histogram(static_cast<size_t>(largest) + 1, 0);
                int highest = 0;
                for (int gap : gaps)
                    if (gap >= 1) highest = std::max<int>(highest, ++histogram[gap - 1]);
                int t = otsu_threshold_compute(histogram.data(), largest, highest);
                if (t < 0) return 1;
                for (size_t k = 0; k < chars; ++k)
                    if (gaps[k] > t) {
                        spaces[gi][k].units = std::max(1, 2 * (gaps[k] / ref));
                        spaces[gi][k].half_unit = true;
                        added += spaces[gi][k].units;
                    }
            } else {
                int extent = 0;
                for (size_t k = 0; k < chars; ++k) {
                    const ocr_rect& r = g[k].ch.cut_box;
                    extent = std::max(extent, geo.horizontal ? r.bottom - r.top + 1 : r.right - r.left + 1);
                }
                // A narrow character's cell reaches into the room beside it, up to its
                // neighbour's ink, so between two half-width characters of a horizontal
                // line a word space shows only from ink to ink, measured in half units.
                int prevEnd = p0;
                bool half = is_latin(code_of(g[0]));
                bool inkToInk = false;
                for (size_t k = 0; k < chars; ++k) {
                    int start = inkToInk ? g[k].ch.box.left : geo.start(g[k].ch.cut_box);
                    int gap = start - prevEnd - 2;
                    if (gap >= 1) {
                        int unit = half ? std::max(1, extent / 2) : std::max(1, extent);
                        gap_spaces& s = spaces[gi][k];
                        s.units = gap / unit;
                        s.half_unit = half;
                        // Measured from ink to ink, a gap holds the letters' own side room
                        // too: a word space is one space until the gap reaches two units.
                        if (inkToInk)
                            s.extra = (s.units == 0 && gap % unit > unit / 2) ? 1 : 0;
                        else
                            s.extra = (gap % unit > unit / 2) ? 1 : 0;
                        added += s.units + s.extra;
                    }
                    bool latin = is_latin(code_of(g[k]));
                    bool nextLatinOrEnd = k + 1 == chars || is_latin(code_of(g[k + 1]));
                    // Within a number the room beside a narrow digit is no space.
                    inkToInk = geo.horizontal && k + 1 < chars && is_half_width_sign(code_of(g[k])) &&
                               is_half_width_sign(code_of(g[k + 1])) &&
                               !(is_digit(code_of(g[k])) && is_digit(code_of(g[k + 1])));
                    if ((geo.horizontal && latin && nextLatinOrEnd) || inkToInk) {
                        prevEnd = g[k].ch.box.right;
                        half = true;
                    } else {
                        prevEnd = geo.end(g[k].ch.cut_box);
                        half = false;
                    }
                }
            }
        }
        if (entryTotal + added <= kMaxCount && added > 0) {
            for (size_t gi = 0; gi < groups.size(); ++gi) {
                group& g = groups[gi];
                group fresh;
                for (size_t k = 0; k + 1 < g.size(); ++k) {
                    const gap_spaces& s = spaces[gi][k];
                    uint16_t unitCode = (s.half_unit || keepHalf) ? kHalfSpace : kFullSpace;
                    fresh.insert(fresh.end(), static_cast<size_t>(s.units), inserted(unitCode));
                    if (s.extra) fresh.push_back(inserted(kHalfSpace));
                    fresh.push_back(g[k]);
                }
                fresh.push_back(g.back());
                g.swap(fresh);
            }
        }
    }

    // Step 6: no blank lines at the end.
    while (groups.size() > 1 && groups.back().size() == 1) {
        groups.pop_back();
        isText.pop_back();
    }
    if (groups.empty() || (groups.size() == 1 && groups.back().size() == 1)) return 3;

    // Step 7: indentation that follows the neighbouring lines.
    if (groups.size() >= 2) {
        // Lines are re-indented in place; the lines as they stood are kept to restore when the
        // list would pass 65535 entries.
        evector<group>& indented = groups;
        evector<std::pair<size_t, group>> before;
        evector<char> saved(indented.size(), 0);
        group fresh;
        auto realign = [&](size_t target, size_t other) {
            if (!align(indented[target], indented[other], geo, keepHalf, fresh)) return false;
            if (!saved[target]) {
                saved[target] = 1;
                before.emplace_back(target, group());
                before.back().second.swap(indented[target]);
            }
            indented[target].swap(fresh);
            return true;
        };
        // Only lines with a character can be aligned or be aligned to: blank lines are
        // skipped (a page of many blank lines would otherwise cost their square).
        evector<size_t> text;
        for (size_t i = 0; i < indented.size(); ++i)
            if (first_char(indented[i]) >= 0) text.push_back(i);
        evector<char> aligned(text.size(), 0);
        for (size_t i = 1; i < text.size(); ++i)
            for (size_t j = i; j-- > 0;)
                if (realign(text[i], text[j])) {
                    aligned[i] = 1;
                    break;
                }
        for (size_t i = text.size(); i-- > 0;) {
            if (aligned[i]) continue;
            for (size_t j = i + 1; j < text.size(); ++j)
                if (realign(text[i], text[j])) {
                    aligned[i] = 1;
                    break;
                }
        }
        if (total_entries(indented) > kMaxCount)
            for (auto& b : before) indented[b.first].swap(b.second);
    }

    // Step 8: EUC-KR spaces share the room between their neighbours.
    if (mode & OCR_ENCODING_EUC_KR) {
        const int lineStart = geo.horizontal ? regionX1 : regionY1;
        for (group& g : groups) {
            int pos = lineStart;
            size_t k = 0;
            while (k + 1 < g.size()) {
                size_t runStart = k;
                int shares = 0;
                while (k + 1 < g.size() && is_space(code_of(g[k]))) shares += code_of(g[k++]) == kFullSpace ? 2 : 1;
                if (k + 1 >= g.size()) break;  // spaces in front of the line end only
                const ocr_rect& cr = g[k].ch.cut_box;
                int charStart = geo.start(cr);
                if (shares > 0) {
                    int unit = (charStart - 1 - pos) / shares;
                    if (unit < 0) unit = 0;
                    for (size_t s = runStart; s < k; ++s) {
                        int mine = code_of(g[s]) == kFullSpace ? 2 : 1;
                        int b = pos, e = std::max(b, std::min(pos + mine * unit, charStart - 1));
                        if (e == b) ++e;
                        ocr_rect& sr = g[s].ch.cut_box;
                        if (geo.horizontal)
                            sr = {static_cast<uint16_t>(b), cr.top, static_cast<uint16_t>(e), cr.bottom};
                        else
                            sr = {cr.left, static_cast<uint16_t>(b), cr.right, static_cast<uint16_t>(e)};
                        pos = e + 1;
                    }
                }
                pos = geo.end(cr) + 1;
                ++k;
            }
        }
    }

    long total = total_entries(groups);
    auto* entries = static_cast<spaceins_entry*>(
        ocr_mem_malloc(sizeof(spaceins_entry) * static_cast<size_t>(total), OCR_MEM_HERE));
    if (!entries) return 1;
    size_t at = 0;
    for (const group& g : groups) {
        memcpy(entries + at, g.data(), sizeof(spaceins_entry) * g.size());
        at += g.size();
    }
    entries[at] = inserted(kTextEnd);
    out->entries = entries;
    out->line_count = static_cast<uint16_t>(groups.size());
    out->entry_count = static_cast<uint16_t>(total);
    return 0;
}
}  // namespace

int spaceins_insert_spaces(const ocr_line_record* lines, spaceins_output* out, uint32_t region1, uint32_t region2,
                           int direction, int charHeight, int charWidth, int, int keepHalfWidth) {
    if (!out) return 1;
    out->line_count = 0;
    out->entry_count = 0;
    out->entries = nullptr;
    try {
        return run(lines, out, region1, region2, direction, charHeight, charWidth, keepHalfWidth != 0);
    } catch (const std::bad_alloc&) {
        return 1;
    }
}
