// Bayes re-ranking of the best basic-dictionary candidates.
#include "bayes.h"

#include <float.h>
#include <math.h>

#include <algorithm>

#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_dictionaries.h"

// The squared distance from the mean, less the part along the first k eigenvectors, goes through a
// logarithm scaled by the two weights; the logarithms of the smoothed eigenvalues are added.
float bayes_score(const uint8_t* x, const ocr_bayes_record* c, const ocr_bayes_dictionary* dic) {
    int8_t d[288];
    int32_t f = 0;
    for (int i = 0; i < 288; ++i) {
        d[i] = int8_t(uint8_t(x[i] - c->mean[i]));
        f += int32_t(d[i]) * d[i];
    }
    const float m = float(c->weight_g) * dic->variance;
    const float o = c->weight_h ? m / float(c->weight_h) : 0.0f;
    const int k = std::min(dic->k, std::min(dic->n, OCR_BAYES_MAX_VECTORS));
    float l = 0, p = 0;
    for (int i = 0; i < k; ++i) {
        const float lambda = c->eigenvalues[i];
        l += float(log(double(lambda + o)));
        const int8_t* phi = c->eigenvectors + size_t(i) * 288;
        int32_t t = 0;
        for (int g = 0; g < 36; ++g) {
            int16_t group = 0;  // wraps, as the stored weights were made with
            for (int j = 0; j < 8; ++j) group = int16_t(uint16_t(group) + uint16_t(phi[g * 8 + j] * d[g * 8 + j]));
            t += group;
        }
        const float ti = float(t) / 128.0f;
        // Smoothing shrinks each vector's share: lambda 300 with o 100 takes off three quarters of
        // the squared projection.
        p += lambda / (lambda + o) * ti * ti;
    }
    return float(c->weight_h + c->weight_g + 287) * float(log(1.0 + double((float(f) - p) / m))) + l;
}

// Works in place and changes what the pair codes mean: record index on entry, run + 1 while
// sorting, dictionary code on return. At most 70 pairs are looked at, so the rest drops out of the
// count.
int bayes_rerank(const uint8_t* feature, ocr_candidate* pairs, int count, ocr_work_area* work) {
    const ocr_dictionary_set* set = work->dictionaries;
    const ocr_bayes_dictionary* dic = set->bayes;
    const ocr_dictionary_tables* t = ocr_tables(set);
    if (!dic || !t || !t->record_index) return 0;
    // Categories become their run index + 1; repeated runs keep their best entry.
    const int limit = std::min(count, 70);
    int r = 0;
    for (int i = 0; i < limit; ++i) {
        const uint16_t run = uint16_t(t->record_index[pairs[i].code]->run + 1);
        bool seen = false;
        for (int j = 0; j < r && !seen; ++j) seen = pairs[j].code == run;
        // Pairs arrive sorted by distance, so the first entry of a run is its best; runs 5, 7, 5
        // become 6, 8. r never passes i, so nothing unread is overwritten.
        if (!seen) pairs[r++] = {run, pairs[i].distance};
    }
    auto code_of = [&](uint16_t run) {
        const int i = run - 1;
        return i < dic->record_count ? dic->records[i].code : uint16_t(0xFFFF);
    };
    const int scored = std::min(r, std::max(dic->rerank, 0));
    struct entry {
        float score;
        uint16_t distance;
        uint16_t run;
    };
    auto* e = static_cast<entry*>(ocr_mem_calloc(size_t(scored ? scored : 1), sizeof(entry), OCR_MEM_HERE));
    if (!e) return 0;
    for (int i = 0; i < scored; ++i) {
        // A run without a Bayes record gets FLT_MAX and sorts last among the scored.
        const int rec = pairs[i].code - 1;
        e[i] = {rec < dic->record_count ? bayes_score(feature, &dic->records[rec], dic) : FLT_MAX, pairs[i].distance,
                pairs[i].code};
    }
    std::stable_sort(e, e + scored, [](const entry& a, const entry& b) {
        return a.score != b.score ? a.score < b.score : a.distance < b.distance;
    });
    // Only the codes move; the distances stay in place and so remain ascending.
    for (int i = 0; i < scored; ++i) pairs[i].code = code_of(e[i].run);
    for (int i = scored; i < r; ++i) pairs[i].code = code_of(pairs[i].code);
    ocr_mem_free(e, OCR_MEM_HERE);
    return r;
}
