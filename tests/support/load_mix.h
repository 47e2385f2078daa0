// A café's worth of clients against a running engine, for the load test and the load
// benchmark. Each simulated client is one thread with a loopback address of its own
// (127.0.1.1, 127.0.1.2, ...), an account and a transfer listener on that address. It logs
// in, waits until every client has, then repeats a mix of listings, used size, favourites,
// folder creation and deletion, small uploads and downloads, logins and "diskinfo" until
// the time is up. Every reply is checked against what the client knows it stored; a client
// stops at its first fault.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/engine_process.h"

namespace ravizo::testing {

struct LoadOptions {
    int clients = 200;
    double seconds = 10;  // of the mix, after the logins
};

struct LoadReport {
    double seconds = 0;  // the mix's length as run
    std::uint64_t requests = 0;   // datagram requests answered
    std::uint64_t transfers = 0;  // uploads and downloads completed
    std::uint64_t lost = 0;       // requests or transfers that got no answer in time
    std::uint64_t wrong = 0;      // answers that differ from what the client stored
    std::vector<std::string> faults;  // the first few lost or wrong, described
    // Milliseconds per kind of request (command word; "userup" and "userdown" time the
    // whole conversation from the command to the last acknowledgement).
    std::map<std::string, std::vector<double>> latencyMs;
    long rssStartKiB = -1;  // engine, once every client has logged in
    long rssEndKiB = -1;    // engine, after the mix
    long rssPeakKiB = -1;   // engine, highest over its life
};

// Settings for EngineProcess holding the `clients` accounts the mix logs in to.
std::string loadSettings(int clients);

// Runs the mix against `engine`, started with loadSettings(options.clients).
LoadReport runLoadMix(const EngineProcess& engine, const LoadOptions& options);

// The times of every request and transfer of the mix (the first logins left out).
std::vector<double> mixLatencies(const LoadReport& report);

// The value below which `percent` % of `values` lie (0 for none).
double percentile(std::vector<double> values, double percent);

}  // namespace ravizo::testing
