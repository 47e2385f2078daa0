/*
 * Builds and applies the per-login key. fresh makes it, offerField and takenUpBy frame the login
 * exchange, carriedIn adds it to later requests, and logoutRequest with logOut ends it. An empty
 * hex_ is the no-key state: carriedIn then returns the request unchanged, offerField and
 * logoutRequest return "", and logOut returns false without sending.
 */
#include "client/net/loginkey.h"

#include <QRandomGenerator>
#include <QStringView>
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/codec.h"
#include "common/net.h"
#include "common/ports.h"

namespace ravizo::client {

namespace {

constexpr QStringView kTag = u"rvzkey1";
constexpr int kLogoutRepeatMs = 500;
constexpr int kLogoutWithinMs = 1000;

// The requests that name the user after the login and so carry the key.
constexpr QStringView kCarrying[] = {
    u"dirlist",     u"delit",       u"usersize",    u"userdown",    u"userup",
    u"upsave",      u"downsave",    u"createfolder", u"addlovegame", u"dellovegame",
    u"getlovegame", u"downhabit",   u"uphabit",
};

}  // namespace

LoginKey LoginKey::fresh() {
    std::array<quint32, 4> bits{};
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    QString hex;
    // Each 32-bit word becomes exactly 8 lower-case digits, zero padded, so 0x1a gives "0000001a"
    // and the key is always 32 digits.
    for (quint32 word : bits) hex += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    bits.fill(0);
    return LoginKey(hex);
}

QString LoginKey::offerField() const {
    if (isEmpty()) return {};
    return kTag.toString() + u'=' + hex_;
}

bool LoginKey::takenUpBy(const QString& reply) {
    return reply == QStringLiteral("userloginok|") + kTag.toString();
}

QString LoginKey::carriedIn(const QString& request) const {
    if (isEmpty()) return request;
    // The command is the text before the first '|'; only commands in kCarrying are changed.
    const QStringView word = QStringView(request).left(request.indexOf(u'|'));
    if (std::find(std::begin(kCarrying), std::end(kCarrying), word) == std::end(kCarrying))
        return request;
    if (word == u"uphabit") {
        // The habit text runs to the end of the request and may hold "|".
        const qsizetype lineBreak = request.indexOf(QStringLiteral("\r\n"));
        if (lineBreak < 0) return request;
        QString carried = request;
        // For "uphabit|ime|bob|\r\ntext" the field lands after the existing '|', giving
        // "uphabit|ime|bob|rvzkey1=<hex>\r\ntext".
        carried.insert(lineBreak, offerField());
        return carried;
    }
    return request + u'|' + offerField();
}

QString LoginKey::logoutRequest(const QString& user) const {
    if (isEmpty()) return {};
    return QStringLiteral("userlogout|") + user + u'|' + offerField();
}

void LoginKey::forget() {
    // Writes '0' over each character before clear() drops the text.
    hex_.fill(u'0');
    hex_.clear();
}

bool logOut(const QString& serverAddress, const QString& user, const LoginKey& key) {
    if (key.isEmpty()) return false;
    const std::vector<std::uint32_t> engine = net::resolve(serverAddress.toStdString());
    std::optional<net::UdpSocket> socket = net::UdpSocket::open();
    if (engine.empty() || !socket) return false;
    const std::string packed = packText(key.logoutRequest(user).toUtf8().toStdString());
    const net::Address to{engine.front(), ravizo::kCommandPort};
    const net::Deadline whole(kLogoutWithinMs);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!socket->sendTo(packed, to)) return false;
        // The first send waits up to 500 ms before the repeat. The second may wait 1000 ms, but
        // whole caps it, so it gets only what is left of the 1 s.
        const net::Deadline step(attempt == 0 ? kLogoutRepeatMs : kLogoutWithinMs);
        for (;;) {
            const int left = std::min(step.remainingMs(), whole.remainingMs());
            if (left <= 0) break;
            net::Address from;
            const std::optional<std::string> datagram = socket->receiveFrom(&from, left);
            // A receive that returns nothing ends this attempt, which leads to the resend or to
            // false.
            if (!datagram) break;
            // Only the engine's answer counts; anything else on the LAN is passed over.
            if (std::find(engine.begin(), engine.end(), from.ip) == engine.end()) continue;
            // Any other reply from the engine is passed over, and waiting goes on within the same
            // deadlines.
            if (unpackText(*datagram) == std::optional<std::string>("userlogoutok")) return true;
        }
    }
    return false;
}

}  // namespace ravizo::client
