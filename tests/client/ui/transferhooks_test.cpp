// Who the transfer listener lets through, and which address transfer requests name.
#include "client/ui/transferhooks.h"

#include <gtest/gtest.h>

// Lets gtest print a QString in a failure message as quoted text instead of as raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace ravizo::client {
namespace {

// One engine address is known; each case names a peer and the two flags classifyPeer must set for
// it.
TEST(ClassifyPeer, OnlyTheEngineAndThisPcAreLetThrough) {
    const QList<QHostAddress> engine = {QHostAddress(QStringLiteral("192.168.1.10"))};
    struct Case {
        const char* peer;
        bool fromEngine;
        bool fromLoopback;
    } cases[] = {
        {"192.168.1.10", true, false},
        {"::ffff:192.168.1.10", true, false},
        {"127.0.0.1", false, true},
        {"127.0.0.2", false, true},
        {"192.168.1.11", false, false},
        {"10.0.0.1", false, false},
        {"", false, false},
    };
    // The IPv4-mapped form of the engine's address must still match it, any 127.x.x.x peer counts
    // as loopback, and an empty string gives a null QHostAddress, which is neither.
    for (const Case& c : cases) {
        const IncomingConnection origin =
            classifyPeer(QHostAddress(QString::fromLatin1(c.peer)), engine);
        EXPECT_EQ(origin.fromEngine, c.fromEngine) << c.peer;
        EXPECT_EQ(origin.fromLoopback, c.fromLoopback) << c.peer;
    }
    // The engine on this PC: its connections are both.
    const IncomingConnection local =
        classifyPeer(QHostAddress(QStringLiteral("127.0.0.1")), {QHostAddress::LocalHost});
    EXPECT_TRUE(local.fromEngine);
    EXPECT_TRUE(local.fromLoopback);
}

TEST(TransferAddress, IsTheSourceTowardsTheEngineNotTheFirstInterface) {
    const QString firstInterface = QStringLiteral("192.0.2.7");
    EXPECT_EQ(transferAddress(engineAddresses(QStringLiteral("127.0.0.1")), firstInterface),
              QStringLiteral("127.0.0.1"));
    EXPECT_EQ(transferAddress(engineAddresses(QStringLiteral("localhost")), firstInterface),
              QStringLiteral("127.0.0.1"));
    // Without an engine address there is nothing better than the listener's own.
    EXPECT_EQ(transferAddress(engineAddresses(QString()), firstInterface), firstInterface);
    // A name under the reserved .invalid domain never resolves, so the engine list is empty and
    // the listener's own address is the answer.
    EXPECT_EQ(transferAddress(engineAddresses(QStringLiteral("no such host.invalid")),
                              firstInterface),
              firstInterface);
}

}  // namespace
}  // namespace ravizo::client
