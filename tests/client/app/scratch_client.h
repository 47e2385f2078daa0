// A scratch client for one test: a program folder holding the client's files, and a user
// of its own (home, settings folder, runtime folder), so a test never touches the real
// user's settings and never meets another test's client. Clients can run in this process
// (useUser) or as real Disk.dll processes on the offscreen platform (start).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/temp_dir.h"

namespace ravizo::testing {

class ScratchClient {
public:
    // The program folder gets Data/CONFIG.INI naming English and LANGUAGE/English.lng.
    ScratchClient();
    // Kills every started client that still runs.
    ~ScratchClient();
    ScratchClient(const ScratchClient&) = delete;
    ScratchClient& operator=(const ScratchClient&) = delete;

    // A file or folder below the program folder ("Data/Tapwell.ini").
    std::string file(const std::string& relative) const;
    const std::string& programFolder() const { return program_; }
    // The client settings' form of the program folder.
    std::string clientFolder() const;

    // Points this process at the scratch user: its environment and the settings store,
    // until this object ends.
    void useUser() const;

    // Starts Disk.dll from the program folder (copied there first) with `args`.
    pid_t start(const std::vector<std::string>& args = {});
    // The exit code once the process has ended; nullopt when it ends abnormally or is
    // still running after `timeoutMs`.
    std::optional<int> waitForExit(pid_t pid, int timeoutMs = 10000);
    bool running(pid_t pid) const;
    void kill(pid_t pid);

    // A value of the login record as the store holds it ("" when absent).
    std::string record(const std::string& key) const;
    // Writes the store's file as a killed client would have left it.
    void writeRecord(const std::string& contents) const;
    // One request line to the user's running client and its answer line; nullopt when
    // nothing serves the user's socket or no answer comes.
    std::optional<std::string> ask(const std::string& request) const;
    // Waits until the client records a window and answers for it; the window's handle.
    std::optional<std::string> waitUntilServing(int timeoutMs = 10000) const;
    // Whether anything was created in the user's runtime folder.
    bool runtimeFolderEmpty() const;

private:
    TempDir dir_;
    std::string program_, home_, config_, runtime_;
    std::vector<pid_t> started_;
    mutable std::optional<EnvironmentOverride> user_;
};

}  // namespace ravizo::testing
