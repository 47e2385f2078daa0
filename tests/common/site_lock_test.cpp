#include "common/site_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace ravizo {
namespace {

// A tool asking whether the engine runs holds the lock for a moment; an engine starting
// just then must not take that for another engine and refuse to start.
TEST(SiteLock, AProbeAtTheEnginesStartIsWaitedOutAndAnEngineIsNot) {
    testing::TempDir folder;
    const std::string settings = folder / "MavrelData.ini";
    const int probe = ::open(siteLockPath(settings).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(probe, 0);
    ASSERT_EQ(::flock(probe, LOCK_SH), 0);
    std::thread release([probe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(probe);
    });
    SiteLock engine;
    std::string error;
    EXPECT_EQ(engine.take(settings, &error), SiteLock::Result::taken) << error;
    release.join();
    EXPECT_EQ(siteEngineState(settings, &error), SiteEngine::running);

    SiteLock second;
    EXPECT_EQ(second.take(settings, &error), SiteLock::Result::heldByAnother);
}

}  // namespace
}  // namespace ravizo
