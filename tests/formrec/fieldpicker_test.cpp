// Settings, log and the six exports: the deliverable loaded from a fresh folder, and the
// settings reader and log writer of the static library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FieldPicker.h"
#include "formrec_support.h"
#include "win32/paths.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempRoot;
using testsupport::write_file;

namespace fptest {

// The Omnix folder is made here because the log folder is not created when its parent is absent.
// The settings file goes beside the library path passed to InitLogFor, and must be on disk before
// that call. Only the path is passed; no copy of the library is placed there. The constructor
// starts the log, so a test using it ends with TermLog.
LogSetup::LogSetup(const TempRoot& root, uint32_t mask, const std::string& ini) {
    fs::create_directories(root.path() + "/lib");
    if (!ini.empty()) write_file(root.path() + "/lib/FieldPicker.ini", ini);
    fs::create_directories(plat::local_appdata_folder() + "/Omnix");
    logFolder = plat::local_appdata_folder() + "/Omnix/FieldPicker";
    InitLogLock();
    InitLogFor(plat::unmap_path(root.path() + "/lib/libFieldPicker.so"), mask);
}

std::string LogSetup::log() const { return read_file(logFolder + "/FieldPicker.log"); }

std::string LogSetup::page_folder(uint32_t page) const {
    // Sixteen bytes hold "/img_" and the page number as at least two hex digits: page 0x1234 has
    // number 0x12, so the folder is "/img_12".
    char name[16];
    snprintf(name, sizeof name, "/img_%02X", fp_page_number(page));
    return logFolder + name;
}

}  // namespace fptest

namespace {

// Splits at line feeds and drops them. A closing line feed adds no empty entry, so the size of the
// result is the number of lines written, and an empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A copy of the deliverable in <root>/<folder>, loaded on its own.
class LoadedLibrary {
public:
    // Each copy has a path of its own, so dlopen loads a new image with its own globals instead of
    // returning one that is already loaded. The dictionary folder starts empty, which makes the
    // first initialisation return 1. The settings file is written before the load, so it is in
    // place whenever the library looks for it.
    LoadedLibrary(const TempRoot& root, const std::string& folder, const std::string& ini = "") {
        dir_ = root.path() + "/" + folder;
        fs::create_directories(dir_);
        fs::copy_file(testsupport::from_program_folder(FIELDPICKER_LIB), dir_ + "/libFieldPicker.so");
        fs::create_directories(root.path() + "/dic");
        dic_ = plat::unmap_path(root.path() + "/dic");
        if (!ini.empty()) write_file(dir_ + "/FieldPicker.ini", ini);
        fs::create_directories(plat::local_appdata_folder() + "/Omnix");
        // RTLD_NOW makes an unresolved symbol fail here, where dlerror can report it, rather than
        // at the first call. RTLD_LOCAL keeps the copy's symbols from resolving references in
        // libraries loaded later.
        handle_ = dlopen((dir_ + "/libFieldPicker.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(nullptr, handle_) << dlerror();
    }
    ~LoadedLibrary() {
        // A host finalises before it lets the library go.
        LogContext c{0, 0, 0};
        // Finalising goes through dlsym on the handle, so it has to come before dlclose. A test
        // that has already finalised gets a second call here, which must do no harm.
        if (handle_) finalize(&c), dlclose(handle_);
    }
    // Gives null for a name the library does not export. F is not checked against the real
    // signature, so the caller must name the matching type.
    template <class F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    std::string log() const { return read_file(log_folder() + "/FieldPicker.log"); }
    std::string log_folder() const { return plat::local_appdata_folder() + "/Omnix/FieldPicker"; }

    int32_t initialize(LogContext* c) { return entry<V7kTagExt_Initialize_t>("V7kTagExt_Initialize")(c, dic_.c_str()); }
    // Passes no page, so the result is -1 both before and after initialisation. The tests call it
    // for what it leaves in the log folder, not for a recognition.
    int32_t get_tag(LogContext* c) {
        int32_t judge = 0;
        double certainty = 0;
        TagInfo tag{};
        return entry<V7kTagExt_GetTag_t>("V7kTagExt_GetTag")(nullptr, &judge, &certainty, &tag, c, 1, 2);
    }
    int32_t finalize(LogContext* c) { return entry<V7kTagExt_Finalize_t>("V7kTagExt_Finalize")(c); }

private:
    std::string dir_, dic_;
    void* handle_ = nullptr;
};

class FieldPicker : public testsupport::RootedTest {};

TEST_F(FieldPicker, ExportsItsSixEntriesAndReportsInitialisation) {
    TempRoot root;
    LoadedLibrary lib(root, "a");
    for (const char* name : {"V7kTagExt_Initialize", "V7kTagExt_GetTag", "V7kTagExt_AddForm", "V7kTagExt_DeleteDicItem",
                             "V7kTagExt_Finalize", "V7kTagExt_SetLanguage"})
        EXPECT_NE(nullptr, lib.entry<void*>(name)) << name;
    // A name outside the six must not resolve.
    EXPECT_EQ(nullptr, lib.entry<void*>("LabelComponents"));
    auto setLanguage = lib.entry<V7kTagExt_SetLanguage_t>("V7kTagExt_SetLanguage");
    LogContext ctx{0, 0x100, 1};
    // SetLanguage serves as a probe of the state: -1 before initialisation, 0 while initialised
    // and -1 again after finalising.
    EXPECT_EQ(-1, setLanguage(0, 1));
    EXPECT_EQ(-1, lib.get_tag(&ctx));
    lib.initialize(&ctx);
    EXPECT_EQ(0, setLanguage(0, 1));
    EXPECT_EQ(0, lib.finalize(&ctx));
    EXPECT_EQ(-1, setLanguage(0, 1));
}

TEST_F(FieldPicker, LinesCarryPageAndThreadThenTheText) {
    TempRoot root;
    LoadedLibrary lib(root, "b");
    LogContext ctx{0x4, 0x1234, 0x5};
    lib.initialize(&ctx);
    const auto lines = lines_of(lib.log());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(0u, lines[0].find("--[LogStart]--[")) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find("]--[LogMode = 0x00000004]"));
    // The page is padded to eight hex digits and the thread to four. The header line comes first,
    // so the first entry is at index 1.
    EXPECT_EQ("0x00001234:0x0005:in  - V7kTagExt_Initialize", lines[1]);
    lib.finalize(&ctx);
    const size_t before = lib.log().size();
    lib.get_tag(&ctx);  // nothing is written after finalising
    EXPECT_EQ(before, lib.log().size());
}

// The caller sets all 32 bits, so a line or page folder that slipped through would show. The value
// -1 therefore means silence, not a mask with every bit set.
TEST_F(FieldPicker, LogModeMinusOneSilencesAnyCallerMask) {
    TempRoot root;
    LoadedLibrary lib(root, "c", "[Common]\nO9LogMode=-1\n");
    LogContext ctx{0xFFFFFFFF, 0x1234, 1};
    lib.initialize(&ctx);
    lib.get_tag(&ctx);
    EXPECT_FALSE(fs::exists(lib.log_folder() + "/FieldPicker.log"));
    EXPECT_FALSE(fs::exists(lib.log_folder() + "/img_12"));
}

// The caller's mask is 0, so the 4 in the header can only come from the settings file. The section
// is spelled in capitals here, which shows that its case does not matter.
TEST_F(FieldPicker, LogModeReplacesTheCallerMask) {
    TempRoot root;
    LoadedLibrary lib(root, "d", "[COMMON]\nO9LogMode=4\n");
    LogContext ctx{0, 0x1234, 1};
    lib.initialize(&ctx);
    EXPECT_NE(std::string::npos, lib.log().find("[LogMode = 0x00000004]"));
}

TEST_F(FieldPicker, TimingBitAloneWritesNothing) {
    TempRoot root;
    LoadedLibrary lib(root, "e");
    LogContext ctx{0x1000, 0x1234, 1};
    lib.initialize(&ctx);
    lib.get_tag(&ctx);
    // Checks the folder rather than the log file: not even the folder may appear.
    EXPECT_FALSE(fs::exists(lib.log_folder()));
}

TEST_F(FieldPicker, ImageLogBitAloneMakesPageFoldersAndOnlyThePageLine) {
    TempRoot root;
    LoadedLibrary lib(root, "f");
    LogContext ctx{0x20000000, 0x1234, 7};
    lib.initialize(&ctx);
    EXPECT_EQ(-1, lib.get_tag(&ctx));  // no page: the folder comes first
    EXPECT_TRUE(fs::is_directory(lib.log_folder() + "/img_12"));
    const auto lines = lines_of(lib.log());
    // Two lines are the header and the page line; the "in" line of Initialize belongs to another
    // bit and must be absent.
    ASSERT_EQ(2u, lines.size()) << lib.log();
    EXPECT_EQ("0x00001234:0x0007:INF - V7kTagExt_GetTag [PageNo = 00000012]", lines[1]);
}

TEST_F(FieldPicker, LibraryPathOverLimitTakesDefaultsAndDoesNotLog) {
    TempRoot root;
    // The Windows spelling of the copy's path exceeds 230 characters.
    const std::string deep = std::string(120, 'p') + "/" + std::string(120, 'q');
    // The two folder names alone come to 241 characters with their separator. Both the caller's
    // mask and the settings file ask for logging, so a missing log shows that the limit won, while
    // initialisation still returns 1.
    LoadedLibrary lib(root, deep, "[Common]\nO9LogMode=4\n");
    LogContext ctx{0xFF, 0x1234, 1};
    EXPECT_EQ(1, lib.initialize(&ctx));
    EXPECT_FALSE(fs::exists(lib.log_folder() + "/FieldPicker.log"));
}

TEST_F(FieldPicker, TheLogFolderNeedsItsParent) {
    TempRoot root;
    LoadedLibrary lib(root, "g");
    // Has to follow the load, because the LoadedLibrary constructor creates this folder.
    fs::remove_all(plat::local_appdata_folder() + "/Omnix");
    LogContext ctx{0x4, 0x1234, 1};
    lib.initialize(&ctx);
    EXPECT_FALSE(fs::exists(plat::local_appdata_folder() + "/Omnix"));
}

// ---- settings through the static library ---------------------------------------------------

class Settings : public testsupport::RootedTest {
protected:
    // Overwrites the same file on each call, so a case sees only its own lines, then returns a
    // copy that a later load does not change.
    FieldPickerSettings load(const std::string& lines) {
        const std::string path = root() + "/FieldPicker.ini";
        write_file(path, "[Common]\n" + lines);
        LoadSettingsFrom(path.c_str());
        return fp_settings();
    }
};

// The cases sit on both sides of each limit: 20 candidates are kept, while 0 and 21 give 7. Odd or
// negative FastModeEnable values give 0. Text that is no number reads as 0 and is then
// range-checked like any other value, so ExtractLineMode=abc stays 0 while 65536 gives 9446.
// MaxLongLine keeps even -5.
TEST_F(Settings, RangeRulesReplaceValuesOutsideTheirRange) {
    const struct {
        const char* line;
        int FieldPickerSettings::*field;
        int expected;
    } cases[] = {
        {"MAXCandidateNo=21", &FieldPickerSettings::max_candidate_no, 7},
        {"MAXCandidateNo=0", &FieldPickerSettings::max_candidate_no, 7},
        {"MAXCandidateNo=20", &FieldPickerSettings::max_candidate_no, 20},
        {"FastModeEnable=3", &FieldPickerSettings::fast_mode_enable, 0},
        {"FastModeEnable=7", &FieldPickerSettings::fast_mode_enable, 0},
        {"FastModeEnable=4", &FieldPickerSettings::fast_mode_enable, 4},
        {"FastModeEnable=-2", &FieldPickerSettings::fast_mode_enable, 0},
        {"DeletePaperEdge=0", &FieldPickerSettings::delete_paper_edge, 10},
        {"DeletePaperEdge=101", &FieldPickerSettings::delete_paper_edge, 10},
        {"DeletePaperEdge=100", &FieldPickerSettings::delete_paper_edge, 100},
        {"MaxResistrationForms=300", &FieldPickerSettings::max_registration_forms, 256},
        {"LastFormIDEnable=2", &FieldPickerSettings::last_form_id_enable, 1},
        {"MinLinesSlice=501", &FieldPickerSettings::min_lines_slice, 32},
        {"ExtractLineMode=65536", &FieldPickerSettings::extract_line_mode, 9446},
        {"ExtractLineMode=abc", &FieldPickerSettings::extract_line_mode, 0},
        {"MaxLongLine=-5", &FieldPickerSettings::max_long_line, -5},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, load(std::string(c.line) + "\n").*c.field) << c.line;
}

TEST_F(Settings, MissingFileGivesTheDefaults) {
    LoadSettingsFrom((root() + "/none.ini").c_str());
    FieldPickerSettings s = fp_settings();
    EXPECT_EQ(7, s.max_candidate_no);
    EXPECT_EQ(0, s.fast_mode_enable);  // the default 1 is odd
    EXPECT_EQ(9446, s.extract_line_mode);
    EXPECT_DOUBLE_EQ(0.14, s.add_form_certainty_slice);
    LoadSettingsFrom("");
    EXPECT_DOUBLE_EQ(0.004, fp_settings().form_certainty_slice);
    EXPECT_EQ(10, fp_settings().delete_paper_edge);
}

TEST_F(Settings, RealsReadTheSameInAnyLocale) {
    // A leading blank is skipped and reading stops at the first character that does not fit, so "
    // 1e-1x" gives 0.1. Text without a number gives 0, not the default.
    const FieldPickerSettings s = load("FormCertaintySlice=0.25\nVELQ_SliceRate=abc\nPreCertaintySkipRate= 1e-1x\n");
    EXPECT_DOUBLE_EQ(0.25, s.form_certainty_slice);
    EXPECT_DOUBLE_EQ(0.0, s.velq_slice_rate);
    EXPECT_DOUBLE_EQ(0.1, s.pre_certainty_skip_rate);
    EXPECT_DOUBLE_EQ(-2.5, fp_parse_real("-2.5"));
    EXPECT_DOUBLE_EQ(0.0, fp_parse_real("--1"));
}

TEST_F(Settings, RealsIgnoreADecimalCommaLocale) {
    // A locale with a decimal comma must not change what the file says.
    const char* comma[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    bool switched = false;
    for (const char* name : comma)
        if (setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_DOUBLE_EQ(0.14, load("AddFormCertaintySlice=0.14\n").add_form_certainty_slice);
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // check above is an EXPECT, so a failure still reaches this line.
    setlocale(LC_NUMERIC, "C");
}

TEST_F(Settings, LogLinesAreCutAndWrittenUnderTheirBits) {
    TempRoot root;
    fptest::LogSetup log(root, 0x20000000);
    const LogContext ctx{0, 0xABCD, 0x12345};
    // WriteLog returns 0 for a line whose bit is not in the mask given to LogSetup and 1 for one
    // it writes. The context's own mask is 0 and does not hold back the third line.
    EXPECT_EQ(0, WriteLog("INF - info", 4, &ctx));
    EXPECT_EQ(0, WriteLog("ERR - error", 1, &ctx));
    EXPECT_EQ(1, WriteLog(std::string(3000, 'x').c_str(), 0x20000000, &ctx));
    const auto lines = lines_of(log.log());
    ASSERT_EQ(2u, lines.size());
    // The prefix "0x0000ABCD:0x12345:" takes 19 characters, so 2580 of the 3000 x remain. Four
    // digits are only the least width for the thread: 0x12345 is printed whole.
    EXPECT_EQ(2599u, lines[1].size());
    EXPECT_EQ(0u, lines[1].find("0x0000ABCD:0x12345:xxx"));
    TermLog();
}

TEST_F(Settings, PageFoldersComeWithTheImageOrListBits) {
    TempRoot root;
    fptest::LogSetup log(root, 0x80);
    const LogContext ctx{0, 0x1234, 1};
    const std::string base = fp_log_folder();
    // The two calls differ only in the argument before the context: with 1 the mask 0x80 makes no
    // folder, with 0 it does. The call that must make none comes first, since a folder once made
    // would stay.
    SetImageLogFolder(base.c_str(), (base + "img_12\\").c_str(), 0, 1, &ctx);
    EXPECT_FALSE(fs::exists(log.page_folder(0x1234)));
    SetImageLogFolder(base.c_str(), (base + "img_12\\").c_str(), 0, 0, &ctx);
    EXPECT_TRUE(fs::is_directory(log.page_folder(0x1234)));
    EXPECT_EQ(0x12, fp_page_number(0x1234));
    TermLog();
}

}  // namespace
