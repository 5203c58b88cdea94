// Every test meets the linked-in capability engine as a fresh load would: the values one
// test negotiated are not handed to the next. (The fixtures select the scanner record.)
#include <gtest/gtest.h>

#include "capabilities/CapabilityReset.h"

namespace {

class EngineStateReset : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { vq::ResetCapabilityEngine(); }
    void OnTestEnd(const testing::TestInfo&) override { vq::ResetCapabilityEngine(); }
};

const bool kRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new EngineStateReset);
    return true;
}();

}  // namespace
