// The client's side of the four transfer conversations, for tests and benchmarks: a
// listener on 127.0.0.x:11437 that accepts the engine's connection, and one function per
// conversation that sends exactly what the client sends, in lock-step with the engine.
// The play functions report what they saw instead of asserting, so tests decide what is
// right. Everything here belongs to the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/net.h"
#include "support/engine_process.h"

namespace ravizo::testing {

// Settings for EngineProcess with one account whose last login came from `ip`, so the
// engine serves its transfer commands from there; `diskSize` is the quota in MB.
// A quota (MB) far above anything the benchmarks store.
inline constexpr const char* kBenchQuotaMb = "1048576";

std::string settingsWithUser(const std::string& user, const std::string& ip = "127.0.0.1",
                             const std::string& diskSize = "512");

// Many PCs, each with an account of its own last logged in from its own address: the engine
// serves one address only a few transfers and queued datagrams at a time.
std::string pcUser(int i);         // "PC<i>"
std::uint32_t pcAddress(int i);    // 127.4.x.y, from 127.4.0.1 on
std::string settingsWithPcs(int count);

// The user's Disk and Save folders in the engine's storage root; returns the user folder.
std::string makeUserFolders(const EngineProcess& engine, const std::string& user);

class TransferListener {
public:
    explicit TransferListener(std::uint32_t ip = net::kLoopback);
    bool listening() const { return listener_.has_value(); }
    // The address to put into field 2 of a transfer command.
    std::string host() const { return net::Address{ip_, 0}.ipText(); }
    std::uint32_t ip() const { return ip_; }
    // The engine's next connection, or nullopt when none comes in time.
    std::optional<net::TcpStream> accept(int timeoutMs = 5000) const;

private:
    std::uint32_t ip_;
    std::optional<net::TcpListener> listener_;
};

// Sends `command` from the listener's address and accepts the connection it causes.
std::optional<net::TcpStream> startTransfer(const TransferListener& listener,
                                            const std::string& command, int timeoutMs = 5000);

struct UploadItem {
    std::string name;        // relative path as the list carries it, "\"-separated
    std::string_view bytes;  // contents; must outlive the upload
};

// "userup" after the connection: the list frame, then each file's data frames and end
// frame, every one after the engine's acknowledgement. True when the engine acknowledged
// everything, the last end frame included.
bool playUpload(const net::TcpStream& stream, const std::vector<UploadItem>& files);

struct ReceivedFile {
    std::string name;
    std::string bytes;  // kept only when asked for
    std::uint64_t size = 0;
    std::vector<std::size_t> frameSizes;  // payload size of every data frame
};

struct DownloadResult {
    bool listReceived = false;
    std::string listText;
    std::vector<ReceivedFile> files;  // the files whose end frame arrived
    bool complete = false;            // every listed file arrived
};

// "userdown" after the connection: takes the list, acknowledges it, then takes every
// file's frames, acknowledging each data frame and each end frame. With `writeBelow`, each
// file is also written below that folder the plain way, every frame before its
// acknowledgement, to a temporary file renamed into place at its end frame.
DownloadResult playDownload(const net::TcpStream& stream, bool keepBytes = true,
                            const std::string& writeBelow = {});

// "upsave" after the connection: each acknowledgement from the engine is answered with the
// archive's next data frame, the last one with the end frame. True when all went out.
bool playUpsave(const net::TcpStream& stream, std::string_view archive);

struct SaveDownloadResult {
    std::string first;  // the first raw message: the id text or "nofile"
    ReceivedFile archive;
    bool complete = false;  // the end frame arrived
};

// "downsave" after the connection.
SaveDownloadResult playDownsave(const net::TcpStream& stream);

// `size` bytes of a fixed pseudo-random sequence per seed, ending in `tail` when given:
// contents to upload and compare.
std::string randomBytes(std::size_t size, unsigned seed, std::string_view tail = "");

// Whether the peer closes the connection within the time-out without sending anything.
bool closedByPeer(const net::TcpStream& stream, int timeoutMs);

// Every byte the peer sends until it closes (or nothing more comes within the time-out).
std::string readUntilClosed(const net::TcpStream& stream, int timeoutMs);

}  // namespace ravizo::testing
