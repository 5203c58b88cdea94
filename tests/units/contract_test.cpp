/*
 * Checks what the host relies on in the form and face plug-ins: the record filled by their init
 * function, the descriptors it points to, and how long a module keeps its lock. Some tests load
 * the built plug-in files and find init by name, as a host does. Others call the same functions
 * linked into the test, which also lets them look at the module object. A record's size has to be
 * set before init, because init refuses a record of another size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "FaceUnits.h"
#include "FormRecognition.h"
#include "O9ipCommonTest.h"
#include "O9ipIpunit.h"
#include "support/test_root.h"
#include "unit_pages.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace {

// What one plug-in must report. The units and params lists also fix the order of the descriptors,
// since they are compared by index.
struct PluginCase {
    const char* file;
    uint32_t counts;
    uint32_t version1, version2;
    const char* logLine;
    std::vector<std::string> units;
    std::vector<uint32_t> params;
};

std::vector<PluginCase> plugins() {
    return {
        {FORM_PLUGIN, 0x40001, 2 | 2u << 16, 0 | 35u << 16, "O9ipFormRecognition initialized 2.2.0.35",
         {"From-Recogn"}, {0x2E001, 0x2E002, 0x2E003, 0x2E004}},
        {FACE_PLUGIN, 0x10002, 2 | 10u << 16, 0 | 31u << 16, "O9ipOpenSource initialized 2.10.0.31",
         {"Face-Judge", "Front-Back-Switch"}, {0x35001}},
    };
}

// Counts lines that contain the text, not occurrences, so the time or level around a message does
// not matter.
size_t count_lines(const std::string& text) {
    const auto lines = o9test::log_lines();
    return size_t(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

class UnitContract : public testsupport::RootedTest {};

TEST_F(UnitContract, InitChecksTheRecordAndDescribesThePlugin) {
    for (const PluginCase& c : plugins()) {
        SCOPED_TRACE(c.file);
        o9test::reset();
        // All mask bits are set so that the "initialized" line, counted at the end of the round,
        // is not held back by the mask.
        o9test::set_log_mask(0xFFFFFFFF);
        HMODULE m = LoadLibraryA(testsupport::from_program_folder(c.file).c_str());
        ASSERT_NE(m, nullptr);
        auto init = plat::proc_cast<int32_t (*)(IpunitInfo*)>(GetProcAddress(m, "O9ipIpunitInit"));
        ASSERT_NE(init, nullptr);
        EXPECT_EQ(init(nullptr), 35);

        IpunitInfo info;
        // The fill pattern makes a stray write visible: after a refused call the record must still
        // match its copy byte for byte, and after a good one the host's words must still hold it.
        std::memset(&info, 0xA5, sizeof(info));
        info.size = 0;
        IpunitInfo before = info;
        EXPECT_EQ(init(&info), 33);
        EXPECT_EQ(std::memcmp(&info, &before, sizeof(info)), 0);
        info.size = 72;  // the 32-bit layout's size is not this build's
        EXPECT_EQ(init(&info), 33);

        info.size = sizeof(IpunitInfo);
        EXPECT_EQ(sizeof(IpunitInfo), 88u);
        // Nothing but size has been set at this point, so init has to provide the remaining fields
        // it owns and must not read them as input.
        ASSERT_EQ(init(&info), 0);
        EXPECT_EQ(info.counts, c.counts);
        EXPECT_EQ(info.version1, c.version1);
        EXPECT_EQ(info.version2, c.version2);
        EXPECT_EQ(info.contract, 1u);
        EXPECT_EQ(info.host[0], 0xA5A5A5A5u);  // the host's words stay the host's
        ASSERT_NE(info.units, nullptr);
        ASSERT_NE(info.params, nullptr);
        ASSERT_NE(info.terminate, nullptr);
        // Stops the test on a wrong count, as the loop below would otherwise read past the
        // descriptors.
        ASSERT_EQ(info.counts & 0xFFFF, c.units.size());
        for (size_t i = 0; i < c.units.size(); ++i) {
            EXPECT_STREQ(info.units[i].shortName, c.units[i].c_str());
            EXPECT_NE(info.units[i].process, nullptr);
            EXPECT_EQ(info.units[i].paramDescriptorSize, 28u);
        }
        ASSERT_EQ(info.counts >> 16, c.params.size());
        for (size_t i = 0; i < c.params.size(); ++i) {
            EXPECT_EQ(info.params[i].id, c.params[i]);
            EXPECT_EQ(info.params[i].type, 1u);
        }
        EXPECT_EQ(info.terminate(), 0);

        // A second call fills the record again without a second "initialized" line.
        IpunitInfo again{};
        // This call follows terminate, so terminate must leave the plug-in able to be initialised
        // again, and the log line must still stand there once.
        again.size = sizeof(IpunitInfo);
        EXPECT_EQ(init(&again), 0);
        EXPECT_EQ(again.counts, c.counts);
        EXPECT_EQ(count_lines(c.logLine), 1u);
        FreeLibrary(m);
    }
}

// The plug-in files as the host loads them: from a folder of their own, where the face
// plug-in finds its settings and the form plug-in its library.
TEST_F(UnitContract, PluginFilesWorkFromTheirFolder) {
    o9test::reset();
    unittest::PluginFolder folder(root());
    // The links carry Linux library names while the loads below ask for ".o9u" files by Windows
    // path; the platform layer brings the two together.
    folder.link(testsupport::from_program_folder(FORM_PLUGIN), "libO9ipFormRecognition.so");
    folder.link(testsupport::from_program_folder(FACE_PLUGIN), "libO9ipOpenSource.so");
    folder.link(testsupport::from_program_folder(FIELDPICKER_LIB), "libFieldPicker.so");
    const std::string dictionary = root() + "/dictionary";
    std::filesystem::create_directories(dictionary);
    o9test::set_auto_profile_path(plat::unmap_path(dictionary));
    testsupport::write_file(folder.linux + "/O9ipOpenSource.ini", "[COMMON]\r\nFrontBackSwitchEN=3\r\n");
    o9test::set_unit_param(46, 0x2E001, 1);
    // The parameter is 0 on purpose: the face unit can then be switched on by nothing but the
    // settings file written above.
    o9test::set_unit_param(53, 0x35001, 0);
    const int8_t stream = 0;
    const uint32_t pipeline[2] = {0, 1};

    HMODULE form = LoadLibraryA((folder.windows + "\\O9ipFormRecognition.o9u").c_str());
    ASSERT_NE(form, nullptr);
    auto formInit = plat::proc_cast<int32_t (*)(IpunitInfo*)>(GetProcAddress(form, "O9ipIpunitInit"));
    auto deleteForm = plat::proc_cast<int32_t (*)(int32_t)>(GetProcAddress(form, "TagExt_DeleteFormID"));
    ASSERT_NE(deleteForm, nullptr);
    // Called before init, so the refusal of a bad id must not depend on an initialised plug-in. It
    // is the code 35 that init gives for a null record.
    EXPECT_EQ(deleteForm(-1), 35);
    IpunitInfo info{};
    info.size = sizeof(IpunitInfo);
    ASSERT_EQ(formInit(&info), 0);
    const O9ipPage page = unittest::make_page(unittest::page_info(0), 24, 40, 30, 300);
    o9test::set_param(page, -1, 0x2183, 1);
    EXPECT_EQ(info.units[0].process(1, page, pipeline, &stream), 0);
    // The library beside the plug-in was used: it started the empty dictionary folder,
    // and the page went the no-dictionary way.
    int32_t outcome = 0;
    EXPECT_TRUE(o9test::get_param(page, -1, 0x2983, &outcome));
    EXPECT_EQ(outcome, 1);
    EXPECT_TRUE(std::filesystem::exists(dictionary + "/extracttitle_keyword.dic"));
    EXPECT_EQ(info.terminate(), 0);
    FreeLibrary(form);

    HMODULE face = LoadLibraryA((folder.windows + "\\O9ipOpenSource.o9u").c_str());
    ASSERT_NE(face, nullptr);
    auto faceInit = plat::proc_cast<int32_t (*)(IpunitInfo*)>(GetProcAddress(face, "O9ipIpunitInit"));
    // The record is used again with its size still set. Its pointers lead into the form library,
    // already unloaded, until this init replaces them, so a failure has to end the test here.
    ASSERT_EQ(faceInit(&info), 0);
    // Switched on by the settings file although the unit parameter is 0: the front page waits.
    EXPECT_EQ(info.units[1].process(1, page, pipeline, &stream), 4);
    FreeLibrary(face);
}

TEST_F(UnitContract, DescriptorsCarryTheHostsNumbers) {
    IpunitInfo info{};
    info.size = sizeof(IpunitInfo);
    ASSERT_EQ(formunit::IpunitInit(&info), 0);
    EXPECT_EQ(info.units[0].unitId, 46);
    EXPECT_EQ(info.units[0].unitNumber, 92733);
    EXPECT_EQ(info.units[0].flags, 0x100u);
    // Index 3 is the parameter 0x2E004, by the order checked in the first test; its range is 1 to
    // 5.
    EXPECT_EQ(info.params[3].minimum, 1);
    EXPECT_EQ(info.params[3].maximum, 5);
    EXPECT_EQ(info.params[0].extra, 0u);
    IpunitInfo face{};
    face.size = sizeof(IpunitInfo);
    ASSERT_EQ(faceunit::IpunitInit(&face), 0);
    // 46 and 53 are the unit ids under which the tests set unit parameters, so a change here would
    // cut the units off from their settings.
    EXPECT_EQ(face.units[0].unitId, 53);
    EXPECT_EQ(face.units[0].unitNumber, 92778);
    EXPECT_EQ(face.units[1].unitNumber, 92794);
    EXPECT_EQ(face.units[1].flags, 0x101u);
    EXPECT_EQ(face.params[0].maximum, 3);
    EXPECT_EQ(face.params[0].extra, 7u);
}

TEST_F(UnitContract, LockComesWithTheFirstInitAndGoesWithTheLastDetach) {
    // Needs a module with no attaches and no lock at the start. Attaches are counted, and the path
    // of the first one stays in force for the later one.
    ipunit::UnitModule& m = formunit::g_module;
    formunit::AttachModule("C:\\units\\O9ipFormRecognition.o9u");
    formunit::AttachModule("C:\\other\\O9ipFormRecognition.o9u");
    EXPECT_EQ(m.attach_count(), 2);
    EXPECT_EQ(m.module_path(), "C:\\units\\O9ipFormRecognition.o9u");
    EXPECT_EQ(m.folder(), "C:\\units");
    EXPECT_FALSE(m.has_lock());
    IpunitInfo info{};
    info.size = 0;
    // The size is checked before the lock is made, so a refused call leaves nothing behind to
    // release.
    EXPECT_EQ(formunit::IpunitInit(&info), 33);
    EXPECT_FALSE(m.has_lock());
    info.size = sizeof(IpunitInfo);
    EXPECT_EQ(formunit::IpunitInit(&info), 0);
    EXPECT_TRUE(m.has_lock());
    // One of two attaches is left after this, so the lock must survive it; the next detach brings
    // the count to 0 and ends it.
    formunit::DetachModule();
    EXPECT_TRUE(m.has_lock());
    formunit::DetachModule();
    EXPECT_FALSE(m.has_lock());
    EXPECT_EQ(m.attach_count(), 0);
}

TEST_F(UnitContract, BothPluginsGive34WhenTheLockCannotBeAllocated) {
    IpunitInfo info{};
    info.size = sizeof(IpunitInfo);
    // The failure is good for one allocation: the first init gives 34 and takes no lock, and the
    // same call repeated succeeds with the same record.
    formunit::g_module.fail_next_lock_allocation();
    EXPECT_EQ(formunit::IpunitInit(&info), 34);
    EXPECT_FALSE(formunit::g_module.has_lock());
    EXPECT_EQ(formunit::IpunitInit(&info), 0);
    EXPECT_TRUE(formunit::g_module.has_lock());
    faceunit::g_module.fail_next_lock_allocation();
    EXPECT_EQ(faceunit::IpunitInit(&info), 34);
    // Still 0 after the failed init: the plug-in does not load its own file until it has its lock.
    EXPECT_EQ(faceunit::SelfLoads(), 0);
    EXPECT_EQ(faceunit::IpunitInit(&info), 0);
    EXPECT_TRUE(faceunit::g_module.has_lock());
}

TEST_F(UnitContract, FolderSetUpMakesTheHostLogFolders) {
    formunit::AttachModule("C:\\units\\O9ipFormRecognition.o9u");
    // The returned path is dropped; asking for the folder is the step that matters before the log
    // directory is checked.
    formunit::g_module.folder();
    EXPECT_TRUE(std::filesystem::is_directory(plat::local_appdata_folder() + "/Omnix/Log"));
}

}  // namespace
