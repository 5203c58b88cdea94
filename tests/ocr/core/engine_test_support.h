// Shared pieces of the engine-core tests: a rooted fixture with an engine folder and a
// recognition double that loads no file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine_folder.h"
#include "test_root.h"

namespace enginetest {

// The recognition subsystem's double: what it was asked and what it answers.
struct RecognitionDouble {
    static inline int answer = 0;
    static inline int loads = 0;
    static inline int sse2_seen = -1;
    static inline unsigned mask_seen = 0;
    static inline std::vector<std::string> calls;
    static int load(const char* const paths[8], unsigned mask, ocr_dictionary_set* set) {
        ++loads;
        mask_seen = mask;
        sse2_seen = set->sse2;
        calls.push_back(std::string("load:") + (paths[2] ? paths[2] : "null"));
        if (answer == 0) {
            set->parts[0].class_count = 3;
            set->parts[1].class_count = 2;
            set->sizing_word = 5;
        }
        return answer;
    }
    static void free_dictionaries(ocr_dictionary_set* set) {
        calls.push_back("free");
        set->parts[0].class_count = set->parts[1].class_count = 0;
    }
    static void fast_free(ocr_dictionary_set*) { calls.push_back("fastfree"); }
    static void bigram() { calls.push_back("bigram"); }
    static void mqdf(ocr_dictionary_set*) { calls.push_back("mqdf"); }
    // Back to a double that has seen nothing: its record is the program's, not one test's.
    static void reset() {
        answer = 0;
        loads = 0;
        sse2_seen = -1;
        mask_seen = 0;
        calls.clear();
    }
    static const ocr_recognition_services* services() {
        static const ocr_recognition_services s = {load, free_dictionaries, fast_free, bigram, mqdf};
        return &s;
    }
};

class EngineTest : public testsupport::RootedTest {
protected:
    // An engine folder with the chosen libraries, the engine loaded and wired to the double.
    const OcrcoreProbe* open(const std::vector<Beside>& beside) {
        folder_ = std::make_unique<EngineFolder>(root() + "/engine", beside);
        const OcrcoreProbe* p = folder_->load();
        if (p) p->set_recognition(RecognitionDouble::services());
        return p;
    }
    EngineFolder& folder() { return *folder_; }
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        RecognitionDouble::reset();
    }
    void TearDown() override {
        folder_.reset();
        plat::module_clear_failures();
        testsupport::RootedTest::TearDown();
    }
    std::unique_ptr<EngineFolder> folder_;
};

inline const ocr_init_options kNoLanguage{8, 0};
inline const ocr_init_options kLanguage{8, 1};

}  // namespace enginetest
