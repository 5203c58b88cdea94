// Labels of keyword characters and the consistency estimation of their occurrences.
#include <string.h>

#include "extractword.src/clique.h"
#include "extractword.src/extractword.h"
#include "keyword.src/estimation.h"

namespace {

// A growing int32 list on the engine allocator.
struct IntList {
    int32_t* data = nullptr;
    int64_t size = 0, capacity = 0;
    ~IntList() { EXT_FREE(data); }
    // Doubles the capacity, starting at 64. The members are assigned after the null check, so when
    // growing fails the list still describes its old block and the destructor frees it.
    bool push(int32_t v) {
        if (size == capacity) {
            const int64_t grown = capacity ? capacity * 2 : 64;
            void* p = ocr_mem_realloc(data, size_t(grown) * sizeof(int32_t), OCR_MEM_HERE);
            if (!p) return false;
            data = static_cast<int32_t*>(p);
            capacity = grown;
        }
        data[size++] = v;
        return true;
    }
};

// Frees the labels of the characters and the record's joined list. Pointers and counts are reset
// too, so releasing a record twice does no harm and consistencyestimation afterwards skips the
// record as having no labels.
void release_labels(keyword_match* m) {
    for (int32_t c = 0; m->chars && c < m->char_count; ++c) {
        keyword_char& k = m->chars[c];
        EXT_FREE(k.label_target);
        EXT_FREE(k.label_rank);
        k.label_target = nullptr;
        k.label_rank = nullptr;
        k.label_count = 0;
    }
    EXT_FREE(m->label_target);
    EXT_FREE(m->label_rank);
    m->label_target = nullptr;
    m->label_rank = nullptr;
    m->label_count = 0;
}

// A label ties a keyword character to a page character that has the keyword's code, after
// ext_to_zenkaku, among its first depth candidates. The arrays are sized by a counting pass and
// filled by a second pass with the same test, so the two tests must stay identical. The caller
// zeroes label_count first, because the total is added up here, and it also releases what was
// allocated when this returns kExtNoMemory.
ocr_status label_record(const ocr_document_structure* doc, keyword_match* m, int32_t depth) {
    const uint32_t n = doc->char_count;
    for (int32_t c = 0; c < m->char_count; ++c) {
        keyword_char& k = m->chars[c];
        int32_t found = 0;
        for (uint32_t p = 0; p < n; ++p)
            for (int32_t r = 0; r < depth; ++r)
                if (ext_to_zenkaku(doc->chars[p]->candidates[r].code) == k.code) {
                    ++found;
                    break;
                }
        k.label_count = 0;
        if (found == 0) continue;
        k.label_target = EXT_ALLOC(uint16_t, found);
        k.label_rank = EXT_ALLOC(int32_t, found);
        if (!k.label_target || !k.label_rank) return kExtNoMemory;
        for (uint32_t p = 0; p < n; ++p)
            for (int32_t r = 0; r < depth; ++r)
                if (ext_to_zenkaku(doc->chars[p]->candidates[r].code) == k.code) {
                    // The break after the first matching rank gives a page character at most one
                    // label per keyword character, holding its best rank. With candidates X, A and
                    // keyword code A the label gets rank 1. The page index is stored in 16 bits.
                    k.label_target[k.label_count] = uint16_t(p);
                    k.label_rank[k.label_count++] = r;
                    break;
                }
        m->label_count += k.label_count;
    }
    if (m->label_count <= 0) return kExtOk;
    m->label_target = EXT_ALLOC(uint16_t, m->label_count);
    m->label_rank = EXT_ALLOC(int32_t, m->label_count);
    if (!m->label_target || !m->label_rank) return kExtNoMemory;
    // Joins the labels in keyword order. A position in this joined list is the global label index
    // used by the link matrix and the cliques. With 2, 0 and 3 labels, indices 0 and 1 belong to
    // character 0 and indices 2 to 4 to character 2.
    int32_t at = 0;
    for (int32_t c = 0; c < m->char_count; ++c)
        for (int32_t i = 0; i < m->chars[c].label_count; ++i, ++at) {
            m->label_target[at] = m->chars[c].label_target[i];
            m->label_rank[at] = m->chars[c].label_rank[i];
        }
    return kExtOk;
}

// Whether a label of the keyword character lies on the page character.
bool labels_char(const keyword_char& k, int32_t page) {
    for (int32_t i = 0; i < k.label_count; ++i)
        if (k.label_target[i] == page) return true;
    return false;
}

bool same_box(const ocr_rect& a, const ocr_rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The keyword character owning a global label index.
int32_t owner_of(const keyword_match* m, int32_t label) {
    // The running end is advanced inside the condition, so characters without labels are passed
    // over. With label counts 2, 0 and 3, index 2 meets the ends 2, 2 and 5 and yields character
    // 2. An index past the last label yields -1.
    for (int32_t c = 0, end = 0; c < m->char_count; ++c)
        if (label < (end += m->chars[c].label_count)) return c;
    return -1;
}

// The cliques of one record, in area, block and clique order, as global label indices.
struct Cliques {
    IntList members;  // all cliques one after the other
    IntList starts;   // first member of each clique
};

// Searches one block of labels (global indices) on the record's matrix.
ocr_status search_block(const int32_t* matrix, int32_t n, const int32_t* block, int32_t size, Cliques* out) {
    // Copies the rows and columns of the block's labels into a dense size x size matrix, since
    // ext_clique numbers its nodes from 0. Its answers are therefore positions in block and must
    // be mapped back through block[] before they mean anything to the record.
    int32_t* sub = EXT_MALLOC(int32_t, int64_t(size) * size);
    if (!sub) return kExtNoMemory;
    for (int32_t i = 0; i < size; ++i)
        for (int32_t j = 0; j < size; ++j) sub[int64_t(i) * size + j] = matrix[int64_t(block[i]) * n + block[j]];
    int32_t count = 0;
    int32_t* rows = nullptr;
    const ocr_status s = ext_clique(size, sub, &count, &rows, kCliqueCap);
    EXT_FREE(sub);
    if (s == kExtCliqueNoMemory) return kExtNoMemory;
    if (s != kExtOk) return kExtFailed;
    ocr_status status = kExtOk;
    for (int32_t r = 0; r < count && status == kExtOk; ++r) {
        // A result row is size + 1 wide, and a negative entry ends the clique early.
        const int32_t* row = rows + int64_t(r) * (size + 1);
        // The start is pushed before the members, so it is the offset of the clique's first
        // member. A clique's end is not stored; write_slots takes it from the next start or, for
        // the last clique, from the length of members.
        if (!out->starts.push(int32_t(out->members.size))) status = kExtNoMemory;
        for (int32_t i = 0; i < size && row[i] >= 0 && status == kExtOk; ++i)
            if (!out->members.push(block[row[i]])) status = kExtNoMemory;
    }
    EXT_FREE(rows);
    return status;
}

// Fills the record's slots from its cliques (sizes from the starts).
ocr_status write_slots(keyword_match* m, const Cliques& cl, int32_t permille) {
    const int64_t cliques = cl.starts.size;
    auto size_of = [&](int64_t i) {
        const int64_t end = i + 1 < cliques ? cl.starts.data[i + 1] : cl.members.size;
        return int32_t(end - cl.starts.data[i]);
    };
    // Chooses which cliques become slots: those reaching the threshold t or, when none does, those
    // tied for the largest size. With sizes 3, 2, 3, 1 and t = 2, three cliques reach t and get
    // three slots. With t = 4 none does, and the two cliques of size 3 get two slots.
    const int32_t t = permille_threshold(permille, m->char_count);
    int32_t largest = 0, at_largest = 0, reaching = 0;
    for (int64_t i = 0; i < cliques; ++i) {
        const int32_t s = size_of(i);
        // A new largest size restarts the tie count; the next line then counts this clique itself.
        if (s > largest) largest = s, at_largest = 0;
        if (s == largest) ++at_largest;
        if (s >= t) ++reaching;
    }
    m->best_size = largest;
    if (largest == 0) return kExtOk;
    const int32_t slots = at_largest > reaching ? at_largest : reaching;
    if (const ocr_status st = ext_alloc_match_slots(m, slots)) return st;
    // Lowering the bar to the largest size makes the number of accepted cliques equal to slots in
    // both cases. If t is at most largest, the reaching cliques include those tied for the
    // largest; otherwise reaching is 0 and the tied ones are taken.
    const int32_t accept = t < largest ? t : largest;
    int32_t slot = 0;
    for (int64_t i = 0; i < cliques && slot < slots; ++i) {
        if (size_of(i) < accept) continue;
        int32_t placed = 0;
        for (int32_t j = 0; j < size_of(i); ++j) {
            const int32_t label = cl.members.data[cl.starts.data[i] + j];
            const int32_t c = owner_of(m, label);
            // A slot holds one page character per keyword character. When a clique has two labels
            // of the same keyword character the first one stays, so slot_matched can be lower than
            // the clique's size, while best_size counts labels. The test relies on
            // ext_alloc_match_slots having set the targets to -1.
            if (c < 0 || m->chars[c].slot_target[slot] != -1) continue;
            m->chars[c].slot_target[slot] = m->label_target[label];
            m->chars[c].slot_rank[slot] = m->label_rank[label];
            ++placed;
        }
        m->slot_matched[slot] = placed;
        // A clique of this estimation is one piece; the multi-line estimation stores its number of
        // fragments here.
        m->slot_parts[slot] = 1;
        ++slot;
    }
    m->slot_count = slots;
    return kExtOk;
}

// The record's cliques, area by area.
ocr_status record_cliques(const ocr_document_structure* doc, int32_t resolution, const keyword_match* m,
                          const int32_t* areas, int32_t area_count, bool vertical, Cliques* out) {
    // The matrix covers the labels of the whole record, n x n, and is built once. The areas and
    // blocks below cut their parts out of it by global label index.
    const int32_t n = m->label_count;
    int32_t* matrix = EXT_ALLOC(int32_t, int64_t(n) * n);
    int32_t* group = EXT_ALLOC(int32_t, n);
    if (!matrix || !group) {
        EXT_FREE(matrix);
        EXT_FREE(group);
        return kExtNoMemory;
    }
    // The tolerance is 20 pixels at a resolution of 400 and scales with it: 300 gives 15, 200
    // gives 10. Multiplying before dividing keeps the integer division from dropping the fraction
    // early.
    const int32_t t = resolution * 20 / 400;
    if (vertical) makelabellinktate(doc, m, t, 0, areas, matrix);
    else makelabellinkyoko(doc, m, t, 0, areas, matrix);
    ocr_status status = kExtOk;
    for (int32_t a = 0; a < area_count && status == kExtOk; ++a) {
        int32_t size = 0;
        // Collects the labels whose page character lies in area a. A character with a negative
        // area number falls in no group, so its labels join no clique.
        for (int32_t i = 0; i < n; ++i)
            if (areas[m->label_target[i]] == a) group[size++] = i;
        if (size == 0) continue;
        // A clique cannot reach beyond its block, so a large area is sorted across the writing
        // direction first, by top for horizontal and by left for vertical writing. Labels of the
        // same text line then stand next to each other and are less likely to be split between
        // blocks.
        if (size > kLabelBlock) {
            auto key = [&](int32_t label) {
                const ocr_rect& r = doc->chars[m->label_target[label]]->rect;
                return vertical ? r.left : r.top;
            };
            for (int32_t i = 0; i < size; ++i)
                for (int32_t j = i + 1; j < size; ++j)
                    if (key(group[j]) < key(group[i])) {
                        const int32_t x = group[i];
                        group[i] = group[j];
                        group[j] = x;
                    }
        }
        for (int32_t from = 0; from < size && status == kExtOk; from += kLabelBlock) {
            const int32_t block = size - from < kLabelBlock ? size - from : kLabelBlock;
            status = search_block(matrix, n, group + from, block, out);
        }
    }
    EXT_FREE(matrix);
    EXT_FREE(group);
    return status;
}

}  // namespace

// Labels the records in turn. Label pointers must be null on entry, because label_record
// overwrites them, and a failure releases the labels of the whole array, including records not
// reached yet. The estimations and filterlabelneighbour work on the lists built here.
ocr_status setlabelkeyword(const ocr_document_structure* doc, keyword_match* matches, int32_t match_count,
                           int32_t mode) {
    if (!doc || !matches) return kExtOk;
    // The number of candidates looked at per page character: three in mode 4, otherwise two.
    const int32_t depth = mode == 4 ? 3 : 2;
    for (int32_t i = 0; i < match_count; ++i) {
        matches[i].label_count = 0;
        if (label_record(doc, &matches[i], depth) != kExtOk) {
            for (int32_t j = 0; j < match_count; ++j) release_labels(&matches[j]);
            return kExtNoMemory;
        }
    }
    return kExtOk;
}

// For each page character, finds the nearest character before and after it on its own line, as
// page indices, or -1 where there is none. Nearness goes by start position: the largest start
// below its own and the smallest above it. Both arrays must hold doc->char_count entries. The
// line's direction decides whether tops or lefts are compared.
void setneighbourchar(const ocr_document_structure* doc, int32_t* previous, int32_t* next, int32_t strict) {
    if (!doc || !previous || !next) return;
    const uint32_t n = doc->char_count;
    auto page_index = [&](const ocr_doc_char* entry) {
        // Line entries are matched to page characters by box and not by pointer; the first page
        // character with the same box is taken.
        for (uint32_t p = 0; p < n; ++p)
            if (same_box(doc->chars[p]->rect, entry->rect)) return int32_t(p);
        return int32_t(-1);
    };
    for (uint32_t i = 0; i < n; ++i) {
        previous[i] = next[i] = -1;
        const ocr_doc_char* c = doc->chars[i];
        const ocr_doc_line* line = c->line;
        if (!line || !line->chars) continue;
        const bool vertical = line->direction == 1;
        const int32_t start = vertical ? c->rect.top : c->rect.left, end = vertical ? c->rect.bottom : c->rect.right;
        const int32_t lo = vertical ? c->rect.left : c->rect.top, hi = vertical ? c->rect.right : c->rect.bottom;
        const ocr_doc_char *before = nullptr, *after = nullptr;
        int32_t before_at = 0, after_at = 0;
        for (uint32_t k = 0; k < line->char_count; ++k) {
            const ocr_doc_char* e = line->chars[k];
            if (!e || e == c) continue;
            const int32_t e_start = vertical ? e->rect.top : e->rect.left;
            const int32_t e_end = vertical ? e->rect.bottom : e->rect.right;
            const int32_t e_lo = vertical ? e->rect.left : e->rect.top, e_hi = vertical ? e->rect.right : e->rect.bottom;
            // Strict mode also asks that the entry overlaps the character across the line and that
            // both or neither belong to a block. The tests below add that it may not overlap along
            // the line. For a character at 100 to 120, an entry at 80 to 105 is then refused and
            // one at 60 to 78 becomes the predecessor.
            const bool usable = !strict || (e_lo < hi && e_hi > lo && (e->block == nullptr) == (c->block == nullptr));
            if (e_start < start && usable && (!strict || e_end <= start) && (!before || e_start > before_at))
                before = e, before_at = e_start;
            if (e_start > start && usable && (!strict || e_start >= end) && (!after || e_start < after_at))
                after = e, after_at = e_start;
        }
        if (before) previous[i] = page_index(before);
        if (after) next[i] = page_index(after);
    }
}

// Drops labels of inner keyword characters that have no support beside them. A label stays when
// the page character before it carries a label of the previous keyword character, or the one after
// it a label of the next, in the same area. The first and last characters keep their labels, so
// keywords of up to two characters are left alone. The arrays previous and next are those of
// setneighbourchar.
ocr_status filterlabelneighbour(const ocr_document_structure*, keyword_match* matches, int32_t match_count,
                                const int32_t* previous, const int32_t* next, const int32_t* areas) {
    if (!matches || !previous || !next || !areas) return kExtOk;
    for (int32_t i = 0; i < match_count; ++i) {
        keyword_match& m = matches[i];
        if (m.char_count <= 2 || !m.chars) continue;
        for (int32_t c = 1; c < m.char_count - 1; ++c) {
            keyword_char& k = m.chars[c];
            int32_t kept = 0;
            for (int32_t l = 0; l < k.label_count; ++l) {
                const int32_t p = k.label_target[l];
                const int32_t before = previous[p], after = next[p];
                // The filter works in place from left to right, so character c - 1 is seen with
                // its labels already filtered and character c + 1 with its labels still complete.
                // Changing the loop order would change which labels survive.
                const bool keep = (before >= 0 && labels_char(m.chars[c - 1], before) && areas[before] == areas[p]) ||
                                  (after >= 0 && labels_char(m.chars[c + 1], after) && areas[after] == areas[p]);
                if (!keep) continue;
                // Kept labels move forward within the same arrays; kept is at most l, so no unread
                // label is overwritten.
                k.label_target[kept] = k.label_target[l];
                k.label_rank[kept++] = k.label_rank[l];
            }
            k.label_count = uint16_t(kept);
        }
        // Rebuilds the joined list, since global label indices are counted from the characters'
        // label counts and would otherwise point at the wrong owners. The list can only shrink, so
        // the old arrays are large enough.
        int32_t at = 0;
        for (int32_t c = 0; c < m.char_count; ++c)
            for (int32_t l = 0; l < m.chars[c].label_count; ++l, ++at) {
                m.label_target[at] = m.chars[c].label_target[l];
                m.label_rank[at] = m.chars[c].label_rank[l];
            }
        m.label_count = at;
    }
    return kExtOk;
}

// Releases the results of an estimation but leaves the labels, so the record can be estimated
// again. It also clears up after a failed ext_alloc_match_slots, whose partly allocated arrays
// stay in the record.
void free_keyword_slots(keyword_match* m) {
    if (!m) return;
    for (int32_t c = 0; m->chars && c < m->char_count; ++c) {
        EXT_FREE(m->chars[c].slot_target);
        EXT_FREE(m->chars[c].slot_rank);
        m->chars[c].slot_target = nullptr;
        m->chars[c].slot_rank = nullptr;
    }
    EXT_FREE(m->slot_parts);
    EXT_FREE(m->slot_matched);
    m->slot_parts = m->slot_matched = nullptr;
    for (int i = 0; i < 4; ++i) {
        EXT_FREE(m->slot_links[i]);
        EXT_FREE(m->slot_link_values[i]);
        m->slot_links[i] = m->slot_link_values[i] = nullptr;
    }
    EXT_FREE(m->slot_area);
    EXT_FREE(m->slot_search_area);
    m->slot_area = m->slot_search_area = nullptr;
    m->best_size = 0;
    m->slot_count = 0;
}

// Runs after setlabelkeyword and turns each labelled record's cliques into slots. Slot pointers
// left from an earlier run are overwritten, so free_keyword_slots has to come first. An error ends
// the loop; the records before it keep their slots.
ocr_status consistencyestimation(const ocr_document_structure* doc, int32_t resolution, keyword_match* matches,
                                 int32_t match_count, const int32_t* areas, int32_t vertical, int32_t permille) {
    if (!doc || !matches || !areas) return kExtOk;
    // One more than the highest area number in use, so the area loops run from 0 to the highest.
    int32_t area_count = 0;
    for (uint32_t p = 0; p < doc->char_count; ++p)
        if (areas[p] + 1 > area_count) area_count = areas[p] + 1;
    for (int32_t i = 0; i < match_count; ++i) {
        keyword_match& m = matches[i];
        if (m.label_count <= 0 || !m.label_target) continue;
        Cliques cliques;
        if (ocr_status s = record_cliques(doc, resolution, &m, areas, area_count, vertical == 1, &cliques)) return s;
        if (ocr_status s = write_slots(&m, cliques, permille)) return s;
    }
    return kExtOk;
}

// Allocates the arrays for the given number of slots, also for the multi-line estimation. Targets
// and links start at -1, meaning empty, because 0 is a valid index. The caller sets slot_count
// once the slots are filled.
ocr_status ext_alloc_match_slots(keyword_match* m, int32_t slots) {
    m->slot_parts = EXT_ALLOC(int32_t, slots);
    m->slot_matched = EXT_ALLOC(int32_t, slots);
    if (!m->slot_parts || !m->slot_matched) return kExtNoMemory;
    for (int i = 0; i < 4; ++i) {
        m->slot_links[i] = EXT_ALLOC(int32_t, slots);
        m->slot_link_values[i] = EXT_ALLOC(int32_t, slots);
        if (!m->slot_links[i] || !m->slot_link_values[i]) return kExtNoMemory;
        for (int32_t s = 0; s < slots; ++s) m->slot_links[i][s] = -1;
    }
    for (int32_t c = 0; c < m->char_count; ++c) {
        keyword_char& k = m->chars[c];
        k.slot_target = EXT_ALLOC(int32_t, slots);
        k.slot_rank = EXT_ALLOC(int32_t, slots);
        if (!k.slot_target || !k.slot_rank) return kExtNoMemory;
        for (int32_t s = 0; s < slots; ++s) k.slot_target[s] = -1;
    }
    return kExtOk;
}
