/*
 * Builds and drives the scratch client declared in scratch_client.h. The constructor lays out a
 * program folder with two language files and a CONFIG.INI. start spawns a copy of the built binary
 * with HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR set to the scratch user's folders and Qt set to
 * the offscreen platform. The other methods watch those processes through waitpid, the login
 * record file and the user's local socket. Each spawned pid stays in started_ until it is reaped.
 * useUser instead points this process at the scratch user, and the destructor points the settings
 * store back at whatever the environment holds afterwards.
 */
#include "scratch_client.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QLocalSocket>
#include <QSettings>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/profile.h"

// POSIX defines environ but no header reliably declares it; it is needed to copy the test's own
// environment for the child.
extern char** environ;

namespace ravizo::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Any entry whose name is overridden is dropped and the override is appended, so each of the four
// names appears exactly once. Matching "NAME=" as a prefix keeps an entry such as "HOMEPAGE=" from
// being dropped.
std::vector<std::string> userEnvironment(const std::string& home, const std::string& config,
                                         const std::string& runtime) {
    const std::pair<const char*, std::string> overrides[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", config},
        {"XDG_RUNTIME_DIR", runtime},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const bool replaced = std::any_of(
            std::begin(overrides), std::end(overrides),
            [&](const auto& o) { return entry.rfind(std::string(o.first) + "=", 0) == 0; });
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : overrides) env.push_back(std::string(name) + "=" + value);
    return env;
}

// The pointers point into `texts`, which must outlive them and must not be resized. The final
// nullptr ends the list as posix_spawn requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

// dir_ is declared before the path members, so it exists before they are built from it.
ScratchClient::ScratchClient()
    : program_(dir_ / "client folder"),
      home_(dir_ / "home"),
      config_(dir_ / "home/.config"),
      runtime_(dir_ / "run") {
    fs::create_directories(program_ + "/LANGUAGE");
    fs::create_directories(config_);
    fs::create_directories(runtime_);
    // Made private so the client accepts it as its runtime folder. The runtime folder tests show a
    // non-private XDG_RUNTIME_DIR being passed over.
    chmod(runtime_.c_str(), 0700);
    for (const char* name : {"/English.lng", "/Chinese.lng"})
        fs::copy_file(std::string(LANGUAGE_FOLDER) + name, program_ + "/LANGUAGE" + name);
    writeFile(file("Data/CONFIG.INI"), "[SYSTEM]\r\nLANGUAGE=English\r\n");
}

ScratchClient::~ScratchClient() {
    for (pid_t pid : started_) kill(pid);
    if (user_) {
        user_.reset();
        // The override is reset first, so these reads see the environment as it is after the
        // override ends.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           config ? QString::fromLocal8Bit(config)
                                  : QString::fromLocal8Bit(home ? home : "") + "/.config");
    }
}

std::string ScratchClient::file(const std::string& relative) const {
    return program_ + "/" + relative;
}

std::string ScratchClient::clientFolder() const {
    std::string folder = program_;
    // Gives the backslash form, for example "/tmp/x/client folder" becomes "\tmp\x\client folder".
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return folder;
}

void ScratchClient::useUser() const {
    if (!user_)
        user_.emplace(std::vector<std::pair<std::string, std::string>>{
            {"HOME", home_}, {"XDG_CONFIG_HOME", config_}, {"XDG_RUNTIME_DIR", runtime_}});
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(config_));
}

pid_t ScratchClient::start(const std::vector<std::string>& args) {
    const std::string exe = file("Disk.dll");
    // Copied once per scratch folder; copy_file fails when the target exists, hence the check.
    if (!fs::exists(exe)) fs::copy_file(DISK_BINARY, exe);
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), exe);
    std::vector<std::string> env = userEnvironment(home_, config_, runtime_);
    std::vector<char*> argp = pointers(argv), envp = pointers(env);
    pid_t pid = -1;
    // No file actions or attributes. On failure the function returns -1 and nothing is tracked.
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argp.data(), envp.data()) != 0) return -1;
    started_.push_back(pid);
    return pid;
}

std::optional<int> ScratchClient::waitForExit(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The do-while checks at least once even with a zero timeout, then polls every 10 ms.
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
            // A process ended by a signal, as after kill, gives nullopt rather than an exit code.
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool ScratchClient::running(pid_t pid) const {
    int status = 0;
    // With WNOHANG, waitpid returns 0 only for a child that is still running. An ended child or an
    // unknown pid gives false.
    return waitpid(pid, &status, WNOHANG) == 0;
}

void ScratchClient::kill(pid_t pid) {
    ::kill(pid, SIGKILL);
    // Reaping right away leaves no zombie, and the pid is not reused while the test still refers
    // to it.
    waitpid(pid, nullptr, 0);
    started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
}

std::string ScratchClient::record(const std::string& key) const {
    return profile::get(config_ + "/Quorrel.conf", "UserInfo", key);
}

void ScratchClient::writeRecord(const std::string& contents) const {
    writeFile(config_ + "/Quorrel.conf", contents);
}

std::optional<std::string> ScratchClient::ask(const std::string& request) const {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(runtime_ + "/Quorrel-Disk"));
    // Two seconds to connect. Without a server listening on the socket path, the answer is
    // nullopt.
    if (!socket.waitForConnected(2000)) return std::nullopt;
    socket.write(QByteArray::fromStdString(request + "\n"));
    socket.flush();
    // The protocol is one line each way. Each wait for more data is capped at 5 s, and chopped(1)
    // removes the trailing newline.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(5000)) return std::nullopt;
    return socket.readLine().chopped(1).toStdString();
}

std::optional<std::string> ScratchClient::waitUntilServing(int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        const std::string handle = record("sHwnd");
        // An empty handle means no window is recorded yet. A window that answers with an empty
        // title also counts as not serving, so the wait goes on.
        if (!handle.empty()) {
            const std::optional<std::string> title = ask("text " + handle);
            if (title && !title->empty()) return handle;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool ScratchClient::runtimeFolderEmpty() const { return fs::is_empty(runtime_); }

}  // namespace ravizo::testing
