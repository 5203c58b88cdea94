#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "FaceUnits.h"
#include "O9ipCommonTest.h"
#include "unit_pages.h"
#include "win32/clock.h"

namespace {

using unittest::image_bytes;
using unittest::make_page;
using unittest::page_info;

const int8_t kStream0 = 0;
// Written and read with stream -1, that is, on the page itself. The front gets the id as its value
// and the back the negated id, so a swap shows as a change of sign.
const uint32_t kPageParams[11] = {0x383, 0xF83, 0x1283, 0x1383, 0x1483, 0x41783, 0x1883, 0x1E83, 0x1F83, 0x2083, 0x2183};
// Set on stream 0 alone, yet the swap test expects the value from streams 0, 1 and 2.
const uint32_t kStreamParams[3] = {0x20083, 0x30083, 0x50083};

class FrontBack : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        o9test::reset();
        // With this parameter at 0 the unit leaves a front page alone and answers 1, as the end of
        // PagesOutsideThePairing checks.
        o9test::set_unit_param(53, 0x35001, 1);
        IpunitInfo info{};
        info.size = sizeof(IpunitInfo);
        ASSERT_EQ(faceunit::IpunitInit(&info), 0);
    }
    // The start order given here is what the page info shows after parking. The tests meet four
    // answers: 4 for a page that parked or went on by itself, 0 for a settled pair, 1 for a page
    // left out of the pairing and 2 for one of another kind.
    static int32_t run(O9ipPage p, uint32_t startOrder) {
        const uint32_t pipeline[2] = {0, startOrder};
        return faceunit::O9ipIpunitProcess_FrontBackSwitch(1, p, pipeline, &kStream0);
    }
    static PageInfo info_of(O9ipPage p) {
        PageInfo i{};
        o9test::get_page_info(p, &i);
        return i;
    }
    // A front page and its back page with faces as given, distinct images, parameters and
    // attributes.
    void make_pair(int frontFace, int backFace) {
        // Colour mode, depth, size and resolution all differ between the sides: the front image
        // takes 120 * 30 = 3600 bytes, the back 50 * 20 = 1000. An image that moved without its
        // description would show.
        PageInfo f = page_info(0, 4), b = page_info(1, 16);
        f.faceResult = uint8_t(frontFace);
        b.faceResult = uint8_t(backFace);
        for (int i = 0; i < 6; ++i) {
            f.attributes[i] = uint8_t(10 + i);
            b.attributes[i] = uint8_t(20 + i);
        }
        f.attribute148 = 148;
        b.attribute148 = 1480;
        f.attribute156 = 156;
        b.attribute156 = 1560;
        f.id = 0xF;
        // The front comes first because its handle has to be in the back's info when the back page
        // is created.
        front_ = make_page(f, 24, 40, 30, 200, 1);
        b.previousPage = front_;
        back_ = make_page(b, 8, 50, 20, 300, 2);
        for (uint32_t id : kPageParams) {
            o9test::set_param(front_, -1, id, int32_t(id));
            o9test::set_param(back_, -1, id, -int32_t(id));
        }
        for (uint32_t id : kStreamParams) {
            o9test::set_param(front_, 0, id, int32_t(id));
            o9test::set_param(back_, 0, id, -int32_t(id));
        }
        // These are copies, so they remain valid for comparison after the swap has freed the
        // original blocks.
        frontImage_ = image_bytes(front_);
        backImage_ = image_bytes(back_);
    }
    static int32_t param(O9ipPage p, int stream, uint32_t id) {
        int32_t v = 0;
        // A missing parameter reads as 0x7777, which is none of the ids or their negatives, so it
        // fails the comparison instead of passing as 0.
        return o9test::get_param(p, stream, id, &v) ? v : 0x7777;
    }

    O9ipPage front_ = 0, back_ = 0;
    std::vector<unsigned char> frontImage_, backImage_;
};

TEST_F(FrontBack, FaceOnlyOnTheBackSwapsTheSides) {
    make_pair(2, 1);
    const size_t blocks = o9test::live_blocks();
    ASSERT_EQ(run(front_, 7), 4);
    EXPECT_EQ(info_of(front_).phase, 1);
    EXPECT_EQ(info_of(front_).startOrder, 7u);
    ASSERT_EQ(run(back_, 7), 0);

    EXPECT_EQ(image_bytes(front_), backImage_);
    EXPECT_EQ(image_bytes(back_), frontImage_);
    PageImageInfo d{};
    ASSERT_TRUE(o9test::get_image(front_, 0, &d));
    EXPECT_EQ(d.bpp, 8);
    EXPECT_EQ(d.width, 50);
    EXPECT_EQ(o9test::last_store_kind(front_, 0), 3);
    EXPECT_EQ(o9test::last_store_kind(back_, 0), 2);
    EXPECT_EQ(o9test::store_notices(back_, 0), 1);  // the 24-bit image went to the back
    EXPECT_EQ(o9test::store_notices(front_, 0), 0);
    EXPECT_EQ(o9test::live_blocks(), blocks);  // the originals are freed, nothing else held

    for (uint32_t id : kPageParams) {
        EXPECT_EQ(param(front_, -1, id), -int32_t(id)) << std::hex << id;
        EXPECT_EQ(param(back_, -1, id), int32_t(id)) << std::hex << id;
    }
    // The values were set on stream 0 only; reading 1 and 2 as well checks that they give the same
    // answer after the swap.
    for (uint32_t id : kStreamParams)
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(param(front_, s, id), -int32_t(id)) << std::hex << id << " " << s;
            EXPECT_EQ(param(back_, s, id), int32_t(id)) << std::hex << id << " " << s;
        }
    const PageInfo f = info_of(front_), b = info_of(back_);
    EXPECT_EQ(f.swapResult, 1);
    EXPECT_EQ(b.swapResult, 1);
    EXPECT_EQ(f.faceResult, 1);
    EXPECT_EQ(b.faceResult, 2);
    // The back was built with 20 + i and the front with 10 + i, so 20 at index 0 and 15 at index 5
    // prove that the attributes crossed over.
    EXPECT_EQ(f.attributes[0], 20);
    EXPECT_EQ(b.attributes[5], 15);
    EXPECT_EQ(f.colourMode, 16u);
    EXPECT_EQ(b.colourMode, 4u);
    EXPECT_EQ(f.attribute148, 1480u);
    EXPECT_EQ(b.attribute156, 156u);
    EXPECT_EQ(f.side, 0);  // the sides themselves stay
    EXPECT_EQ(b.side, 1);
    EXPECT_EQ(f.phase, 3);
    // Release moves the start order on by one: the pair ran under 7 and the front now holds 8.
    EXPECT_EQ(f.startOrder, 8u);
}

TEST_F(FrontBack, AnyOtherPairStaysAsItIs) {
    // The pair 0 and 1 shows that a face on the back is not enough; the front must have the result
    // 2 for a swap.
    for (auto faces : {std::pair<int, int>{1, 1}, {2, 2}, {1, 2}, {0, 1}}) {
        SCOPED_TRACE(faces.first * 10 + faces.second);
        make_pair(faces.first, faces.second);
        ASSERT_EQ(run(front_, 3), 4);
        ASSERT_EQ(run(back_, 3), 0);
        EXPECT_EQ(image_bytes(front_), frontImage_);
        EXPECT_EQ(image_bytes(back_), backImage_);
        EXPECT_EQ(param(front_, -1, 0x383), 0x383);
        // A swapResult of 2 means looked at and left as is, while 1 means swapped.
        EXPECT_EQ(info_of(front_).swapResult, 2);
        EXPECT_EQ(info_of(back_).swapResult, 2);
        EXPECT_EQ(info_of(front_).phase, 3);
        EXPECT_EQ(info_of(front_).startOrder, 4u);
    }
}

TEST_F(FrontBack, AFailingStoreLosesNoImage) {
    make_pair(2, 1);
    const size_t blocks = o9test::live_blocks();
    ASSERT_EQ(run(front_, 1), 4);
    // Refusing the back's store hits the second half of the swap, when the front has already taken
    // the back's image. The front must then get its own image back.
    o9test::refuse_image_stores(back_, 0, 1);
    EXPECT_EQ(run(back_, 1), O9IP_E_NO_MEMORY);
    EXPECT_EQ(image_bytes(front_), frontImage_);
    EXPECT_EQ(image_bytes(back_), backImage_);
    EXPECT_EQ(param(front_, -1, 0x383), 0x383);
    EXPECT_EQ(info_of(front_).swapResult, 2);
    EXPECT_EQ(info_of(front_).phase, 3);  // released all the same
    // The same count as before the run shows that the undone swap left no extra copy behind.
    EXPECT_EQ(o9test::live_blocks(), blocks);
    // The first store failing.
    make_pair(2, 1);
    ASSERT_EQ(run(front_, 2), 4);
    o9test::refuse_image_stores(front_, 0, 1);
    EXPECT_EQ(run(back_, 2), O9IP_E_NO_MEMORY);
    EXPECT_EQ(image_bytes(front_), frontImage_);
    EXPECT_EQ(image_bytes(back_), backImage_);
}

TEST_F(FrontBack, TwoFrontsInARowReleaseTheFirst) {
    const O9ipPage first = make_page(page_info(0), 8, 10, 10, 150);
    ASSERT_EQ(run(first, 4), 4);
    PageInfo s = page_info(0);
    s.previousPage = first;
    const O9ipPage second = make_page(s, 8, 10, 10, 150);
    ASSERT_EQ(run(second, 6), 4);
    const PageInfo a = info_of(first), b = info_of(second);
    // Bit 4 marks a front page that was released by the next front instead of by a back page. It
    // stays clear when the wait for a page runs out, as the last test checks.
    EXPECT_EQ(a.stateFlags & 4, 4u);
    EXPECT_EQ(a.phase, 3);
    EXPECT_EQ(b.phase, 1);
    EXPECT_EQ(b.startOrder, 6u);
    // A front page already released stays out of the pairing.
    EXPECT_EQ(run(first, 4), 1);
}

TEST_F(FrontBack, PagesOutsideThePairing) {
    PageInfo k = page_info(0);
    k.kind = 0x1043;
    EXPECT_EQ(run(make_page(k, 8, 10, 10, 150), 1), 2);
    EXPECT_EQ(run(make_page(page_info(1), 8, 10, 10, 150), 1), 1);  // back page without a front page
    // A back page whose front page is neither waiting nor busy parks itself.
    const O9ipPage f = make_page(page_info(0), 8, 10, 10, 150);
    PageInfo b = page_info(1);
    b.previousPage = f;
    const O9ipPage back = make_page(b, 8, 10, 10, 150);
    // The answer is 4 as for a parked front, but the phase is already 3 and the start order stays
    // 9 instead of moving on to 10.
    EXPECT_EQ(run(back, 9), 4);
    EXPECT_EQ(info_of(back).phase, 3);
    EXPECT_EQ(info_of(back).startOrder, 9u);
    // Its "front" being a back page.
    PageInfo c = page_info(1);
    c.previousPage = back;
    EXPECT_EQ(run(make_page(c, 8, 10, 10, 150), 9), 1);
    o9test::set_unit_param(53, 0x35001, 0);
    EXPECT_EQ(run(f, 1), 1);
}

TEST_F(FrontBack, BackPageWaitsWhileItsFrontIsBusy) {
    make_pair(1, 1);
    PageInfo f = info_of(front_);
    f.phase = 4;
    O9ipCommonSetPageData(front_, &f, 0, 0, 0);
    // The unit does not answer -100 in these tests, so finding it still there means that the back
    // page's run has not returned.
    std::atomic<int> result{-100};
    std::thread t([&] { result = run(back_, 11); });
    // Far below the 5000 ms bound of the wait, so the back page cannot have given up by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(result.load(), -100);
    ASSERT_EQ(run(front_, 11), 4);  // the front page parks: phase 1
    t.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(info_of(front_).phase, 3);
    EXPECT_EQ(info_of(back_).swapResult, 2);
}

// A partner that never comes: each wait ends after the bound (5 s by default) and the page
// goes on unswapped, with a log line. On the virtual clock the waits take no real time.
TEST_F(FrontBack, APartnerThatNeverComesEndsTheWaitAtTheBound) {
    struct VirtualClock {
        // The destructor restores the real clock even when an ASSERT leaves the test early;
        // otherwise later tests in the process would run on virtual time.
        VirtualClock() { plat::clock_set_virtual(true); }
        ~VirtualClock() { plat::clock_set_virtual(false); }
    } clock;
    // Looks only at lines added since the given count, so the message of the first wait cannot
    // satisfy the check after the second.
    const auto waited_out = [](size_t linesBefore) {
        const auto lines = o9test::log_lines();
        for (size_t i = linesBefore; i < lines.size(); ++i)
            if (lines[i].find("within 5000 ms") != std::string::npos) return true;
        return false;
    };
    // A back page whose front page stays busy under another start order.
    make_pair(2, 1);
    PageInfo f = info_of(front_);
    f.phase = 4;
    // Order 40 differs from the 41 the back page runs under, and phase 4 keeps the front busy, so
    // nothing ends the wait before the bound.
    f.startOrder = 40;
    O9ipCommonSetPageData(front_, &f, 0, 0, 0);
    size_t lines = o9test::log_lines().size();
    ULONGLONG start = plat::clock_now_ms();
    EXPECT_EQ(run(back_, 41), 4);
    ULONGLONG took = plat::clock_now_ms() - start;
    EXPECT_GE(took, 5000u);
    EXPECT_LT(took, 5100u);
    EXPECT_TRUE(waited_out(lines));
    EXPECT_EQ(info_of(back_).phase, 3);  // released, not swapped
    EXPECT_EQ(info_of(back_).startOrder, 41u);
    EXPECT_EQ(image_bytes(back_), backImage_);
    EXPECT_EQ(image_bytes(front_), frontImage_);
    EXPECT_EQ(info_of(front_).phase, 4);  // not ours to release

    // A front page whose earlier front page never parks.
    const O9ipPage first = make_page(page_info(0), 8, 10, 10, 150);
    PageInfo a = info_of(first);
    a.phase = 4;
    a.startOrder = 2;
    O9ipCommonSetPageData(first, &a, 0, 0, 0);
    PageInfo second = page_info(0);
    second.previousPage = first;
    const O9ipPage next = make_page(second, 8, 10, 10, 150);
    lines = o9test::log_lines().size();
    start = plat::clock_now_ms();
    // Giving up on the earlier front does not cost this page its own pairing: it parks in phase 1
    // and can still meet its back page.
    EXPECT_EQ(run(next, 3), 4);
    took = plat::clock_now_ms() - start;
    EXPECT_GE(took, 5000u);
    EXPECT_LT(took, 5100u);
    EXPECT_TRUE(waited_out(lines));
    EXPECT_EQ(info_of(first).stateFlags & 4, 0u);
    EXPECT_EQ(info_of(next).phase, 1);
    EXPECT_EQ(info_of(next).startOrder, 3u);
}

}  // namespace
