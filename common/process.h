// The machine's running programs as the console and the launcher need them: a listing by
// executable name, starting a program detached, asking one to end. Programs reach the
// system through a ProcessTable so tests can narrow what a program sees. One
// implementation per platform (process_linux.cpp reads /proc). Tables keep no state; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravizo {

struct ProcessEntry {
    std::int64_t id = 0;  // the system's process identifier
    std::string name;     // executable file name, no folder
    std::string path;     // full executable path; empty when the system does not say
};

class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Running processes in ascending identifier order. Programs that have ended but are
    // not yet reaped, and kernel threads, are left out.
    virtual std::vector<ProcessEntry> list() const = 0;

    // Starts `executable` with no arguments and no shell, in its own folder, detached: it
    // outlives the caller and is never the caller's child to reap. Waits at most
    // `readyTimeoutMs` for the program to have replaced the new process. False when it
    // certainly did not start (missing, not executable, no resources).
    virtual bool startDetached(const std::string& executable, int readyTimeoutMs) = 0;

    // Asks the process to end now (SIGTERM on POSIX) without waiting for it. False when
    // there is no such process or no right to end it.
    virtual bool terminate(std::int64_t id) = 0;
};

// The table of this machine.
ProcessTable& systemProcessTable();

// The folder of this program's own executable, with a trailing separator; ".\" when the
// system does not say. Programs find their files beside it.
std::string executableFolder();

// The first listed process whose executable name equals `name` ignoring ASCII case.
std::optional<ProcessEntry> findProcess(const ProcessTable& table, std::string_view name);

}  // namespace ravizo
