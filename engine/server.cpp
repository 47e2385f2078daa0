#include "engine/server.h"

#include <algorithm>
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

std::size_t requestWork(std::string_view text) {
    return 1 + text.size() / 512;
}

bool isTransferRequest(std::string_view text) {
    const std::string_view word = ravizo::field(text, 1);
    return word == "userup" || word == "userdown" || word == "upsave" || word == "downsave";
}

bool Server::open(std::uint16_t port) {
    listener_ = net::UdpSocket::bind(port);
    // Room for a burst that arrives faster than the receiver thread is scheduled.
    if (listener_) listener_->setReceiveBuffer(kSocketBuffer);
    if (listener_) listener_->reportArrivalAddress();
    return listener_.has_value();
}

void Server::freeSlot(int slot) {
    {
        std::lock_guard lock(mutex_);
        busy_[slot] = false;
        const Load load = std::exchange(loads_[slot], Load{});
        if (load.transfer) --runningTransfers_;
        if (load.heavy) runningHeavyWork_ -= load.work;
        auto it = sources_.find(load.ip);
        if (it != sources_.end()) {
            --it->second.running;
            if (load.transfer) --it->second.runningTransfers;
            it->second.runningWork -= load.work;
            if (it->second.running == 0 && it->second.waiting.empty()) sources_.erase(it);
        }
    }
    // Whichever datagram was held back by this one's counters may run now.
    changed_.notify_one();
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
            const std::size_t size = text->size() + kWaitingOverhead;
            // The second half of the room is kept for light datagrams.
            if (requestWork(*text) > kLightWork && waitingBytes_ + size > kMaxWaitingBytes / 2)
                continue;
            waitingBytes_ += size;
            Source& source = sources_[from.ip];
            if (source.waiting.empty()) turn_.push_back(from.ip);
            source.waiting.emplace_back(std::move(*text), from, arrivedAt, std::move(*place));
        }
        changed_.notify_one();
    }
}

int Server::nextRunnable() {
    bool heavyHeld = false;  // a heavy datagram ahead waits for room: none behind may pass
    for (std::size_t i = 0; i < turn_.size(); ++i) {
        const Source& source = sources_.at(turn_[i]);
        const Waiting& next = source.waiting.front();
        if (source.running >= kMaxRunningPerSource) continue;
        if (source.running > 0 && source.runningWork + next.work > kMaxRunningWorkPerSource)
            continue;
        if (next.transfer && runningTransfers_ >= kTransferSlots) continue;
        // Once half the transfer slots are taken, an address runs one transfer at a time:
        // a few addresses with four slow conversations each could otherwise hold them all
        // until the pace floor ends them. Our client runs one transfer at a time anyway.
        if (next.transfer && source.runningTransfers > 0 &&
            runningTransfers_ >= kTransferSlots / 2)
            continue;
        if (next.heavy()) {
            if (heavyHeld) continue;
            if (runningHeavyWork_ > 0 && runningHeavyWork_ + next.work > kMaxHeavyWork) {
                heavyHeld = true;
                continue;
            }
        }
        return static_cast<int>(i);
    }
    return -1;
}

std::pair<int, Server::Waiting> Server::takeNext() {
    std::optional<std::pair<int, Waiting>> next;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto idle = std::find(busy_.begin(), busy_.end(), false);
            const int index = idle == busy_.end() ? -1 : nextRunnable();
            if (index >= 0) {
                const std::uint32_t ip = turn_[static_cast<std::size_t>(index)];
                turn_.erase(turn_.begin() + index);
                Source& source = sources_.at(ip);
                const int slot = static_cast<int>(idle - busy_.begin());
                next.emplace(slot, std::move(source.waiting.front()));
                source.waiting.pop_front();
                // Its turn is over: behind every other source that has something waiting.
                if (!source.waiting.empty()) turn_.push_back(ip);
                const Waiting& taken = next->second;
                ++source.running;
                source.runningWork += taken.work;
                if (taken.transfer) {
                    ++runningTransfers_;
                    ++source.runningTransfers;
                }
                if (taken.heavy()) runningHeavyWork_ += taken.work;
                busy_[slot] = true;
                loads_[slot] = Load{ip, taken.work, taken.heavy(), taken.transfer};
                waitingBytes_ -= taken.text.size() + kWaitingOverhead;
                break;
            }
            changed_.wait(lock);
        }
    }
    drained_.notify_one();
    return std::move(*next);
}

void Server::run() {
    // Without the receiver nothing would ever arrive; then there is nothing to serve either.
    while (!listener_ || !startDetachedThread([this] { receive(); }, kWorkerStack))
        std::this_thread::sleep_for(std::chrono::hours(1));
    for (;;) {
        std::pair<int, Waiting> taken = takeNext();
        const int slot = taken.first;
        Waiting& next = taken.second;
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
