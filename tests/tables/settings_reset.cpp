// Every test starts with the table settings the library loads with and an empty store of kept
// label images: the settings exports write process-wide values, and a test that stores some
// must not hand them to the next.
#include <gtest/gtest.h>

#include "eklabeling.h"
#include "tablesettings.h"

namespace {

class TableSettingsReset : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { reset(); }
    void OnTestEnd(const testing::TestInfo&) override { reset(); }
    static void reset() {
        reset_table_settings();
        LabelMapReleaseKept();
    }
};

const bool kRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new TableSettingsReset);
    return true;
}();

}  // namespace
