#include "engine/server.h"

#include <chrono>
#include <memory>
#include <thread>

#include "common/codec.h"
#include "common/fields.h"
#include "common/thread.h"
#include "engine/protocol.h"

namespace ravizo::engine {

namespace {

constexpr std::size_t kReceiveArea = 65536;
constexpr std::size_t kWorkerStack = 1048576;
constexpr std::size_t kWaitingOverhead = 256;
constexpr int kSocketBuffer = 4 * 1024 * 1024;
constexpr auto kPauseAfterReply = std::chrono::milliseconds(100);

}  // namespace

bool Server::open(std::uint16_t port) {
    listener_ = net::UdpSocket::bind(port);
    // Room for a burst that arrives faster than the receiver thread is scheduled.
    if (listener_) listener_->setReceiveBuffer(kSocketBuffer);
    if (listener_) listener_->reportArrivalAddress();
    return listener_.has_value();
}

int Server::takeFreeSlot() {
    std::unique_lock lock(mutex_);
    for (;;) {
        for (int i = 0; i < kSlotCount; ++i) {
            if (!busy_[i]) {
                busy_[i] = true;
                return i;
            }
        }
        slotFreed_.wait(lock);
    }
}

void Server::freeSlot(int slot) {
    {
        std::lock_guard lock(mutex_);
        busy_[slot] = false;
    }
    slotFreed_.notify_one();
}

void Server::receive() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            drained_.wait(lock, [this] { return waitingBytes_ < kMaxWaitingBytes; });
        }
        net::Address from;
        std::uint32_t arrivedAt = 0;
        std::optional<std::string> datagram =
            listener_->receiveFrom(&from, 30000, kReceiveArea, &arrivedAt);
        if (!datagram) continue;
        // The sender's place first: a flood from one address is dropped before it is decoded.
        std::optional<SourceLimit::Ticket> place = waitingPerSource_.take(from.ip);
        if (!place) continue;
        std::optional<std::string> text = unpackText(*datagram, kMaxCommandText);
        if (!text || !lookupCommand(ravizo::field(*text, 1))) continue;
        {
            std::lock_guard lock(mutex_);
            waitingBytes_ += text->size() + kWaitingOverhead;
            waiting_.emplace_back(std::move(*text), from, arrivedAt, std::move(*place));
        }
        arrived_.notify_one();
    }
}

Server::Waiting Server::takeWaiting() {
    std::optional<Waiting> next;
    {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this] { return !waiting_.empty(); });
        next.emplace(std::move(waiting_.front()));
        waiting_.pop_front();
        waitingBytes_ -= next->text.size() + kWaitingOverhead;
    }
    drained_.notify_one();
    return std::move(*next);
}

void Server::run() {
    // Without the receiver nothing would ever arrive; then there is nothing to serve either.
    while (!listener_ || !startDetachedThread([this] { receive(); }, kWorkerStack))
        std::this_thread::sleep_for(std::chrono::hours(1));
    for (;;) {
        const int slot = takeFreeSlot();
        Waiting next = takeWaiting();
        // Served from here on: the sender may queue another.
        { SourceLimit::Ticket leaving = std::move(next.place); }
        // std::function needs a copyable target; request and socket ride in shared holders.
        auto request = std::make_shared<Waiting>(std::move(next));
        auto replySocket = std::make_shared<std::optional<net::UdpSocket>>(net::UdpSocket::open());
        bool started = startDetachedThread(
            [this, slot, request, replySocket]() mutable {
                work(slot, std::move(*request), std::move(*replySocket));
            },
            kWorkerStack);
        if (!started) freeSlot(slot);
    }
}

void Server::work(int slot, Waiting request, std::optional<net::UdpSocket> replySocket) {
    try {
        std::string reply = dispatch(engine_, Request{std::move(request.text), request.from});
        if (!reply.empty() && replySocket) {
            const std::string packed = packText(reply);
            if (replyBudget_.spend(request.from.ip, packed.size(), ReplyBudget::Clock::now()))
                replySocket->sendFrom(packed, request.from, request.arrivedAt);
        }
    } catch (...) {
        // A handler that throws (out of memory, say) ends its request quietly.
    }
    std::this_thread::sleep_for(kPauseAfterReply);
    replySocket.reset();
    freeSlot(slot);
}

}  // namespace ravizo::engine
