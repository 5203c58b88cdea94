// Every test meets the logs of the linked-in mode code as a fresh load would: the masks,
// settings and folders one test set are not handed to the next.
#include <gtest/gtest.h>

#include "DebugLog.h"
#include "DemoLog.h"

namespace {

void reset_logs() {
    tvip::CMyLog::Reset();
    qmprofile::CMyLog::Reset();
}

class LogStateReset : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { reset_logs(); }
    void OnTestEnd(const testing::TestInfo&) override { reset_logs(); }
};

const bool kRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new LogStateReset);
    return true;
}();

}  // namespace
