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
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/transfer_client.h"
#include "transfer_workload.h"

using namespace ravizo;
using namespace ravizo::bench;
using namespace ravizo::testing;

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, "transfer_bench", options)) return 2;
    WorkloadBytes bytes;
    const std::vector<Workload> workloads = makeWorkloads(options, bytes);

    // A quota far above what the runs store, so the engine keeps every file it is sent.
    EngineProcess engine(settingsWithUser("ALICE", "127.0.0.1", kBenchQuotaMb));
    const std::string disk = makeUserFolders(engine, "ALICE") + "/Disk";
    TransferListener client;
    if (!client.listening() || !engine.start()) {
        std::fprintf(stderr, "cannot start the engine or listen on 127.0.0.1:11437\n");
        return 1;
    }
    std::printf("runs=%d; median, then best; %% = share of the pump's throughput\n",
                options.runs);
    bool ok = true;
    for (const Workload& w : workloads) {
        std::vector<double> pumpS, upS, downS;
        for (int r = 0; r < options.runs; ++r) {
            pumpS.push_back(secondsOf([&] { return pump(w); }, ok));
            // Each run uploads into a folder of its own, so no run pays for replacing the
            // last one's files.
            const std::string folder = "\\run" + std::to_string(r) + "\\";
            upS.push_back(secondsOf([&] { return engineUpload(client, w, folder); }, ok));
            downS.push_back(secondsOf([&] { return engineDownload(client, w, folder); }, ok));
            std::filesystem::remove_all(disk + "/run" + std::to_string(r));
        }
        const Timing ceiling = timingOf(pumpS);
        report(w, "pump", ceiling, ceiling);
        report(w, "upload", timingOf(upS), ceiling);
        report(w, "download", timingOf(downS), ceiling);
    }
    if (!ok) {
        std::fprintf(stderr, "a transfer did not complete\n");
        return 1;
    }
    return 0;
}
