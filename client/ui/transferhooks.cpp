#include "client/ui/transferhooks.h"

namespace ravizo::client {

TransferHooks& transferHooks() {
    static TransferHooks hooks;
    return hooks;
}

IncomingConnection classifyPeer(const QHostAddress& peer,
                                const QList<QHostAddress>& engineAddresses) {
    // An IPv4 peer may arrive written as ::ffff:a.b.c.d.
    bool mapped = false;
    const QHostAddress ipv4(peer.toIPv4Address(&mapped));
    const QHostAddress address = mapped ? ipv4 : peer;
    IncomingConnection origin;
    origin.peer = address.toString();
    origin.fromEngine = !address.isNull() && engineAddresses.contains(address);
    origin.fromLoopback = address.isLoopback();
    return origin;
}

}  // namespace ravizo::client
