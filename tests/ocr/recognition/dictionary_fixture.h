// A dictionary set loaded from the generated test dictionaries, with the thread record and
// the work area that classification reads.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "dict_maker.h"
#include "feat2.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "ocr_dictionaries.h"
#include "recogexecute.h"
#include "test_root.h"

namespace dictest {

inline std::string generated(const std::string& file) {
    return testsupport::from_program_folder(OCR_TEST_DICTIONARIES) + "/" + file;
}

// The eight loader paths; an empty string stands for null.
struct path_set {
    std::string p[8];
    // The pointer refers to the string inside this path_set, so the set must outlive any use of
    // it.
    const char* at(int i) const { return p[i].empty() ? nullptr : p[i].c_str(); }
};

inline path_set standard_paths() {
    return {{generated("reduction.bin"), generated("mask.bin"), generated("basic.dic"), generated("basic.mng"),
             generated("user1.dic"), generated("user1.mng"), generated("user2.dic"), generated("user2.mng")}};
}

// The work area holds pointers to this object's own members once load succeeds, so pass it by
// reference: a copy's work would still point into the original.
struct loaded_set {
    ocr_dictionary_set set{};
    ocr_thread_data thread{};
    ocr_work_area work{};
    std::vector<int32_t> scoresA, scoresB, sized;
    std::vector<uint8_t> words4, words8, histogram;

    loaded_set() {
        thread.option_flags = 7;
        thread.category_mask = 0xffff;
        thread.classifier_a = 1;
        thread.classifier_b = 1;
    }
    ~loaded_set() {
        init_free_dictionaries(&set);
        mqdf_free_set(&set);
    }
    // A nonzero loader code is returned before any buffer is sized, leaving the pointers in work
    // null; classify only after a return of 0.
    int load(const path_set& paths, int sse2 = 1) {
        set.sse2 = sse2;
        const char* p[8];
        for (int i = 0; i < 8; ++i) p[i] = paths.at(i);
        int rc = init_load_dictionaries(p, 7, &set);
        if (rc) return rc;
        // One entry more than the category count. With 100 categories the score arrays hold 101
        // values, words4 404 bytes and words8 808.
        const size_t n = ocr_tables(&set)->category_count + 1;
        scoresA.assign(n, 0);
        scoresB.assign(n, 0);
        words4.assign(n * 4, 0);
        words8.assign(n * 8, 0);
        histogram.assign(16388, 0);
        sized.assign(size_t(set.sizing_word), 0);
        // The pointers are taken only after every assign, because assign may move a vector's
        // storage. A second load sets them again.
        work.dictionaries = &set;
        work.thread = &thread;
        work.class_scores_a = scoresA.data();
        work.class_scores_b = scoresB.data();
        work.class_words4 = words4.data();
        work.class_words8 = words8.data();
        work.buffer16388 = histogram.data();
        work.sized_buffer = sized.data();
        return 0;
    }
};

// The feature and reduced vector of a generated glyph.
struct glyph_vectors {
    // f and r point at these two arrays, so a copied glyph_vectors would still refer to the
    // original's storage.
    uint8_t feature[288];
    int8_t reduced[16];
    ocr_feature_vector f{288, reinterpret_cast<int8_t*>(feature)}, r{16, reduced};
    glyph_vectors(int glyph, const ocr_dictionary_set* set) {
        // The feature must be filled first, since the projection reads it through f and writes
        // reduced through r.
        dictmaker::glyph_feature(dictmaker::draw_glyph(glyph), feature);
        reduction_project(&f, &r, set);
    }
};

inline std::vector<ocr_candidate> classify(loaded_set& s, const glyph_vectors& g, int a = 10,
                                           const ocr_code_restriction* restriction = nullptr,
                                           ocr_matching_info* info = nullptr, int* rc = nullptr) {
    // The list starts with room for the maximum and is cut to the count reported. Without rc a
    // failing call is not visible to the caller.
    std::vector<ocr_candidate> pairs(OCR_MAX_CANDIDATES);
    ocr_cand_list out{0, pairs.data()};
    int r = recogexecute_classify_char(&g.f, &g.r, &out, restriction, a, info, &s.work);
    if (rc) *rc = r;
    pairs.resize(out.count);
    return pairs;
}

inline void free_info(ocr_matching_info* info) {
    // The struct is cleared after the four arrays are released, so no stale pointer is left in it.
    for (void* a : {info->array1, info->array2, info->array3, info->array4}) ocr_mem_free(a, OCR_MEM_HERE);
    *info = {};
}

}  // namespace dictest
