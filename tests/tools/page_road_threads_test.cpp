// Four roads on four threads, as a host runs them: each thread loads its own road and runs
// its own copies of several drawn pages (sizes, resolutions, colour and grey) in an order of
// its own, twice over, so that every road's kept buffers go from one page size to another.
// Every result must equal the one the same page gives on one road alone. Also run under
// ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "page_road.h"
#include "road_digest.h"
#include "support/test_root.h"
#include "test_page.h"

namespace {

using namespace pageroad;

struct DrawnPage {
    Image scanned;
    ScanPlace place;
};

DrawnPage Draw(double w, double h, int dpi, double angle, bool grey) {
    PageSpec s;
    s.paperW = w;
    s.paperH = h;
    s.dpi = dpi;
    s.angle = angle;
    const TestPage page = MakeTestPage(s);
    DrawnPage d;
    d.scanned = Image::Make(page.truth.pageW, page.truth.pageH, grey ? 8 : 24, page.truth.dpi);
    d.scanned.px = grey ? page.grey() : page.rgb;
    d.place = {page.truth.sensorX, page.truth.sensorY};
    return d;
}

class PageRoadThreads : public testsupport::RootedTest {};

TEST_F(PageRoadThreads, FourRoadsOnFourThreadsGiveTheOneRoadResults) {
    const std::vector<DrawnPage> pages = {Draw(148, 210, 300, 1.7, false), Draw(148, 210, 200, -0.9, false),
                                          Draw(148, 210, 300, 0.6, true)};
    const std::string dictionaries = testsupport::from_program_folder(OCR_TEST_DICTIONARIES);
    std::vector<uint64_t> alone;
    {
        PageRoad road;
        std::string failure;
        ASSERT_TRUE(road.Load(dictionaries, &failure)) << failure;
        for (const DrawnPage& p : pages) {
            const RoadResult r = road.Run(p.scanned, p.place);
            ASSERT_FALSE(r.lines.empty());
            alone.push_back(Digest(r));
        }
    }

    constexpr int kRoads = 4, kRounds = 2;
    struct Outcome {
        std::string failure;
        std::vector<uint64_t> digests;  // by page, each round in turn
    };
    std::vector<Outcome> outcomes(kRoads);
    std::atomic<int> loaded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kRoads; ++t)
        threads.emplace_back([&, t] {
            PageRoad road;
            Outcome& o = outcomes[size_t(t)];
            const bool ok = road.Load(dictionaries, &o.failure);
            // All roads run at once: each waits for the others to be loaded.
            ++loaded;
            while (loaded.load() < kRoads) std::this_thread::yield();
            if (!ok) return;
            std::vector<DrawnPage> own = pages;  // the thread's own copies
            o.digests.assign(own.size() * kRounds, 0);
            for (int round = 0; round < kRounds; ++round)
                for (size_t k = 0; k < own.size(); ++k) {
                    const size_t i = (k + size_t(t)) % own.size();
                    o.digests[size_t(round) * own.size() + i] = Digest(road.Run(own[i].scanned, own[i].place));
                }
        });
    for (std::thread& th : threads) th.join();

    for (int t = 0; t < kRoads; ++t) {
        SCOPED_TRACE("road " + std::to_string(t));
        const Outcome& o = outcomes[size_t(t)];
        ASSERT_TRUE(o.failure.empty()) << o.failure;
        ASSERT_EQ(o.digests.size(), pages.size() * kRounds);
        for (size_t i = 0; i < o.digests.size(); ++i) EXPECT_EQ(o.digests[i], alone[i % pages.size()]) << "page " << i;
    }
}

// The engine is one per process: a road that asks for other dictionaries while another road
// runs it is refused with the reason, and the running roads keep reading.
TEST_F(PageRoadThreads, ARoadWithOtherDictionariesIsRefusedWhileTheEngineRuns) {
    const std::string dictionaries = testsupport::from_program_folder(OCR_TEST_DICTIONARIES);
    PageRoad first;
    std::string failure;
    ASSERT_TRUE(first.Load(dictionaries, &failure)) << failure;
    {
        PageRoad other;
        EXPECT_FALSE(other.Load(dictionaries + "/elsewhere", &failure));
        EXPECT_NE(failure.find("already runs"), std::string::npos) << failure;
        PageRoad second;
        ASSERT_TRUE(second.Load(dictionaries, &failure)) << failure;
    }
    // The second road's end left the engine to the first.
    const DrawnPage page = Draw(148, 210, 200, -0.9, false);
    EXPECT_FALSE(first.Run(page.scanned, page.place).lines.empty());
}

}  // namespace
