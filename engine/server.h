// The datagram server: one listening UDP socket and a table of 100 worker slots.
//
// A receiver thread takes every datagram off the socket as soon as it arrives, decodes it
// and queues it in memory, in a queue of its source address. What does not decode into a
// known command is dropped there, before it costs a slot, and each source address has at
// most kMaxWaitingPerSource datagrams waiting: beyond that its datagrams are dropped. Waiting
// in memory rather than in the socket keeps the datagrams of many clients from overflowing
// the socket's receive buffer, where the system would drop them unseen; that buffer
// (enlarged where the system allows) only has to hold what arrives before the receiver
// runs. Datagrams of much work (requestWork above kLightWork) are dropped once half of
// kMaxWaitingBytes is taken, so light ones still get in; beyond kMaxWaitingBytes the receiver
// stops reading and leaves datagrams to the socket.
//
// The main thread waits for a free slot and a waiting datagram that may run, and hands it,
// with a fresh unbound reply socket, to a new worker thread in that slot. The sources take
// turns (round-robin over the addresses with something waiting, each in arrival order), so
// many datagrams from a few addresses, or one each from many, cannot push a stranger's
// reply past the client's 2 s wait. A datagram waits, without holding up other sources, while
//   - its source has kMaxRunningPerSource requests running, or kMaxRunningWorkPerSource work
//     (a source with nothing running may always start one),
//   - it is a transfer and kTransferSlots slots hold transfers: the rest are kept for short
//     commands, whatever the transfers' peers do; or it is a transfer, half of those slots
//     are taken, and its source runs a transfer already,
//   - it is of much work and kMaxHeavyWork such work runs already (one always may); a heavy
//     datagram that waits for that keeps its place: no heavy one behind it overtakes it.
// So exactly one worker starts per waiting datagram, at most 100 run at once, and a datagram
// that waits while all slots are busy is served when a worker frees its slot, whether or not
// anything else arrives. A single honest client, one request at a time, never meets a limit.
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
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/net.h"
#include "common/ports.h"
#include "engine/engine.h"
#include "engine/reply_budget.h"
#include "engine/source_limits.h"

namespace ravizo::engine {

using ravizo::kCommandPort;
inline constexpr int kSlotCount = 100;
// Slots that transfers may hold at once; the other 30 always serve short commands.
inline constexpr int kTransferSlots = 70;
// Most memory that datagrams waiting for a slot may take (each counted with an overhead,
// so tiny ones do not pile up without bound either).
inline constexpr std::size_t kMaxWaitingBytes = 16u * 1024u * 1024u;
inline constexpr int kMaxWaitingPerSource = 8;
// What one source address may have running at once (the 100 ms pause after the reply
// included): requests, and their work.
inline constexpr int kMaxRunningPerSource = 8;
inline constexpr std::size_t kMaxRunningWorkPerSource = 64;
// Work above kLightWork is heavy: all heavy requests running at once, over every source,
// hold at most kMaxHeavyWork, so list floods cannot take every core.
inline constexpr std::size_t kLightWork = 4;
inline constexpr std::size_t kMaxHeavyWork = 1024;
// Longest decoded command text: room for the longest habit text (65,535 characters of up
// to three bytes each) and a few thousand list elements.
inline constexpr std::uint32_t kMaxCommandText = 256u * 1024u;

// The work a request is charged with: one unit, and one more per whole 512 bytes of
// its text. A handler's cost grows with its lists (elements and their depth), which is
// what the text's length measures; a short command costs 1.
std::size_t requestWork(std::string_view text);
// Whether the command in `text` runs a transfer conversation.
bool isTransferRequest(std::string_view text);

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
            : text(std::move(t)), from(f), arrivedAt(at), place(std::move(p)),
              work(requestWork(text)), transfer(isTransferRequest(text)) {}
        std::string text;  // decoded
        net::Address from;
        std::uint32_t arrivedAt = 0;  // local address it was sent to; 0 when unknown
        SourceLimit::Ticket place;    // the sender's place in the queue
        std::size_t work = 1;
        bool transfer = false;
        bool heavy() const { return work > kLightWork; }
    };
    struct Source {
        std::deque<Waiting> waiting;  // in arrival order
        int running = 0;
        int runningTransfers = 0;
        std::size_t runningWork = 0;
    };
    // What a busy slot holds of the counters, handed back when it frees.
    struct Load {
        std::uint32_t ip = 0;
        std::size_t work = 0;
        bool heavy = false;
        bool transfer = false;
    };

    [[noreturn]] void receive();  // the receiver thread
    // Blocks until a slot is free and a waiting datagram may run; marks the slot busy with
    // it and takes it out of the queue.
    std::pair<int, Waiting> takeNext();
    // Index in turn_ of the first source whose next datagram may run now, or -1.
    int nextRunnable();  // mutex_ held
    void freeSlot(int slot);
    void work(int slot, Waiting request, std::optional<net::UdpSocket> replySocket);

    const Engine& engine_;  // constant after construction
    std::optional<net::UdpSocket> listener_;  // read by the receiver thread only

    std::mutex mutex_;
    std::condition_variable changed_;  // a datagram was queued or a slot freed
    std::condition_variable drained_;  // the queue has room again
    std::array<bool, kSlotCount> busy_{};               // guarded by mutex_
    std::array<Load, kSlotCount> loads_{};              // guarded by mutex_
    std::unordered_map<std::uint32_t, Source> sources_;  // guarded by mutex_; none idle
    std::deque<std::uint32_t> turn_;  // guarded by mutex_; sources with datagrams waiting
    std::size_t waitingBytes_ = 0;    // guarded by mutex_
    int runningTransfers_ = 0;        // guarded by mutex_
    std::size_t runningHeavyWork_ = 0;  // guarded by mutex_
    SourceLimit waitingPerSource_{kMaxWaitingPerSource};
    ReplyBudget replyBudget_;
};

}  // namespace ravizo::engine
