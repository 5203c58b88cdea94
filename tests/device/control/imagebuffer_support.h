// Shared pieces of the image buffer tests: numbered bytes, the wait for a blocked
// consumer, and a fixture whose consumer waits run on the virtual clock.
#pragma once

#include <thread>
#include <vector>

#include "ImageBuffer.h"
#include "test_root.h"
#include "win32/clock.h"

namespace imagebuffer_test {

inline std::vector<BYTE> Bytes(size_t n, BYTE first = 1) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(first + i);
    return v;
}

// Waits until a consumer is blocked in `buffer` (another thread); yields only.
inline bool WaitForConsumer(vq::CImageBuffer& buffer) {
    for (long i = 0; i < 20000000; ++i) {
        if (buffer.HasWaiter()) return true;
        std::this_thread::yield();
    }
    return buffer.HasWaiter();
}

// Consumer waits run on the virtual clock: no test waits real time.
class VirtualClockTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        testsupport::RootedTest::SetUp();
        plat::clock_set_virtual(true);
    }
    void TearDown() override {
        vq::SetProducerThread(nullptr);
        plat::clock_set_virtual(false);
        testsupport::RootedTest::TearDown();
    }
};

}  // namespace imagebuffer_test
