// Runs ravizo-admin for the end-to-end tests: no shell, standard input from a file (so never
// a terminal), optionally as another user, and what it printed collected.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace ravizo::testing {

struct AdminRun {
    int status = -1;
    std::string out, err;
};

// `asUser`: the uid (and gid) the program runs as; only root can give one.
inline AdminRun admin(const std::vector<std::string>& args, const std::string& input = "",
                      const std::string& program = RAVIZO_ADMIN,
                      std::optional<uid_t> asUser = std::nullopt) {
    TempDir io;
    writeFile(io / "in", input);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open((io / "in").c_str(), O_RDONLY);
        const int out = open((io / "out").c_str(), O_WRONLY | O_CREAT, 0666);
        const int err = open((io / "err").c_str(), O_WRONLY | O_CREAT, 0666);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (asUser && (setgroups(0, nullptr) != 0 || setgid(*asUser) != 0 ||
                       setuid(*asUser) != 0))
            _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    AdminRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = readFile(io / "out");
    run.err = readFile(io / "err");
    return run;
}

}  // namespace ravizo::testing
