// The reconstruction pass over a fake device list: which data-source files it makes,
// deletes and keeps, and where it stops.
#include <gtest/gtest.h>

#include <filesystem>

#include "sti/sti.h"
#include "StationFakeState.h"
#include "station_fixture.h"
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/paths.h"
#include "win32/sync.h"

namespace {

class ReconstructionTest : public StationTest {
protected:
    // The base SetUp goes first because it resets the state and makes the folders. PrepareRun
    // reads the settings, so a test that writes an ini file later must call it again.
    void SetUp() override {
        StationTest::SetUp();
        // A line holds a number, a model name and optional suffixes parted by semicolons. The
        // number gives the first two digits of a file name, the device index the last two. The
        // copy in the data-source folder holds just "x", so the models come from this one.
        touch(prog("oxScanner.id"), "; model ids\n5,vq-5100QZ\n7,Other Scanner\n9,vq-9000,A;B\n");
        touch(ds("oxScanner.id"));
        touch(ds("Wqoxwrap.wrp"), "wrapper");
        wqtw::PrepareRun("Reconstruct");
    }
    void standard_devices() {
        // Two devices have accepted vendors, the third does not. "#3" means index 2 and a name
        // without "#" index 0, so model 5 gives Wqox0502.ds and Wqox0500.ds.
        add_device("{6BDD1FC6}\\0001", "MELKORA", "vq-5100QZ", "vq-5100QZ #3");
        add_device("{6BDD1FC6}\\0002", "KVX Limited", "vq-5100QZ", "vq-5100QZ");
        add_device("{6BDD1FC6}\\0003", "Acme Imaging", "Other Scanner", "Other Scanner");
    }
};

TEST_F(ReconstructionTest, MakerDevicesGetFilesOthersGoIndex99Stays) {
    standard_devices();
    touch(ds("Wqox0700.ds"));  // the other vendor's model
    // No device has model 3 and the list does not name it; the index 99 alone keeps this file.
    touch(ds("Wqox0399.ds"));
    touch(ds("Notes.ds"));     // no family: deleted too
    EXPECT_EQ(wqtw::Reconstruct(), 2);
    EXPECT_TRUE(exists(ds("Wqox0502.ds")));
    EXPECT_EQ(testsupport::read_file(ds("Wqox0502.ds")), "wrapper");
    EXPECT_TRUE(exists(ds("Wqox0500.ds")));
    EXPECT_FALSE(exists(ds("Wqox0700.ds")));
    EXPECT_TRUE(exists(ds("Wqox0399.ds")));
    EXPECT_FALSE(exists(ds("Notes.ds")));
}

TEST_F(ReconstructionTest, ExistingWantedFileIsNotOverwritten) {
    standard_devices();
    touch(ds("Wqox0502.ds"), "installed");
    wqtw::Reconstruct();
    EXPECT_EQ(testsupport::read_file(ds("Wqox0502.ds")), "installed");
}

TEST_F(ReconstructionTest, UnreadableTwainDSEndsThePassBeforeAnyFileIsTouched) {
    add_device("{6BDD1FC6}\\0001", "MELKORA", "vq-5100QZ", "vq-5100QZ #3");
    add_device("{6BDD1FC6}\\0002", "MELKORA", "vq-5100QZ", "vq-5100QZ #2", false);
    touch(ds("Wqox0700.ds"));
    // The first device was counted before the missing TwainDS of the second stopped the pass.
    // Files are dealt with after the list has been read, so the unwanted one stays and the wanted
    // one is not made.
    EXPECT_EQ(wqtw::Reconstruct(), 1);  // the devices counted so far
    EXPECT_TRUE(exists(ds("Wqox0700.ds")));
    EXPECT_FALSE(exists(ds("Wqox0502.ds")));
}

TEST_F(ReconstructionTest, DeviceListFailingTwiceChangesNothing) {
    // On the virtual clock the pause before the second request costs no real time.
    plat::clock_set_virtual(true);
    plat::sti_set_device_list_failure(2, E_FAIL);
    touch(ds("Wqox0700.ds"));
    touch(ds("Wqox0502.ds"));
    const ULONGLONG before = plat::clock_now_ms();
    EXPECT_EQ(wqtw::Reconstruct(), 0);
    EXPECT_GE(plat::clock_now_ms() - before, 5000u);  // asked again after 5 s
    EXPECT_TRUE(exists(ds("Wqox0700.ds")));
    EXPECT_TRUE(exists(ds("Wqox0502.ds")));
}

TEST_F(ReconstructionTest, DeviceListFailingOnceIsAskedAgain) {
    plat::clock_set_virtual(true);
    plat::sti_set_device_list_failure(1, E_FAIL);
    standard_devices();
    EXPECT_EQ(wqtw::Reconstruct(), 2);
    EXPECT_TRUE(exists(ds("Wqox0502.ds")));
}

TEST_F(ReconstructionTest, StillImageMissingChangesNothing) {
    plat::sti_set_create_failure(E_FAIL);
    touch(ds("Wqox0700.ds"));
    EXPECT_EQ(wqtw::Reconstruct(), 0);
    // StationTest::TearDown puts back the device-list failure but not this one, so the test does
    // it.
    plat::sti_set_create_failure(S_OK);
    EXPECT_TRUE(exists(ds("Wqox0700.ds")));
}

TEST_F(ReconstructionTest, SuffixesDecideTheModelsSupport) {
    add_device("{6BDD1FC6}\\0001", "MELKORA", "vq-9000", "vq-9000");
    touch(ds("WqScanner_A.ini"), "[SupportScanner]\nvq-9000=0\n");
    touch(ds("WqScanner_B.ini"), "[SupportScanner]\nother=1\n");
    // Model 9 lists the suffixes A and B. A's file says 0 and B's does not name the model, so
    // neither supports it and the device is not counted.
    EXPECT_EQ(wqtw::Reconstruct(), 0);
    EXPECT_FALSE(exists(ds("Wqox0900.ds")));

    touch(ds("WqScanner_B.ini"), "[SupportScanner]\nvq-9000=1\n");
    EXPECT_EQ(wqtw::SelectSuffix("A;B", "vq-9000"), "B");
    EXPECT_EQ(wqtw::Reconstruct(), 1);
    EXPECT_TRUE(exists(ds("Wqox0900.ds")));
}

TEST_F(ReconstructionTest, WqtwFamilyTakesTheSuffixedWrapper) {
    touch(prog("WQTWMKOX.ini"), "[Env]\nDSMask=1\n");
    // SetUp prepared the run before this ini file existed, so the settings are read again. DSMask
    // 1 selects the Wqtw family in place of Wqox, and "#2" means index 1, hence Wqtw0901.ds.
    wqtw::PrepareRun("Reconstruct");
    touch(ds("WqScanner_B.ini"), "[SupportScanner]\nvq-9000=1\n");
    touch(ds("Wqtw32_B.wrp"), "suffixed");
    add_device("{6BDD1FC6}\\0001", "MELKORA", "vq-9000", "vq-9000 #2");
    EXPECT_EQ(wqtw::Reconstruct(), 1);
    EXPECT_EQ(testsupport::read_file(ds("Wqtw0901.ds")), "suffixed");
    EXPECT_FALSE(exists(ds("Wqox0901.ds")));
}

TEST_F(ReconstructionTest, ScannerNameFilterLeavesItsDeviceOut) {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    std::filesystem::create_directories(plat::map_path(system));
    link_fake("libWqIsWcmn.so", plat::map_path(system));
    // The capital V shows that the comparison with the local name ignores case. The other device
    // of the same model still counts.
    stationfake::WriteSetting("WqIsWcmn", "Name", "VQ-5100QZ #3");
    standard_devices();
    EXPECT_EQ(wqtw::Reconstruct(), 1);
    EXPECT_FALSE(exists(ds("Wqox0502.ds")));
    EXPECT_TRUE(exists(ds("Wqox0500.ds")));
}

TEST_F(ReconstructionTest, WrapperModeFillsTheTableInsteadOfFiles) {
    // Set after SetUp's PrepareRun, which takes the mode from the driver's settings and would
    // overwrite it.
    wqtw::St().wrapperMode = 1;
    BYTE* table = wqtw::CreateWrapperTable("Prog");
    ASSERT_NE(table, nullptr);
    wqtw::SetWrapperSlot(table, 40, 3);
    standard_devices();
    EXPECT_EQ(wqtw::Reconstruct(), 2);
    EXPECT_EQ(wqtw::WrapperSlot(table, 40), 0xFFFF);
    // Both devices are model 5 and share this slot, which holds one index: 2 from "#3" or 0 from
    // the plain name. The test accepts either. Slot 40 is emptied because no device has that
    // model.
    const WORD slot5 = wqtw::WrapperSlot(table, 5);
    EXPECT_TRUE(slot5 == 0 || slot5 == 2);
    EXPECT_FALSE(exists(ds("Wqox0502.ds")));
}

TEST(DeviceIndex, FollowsTheNumberAfterTheHash) {
    // The index is the number after "#" less one, so "#12" gives 11. A missing "#", a missing
    // number and "#0" give 0 rather than a negative index.
    const std::pair<const char*, int> cases[] = {
        {"vq-5100QZ", 0}, {"vq-5100QZ #3", 2}, {"vq-5100QZ #2", 1}, {"vq-5100QZ #0", 0}, {"vq #x", 0}, {"#12", 11}};
    for (const auto& [name, index] : cases) EXPECT_EQ(wqtw::DeviceIndexOf(name), index) << name;
}

TEST(ProductNames, FollowTheNameModeAndTheScanPrefix) {
    EXPECT_EQ(wqtw::ProductName(0, "vq-5100QZ"), "Tavolin IP vq-5100QZ");
    EXPECT_EQ(wqtw::ProductName(0, "Old Model"), "Tavolin IP Old Model");
    // In mode 1 a name starting with ScanA loses its first nine characters, which leaves Body.
    // ScanZ does not match, so that name stays whole.
    EXPECT_EQ(wqtw::ProductName(1, "ScanAxxxxBody"), "Tavolin IP Body");
    EXPECT_EQ(wqtw::ProductName(1, "ScanZxxxxBody"), "Tavolin IP ScanZxxxxBody");
    EXPECT_EQ(wqtw::ProductName(2, "ScanAxxxxBody"), "MELKORA ScanAxxxxBody");
    EXPECT_EQ(wqtw::ProductName(1, "ScanA"), "Tavolin IP ");  // shorter than ten: nothing read past it
    EXPECT_EQ(wqtw::ProductName(3, "vq-5100QZ"), "");
    // While the older setup runs, devices outside the current families keep the older name.
    HANDLE setup = CreateMutexA(nullptr, FALSE, "WqtwSetupMutexObject");
    EXPECT_EQ(wqtw::ProductName(0, "Old Model"), "MELKORA Old Model");
    EXPECT_EQ(wqtw::ProductName(0, "vq-5100QZ"), "Tavolin IP vq-5100QZ");
    CloseHandle(setup);
}

}  // namespace
