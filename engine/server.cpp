#include "engine/server.h"

#include <chrono>
#include <memory>
#include <thread>

#include "common/codec.h"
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
        {
            std::lock_guard lock(mutex_);
            waitingBytes_ += datagram->size() + kWaitingOverhead;
            waiting_.push_back({std::move(*datagram), from, arrivedAt});
        }
        arrived_.notify_one();
    }
}

Server::Waiting Server::takeWaiting() {
    Waiting next;
    {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this] { return !waiting_.empty(); });
        next = std::move(waiting_.front());
        waiting_.pop_front();
        waitingBytes_ -= next.datagram.size() + kWaitingOverhead;
    }
    drained_.notify_one();
    return next;
}

void Server::run() {
    // Without the receiver nothing would ever arrive; then there is nothing to serve either.
    while (!listener_ || !startDetachedThread([this] { receive(); }, kWorkerStack))
        std::this_thread::sleep_for(std::chrono::hours(1));
    for (;;) {
        const int slot = takeFreeSlot();
        Waiting next = takeWaiting();
        // std::function needs a copyable target; the socket rides in a shared holder.
        auto replySocket = std::make_shared<std::optional<net::UdpSocket>>(net::UdpSocket::open());
        bool started = startDetachedThread(
            [this, slot, next = std::move(next), replySocket]() mutable {
                work(slot, std::move(next), std::move(*replySocket));
            },
            kWorkerStack);
        if (!started) freeSlot(slot);
    }
}

void Server::work(int slot, Waiting request, std::optional<net::UdpSocket> replySocket) {
    try {
        if (auto text = unpackText(request.datagram)) {
            std::string reply = dispatch(engine_, Request{std::move(*text), request.from});
            if (!reply.empty() && replySocket)
                replySocket->sendFrom(packText(reply), request.from, request.arrivedAt);
        }
    } catch (...) {
        // A handler that throws (out of memory, say) ends its request quietly.
    }
    std::this_thread::sleep_for(kPauseAfterReply);
    replySocket.reset();
    freeSlot(slot);
}

}  // namespace ravizo::engine
