/*
 * Finds which characters of a page rectangle spell what a pattern describes, by two routes that
 * end in the same kind of correspondence table. The chain route reads the rectangle again, builds
 * the pattern's position table, scores positions against the characters read, runs two searches
 * over that matrix and narrows the joined answers. The lattice route first merges the page's own
 * characters with the new reading, searches a lattice over the merged list and narrows the answers
 * with their scores. For labels the reading must come before the position table, because its
 * length goes into making that table.
 */
#include "vda_matching.h"

#include <string.h>

#include "vda_area.h"
#include "vda_category.h"
#include "ltc_lattice.h"
#include "vda_recognise.h"

namespace {

constexpr ocr_status kNoMemory = 0x10001;

// Status 0x20008 counts as a usable reading, so matching goes on with it just as with 0.
bool recognised(ocr_status st) { return st == 0 || st == 0x20008; }

void free_codes(uint16_t* codes) {
    if (codes) ocr_mem_free(codes, OCR_MEM_HERE);
}
void free_scores(int32_t* scores) {
    if (scores) ocr_mem_free(scores, OCR_MEM_HERE);
}

// Answer columns that free themselves.
struct Columns {
    int32_t** c = nullptr;
    int32_t n = 0;
    // The release needs this count, so it must be right before c is filled. The chain search knows
    // it from the start; the lattice matcher sets it late, once its position table exists.
    int32_t positions;
    explicit Columns(int32_t p = 0) : positions(p) {}
    ~Columns() { vda_free_columns(c, positions); }
    Columns(const Columns&) = delete;
    Columns& operator=(const Columns&) = delete;
};

struct PositionTable {
    vda_position_table t;
    ~PositionTable() { vda_freecategorypart(&t.codes, &t.code_counts, &t.tail_flags, &t.head_flags, &t.position_count); }
};

// The chain search and answer choice shared by the label and item matchers, from the
// restricted reading d onwards.
ocr_status chain_match(ocr_image_args* image, const void* options, ocr_doc_char* const* d, int32_t n,
                       ocr_doc_char* const* chars, int32_t char_count, const vda_position_table& p, vda_scale f,
                       const ocr_rect& s, vda_correspond** table, int32_t* count) {
    const int32_t P = p.position_count;
    double** matrix = nullptr;
    ocr_status st = vda_make_d1dc(image, options, d, n, chars, char_count, p.codes, p.code_counts, P, &s, &matrix);
    if (st == 0x20008) st = 0;
    if (st != 0) return st;
    // Each set is sized by P and frees itself, so the early returns below need no clean-up of
    // their own.
    Columns fp(P), fc(P), fl(P), bp(P), bc(P), bl(P), all(P), fewest(P), dense(P), kept(P);
    // Two searches over the same matrix, each giving three column sets; vda_ans4fr joins them into
    // whole answers, using two of the second search's three sets.
    st = vda_d1dc_e3(matrix, P, n, &fp.c, &fc.c, &fl.c);
    if (st == 0) st = vda_d1dc_e3r(matrix, P, n, &bp.c, &bc.c, &bl.c);
    // Freed before the status is looked at, so a failed search releases it too. The later steps
    // work on the columns alone.
    vda_free_matrix(matrix, P);
    if (st != 0) return st;
    st = vda_ans4fr(P, n, fp.c, fc.c, fl.c, bp.c, bc.c, &all.c, &all.n);
    int32_t flag_score = 0, density_score = 0;
    // Three narrowing steps follow, each fed with the survivors of the one before. The first two
    // also give a score that is stored with the table; the last one looks at the characters
    // themselves.
    if (st == 0)
        st = vda_ans4_2(p.codes, p.code_counts, p.tail_flags, p.head_flags, P, all.c, all.n, &fewest.c, &fewest.n,
                        &flag_score);
    if (st == 0) st = vda_ans4_3_1(P, fewest.c, fewest.n, &dense.c, &dense.n, &density_score);
    if (st == 0) st = vda_ans4_3_3(d, P, dense.c, dense.n, &kept.c, &kept.n);
    if (st != 0) return st;
    // A table that cannot be made is a failure, not a reading without answers: the caller
    // would drop what the answers stand for.
    if (kept.n > 0)
        st = vda_makecorrespondtable(d, n, p.codes, p.code_counts, p.tail_flags, p.head_flags, P, kept.c, kept.n,
                                     flag_score, density_score, f, table, count);
    if (st != 0) {
        *table = nullptr;
        *count = 0;
    }
    return st;
}

}  // namespace

// Stops at the first character that is not '*': "**" gives false, "*A" gives true. A null text
// counts as empty.
bool vda_labels_literal(const ext_data_label* labels, int32_t label_count) {
    for (int32_t i = 0; i < label_count; ++i)
        for (const char* t = labels[i].text; t && *t; ++t)
            if (*t != '*') return true;
    return false;
}

// Widens outwards so that no part of an edge page pixel is lost. At scale 2, page columns 10 to 50
// become 20 to 101; at scale 2/3, the single column 10 becomes 6 to 7.
ocr_rect vda_search_rect(const ocr_image_args* image, ocr_point start, ocr_point end, vda_scale f) {
    // Kept in 64 bits until clipped: at scale 2 page column 40000 ends at 80001, which would wrap
    // to 14465 if it were cut to 16 bits first.
    const int64_t right = f.to_text_last(OCR_POINT_X(end));
    const int64_t bottom = f.to_text_last(OCR_POINT_Y(end));
    const int64_t region_right = OCR_POINT_X(image->end), region_bottom = OCR_POINT_Y(image->end);
    ocr_rect s;
    s.left = uint16_t(f.to_text(OCR_POINT_X(start)));
    s.top = uint16_t(f.to_text(OCR_POINT_Y(start)));
    s.right = uint16_t(right < region_right ? right : region_right);
    s.bottom = uint16_t(bottom < region_bottom ? bottom : region_bottom);
    return s;
}

namespace {

// Reads the search rectangle (restricted to `codes` when given), builds the position table
// from the reading's length and matches the chain against the page's characters.
template <class Positions>
ocr_status read_and_chain(ocr_image_args* image, const void* options, ocr_point start, ocr_point end,
                          ocr_doc_char* const* chars, int32_t char_count, vda_scale f, const uint16_t* codes,
                          int32_t code_count, vda_correspond** table, int32_t* count, Positions positions) {
    const ocr_rect s = vda_search_rect(image, start, end, f);
    ocr_doc_char** d = nullptr;
    int32_t n = 0;
    ocr_status st = vda_ocr_text3(image, &s, options, &d, &n, codes, code_count);
    // With any other status vda_ocr_text3 has handed out no list, so there is nothing to free.
    if (recognised(st)) {
        PositionTable p;
        // Replaces the reading's status, so an accepted 0x20008 does not reach the caller.
        st = positions(p, n);
        if (st == 0) st = chain_match(image, options, d, n, chars, char_count, p.t, f, s, table, count);
        vda_freechars(d, n);
    }
    return st;
}

}  // namespace

ocr_status matching_area_regular_expression(ocr_image_args* image, const void* options, ocr_point start,
                                            ocr_point end, ocr_doc_char* const* chars, int32_t char_count,
                                            const ext_data_label* labels, int32_t label_count, vda_scale f,
                                            vda_correspond** table, int32_t* count) {
    *table = nullptr;
    *count = 0;
    // Decides what an empty code list means. Without a literal there is nothing to look for and
    // the result is an empty table with status 0; with one, the search goes on and the area is
    // read unrestricted.
    const bool literal = vda_labels_literal(labels, label_count);
    uint16_t* codes = nullptr;
    int32_t code_count = 0;
    ocr_status st = vda_makecategory(labels, label_count, &codes, &code_count);
    if (st != 0) return st;
    if (code_count == 0 && !literal) return 0;
    st = read_and_chain(image, options, start, end, chars, char_count, f, codes, code_count, table, count,
                        [&](PositionTable& p, int32_t n) {
                            return vda_makecategorypart(labels, label_count, &p.t.codes, &p.t.code_counts,
                                                        &p.t.tail_flags, &p.t.head_flags, &p.t.position_count, n);
                        });
    free_codes(codes);
    return st;
}

ocr_status matching_area_item(ocr_image_args* image, const void* options, ocr_point start, ocr_point end,
                              ocr_doc_char* const* chars, int32_t char_count, const char* item, vda_scale f,
                              vda_correspond** table, int32_t* count, int32_t restricted) {
    *table = nullptr;
    *count = 0;
    uint16_t* codes = nullptr;
    int32_t code_count = 0;
    ocr_status st = vda_makecategoryitem(item, &codes, &code_count);
    if (st != 0) return st;
    // An item that gives no codes cannot match: status 0 with a null table, before any recognition
    // is run.
    if (code_count == 0) {
        free_codes(codes);
        return 0;
    }
    // This choice affects only the reading of the area. The similarity matrix still reads each
    // character against the position's own codes.
    st = read_and_chain(image, options, start, end, chars, char_count, f, restricted ? codes : nullptr,
                        restricted ? code_count : 0, table, count, [&](PositionTable& p, int32_t) {
                            return vda_makecategorypartitem(item, &p.t.codes, &p.t.code_counts, &p.t.tail_flags,
                                                            &p.t.head_flags, &p.t.position_count);
                        });
    free_codes(codes);
    return st;
}

ocr_status ltc_matching_area_regular_expression(ocr_image_args* image, const void* options, ocr_point start,
                                                ocr_point end, ocr_doc_char* const* chars, int32_t char_count,
                                                const ext_data_label* labels, int32_t label_count, vda_scale f,
                                                vda_correspond** table, int32_t* count) {
    *table = nullptr;
    *count = 0;
    const bool literal = vda_labels_literal(labels, label_count);
    uint16_t* codes = nullptr;
    int32_t code_count = 0;
    ocr_status st = vda_makecategory(labels, label_count, &codes, &code_count);
    if (st != 0) return st;
    if (code_count == 0 && !literal) return 0;
    const ocr_rect s = vda_search_rect(image, start, end, f);

    // Zeroed, because the table is released on every path below, even when a step failed before
    // its parts were made.
    auto* lattice = static_cast<ltc_lattice_table*>(ocr_mem_calloc(1, sizeof(ltc_lattice_table), OCR_MEM_HERE));
    if (!lattice) {
        free_codes(codes);
        return kNoMemory;
    }
    lattice->position_step_limit = kLtcStepLimit;
    lattice->char_step_limit = kLtcStepLimit;

    ocr_doc_char **e = nullptr, **d = nullptr, **k = nullptr;
    int32_t e_count = 0, n = 0, k_count = 0;
    PositionTable p;
    int32_t P = 0;
    Columns answers;
    int32_t* scores = nullptr;
    int32_t answer_count = 0;
    // e holds characters taken from the given list for the rectangle, d those read anew under the
    // labels' codes. ltc_makelatticeb merges both into k, which takes the place of d in the rest
    // of the route.
    st = vda_makechars2(&s, chars, char_count, &e, &e_count);
    if (st == 0) {
        st = vda_ocr_text3(image, &s, options, &d, &n, codes, code_count);
        if (st == 0x20008) st = 0;
    }
    if (st == 0)
        st = ltc_makelatticeb(5, 3, e, e_count, d, n, &k, &k_count, &lattice->char_nodes, &lattice->char_node_count);
    if (st == 0) {
        // Must follow the merge: the table is made for the length of k, not of d.
        st = vda_makecategorypart(labels, label_count, &p.t.codes, &p.t.code_counts, &p.t.tail_flags,
                                  &p.t.head_flags, &p.t.position_count, k_count);
        P = p.t.position_count;
    }
    int32_t position_nodes = 0;
    if (st == 0) st = ltc_makelatticea(p.t.head_flags, P, lattice, &position_nodes);
    if (st == 0)
        st = ltc_makecorrespond(image, options, k, k_count, p.t.codes, p.t.code_counts, P, &s, &lattice->correspond);
    // The search needs both axes. With no positions or no characters it is skipped, and the
    // answers stay empty with status 0.
    if (st == 0 && P > 0 && k_count > 0) st = ltc_latticematching(lattice);
    if (st == 0 && P > 0 && k_count > 0) {
        // Set before the columns are filled, so that they are released with the right count even
        // if the conversion fails.
        answers.positions = P;
        st = ltc_ltctovda(lattice, &answers.c, &scores, &answer_count);
        answers.n = answer_count;
    }
    // The answers and scores are now held outside the lattice, so it can go before the narrowing
    // starts.
    ltc_freelatticetable(lattice);
    ocr_mem_free(lattice, OCR_MEM_HERE);

    // The same narrowing as in chain_match, except that the first two steps also carry the score
    // of each lattice answer.
    if (st == 0 && answers.n > 0) {
        Columns fewest(P), dense(P), kept(P);
        int32_t* fewest_scores = nullptr;
        int32_t flag_score = 0, density_score = 0;
        st = ltc_ans4_2(p.t.codes, p.t.code_counts, p.t.tail_flags, p.t.head_flags, P, answers.c, scores,
                        answers.n, &fewest.c, &fewest_scores, &fewest.n, &flag_score);
        if (st == 0) st = ltc_ans4_3_1(P, fewest.c, fewest_scores, fewest.n, &dense.c, &dense.n, &density_score);
        if (st == 0) st = vda_ans4_3_3(k, P, dense.c, dense.n, &kept.c, &kept.n);
        if (st == 0 && kept.n > 0)
            st = vda_makecorrespondtable(k, k_count, p.t.codes, p.t.code_counts, p.t.tail_flags, p.t.head_flags, P,
                                         kept.c, kept.n, flag_score, density_score, f, table, count);
        if (st != 0) {
            *table = nullptr;
            *count = 0;
        }
        free_scores(fewest_scores);
    }
    free_scores(scores);
    // Only the array goes here. The characters are released through e and d, after the table has
    // been made from k.
    if (k) ocr_mem_free(k, OCR_MEM_HERE);
    vda_freechars(e, e_count);
    vda_freechars(d, n);
    free_codes(codes);
    return st;
}
