// Every test meets the segmentation's service tables as the engine loads them: a test that
// puts doubles in does not hand them to the next.
#include <gtest/gtest.h>

#include "segline_text.h"
#include "segment_areas.h"

namespace {

class ServicesReset : public testing::EmptyTestEventListener {
    // The tables in force before the first test ran: those of the load.
    void OnTestProgramStart(const testing::UnitTest&) override {
        segment_ = ocr_segment_services_get();
        segline_ = segline_get_services();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        ocr_set_segment_services(segment_);
        segline_set_services(segline_);
    }
    const ocr_segment_services* segment_ = nullptr;
    const segline_services* segline_ = nullptr;
};

const bool kRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ServicesReset);
    return true;
}();

}  // namespace
