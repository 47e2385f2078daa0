// The machine's process table narrowed to programs whose executable lies in one folder,
// so a test that starts and ends programs by name never sees or touches anyone else's
// (other test runs start engines of the same name on the same machine). The test process
// adopts the programs it starts detached, and endAll() ends and reaps them; should the test
// process die first, a watcher process ends them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "common/process.h"

namespace ravizo::testing {

class FolderProcessTable final : public ProcessTable {
public:
    explicit FolderProcessTable(const std::string& folder);
    ~FolderProcessTable() override;  // endAll()
    FolderProcessTable(const FolderProcessTable&) = delete;
    FolderProcessTable& operator=(const FolderProcessTable&) = delete;

    std::vector<ProcessEntry> list() const override;
    bool startDetached(const std::string& executable, int readyTimeoutMs) override;
    // Refuses any process outside the folder.
    bool terminate(std::int64_t id) override;

    // Waits at most `timeoutMs` until exactly `count` programs of the folder run.
    bool waitForCount(std::size_t count, int timeoutMs = 5000) const;
    // Ends every program of the folder and reaps those the test process adopted.
    void endAll();

private:
    std::string prefix_;  // canonical folder with a trailing "/"
    pid_t watcher_ = -1;
    int watcherPipe_ = -1;
};

// Reaps ended children and adopted orphans of the test process without waiting.
void reapEnded();

}  // namespace ravizo::testing
