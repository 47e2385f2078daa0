/*
 * Supplies the pieces main strings together: parseOptions and makeWorkloads set up the runs,
 * secondsOf times each call to pump, engineUpload or engineDownload, timingOf reduces a list of
 * run times to median and best, and report prints one line per method scaled by the pump's timing.
 * The pump needs no engine, while the other two talk to it through the shared TransferListener.
 */
#include "transfer_workload.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/frames.h"

namespace ravizo::bench {

using namespace ravizo::testing;
using Clock = std::chrono::steady_clock;

bool parseOptions(int argc, char** argv, const char* program, Options& options) {
    // Flags are read in pairs, so an unknown flag or one without a value is skipped; a non-numeric
    // value reads as 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--big-mib"))
            options.bigMiB = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--small-files"))
            options.smallFiles = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--small-kib"))
            options.smallKiB = std::strtoul(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--runs"))
            options.runs = std::atoi(argv[i + 1]);
    }
    if (options.runs >= 1 && options.bigMiB >= 1 && options.smallFiles >= 1) return true;
    std::fprintf(stderr,
                 "usage: %s [--big-mib N] [--small-files N] [--small-kib N] [--runs N]\n",
                 program);
    return false;
}

std::vector<Workload> makeWorkloads(const Options& options, WorkloadBytes& bytes) {
    // The big file is bigMiB times 2^20 zero bytes (1024 MiB gives 1,073,741,824), with the first
    // byte of each 4096-byte block set to the low eight bits of that block's index: 0, 1, ... 255,
    // then 0 again.
    bytes.big.assign(options.bigMiB << 20, '\0');
    for (std::size_t i = 0; i < bytes.big.size(); i += 4096)
        bytes.big[i] = static_cast<char>(i >> 12);
    bytes.small.assign(options.smallKiB << 10, 's');
    std::vector<Workload> out(2);
    out[0] = {"1 x " + std::to_string(options.bigMiB) + " MiB", {{"big\\big.bin", bytes.big}},
              "big", bytes.big.size()};
    out[1] = {std::to_string(options.smallFiles) + " x " + std::to_string(options.smallKiB) +
                  " KiB",
              {},
              "small",
              0};
    // Names are zero-padded to five digits, f00000.bin onwards; with the defaults, 5000 files of 4
    // KiB make 20,480,000 bytes, the total that pump and the download check against.
    for (std::size_t i = 0; i < options.smallFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "small\\f%05zu.bin", i);
        out[1].files.push_back({name, bytes.small});
        out[1].bytes += bytes.small.size();
    }
    return out;
}

double secondsOf(const std::function<bool()>& run, bool& ok) {
    ::sync();
    const auto start = Clock::now();
    // run is called before ok is read, so every run is still timed after an earlier one failed,
    // and one failure keeps ok false.
    ok = run() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Timing timingOf(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    // The median is the middle element after sorting, the upper middle for an even count; main
    // passes one time per run and runs is at least one, so the vector holds at least one element.
    return {seconds[seconds.size() / 2], seconds.front()};
}

bool pump(const Workload& w) {
    auto listener = net::TcpListener::listen(0, net::kLoopback);
    if (!listener) return false;
    auto address = listener->localAddress();
    auto sender = net::TcpStream::connect(*address, 2000);
    auto receiver = listener->accept(2000);
    if (!sender || !receiver) return false;
    std::uint64_t received = 0;
    // The sink counts end frames as finished files and adds only data payload sizes into received,
    // which the caller reads after join; it acknowledges every frame, end frames included.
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
        // Lock-step: a file of 2.5 payloads goes as three data frames, each waiting for its
        // acknowledgement, then the end frame; an empty file sends the end frame alone.
        for (std::size_t at = 0; ok && at < f.bytes.size(); at += frames::kMaxDataPayload) {
            frame = frames::makeFrame(f.bytes.substr(at, frames::kMaxDataPayload));
            ok = frames::send(*sender, frame) && frames::receiveAck(*sender);
        }
        ok = ok && frames::send(*sender, frames::kEndFrame) && frames::receiveAck(*sender);
    }
    sink.join();
    return ok && received == w.bytes;
}

bool engineUpload(const TransferListener& client, const Workload& w, const std::string& folder) {
    auto stream = startTransfer(client, "userup|127.0.0.1|ALICE|" + folder);
    return stream && playUpload(*stream, w.files) && closedByPeer(*stream, 5000);
}

bool engineDownload(const TransferListener& client, const Workload& w,
                    const std::string& folder, const std::string& writeBelow) {
    auto stream =
        startTransfer(client, "userdown|127.0.0.1|ALICE|" + folder + "|" + w.folder + "*");
    if (!stream) return false;
    const DownloadResult result = playDownload(*stream, false, writeBelow);
    std::uint64_t bytes = 0;
    for (const ReceivedFile& f : result.files) bytes += f.size;
    return result.complete && result.files.size() == w.files.size() && bytes == w.bytes;
}

void report(const Workload& w, const char* what, Timing t, Timing ceiling) {
    const double mb = static_cast<double>(w.bytes) / 1e6;
    const double files = static_cast<double>(w.files.size());
    std::printf(
        "%-14s %-16s %8.1f MB/s %8.0f files/s %5.1f %%  | best %8.1f MB/s %8.0f files/s "
        "%5.1f %%\n",
        w.label.c_str(), what, mb / t.median, files / t.median, 100.0 * ceiling.median / t.median,
        mb / t.best, files / t.best, 100.0 * ceiling.best / t.best);
}

}  // namespace ravizo::bench
