#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <type_traits>

#include "Colour.h"
#include "FamilyReader.h"
#include "ImageBuffer.h"
#include "ReaderThread.h"
#include "scansession_support.h"
#include "win32/paths.h"

namespace {

using namespace session_test;

const BYTE kJfifStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x02, 0x01};

std::vector<std::filesystem::path> TempFiles() {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(plat::temp_folder())) return files;
    for (const auto& e : std::filesystem::directory_iterator(plat::temp_folder())) files.push_back(e.path());
    return files;
}

// The restart markers of a JPEG stream after its scan header, in order (EOI not counted).
std::vector<BYTE> RestartMarkers(const std::vector<BYTE>& stream) {
    std::vector<BYTE> codes;
    size_t i = 0;
    while (i + 1 < stream.size() && !(stream[i] == 0xFF && stream[i + 1] == 0xDA)) ++i;
    for (; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] >= 0xD0 && stream[i + 1] <= 0xD7) codes.push_back(stream[i + 1]);
    return codes;
}

class SessionChecks : public ScanSessionTest {
protected:
    void TearDown() override {
        vq::SetMemoryBufferLimit(0);
        ScanSessionTest::TearDown();
    }
};

// The first read of a JPEG page gets the JFIF header with both densities big-endian; the
// header goes in once, and never past a caller's buffer that is smaller than it.
struct JfifCase {
    DWORD firstRead;   // the caller's first buffer
    bool header;       // whether that read carries the header
};

class JfifChecks : public SessionChecks, public ::testing::WithParamInterface<JfifCase> {};

TEST_P(JfifChecks, HeaderOncePerPageAndNeverPastTheBuffer) {
    ColourWindow(128);
    vq::LastWindow().xResolution = 400;
    vq::LastWindow().yResolution = 200;
    const emu::PageImage page = emu::MakeJpegPage(64, 48, 3);
    scanner.AddPage(0, page);
    emu::SetPixelInfo(scanner, 64, 48);
    ASSERT_EQ(0u, SC_BeginScan(handle, 0, 0, 0));
    const DWORD n = GetParam().firstRead;
    std::vector<BYTE> first(n + 32, 0xEE);
    DWORD got = 0, end = 0;
    ASSERT_EQ(0u, SC_ReadImage(handle, n, first.data(), &got, &end));
    for (size_t i = n; i < first.size(); ++i) ASSERT_EQ(0xEE, first[i]) << "written past the buffer at " << i;
    first.resize(got);
    std::vector<BYTE> stream = first;
    const Page rest = ReadPage(4096);
    EXPECT_EQ(8u, rest.status);
    stream.insert(stream.end(), rest.bytes.begin(), rest.bytes.end());
    if (GetParam().header) {
        // n - 18 bytes of the scanner's stream, reported as n bytes.
        ASSERT_EQ(n, got);
        EXPECT_EQ(0, std::memcmp(first.data(), kJfifStart, sizeof(kJfifStart)));
        const BYTE densities[] = {0x01, 0x90, 0x00, 0xC8, 0x00, 0x00};
        EXPECT_EQ(0, std::memcmp(first.data() + 14, densities, sizeof(densities)));
        ASSERT_EQ(page.bytes.size() + 18, stream.size());
        EXPECT_TRUE(std::equal(page.bytes.begin() + 2, page.bytes.end(), stream.begin() + 20));
    } else {
        EXPECT_EQ(page.bytes, stream);
    }
    // Later reads of the page carry no second header.
    size_t headers = 0;
    for (size_t i = 0; i + 4 <= stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xE0 && stream[i + 4] == 'J') ++headers;
    EXPECT_EQ(GetParam().header ? 1u : 0u, headers);
    emu::PageImage decoded;
    std::string error;
    EXPECT_TRUE(emu::DecodeJpeg(stream, &decoded, &error)) << error;
}

INSTANTIATE_TEST_SUITE_P(FirstRead, JfifChecks,
                         ::testing::Values(JfifCase{1000, true}, JfifCase{20, true}, JfifCase{19, false},
                                           JfifCase{5, false}),
                         [](const ::testing::TestParamInfo<JfifCase>& info) {
                             return "Buffer" + std::to_string(info.param.firstRead);
                         });

TEST_F(SessionChecks, EmptyFeederFailsTheScanWithTheHopperEmptyStatus) {
    ColourWindow(128);
    scanner.AddPage(0, emu::MakeJpegPage(32, 16, 3));
    ASSERT_EQ(0u, SC_BeginScan(handle, 0, 0, 0));
    EXPECT_EQ(8u, ReadPage(0x10000).status);
    EXPECT_EQ(0u, SC_EndScan(handle, 1));
    // The one sheet is gone: SCAN answers key 3, ASC 0x80, ASCQ 0x03.
    EXPECT_EQ(273u, SC_BeginScan(handle, 0, 0, 0));
    ASSERT_FALSE(scanner.LogOf(0x1B).empty());
    EXPECT_EQ(3, scanner.lastSense[2] & 0x0F);
    EXPECT_EQ(0x80, scanner.lastSense[12]);
    EXPECT_EQ(0x03, scanner.lastSense[13]);
}

TEST_F(SessionChecks, RecordWithColourReorderingReadsWithoutAThread) {
    ColourWindow();
    const emu::PageImage page = emu::MakeGradientPage(100, 40, 3);
    scanner.AddPage(0, page);
    emu::SetPixelInfo(scanner, 100, 40);
    ASSERT_EQ(0u, SC_BeginScan(handle, 0, 0, 0));
    EXPECT_EQ(nullptr, vq::CurrentScanReader());
    EXPECT_EQ(0, vq::ProducerThreadState());
    const Page got = ReadPage(3 * 100 * 7);
    EXPECT_EQ(8u, got.status);
    const int reversed[3] = {2, 1, 0};  // scanner order 6 to transfer order 1, in place
    EXPECT_EQ(Reordered(page.bytes, reversed), got.bytes);
}

TEST_F(SessionChecks, PlanesThatGetNoMemoryAreTemporaryFilesRemovedAtTheEnd) {
    const DWORD width = 48, lines = 30;
    UseReaderThread();
    ColourWindow();
    vq::Settings().colorXferOrder = 6;
    vq::SetMemoryBufferLimit(1);  // no plane fits in memory
    const emu::PageImage front = emu::MakeGradientPage(width, lines, 3);
    const emu::PageImage back = BackPage(width, lines);
    scanner.AddPage(0, front);
    scanner.AddPage(1, back);
    emu::SetPixelInfo(scanner, width, lines);
    ASSERT_TRUE(TempFiles().empty());
    ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
    const auto files = TempFiles();
    ASSERT_EQ(6u, files.size());
    for (const auto& f : files) EXPECT_EQ(0u, f.filename().string().rfind("~VQ", 0)) << f;
    auto reader = vq::CurrentScanReader();
    ASSERT_NE(nullptr, reader);
    EXPECT_FALSE(static_cast<vq::CRawColorImage*>(reader->Image())->PlanesInMemory());
    reader.reset();
    EXPECT_EQ(front.bytes, ReadPage(3 * width * 4).bytes);
    ASSERT_EQ(0u, SC_EndScan(handle, 0));
    EXPECT_EQ(6u, TempFiles().size());
    EXPECT_EQ(back.bytes, ReadPage(3 * width * 4).bytes);
    EXPECT_EQ(0u, SC_EndScan(handle, 1));
    EXPECT_TRUE(TempFiles().empty());
}

// A transfer is read in pieces; the scanner answers "no data yet" to the fifth piece of
// the front: the four pieces that came before it in that transfer are part of the page.
TEST_F(SessionChecks, DuplexReaderKeepsTheBytesOfANoDataYetTransfer) {
    const DWORD width = 64, lines = 400;  // 76800 bytes a side: several transfers
    UseReaderThread();
    ColourWindow();
    vq::Settings().colorXferOrder = 6;
    vq::ReadBlocks().fixedBlock = 0;
    vq::ReadBlocks().size1 = vq::ReadBlocks().size8 = vq::ReadBlocks().size24 = 3 * width * 10;
    const emu::PageImage front = emu::MakeGradientPage(width, lines, 3);
    const emu::PageImage back = BackPage(width, lines);
    scanner.AddPage(0, front);
    scanner.AddPage(1, back);
    emu::SetPixelInfo(scanner, width, lines);
    auto frontReads = std::make_shared<std::atomic<int>>(0);
    auto cut = std::make_shared<std::atomic<int>>(0);
    scanner.SetHandler(0x28, [frontReads, cut](emu::EmulatedScanner& s, const emu::ScsiRequest& r) {
        const bool frontImage = r.cdb[2] == 0 && !(emu::Be16(r.cdb + 4) & 0x80);
        if (!frontImage || ++*frontReads != 5) return emu::SheetRead(s, r);
        ++*cut;
        return emu::EmulatedScanner::CheckCondition(3, 0x80, 0x13);
    });
    ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
    const Page f = ReadPage(3 * width * 9);
    EXPECT_EQ(8u, f.status);
    EXPECT_EQ(1, cut->load());
    ASSERT_EQ(front.bytes.size(), f.bytes.size());
    const auto diff = std::mismatch(front.bytes.begin(), front.bytes.end(), f.bytes.begin());
    EXPECT_EQ(front.bytes.end(), diff.first) << "first difference at " << (diff.first - front.bytes.begin());
    ASSERT_EQ(0u, SC_EndScan(handle, 0));
    const Page b = ReadPage(3 * width * 9);
    EXPECT_EQ(8u, b.status);
    EXPECT_EQ(back.bytes, b.bytes);
}

// The interleaved stream at the session: each side's restart markers count from D0 on
// their own, the caller's side directly, the other side out of the page pool; both end
// with EOI and have the one side's width, whatever the caller's buffer size.
class SplitChecks : public SessionChecks, public ::testing::WithParamInterface<DWORD> {};

TEST_P(SplitChecks, SidesRenumberTheirRestartMarkersFromD0) {
    const DWORD width = 64, lines = 128;  // 32 intervals: the counters wrap after D7
    ColourWindow(128);
    const emu::PageImage front = emu::MakeGradientPage(width, lines, 3);
    const emu::PageImage back = BackPage(width, lines);
    const emu::PageImage stream = emu::MakeInterleavedJpegPage(front, back);
    const std::vector<BYTE> original = RestartMarkers(stream.bytes);
    ASSERT_EQ(31u, original.size());
    scanner.AddPage(0, stream);
    emu::SetPixelInfo(scanner, 2 * width, lines);
    ASSERT_EQ(0u, SC_BeginScan(handle, 1, 0, 0));
    const Page f = ReadPage(GetParam());
    EXPECT_EQ(8u, f.status);
    EXPECT_GT(vq::PagePool().End, 0u);
    ASSERT_EQ(0u, SC_EndScan(handle, 0));
    const Page b = ReadPage(GetParam());
    EXPECT_EQ(8u, b.status);
    for (const Page* side : {&f, &b}) {
        const std::vector<BYTE> markers = RestartMarkers(side->bytes);
        ASSERT_FALSE(markers.empty());
        for (size_t i = 0; i < markers.size(); ++i) ASSERT_EQ(0xD0 + i % 8, markers[i]) << i;
        EXPECT_EQ(0xFF, side->bytes[side->bytes.size() - 2]);
        EXPECT_EQ(0xD9, side->bytes.back());
        // Frame width halved to the one side's width (SOF0: FF C0, length, precision,
        // lines, width).
        size_t sof = 0;
        while (sof + 1 < side->bytes.size() && !(side->bytes[sof] == 0xFF && side->bytes[sof + 1] == 0xC0)) ++sof;
        ASSERT_LT(sof + 8, side->bytes.size());
        EXPECT_EQ(width, (DWORD(side->bytes[sof + 7]) << 8) | side->bytes[sof + 8]);
        emu::PageImage decoded;
        std::string error;
        ASSERT_TRUE(emu::DecodeJpeg(side->bytes, &decoded, &error)) << error;
        EXPECT_EQ(width, decoded.width);
        // The generated pattern of that side, within JPEG's loss.
        const std::vector<BYTE>& want = (side == &f ? front : back).bytes;
        ASSERT_EQ(want.size(), decoded.bytes.size());
        double sum = 0;
        for (size_t i = 0; i < want.size(); ++i) sum += std::abs(int(want[i]) - int(decoded.bytes[i]));
        EXPECT_LT(sum / want.size(), 4.0);
    }
    // Together the two sides carry every interval of the stream: the front's last
    // marker became its EOI.
    EXPECT_EQ(original.size(), RestartMarkers(f.bytes).size() + RestartMarkers(b.bytes).size() + 1);
}

// 40: buffers shorter than a header segment; 551 and 1237: the stream's end comes in a
// read that gives the caller's side nothing; then a whole-stream read.
INSTANTIATE_TEST_SUITE_P(Blocks, SplitChecks, ::testing::Values(40u, 257u, 551u, 1237u, 0x20000u));

// The running flag is written by the export threads and read by the reader thread.
struct RunningFlagProbe : vq::CSCImageReader {
    static constexpr bool kAtomic = std::is_same_v<decltype(m_running), std::atomic<bool>>;
};
static_assert(RunningFlagProbe::kAtomic, "the reader's running flag is shared between threads");

}  // namespace
