// Golden tree dumps of whole driver runs: the dump against its file in the golden folder;
// LS_UPDATE_GOLDEN=1 rewrites the file instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "test_root.h"

namespace goldentest {

inline void expect_golden(const std::string& name, const std::string& dump) {
    const std::string path = testsupport::from_program_folder(LOGICAL_GOLDEN_FOLDER) + "/" + name + ".txt";
    if (std::getenv("LS_UPDATE_GOLDEN")) {
        std::ofstream(path) << dump;
        return;
    }
    EXPECT_EQ(dump, testsupport::read_file(path)) << name;
}

}  // namespace goldentest
