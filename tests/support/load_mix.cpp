/*
 * Drives many simulated clients at once against one engine and gathers what they saw into a
 * LoadReport. runLoadMix starts one thread per client. Each thread builds a Client and logs in,
 * then waits on a latch until all have. It calls step() until the shared end time or its first
 * fault, and finally publish() merges its counts and latencies into the report under one mutex.
 * Each Client keeps a Model of what it stored and checks every reply against it, recording faults
 * through the same mutex as they occur.
 */
#include "support/load_mix.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "common/fields.h"
#include "engine/passwords.h"
#include "support/transfer_client.h"

namespace ravizo::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFirstClientIp = 0x7F000101;  // 127.0.1.1
// Answers on a loaded 2-core machine can take seconds; only one that never comes is lost.
constexpr int kReplyTimeoutMs = 30000;
constexpr const char* kPassword = "load-pw";
// At a cap, an upload turns into a deletion, a new favourite replaces the oldest, and a folder
// step deletes a folder instead.
constexpr std::size_t kMaxFiles = 8, kMaxFolders = 4, kMaxFavourites = 6;
// Only the first 20 faults are described; later ones are still counted.
constexpr std::size_t kMaxFaults = 20;
// Latency key of the first logins, kept apart so mixLatencies can leave them out.
constexpr const char* kFirstLogin = "userlogin first";

std::string userName(int client) { return "LOAD" + std::to_string(client); }

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

enum class Fault { kLost, kWrong };

// What one client stored in its Disk folder and favourites, and so expects back.
struct Model {
    std::map<std::string, std::string> files;  // top-level name -> bytes
    std::set<std::string> folders;
    std::vector<std::string> favourites;       // in stored order
};

class Client {
public:
    // Seeding with index*7919+1 gives each client its own sequence of steps, repeated on every
    // run; client 3 starts from seed 23758.
    Client(int index, LoadReport& report, std::mutex& mutex)
        : user_(userName(index)),
          ip_(kFirstClientIp + static_cast<std::uint32_t>(index)),
          listener_(ip_),
          rng_(static_cast<unsigned>(index) * 7919u + 1u),
          report_(report),
          mutex_(mutex) {}

    // The first login of all clients at once queues behind the password hashing; it is
    // timed apart ("userlogin first") from the logins of the mix, and its deadline allows
    // for a loaded 2-core machine, where two hundred hashes in a row take minutes.
    bool login(bool first = false) {
        const std::string text = "userlogin|" + user_ + "|" + kPassword;
        const std::optional<std::string> reply =
            request(text, first ? kFirstLogin : "userlogin", first ? 300000 : kReplyTimeoutMs);
        if (!reply) return false;
        // fault() returns false, so a wrong reply is recorded and fails the step.
        return *reply == "userloginok" || fault(Fault::kWrong, text + " -> " + *reply);
    }

    // One step of the mix; false at the first fault.
    bool step() {
        // Picks out of 100 give the shares: 25 listing, 10 used size, 5 diskinfo, 15 favourites, 8
        // folders, 15 upload, 15 download, 5 deletion, 2 login; a pick of 60 lands in
        // changeFolders.
        const int pick = static_cast<int>(rng_() % 100);
        if (pick < 25) return checkListing();
        if (pick < 35) return checkUsedSize();
        // 512 matches DISKSIZE=512 in loadSettings.
        if (pick < 40) return expect("diskinfo", "diskinfo|512|0");
        if (pick < 55) return changeFavourites();
        if (pick < 63) return changeFolders();
        if (pick < 78) return upload();
        if (pick < 93) return download();
        if (pick < 98) return deleteFile();
        return login();
    }

    // Called once per client after its loop, so the shared mutex is taken once for the totals
    // rather than per request.
    void publish() {
        std::lock_guard lock(mutex_);
        report_.requests += requests_;
        report_.transfers += transfers_;
        for (auto& [word, values] : latency_) {
            auto& all = report_.latencyMs[word];
            all.insert(all.end(), values.begin(), values.end());
        }
    }

private:
    // The reply to `text`, timed under `word`; nullopt (and a fault) when none came.
    std::optional<std::string> request(const std::string& text, const std::string& word,
                                       int timeoutMs = kReplyTimeoutMs) {
        const auto t0 = Clock::now();
        std::optional<std::string> reply = testing::request(text, timeoutMs, ip_);
        if (!reply) {
            fault(Fault::kLost, text);
            return std::nullopt;
        }
        // Only answered requests are counted and timed; a lost one appears only as a fault.
        ++requests_;
        latency_[word].push_back(msSince(t0));
        return reply;
    }

    bool expect(const std::string& text, const std::string& want) {
        // The text's first field is its command word, so "delit|..." is timed under "delit".
        const std::optional<std::string> reply = request(text, std::string(field(text, 1)));
        if (!reply) return false;
        return *reply == want || fault(Fault::kWrong, text + " -> " + *reply);
    }

    // Counts and describes a fault; always false, so callers can return it.
    bool fault(Fault kind, const std::string& what) {
        std::lock_guard lock(mutex_);
        ++(kind == Fault::kLost ? report_.lost : report_.wrong);
        if (report_.faults.size() < kMaxFaults)
            report_.faults.push_back(user_ + (kind == Fault::kLost ? ": lost: " : ": wrong: ") + what);
        return false;
    }

    // A listing of the top folder must hold exactly the stored folders, then the files.
    bool sameListing(const std::string& text, const std::string& reply) {
        constexpr std::string_view kHead = "dirlist|*";
        // After the head, each element's first field is a name and a second field of "1" marks a
        // folder. `ordered` turns false once a folder follows any file: folder A, file x, folder B
        // fails even when both sets match.
        if (!reply.starts_with(kHead)) return fault(Fault::kWrong, text + " -> " + reply);
        std::set<std::string> folders, files;
        bool inFiles = false, ordered = true;
        for (std::string_view element : splitList(std::string_view(reply).substr(kHead.size()))) {
            const std::string name(field(element, 1));
            if (field(element, 2) == "1") {
                ordered = ordered && !inFiles;
                folders.insert(name);
            } else {
                inFiles = true;
                files.insert(name);
            }
        }
        std::set<std::string> storedFiles;
        for (const auto& entry : model_.files) storedFiles.insert(entry.first);
        // Files are compared by name only; download() checks their contents.
        if (ordered && folders == model_.folders && files == storedFiles) return true;
        return fault(Fault::kWrong, text + " -> " + reply);
    }

    bool checkListing() {
        const std::string text = "dirlist|" + user_ + "|\\";
        const std::optional<std::string> reply = request(text, "dirlist");
        return reply && sameListing(text, *reply);
    }

    bool checkUsedSize() {
        const std::string text = "usersize|" + user_;
        const std::optional<std::string> reply = request(text, "usersize");
        if (!reply) return false;
        std::uint64_t bytes = 0;
        // Example: files of 10000 and 20000 bytes give 30000 / 1048576 = 0.0286 MiB, shown by the
        // engine as 0.03; the gap of 0.0014 is within 0.0051.
        for (const auto& entry : model_.files) bytes += entry.second.size();
        const std::string used(field(*reply, 3));
        const double expected = static_cast<double>(bytes) / 1048576.0;
        // Rounded to two decimals by the engine.
        if (field(*reply, 1) == "usersize" && field(*reply, 2) == "512" && !used.empty() &&
            std::fabs(std::atof(used.c_str()) - expected) <= 0.0051)
            return true;
        return fault(Fault::kWrong, text + " -> " + *reply);
    }

    // Each id is followed by "|", so ids 12 then 7 give "getlovegame|12|7|" and an empty list
    // gives "getlovegame|".
    std::string favouriteList() const {
        std::string list;
        for (const std::string& id : model_.favourites) list += id + "|";
        return "getlovegame|" + list;
    }

    // "addlovegame" and "dellovegame" have no reply and run on a worker of their own, so
    // the client asks until the list shows the change (as the real client refreshes), for
    // as long as a reply may take: the worker writes a file, and a busy disk makes that slow.
    bool changeFavourites() {
        std::string text;
        // The model changes before sending, so favouriteList() already holds the state the engine
        // should reach; new ids are drawn from 1 to 9999 until an unused one comes up.
        if (model_.favourites.size() >= kMaxFavourites) {
            text = "dellovegame|" + user_ + "|" + model_.favourites.front();
            model_.favourites.erase(model_.favourites.begin());
        } else {
            std::string id;
            do id = std::to_string(1 + rng_() % 9999);
            while (std::find(model_.favourites.begin(), model_.favourites.end(), id) !=
                   model_.favourites.end());
            text = "addlovegame|" + user_ + "|" + id;
            model_.favourites.push_back(id);
        }
        sendCommand(text, ip_);
        const std::string want = favouriteList();
        std::string last;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
        // A lost reply fails at once; a list still different at the deadline is a wrong answer,
        // reported with the last list seen.
        do {
            const std::optional<std::string> reply = request("getlovegame|" + user_, "getlovegame");
            if (!reply) return false;
            if (*reply == want) return true;
            last = *reply;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        } while (Clock::now() < deadline);
        return fault(Fault::kWrong, text + ", then getlovegame -> " + last);
    }

    bool changeFolders() {
        std::string text;
        if (model_.folders.size() >= kMaxFolders) {
            // At four folders the alphabetically first is deleted, named with a trailing "*" as in
            // deleteFile.
            const std::string name = *model_.folders.begin();
            model_.folders.erase(name);
            return expect("delit|" + user_ + "|\\" + name + "*", "delitok");
        }
        // Names Folder0 to Folder99 may repeat; a repeat leaves the model's set as it was, so the
        // listing is then expected unchanged.
        const std::string name = "Folder" + std::to_string(rng_() % 100);
        model_.folders.insert(name);
        text = "createfolder|" + user_ + "|\\|" + name;
        const std::optional<std::string> reply = request(text, "createfolder");
        // The reply to createfolder is itself a top-folder listing, checked like checkListing's.
        return reply && sameListing(text, *reply);
    }

    bool deleteFile() {
        if (model_.files.empty()) return checkListing();
        auto it = model_.files.begin();
        std::advance(it, static_cast<long>(rng_() % model_.files.size()));
        const std::string name = it->first;
        model_.files.erase(it);
        return expect("delit|" + user_ + "|\\" + name + "*", "delitok");
    }

    bool upload() {
        // Only twelve names exist, file0.bin to file11.bin, so an upload may replace a stored
        // file; sizes run from 1 to 32768 bytes.
        if (model_.files.size() >= kMaxFiles) return deleteFile();
        const std::string name = "file" + std::to_string(rng_() % 12) + ".bin";
        std::string bytes = randomBytes(1 + rng_() % 32768, rng_());
        const std::string text = "userup|" + listener_.host() + "|" + user_ + "|\\";
        const auto t0 = Clock::now();
        std::optional<net::TcpStream> stream = startTransfer(listener_, text, kReplyTimeoutMs);
        if (!stream) return fault(Fault::kLost, text);
        // The engine closes once the last file is in place.
        if (!playUpload(*stream, {{name, bytes}}) || !closedByPeer(*stream, kReplyTimeoutMs))
            return fault(Fault::kLost, text + " " + name);
        // The model takes the new bytes only after the engine has closed the stream.
        latency_["userup"].push_back(msSince(t0));
        ++transfers_;
        model_.files[name] = std::move(bytes);
        return true;
    }

    bool download() {
        if (model_.files.empty()) return upload();
        auto it = model_.files.begin();
        std::advance(it, static_cast<long>(rng_() % model_.files.size()));
        const std::string text =
            "userdown|" + listener_.host() + "|" + user_ + "|\\|" + it->first + "*";
        const auto t0 = Clock::now();
        std::optional<net::TcpStream> stream = startTransfer(listener_, text, kReplyTimeoutMs);
        if (!stream) return fault(Fault::kLost, text);
        const DownloadResult result = playDownload(*stream);
        if (!result.complete) return fault(Fault::kLost, text);
        latency_["userdown"].push_back(msSince(t0));
        ++transfers_;
        // The reply must hold exactly one file, with the chosen name and the bytes last uploaded
        // under it.
        if (result.files.size() == 1 && result.files[0].name == it->first &&
            result.files[0].bytes == it->second)
            return true;
        return fault(Fault::kWrong, text + " -> other bytes");
    }

    // ip_ is declared before listener_, so it is set when listener_ is built from it.
    const std::string user_;
    const std::uint32_t ip_;
    const TransferListener listener_;
    std::mt19937 rng_;
    Model model_;
    std::uint64_t requests_ = 0, transfers_ = 0;
    std::map<std::string, std::vector<double>> latency_;
    LoadReport& report_;
    std::mutex& mutex_;
};

}  // namespace

std::string loadSettings(int clients) {
    // Without a hash value the plain password is written. For 2 clients the CRLF text holds
    // [SYSTEM], then [LOAD0] and [LOAD1] with the same PASSWORD.
    const std::string hash = engine::hashPassword(kPassword).value_or(kPassword);
    std::string ini = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n";
    for (int i = 0; i < clients; ++i) ini += "[" + userName(i) + "]\r\nPASSWORD=" + hash + "\r\n";
    return ini;
}

LoadReport runLoadMix(const EngineProcess& engine, const LoadOptions& options) {
    LoadReport report;
    std::mutex mutex;
    // loggedIn opens once every client has tried its first login; go is opened once by the main
    // thread, releasing all clients into the mix together.
    std::latch loggedIn(options.clients), go(1);
    // The latch orders the main thread's write before each client's read after go.wait(), so no
    // lock is needed.
    Clock::time_point end;  // written before `go` opens, read after
    std::vector<std::thread> threads;
    for (int i = 0; i < options.clients; ++i) {
        threads.emplace_back([&, i] {
            Client client(i, report, mutex);
            // A client whose first login fails still counts down, so the others are not held; it
            // skips the mix but still publishes.
            const bool ready = client.login(true);
            loggedIn.count_down();
            go.wait();
            if (ready) {
                while (Clock::now() < end && client.step()) {
                }
            }
            client.publish();
        });
    }
    // The mix starts once every client has logged in.
    loggedIn.wait();
    const auto start = Clock::now();
    end = start + std::chrono::duration_cast<Clock::duration>(
                      std::chrono::duration<double>(options.seconds));
    // Read after all logins and before the mix starts.
    report.rssStartKiB = processStatusKiB(engine.pid(), "VmRSS");
    go.count_down();
    for (std::thread& t : threads) t.join();
    // Includes the time threads take to finish their last step after `end`.
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    report.rssEndKiB = processStatusKiB(engine.pid(), "VmRSS");
    report.rssPeakKiB = processStatusKiB(engine.pid(), "VmHWM");
    return report;
}

std::vector<double> mixLatencies(const LoadReport& report) {
    std::vector<double> all;
    for (const auto& [word, values] : report.latencyMs)
        if (word != kFirstLogin) all.insert(all.end(), values.begin(), values.end());
    return all;
}

double percentile(std::vector<double> values, double percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // The index is percent% of the count, rounded down and clamped: with 10 values, 50 gives index
    // 5 (the sixth smallest), 95 gives 9, and 100 gives 10, clamped to 9.
    const auto at = static_cast<std::size_t>(percent / 100.0 * static_cast<double>(values.size()));
    return values[std::min(values.size() - 1, at)];
}

}  // namespace ravizo::testing
