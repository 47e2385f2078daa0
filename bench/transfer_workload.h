// What the transfer benchmarks share: the two workloads (one big file, many small ones),
// the lock-step pump that is the protocol's ceiling on this machine, the engine-only
// conversations played by the tests' client side, timing and the report line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/transfer_client.h"

namespace ravizo::bench {

struct Workload {
    std::string label;
    std::vector<testing::UploadItem> files;  // names below the workload's folder
    std::string folder;                      // what a download selects
    std::uint64_t bytes = 0;
};

struct Options {
    std::size_t bigMiB = 1024;
    std::size_t smallFiles = 5000;
    std::size_t smallKiB = 4;
    int runs = 3;
};

// Reads --big-mib, --small-files, --small-kib and --runs; false (after a usage line) when
// they make no sense.
bool parseOptions(int argc, char** argv, const char* program, Options& options);

// The contents the workloads point into; they must outlive the workloads.
struct WorkloadBytes {
    std::string big;
    std::string small;
};

// "1 x N MiB" as big\big.bin and "N x M KiB" as small\fNNNNN.bin.
std::vector<Workload> makeWorkloads(const Options& options, WorkloadBytes& bytes);

struct Timing {
    double median;
    double best;
};

// Seconds one run took, after writing out the previous phase's dirty pages; `ok` turns
// false when the run reports a failure.
double secondsOf(const std::function<bool()>& run, bool& ok);
Timing timingOf(std::vector<double> seconds);

// The protocol's ceiling: the workload's data and end frames in lock-step between two
// threads of this process, acknowledged as soon as each frame is whole.
bool pump(const Workload& w);

// The engine's conversations with the tests' client side, user ALICE, into and out of
// the user's folder `folder` ("\\run1\\"). The download keeps nothing, or, with
// `writeBelow`, writes every file below that folder the plain way (each frame written
// before it is answered).
bool engineUpload(const testing::TransferListener& client, const Workload& w,
                  const std::string& folder);
bool engineDownload(const testing::TransferListener& client, const Workload& w,
                    const std::string& folder, const std::string& writeBelow = {});

// One line: MB/s, files/s and the share of the pump, for the median and the best run.
void report(const Workload& w, const char* what, Timing t, Timing ceiling);

}  // namespace ravizo::bench
