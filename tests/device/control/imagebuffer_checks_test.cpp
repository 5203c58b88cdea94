#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Colour.h"
#include "ImageBuffer.h"
#include "imagebuffer_support.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/debug.h"
#include "win32/handles.h"
#include "win32/threads.h"

namespace {

using vq::CImageBuffer;

using imagebuffer_test::Bytes;
using imagebuffer_test::WaitForConsumer;

using BufferChecks = imagebuffer_test::VirtualClockTest;

// A reader thread stand-in that ends by itself once a second of virtual time has passed;
// only the consumer's waits move the clock.
DWORD WINAPI EndAfterOneVirtualSecond(LPVOID start) {
    const ULONGLONG from = *static_cast<ULONGLONG*>(start);
    while (plat::clock_now_ms() < from + 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

TEST_F(BufferChecks, ConsumerPollingEvery100msGetsMinusOneWhenTheReaderEnds) {
    std::vector<BYTE> area(64);
    CImageBuffer buffer(64, area.data());
    const auto data = Bytes(8);
    buffer.Append(data.data(), 8);
    ULONGLONG start = plat::clock_now_ms();
    HANDLE thread = CreateThread(nullptr, 0, EndAfterOneVirtualSecond, &start, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    vq::SetProducerThread(thread);
    plat::debug_output_clear();
    BYTE out[16];
    EXPECT_EQ(-1, buffer.Read(out, 16, nullptr));
    const ULONGLONG waited = plat::clock_now_ms() - start;
    // Polls of 100 ms see the thread alive for a second; the first poll after it ended
    // gives up, long before the ten minutes of polls run out.
    EXPECT_GE(waited, 1000u);
    EXPECT_LT(waited, 60000u);
    EXPECT_EQ(0u, waited % 100);
    const auto texts = plat::debug_output();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("Cause Error / Timeout\n", texts.back());
    WaitForSingleObject(thread, INFINITE);
    vq::SetProducerThread(nullptr);
    CloseHandle(thread);
}

TEST_F(BufferChecks, AppendAtANegativePositionKeepsWhatLiesPastTheDiscardedBytes) {
    std::vector<BYTE> area(32, 0);
    CImageBuffer buffer(32, area.data());
    const auto data = Bytes(8);
    buffer.SetWritePos(-5);
    buffer.Append(data.data(), 8);
    EXPECT_EQ(3, buffer.GetWritePos());
    EXPECT_EQ(0, std::memcmp(area.data(), data.data() + 5, 3));
    buffer.Append(data.data(), 4);
    EXPECT_EQ(7, buffer.GetWritePos());
    EXPECT_EQ(0, std::memcmp(area.data() + 3, data.data(), 4));
}

// ReadAt copies from the caller's position, the one it advances ReadPos from, whatever
// ReadPos was before: at once, after a wait, and at the end of the image.
TEST_F(BufferChecks, ReadAtCopiesFromThePositionItAdvancesFrom) {
    std::vector<BYTE> area(64, 0);
    CImageBuffer buffer(64, area.data());
    const auto data = Bytes(64);
    buffer.Append(data.data(), 16);
    BYTE out[16] = {};
    BOOL end = FALSE;
    ASSERT_EQ(4, buffer.ReadAt(0, out, 4, &end));  // ReadPos 4
    ASSERT_EQ(4, buffer.ReadAt(10, out, 4, &end));
    EXPECT_EQ(0, std::memcmp(out, data.data() + 10, 4));
    EXPECT_EQ(14u, buffer.GetReadPos());

    // Waiting: 8 bytes from 20, of which the producer has not written any yet. ReadAt
    // waits once for up to ten minutes; on the real clock that wait lasts only until the
    // producer's write, while a virtual one could run out before the write arrives.
    plat::clock_set_virtual(false);
    std::atomic<LONG> got{-2};
    std::thread consumer([&] { got = buffer.ReadAt(20, out, 8, &end); });
    ASSERT_TRUE(WaitForConsumer(buffer));
    buffer.Append(data.data() + 16, 16);
    consumer.join();
    ASSERT_EQ(8, got.load());
    EXPECT_EQ(0, std::memcmp(out, data.data() + 20, 8));
    EXPECT_EQ(28u, buffer.GetReadPos());

    // End of the image: what is left from the position.
    buffer.SetEndOfImage(TRUE);
    std::memset(out, 0, sizeof(out));
    ASSERT_EQ(2, buffer.ReadAt(30, out, 16, &end));
    EXPECT_TRUE(end);
    EXPECT_EQ(0, std::memcmp(out, data.data() + 30, 2));
}

// When one plane delivers fewer bytes than the others, the merge gives the common part
// and the longer planes keep the rest for the next read.
TEST_F(BufferChecks, MergeKeepsTheBytesOfTheLongerPlanes) {
    vq::CRawColorImage image;
    image.SetPixelsPerLine(10);
    image.SetPlaneLines(2);
    image.SetPlaneSize(20);
    ASSERT_NE(nullptr, image.AllocatePlanes(0));
    const auto p0 = Bytes(20, 0x10), p1 = Bytes(20, 0x40), p2 = Bytes(20, 0x80);
    // Planes 1 and 2 hold 20 pixels; plane 3 gives 6 without having ended: its room
    // ends there for now (a plane whose reading starts lines later reaches its end first).
    image.Plane(0)->Append(p0.data(), 20);
    image.Plane(1)->Append(p1.data(), 20);
    image.Plane(2)->Append(p2.data(), 6);
    image.Plane(2)->SetSize(6);
    std::vector<BYTE> out(63, 0);
    BOOL end = TRUE;
    ASSERT_EQ(18, image.ReadChunk(out.data(), 30, &end));
    EXPECT_FALSE(end);
    EXPECT_EQ(6u, image.Plane(0)->GetReadPos());
    EXPECT_EQ(6u, image.Plane(1)->GetReadPos());
    // Plane 3 gets the rest of its pixels: the merge goes on where it stopped.
    image.Plane(2)->SetSize(20);
    image.Plane(2)->Append(p2.data() + 6, 14);
    for (int p = 0; p < 3; ++p) image.Plane(p)->SetEndOfImage(TRUE);
    ASSERT_EQ(42, image.ReadChunk(out.data() + 18, 45, &end));
    EXPECT_TRUE(end);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(p0[i], out[3 * i]) << i;
        EXPECT_EQ(p1[i], out[3 * i + 1]) << i;
        EXPECT_EQ(p2[i], out[3 * i + 2]) << i;
    }
}

}  // namespace
