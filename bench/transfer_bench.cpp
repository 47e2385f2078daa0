// Transfer throughput through the real engine over loopback: one big file and many small
// ones, uploaded and downloaded by a client side that plays the conversations, beside a
// plain lock-step pump over the same sizes (data frames each answered by six bytes, no
// engine, no disk) as the ceiling the protocol allows on this machine.
//
//   transfer_bench [--big-mib N] [--small-files N] [--small-kib N] [--runs N]
//
// Each line gives the median and the best of the runs (on a shared machine the best shows
// what the code can do, the median what it did). The engine runs from a scratch folder,
// its storage in the system's temporary folder.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/frames.h"
#include "support/transfer_client.h"

using namespace ravizo;
using namespace ravizo::testing;
using Clock = std::chrono::steady_clock;

namespace {

struct Workload {
    const char* label;
    std::vector<UploadItem> files;
    std::string folder;  // what a download selects
    std::uint64_t bytes = 0;
};

double secondsOf(const std::function<bool()>& run, bool& ok) {
    // The previous phase's dirty pages are written out first, not during this one.
    ::sync();
    const auto start = Clock::now();
    ok = run() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Timing {
    double median;
    double best;
};

Timing timingOf(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return {seconds[seconds.size() / 2], seconds.front()};
}

// The protocol's ceiling: the same files as data frames and end frames in lock-step between
// two threads of this process, acknowledged as soon as each frame is whole.
bool pump(const Workload& w) {
    auto listener = net::TcpListener::listen(0, net::kLoopback);
    if (!listener) return false;
    auto address = listener->localAddress();
    auto sender = net::TcpStream::connect(*address, 2000);
    auto receiver = listener->accept(2000);
    if (!sender || !receiver) return false;
    std::uint64_t received = 0;
    std::thread sink([&] {
        frames::FrameReader reader(*receiver);
        for (std::size_t files = 0; files < w.files.size();) {
            if (reader.read(frames::kMaxDataPayload) != frames::FrameReader::Status::frame) return;
            if (reader.payload() == frames::kEndPayload)
                ++files;
            else
                received += reader.payload().size();
            if (!frames::send(*receiver, frames::kAck)) return;
        }
    });
    // Frames are prepared in one buffer, so the sender does nothing but send and wait.
    std::string frame;
    bool ok = true;
    for (const UploadItem& f : w.files) {
        for (std::size_t at = 0; ok && at < f.bytes.size(); at += frames::kMaxDataPayload) {
            frame = frames::makeFrame(f.bytes.substr(at, frames::kMaxDataPayload));
            ok = frames::send(*sender, frame) && frames::receiveAck(*sender);
        }
        ok = ok && frames::send(*sender, frames::kEndFrame) && frames::receiveAck(*sender);
    }
    sink.join();
    return ok && received == w.bytes;
}

// Each run uploads into a folder of its own, so no run pays for replacing the last one's
// files; `folder` is that folder's path in the user's disk ("\\run1\\").
bool upload(const TransferListener& client, const Workload& w, const std::string& folder) {
    auto stream = startTransfer(client, "userup|127.0.0.1|ALICE|" + folder);
    return stream && playUpload(*stream, w.files) && closedByPeer(*stream, 5000);
}

bool download(const TransferListener& client, const Workload& w, const std::string& folder) {
    auto stream =
        startTransfer(client, "userdown|127.0.0.1|ALICE|" + folder + "|" + w.folder + "*");
    if (!stream) return false;
    const DownloadResult result = playDownload(*stream, false);
    std::uint64_t bytes = 0;
    for (const ReceivedFile& f : result.files) bytes += f.size;
    return result.complete && result.files.size() == w.files.size() && bytes == w.bytes;
}

void report(const Workload& w, const char* what, Timing t, Timing ceiling) {
    const double mb = static_cast<double>(w.bytes) / 1e6;
    const double files = static_cast<double>(w.files.size());
    std::printf(
        "%-14s %-9s %8.1f MB/s %8.0f files/s %5.1f %%  | best %8.1f MB/s %8.0f files/s "
        "%5.1f %%\n",
        w.label, what, mb / t.median, files / t.median, 100.0 * ceiling.median / t.median,
        mb / t.best, files / t.best, 100.0 * ceiling.best / t.best);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t bigMiB = 1024, smallFiles = 5000, smallKiB = 4;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--big-mib"))
            bigMiB = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--small-files"))
            smallFiles = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--small-kib"))
            smallKiB = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
    }
    if (runs < 1 || bigMiB < 1 || smallFiles < 1) {
        std::fprintf(stderr,
                     "usage: transfer_bench [--big-mib N] [--small-files N] "
                     "[--small-kib N] [--runs N]\n");
        return 2;
    }

    std::string big(bigMiB << 20, '\0');
    for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
    const std::string small(smallKiB << 10, 's');
    Workload bigLoad{"1 file", {{"big\\big.bin", big}}, "big", big.size()};
    Workload smallLoad{"small files", {}, "small", 0};
    for (std::size_t i = 0; i < smallFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "small\\f%05zu.bin", i);
        smallLoad.files.push_back({name, small});
        smallLoad.bytes += small.size();
    }
    char label[64];
    std::snprintf(label, sizeof label, "1 x %zu MiB", bigMiB);
    bigLoad.label = label;
    char smallLabel[64];
    std::snprintf(smallLabel, sizeof smallLabel, "%zu x %zu KiB", smallFiles, smallKiB);
    smallLoad.label = smallLabel;

    EngineProcess engine(settingsWithUser("ALICE"));
    const std::string disk = makeUserFolders(engine, "ALICE") + "/Disk";
    TransferListener client;
    if (!client.listening() || !engine.start()) {
        std::fprintf(stderr, "cannot start the engine or listen on 127.0.0.1:11437\n");
        return 1;
    }
    std::printf("runs=%d; median, then best; %% = share of the pump's throughput\n", runs);
    bool ok = true;
    for (const Workload* w : {&bigLoad, &smallLoad}) {
        std::vector<double> pumpS, upS, downS;
        for (int r = 0; r < runs; ++r) {
            pumpS.push_back(secondsOf([&] { return pump(*w); }, ok));
            const std::string folder = "\\run" + std::to_string(r) + "\\";
            upS.push_back(secondsOf([&] { return upload(client, *w, folder); }, ok));
            downS.push_back(secondsOf([&] { return download(client, *w, folder); }, ok));
            std::filesystem::remove_all(disk + "/run" + std::to_string(r));
        }
        const Timing ceiling = timingOf(pumpS);
        report(*w, "pump", ceiling, ceiling);
        report(*w, "upload", timingOf(upS), ceiling);
        report(*w, "download", timingOf(downS), ceiling);
    }
    if (!ok) {
        std::fprintf(stderr, "a transfer did not complete\n");
        return 1;
    }
    return 0;
}
