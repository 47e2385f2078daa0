// Two hundred clients with the realistic mix of support/load_mix.h for a few seconds: no
// request or transfer is lost and every answer is right. The figures printed here are for
// information; bench/load_mix measures them over a minute.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/load_mix.h"

namespace ravizo::testing {
namespace {

TEST(EngineUnderLoad, TwoHundredClientsGetEveryAnswerRight) {
    constexpr int kClients = 200;
    EngineProcess engine(loadSettings(kClients));
    ASSERT_TRUE(engine.start());
    const LoadReport report = runLoadMix(engine, {kClients, 8});

    std::string faults;
    for (const std::string& f : report.faults) faults += "\n  " + f;
    EXPECT_EQ(report.lost, 0u) << faults;
    EXPECT_EQ(report.wrong, 0u) << faults;
    // The mix reached every kind of request.
    for (const char* word : {"userlogin", "diskinfo", "dirlist", "usersize", "getlovegame",
                             "createfolder", "delit", "userup", "userdown"})
        EXPECT_FALSE(report.latencyMs.count(word) == 0 || report.latencyMs.at(word).empty())
            << word;

    std::printf("%llu requests and %llu transfers in %.1f s (%.0f requests/s), p99 %.1f ms, "
                "engine RSS %ld KiB at start, %ld KiB at end\n",
                static_cast<unsigned long long>(report.requests),
                static_cast<unsigned long long>(report.transfers), report.seconds,
                report.requests / report.seconds, percentile(mixLatencies(report), 99), report.rssStartKiB,
                report.rssEndKiB);
}

}  // namespace
}  // namespace ravizo::testing
