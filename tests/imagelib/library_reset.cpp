// Every test meets the library's process-wide settings as a fresh load would: the worker
// count, its limit and rows a worker, the random generator's seed and the thread library's
// start failures one test set are not handed to the next.
#include <gtest/gtest.h>

#include "ImpRandom.h"
#include "ImpUtil.h"
#include "Thread.h"
#include "core/util_processors.h"

namespace {

void reset_settings() {
    imp_util::set_processor_source(nullptr);
    imp_util::reset_thread_settings();
    ThreadKitTest::FailCreateAfter(-1);
}

// The generators go back to their load-time states (the sequences of seed 1 and of seed
// 5489) only after a test, so the first test of a process still meets the state the library
// loads with.
class LibraryStateReset : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { reset_settings(); }
    void OnTestEnd(const testing::TestInfo&) override {
        reset_settings();
        imp_srand(1);
        MT19937ar::init_genrand(5489u);
    }
};

const bool kRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new LibraryStateReset);
    return true;
}();

}  // namespace
