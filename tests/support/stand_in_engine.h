// A stand-in for the engine on 127.0.0.1:11436 for client tests that need chosen replies
// or none at all: it takes each request datagram and answers from another port, as the
// engine's workers do. Blocking calls with time-outs; one thread.
#pragma once

#include <optional>
#include <string>

#include "common/codec.h"
#include "common/net.h"

namespace ravizo::testing {

class StandInEngine {
public:
    static constexpr std::uint16_t kPort = 11436;

    StandInEngine()
        : listener_(net::UdpSocket::bind(kPort, net::kLoopback)),
          replier_(net::UdpSocket::bind(0, net::kLoopback)) {}

    bool ready() const { return listener_ && replier_; }

    // The next request's text, or nullopt when none comes within the time-out.
    std::optional<std::string> nextRequest(int timeoutMs = 2000) {
        auto raw = listener_->receiveFrom(&client_, timeoutMs);
        if (!raw) return std::nullopt;
        return unpackText(*raw);
    }
    std::optional<std::string> nextRawRequest(int timeoutMs = 2000) {
        return listener_->receiveFrom(&client_, timeoutMs);
    }

    // Answers the sender of the last request.
    void replyRaw(const std::string& bytes) { replier_->sendTo(bytes, client_); }
    void reply(const std::string& text) { replyRaw(packText(text)); }

private:
    std::optional<net::UdpSocket> listener_;
    std::optional<net::UdpSocket> replier_;
    net::Address client_;
};

}  // namespace ravizo::testing
