// Shared pieces of the engine-core tests: a rooted fixture with an engine folder holding the
// generated dictionaries.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine_folder.h"
#include "test_root.h"

namespace enginetest {

class EngineTest : public testsupport::RootedTest {
protected:
    // An engine folder with the chosen libraries, the engine loaded.
    const OcrcoreProbe* open(const std::vector<Beside>& beside) {
        folder_ = std::make_unique<EngineFolder>(root() + "/engine", beside);
        return folder_->load();
    }
    EngineFolder& folder() { return *folder_; }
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
