// Every test meets the table library as the engine loads it: a test that binds a library
// does not hand it to the next.
#include <gtest/gtest.h>

#include "globaldata.h"

namespace {

class ServicesReset : public testing::EmptyTestEventListener {
    // What was in force before the first test ran: that of the load.
    void OnTestProgramStart(const testing::UnitTest&) override {
        table_ = globaldata_set_table_module(nullptr);
        globaldata_set_table_module(table_);
    }
    void OnTestEnd(const testing::TestInfo&) override {
        globaldata_set_table_module(table_);
    }
    HMODULE table_ = nullptr;
};

const bool kRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ServicesReset);
    return true;
}();

}  // namespace
