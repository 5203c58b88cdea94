// Character classification.
#include "recogexecute.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "apitools_categories.h"
#include "bayes.h"
#include "charpost.h"
#include "engineparam.h"
#include "feat2.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_dictionaries.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

uint16_t (*recogexecute_reject_code)(uint32_t, uint16_t) = charpost_reject_code;

namespace {

// Management-block key positions.
enum {
    // These values index the ranges table of each management block, so their order is part of the
    // dictionary layout; a name inserted in the middle would shift every later key.
    K_YOKO_ALL, K_TATE_ALL, K_SYMBOL_F, K_HIRAGANA_F, K_KATAKANA_F, K_SYMBOL_COM_F, K_NUM_F, K_ALPH_UPPERF,
    K_ALPH_LOWERF, K_HIRAGANA_COMF, K_KATAKANA_COMF, K_KANJI, K_SYMBOL_H, K_NUMH, K_ALPH_UPPERH, K_ALPH_LOWERH,
    K_HIRAGANA_H, K_KATAKANA_H, K_SYMBOL_T, K_HIRAGANA_T, K_KATAKANA_T, K_RESERVE1, K_RESERVE2, K_RESERVE3, K_KANJI2,
};

// Ties one bit of the category mask to at most two range keys per text direction. Bit 0x80, for
// example, adds K_NUMH for horizontal text and nothing for vertical text.
struct key_rule {
    uint32_t bit;
    int horizontal[2];
    int vertical[2];
};
// In the order the ranges are added; -1 none.
const key_rule kRules[] = {
    {0x1, {K_KANJI, -1}, {K_KANJI, -1}},
    {0x2, {K_NUM_F, -1}, {K_NUM_F, -1}},
    {0x4, {K_ALPH_UPPERF, -1}, {K_ALPH_UPPERF, -1}},
    {0x8, {K_ALPH_LOWERF, -1}, {K_ALPH_LOWERF, -1}},
    {0x10, {K_KATAKANA_F, K_KATAKANA_COMF}, {K_KATAKANA_COMF, K_KATAKANA_T}},
    {0x20, {K_HIRAGANA_F, K_HIRAGANA_COMF}, {K_HIRAGANA_COMF, K_HIRAGANA_T}},
    {0x40, {K_SYMBOL_F, K_SYMBOL_COM_F}, {K_SYMBOL_COM_F, K_SYMBOL_T}},
    {0x80, {K_NUMH, -1}, {-1, -1}},
    {0x100, {K_ALPH_UPPERH, -1}, {-1, -1}},
    {0x200, {K_ALPH_LOWERH, -1}, {-1, -1}},
    {0x400, {K_KATAKANA_H, -1}, {-1, -1}},
    {0x800, {K_HIRAGANA_H, -1}, {-1, -1}},
    {0x1000, {K_SYMBOL_H, -1}, {-1, -1}},
    {0x2000, {K_RESERVE1, -1}, {K_RESERVE1, -1}},
    {0x4000, {K_RESERVE2, -1}, {K_RESERVE2, -1}},
    {0x8000, {K_RESERVE3, -1}, {K_RESERVE3, -1}},
};

// A measured category, held by its global index and not by its character code. It is laid over
// class_words4, and the index has to fit 16 bits.
struct pair16 {
    uint16_t category;
    uint16_t distance;
};
// A ranked entry with its character code resolved, laid over class_words8. The category is -1 for
// entries that come out of the Bayes re-ranking, which hands back no index.
struct candidate {
    uint16_t code;
    uint16_t distance;
    int32_t category;
};
static_assert(sizeof(candidate) == 8, "the work area's 8-byte entries");

// Grows info list `list` (1-based) by `step` entries when full and appends.
bool info_append(ocr_matching_info* info, int list, uint16_t code, uint16_t distance, uint32_t step) {
    // Collecting the stage lists is optional, so an absent record counts as success and callers
    // need no test of their own.
    if (!info) return true;
    void** array = list == 1 ? &info->array1 : list == 2 ? &info->array2 : list == 3 ? &info->array3 : &info->array4;
    uint32_t* count = list == 1 ? &info->count1 : list == 2 ? &info->count2 : list == 3 ? &info->count3 : &info->count4;
    // Each list grows by its own fixed step, so a full list is one whose count is a multiple.
    if (*count % step == 0) {
        void* grown = ocr_mem_realloc(*array, (*count + step) * sizeof(ocr_candidate), OCR_MEM_HERE);
        // The record keeps its old pointer and count on failure, and the caller then goes through
        // info_release.
        if (!grown) return false;
        *array = grown;
    }
    static_cast<ocr_candidate*>(*array)[(*count)++] = {code, distance};
    return true;
}

// Clears the record as well as freeing it, so pointers and counts agree again and the next append
// starts from an empty list.
void info_release(ocr_matching_info* info) {
    if (!info) return;
    ocr_mem_free(info->array1, OCR_MEM_HERE);
    ocr_mem_free(info->array2, OCR_MEM_HERE);
    ocr_mem_free(info->array3, OCR_MEM_HERE);
    ocr_mem_free(info->array4, OCR_MEM_HERE);
    memset(info, 0, sizeof *info);
}

uint16_t reject_code(const ocr_work_area* work) {
    return (work->thread->option_flags & 0x4000) ? 0xFFFF : 0xFFFD;
}

// Fills n identical entries with the worst distance, 0xFFFF. The caller's array must have room for
// n, which is OCR_REJECT_ENTRIES when nothing was matched and 1 when the later cuts left nothing.
void answer_rejects(ocr_cand_list* out, int n, const ocr_work_area* work) {
    out->count = uint16_t(n);
    for (int i = 0; i < n; ++i) out->pairs[i] = {reject_code(work), 0xFFFF};
}

// The matcher uses this sum directly as an index into its 4097-entry histogram, so the reduced
// vectors must keep it at 4096 or below.
uint32_t coarse_distance(const int8_t* a, const int8_t* b) {
    uint32_t s = 0;
    for (int i = 0; i < OCR_REDUCED_DIMS; ++i) s += uint32_t(abs(int(a[i]) - int(b[i])));
    return s;
}

// The Hanja rows of EUC-KR, compared as one 16-bit number; the trail byte is not checked by
// itself.
bool is_hanja(uint16_t code) { return code >= 0xCAA1 && code <= 0xFDFE; }

// The state of one recogexecute_match call. It borrows all its pointers and frees none; the stages
// ask allowed(), measure with detail() and collect through add_pair().
struct matcher {
    const ocr_dictionary_set* set;
    const ocr_dictionary_tables* t;
    const uint8_t* feature;
    const int8_t* reduced;
    const ocr_code_restriction* restriction;
    ocr_matching_info* info;
    ocr_work_area* work;
    // Filled only when the set does not use SSE2; detail() reads it under that same condition, so
    // the two tests must stay in step.
    uint32_t packed[OCR_FAST_WORDS];
    pair16* pairs;
    uint32_t pairCount = 0;
    uint32_t capacity = 0;  // the work lists hold one entry per category

    // A category must pass both the table indexed by its character code and, where present, the
    // class bitmap of 16 categories per word. Category 37 is bit 5 of word 2; categories beyond
    // word_count are refused.
    bool allowed(uint32_t cat) const {
        if (!restriction) return true;
        if (!restriction->allowed[t->codes[cat]]) return false;
        if (restriction->class_bitmap) {
            if (int32_t(cat / 16) >= restriction->word_count) return false;
            if (!((restriction->class_bitmap[cat / 16] >> (cat % 16)) & 1)) return false;
        }
        return true;
    }
    uint32_t detail(uint32_t cat) const {
        // The byte-wise distance also serves as the fallback when the dictionary has no packed
        // templates.
        if (set->sse2 || !t->fast) return recogexecute_detail_distance(feature, t->features + size_t(cat) * OCR_FEATURE_DIMS);
        return fastdetailmatch_distance(t->fast + size_t(cat) * OCR_FAST_WORDS, packed);
    }
    void add_pair(uint32_t cat, uint32_t distance) {
        // Nested ranges match their categories twice; the lists hold N entries.
        if (pairCount >= capacity) return;
        // 288 byte differences can add up to 73440. Without the clamp that would wrap to 7904 and
        // the worst match would look like a good one.
        pairs[pairCount++] = {uint16_t(cat), uint16_t(std::min<uint32_t>(distance, 0xFFFF))};
    }
};

bool masked(const uint32_t* mask, uint32_t cat) { return (mask[cat / 32] >> (cat % 32)) & 1; }

// Set bits of the mask over [s, e), 16 bits at a time, with the restriction's class bits.
uint32_t count_bits(const matcher& m, const uint32_t* mask, uint32_t s, uint32_t e) {
    uint32_t total = 0;
    // Reading the 32-bit mask as 16-bit words lines it up with class_bitmap and the popcount
    // table, but puts category c in word c / 16 only on a little-endian machine.
    const uint16_t* words = reinterpret_cast<const uint16_t*>(mask);
    for (uint32_t w = s / 16; w * 16 < e; ++w) {
        uint32_t v = words[w];
        // The first and last words are trimmed to the range. For [20, 40), word 1 is cut with
        // 0xFFF0 and word 2 with 0xFF, leaving 12 + 8 positions.
        if (w == s / 16) v &= (0xFFFFu << (s % 16)) & 0xFFFF;
        if (w == (e - 1) / 16) v &= (1u << (((e - 1) % 16) + 1)) - 1;
        // The per-code table of the restriction is not consulted here, so the total is an upper
        // bound on the categories that allowed() will pass.
        if (m.restriction && m.restriction->class_bitmap)
            v &= int32_t(w) < m.restriction->word_count ? m.restriction->class_bitmap[w] : 0;
        total += m.t->popcount[v];
    }
    return total;
}

}  // namespace

uint32_t recogexecute_detail_distance(const uint8_t* feature, const uint8_t* templ) {
#if defined(__SSE2__)
    // Each step adds 16 absolute byte differences as two partial sums, one per 64-bit half, which
    // are joined at the end. The dimension count must be a multiple of 16, or the last load would
    // run past the vectors.
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i < OCR_FEATURE_DIMS; i += 16)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(feature + i)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(templ + i))));
    return uint32_t(_mm_cvtsi128_si32(acc)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
#else
    uint32_t s = 0;
    for (int i = 0; i < OCR_FEATURE_DIMS; ++i) s += uint32_t(abs(int(feature[i]) - int(templ[i])));
    return s;
#endif
}

// Tries to widen a stored range before adding a new one. Ends are compared inclusively, so ranges
// that merely touch are joined. A new range that encloses a stored one meets neither test and is
// stored beside it, so a category can be visited twice.
int recogexecute_add_range(ocr_category_range* r, int32_t* count, uint32_t a, uint32_t b) {
    if (a == b) return 1;
    if (a > b) return 0;
    // After range `into` has grown, absorbs one later range that holds the new end point. With
    // [30, 40) and [10, 20) stored, adding [15, 35) first gives [15, 40), then [10, 40), and the
    // second record goes.
    auto merge_later = [&](int into, uint32_t point, bool start) {
        for (int j = into + 1; j < *count; ++j)
            if (r[j].start <= point && point <= r[j].end) {
                if (start)
                    r[into].start = r[j].start;
                else
                    r[into].end = r[j].end;
                // The last range fills the gap, so the list keeps no particular order.
                r[j] = r[--*count];
                return;
            }
    };
    for (int i = 0; i < *count; ++i)
        if (r[i].start <= b && b <= r[i].end) {
            if (a < r[i].start) {
                r[i].start = a;
                merge_later(i, a, true);
            }
            return 1;
        }
    for (int i = 0; i < *count; ++i)
        if (r[i].start <= a && a <= r[i].end) {
            // No stored range holds b at this point, so b lies beyond this range's end and the
            // assignment can only enlarge it.
            r[i].end = b;
            merge_later(i, b, false);
            return 1;
        }
    // A full list fails only here; a range that could be joined to a stored one is still accepted.
    if (*count >= OCR_MAX_RANGES) return 0;
    r[(*count)++] = {a, b};
    return 1;
}

// Walks the three dictionary blocks and turns the category mask into ranges of global indices.
// Block 0 fills the basic list, while blocks 1 and 2 share the user list and its one limit of
// OCR_MAX_RANGES.
int recogexecute_build_ranges(ocr_category_range_list* list, const ocr_work_area* work) {
    list->basic_count = list->user_count = 0;
    const ocr_dictionary_tables* t = ocr_tables(work->dictionaries);
    if (!t) return 0;
    const ocr_thread_data* th = work->thread;
    const bool horizontal = th->direction == 0;
    const uint32_t flags = th->category_mask;
    uint32_t base = 0;
    for (int f = 0; f < 3; ++f) {
        const ocr_management_block& b = t->blocks[f];
        // Bits 0 to 2 of the option flags switch the three dictionaries on one by one.
        if (th->option_flags & (1u << f)) {
            ocr_category_range* r = f == 0 ? list->basic : list->user;
            int32_t* n = f == 0 ? &list->basic_count : &list->user_count;
            auto add = [&](int key) {
                // A key of -1 counts as added, so the unused slots of a rule do not end the build.
                // Block ranges are local and are shifted by base.
                return key < 0 || recogexecute_add_range(r, n, base + b.ranges[key][0], base + b.ranges[key][1]);
            };
            // With all 16 low bits set, one key covers the whole direction and replaces the
            // separate rules. Bit 0x80000 is handled after this for either branch.
            if (flags == 0xffff || flags == 0x8ffff) {
                if (!add(horizontal ? K_YOKO_ALL : K_TATE_ALL)) return 0;
            } else {
                for (const key_rule& k : kRules) {
                    if (!(flags & k.bit)) continue;
                    const int* keys = horizontal ? k.horizontal : k.vertical;
                    if (!add(keys[0]) || !add(keys[1])) return 0;
                }
            }
            if ((flags & 0x80000) && !add(K_KANJI2)) return 0;
        }
        // Advances for disabled dictionaries too, because indices are global: with block counts of
        // 7000 and 100, the third dictionary starts at 7100 whether or not the second is in use.
        base += b.count;
    }
    return 1;
}

// The stages hand over through the work area: selection fills m.pairs, ranking turns these into
// cands, and filter and re-scoring change cands in place before out is written. class_scores_a
// holds the coarse list first and the Bayes input later, so the coarse loop must be finished
// before ranking starts.
int recogexecute_match(const ocr_feature_vector* feature, const ocr_feature_vector* reduced, ocr_cand_list* out,
                       const ocr_code_restriction* restriction, int a, ocr_matching_info* info,
                       const ocr_category_range_list* ranges, ocr_work_area* work) {
    const ocr_dictionary_set* set = work->dictionaries;
    matcher m{set, ocr_tables(set), reinterpret_cast<const uint8_t*>(feature->values),
              reduced ? reduced->values : nullptr, restriction, info, work, {}, nullptr};
    const ocr_dictionary_tables* t = m.t;
    const ocr_thread_data* th = work->thread;
    m.pairs = reinterpret_cast<pair16*>(work->class_words4);
    m.capacity = t->category_count;
    if (!set->sse2) fastdetailmatch_pack_input(m.feature, m.packed);
    // Drops the partly filled stage lists before reporting 1, so the caller is left with an empty
    // record.
    auto fail_memory = [&] {
        info_release(info);
        return 1;
    };

    // When the masks or their bit-count table are missing, matching falls back to the coarse stage
    // or to the full comparison instead of failing.
    const bool masksReady = t->popcount_ready && t->popcount && t->mask_words;
    const bool preselect = th->classifier_a && !th->no_classifier && masksReady;
    const bool coarse = th->classifier_b && m.reduced;
    bool coarseStage = false;
    const uint32_t* mask = nullptr;
    if (preselect) {
        uint32_t* built = reinterpret_cast<uint32_t*>(work->sized_buffer);
        uint32_t** const* sets = th->direction == 0 ? t->mask_h : t->mask_v;
        // Each reduced value from -128 to 127 picks one of 128 masks, two neighbouring values
        // sharing one: -4 and -3 both give 62. Without a reduced vector each block uses mask 64.
        // The AND keeps the categories present in every block's mask.
        memcpy(built, sets[0][(int(m.reduced ? m.reduced[0] : 0) + 128) / 2], t->mask_words * 4);
        for (int d = 1; d < OCR_MASK_BLOCKS; ++d) {
            const uint32_t* md = sets[d][(int(m.reduced ? m.reduced[d] : 0) + 128) / 2];
            for (uint32_t w = 0; w < t->mask_words; ++w) built[w] &= md[w];
        }
        mask = built;
        uint32_t bits = 0;
        for (int r = 0; r < ranges->basic_count; ++r) bits += count_bits(m, mask, ranges->basic[r].start, ranges->basic[r].end);
        // User ranges are never filtered by the mask, so an empty mask settles the answer only
        // when there are none.
        if (bits == 0 && ranges->user_count == 0) {
            answer_rejects(out, OCR_REJECT_ENTRIES, work);
            info_release(info);
            return 0;
        }
        // With at most 70 survivors and no user ranges, the coarse stage would save little, and
        // the survivors go straight to the detailed distance.
        if (coarse && (ranges->user_count > 0 || bits > 70)) {
            coarseStage = true;
        } else {
            for (int r = 0; r < ranges->basic_count; ++r)
                for (uint32_t c = ranges->basic[r].start; c < ranges->basic[r].end; ++c) {
                    if (!masked(mask, c) || !m.allowed(c)) continue;
                    const uint32_t d = m.detail(c);
                    m.add_pair(c, d);
                    // List 1 records detailed distances on this path, but coarse ones when the
                    // coarse stage runs.
                    if (!info_append(info, 1, t->codes[c], uint16_t(d), 1000)) return fail_memory();
                }
            for (int r = 0; r < ranges->user_count; ++r)
                for (uint32_t c = ranges->user[r].start; c < ranges->user[r].end; ++c)
                    if (m.allowed(c)) m.add_pair(c, m.detail(c));
        }
    } else if (coarse) {
        coarseStage = true;
    } else {
        // With neither masks nor coarse stage, each allowed category of both lists is measured in
        // full, and info lists 1 and 2 receive nothing.
        for (int list = 0; list < 2; ++list) {
            const ocr_category_range* r = list ? ranges->user : ranges->basic;
            const int n = list ? ranges->user_count : ranges->basic_count;
            for (int i = 0; i < n; ++i)
                for (uint32_t c = r[i].start; c < r[i].end; ++c)
                    if (m.allowed(c)) m.add_pair(c, m.detail(c));
        }
    }

    if (coarseStage) {
        // Parallel arrays: entry i of both belongs to the same category. The histogram counts the
        // distances, so a cut can be found without sorting.
        int32_t* cats = work->class_scores_a;
        int32_t* dists = work->class_scores_b;
        uint32_t* histogram = reinterpret_cast<uint32_t*>(work->buffer16388);
        memset(histogram, 0, 4097 * 4);
        uint32_t listed = 0;
        for (int r = 0; r < ranges->basic_count; ++r)
            for (uint32_t c = ranges->basic[r].start; c < ranges->basic[r].end; ++c) {
                if ((mask && !masked(mask, c)) || !m.allowed(c) || listed >= m.capacity) continue;
                const uint32_t d = coarse_distance(m.reduced, t->reduced + size_t(c) * OCR_REDUCED_DIMS);
                cats[listed] = int32_t(c);
                dists[listed++] = int32_t(d);
                ++histogram[d];
                // List 1 stands for the outcome of the pre-selection, so nothing is recorded when
                // no mask was built.
                if (mask && !info_append(info, 1, t->codes[c], uint16_t(d), 1000)) return fail_memory();
            }
        for (int r = 0; r < ranges->user_count; ++r)
            for (uint32_t c = ranges->user[r].start; c < ranges->user[r].end; ++c) {
                if (!m.allowed(c) || listed >= m.capacity) continue;
                const uint32_t d = coarse_distance(m.reduced, t->reduced + size_t(c) * OCR_REDUCED_DIMS);
                cats[listed] = int32_t(c);
                dists[listed++] = int32_t(d);
                ++histogram[d];
            }
        // The cut is the first distance at which 70 categories are reached, and only smaller
        // distances pass. With 60 categories below 100 and 15 at 100, the cut is 100 and 60 pass.
        // With fewer than 70 listed it stays at 4097 and all pass.
        uint32_t threshold = 4097, cumulative = 0;
        for (uint32_t v = 0; v < 4097; ++v) {
            cumulative += histogram[v];
            if (cumulative > 69) {
                threshold = v;
                break;
            }
        }
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t c = uint32_t(cats[i]);
            if (uint32_t(dists[i]) >= threshold || !m.allowed(c)) continue;
            const uint32_t d = m.detail(c);
            m.add_pair(c, d);
            if (!info_append(info, 2, t->codes[c], uint16_t(d), 100)) return fail_memory();
        }
    }

    if (m.pairCount == 0) {
        answer_rejects(out, OCR_REJECT_ENTRIES, work);
        info_release(info);
        return 0;
    }

    candidate* cands = reinterpret_cast<candidate*>(work->class_words8);
    uint32_t count = 0;
    pair16* p = m.pairs;
    uint32_t n = m.pairCount;
    const ocr_bayes_dictionary* bayes = set->bayes;
    const uint32_t basicCount = t->blocks[0].count;
    // Ties go to the lower category index, so equal distances give the same order on every run.
    auto by_distance = [](const pair16& x, const pair16& y) {
        return x.distance != y.distance ? x.distance < y.distance : x.category < y.category;
    };
    if (bayes && bayes->k > 0) {
        std::sort(p, p + n, by_distance);
        // User-dictionary categories have no run index: they skip the re-ranking and follow
        // the re-ranked codes in their order of distance.
        ocr_candidate* basic = reinterpret_cast<ocr_candidate*>(work->class_scores_a);
        uint32_t nb = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (p[i].category < basicCount) basic[nb++] = {p[i].category, p[i].distance};
        // The code field carries category indices into this call and is read as character codes
        // after it.
        const int kept = bayes_rerank(m.feature, basic, int(nb), work);
        for (int i = 0; i < kept; ++i) cands[count++] = {basic[i].code, basic[i].distance, -1};
        for (uint32_t i = 0; i < n; ++i)
            if (p[i].category >= basicCount) cands[count++] = {t->codes[p[i].category], p[i].distance, p[i].category};
    } else {
        // A partial selection: the k nearest come to the front in no order, and the rest are
        // dropped by shortening n.
        auto keep_smallest = [&](uint32_t k) {
            if (n > k) {
                std::nth_element(p, p + k, p + n, by_distance);
                n = k;
            }
        };
        // Twice the wanted number is kept at first, because merging repeated categories can shrink
        // the list: for a = 10, 20 pairs in which each category occurs twice still leave 10.
        keep_smallest(2 * uint32_t(std::max(a, 0)));
        if (get_engine_param_CompressSameCand()) {
            for (uint32_t i = 0; i < n; ++i)
                for (uint32_t j = i + 1; j < n;) {
                    if (p[j].category == p[i].category) {
                        p[i].distance = std::min(p[i].distance, p[j].distance);
                        // The last pair moves into the gap and j stays, so the moved pair is
                        // compared as well.
                        p[j] = p[--n];
                    } else {
                        ++j;
                    }
                }
        }
        keep_smallest(uint32_t(std::max(a, 0)));
        for (uint32_t i = 0; i < n; ++i) cands[count++] = {t->codes[p[i].category], p[i].distance, p[i].category};
    }

    // At most the smaller of a and OCR_MAX_CANDIDATES is returned, and out must have room for that
    // many. After Bayes re-ranking the user entries stand last and are cut first. An a of zero or
    // less ends in a single reject entry.
    uint32_t kept = std::min<uint32_t>({count, OCR_MAX_CANDIDATES, uint32_t(std::max(a, 0))});
    const uint32_t w = th->code_filter;
    // The filter runs when bit 0x40 is set without 0x1000, or 0x10 without 0x400: 0x50 starts it,
    // 0x1450 does not. The rejecting function receives the inverted word.
    if (recogexecute_reject_code && (((w & 0x1040) == 0x40) || ((w & 0x410) == 0x10)))
        for (uint32_t i = 0; i < kept;) {
            if (recogexecute_reject_code(~w, cands[i].code) == 0xFFFF)
                cands[i] = cands[--kept];
            else
                ++i;
        }
    // Unlike a failed match, this gives one reject entry, and info keeps its earlier lists and
    // records the reject in list 3.
    if (kept == 0) {
        answer_rejects(out, 1, work);
        if (!info_append(info, 3, out->pairs[0].code, out->pairs[0].distance, 1)) return fail_memory();
        return 0;
    }
    // The step equals the number about to be added, so an empty list is allocated once at its
    // exact size.
    for (uint32_t i = 0; i < kept; ++i)
        if (!info_append(info, 3, cands[i].code, cands[i].distance, kept)) return fail_memory();

    auto sort_candidates = [&] {
        std::sort(cands, cands + kept, [](const candidate& x, const candidate& y) {
            return x.distance != y.distance ? x.distance < y.distance : x.code < y.code;
        });
    };
    // The partial selection leaves the kept candidates in no order: the first candidate that
    // the re-scoring looks at, and every list handed back, is the best one first.
    sort_candidates();
    const ocr_mqdf_dic* mq = set->mqdf;
    if (mq && mq->categories && mq->count > 0) {
        const uint32_t enc = ocr_encoding_mode;
        const bool korean = enc & OCR_ENCODING_EUC_KR;
        // Korean text is re-scored only while its best candidate is not Hanja. If none of these
        // encodings is set, the distances stay as they are.
        const bool rescore = (enc & (OCR_ENCODING_SHIFT_JIS | OCR_ENCODING_GBK | OCR_ENCODING_BIG5)) ||
                             (korean && !is_hanja(cands[0].code));
        if (rescore) {
            for (uint32_t i = 0; i < kept; ++i) {
                const int k = mqdf_find_category(mq, cands[i].code);
                // The -1 of Bayes entries also falls on this side, so they are re-scored as basic
                // categories. A code without an MQDF entry gets 0xFFFF and sorts to the end.
                if (cands[i].category < int32_t(basicCount)) {
                    cands[i].distance = k < 0 ? 0xFFFF
                                        : set->sse2 ? mqdf_distance_simd(m.feature, &mq->categories[k], mq)
                                                    : mqdf_distance(m.feature, &mq->categories[k], mq);
                } else {
                    // A user category supplies its own template as the mean, together with the
                    // MQDF entry of the same code or, if there is none, the last entry.
                    const ocr_mqdf_category* e = &mq->categories[k < 0 ? mq->count - 1 : k];
                    const int32_t d = mqdf_distance_with_mean(
                        m.feature, t->features + size_t(cands[i].category) * OCR_FEATURE_DIMS, e, mq);
                    // A negative distance is treated as exhausted memory.
                    if (d < 0) return fail_memory();
                    cands[i].distance = uint16_t(d);
                }
            }
            sort_candidates();
        } else if (korean) {
            // Scales instead of re-scoring: 1000 becomes 1300, and 60000 is held at 65535. The
            // factor never reverses two distances, so no new sort is needed.
            for (uint32_t i = 0; i < kept; ++i)
                cands[i].distance = uint16_t(std::min(uint32_t(cands[i].distance * 1.3), 0xFFFFu));
        }
        // List 4 is written whenever an MQDF dictionary is present, even if no distance was
        // changed.
        for (uint32_t i = 0; i < kept; ++i)
            if (!info_append(info, 4, cands[i].code, cands[i].distance, kept)) return fail_memory();
    }
    out->count = uint16_t(kept);
    for (uint32_t i = 0; i < kept; ++i) out->pairs[i] = {cands[i].code, cands[i].distance};
    return 0;
}

// Builds the ranges for the current thread settings and matches against them. Status 6 covers both
// missing tables and ranges that cannot be built, and in either case out is not written.
int recogexecute_classify_char(const ocr_feature_vector* feature, const ocr_feature_vector* reduced,
                               ocr_cand_list* out, const ocr_code_restriction* restriction, int a,
                               ocr_matching_info* info, ocr_work_area* work) {
    if (!work || !work->thread || !ocr_tables(work->dictionaries) || !ocr_tables(work->dictionaries)->codes) return 6;
    ocr_thread_data* th = work->thread;
    const uint32_t saved = th->category_mask;
    // Under a restriction the ranges are opened to the whole direction, and allowed() alone
    // narrows the choice. The mask sits in the thread data, so that record must not be used by
    // another classification meanwhile.
    if (restriction) th->category_mask = 0x8ffff;
    ocr_category_range_list ranges;
    int rc = recogexecute_build_ranges(&ranges, work) ? recogexecute_match(feature, reduced, out, restriction, a, info,
                                                                           &ranges, work)
                                                      : 6;
    // Restored on failure as well, since the build and the match both end here.
    th->category_mask = saved;
    return rc;
}

int64_t recogexecute_sum_char_scores(const ocr_result* result) {
    if (!result || !result->chars) return 0;
    int64_t sum = 0;
    for (uint32_t i = 0; i < result->char_count; ++i) {
        const ocr_candidate& best = result->chars[i].candidates[0];
        // Skipped codes add nothing. 0xFFFD is not among them, so a character rejected with that
        // code adds its distance, 65535 when it comes from answer_rejects, and makes the area read
        // clearly worse.
        switch (best.code) {
        case 0:
        case 10:
        case 32:
        case 0x8140:
        case 0xFFFE:
        case 0xFFFF:
            continue;
        default:
            sum += best.distance;
        }
    }
    return sum;
}
