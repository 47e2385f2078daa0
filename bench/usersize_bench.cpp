// "usersize" over a large tree against `du -sb` on the same folder, in the same run.
// Starts its own engine in a scratch folder (run it where UDP 11436 is free), fills the
// user's Disk folder with small files, then times both in turns, caches warm.
//
//   usersize_bench [--files N] [--rounds R]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/engine_process.h"

using namespace ravizo;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `du -sb folder` with its output discarded; false when it did not succeed.
bool runDu(const std::string& folder) {
    std::fflush(stdout);  // the child must not repeat what is still buffered
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout)) _exit(126);
        execlp("du", "du", "-sb", folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int files = 100000, rounds = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--files")) files = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    }
    if (files < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: usersize_bench [--files N] [--rounds R]\n");
        return 2;
    }
    testing::EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=1024\r\n");
    if (!engine.start() || !testing::registerAndLogin("BENCH", "bench123")) {
        std::fprintf(stderr, "usersize_bench: engine did not start (is UDP 11436 free?)\n");
        return 1;
    }
    const std::string disk = engine.storageRoot() + "BENCH/Disk";
    const auto fillStart = Clock::now();
    const std::string content(200, 'x');
    for (int i = 0; i < files; ++i) {
        const std::string folder = disk + "/d" + std::to_string(i / 1000) + "/e" + std::to_string(i / 100 % 10);
        if (i % 100 == 0) std::filesystem::create_directories(folder);
        testing::writeFile(folder + "/f" + std::to_string(i) + ".txt",
                           content.substr(0, 50 + i % 150));
    }
    std::printf("tree: %d files in %d folders, made in %.0f ms\n", files, files / 100 + files / 1000,
                millisSince(fillStart));

    std::vector<double> usersizeMs, duMs;
    std::string reply;
    for (int r = 0; r <= rounds; ++r) {  // round 0 warms the caches and is not counted
        auto t0 = Clock::now();
        auto answer = testing::request("usersize|BENCH", 120000);
        const double u = millisSince(t0);
        t0 = Clock::now();
        const bool duOk = runDu(disk);
        const double d = millisSince(t0);
        if (!answer || !duOk) {
            std::fprintf(stderr, "usersize_bench: no usersize reply or du failed\n");
            return 1;
        }
        reply = *answer;
        if (r > 0) usersizeMs.push_back(u), duMs.push_back(d);
    }
    const double u = median(usersizeMs), d = median(duMs);
    std::printf("reply: %s\n", reply.c_str());
    std::printf("usersize_ms median=%.1f min=%.1f  du_sb_ms median=%.1f min=%.1f  (rounds=%d)\n", u,
                *std::min_element(usersizeMs.begin(), usersizeMs.end()), d,
                *std::min_element(duMs.begin(), duMs.end()), rounds);
    std::printf("ratio usersize/du = %.2f\n", u / d);
    return 0;
}
