// The service bridge against the fake service, direct file work without it, and the
// wrapper table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "StationFakeState.h"
#include "station_fixture.h"
#include "win32/clock.h"
#include "win32/debug.h"
#include "win32/filemap.h"
#include "win32/handles.h"
#include "win32/strings.h"

namespace {

class BridgeTest : public StationTest {
protected:
    // The fakes share one journal, so the first field picks out the service's lines; the empty
    // check must come first because l[0] needs an element. Earlier requests stay in the journal,
    // so counts grow through a test.
    std::vector<std::vector<std::string>> service_lines() {
        std::vector<std::vector<std::string>> lines;
        for (auto& l : stationfake::ReadJournal())
            if (!l.empty() && l[0] == "service") lines.push_back(l);
        return lines;
    }
};

TEST_F(BridgeTest, CopySendsBothNamesAndWaitsForTheService) {
    install_bridge();
    touch(ds("Wqoxwrap.wrp"), "wrapper");
    ASSERT_TRUE(wqtw::BridgeSetUp());
    EXPECT_TRUE(wqtw::BridgeActive());
    const std::string folder = wqtw::DataSourceFolder();
    EXPECT_EQ(wqtw::BridgeCopy(folder + "Wqoxwrap.wrp", folder + "Wqox0502.ds", TRUE), TRUE);
    // Done by the service before the request returned.
    const auto lines = service_lines();
    ASSERT_EQ(lines.size(), 1u);
    // Both paths go in with their folder, but the service gets bare file names.
    EXPECT_EQ(lines[0], (std::vector<std::string>{"service", "copy", "Wqoxwrap.wrp", "Wqox0502.ds"}));
    EXPECT_EQ(testsupport::read_file(ds("Wqox0502.ds")), "wrapper");

    EXPECT_EQ(wqtw::BridgeDelete(folder + "Wqox0502.ds"), TRUE);
    // A delete has one name and puts it in both name fields.
    EXPECT_EQ(service_lines().back(), (std::vector<std::string>{"service", "delete", "Wqox0502.ds", "Wqox0502.ds"}));
    EXPECT_FALSE(exists(ds("Wqox0502.ds")));
}

TEST_F(BridgeTest, RegistrationFillsBothMappingsWithTheFlag) {
    install_bridge();
    ASSERT_TRUE(wqtw::BridgeSetUp());
    // The arguments are product name, number, local name and flag, while the journal shows the
    // number first. The flag travels in the second mapping, so its field reads "-" in the next
    // test, where that mapping is absent.
    EXPECT_EQ(wqtw::BridgeRegister("Tavolin IP vq-5100QZ", "0001", "vq-5100QZ", 1), TRUE);
    EXPECT_EQ(wqtw::BridgeRegister("MELKORA x", "0002", "x", 0), TRUE);
    const auto lines = service_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"service", "register", "0001", "Tavolin IP vq-5100QZ", "vq-5100QZ", "1"}));
    EXPECT_EQ(lines[1][5], "0");
}

TEST_F(BridgeTest, SecondRegistrationMappingIsOptional) {
    stationfake::WriteSetting("WQSTMKOX", "WithDS2", "0");
    install_bridge();
    ASSERT_TRUE(wqtw::BridgeSetUp());
    EXPECT_EQ(wqtw::BridgeRegister("P", "0001", "L", 1), TRUE);
    EXPECT_EQ(service_lines().at(0).at(5), "-");
}

TEST_F(BridgeTest, PassRegistersAndCopiesThroughTheService) {
    install_bridge();
    touch(prog("oxScanner.id"), "5,vq-5100QZ\n");
    touch(ds("oxScanner.id"));
    touch(ds("Wqoxwrap.wrp"), "wrapper");
    touch(prog("WQTWMKOX.ini"), "[Sti]\nmode=1\n");
    // The tail of the internal name, 0007, becomes the registered number. The local name is sent
    // whole and also follows "Tavolin IP " in the product name. Its #3 means index 2, so model 5
    // ends up as Wqox0502.ds.
    add_device("{6BDD1FC6-810F}\\0007", "MELKORA", "vq-5100QZ", "vq-5100QZ #3");
    ASSERT_TRUE(wqtw::BridgeSetUp());
    wqtw::PrepareRun("Reconstruct");
    EXPECT_EQ(wqtw::WqtwReconstruct(), 1);
    const auto lines = service_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"service", "register", "0007", "Tavolin IP vq-5100QZ #3",
                                                  "vq-5100QZ #3", "1"}));
    EXPECT_EQ(lines[1][1], "copy");
    EXPECT_TRUE(exists(ds("Wqox0502.ds")));
}

TEST_F(BridgeTest, WithoutTheServiceProgramFilesAreHandledDirectly) {
    link_fake("libWQSTMKOX.so", ds());  // the library alone is not enough
    touch(ds("Wqoxwrap.wrp"), "wrapper");
    EXPECT_FALSE(wqtw::BridgeSetUp());
    EXPECT_FALSE(wqtw::BridgeActive());
    const std::string folder = wqtw::DataSourceFolder();
    EXPECT_EQ(wqtw::BridgeCopy(folder + "Wqoxwrap.wrp", folder + "Wqox0502.ds", TRUE), TRUE);
    EXPECT_EQ(testsupport::read_file(ds("Wqox0502.ds")), "wrapper");
    // The third argument makes an existing target an error, as in CopyFile, so the same copy is
    // refused the second time.
    EXPECT_EQ(wqtw::BridgeCopy(folder + "Wqoxwrap.wrp", folder + "Wqox0502.ds", TRUE), FALSE);
    EXPECT_EQ(wqtw::BridgeDelete(folder + "Wqox0502.ds"), TRUE);
    EXPECT_FALSE(exists(ds("Wqox0502.ds")));
    // Files can be handled without the service, but registration has no direct way and fails.
    EXPECT_EQ(wqtw::BridgeRegister("P", "0001", "L", 0), FALSE);
    EXPECT_TRUE(service_lines().empty());
}

TEST_F(BridgeTest, ServiceThatNeverCompletesFailsEachRequestAfterTenSeconds) {
    // A guard object, so that the clock goes back to real time even when an ASSERT leaves the test
    // early.
    struct VirtualClock {
        VirtualClock() { plat::clock_set_virtual(true); }
        ~VirtualClock() { plat::clock_set_virtual(false); }
    } clock;
    stationfake::WriteSetting("WQSTMKOX", "Complete", "0");
    install_bridge();
    touch(ds("Wqoxwrap.wrp"), "wrapper");
    ASSERT_TRUE(wqtw::BridgeSetUp());
    plat::debug_output_clear();
    const std::string folder = wqtw::DataSourceFolder();
    struct Request {
        const char* name;
        std::function<BOOL()> post;
    };
    // Each request is paired with the name that must turn up in its timeout message; copy and
    // delete wait under different names. The lambdas hold folder by reference, and it outlives
    // them.
    const Request requests[] = {
        {"Global\\WQTWMKOX_RegTwainDSChange0", [] { return wqtw::BridgeRegister("P", "0001", "L", 0); }},
        {"Global\\WQTWMKOX_DeviceChange1", [&] { return wqtw::BridgeDelete(folder + "Wqox0502.ds"); }},
        {"Global\\WQTWMKOX_DeviceChange0",
         [&] { return wqtw::BridgeCopy(folder + "Wqoxwrap.wrp", folder + "Wqox0502.ds", TRUE); }},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.name);
        // Reading the clock again for each request shows that each one uses up its own ten
        // seconds. The upper bound would catch a request that waited twice.
        const ULONGLONG before = plat::clock_now_ms();
        EXPECT_EQ(r.post(), FALSE);
        EXPECT_GE(plat::clock_now_ms() - before, 10000u);
        EXPECT_LT(plat::clock_now_ms() - before, 11000u);
        const auto lines = plat::debug_output();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(r.name), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("not completed"), std::string::npos) << lines.back();
    }
}

TEST_F(BridgeTest, NamesLongerThanTheirFieldAreNotSent) {
    install_bridge();
    ASSERT_TRUE(wqtw::BridgeSetUp());
    const std::string folder = wqtw::DataSourceFolder();
    // The limit applies to the name after the folder. 63 characters and the terminating zero fill
    // 64 bytes; with 64 characters there is no room for the zero, and the request is refused
    // rather than cut short.
    const std::string longName(64, 'a');
    EXPECT_EQ(wqtw::BridgeDelete(folder + longName), FALSE);
    EXPECT_EQ(wqtw::BridgeRegister(longName, "0001", "L", 0), FALSE);
    // No such file was made, so TRUE means that the request was carried through, not that a file
    // was removed. It is also the one line in the journal.
    EXPECT_EQ(wqtw::BridgeDelete(folder + std::string(63, 'b')), TRUE);
    EXPECT_EQ(service_lines().size(), 1u);
}

TEST_F(BridgeTest, MissingServiceObjectsReportZero) {
    install_bridge();
    stationfake::WriteSetting("WQSTMKOX", "OpenResult", "0");
    ASSERT_TRUE(wqtw::BridgeSetUp());  // Open answered 0: the service was not started
    const std::string folder = wqtw::DataSourceFolder();
    EXPECT_EQ(wqtw::BridgeDelete(folder + "Wqox0502.ds"), FALSE);
    // Copy starts the service on an Open of 0.
    touch(ds("Wqoxwrap.wrp"));
    EXPECT_EQ(wqtw::BridgeCopy(folder + "Wqoxwrap.wrp", folder + "Wqox0502.ds", TRUE), TRUE);
}

TEST_F(BridgeTest, WrapperTableLayout) {
    BYTE* table = wqtw::CreateWrapperTable("Prog");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(wqtw::CreateWrapperTable("Prog"), table);
    const std::u16string name = plat::utf8_to_utf16("Prog_Sctbl");
    // Opened by name, as another process would do it, to show that the table is shared memory.
    HANDLE h = OpenFileMappingW(FILE_MAP_READ, FALSE, reinterpret_cast<LPCWSTR>(name.c_str()));
    ASSERT_NE(h, nullptr);
    // The size is 4 bytes of HEAD, 100 slots of two bytes and 4 bytes of TAIL, which puts TAIL at
    // 4 + 200 = 204. An empty slot reads 0xFFFF because 0 is a valid device index.
    auto* view = static_cast<const BYTE*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 208));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, "HEAD", 4), 0);
    for (int slot = 0; slot < 100; ++slot) EXPECT_EQ(wqtw::WrapperSlot(view, slot), 0xFFFF) << slot;
    EXPECT_EQ(std::memcmp(view + 204, "TAIL", 4), 0);
    UnmapViewOfFile(view);
    CloseHandle(h);
}

TEST_F(BridgeTest, WrapperModeStartInstallsTheFixedNames) {
    // The names are parted by a colon, and each becomes a .ds copy of Fixed.wrp in the program
    // folder. First.ds starts as "old" to show that an existing file is replaced here, unlike in
    // the reconstruction pass.
    touch(driver("wqoxtwinGui.ini"), "[Wrapper]\nMode=1\nFixedDSNames_Prog=First:Second\n");
    touch(prog("Fixed.wrp"), "fixed");
    touch(prog("First.ds"), "old");
    wqtw::PrepareRun("Reconstruct");
    ASSERT_TRUE(wqtw::SetUpWrapperMode());
    EXPECT_NE(wqtw::St().wrapperTable, nullptr);
    EXPECT_EQ(testsupport::read_file(prog("First.ds")), "fixed");
    EXPECT_EQ(testsupport::read_file(prog("Second.ds")), "fixed");
}

}  // namespace
