// Bigram models: loading, lookups, the tallies and choice of the two-way reading (which the
// engine core reads: ../core/bigram_reading.cpp) and the re-ranking of results.
#include "bigram.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "globaldata.h"
#include "memcorewrapper.h"
#include "win32/paths.h"
#include "win32/pointers.h"

ocr_bigram_model* bigram_forward_model = nullptr;
ocr_bigram_model* bigram_backward_model = nullptr;

namespace {

constexpr ocr_status kNoMemory = 0x20001, kOpen = 0x20004, kRead = 0x20005, kFormat = 0x20006,
                     kNotInitialised = 0x20015;

// The file stores 100000 times the natural logarithm as a little-endian signed word: -230259 gives
// about 0.1 and 0 gives 1.
double value_prob(const uint8_t* p) {
    const int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    return exp(double(v) / 100000.0);
}
// In Shift-JIS mode each code is converted while loading, so lookups can compare result codes
// directly.
uint16_t code_at(const uint8_t* p) {
    const uint16_t c = uint16_t(p[0] | p[1] << 8);
    return (ocr_encoding_mode & OCR_ENCODING_SHIFT_JIS) ? bigram_jis_to_sjis(c) : c;
}

void release(ocr_bigram_model*& slot) {
    bigram_free_model(slot);
    slot = nullptr;
}
void release_both() {
    release(bigram_forward_model);
    release(bigram_backward_model);
}

bool readable(const char* s) { return !IsBadStringPtrA(s, ~static_cast<UINT_PTR>(0)); }

// Binary search in a table sorted from high to low, so a middle code that is too large sends the
// search to the right half.
template <class T>
const T* find_descending(const T* a, int n, uint16_t code) {
    int lo = 0, hi = n - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (a[mid].code == code) return &a[mid];
        if (a[mid].code > code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

}  // namespace

// Two JIS rows share one lead byte: even rows take the upper trail bytes, odd rows the lower ones,
// where cells above 0x5F move one further to skip 0x7F. The even row in 0x3021 gives 0x88 and 0x21
// + 0x7E = 0x9F, so 0x889F.
uint16_t bigram_jis_to_sjis(uint16_t code) {
    const unsigned row = code >> 8, cell = code & 0xFF;
    const unsigned hi = (((row + 1) >> 1) + (row < 0x5F ? 0x70u : 0xB0u)) & 0xFF;
    const unsigned lo = ((row & 1) == 0 ? cell + 0x7E : (cell > 0x5F ? cell + 0x20 : cell + 0x1F)) & 0xFF;
    return uint16_t(hi << 8 | lo);
}

// Also takes a half-loaded model: entries are allocated zeroed, so those not yet read have a null
// next.
void bigram_free_model(ocr_bigram_model* m) {
    if (!m) return;
    for (int i = 0; m->entries && i < m->count; ++i) ocr_mem_free(m->entries[i].next, OCR_MEM_HERE);
    ocr_mem_free(m->entries, OCR_MEM_HERE);
    ocr_mem_free(m, OCR_MEM_HERE);
}

// Reads the header, then each entry followed directly by its own successor list. The answer is a
// complete model, or null with the reason in status; nothing of a broken file is kept.
ocr_bigram_model* bigram_load_model(const char* path, ocr_status* status) {
    *status = 0;
    FILE* f = path ? fopen(plat::map_path(std::string(path)).c_str(), "rb") : nullptr;
    if (!f) {
        *status = kOpen;
        return nullptr;
    }
    uint8_t h[OCR_BIGRAM_HEADER_SIZE];
    const size_t got = fread(h, 1, sizeof h, f);
    if (got < sizeof h) {
        *status = ferror(f) ? kRead : kFormat;
        fclose(f);
        return nullptr;
    }
    if (memcmp(h + 4, "bpr_ver", 7) != 0) {
        *status = kFormat;
        fclose(f);
        return nullptr;
    }
    const uint16_t n = uint16_t(h[12] | h[13] << 8);
    auto* m = static_cast<ocr_bigram_model*>(ocr_mem_calloc(1, sizeof(ocr_bigram_model), OCR_MEM_HERE));
    auto* entries =
        m ? static_cast<ocr_bigram_entry*>(ocr_mem_calloc(n ? n : 1, sizeof(ocr_bigram_entry), OCR_MEM_HERE)) : nullptr;
    if (!m || !entries) {
        ocr_mem_free(m, OCR_MEM_HERE);
        *status = kNoMemory;
        fclose(f);
        return nullptr;
    }
    m->header_word = uint32_t(h[0] | h[1] << 8 | h[2] << 16 | uint32_t(h[3]) << 24);
    memcpy(m->tag, h + 4, 8);
    m->count = n;
    m->header_prob_a = value_prob(h + 14);
    m->header_prob_b = value_prob(h + 18);
    m->entries = entries;
    ocr_status rc = 0;
    for (int i = 0; i < n && !rc; ++i) {
        uint8_t e[OCR_BIGRAM_ENTRY_SIZE];
        if (fread(e, 1, sizeof e, f) != sizeof e) {
            rc = kRead;
            break;
        }
        ocr_bigram_entry& en = entries[i];
        en.code = code_at(e);
        en.prob = value_prob(e + 2);
        const uint16_t count = uint16_t(e[6] | e[7] << 8);
        en.next = static_cast<ocr_bigram_next*>(ocr_mem_calloc(count ? count : 1, sizeof(ocr_bigram_next), OCR_MEM_HERE));
        if (!en.next) {
            rc = kNoMemory;
            break;
        }
        en.count = count;
        for (int k = 0; k < count; ++k) {
            uint8_t s[OCR_BIGRAM_NEXT_SIZE];
            if (fread(s, 1, sizeof s, f) != sizeof s) {
                rc = kRead;
                break;
            }
            en.next[k] = {code_at(s), value_prob(s + 2)};
        }
        // Sorted here because find_descending depends on it and the converted codes need not
        // follow the file's order.
        std::sort(en.next, en.next + en.count,
                  [](const ocr_bigram_next& a, const ocr_bigram_next& b) { return a.code > b.code; });
    }
    fclose(f);
    if (rc) {
        bigram_free_model(m);
        *status = rc;
        return nullptr;
    }
    std::sort(entries, entries + n, [](const ocr_bigram_entry& a, const ocr_bigram_entry& b) { return a.code > b.code; });
    return m;
}

// The encoding decides which paths are allowed: Shift-JIS takes the forward model alone, GBK and
// Big5 none, EUC-KR needs both, and ASCII accepts either, both or neither. A path that cannot be
// read or loaded empties both slots, while a refused combination leaves the loaded models alone.
OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_init_bigram(const char* first, const char* second, uint32_t reserved) try {
    const uint32_t mode = ocr_encoding_mode;
    if (mode & OCR_ENCODING_SHIFT_JIS) {
        if (!first) return OCR_STATUS_NULL_POINTER;
        if (second || reserved) return OCR_STATUS_BAD_POINTER;
    } else if (mode & (OCR_ENCODING_GBK | OCR_ENCODING_BIG5)) {
        return first || second || reserved ? OCR_STATUS_BAD_POINTER : 0;
    } else if (mode & OCR_ENCODING_EUC_KR) {
        if (!first || !second) return OCR_STATUS_NULL_POINTER;
        if (reserved) return OCR_STATUS_BAD_POINTER;
    } else if (!(mode & OCR_ENCODING_ASCII)) {
        return kNotInitialised;
    }
    ocr_status rc = 0;
    if (first) {
        if (!readable(first)) {
            release_both();
            return OCR_STATUS_BAD_POINTER;
        }
        // Replacing a forward model drops the backward one too, so the old partner does not stay
        // beside the new model.
        if (bigram_forward_model) release_both();
        bigram_forward_model = bigram_load_model(first, &rc);
        if (!bigram_forward_model) {
            release_both();
            return rc;
        }
    }
    if (!second) return 0;
    if (!readable(second)) {
        release_both();
        return OCR_STATUS_BAD_POINTER;
    }
    // Only the backward slot is replaced: a forward model just loaded stays.
    if (bigram_backward_model) release(bigram_backward_model);
    bigram_backward_model = bigram_load_model(second, &rc);
    if (!bigram_backward_model) {
        release_both();
        return rc;
    }
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

OCRCORE_EXPORT ocr_status WINAPI zuvo_ocr_end_bigram(void) try {
    release_both();
    return 0;
} catch (...) {
    return OCR_STATUS_NO_MEMORY;
}

// Keeps a missing model (-1) apart from an unseen code or pair (0), so callers test for values
// above 0, not for nonzero.
double bigram_pair_prob(uint16_t first, uint16_t second, const ocr_bigram_model* m) {
    if (!m) return -1.0;
    const ocr_bigram_entry* e = find_descending(m->entries, m->count, first);
    if (!e) return 0.0;
    const ocr_bigram_next* n = find_descending(e->next, e->count, second);
    return n ? n->prob : 0.0;
}
double bigram_pair_prob_forward(uint16_t first, uint16_t second) {
    return bigram_pair_prob(first, second, bigram_forward_model);
}
double bigram_code_prob(uint16_t code, const ocr_bigram_model* m) {
    if (!m) return -1.0;
    const ocr_bigram_entry* e = find_descending(m->entries, m->count, code);
    return e ? e->prob : 0.0;
}
double bigram_code_prob_forward(uint16_t code) { return bigram_code_prob(code, bigram_forward_model); }

int bigram_get_model_info(char* info) {
    if (!bigram_forward_model) return 0;
    if (info) memcpy(info, bigram_forward_model->tag, 8);
    return 1;
}

// Averages the forward probability over neighbouring codes. A line feed becomes a full-width space
// and counts as a separator, other blanks and 0xFFFE vanish, and 0xFFFD and 0xFFFF become
// uncounted spaces. For A, 32, B, 10 the sequence is A, B, 0x8140: two characters, one separator
// and a mean over two pairs.
bigram_tally bigram_tally_codes(const ocr_result_char* chars, uint32_t count) {
    bigram_tally t{};
    std::vector<uint16_t> s;
    for (uint32_t i = 0; chars && i < count; ++i) {
        const uint16_t c = chars[i].candidates[0].code;
        if (c == 10) {
            s.push_back(0x8140);
            ++t.separators;
        } else if (c == 11 || c == 12 || c == 32 || c == 0x8140 || c == 0xFFFE) {
        } else if (c == 0xFFFD || c == 0xFFFF) {
            s.push_back(0x8140);
        } else {
            s.push_back(c);
            ++t.characters;
        }
    }
    double sum = 0.0;
    for (size_t k = 0; k + 1 < s.size(); ++k) sum += bigram_pair_prob_forward(s[k], s[k + 1]);
    t.mean = s.size() < 2 ? 0.0 : sum / double(s.size() - 1);
    return t;
}

// Answers 1 for horizontal and 2 for vertical. Past the none flags, character counts decide if one
// is 0 or they differ by more than 3.25 times: 40 against 12 is 3.33, so the larger wins, while 39
// against 12 is just 3.25 and goes on to separators and means. Equal means give horizontal.
int bigram_pick_direction(const bigram_tally& vertical, const bigram_tally& horizontal) {
    const int Cv = vertical.characters, Ch = horizontal.characters;
    if (vertical.none) return 1;
    if (horizontal.none) return 2;
    if (Cv == 0 || Ch == 0 || double(std::max(Cv, Ch)) / double(std::min(Cv, Ch)) > 3.25) return Ch < Cv ? 2 : 1;
    if (horizontal.separators == 0) return 1;
    if (vertical.separators == 0) return 2;
    return horizontal.mean >= vertical.mean ? 1 : 2;
}

// Re-ranks in place and answers 0 in each case; every character needs five candidate slots. The
// loop must run from left to right, since a replaced character and its probability become the left
// context of the next.
int bigram_score_string(ocr_result_char* r, int count) {
    if (!bigram_forward_model || !r || count <= 0) return 0;
    double pPrev = 0.0, pCur = bigram_code_prob_forward(r[0].candidates[0].code), pNext = 0.0;
    for (int i = 0; i < count; ++i) {
        ocr_candidate* c = r[i].candidates;
        pNext = i + 1 < count ? std::max(0.0, bigram_code_prob_forward(r[i + 1].candidates[0].code)) : 0.0;
        double F0 = 0.0, B0 = 0.0;
        // A neighbour gives context only if it is frequent enough and was read with a distance
        // below 1100. At the ends pPrev or pNext is 0, which also keeps i - 1 and i + 1 inside the
        // array.
        if (pPrev > 0.01 && r[i - 1].candidates[0].distance < 1100)
            F0 = bigram_pair_prob_forward(r[i - 1].candidates[0].code, c[0].code);
        // The backward model is keyed by the following character, hence the swapped arguments;
        // without that model the answer -1 switches this term off.
        if (pNext > 0.01 && r[i + 1].candidates[0].distance < 1100)
            B0 = bigram_pair_prob(r[i + 1].candidates[0].code, c[0].code, bigram_backward_model);
        const double D0 = c[0].distance;
        int choice = -1;
        if (F0 > 0 || B0 > 0) {
            double best = 0.0;
            for (int k = 1; k <= 4; ++k) {
                const double Dk = c[k].distance;
                // A zero distance ends the list and would divide by zero. The ratio admits close
                // rivals only: with D0 = 1000, distances up to 1098 are tried.
                if (Dk == 0 || D0 / Dk < 0.91) break;
                const double U = bigram_code_prob_forward(c[k].code);
                if (U <= 0.003) continue;
                // Keeping the first candidate is worth 0, which a rival must beat. With D0 = 1000,
                // Dk = 1050, F0 = 0.01 and Fk = 0.03 the distance costs 0.024 and the left context
                // adds 0.035, so about 0.011 remains.
                double score = (D0 - Dk) / (D0 + Dk);
                if (F0 > 0) {
                    const double Fk = bigram_pair_prob_forward(r[i - 1].candidates[0].code, c[k].code);
                    score += 0.07 * (Fk - F0) / (Fk + F0);
                }
                if (B0 > 0) {
                    const double Bk = bigram_pair_prob(r[i + 1].candidates[0].code, c[k].code, bigram_backward_model);
                    score += 0.06 * (Bk - B0) / (Bk + B0);
                }
                if (score > best) {
                    best = score;
                    choice = k;
                    pCur = U;
                }
            }
        } else if (pCur <= 0.003) {
            // Without context only a rare first candidate is questioned, and the nearest rival
            // above 0.003 replaces it.
            for (int k = 1; k <= 4; ++k) {
                const double Dk = c[k].distance;
                if (Dk == 0 || D0 / Dk < 0.91) break;
                const double U = bigram_code_prob_forward(c[k].code);
                if (U > 0.003) {
                    choice = k;
                    pCur = U;
                    break;
                }
            }
        }
        if (choice > 0) {
            const ocr_candidate chosen = c[choice];
            // Candidates ahead of the winner move down by one, so their order among themselves
            // stays.
            for (int k = choice; k > 0; --k) c[k] = c[k - 1];
            c[0] = chosen;
        }
        pPrev = pCur;
        pCur = pNext;
    }
    return 0;
}
