// The datagram server: one listening UDP socket and a table of 100 worker slots.
//
// A receiver thread takes every datagram off the socket as soon as it arrives, decodes it
// and queues it in memory, in arrival order. What does not decode into a known command is
// dropped there, before it costs a slot, and each source address has at most
// kMaxWaitingPerSource datagrams waiting: beyond that its datagrams are dropped, so one
// sender cannot push everyone else's replies past the client's 2 s wait. The main thread waits for a free slot, then for a queued
// datagram, and hands it, with a fresh unbound reply socket, to a new worker thread in that
// slot. So exactly one worker starts per waiting datagram, at most 100 run at once, and a
// datagram that arrives while all slots are busy waits until a worker frees its slot,
// whether or not anything else arrives. Waiting in memory rather than in the socket keeps
// the datagrams of many clients from overflowing the socket's receive buffer, where the
// system would drop them unseen; that buffer (enlarged where the system allows) only has to
// hold what arrives before the receiver runs. Beyond kMaxWaitingBytes the receiver stops
// reading and leaves datagrams to the socket.
//
// A worker dispatches the request (transfers included), sends the reply from its own socket
// to the sender within that address's reply budget (reply_budget.h), pauses 100 ms and
// frees its slot. The reply leaves from the local address the request arrived at, so a
// client that checks the reply's source accepts it whichever of the server's addresses it
// used.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "common/net.h"
#include "common/ports.h"
#include "engine/engine.h"
#include "engine/reply_budget.h"
#include "engine/source_limits.h"

namespace ravizo::engine {

using ravizo::kCommandPort;
inline constexpr int kSlotCount = 100;
// Most memory that datagrams waiting for a slot may take (each counted with an overhead,
// so tiny ones do not pile up without bound either).
inline constexpr std::size_t kMaxWaitingBytes = 16u * 1024u * 1024u;
inline constexpr int kMaxWaitingPerSource = 8;
// Longest decoded command text: room for the longest habit text (65,535 characters of up
// to three bytes each) and a few thousand list elements.
inline constexpr std::uint32_t kMaxCommandText = 256u * 1024u;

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
    struct Waiting {
        // Built in place: a braced temporary of this type trips the sanitizer's stack checks.
        Waiting(std::string t, net::Address f, std::uint32_t at, SourceLimit::Ticket p)
            : text(std::move(t)), from(f), arrivedAt(at), place(std::move(p)) {}
        std::string text;  // decoded
        net::Address from;
        std::uint32_t arrivedAt = 0;  // local address it was sent to; 0 when unknown
        SourceLimit::Ticket place;    // the sender's place in the queue
    };

    int takeFreeSlot();  // blocks until a slot is free; returns its index, marked busy
    void freeSlot(int slot);
    [[noreturn]] void receive();  // the receiver thread
    Waiting takeWaiting();        // blocks until a datagram is queued; removes it
    void work(int slot, Waiting request, std::optional<net::UdpSocket> replySocket);

    const Engine& engine_;  // constant after construction
    std::optional<net::UdpSocket> listener_;  // read by the receiver thread only

    std::mutex mutex_;
    std::condition_variable slotFreed_;
    std::condition_variable arrived_;  // a datagram was queued
    std::condition_variable drained_;  // the queue has room again
    std::array<bool, kSlotCount> busy_{};  // guarded by mutex_
    std::deque<Waiting> waiting_;          // guarded by mutex_
    std::size_t waitingBytes_ = 0;         // guarded by mutex_
    SourceLimit waitingPerSource_{kMaxWaitingPerSource};
    ReplyBudget replyBudget_;
};

}  // namespace ravizo::engine
