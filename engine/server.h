// The datagram server: one listening UDP socket and a table of 100 worker slots.
//
// The main thread waits for a free slot, then for a datagram; it receives the datagram
// itself and hands it, with a fresh unbound reply socket, to a new worker thread in that
// slot. So exactly one worker starts per waiting datagram, at most 100 run at once, and a
// datagram that arrives while all slots are busy stays queued in the socket until a
// worker frees its slot, whether or not anything else arrives.
//
// A worker decodes the datagram, dispatches it (transfers included), sends the reply from
// its own socket to the sender, pauses 100 ms and frees its slot.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "common/net.h"
#include "engine/engine.h"

namespace ravizo::engine {

inline constexpr std::uint16_t kCommandPort = 11436;
inline constexpr int kSlotCount = 100;

class Server {
public:
    explicit Server(const Engine& engine) : engine_(engine) {}
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the listening socket. False when the port cannot be opened.
    bool open(std::uint16_t port = kCommandPort);
    // Serves until the process ends. Without an open socket it just waits.
    [[noreturn]] void run();

private:
    int takeFreeSlot();  // blocks until a slot is free; returns its index, marked busy
    void freeSlot(int slot);
    void work(int slot, std::string datagram, net::Address from,
              std::optional<net::UdpSocket> replySocket);

    const Engine& engine_;  // constant after construction
    std::optional<net::UdpSocket> listener_;  // used by the main thread only

    std::mutex mutex_;
    std::condition_variable slotFreed_;
    std::array<bool, kSlotCount> busy_{};  // guarded by mutex_
};

}  // namespace ravizo::engine
