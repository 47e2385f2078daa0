// Runs the real Corvane binary for a test: a scratch folder holding a copy of the
// executable and its Data/MavrelData.ini, the process started and killed around the test,
// and helpers that speak the datagram protocol to it over real UDP on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/net.h"
#include "support/temp_dir.h"

namespace ravizo::testing {

class EngineProcess {
public:
    // `settingsIni` is written as Data/MavrelData.ini; "{root}" in it is replaced by a
    // storage folder inside the scratch folder.
    explicit EngineProcess(const std::string& settingsIni);
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    // Starts the engine and waits until it answers "diskinfo" (at most 60 s, for a loaded
    // machine); false also when the answer came from a socket this child does not hold.
    bool start();
    // Kills the engine (SIGKILL) and reaps it.
    void stop();
    // Runs the engine until it exits by itself: its exit status, or -1 when it was still
    // running after `timeoutMs` (it is killed then).
    int runToExit(int timeoutMs = 10000);
    // Everything the engine wrote to standard error so far (all runs).
    std::string errorOutput() const;

    const std::string& folder() const { return dir_.path(); }
    std::string storageRoot() const { return dir_.path() + "/storage/"; }
    std::string settingsPath() const { return dir_.path() + "/Data/MavrelData.ini"; }
    pid_t pid() const { return pid_; }

private:
    pid_t spawn();

    TempDir dir_;
    TempDir logDir_;  // outside dir_, so snapshots of the engine's folder do not see the log
    pid_t pid_ = -1;
};

// How long a test waits for a reply it expects: far beyond any answer on an idle machine, so
// a loaded one (CI shares two cores) cannot make an answer late. Checks that no reply comes
// pass a short time of their own.
inline constexpr int kReplyWaitMs = 15000;

// Sends one packed request and returns the decoded reply, or nullopt when none arrives
// within the time-out. `fromIp` picks the loopback source address (127.0.0.x).
std::optional<std::string> request(const std::string& text, int timeoutMs = kReplyWaitMs,
                                   std::uint32_t fromIp = net::kLoopback);

// Sends one packed request without waiting for any reply (the transfer commands get none).
void sendCommand(const std::string& text, std::uint32_t fromIp = net::kLoopback);

// Sends raw datagram bytes and returns the raw reply, if any.
std::optional<std::string> requestRaw(const std::string& bytes, int timeoutMs = kReplyWaitMs,
                                      std::uint32_t fromIp = net::kLoopback);

// A second loopback address, for requests that must look as if they came from another PC.
inline constexpr std::uint32_t kOtherLoopback = 0x7F000002;  // 127.0.0.2

// Registers `user` and logs it in from `fromIp`; true when both were accepted.
bool registerAndLogin(const std::string& user, const std::string& password,
                      std::uint32_t fromIp = net::kLoopback);

// The engine binary under test.
std::string engineBinary();

// Whether process `pid` holds a socket bound to UDP `port` (IPv4 or IPv6), judged from
// /proc, so a reply can be traced to the process that sent it.
bool holdsUdpPort(pid_t pid, std::uint16_t port);

// A "Vm..." line of /proc/<pid>/status (key without the colon) in KiB, or -1.
long processStatusKiB(pid_t pid, std::string_view key);

}  // namespace ravizo::testing
