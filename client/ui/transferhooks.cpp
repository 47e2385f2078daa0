/*
 * Holds the client's single TransferHooks in a function-local static. It also turns the engine's
 * address into the IPv4 addresses and the local source address the transfer code needs, converting
 * the 32-bit addresses from net:: into QHostAddress.
 */
#include "client/ui/transferhooks.h"

#include "common/net.h"

namespace ravizo::client {

TransferHooks& transferHooks() {
    static TransferHooks hooks;
    return hooks;
}

QList<QHostAddress> engineAddresses(const QString& serverAddress) {
    QList<QHostAddress> addresses;
    for (std::uint32_t ip : net::resolve(serverAddress.toStdString()))
        addresses.append(QHostAddress(ip));
    return addresses;
}

// Engine addresses are tried in order; the first one with a source address decides the result.
QString transferAddress(const QList<QHostAddress>& engine, const QString& fallback) {
    for (const QHostAddress& address : engine) {
        const auto source = net::sourceAddressFor(address.toIPv4Address());
        if (source) return QHostAddress(*source).toString();
    }
    return fallback;
}

IncomingConnection classifyPeer(const QHostAddress& peer,
                                const QList<QHostAddress>& engineAddresses) {
    // An IPv4 peer may arrive written as ::ffff:a.b.c.d.
    bool mapped = false;
    // toIPv4Address() reports success for plain IPv4 and for ::ffff:-mapped peers alike, so both
    // compare as IPv4 against engineAddresses; a null address never counts as the engine.
    const QHostAddress ipv4(peer.toIPv4Address(&mapped));
    const QHostAddress address = mapped ? ipv4 : peer;
    IncomingConnection origin;
    origin.peer = address.toString();
    origin.fromEngine = !address.isNull() && engineAddresses.contains(address);
    origin.fromLoopback = address.isLoopback();
    return origin;
}

}  // namespace ravizo::client
