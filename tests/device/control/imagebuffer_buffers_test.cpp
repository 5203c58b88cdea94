/*
 * Checks the buffers that carry a page from a producer to a consumer: one over the caller's
 * memory, one that allocates its own, one mapped to a file, and a pool of blocks. In the blocking
 * tests the test thread writes while a second thread reads, and ProducerThread supplies the live
 * thread handle without which a waiting read gives up. Those tests start the consumer, wait until
 * it is blocked, then write, end or abort, and join it before checking. The result starts at -2, a
 * value no read is expected to return, so it shows whether the read has come back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "ImageBuffer.h"
#include "imagebuffer_support.h"
#include "TempBuffer.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/debug.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace {

using vq::CImageBuffer;

// A stand-in for the reader thread: it runs until told to end.
class ProducerThread {
public:
    ProducerThread() {
        // Manual reset keeps the event signalled, so End can be called by a test and again by the
        // destructor without blocking.
        stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &ProducerThread::Run, stop_, 0, nullptr);
        // The thread moves no bytes itself. Its handle is what a waiting read watches to learn
        // whether more data can still come.
        vq::SetProducerThread(thread_);
    }
    ~ProducerThread() {
        End();
        // Unregistered before the handle is closed, so that the buffer code is not left with a
        // closed handle.
        vq::SetProducerThread(nullptr);
        CloseHandle(thread_);
        CloseHandle(stop_);
    }
    void End() {
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
    }

private:
    static DWORD WINAPI Run(LPVOID stop) {
        WaitForSingleObject(static_cast<HANDLE>(stop), INFINITE);
        return 0;
    }
    HANDLE stop_;
    HANDLE thread_;
};

using imagebuffer_test::Bytes;
using imagebuffer_test::WaitForConsumer;

class ImageBufferTest : public imagebuffer_test::VirtualClockTest {
protected:
    // A buffer of `size` bytes over an area with guard bytes behind it.
    void MakeView(DWORD size) {
        // The buffer is told the size without the 16 extra bytes, so a write past its end changes
        // the 0xEE pattern and not foreign memory.
        area_.assign(size + 16, 0xEE);
        buffer_ = std::make_unique<CImageBuffer>(size, area_.data());
    }
    bool GuardIntact(DWORD size) const {
        for (size_t i = size; i < area_.size(); ++i)
            if (area_[i] != 0xEE) return false;
        return true;
    }
    // Declared before buffer_ so that it is destroyed after it: the buffer points into this
    // memory.
    std::vector<BYTE> area_;
    std::unique_ptr<CImageBuffer> buffer_;
};

TEST_F(ImageBufferTest, ReadOfWhatIsWrittenReturnsAtOnceAndOneByteMoreWaitsForTheProducer) {
    ProducerThread producer;
    MakeView(64);
    const auto data = Bytes(32);
    ASSERT_EQ(16, buffer_->Append(data.data(), 16));
    BYTE out[32] = {};
    BOOL end = TRUE;
    EXPECT_EQ(16, buffer_->Read(out, 16, &end));
    EXPECT_FALSE(end);
    EXPECT_EQ(0, std::memcmp(out, data.data(), 16));

    // The read asks for bytes 16 to 23 while 16 are written. The first 4 bytes bring the total to
    // 20, which is still too few; the next 4 reach 24 and release it.
    std::atomic<LONG> got{-2};
    std::thread consumer([&] { got = buffer_->Read(out + 16, 8, &end); });
    // The consumer waits until the producer has written its 8 bytes.
    ASSERT_TRUE(WaitForConsumer(*buffer_));
    EXPECT_EQ(-2, got.load());
    ASSERT_EQ(4, buffer_->Append(data.data() + 16, 4));
    EXPECT_TRUE(buffer_->HasWaiter());
    EXPECT_EQ(-2, got.load());
    ASSERT_EQ(4, buffer_->Append(data.data() + 20, 4));
    consumer.join();
    EXPECT_EQ(8, got.load());
    EXPECT_EQ(0, std::memcmp(out, data.data(), 24));
}

TEST_F(ImageBufferTest, WritesPastTheSizeStopAtItAndWakeTheConsumer) {
    ProducerThread producer;
    MakeView(40);
    const auto data = Bytes(64);
    BYTE out[64] = {};
    std::atomic<LONG> got{-2};
    // Asks for 64 bytes, which a buffer of 40 can never hold. The full buffer has to end the wait,
    // or the join below would hang.
    std::thread consumer([&] { got = buffer_->Read(out, 64, nullptr); });
    ASSERT_TRUE(WaitForConsumer(*buffer_));
    // 30 + 30 bytes into 40: only 10 of the second write are stored.
    EXPECT_EQ(30, buffer_->Append(data.data(), 30));
    EXPECT_EQ(10, buffer_->Append(data.data() + 30, 30));
    consumer.join();
    EXPECT_EQ(40, got.load());
    EXPECT_EQ(0, std::memcmp(out, data.data(), 40));
    EXPECT_TRUE(GuardIntact(40));

    // WriteAt near the end, and beyond it, stays inside the area.
    EXPECT_EQ(8, buffer_->WriteAt(32, data.data(), 20));
    EXPECT_EQ(0, buffer_->WriteAt(60, data.data(), 20));
    // The write at 32 stored 40 - 32 = 8 bytes and ended at 40; the one at 60 stored nothing and
    // left the position alone.
    EXPECT_EQ(40, buffer_->GetWritePos());
    EXPECT_TRUE(GuardIntact(40));
}

TEST_F(ImageBufferTest, NegativeWritePositionDiscardsLeadingLines) {
    MakeView(100);
    const DWORD line = 10;
    const auto data = Bytes(50);
    // The position goes from -30 to -10 with the first 20 bytes. Of the next 30, 10 bring it to 0
    // and are dropped, and 20 are stored from the start of the area.
    buffer_->SetWritePos(-3 * static_cast<LONG>(line));
    // Two whole lines are dropped, then a write that straddles the last discarded line.
    EXPECT_EQ(0, buffer_->Append(data.data(), 2 * line));
    EXPECT_EQ(20, buffer_->Append(data.data() + 2 * line, 3 * line));
    EXPECT_EQ(20, buffer_->GetWritePos());
    // Set before the read because no producer is registered here: with 20 of 30 bytes present, the
    // read would otherwise fail with -1.
    buffer_->SetEndOfImage(TRUE);
    BYTE out[30] = {};
    BOOL end = FALSE;
    EXPECT_EQ(20, buffer_->Read(out, 30, &end));
    EXPECT_TRUE(end);
    EXPECT_EQ(0, std::memcmp(out, data.data() + 3 * line, 20));
}

TEST_F(ImageBufferTest, ConsumerGetsMinusOneWhenTheReaderThreadEndsOrNoneRuns) {
    MakeView(64);
    const auto data = Bytes(8);
    buffer_->Append(data.data(), 8);
    BYTE out[64];
    // No reader thread at all: nothing will come.
    EXPECT_EQ(-1, buffer_->Read(out, 16, nullptr));

    // Cleared so that the last text found below comes from the second read and not from the first.
    plat::debug_output_clear();
    auto producer = std::make_unique<ProducerThread>();
    std::atomic<LONG> got{-2};
    std::thread consumer([&] { got = buffer_->Read(out, 16, nullptr); });
    ASSERT_TRUE(WaitForConsumer(*buffer_));
    // Comes after the consumer is known to be blocked, so the test covers a thread that ends
    // during the wait, not one that had ended before it.
    producer->End();
    consumer.join();
    EXPECT_EQ(-1, got.load());
    const auto texts = plat::debug_output();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("Cause Error / Timeout\n", texts.back());
}

TEST_F(ImageBufferTest, EndAndAbortMarks) {
    ProducerThread producer;
    MakeView(64);
    const auto data = Bytes(24);
    buffer_->Append(data.data(), 24);
    buffer_->SetEndOfImage(TRUE);
    BYTE out[64] = {};
    BOOL end = FALSE;
    // The end mark alone does not set the flag: 8 of the 24 bytes are still left. The next read
    // takes them and reports the end, and a further one gives 0 bytes with the end again.
    EXPECT_EQ(16, buffer_->Read(out, 16, &end));
    EXPECT_FALSE(end);
    EXPECT_EQ(8, buffer_->Read(out, 16, &end));
    EXPECT_TRUE(end);
    end = FALSE;
    EXPECT_EQ(0, buffer_->Read(out, 16, &end));
    EXPECT_TRUE(end);

    buffer_->Reset();
    buffer_->SetEndOfImage(FALSE);
    buffer_->Append(data.data(), 4);
    buffer_->SetAborted(TRUE);
    EXPECT_EQ(-1, buffer_->Read(out, 16, &end));
    EXPECT_EQ(-1, buffer_->ReadAt(0, out, 16, &end));

    // An abort that comes while the consumer waits fails its read too: it is no page end.
    buffer_->Reset();
    buffer_->SetAborted(FALSE);
    buffer_->SetEndOfImage(FALSE);
    buffer_->Append(data.data(), 4);
    std::atomic<LONG> got{-2};
    std::thread consumer([&] { got = buffer_->Read(out, 16, nullptr); });
    ASSERT_TRUE(WaitForConsumer(*buffer_));
    // The abort has to be set before the end mark. The other way round, the consumer could wake in
    // between and return its 4 bytes as a normal page end.
    buffer_->SetAborted(TRUE);
    buffer_->SetEndOfImage(TRUE);
    consumer.join();
    EXPECT_EQ(-1, got.load());
}

TEST_F(ImageBufferTest, ReadAtAndWaitForDataUseTheCallersPosition) {
    ProducerThread producer;
    MakeView(32);
    const auto data = Bytes(32);
    buffer_->WriteAt(0, data.data(), 12);
    BYTE out[32] = {};
    BOOL end = FALSE;
    EXPECT_EQ(8, buffer_->ReadAt(4, out, 8, &end));
    EXPECT_EQ(0, std::memcmp(out, data.data() + 4, 8));
    // ReadAt moves the shared read position to its own end, 4 + 8 = 12.
    EXPECT_EQ(12u, buffer_->GetReadPos());
    EXPECT_EQ(4u, buffer_->WaitForData(4));
    buffer_->SetEndOfImage(TRUE);
    // Position 20 lies past the 12 bytes written, but with the end mark set the call returns
    // instead of waiting. The ReadAt from 8 then gets 12 - 8 = 4 bytes.
    EXPECT_EQ(20u, buffer_->WaitForData(20));
    EXPECT_EQ(4, buffer_->ReadAt(8, out, 16, &end));
    EXPECT_TRUE(end);
}

TEST_F(ImageBufferTest, AllocateAndReleaseOfAnEmptyBuffer) {
    CImageBuffer empty;
    EXPECT_EQ(nullptr, empty.Allocate());
    EXPECT_EQ(0, empty.Release());
    CImageBuffer sized;
    sized.SetSize(128);
    EXPECT_NE(nullptr, sized.Allocate());
    EXPECT_EQ(1, sized.Release());
    EXPECT_EQ(nullptr, sized.GetData());
    // A size beyond the signed positions is refused rather than half-used.
    CImageBuffer huge;
    // 2^31 is one more than the largest LONG, the type of the write position.
    huge.SetSize(0x80000000u);
    EXPECT_EQ(nullptr, huge.Allocate());
}

TEST_F(ImageBufferTest, FileMappedBufferKeepsItsPageInATemporaryFile) {
    vq::CImageFileMappedBuffer mapped;
    mapped.SetSize(1 << 16);
    EXPECT_EQ(nullptr, mapped.Allocate());  // no file name yet
    ASSERT_EQ(1, mapped.CreateTempName(nullptr));
    char name[MAX_PATH];
    ASSERT_EQ(1, mapped.GetFileName(name));
    const std::string linuxName = plat::map_path(name);
    EXPECT_EQ(0u, std::filesystem::path(linuxName).filename().string().rfind("~VQ", 0)) << linuxName;
    EXPECT_EQ(std::filesystem::path(plat::temp_folder()), std::filesystem::path(linuxName).parent_path());

    ASSERT_NE(nullptr, mapped.Allocate());
    const auto data = Bytes(1000);
    mapped.SetEndOfImage(FALSE);
    EXPECT_EQ(1000, mapped.Append(data.data(), 1000));
    // The file has its full 65536 bytes from the mapping on, not just the 1000 written.
    EXPECT_EQ(1u << 16, std::filesystem::file_size(linuxName));
    BYTE out[1000];
    EXPECT_EQ(1000, mapped.Read(out, 1000, nullptr));
    EXPECT_EQ(0, std::memcmp(out, data.data(), 1000));
    EXPECT_EQ(1, mapped.CloseAndDelete());
    EXPECT_FALSE(std::filesystem::exists(linuxName));
    EXPECT_EQ(nullptr, mapped.GetData());

    vq::CFileMappedMemory memory;
    // name still holds the path of the deleted file, so OPEN_EXISTING finds nothing to open.
    EXPECT_EQ(nullptr, memory.Open(0, name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0));
}

TEST(PagePoolTest, StoresAndTakesAPageInBlocks) {
    vq::CTempBuffer pool;
    const auto page = Bytes(100000);
    EXPECT_EQ(265, pool.Store(page.data(), 10));  // no block size yet
    pool.BlockSize = 65536;
    ASSERT_EQ(0, pool.Store(page.data(), 100000));
    // 100000 bytes need two blocks of 65536, so the capacity is 131072 while End keeps the true
    // page size.
    EXPECT_EQ(131072u, pool.Capacity);
    EXPECT_EQ(100000u, pool.End);
    EXPECT_NE(nullptr, pool.Blocks[1]);
    EXPECT_EQ(nullptr, pool.Blocks[2]);

    // Store and Take share this position, and storing has moved it to the end, so it must be set
    // back before the page is taken.
    pool.Position = 0;
    std::vector<BYTE> out(100000);
    DWORD count = 0;
    EXPECT_EQ(0, pool.Take(out.data(), 70000, &count));
    EXPECT_EQ(70000u, count);
    // Status 8 still delivers data: 30000 bytes remained, and count tells how many were copied. A
    // caller that drops the block on 8 loses the tail of the page.
    EXPECT_EQ(8, pool.Take(out.data() + 70000, 70000, &count));
    EXPECT_EQ(30000u, count);
    EXPECT_EQ(page, out);
    EXPECT_EQ(8, pool.Take(out.data(), 10, &count));
    EXPECT_EQ(0u, count);
    // The take that found nothing left has also rewound the position to the start.
    EXPECT_EQ(0u, pool.Position);

    pool.FreeAll();
    // The block size is cleared as well, so it must be set again before the next Store.
    EXPECT_EQ(0u, pool.BlockSize);
    EXPECT_EQ(nullptr, pool.Blocks[0]);
}

TEST(PagePoolTest, APageBeyondTheBlockEntriesFailsWithoutWriting) {
    vq::CTempBuffer pool;
    pool.BlockSize = 16;
    const auto data = Bytes(16 * 4095);
    ASSERT_EQ(0, pool.Store(data.data(), 16 * 4095));
    // 4095 blocks of 16 bytes are full, so a single byte more would need another block entry. End
    // stays as it was, which keeps the stored page usable.
    EXPECT_EQ(265, pool.Store(data.data(), 1));
    EXPECT_EQ(16u * 4095, pool.End);
    // A page whose size passes 32 bits is refused before anything is allocated.
    vq::CTempBuffer large;
    large.BlockSize = 0x100000;
    // 0xFFFFFF00 + 0x200 wraps to 0x100 in 32 bits, which would pass for a tiny page if the sum
    // were not checked for overflow.
    large.Position = 0xFFFFFF00u;
    EXPECT_EQ(265, large.Store(data.data(), 0x200));
    EXPECT_EQ(nullptr, large.Blocks[0]);
}

}  // namespace
