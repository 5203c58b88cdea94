// The HTTPS road as a driver host lives it, many times over: each round is a host process
// of its own (network_host) that scans one duplex sheet through VQ415T and LANSCANLINK
// from a loopback network scanner over HTTPS, terminates, frees both libraries and exits.
// Every round must deliver the sheet's bytes and end by itself with exit code 0: a signal
// counts as a crash, a host still running after its time-out as a hang.
//
// LANSCANLINK_TEARDOWN_ROUNDS sets the number of rounds per road. The default is a short
// run for every test run; scripts/teardown_loop.sh runs the long one (300 rounds and more).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ScannerModel.h"
#include "com/com.h"
#include "driver_shim.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/profile.h"

extern char** environ;

namespace {

constexpr int kPageWidth = 96;  // as network_host sets its window
constexpr int kPageHeight = 64;
constexpr int kSlots = 4;        // hosts running at once, each with a scanner of its own
constexpr int kHostTimeOutMs = 30000;

int Rounds() {
    const char* v = std::getenv("LANSCANLINK_TEARDOWN_ROUNDS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 12;
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// A side as the driver gets it: the JFIF header in place of the block's own start of image.
std::vector<uint8_t> AsDelivered(const std::vector<uint8_t>& block) {
    const uint8_t jfif[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F',
                              0x00, 0x01, 0x02, 0x01, 0x00, 0xC8, 0x00, 0xC8, 0x00, 0x00};
    std::vector<uint8_t> out(jfif, jfif + sizeof(jfif));
    if (block.size() > 2) out.insert(out.end(), block.begin() + 2, block.end());
    return out;
}

std::string SideLine(const char* name, const std::vector<uint8_t>& delivered) {
    char line[96];
    std::snprintf(line, sizeof(line), "%s %zu %016" PRIx64 "\n", name, delivered.size(), Fnv1a(delivered));
    return line;
}

struct Tally {
    int rounds = 0;
    int clean = 0;
    int crashes = 0;
    int hangs = 0;
    int failed = 0;     // exited by itself with another code
    int wrongBytes = 0;
    std::string firstProblem;
};

struct Road {
    const char* name;
    bool storedHttps;  // the scheme the information file names; the scanner speaks HTTPS only
    const char* ipBase;
};

void PrintTo(const Road& road, std::ostream* out) { *out << road.name; }

class HostTeardownTest : public testsupport::RootedTest, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        ::setenv("SCANSUITE_LOOPBACK_NETWORK", "1", 1);
        plat::clock_set_virtual(false);
        host_ = testsupport::from_program_folder("network_host");
        ASSERT_EQ(0, ::access(host_.c_str(), X_OK)) << host_;
        for (int slot = 0; slot < kSlots; ++slot) {
            Slot s;
            s.ip = std::string(GetParam().ipBase) + std::to_string(slot + 1);
            s.scanner = std::make_unique<netscanner::LoopbackScanner>(s.ip);
            std::string why;
            if (!s.scanner->Start(false, true, &why)) GTEST_SKIP() << "loopback scanner skipped: " << why;
            const netscanner::TestCertificate certificate = netscanner::TestCertificate::SelfSigned(s.ip);
            s.scanner->SetCertificate(certificate);
            s.fingerprint = certificate.fingerprint();
            s.model = std::make_unique<netscanner::ScannerModel>(*s.scanner);
            s.model->SetPageSize(kPageWidth, kPageHeight);
            slots_.push_back(std::move(s));
        }
    }
    void TearDown() override {
        for (Slot& s : slots_) {
            if (s.scanner) s.scanner->Stop();
            s.model.reset();
            s.scanner.reset();
        }
        RootedTest::TearDown();
    }

    // Each slot has a root of its own below the test's: hosts of one slot run one at a time.
    std::string SlotRoot(int slot) const { return root() + "/host" + std::to_string(slot); }

    // Prepares a slot's root as the driver's setup leaves it: LANSCANLINK registered, and
    // the information file with the scanner's address, the stored scheme and the scanner's
    // certificate fingerprint as trusted.
    void PrepareSlotRoot(int slot) {
        const std::string saved = root();
        plat::set_root(SlotRoot(slot));
        const Slot& s = slots_[slot];
        const bool written =
            driver_shim::WriteNetworkScannerInfo(s.ip.c_str()) &&
            WritePrivateProfileStringA("vq-5100QZ", "HTTPS", GetParam().storedHttps ? "1" : "0",
                                       driver_shim::kInfoFile) &&
            WritePrivateProfileStringA("CertFingerprint", s.ip.c_str(), s.fingerprint.c_str(), driver_shim::kInfoFile);
        CoInitialize(nullptr);
        HMODULE link = nullptr;
        std::string failure;
        const bool registered = driver_shim::RegisterLanScanLink(&link, &failure);
        if (link) FreeLibrary(link);
        CoUninitialize();
        plat::set_root(saved);
        ASSERT_TRUE(written);
        ASSERT_TRUE(registered) << failure;
    }

    // One host process to its end: 0 clean; the problem otherwise.
    void RunHost(int slot, int round, Tally* tally) {
        const std::string out = SlotRoot(slot) + "/round.txt";
        std::remove(out.c_str());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("SCANSUITE_ROOT=", 0) != 0) env.push_back(*e);
        env.push_back("SCANSUITE_ROOT=" + SlotRoot(slot));
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        std::string program = host_, outArg = out;
        char* argv[] = {&program[0], &outArg[0], nullptr};
        pid_t pid = -1;
        ++tally->rounds;
        if (posix_spawn(&pid, host_.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            ++tally->failed;
            Note(tally, round, "host could not be started");
            return;
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHostTimeOutMs);
        for (;;) {
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ++tally->hangs;
                Note(tally, round, "hang: still running after its time-out");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (WIFSIGNALED(status)) {
            ++tally->crashes;
            Note(tally, round, "crash: signal " + std::to_string(WTERMSIG(status)));
            return;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++tally->failed;
            Note(tally, round, "exit code " + std::to_string(WEXITSTATUS(status)));
            return;
        }
        const std::string expected = SideLine("front", AsDelivered(slots_[slot].model->SideBytes(0, 0))) +
                                     SideLine("back", AsDelivered(slots_[slot].model->SideBytes(0, 1)));
        const std::string got = testsupport::read_file(out);
        if (got != expected) {
            ++tally->wrongBytes;
            Note(tally, round, "sides delivered:\n" + got + "expected:\n" + expected);
            return;
        }
        ++tally->clean;
    }

    static void Note(Tally* tally, int round, const std::string& what) {
        if (tally->firstProblem.empty()) tally->firstProblem = "round " + std::to_string(round) + ": " + what;
    }

    struct Slot {
        std::string ip;
        std::string fingerprint;
        std::unique_ptr<netscanner::LoopbackScanner> scanner;
        std::unique_ptr<netscanner::ScannerModel> model;
    };
    std::vector<Slot> slots_;
    std::string host_;
};

TEST_P(HostTeardownTest, EveryHostScansAndExitsCleanly) {
    for (int slot = 0; slot < kSlots; ++slot) ASSERT_NO_FATAL_FAILURE(PrepareSlotRoot(slot));
    const int rounds = Rounds();
    std::vector<Tally> tallies(kSlots);
    std::vector<std::thread> workers;
    for (int slot = 0; slot < kSlots; ++slot)
        workers.emplace_back([this, slot, rounds, &tallies] {
            for (int round = slot; round < rounds; round += kSlots) RunHost(slot, round, &tallies[slot]);
        });
    for (std::thread& w : workers) w.join();

    Tally all;
    for (const Tally& t : tallies) {
        all.rounds += t.rounds;
        all.clean += t.clean;
        all.crashes += t.crashes;
        all.hangs += t.hangs;
        all.failed += t.failed;
        all.wrongBytes += t.wrongBytes;
        if (all.firstProblem.empty()) all.firstProblem = t.firstProblem;
    }
    std::printf("%s: %d rounds, %d clean, %d crashes, %d hangs, %d failed, %d wrong bytes\n", GetParam().name,
                all.rounds, all.clean, all.crashes, all.hangs, all.failed, all.wrongBytes);
    EXPECT_EQ(rounds, all.rounds);
    EXPECT_EQ(0, all.crashes) << all.firstProblem;
    EXPECT_EQ(0, all.hangs) << all.firstProblem;
    EXPECT_EQ(0, all.failed) << all.firstProblem;
    EXPECT_EQ(0, all.wrongBytes) << all.firstProblem;
    EXPECT_EQ(rounds, all.clean);
}

INSTANTIATE_TEST_SUITE_P(Roads, HostTeardownTest,
                         ::testing::Values(Road{"Https", true, "127.0.64."},
                                           Road{"SchemeRetry", false, "127.0.65."}),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

}  // namespace
