// The outside binarization engine. The library looks for the engine in its own folder and
// binds it once per process, so each case runs a child process against a copy of the
// library in a fresh folder holding the fake engine files it needs.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ImpBinarize.h"
#include "ImpSettings.h"
#include "test_root.h"
#include "win32/paths.h"

extern char** environ;

namespace {

std::string child_folder() {
    const char* f = std::getenv("IVRK_TEST_FOLDER");
    return f ? f : "";
}

class Ivrk : public testsupport::RootedTest {
protected:
    // Copies the library and the named fakes into a new folder and runs the child case
    // there; true when it passed.
    bool run_child(const std::string& childCase, const std::string& helper, const std::string& engine) {
        const std::string folder = root() + "/lib";
        EXPECT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string bin = testsupport::program_folder();
        testsupport::write_file(folder + "/libPICTKITBIN.so", testsupport::read_file(bin + "/libPICTKITBIN.so"));
        if (!helper.empty())
            testsupport::write_file(folder + "/libo9Helper.so", testsupport::read_file(bin + "/libfake_binengine_" + helper + ".so"));
        if (!engine.empty())
            testsupport::write_file(folder + "/libBinEngine.so", testsupport::read_file(bin + "/libfake_binengine_" + engine + ".so"));
        std::vector<std::string> env;
        for (char** e = environ; *e; e++)
            if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) env.push_back(*e);
        env.push_back("LD_LIBRARY_PATH=" + folder + ":" + bin);  // the copy first, its companions after
        env.push_back("IVRK_TEST_FOLDER=" + folder);
        std::vector<char*> envp;
        for (std::string& s : env) envp.push_back(&s[0]);
        envp.push_back(nullptr);
        std::string self = bin + "/imagelib_ivrk_tests", filter = "--gtest_filter=IvrkChild." + childCase;
        char* argv[] = {&self[0], &filter[0], nullptr};
        pid_t pid;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The child leaves a mark once its case has run and passed (a filter that matched
        // nothing would exit 0 as well).
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 && ::access((folder + "/passed").c_str(), F_OK) == 0;
    }
};

TEST_F(Ivrk, OneBitSourceNeedsNoEngine) { EXPECT_TRUE(run_child("OneBitCopied", "", "")); }
TEST_F(Ivrk, HelperMissing) { EXPECT_TRUE(run_child("HelperMissing", "", "ok")); }
TEST_F(Ivrk, EngineMissing) { EXPECT_TRUE(run_child("EngineMissing", "helper", "")); }
TEST_F(Ivrk, EntryPointMissing) { EXPECT_TRUE(run_child("EntryPointMissing", "helper", "noentry")); }
TEST_F(Ivrk, InitFailsAndRetryKeepsModules) { EXPECT_TRUE(run_child("InitFails", "helper", "initfail")); }
TEST_F(Ivrk, SilentEngineGivesBlack) { EXPECT_TRUE(run_child("SilentEngine", "helper", "silent")); }
TEST_F(Ivrk, WorkingEngine) { EXPECT_TRUE(run_child("WorkingEngine", "helper", "ok")); }

// ---- The child cases: they run only inside the folder a parent case prepared.

class IvrkChild : public testsupport::RootedTest {
protected:
    void SetUp() override {
        if (child_folder().empty()) GTEST_SKIP() << "runs as a child of the Ivrk cases";
        RootedTest::SetUp();
        char here[260];
        ASSERT_NE(CImpStatus::MakeModulePath(here, sizeof here, "x"), nullptr);
        ASSERT_EQ(plat::map_path(here), child_folder() + "/x") << "not running against the copy";
    }
    void TearDown() override {
        if (child_folder().empty()) return;
        if (!HasFailure()) testsupport::write_file(child_folder() + "/passed", "1");
        RootedTest::TearDown();
    }
    static CImpImage grey(LONG w, LONG h) {
        CImpImage im(w, h, 300, 300, 8);
        for (LONG y = 0; y < h; y++)
            for (LONG x = 0; x < im.xbyte; x++) im.lp(y)[x] = x < w ? (BYTE)((x * 37 + y * 11) % 256) : 0;
        return im;
    }
    // The exception of one call: code and text.
    static std::pair<LONG, std::string> raised(const CImpImage& src) {
        CImpImage out;
        try {
            CImpBinarize::BinarizeIvrk(out, src);
        } catch (const CImpException& e) {
            EXPECT_EQ(out.img, nullptr);
            return {e.code, e.text};
        }
        return {0, ""};
    }
};

TEST_F(IvrkChild, OneBitCopied) {
    CImpImage src(20, 5, 300, 300, 1), out;
    src.lp(2)[1] = 0x5A;
    CImpBinarize::BinarizeIvrk(out, src);
    EXPECT_EQ(CImpImageUtility::isEqualImage(out, src), 1);
    EXPECT_EQ(raised(grey(8, 8)).second, "o9Helper.dllが読み込めません");
}

TEST_F(IvrkChild, HelperMissing) {
    for (int i = 0; i < 2; i++) {
        const auto r = raised(grey(8, 8));
        EXPECT_EQ((uint32_t)r.first, 0xE0002402u);
        EXPECT_EQ(r.second, "o9Helper.dllが読み込めません");
    }
}

TEST_F(IvrkChild, EngineMissing) { EXPECT_EQ(raised(grey(8, 8)).second, "BinEngine.dllが読み込めません"); }

TEST_F(IvrkChild, EntryPointMissing) {
    EXPECT_EQ(raised(grey(8, 8)).second, "BinEngine.dllの関数ポインタの読み込みに失敗しました");
}

TEST_F(IvrkChild, InitFails) {
    EXPECT_EQ(raised(grey(8, 8)).second, "InitBinEngine失敗; retc = 3");
    // The retry binds the modules still loaded: the files are no longer needed.
    ::unlink((child_folder() + "/libBinEngine.so").c_str());
    ::unlink((child_folder() + "/libo9Helper.so").c_str());
    const auto r = raised(grey(8, 8));
    EXPECT_EQ((uint32_t)r.first, 0xE0002402u);
    EXPECT_EQ(r.second, "InitBinEngine失敗; retc = 3");
}

TEST_F(IvrkChild, SilentEngine) {
    CImpImage out;
    CImpBinarize::BinarizeIvrk(out, grey(13, 6));
    EXPECT_EQ(out.width, 13);
    for (LONG y = 0; y < 6; y++)
        for (LONG x = 0; x < 13; x++) EXPECT_TRUE((out.lp(y)[x / 8] >> (7 - x % 8)) & 1);
}

TEST_F(IvrkChild, WorkingEngine) {
    // Width 13 reaches the engine padded to 16, the padding taking each row's last pixel.
    const CImpImage src = grey(13, 6);
    CImpImage out;
    CImpBinarize::BinarizeIvrk(out, src);
    EXPECT_EQ(out.width, 13);
    EXPECT_EQ(out.bpp(), 1);
    for (LONG y = 0; y < 6; y++)
        for (LONG x = 0; x < 16; x++) {
            const int v = src.lp(y)[x < 13 ? x : 12];
            EXPECT_EQ((out.lp(y)[x / 8] >> (7 - x % 8)) & 1, v < 128 ? 1 : 0) << x << "," << y;
        }
    CImpBinarize::BinEngine_Params other = *CImpBinarize::BinarizeIvrkDefaultParam();
    other.words[6] = 4;
    try {
        CImpBinarize::BinarizeIvrk(out, src, &other);
        ADD_FAILURE();
    } catch (const CImpException& e) {
        EXPECT_STREQ(e.text, "binarize_compound_tvip: iVRK_Binarize() error; retc = 9");
    }
}

}  // namespace
