/*
 * Starts the engine binary as a child process from a scratch folder and talks to it over UDP on
 * loopback port 11436. The constructor copies the binary and writes its settings file. spawn()
 * forks and execs it with standard error appended to a log in a separate folder. start(),
 * runToExit() and stop() build on spawn(), with pid_ holding the running child or -1. The free
 * functions send packed text datagrams from a chosen loopback address, and read /proc to check
 * which process holds a port or how much memory it uses.
 */
#include "support/engine_process.h"

#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "common/codec.h"

namespace ravizo::testing {

namespace fs = std::filesystem;

std::string engineBinary() { return CORVANE_BINARY; }

EngineProcess::EngineProcess(const std::string& settingsIni) {
    fs::copy_file(engineBinary(), dir_ / "Corvane");
    std::string ini = settingsIni;
    // Each "{root}" (six characters) is replaced in turn, so "ROOTDIR={root}" becomes "ROOTDIR="
    // followed by the scratch folder's "storage/" path.
    for (std::size_t at; (at = ini.find("{root}")) != std::string::npos;)
        ini.replace(at, 6, storageRoot());
    writeFile(settingsPath(), ini);
}

EngineProcess::~EngineProcess() { stop(); }

// Returns the child's pid, or -1 when fork fails. The child never returns: a failed chdir or exec
// ends it with status 127, which runToExit reports as the exit status.
pid_t EngineProcess::spawn() {
    const std::string exe = dir_ / "Corvane";
    const std::string log = logDir_ / "engine.err";
    pid_t pid = fork();
    if (pid == 0) {
        // A test that crashes must not leave its engine holding the port.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Appending keeps the output of every run in one log, which errorOutput() returns whole.
        const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0) dup2(err, 2);
        // Start elsewhere on purpose: the engine must find its settings beside itself.
        if (chdir("/") != 0) _exit(127);
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int EngineProcess::runToExit(int timeoutMs) {
    // An engine left by start() is killed first, so this run gets the port.
    stop();
    const pid_t pid = spawn();
    if (pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    // Polls every 20 ms so the deadline can be checked; a child still running past it is killed
    // and reaped.
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string EngineProcess::errorOutput() const { return readFile(logDir_ / "engine.err"); }

bool EngineProcess::start() {
    pid_ = spawn();
    if (pid_ < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each try waits up to 200 ms for a reply, so the loop tries about five times a second until
    // the engine answers, ends, or 60 s pass.
    while (std::chrono::steady_clock::now() < deadline) {
        // The answer counts only when the port is this child's: anything else answering
        // would make every later check test the wrong engine.
        if (request("diskinfo", 200)) return holdsUdpPort(pid_, 11436);
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // Why it ended is the one thing a failing test needs to show.
            std::fprintf(stderr, "engine ended at start: %s\n", errorOutput().c_str());
            return false;
        }
    }
    return false;
}

void EngineProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::optional<std::string> requestRaw(const std::string& bytes, int timeoutMs,
                                      std::uint32_t fromIp) {
    auto sock = net::UdpSocket::bind(0, fromIp);
    if (!sock) return std::nullopt;
    sock->sendTo(bytes, net::Address{net::kLoopback, 11436});
    return sock->receiveFrom(nullptr, timeoutMs);
}

void sendCommand(const std::string& text, std::uint32_t fromIp) {
    if (auto sock = net::UdpSocket::bind(0, fromIp))
        sock->sendTo(packText(text), net::Address{net::kLoopback, 11436});
}

std::optional<std::string> request(const std::string& text, int timeoutMs,
                                   std::uint32_t fromIp) {
    auto raw = requestRaw(packText(text), timeoutMs, fromIp);
    if (!raw) return std::nullopt;
    return unpackText(*raw);
}

bool registerAndLogin(const std::string& user, const std::string& password,
                      std::uint32_t fromIp) {
    return request("userreg|" + user + "|" + password, 10000, fromIp) == "userregok" &&
           request("userlogin|" + user + "|" + password, 10000, fromIp) == "userloginok";
}

// Collects the inode of every IPv4 or IPv6 UDP socket with a matching local port, then looks for
// one among the links in /proc/<pid>/fd, which read as "socket:[inode]".
bool holdsUdpPort(pid_t pid, std::uint16_t port) {
    std::set<std::string> sockets;
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            const auto colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            // The local address ends in the port in hex after the last colon: port 11436 shows as
            // ":2CAC".
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port)
                sockets.insert("socket:[" + inode + "]");
        }
    }
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        if (sockets.contains(fs::read_symlink(fd.path(), linkError).string())) return true;
    }
    return false;
}

// Example: the line "VmRSS:    2048 kB" with key "VmRSS" gives 2048, since atol skips the spaces
// and stops at " kB"; a missing key or unreadable file gives -1.
long processStatusKiB(pid_t pid, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
    return -1;
}

}  // namespace ravizo::testing
