// One duplex sheet over the network road, as the driver drives it: the device library is
// loaded by name and opened for the network model, creates LANSCANLINK through the
// registry store, and every SC_* call below reaches the loopback network scanner through
// the link's Escape.
#include <gtest/gtest.h>
#include <picojson.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ScannerModel.h"
#include "TaskAttributes.h"
#include "com/com.h"
#include "driver_shim.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

constexpr const char* kScannerIp = "127.0.60.1";
constexpr DWORD kEndOfPage = 8;
constexpr DWORD kResolution = 200;
constexpr int kPageWidth = 320;
constexpr int kPageHeight = 240;

// One side as SC_ReadImage hands it over, up to the page end.
DWORD ReadSide(driver_shim::DeviceLibrary& lib, HANDLE h, std::vector<BYTE>* side) {
    std::vector<BYTE> block(0x4000);
    for (int reads = 0; reads < 10000; ++reads) {
        DWORD got = 0, end = 1;
        const DWORD status = lib.ReadImage(h, static_cast<DWORD>(block.size()), block.data(), &got, &end);
        EXPECT_EQ(0u, end);
        side->insert(side->end(), block.begin(), block.begin() + got);
        if (status != 0) return status;
    }
    return 0xFFFF;
}

class NetworkRoadTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        // Before the link's module loads: its own hooks then keep it on loopback.
        ::setenv("SCANSUITE_LOOPBACK_NETWORK", "1", 1);
        // The session's polling and download threads wait on the real clock.
        plat::clock_set_virtual(false);
        scanner_ = std::make_unique<netscanner::LoopbackScanner>(ScannerIp());
        std::string why;
        if (!scanner_->Start(true, false, &why)) {
            scanner_.reset();
            GTEST_SKIP() << "loopback scanner skipped: " << why;
        }
        model_ = std::make_unique<netscanner::ScannerModel>(*scanner_);
        ASSERT_TRUE(driver_shim::WriteNetworkScannerInfo(ScannerIp().c_str()));

        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        std::string failure;
        ASSERT_TRUE(driver_shim::RegisterLanScanLink(&link_, &failure)) << failure;
        // The driver's EEPROM mutex; the polling mutex stays absent, so no polling thread runs.
        eepromMutex_ = driver_shim::CreateEepromMutex();
        ASSERT_NE(nullptr, eepromMutex_);
        ASSERT_TRUE(lib_.Load(&failure)) << failure;
    }
    void TearDown() override {
        if (lib_.module) FreeLibrary(lib_.module);
        if (eepromMutex_) CloseHandle(eepromMutex_);
        if (link_) {
            FreeLibrary(link_);
            CoUninitialize();
        }
        if (scanner_) scanner_->Stop();
        model_.reset();
        scanner_.reset();
        RootedTest::TearDown();
    }
    std::vector<std::string> MethodsSince(size_t from) const {
        const std::vector<std::string> all = model_->Methods();
        return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
    }
    // The scanner's requests in arrival order: the method of a session request, else the
    // method and path ("GET /api/privet/images/block-1.jpeg").
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const netscanner::RecordedRequest& r : scanner_->Requests()) {
            picojson::value body;
            if (r.path == netscanner::kSessionPath && picojson::parse(body, r.body).empty())
                out.push_back(body.get("method").to_str());
            else
                out.push_back(r.method + " " + r.path);
        }
        return out;
    }

    // The scanner's address; tests that may run at once use addresses of their own.
    virtual std::string ScannerIp() const { return kScannerIp; }

    // Opens the network model and sets the duplex colour JPEG window of the driver, with
    // the page pool sized; the handle, or null after a failed check.
    HANDLE OpenForDuplexJpeg() {
        void* record = lib_.GetScannerTable(29, nullptr);
        EXPECT_NE(nullptr, record);
        const DEVICE_DESCRIPTION d = driver_shim::Description("vq-5100QZ Net", true);
        WORD status = 0xFFFF;
        HANDLE h = lib_.Initialize(0, 0, 0, &d, 0, &status);
        EXPECT_NE(nullptr, h) << "SC_Initialize status " << status;
        if (!h || !record) return nullptr;
        EXPECT_EQ(1u, lib_.InitializeScannerTable(h, 0, record));
        lib_.SetReadPixelType(h, 2);
        const std::vector<BYTE> front = driver_shim::NetworkWindowRecord(kPageWidth, kPageHeight, kResolution, 0x00);
        const std::vector<BYTE> back = driver_shim::NetworkWindowRecord(kPageWidth, kPageHeight, kResolution, 0x80);
        EXPECT_EQ(0u, lib_.SetWindowSWParam(h, 1, front.data(), back.data(), 0));
        EXPECT_EQ(0u, lib_.Escape(7, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000)), h));
        return h;
    }

    std::unique_ptr<netscanner::LoopbackScanner> scanner_;
    std::unique_ptr<netscanner::ScannerModel> model_;
    HMODULE link_ = nullptr;
    HANDLE eepromMutex_ = nullptr;
    driver_shim::DeviceLibrary lib_;
};

TEST_F(NetworkRoadTest, DuplexSheetFromTheNetworkScannerThroughTheScExports) {
    netscanner::ScannerModel& model = *model_;
    model.SetPageSize(kPageWidth, kPageHeight);
    model.SetNotReadyCount(2);

    void* record = lib_.GetScannerTable(29, nullptr);
    ASSERT_NE(nullptr, record);
    const DEVICE_DESCRIPTION d = driver_shim::Description("vq-5100QZ Net", true);
    WORD status = 0xFFFF;
    HANDLE h = lib_.Initialize(0, 0, 0, &d, 0, &status);
    ASSERT_NE(nullptr, h) << "SC_Initialize status " << status;
    EXPECT_EQ(0, status);
    // The first command opened the session and read the information resource.
    ASSERT_FALSE(model.Methods().empty());
    EXPECT_EQ("createSession", model.Methods().front());
    EXPECT_FALSE(scanner_->RequestsTo(netscanner::kInfoPath).empty());

    // INQUIRY through the escape, answered from the product data.
    struct {
        BYTE length;
        BYTE* data;
    } inquiry;
    BYTE standard[96] = {};
    inquiry.length = sizeof(standard);
    inquiry.data = standard;
    ASSERT_EQ(0u, lib_.Escape(0x1200, &inquiry, h));
    const std::vector<BYTE> product = model.ProductData();
    EXPECT_TRUE(std::equal(standard, standard + sizeof(standard), product.begin()));
    EXPECT_EQ(1u, lib_.InitializeScannerTable(h, 0, record));

    // The window and the mode pages become the task of the next OBJECT POSITION.
    lib_.SetReadPixelType(h, 2);
    const std::vector<BYTE> front = driver_shim::NetworkWindowRecord(kPageWidth, kPageHeight, kResolution, 0x00);
    const std::vector<BYTE> back = driver_shim::NetworkWindowRecord(kPageWidth, kPageHeight, kResolution, 0x80);
    ASSERT_EQ(0u, lib_.SetWindowSWParam(h, 1, front.data(), back.data(), 0));
    ASSERT_EQ(0u, lib_.AutoSizeDetect(h, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_EQ(0u, lib_.DoubleFeed(h, 0xD0, 0xC0, 0x80));
    const size_t beforePosition = model.Methods().size();
    // The page pool keeps the back side while the front is read.
    ASSERT_EQ(0u, lib_.Escape(7, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000)), h));
    ASSERT_EQ(0u, lib_.ObjectPosition(h, 1));
    EXPECT_EQ((std::vector<std::string>{"sendTask", "startCapturing"}), MethodsSince(beforePosition));

    picojson::value task;
    ASSERT_EQ("", picojson::parse(task, model.LastTask()));
    const picojson::value& source = task.get("actions").get("streams").get("sources");
    EXPECT_EQ("feeder", source.get("source").to_str());  // two windows: 136 bytes
    EXPECT_EQ("rgb24", source.get("pixelFormats").get("pixelFormat").to_str());
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
    netscanner::ReadTaskAttributes(source, &names, &values);
    EXPECT_EQ((std::vector<std::string>{"resolution", "height", "width", "automaticSize", "offsetWidth",
                                        "offsetHeight", "compression", "dropoutColor", "jpgSubSampling",
                                        "endOfPageDetection", "overscan", "automaticDeskew", "cropMargin",
                                        "tabCropping", "jpegQuality", "highSpeedMode", "paperWidth", "paperLength"}),
              names);
    const std::map<std::string, std::string> expected = {
        {"resolution", "200"},     {"width", "1920"},          {"height", "1440"},
        {"paperWidth", "1920"},    {"paperLength", "1440"},    {"compression", "jpeg"},
        {"jpgSubSampling", "422"}, {"jpegQuality", "80"},      {"highSpeedMode", "off"},
        {"automaticSize", "enable"}, {"endOfPageDetection", "off"}, {"overscan", "on"},
        {"automaticDeskew", "disable"},
    };
    for (const auto& kv : expected) EXPECT_EQ(kv.second, values[kv.first]) << kv.first;
    EXPECT_NE(std::string::npos, model.LastTask().find("{\"attribute\":\"overlap\",\"values\":{\"value\":\"enable\"}}"));

    // SCAN: the page is fetched block by block, after two "not ready" answers for each.
    const size_t beforeScan = Requests().size();
    ASSERT_EQ(0u, lib_.BeginScan(h, 1, 0, 0));
    std::vector<BYTE> sides[2];
    EXPECT_EQ(kEndOfPage, ReadSide(lib_, h, &sides[0]));
    ASSERT_EQ(0u, lib_.EndScan(h, 0));
    EXPECT_EQ(kEndOfPage, ReadSide(lib_, h, &sides[1]));
    EXPECT_EQ(0u, lib_.EndScan(h, 1));

    const std::string get = std::string("GET ") + netscanner::kImagePathPrefix;
    const std::vector<std::string> requests = Requests();
    EXPECT_EQ((std::vector<std::string>{"readImageBlock", "readImageBlock", "readImageBlock", get + "block-1.jpeg",
                                        "releaseImageBlocks", "readImageBlock", "readImageBlock", "readImageBlock",
                                        get + "block-2.jpeg", "releaseImageBlocks"}),
              std::vector<std::string>(requests.begin() + std::min(beforeScan, requests.size()), requests.end()));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 2, 2, 2}), model.BlockNumbers("readImageBlock"));
    EXPECT_EQ((std::vector<int>{1, 2}), model.BlockNumbers("releaseImageBlocks"));
    const BYTE jfif[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                           0x00, 0x01, 0x02, 0x01, 0x00, 0xC8, 0x00, 0xC8, 0x00, 0x00};
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side ? "back" : "front");
        const std::vector<BYTE> block = model.BlockBytes(side + 1);
        const std::string path = std::string(netscanner::kImagePathPrefix) + "block-" + std::to_string(side + 1) + ".jpeg";
        ASSERT_EQ(1u, scanner_->RequestsTo(path).size());
        EXPECT_EQ("image/jpeg", scanner_->RequestsTo(path)[0].header("Content-Type"));
        // The JFIF header stands in for the block's own start of image.
        ASSERT_EQ(block.size() + 18, sides[side].size());
        EXPECT_TRUE(std::equal(jfif, jfif + sizeof(jfif), sides[side].begin()));
        EXPECT_TRUE(std::equal(block.begin() + 2, block.end(), sides[side].begin() + 20));
        netscanner::PageImage decoded;
        ASSERT_TRUE(netscanner::DecodeJpeg(sides[side], &decoded));
        double mean = 0;
        int largest = 0;
        ASSERT_TRUE(netscanner::CompareImages(model.ExpectedPage(0, side), decoded, &mean, &largest));
        EXPECT_LT(mean, 2.0);
        EXPECT_LT(largest, 24);
        // The other side's picture is far away: the sides were not swapped.
        ASSERT_TRUE(netscanner::CompareImages(model.ExpectedPage(0, 1 - side), decoded, &mean, &largest));
        EXPECT_GT(mean, 15.0);
    }

    EXPECT_EQ(0u, lib_.Terminate(h));
    EXPECT_EQ("closeSession", model.Methods().back());
}

// The side as the driver gets it: the JFIF header in place of the block's own start of image.
std::vector<BYTE> AsDelivered(const std::vector<BYTE>& block) {
    const BYTE jfif[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                           0x00, 0x01, 0x02, 0x01, 0x00, 0xC8, 0x00, 0xC8, 0x00, 0x00};
    if (block.size() < 2) return std::vector<BYTE>(jfif, jfif + sizeof(jfif));
    std::vector<BYTE> out(block.size() + 18);
    std::copy(jfif, jfif + sizeof(jfif), out.begin());
    std::copy(block.begin() + 2, block.end(), out.begin() + sizeof(jfif));
    return out;
}

struct SheetFault {
    const char* name;
    netscanner::BlockFault fault;
    bool backDelivered;  // the back of the failed sheet still arrives whole
    std::vector<int> released;  // the block numbers released, in order
    const char* ip;
};

void PrintTo(const SheetFault& fault, std::ostream* out) { *out << fault.name; }

class FailedSheetTest : public NetworkRoadTest, public ::testing::WithParamInterface<SheetFault> {
protected:
    std::string ScannerIp() const override { return GetParam().ip; }
};

// Three duplex sheets; the front block of the second is served wrongly. Every other side
// is its own sheet's, byte for byte; the failed front answers a failure, and its back is
// either its own bytes or a failure, never the first sheet's back.
TEST_P(FailedSheetTest, AFailedFrontNeverDeliversAnotherSheetsBytes) {
    const SheetFault& param = GetParam();
    netscanner::ScannerModel& model = *model_;
    model.SetPageSize(kPageWidth, kPageHeight);
    model.SetSheets(3);
    model.SetBlockFault(3, param.fault);
    HANDLE h = OpenForDuplexJpeg();
    ASSERT_NE(nullptr, h);

    std::vector<BYTE> sides[3][2];
    DWORD status[3][2] = {};
    for (int sheet = 0; sheet < 3; ++sheet) {
        SCOPED_TRACE(sheet);
        ASSERT_EQ(0u, lib_.ObjectPosition(h, 1));
        ASSERT_EQ(0u, lib_.BeginScan(h, 1, 0, 0));
        status[sheet][0] = ReadSide(lib_, h, &sides[sheet][0]);
        lib_.EndScan(h, 0);
        status[sheet][1] = ReadSide(lib_, h, &sides[sheet][1]);
        lib_.EndScan(h, 1);
    }

    for (int sheet : {0, 2})
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(std::to_string(sheet) + (side ? " back" : " front"));
            EXPECT_EQ(kEndOfPage, status[sheet][side]);
            const std::vector<BYTE> own = model.SideBytes(sheet, side);
            ASSERT_FALSE(own.empty());
            EXPECT_TRUE(AsDelivered(own) == sides[sheet][side]);
        }
    EXPECT_NE(0u, status[1][0]);
    EXPECT_NE(kEndOfPage, status[1][0]);
    EXPECT_NE(AsDelivered(model.SideBytes(0, 1)), sides[1][1]);
    if (param.backDelivered) {
        EXPECT_EQ(kEndOfPage, status[1][1]);
        EXPECT_TRUE(AsDelivered(model.SideBytes(1, 1)) == sides[1][1]);
    } else {
        EXPECT_NE(0u, status[1][1]);
        EXPECT_NE(kEndOfPage, status[1][1]);
        EXPECT_TRUE(sides[1][1].empty());
    }
    // Every block handed over was released, and the third sheet was asked for as such.
    EXPECT_EQ(param.released, model.BlockNumbers("releaseImageBlocks"));
    EXPECT_EQ(0u, lib_.Terminate(h));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedSheetTest,
    ::testing::Values(
        SheetFault{"BodyCutShort", netscanner::BlockFault::ShortBody, true, {1, 2, 3, 4, 5, 6}, "127.0.61.1"},
        SheetFault{"BodyOfAnotherSize", netscanner::BlockFault::WrongSize, true, {1, 2, 3, 4, 5, 6}, "127.0.61.2"},
        SheetFault{"NoImageWithAnError", netscanner::BlockFault::NoImage, false, {1, 2, 3, 4}, "127.0.61.3"},
        SheetFault{"RefusedBlock", netscanner::BlockFault::ForeignUri, false, {1, 2, 3, 4, 5, 6}, "127.0.61.4"}),
    [](const ::testing::TestParamInfo<SheetFault>& info) { return std::string(info.param.name); });

}  // namespace
