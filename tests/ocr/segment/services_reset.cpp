// Every test meets the segmentation's service table and table library as the engine loads
// them: a test that puts doubles in or binds a library does not hand them to the next.
#include <gtest/gtest.h>

#include "globaldata.h"
#include "segline_text.h"

namespace {

class ServicesReset : public testing::EmptyTestEventListener {
    // What was in force before the first test ran: that of the load.
    void OnTestProgramStart(const testing::UnitTest&) override {
        segline_ = segline_get_services();
        table_ = globaldata_set_table_module(nullptr);
        globaldata_set_table_module(table_);
    }
    void OnTestEnd(const testing::TestInfo&) override {
        segline_set_services(segline_);
        globaldata_set_table_module(table_);
    }
    const segline_services* segline_ = nullptr;
    HMODULE table_ = nullptr;
};

const bool kRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ServicesReset);
    return true;
}();

}  // namespace
