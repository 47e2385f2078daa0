// The disk browser's start, its lost-delete recovery and its transfer listener, against a
// stand-in engine that answers only what a test chooses.
#include <sys/socket.h>

#include <netinet/in.h>

#include "client/session/clientsession.h"
#include "client/ui/mavrel.h"
#include "client/ui/disklist.h"
#include "common/net.h"
#include "support/stand_in_engine.h"
#include "client/app/loginrecord.h"
#include "window_fixture.h"

namespace ravizo::client {
namespace {

using ravizo::testing::StandInEngine;

// A TCP connection to the browser's listener made from the loopback address `source`.
std::optional<net::TcpStream> connectFrom(std::uint32_t source) {
    net::TcpStream stream(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!stream.valid()) return std::nullopt;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(net::kLoopback);
    to.sin_port = htons(Mavrel::kTransferPort);
    if (::bind(stream.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(stream.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return std::nullopt;
    return stream;
}

class MavrelStartTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(engine_.ready());
        mavrel_ = new Mavrel(language_, settings_, QStringLiteral("ALICE"));
        countClientEnds(mavrel_.data());
        mavrel_->setMessageHandler(catchMessages());
        mavrel_->loadMenu();
    }

    // The next request that starts with `prefix` (others in between are passed over),
    // letting the window's events run while it waits.
    std::optional<std::string> nextRequest(const std::string& prefix = "",
                                           int timeoutMs = 3000) {
        std::optional<std::string> found;
        waitUntil([&] {
            while (auto request = engine_.nextRequest(0))
                if (request->rfind(prefix, 0) == 0) {
                    found = request;
                    return true;
                }
            return false;
        }, timeoutMs);
        return found;
    }

    StandInEngine engine_;
};

TEST_F(MavrelStartTest, StartsHiddenThenListsAndSendsTheStartUpRequestsInOrder) {
    mavrel_->load();
    EXPECT_FALSE(mavrel_->isVisible());
    ASSERT_EQ(nextRequest(), "dirlist|ALICE|\\");
    EXPECT_TRUE(mavrel_->isVisible());
    engine_.reply("dirlist|*docs|1*a.txt|0*");
    EXPECT_EQ(nextRequest(), "usersize|ALICE");
    engine_.reply("usersize|512|12");
    EXPECT_EQ(nextRequest(), "getlovegame|ALICE");
    EXPECT_EQ(nextRequest(), "downhabit|ime|ALICE");
    EXPECT_EQ(nextRequest(), "downhabit|url|ALICE");
    ASSERT_TRUE(waitUntil([&] { return listModel()->rowCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return mavrel_->session()->freeSpace() == 500.0f; }));
    EXPECT_EQ(mavrel_->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
              text("Mavrel", "TxT4") + " 500.00 MB" + text("Mavrel", "TxT5") + "512.00 MB");
    // Usage replies that are not numbers change nothing.
    engine_.reply("usersize|lots|12");
    pumpEvents(200);
    EXPECT_EQ(mavrel_->session()->freeSpace(), 500.0f);
    // Only the first listing brings a usage request.
    mavrel_->refresh();
    ASSERT_EQ(nextRequest(), "dirlist|ALICE|\\");
    engine_.reply("dirlist|*");
    EXPECT_FALSE(nextRequest("", 700).has_value());
}

TEST_F(MavrelStartTest, ADeleteWithoutReplyGivesTheWindowBackAndAsksForTheListing) {
    mavrel_->setDeleteReplyTimeout(400);
    mavrel_->load();
    ASSERT_EQ(nextRequest(), "dirlist|ALICE|\\");
    engine_.reply("dirlist|*docs|1*a.txt|0*");
    ASSERT_TRUE(waitUntil([&] { return listModel()->rowCount() == 2; }));
    pumpEvents(100);

    listView()->selectAll();
    mavrel_->deleteSelected();
    EXPECT_EQ(nextRequest("delit|"), "delit|ALICE|\\docs*\\a.txt*");
    EXPECT_FALSE(mavrel_->isEnabled());
    EXPECT_NE(shownWaitTip(), nullptr);
    EXPECT_EQ(nextRequest("dirlist|"), "dirlist|ALICE|\\");
    EXPECT_TRUE(mavrel_->isEnabled());
    EXPECT_EQ(shownWaitTip(), nullptr);
}

TEST_F(MavrelStartTest, APortAlreadyTakenEndsTheClientWithTheFixedMessage) {
    const auto taken = net::TcpListener::listen(Mavrel::kTransferPort);
    ASSERT_TRUE(taken.has_value());
    writeLoginUser(QStringLiteral("ALICE"));
    mavrel_->load();
    ASSERT_TRUE(waitUntil([&] { return clientEnds_ == 1; }));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Message"));
    EXPECT_EQ(messages_[0].text, QStringLiteral("11437 Port is Used!"));
    EXPECT_EQ(messages_[0].icon, MessageIcon::Question);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(mavrel_.isNull());
    EXPECT_TRUE(QSettings(QStringLiteral("Quorrel")).allKeys().isEmpty());
}

TEST_F(MavrelStartTest, WithNothingPendingTheListenerHandsLocalConnectionsOn) {
    mavrel_->load();
    ASSERT_TRUE(waitUntil([&] { return mavrel_->session() && mavrel_->session()->listener(); }));
    mavrel_->hide();
    int offered = 0;
    QObject::connect(mavrel_->session(), &ClientSession::localConnectionOffered, mavrel_,
                     [&] { ++offered; });

    // From this computer: a hand-over of a second client process. A hidden window stays
    // hidden.
    auto local = connectFrom(net::kLoopback);
    ASSERT_TRUE(local);
    ASSERT_TRUE(waitUntil([&] { return offered == 1; }));
    EXPECT_FALSE(mavrel_->isVisible());
    EXPECT_EQ(mavrel_->session()->runningKind(), TransferKind::none);
}

}  // namespace
}  // namespace ravizo::client
