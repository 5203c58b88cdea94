// The job road as the driver drives it: the device library, loaded by name and opened for
// the scan-manager pseudo model, creates QZMGRJSONCOM through the registry store; the
// window it sets becomes the job file of the next OBJECT POSITION.
#include <picojson.h>

#include <map>

#include "com/com.h"
#include "driver_shim.h"
#include "job_test_support.h"

namespace {

constexpr DWORD kHopperEmpty = 273;

class RoadTest : public jobtest::JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        link_ = LoadLibraryA("QZMGRJSONCOM.dll");
        ASSERT_NE(nullptr, link_);
        auto reg = plat::proc_cast<HRESULT (*)()>(GetProcAddress(link_, "DllRegisterServer"));
        ASSERT_NE(nullptr, reg);
        ASSERT_EQ(S_OK, reg());
        std::string why;
        ASSERT_TRUE(lib_.Load(&why)) << why;
    }
    void TearDown() override {
        if (lib_.module) FreeLibrary(lib_.module);
        if (link_) FreeLibrary(link_);
        CoUninitialize();
        JobTest::TearDown();
    }
    HMODULE link_ = nullptr;
    driver_shim::DeviceLibrary lib_;
};

TEST_F(RoadTest, DuplexWindowBecomesTheJobFile) {
    void* record = lib_.GetScannerTable(29, nullptr);
    ASSERT_NE(nullptr, record);
    const DEVICE_DESCRIPTION d = driver_shim::Description("QZMgrJson", false);
    WORD status = 0xFFFF;
    HANDLE h = lib_.Initialize(0, 0, 0, &d, 0, &status);
    ASSERT_NE(nullptr, h) << "SC_Initialize status " << status;
    EXPECT_EQ(0, status);

    // INQUIRY through the escape, answered from the job link's fixed record.
    struct {
        BYTE length;
        BYTE* data;
    } inquiry;
    BYTE standard[36] = {};
    inquiry.length = sizeof(standard);
    inquiry.data = standard;
    ASSERT_EQ(0u, lib_.Escape(0x1200, &inquiry, h));
    EXPECT_EQ("MELKORA vq-5100QZ       0500", std::string(standard + 8, standard + 36));
    EXPECT_EQ(1u, lib_.InitializeScannerTable(h, 0, record));

    lib_.SetReadPixelType(h, 2);
    const std::vector<BYTE> front = driver_shim::NetworkWindowRecord(1200, 1600, 600, 0x00);
    const std::vector<BYTE> back = driver_shim::NetworkWindowRecord(1200, 1600, 600, 0x80);
    ASSERT_EQ(0u, lib_.SetWindowSWParam(h, 1, front.data(), back.data(), 0));
    EXPECT_EQ(kHopperEmpty, lib_.ObjectPosition(h, 1));

    const std::string job = jobtest::read_windows_file(jobtest::job_file());
    picojson::value v;
    ASSERT_EQ("", picojson::parse(v, job)) << job;
    const picojson::value& sources = v.get("parameters").get("task").get("actions").get("streams").get("sources");
    EXPECT_EQ("feeder", sources.get("source").to_str());
    EXPECT_EQ("rgb24", sources.get("pixelFormats").get("pixelFormat").to_str());
    std::map<std::string, std::string> values;
    for (const picojson::value& a : sources.get("pixelFormats").get("attributes").get<picojson::array>())
        values[a.get("attribute").to_str()] = a.get("values").get("value").to_str();
    EXPECT_EQ("400", values["resolution"]);
    EXPECT_EQ("2400", values["width"]);
    EXPECT_EQ("3200", values["height"]);

    // Without the scan manager's folder the job ends in a paper jam.
    std::filesystem::remove_all(plat::map_path(jobtest::tmp_folder()));
    EXPECT_NE(kHopperEmpty, lib_.ObjectPosition(h, 1));
    EXPECT_EQ(0u, lib_.Terminate(h));
}

}  // namespace
