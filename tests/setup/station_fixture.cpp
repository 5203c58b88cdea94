/*
 * Builds a station under the test's root before each test and clears it away afterwards. The root
 * comes first in SetUp, since the folders made next are mapped into it; the common library's fake
 * can be linked once its folder exists. The path helpers turn the program's Windows paths into
 * Linux ones, and the file helpers work on those. The device list and the message boxes are kept
 * by the platform layer, not by the fixture object, so they are cleared explicitly.
 */
#include "station_fixture.h"

#include <filesystem>
#include <fstream>

#include "FakeDriverState.h"
#include "StationFakeState.h"
#include "sti/sti.h"
#include "ui/messages.h"
#include "ui/ui.h"
#include "win32/paths.h"
#include "win32/strings.h"

namespace fs = std::filesystem;

void StationTest::SetUp() {
    RootedTest::SetUp();
    wqtw::ResetState();
    wqtw::SetProgramPath("C:\\Prog\\WQTWMKOX.exe");
    fs::create_directories(prog());
    fs::create_directories(ds());
    fs::create_directories(driver());
    link_fake("libo9DCmn.so", prog());
    twainfake::WriteSetting("o9DCmn", "Folder", "C:\\DriverSettings");
    plat::sti_clear_system_devices();
    plat::ui_clear_message_boxes();
}

void StationTest::TearDown() {
    // The run is ended before the root is torn down, while its folders and fakes are still there.
    wqtw::FinishRun();
    plat::sti_clear_system_devices();
    plat::sti_set_device_list_failure(0, S_OK);
    RootedTest::TearDown();
}

std::string StationTest::prog(const std::string& file) const { return plat::map_path("C:\\Prog\\" + file); }
std::string StationTest::ds(const std::string& file) const { return plat::map_path(wqtw::DataSourceFolder() + file); }
std::string StationTest::driver(const std::string& file) const {
    return plat::map_path("C:\\DriverSettings\\" + file);
}
bool StationTest::exists(const std::string& p) const { return fs::exists(p); }
void StationTest::touch(const std::string& p, const std::string& bytes) const { testsupport::write_file(p, bytes); }

void StationTest::link_fake(const std::string& file, const std::string& folder) const {
    // create_symlink throws when the link already exists, so a test can link a fake into a folder
    // once.
    fs::create_symlink(fs::path(testsupport::from_program_folder(STATION_FAKES_FOLDER)) / file, fs::path(folder) / file);
}

void StationTest::add_device(const std::string& internalName, const std::string& vendor,
                             const std::string& description, const std::string& localName, bool twainDS) const {
    plat::StiSystemDevice d;
    d.internalName = plat::utf8_to_utf16(internalName);
    d.vendor = plat::utf8_to_utf16(vendor);
    d.description = plat::utf8_to_utf16(description);
    d.localName = plat::utf8_to_utf16(localName);
    // With twainDS false the value is absent, not empty.
    if (twainDS) d.values.push_back({u"TwainDS", u"Wqoxwrap.ds"});
    plat::sti_add_system_device(d);
}

void StationTest::install_bridge() const {
    touch(ds("WQTWMKOX.exe"));
    link_fake("libWQSTMKOX.so", ds());
}

std::string StationTest::messages_text() const {
    std::string all;
    // The bar ends each text, so one box gives "text|" and none gives an empty string.
    for (const auto& b : plat::ui_message_boxes()) all += b.text + "|";
    return all;
}
